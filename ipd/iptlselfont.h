// Changing the font of selected text: to a given font, to a family (each char keeping its
// style), and to another weight or slant of each char's own family. Every char is its own text
// object, so the change runs char by char: its characters are mapped into the new font, a font
// that cannot show the char is replaced by an installed equivalent (or, when asked, the char
// keeps its font), and a font-change undo record keeps what was there. Changed chars holding
// several codes are split afterwards and the lines re-laid out; the caller reflows. Editing
// thread only.
#pragma once
#include <cstdint>

struct IPTLSelection;
struct IPFont;
struct IPDoc;
struct FontListEntry;

// A family change request: the family name and the font last found for it.
struct IPTLFamilyRequest {
  const char* family;
  IPFont* font;
};

// fontOnly: only the font pointer changes (no mapping, no undo, no relayout); rawOnly: only
// chars that use raw codes change. changed (may be null) says whether any char changed. 0 or
// the error code.
int ipTLSelectSetFont(IPTLSelection* sel, IPFont* font, int fontOnly, int rawOnly, int* changed);
// keepFont: a char the font cannot show (with no installed equivalent) keeps its own font.
int ipTLSelectSetFontEx(IPTLSelection* sel, IPFont* font, int fontOnly, int rawOnly, int* changed, int keepFont);
// Every char takes the font of the family with its own style; error 15 "Font Family '%s' not
// available" when the family has none (chars before keep their new font).
int ipTLSelectSetFontFamily(IPTLSelection* sel, IPTLFamilyRequest* request, int* changed);
// The bold (1) and italic (2) bits of mask take the values of want; ok (may be null) becomes 0
// when a char finds no font for its style (bold falls back to synthetic bold: a filled text is
// then drawn filled and outlined in its fill colour, render mode 2).
int ipTLSelectSetFontStyle(IPDoc* doc, IPTLSelection* sel, int mask, int want, int* ok);
// The fonts of the selected non-marker chars, each once, sorted; a new list (ipFontListFree)
// and its count, or null and 0.
FontListEntry* ipTLSelectGetFontList(IPDoc* doc, IPTLSelection* sel, int32_t* count);
// Remembers the name of a font loaded from an installed file among the recently added font
// names when the document has no font of that display name. 0.
int ipDocNoteFontAdded(IPDoc* doc, IPFont* font, const char* name);
