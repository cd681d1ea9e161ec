// Name and number trees: lookups by halving over Kids for name trees, by lower Limits for
// number trees, ordered insertion into number-tree leaves and Limits upkeep. The trees come
// from files, so every descent keeps its path of nodes (a node met twice on one path is a
// cycle) and stops at IP_TREE_MAX_DEPTH; the full walk of ipNumTreeUpdateLimits also keeps a
// set of nodes already done, so trees whose kids are shared cost their size, not more. Lookups
// descend one path only: a kid either answers "before"/"after" from its own Limits or ends the
// search. Errors: 3 for missing or malformed trees, 12 for a kid of the wrong type; name-tree
// texts are recorded as written, number-tree texts translated. Per thread: no locks.
#include "ipd/ipnumtree.h"

#include <cstring>

#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipstring.h"

namespace {

// Longest part of a Limits string that takes part in the comparison.
constexpr size_t IP_TREE_LIMIT_COMPARE = 255;

// Nodes of the path from the root of one descent.
struct Path {
  IPDict* nodes[IP_TREE_MAX_DEPTH];
  int depth = 0;
};

// Enters a node; false for a node already on the path or a path that is too deep.
bool enter(Path* path, IPDict* node) {
  if (path->depth >= IP_TREE_MAX_DEPTH) return false;
  for (int i = 0; i < path->depth; i++)
    if (path->nodes[i] == node) return false;
  path->nodes[path->depth++] = node;
  return true;
}

void leave(Path* path) {
  if (path->depth > 0) path->depth--;
}

// Byte-wise lexicographic comparison; a proper prefix sorts first.
int compareBytes(const uint8_t* a, size_t alen, const uint8_t* b, size_t blen) {
  size_t n = alen < blen ? alen : blen;
  if (n) {
    int c = memcmp(a, b, n);
    if (c) return c < 0 ? -1 : 1;
  }
  if (alen == blen) return 0;
  return alen < blen ? -1 : 1;
}

// ---- name trees ----

int nameMalformed() {
  KVO_SET_ERROR(KVO_ERR_NO_SUCH_OBJECT, "Incorrect format for names tree");
  return -2;
}

int nameMissingElement() {
  KVO_SET_ERROR(KVO_ERR_NO_SUCH_OBJECT, "Missing array element in names tree");
  return -2;
}

int nameLookup(IPDict* node, const uint8_t* key, size_t klen, IPObj** found, Path* path);

int nameLookupIn(IPDict* node, const uint8_t* key, size_t klen, IPObj** found, Path* path) {
  // 1. Limits: a key outside them is answered without looking further.
  if (IPArray* limits = ipdm::probeArray(node, "Limits")) {
    if (ipArrayGetCount(limits) < 2) return -2;
    IPObj* lo = ipArrayGet(limits, 0);
    IPObj* hi = ipArrayGet(limits, 1);
    if (!lo || !hi) return -2;
    size_t k = klen < IP_TREE_LIMIT_COMPARE ? klen : IP_TREE_LIMIT_COMPARE;
    // Limits of another type than string say nothing usable about the keys: ignored.
    if (lo->type == IP_STRING && lo->u.string) {
      uint32_t n = lo->u.string->length;
      size_t l = n < IP_TREE_LIMIT_COMPARE ? n : IP_TREE_LIMIT_COMPARE;
      if (compareBytes(key, k, lo->u.string->bytes, l) < 0) return -1;
    }
    if (hi->type == IP_STRING && hi->u.string) {
      uint32_t n = hi->u.string->length;
      size_t l = n < IP_TREE_LIMIT_COMPARE ? n : IP_TREE_LIMIT_COMPARE;
      if (compareBytes(key, k, hi->u.string->bytes, l) > 0) return 1;
    }
  }
  // 2. A leaf: scan its pairs.
  if (IPArray* names = ipdm::probeArray(node, "Names")) {
    int32_t count = ipArrayGetCount(names);
    for (int32_t i = 0; i < count; i += 2) {
      IPObj* k = ipArrayGet(names, i);
      if (!k) return nameMissingElement();
      if (k->type != IP_STRING || !k->u.string) continue;
      if (compareBytes(key, klen, k->u.string->bytes, k->u.string->length) != 0) continue;
      IPObj* v = i + 1 < count ? ipArrayGet(names, i + 1) : nullptr;
      if (!v) return nameMissingElement();
      *found = v;
      kvoClearError();
      return 0;
    }
  } else {
    // 3. An inner node: halve over the kids.
    IPArray* kids = ipdm::probeArray(node, "Kids");
    if (!kids) return nameMalformed();
    int32_t low = 0;
    int32_t high = ipArrayGetCount(kids) - 1;
    while (low <= high) {
      int32_t middle = low + (high - low) / 2;
      IPObj* kid = ipArrayGet(kids, middle);
      if (!kid || kid->type != IP_DICT || !kid->u.dict) return nameMissingElement();
      int r = nameLookup(kid->u.dict, key, klen, found, path);
      if (r == -1) {
        high = high == middle ? middle - 1 : middle;
      } else if (r == 1) {
        low = low == middle ? middle + 1 : middle;
      } else {
        return r;
      }
    }
  }
  // 4. Not found.
  KVO_SET_ERROR(KVO_ERR_NO_SUCH_OBJECT, "Name '%.*s' missing from Names tree", static_cast<int>(klen),
                reinterpret_cast<const char*>(key));
  return -2;
}

int nameLookup(IPDict* node, const uint8_t* key, size_t klen, IPObj** found, Path* path) {
  if (!enter(path, node)) return nameMalformed();
  int r = nameLookupIn(node, key, klen, found, path);
  leave(path);
  return r;
}

// ---- number trees ----

int numMalformed() {
  IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "Incorrect format for names tree");
  return -2;
}

int numMissingElement() {
  IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "Missing array element in num tree");
  return -2;
}

int numMissing(int32_t number) {
  IP_ERRF(KVO_ERR_NO_SUCH_OBJECT, "Number '%d' missing from Number tree", number);
  return -2;
}

// Where a lookup ended: the Nums array and the index of the key of the entry found (exact, or
// the greatest key below the number in the leaf searched); array null when there is none.
struct NumPlace {
  IPArray* nums = nullptr;
  int32_t index = -1;
  int32_t key = 0;
};

int numLookup(IPDict* node, int32_t number, NumPlace* place, Path* path);

int numLookupIn(IPDict* node, int32_t number, NumPlace* place, Path* path) {
  if (IPArray* nums = ipdm::probeArray(node, "Nums")) {
    int32_t count = ipArrayGetCount(nums);
    bool haveLower = false;
    int32_t lowerIndex = -1;
    int32_t lowerKey = 0;
    for (int32_t i = 0; i < count; i += 2) {
      IPObj* k = ipArrayGet(nums, i);
      if (!k || i + 1 >= count) return numMissingElement();
      // Keys that are not integers cannot take part in the order: such pairs are passed over.
      if (k->type != IP_INT) continue;
      if (k->u.i == number) {
        place->nums = nums;
        place->index = i;
        place->key = number;
        kvoClearError();
        return 0;
      }
      if (k->u.i < number && (!haveLower || k->u.i > lowerKey)) {
        haveLower = true;
        lowerIndex = i;
        lowerKey = k->u.i;
      }
    }
    if (haveLower) {
      place->nums = nums;
      place->index = lowerIndex;
      place->key = lowerKey;
    }
    return numMissing(number);
  }
  IPArray* kids = ipdm::probeArray(node, "Kids");
  if (!kids) return numMalformed();
  int32_t count = ipArrayGetCount(kids);
  IPDict* chosen = nullptr;
  for (int32_t i = 0; i < count; i++) {
    IPObj* kid = ipArrayGet(kids, i);
    if (!kid || kid->type != IP_DICT || !kid->u.dict) return numMissingElement();
    int32_t lo = 0, hi = 0;
    // A kid without integer Limits counts as covering every number.
    if (ipNumTreeGetLimits(kid->u.dict, &lo, &hi) != 1 || lo <= number) chosen = kid->u.dict;
  }
  if (!chosen) return numMissing(number);
  return numLookup(chosen, number, place, path);
}

int numLookup(IPDict* node, int32_t number, NumPlace* place, Path* path) {
  if (!enter(path, node)) return numMalformed();
  int r = numLookupIn(node, number, place, path);
  leave(path);
  return r;
}

int numPut(IPDict* node, int32_t number, const IPObj* value, Path* path);

int numPutIn(IPDict* node, int32_t number, const IPObj* value, Path* path) {
  // 1. An existing entry takes the new value.
  NumPlace place;
  Path probe;
  if (numLookup(node, number, &place, &probe) == 0 && place.nums) return ipArrayPut(place.nums, place.index + 1, value);
  // 2. A leaf takes the pair in order.
  if (IPArray* nums = ipdm::probeArray(node, "Nums")) {
    if (int rc = ipNumTreeInsertPair(nums, number, value)) return rc;
    return ipNumTreeSetLimitsFromNums(node, nums);
  }
  // 3. An inner node passes it to the kid whose range holds it, else to its last kid.
  IPArray* kids = ipdm::probeArray(node, "Kids");
  if (!kids) return numMalformed();
  int32_t count = ipArrayGetCount(kids);
  if (count <= 0) return numMissingElement();
  IPDict* target = nullptr;
  if (count == 1) {
    IPObj* kid = ipArrayGet(kids, 0);
    if (!kid || kid->type != IP_DICT || !kid->u.dict) return numMissingElement();
    target = kid->u.dict;
  } else {
    for (int32_t i = 0; i < count && !target; i++) {
      IPObj* kid = ipArrayGet(kids, i);
      if (!kid || kid->type != IP_DICT || !kid->u.dict) return numMissingElement();
      int32_t lo = 0, hi = 0;
      if (ipNumTreeGetLimits(kid->u.dict, &lo, &hi) == 1 && (number < hi || number < lo)) target = kid->u.dict;
    }
    if (!target) {
      IPObj* kid = ipArrayGet(kids, count - 1);
      if (!kid || kid->type != IP_DICT || !kid->u.dict) return numMissingElement();
      target = kid->u.dict;
    }
  }
  int rc = numPut(target, number, value, path);
  if (rc) return rc;
  return ipNumTreeUpdateLimits(node);
}

int numPut(IPDict* node, int32_t number, const IPObj* value, Path* path) {
  if (!enter(path, node)) return numMalformed();
  int r = numPutIn(node, number, value, path);
  leave(path);
  return r;
}

// Sets both elements of the node's Limits.
int setLimits(IPDict* node, const IPObj* low, const IPObj* high) {
  IPArray* limits = ipNumTreeLimitsArray(node);
  if (!limits) return ipdm::errOr(KVO_ERR_MEMORY);
  if (int rc = ipArrayPut(limits, 0, low)) return rc;
  return ipArrayPut(limits, 1, high);
}

struct UpdateWalk {
  ipdm::KeySet done;
  Path path;
};

int updateLimits(IPDict* node, UpdateWalk* walk) {
  if (!enter(&walk->path, node)) {
    IP_ERRF(KVO_ERR_NO_SUCH_OBJECT, "Incorrect format for %s tree", "Nums");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  int added = walk->done.add(ipdm::keyOf(node));
  if (added <= 0) {
    leave(&walk->path);
    return added < 0 ? KVO_ERR_MEMORY : 0;  // 0: a shared kid already brought up to date
  }
  int rc = 0;
  if (IPArray* kids = ipdm::probeArray(node, "Kids")) {
    int32_t count = ipArrayGetCount(kids);
    IPDict* first = nullptr;
    IPDict* last = nullptr;
    for (int32_t i = 0; i < count && !rc; i++) {
      IPObj* kid = ipArrayGet(kids, i);
      if (!kid || kid->type != IP_DICT || !kid->u.dict) {
        char text[IP_DEBUG_STR_SIZE];
        IPObj none;
        none.type = IP_NULL;
        none.u.pos = 0;
        IP_ERRF(KVO_ERR_SYNTAX, "Invalid kid in %s tree [%s]", "Nums", ipObjToDebugStr(kid ? kid : &none, text));
        rc = KVO_ERR_SYNTAX;
        break;
      }
      rc = updateLimits(kid->u.dict, walk);
      if (!first) first = kid->u.dict;
      last = kid->u.dict;
    }
    if (!rc && first && last) {
      IPArray* fl = ipdm::probeArray(first, "Limits");
      IPArray* ll = ipdm::probeArray(last, "Limits");
      IPObj* lo = fl && ipArrayGetCount(fl) >= 2 ? ipArrayGet(fl, 0) : nullptr;
      IPObj* hi = ll && ipArrayGetCount(ll) >= 2 ? ipArrayGet(ll, 1) : nullptr;
      // Kids that are empty leaves have no Limits; the node keeps what it had.
      if (lo && hi) rc = setLimits(node, lo, hi);
    }
  } else if (IPArray* nums = ipdm::probeArray(node, "Nums")) {
    rc = ipNumTreeSetLimitsFromNums(node, nums);
  } else {
    IP_ERRF(KVO_ERR_NO_SUCH_OBJECT, "Incorrect format for %s tree", "Nums");
    rc = KVO_ERR_NO_SUCH_OBJECT;
  }
  leave(&walk->path);
  return rc;
}

}  // namespace

// ---- name trees ----

int ipNameTreeLookup(IPDict* node, const char* key, IPObj* out) {
  if (out) {
    out->type = IP_NULL;
    out->u.pos = 0;
  }
  if (!node || !key) return nameMalformed();
  Path path;
  IPObj* found = nullptr;
  int r = nameLookup(node, reinterpret_cast<const uint8_t*>(key), strlen(key), &found, &path);
  if (r == 0 && out && found) *out = *found;
  return r;
}

IPObj* ipNameTreeGet(IPDoc* doc, const IPObj* root, const char* key) {
  IPDict* node = nullptr;
  if (root && root->type == IP_DICT) node = root->u.dict;
  if (root && root->type == IP_REF && doc) {
    IPObj* v = ipDocGetObj(doc, root->u.ref);
    if (v && v->type == IP_DICT) node = v->u.dict;
  }
  if (!node || !key) return nullptr;
  Path path;
  IPObj* found = nullptr;
  int r = nameLookup(node, reinterpret_cast<const uint8_t*>(key), strlen(key), &found, &path);
  return r == 0 ? found : nullptr;
}

IPObj* ipDocFindNamedDest(IPDoc* doc, const char* name) {
  IPDict* catalog = ipDocGetCatalog(doc);
  IPDict* names = ipdm::probeDict(catalog, "Names");
  if (!names) return nullptr;
  IPObj* dests = ipdm::probe(names, "Dests");
  if (!dests || dests->type != IP_DICT) {
    IP_ERRF(KVO_ERR_NO_SUCH_OBJECT, "No '%s' name tree", "Dests");
    return nullptr;
  }
  return ipNameTreeGet(doc, dests, name);
}

// ---- number trees ----

int ipNumTreeLookup(IPDict* node, int32_t number, IPObj* outValue, int32_t* outKey) {
  if (outValue) {
    outValue->type = IP_NULL;
    outValue->u.pos = 0;
  }
  if (outKey) *outKey = 0;
  if (!node) return numMalformed();
  Path path;
  NumPlace place;
  int r = numLookup(node, number, &place, &path);
  if (place.nums) {
    IPObj* v = ipArrayGet(place.nums, place.index + 1);
    if (!v) return r == 0 ? numMissingElement() : r;
    if (outValue) *outValue = *v;
    if (outKey) *outKey = place.key;
  }
  return r;
}

int ipNumTreePut(IPDict* node, int32_t number, const IPObj* value) {
  if (!node || !value) return numMalformed();
  Path path;
  int rc = numPut(node, number, value, &path);
  if (rc == 0) kvoClearError();
  return rc;
}

int ipNumTreeInsertPair(IPArray* nums, int32_t number, const IPObj* value) {
  if (!nums || !value) return KVO_ERR_INVALID_ARG;
  int32_t count = ipArrayGetCount(nums);
  int32_t pos = count - count % 2;
  for (int32_t i = 0; i + 1 < count; i += 2) {
    IPObj* k = ipArrayGetRaw(nums, i);
    if (k && k->type == IP_INT && k->u.i > number) {
      pos = i;
      break;
    }
  }
  IPObj key;
  ipObjSetInt(number, &key);
  IPObj none;
  none.type = IP_NULL;
  none.u.pos = 0;
  if (pos >= count) {
    if (int rc = ipArrayAppend(nums, &key)) return rc;
    return ipArrayAppend(nums, value);
  }
  // Inserting moves the last counted item past the count: append first to keep it. An odd
  // trailing key of a damaged array stays after the new pair.
  if (int rc = ipArrayAppend(nums, &none)) return rc;
  if (int rc = ipArrayInsert(nums, pos, &key)) return rc;
  if (int rc = ipArrayAppend(nums, &none)) return rc;
  return ipArrayInsert(nums, pos + 1, value);
}

int ipNumTreeGetLimits(IPDict* node, int32_t* low, int32_t* high) {
  if (low) *low = 0;
  if (high) *high = 0;
  IPArray* limits = ipdm::probeArray(node, "Limits");
  if (!limits) return 0;
  IPObj* lo = ipArrayGet(limits, 0);
  if (!lo) return ipdm::errOr(KVO_ERR_RANGE);
  IPObj* hi = ipArrayGet(limits, 1);
  if (!hi) return ipdm::errOr(KVO_ERR_RANGE);
  if (lo->type != IP_INT || hi->type != IP_INT) return 0;
  if (low) *low = lo->u.i;
  if (high) *high = hi->u.i;
  return 1;
}

int ipNumTreeSetLimitsFromNums(IPDict* node, IPArray* nums) {
  int32_t count = ipArrayGetCount(nums);
  if (!node || count < 2) return 0;
  IPObj* first = ipArrayGet(nums, 0);
  IPObj* last = ipArrayGet(nums, (count / 2 - 1) * 2);
  if (!first || !last) return ipdm::errOr(KVO_ERR_RANGE);
  IPObj lo = *first;
  IPObj hi = *last;
  return setLimits(node, &lo, &hi);
}

IPArray* ipNumTreeLimitsArray(IPDict* node) {
  if (!node) return nullptr;
  IPArray* limits = ipdm::probeArray(node, "Limits");
  if (limits && ipArrayGetCount(limits) >= 2) return limits;
  // Made in the node's own arena, so the put stores this very array.
  IPArray* made = ipArrayCreateInPool(node->doc, 2, node->arena);
  if (!made) return nullptr;
  if (ipdm::putArray(node, "Limits", made)) return nullptr;
  return ipdm::probeArray(node, "Limits");
}

int ipNumTreeUpdateLimits(IPDict* node) {
  if (!node) return 0;
  UpdateWalk walk;
  return updateLimits(node, &walk);
}
