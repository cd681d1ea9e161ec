// IPArray: a PDF array of IPObj values with count and capacity, also the body of a procedure
// (type 135) with the cursor of the next item to run. Item storage comes from the array's
// arena (grown storage leaves the old block in the arena) or from the heap when it has none.
// Composite items follow the dictionary's copy rule. Index errors record 19, type errors 35,
// a wrong array mark 33, allocation failures 4.
#pragma once
#include <cstdint>

#include "ipd/ipfobject.h"

struct IPDoc;
struct IPMatrix;
struct KVOChain;

struct IPArray {
  IPDoc* doc;
  KVOChain* arena;  // null: items on the heap
  uint32_t ref;
  int32_t count;
  int32_t capacity;
  int32_t cursor;
  IPObj* items;
};

// n null items (count = capacity = n) in the arena of the document's parse context; null on
// failure (19 for a negative n).
IPArray* ipArrayCreate(IPDoc* doc, int32_t n);
IPArray* ipArrayCreateInPool(IPDoc* doc, int32_t n, KVOChain* arena);
int32_t ipArrayGetCount(const IPArray* array);
// The item, a reference resolved through the document (null when it cannot be loaded);
// 19 "Array index '%d'" outside 0..count-1.
IPObj* ipArrayGet(const IPArray* array, int32_t index);
// The item exactly as stored (no resolution), or null outside 0..count-1 (19).
IPObj* ipArrayGetRaw(const IPArray* array, int32_t index);
// Stores at an index within the capacity (the count is unchanged). 0, 19, or the copy's code.
int ipArrayPut(IPArray* array, int32_t index, const IPObj* value);
// Appends, growing by the capacity (4 when empty). 0 or the growth's code.
int ipArrayAppend(IPArray* array, const IPObj* value);
// Moves the items from the index up by one slot and puts the value there; the count is not
// changed (the last counted item moves just past it). Grows by one slot when full.
int ipArrayInsert(IPArray* array, int32_t index, const IPObj* value);
// Removes an item below the count; 19 "array delete" otherwise (negative indexes too).
int ipArrayDelete(IPArray* array, int32_t index);
// Raises the capacity by n. 0, 4, or 28 when the size overflows.
int ipArrayGrow(IPArray* array, int32_t n);
void ipArrayClear(IPArray* array);
// The index of the first item equal to the value, or -1.
int32_t ipArrayFind(const IPArray* array, const IPObj* value);
// The count of an array value (the error slot cleared first); 35 "Not an array" and 0 else.
int32_t ipObjGetArrayLen(const IPObj* value);
// ipArrayGet of the value's array, or the shared null value.
IPObj* ipArrayObjGetItem(const IPObj* value, int32_t index);
// Items 0-5 into the matrix; nonzero when any was not a number or missing.
int ipArrayGetMatrix(IPMatrix* matrix, const IPArray* array);
void ipArrayDump(const IPArray* array);
// Skips the OtherSubrs procedures of a Type 1 program in the stream being interpreted.
int ipArraySkipOtherSubrs(IPParseContext* ctx);

// ---- operators ----
int ipOpArrayBegin(IPParseContext* ctx);  // "["
int ipOpArrayEnd(IPParseContext* ctx);    // "]"
int ipOpProcBegin(IPParseContext* ctx);   // "{"
int ipOpProcEnd(IPParseContext* ctx);     // "}"
int ipOpArray(IPParseContext* ctx);       // "array"
int ipOpGet(IPParseContext* ctx);         // "get"
int ipOpPut(IPParseContext* ctx);         // "put"
