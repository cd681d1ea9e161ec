// IPDict: a PDF dictionary of (name, value) entries kept in key order, owned by a document and
// allocated in an arena; entries are never freed one by one and never move, so an entry
// pointer stays valid while other keys are put or removed (a removed entry has no next one). Putting
// a dictionary, string or array that lies outside the dictionary's arena into a dictionary of
// the document's object arena copies it into the document first. The private key "KSUID"
// (a unique id of indirect dictionaries) is dropped by the first change unless "KSUIDProtect"
// is present or the keep-ids switch is on. Missing keys record 34, wrong types 35; code that
// probes optional keys acts on the null result and ignores the recorded error.
#pragma once
#include <cstdio>
#include <cstdint>
#include <cstddef>

#include "global/rbtree.h"
#include "ipd/ipfobject.h"

struct IPDoc;
struct IPSTRING;
struct IPParseContext;
struct IPArray;
struct KVOChain;
struct KVOLock;

struct IPDictEntry;

struct IPDict {
  IPDoc* doc;
  KVOChain* arena;
  IPDictEntry** order;  // the entries in key order, then a null; capacity + 1 slots (or null)
  int32_t count;
  int32_t capacity;
  uint32_t ref;
};

struct IPDictEntry {
  const char* key;     // the text of the key's interned name
  IPObj value;
  IPDictEntry** slot;  // where the entry stands in its dictionary's order; null once removed
};

// Length of a unique id text kept in the cross-reference table.
constexpr int IP_UID_XREF_LENGTH = 19;
// Length of a new unique id.
constexpr int IP_UID_NEW_LENGTH = 20;

// ---- creation ----
IPDict* ipDictCreate(IPDoc* doc);
IPDict* ipDictCreateInPool(IPDoc* doc, KVOChain* arena);
// A new dictionary registered as a new indirect object of the document; null on failure.
IPDict* ipDocNewDictObj(IPDoc* doc);
IPDict* ipDocAddDictObj(IPDoc* doc, IPDict* dict);
// A copy (same document and arena) of all entries except "KSUID".
IPDict* ipDictDup(IPDict* dict);
// From alternating names and values; a non-name key records 12 "Cannot convert array to
// dict" and the dictionary built so far is returned.
IPDict* ipDictFromArray(IPDoc* doc, IPArray* array);

// ---- lookup ----
IPDictEntry* ipDictFindEntry(const IPDict* dict, const IPName* key);
// The value of the key when it has the wanted type (references resolved unless type 10 is
// wanted); a missing key records 34 "/%s Missing from dictionary".
IPObj* ipDictGet(const IPDict* dict, const char* key, int wantedType);
// The value of a key of a dictionary or stream value, references resolved; other values give
// the shared null value; a missing key records 34 "/%s missing from dictionary" and gives null.
IPObj* ipDictGetRequired(const IPObj* value, const IPName* key);
// A number value: 34 for a missing key, 35 "/%s" for another type (null then).
IPObj* ipDictGetNumber(const IPDict* dict, const char* key);
// A string value as UTF-8 copied into buffer (which holds size bytes); its length, or -1.
int32_t ipDictGetUTF8(const IPDict* dict, const char* key, char* buffer, size_t size);
// The string value of a key of a dictionary value; 35 "Not a dictionary" for another value.
IPSTRING* ipObjDictGetString(const IPObj* value, const char* key);
// The owning document; 3 "Badly formed dictionary" when it has none.
IPDoc* ipDictGetDoc(const IPDict* dict);
uint32_t ipDictGetRef(const IPDict* dict);
int32_t ipDictGetCount(const IPDict* dict);
IPDictEntry* ipDictFirstEntry(const IPDict* dict);
IPDictEntry* ipDictNextEntry(const IPDictEntry* entry);

// ---- change ----
// 0, or the current code when an entry cannot be allocated or the value copied.
int ipDictPut(IPDict* dict, const IPName* key, const IPObj* value);
int ipDictPutDict(IPDict* dict, const char* key, IPDict* value);
// 35 "Dictionary required for ipDictPutObj" for a non-dictionary.
int ipObjDictPut(const IPObj* dictValue, const IPName* key, const IPObj* value);
int ipDictSetDeviceGray(IPDict* dict);
// The current PDF date as a string under the key.
int ipDictSetDate(IPDict* dict, const char* key);
int ipDictSetModDate(IPDict* dict);
int ipDictSetCreationDate(IPDict* dict);
// True when an entry was removed.
int ipDictRemove(IPDict* dict, const IPName* key);
void ipDictClear(IPDict* dict);
// Records the reference and copies a new unique id (when one is made) into the cross-reference.
void ipDictSetRef(IPDict* dict, uint32_t ref);

// ---- unique ids ----
// The id of an indirect dictionary in buffer (string copied up to size - 1 bytes, or an
// integer as "%d"); false when it has none. The buffer is emptied first.
int ipDictGetUID(char* buffer, size_t size, const IPDict* dict);
// While the assign-ids switch is on: the existing id, or a new 20-character id for dictionaries
// of Type Font, FontDescriptor, Encoding, Metadata or XObject. False when none.
int ipDictEnsureUID(char* buffer, size_t size, IPDict* dict);
int ipDictSetUID(IPDict* dict, const char* text);
int ipDictProtectUID(IPDict* dict);
int ipDictHasUIDProtect(const IPDict* dict);

// ---- enumeration, comparison and copies ----
typedef int (*IPDictEnumFn)(const char* key, IPObj* value, void* userData);
// Calls fn on a snapshot of the entries in key order; the first nonzero result stops the walk
// and is returned (4 when the snapshot cannot be made).
int ipDictEnumContents(IPDict* dict, IPDictEnumFn fn, void* userData);
struct IPDictEnumRecord {
  IPDictEnumFn fn;
  void* userData;
};
// The same over a dictionary value with references resolved before each call.
int ipDictEnumResolved(const IPObj* value, IPDictEnumRecord* record);
typedef int (*IPDictWalkFn)(IPDict* dict, void* userData);
// Calls fn on the dictionary and on every dictionary reachable from it (references resolved,
// stream dictionaries, arrays); each indirect object is visited once. A nonzero result stops
// the walk and gives the current error code. 3 "Invalid dictionary" for null arguments, 28
// beyond IP_MAX_NESTING.
int ipDictWalk(IPDoc* doc, IPDict* dict, IPDictWalkFn fn, void* userData);
// 0 when equal (same dictionary, both null, or the same keys with ipObjEqual values); else 1.
int ipDictEqual(const IPDict* a, const IPDict* b);
int ipDictCopyEntries(IPDict* target, const IPDict* source);
// Deep copy of the entries (except "KSUID") into a dictionary of another document.
int ipDictCopyEntriesToDoc(IPDoc* targetDoc, IPDict* target, const IPDict* source);
int ipDictMergeEntries(IPDoc* doc, IPDict* target, const IPDict* source);
// Deep copy of a value into the document's object arena (dictionaries, strings with their
// hexadecimal flag, and arrays made anew; other values copied as they are): the copy that the
// put rule of dictionaries and arrays makes. 0, 4, or 28 beyond IP_MAX_NESTING.
int ipDictCopyValueToDoc(IPDoc* doc, const IPObj* value, IPObj* out);
void ipDictDump(const IPDict* dict, int depth);
// Writes the entries in key order, each but "TagName" as its name in PDF syntax, a space, the
// value's PDF text and a space (a reference as "n g R"). 0; 4 when a value cannot be turned
// into text; 22 when the file refuses the bytes. Null arguments write nothing.
int ipDictWriteText(FILE* file, const IPDict* dict);

struct IPLockLink {
  KVOLock* lock;
  IPLockLink* next;
};
// Destroys each link's lock and frees the links.
void ipDocFreeLockList(IPLockLink* list);

// ---- operators ----
int ipOpDictBegin(IPParseContext* ctx);    // "<<"
int ipOpDictEnd(IPParseContext* ctx);      // ">>"
int ipOpKnown(IPParseContext* ctx);        // "known"
int ipOpUserDict(IPParseContext* ctx);     // "userdict", "systemdict", "FontDirectory"
int ipOpCurrentDict(IPParseContext* ctx);  // "currentdict", "currentdic"
