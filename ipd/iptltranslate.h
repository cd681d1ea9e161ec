// Translation export: the text of a document's text boxes written into a translation file by a
// template (a settings file of markup records, a CHAR MAP and a font table section), every
// exported paragraph marked with a numbered text field so that an import can find it again.
// One context record serves an export or an import. Formatting runs (bold, italic, font, size,
// colour, rise, scale, character style, underline, raw codes, links) are opened and closed
// through a stack so that they nest properly; the character styles of a paragraph are computed
// here too. Everything runs on the calling thread and reports through its progress record.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "global/ichar.h"
#include "global/kvoGeom.h"
#include "ipd/iptlautofit.h"

struct IPDoc;
struct IPPage;
struct IPFont;
struct IPColour;
struct IPVis;
struct IPTLSelection;
struct IPFontAudit;
struct IPTLFieldIndex;
struct KVOBuffer;
struct KVOEditHooks;
struct Markup;
struct OutputMap;
struct Srep;
struct galley;
struct prefs;
struct tline;

// Markup table records of a translation template.
enum {
  TRANS_BOLD = 0, TRANS_ITALIC = 1, TRANS_MONO = 2, TRANS_SERIF = 3, TRANS_SANS = 4, TRANS_SUPER = 5,
  TRANS_SUB = 6, TRANS_HIGHLIGHT = 7, TRANS_COLOUR = 8, TRANS_COLOUR_ID = 9, TRANS_IS_RAW_CHAR_MACRO = 10,
  TRANS_CLASS_SPAN = 11, TRANS_FOOTNOTE = 12, TRANS_PARA = 13, TRANS_TABLE = 14, TRANS_ROW = 15,
  TRANS_CELL = 16, TRANS_STORY = 17, TRANS_UNDERLINE = 18, TRANS_FONT = 19, TRANS_FONT_SIZE = 20,
  TRANS_DOC = 21, TRANS_TEXT_RISE = 22, TRANS_TEXT_SCALE = 23, TRANS_BULLET_LIST = 24, TRANS_LIST_ITEM = 25,
  TRANS_CHARSTYLE_DEFS = 26, TRANS_CHARSTYLE_USE = 27, TRANS_SEGMENTS = 28, TRANS_GALLEY_DEFS = 29,
  TRANS_IS_RAW_CHAR = 30, TRANS_HREF = 31
};
constexpr int32_t TRANS_MARKUP_COUNT = 32;
constexpr int32_t TRANS_OPEN_STACK = 100;
constexpr int32_t TRANS_RUN_QUEUE = 200;

// One entry of a plain-text file's font table.
struct TransFontLut {
  int32_t number;
  char name[100];
  TransFontLut* next;
};

// One character style of a paragraph.
struct IPCharStyle {
  char16_t name[30];
  IPVis* sample;
  int32_t textScale;  // percent, rounded
  float fontSize;     // truncated to 0.1
  float textRise;     // truncated to 0.1
  const IPColour* colour;
  IPFont* font;
  uint8_t underline;
  uint8_t rawCodes;
  char link[256];
};

// One sentence of a paragraph (SEGMENTS).
struct TransSegment {
  istr text;
  int32_t hasLetter;
};

struct IPTranslate {
  IPDoc* doc;
  IPPage* page;
  FILE* out;
  int32_t resetSpacing;
  int32_t resetScale;
  int32_t firstPage, lastPage;
  int32_t markedOnly;
  int32_t fitAfterImport;
  IPAutoFit autoFit;
  char outputPath[512];
  char* importPath;
  int32_t paraId;
  galley* currentGalley;
  int32_t parasDone, parasTotal;
  int32_t listDepth;
  KVOEditHooks* hooks;
  IPTLSelection* selection;
  prefs* templ;
  KVOBuffer* buffer;      // 16-bit text of the paragraph being written
  OutputMap* map;
  Markup* markup;         // TRANS_MARKUP_COUNT records
  Markup* fontLut;        // one record: Start, Prefix, End of section FONTLUT
  char* textTemplatePath;
  TransFontLut* fontLutList;
  char* currentFontName;
  int32_t currentFontIndex;
  Srep* srep;
  tline* currentLine;
  IPVis* currentChar;
  int32_t fieldId;
  char alignment;
  KVORect paraBox;
  int32_t styleNumber;
  IPCharStyle* charStyle;
  TransSegment* segment;
  int32_t openStack[TRANS_OPEN_STACK];
  int32_t openTop;
  Markup* openQueue[TRANS_RUN_QUEUE];
  int32_t openCount;
  Markup* closeQueue[TRANS_RUN_QUEUE];
  int32_t closeCount;
  int32_t defaultColour;
  int32_t importedCount;
  IPFontAudit* fontProblems;
  int32_t problemCount;
  int32_t richReplaceOption;
  uint8_t replaceMissingFonts;
  char targetLang[11];
  char defaultFont[128];
  uint8_t fieldsOnly;
  // Export bookkeeping kept beside the record's own fields.
  int32_t storiesWritten;       // stories written by the last export call
  int32_t parasWritten;         // paragraphs written by the context so far
  int32_t wrapSingleLineParas;  // the thread's option as it was at begin, restored at end
  int32_t undoWasOff;           // the document's text undo state at begin
  IPPage* heldPage;             // import: the page of the paragraphs being replaced (a use)
  bool heldPageMade;            // import: whether the hooks made that page's galleys
  // import: ids of the paragraphs whose imported form equals the document's (found before
  // the font check, which then asks nothing for them, and left alone by the import); null
  // until that pass ran.
  std::unordered_set<int32_t>* unchangedParas;
  bool findingUnchanged;        // import: the pass that fills unchangedParas is running
  // import: the first char of each field of the pages that pass searched (it changes no text);
  // null outside it.
  IPTLFieldIndex* fieldIndex;
  bool fontsChecked;            // import: the flight check ran and left no problem list
  // import: the paragraphs of the file the unchanged pass did not find as they stand; -1
  // before that pass or when it was cut short.
  int32_t paragraphsLeft;
  bool plainText;               // import: the file read last was the plain-text form
  // import: told of each imported paragraph whose chain ends overset (page from 1, id, data).
  void (*oversetFn)(int32_t page, int32_t paraId, void* data);
  void* oversetData;
  // Run-state values that are not integers: open font, colour, sizes.
  IPFont* openFont;
  const IPColour* openColour;
  float openSize, openRise, openScale;
  int32_t openStyle;
  uint32_t openLink;
  // Style numbers of the paragraph being written (char -> index of its character style).
  std::unordered_map<const IPVis*, int32_t>* styleNumbers;
  IPCharStyle** styles;  // character styles of the paragraph being written
  int32_t styleCount;
  // import: per paragraph id, the texts of its kept glyphs (ipTranslateKeptGlyphs), found with
  // the unchanged paragraphs; the font check asks no font for them. Null until then.
  std::unordered_map<int32_t, std::vector<std::u16string>>* keptTexts;
};

// ---- context ----
IPTranslate* ipTranslateBegin(IPDoc* doc, const char* outputPath, const char* templatePath);
void ipTranslateEnd(IPTranslate* t);
void ipTranslateSetPageRange(IPTranslate* t, int32_t first, int32_t last);
void ipTranslateGetPageRange(IPTranslate* t, int32_t* first, int32_t* last);
void ipTranslateSetMarkedOnly(IPTranslate* t, int32_t flag);
void ipTranslateSetEditHooks(IPTranslate* t, KVOEditHooks* hooks);
// Lets go of a page the run is done with (the caller's use). When the run's hooks made its
// galleys and have a page-finished callback, the page's new content, with the paragraphs'
// fields, is first written as the save would write it, then the callback is called: a long
// document then holds one page at a time. A page whose text uses a font the save subsets
// (text an import set in an installed face) stays loaded for the save, which cuts the font
// to the characters of the loaded pages; so does a page whose content cannot be written now.
// Without the callback pages stay as they are.
void ipTranslateReleaseDonePage(IPTranslate* t, IPPage* page, bool made);
void ipTranslateSetSelection(IPTranslate* t, IPTLSelection* selection);
void ipTranslateSetDocument(IPTranslate* t, IPDoc* doc);
void ipTranslateSetAutoFit(IPTranslate* t, const IPAutoFit* settings, int32_t fit);
void ipTranslateSetResetSpacing(IPTranslate* t, int32_t flag);
void ipTranslateSetPage(IPTranslate* t, IPPage* page);
void ipTranslateSetImportFile(IPTranslate* t, const char* path);
void ipTranslateSetParaId(IPTranslate* t, int32_t id);
void ipTranslateSetParaTotal(IPTranslate* t, int32_t total);
void ipTranslateSetTextTemplate(IPTranslate* t, const char* path);
void ipTranslateSetRichReplaceOption(IPTranslate* t, int32_t option);
// The previous flag.
int32_t ipTranslateSetReplaceMissingFonts(IPTranslate* t, int32_t flag);
int32_t ipTranslateGetReplaceMissingFonts(IPTranslate* t);
void ipTranslateSetTargetLang(IPTranslate* t, const char* code);
// "" for a null context.
const char* ipTranslateGetTargetLang(IPTranslate* t);
void ipTranslateSetDefaultFont(IPTranslate* t, const char* name);
// Null when the name is empty.
const char* ipTranslateGetDefaultFont(IPTranslate* t);
int32_t ipTranslateGetImportCount(IPTranslate* t);

// ---- export ----
// Writes the stories of the page range; the first slice of a long export is written with
// continuing false, the last with finishing true. 0 or the error code.
int ipTranslateExport(IPTranslate* t, bool continuing, bool finishing);
// Writes the context's selection as one story between DOC Start and End. 0 or the error.
int ipTranslateExportSelection(IPTranslate* t);
// Appends one paragraph (trailing paragraph marks left out) to the context's buffer as the
// export writes it, lists opened and closed around it. 0 or the error.
int ipTranslateWritePara(IPTranslate* t, IPTLSelection* para);
// Words of the stories of the page range (each chain once); letters (may be null) receives the
// letters and digits.
int32_t ipTranslateCountWords(IPDoc* doc, int32_t first, int32_t last, KVOEditHooks* hooks, int32_t textPlusOnly,
                              int32_t* letters);
// Words and letters-and-digits of a selection's text, counted as ipTranslateCountWords does.
int32_t ipTLSelectCountWords(IPTLSelection* selection);
int32_t ipTLSelectCountChars(IPTLSelection* selection);
// The document's translation pass counter (raised by every export and word count).
int32_t ipTranslateGetPass(IPDoc* doc);

// ---- runs ----
void ipTranslateRunUpdate(IPTranslate* t, bool whiteSpace);
int ipTranslateRunsCloseAll(IPTranslate* t);
void ipTranslateRunClose(IPTranslate* t, int32_t record);
void ipTranslateRunOpen(IPTranslate* t, int32_t record);
int ipTranslateRunsWriteCloses(IPTranslate* t);
int ipTranslateRunsWriteOpens(IPTranslate* t);

// ---- character styles ----
// The character styles of the paragraph holding the line (null when it has none); numbers
// (may be null) receives the index of the style each character took.
IPCharStyle** ipTLComputeCharStyles(tline* line, int32_t* count,
                                    std::unordered_map<const IPVis*, int32_t>* numbers = nullptr);
// Stores a copy of the style at index of the array (grown by the caller). 0 or 4.
int ipCharStyleAdd(IPCharStyle** array, int32_t index, const IPCharStyle* style);
void ipCharStylesFree(IPCharStyle** array, int32_t count);

// ---- helpers shared with the macros ----
// The text of a character as written (ligatures expanded, raw codes for symbolic fonts and
// surrogates); null for nothing.
istr ipTranslateCharText(IPTranslate* t, IPVis* ch, bool* rawCodes);
// The character keeps raw codes (symbolic font, or a surrogate in its text).
bool ipTranslateCharIsRaw(IPVis* ch);
// A glyph drawn for text that the text lines can hold only as surrogate pairs (a flag drawn as
// one glyph for two regional indicators): its chars, the first carrying the replacement text
// and the further ones an empty one, and that text as the export writes it. Text set anew
// cannot show such characters, so the import sets the glyph again where a run of the imported
// text holds its text whole.
struct IPTransKeptGlyph {
  std::u16string text;
  std::vector<IPVis*> chars;
};
// The paragraph's kept glyphs, in order.
std::vector<IPTransKeptGlyph> ipTranslateKeptGlyphs(IPTLSelection* para);
// Where the units text[start..end] (one run) hold one of the texts whole: offset, length and
// index of the text, from the left, the longest text where several start at one offset.
struct IPTransKeptAt {
  int32_t start, length, which;
};
std::vector<IPTransKeptAt> ipTranslateFindKept(const char16_t* text, int32_t start, int32_t end,
                                               const std::vector<std::u16string>& texts);
// Number of the font in the document's font list, or -1.
int32_t ipTranslateFontNumber(IPDoc* doc, const IPFont* font);
// The name a translation file gives the font: its display name, or for a font without a name
// (a Type 3 font) the one the document's font list gives it ("type3Font<n>"), which both the
// markup and the font table of the plain-text form then use.
std::string ipTranslateFontName(IPDoc* doc, const IPFont* font);
// The link over a character as "xref:%x" (empty when none); the packed reference is returned.
uint32_t ipTranslateCharLink(IPVis* ch, char* out, size_t size);
