// IPObjArray: the table of a document's indirect objects, sorted by packed reference (compared
// as signed 32-bit values), each item holding a written mark and the loaded value (an IPObj in
// the document's object arena) or null while not loaded. Lookups by reference take constant
// time through an index; objects the loads define are appended and the table is put in order
// again when a position is asked for (ipObjArrayFind, ipDocFindLoadedObj, ipObjArrayItem,
// ipObjArrayCount), so positions are those of the sorted table. Objects are loaded lazily from the
// file through the cross-reference table and the interpreter; a failed load of an object the
// table says exists rebuilds the cross-reference once. The keywords "obj", "endobj" and "R"
// live here. A document and its table are used by one thread at a time.
#pragma once
#include <cstdint>

#include "ipd/ipfobject.h"
#include "ipd/ipposindex.h"

struct IPDoc;
struct KVOBuffer;
struct KVOChain;

// Room for the objects whose loads are in progress (at least the load nesting bound).
constexpr int32_t IP_OBJ_LOADS_MAX = 32;

struct IPObjItem {
  uint32_t ref;
  uint8_t written;
  IPObj* value;  // null: known but not loaded
};

struct IPObjArray {
  IPObjItem* items;
  int32_t count;
  KVOBuffer* buffer;
  int32_t capacity;
  KVOBuffer* journal;  // while set: the reference of every object defined is appended (4 bytes)
  uint32_t loading[IP_OBJ_LOADS_MAX];  // the objects whose loads are in progress, outermost first
  int32_t loadingCount;
  int32_t sorted;      // items [0, sorted) are in order; the rest were appended since
  IPPosIndex index;    // item position by packed reference (size 0: search the items)
  // Counts the changes that can give a page other Resources, Font or XObject dictionaries: puts
  // and removals under those keys in any of the document's dictionaries, objects replaced or
  // let go (a reading of the pages' resources taken at another count is stale).
  uint32_t resourceWrites;
};

// An empty table (tag "Named Object Array"); null when memory runs out.
IPObjArray* ipObjArrayCreate(void);
// Frees the feeds of the document's loaded streams, then the table.
void ipObjArrayFree(IPDoc* doc);
// Position of the reference; -1 when absent, or with insert set a new item at its sorted
// place (reference set, value null). A document without a table gives -1, a null one 0.
int32_t ipObjArrayFind(IPDoc* doc, uint32_t objNum, uint32_t gen, int insert);
// The loaded value, loading it first when needed; null when it cannot be had.
IPObj* ipDocGetObj(IPDoc* doc, uint32_t ref);
// Loads the object into the arena through the interpreter. Null when it is free, missing or
// unreadable (15 "Object does not exist [%d %d]" or "Error finding object [%d %d]"), or when
// its load is already in progress (a stream whose Length refers to the stream itself: 28).
// Whatever a damaged object leaves open in the interpreter (an unclosed dictionary, operands)
// is dropped when the load ends, since it lives in the load's arena.
IPObj* ipDocLoadObj(IPDoc* doc, uint32_t ref, KVOChain* arena);
// The document's count of resource changes (IPObjArray::resourceWrites; 0 without a table),
// and one more such change.
uint32_t ipDocResourceWrites(const IPDoc* doc);
void ipDocNoteResourceWrite(IPDoc* doc);
// Stores the value under a new object number; the stored copy, or null.
IPObj* ipDocAddObj(IPDoc* doc, const IPObj* value, uint32_t* ref);
// Stores a copy of the value in the document's object arena under the reference. 0 or code.
int ipDocAddObjAt(IPDoc* doc, uint32_t objNum, uint32_t gen, const IPObj* value);
// Position of a loaded item, or -1.
int32_t ipDocFindLoadedObj(IPDoc* doc, uint32_t ref);
// The loaded item itself, or null (as ipDocFindLoadedObj, without putting the table in order).
IPObjItem* ipDocFindLoadedItem(IPDoc* doc, uint32_t ref);
void ipDocForgetObj(IPDoc* doc, uint32_t ref);
// Starts recording, into the buffer, the reference of every object defined from now on
// (loads pull in further objects: a stream's Length, an object stream, or whatever object a
// damaged offset leads to); null stops. Returns the buffer recorded into before.
KVOBuffer* ipDocRecordDefinitions(IPDoc* doc, KVOBuffer* journal);
// Whether a loaded value's data (a dictionary, array, string, or a stream's dictionary) lies
// in the arena.
int ipObjValueInArena(const IPObj* value, KVOChain* arena);
// Drops the loaded value (freeing a stream's feeds); -1 when not in the table.
int ipDocUnloadObj(IPDoc* doc, uint32_t ref);
int ipDocIsObjWritten(IPDoc* doc, uint32_t ref);
void ipDocSetObjWritten(IPDoc* doc, uint32_t ref, uint8_t mark);
void ipDocClearWrittenFlags(IPDoc* doc);
IPObjItem* ipObjArrayItem(IPObjArray* table, int32_t position);
int32_t ipObjArrayCount(const IPObjArray* table);
// False for dictionaries, arrays, references and streams; true otherwise and for null.
int ipObjIsDirectKind(const IPObj* value);

// ---- keywords ----
int ipOpRef(IPParseContext* ctx);     // "R"
int ipOpObj(IPParseContext* ctx);     // "obj"
int ipOpEndObj(IPParseContext* ctx);  // "endobj"
