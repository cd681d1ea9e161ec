// Small private helpers shared by the document-level modules (trees, destinations, document
// information, imports, resource pages, private catalogue data, guides): probing optional
// dictionary keys without recording "missing key" errors, and typed puts by key text. They
// are inline, keep no state and record only what the functions they call record.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "global/kvoGeom.h"
#include "global/kvoMalloc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"

namespace ipdm {

// The raw value of an optional key (references not resolved), or null; records nothing.
inline IPObj* probeRaw(const IPDict* dict, const char* key) {
  if (!dict || !key) return nullptr;
  IPName* name = ipNameFind(key);
  if (!name) return nullptr;
  IPDictEntry* e = ipDictFindEntry(dict, name);
  return e ? &e->value : nullptr;
}

// The value of an optional key with a reference resolved (null when it cannot be loaded).
inline IPObj* probe(const IPDict* dict, const char* key) {
  IPObj* v = probeRaw(dict, key);
  if (v && v->type == IP_REF) v = ipDocGetObj(dict->doc, v->u.ref);
  return v;
}

// As probe, but a reference that cannot be loaded gives null and leaves no error behind.
inline IPObj* probeQuiet(const IPDict* dict, const char* key) {
  IPObj* v = probeRaw(dict, key);
  if (v && v->type == IP_REF) {
    v = ipDocGetObj(dict->doc, v->u.ref);
    if (!v) kvoClearError();
  }
  return v;
}

inline IPDict* probeQuietDict(const IPDict* dict, const char* key) {
  IPObj* v = probeQuiet(dict, key);
  return v && v->type == IP_DICT ? v->u.dict : nullptr;
}

inline IPArray* probeQuietArray(const IPDict* dict, const char* key) {
  IPObj* v = probeQuiet(dict, key);
  return v && v->type == IP_ARRAY ? v->u.array : nullptr;
}

// The value of the key (references resolved) when it has the type, else null; an error the
// lookup records is cleared unless one was recorded before.
inline IPObj* typed(IPDict* dict, const char* key, int type) {
  if (!dict) return nullptr;
  int before = kvoErrorCode();
  IPObj* v = ipDictGet(dict, key, type);
  if (!before) kvoClearError();
  return v && v->type == type ? v : nullptr;
}

// The text of a name value of the key, or null; as typed.
inline const char* nameOf(IPDict* dict, const char* key) {
  IPObj* v = typed(dict, key, IP_NAME);
  return v ? ipNameGetStr(v->u.name) : nullptr;
}

// A number value (integer or real) as a float in *out: true; anything else false, nothing
// recorded.
inline bool number(const IPObj* v, float* out) {
  if (!v) return false;
  if (v->type == IP_INT) {
    *out = static_cast<float>(v->u.i);
    return true;
  }
  if (v->type == IP_REAL) {
    *out = v->u.r;
    return true;
  }
  return false;
}

// A box [left bottom right top] of four numbers into *rect: true; anything else false, nothing
// recorded and *rect untouched.
inline bool rectFromArray(const IPArray* array, KVORect* rect) {
  if (ipArrayGetCount(array) != 4) return false;
  float n[4];
  for (int32_t i = 0; i < 4; i++)
    if (!number(ipArrayGet(array, i), &n[i])) return false;
  rect->left = n[0];
  rect->bottom = n[1];
  rect->right = n[2];
  rect->top = n[3];
  return true;
}

// True when the value is a name with this text.
inline bool nameIs(const IPObj* v, const char* text) {
  return v && v->type == IP_NAME && v->u.name && strcmp(v->u.name->text, text) == 0;
}

// The value of an optional key when it has the type, else null.
inline IPObj* probeType(const IPDict* dict, const char* key, int type) {
  IPObj* v = probe(dict, key);
  return v && v->type == type ? v : nullptr;
}

inline IPDict* probeDict(const IPDict* dict, const char* key) {
  IPObj* v = probeType(dict, key, IP_DICT);
  return v ? v->u.dict : nullptr;
}

inline IPArray* probeArray(const IPDict* dict, const char* key) {
  IPObj* v = probeType(dict, key, IP_ARRAY);
  return v ? v->u.array : nullptr;
}

// The name text of an optional key, or null.
inline const char* probeName(const IPDict* dict, const char* key) {
  IPObj* v = probeType(dict, key, IP_NAME);
  return v ? ipNameGetStr(v->u.name) : nullptr;
}

// True when the optional key holds a name with this text.
inline bool nameIs(const IPDict* dict, const char* key, const char* text) {
  const char* n = probeName(dict, key);
  if (!n) return false;
  for (; *n && *n == *text; n++, text++) {
  }
  return *n == *text;
}

// A null value.
inline IPObj nullValue() {
  IPObj v;
  v.type = IP_NULL;
  v.u.pos = 0;
  return v;
}

// The current error code, or the fallback when nothing was recorded.
inline int errOr(int fallback) {
  int rc = kvoErrorCode();
  return rc ? rc : fallback;
}

// Puts a value under the key text. 0 or the error code.
inline int put(IPDict* dict, const char* key, const IPObj* value) {
  IPName* name = ipNameFromStr(key);
  if (!name) return errOr(28);
  return ipDictPut(dict, name, value);
}

inline int putInt(IPDict* dict, const char* key, int32_t value) {
  IPObj v;
  return put(dict, key, ipObjSetInt(value, &v));
}

inline int putReal(IPDict* dict, const char* key, float value) {
  IPObj v;
  return put(dict, key, ipObjSetReal(value, &v));
}

inline int putBool(IPDict* dict, const char* key, int flag) {
  IPObj v;
  return put(dict, key, ipObjSetBool(flag, &v));
}

inline int putName(IPDict* dict, const char* key, const char* text) {
  IPObj v;
  v.type = IP_NULL;
  v.u.pos = 0;
  ipObjSetName(text, &v);
  if (v.type != IP_NAME) return errOr(28);
  return put(dict, key, &v);
}

inline int putRef(IPDict* dict, const char* key, uint32_t ref) {
  IPObj v;
  return put(dict, key, ipObjSetRef(ref, &v));
}

inline int putArray(IPDict* dict, const char* key, IPArray* array) {
  IPObj v;
  return put(dict, key, ipObjSetArray(array, &v));
}

inline int putDict(IPDict* dict, const char* key, IPDict* value) {
  IPObj v;
  return put(dict, key, ipObjSetDict(value, &v));
}

// Removes an optional key; true when an entry was removed.
inline bool remove(IPDict* dict, const char* key) {
  if (!dict) return false;
  IPName* name = ipNameFind(key);
  return name && ipDictRemove(dict, name);
}


// Open-addressing set of non-zero 64-bit keys (packed references, record addresses) for walks
// that must visit each node once. Memory comes from kvoCalloc and goes with the set.
class KeySet {
 public:
  KeySet() = default;
  KeySet(const KeySet&) = delete;
  KeySet& operator=(const KeySet&) = delete;
  ~KeySet() { free(slots_); }
  // 1 when added, 0 when already present, -1 when memory ran out (error 4 recorded).
  int add(uint64_t key) {
    if (key == 0) return 0;
    if ((count_ + 1) * 2 > capacity_) {
      size_t n = capacity_ ? capacity_ * 2 : 64;
      uint64_t* s = static_cast<uint64_t*>(kvoCalloc(n * sizeof(uint64_t), "ipdm KeySet"));
      if (!s) return -1;
      for (size_t i = 0; i < capacity_; i++)
        if (slots_[i]) place(s, n, slots_[i]);
      free(slots_);
      slots_ = s;
      capacity_ = n;
    }
    if (!place(slots_, capacity_, key)) return 0;
    count_++;
    return 1;
  }
  bool contains(uint64_t key) const {
    if (!capacity_ || key == 0) return false;
    size_t i = hash(key) & (capacity_ - 1);
    while (slots_[i]) {
      if (slots_[i] == key) return true;
      i = (i + 1) & (capacity_ - 1);
    }
    return false;
  }

 private:
  static size_t hash(uint64_t key) { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 17); }
  static bool place(uint64_t* s, size_t n, uint64_t key) {
    size_t i = hash(key) & (n - 1);
    while (s[i]) {
      if (s[i] == key) return false;
      i = (i + 1) & (n - 1);
    }
    s[i] = key;
    return true;
  }
  uint64_t* slots_ = nullptr;
  size_t capacity_ = 0;
  size_t count_ = 0;
};

inline uint64_t keyOf(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace ipdm
