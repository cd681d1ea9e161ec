// The font-name box of the text format bar (the font dialogs use it too): filling it from the
// document's and the installed fonts, the font an item stands for, and moving a name to its
// top.
#pragma once
#include <cstdint>

class wxComboBox;
struct FontListEntry;
struct IPDoc;
struct IPFont;

struct TaviFontBoxState {
  IPDoc* doc = nullptr;
  FontListEntry* documentFonts = nullptr;  // the document's list (the document's own)
  int32_t documentCount = 0;
  FontListEntry* installed = nullptr;      // the installed list (kept in the document)
  int32_t installedCount = 0;
  int separator = 0;  // index after the document's names
  int total = 0;
};

// Fills the box (see taviFontBoxList) for the document; current may be null.
void fillFontComboBox(wxComboBox* box, TaviFontBoxState* state, IPDoc* doc, const char* current, bool addBlank,
                      bool rawNames);
// The font of an item loaded for the document: a system font of the item's display name, else
// (before the separator) the document's font of that name; null for -1, an empty box or the
// separator.
IPFont* fontForComboItem(wxComboBox* box, int index, TaviFontBoxState* state);
// The name becomes the box's first item (and the second box's second), selected.
void moveFontToTop(wxComboBox* box, const char* name, wxComboBox* second, TaviFontBoxState* state);
