// Fonts found by name: the document font list (kept in the document), lookups over it and over
// the installed-font list by exact, unprefixed or display name, by family and style, the style
// variant of a font, the default font, and the font that can show a missing character or a
// whole string. Installed entries found are loaded into the document (ipLoadFontFileFont).
#pragma once
#include <cstdint>

struct FontListEntry;
struct IPDict;
struct IPDoc;
struct IPFont;
struct IPPage;
struct IPVis;
struct KVORect;

// Style codes 0 regular, 1 bold, 2 italic, 3 bold italic from a display name and font.
int ipFontNameGetStyle(const char* displayName, const IPFont* font);
// The same with the display name of the font's base name when name is null.
int ipFontGetStyle(const char* displayName, const IPFont* font);
bool ipFontStyleMatches(const char* displayName, const IPFont* font, int style);
bool ipFontStyleIsBold(int style);
bool ipFontStyleIsItalic(int style);
bool ipFontNameIsBoldOnly(const char* displayName, const IPFont* font);
bool ipFontNameIsItalicOnly(const char* displayName, const IPFont* font);
bool ipFontNameIsBoldItalic(const char* displayName, const IPFont* font);
// Adds the code to the font's sample codes (at most 9, ended by 0) unless it is there.
void ipFontNoteSampleCode(IPFont* font, uint16_t code);

// The document font list, built on first use (every font of the pages with its font object)
// and kept in the document until it is freed. Null with count 0 for a document without fonts.
FontListEntry* ipDocGetFontList(IPDoc* doc, int32_t* count);
// Frees the kept document font list.
void ipDocFreeFontList(IPDoc* doc);
int32_t ipDocGetFontCount(IPDoc* doc);
// Merges the fonts of the display list's text objects (walked into groups; the Unicode font
// left out) into the document font list, which it replaces (sorted, an entry of the same name
// and dictionary as the one before it dropped). 0 or the error.
int ipDocAddDisplayListFonts(IPDoc* doc, IPVis* first);
// The same for one object of the page (walked into its groups): its fonts alone join the
// page's document's list. 0 or the error.
int ipPageAddObjectFonts(IPPage* page, IPVis* object);
// Gives each text object of the list the font of the document entry of the same name (subset
// prefixes ignored). 15 "No fonts in the document" when the document has none.
int ipDocRebindTextFonts(IPDoc* doc, IPVis* first);
// Attaches substitute programs to the document's fonts that have none: the UniFont to the
// Unicode font, and to fonts with a ToUnicode or collection map the CJK fallback, else the
// UniFont. The document font list and its count.
FontListEntry* ipDocLoadSubstitutePrograms(IPDoc* doc, int32_t* count);
// Fills a cleared text object record for a font sample: the font, the size, a black fill.
void ipMakeFontTextObject(IPPage* page, IPVis* text, float size, IPFont* font);
// Prepares a display list to show the text of one font inside the area: its text objects get
// render mode 0 and a black fill, other text there opacity 0.2, everything else is hidden
// (clipping paths stay).
void ipDocShowTextOfFont(IPPage* page, const char* displayName, IPVis* first, const KVORect* area);
// The next font of the same display name after the font's own entry: document entries first,
// then installed ones (loaded). Null when none.
IPFont* ipDocFindNextFontOfName(IPDoc* doc, IPFont* font);
// The first entry of the list whose font is the font, -1 for none; its name or null.
int32_t ipFontListFindFont(FontListEntry* list, int32_t count, const IPFont* font);
const char* ipFontListGetNameOfFont(FontListEntry* list, int32_t count, const IPFont* font);

// Document entries by exact name, by name without subset prefixes, by family and style code.
IPFont* ipDocFontListFindExact(IPDoc* doc, const char* name);
IPFont* ipDocFontListFindUnprefixed(IPDoc* doc, const char* name);
IPFont* ipDocFontListFindStyled(IPDoc* doc, const char* family, int style);
// A font by name: document entries (names or display names, subset prefixes dropped, case
// ignored), then installed fonts, then the same for "Times" once.
IPFont* ipDocFindFontByName(IPDoc* doc, const char* name, int useDisplayNames, int keepSimple);
// Installed fonts (the list given, else the document's installed list): by name or display name
// (ECNames English names too), by file path, by family and style; loaded into the document.
// By name, a name no installed font has that begins with Arial, Arial Narrow, Times New Roman
// or Courier New finds the installed metric-compatible Liberation family under the same style.
IPFont* ipSystemFontLoadByName(FontListEntry* list, int32_t count, IPDoc* doc, const char* name,
                               int useDisplayNames, int keepSimple);
IPFont* ipSystemFontLoadByPath(IPDoc* doc, const char* path);
IPFont* ipSystemFontLoadStyled(FontListEntry* list, int32_t count, IPDoc* doc, const char* family, int style);
// Display-name search: exact then loose (PS/MT endings removed) passes over the document and
// installed lists, the document first or the installed list first.
IPFont* ipDocFindFont(IPDoc* doc, const char* name);
IPFont* ipDocFindFontOrdered(IPDoc* doc, const char* name, int documentFirst);
IPFont* ipDocFindFontInDocList(IPDoc* doc, const char* name);
IPFont* ipFindFontInstalledFirst(IPDoc* doc, const char* name);
// Fonts of the document list whose name (plain) or display name equals the key, with bold and
// italic as wanted (-1 any). A new array (free()), null with count 0 for none.
IPFont** ipSystemFontGetMatchingFontsArray(IPDoc* doc, int32_t* count, const char* name, int bold, int italic,
                                          int plainNames);
// The font of the same display family in the wanted style: the font itself, a document font,
// else an installed one (foundOnly: only say whether one exists). found (optional) is set.
IPFont* ipFontGetStyleVariant(IPDoc* doc, IPFont* font, int style, int* found, bool foundOnly = false);
// The calling thread's font-classification setting (off by default; a translation turns it on):
// class replacement names in the missing-character and string searches.
void ipSetFontClassification(int on);
int ipGetFontClassification(void);
// Helvetica, else Arial.
IPFont* ipDocGetDefaultFont(IPDoc* doc);
// Whether the font has a glyph for the Unicode character (through its program's Unicode map);
// a glyf glyph without outline counts only for a character that needs none (ipCharNeedsNoOutline).
bool ipFontMapsUnicode(IPFont* font, uint32_t unicode);
// A font of the same name that shows the character, trying installed, document, family
// replacements, then CJK fonts for U+3000..U+A000. Null when none does.
IPFont* ipFontLoadSystemEquivalent(IPDoc* doc, IPFont* font, uint32_t character);
// A font of the same name (display name) that shows every character of the zero-terminated
// codes, else the one the search found last; allMapped (optional) says whether all map.
IPFont* ipFontFindForString(IPDoc* doc, IPFont* font, const uint16_t* codes);
IPFont* ipFontFindForStringByName(IPDoc* doc, IPFont* font, const char* displayName, const uint16_t* codes,
                                  int* allMapped);

// ---- unique names and replaced fonts ----
// One font given a unique name: its dictionary and the name it had.
struct IPFontNameChange {
  IPDict* fontDict;
  char oldName[512];
};
// Gives the font a name no entry of the document font list has: six random capitals, "+" and
// the name without its prefix, as /BaseFont (and the descriptor's /FontName when given); with
// record set the change is kept in the document. 0 or the error of the dictionary.
int ipFontMakeUniqueName(IPDoc* doc, IPFont* font, IPDict* descriptor, const char* name, int record);
// The recorded name changes of the document.
const IPFontNameChange* ipDocGetFontNameChanges(IPDoc* doc, int32_t* count);
// Puts a font carrying a temporary replacement program back as it was (subtype, program entry
// of the descriptor, kind, encoding, code range, ToUnicode, widths, glyph names); its program is
// dropped. Fonts without a replacement are left alone. 0, or 3 "font /Subtype missing".
int ipFontRestoreReplaced(IPDoc* doc, IPFont* font);
// The same for every font of the document until one fails.
int ipDocRestoreReplacedFonts(IPDoc* doc);

// A document or installed font for the name (Times tried for TimesRoman names, Arial for
// Helvetica names) and whether it shows every character (spaces not counted); the font found
// first when none shows them all, or null.
IPFont* ipFontFindCovering(IPDoc* doc, FontListEntry* list, const char* name, const char16_t* chars, int* covers);
// The name of an installed face (from the list) to stand in for the font name in text of the
// language: the script's own faces first, serif or sans serif as the name suggests, the style
// matched; null when none is installed.
const char* ipFontChooseReplacement(FontListEntry* list, int32_t count, const char* name, const char* lang);
