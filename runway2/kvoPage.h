// Runway pages: a KVOPage wraps one IPPage of its KVODoc (holding one use of it) and keeps the
// results of page analysis (words, lines, text blocks, galleys, pictures, tables, zones), the
// page's crop and media rectangles, its QuadSpace and the macro cursor of the object being
// written. Pages are fetched with kvoDocGetPage (one use added) and given back with
// kvoPageFree; the record is freed when its last use goes, after it has left its document's
// page map. The analysis is valid until the IPPage's modification counter moves away from the
// snapshot taken when it ran. Rectangles handed to callers (kvoPageGetRects, the zone
// functions) have the second and third values of a KVORect exchanged ("Runway order").
// Failures are recorded for the calling thread: 4 with the allocation tag, 19, 24.
#pragma once
#include <cstddef>
#include <cstdint>

#include "global/ichar.h"
#include "global/kvoGeom.h"
#include "global/kvoQuad.h"

struct BoxItem;
struct FontListEntry;
struct IPColour;
struct galley;
struct DItem;
struct DItemBlock;
struct DItemGalley;
struct DItemPicture;
struct DItemTable;
struct IPFont;
struct IPPage;
struct IPDict;
struct IPVis;
struct KVOBuffer;
struct KVOChain;
struct KVODoc;
struct KVOPage;
struct KVOPicStyle;
struct KVOStyle;
struct ProgBar;
struct ParaStat;
struct Runway;
struct TableCell;

// ---- words (one per visible text object)

// Script marks of words.
constexpr uint8_t WORD_SUPERSCRIPT = 0x20;
constexpr uint8_t WORD_SUBSCRIPT = 0x40;
// Private characters of word and line texts: word separator inside a line text, and a space
// that analysis inserted.
constexpr ichar WORD_SEPARATOR = 0xE000;
constexpr ichar WORD_INSERTED_SPACE = 0xE001;

struct PageWord {
  const char* fontName;   // the font statistics' name of the font; null when unknown
  uint16_t lastRun;       // index of the text object's last character run
  uint8_t script;         // WORD_SUPERSCRIPT, WORD_SUBSCRIPT or 0
  uint8_t entity;         // from the word's structure tag; 255 none
  uint8_t visited;
  uint8_t spaceAfter;     // a space is counted after the word inside its line
  uint16_t footnoteIndex; // 1-based footnote-mark index of a superscript
  IPVis* text;            // the text object the word stands for
  IPFont* font;           // font of the first character run
  float fontSize;         // points, of the first character run
  KVOQuad quad;           // in page space
  KVORect box;            // bounding box of the quad
  uint32_t colour;        // 0xRRGGBB of the first character run
  istr chars;             // the word's text, in the page's word-text arena
  IPDict* structElement;  // structure element of the marked content around the text object
  uint8_t structKnown;    // structElement was found when the word list was made
};

// ---- lines (chains of words; paragraphs are chains of lines)

constexpr int32_t LINE_MAX_WORDS = 500;
constexpr int32_t LINE_TEXT_UNITS = 700;
constexpr size_t LINE_FONT_NAME = 128;
// Line flags.
constexpr uint32_t LINE_DROP_CAP = 0x8;
constexpr uint32_t LINE_BREAK_INDENT = 0x80;
constexpr uint32_t LINE_BREAK_HELD = 0x100;
constexpr uint32_t LINE_PARA_START = 0x200;
constexpr uint32_t LINE_BREAK_SPACING = 0x800;
constexpr uint32_t LINE_LIST_ITEM = 0x1000;
constexpr uint32_t LINE_BREAK_REGION = 0x4000;
constexpr uint32_t LINE_NOT_EDITABLE = 0x10000;
constexpr uint32_t LINE_BREAK_EDITOR = 0x8000;      // another line of an editable text box
constexpr uint32_t LINE_MERGED = 0x10000;           // content moved into another line; skipped
constexpr uint32_t LINE_HEADING_FONT = 0x20000;
constexpr uint32_t LINE_CAPTION = 0x40000;
constexpr uint32_t LINE_HEADLINE_CANDIDATE = 0x80000;  // first line of a headline candidate
constexpr uint32_t LINE_SPLIT = 0x200000;           // split off a gappy line or a block
constexpr uint32_t LINE_HELD_LIST = 0x1000000;
constexpr uint32_t LINE_BREAK_OTHER = 0x20000000;   // clip text, drawing between, blank first line
constexpr uint32_t LINE_FOOTNOTE = 0x40000000;      // begins with a superscript footnote number

// A line's arrays live in one heap block of its own that grows as words are added, up to
// LINE_MAX_WORDS words and LINE_TEXT_UNITS units (pageLineNew, pageLineReserve, pageLineFree in
// wordrun.h); room past the counts is always cleared.
struct PageLine {
  DItemBlock* owner;           // the text block whose chain holds the line
  KVOPage* page;
  int32_t wordCount;           // at most LINE_MAX_WORDS
  int32_t textLength;          // units in text
  uint8_t headingClass;
  uint32_t flags;
  int32_t wordRoom;            // entries in gaps, offsets, words and scripts
  int32_t textRoom;            // units in text
  ichar* text;                 // words' texts, each followed by WORD_SEPARATOR; terminated
  KVOQuad quad;                // union of the words' quads
  float* gaps;
  float* offsets;
  PageWord** words;
  uint8_t* scripts;
  float firstSize;
  char firstFont[LINE_FONT_NAME];
  float lastSize;
  char lastFont[LINE_FONT_NAME];
  float width;
  ParaStat* paraStat;
  void* structElement;         // structure element of the line's text, or null
  PageLine* next;
  // The last reference word found (lineReferenceWord) and what it was found for: kept while
  // the line's words, sizes and the page's transform stay as they were.
  struct {
    const PageWord* word;
    const PageWord* first;
    const PageWord* last;
    const void* transform;
    int32_t wordCount;
    int32_t textLength;
    float width;
    float firstSize;
  } reference;
  // The word last found drawing a glyph (lineIsBlank) and what it was found with: the line is
  // not blank while that word stays in it as it was.
  struct {
    const PageWord* word;
    const IPVis* text;
    const ichar* chars;
    const IPFont* font;
  } drawn;
};

// ---- ruling lines (in the page's word-text arena)

struct PageRule {
  float x1, y1;       // first point (a vertical rule: its upper end)
  float x2, y2;
  uint32_t removed;   // set when the rule no longer separates text
  PageRule* next;
};

// ---- overprinted copies (in the page's word-text arena)

// A text object the analysis left out of the word list as a copy drawn over another word (the
// same text drawn exactly over it, or struck again a little aside in the same look: bold made
// by striking twice): the copy's text object and that of the word it repeats.
struct PageRepeat {
  IPVis* copy;
  IPVis* of;
  PageRepeat* next;
  uint8_t aside;  // struck a little aside, not exactly over it (2 once it is left as drawn)
};

// ---- galleys of a page

struct GalleyInfo {
  DItemGalley** galleys;   // the data of items
  int32_t galleyCount;
  DItemGalley** chains;    // first galley of each chain ("Sorted Galleys")
  int32_t chainCount;
  KVOBuffer* items;        // galley pointers
};

// ---- stories: a galley chain with its headlines, byline, break-outs and pictures

constexpr int32_t STORY_MAX_HEADLINES = 10;
constexpr int32_t STORY_MAX_BREAKOUTS = 10;   // at most 9 are filled
constexpr int32_t STORY_MAX_GALLEYS = 50;
constexpr int32_t STORY_MAX_PICTURES = 20;
constexpr int32_t STORY_MAX_PROFORMA = 50;

struct Story {
  uint32_t written;                 // set when written or emptied
  KVORect box;                      // union of everything the story holds
  DItemGalley* headlines[STORY_MAX_HEADLINES];
  int32_t headlineCount;
  DItemGalley* byline;
  DItemGalley* breakOuts[STORY_MAX_BREAKOUTS];
  int32_t breakOutCount;
  DItemGalley* galleys[STORY_MAX_GALLEYS];  // the chain, in chain order
  int32_t galleyCount;
  DItemPicture* pictures[STORY_MAX_PICTURES];
  int32_t pictureCount;
  DItemGalley* proForma[STORY_MAX_PROFORMA];  // items of the current pro forma
  int32_t proFormaCount;
};

// ---- the page

// Size of a page's fragment buffer ("Frags").
constexpr size_t KVO_PAGE_FRAG_BYTES = 12000;
// Stories a page keeps, pictures the caption search holds, clip rectangles stacked.
constexpr int32_t KVO_PAGE_MAX_STORIES = 80;
constexpr int32_t KVO_PAGE_CAPTION_DEPTH = 500;
constexpr int32_t KVO_PAGE_CLIP_DEPTH = 100;

struct KVOPage {
  KVODoc* doc;
  IPPage* ippage;             // one use held
  int32_t index;              // 0-based
  uint8_t analysed;
  // analysis results (owned)
  void* fragments;            // fragment records
  int32_t fragmentCount;
  DItemPicture* pictures;     // image records
  int32_t pictureCount;
  GalleyInfo* galleyInfo;
  uint8_t* fragBuffer;        // KVO_PAGE_FRAG_BYTES
  void* zones;
  void* deadZones;
  void* syntheticZones;
  int32_t zoneCounter;
  DItemTable* tables;
  void* tableGrids;           // recorded grids of table boxes
  PageWord* words;
  int32_t wordCount;
  KVOChain* wordArena;        // word texts and ruling lines
  // boxes and space
  KVORect crop;
  KVORect media;
  QuadSpace* space;           // "QuadSpace", owned
  KVORect zoneRect;           // zone of the last zone render
  KVOChain* arena;            // optional, freed with the page
  int32_t modSnapshot;        // IPPage modification counter at the analysis
  int32_t outputValue;
  int32_t uses;
  // analysis state
  uint8_t hasBeads;
  uint8_t beadCollecting;     // the article-bead walk is on this page
  uint8_t threadMark;         // a thread's beads of this page were chained in analysis
  uint8_t rescan;
  uint8_t rightToLeft;        // word progression
  uint8_t wordStats;          // the page's words were added to the statistics
  // What the word list was last clipped and filled with by a statistics build (pageWordsBuild):
  // an analysis build right after it with the same takes the words as they are.
  struct {
    const PageWord* words;      // null: no statistics build stands
    int32_t wordCount;
    const void* transform;
    KVORect pageBox;
    uint32_t flags;
    int32_t croppedText;
    float minimumSize;
  } wordsFilled;
  uint8_t excludedFont;       // a galley's font was excluded from the statistics
  int32_t itemCounter;
  PageLine* firstLine;        // line chain under construction
  PageLine* lastLine;
  uint8_t lineStarted;
  // Set while the words are placed into lines when no word of the page holds a right-to-left
  // character: no line built from them can hold one either, and the per-word test is skipped.
  uint8_t noRightToLeftText;
  int32_t lineCount;
  uint8_t dropCapCandidate;
  uint8_t dropCapValid;
  KVORect dropCapRect;
  DItemBlock* blocks;         // text blocks, newest first
  int32_t blockCount;
  Story* stories;             // KVO_PAGE_MAX_STORIES slots made with the first story, else null;
                              // at most KVO_PAGE_MAX_STORIES - 1 are made
  int32_t storyCount;
  uint8_t storyBuilding;      // set while stories are built
  int32_t storyFound;         // index of the story the last lookup found, -1 none
  // Baselines the reference-word search read (lineReferenceWord), by the word's slot in its
  // line: an entry holds while the word in that slot draws the same text object, measured
  // with the view angle and under the transform below; valid is cleared with the analysis.
  struct {
    const IPVis* texts[LINE_MAX_WORDS];
    float ys[LINE_MAX_WORDS];
    uint8_t ok[LINE_MAX_WORDS];
    double view;
    const void* transform;
    uint8_t valid;
  } baselines;
  KVORect pageBox;
  KVORect textArea;
  KVORect pageBox2;
  float progressWeight;
  PageRule* rules;            // ruling lines
  PageRepeat* repeats;        // overprinted copies dropped from the word list
  DItemPicture* captionSearch[KVO_PAGE_CAPTION_DEPTH];
  int32_t captionDepth;
  PageLine* outputLine;       // current output line
  TableCell* fillCell;        // table cell that word collection fills
  TableCell* wordCell;        // table cell of the word being placed
  void* blockStructElement;   // structure element of the open block
  void* widgets;              // form-widget list (stays empty)
  int32_t widgetCount;
  ParaStat* paraStats;        // paragraph statistics (styleMacrosInfotable.h), built on demand
  int32_t paraStatCount;
  // the macro cursor
  KVORect currentRect;        // area of the object being written
  DItem* currentItem;         // display item being written
  struct PictureInfo* currentPicture;  // picture whose caption or file name is being expanded
  DItemTable* currentTable;
  PageLine* currentPara;      // paragraph being written
  void* currentStructElement; // structure element of the text being written
  uint16_t currentCharCode;   // raw code of the character being written
  uint16_t currentUnicode;
  const char* currentGlyphName;
  double currentAngle;        // degrees
  int32_t currentStory;       // index among the page's stories
  uint8_t columnState;        // 0 not computed, 1 one column, 2+ column groups (galley chains)
  // illustration analysis and the picture scan
  BoxItem* boxItems;          // areas of curved or slanted drawing, newest first
  int32_t boxItemCount;
  KVORect clipStack[KVO_PAGE_CLIP_DEPTH];
  int32_t clipDepth;
  int32_t nextPictureIndex;   // page picture index of the next picture made
};

// ---- creation and release
// Makes the page of the index and stores it in the document's page map (no use yet): the
// record ("KVOPage creation"), its QuadSpace ("Page quadspace allocation"), the galley list,
// the IPPage (one use), the page space and the fragment buffer ("Frags"). Null on failure with
// the map slot cleared and nothing left allocated.
KVOPage* kvoPageCreate(KVODoc* doc, int32_t index);
// Frees the record and everything it owns, releasing the IPPage; the page map is not touched.
void kvoPageDestroy(KVOPage* page);
// Drops one use; the last use takes the page out of the page map (the document's current page
// becomes -1), clears its stat byte and frees it. Null is ignored.
void kvoPageFree(KVOPage* page);
void kvoPageAddUse(KVOPage* page);
void kvoPageDropUse(KVOPage* page);
int32_t kvoPageGetUses(const KVOPage* page);
// Sets up the page space again from the IPPage (creation step, rotation changes).
void kvoPageSetupSpace(KVOPage* page);

// ---- text blocks
// Makes a text block (fragment record) of the line chain that begins at first: pushed at the
// head of the page's block list, every line of the chain pointed at it as owner, its box the
// chain's box, its zone id (with analysis option 0x1, the zone of that box; else 0), its entity
// the one of its first line's font when the document classifies fragments (else none),
// counted.
// Null (error 4 "ParaInfo DItem") when the item cannot be made.
DItemBlock* kvoPageAddFragment(KVOPage* page, PageLine* first);

// ---- zones of article beads and table cells
// Every bead of the document's article threads that lies on the page (each thread walked from
// its first bead until it comes back, or to a bead without an index) becomes a synthetic zone
// (ZONE_SYNTHETIC | ZONE_THREAD) of its rectangle in the page space, and the words inside it are
// ordered as one run. 0 or the error code of a zone that cannot be made.
int kvoPageAddArticleZones(KVOPage* page);
// The words inside every synthetic table-cell zone (flags exactly ZONE_TABLE_CELL) are ordered
// again in their own places.
void kvoPageAddOverlayZones(KVOPage* page);

// ---- space and boxes
QuadSpace* kvoPageGetQuadSpace(const KVOPage* page);
int kvoPageGetRotationCode(const KVOPage* page);  // 0 without a space
// Runway order (second and third values exchanged) from an engine rectangle, and back.
void kvoRectCopySwapped(KVORect* out, const KVORect* in);
void kvoRectSwapCopy(KVORect* out, const KVORect* in);
// The crop and media rectangles in Runway order; either out may be null.
void kvoPageGetRects(const KVOPage* page, KVORect* crop, KVORect* media);
void kvoPageSetCropRect(KVOPage* page, const KVORect* crop);
void kvoPageSetRects(KVOPage* page, const KVORect* crop, const KVORect* media);
// A Runway rectangle into the page space (rotation applied), in Runway order again.
void kvoPageRectToSpace(const KVOPage* page, KVORect* rect);
// A rectangle (edges in order) turned by the page's transformation, in place.
void kvoPageTransformRect(const KVOPage* page, KVORect* rect);
void kvoPagePointToSpace(const KVOPage* page, float* x, float* y);

// ---- analysis state
// Non-zero when the IPPage's modification counter differs from the analysis snapshot.
int kvoPageIsModified(const KVOPage* page);
// The analysed flag, cleared first when the IPPage's display list is no longer parsed.
int kvoPageIsAnalysed(KVOPage* page);
void kvoPageSetOutputValue(KVOPage* page, int32_t value);

// ---- text
// New istr (caller frees) of the page's word texts in order, ligatures expanded, words of a
// line parted by a space and lines by a line feed; the words are built with every word kept
// (the Runway's cropped-text flag is 1 for the call). Null when there are no words or they
// cannot be built.
istr kvoPageGetText(KVOPage* page);

// The combining mark that an accent word stands for (a word of one combining mark, or of one
// spacing accent set over a letter as a glyph of its own), or 0 for other words.
ichar pageWordAccentMark(const ichar* chars);
// Whether an accent word stands over or under the word: its horizontal centre lies within the
// word's box and the two boxes meet vertically (never over another accent or a space).
bool pageWordAccentOver(const PageWord* accent, const PageWord* w);
// The combining mark of a spacing accent that ends a word and stands over the next word's first
// letter (an accent set before its letter and the pen moved back over it: "H`" then "an" for
// "Hàn"), or 0.
ichar pageWordTrailingAccent(const PageWord* w, const PageWord* next);

// ---- text through the macro engine
// As kvoDocExpandText with this page as the document's current page; afterwards the current
// page is -1, the previous current style is back and the Runway has no current document.
istr kvoPageExpandText(KVOPage* page, KVOStyle* style, const ichar* text, int32_t* length);
// The same for a UTF-8 text (defined beside kvoDocExpandTextC, whose conversion it shares).
istr kvoPageExpandTextC(KVOPage* page, KVOStyle* style, const char* text, int32_t* length);

// ---- images and galleys (the page is analysed first)
// New array (caller frees) of the page's pictures of the kind (all for 0) at least as large
// as the picture style's minimum (2 x 2 without a style). No pictures: count 0 and null; a
// failed analysis or allocation (4 "KVOImage location array"): count -1 and null.
DItemPicture** kvoPageGetImages(KVOPage* page, int32_t kind, int32_t* count, const KVOPicStyle* picStyle);
// New array (caller frees) of the page's galleys of the entity (all for 0) in reading order;
// null with count 0 when there are none, or 4 "Galley Array".
DItemGalley** kvoPageGetGalleys(KVOPage* page, int32_t kind, int32_t* count);
void kvoPageFreeImages(KVOPage* page);
void kvoPageFreeFragments(KVOPage* page);
// Number of the page's private table-box annotations (link action "Kestu Table Box"); -1 with
// 24 "Invalid page number specified" for a page outside its document.
int32_t kvoPageCountTableBoxes(const KVOPage* page);

// ---- rotation and boxes
// Sets the IPPage's rotation, sets up the page space again and clears the analysis. 0 or the
// engine's code.
int kvoPageSetRotation(KVOPage* page, int32_t degrees);
// 1 when the IPPage's crop box (in its own space) differs from the page's and the page's
// boxes and rotation were taken from it again; 0 when nothing changed.
int kvoPageSyncBoxes(KVOPage* page, IPPage* ippage);

// ---- classification
// 1 when the page has no text drawn with a font, else 0. Resolution: the highest rounded
// horizontal resolution of its images (0 when more than ten paths are drawn); colour class:
// the highest over its paths and images of 1 (bilevel grey image), 3 (grey), 4 (colour) and
// 5 (CMYK colour), 4 when nothing decides. Guides are left out.
int kvoPageClassify(KVOPage* page, int32_t* resolution, int32_t* colourClass);
// What text recognition needs of a page: 1 when the page has no text boxes (galleys), else 0.
// Resolution: the highest rounded horizontal resolution of its images (0 without images, and 0
// when more than ten text objects hold a character above code 32); colour kind: the highest
// over its text and images of 1 (bilevel image), 3 (grey), 4 (colour) and 5 (CMYK colour), 4
// when nothing decides.
int kvoPageOcrInfo(KVOPage* page, int32_t* resolution, int32_t* colourKind);

// The rectangle of page space (y up, turned as the page shows) seen through the renderer's
// page matrix: the crop box within the media box, turned by /Rotate, its lower-left corner at
// the origin.
KVORect kvoPageTurnedArea(IPPage* page, const KVORect& zone);

// ---- font names (lower case, at most 127 characters compared)
// Without the first "regular" and "italic" and the first "roman" not at the start: -1, 0, 1.
int kvoFontNameCompare(const char* a, const char* b);
// 1 when equal without the first "regular", "italic", "roman" and "bold" (each with a hyphen
// right before it).
int kvoFontNameEqual(const char* a, const char* b);
// ---- zone renders
// A rectangle of a page written as an image file. The file's format and colours follow the
// style's picture style (PNG in RGB without one); the pixel size is the zone's size at the
// resolution, rounded up. A render whose colour depth is at or below depthThreshold is made at
// twice the resolution and then halved (integer halves) with ImageMagick's Lanczos filter.
struct KVOZoneRender {
  KVOPage* page;
  const KVORect* zone;      // Runway order, page space; null for the page's crop rectangle
  KVOStyle* style;          // may be null
  const char* outputPath;
  ProgBar* progress;        // may be null
  double resolution;        // dots per inch; 0 or less means 200
  int32_t antiAlias;        // render settings handed to the renderer
  int32_t printing;
  int32_t bandBudget;       // KiB of band memory; 0 for the default
  int32_t depthThreshold;   // bits per pixel at or below which the render is smoothed
  int32_t skipAnnotations;
  uint8_t grey;             // the smoothed image keeps its colour type (no grey reduction)
  uint8_t showFields;       // the engine's "show fields" setting for the render
  KVORect placement;        // out: left/bottom from the zone and the style's scaling, in pixels
};
// Default zone resolution.
constexpr double KVO_ZONE_DEFAULT_DPI = 200.0;
// 0 (also without a page) or the error code: the renderer's, the image names' or 32 "Could not
// smooth Page Render with ImageMagick. %s".
int kvoPageRenderZoneSmooth(KVOZoneRender* request);
int kvoPageRenderZone(KVOZoneRender* request);

// Text placement: a block of text in a new text galley of a page.
struct KVOPlaceText {
  int32_t pageIndex;        // 0-based
  const char16_t* text;
  char fontPath[512];       // used when fontName is empty: the font loaded from the file
  char fontName[256];       // display name, looked up among the document's fonts
  int32_t size;             // points
  const IPColour* fill;     // null: black
  const IPColour* stroke;   // null: none
  int32_t align;            // 'L' (or 0) keeps the default; another letter sets "TextAlign"
  KVORect rect;             // Runway order
  uint8_t autoFit;          // shrink or grow the text to the box
  uint8_t centre;           // the first line's text starts at the rectangle's left edge
  uint8_t glyphSample;      // text the font cannot show becomes a six-character sample
  uint8_t sampleOption;
  uint8_t reset;            // the placed chars lose their per-object "SuperScript" setting
  uint8_t suppress;         // no autofit and no centring
  struct galley* box;       // out: the new galley
};
// Places the request's text (26 "Font %s not available" without a font); on failure the page
// keeps no new galley. 0 or the error code.
int kvoPagePlaceText(KVODoc* doc, KVOPlaceText* request);

// Font previews: a PNG sample of a font (one line of sample text, or an example of a family)
// for the font browser, placed on the first page of a one-page preview document and rendered.
struct KVOFontPreview {
  KVODoc* doc;              // the preview document (one page)
  FontListEntry* list;
  int32_t count;
  int32_t index;
  FontListEntry* list2;     // a second list searched for the wanted display name (may be null)
  int32_t count2;
  const char* displayName;  // may be null
  float pageHeight;
  float pageWidth;
  const char* folder;       // null: the font file's folder
  const char16_t* sample;   // null: the pangram in capitals and small letters and digits
  const char* subFamily;    // may be null
  uint8_t example;          // "NAME-example.png" in the folder
  uint8_t family;           // every face of the entry's family
  uint8_t centred;          // centred layout (autofit on)
  uint8_t sampleFlag;       // a font that cannot show the text shows a sample of its own
  int32_t size;             // points; 20 when 0
  int32_t align;            // alignment letter of the centred layout ('C' when 0)
  uint8_t collectMissing;   // example mode: the text's characters the font lacks go to missing
  char* missing;            // out: UTF-8 (tag "addMissingCharsFromRender"), freed by the caller
  char path[1024];          // out: the file written (or found)
};
// The entry's preview file (an existing one is deleted first), or each face of its family with
// the family flag. 0 or the error code (3 "Font dict invalid in font list", 15 "Unable to
// locate font for preview, cannot load family name", the placement's or the render's).
int kvoFontPreview(KVOFontPreview* request);
// One preview file of the entry; an existing file is kept (0). 0 or the error code.
int kvoFontPreviewRender(KVOFontPreview* request);
// The text's characters that the entry's font lacks, each once, as UTF-8 into the request's
// missing (replacing what it held). 0 or 4.
int kvoFontPreviewMissingChars(KVOFontPreview* request, FontListEntry* entry, const char16_t* text);

// ---- page images
// A page, or an area of it, rendered into an image file.
struct RenderPageRequest {
  KVOPage* page;
  const char* outputPath;
  int32_t colourKind;     // 1 bilevel, 2 dithered, 3 grey, 4 RGB, 5 CMYK, 6 RGB with alpha
  int32_t formatBits;     // picture-style format bits (4 TIFF, 1 JPEG, 0x10 PNG, 0x20 BMP)
  int32_t option;         // scaling option (4: by resolution)
  float resolutionX;      // dots per inch
  float resolutionY;
  const KVORect* area;    // page space (Runway order); null for the whole crop box
  const char* baseFolder; // the engine's data files (fonts), may be null
};
// Renders the request's page or area at the request's resolution into its file; the
// progress record moves by the share. 0 or the error (a page drawn whole although part of
// its content failed counts as drawn).
int renderPageToImage(Runway* runway, RenderPageRequest* request, float progressShare, ProgBar* progress);

// ---- text through an output style
// New istr (caller frees) of the page written through the style: the page is analysed when it
// is not yet, a memory nozzle is pushed, the document becomes current with this page as its
// current page, the Runway's display items are cleared and the page zone is written. Null
// (length 0) when the analysis or the output failed; the nozzle is popped on every path.
istr kvoPageOutputText(KVOPage* page, KVOStyle* style, int32_t* length);
