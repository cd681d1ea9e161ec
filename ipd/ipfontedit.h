// Font lists: flat arrays of FontListEntry records (the document font list and the installed
// font list), their creation, release, order and accessors. An entry owns its filePath,
// family, subFamily, displayFamily and usedChars; its font belongs to the document.
#pragma once
#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct IPDict;
struct IPDoc;
struct IPFont;
struct IPStream;
struct KVOBuffer;
struct RawFontStruct;
struct IPVis;
struct IPFontWidth;
struct KVORect;

struct FontListEntry {
  char name[128];
  IPDict* fontDict;
  IPFont* font;
  IPStream* fontProgram;
  RawFontStruct* rawFont;
  KVOBuffer* usedChars;
  int32_t usedCharCount;
  char* filePath;
  int32_t reserved;
  char* family;
  char* subFamily;
  char* displayFamily;
  int32_t symbolic;
  char displayName[128];
  char tempFile[512];
  int32_t mappableCount;
  int32_t faceIndex;
  int32_t fromResourcePage;
  int32_t styleBits;
  uint8_t styleBitsValid;
};

// Style codes and their names.
enum IPFontStyle { IP_STYLE_REGULAR = 0, IP_STYLE_BOLD = 1, IP_STYLE_ITALIC = 2, IP_STYLE_BOLD_ITALIC = 3 };
const char* ipFontStyleName(int style);

// The application's font-name hook: rewrites a UTF-8 font name in place (a buffer of 128
// bytes, kept terminated) and returns the number of replacements it made. Null at start; set
// by the application. The installed-font list and the document font lists pass every name
// they record through it.
using IPFontNameHook = int (*)(char* name);
extern std::atomic<IPFontNameHook> ipFontNameHook;
// Passes the names of the entries through the hook (nothing without one) and sorts the list
// again when a name changed. Returns the number of replacements.
int ipFontListApplyNameHook(FontListEntry* list, int32_t count);

// A zeroed list of count entries; null for count 0 (or with error 4).
FontListEntry* ipFontListCreate(int32_t count);
// Frees the entries' owned texts and buffers, deletes their temporary files, then the array.
void ipFontListFree(FontListEntry* list, int32_t count);
// Order: empty names last, then names beginning with "."; others by name ignoring case.
int ipFontListCompare(const FontListEntry* a, const FontListEntry* b);
void ipFontListSort(FontListEntry* list, int32_t count);
FontListEntry* ipFontListGetEntry(FontListEntry* list, int32_t n);
const char* ipFontListEntryGetPath(const FontListEntry* entry);

// The document's fonts: every font of the pages' resources (inherited resources and form
// XObjects included, each dictionary visited once), sorted, a font recorded twice under one
// name and dictionary kept once. Stops after the page on which more than 250 fonts were
// recorded. A new list the caller frees (null with count 0 when the document has no fonts).
// Entries carry name, fontDict and fontProgram; their font is attached when fonts are loaded.
FontListEntry* ipDocCollectFonts(IPDoc* doc, int32_t* count);
// One character recorded for a font list entry: the code and the font of the text object that
// showed it.
struct IPUsedChar {
  uint32_t code;
  IPFont* font;
};

// Fonts being recorded into a font list: the entries in recording order, the dictionaries the
// resource walk has visited, and the running number of unnamed Type 3 fonts. With loadFonts
// each entry gets its font object as it is recorded.
struct IPFontRecorder {
  IPDoc* doc = nullptr;
  std::vector<FontListEntry> entries;
  std::set<const void*> visited;
  int32_t type3Count = 0;
  bool loadFonts = false;
};
// Records one font dictionary: its name (BaseFont, a string BaseFont made a name; else Name;
// else the given name; else "type3Font<n>", stored as the dictionary's Name), its program and,
// with loadFonts, its font. A font already recorded under that name with that dictionary and
// program only gets the text object's characters (when one is given). Names in a Chinese or
// Japanese legacy encoding that the ECNames table knows become UTF-8; the name-substitution
// hook may rename. 0 or the error of the dictionary.
int ipFontListRecordFont(IPFontRecorder* recorder, const char* name, IPDict* fontDict, IPVis* text);
// Adds every code of the text object's code string the entry does not hold, with the text's font.
int ipFontListRecordUsedChars(FontListEntry* entry, IPVis* text);
// Every font of the document's resource pages (marked fromResourcePage) and pages, recorded in
// order; the page walk stops after the page on which more than 250 fonts were recorded.
int ipDocRecordFonts(IPDoc* doc, IPFontRecorder* recorder);
// A new copy of entry n's recorded characters (free()), count set; null with count 0 for none.
IPUsedChar* ipFontListLoadICharArray(FontListEntry* list, int32_t n, int32_t* count);

// ---- accessors of list entries ----
// Name of entry n, "" for no list or a negative n.
const char* ipDocFontListGetName(FontListEntry* list, int32_t n);
IPFont* ipFontListGetFont(FontListEntry* list, int32_t n);
// The name as UTF-8 text (a new string the caller frees), null for no list.
char* ipFontListNameToUTF8(FontListEntry* list, int32_t count, const char16_t* name);
// Copy (128 bytes, free()) of the entry's family; an entry without one gets the display family
// of its name first.
char* ipFontListGetFamilyName(FontListEntry* list, int32_t n);
// The entry's style name; an entry without one gets the one computed from the family given
// (or its own).
const char* ipFontListGetSubFamilyName(FontListEntry* list, int32_t n, const char* family);
// The program's FontName (Type 1, CFF, TrueType and CID-keyed programs), "Kestu unicode font"
// for the Unicode font's program, "Unknown font type" for others, "Error occured" without a
// program.
const char* ipFontListGetProgramName(FontListEntry* list, int32_t n);
// Not a substitute and its dictionary carries a program.
bool ipFontListIsEmbedded(FontListEntry* list, int32_t n);
// The entry's font has a ToUnicode CMap.
bool ipFontListHasCMap(FontListEntry* list, int32_t n);
// The number of characters of entry n: known count, the TrueType glyph-location count, the
// number of mappable characters, else the glyph count of its FreeType face.
int32_t ipFontListGetCharCount(FontListEntry* list, int32_t n);
// Mappable characters of a font with a program; 0 without one.
int32_t ipFontGetMappableCount(IPFont* font);
// In a sorted list, the entry that begins the n-th run of equal names (0-based), or null.
FontListEntry* ipFontListGetNthName(FontListEntry* list, int32_t count, int32_t n);

// The embedded program stream of a font dictionary (FontFile2, FontFile3, FontFile of its
// descriptor, or of its one descendant's), or null.
IPStream* ipFontDictGetProgram(IPDoc* doc, IPDict* fontDict);
// The font-type text of entry n: "Type 1", "Type 1 compact", "Truetype", "Type 3",
// "Truetype (CID)", "Type 1 (CID)", "Unknown font type" or "Error occured".
const char* ipFontListGetTypeName(FontListEntry* list, int32_t n);

// ---- loading font files into a document ----
// What to load: an installed-font list entry, or a font file (with a collection face).
struct IPFontLoadRequest {
  IPDoc* doc;
  FontListEntry* list;
  int32_t index;
  const char* path;
  int32_t face;
  IPFont* oldFont;
  int32_t convertAnyway;
  int32_t keepSimple;
  int32_t subset;
  int32_t markOffDisc;
  int32_t oldFontRange;
  int32_t firstCodeZero;
  int32_t keepEncoding;
  int32_t noCache;
  int32_t cidArg;
};
// Embeds the TrueType or OpenType face as a new font of the document: the program (a
// collection's face cut out into a font of its own) in a Flate-compressed stream with its
// descriptor and widths. Text fonts with TrueType outlines become Type 0 fonts (Identity-H, a
// CIDToGIDMap from the cmap, W, and the "kestu-winansii" ToUnicode), fonts with CFF outlines
// Type 0 fonts over a CID-keyed CFF program whose CIDs are the Unicode values the cmap maps;
// symbol fonts and fonts asked to stay simple stay simple fonts (TrueType with WinAnsi, or
// Type 1 with its Type1C program and own encoding). An entry keeps its font: the second load
// returns it. The document's font, or null with the error recorded.
IPFont* ipLoadFontFileFont(IPFontLoadRequest* request);
// Loads entry n of the (installed) list into the document (ipLoadFontFileFont, subsetting as
// the setting says) unless it has its font; the entry's font dictionary, or null on failure.
IPDict* ipFontListLoadEntry(FontListEntry* list, int32_t n, IPDoc* doc);
// A face index is given, or the path names a ".ttc"/".TTC" file.
bool ipFontIsCollection(const char* path, int32_t face);
// Cuts face `face` of the collection file out into a new temporary file (outPath, 512 bytes)
// that is a font file of its own. 0, 19 for a face or table outside the file (or a file that
// is no collection), 5 or 22 for file errors.
int extractTruetypeCollectionFont(char* outPath, const char* collectionPath, int32_t face);
// Writes the identity ToUnicode CMap of the font name into a new temporary file of the
// document; its path (free()), or null.
char* ipType0FontCreateToUnicodeFile(IPDoc* doc, const char* fontName);
// The defaults of a loaded font's descriptor: Type, FontName, Flags (4 for a symbol name or
// font, else 32), ItalicAngle (1.0 for an italic name), Ascent 845, Descent -250, CapHeight 623,
// StemV 156, FontBBox from the box (null or empty: [-124 -250 1247 845]). 0 or the error.
int ipFontDescriptorSetDefaults(IPDoc* doc, IPFont* font, IPDict* descriptor, const char* name, const KVORect* box);
// Copies the old font's descriptor values (integer Flags; numeric ItalicAngle, Ascent, Descent,
// CapHeight, StemV; array FontBBox) that it has. 0 or the error.
int ipFontDescriptorCopyMetrics(IPDict* descriptor, const IPFont* oldFont);
// First (0 up) / last (255 down) code whose glyph the TrueType program has (32 / 255 for
// none); with useOldRange and an old font, its FirstChar / LastChar.
int32_t ipFontFirstGlyphCode(IPFont* font, const IPFont* oldFont, int useOldRange);
int32_t ipFontLastGlyphCode(IPFont* font, const IPFont* oldFont, int useOldRange);
// First code with a glyph name other than ".notdef" / last code with a glyph name; 0 for none.
int32_t ipFontFirstNamedCode(const IPFont* font);
int32_t ipFontLastNamedCode(const IPFont* font);
// One width record per code first..last (kvoCalloc, the caller frees): with an old font and
// without keepEncoding its /Widths over the codes both ranges share, in order (the rest stay
// zero); else the advance of each code's TrueType glyph, 500 for a glyph at or above the limit.
IPFontWidth* ipFontBuildWidths(IPDoc* doc, IPFont* font, const IPFont* oldFont, int32_t first, int32_t last,
                               int32_t glyphLimit, int keepEncoding);
// The Type 0 dictionary (Identity-H, the "kestu-winansii" ToUnicode, a CIDFontType2 descendant
// with the font's descriptor, copied with noCache, a CIDToGIDMap from the cmap and W) of a
// simple TrueType working font; its program becomes CID-keyed. With cff, a CIDFontType0
// descendant whose descriptor's FontFile3 is made a CID-keyed CFF program (the CIDs: codes, or
// the Unicode values the font file's cmap maps), with W, and an identity ToUnicode; scale gets
// a name-keyed program's scale. Null on failure.
IPDict* ipFontConvertToCIDFont(IPDoc* doc, IPFont* font, const char* fileName, int cff, KVORect* fontBox, int noCache,
                               int cidArg, const uint16_t* codes = nullptr, int32_t codeCount = 0,
                               float* scale = nullptr);
// The face of a collection as a font file of its own (every table copied, offsets checked
// against the file). 0, or 19 for a face or table outside the file.
int ipExtractCollectionFace(const uint8_t* data, size_t length, int32_t face, std::string* out);
// The identity ToUnicode CMap text of a font name (two-byte codes mapped to themselves, one
// range per high byte, at most 100 ranges a section).
std::string ipIdentityToUnicodeCMap(const char* fontName);
// A stream object of the document over the file at path, or the file of that name in the font
// data folder (the CMap folder, else the installation's "fonts" folder). Null with 5 for a
// missing or empty file.
IPStream* ipDocEmbedFileStream(IPDoc* doc, const char* name, int isPath);
// Whether the name marks a symbol font ("wingdings", "webdings", "symbol" or "dingbats" in any
// case), or the symbolic flag is set.
bool ipFontIsSymbolName(const char* name, bool symbolic = false);

// ---- mappable characters ----
// The codes of the font that reach a real glyph (a new array the caller frees, count set; null
// with count 0 for none): simple fonts by glyph name and program, Type 3 fonts by glyph
// procedure, CID-keyed fonts over their code ranges, TrueType fonts over their cmap (a symbol
// font's private-area codes reduced to their low byte).
uint16_t* ipFontGetMappableChars(IPFont* font, int32_t* count);
// The codes of the TrueType program's character map that reach a glyph (a new array the caller
// frees, count set; null with count 0 for none): each code of the format 4 segments whose glyph
// lies inside the font, or each code of a direct table with a glyph; a symbol font's
// private-area codes (fewer than 256, all above 0xEFFF) reduced to their low byte.
uint16_t* ipFontEditGetTrueTypeMappableChars(IPFont* font, RawFontStruct* raw, int32_t* count);
// One code of a character map with its glyph index.
struct IPCodeGlyph {
  uint16_t glyph;
  uint16_t code;
};
// The (glyph, code) records of the TrueType program's character map (glyph 0 for a direct
// table), private-area codes reduced as above, sorted by glyph (kvoMalloc, the caller frees).
IPCodeGlyph* ipFontGetTrueTypeCodeGlyphs(const RawFontStruct* raw, int32_t* count);
// One record per code any of the fonts maps, with a font that maps it.
struct IPMappedChar {
  uint32_t code;
  IPFont* font;
};
IPMappedChar* ipFontArrayGetMappedCharArray(IPFont* const* fonts, int32_t n, int32_t* count);

// ---- resource-page fonts ----
// Whether text editing may use the font: always without resource pages; else a font taken from
// the system (OffDisc) or one of the resource pages' fonts.
int ipDocFontIsUsable(IPDoc* doc, IPFont* font);
// The resource pages' font of the same display name (found set to 1), else the font itself.
IPFont* ipDocResourcePageFont(IPFont* font, IPDoc* doc, int* found);
