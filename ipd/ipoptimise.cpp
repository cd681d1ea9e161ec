// Save-time clean-up. ipDocOptimiseForSave marks every object in use as not to be written,
// hides the Catalog entries a CleanUp dictionary names (their objects marked 255, CleanUp
// itself stored as an internal value so neither reaches the file), then walks from the roots
// and marks every object it reaches to be written. The walk keeps its own stack (no
// recursion), so long chains (outline siblings, page-tree parents) cannot exhaust the C
// stack; each object is entered once because its mark is cleared when it is first met. A
// Page dictionary met outside the page tree (and not a resource page) is an orphan and stays
// unwritten. Failures of a walk end the pass with their error. A document is used by one
// thread at a time.
#include "ipd/ipoptimise.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfstream.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ippage.h"
#include "ipd/iprespage.h"
#include "ipd/ipxref.h"

namespace {

constexpr uint8_t kToWrite = 0;
constexpr uint8_t kSkip = 1;
constexpr uint8_t kHidden = 255;

void setMark(IPDoc* doc, uint32_t ref, uint8_t mark) {
  if (!ref) return;
  if (mark == kToWrite) {
    ipDocSetObjWritten(doc, ref, 0);
  } else {
    ipXRefSetWritten(doc, ref, mark);
    ipDocSetObjWritten(doc, ref, mark);
  }
}

// The object reference a value stands for: a reference's target, or the own reference of an
// indirect dictionary, array or stream; 0 for direct values.
uint32_t refOf(const IPObj* value) {
  switch (value->type) {
    case IP_REF: return value->u.ref;
    case IP_DICT: return value->u.dict ? ipDictGetRef(value->u.dict) : 0;
    case IP_ARRAY: return value->u.array ? value->u.array->ref : 0;
    case IP_STREAM: return value->u.stream ? ipStreamGetRef(value->u.stream) : 0;
    default: return 0;
  }
}

// The reference names an object of the file or of memory (in use, its own generation).
bool refIsLive(IPDoc* doc, uint32_t ref) {
  return ref && ipXRefIsInUse(doc, ref) && (ipXRefGetOffset(doc, ref) != 0 || ipXRefInObjStm(doc, ref));
}

bool isPageDict(IPDict* dict) {
  IPDictEntry* t = ipDictFindEntry(dict, ipNameFind("Type"));
  return t && t->value.type == IP_NAME && strcmp(ipNameGetStr(t->value.u.name), "Page") == 0;
}

int collectLeaf(IPDoc*, uint32_t ref, void* userData) {
  if (ref) static_cast<std::vector<uint32_t>*>(userData)->push_back(ref);
  return 0;
}

// The walk over everything reachable from the pushed values.
struct Walker {
  IPDoc* doc;
  KVOBuffer* stack;  // IPObj values still to visit
  // The page tree's leaves, sorted: collected by one walk of the tree when the first Page
  // dictionary is met (the tree does not change while the walk marks objects).
  std::vector<uint32_t> pageRefs;
  bool pageRefsRead = false;

  bool inPageTree(uint32_t ref) {
    if (!pageRefsRead) {
      pageRefsRead = true;
      ipPageTreeWalk(doc, collectLeaf, &pageRefs);
      std::sort(pageRefs.begin(), pageRefs.end());
    }
    return std::binary_search(pageRefs.begin(), pageRefs.end(), ref);
  }

  int push(const IPObj* value) {
    return kvoBufferAppend(stack, value, sizeof(IPObj)) == 0 ? 0 : KVO_ERR_MEMORY;
  }

  int pushEntries(IPDict* dict) {
    for (IPDictEntry* e = ipDictFirstEntry(dict); e; e = ipDictNextEntry(e)) {
      if (e->value.type == IP_OPERATOR) continue;
      if (int rc = push(&e->value)) return rc;
    }
    return 0;
  }

  // Visits one value: marks its object and queues what it holds.
  int visit(const IPObj* value) {
    if (ipObjIsDirectKind(value)) return 0;
    // A reference to a free entry, or with a generation the entry does not have, reads as
    // null: it must not mark the entry's live object as visited.
    if (value->type == IP_REF && !refIsLive(doc, value->u.ref)) return 0;
    uint32_t ref = refOf(value);
    if (ref) {
      if (ipXRefGetWritten(doc, ref) == kHidden) return 0;
      if (!ipDocIsObjWritten(doc, ref)) return 0;  // visited already
      setMark(doc, ref, kToWrite);
    }
    const IPObj* target = value;
    if (value->type == IP_REF) {
      target = ipDocGetObj(doc, value->u.ref);
      if (!target) {
        if (kvoErrorCode() == KVO_ERR_MEMORY) return KVO_ERR_MEMORY;
        kvoClearError();
        return 0;
      }
    }
    switch (target->type) {
      case IP_DICT: {
        IPDict* dict = target->u.dict;
        if (!dict) return 0;
        if (dict->doc && dict->doc != doc) return 0;
        if (isPageDict(dict)) {
          uint32_t own = ipDictGetRef(dict);
          if (own && !inPageTree(own) && !ipDocIsResourcePage(doc, dict)) {
            setMark(doc, own, kSkip);
            kvoClearError();
            return 0;
          }
          kvoClearError();
        }
        return pushEntries(dict);
      }
      case IP_ARRAY:
      case IP_PROC: {
        const IPArray* a = target->u.array;
        for (int32_t i = 0; a && i < a->count; i++)
          if (int rc = push(&a->items[i])) return rc;
        return 0;
      }
      case IP_STREAM:
        return target->u.stream ? pushEntries(ipStreamGetDict(target->u.stream)) : 0;
      default:
        return 0;
    }
  }

  int run() {
    while (kvoBufferGetLength(stack) >= sizeof(IPObj)) {
      IPObj value;
      uint32_t n = kvoBufferGetLength(stack) - static_cast<uint32_t>(sizeof(IPObj));
      memcpy(&value, kvoBufferGetData(stack) + n, sizeof(IPObj));
      stack->length = n;
      if (int rc = visit(&value)) return rc;
    }
    return 0;
  }
};

int walkDict(IPDoc* doc, IPDict* dict) {
  Walker w = {doc, kvoBufferCreateX()};
  if (!w.stack) return KVO_ERR_MEMORY;
  int rc = w.pushEntries(dict);
  if (rc == 0) rc = w.run();
  kvoBufferFree(w.stack);
  return rc;
}

IPDict* catalogOf(IPDoc* doc) { return ipDocGetCatalog(doc); }

// CleanUp as stored while a save runs: an internal value holding the dictionary.
IPDict* hiddenCleanUp(IPDict* catalog) {
  IPDictEntry* e = ipDictFindEntry(catalog, ipNameFind("CleanUp"));
  if (!e) return nullptr;
  if (e->value.type == IP_OPERATOR) return static_cast<IPDict*>(e->value.u.ptr);
  return nullptr;
}

}  // namespace

int ipDocMarkAllSkipped(IPDoc* doc) {
  int32_t n = ipXRefGetCount(doc);
  for (int32_t i = 0; i < n; i++) {
    uint32_t ref = ipXRefGetRefAt(doc, i);
    if (ref) setMark(doc, ref, kSkip);
  }
  return 0;
}

int ipDictMarkReachable(IPDict* dict) {
  if (!dict) return 0;
  IPDoc* doc = ipDictGetDoc(dict);
  if (!doc) return kvoErrorCode();
  uint32_t ref = ipDictGetRef(dict);
  if (ref) setMark(doc, ref, kToWrite);
  return walkDict(doc, dict);
}

int ipDictMarkToWrite(IPDoc* doc, IPDict* dict) {
  if (doc && dict) setMark(doc, ipDictGetRef(dict), kToWrite);
  return 0;
}

int ipDictMarkToSkip(IPDoc* doc, IPDict* dict) {
  if (doc && dict) setMark(doc, ipDictGetRef(dict), kSkip);
  return 0;
}

namespace {

// Marks a dictionary the trailer names (Info, Encrypt) and what it reaches as to be written;
// a missing or unreadable one is passed over. 0 or the error.
int walkTrailerDict(IPDoc* doc, uint32_t ref) {
  IPObj* v = ref ? ipDocGetObj(doc, ref) : nullptr;
  kvoClearError();
  if (!v || v->type != IP_DICT) return 0;
  setMark(doc, ref, kToWrite);
  return walkDict(doc, v->u.dict);
}

}  // namespace

int ipDocMarkReachable(IPDoc* doc) {
  IPDict* catalog = catalogOf(doc);
  if (!catalog) return ipdm::errOr(KVO_ERR_NO_SUCH_OBJECT);
  setMark(doc, ipDictGetRef(catalog), kToWrite);
  int rc = 0;
  int32_t n = ipDocGetPageCount(doc);
  // The page dictionaries in page order. A page record is not loaded for this: loading one
  // fills its dictionary again with what the page preparation of the save has just taken out.
  for (int32_t i = 0; rc == 0 && i < n; i++) {
    IPDict* dict = ipDocGetPageDict(doc, i);
    if (!dict) {
      if (kvoErrorCode() == KVO_ERR_MEMORY) return KVO_ERR_MEMORY;
      kvoClearError();
      continue;
    }
    setMark(doc, ipDictGetRef(dict), kToWrite);
    rc = walkDict(doc, dict);
  }
  if (rc == 0) rc = walkDict(doc, catalog);
  if (rc == 0) rc = walkTrailerDict(doc, ipXRefGetInfoRef(doc));
  if (rc == 0) rc = walkTrailerDict(doc, ipXRefGetEncryptRef(doc));
  return rc;
}

int ipDocOptimiseForSave(IPDoc* doc) {
  if (!doc) return 0;
  ipDocMarkAllSkipped(doc);
  IPDict* catalog = catalogOf(doc);
  if (!catalog) return ipdm::errOr(KVO_ERR_NO_SUCH_OBJECT);
  IPName* cleanUpKey = ipNameFromStr("CleanUp");
  IPObj* cleanUpValue = ipDictGet(catalog, "CleanUp", IP_DICT);
  kvoClearError();
  if (cleanUpValue && cleanUpValue->u.dict) {
    IPDict* cleanUp = cleanUpValue->u.dict;
    KVOBuffer* hide = kvoBufferCreateX();
    if (!hide) return KVO_ERR_MEMORY;
    for (IPDictEntry* e = ipDictFirstEntry(catalog); e; e = ipDictNextEntry(e)) {
      if (e->value.type == IP_OPERATOR || strcmp(e->key, "CleanUp") == 0) continue;
      IPDictEntry* c = ipDictFindEntry(cleanUp, ipNameFind(e->key));
      if (c && c->value.type == IP_INT) kvoBufferAppendPtr(hide, ipNameFromStr(e->key));
    }
    IPName** names = reinterpret_cast<IPName**>(kvoBufferGetData(hide));
    for (uint32_t i = 0; i < kvoBufferGetLength(hide) / sizeof(IPName*); i++) {
      IPDictEntry* e = ipDictFindEntry(catalog, names[i]);
      if (!e) continue;
      IPObj value = e->value;
      if (ipDictPut(cleanUp, names[i], &value) != 0) break;
      ipDictRemove(catalog, names[i]);
      uint32_t ref = refOf(&value);
      if (ref) setMark(doc, ref, kHidden);
    }
    kvoBufferFree(hide);
    IPObj internal;
    internal.type = IP_OPERATOR;
    internal.u.ptr = cleanUp;
    if (int rc = ipDictPut(catalog, cleanUpKey, &internal)) return rc;
  }
  return ipDocMarkReachable(doc);
}

void ipDocRestoreCleanUp(IPDoc* doc) {
  IPDict* catalog = catalogOf(doc);
  if (!catalog) {
    kvoClearError();
    return;
  }
  IPDict* cleanUp = hiddenCleanUp(catalog);
  if (!cleanUp) return;
  IPObj v;
  ipDictPut(catalog, ipNameFromStr("CleanUp"), ipObjSetDict(cleanUp, &v));
  KVOBuffer* back = kvoBufferCreateX();
  if (!back) return;
  for (IPDictEntry* e = ipDictFirstEntry(cleanUp); e; e = ipDictNextEntry(e))
    if (e->value.type != IP_INT) kvoBufferAppendPtr(back, ipNameFromStr(e->key));
  IPName** names = reinterpret_cast<IPName**>(kvoBufferGetData(back));
  IPObj one;
  ipObjSetInt(1, &one);
  for (uint32_t i = 0; i < kvoBufferGetLength(back) / sizeof(IPName*); i++) {
    IPDictEntry* e = ipDictFindEntry(cleanUp, names[i]);
    if (!e) continue;
    IPObj value = e->value;
    ipDictPut(catalog, names[i], &value);
    uint32_t ref = refOf(&value);
    if (ref) ipXRefSetInUse(doc, ref, 1);
    ipDictPut(cleanUp, names[i], &one);
  }
  kvoBufferFree(back);
  kvoClearError();
}
