// Document information, opening view and document-wide state: the Info dictionary (read,
// written, made when the file has none), facts about the Catalog (tagged, linearized, form
// fields, scripts, layers), the view the document asks to open with (OpenAction as a
// destination record, PageMode, HideToolbar), and the state other engine subsystems keep in
// the document record (recently added fonts, deferred reflow, anonymous paragraph styles,
// flags, counters and remembered values). Queries answer 0 or null for a missing document,
// Catalog or entry; writers return the failing put's error. One thread per document.
#pragma once
#include <cstddef>
#include <cstdint>

struct IPDoc;
struct IPDict;
struct IPStream;
struct KVOBuffer;
struct KVOEditHooks;
struct ViewDest;

// One recently added font name (records kept newest first).
struct IPRecentFont {
  char16_t* name;  // in the document's arena
  int64_t added;   // seconds
};

// Page-mode codes.
constexpr int32_t IP_PAGEMODE_NONE = 0;
constexpr int32_t IP_PAGEMODE_OUTLINES = 1;
constexpr int32_t IP_PAGEMODE_THUMBS = 2;
constexpr int32_t IP_PAGEMODE_ATTACHMENTS = 3;
constexpr int32_t IP_PAGEMODE_OC = 4;

// Size of the stored callback record.
constexpr size_t IP_CALLBACK_RECORD_SIZE = 16;

// ---- Info dictionary ----
// The Info dictionary, made empty and recorded as the trailer's Info when the file has none;
// null when it cannot be made.
IPDict* ipDocGetInfoDict(IPDoc* doc);
// New 16-bit text (caller frees) of the key's string; "<hex>" texts are read as one unit per
// pair of hex digits. Null for a missing key or another type; "(Unknown)" without an Info
// dictionary.
char16_t* ipDocGetInfoStr(IPDoc* doc, const char* key);
// Stores each text given (null: left alone) as a text string and marks the document
// modified. 0, 3 "Unable to add to info dict" without a document, or the put's error.
int ipDocSetInfo(IPDoc* doc, const char16_t* title, const char16_t* subject, const char16_t* author,
                 const char16_t* keywords);
// For a document made from pages of another: Creator and Producer := creator, CreationDate
// now, Author (UTF-16BE) or removed, Title, Subject, Keywords, ModDate, Trapped removed.
int ipDocSetInfoCreator(IPDoc* doc, const char* creator, const char16_t* author);
// The private DocumentId integer, made from the current time on first request.
int32_t ipDocGetDocumentId(IPDoc* doc);
// The text as a string of its bytes; a null text puts nothing. 0 or the error code.
int ipDictPutText(IPDict* dict, const char* key, const char* text);
// A 16-bit text as a text string (bytes when every unit is below 128, else UTF-16BE with a
// byte-order mark); null puts nothing.
int ipDictPutTextW(IPDict* dict, const char* key, const char16_t* text);

// ---- Catalog facts ----
IPDict* ipDocGetEmbeddedFilesTree(IPDoc* doc);
IPStream* ipDocGetMetadata(IPDoc* doc);
int ipDocIsLinearized(IPDoc* doc);
int ipDocIsTagged(IPDoc* doc);
// ipDocHasFormFields: declared in ipd/ipacroform.h.
int ipDocHasJavaScript(IPDoc* doc);
int ipDocHasLayers(IPDoc* doc);
void ipDocRemovePerms(IPDoc* doc);

// ---- opening view ----
// Reads the open action, then PageMode and ViewerPreferences HideToolbar. Returns 0.
int ipDocLoadViewSettings(IPDoc* doc);
// Reads OpenAction (an explicit destination, or a GoTo action; other actions are ignored)
// into the document's destination record. 0 or the error of a failed read (no record then).
int ipDocLoadOpenAction(IPDoc* doc);
ViewDest* ipDocGetOpenAction(IPDoc* doc);
// Drops the destination record (its memory goes with the document's arena).
void ipDocFreeOpenAction(IPDoc* doc);
// Page 0, kind 0, zoom 1, mode 0 unless a destination record is loaded.
void ipDocGetOpenView(IPDoc* doc, int32_t* page, int32_t* kind, float* zoom, int32_t* pageMode);
// Writes OpenAction and PageMode when they differ. 0 when something was written, 31 when
// nothing changed or there is no document.
int ipDocSetOpenView(IPDoc* doc, int32_t page, float zoom, int32_t kind, int32_t pageMode);
int32_t ipDocGetPageModeCode(IPDoc* doc);

// ---- recently added fonts ----
int ipDocAddRecentlyAddedFontName(IPDoc* doc, const char16_t* name);
IPRecentFont* ipDocGetRecentlyAddedFontNames(IPDoc* doc, int32_t* count);
// Frees the record buffer (the names stay in the document's arena).
void ipDocFreeRecentlyAddedFontNames(IPDoc* doc);

// ---- deferred reflow and anonymous styles ----
int ipDocSetDeferReflow(IPDoc* doc, int on);
int ipDocGetDeferReflow(IPDoc* doc);
// Lists a galley for one reflow later: 1, or 0 when the list cannot be made.
int ipDocDeferGalleyReflow(IPDoc* doc, void* galley);
void ipDocFlushDeferredReflow(IPDoc* doc);
int32_t ipDocGetAnonStyleCount(IPDoc* doc);
void ipDocSetAnonStyleStart(IPDoc* doc, int32_t index);
int ipDocResolveAnonStyles(IPDoc* doc);
void ipDocClearMarkForExport(IPDoc* doc, KVOEditHooks* hooks);

// ---- flags, counters and remembered values ----
int ipDocIsSignedSave(IPDoc* doc);
int ipDocSetSignedSave(IPDoc* doc, int on);
void ipDocSetTextReplaced(IPDoc* doc);
int32_t ipDocGetLayerChangeCount(IPDoc* doc);
int64_t ipDocGetImageMemory(IPDoc* doc);
void ipDocSetCallbackRecord(IPDoc* doc, const void* record);
const void* ipDocGetCallbackRecord(IPDoc* doc);
// The callback record seen as the document's tline builder: fn(user, page index) builds the
// lines and galleys of a page and returns 0. Null while no function is set.
struct IPTLineBuilder {
  int (*fn)(void* user, int32_t pageIndex);
  void* user;
};
static_assert(sizeof(IPTLineBuilder) <= IP_CALLBACK_RECORD_SIZE, "tline builder fits the callback record");
const IPTLineBuilder* ipDocGetTLineBuilder(IPDoc* doc);
void ipDocSetFontList2(IPDoc* doc, void** list, int32_t count, int owned);
void** ipDocGetFontList2(IPDoc* doc, int32_t* count);
void ipDocRememberPosition(IPDoc* doc, void* pointer, int32_t value);
void* ipDocRecallPosition(IPDoc* doc, int32_t* value);
KVOBuffer* ipDocResetPageNotes(IPDoc* doc);
