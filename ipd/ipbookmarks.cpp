// Bookmarks. Links are written as references to the items' indirect objects (a direct item, met
// only in odd files, is stored as a value). Every walk over the tree (counting, finding, the
// depth-first visit, the end of a Next chain) keeps a set of the item dictionaries met and a
// depth bound, because files link items back to an ancestor or to themselves
// (outlines-with-loop.pdf); such a link is treated as the end of its chain. Titles are read as
// PDF text strings; titles written here use the shortest form for new items and UTF-16BE for
// ipBookmarkSetTitle. The import copies the other root with the object import, limited to the
// pages already copied into this document so that a bookmark never drags an uncopied page
// along, and turns named destinations of the copy into explicit arrays. No state of its own.
#include "ipd/ipbookmarks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/ichar.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocmerge.h"
#include "ipd/iperror.h"
#include "ipd/ipfstream.h"
#include "ipd/iphyperlinktargets.h"
#include "ipd/ipnametree.h"
#include "ipd/ipnumtree.h"
#include "ipd/ippage.h"
#include "ipd/ipstring.h"
#include "ipd/ipxref.h"

namespace {

// A stream item is represented by its dictionary. Null, the null object and other types give
// nullptr, so callers can pass in whatever a lookup returned.
IPDict* dictOf(const IPObj* item) {
  if (!item) return nullptr;
  if (item->type == IP_DICT) return item->u.dict;
  if (item->type == IP_STREAM && item->u.stream) return item->u.stream->dict;
  return nullptr;
}

// The item value a link key leads to (a dictionary or stream), or the null object.
IPObj* linkOf(const IPObj* item, const char* key) {
  // The result is the null object rather than nullptr when the key is missing or leads to
  // something else, so link lookups can be chained and loops end on isNone.
  IPDict* d = dictOf(item);
  IPObj* v = d ? ipdm::probeQuiet(d, key) : nullptr;
  return v && dictOf(v) ? v : ipObjNull();
}

// True for nullptr as well as for the null object, the two ways an absent item shows up here.
bool isNone(const IPObj* item) { return dictOf(item) == nullptr; }

// Whether node is item or lies under it: a move there would link the branch into itself. The
// walk up the parents is bounded (a damaged file's parent chain may loop).
bool isWithin(const IPObj* node, const IPObj* item) {
  const IPDict* mine = dictOf(item);
  for (int steps = 0; !isNone(node) && steps < 100000; steps++) {
    // Dictionaries are compared, not IPObj addresses, because separate values can stand for one
    // item. The test starts at node itself, so an item also counts as lying within itself.
    if (dictOf(node) == mine) return true;
    node = linkOf(node, "Parent");
  }
  return false;
}

// The value that links to the item: its reference, or the item itself when it is direct.
IPObj linkValue(const IPObj* item) {
  // This copies the value only, so a direct item stored this way still uses the same dictionary. A
  // reference number of 0 means the dictionary is direct.
  IPObj v = *item;
  IPDict* d = dictOf(item);
  if (uint32_t ref = d ? ipDictGetRef(d) : 0) ipObjSetRef(ref, &v);
  return v;
}

// A target that is none removes the key instead of storing a null. unlink relies on this: it
// passes on a missing neighbour and the link disappears.
int putLink(IPObj* item, const char* key, const IPObj* target) {
  IPDict* d = dictOf(item);
  if (!d) return ipdm::errOr(KVO_ERR_TYPE_CHECK);
  if (isNone(target)) {
    ipdm::remove(d, key);
    return 0;
  }
  IPObj v = linkValue(target);
  return ipdm::put(d, key, &v);
}

void removeKey(IPObj* item, const char* key) { ipdm::remove(dictOf(item), key); }

// A new item: an indirect dictionary of the document.
IPObj* newItem(IPDoc* doc) {
  IPDict* d = ipDocNewDictObj(doc);
  if (!d) return nullptr;
  return ipDocGetObj(doc, ipDictGetRef(d));
}

// An outline change has no page of its own, so the first page is marked when it can be loaded, and
// it is released again. Otherwise the error left by the page lookup is cleared, so that it does
// not look like a failure of the edit, and the document itself is marked.
void markModified(IPDoc* doc) {
  IPPage* page = ipDocGetPageCount(doc) > 0 ? ipDocGetPage(doc, 0) : nullptr;
  if (page) {
    ipPageSetModified(page);
    ipPageRelease(page);
  } else {
    kvoClearError();
    ipDocSetModified(doc);
  }
}

// Descendants of the item over all levels, writing Count on each item that has some.
int countBelow(IPObj* item, int32_t depth, ipdm::KeySet* seen, int32_t* total) {
  *total = 0;
  // Items at the maximum depth are still counted, but their children are not. walk stops at the
  // same level.
  if (depth > IP_BOOKMARK_MAX_DEPTH) return 0;
  for (IPObj* c = ipBookmarkGetFirst(item); !isNone(c); c = ipBookmarkGetNext(c)) {
    // The set is shared by the whole recursion, so an item reached a second time from another
    // branch ends that chain too. A negative result means the set could not grow.
    int added = seen->add(ipdm::keyOf(dictOf(c)));
    if (added < 0) return ipdm::errOr(KVO_ERR_MEMORY);
    if (added == 0) break;
    // Example: A holds B and C, and B holds D. For B below is 1 and for C it is 0, so A gets (1 +
    // 1) + (1 + 0) = 3.
    int32_t below = 0;
    if (int rc = countBelow(c, depth + 1, seen, &below)) return rc;
    // An item without descendants gets no Count written here. Only the root gets one even when it
    // is 0, from ipBookmarkUpdateCounts.
    if (below) {
      if (int rc = ipdm::putInt(dictOf(c), "Count", below)) return rc;
    }
    *total += 1 + below;
  }
  return 0;
}

// The title as new UTF-8 cut to IP_BOOKMARK_TITLE_MAX bytes at a character boundary ("" when
// there is none); null when memory runs out.
char* titleUTF8(const IPObj* item) {
  // The dictionary test comes first because ipBookmarkGetiTitle raises a type error for other
  // values, and here they simply have no title.
  char16_t* t = dictOf(item) ? ipBookmarkGetiTitle(item) : nullptr;
  char* u = istrtoUTF8Alloc(t ? t : u"");
  free(t);
  if (!u) return nullptr;
  size_t n = strlen(u);
  if (n > static_cast<size_t>(IP_BOOKMARK_TITLE_MAX)) {
    // u[n] is the first byte to be dropped. If it is a continuation byte (10xxxxxx), the cut lies
    // inside a character, so n moves back to that character's lead byte and the whole character
    // goes. With a two-byte character straddling the limit, n ends one below the limit.
    n = IP_BOOKMARK_TITLE_MAX;
    while (n > 0 && (static_cast<unsigned char>(u[n]) & 0xC0) == 0x80) n--;
    u[n] = 0;
  }
  return u;
}

// State of one depth-first visit, shared by all its levels. cut becomes 1 when a loop or the depth
// bound made the walk leave something out.
struct WalkState {
  IPBookmarkVisitFn fn;
  void* user;
  ipdm::KeySet seen;
  int cut = 0;
};

// Parents are visited before their children, and a nonzero result from the callback ends the whole
// walk and is returned. The next sibling is read only after the visit and the children, so a
// callback that changes the item's Next changes where the walk goes.
int walk(IPObj* parent, int32_t depth, WalkState* w) {
  for (IPObj* c = ipBookmarkGetFirst(parent); !isNone(c); c = ipBookmarkGetNext(c)) {
    int added = w->seen.add(ipdm::keyOf(dictOf(c)));
    if (added < 0) return ipdm::errOr(KVO_ERR_MEMORY);
    // Only this chain ends here; the callers above go on with their own siblings.
    if (added == 0) {
      w->cut = 1;
      break;
    }
    if (int rc = w->fn(c, depth, w->user)) return rc;
    if (ipBookmarkHasChildren(c)) {
      // Top items have depth 0. An item at the maximum depth is visited, its children are skipped,
      // and the walk continues with its sibling.
      if (depth + 1 > IP_BOOKMARK_MAX_DEPTH) {
        w->cut = 1;
        continue;
      }
      if (int rc = walk(c, depth + 1, w)) return rc;
    }
  }
  return 0;
}

// Unlinks the item from its parent and siblings; the parent's First and Last are kept right.
// The parent in *oldParent. 0 or the error.
int unlink(IPObj* item, IPObj** oldParent) {
  IPDict* d = dictOf(item);
  // All three neighbours are read before any link is changed, since the steps below overwrite or
  // remove these keys.
  IPObj* parent = linkOf(item, "Parent");
  IPObj* prev = linkOf(item, "Prev");
  IPObj* next = linkOf(item, "Next");
  *oldParent = parent;
  // An item with no parent, such as the outline root, cannot be unlinked. Nothing has been changed
  // at this point.
  if (isNone(parent)) return ipdm::errOr(KVO_ERR_NO_SUCH_OBJECT);
  if (!isNone(prev)) {
    if (int rc = putLink(prev, "Next", next)) return rc;
  } else {
    // Without a predecessor the item was the first child, so First moves on to the next sibling,
    // or is removed when there is none.
    if (int rc = putLink(parent, "First", next)) return rc;
  }
  if (!isNone(next)) {
    if (int rc = putLink(next, "Prev", prev)) return rc;
  }
  ipdm::remove(d, "Prev");
  ipdm::remove(d, "Next");
  ipdm::remove(d, "Parent");
  // A parent left without children must not keep First or Last, because ipBookmarkHasChildren
  // looks only for the First key.
  if (isNone(ipBookmarkGetFirst(parent))) {
    removeKey(parent, "First");
    removeKey(parent, "Last");
    return 0;
  }
  // Last is found again by following the chain from First, which also corrects a Last that was
  // wrong before.
  return ipBookmarkFixLast(parent);
}

// In the copied item, a named destination (Dest, or D of a GoTo action) becomes a copy of the
// explicit array it names in the source.
int explicitDest(IPDoc* doc, IPDoc* source, IPObj* item) {
  IPDict* d = dictOf(item);
  IPDict* holder = d;
  const char* key = "Dest";
  // Dest is looked at first and the action only when there is none. holder and key remember where
  // the destination was found, so the array replaces it in the same place.
  IPObj* dest = ipdm::probeQuiet(d, "Dest");
  if (!dest) {
    IPDict* action = ipdm::probeQuietDict(d, "A");
    if (!action || !ipdm::nameIs(action, "S", "GoTo")) return 0;
    holder = action;
    key = "D";
    dest = ipdm::probeQuiet(action, "D");
  }
  // A destination that is already an array needs no work. Names and strings are the two forms a
  // named destination can take in PDF.
  if (!dest || (dest->type != IP_STRING && dest->type != IP_NAME)) return 0;
  IPObj* array = ipDocNamedDestArray(source, dest);
  // A name the source cannot resolve is left as it stands and is not an error, so one dead
  // bookmark does not stop the import.
  if (!array) return 0;
  IPObj copy;
  ipDocImportObject(doc, source, array, &copy, 1);
  if (copy.type != IP_ARRAY) return 0;
  return ipdm::put(holder, key, &copy);
}

struct ExplicitState {
  IPDoc* doc;
  IPDoc* source;
};

int explicitVisit(IPObj* item, int32_t, void* user) {
  auto* s = static_cast<ExplicitState*>(user);
  return explicitDest(s->doc, s->source, item);
}

// Walks the branch below root (and the root itself is not visited).
int walkFrom(IPObj* root, IPBookmarkVisitFn fn, void* user, int* cut) {
  WalkState w{fn, user, {}, 0};
  // Entering the root first makes a link from any descendant back to it end the chain.
  w.seen.add(ipdm::keyOf(dictOf(root)));
  int rc = walk(root, 0, &w);
  if (cut) *cut = w.cut;
  return rc;
}

}  // namespace

// ---- reading ----

IPObj* ipDocGetOutlines(IPDoc* doc) {
  if (!doc) return nullptr;
  IPDict* catalog = ipDocGetCatalog(doc);
  IPObj* v = catalog ? ipdm::probeQuiet(catalog, "Outlines") : nullptr;
  // nullptr is returned only for a missing document; a document without outlines gives the null
  // object. ipBookmarkAdd depends on the difference, creating a root only in the second case.
  return v && dictOf(v) ? v : ipObjNull();
}

IPObj* ipBookmarkGetFirst(const IPObj* item) { return linkOf(item, "First"); }
IPObj* ipBookmarkGetLast(const IPObj* item) { return linkOf(item, "Last"); }
IPObj* ipBookmarkGetNext(const IPObj* item) { return linkOf(item, "Next"); }
IPObj* ipBookmarkGetPrev(const IPObj* item) { return linkOf(item, "Prev"); }

// Unlike the four functions above, this takes a dictionary and returns nullptr when there is no
// parent.
IPDict* ipBookmarkGetParent(IPDict* dict) { return ipdm::probeQuietDict(dict, "Parent"); }

// Checks that the First key is there, not that it leads to an item. With a damaged First this says
// 1, yet a walk over the children finds none.
int ipBookmarkHasChildren(const IPObj* item) {
  IPDict* d = dictOf(item);
  return d && ipdm::probeRaw(d, "First") ? 1 : 0;
}

// The caller frees the result. A missing Title, or one that is not a string, gives null without
// raising an error.
char16_t* ipBookmarkGetiTitle(const IPObj* item) {
  IPDict* d = dictOf(item);
  if (!d) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Dictionary expected in ipBookmarkGetiTitle");
    return nullptr;
  }
  IPObj* t = ipdm::probeQuiet(d, "Title");
  if (!t || t->type != IP_STRING || !t->u.string) return nullptr;
  // An empty title gives a new empty string, which keeps it distinct from the null that means no
  // title.
  if (t->u.string->length == 0) return istrdupTag(u"", "ipBookmarkGetiTitle");
  return ipICharFromPDFDoc(t->u.string->bytes, t->u.string->length);
}

// The buffer must hold IP_BOOKMARK_TITLE_MAX + 1 bytes, as the terminator is copied too. The
// result is the length in bytes without it, and 0 also when memory ran out.
int32_t ipBookmarkGetTitle(const IPObj* item, char* buffer) {
  buffer[0] = 0;
  char* u = titleUTF8(item);
  if (!u) return 0;
  size_t n = strlen(u);
  memcpy(buffer, u, n + 1);
  free(u);
  return static_cast<int32_t>(n);
}

// The flag is kept in the item's dictionary as a value of type IP_OPERATOR. A Visited entry of
// another type, for instance one read from a file, counts as 0.
int32_t ipBookmarkGetVisited(const IPObj* item) {
  IPDict* d = dictOf(item);
  IPObj* v = d ? ipdm::probeRaw(d, "Visited") : nullptr;
  return v && v->type == IP_OPERATOR ? v->u.i : 0;
}

void ipBookmarkSetVisited(IPObj* item, int32_t value) {
  IPDict* d = dictOf(item);
  if (!d) return;
  IPObj v;
  v.type = IP_OPERATOR;
  // The pointer member is cleared first so that no stray bytes remain in the union beside the
  // integer.
  v.u.ptr = nullptr;
  v.u.i = value;
  ipdm::put(d, "Visited", &v);
}

namespace {

// State of one title search. hits collects pointers to the matching items, in document order.
struct FindState {
  const char* text;
  KVOBuffer* hits;
  ipdm::KeySet seen;
  int failed = 0;
};

void findIn(IPObj* parent, int32_t depth, FindState* f) {
  if (depth > IP_BOOKMARK_MAX_DEPTH) return;
  for (IPObj* c = ipBookmarkGetFirst(parent); !isNone(c) && !f->failed; c = ipBookmarkGetNext(c)) {
    if (f->seen.add(ipdm::keyOf(dictOf(c))) != 1) break;
    bool match = false;
    // titleUTF8 returns "" for an item without a title, so without this test a search for the
    // empty text would match untitled items.
    if (ipdm::probeRaw(dictOf(c), "Title")) {
      char* u = titleUTF8(c);
      // The whole title has to match, ignoring case, and it is compared after being cut to
      // IP_BOOKMARK_TITLE_MAX bytes.
      match = u && strcasecmp(u, f->text) == 0;
      free(u);
    }
    // The children of a matching item are not searched; only those of items that do not match are.
    if (match) {
      if (kvoBufferAppend(f->hits, &c, sizeof c)) f->failed = 1;
    } else if (ipBookmarkHasChildren(c)) {
      findIn(c, depth + 1, f);
    }
  }
}

}  // namespace

// The caller frees the array but not the items, which still belong to the document. No match, a
// null text and a failure alike give null with a count of 0.
IPObj** ipBookmarkFindByTitle(IPDoc* doc, const char* text, int32_t* count) {
  *count = 0;
  IPObj* root = ipDocGetOutlines(doc);
  if (!text || isNone(root)) return nullptr;
  FindState f{text, kvoBufferCreateX(), {}, 0};
  if (!f.hits) return nullptr;
  f.seen.add(ipdm::keyOf(dictOf(root)));
  findIn(root, 0, &f);
  int32_t n = static_cast<int32_t>(kvoBufferGetLength(f.hits) / sizeof(IPObj*));
  IPObj** out = nullptr;
  if (n && !f.failed) {
    out = static_cast<IPObj**>(kvoMalloc(static_cast<size_t>(n) * sizeof(IPObj*), "ipBookmarkFindByTitle"));
    if (out) {
      memcpy(out, kvoBufferGetData(f.hits), static_cast<size_t>(n) * sizeof(IPObj*));
      *count = n;
    }
  }
  kvoBufferFree(f.hits);
  return out;
}

// ---- tree building ----

IPObj* ipDocNewOutlines(IPDoc* doc) {
  // The root is not yet attached to the catalog; ipDocSetOutlines or ipBookmarkAdd does that.
  IPObj* root = newItem(doc);
  if (!root || ipdm::putName(dictOf(root), "Type", "Outlines")) return nullptr;
  return root;
}

// Meant for a parent without children: First and Last are both overwritten, so existing children
// would no longer be reachable from it.
IPObj* ipBookmarkNewFirstChild(IPDoc* doc, IPObj* parent) {
  IPObj* item = newItem(doc);
  if (!item) return nullptr;
  if (putLink(parent, "Last", item) || putLink(parent, "First", item) || putLink(item, "Parent", parent)) return nullptr;
  return item;
}

IPObj* ipBookmarkLastSibling(IPObj* item) {
  ipdm::KeySet seen;
  seen.add(ipdm::keyOf(dictOf(item)));
  for (;;) {
    IPObj* next = ipBookmarkGetNext(item);
    // A repeated item ends the search just as a missing one does: starting from A in a chain A, B,
    // C, A, the result is C. With no next sibling it is the item itself.
    if (isNone(next) || seen.add(ipdm::keyOf(dictOf(next))) != 1) return item;
    item = next;
  }
}

// child may be any member of the chain, as the new item goes after its last one. A given item must
// already be out of its old chain, because its former neighbours are not touched. Counts are left
// to ipBookmarkUpdateCounts.
IPObj* ipBookmarkAddSibling(IPDoc* doc, IPObj* child, IPObj* item) {
  if (!item) item = newItem(doc);
  if (!item || isNone(child)) return nullptr;
  IPObj* parent = linkOf(child, "Parent");
  IPObj* last = ipBookmarkLastSibling(child);
  if (putLink(last, "Next", item) || putLink(item, "Prev", last)) return nullptr;
  // An old Next would otherwise hang the item's former siblings onto the end of this chain.
  removeKey(item, "Next");
  if (!isNone(parent)) {
    if (putLink(parent, "Last", item) || putLink(item, "Parent", parent)) return nullptr;
  }
  return item;
}

// With children present the item joins the end of their chain; otherwise it becomes both First and
// Last.
IPObj* ipBookmarkAddChild(IPDoc* doc, IPObj* parent, IPObj* item) {
  IPObj* first = ipBookmarkGetFirst(parent);
  if (!isNone(first)) return ipBookmarkAddSibling(doc, first, item);
  if (!item) item = newItem(doc);
  if (!item) return nullptr;
  if (putLink(item, "Parent", parent) || putLink(parent, "First", item) || putLink(parent, "Last", item)) return nullptr;
  return item;
}

int ipBookmarkSetTitleAndDest(IPDoc* doc, IPObj* item, const char16_t* title, int32_t pageIndex, KVORect rect,
                              float zoom) {
  IPDict* d = dictOf(item);
  if (!d) return ipdm::errOr(KVO_ERR_TYPE_CHECK);
  KVORect r = rect;
  // The corners may come in either order. A rectangle with left 300 and right 100 becomes left 100
  // and right 300, so the destination below really uses the upper left corner.
  if (r.left > r.right) {
    float t = r.left;
    r.left = r.right;
    r.right = t;
  }
  if (r.bottom > r.top) {
    float t = r.bottom;
    r.bottom = r.top;
    r.top = t;
  }
  const char16_t* text = title ? title : u"";
  IPSTRING* s = ipStringCreateFromText(d->arena, text, static_cast<uint32_t>(istrlen(text)));
  if (!s) return ipdm::errOr(KVO_ERR_MEMORY);
  IPObj v;
  if (int rc = ipdm::put(d, "Title", ipObjSetString(s, &v))) return rc;
  uint32_t pageRef = ipDocGetPageRef(doc, pageIndex);
  if (!pageRef) return ipdm::errOr(KVO_ERR_RANGE);
  IPArray* dest = ipArrayCreateInPool(doc, 0, ipDocGetObjArena(doc));
  if (!dest) return ipdm::errOr(KVO_ERR_MEMORY);
  // The destination has the form page, XYZ, left, top, zoom. Right and bottom are not stored, and
  // a zoom of 0 means in PDF that the viewer keeps its current magnification.
  IPObj xyz;
  ipObjSetName("XYZ", &xyz);
  if (ipArrayAppend(dest, ipObjSetRef(pageRef, &v)) || ipArrayAppend(dest, &xyz) ||
      ipArrayAppend(dest, ipObjSetReal(r.left, &v)) || ipArrayAppend(dest, ipObjSetReal(r.top, &v)) ||
      ipArrayAppend(dest, ipObjSetReal(zoom, &v)))
    return ipdm::errOr(KVO_ERR_MEMORY);
  return ipdm::putArray(d, "Dest", dest);
}

int ipBookmarkFixLast(IPObj* parent) {
  IPObj* first = ipBookmarkGetFirst(parent);
  if (isNone(first)) {
    removeKey(parent, "Last");
    return 0;
  }
  // Last is derived from First and the Next links, which are taken as the authority.
  return putLink(parent, "Last", ipBookmarkLastSibling(first));
}

int ipBookmarkUpdateCounts(IPDoc*, IPObj* root) {
  if (isNone(root)) return 0;
  ipdm::KeySet seen;
  // The root is entered in advance, so that it is not counted as its own descendant when a link
  // leads back to it.
  seen.add(ipdm::keyOf(dictOf(root)));
  int32_t total = 0;
  if (int rc = countBelow(root, 0, &seen, &total)) return rc;
  return ipdm::putInt(dictOf(root), "Count", total);
}

int ipDocSetOutlines(IPDoc* doc, IPObj* root) {
  IPDict* catalog = ipDocGetCatalog(doc);
  if (!catalog) return ipdm::errOr(KVO_ERR_NO_SUCH_OBJECT);
  int rc;
  // A null or none root removes the outlines from the document.
  if (isNone(root)) {
    ipdm::remove(catalog, "Outlines");
    rc = 0;
  } else {
    IPObj v = linkValue(root);
    rc = ipdm::put(catalog, "Outlines", &v);
  }
  if (!rc) markModified(doc);
  return rc;
}

int ipDocSetNewOutlines(IPDoc* doc, IPObj* item) {
  IPObj* root = ipDocNewOutlines(doc);
  if (!root || !ipBookmarkAddChild(doc, root, item)) return ipdm::errOr(KVO_ERR_MEMORY);
  // Counts are written before the root is attached, so the catalog only gets the new tree once it
  // is complete. Any outlines the catalog had are replaced.
  if (int rc = ipBookmarkUpdateCounts(doc, root)) return rc;
  return ipDocSetOutlines(doc, root);
}

// ---- editing ----

IPObj* ipBookmarkAdd(IPDoc* doc, const char16_t* title, int32_t pageIndex, KVORect rect, float zoom) {
  IPObj* root = ipDocGetOutlines(doc);
  if (!root) return nullptr;
  if (isNone(root)) {
    root = ipDocNewOutlines(doc);
    IPDict* catalog = ipDocGetCatalog(doc);
    if (!root || !catalog || ipdm::putRef(catalog, "Outlines", ipDictGetRef(dictOf(root)))) return nullptr;
  }
  // Last is just the starting point: ipBookmarkAddSibling follows Next from there to the real end,
  // so a Last that lags behind still works.
  IPObj* last = ipBookmarkGetLast(root);
  IPObj* item = isNone(last) ? ipBookmarkNewFirstChild(doc, root) : ipBookmarkAddSibling(doc, last, nullptr);
  if (!item) return nullptr;
  if (ipBookmarkSetTitleAndDest(doc, item, title, pageIndex, rect, zoom)) return nullptr;
  markModified(doc);
  return ipBookmarkGetLast(root);
}

int ipBookmarkSetTitle(IPDoc* doc, IPObj* item, const char16_t* title) {
  IPDict* d = dictOf(item);
  // dictOf also accepts a stream, so the type is checked separately to allow only a plain
  // dictionary.
  if (!d || item->type != IP_DICT) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Dictionary expected in ipBookmarkSetTitle");
    return KVO_ERR_TYPE_CHECK;
  }
  const char16_t* text = title ? title : u"";
  size_t n = istrlen(text);
  char16_t* kept = static_cast<char16_t*>(kvoMalloc((n + 1) * sizeof(char16_t), "ipBookmarkSetTitle"));
  if (!kept) return ipdm::errOr(KVO_ERR_MEMORY);
  size_t k = 0;
  // U+E000 is filtered out of the title. The text "A", U+E000, "B" has n = 3 and leaves k = 2, so
  // the copy never needs more than the n + 1 units allocated.
  for (size_t i = 0; i < n; i++)
    if (text[i] != 0xE000) kept[k++] = text[i];
  kept[k] = 0;
  IPSTRING* s = ipStringCreateFromIChar(d->arena, kept, static_cast<uint32_t>(k));
  free(kept);
  if (!s) return ipdm::errOr(KVO_ERR_MEMORY);
  IPObj v;
  if (int rc = ipdm::put(d, "Title", ipObjSetString(s, &v))) return rc;
  markModified(doc);
  return 0;
}

int ipBookmarkDelete(IPDoc* doc, IPObj* item) {
  if (isNone(item)) return ipdm::errOr(KVO_ERR_TYPE_CHECK);
  IPObj* root = ipDocGetOutlines(doc);
  // This must be worked out before unlink, which removes the three keys it looks at. It is true
  // when the item is the only one at the top level.
  bool onlyTop = dictOf(linkOf(item, "Parent")) == dictOf(root) && isNone(linkOf(item, "Prev")) &&
                 isNone(linkOf(item, "Next"));
  IPObj* parent = nullptr;
  if (int rc = unlink(item, &parent)) return rc;
  if (onlyTop) {
    IPDict* catalog = ipDocGetCatalog(doc);
    // An outline tree without items is not kept: the catalog entry goes, instead of leaving an
    // empty root.
    ipdm::remove(catalog, "Outlines");
  } else {
    // unlink has already put the direct parent's Last right, so the root needs its own correction
    // only when it is a different item.
    if (dictOf(parent) != dictOf(root)) {
      if (int rc = ipBookmarkFixLast(root)) return rc;
    }
    if (int rc = ipBookmarkUpdateCounts(doc, root)) return rc;
  }
  markModified(doc);
  return 0;
}

int ipBookmarkMoveAfter(IPDoc* doc, IPObj* item, IPObj* target) {
  // Moving an item after itself or after one of its descendants is refused before anything
  // changes.
  if (isNone(item) || isNone(target) || isWithin(target, item)) return ipdm::errOr(KVO_ERR_TYPE_CHECK);
  IPObj* oldParent = nullptr;
  if (int rc = unlink(item, &oldParent)) return rc;
  IPObj* parent = linkOf(target, "Parent");
  if (isNone(parent)) return ipdm::errOr(KVO_ERR_NO_SUCH_OBJECT);
  IPObj* next = linkOf(target, "Next");
  if (!isNone(next)) {
    if (int rc = putLink(item, "Next", next)) return rc;
    if (int rc = putLink(next, "Prev", item)) return rc;
  } else {
    removeKey(item, "Next");
    // The target was the last child, so the item takes over that place.
    if (int rc = putLink(parent, "Last", item)) return rc;
  }
  if (int rc = putLink(target, "Next", item)) return rc;
  if (int rc = putLink(item, "Prev", target)) return rc;
  if (int rc = putLink(item, "Parent", parent)) return rc;
  if (int rc = ipBookmarkUpdateCounts(doc, ipDocGetOutlines(doc))) return rc;
  markModified(doc);
  return 0;
}

int ipBookmarkMoveInto(IPDoc* doc, IPObj* item, IPObj* target) {
  if (isNone(item) || isNone(target) || isWithin(target, item)) return ipdm::errOr(KVO_ERR_TYPE_CHECK);
  // An item that is already a direct child stays where it is, and the document is not marked as
  // modified.
  if (dictOf(linkOf(item, "Parent")) == dictOf(target)) return 0;
  IPObj* oldParent = nullptr;
  if (int rc = unlink(item, &oldParent)) return rc;
  // The item is appended after the target's stored Last. If First or Last is missing, the target
  // is treated as empty and the item becomes its only child.
  IPObj* last = ipBookmarkGetLast(target);
  if (ipBookmarkHasChildren(target) && !isNone(last)) {
    if (int rc = putLink(last, "Next", item)) return rc;
    if (int rc = putLink(item, "Prev", last)) return rc;
    if (int rc = putLink(target, "Last", item)) return rc;
  } else {
    if (int rc = putLink(target, "First", item)) return rc;
    if (int rc = putLink(target, "Last", item)) return rc;
    removeKey(item, "Prev");
  }
  if (int rc = putLink(item, "Parent", target)) return rc;
  removeKey(item, "Next");
  if (int rc = ipBookmarkUpdateCounts(doc, ipDocGetOutlines(doc))) return rc;
  markModified(doc);
  return 0;
}

int ipBookmarkMove(IPDoc* doc, IPObj* item, IPObj* target, int after) {
  return after ? ipBookmarkMoveAfter(doc, item, target) : ipBookmarkMoveInto(doc, item, target);
}

int ipBookmarkImport(IPDoc* doc, IPDoc* other) {
  IPObj* otherRoot = ipDocGetOutlines(other);
  // A root that is no dictionary (a damaged Outlines entry naming the Metadata stream:
  // samples/018) or holds no item brings no branch.
  if (!doc || !otherRoot || otherRoot->type != IP_DICT || isNone(linkOf(otherRoot, "First"))) {
    // Nothing to import counts as success, so an error raised while looking for the outlines is
    // dropped.
    kvoClearError();
    return 0;
  }
  // Only pages this document already holds copies of may be reached from the copied items.
  int32_t pages = ipDocGetPageCount(other);
  // One extra entry keeps the size above zero for a document without pages. If the multiplication
  // overflows, refs stays null and the memory error is returned.
  size_t bytes = 0;
  uint32_t* refs = kvoSizeMul(static_cast<size_t>(pages) + 1, sizeof(uint32_t), &bytes)
                       ? static_cast<uint32_t*>(kvoCalloc(bytes, "ipBookmarkImport"))
                       : nullptr;
  if (!refs) return ipdm::errOr(KVO_ERR_MEMORY);
  IPXRefImport* map = ipXRefImportMap(doc, other->randomId);
  int32_t n = 0;
  // Example: if the other document's pages have references 10, 20 and 30 and only 20 has been
  // copied, refs holds just 20 and n is 1. Without an import map the list stays empty.
  for (int32_t i = 0; i < pages; i++) {
    uint32_t ref = ipDocGetPageRef(other, i);
    if (ref && map && ipXRefImportLookup(map, ref)) refs[n++] = ref;
  }
  // The page limit is set on the other document itself, so its own values must be put back. Until
  // that is done, errors are collected in rc and there must be no early return.
  uint32_t* savedRefs = other->extractRefs;
  int32_t savedCount = other->extractCount;
  other->extractRefs = refs;
  other->extractCount = n;
  IPObj* copy = nullptr;
  uint32_t rootRef = ipDictGetRef(dictOf(otherRoot));
  // An indirect root is imported by reference. A direct one has no reference, so its dictionary is
  // copied and added to this document as a new object.
  if (rootRef) {
    uint32_t newRef = ipDocImportRef(doc, other, rootRef, 1);
    copy = newRef ? ipDocGetObj(doc, newRef) : nullptr;
  } else {
    IPDict* d = ipDocImportDict(doc, other, dictOf(otherRoot), 1);
    copy = d ? ipDocAddObj(doc, ipObjSetDict(d, ipObjCreate()), nullptr) : nullptr;
  }
  int rc = 0;
  if (!copy || isNone(copy)) rc = ipdm::errOr(KVO_ERR_CREATE);
  // This has to run while the limit is still set, because resolving named destinations imports
  // arrays that point to pages.
  if (!rc) {
    ExplicitState s{doc, other};
    rc = walkFrom(copy, explicitVisit, &s, nullptr);
  }
  // The old list is restored before refs is freed, so the other document is not left pointing to
  // released memory.
  other->extractRefs = savedRefs;
  other->extractCount = savedCount;
  free(refs);
  if (rc) return rc;
  IPDict* branch = dictOf(copy);
  // The copied root becomes an ordinary bookmark that holds the imported ones, so it must no
  // longer be typed as an outline root.
  ipdm::remove(branch, "Type");
  const char* path = ipDocGetPath(other);
  const char* slash = path ? strrchr(path, '/') : nullptr;
  // Only the file name is used: "/a/b/c.pdf" gives "c.pdf", a path without a slash is taken whole,
  // and a missing path gives an empty name.
  const char* name = slash ? slash + 1 : path ? path : "";
  char title[600];
  snprintf(title, sizeof title, ipGStrTranslate("Bookmarks from %s"), name);
  char16_t* text = utf8toistrAlloc(title);
  if (!text) return ipdm::errOr(KVO_ERR_MEMORY);
  IPSTRING* s = ipStringCreateFromText(branch->arena, text, static_cast<uint32_t>(istrlen(text)));
  free(text);
  if (!s) return ipdm::errOr(KVO_ERR_MEMORY);
  IPObj v;
  if (int put = ipdm::put(branch, "Title", ipObjSetString(s, &v))) return put;
  IPObj* root = ipDocGetOutlines(doc);
  // Without outlines here, a new root is made to hold the branch; otherwise the branch goes after
  // the existing top items.
  if (isNone(root)) return ipDocSetNewOutlines(doc, copy);
  return ipBookmarkAddChild(doc, root, copy) ? 0 : ipdm::errOr(KVO_ERR_MEMORY);
}

int ipBookmarkWalk(IPDoc* doc, IPBookmarkVisitFn fn, void* userData, int* cut) {
  // Cleared first so the caller gets a defined value even when there are no outlines and no walk
  // takes place. cut may be null.
  if (cut) *cut = 0;
  IPObj* root = ipDocGetOutlines(doc);
  if (!root || isNone(root)) return 0;
  return walkFrom(root, fn, userData, cut);
}
