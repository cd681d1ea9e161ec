// Object import between documents and comparison documents. An import copies direct values
// recursively (bounded by IP_MAX_NESTING, error 28) but never follows references by
// recursion: a source reference met for the first time gets a new null object in the target,
// is recorded in the target's import map for that source at once (so cycles and shared
// objects resolve to it) and goes on a pending list; the top-level call then copies pending
// objects one by one until none is left. Chains of references of any length (outline and
// annotation chains run to thousands of objects) therefore cost no stack. Copies are made in
// the target's object arena, so storing them never triggers a further copy. A stream copy
// reads the source's data location through a duplicate of the source's feed chain, owned by
// the target: the source file must stay open while the target uses it (page sources are
// kept open until the target is freed).
// Comparison documents and their sources are owned by the document they are attached to.
#include "ipd/ipdocmerge.h"

#include <cstdlib>
#include <cstring>

#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/utils.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/iplimits.h"
#include "ipd/ipobjarray.h"
#include "ipd/ippage.h"
#include "ipd/ipstring.h"
#include "ipd/ipxref.h"

namespace {

// One import run: the documents, the keep flag and the source objects awaiting their copies.
struct Import {
  IPDoc* target;
  IPDoc* source;
  int keep;
  KVOBuffer* pending = nullptr;  // (source reference, new reference) pairs
  int failed = 0;
  ~Import() { kvoBufferFree(pending); }
};

int importValue(Import* im, const IPObj* value, IPObj* out, int depth);

// The page-extraction list of the source: whether the page's reference is in it.
bool inExtractionList(const IPDoc* source, uint32_t ref) {
  for (int32_t i = 0; i < source->extractCount; i++)
    if (source->extractRefs[i] == ref) return true;
  return false;
}

uint32_t importRef(Import* im, uint32_t ref) {
  IPDoc* source = im->source;
  IPDoc* target = im->target;
  // The put rule copies values within one document: references stay as they are.
  if (target == source) return ref;
  IPObj* object = ipDocGetObj(source, ref);
  if (!object) return 0;
  if (source->extractRefs && object->type == IP_DICT && ipdm::nameIs(object->u.dict, "Type", "Page") &&
      !inExtractionList(source, ref))
    return 0;
  if (uint32_t known = ipXRefImportLookup(ipXRefImportMap(target, source->randomId), ref)) return known;
  IPObj none = ipdm::nullValue();
  uint32_t newRef = 0;
  if (!ipDocAddObj(target, &none, &newRef) || !newRef) return 0;
  if (ipXRefAddImport(target, newRef, source, ref)) return 0;
  if (!im->pending) {
    im->pending = kvoBufferCreateX();
    if (!im->pending) return 0;
  }
  uint32_t pair[2] = {ref, newRef};
  if (kvoBufferAppend(im->pending, pair, sizeof pair)) return 0;
  return newRef;
}

// Copies the pending source objects into their new objects until none is left.
void drain(Import* im) {
  while (im->pending && kvoBufferGetLength(im->pending) >= 2 * sizeof(uint32_t)) {
    uint32_t n = kvoBufferGetLength(im->pending);
    uint32_t pair[2];
    memcpy(pair, kvoBufferGetData(im->pending) + n - sizeof pair, sizeof pair);
    im->pending->length = n - static_cast<uint32_t>(sizeof pair);
    IPObj* object = ipDocGetObj(im->source, pair[0]);
    IPObj* slot = ipDocGetObj(im->target, pair[1]);
    if (!object || !slot) {
      kvoClearError();
      continue;
    }
    IPObj copy;
    if (importValue(im, object, &copy, 0)) {
      im->failed = 1;
      continue;
    }
    *slot = copy;
    IPDict* dict = nullptr;
    if (copy.type == IP_DICT) dict = copy.u.dict;
    if (copy.type == IP_STREAM && copy.u.stream) dict = ipStreamGetDict(copy.u.stream);
    if (copy.type == IP_ARRAY && copy.u.array) copy.u.array->ref = pair[1];
    if (dict) {
      char uid[IP_UID_NEW_LENGTH + 8];
      // An object with a private id keeps the id's own bookkeeping; the others learn their
      // object number.
      if (!ipDictGetUID(uid, sizeof uid, dict)) ipDictSetRef(dict, pair[1]);
    }
  }
}

IPDict* importDict(Import* im, IPDict* dict, int depth) {
  if (!dict) return nullptr;
  IPDict* copy = ipDictCreateInPool(im->target, ipDocGetObjArena(im->target));
  if (!copy) return nullptr;
  // The skip list: a page's links into the source's tree and its article beads; destinations
  // of GoTo actions, which would point into the source (page-link identifiers excepted).
  const char* skip[3] = {nullptr, nullptr, nullptr};
  bool crossDoc = im->target != im->source;
  if (crossDoc && ipdm::nameIs(dict, "Type", "Page")) {
    skip[0] = "Parent";
    skip[1] = "B";
  } else if (crossDoc && !im->keep && (ipdm::nameIs(dict, "S", "GoTo") || ipdm::nameIs(dict, "S", "GoToR"))) {
    bool linkId = false;
    if (IPArray* d = ipdm::probeArray(dict, "D")) {
      IPObj* first = ipArrayGetRaw(d, 0);
      linkId = first && first->type == IP_NAME && strncmp(ipNameGetStr(first->u.name), "KVO", 3) == 0;
    }
    if (!linkId) skip[0] = "D";
  }
  for (IPDictEntry* e = ipDictFirstEntry(dict); e; e = ipDictNextEntry(e)) {
    bool skipped = false;
    for (const char* k : skip)
      if (k && strcmp(k, e->key) == 0) skipped = true;
    // In-memory markers (walk marks, pending resources, layer states, structure links) belong
    // to the source document's run-time state and mean nothing in the target.
    if (skipped || (crossDoc && e->value.type == IP_OPERATOR)) continue;
    IPObj value;
    if (importValue(im, &e->value, &value, depth + 1)) return nullptr;
    if (value.type == IP_NULL) continue;
    if (ipdm::put(copy, e->key, &value)) return nullptr;
  }
  return copy;
}

// A copy of the stream record in the target: same data location, a duplicate of the source's
// feed chain (owned by the target), and the dictionary imported.
IPStream* copyStream(Import* im, IPStream* stream, int depth) {
  IPStream* copy = ipStreamCreate(im->target, ipDocGetObjArena(im->target));
  if (!copy) return nullptr;
  if (ipStreamCopy(copy, stream)) return nullptr;
  copy->dict = importDict(im, stream->dict, depth + 1);
  if (stream->dict && !copy->dict) return nullptr;
  return copy;
}

int importValue(Import* im, const IPObj* value, IPObj* out, int depth) {
  *out = ipdm::nullValue();
  if (!value) return 0;
  if (depth > IP_MAX_NESTING) {
    IP_ERR(KVO_ERR_LIMIT, "Objects nested too deeply");
    return KVO_ERR_LIMIT;
  }
  KVOChain* arena = ipDocGetObjArena(im->target);
  switch (value->type) {
    case IP_NULL:
    case IP_NAME:
    case IP_BOOL:
    case IP_INT:
    case IP_REAL:
    case IP_ARRAY_MARK:
    case IP_DICT_MARK:
    case IP_MARK:
    case IP_OPERATOR:
    case IP_STOP:
    case IP_LOOP_MARK:
      *out = *value;
      return 0;
    case IP_STRING: {
      const IPSTRING* s = value->u.string;
      if (!s) return 0;
      IPSTRING* c = ipStringCreate(arena, s->bytes, s->length);
      if (!c) return ipdm::errOr(KVO_ERR_MEMORY);
      c->hex = s->hex;
      ipObjSetString(c, out);
      return 0;
    }
    case IP_ARRAY:
    case IP_PROC: {
      const IPArray* a = value->u.array;
      if (!a) return 0;
      IPArray* c = ipArrayCreateInPool(im->target, a->count, arena);
      if (!c) return ipdm::errOr(KVO_ERR_MEMORY);
      for (int32_t i = 0; i < a->count; i++) {
        IPObj item;
        if (int rc = importValue(im, &a->items[i], &item, depth + 1)) return rc;
        c->items[i] = item;
      }
      ipObjSetArray(c, out);
      return 0;
    }
    case IP_DICT: {
      IPDict* d = importDict(im, value->u.dict, depth);
      if (!d) return ipdm::errOr(KVO_ERR_MEMORY);
      ipObjSetDict(d, out);
      return 0;
    }
    case IP_REF: {
      uint32_t r = importRef(im, value->u.ref);
      if (r) ipObjSetRef(r, out);
      kvoClearError();
      return 0;
    }
    case IP_STREAM: {
      if (!value->u.stream) return 0;
      IPStream* s = copyStream(im, value->u.stream, depth);
      if (!s) return ipdm::errOr(KVO_ERR_MEMORY);
      ipObjSetStream(s, out);
      return 0;
    }
    default:
      return 0;
  }
}

KVOBuffer* diffBuffer(IPDoc* doc) { return static_cast<KVOBuffer*>(doc->differences); }

}  // namespace

// ---- import ----

void ipDocImportObject(IPDoc* target, IPDoc* source, const IPObj* value, IPObj* out, int keepDests) {
  if (!out) return;
  *out = ipdm::nullValue();
  if (!target || !source || !value) return;
  Import im{target, source, keepDests};
  IPObj copy;
  if (importValue(&im, value, &copy, 0)) return;
  drain(&im);
  *out = copy;
}

IPDict* ipDocImportDict(IPDoc* target, IPDoc* source, IPDict* dict, int keepDests) {
  if (!target || !source || !dict) return nullptr;
  Import im{target, source, keepDests};
  IPDict* copy = importDict(&im, dict, 0);
  if (copy) drain(&im);
  return copy;
}

uint32_t ipDocImportRef(IPDoc* target, IPDoc* source, uint32_t ref, int keepDests) {
  if (!target || !source || !ref) return 0;
  Import im{target, source, keepDests};
  uint32_t r = importRef(&im, ref);
  drain(&im);
  return r;
}

IPDict* ipDocGetObjByUid(IPDoc* doc, const char* uid) {
  if (!doc || !uid || !uid[0]) return nullptr;
  uint32_t ref = ipXRefFindUid(doc, uid);
  if (!ref) {
    kvoClearError();
    return nullptr;
  }
  IPObj* v = ipDocGetObj(doc, ref);
  if (!v) {
    IP_ERRF(KVO_ERR_MISMATCH, "Cannot find dict for uid: %s", uid);
    return nullptr;
  }
  if (v->type == IP_DICT) return v->u.dict;
  if (v->type == IP_STREAM && v->u.stream) return ipStreamGetDict(v->u.stream);
  IP_ERRF(KVO_ERR_MISMATCH, "Non dict/stream found for uid: %s", uid);
  return nullptr;
}

// ---- comparison documents ----

int ipDocAttachComparison(IPDoc* doc, const char* comparePath, int32_t mode, const char* sourcePath, KVOBuffer* diffs) {
  if (!doc || !comparePath) {
    IP_ERR(KVO_ERR_INVALID_ARG, "ipDocAttachComparison");
    return KVO_ERR_INVALID_ARG;
  }
  if (mode == 0) {
    if (int rc = ipDocAddTempFile(doc, comparePath)) return rc;
  }
  IPDoc* compare = ipDocOpen(comparePath);
  if (!compare) return ipdm::errOr(KVO_ERR_OPEN);
  if (doc->compareDoc) ipDocCloseComparison(doc);
  doc->compareDoc = compare;
  int rc = 0;
  if (sourcePath) {
    IPDoc* source = ipDocOpen(sourcePath);
    if (source)
      compare->compareSource = source;
    else
      rc = ipdm::errOr(KVO_ERR_OPEN);
  }
  if (diffs) {
    ipDocFreeDiffs(compare);
    compare->differences = diffs;
  }
  kvoStrncpy(doc->comparePath, comparePath, IP_COMPARE_PATH_SIZE - 1);
  doc->compareMode = mode;
  if (rc) return rc;
  // A comparison shorter than the document gets one empty page of the document's first page
  // size at its front, kept loaded.
  if (ipDocGetPageCount(doc) > ipDocGetPageCount(compare)) {
    IPPage* first = ipDocGetPage(doc, 0);
    if (!first) return ipdm::errOr(KVO_ERR_NO_SUCH_OBJECT);
    KVORect crop = first->cropBox;
    ipPageRelease(first);
    kvoRectNormalise(&crop);
    if (int r = ipDocInsertNewPage(compare, 0, 1, 0, crop.right - crop.left, crop.top - crop.bottom)) return r;
    if (!ipDocGetPage(compare, 0)) return ipdm::errOr(KVO_ERR_NO_SUCH_OBJECT);
  }
  return 0;
}

int ipDocReloadComparison(IPDoc* doc) {
  if (!doc || !doc->compareDoc) return 0;
  char sourcePath[IP_COMPARE_PATH_SIZE];
  bool hasSource = ipDocGetComparisonSourcePath(doc->compareDoc, sourcePath) != nullptr;
  KVOBuffer* diffs = ipDocTakeDiffs(doc->compareDoc, 1);
  char path[IP_COMPARE_PATH_SIZE];
  kvoStrncpy(path, doc->comparePath, sizeof path - 1);
  int32_t mode = doc->compareMode;
  ipDocCloseComparison(doc);
  return ipDocAttachComparison(doc, path, mode, hasSource ? sourcePath : nullptr, diffs);
}

void ipDocCloseComparison(IPDoc* doc) {
  if (!doc || !doc->compareDoc) {
    if (doc) doc->compareMode = 0;
    return;
  }
  IPDoc* compare = doc->compareDoc;
  doc->compareDoc = nullptr;
  // Freeing the comparison frees its difference records and its source too.
  ipDocFree(compare);
  doc->compareMode = 0;
}

int ipDocHasComparison(IPDoc* doc) { return doc && doc->compareDoc ? 1 : 0; }

IPDoc* ipDocGetComparisonDoc(IPDoc* doc) { return doc ? doc->compareDoc : nullptr; }

int32_t ipDocGetComparisonMode(IPDoc* doc) { return doc ? doc->compareMode : 0; }

const char* ipDocGetComparisonPath(IPDoc* doc) { return doc && doc->comparePath[0] ? doc->comparePath : nullptr; }

IPDoc* ipDocGetComparisonSource(IPDoc* doc) { return doc ? doc->compareSource : nullptr; }

IPDoc* ipDocSetComparisonDoc(IPDoc* doc, IPDoc* compare) {
  if (!doc) return nullptr;
  IPDoc* previous = doc->compareDoc;
  doc->compareDoc = compare;
  return previous;
}

char* ipDocGetComparisonSourcePath(IPDoc* compare, char* out) {
  if (!out) return nullptr;
  out[0] = 0;
  if (!compare || !compare->compareSource || !compare->compareSource->path[0]) return nullptr;
  kvoStrncpy(out, compare->compareSource->path, IP_COMPARE_PATH_SIZE - 1);
  return out;
}

// ---- difference records ----

IPDiffRecord* ipDocGetDiffs(IPDoc* doc, int32_t* count) {
  if (count) *count = 0;
  KVOBuffer* b = doc ? diffBuffer(doc) : nullptr;
  if (!b) return nullptr;
  if (count) *count = static_cast<int32_t>(kvoBufferGetLength(b) / sizeof(IPDiffRecord));
  return reinterpret_cast<IPDiffRecord*>(kvoBufferGetData(b));
}

KVOBuffer* ipDocTakeDiffs(IPDoc* doc, int detach) {
  if (!doc) return nullptr;
  KVOBuffer* b = diffBuffer(doc);
  if (detach) doc->differences = nullptr;
  return b;
}

void ipDocFreeDiffBuffer(KVOBuffer* diffs) {
  if (!diffs) return;
  uint32_t n = kvoBufferGetLength(diffs) / sizeof(IPDiffRecord);
  IPDiffRecord* records = reinterpret_cast<IPDiffRecord*>(kvoBufferGetData(diffs));
  for (uint32_t i = 0; i < n; i++) {
    free(records[i].text);
    free(records[i].runs);
  }
  kvoBufferFree(diffs);
}

void ipDocFreeDiffs(IPDoc* doc) {
  if (!doc) return;
  ipDocFreeDiffBuffer(diffBuffer(doc));
  doc->differences = nullptr;
}

IPDiffRecord* ipPageGetDiffs(IPPage* page, int32_t* count) {
  if (count) *count = 0;
  if (!page) return nullptr;
  int32_t n = 0;
  IPDiffRecord* records = ipDocGetDiffs(page->doc, &n);
  IPDiffRecord* first = nullptr;
  int32_t run = 0;
  for (int32_t i = 0; i < n; i++) {
    if (records[i].page > page->index) break;
    if (records[i].page == page->index) {
      if (!first) first = &records[i];
      run++;
    } else if (first) {
      break;
    }
  }
  if (count) *count = run;
  return first;
}
