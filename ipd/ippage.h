// IPPage: the engine's record of one page of an IPDoc. It joins the page dictionary to the
// effective page boxes and rotation, the page's QuadSpace, its parse context and graphics
// state, the display-list arenas and the use and edit counters that decide when the record is
// freed. Pages are loaded on first request (ipDocGetPage) and counted; a release frees the
// record when no use is left and the page holds no unsaved change. This module also walks the
// page tree into the document's page references, reads and writes the page boxes and the
// rotation with PDF inheritance, finds named resources (innermost open form first, then the
// page, then its ancestors) and resizes pages. The record owns its arenas, buffers, parse
// context and QuadSpace; the page dictionary, its Resources and its arrays belong to the
// document's object table and survive the record. Page functions accept a null page and then
// return 0, null or zeros. Boxes are in PDF user space in the page's unrotated orientation.
// A page is used by the thread that works on its document; nothing here takes a lock.
#pragma once
#include <cstddef>
#include <cstdint>

#include "global/kvoGeom.h"
#include "global/kvoQuad.h"
#include "ipd/ipservices.h"

struct IPDoc;
struct IPDict;
struct IPArray;
struct IPName;
struct IPObj;
struct IPParseContext;
struct IPStream;
struct KVOBuffer;
struct KVOChain;

// A visual object of the display list (the page-content code defines it).
struct IPVis;

// One group opened by a clipping operator, with the graphics-state depth at its opening and
// the last object the parse appended to it (a hint: used only while it is still the group's
// last child).
struct IPPageGroupEntry {
  IPVis* group;
  int32_t gstateDepth;
  IPVis* tail;
};

// The page's cached picture of one stamp name: its display list (in the page's stamp arena)
// and the list's box.
struct IPPageStamp {
  IPVis* list;
  KVORect box;
};

// The pattern-cell record of a page (kept for the pattern reader): the cell's rectangle and
// its flag word.
struct IPPatternCell {
  KVORect rect;
  int32_t flags;
};

constexpr int IP_PAGE_FORM_STACK = 50;
constexpr int IP_PAGE_GSTATE_STACK = 256;
constexpr int IP_PAGE_GROUP_STACK = 1024;
constexpr int IP_PAGE_MARK_STACK = 256;
constexpr int IP_PAGE_STAMPS = 23;
constexpr int IP_PAGE_BUFFERS = 4;
// The page buffer that holds the separator points of table detection (float pairs).
constexpr int IP_PAGE_SEPARATOR_BUFFER = 1;
// Arena block sizes of a page record.
constexpr size_t IP_PAGE_OBJECT_ARENA = 256 * 1024;
constexpr size_t IP_PAGE_TEXT_ARENA = 16 * 1024;
constexpr size_t IP_PAGE_SMALL_ARENA = 1024;
constexpr size_t IP_PAGE_DECORATION_ARENA = 16 * 1024;
constexpr size_t IP_PAGE_GUIDE_ARENA = 1024;
// Display-list memory (beyond the arena's first block) that a list emptied for a new parse, or
// a released record kept as its document's spare, keeps for the next list read into it.
constexpr size_t IP_PAGE_SPARE_KEEP = 8 * 1024 * 1024;
// Length of a page identifier (KSOID) and of the buffer that receives it.
constexpr int IP_KSOID_LENGTH = 19;
constexpr int IP_KSOID_SIZE = 20;

struct IPPage {
  int32_t index;            // 0-based page number, kept in step with the document's arrays
  IPDoc* doc;               // owning document (not owned)
  IPDict* dict;             // the page dictionary (held by the document's object table)
  IPDict* resources;        // the page's own Resources dictionary
  IPArray* galleyIds;       // GIDArray, or null
  IPArray* fieldIds;        // FIDArray, or null
  IPDict* formStack[IP_PAGE_FORM_STACK];  // forms being interpreted, outermost first
  int32_t formTop;          // -1 when empty
  KVORect mediaBox;
  KVORect cropBox;
  int32_t hasBleed;
  KVORect bleedBox;         // always valid (the CropBox without a BleedBox)
  int32_t hasTrim;
  KVORect trimBox;
  uint8_t rotation;         // quarter turns 0-3
  QuadSpace* quadSpace;     // owned
  IPParseContext* parser;   // owned
  IPGState gstate;
  IPMatrix initialMatrix;   // all zeros: identity
  // States saved by q (heap, null until the first save): grown as the nesting deepens, up to
  // IP_PAGE_GSTATE_STACK entries.
  IPGState* gstateStack;
  int32_t gstateCapacity;
  int32_t gstateDepth;
  void* path;               // path under construction while content is interpreted
  uint8_t parsed;
  uint8_t galleysBuilt;
  uint8_t renderCopy;
  int32_t editCount;        // non-zero: changes not yet saved
  int32_t editMark;
  int32_t renderFailCode;   // the renderer's failure mark (0 none), valid while editCount
  int32_t renderFailEdit;   // still equals the count it was set at
  uint16_t redactMarks;
  uint16_t ownStructure;
  uint8_t rereadFlag;
  uint8_t undoNamed;         // an undo entry was made naming this record (ipSelectUndoForgetPage)
  char contentFiles[2][512];  // temporary files of newly written content streams
  IPVis* first;             // the display list: first and last top-level objects
  IPVis* last;
  KVOChain* objectArena;
  KVOChain* textArena;
  KVOChain* smallArena;
  IPPageGroupEntry groupStack[IP_PAGE_GROUP_STACK];
  int32_t groupTop;         // -1 when empty
  void* markStack[IP_PAGE_MARK_STACK];
  int32_t markTop;          // -1 when empty
  void* galleys;            // the page's text galleys
  void* decorations;
  KVOChain* decorationArena;
  int32_t uses;
  uint8_t heldByDoc;        // deleted: the document's release list frees it, no release does
  void* writerState;        // the private marked-content writer
  void* annots;             // loaded on first use
  void* acroForms;          // loaded on first use
  IPVis* pending;           // a placed object waiting for the view
  KVOBuffer* selection;
  int32_t selectionCount;
  IPArray* guides[4];       // X, XLayers, Y, YLayers
  uint8_t suppressMargins;
  KVOChain* guideArena;
  IPVis* guideRoot;
  KVOChain* gridArena;      // made on first use
  IPVis* gridRoot;
  int32_t layoutFlag;       // 1 from creation
  int32_t docChangeMark;
  KVOChain* renderArena;    // the renderer's arena while it copies the list, or null
  IPPageStamp stamps[IP_PAGE_STAMPS];  // one per standard stamp name
  IPPageStamp stampFallback;           // the stamp drawn for any other name
  KVOChain* stampArena;                // the cached stamp lists, made on first use
  void* userStamps;                    // the user stamp nodes
  KVOBuffer* buffers[IP_PAGE_BUFFERS];  // the first is made with the page
  KVOBuffer* imageCache;    // heap blocks of decoded image samples, freed with the list
  // Page parse state of the content reader.
  uint8_t contentComplete;   // the last parse read the content to its end
  uint8_t largeCoordinates;  // a Td, TD or TJ number lay outside +-32,767
  uint8_t textPenValid;      // textPen holds where the last string of the text block ended
  uint8_t textClipOpen;      // a clipping-text group is open
  uint8_t picturesOnly;      // the parse makes no painted paths or plain texts (ipPageParsePictures)
  KVOPoint textPen;
  int32_t keptCode;          // why the last parse did not read the content whole: error code
  char keptWhy[160];         // and its message ("" while the content is complete)
  IPDict** extGShared;       // the ExtGState stack array handed to the last object (objectArena)
  int32_t extGSharedTop;     // its top index
  uint8_t serialsNumbered;   // the display list's serials were renewed by ipPageNumberSerials
  IPPatternCell patternCell; // ipPageSetPatternCell (ipd/ipvisualtransform.h)
  uint8_t patternFlag;
  uint16_t contentId;        // the content id the content writer last wrote (ipPageWriteContentId)
  uint8_t tooComplex;        // the renderer found the page too complex to draw whole
  KVOBuffer* imageTempFiles; // temporary image files (IPImageTempFile records), made on first use
  int32_t imageTempCount;
  KVOBuffer* opacityCache;   // opacity ExtGState dictionaries made for the content writer
  uint8_t bidiLogical;       // the galleys' lines stand in logical order (bidirectional text)
};

// ---- access, loading and release ----

// Page index with one use added, loading it on first request. Null with error 19
// "ipDocGetPage: pageNum (%d)", 14, 3 "Page %d" or the loading error. A missing page of a
// document of several pages is replaced by a blank page of the next page's size.
IPPage* ipDocGetPage(IPDoc* doc, int32_t index);
// The loaded page only, no use added: null with 19 outside the document, 3 "Page %d is not
// alive" when not loaded.
IPPage* ipDocGetLoadedPage(IPDoc* doc, int32_t index);
// Gives a use back; frees the page when no use is left and it holds no change. Returns 0.
int ipPageRelease(IPPage* page);
void ipPageAddUse(IPPage* page);
void ipPageDropUse(IPPage* page);
int32_t ipPageGetUseCount(const IPPage* page);
// Drops the page's changes and gives back every use of it (at least one), so that the record
// is freed: for pages of documents made for a moment (extraction, resource pages).
void ipPageReleaseAllUses(IPPage* page);
// A record with its arenas, parse context and an empty QuadSpace; no dictionary yet. The
// document's spare record (the last one released) is taken when it has one.
IPPage* ipPageCreate(IPDoc* doc);
// Frees the document's spare page record (ipDocFree does).
void ipDocFreeSpareRecord(IPDoc* doc);
// A complete record from a page dictionary of the document; null with 16 "Cannot create page"
// for a dictionary of another document, or the box-reading error.
IPPage* ipPageFromDict(IPDoc* doc, IPDict* dict, int32_t index);
// Builds the document's page references from the page tree: 0, or 3 "Page Tree Missing from
// Dictionary".
int ipDocLoadPageRefs(IPDoc* doc);
// Called for each leaf of the page tree with its packed reference (0 for a missing page);
// non-zero ends the walk.
typedef int (*IPPageTreeLeafFn)(IPDoc* doc, uint32_t ref, void* userData);
// Visits every leaf once. 0 or the error (35 for a node of the wrong type).
int ipPageTreeWalk(IPDoc* doc, IPPageTreeLeafFn leaf, void* userData);
// The same, also calling node (may be null) for every Pages node with Kids, before its kids.
int ipPageTreeWalkNodes(IPDoc* doc, IPPageTreeLeafFn leaf, IPPageTreeLeafFn node, void* userData);
// Makes the document's loaded-page array (pageCapacity slots) when it does not exist. 0 or 4.
int ipDocMakePageRecords(IPDoc* doc);

IPDoc* ipPageGetDoc(const IPPage* page);
IPDict* ipPageGetDict(const IPPage* page);
IPDict* ipPageGetResources(const IPPage* page);
int32_t ipPageGetIndex(const IPPage* page);

// ---- content ----
int ipPageIsParsed(const IPPage* page);
// Whether the last parse read the page's content to its end (a page never parsed counts as
// complete: its content is as read).
int ipPageContentComplete(const IPPage* page);
// Why the last parse did not read the content whole: the error code (0 when it did) and its
// message in *message.
int ipPageContentKeptReason(const IPPage* page, const char** message);
// Interprets the content once (a use held meanwhile). 0, 12 "Contents array must contain
// streams", 35 "Page contents not a stream or array", or the interpreter's error.
int ipPageParse(IPPage* page);
// Interprets the content as ipPageParse does, for the page's pictures alone: painted paths are
// not made (clip paths are: pictures sit in their groups), nor are texts that neither clip nor
// use a Type 3 font (whose glyphs may hold pictures), so their font programs are not loaded;
// this keeps a drawing-heavy page's list small. The list is marked incomplete, so the page is never written back from it; a page
// already parsed keeps its list. Unparse the page before it is wanted whole. 0 or ipPageParse's
// error.
int ipPageParsePictures(IPPage* page);
// Parses when needed (result into *code); the first object of the display list, or null.
IPVis* ipPageGetFirstVisObject(IPPage* page, int* code);
IPVis* ipPageGetLastVisObject(const IPPage* page);
void ipPageUpdateLastVisObject(IPPage* page);
void ipPageResetDisplayList(IPPage* page, int empty);
void ipPageResetInitialGState(IPPage* page);
void ipPageUnparse(IPPage* page);
void ipPageReleaseImages(IPPage* page);
void ipPageCloseOpenGroups(IPPage* page);
// Interprets a stream through the page's parse context into a separate display list whose
// objects come from arena (installed meanwhile as the page's and the parse context's object
// arena): the interpretation starts from the page's initial graphics state with the matrix
// concatenated to its transformation and fill (when given) as the fill colour, and ends with
// the page's own list, arena and parse state as they were. Requires a parsed page (36 "Page has
// not yet been parsed"). The new list's first object, or null (an empty stream, or a failure
// with the interpreter's error recorded).
IPVis* ipPageParseStream(IPPage* page, IPStream* stream, KVOChain* arena, const IPMatrix* matrix,
                         const IPColour* fill);
// The interpretation both nested parses share (ipPageParseStream, ipParseStreamToList): the
// stream runs into a list of its own in the arena, from the page's initial graphics state with
// the matrix concatenated and the fill colour (when given); a form dictionary (or null) is
// pushed on the page's form stack and a shading object (or null) becomes the current path's
// shading clip; with ownPool the parse context's pool is the arena as well. The page's list
// and parse state are put back. The new list's first object (null when empty); *code the
// interpreter's result.
IPVis* ipPageParseNested(IPPage* page, IPStream* stream, KVOChain* arena, const IPMatrix* matrix, const IPColour* fill,
                         IPDict* form, IPVis* shadeClip, int ownPool, int* code);
// Writes back and frees the page's galleys, compacts the text runs when the page has changes,
// empties the galley list and resets the text arena (page operations, ipd/ippageops.cpp).
int ipPageFreeGalleys(IPPage* page);

// ---- edit counter and flags ----
int ipPageIsModified(const IPPage* page);
void ipPageSetModified(IPPage* page);
void ipPageClearModified(IPPage* page);
void ipPageSetModCount(IPPage* page, int32_t value);
// editMark := editCount for the page (and the pages of the chain's text lines).
void ipPageSnapshotModCount(void* lines, IPPage* page);
int ipPageCheckReflow(IPPage* page, int check);
void ipPageSetDocChangeMark(IPPage* page, int32_t mark);
int ipPageGetRereadFlag(const IPPage* page);
void ipPageSetRereadFlag(IPPage* page, int value);
void ipPageAddRedactMark(IPPage* page);
int ipPageGetRedactMarks(const IPPage* page);
int ipPageHasOwnStructure(const IPPage* page);
void ipPageSetGalleysBuilt(IPPage* page, int value);
int ipPageGetRenderCopy(const IPPage* page);
void ipPageSetRenderCopy(IPPage* page, int value);
KVOChain* ipPageGetObjectArena(const IPPage* page);
// Installs another object arena in the page and its parse context; returns the parse context.
IPParseContext* ipPageSetObjectArena(IPPage* page, KVOChain* arena);
KVOChain* ipPageGetTextArena(const IPPage* page);
void ipPageSetTextArena(IPPage* page, KVOChain* arena);
KVOChain* ipPageGetRenderArena(const IPPage* page);
void ipPageSetRenderArena(IPPage* page, KVOChain* arena);
IPVis* ipPageGetGuideFirstObject(const IPPage* page);

// ---- private page keys ----
// The page's KSOID in buffer (IP_KSOID_SIZE bytes), made and stored on first request.
void ipPageGetKSOID(IPPage* page, char* buffer);
int ipPageHasValidStructure(const IPPage* page);
void ipPageSetValidStructure(IPPage* page, int valid);
int ipPageIsOverset(const IPPage* page);
void ipPageSetOverset(IPPage* page, int overset);
int ipPageHasFields(const IPPage* page);
int ipPageHasGalleys(const IPPage* page);
int ipPageHasParaStyles(const IPPage* page);
// The next page after this one whose FIDArray is not empty (with a use), wrapping with the
// flag; null when none.
IPPage* ipPageGetDocFirstWithFields(IPPage* page, int wrap);
void ipPageClearFields(IPPage* page);
// Puts /Parent := parentRef into a page dictionary (or the dictionary a reference names).
// 35 "ipPageObjSetParent obj is not a dict it is: %s" for anything else.
int ipPageObjSetParent(IPDoc* doc, const IPObj* pageObj, uint32_t parentRef);

// ---- boxes and rotation ----
// The key's value in the page dictionary or its nearest ancestor (null values count as
// absent); null for a dictionary of another document.
IPObj* ipPageGetInherited(const IPPage* page, const char* key);
// Reads an inherited box: 0, 34 absent (nothing recorded), 35 "Wrong type for
// MediaBox/CropBox", 12 "CropBox/MediaBox has too many elements".
int ipPageReadBox(const IPPage* page, const char* name, KVORect* out);
void ipPageGetMediaBox(const IPPage* page, KVORect* out);
void ipPageGetCropBox(const IPPage* page, KVORect* out);
// The union of the boxes of the painted objects from first to last (last included; null: to
// the end of first's list): groups entered, text galleys and shade groups whole, a clip path
// limiting what its group clips, a stroked path widened by half its line width with widen,
// objects whose box does not meet the clip rectangle (when given) left out. With reset the
// out rectangle is zeroed first.
void ipPageGetVisibleBBox(IPPage* page, const IPVis* first, const IPVis* last, KVORect* out, const KVORect* clip,
                          int widen, int reset);
void ipPageGetBleedBox(const IPPage* page, KVORect* out);
void ipPageGetTrimBox(const IPPage* page, KVORect* out);
// Puts a new array [left bottom right top] of the rectangle (null: the MediaBox) under the
// name and marks the document modified.
int ipPageWriteBox(IPPage* page, const KVORect* rect, const char* name);
// Writes the rectangle into the page's own array of that name, or puts a new one.
int ipPagePutBox(IPPage* page, const char* name, const KVORect* rect);
int ipPageSetMediaBox(IPPage* page, const KVORect* rect);
int ipPageSetCropBox(IPPage* page, const KVORect* rect);
int ipPageSetBoxes(IPPage* page, const KVORect* rect, int withMedia);
int ipPageSetAllBoxes(IPPage* page, const KVORect* rect);
// Inherited /Rotate in degrees (0 when absent; 35 "/Rotate should be integer" and 0).
int32_t ipPageGetRotate(const IPPage* page);
// The rotation code 0-3 of the page's /Rotate.
int ipPageGetRotation(const IPPage* page);
// Sets /Rotate to the angle (a multiple of 90, else 19 "Angle must be multiple of 90
// degrees"), brought into 0..359.
int ipPageSetRotate(IPPage* page, int32_t angle);
int ipPageRotate(IPPage* page, int32_t angle);
// The /Rotate values after a quarter turn (kind 0 one way, 1 the other) or a half turn (2) of
// each page; a new array (caller frees) or null.
int32_t* ipPageRangeGetRotationAngles(IPDoc* doc, const int32_t* indexes, int32_t count, int kind);
// Copies the QuadSpace; the rotation code, 0 for a null page or out.
int ipPageGetQuadSpace(const IPPage* page, QuadSpace* out);
// Matrix from unrotated page coordinates to the displayed orientation.
void ipPageGetRotationMatrix(const IPPage* page, IPMatrix* out);
// The page dictionary's own B array, or null.
IPArray* ipPageGetBeads(const IPPage* page);

// ---- resources ----
// The named resource of the category: open forms from the innermost, then the page, then its
// ancestors; references resolved. *holder (may be null) receives the Resources dictionary.
IPObj* ipPageFindResource(IPPage* page, const char* category, const char* name, IPDict** holder);
IPObj* ipPageGetResource(IPPage* page, const char* category, const char* name);
// The "Font" resource; 35 "Font must be a dictionary not a %s" for another value.
IPDict* ipPageGetFontDict(IPPage* page, const char* name);
// The "XObject" resource; 35 "XObject must be a stream" for another value.
IPStream* ipPageGetXObject(IPPage* page, const char* name);
// Puts the value under the name in the KestuGuides category of the page's Resources.
int ipPagePutGuidesResource(IPPage* page, const char* name, const IPObj* value);
// The name under which an equal value is held (open forms, then the page's resources).
const char* ipPageFindResourceName(IPPage* page, const char* category, const IPObj* value);
// The name under which the value is or will be held in the page's resources: a new pending
// name when there is none yet (written into the Resources when they are stored).
IPName* ipPageResourceNameForObj(IPPage* page, IPDoc* doc, const IPObj* value, const char* category);
// The same for the object with that number; the name's text.
const char* ipPageResourceNameForRef(IPPage* page, IPDoc* doc, uint32_t objNum, const char* category);
// The same without giving new names: null when there is none.
IPName* ipPageLookupResourceObj(IPPage* page, IPDoc* doc, const IPObj* value, const char* category);
const char* ipPageLookupResourceName(IPPage* page, IPDoc* doc, uint32_t objNum, const char* category);
// Whether no other page of the document has the page's Resources dictionary (with a category:
// the same dictionary of that category).
int ipPageResourcesArePrivate(IPPage* page, const char* category);
// For a walk over the pages that asks that of each page it is on: while one lives,
// ipPageResourcesArePrivate on its thread, asked about the page entered (Resources, Font or
// XObject), answers from one reading of every page's Resources instead of reading every page
// again. The reading is taken afresh once anything may have given a page other Resources, Font
// or XObject dictionaries (a put or removal under those keys, an object replaced or let go:
// ipDocResourceWrites), so it holds across work that lays out or writes other pages; pages
// inserted, removed or reordered are not followed. The walk leaves each page when it is done
// with it (the reading takes that page's entries as they are then) and may forget the reading.
// Questions about other pages are answered by reading every page.
struct IPPageResourceReading;
class IPPageResourceScope {
 public:
  explicit IPPageResourceScope(IPDoc* doc);
  ~IPPageResourceScope();
  IPPageResourceScope(const IPPageResourceScope&) = delete;
  IPPageResourceScope& operator=(const IPPageResourceScope&) = delete;
  void enter(int32_t index);
  void leave();
  void forget();
  // Whether a scope on the thread is on that page of the document (it answers for the page).
  static bool isOn(const IPDoc* doc, int32_t index);

 private:
  IPPageResourceReading* outer_;
};
// Gives a page whose Resources other pages share a dictionary of its own (the shared one's
// entries, with an XObject category of its own). 0 or the error.
int ipPageMakeResourcesPrivate(IPPage* page);
// Puts the page's Resources dictionary into the page dictionary (pending names first).
int ipPageStoreResources(IPPage* page);
// Called with each font resource entry.
typedef int (*IPPageFontFn)(const char* name, IPObj* value, void* userData);
// Each font of the resources (and, without a Font category, of the page's ancestors) and of
// the forms they use, every dictionary once (written marks; the caller clears them).
int ipPageEnumFonts(IPDict* resources, IPDict* pageDict, IPPageFontFn fn, void* userData);
void ipPagePushForm(IPPage* page, IPDict* form);
void ipPagePopForm(IPPage* page);
IPParseContext* ipPageGetParseContext(const IPPage* page);
// The parse context's stacks (marked content among them) emptied and its current resource
// cleared (none, index -1).
void ipPageResetParseContext(IPPage* page);
// The parse context's current resource (the Resources holder in use) and its index (the
// form-stack entry it belongs to, -1 for the page's own); null and -1 for a null page.
void* ipPageGetCurrentResource(const IPPage* page, int32_t* index);
void ipPageSetCurrentResource(IPPage* page, void* resource, int32_t index);
// The name under which the page's content can use a colour's space: the device families and
// Pattern unchanged; else the name an open form or the page already holds an equal value of the
// ColorSpace (Shading for a shading colour) category under, the colour's own name when it was
// found in the page's or an open form's Resources, else a name allotted in the page's resources.
// Null with 3 "Missing colourSpace resource '%s'" when the colour's Resources lack the name.
IPName* ipPageColourSpaceResourceName(IPPage* page, const IPColour* colour);
// The name of a pattern colour's pattern: its own name when found in the page's resources,
// else a name allotted in the innermost open form's Resources (when a form is open), else in
// the page's. Null with 3 "Missing colourSpace resource '%s'" when its Resources lack it.
IPName* ipPagePatternResourceName(IPPage* page, const IPColour* colour);

// ---- page operations ----
// Resizes the page by the scales: mode 0 scales the content (with a selection: every object
// in the MediaBox, as one undo step) and the boxes about the MediaBox's lower-left corner, 1
// about the centre, 2 extends the displayed bottom.
int ipPageResize(IPPage* page, void* select, double yScale, double xScale, int mode, const QuadSpace* qs,
                 int undo);
