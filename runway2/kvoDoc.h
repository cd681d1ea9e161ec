// Runway documents: the document record the application and the macro modules work through.
// A KVODoc wraps one IPDoc (owned when the document was opened from a path) and adds the
// state the document engine keeps on top of it: the stored file name, the page count fixed at
// creation, the page that macros and output refer to, the output map of the text being
// written, the analysis feature words and the Runway instance that made it. Failures are
// recorded for the calling thread (27 no Runway, 4 memory, 5 no pages, or the PDF engine's
// code for a file that cannot be opened). The users count is the one cross-thread guard: a
// worker raises it while it uses the document and kvoDocFree waits until it is back at 0.
#pragma once
#include <cstddef>
#include <cstdint>

#include "global/ichar.h"
#include "ipd/ipsavesvc.h"

struct BookmarkFont;
struct HyperSrc;
struct IPDoc;
struct IPFont;
struct KVOAnnotItem;
struct KVOBuffer;
struct KVOChain;
struct KVODoc;
struct KVOPage;
struct tline;
struct OutputMap;
struct ProgBar;
struct QuadSpace;
struct Runway;
struct KVOStyle;
struct prefs;
struct SyntheticBookmark;

// Longest stored file name, without the terminator.
constexpr size_t KVO_DOC_NAME_MAX = 511;
// Default analysis features (word 1 and word 2).
constexpr uint32_t kvoDefaultDocFlags = 0x740401;
constexpr uint32_t kvoDefaultDocFlags2 = 7;
// Block size of a document's arena.
constexpr size_t KVO_DOC_ARENA_BLOCK = 16384;

// ---- statistics of the text (filled page by page, sorted into the base font and ranks)

constexpr int32_t KVO_STAT_FONTS = 2000;       // slots; one fewer is used
constexpr int32_t KVO_STAT_FAMILIES = 2000;
constexpr int32_t KVO_STAT_SPACINGS = 50;
constexpr int32_t KVO_STAT_RATIOS = 50;
constexpr int32_t KVO_STAT_COLOURS = 256;
constexpr int32_t KVO_STAT_FOOTNOTES = 1000;   // used from index 1
constexpr size_t KVO_STAT_NAME = 128;

// One font at one size.
struct FontStat {
  IPFont* font;               // font of the first word seen in this font and size
  char name[KVO_STAT_NAME];   // without subset prefix
  float size;
  uint32_t characters;
  int32_t bold;
  int32_t firstPage;
  int16_t rank;               // 0 not standing out; 1, 2, ... standing out
  uint8_t excluded;
  uint8_t footnoteFont;
  float score;
  float galleyWidthSum;
  int32_t galleyCount;
};

// Font family class: 1 serif, 2 sans serif, 3 fixed pitch.
struct FontFamilyEntry {
  char name[KVO_STAT_NAME];
  int32_t familyClass;
};

// Line spacing of one font size: ratios (distance / size, one decimal) with their counts.
struct SpacingStat {
  float size;
  float ratios[KVO_STAT_RATIOS];
  int32_t counts[KVO_STAT_RATIOS];
  int32_t ratioCount;
  float chosen;
};

struct FootnoteEntry {
  int32_t uses;
  istr text;                  // owned by the document
};

// One font, colour and style combination (GenSet table).
struct GenSetEntry {
  int32_t font;               // index into the font statistics
  void* colour;               // colour record of the output side
  uint32_t style;             // style bits
};

struct KVODocStats {
  int32_t needsSort;
  int32_t spacingAdapted;            // a page's analysis doubled a chosen line spacing
  FontStat* fonts[KVO_STAT_FONTS];   // from the document arena
  int32_t fontCount;
  int32_t wordCount;
  int32_t totalChars;
  int32_t totalArea;
  FontFamilyEntry families[KVO_STAT_FAMILIES];
  int32_t familyCount;
  SpacingStat spacings[KVO_STAT_SPACINGS];
  int32_t spacingCount;
  void* colours[KVO_STAT_COLOURS];   // colour records, compared by identity
  int32_t colourCount;
  float baseSize;
  float largestSize;
  float smallestSize;
  int32_t baseIndex;
  float defaultSpacing;              // 4.0 at creation
  KVOBuffer* genSet;                 // GenSetEntry records
  int32_t genSetCount;
  FootnoteEntry footnotes[KVO_STAT_FOOTNOTES];
  int32_t footnoteCount;
};

// A (key, owned block) statistics entry of a document.
struct KVODocStatEntry {
  uint32_t key;
  void* block;                // freed with the document
};

// The callbacks the editing layers use to reach other pages of the document: KVOEditHooks
// (ipd/ipsavesvc.h, where the writer takes them too).

struct KVOEditedImageList;
struct KVODoc {
  IPDoc* ipdoc;
  char fileName[KVO_DOC_NAME_MAX + 1];
  int32_t ownsIPDoc;        // 1: the IPDoc is freed with the document
  KVOPage** pageMap;        // "Page map": a page per index, null when not loaded
  uint8_t* statMap;         // "Stat Map": analysis state per page, 0 not analysed
  uint8_t* usageMap;        // "Usage Map": 1 for each page made since creation
  int32_t pageCount;        // fixed at creation
  int32_t users;            // operations holding the document; kvoDocFree waits for 0
  int32_t lastPageStat;     // the value last given to kvoDocSetPageStat
  KVODocStats stats;        // statistics of the text
  uint8_t optionByte;       // analysis options (1: zones, 2, 4: ruling lines)
  int32_t analysisValue;    // analysis working value, reset for a range
  int32_t constant8;        // set to 8 at creation
  KVOBuffer* buffer;        // document buffer
  uint8_t* bufferData;
  int32_t currentPage;      // 0-based page macros and output refer to; -1 when none
  uint32_t flags1;          // analysis features
  uint32_t flags2;
  float ratio4;             // 4.0 at creation, read by the statistics
  void* bookmarkOutput;     // bookmark and hyperlink-destination state of the bookmark output
  int32_t currentThread;    // article thread, -1 none
  int32_t linksLoaded;
  void** hyperDest;         // "HyperDest Array": destination list head per page
  HyperSrc** hyperSrc;      // "HyperSrc Array": link-source list head per page
  KVOChain* arena;          // 16,384-byte blocks
  SyntheticBookmark* bookmarks;      // synthetic bookmarks, head and tail
  SyntheticBookmark* bookmarkTail;
  BookmarkFont* bookmarkFonts;       // bookmark font filters, newest first
  KVOAnnotItem* annotItems; // Runway annotation items of all pages
  int32_t forcedRotation;   // -1; a code above 0 replaces every page's rotation
  uint8_t tagged;           // the catalogue's MarkInfo Marked
  uint8_t classifyFragments;  // 1 at creation
  int32_t hyperlinkCount;
  Runway* runway;           // the instance that made the document
  KVODocStatEntry* statEntries;  // owned array, each block freed with the document
  int32_t statEntryTop;     // highest index, -1 none
  // ---- working fields
  OutputMap* outputMap;     // map of the text being written (not owned); may be null
  int32_t lastStructId;     // structure id of the last galley started
  int32_t bookmarkCount;    // outline items counted by the bookmark output
  int32_t bookmarkTarget;   // target of the bookmark entry being written, -1 none
  int32_t bookmarkPage;     // its 0-based page, -1 none
  int32_t pictureCounter;   // document-wide number of the next picture (modulo 1,000,000)
  int32_t confidence;       // last analysis confidence, a percentage (kept when too low)
  // the style bits of the font and name the output asked for last (words run in one font)
  const IPFont* styleBitsFont;
  char styleBitsName[KVO_STAT_NAME];
  uint32_t styleBits;
  uint8_t styleBitsKnown;
  // the last font entry statsFindFont found, with the name, size and entry count it was
  // found with (words run in one font)
  mutable char foundFontName[KVO_STAT_NAME];
  mutable float foundFontSize;
  mutable int32_t foundFontCount;
  mutable int32_t foundFont;      // 0 when nothing is remembered, else the index + 1
  // images handed to other programs for editing (kvoPicEdit.h), or null
  KVOEditedImageList* editedImages;
};

// Opens the PDF at path as a new document owning its IPDoc; features is word 1 of the
// analysis features, 0 for the default. Null on failure: 27 "Toolkit not ready" without a
// Runway, 4 "Not enough Memory", 5 "Document has no pages", or the open's own error.
KVODoc* kvoDocOpen(Runway* runway, const char* path, uint32_t features);
// Wraps an open IPDoc without taking it (kvoDocSetOwnsIPDoc hands it over); the file name is
// the IPDoc's path. A null IPDoc gives null. After a failure for a document without pages
// the IPDoc has been freed and must not be used.
KVODoc* kvoDocCreateFromIPDoc(Runway* runway, IPDoc* ipdoc, uint32_t features);
// Waits (1 ms sleeps) until no user holds the document, then frees it and, when owned, its
// IPDoc. Null is ignored.
void kvoDocFree(KVODoc* doc);
// As kvoDocFree, leaving the IPDoc open for its other holder.
void kvoDocFreeKeepIPDoc(KVODoc* doc);
void kvoDocSetOwnsIPDoc(KVODoc* doc, int32_t owns);

// The page with one use added (kvoPageFree gives it back), made on first request, stored in
// the page map and made the current page. Null with 19 "Invalid page number - %d" outside the
// document, or the creation's error (the page map is then unchanged).
KVOPage* kvoDocGetPage(KVODoc* doc, int32_t index);
// Non-zero when the page map holds the page.
int kvoDocIsPageLoaded(const KVODoc* doc, int32_t index);
// Releases every loaded page (all its uses) and empties the page map.
void kvoDocFreePages(KVODoc* doc);

// Accessors: 0 or null for a null document.
int32_t kvoDocGetNumPages(const KVODoc* doc);
IPDoc* kvoDocGetIPDoc(const KVODoc* doc);
// The stored name (borrowed); "" for a null document.
const char* kvoDocGetFileName(const KVODoc* doc);
// Copies the name, cut to 511 characters.
void kvoDocSetFileName(KVODoc* doc, const char* name);
// Copies at most 511 characters into out (512 bytes) and terminates it.
void kvoDocCopyFileName(const KVODoc* doc, char* out);
// Word 1 and word 2 of the analysis features; either out pointer may be null.
void kvoDocSetFlags(KVODoc* doc, uint32_t flags1, uint32_t flags2);
void kvoDocGetFlags(const KVODoc* doc, uint32_t* flags1, uint32_t* flags2);
// The page macros and output refer to (-1 for none); -1 for a null document.
void kvoDocSetCurrentPage(KVODoc* doc, int32_t index);
int32_t kvoDocGetCurrentPage(const KVODoc* doc);
// The output map of the text being written (borrowed).
void kvoDocSetOutputMap(KVODoc* doc, OutputMap* map);
OutputMap* kvoDocGetOutputMap(const KVODoc* doc);
Runway* kvoDocGetRunway(const KVODoc* doc);
// Raise and lower the users count around work on another thread.
void kvoDocAddUser(KVODoc* doc);
void kvoDocDropUser(KVODoc* doc);

// ---- analysis features from settings

// One key of a features section and the bits it sets or clears.
struct KVOFeature {
  const char* key;
  uint32_t bits;
};
constexpr const char KVO_FEATURES_SECTION[] = "DOCUMENT FEATURES";
constexpr const char KVO_XFEATURES_SECTION[] = "DOCUMENT XFEATURES";
// Feature word 1 and word 2 keys, each table ending with a null key.
extern const KVOFeature kvoDocFeatures[];
extern const KVOFeature kvoDocXFeatures[];
// For each table entry in order: a key present in the section sets the entry's bits when its
// value (after leading blanks and tabs) is "true" (any case) or a number above 0, and clears
// them otherwise; a missing key leaves them.
void kvoReadFeatureSection(const prefs* settings, uint32_t* word, const KVOFeature* table, const char* section);
void kvoDocReadFeatures(const prefs* settings, uint32_t* word);   // "DOCUMENT FEATURES"
void kvoDocReadXFeatures(const prefs* settings, uint32_t* word);  // "DOCUMENT XFEATURES"

// ---- per-page state and other accessors
// The stat map byte of the page, also kept as the last page stat; 0 for a null document.
void kvoDocSetPageStat(KVODoc* doc, int32_t index, uint8_t value);
uint8_t kvoDocGetPageStat(const KVODoc* doc, int32_t index);
void kvoDocSetCurrentThread(KVODoc* doc, int32_t thread);
void kvoDocSetClassifyFragments(KVODoc* doc, uint8_t flag);
int32_t kvoDocGetThreadCount(const KVODoc* doc);
float kvoDocGetBodyFontSize(const KVODoc* doc);  // 0 for a null document
// Fills the hooks the editing layers call for another page of the document: begin-edit
// (fetches the page and begins an edit session on it; its use kept), release-page (drops a
// use of a loaded page, a second one when more than one remained; releases an unloaded page's
// IPPage), reset-uses (a loaded page's uses dropped to none, the record kept in the page map).
void kvoDocGetEditHooks(KVODoc* doc, KVOEditHooks* hooks);
// The page-finished callback for a page no view holds: the page goes whole, its record's last
// use too (the edit hooks' own release keeps that one). Its content, text boxes and fields, must
// have been written before. 0 or an error code.
int kvoDocReleasePageWhole(KVODoc* doc, int32_t index);
// Writes the Runway's display items through the pro forma (index) and the style: the items are
// put in reading order (page, top, left), their marks reset, and the pro forma's pattern is
// expanded with the document current and written to the Runway's current nozzle. 0 with no
// items; 19 "ProForma id out of range"; 21 "Nozzle stack" without a nozzle; or the first
// failure's code.
int kvoDocApplyProForma(KVODoc* doc, int32_t index, KVOStyle* style);
// The annotation item of the n-th link source (0-based) of the page's link list (the links
// loaded first); null when the page is outside the document or the list is shorter.
KVOAnnotItem* kvoDocGetLinkAnnot(KVODoc* doc, int32_t page, int32_t n);
// Outline items of the document; -1 when they cannot be counted.
int32_t kvoDocGetBookmarkCount(const KVODoc* doc);
// Zeroes out; for a document and an index other than -1 copies the page's QuadSpace (the
// page is fetched and given back). 0, or the fetch's error code.
int kvoDocGetPageQuadSpace(QuadSpace* out, KVODoc* doc, int32_t index);

// ---- text through the macro engine
// Makes the document the Runway's current document (current page -1) and the style current,
// clears the check-only flag and expands the text with the style's output map (none without
// a style): a new istr (caller frees), its length in *length. A null text clears the error and
// gives null.
istr kvoDocExpandText(KVOStyle* style, KVODoc* doc, const ichar* text, int32_t* length);
istr kvoDocExpandTextC(KVOStyle* style, KVODoc* doc, const char* text, int32_t* length);

// ---- analysis
// Analyses pages first..last with "Analysing page...%d" reported at level 0 and step added to
// the progress record after each (a cancel stops); table detection is off meanwhile. 0, 19
// "Invalid page range - %d, %d", or the first failure.
int kvoDocAnalysePages(KVODoc* doc, int32_t first, int32_t last, ProgBar* progress, float step);

// ---- text through an output style
// New istr (caller frees) of the document's bookmark output written through the style (the
// bookmark tree when tree is set): a memory nozzle is pushed and popped around it, the
// document and style are made current. Null with *length 0 on failure.
istr kvoDocOutputText(KVODoc* doc, KVOStyle* style, int32_t* length, int tree);
// Writes text with the Runway's WordMap replacements, the document current for the call (the
// previous current document is restored). 0 or an error code.
int kvoDocOutputWordMap(KVODoc* doc, KVOStyle* style, const ichar* text);
