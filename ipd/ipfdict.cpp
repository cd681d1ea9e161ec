// Dictionaries: entries bump-allocated from the dictionary's arena, never moved and never freed
// one by one, and an order array of pointers to them sorted by the text of their interned
// name (binary search; a null after the last). Each entry knows its slot in the order, so the
// next entry is one step away; a put or removal shifts the pointers after it and renews their
// slots. Parsed dictionaries get an order array of their exact size; one grown by puts doubles
// it (the old array stays in the arena). Putting
// a composite value that lies outside a dictionary of the document's object arena deep-copies
// it into that arena first, so object-arena dictionaries never point into short-lived arenas.
// Every recursive walk (copies, merges, ipDictWalk) stops at IP_MAX_NESTING with error 28,
// and ipDictWalk visits each indirect object once, so cyclic files cannot exhaust the stack.
// Unique-id probes read entries directly and record nothing. Per thread: no locks.
#include "ipd/ipfdict.h"

#include <cstdlib>
#include <cstring>

#include "global/kvoChainBuff.h"
#include "global/kvoMalloc.h"
#include "global/kvoThreads.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfstream.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipopsupport.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstring.h"
#include "global/utils.h"
#include "ipd/ipxref.h"

namespace {

// The position of the key in the order, or where it would go (*found false).
int32_t lowerBound(const IPDict* dict, const char* key, bool* found) {
  // Halves the range [lo, hi), keeping keys below lo smaller than the sought one and keys from hi
  // on larger. With keys A, C, E and the sought key D: mid 1 (C) moves lo to 2, mid 2 (E) moves hi
  // to 2, and 2 is where D belongs.
  int32_t lo = 0;
  int32_t hi = dict->count;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    const char* k = dict->order[mid]->key;
    // Interned names share one text pointer, so identity settles most hits cheaply; strcmp is
    // still needed because callers such as ipDictHasUIDProtect pass plain literals.
    int c = k == key ? 0 : strcmp(k, key);
    if (c == 0) {
      *found = true;
      return mid;
    }
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  *found = false;
  return lo;
}

// Looks up by text alone: it neither interns the key nor records an error, so it suits quiet
// probes. The count check also covers a dictionary whose order array has not been allocated yet.
IPDictEntry* findText(const IPDict* dict, const char* key) {
  if (!dict || !key || dict->count <= 0) return nullptr;
  bool found;
  int32_t at = lowerBound(dict, key, &found);
  return found ? dict->order[at] : nullptr;
}

// Entries below from keep their slots, so callers pass the first position whose pointer moved. It
// must run after every shift or reallocation, because ipDictNextEntry and removeEntry trust the
// slot.
void renewSlots(IPDict* dict, int32_t from) {
  for (int32_t i = from; i < dict->count; i++) dict->order[i]->slot = &dict->order[i];
}

// Room in the order for want entries. 0, or the allocation's code.
int reserve(IPDict* dict, int64_t want) {
  // A want of 0 on a new dictionary returns here and leaves order null, so code that reads order
  // checks the count or the pointer first.
  if (want <= dict->capacity) return 0;
  // The limit leaves room for the closing null: want + 1 still fits an int32_t.
  if (want > INT32_MAX - 1) {
    IP_ERR(KVO_ERR_LIMIT, "Too many dictionary entries");
    return KVO_ERR_LIMIT;
  }
  IPDictEntry** fresh =
      static_cast<IPDictEntry**>(kvoChainAlloc(dict->arena, sizeof(IPDictEntry*) * static_cast<size_t>(want + 1)));
  if (!fresh) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  if (dict->count) memcpy(fresh, dict->order, sizeof(IPDictEntry*) * static_cast<size_t>(dict->count));
  // The new array gets its own closing null even while it is still empty; insertAt shifts that
  // null and enumeration stops at it.
  fresh[dict->count] = nullptr;
  dict->order = fresh;
  dict->capacity = static_cast<int32_t>(want);
  // The slots still point into the old array here. Without this step a walk would go on through
  // stale pointers, and removeEntry would subtract pointers of two different arrays.
  renewSlots(dict, 0);
  return 0;
}

// Expects at to come from lowerBound with no change to the dictionary since, or the sort order
// breaks. If the array cannot grow, the dictionary is left as it was.
int insertAt(IPDict* dict, int32_t at, IPDictEntry* e) {
  if (dict->count >= dict->capacity) {
    // An empty dictionary starts with room for 4 and goes on to 8 and 16; one parsed with exactly
    // 5 entries grows to 10. The 64-bit product keeps the doubling from overflowing before reserve
    // checks it.
    int64_t want = dict->capacity < 4 ? 4 : 2 * static_cast<int64_t>(dict->capacity);
    if (int rc = reserve(dict, want)) return rc;
  }
  // The null after the last entry moves up with the rest.
  memmove(&dict->order[at + 1], &dict->order[at], sizeof(IPDictEntry*) * static_cast<size_t>(dict->count - at + 1));
  dict->order[at] = e;
  dict->count++;
  renewSlots(dict, at);
  return 0;
}

// Keys under which a page holds its Resources and the Resources their Font and XObject
// dictionaries: a change under one is counted for the document (ipDocNoteResourceWrite).
bool resourceKey(const char* key) {
  // The first letter rules out nearly every key without a strcmp, which matters because each put
  // and removal asks.
  switch (key[0]) {
    case 'R': return strcmp(key, "Resources") == 0;
    case 'F': return strcmp(key, "Font") == 0;
    case 'X': return strcmp(key, "XObject") == 0;
    default: return false;
  }
}

// Takes an entry that is still in this dictionary, since its position is computed from its slot.
void removeEntry(IPDict* dict, IPDictEntry* e) {
  if (resourceKey(e->key)) ipDocNoteResourceWrite(dict->doc);
  int32_t at = static_cast<int32_t>(e->slot - dict->order);
  // Moves the later pointers and the closing null down together. With 5 entries and at = 1, four
  // pointers move: three entries and the null.
  memmove(&dict->order[at], &dict->order[at + 1], sizeof(IPDictEntry*) * static_cast<size_t>(dict->count - at));
  dict->count--;
  renewSlots(dict, at);
  // A null slot marks the entry as removed: ipDictNextEntry on it gives null, so a loop that
  // removes its current entry ends there unless it fetched the next one first.
  e->slot = nullptr;
}

// The value of a key, references resolved, without recording anything for a missing key.
IPObj* probe(const IPDict* dict, const char* key) {
  // A null result means either that the key is missing or that its reference led to nothing;
  // callers cannot tell the two apart.
  IPDictEntry* e = findText(dict, key);
  if (!e) return nullptr;
  if (e->value.type == IP_REF) return ipDocGetObj(dict->doc, e->value.u.ref);
  return &e->value;
}

int nestingError() {
  IP_ERR(KVO_ERR_LIMIT, "Objects nested too deeply");
  return KVO_ERR_LIMIT;
}

// Declared ahead because copying a dictionary's entries and copying a value call each other.
int copyValueToDoc(IPDoc* doc, const IPObj* source, IPObj* out, int depth);

// Fills target with deep copies of source's entries (except "KSUID") made in doc.
int copyEntriesToDoc(IPDoc* doc, IPDict* target, const IPDict* source, int depth) {
  for (IPDictEntry* e = ipDictFirstEntry(source); e; e = ipDictNextEntry(e)) {
    // The unique id belongs to the source object; a copy carrying it would pass for the same
    // object.
    if (strcmp(e->key, "KSUID") == 0) continue;
    IPObj copy;
    if (int rc = copyValueToDoc(doc, &e->value, &copy, depth + 1)) return rc;
    IPName* key = ipNameFromStr(e->key);
    if (!key) return kvoErrorCode();
    // The copy already lies in the document's object arena, so for a target in that arena
    // ipDictPut finds nothing more to copy.
    if (int rc = ipDictPut(target, key, &copy)) return rc;
  }
  return 0;
}

// Deep copy of a value into the document's object arena: dictionaries, strings (with their
// hexadecimal flag) and arrays are made anew, everything else is copied as it is.
int copyValueToDoc(IPDoc* doc, const IPObj* source, IPObj* out, int depth) {
  *out = *source;
  // The shallow copy made first is the whole result for numbers, names, references and null
  // payloads; the cases below only replace the payload pointer. A reference keeps its number, so
  // it is not translated for another document.
  if (depth > IP_MAX_NESTING) return nestingError();
  KVOChain* arena = ipDocGetObjArena(doc);
  switch (source->type) {
    case IP_DICT: {
      if (!source->u.dict) return 0;
      IPDict* d = ipDictCreateInPool(doc, arena);
      if (!d) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
      // Exact room up front avoids the doubling in insertAt, which would leave each outgrown array
      // behind in the arena.
      if (int rc = reserve(d, source->u.dict->count)) return rc;
      if (int rc = copyEntriesToDoc(doc, d, source->u.dict, depth)) return rc;
      ipObjSetDict(d, out);
      return 0;
    }
    case IP_STRING: {
      const IPSTRING* s = source->u.string;
      if (!s) return 0;
      IPSTRING* c = ipStringCreate(arena, s->bytes, s->length);
      if (!c) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
      // The flag is not an argument of ipStringCreate, so it has to be carried over by hand.
      c->hex = s->hex;
      ipObjSetString(c, out);
      return 0;
    }
    case IP_ARRAY: {
      const IPArray* a = source->u.array;
      if (!a) return 0;
      IPArray* c = ipArrayCreateInPool(doc, a->count, arena);
      if (!c) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
      for (int32_t i = 0; i < a->count; i++) {
        // The element goes through a local, so a copy that fails midway never puts a half-made
        // value into the new array.
        IPObj item;
        if (int rc = copyValueToDoc(doc, &a->items[i], &item, depth + 1)) return rc;
        c->items[i] = item;
      }
      ipObjSetArray(c, out);
      return 0;
    }
    default:
      return 0;
  }
}


// Whether a value put into the dictionary must first be copied into its document.
bool needsCopy(const IPDict* dict, const IPObj* value) {
  // Only these three types are remade by copyValueToDoc, so asking for a copy of any other would
  // change nothing.
  if (value->type != IP_DICT && value->type != IP_STRING && value->type != IP_ARRAY) return false;
  if (!value->u.ptr || !dict->doc) return false;
  // Dictionaries in other arenas, such as the parser's, may point anywhere; the rule protects only
  // those in the object arena.
  if (dict->arena != ipDocGetObjArena(dict->doc)) return false;
  return !kvoChainContains(dict->arena, value->u.ptr);
}

// Adds source to target key by key. Where both sides hold a dictionary, the two are merged in
// depth; otherwise the source's value replaces the target's. A target Font dictionary with F1
// merged with a source one holding F2 ends up with both.
int mergeEntries(IPDoc* doc, IPDict* target, const IPDict* source, int depth) {
  if (depth > IP_MAX_NESTING) return nestingError();
  for (IPDictEntry* e = ipDictFirstEntry(source); e; e = ipDictNextEntry(e)) {
    if (strcmp(e->key, "KSUID") == 0) continue;
    const IPObj* v = &e->value;
    if (v->type == IP_REF) {
      // Resolved only to learn whether the value is a dictionary. If the reference leads nowhere,
      // v stays the reference and is put as it is.
      const IPObj* r = ipDocGetObj(doc, v->u.ref);
      if (r) v = r;
    }
    IPName* key = ipNameFromStr(e->key);
    if (!key) return kvoErrorCode();
    if (v->type == IP_DICT) {
      // The probe follows references too, so a merge into an indirect dictionary changes that
      // object itself, and everything that refers to it sees the change.
      IPObj* existing = probe(target, e->key);
      if (existing && existing->type == IP_DICT && existing->u.dict) {
        if (int rc = mergeEntries(doc, existing->u.dict, v->u.dict, depth + 1)) return rc;
        continue;
      }
    }
    // Puts the entry's own value, not the resolved v, so a reference stays a reference instead of
    // becoming a direct copy.
    if (int rc = ipDictPut(target, key, &e->value)) return rc;
  }
  return 0;
}

// Open-addressing set of packed references (0 never stored) for ipDictWalk.
struct RefSet {
  uint32_t* slots = nullptr;
  size_t capacity = 0;
  size_t count = 0;
  ~RefSet() { free(slots); }
  // 1 when added, 0 when already present, -1 when memory ran out.
  int add(uint32_t ref) {
    // The table is kept at most half full, so a probe always meets an empty slot and ends. The
    // first add makes 64 slots; the 33rd grows them to 128, since 33 * 2 exceeds 64.
    if ((count + 1) * 2 > capacity) {
      size_t n = capacity ? capacity * 2 : 64;
      // Zeroed memory is needed because 0 marks an empty slot. When the allocation fails, the old
      // table is still intact.
      uint32_t* s = static_cast<uint32_t*>(kvoCalloc(n * sizeof(uint32_t), "ipDictWalk visited"));
      if (!s) return -1;
      for (size_t i = 0; i < capacity; i++)
        if (slots[i]) insert(s, n, slots[i]);
      free(slots);
      slots = s;
      capacity = n;
    }
    if (!insert(slots, capacity, ref)) return 0;
    count++;
    return 1;
  }
  static bool insert(uint32_t* s, size_t n, uint32_t ref) {
    // Masking with n - 1 replaces a modulo and works only for powers of two, which doubling from
    // 64 preserves. The product wraps at 32 bits, as unsigned arithmetic allows.
    size_t i = (ref * 2654435761u) & (n - 1);
    while (s[i]) {
      if (s[i] == ref) return false;
      i = (i + 1) & (n - 1);
    }
    s[i] = ref;
    return true;
  }
};

// State of one ipDictWalk call, handed through the whole recursion so that the visited set is
// shared by all branches. The set frees its table when the walk goes out of scope, however the
// walk ended.
struct Walk {
  IPDoc* doc;
  IPDictWalkFn fn;
  void* userData;
  RefSet seen;
  int result = 0;
};

// Declared ahead because walkDict and walkValue call each other.
int walkDict(Walk* w, IPDict* dict, int depth);

// Visits one value; nonzero stops the walk.
int walkValue(Walk* w, const IPObj* v, int depth) {
  // Both walk functions add one, so a direct dictionary inside another costs two levels: the start
  // is at depth 0, its values at 1, a dictionary among them at 2.
  if (depth > IP_MAX_NESTING) return nestingError();
  if (v->type == IP_REF) {
    // The reference is marked before its object is fetched and entered, so a cycle back to it
    // stops at the next line but one. Marking it afterwards would recurse until the nesting limit.
    int added = w->seen.add(v->u.ref);
    if (added < 0) return KVO_ERR_MEMORY;
    if (added == 0) return 0;
    v = ipDocGetObj(w->doc, v->u.ref);
    // A reference to a missing object is passed over, not treated as an error.
    if (!v) return 0;
  }
  switch (v->type) {
    case IP_DICT:
      return v->u.dict ? walkDict(w, v->u.dict, depth + 1) : 0;
    case IP_STREAM: {
      // A stream is walked through its dictionary only; its data is not read.
      IPDict* d = ipStreamGetDict(v->u.stream);
      return d ? walkDict(w, d, depth + 1) : 0;
    }
    case IP_ARRAY:
    case IP_PROC: {
      const IPArray* a = v->u.array;
      for (int32_t i = 0; a && i < a->count; i++) {
        // Works on a copy of the element, and reads the count again each time round, because the
        // callback further down may change the array.
        const IPObj item = a->items[i];
        if (int rc = walkValue(w, &item, depth + 1)) return rc;
      }
      return 0;
    }
    default:
      return 0;
  }
}

int walkDict(Walk* w, IPDict* dict, int depth) {
  if (depth > IP_MAX_NESTING) return nestingError();
  // The callback runs before the entries are read, so parents are seen before their children and
  // changes it makes to this dictionary show up in the loop below.
  int r = w->fn(dict, w->userData);
  if (r) {
    w->result = r;
    return r;
  }
  for (IPDictEntry* e = ipDictFirstEntry(dict); e; e = ipDictNextEntry(e)) {
    // The value is copied since a callback deeper down may replace it. The entry pointer itself
    // stays valid because entries are never moved or freed singly.
    const IPObj v = e->value;
    if (int rc = walkValue(w, &v, depth + 1)) return rc;
  }
  return 0;
}

// Accepts a direct dictionary only; streams and unresolved references count as no dictionary.
IPDict* dictOperand(const IPObj* v) {
  if (v->type == IP_DICT) return v->u.dict;
  return nullptr;
}

}  // namespace

// ---- creation ----

IPDict* ipDictCreateInPool(IPDoc* doc, KVOChain* arena) {
  // The zeroed memory is the valid empty state: count and capacity 0, no order array, and ref 0
  // for a dictionary that is not an indirect object.
  IPDict* d = static_cast<IPDict*>(kvoChainCalloc(arena, sizeof(IPDict)));
  if (!d) return nullptr;
  d->doc = doc;
  d->arena = arena;
  return d;
}

IPDict* ipDictCreate(IPDoc* doc) { return ipDictCreateInPool(doc, ipDocGetObjArena(doc)); }

// Gives the dictionary a new object number and registers it there. Returns the same pointer for
// chaining, or null on failure, when the dictionary itself still exists in its arena.
IPDict* ipDocAddDictObj(IPDoc* doc, IPDict* dict) {
  if (!doc || !dict) return nullptr;
  uint32_t ref = ipXRefNewObjNum(doc);
  if (!ref) return nullptr;
  IPObj v;
  ipObjSetDict(dict, &v);
  if (ipDocAddObjAt(doc, ipRefObjNum(ref), ipRefGen(ref), &v) != 0) return nullptr;
  return dict;
}

IPDict* ipDocNewDictObj(IPDoc* doc) {
  if (!doc) return nullptr;
  IPDict* d = ipDictCreate(doc);
  if (!d) return nullptr;
  return ipDocAddDictObj(doc, d);
}

// Makes a shallow copy in the same arena: nested dictionaries, arrays and strings are shared
// unless ipDictPut has to copy them. The duplicate has no reference and no KSUID, so it counts as
// a new, direct object.
IPDict* ipDictDup(IPDict* dict) {
  if (!dict) return nullptr;
  IPDict* d = ipDictCreateInPool(dict->doc, dict->arena);
  if (!d || reserve(d, dict->count) != 0) return nullptr;
  if (ipDictCopyEntries(d, dict) != 0) return nullptr;
  return d;
}

// Reads the array as key, value, key, value. A failure returns the pairs stored so far, not null,
// so the error code is what tells a caller. A null array gives an empty dictionary.
IPDict* ipDictFromArray(IPDoc* doc, IPArray* array) {
  IPDict* d = ipDictCreate(doc);
  if (!d || !array) return d;
  // The bound skips an unpaired last element: with 5 elements the pairs at 0 and 2 are stored and
  // element 4 is ignored. A repeated key keeps its last value.
  for (int32_t i = 0; i + 1 < array->count; i += 2) {
    const IPObj* key = &array->items[i];
    if (key->type != IP_NAME) {
      IP_ERR(KVO_ERR_SYNTAX, "Cannot convert array to dict");
      return d;
    }
    if (ipDictPut(d, key->u.name, &array->items[i + 1]) != 0) return d;
  }
  return d;
}

// ---- lookup ----

IPDictEntry* ipDictFindEntry(const IPDict* dict, const IPName* key) {
  if (!dict || !key) return nullptr;
  return findText(dict, key->text);
}

// A missing key records an error, while a value of another type gives null with no error recorded
// here. Types must match exactly: asking for IP_INT does not accept an IP_REAL. Asking for IP_REF
// returns the reference itself, unresolved.
IPObj* ipDictGet(const IPDict* dict, const char* key, int wantedType) {
  if (!dict || !key) return nullptr;
  IPName* name = ipNameFromStr(key);
  if (!name) return nullptr;
  IPDictEntry* e = ipDictFindEntry(dict, name);
  if (!e) {
    IP_ERRF(KVO_ERR_MISSING_KEY, "/%s Missing from dictionary", key);
    return nullptr;
  }
  IPObj* v = &e->value;
  if (v->type == IP_REF && wantedType != IP_REF) {
    v = ipDocGetObj(dict->doc, v->u.ref);
    if (!v) return nullptr;
  }
  return v->type == wantedType ? v : nullptr;
}

// Has two kinds of failure: something that is not a dictionary or stream gives the null object,
// while a missing key gives a null pointer and an error. Callers must check the pointer before
// they look at the type.
IPObj* ipDictGetRequired(const IPObj* value, const IPName* key) {
  const IPDict* dict = nullptr;
  if (value && value->type == IP_DICT) dict = value->u.dict;
  if (value && value->type == IP_STREAM) dict = ipStreamGetDict(value->u.stream);
  if (!dict) return ipObjNull();
  IPDictEntry* e = ipDictFindEntry(dict, key);
  if (!e) {
    IP_ERRF(KVO_ERR_MISSING_KEY, "/%s missing from dictionary", ipNameGetStr(key));
    return nullptr;
  }
  if (e->value.type == IP_REF) return ipDocGetObj(dict->doc, e->value.u.ref);
  return &e->value;
}

// Accepts integers and reals alike, so the caller must look at the type before reading the value.
// Unlike ipDictGet, it records an error when the type is wrong.
IPObj* ipDictGetNumber(const IPDict* dict, const char* key) {
  if (!dict || !key) return nullptr;
  IPDictEntry* e = findText(dict, key);
  if (!e) {
    IP_ERRF(KVO_ERR_MISSING_KEY, "/%s Missing from dictionary", key);
    return nullptr;
  }
  IPObj* v = &e->value;
  if (v->type == IP_REF) {
    v = ipDocGetObj(dict->doc, v->u.ref);
    if (!v) return nullptr;
  }
  if (v->type == IP_INT || v->type == IP_REAL) return v;
  IP_ERRF(KVO_ERR_TYPE_CHECK, "/%s", key);
  return nullptr;
}

// Returns the bytes written without the closing zero, or -1 when there is no such string. Without
// a buffer it returns the full length, so a caller can measure first and allocate one more byte.
int32_t ipDictGetUTF8(const IPDict* dict, const char* key, char* buffer, size_t size) {
  IPObj* v = probe(dict, key);
  if (!v || v->type != IP_STRING) return -1;
  char* text = ipObjGetUTF8(v);
  if (!text) return -1;
  size_t n = strlen(text);
  if (buffer && size) {
    // Leaves room for the closing zero. For "abé" (4 bytes) and size 4, copy starts at 3, which
    // falls inside the é; the loop below backs up to 2 and the result is "ab".
    size_t copy = n < size - 1 ? n : size - 1;
    // Never cut inside a UTF-8 sequence.
    while (copy > 0 && copy < n && (static_cast<uint8_t>(text[copy]) & 0xC0) == 0x80) copy--;
    memcpy(buffer, text, copy);
    buffer[copy] = 0;
    n = copy;
  }
  free(text);
  return static_cast<int32_t>(n);
}

IPSTRING* ipObjDictGetString(const IPObj* value, const char* key) {
  if (!value || value->type != IP_DICT) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Not a dictionary");
    return nullptr;
  }
  IPObj* v = ipDictGet(value->u.dict, key, IP_STRING);
  return v ? v->u.string : nullptr;
}

IPDoc* ipDictGetDoc(const IPDict* dict) {
  if (!dict || !dict->doc) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "Badly formed dictionary");
    return nullptr;
  }
  return dict->doc;
}

uint32_t ipDictGetRef(const IPDict* dict) { return dict ? dict->ref : 0; }

int32_t ipDictGetCount(const IPDict* dict) { return dict ? dict->count : 0; }

// Entries come in the order of their key text, not in the order they were put.
IPDictEntry* ipDictFirstEntry(const IPDict* dict) {
  return dict && dict->count > 0 ? dict->order[0] : nullptr;
}

// Steps along the order array through the entry's slot; the closing null ends the loop, so no
// index or dictionary is needed.
IPDictEntry* ipDictNextEntry(const IPDictEntry* entry) {
  return entry && entry->slot ? entry->slot[1] : nullptr;
}

// ---- change ----

int ipDictPut(IPDict* dict, const IPName* key, const IPObj* value) {
  if (!dict || !value || !key) return 0;
  // Everything below works on this copy, so the caller's value stays unchanged even when a deep
  // copy replaces the payload.
  IPObj stored = *value;
  if (needsCopy(dict, value)) {
    // Copying comes before the dictionary is touched, so a failed copy leaves it as it was.
    if (int rc = ipDictCopyValueToDoc(dict->doc, value, &stored)) return rc;
  }
  bool found;
  int32_t at = lowerBound(dict, key->text, &found);
  if (!found) {
    IPDictEntry* e = static_cast<IPDictEntry*>(kvoChainAlloc(dict->arena, sizeof(IPDictEntry)));
    if (!e) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    // Keeps the interned text pointer, not a copy of the characters, so the key must come from an
    // interned name.
    e->key = key->text;
    e->value = stored;
    e->slot = nullptr;
    if (int rc = insertAt(dict, at, e)) return rc;
  } else {
    // Replaces the value inside the existing entry, so pointers to that entry stay valid and now
    // show the new value.
    dict->order[at]->value = stored;
  }
  if (resourceKey(key->text)) ipDocNoteResourceWrite(dict->doc);
  // An object whose content changes may no longer carry its old unique id, so the id is dropped.
  // Exceptions are operator markers such as KSUIDProtect, the id itself, the keep-ids setting,
  // dictionaries that are not indirect objects, and protected ones.
  if (stored.type != IP_OPERATOR && strcmp(key->text, "KSUID") != 0 && !ipGetKeepUIDs() && dict->ref &&
      !ipDictHasUIDProtect(dict)) {
    IPDictEntry* uid = findText(dict, "KSUID");
    if (uid) removeEntry(dict, uid);
  }
  return 0;
}

// If the value lies outside the object arena and dict inside it, ipDictPut stores a deep copy;
// later changes to value then do not reach dict.
int ipDictPutDict(IPDict* dict, const char* key, IPDict* value) {
  IPName* name = ipNameFromStr(key);
  if (!name) return kvoErrorCode();
  IPObj v;
  return ipDictPut(dict, name, ipObjSetDict(value, &v));
}

// Unlike ipDictPut, which quietly ignores a null dictionary, this reports a container of the wrong
// type.
int ipObjDictPut(const IPObj* dictValue, const IPName* key, const IPObj* value) {
  if (!dictValue || dictValue->type != IP_DICT) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Dictionary required for ipDictPutObj");
    return KVO_ERR_TYPE_CHECK;
  }
  return ipDictPut(dictValue->u.dict, key, value);
}

int ipDictSetDeviceGray(IPDict* dict) {
  IPName* key = ipNameFromStr("ColorSpace");
  IPObj v;
  if (!key || ipObjSetName("DeviceGray", &v)->type != IP_NAME) return kvoErrorCode();
  return ipDictPut(dict, key, &v);
}

int ipDictSetDate(IPDict* dict, const char* key) {
  if (!dict) return 0;
  IPName* name = ipNameFromStr(key);
  if (!name) return kvoErrorCode();
  char date[64];
  snprintf(date, sizeof(date), "%s", kvoPDFDateNow());
  // Made in the object arena from the start, so a put into a dictionary there need not copy the
  // string again.
  IPSTRING* s = ipStringCreate(ipDocGetObjArena(dict->doc), date, static_cast<uint32_t>(strlen(date)));
  if (!s) return kvoErrorCode();
  IPObj v;
  return ipDictPut(dict, name, ipObjSetString(s, &v));
}

int ipDictSetModDate(IPDict* dict) { return ipDictSetDate(dict, "ModDate"); }

int ipDictSetCreationDate(IPDict* dict) { return ipDictSetDate(dict, "CreationDate"); }

// Returns 1 when an entry was removed and 0 when there was none; a missing key is not an error.
int ipDictRemove(IPDict* dict, const IPName* key) {
  IPDictEntry* e = ipDictFindEntry(dict, key);
  if (!e) return 0;
  removeEntry(dict, e);
  return 1;
}

void ipDictClear(IPDict* dict) {
  if (!dict) return;
  if (dict->count > 0) ipDocNoteResourceWrite(dict->doc);
  // Entries a caller still holds must stop leading into the order array, which later puts will
  // fill again.
  for (int32_t i = 0; i < dict->count; i++) dict->order[i]->slot = nullptr;
  dict->count = 0;
  // Restores the closing null at the front. The array and its capacity are kept for reuse, and the
  // old entries stay in the arena.
  if (dict->order) dict->order[0] = nullptr;
}

void ipDictSetRef(IPDict* dict, uint32_t ref) {
  if (!dict) return;
  // Must be set before the id is asked for: ipDictGetUID reports no id while ref is 0.
  dict->ref = ref;
  char id[IP_UID_XREF_LENGTH + 1];
  if (ipDictEnsureUID(id, sizeof(id), dict)) {
    // This one code is not treated as a failure, so it is cleared before a later check can mistake
    // it for one.
    if (ipXRefSetUid(dict->doc, ref, id) == KVO_ERR_NOT_AVAILABLE) kvoClearError();
  }
}

// ---- unique ids ----

int ipDictGetUID(char* buffer, size_t size, const IPDict* dict) {
  // Emptied first, so the buffer holds a valid string on every return. A result of 1 means an id
  // exists, even if it was cut to fit or no buffer was given.
  if (buffer && size) buffer[0] = 0;
  if (!dict || !dict->ref) return 0;
  IPDictEntry* e = findText(dict, "KSUID");
  if (!e) return 0;
  if (e->value.type == IP_STRING && e->value.u.string) {
    const IPSTRING* s = e->value.u.string;
    if (buffer && size) {
      size_t n = s->length < size - 1 ? s->length : size - 1;
      memcpy(buffer, s->bytes, n);
      buffer[n] = 0;
    }
    return 1;
  }
  // An id stored as an integer is handed out as decimal text, so callers deal with strings only.
  if (e->value.type == IP_INT) {
    if (buffer && size) snprintf(buffer, size, "%d", e->value.u.i);
    return 1;
  }
  return 0;
}

int ipDictEnsureUID(char* buffer, size_t size, IPDict* dict) {
  if (buffer && size) buffer[0] = 0;
  if (!dict || !ipGetAssignUIDs()) return 0;
  // An existing id is returned whatever the dictionary's Type; the list of types below limits only
  // the making of new ones.
  if (ipDictGetUID(buffer, size, dict)) return 1;
  static const char* const kTypes[] = {"Font", "FontDescriptor", "Encoding", "Metadata", "XObject"};
  // Uses probe because many dictionaries have no Type, and that must not leave an error behind.
  IPObj* type = probe(dict, "Type");
  if (!type || type->type != IP_NAME) return 0;
  bool wanted = false;
  for (const char* t : kTypes) wanted = wanted || strcmp(type->u.name->text, t) == 0;
  if (!wanted) return 0;
  char id[IP_UID_NEW_LENGTH + 1];
  if (kvoRandomName(id, sizeof(id)) != 0) return 0;
  IPSTRING* s = ipStringCreate(ipDocGetObjArena(dict->doc), id, IP_UID_NEW_LENGTH);
  IPName* key = ipNameFromStr("KSUID");
  IPObj v;
  // Putting KSUID is exempt from the id removal in ipDictPut, so the new id survives its own put.
  if (!s || !key || ipDictPut(dict, key, ipObjSetString(s, &v)) != 0) {
    IP_TRACE("Unable to put KSUID");
    return 0;
  }
  if (buffer && size) {
    size_t n = IP_UID_NEW_LENGTH < size - 1 ? IP_UID_NEW_LENGTH : size - 1;
    memcpy(buffer, id, n);
    buffer[n] = 0;
  }
  return 1;
}

int ipDictSetUID(IPDict* dict, const char* text) {
  if (!dict || !text) return 0;
  char current[IP_UID_NEW_LENGTH + 8];
  // An unchanged id is not written again, which spares the arena a new string, as old ones are
  // never freed singly.
  if (ipDictGetUID(current, sizeof(current), dict) && strcmp(current, text) == 0) return 0;
  IPSTRING* s = ipStringCreate(ipDocGetObjArena(dict->doc), text, static_cast<uint32_t>(strlen(text)));
  IPName* key = ipNameFromStr("KSUID");
  if (!s || !key) return kvoErrorCode();
  IPObj v;
  return ipDictPut(dict, key, ipObjSetString(s, &v));
}

int ipDictProtectUID(IPDict* dict) {
  IPName* key = ipNameFromStr("KSUIDProtect");
  if (!key) return kvoErrorCode();
  IPObj marker;
  // An operator is stored because ipDictPut does not count it as a change of content, so
  // protecting a dictionary does not drop the id it is meant to keep.
  marker.type = IP_OPERATOR;
  marker.u.pos = 0;
  return ipDictPut(dict, key, &marker);
}

int ipDictHasUIDProtect(const IPDict* dict) {
  IPDictEntry* e = findText(dict, "KSUIDProtect");
  // The type is checked as well: a KSUIDProtect entry holding any other kind of value gives no
  // protection.
  return e && e->value.type == IP_OPERATOR ? 1 : 0;
}

// ---- enumeration, comparison and copies ----

int ipDictEnumContents(IPDict* dict, IPDictEnumFn fn, void* userData) {
  if (!dict || !fn || dict->count <= 0) return 0;
  struct Item {
    const char* key;
    IPObj value;
  };
  size_t bytes = sizeof(Item) * static_cast<size_t>(dict->count);
  Item* items = static_cast<Item*>(kvoMalloc(bytes, "ipDictEnumContents array"));
  if (!items) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  int32_t n = 0;
  for (IPDictEntry* e = ipDictFirstEntry(dict); e && n < dict->count; e = ipDictNextEntry(e)) {
    items[n].key = e->key;
    items[n].value = e->value;
    n++;
  }
  int result = 0;
  for (int32_t i = 0; i < n && !result; i++) result = fn(items[i].key, &items[i].value, userData);
  free(items);
  return result;
}

namespace {
// Carries the document through ipDictEnumContents' single user pointer, next to the caller's own
// record.
struct Resolved {
  IPDoc* doc;
  IPDictEnumRecord* record;
};
int resolveThenCall(const char* key, IPObj* value, void* userData) {
  Resolved* r = static_cast<Resolved*>(userData);
  IPObj* v = value;
  if (v->type == IP_REF) {
    v = ipDocGetObj(r->doc, v->u.ref);
    // An unresolvable reference reaches the caller as the null object, so its function need not
    // check for a null pointer.
    if (!v) v = ipObjNull();
  }
  return r->record->fn(key, v, r->record->userData);
}
}  // namespace

int ipDictEnumResolved(const IPObj* value, IPDictEnumRecord* record) {
  if (!value || value->type != IP_DICT || !record || !record->fn) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Not a dictionary");
    return KVO_ERR_TYPE_CHECK;
  }
  Resolved r{value->u.dict->doc, record};
  return ipDictEnumContents(value->u.dict, resolveThenCall, &r);
}

int ipDictWalk(IPDoc* doc, IPDict* dict, IPDictWalkFn fn, void* userData) {
  if (!doc || !dict || !fn) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "Invalid dictionary");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  Walk w;
  w.doc = doc;
  w.fn = fn;
  w.userData = userData;
  // Without this, a reference back to the starting dictionary, such as a child's Parent, would
  // visit it a second time.
  if (dict->ref) w.seen.add(dict->ref);
  int rc = walkDict(&w, dict, 0);
  if (!rc) return 0;
  // A stop asked for by the function gives the current error code (its own result when it
  // recorded none, so that a stop never reads as success).
  return kvoErrorCode() ? kvoErrorCode() : rc;
}

// Returns 0 for equal and 1 for different, like strcmp and unlike ipObjEqual. Keys are unique
// within a dictionary, so equal counts and every key of a found in b are enough.
int ipDictEqual(const IPDict* a, const IPDict* b) {
  if (a == b) return 0;
  if (!a || !b || a->count != b->count) return 1;
  for (IPDictEntry* e = ipDictFirstEntry(a); e; e = ipDictNextEntry(e)) {
    IPDictEntry* f = findText(b, e->key);
    if (!f || !ipObjEqual(&e->value, &f->value)) {
      IP_ERR(KVO_ERR_MISMATCH, "dicts differ");
      // The difference is an answer, not a failure, so no error is left pending.
      kvoClearError();
      return 1;
    }
  }
  return 0;
}

// Keys already in target are replaced and its other entries kept. Values are copied shallowly
// unless ipDictPut has to bring them into the target's arena.
int ipDictCopyEntries(IPDict* target, const IPDict* source) {
  if (!target || !source) return 0;
  for (IPDictEntry* e = ipDictFirstEntry(source); e; e = ipDictNextEntry(e)) {
    if (strcmp(e->key, "KSUID") == 0) continue;
    IPName* key = ipNameFromStr(e->key);
    if (!key) return kvoErrorCode();
    const IPObj v = e->value;
    if (int rc = ipDictPut(target, key, &v)) return rc;
  }
  return 0;
}

// Always copies in depth, even values already in the document. References keep their object
// numbers, so for another document the caller has to see to them.
int ipDictCopyEntriesToDoc(IPDoc* targetDoc, IPDict* target, const IPDict* source) {
  if (!targetDoc || !target || !source) return 0;
  return copyEntriesToDoc(targetDoc, target, source, 0);
}

int ipDictMergeEntries(IPDoc* doc, IPDict* target, const IPDict* source) {
  if (!target || !source) return 0;
  return mergeEntries(doc, target, source, 0);
}

int ipDictCopyValueToDoc(IPDoc* doc, const IPObj* value, IPObj* out) {
  if (!value || !out) return 0;
  return copyValueToDoc(doc, value, out, 0);
}

void ipDictDump(const IPDict* dict, int depth) {
  (void)dict;
  (void)depth;
  IP_TRACE("%sDictionary %d keys (%d %d Obj) 0x%lx", "", 0, 0, 0, 0ul);
}

// Writes each key and value followed by a space, without the enclosing << and >>, which are left
// to the caller. A failure can leave part of the entries in the file.
int ipDictWriteText(FILE* file, const IPDict* dict) {
  if (!file || !dict) return 0;
  for (IPDictEntry* e = ipDictFirstEntry(dict); e; e = ipDictNextEntry(e)) {
    if (strcmp(e->key, "TagName") == 0) continue;
    IPName* key = ipNameFromStr(e->key);
    if (!key) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    char name[3 * 255 + 2];
    ipFormatName(key, name);
    uint32_t length = 0;
    uint8_t* text = ipObjSerialiseToMem(dict->doc, &e->value, &length);
    if (!text) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    bool ok = fputs(name, file) >= 0 && fputc(' ', file) != EOF && fwrite(text, 1, length, file) == length &&
              fputc(' ', file) != EOF;
    // Freed before the result is checked, so the error return does not leak the serialised text.
    free(text);
    if (!ok) {
      IP_ERR(KVO_ERR_WRITE, "ipDictWriteText");
      return KVO_ERR_WRITE;
    }
  }
  return 0;
}

void ipDocFreeLockList(IPLockLink* list) {
  while (list) {
    // Read before the link is freed, as the link cannot be touched afterwards.
    IPLockLink* next = list->next;
    kvoLockDestroy(list->lock);
    free(list);
    list = next;
  }
}

// ---- operators ----

int ipOpDictBegin(IPParseContext* ctx) {
  // dictTop is the index of the top dictionary and negative when the stack is empty, so dictTop +
  // 1 is the slot about to be used.
  if (ctx->dictTop + 1 >= IP_DICTSTACK_SIZE) {
    IP_ERR(KVO_ERR_STACK_OVERFLOW, "Dictionary stack");
    return KVO_ERR_STACK_OVERFLOW;
  }
  IPDict* d = ipDictCreateInPool(ctx->doc, ctx->arena);
  if (!d) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  if (int rc = ipParseContextDictPush(ctx, d)) return rc;
  ctx->dictMarkSeq++;
  IPObj mark;
  mark.type = IP_DICT_MARK;
  mark.u.pos = 0;
  // The mark carries its nesting number so that ipOpDictEnd can tell its own mark from another's.
  // If the count starts at 0, "<< <<" leaves marks 1 and 2; the first ">>" expects 2 and lowers
  // the count to 1 for the next.
  mark.u.i = ctx->dictMarkSeq;
  return ipParseContextPush(ctx, &mark);
}

int ipOpDictEnd(IPParseContext* ctx) {
  if (ctx->dictTop < 0) {
    IP_ERR(KVO_ERR_SYNTAX, "No corresponding '<<' for '>>'");
    return KVO_ERR_SYNTAX;
  }
  // Searches down from the top of the operand stack for the nearest mark; n becomes the number of
  // operands above it, or the whole stack when there is none.
  int32_t count = ipParseContextCount(ctx);
  int32_t n = count;
  bool haveMark = false;
  for (int32_t depth = 0; depth < count; depth++) {
    const IPObj* v = &ctx->ops[ctx->opsTop - depth];
    if (v->type == IP_DICT_MARK) {
      if (v->u.i != ctx->dictMarkSeq) {
        IP_ERRF(KVO_ERR_UNMATCHED_MARK, "Expected dictionary mark not on stack (%d != %d)", v->u.i,
                ctx->dictMarkSeq);
        return KVO_ERR_UNMATCHED_MARK;
      }
      n = depth;
      haveMark = true;
      break;
    }
  }
  // A stray ">>" in an object's definition (damaged syntax after its value) is passed over:
  // the value read is kept.
  if (!haveMark && ipParseDefiningObject(ctx)) return 0;
  IPDict* dict = ctx->dictStack[ctx->dictTop];
  bool odd = (n & 1) != 0;
  if (!odd) {
    // Makes room for n / 2 pairs at once, which gives a parsed dictionary its exact size.
    if (int rc = reserve(dict, static_cast<int64_t>(dict->count) + n / 2)) return rc;
    // Goes from the deepest operand upwards in steps of two. With n = 4, i is 3 and then 1: keys
    // lie 3 and 1 below the top, their values 2 and 0 below. A repeated key therefore keeps the
    // value written last.
    for (int32_t i = n - 1; i > 0; i -= 2) {
      const IPObj* key = &ctx->ops[ctx->opsTop - i];
      if (key->type != IP_NAME) {
        IP_ERR(KVO_ERR_SYNTAX, "Dictionary key not a name");
        return KVO_ERR_SYNTAX;
      }
      const IPObj value = ctx->ops[ctx->opsTop - i + 1];
      if (int rc = ipDictPut(dict, key->u.name, &value)) return rc;
    }
  }
  // Operands, mark and dictionary are taken off before an odd count is reported, so both stacks
  // are balanced again when that error returns.
  ctx->opsTop -= n + (haveMark ? 1 : 0);
  ipParseContextDictPop(ctx);
  ctx->dictMarkSeq--;
  if (odd) {
    IP_ERR(KVO_ERR_SYNTAX, "Missing value from dictionary");
    return KVO_ERR_SYNTAX;
  }
  IPObj v;
  // The finished dictionary becomes an ordinary operand, ready to serve as a value in an enclosing
  // dictionary or array.
  return ipParseContextPush(ctx, ipObjSetDict(dict, &v));
}

int ipOpKnown(IPParseContext* ctx) {
  IPObj key, container;
  // The key is on top and the container below it, so they come off in that order.
  if (int rc = ipPopInto(ctx, &key)) return rc;
  if (int rc = ipPopInto(ctx, &container)) return rc;
  if (key.type != IP_NAME) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Key must be a name");
    return KVO_ERR_TYPE_CHECK;
  }
  IPDict* d = dictOperand(&container);
  // A container that is not a dictionary gives false, not an error; only a key that is not a name
  // is refused.
  return ipPushBool(ctx, d && ipDictFindEntry(d, key.u.name) ? 1 : 0);
}

int ipOpUserDict(IPParseContext* ctx) {
  if (ctx->dictTop < 0) {
    IP_ERR(KVO_ERR_STACK_UNDERFLOW, "Dict stack");
    return KVO_ERR_STACK_UNDERFLOW;
  }
  // Index 0 is the bottom of the stack, the first dictionary opened; ipOpCurrentDict takes the top
  // one instead. Both push the dictionary itself, not a copy, and leave it on the dictionary
  // stack.
  IPObj v;
  return ipParseContextPush(ctx, ipObjSetDict(ctx->dictStack[0], &v));
}

int ipOpCurrentDict(IPParseContext* ctx) {
  if (ctx->dictTop < 0) {
    IP_ERR(KVO_ERR_STACK_UNDERFLOW, "Dict stack");
    return KVO_ERR_STACK_UNDERFLOW;
  }
  IPObj v;
  return ipParseContextPush(ctx, ipObjSetDict(ctx->dictStack[ctx->dictTop], &v));
}
