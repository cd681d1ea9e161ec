// Document information and opening view. The Info dictionary is found through the cross-
// reference table and made when missing; its strings are read as text (a literal "<hex>" text
// as one unit per hex pair, the way some producers wrote it). The open action is kept as a
// ViewDest record in the document's arena. Recently added font names are kept in a byte
// buffer of IPRecentFont records (names in the arena), newest first: an added or renewed name
// always moves to the front, which keeps the order by time without sorting. The deferred
// galleys are a list of arena nodes. Records in the arena die with the document, so nothing
// here needs freeing by the document's own code. Nothing here takes a lock; one thread per
// document.
#include "ipd/ipdocinfo.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "global/file.h"
#include "global/gstr.h"
#include "global/ichar.h"
#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "global/utils.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/ipobjarray.h"
#include "ipd/ippage.h"
#include "ipd/ipsavesvc.h"
#include "ipd/ipstring.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlreflow.h"
#include "ipd/iptlservices.h"
#include "ipd/ipxref.h"
#include "ipd/viewDest.h"

namespace {

// Rewinds the file stream when its feed has been read to the end (a later read of the file
// must start from a known position).
void rewindIfAtEnd(IPDoc* doc) {
  // A missing stream or feed is ignored, so callers can use this as a precaution before an access
  // without checking anything first.
  if (!doc || !doc->fileStream) return;
  IPFeed* feed = ipStreamGetFeed(doc->fileStream);
  if (feed && ipFeedEof(feed)) (void)ipStreamReset(doc->fileStream);
}

// A null text counts as success and leaves any existing entry alone; it does not delete the key.
// The string is made in the dictionary's own arena, so its memory is tied to the dictionary that
// refers to it.
int putTextString(IPDict* dict, const char* key, const char16_t* text) {
  if (!text) return 0;
  IPSTRING* s = ipStringCreateFromText(dict->arena, text, static_cast<uint32_t>(istrlen(text)));
  if (!s) return ipdm::errOr(KVO_ERR_MEMORY);
  IPObj v;
  return ipdm::put(dict, key, ipObjSetString(s, &v));
}

// Maps a PageMode name to its code; a missing or unlisted name gives IP_PAGEMODE_NONE. With
// withAttachments off, "UseAttachments" also gives IP_PAGEMODE_NONE, so the same Catalog can yield
// 0 in ipDocLoadViewSettings and 3 in ipDocGetPageModeCode.
int32_t pageModeOf(const char* name, bool withAttachments) {
  if (!name) return IP_PAGEMODE_NONE;
  if (strcmp(name, "UseOutlines") == 0) return IP_PAGEMODE_OUTLINES;
  if (strcmp(name, "UseThumbs") == 0) return IP_PAGEMODE_THUMBS;
  if (strcmp(name, "UseOC") == 0) return IP_PAGEMODE_OC;
  if (withAttachments && strcmp(name, "UseAttachments") == 0) return IP_PAGEMODE_ATTACHMENTS;
  return IP_PAGEMODE_NONE;
}

// Destination records, font names and reflow-list nodes come from the document's arena and
// die with it.
ViewDest* newDestRecord(IPDoc* doc) {
  ViewDest* dest = static_cast<ViewDest*>(kvoChainCalloc(doc->arena, sizeof(ViewDest)));
  if (!dest) IP_ERR(KVO_ERR_MEMORY, "ipDocLoadOpenAction");
  return dest;
}

// Node of the singly linked list headed by doc->reflowList. It holds a plain galley pointer, so a
// listed galley has to stay alive until ipDocFlushDeferredReflow has run.
struct ReflowNode {
  void* galley;
  ReflowNode* next;
};

}  // namespace

// ---- Info dictionary ----

IPDict* ipDocGetInfoDict(IPDoc* doc) {
  if (!doc || !doc->xref) return nullptr;
  // The first pass looks for an existing dictionary. If there is none, or the reference leads to
  // another type, a new Info is made and the second pass fetches it through the same lookup. The
  // second pass stops before creating anything, so at most one Info is made per call.
  for (int attempt = 0; attempt < 2; attempt++) {
    uint32_t ref = ipXRefGetInfoRef(doc);
    if (ref) {
      IPObj* v = ipDocGetObj(doc, ref);
      if (v && v->type == IP_DICT) return v->u.dict;
    }
    if (attempt) break;
    rewindIfAtEnd(doc);
    if (!ipXRefNewInfo(doc)) break;
  }
  // Failure is reported by the null result alone; the pending error is cleared so that a later
  // error check does not pick it up.
  kvoClearError();
  return nullptr;
}

char16_t* ipDocGetInfoStr(IPDoc* doc, const char* key) {
  if (!doc || !key) return nullptr;
  IPDict* info = ipDocGetInfoDict(doc);
  if (!info) {
    rewindIfAtEnd(doc);
    static const char16_t unknown[] = u"(Unknown)";
    // A copy is returned instead of the static text because the caller frees the result in every
    // case.
    return istrdup(unknown);
  }
  IPObj* v = ipdm::probeType(info, key, IP_STRING);
  if (!v || !v->u.string) return nullptr;
  const IPSTRING* s = v->u.string;
  // Text in angle brackets is decoded by hand. For "<4142>" the length is 6 and pairs is 2; i = 1
  // gives 0x41, i = 3 gives 0x42, and i = 5 ends the loop, so the result is "AB". An odd last
  // digit is dropped: "<414>" has one pair and gives "A". "<>" gives an empty text.
  if (s->length >= 2 && s->bytes[0] == '<' && s->bytes[s->length - 1] == '>') {
    uint32_t pairs = (s->length - 2) / 2;
    // One unit more than the number of pairs leaves room for the terminator, also when there are
    // no pairs.
    char16_t* text = static_cast<char16_t*>(kvoMalloc((pairs + 1u) * sizeof(char16_t), "hex info string"));
    if (!text) return nullptr;
    uint32_t n = 0;
    for (uint32_t i = 1; i + 1 < s->length - 1 && n < pairs; i += 2) {
      int hi = kvoHexDigit(s->bytes[i]);
      int lo = kvoHexDigit(s->bytes[i + 1]);
      // A character that is not a hex digit ends the decoding; the units read so far are kept and
      // returned.
      if (hi < 0 || lo < 0) break;
      text[n++] = static_cast<char16_t>(hi * 16 + lo);
    }
    text[n] = 0;
    return text;
  }
  return ipString2ichar(s);
}

int ipDocSetInfo(IPDoc* doc, const char16_t* title, const char16_t* subject, const char16_t* author,
                 const char16_t* keywords) {
  // The lookup makes an Info dictionary when the file has none, so the error below means there is
  // no document or the dictionary could not be made.
  IPDict* info = doc ? ipDocGetInfoDict(doc) : nullptr;
  if (!info) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "Unable to add to info dict");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  // The entries are written in turn and the first failure ends the call. Entries put before it
  // stay in the dictionary, and ipDocSetModified is reached only when all four steps succeed.
  if (int rc = putTextString(info, "Title", title)) return rc;
  if (int rc = putTextString(info, "Subject", subject)) return rc;
  if (int rc = putTextString(info, "Author", author)) return rc;
  if (int rc = putTextString(info, "Keywords", keywords)) return rc;
  ipDocSetModified(doc);
  return 0;
}

int ipDocSetInfoCreator(IPDoc* doc, const char* creator, const char16_t* author) {
  IPDict* info = doc ? ipDocGetInfoDict(doc) : nullptr;
  if (!info) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "Unable to add to info dict");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  // Creator and Producer receive the same bytes. A null creator makes both puts succeed without
  // writing, so existing values would remain.
  if (int rc = ipDictPutText(info, "Creator", creator)) return rc;
  if (int rc = ipDictPutText(info, "Producer", creator)) return rc;
  if (int rc = ipDictSetCreationDate(info)) return rc;
  if (author) {
    IPSTRING* s = ipStringCreateFromIChar(info->arena, author, static_cast<uint32_t>(istrlen(author)));
    if (!s) return ipdm::errOr(KVO_ERR_MEMORY);
    IPObj v;
    if (int rc = ipdm::put(info, "Author", ipObjSetString(s, &v))) return rc;
  } else {
    // Unlike in ipDocSetInfo, a null author here removes the entry, so that the author of the
    // source document is not carried over.
    ipdm::remove(info, "Author");
  }
  // These entries describe the source document and not the new one. They are removed only after
  // all the puts have succeeded.
  for (const char* key : {"Title", "Subject", "Keywords", "ModDate", "Trapped"}) ipdm::remove(info, key);
  return 0;
}

// A query that can write: the first request may create the Info dictionary and adds DocumentId to
// it. Later requests return the stored integer, which keeps the id stable. 0 means there is no
// Info dictionary.
int32_t ipDocGetDocumentId(IPDoc* doc) {
  IPDict* info = ipDocGetInfoDict(doc);
  if (!info) return 0;
  if (IPObj* v = ipdm::probeType(info, "DocumentId", IP_INT)) return v->u.i;
  // Keeps the low 32 bits of the time and reads them as signed, so the id can be negative: a time
  // of 2147483648 becomes -2147483648.
  int32_t id = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(time(nullptr)) & 0xFFFFFFFFu));
  (void)ipdm::putInt(info, "DocumentId", id);
  return id;
}

int ipDictPutText(IPDict* dict, const char* key, const char* text) {
  if (!dict || !key || !text) return 0;
  // The bytes are stored as given, without conversion; text that needs a 16-bit encoding goes
  // through ipDictPutTextW.
  IPSTRING* s = ipStringCreate(dict->arena, text, static_cast<uint32_t>(strlen(text)));
  if (!s) return ipdm::errOr(KVO_ERR_MEMORY);
  IPObj v;
  return ipdm::put(dict, key, ipObjSetString(s, &v));
}

int ipDictPutTextW(IPDict* dict, const char* key, const char16_t* text) {
  if (!dict || !key) return 0;
  return putTextString(dict, key, text);
}

// ---- Catalog facts ----

IPDict* ipDocGetEmbeddedFilesTree(IPDoc* doc) {
  // The inner result is passed on unchecked, so this chain relies on the probes accepting a null
  // dictionary. The other Catalog queries below are built the same way.
  return ipdm::probeDict(ipdm::probeDict(ipDocGetCatalog(doc), "Names"), "EmbeddedFiles");
}

IPStream* ipDocGetMetadata(IPDoc* doc) {
  IPObj* v = ipdm::probeType(ipDocGetCatalog(doc), "Metadata", IP_STREAM);
  return v ? v->u.stream : nullptr;
}

// Compares the length recorded in the linearization dictionary, taken from the file's first
// object, with the size of the file on disk. With L = 5000 and a 5000-byte file the answer is 1;
// once an incremental save has grown the file to 6200 bytes it is 0, because the recorded layout
// no longer covers the whole file.
int ipDocIsLinearized(IPDoc* doc) {
  if (!doc || !doc->xref) return 0;
  uint32_t first = ipXRefGetFirstObj(doc);
  if (!first) return 0;
  IPObj* v = ipDocGetObj(doc, first);
  int result = 0;
  if (v && v->type == IP_DICT) {
    IPObj* lin = ipdm::probe(v->u.dict, "Linearized");
    IPObj* length = ipdm::probeType(v->u.dict, "L", IP_INT);
    // The Linearized value may be written as an integer or a real, so both types are accepted; L
    // has to be an integer.
    if (lin && (lin->type == IP_INT || lin->type == IP_REAL) && length) {
      int64_t size = kvoFileSize(doc->path);
      result = size >= 0 && size == length->u.i ? 1 : 0;
    }
  }
  // A damaged first object only means "not linearized", so the error from reading it is not left
  // pending.
  kvoClearError();
  return result;
}

int ipDocIsTagged(IPDoc* doc) {
  IPObj* marked = ipdm::probeType(ipdm::probeDict(ipDocGetCatalog(doc), "MarkInfo"), "Marked", IP_BOOL);
  return marked && marked->u.i ? 1 : 0;
}

int ipDocHasJavaScript(IPDoc* doc) {
  return ipdm::probeDict(ipdm::probeDict(ipDocGetCatalog(doc), "Names"), "JavaScript") ? 1 : 0;
}

int ipDocHasLayers(IPDoc* doc) {
  // Only the default configuration D is examined. Layers that exist without an Order array there,
  // which is what a viewer lists them from, give 0.
  IPDict* config = ipdm::probeDict(ipdm::probeDict(ipDocGetCatalog(doc), "OCProperties"), "D");
  return ipdm::probeArray(config, "Order") ? 1 : 0;
}

void ipDocRemovePerms(IPDoc* doc) { ipdm::remove(ipDocGetCatalog(doc), "Perms"); }

// ---- opening view ----

int ipDocLoadViewSettings(IPDoc* doc) {
  if (!doc) return 0;
  // An open action that cannot be read does not stop the document from opening: the error is
  // cleared and 0 returned. In that case pageMode and hideToolbar keep their earlier values.
  if (ipDocLoadOpenAction(doc)) {
    kvoClearError();
    return 0;
  }
  IPDict* catalog = ipDocGetCatalog(doc);
  doc->pageMode = pageModeOf(ipdm::probeName(catalog, "PageMode"), false);
  IPObj* hide = ipdm::probeType(ipdm::probeDict(catalog, "ViewerPreferences"), "HideToolbar", IP_BOOL);
  doc->hideToolbar = hide && hide->u.i ? 1 : 0;
  kvoClearError();
  return 0;
}

// The new record is filled completely before it is put into doc->openAction. When parsing fails,
// or the action is missing or of another kind, the pointer set by an earlier load therefore stays;
// a caller that wants it gone must call ipDocFreeOpenAction first.
int ipDocLoadOpenAction(IPDoc* doc) {
  if (!doc) return 0;
  IPObj* open = ipdm::probe(ipDocGetCatalog(doc), "OpenAction");
  if (!open) return 0;
  if (open->type == IP_ARRAY) {
    ViewDest* dest = newDestRecord(doc);
    if (!dest) return ipdm::errOr(KVO_ERR_MEMORY);
    int rc = viewDestFromArray(doc, open->u.array, dest);
    if (rc) return rc;
    // An explicit destination array already names its target, so the kind is set here; for a GoTo
    // dictionary it is left to viewDestFromDict.
    dest->kind = VIEWDEST_KIND_RESOLVED;
    ipDocFreeOpenAction(doc);
    doc->openAction = dest;
    return 0;
  }
  if (open->type != IP_DICT) return 0;
  IPDict* action = open->u.dict;
  // Type is optional in an action dictionary, so only a Type that is present and different rejects
  // it.
  const char* type = ipdm::probeName(action, "Type");
  if (type && strcmp(type, "Action") != 0) return 0;
  IPObj* s = ipdm::probe(action, "S");
  // Returns the pending error, if any: an S that failed to load is reported, while one that is
  // merely absent yields 0 when no error is pending.
  if (!s || s->type != IP_NAME) return kvoErrorCode();
  if (strcmp(ipNameGetStr(s->u.name), "GoTo") != 0) return 0;
  ViewDest* dest = newDestRecord(doc);
  if (!dest) return ipdm::errOr(KVO_ERR_MEMORY);
  int rc = viewDestFromDict(doc, action, dest);
  if (rc) return rc;
  ipDocFreeOpenAction(doc);
  doc->openAction = dest;
  return 0;
}

ViewDest* ipDocGetOpenAction(IPDoc* doc) { return doc ? static_cast<ViewDest*>(doc->openAction) : nullptr; }

void ipDocFreeOpenAction(IPDoc* doc) {
  // Only the pointer is dropped. Each reload takes another record from the arena, and the old ones
  // stay there until the document goes.
  if (doc) doc->openAction = nullptr;
}

void ipDocGetOpenView(IPDoc* doc, int32_t* page, int32_t* kind, float* zoom, int32_t* pageMode) {
  // The defaults are stored first, so every output given is defined even when no record is loaded.
  // Each output pointer may be null.
  if (page) *page = 0;
  if (kind) *kind = 0;
  if (zoom) *zoom = 1;
  if (pageMode) *pageMode = 0;
  ViewDest* dest = ipDocGetOpenAction(doc);
  if (!dest) return;
  if (kind) *kind = dest->fit;
  if (page) *page = dest->pageIndex;
  // Zoom has a meaning only for an XYZ destination; for other fits the default of 1 stands.
  if (zoom && dest->fit == VIEWDEST_FIT_XYZ) *zoom = dest->zoom;
  // Reported only along with a loaded destination: a document with a PageMode but no open action
  // gives 0 here, while ipDocGetPageModeCode gives the real code.
  if (pageMode) *pageMode = ipDocGetPageModeCode(doc);
}

// Reads the Catalog afresh instead of using doc->pageMode, so it sees a change made by
// ipDocSetOpenView at once.
int32_t ipDocGetPageModeCode(IPDoc* doc) { return pageModeOf(ipdm::probeName(ipDocGetCatalog(doc), "PageMode"), true); }

// Handles the open action and the page mode separately, each written only when it differs.
// KVO_ERR_CANCEL is the "nothing written" answer, which lets a caller skip a needless save.
int ipDocSetOpenView(IPDoc* doc, int32_t page, float zoom, int32_t kind, int32_t pageMode) {
  IPDict* catalog = ipDocGetCatalog(doc);
  if (!catalog) return KVO_ERR_CANCEL;
  bool written = false;
  ViewDest* dest = ipDocGetOpenAction(doc);
  // Zoom is compared only for XYZ, so a different zoom passed with a fit kind does not cause a
  // rewrite.
  bool differs = !dest || dest->fit != kind || dest->pageIndex != page || (kind == VIEWDEST_FIT_XYZ && dest->zoom != zoom);
  uint32_t pageRef = ipDocGetPageRef(doc, page);
  // A page outside the document cannot be the target: the action is left as it is.
  if (differs && pageRef) {
    IPDict* action = ipDocNewDictObj(doc);
    if (!action) return ipdm::errOr(KVO_ERR_MEMORY);
    IPArray* d = ipArrayCreateInPool(doc, 0, action->arena);
    if (!d) return ipdm::errOr(KVO_ERR_MEMORY);
    IPObj v;
    IPObj none = ipdm::nullValue();
    int rc = ipArrayAppend(d, ipObjSetRef(pageRef, &v));
    // Kinds other than 1, 4 and 5 are written as XYZ. The resulting arrays are [page /Fit] for
    // kind 1, [page /FitH -32768 null null] for kind 5 (FitBH for 4), and [page /XYZ -32768 -32768
    // 1.5] for XYZ with zoom 1.5.
    const char* fit = kind == 1 ? "Fit" : kind == 4 ? "FitBH" : kind == 5 ? "FitH" : "XYZ";
    IPObj fitName = ipdm::nullValue();
    ipObjSetName(fit, &fitName);
    if (!rc) rc = ipArrayAppend(d, &fitName);
    if (!rc && kind != 1) rc = ipArrayAppend(d, ipObjSetInt(-32768, &v));
    if (!rc && (kind == 4 || kind == 5)) {
      rc = ipArrayAppend(d, &none);
      if (!rc) rc = ipArrayAppend(d, &none);
    } else if (!rc && kind != 1) {
      rc = ipArrayAppend(d, ipObjSetInt(-32768, &v));
      if (!rc) rc = ipArrayAppend(d, ipObjSetReal(zoom, &v));
    }
    if (!rc) rc = ipdm::putName(action, "S", "GoTo");
    if (!rc) rc = ipdm::putArray(action, "D", d);
    // The Catalog is pointed at the new action last, once its contents are complete. If an earlier
    // step fails, OpenAction still refers to the old one.
    if (!rc) rc = ipdm::putRef(catalog, "OpenAction", ipDictGetRef(action));
    if (rc) return rc;
    // The record is dropped and then read back from what was just written, so that it matches the
    // file. Since it is dropped first, a failed reload leaves no record instead of an outdated
    // one.
    ipDocFreeOpenAction(doc);
    (void)ipDocLoadOpenAction(doc);
    kvoClearError();
    written = true;
  }
  // The index is the page-mode code; the null in slot 0 keeps the names aligned with codes 1 to 4.
  static const char* const kModes[5] = {nullptr, "UseOutlines", "UseThumbs", "UseAttachments", "UseOC"};
  const char* current = ipdm::probeName(catalog, "PageMode");
  // Codes 1 to 4 store a name, 0 removes the entry, and any other value leaves PageMode as it is.
  if (pageMode >= 1 && pageMode <= 4) {
    if (!current || strcmp(current, kModes[pageMode]) != 0) {
      if (int rc = ipdm::putName(catalog, "PageMode", kModes[pageMode])) return rc;
      written = true;
    }
  } else if (pageMode == 0 && ipdm::probeRaw(catalog, "PageMode")) {
    ipdm::remove(catalog, "PageMode");
    written = true;
  }
  if (!written) return KVO_ERR_CANCEL;
  ipDocSetModified(doc);
  return 0;
}

// ---- recently added fonts ----

int ipDocAddRecentlyAddedFontName(IPDoc* doc, const char16_t* name) {
  if (!doc || !name) return 0;
  if (!doc->recentFonts) {
    doc->recentFonts = kvoBufferCreateX();
    if (!doc->recentFonts) return ipdm::errOr(KVO_ERR_MEMORY);
    doc->recentFontCount = 0;
  }
  int64_t now = static_cast<int64_t>(time(nullptr));
  IPRecentFont* list = reinterpret_cast<IPRecentFont*>(kvoBufferGetData(doc->recentFonts));
  int32_t n = doc->recentFontCount;
  for (int32_t i = 0; i < n; i++) {
    if (istrcmp(list[i].name, name) == 0) {
      // The record is copied out first because the shift overwrites its slot. With [A, B, C, D]
      // and C renewed, i is 2, A and B move up one place, and C goes to the front: [C, A, B, D].
      // The name already in the arena is used again.
      IPRecentFont found = list[i];
      found.added = now;
      memmove(&list[1], &list[0], static_cast<size_t>(i) * sizeof(IPRecentFont));
      list[0] = found;
      return 0;
    }
  }
  IPRecentFont record;
  size_t units = istrlen(name) + 1;
  // The name is copied, terminator included, so the caller may free or change its own text
  // afterwards.
  record.name = static_cast<char16_t*>(kvoChainAlloc(doc->arena, units * sizeof(char16_t)));
  if (!record.name) {
    IP_ERR(KVO_ERR_MEMORY, "ipDocAddRecentlyAddedFontName");
    return KVO_ERR_MEMORY;
  }
  memcpy(record.name, name, units * sizeof(char16_t));
  record.added = now;
  // Appending serves to grow the buffer by one record; the order is put right below. The count is
  // raised only after this has succeeded.
  if (int rc = kvoBufferAppend(doc->recentFonts, &record, sizeof record)) return rc;
  // The append may have moved the storage, so the earlier list pointer must not be used any more.
  list = reinterpret_cast<IPRecentFont*>(kvoBufferGetData(doc->recentFonts));
  // Shifts the n old records over the appended copy, then stores the new one in front. With two
  // old records, [A, B, N] becomes [A, A, B] and then [N, A, B].
  memmove(&list[1], &list[0], static_cast<size_t>(n) * sizeof(IPRecentFont));
  list[0] = record;
  doc->recentFontCount = n + 1;
  return 0;
}

IPRecentFont* ipDocGetRecentlyAddedFontNames(IPDoc* doc, int32_t* count) {
  if (count) *count = doc ? doc->recentFontCount : 0;
  if (!doc || !doc->recentFonts || !doc->recentFontCount) return nullptr;
  // Points into the live buffer, not at a copy. Adding a name can reorder or move the records, so
  // the pointer should be fetched again after each add.
  return reinterpret_cast<IPRecentFont*>(kvoBufferGetData(doc->recentFonts));
}

void ipDocFreeRecentlyAddedFontNames(IPDoc* doc) {
  if (!doc || !doc->recentFonts) return;
  doc->recentFonts = kvoBufferFree(doc->recentFonts);
  // The count is reset with the buffer, so the getter reports an empty list until a name is added
  // again.
  doc->recentFontCount = 0;
}

// ---- deferred reflow and anonymous styles ----

int ipDocSetDeferReflow(IPDoc* doc, int on) {
  // The previous setting is returned so that a caller can restore it after a nested change.
  if (!doc) return 0;
  int previous = doc->deferReflow;
  doc->deferReflow = on ? 1 : 0;
  return previous;
}

int ipDocGetDeferReflow(IPDoc* doc) { return doc ? doc->deferReflow : 0; }

// Does not look at doc->deferReflow; whether to defer or to reflow at once is the caller's
// decision.
int ipDocDeferGalleyReflow(IPDoc* doc, void* galley) {
  if (!doc || !galley) return 0;
  // Walks the links themselves, not the nodes. When the loop ends, at is the empty link at the
  // tail, or the list head when nothing is listed, so the new node is attached the same way in
  // both cases and galleys keep the order in which they were listed. A galley already present
  // returns 1 without a second node.
  ReflowNode** at = reinterpret_cast<ReflowNode**>(&doc->reflowList);
  for (; *at; at = &(*at)->next)
    if ((*at)->galley == galley) return 1;
  ReflowNode* node = static_cast<ReflowNode*>(kvoChainCalloc(doc->arena, sizeof(ReflowNode)));
  if (!node) return 0;
  node->galley = galley;
  *at = node;
  return 1;
}

void ipDocFlushDeferredReflow(IPDoc* doc) {
  if (!doc) return;
  // Deferral is switched off and the list detached before any reflow runs. A galley listed during
  // the reflow then starts a new list and does not alter the one being walked.
  doc->deferReflow = 0;
  ReflowNode* node = static_cast<ReflowNode*>(doc->reflowList);
  doc->reflowList = nullptr;
  for (; node; node = node->next) (void)ipTLReflow(ipTLGalleyGetFirstTLine(static_cast<IPVis*>(node->galley)), nullptr);
}

int32_t ipDocGetAnonStyleCount(IPDoc* doc) {
  // The buffer holds plain dictionary pointers, so the count is its byte length divided by the
  // pointer size: 24 bytes are 3 styles with 8-byte pointers.
  return doc && doc->anonStyles ? static_cast<int32_t>(kvoBufferGetLength(doc->anonStyles) / sizeof(IPDict*)) : 0;
}

void ipDocSetAnonStyleStart(IPDoc* doc, int32_t index) {
  // Stored without a check; ipDocResolveAnonStyles validates it against the count at the time of
  // use.
  if (doc) doc->anonStyleStart = index;
}

int ipDocResolveAnonStyles(IPDoc* doc) {
  int32_t n = ipDocGetAnonStyleCount(doc);
  if (n <= 0) return 0;
  IPDict** styles = reinterpret_cast<IPDict**>(kvoBufferGetData(doc->anonStyles));
  // A start outside the list falls back to the whole list. With 5 styles, a start of 3 resolves
  // styles 3 and 4, while a start of 5 or -1 resolves all from 0.
  int32_t start = doc->anonStyleStart >= 0 && doc->anonStyleStart < n ? doc->anonStyleStart : 0;
  for (int32_t i = start; i < n; i++) {
    // Empty slots are allowed and skipped; the first style that fails to resolve ends the loop
    // with its error.
    if (!styles[i]) continue;
    IPObj style;
    if (int rc = ipAnonStyleResolve(nullptr, ipObjSetDict(styles[i], &style), "SpaceAfter")) return rc;
  }
  return 0;
}

void ipDocClearMarkForExport(IPDoc* doc, KVOEditHooks* hooks) {
  int32_t count = doc ? doc->pageCount : 0;
  for (int32_t i = 0; i < count; i++) {
    kvoProgressMessage(ipGetProgress(), 0, ipGStrTranslate("Clearing marked text on page %d"), i + 1);
    IPPage* page = ipDocGetPage(doc, i);
    // A page that cannot be loaded is passed over and its error cleared, so one damaged page does
    // not keep the marks on the rest.
    if (!page) {
      kvoClearError();
      continue;
    }
    // The application builds the galleys of a page from its paragraph records.
    if (!page->galleys && ipPageHasParaStyles(page) && hooks && hooks->beginEdit) hooks->beginEdit(hooks->doc, i);
    for (void* galley = page->galleys; galley; galley = ipTLGalleyGetNext(galley)) {
      // The page is flagged as modified only when a mark was really set, so pages without marks
      // are not rewritten for nothing.
      if (ipTLGalleyGetInt(ipTLGalleyFromGroup(static_cast<IPVis*>(galley)), "MarkForExport")) {
        ipTLGalleySetStamp(ipTLGalleyFromGroup(static_cast<IPVis*>(galley)), "MarkForExport", 0);
        ipPageSetModified(page);
      }
    }
    // Balances the ipDocGetPage of this round; the galley pointers must not be used after it.
    ipPageRelease(page);
  }
}

// ---- flags, counters and remembered values ----

int ipDocIsSignedSave(IPDoc* doc) { return doc ? doc->signedSave : 0; }

int ipDocSetSignedSave(IPDoc* doc, int on) {
  if (!doc) return 0;
  int previous = doc->signedSave;
  doc->signedSave = on ? 1 : 0;
  return previous;
}

void ipDocSetTextReplaced(IPDoc* doc) {
  if (doc) doc->textReplaced = 1;
}

int32_t ipDocGetLayerChangeCount(IPDoc* doc) { return doc ? doc->layerChangeCount : 0; }

int64_t ipDocGetImageMemory(IPDoc* doc) { return doc ? doc->imageMemory : 0; }

void ipDocSetCallbackRecord(IPDoc* doc, const void* record) {
  // A full IP_CALLBACK_RECORD_SIZE bytes are read from the record, so the caller's block must be
  // at least that large even where IPTLineBuilder is smaller. A null record zeroes the storage,
  // after which ipDocGetTLineBuilder returns null.
  if (!doc) return;
  if (record)
    memcpy(doc->callbackRecord, record, IP_CALLBACK_RECORD_SIZE);
  else
    memset(doc->callbackRecord, 0, IP_CALLBACK_RECORD_SIZE);
}

// Gives the document's own storage, so a later ipDocSetCallbackRecord changes what the pointer
// shows.
const void* ipDocGetCallbackRecord(IPDoc* doc) { return doc ? doc->callbackRecord : nullptr; }

const IPTLineBuilder* ipDocGetTLineBuilder(IPDoc* doc) {
  if (!doc) return nullptr;
  auto* b = reinterpret_cast<const IPTLineBuilder*>(doc->callbackRecord);
  return b->fn ? b : nullptr;
}

void ipDocSetFontList2(IPDoc* doc, void** list, int32_t count, int owned) {
  if (!doc) return;
  // The list is taken by pointer, not copied, and the one it replaces is not freed here. The owned
  // flag only records who is responsible for it.
  doc->fontList2 = list;
  doc->fontCount2 = count;
  doc->ownsFontList2 = owned ? 1 : 0;
}

void** ipDocGetFontList2(IPDoc* doc, int32_t* count) {
  if (count) *count = doc ? doc->fontCount2 : 0;
  return doc ? doc->fontList2 : nullptr;
}

void ipDocRememberPosition(IPDoc* doc, void* pointer, int32_t value) {
  if (!doc) return;
  // The pointer is stored without being used, so it must still be valid when the caller recalls
  // it.
  doc->layoutPos = pointer;
  doc->layoutPosIndex = value;
}

void* ipDocRecallPosition(IPDoc* doc, int32_t* value) {
  if (value) *value = doc ? doc->layoutPosIndex : 0;
  return doc ? doc->layoutPos : nullptr;
}

KVOBuffer* ipDocResetPageNotes(IPDoc* doc) {
  if (!doc) return nullptr;
  // An existing buffer is emptied and reused, so a pointer from an earlier call sees its notes
  // disappear.
  if (doc->pageNotes)
    kvoBufferClear(doc->pageNotes);
  else
    doc->pageNotes = kvoBufferCreateX();
  return doc->pageNotes;
}
