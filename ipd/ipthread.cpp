// Article threads. Beads are new indirect dictionaries linked by references; a page's B array
// is direct. Every walk along N or V keeps the beads met (a file's chain may be broken or come
// back to a middle bead) and treats a bead met before as the end of the chain, so a bad file
// ends every walk. No state of its own.
#include "ipd/ipthread.h"

#include <cstdlib>
#include <cstring>

#include "global/ichar.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ippage.h"
#include "ipd/ipstring.h"
#include "ipd/ipxref.h"

namespace {

using ipdm::errOr;

// A null bead gives null, so the result of one lookup can be passed straight to the next.
IPDict* link(IPDict* bead, const char* key) { return bead ? ipdm::probeQuietDict(bead, key) : nullptr; }

int putLink(IPDict* dict, const char* key, IPDict* target) {
  IPObj v;
  // An indirect target is stored by its reference, which lets beads point at each other in a ring.
  // A reference of 0 means the target is direct, and it is then stored as the dictionary itself.
  uint32_t ref = ipDictGetRef(target);
  if (ref) return ipdm::put(dict, key, ipObjSetRef(ref, &v));
  return ipdm::put(dict, key, ipObjSetDict(target, &v));
}

IPArray* threadsArray(IPDoc* doc) {
  IPDict* catalog = doc ? ipDocGetCatalog(doc) : nullptr;
  return catalog ? ipdm::probeQuietArray(catalog, "Threads") : nullptr;
}

// A bead is followed when it has no Type or Type /Bead.
bool isBead(IPDict* d) {
  // An entry with another Type is not followed, so nextBead and prevBead report the chain as
  // broken there.
  if (!d) return false;
  IPObj* t = ipdm::probeQuiet(d, "Type");
  return !t || ipdm::nameIs(t, "Bead");
}

// In a sound chain this is not null, since the last bead leads back to the first and a single bead
// leads to itself. Null therefore means a broken chain.
IPDict* nextBead(IPDict* bead) {
  IPDict* n = link(bead, "N");
  return isBead(n) ? n : nullptr;
}

IPDict* prevBead(IPDict* bead) {
  IPDict* v = link(bead, "V");
  return isBead(v) ? v : nullptr;
}

// Drops an object from the object table and frees its cross-reference entry.
void dropObject(IPDoc* doc, IPDict* dict) {
  // The reference is read first, as it is needed for both steps. Errors are cleared because the
  // callers have already taken the object out of its chain or array.
  uint32_t ref = ipDictGetRef(dict);
  if (!ref) return;
  ipDocUnloadObj(doc, ref);
  ipXRefDeleteObj(doc, ref);
  kvoClearError();
}

int32_t pageIndexOfRef(IPDoc* doc, uint32_t ref) {
  // A linear search through the pages, run for each bead whose page is asked for.
  for (int32_t i = 0; i < ipDocGetPageCount(doc); i++)
    if (ipDocGetPageRef(doc, i) == ref) return i;
  return -1;
}

IPArray* rectArray(IPDoc* doc, KVORect r) {
  IPArray* a = ipArrayCreateInPool(doc, 4, ipDocGetObjArena(doc));
  if (!a) return nullptr;
  // A PDF rectangle is stored as left, bottom, right, top, which is not the order in which a
  // KVORect is usually read.
  float v[4] = {r.left, r.bottom, r.right, r.top};
  IPObj o;
  for (int32_t i = 0; i < 4; i++)
    if (ipArrayPut(a, i, ipObjSetReal(v[i], &o))) return nullptr;
  return a;
}

IPDict* beadCreate(IPDict* thread, IPPage* page, KVORect rect) {
  IPDoc* doc = thread->doc;
  IPDict* pageDict = ipPageGetDict(page);
  // P is written as a reference, so a page whose dictionary has none cannot carry a bead.
  if (!pageDict || !ipDictGetRef(pageDict)) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "Bead needs a page");
    return nullptr;
  }
  IPDict* bead = ipDocNewDictObj(doc);
  IPArray* r = bead ? rectArray(doc, rect) : nullptr;
  // The bead starts as a ring of one, its V and N pointing at itself, and the caller then links it
  // into the chain. The page's B array comes last, so a failure in an earlier step leaves the page
  // without an entry for an unfinished bead.
  if (!r || ipdm::putRef(bead, "P", ipDictGetRef(pageDict)) || putLink(bead, "T", thread) ||
      putLink(bead, "V", bead) || putLink(bead, "N", bead) || ipdm::putArray(bead, "R", r) ||
      ipPageAddBead(page, bead))
    return nullptr;
  return bead;
}

// The rectangle of a bead's R (an annotation-style box); false without one.
bool beadRect(IPDict* bead, KVORect* r) { return ipdm::rectFromArray(ipdm::probeQuietArray(bead, "R"), r); }

}  // namespace

// ---- threads ----

int32_t ipDocGetThreadCount(IPDoc* doc) { return ipArrayGetCount(threadsArray(doc)); }

IPDict* ipDocGetThread(IPDoc* doc, int32_t n) {
  IPArray* threads = threadsArray(doc);
  if (!threads) return nullptr;
  if (n < 0 || n >= ipArrayGetCount(threads)) {
    IP_ERR(KVO_ERR_RANGE, "Array index out of bounds");
    return nullptr;
  }
  IPObj* v = ipArrayGet(threads, n);
  // An item that is no dictionary gives null without an error being raised here.
  return v && v->type == IP_DICT ? v->u.dict : nullptr;
}

int32_t ipDocGetThreadIndex(IPDoc* doc, IPDict* thread) {
  if (!thread) return -1;
  if (!doc) doc = thread->doc;
  IPArray* threads = threadsArray(doc);
  for (int32_t i = 0; i < ipArrayGetCount(threads); i++) {
    IPObj* v = ipArrayGet(threads, i);
    // Threads are matched by pointer, so the caller must pass the dictionary that the document
    // itself holds.
    if (v && v->type == IP_DICT && v->u.dict == thread) return i;
  }
  kvoClearError();
  return -1;
}

IPDict* ipDocNewThread(IPDoc* doc) {
  IPDict* catalog = doc ? ipDocGetCatalog(doc) : nullptr;
  if (!catalog) return nullptr;
  IPDict* thread = ipDocNewDictObj(doc);
  if (!thread) return nullptr;
  IPArray* threads = threadsArray(doc);
  if (!threads) {
    IPArray* a = ipArrayCreateInPool(doc, 0, ipDocGetObjArena(doc));
    IPObj v;
    uint32_t ref = 0;
    // Work goes on with the array as the document stored it, and the catalog gets its reference.
    // The new thread has no F yet: it counts 0 beads until ipThreadAddBead gives it one.
    IPObj* stored = a ? ipDocAddObj(doc, ipObjSetArray(a, &v), &ref) : nullptr;
    if (!stored || ipdm::putRef(catalog, "Threads", ref)) return nullptr;
    threads = stored->u.array;
  }
  IPObj v;
  if (ipArrayAppend(threads, ipObjSetRef(ipDictGetRef(thread), &v))) return nullptr;
  ipDocSetModified(doc);
  return thread;
}

int ipDocDeleteThread(IPDoc* doc, int32_t n) {
  IPArray* threads = threadsArray(doc);
  if (!threads) return errOr(KVO_ERR_NO_SUCH_OBJECT);
  IPObj* v = n >= 0 && n < ipArrayGetCount(threads) ? ipArrayGet(threads, n) : nullptr;
  if (!v || v->type != IP_DICT) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Thread not a dictionary");
    return KVO_ERR_TYPE_CHECK;
  }
  IPDict* thread = v->u.dict;
  IPDict* bead = ipThreadGetFirstBead(thread);
  // Delete from the first bead on until one is left (each deletion gives the next bead).
  while (bead) {
    // ipBeadDelete refuses the last bead. With beads A, B and C, deleting A gives B, deleting B
    // gives C, and deleting C gives null, so C is left in bead for the steps below.
    IPDict* next = ipBeadDelete(bead);
    if (!next) break;
    bead = next;
  }
  if (bead) {
    IPDict* page = link(bead, "P");
    if (page) ipPageRemoveBead(page, bead);
    dropObject(doc, bead);
  }
  // The array item goes before the thread object is dropped, so Threads does not point at a freed
  // entry in between.
  if (int rc = ipArrayDelete(threads, n)) return rc;
  dropObject(doc, thread);
  ipDocSetModified(doc);
  return 0;
}

int ipThreadSetUntitled(IPDict* thread) { return ipThreadSetiInfo(thread, "Title", u"Untitled"); }

int ipThreadSetiInfo(IPDict* thread, const char* key, const char16_t* text) {
  if (!thread || !key || !text) return errOr(KVO_ERR_MISSING_ARGS);
  IPDict* info = ipdm::probeQuietDict(thread, "I");
  if (!info) {
    info = ipDictCreateInPool(thread->doc, ipDocGetObjArena(thread->doc));
    // The dictionary is hung into the thread while still empty; the text is added to it below, as
    // it is to one that was there already.
    if (!info || ipdm::putDict(thread, "I", info)) return errOr(KVO_ERR_MEMORY);
  }
  IPSTRING* s = ipStringCreateFromIChar(ipDocGetObjArena(thread->doc), text, static_cast<uint32_t>(istrlen(text)));
  if (!s) {
    IP_ERR(KVO_ERR_MEMORY, "New Thread Info Member");
    return KVO_ERR_MEMORY;
  }
  IPObj v;
  return ipdm::put(info, key, ipObjSetString(s, &v));
}

int32_t ipThreadGetiInfo(IPDict* thread, const char* key, char16_t* buffer, int32_t units) {
  if (!thread || !key || !buffer || units <= 0) return -1;
  IPDict* info = ipdm::probeQuietDict(thread, "I");
  if (!info) return -1;
  IPObj* v = ipdm::probeQuiet(info, key);
  if (!v || v->type != IP_STRING) {
    buffer[0] = 0;
    return 0;
  }
  char16_t* text = ipString2ichar(v->u.string);
  if (!text) {
    IP_ERR(KVO_ERR_MEMORY, "ipThreadGetiInfo");
    return -1;
  }
  int32_t n = static_cast<int32_t>(istrlen(text));
  // One unit is kept for the terminator: with 10 units, a text of 12 is cut to 9.
  if (n > units - 1) n = units - 1;
  memcpy(buffer, text, static_cast<size_t>(n) * sizeof(char16_t));
  buffer[n] = 0;
  free(text);
  return n;
}

IPDict* ipThreadGetFirstBead(IPDict* thread) {
  IPDict* f = link(thread, "F");
  return isBead(f) ? f : nullptr;
}

int32_t ipThreadGetBeadCount(IPDict* thread) {
  IPDict* first = ipThreadGetFirstBead(thread);
  ipdm::KeySet seen;
  int32_t n = 0;
  // add gives 1 for a bead not met before, which ends the walk on any loop. A, B, C and back to A
  // counts 3, and so does A, B, C and back to B.
  for (IPDict* b = first; b && seen.add(ipdm::keyOf(b)) == 1; b = nextBead(b)) n++;
  return n;
}

IPDict* ipThreadGetBead(IPDict* thread, int32_t n) {
  IPDict* b = ipThreadGetFirstBead(thread);
  ipdm::KeySet seen;
  // The same walk as in ipThreadGetBeadCount, so an index below that count finds its bead. A
  // negative n matches nothing and ends in the error.
  for (int32_t i = 0; b && seen.add(ipdm::keyOf(b)) == 1; i++, b = nextBead(b))
    if (i == n) return b;
  IP_ERRF(KVO_ERR_NO_SUCH_OBJECT, "Only %d beads in thread", static_cast<int>(ipThreadGetBeadCount(thread)));
  return nullptr;
}

// ---- beads ----

IPDict* ipThreadAddBead(IPDict* thread, IPPage* page, KVORect rect) {
  if (!thread) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "ipThreadAddBead: Invalid thread");
    return nullptr;
  }
  IPDict* bead = beadCreate(thread, page, rect);
  if (!bead) return nullptr;
  IPDict* first = ipThreadGetFirstBead(thread);
  if (!first) {
    if (putLink(thread, "F", bead)) return nullptr;
    first = bead;
  }
  // The last bead is found as the V of the first, without walking the chain. A first bead with no
  // usable V counts as its own last.
  IPDict* last = prevBead(first);
  if (!last) last = first;
  // This also holds for the smallest rings. For the very first bead, first and last are the bead
  // itself. For the second, the old bead is both neighbours, and the two end up pointing at each
  // other both ways.
  if (putLink(bead, "V", last) || putLink(bead, "N", first) || putLink(last, "N", bead) || putLink(first, "V", bead))
    return nullptr;
  return bead;
}

IPDict* ipThreadInsertBead(IPDict* thread, IPPage* page, IPDict* after, KVORect rect) {
  if (!thread) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "ipThreadInsertBead: Invalid thread");
    return nullptr;
  }
  if (!after || !ipThreadGetFirstBead(thread)) return ipThreadAddBead(thread, page, rect);
  // Looked up before the new bead is made, so a broken chain fails before the page's B array has
  // been touched.
  IPDict* next = nextBead(after);
  if (!next) {
    IP_ERR(KVO_ERR_MISSING_KEY, "Bead has no next bead");
    return nullptr;
  }
  IPDict* bead = beadCreate(thread, page, rect);
  if (!bead) return nullptr;
  // Only the first bead carries the thread.
  ipdm::remove(bead, "T");
  if (putLink(bead, "V", after) || putLink(bead, "N", next) || putLink(next, "V", bead) || putLink(after, "N", bead))
    return nullptr;
  return bead;
}

int ipThreadExtendToPage(IPDoc* doc, IPDict* thread, IPDict* bead, int32_t lastPage) {
  KVORect rect = {};
  if (!doc || !thread || !bead || !beadRect(bead, &rect)) return errOr(KVO_ERR_MISSING_ARGS);
  int32_t i = ipBeadGetPageIndex(doc, bead);
  if (i < 0) return errOr(KVO_ERR_NO_SUCH_OBJECT);
  IPDict* previous = bead;
  // Pages past the end of the document are left out: from a bead on page 2 with lastPage 5, pages
  // 3, 4 and 5 get one, but in a document of 4 pages only page 3 does. A lastPage at or before the
  // bead's page does nothing and returns 0.
  for (i = i + 1; i <= lastPage && i < ipDocGetPageCount(doc); i++) {
    IPPage* page = ipDocGetPage(doc, i);
    if (!page) return errOr(KVO_ERR_NO_SUCH_OBJECT);
    // Each new bead is inserted after the one before it, which keeps the chain in page order.
    previous = ipThreadInsertBead(thread, page, previous, rect);
    // Released before the result is tested, so the page is given back on failure too.
    ipPageRelease(page);
    if (!previous) return errOr(KVO_ERR_MEMORY);
  }
  return 0;
}

void ipThreadDeleteBeads(IPDict* thread, int32_t first, int32_t last) {
  if (!thread || first < 0 || last < first) return;
  IPDict* b = ipThreadGetBead(thread, first);
  // Each deletion hands over the following bead, so the index just counts. The loop ends early
  // when ipBeadDelete refuses, as it does for the last bead of a thread.
  for (int32_t i = first; b && i <= last; i++) b = ipBeadDelete(b);
}

int ipThreadDeleteBeadsOnPages(IPDoc* doc, IPDict* thread, int32_t firstPage, int32_t lastPage) {
  if (!doc || !thread || firstPage < 0 || lastPage < firstPage) return 0;
  IPDict* first = ipThreadGetFirstBead(thread);
  if (!first) return 0;
  // The chain as it stands before any deletion, from the first bead to the last.
  int32_t n = ipThreadGetBeadCount(thread);
  IPDict** chain = static_cast<IPDict**>(kvoCalloc(static_cast<size_t>(n) * sizeof(IPDict*), "ipThreadDeleteBeadsOnPages"));
  if (!chain) return errOr(KVO_ERR_MEMORY);
  IPDict* b = first;
  // The order is copied first because deleting a bead rewrites the links of its neighbours. The
  // count comes from the same walk, so each step finds a bead.
  for (int32_t i = 0; i < n; i++, b = nextBead(b)) chain[i] = b;
  int rc = 0;
  for (int32_t i = 0; i < n; i++) {
    int32_t page = ipBeadGetPageIndex(doc, chain[i]);
    kvoClearError();
    // A bead whose page cannot be found has index -1. That lies below firstPage, which is at least
    // 0, so the bead is kept.
    if (page < firstPage || page > lastPage) continue;
    // Null is taken to mean that just this bead is left, and the whole thread is deleted. A thread
    // not listed in Threads is then left as it is, with 0.
    if (!ipBeadDelete(chain[i])) {
      kvoClearError();
      int32_t at = ipDocGetThreadIndex(doc, thread);
      rc = at >= 0 ? ipDocDeleteThread(doc, at) : 0;
      break;
    }
  }
  free(chain);
  if (rc == 0) ipDocSetModified(doc);
  return rc;
}

IPDict* ipBeadGetNext(IPDict* bead) { return nextBead(bead); }

IPDict* ipBeadGetThread(IPDict* bead) {
  ipdm::KeySet seen;
  // T may be missing on beads after the first, so the walk goes back along V until a bead has it.
  for (IPDict* b = bead; b && seen.add(ipdm::keyOf(b)) == 1; b = prevBead(b))
    if (IPDict* t = link(b, "T")) return t;
  return nullptr;
}

IPPage* ipBeadGetPage(IPDoc* doc, IPDict* bead) {
  if (!doc || !bead) return nullptr;
  uint32_t ref = 0;
  ipdm::KeySet seen;
  for (IPDict* b = bead; b && seen.add(ipdm::keyOf(b)) == 1; b = nextBead(b)) {
    // Read unresolved, because the page is found by comparing reference numbers. A bead without
    // such a P borrows the one of a following bead.
    IPObj* p = ipdm::probeRaw(b, "P");
    if (p && p->type == IP_REF) {
      ref = p->u.ref;
      break;
    }
  }
  if (!ref) {
    IP_ERR(KVO_ERR_MISSING_KEY, "No Page reference in article");
    return nullptr;
  }
  int32_t index = pageIndexOfRef(doc, ref);
  if (index < 0) {
    IP_ERR(KVO_ERR_NOT_AVAILABLE, "Page ref missing from document");
    return nullptr;
  }
  return ipDocGetPage(doc, index);
}

int32_t ipBeadGetPageIndex(IPDoc* doc, IPDict* bead) {
  IPPage* page = ipBeadGetPage(doc, bead);
  if (!page) return -1;
  int32_t index = ipPageGetIndex(page);
  // The use taken by ipBeadGetPage is given back here, so callers that want the index have nothing
  // to release.
  ipPageRelease(page);
  return index;
}

int32_t ipBeadGetIndex(IPDict* bead) {
  IPDict* first = ipThreadGetFirstBead(ipBeadGetThread(bead));
  ipdm::KeySet seen;
  int32_t i = 0;
  // The count starts at the thread's first bead, so a bead that N does not reach from there has no
  // index, even if its V leads to the thread.
  for (IPDict* b = first; b && seen.add(ipdm::keyOf(b)) == 1; b = nextBead(b), i++)
    if (b == bead) return i;
  IP_ERR(KVO_ERR_NOT_AVAILABLE, "Bead not part of thread");
  return -1;
}

IPDict* ipBeadDelete(IPDict* bead) {
  // Thread and both neighbours are read before anything is changed, so a badly linked bead is
  // refused with its chain and page untouched.
  IPDict* thread = ipBeadGetThread(bead);
  IPDict* prev = prevBead(bead);
  IPDict* next = nextBead(bead);
  if (!thread || !prev || !next) {
    IP_ERR(KVO_ERR_MISSING_KEY, "Bead is not linked into a thread");
    return nullptr;
  }
  if (prev == bead) {
    IP_ERR(KVO_ERR_SYNTAX, "Thread must have at least 1 bead");
    return nullptr;
  }
  IPDoc* doc = bead->doc;
  if (IPDict* page = link(bead, "P")) ipPageRemoveBead(page, bead);
  // The neighbours are joined past the bead. When one of two beads goes, both neighbours are the
  // other one, which ends as a ring of one.
  if (putLink(prev, "N", next) || putLink(next, "V", prev)) return nullptr;
  // If the first bead goes, the next one takes over F and T. Without T on it, the remaining beads
  // might no longer lead to their thread.
  if (ipThreadGetFirstBead(thread) == bead) {
    if (putLink(thread, "F", next) || putLink(next, "T", thread)) return nullptr;
  }
  // Dropped last, when the links written above no longer lead to it. The next bead is returned, so
  // a caller can go on deleting from there.
  dropObject(doc, bead);
  return next;
}

int ipPageAddBead(IPPage* page, IPDict* bead) {
  IPDict* dict = ipPageGetDict(page);
  if (!dict || !bead) return errOr(KVO_ERR_MISSING_ARGS);
  IPArray* b = ipdm::probeQuietArray(dict, "B");
  if (!b) {
    b = ipArrayCreateInPool(dict->doc, 0, ipDocGetObjArena(dict->doc));
    if (!b || ipdm::putArray(dict, "B", b)) return errOr(KVO_ERR_MEMORY);
  }
  IPObj v;
  // The array holds references, so a bead must be an indirect object to be listed.
  return ipArrayAppend(b, ipObjSetRef(ipDictGetRef(bead), &v));
}

int ipPageRemoveBead(IPDict* pageDict, IPDict* bead) {
  IPArray* b = pageDict ? ipdm::probeQuietArray(pageDict, "B") : nullptr;
  uint32_t ref = ipDictGetRef(bead);
  for (int32_t i = 0; i < ipArrayGetCount(b); i++) {
    // Items are read unresolved: a reference is matched by number, a direct dictionary by pointer.
    // The first match is removed, and a bead that is not listed gives 0 as well.
    IPObj* raw = ipArrayGetRaw(b, i);
    bool match = raw && ((ref && raw->type == IP_REF && raw->u.ref == ref) || (raw->type == IP_DICT && raw->u.dict == bead));
    if (match) return ipArrayDelete(b, i);
  }
  return 0;
}
