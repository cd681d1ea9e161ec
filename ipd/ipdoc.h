// IPDoc: the engine's PDF document, the one record through which every engine module reaches
// a file's objects, its pages and the editor's per-document state. This module opens a file
// into it (header, cross-reference, catalogue, page references), makes empty documents, frees
// them with everything they own, and keeps the document-wide services: modified marks, the
// raw-copy flag, temporary files, autosave copies, source documents and pages held for later
// release. It also keeps the flat page sequence (two parallel arrays of page references and
// loaded page records) with page counting, lookup, insertion of empty pages, deletion, moving
// and the flattening of the page tree at save. Invariants: pageCount <= pageCapacity; the
// records array, when it exists, has pageCapacity slots and every loaded record's index is its
// slot. Failures record a code and message for the calling thread and return it, or null.
// A document is used by one thread at a time; nothing here takes a lock.
#pragma once
#include <cstddef>
#include <cstdint>

#include "global/kvoQuad.h"
#include "ipd/ipdecrypt.h"

struct IPStream;
struct IPXRef;
struct IPObjArray;
struct IPParseContext;
struct IPDict;
struct IPArray;
struct IPPage;
struct IPSelect;
struct IPLockLink;
struct KVOBuffer;
struct KVOChain;
struct KVOEditHooks;
struct IPObj;
struct IPVis;
struct IPFont;

// Node of the list of documents opened as page sources.
struct IPDocLink {
  struct IPDoc* doc;
  IPDocLink* next;
};

// Node of the list of pages held until the document is freed.
struct IPPageLink {
  IPPage* page;
  IPPageLink* next;
};

// Node of the list of temporary files deleted with the document.
struct IPTempFile {
  char path[512];
  IPTempFile* next;
};

// A (page index, code) note kept for the form-field code; emptied when a page is deleted.
struct IPPageNote {
  int32_t page;
  int32_t code;
};

struct IPDoc {
  // ---- file and objects ----
  IPStream* fileStream;     // whose feed reads the document's file; null for a new document
  char path[512];
  int64_t headerOffset;     // bytes before "%PDF-", added to every file offset
  float version;            // PDF version of the header
  int64_t startXRef;        // the offset after the last startxref
  IPXRef* xref;             // null until the cross-reference is read or made
  int32_t repairSuppressed; // while non-zero a failed load does not rebuild the cross-reference
  uint8_t rebuilt;          // the cross-reference was rebuilt (at most once)
  uint8_t encrypted;
  IPObjArray* objects;
  KVOChain* arena;          // owning arena: records that die with the document
  KVOChain* objArena;       // object arena: stored indirect objects and copied values
  IPParseContext* parseContext;
  IPDict* usedTags;         // structure tags: names of tags met in content, when kept
  int32_t loadDepth;        // object loads in progress (a load may resolve further objects)
  IPDict* catalog;          // the catalogue named by the trailer's Root
  uint8_t catalogPending;   // a new document's catalogue is made on first use
  IPSecurity fileSecurity;  // as read from the file, with the file key once a password fits
  IPSecurity saveSecurity;  // what the next save applies
  char randomId[20];        // 19 random characters naming the document in import maps
  void* freeType;           // the FreeType library of the thread that opened or made it
  int32_t serial;           // the thread's document serial when it was opened

  // ---- pages ----
  uint32_t* pageRefs;       // packed references of the page dictionaries, in page order
  int32_t pageCount;
  int32_t pageCapacity;     // slots of pageRefs and of pages
  IPPage** pages;           // loaded records parallel to pageRefs; null until first use
  uint8_t treeChanged;      // pages were inserted, deleted or moved since the tree was written
  uint8_t treeRewritten;    // the walk met a Pages node, or the tree was rebuilt flat
  IPPage** resourcePages;   // hidden resource pages and their count
  int32_t resourcePageCount;
  KVOBuffer* pageNotes;     // IPPageNote records

  // ---- editing state ----
  IPSelect* select;
  uint16_t changeNumber;    // change-log entry of this session; 0: no change logging
  uint16_t modified;
  uint8_t suspendModified;
  uint16_t highlightLow;    // change-highlight range
  uint16_t highlightHigh;
  int32_t rawCopy;
  uint8_t hyphenationOff;
  int32_t textHidden;
  IPVis* caretChar;         // the char the text caret stands at (text layout)
  uint8_t caretAfter;       // the caret stands after that char
  uint8_t tlUndoOff;        // text-layout undo is not recorded (reflow, bulk rebuilds)
  IPFont* markerFont;       // the own Unicode font of marker chars, made on first use
  void* compareRecords;     // the document comparison's difference records (ipd/ipcompare.h)
  uint8_t shadingWarned;    // a shading that cannot be drawn was reported for the document
  uint8_t structureValid;
  uint8_t structureChanged;
  IPDict* namedStyles;
  void* galleyIndex;        // galley dictionaries by ID (ipd/ipstyle.cpp)
  int32_t galleyId;         // highest galley id in use
  int32_t galleyIdAtOpen;
  KVOBuffer* anonStyles;    // derived paragraph styles (IPDict*, with a Parent; in memory only)
  int32_t anonStyleStart;   // and the first index in use
  KVOBuffer* derivedStyles; // other derived styles (IPDict*), in memory only
  int32_t paraStyleCounter; // number of the last "PStyle%d" name handed out
  int32_t geometryModCount; // raised by page transformations (stored galley geometry follows)
  uint8_t forceNewGalleyIds; // registration gives every galley dictionary a new ID
  KVOBuffer* layoutBuffer;  // kept for the text layout
  KVOBuffer* earlySavedPages; // references (uint32_t) of pages whose new content was written
                              // before the save (the save's change record lists them)
  IPDict* fontScratch;      // scratch dictionary of the font code
  IPDict* fallbackFont;     // the standard font shown for unusable font resources (never written)
  KVOBuffer* workBuffer;    // emptied and remade by the text layout
  void* layoutPos;          // the text layout's remembered position
  int32_t layoutPosIndex;
  IPDict* defaultTabs;
  KVOBuffer* colourEntries; // colour catalogue entries (IPColourEntry, ipd/ipcolourarray.cpp)
  void* colourProfiles;     // transforms of the document's ICC profile streams (ipd/ipcolor.cpp)
  int32_t colourCount;      // catalogue entries
  int32_t firstSwatch;      // first swatch number (a saved catalogue's offset, else 0)
  uint8_t* colourLoaded;    // per page: 1 when its colours are catalogued (lazy building)
  int32_t colourLoadedCount;
  IPDict* defaultExtGState; // made on first use (an indirect dictionary)
  uint16_t contentIdCurrent; // the content id that texts edited now receive (KestuCID)
  uint16_t contentIdFirst;   // the current range of content ids, inclusive
  uint16_t contentIdLast;
  uint8_t contentIdOff;      // content ids are not given to edited texts

  // ---- fonts ----
  void* fontChain;          // fonts made for the document, linked through each font
  void* pendingMaps;        // pending CID/GID/Unicode map records
  void* fontNames;          // the document font list and its name changes (ipd/ipfontlookup.h)
  void** fontList;
  int32_t fontCount;
  void** fontList2;
  int32_t fontCount2;
  uint8_t ownsFontList2;
  void* editFont;           // the edit-control font record
  void* fontLookup;         // stored-font lookup cache
  void* uniFont;            // the UniFont glyph-file record
  void* rawFonts;           // the font programs loaded for the document (ipd/iprawfont.h)
  void* builtinFonts;       // the built-in font table and the CJK fallback (ipd/ipdiscfont.h)
  void* openTypeFonts;      // installed OpenType files found for PDF/A font replacement (ipd/ipfontpdfa.h)
  void* cmapCache;          // predefined CMaps loaded for the document
  KVOBuffer* cmapMisses;    // paths of predefined CMaps looked for and not found (NUL-ended)
  KVOBuffer* recentFonts;   // {name, time} records, newest first
  int32_t recentFontCount;

  // ---- lists held for later release ----
  IPDocLink* openedDocs;
  IPPageLink* pagesToRelease;
  IPTempFile* tempFiles;
  IPPage* spareRecord;      // a released page record kept for the next page (ipd/ippage.h)

  // ---- other owners ----
  void* collection;         // portfolio entries and their count
  int32_t collectionCount;
  int32_t collectionInitial;  // entry of the Collection's D
  IPDoc* parent;            // the portfolio document of a member (not owned)
  void* structInfo;         // structure-tag information
  void* openAction;
  int32_t pageMode;
  uint8_t hideToolbar;
  uint8_t showGuides;
  uint8_t snapToGrid;
  uint8_t showGrid;
  float gridSpacing;
  int32_t gridDivisions;
  IPDoc* compareDoc;
  int32_t compareMode;
  char comparePath[512];
  IPDoc* compareSource;
  void* differences;
  uint32_t* extractRefs;    // page-extraction list
  int32_t extractCount;
  int32_t targetLang;
  int32_t translatePass;     // raised by each translation export and word count
  struct IPFontAudit* fontProblems;  // the last translation import's font check (ipDocGetFontProblems)
  int32_t fontProblemCount;
  char docUid[200];
  void* signature;
  uint8_t signedSave;
  alignas(8) uint8_t callbackRecord[16];  // also read as the tline builder (ipdocinfo.h)
  int64_t imageMemory;
  uint8_t shadingReported;
  uint8_t textReplaced;
  uint8_t deferReflow;
  void* reflowList;
  IPLockLink* locks;        // locks destroyed with the document
  char autosaveCopy[512];   // the autosave copy this document wrote ("" when none)
  // --- writer ---
  uint8_t writing;          // a save is writing the document's objects
  uint8_t ownerRights;      // the owner password was proved once (stays set)
  uint8_t selfWritten;      // the file is one this engine's save wrote (a join's temporary
                            // file): a save may copy its unloaded objects byte for byte
  KVOBuffer* fileStarts;    // for such a file: where earlier versions of objects and earlier
                            // cross-reference sections begin in it (int64_t each), or null
  // --- docmisc ---
  int32_t layerChangeCount;  // raised by every change of a layer's visibility
  // --- page placement ---
  void* placeList;           // pending placement records (heap, linked), freed with the document
};

// Object loads that may be in progress at once: a load that resolves a reference (a stream's
// Length, a dictionary's Type) starts another; real files need two or three levels, and the
// bound keeps a chain of such references from exhausting the C stack.
constexpr int32_t IP_MAX_LOAD_NESTING = 32;

// Block sizes of the arena of an opened and of a new document.
constexpr size_t IP_DOC_OPEN_ARENA = 64 * 1024;
constexpr size_t IP_DOC_NEW_ARENA = 48 * 1024;
// Permissions of an unencrypted file: every permission bit from 3 to 16.
constexpr int32_t IP_DOC_ALL_PERMISSIONS = 0xFFFC;
// Page references a new document has room for before its arrays grow.
constexpr int32_t IP_DOC_NEW_PAGE_CAPACITY = 100;
// Lines searched for the "%PDF-" marker, and the longest line looked at.
constexpr int IP_DOC_HEADER_LINES = 50;
constexpr int IP_HEADER_LINE_MAX = 511;
// Pages-tree nodes nested inside each other that a walk follows: real trees are a few levels
// deep; the bound keeps a hostile chain of nodes from exhausting the C stack.
constexpr int IP_PAGE_TREE_MAX_DEPTH = 256;
// Parent links followed when an inherited page attribute is looked up (cycles end there).
constexpr int IP_PAGE_PARENT_MAX_DEPTH = 256;

// ---- open, new and free ----

// Opens a PDF file (null: the application's active document path). Null with the error of the
// failing step (14 not a PDF, 29 wrong password, 35 "Catalogue ", 3 no page tree, ...);
// a failed open leaves nothing behind.
IPDoc* ipDocOpen(const char* path);
// A new empty document; its catalogue, empty Pages node, Info dictionary and the base of its
// dictionary stack are made on the first use of the catalogue (ipDocGetCatalog and every page
// operation), so that until then it is a bare container of objects. Null with the error.
IPDoc* ipDocNew(void);
// Frees the document (from its topmost portfolio parent) and everything it owns; null is
// ignored.
void ipDocFree(IPDoc* doc);
// 1 when the file opens as a PDF document, else 0 with the error cleared.
int ipDocTestOpen(const char* path);
// Finds the "%PDF-" marker in the first 50 lines: 1 with the header offset and version set,
// else 0 with error 14 "Not a PDF document - '%s'".
int ipDocCheckHeader(IPDoc* doc);

// ---- plain accessors ----
float ipDocGetVersion(const IPDoc* doc);
const char* ipDocGetPath(const IPDoc* doc);
// The catalogue (made first for a new document); null when it cannot be had.
IPDict* ipDocGetCatalog(const IPDoc* doc);
// The object the trailer's Root names, looked up afresh (null when none).
IPDict* ipDocGetRoot(IPDoc* doc);
KVOChain* ipDocGetObjArena(const IPDoc* doc);
KVOChain* ipDocGetArena(const IPDoc* doc);
IPParseContext* ipDocGetParseContext(const IPDoc* doc);
// Empties the parse context's stacks.
void ipDocResetParseContext(IPDoc* doc);
const char* ipDocGetRandomId(const IPDoc* doc);
int32_t ipDocGetSerial(const IPDoc* doc);
IPSelect* ipDocGetSelect(const IPDoc* doc);
void* ipDocGetFontLookup(const IPDoc* doc);
void ipDocSetFontLookup(IPDoc* doc, void* lookup);
int ipDocGetRepairSuppressed(const IPDoc* doc);
// Returns the previous value.
int ipDocSetRepairSuppressed(IPDoc* doc, int on);
IPDoc* ipDocGetParent(const IPDoc* doc);
void ipDocSetParent(IPDoc* doc, IPDoc* parent);

// Parses PDF text in the parse context: 0 and the value left on the stack when its type is
// the expected one (the null object for an empty stack); 35 "Wrong type returned from '%s'"
// otherwise (an expected type of -1 accepts only an empty stack); or the interpreter's error.
int ipDocParseText(IPDoc* doc, IPParseContext* ctx, IPObj* out, const char* text, int expectedType);

// ---- modified mark and switches ----
void ipDocSetModified(IPDoc* doc);
int ipDocIsModified(const IPDoc* doc);
// Returns the previous value.
int ipDocSuspendModified(IPDoc* doc, int on);
int ipDocIsModifiedSuspended(const IPDoc* doc);
// 1 at the first page that is modified (each page fetched and given back), else 0.
int ipDocAnyPageModified(IPDoc* doc);
// Clears the mark of the document and of every loaded page.
void ipDocClearModified(IPDoc* doc);
// Fetches and parses every page and marks it modified, keeping it loaded.
void ipDocTouchAllPages(IPDoc* doc);
// Marks every page whose content holds text as modified (pages with progress; stops when the
// user cancels).
void ipDocMarkAllTextChanged(IPDoc* doc);
// Returns the previous value.
int ipDocSetRawCopy(IPDoc* doc, int on);
int ipDocIsRawCopy(const IPDoc* doc);
// Switches hyphenation of the document's text boxes; a change marks every text line of the
// loaded pages' boxes for layout again (the same value again does nothing).
void ipDocSetHyphenation(IPDoc* doc, int on);
void ipDocSetTextHidden(IPDoc* doc, int on);
// Hides the text objects of every page from the view (each page loaded and read; groups
// entered), a progress step a page; stops when the progress record is cancelled (the pages
// done stay so). 0, 31 when cancelled, or the error of a page that does not load.
struct ProgBar;
int ipDocHideAllText(IPDoc* doc, ProgBar* progress);
int ipDocIsTextHidden(const IPDoc* doc);
// The char the text caret stands at and whether it stands after it (after may be null).
void ipDocSetCaretChar(IPVis* ch, IPDoc* doc, int after);
IPVis* ipDocGetCaretChar(const IPDoc* doc, int* after);

// ---- security ----
// The Encrypt dictionary, or null.
IPDict* ipDocGetEncryptDict(IPDoc* doc);
// P of the save settings (0 for no document).
int32_t ipDocGetPermissions(const IPDoc* doc);
// 0 when the save settings encrypt and withhold the copy permission (bit value 16), else 1.
int ipDocAllowsCopy(const IPDoc* doc);

// ---- fonts ----
// Position of the font in the document font list, or -1.
int ipDocGetFontIndex(const IPDoc* doc, const void* font);
// Puts the font object at the head of the document's chain (the font's first field is its
// link to the next font).
void ipDocChainFont(IPDoc* doc, void* font);

// ---- lists held for later release ----
// Adds a page-source document (ignored when null or already listed).
int ipDocAddOpenedDoc(IPDoc* doc, IPDoc* other);
IPDoc* ipDocFindOpenedDoc(IPDoc* doc, const char* path);
void ipDocFreeOpenedDocs(IPDoc* doc);
// Holds the page until the document is freed. 0 or 4.
int ipDocAddPageToRelease(IPDoc* doc, IPPage* page);
void ipDocReleasePages(IPDoc* doc);
// Temporary files deleted with the document: a null or empty path is ignored. 0 or 4.
int ipDocAddTempFile(IPDoc* doc, const char* path);
int ipDocIsTempFile(const IPDoc* doc, const char* path);
// Forgets the first entry with that path (the file stays).
void ipDocRemoveTempFile(IPDoc* doc, const char* path);
void ipDocDeleteTempFiles(IPDoc* doc);

// ---- autosave copies ----
// folder/name(autosave).ext of the document path (out holds 512 bytes).
void ipDocAutosaveName(char* out, const char* docPath);
// The autosave copy's path: in the temporary folder, with a name made unique for the
// document's full path (out holds 512 bytes).
void ipDocAutosavePath(char* out, const char* docPath);
// Deletes the autosave copy of the document path: the result of the file deletion.
int ipDocDeleteAutosave(const char* docPath);
// 1 when the autosave copy exists and is newer than the document file (path into out).
int ipDocHasNewerAutosave(char* out, const char* docPath);
// Saves a recovery copy of the document to ipDocAutosavePath(docPath): written as it is (raw
// copy), with the option as the save's no-subset option and the editing layer's hooks. The
// Encrypt dictionary, the save settings, the modified marks and the layout-information level
// are as before afterwards. On success the document remembers the copy and deletes it when
// it is freed. 0 or the save's error.
int ipDocAutosave(IPDoc* doc, const char* docPath, int option, KVOEditHooks* hooks);

// The first loaded page whose object arena holds the address, or null.
IPPage* ipDocFindPageOfPointer(const IPDoc* doc, const void* address);

// ---- page tree ----
// Count of the root (1 when the root is a Page, -1 without a tree, 0 for no document); once
// the page references are loaded, the number of pages in the sequence.
int32_t ipDocGetPageCount(IPDoc* doc);
// Finds a Pages dictionary among the objects and makes it the catalogue's Pages.
IPDict* ipDocRecoverPagesNode(IPDoc* doc);
int ipDocSetPageCount(IPDoc* doc, int32_t count);
uint32_t ipDocGetPageRef(const IPDoc* doc, int32_t index);
int32_t ipDocGetPageIndexOfRef(const IPDoc* doc, uint32_t ref);
// The page dictionary of page index; null with error 14 "ipDocGetPage: page dictionary".
IPDict* ipDocGetPageDict(IPDoc* doc, int32_t index);
// -1 with error 15 "unable to get page number from dict" when no page has the dictionary.
int32_t ipDocGetPageIndexOfDict(IPDoc* doc, const IPDict* dict);
// The page of the reference with one use added, or null.
IPPage* ipDocGetPageOfRef(IPDoc* doc, uint32_t ref);
int ipDocIsRefInPageTree(IPDoc* doc, uint32_t ref);
void ipDocGetPageQuadSpace(IPDoc* doc, int32_t index, QuadSpace* out);
// A new page record with a new page dictionary and Resources, not yet in the sequence.
IPPage* ipDocCreatePage(IPDoc* doc);
// Writes the record's MediaBox and CropBox and its Resources into the page dictionary.
int ipPageStoreBoxes(IPPage* page);
// Puts the page's reference into the sequence at index (documents made by ipDocNew). 0 or 4.
int ipDocInsertPageRef(IPDoc* doc, IPPage* page, int32_t index);
int ipDocAppendPageRef(IPDoc* doc, IPPage* page);
// Inserts an empty page of width x height (-1: the template's boxes) after, or with before
// set in front of, page position. 0, 19 "Invalid page number to insert new page", 4, ...
int ipDocInsertNewPage(IPDoc* doc, int32_t position, int before, int32_t templateIndex, float width,
                       float height);
// Deletes page index with its dictionary and content streams that no other page uses. 0, 19
// "Bad pagenumber", or the failing step's error.
int ipDocDeletePage(IPDoc* doc, int32_t index);
// Moves pages first..first+count-1 before (or after) page target. 0, 19 for a run or target
// outside the document or a target inside the run, 4.
int ipDocMovePages(IPDoc* doc, int32_t first, int32_t count, int32_t target, int before);
// Removes the file's Pages nodes (and with includeRoot the root) after copying the inherited
// attributes into every page of the sequence. The save calls it, then ipDocRebuildPageTree,
// when ipDocIsPageTreeChanged. 0 or error.
int ipDocFlattenPageTree(IPDoc* doc, int includeRoot);
// Makes one flat Pages node over the page sequence and puts it into the catalogue.
int ipDocRebuildPageTree(IPDoc* doc);
// Copies the attribute from the nearest ancestor into the page dictionary when it lacks it.
void ipDocInheritPageAttr(IPDict* pageDict, const char* name);
void ipDocSetTreeRewritten(IPDoc* doc);
int ipDocIsTreeRewritten(const IPDoc* doc);
int ipDocIsPageTreeChanged(const IPDoc* doc);
