// Headers, footers and Bates numbers added to the pages of PDF files in place. Each definition
// is a text of one or more lines at one of six positions, which may hold the field macros
// "[PAGENUM]", "[BATES]" and "[DATE]". The texts are laid out once per batch as text boxes on a
// template page appended to the document, in the definition's font, size and colours; each
// macro becomes a text field (CalloutName "PageNum", "Bates Macro", "Date Macro"). For every
// target page the fields are refreshed (kvoFieldMacrosUpdate), the template page is written to
// a small temporary PDF (again only when a field's text or the page size changed) and that page
// is drawn on the target page as a form XObject named "KestuFormH-<page index>" (marked as a
// header form). Documents are processed in batches of 101 pages, saved and reopened between
// batches; Bates numbers run on across the pages of all files of one call. At the end every
// header form's fonts point at one font, subset to the characters used when it can be, and the
// file is saved over itself (only after a good save) or into an output folder.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct IPDoc;
struct IPPage;
struct IPDict;
struct IPFont;
struct IPVis;
struct KVOBuffer;
struct IPTLSelection;
struct galley;
struct tline;

// Positions.
enum : uint8_t {
  IP_HF_HEADER_LEFT = 2,
  IP_HF_HEADER_RIGHT = 3,
  IP_HF_HEADER_CENTRE = 4,
  IP_HF_FOOTER_LEFT = 5,
  IP_HF_FOOTER_RIGHT = 6,
  IP_HF_FOOTER_CENTRE = 7,
};
// Size of the rectangle of every position, in points.
constexpr float IP_HF_RECT_WIDTH = 400;
constexpr float IP_HF_RECT_HEIGHT = 200;
// Pages stamped per batch.
constexpr int32_t IP_HF_BATCH = 101;

// One header or footer (made by the caller; ipHFApply makes the two buffers and
// ipHFDefinitionFree frees them and the text).
struct HFDefinition {
  int32_t stampCount;          // pages stamped so far (first definition)
  char16_t* text;              // with macros (heap; freed by ipHFDefinitionFree)
  uint8_t position;            // IP_HF_*; 2 and below act as header left
  float marginTop, marginLeft, marginBottom, marginRight;
  KVORect lastRect;            // the rectangle on the template page
  char fontName[100];          // "" means "Arial"
  float fontSize;
  float fill[3];               // RGB fill colour of the text (0 0 0 black)
  int32_t noFill;              // the text is not filled
  int32_t hasStroke;           // the text is stroked in the stroke colour
  float stroke[3];             // RGB stroke colour
  int32_t firstPage, lastPage; // 0-based range (the first definition's applies)
  int32_t parity;              // 0 every page, 1 odd indexes, 2 even indexes
  int32_t startNumber;         // added to the page index to give the page's number
  char16_t numberFormat[101];  // page-number format: "%d" (at most twice) and "%%" only
  char dateFormat[101];        // strftime format of "[DATE]"; "" gives the locale's date
  int32_t batesDigits;         // Bates number width (0: no padding)
  int32_t batesStart;          // Bates number of the first stamped page of the call
  char16_t batesPrefix[64], batesSuffix[64];
  int32_t currentNumber, pageCount;  // set before each page is stamped
  KVOBuffer* usedChars;        // 16-bit characters laid out in this document
  KVOBuffer* fieldChars;       // characters every document starts with
  int32_t fieldsChanged;
};

// ---- positions and text ----
// The rectangle of the definition's position on the page box; out.
KVORect* ipHFRectOf(const HFDefinition* def, const KVORect* box, KVORect* out);
// 'L', 'R' or 'C'.
char ipHFAlignOf(uint8_t position);
// The text cut into plain pieces and bracketed macros (new strings, caller frees each and the
// array); null with 1 "ipHeaderSplitTextIntoMacros" for an empty text.
char16_t** ipHeaderSplitTextIntoMacros(const char16_t* text, int32_t* count);
// 2 "[BATES]", 1 "[PAGENUM]", 3 "[DATE]", 0 any other piece.
int ipHFMacroKind(const char16_t* piece);
// The first definition with the position; null with 15 "Unable to locate header for resizing".
HFDefinition* ipHFFindDefinition(HFDefinition* defs, int32_t count, uint8_t position);
// Whether the form dictionary holds KestuHeader as a name; whether the object is a form group
// drawing such a form.
int ipHFIsHeaderForm(IPDict* form);
int ipHFIsHeaderObject(const IPVis* vis);
void ipHFDefinitionFree(HFDefinition* def);
// Clears the tree-node flag and sets the Pages root's Count to 1 (a portfolio's cover).
void ipDocResetPageCount(IPDoc* doc);

// ---- field macros ----
// What the field refresh fills macros with.
struct KVOFieldMacroSettings {
  int32_t digits;              // Bates number width; 0 or less: no padding
  int32_t number;              // the current Bates number
  const char16_t* prefix;      // before the Bates number (may be null)
  const char16_t* suffix;      // after it (may be null)
  const char16_t* pageFormat;  // page-number format: "%d" (at most twice) and "%%" only
  const char* dateFormat;      // strftime format ("" or null: the locale's date)
  int32_t pageNumbers[2];      // what the page-number format is filled with
  KVOBuffer* output;           // every generated text is appended (16-bit units), may be null
  int32_t used;                // 1 once a text was generated
  uint8_t position;            // only fields of text boxes with this header position (0: all)
  int32_t changed;             // fields whose text the refresh changed
};
// The page-number text: with settings, their page-number format filled with their two page
// numbers (at most 100 units; any "%" other than "%d" and "%%" stands for itself); else
// number + offset as decimal (format 0) or roman numerals (1 lower case, 2 upper case). New
// text (caller frees), appended to the settings' output.
char16_t* kvoFieldMacroPageNumber(int32_t number, int format, int32_t offset, KVOFieldMacroSettings* settings);
// The Bates text: the number zero-padded to the digits between the prefix and the suffix. New
// text (tag "kvoFieldMacroGenBatesNumber"), appended to the output; null without settings.
char16_t* kvoFieldMacroGenBatesNumber(KVOFieldMacroSettings* settings);
// Today's date by the settings' strftime format (at most 100 bytes). New text, appended to the
// output; null without settings.
char16_t* kvoFieldMacroDate(KVOFieldMacroSettings* settings);
// Replacement text of the field under the selection (hook of the text replacement; context is
// the refresh's record): "PageNum" the page number of the field's page, "Bates Macro" and
// "Date Macro" from the settings (nothing without them). *out gets a new text, or null when
// nothing is to change (also when the field already reads so). 0 or 4.
int kvoFieldMacroText(IPTLSelection* sel, const char* key, void* context, char16_t** out);
// Progress of the refresh: 1-based page number and user data; non-zero cancels (31).
typedef int (*KVOFieldMacroProgressFn)(int32_t page, void* user);
// Replaces the text of every "PageNum", "Bates Macro" and "Date Macro" field on pages
// first..last (-1: to the last page) of the document by the new text (reflowed in its text box);
// other fields are left alone. settings may be null. 0, 31 when cancelled, or the error code.
int kvoFieldMacrosUpdate(IPDoc* doc, KVOFieldMacroSettings* settings, KVOFieldMacroProgressFn progress,
                         void* user, int32_t first, int32_t last);

// ---- applying ----
// Adds the definitions to every file (each is first opened once: one that does not open ends
// the call before anything changes); a file is replaced only after its new version saved well,
// or written into outFolder (a path ending in ".pdf" is the output file). 0, 31 when cancelled,
// or the first failure (the other files are still done).
int ipHFApply(void* runway, HFDefinition* defs, int32_t count, const char* const* paths, int32_t fileCount,
              const char* outFolder, int mark);
int ipHFApplyToFile(void* runway, const char* path, HFDefinition* defs, int32_t count, const char* outFolder,
                    int mark);
// Stamps the document's pages (its file is path); *doc may be replaced by a reopened copy
// between batches (a temporary file of the result). The temporary stamp files are listed in
// *files (count *fileCount; ipHFFreeNames deletes them). 0 or the error.
int ipHFApplyToDoc(void* runway, IPDoc** doc, const char* path, HFDefinition* defs, int32_t count, char*** files,
                   int32_t* fileCount, int mark);
// Stamps every PDF member of the portfolio (each saved to a new temporary file that the
// portfolio then embeds) and saves the portfolio, its cover's page count 1, to path or into
// outFolder; the document is freed. 0 or the first failure.
int ipHFApplyToCollection(void* runway, IPDoc* doc, HFDefinition* defs, int32_t count, const char* path,
                          const char* outFolder, int mark);

// ---- the template page ----
// Appends the template page: a blank page of the CropBox of page firstPage (of the first
// definition) after the last of the pageCount pages, and lays each definition's text out there
// in a text box over its rectangle (which becomes its lastRect), aligned as its position says,
// macros made fields, footers moved down onto their rectangle's bottom; the plain characters go
// to the definition's usedChars. The font of all definitions (the first one's name, "Arial" when
// empty) is looked up first: *font receives it (may be null). The template page with one use,
// or null: 26 "Font %s not available", or the error of the layout (the document is then as it
// was). runway and kvoDoc are the caller's page layer (may be null).
IPPage* ipHFBuildTemplatePage(void* runway, void** kvoDoc, IPDoc* doc, int32_t pageCount, HFDefinition* defs,
                              int32_t count, IPFont** font = nullptr);
// Stores the header position code in the text box of the line.
void ipHFSetGalleyPosition(tline* line, uint8_t position);
// The text box's characters [start, end) (counted over its lines from its first) become a field
// of the macro kind (1 "PageNum", 2 "Bates Macro", 3 "Date Macro", with its Description).
// 0 or the error.
int ipHFMarkField(IPPage* page, galley* gal, int kind, int32_t start, int32_t end, tline* line);
// The characters [start, end) are taken out of any field (text typed after a field takes its
// field on) and go to the definition's usedChars (used may be null). 0 or the error.
int ipHFMarkPlain(IPPage* page, galley* gal, int kind, int32_t start, int32_t end, tline* line,
                  KVOBuffer* used = nullptr);
// Moves a text box of the template page with the position code: by the offset between the
// top-left corners of the definition's rectangle on the page's CropBox now and its lastRect,
// which moves with it. 0, 15 "Unable to locate header for resizing" without a definition of that
// position, or the transform's error.
int ipHFMoveGalley(IPPage* page, galley* gal, HFDefinition* defs, int32_t count, uint8_t position);
// The template page takes rect as its MediaBox and CropBox and every text box with a position
// code moves with its rectangle. 0 or the error.
int ipHFResizePage(IPPage* page, const KVORect* rect, HFDefinition* defs, int32_t count);
// Refreshes the template's fields for the definitions' current numbers (the Bates number is
// batesStart + the first definition's stampCount). *changed (and each definition's
// fieldsChanged) becomes 1 when a field's text changed or *changed was 1. 0 or the error.
int ipHFExpandFields(IPDoc* doc, IPPage* templatePage, HFDefinition* defs, int32_t count, int* changed);
// The stamp for the target page: the template page (fields refreshed, resized to the target's
// CropBox when that differs) written alone to a new temporary PDF, whose path is returned
// (caller frees it and deletes the file). Null with *rc 0 when the previous stamp serves: same
// CropBox, no field changed and not the first page of a batch. Null with *rc set on failure.
char* ipHFStampPage(IPDoc* doc, IPPage* target, IPPage* templatePage, HFDefinition* defs, int32_t count, int first,
                    int* rc);

// Points the Font entries of every page's header forms at the font named by the first
// definition, loaded from the installed fonts; a TrueType font is cut down to the characters of
// the definitions' usedChars when they are fewer than 256. 0 or the error.
int ipHeaderFooterReplaceFonts(IPDoc* doc, HFDefinition* defs, int32_t count);
// Points every Font entry of each page's header form at the font (one header form per page;
// a form met twice or in a cycle is walked once). Always 0 unless the font cannot be held.
int ipHFSetFontOnPages(IPDoc* doc, HFDefinition* defs, int32_t count, IPFont* font);
// The walk of one Resources dictionary: its XObject forms in order; a header form's Font
// entries point at fontRef and end the walk; other forms are searched through their own
// Resources. With onlyNew, header forms not stamped by the run in progress are passed over (an
// earlier header keeps its font). 1 when a header form was treated, else 0.
int ipHFSetFontInXObjects(IPDict* resources, uint32_t fontRef, int onlyNew = 0);
// One XObject entry (key of the xobjects dictionary) of the walk (walk: the walk's own record,
// made by ipHFSetFontInXObjects): entries that are no form, or have no Resources, or were met
// before are passed over (0); a header form's Font entries are pointed at the font (1: the walk
// of these Resources ends, a header form without Font gives 0); any other form is walked through
// its own Resources (1 when a header form was treated below it).
int ipHFSetFontCallback(IPDict* xobjects, const char* key, void* walk);
// Points the Font entry key at the replacement font (a reference). 0 or the error.
int ipHFSetFontEntry(IPDict* fonts, const char* key, uint32_t fontRef);
// Saves and frees the document: to path (toPath), else into dest (a ".pdf" path is the file,
// else dest/<file name of path>); a destination equal to path goes through a temporary file
// that replaces path only after a good save. 0, 31 or the error.
int ipHFSave(IPDoc* doc, const char* path, const char* dest, int toPath, int mark);
// Deletes each file and frees the list.
void ipHFFreeNames(char** files, int32_t count);
// The same for a list of such lists (counts[i] names in lists[i]); frees both arrays.
void ipHFFreeNameLists(char*** lists, int32_t* counts, int32_t n);
