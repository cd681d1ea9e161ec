// Arrays and procedures: a record with count, capacity and cursor and contiguous IPObj items
// taken from the array's arena (or the heap when it has none; growth then frees the old block,
// while in an arena the old block stays until the arena goes). Indexes are checked against
// the count or capacity before every access; sizes are overflow-checked. The array-mark
// number never goes below 0 and "[" refuses more than IP_MAX_ARRAY_NESTING open arrays, so a
// parsed value never nests deeper than the recursive walks allow. Per thread: no locks.
#include "ipd/ipfarray.h"

#include <cstdlib>
#include <cstring>

#include "global/kvoChainBuff.h"
#include "global/kvoPoison.h"
#include "global/kvoMalloc.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipopsupport.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipservices.h"
#include "ipd/iputils.h"

namespace {

// Storage for n items, uninitialised, so callers clear or fill each slot before use. A zero length
// still gets room for one item, so a null return means failure and not an empty array.
IPObj* allocItems(KVOChain* arena, int32_t n) {
  size_t bytes;
  if (n < 0 || !kvoSizeMul(static_cast<size_t>(n), sizeof(IPObj), &bytes)) {
    IP_ERR(KVO_ERR_LIMIT, "Array too large");
    return nullptr;
  }
  if (bytes == 0) bytes = sizeof(IPObj);
  void* p = arena ? kvoChainAlloc(arena, bytes) : kvoMalloc(bytes, "IPArray items");
  return static_cast<IPObj*>(p);
}

// Half-open range: slot "to" is not touched. Clearing counts 0 to 3 in a fresh array of 3 sets
// slots 0, 1 and 2.
void clearItems(IPObj* items, int32_t from, int32_t to) {
  for (int32_t i = from; i < to; i++) {
    items[i].type = IP_NULL;
    items[i].u.pos = 0;
  }
}

// Copies a composite value into the document when the array lives in its object arena and
// the value does not (the same rule as dictionary entries).
int storeValue(IPArray* array, int32_t index, const IPObj* value) {
  // The slot is written only after a needed copy has succeeded, so a failed copy leaves the old
  // item in place. An array on the heap or in another arena keeps the caller's pointer as it is.
  IPObj stored = *value;
  bool composite = value->type == IP_DICT || value->type == IP_STRING || value->type == IP_ARRAY;
  if (composite && value->u.ptr && array->doc && array->arena &&
      array->arena == ipDocGetObjArena(array->doc) && !kvoChainContains(array->arena, value->u.ptr)) {
    if (int rc = ipDictCopyValueToDoc(array->doc, value, &stored)) return rc;
  }
  array->items[index] = stored;
  return 0;
}

// Index of the topmost array mark, the number of operands above it in *n; -1 without one.
int32_t findArrayMark(IPParseContext* ctx, int32_t* n) {
  // opsTop is the index of the top operand itself, not one past it. With opsTop 5 and the mark at
  // ops[3], depth 2 matches: *n is 2 and the result is 3.
  int32_t count = ipParseContextCount(ctx);
  for (int32_t depth = 0; depth < count; depth++) {
    if (ctx->ops[ctx->opsTop - depth].type == IP_ARRAY_MARK) {
      *n = depth;
      return ctx->opsTop - depth;
    }
  }
  *n = count;
  return -1;
}

int pushArrayMark(IPParseContext* ctx) {
  if (ctx->arrayMarkNum >= IP_MAX_ARRAY_NESTING) {
    IP_ERR(KVO_ERR_LIMIT, "Arrays nested too deeply");
    return KVO_ERR_LIMIT;
  }
  IPObj mark;
  // The mark carries its nesting number, which closeArray compares with arrayMarkNum to notice
  // that an inner mark has gone missing.
  mark.type = IP_ARRAY_MARK;
  mark.u.pos = 0;
  mark.u.i = ctx->arrayMarkNum + 1;
  if (int rc = ipParseContextPush(ctx, &mark)) return rc;
  // Raised only once the mark is on the stack, so a failed push leaves the number matching the
  // marks present.
  ctx->arrayMarkNum++;
  return 0;
}

// "]" and "}": the array built from the operands above the nearest mark, pushed.
int closeArray(IPParseContext* ctx, uint8_t type) {
  // The closing operator alone decides whether the value is an array or a procedure, as both kinds
  // of opening push the same mark. Without a mark, n is the whole operand count, so everything on
  // the stack goes into the new array.
  int32_t n = 0;
  int32_t at = findArrayMark(ctx, &n);
  // A stray "]" in an object's definition (damaged syntax after its value) is passed over:
  // the value read is kept.
  if (at < 0 && ipParseDefiningObject(ctx)) return 0;
  // After "[ [" the nearest mark must be number 2. If an operator has popped it, the search finds
  // mark 1 while arrayMarkNum is still 2, and the close is refused.
  if (at >= 0 && ctx->ops[at].u.i != ctx->arrayMarkNum) {
    IP_ERR(KVO_ERR_UNMATCHED_MARK, "Expected array mark not on stack");
    return KVO_ERR_UNMATCHED_MARK;
  }
  IPArray* a = ipArrayCreateInPool(ctx->doc, n, ctx->arena);
  if (!a) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  // With opsTop 5 and n 2 the copy starts at ops[4], the operand just above the mark at ops[3].
  // Lowering opsTop by 2 then leaves the mark on top for the pop. Items are copied as they stand,
  // sharing any composites they point to.
  if (n > 0) memcpy(a->items, &ctx->ops[ctx->opsTop - n + 1], sizeof(IPObj) * static_cast<size_t>(n));
  ctx->opsTop -= n;
  // Without a mark the pop below records a stack underflow that the operator ignores.
  ipParseContextPop(ctx);
  if (ctx->arrayMarkNum > 0) ctx->arrayMarkNum--;
  IPObj v;
  ipObjSetArray(a, &v);
  if (type == IP_PROC) {
    v.type = IP_PROC;
    a->cursor = 0;
  }
  return ipParseContextPush(ctx, &v);
}

}  // namespace

IPArray* ipArrayCreateInPool(IPDoc* doc, int32_t n, KVOChain* arena) {
  if (n < 0) {
    IP_ERRF(KVO_ERR_RANGE, "Array index '%d'", n);
    return nullptr;
  }
  IPArray* a = static_cast<IPArray*>(arena ? kvoChainCalloc(arena, sizeof(IPArray))
                                           : kvoCalloc(sizeof(IPArray), "IPArray"));
  if (!a) return nullptr;
  // The record and its items are separate blocks. If the second allocation fails, only a heap
  // record is freed here; one in an arena stays until the arena goes.
  a->items = allocItems(arena, n);
  if (!a->items) {
    if (!arena) free(a);
    return nullptr;
  }
  clearItems(a->items, 0, n);
  a->doc = doc;
  a->arena = arena;
  a->count = n;
  a->capacity = n;
  return a;
}

IPArray* ipArrayCreate(IPDoc* doc, int32_t n) {
  KVOChain* arena = nullptr;
  // While the document is being parsed, the array lives only as long as the parse context's arena.
  // Without a document it goes on the heap.
  if (doc) arena = doc->parseContext ? doc->parseContext->arena : doc->arena;
  return ipArrayCreateInPool(doc, n, arena);
}

int32_t ipArrayGetCount(const IPArray* array) { return array ? array->count : 0; }

IPObj* ipArrayGetRaw(const IPArray* array, int32_t index) {
  if (!array || index < 0 || index >= array->count) {
    IP_ERRF(KVO_ERR_RANGE, "Array index '%d'", index);
    return nullptr;
  }
  // Points into the item storage, so it must not be kept across a growth, insert or delete: the
  // array may move to a new block, or another item may move into the slot.
  return &array->items[index];
}

IPObj* ipArrayGet(const IPArray* array, int32_t index) {
  IPObj* v = ipArrayGetRaw(array, index);
  if (v && v->type == IP_REF) return ipDocGetObj(array->doc, v->u.ref);
  return v;
}

int ipArrayPut(IPArray* array, int32_t index, const IPObj* value) {
  if (!array) return 0;
  // The bound is the capacity, so slots past the count can be filled, but ipArrayGet does not see
  // them and the next growth resets them to null.
  if (index < 0 || index >= array->capacity) {
    IP_ERRF(KVO_ERR_RANGE, "Array index '%d'", index);
    return KVO_ERR_RANGE;
  }
  if (!value) return 0;
  return storeValue(array, index, value);
}

int ipArrayGrow(IPArray* array, int32_t n) {
  if (!array || n <= 0) return 0;
  // Tested by subtraction because capacity + n could itself overflow int32_t.
  if (array->capacity > INT32_MAX - n) {
    IP_ERR(KVO_ERR_LIMIT, "Array too large");
    return KVO_ERR_LIMIT;
  }
  int32_t capacity = array->capacity + n;
  IPObj* items = allocItems(array->arena, capacity);
  if (!items) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  // Only counted items move to the new block; every slot from the count up starts as null.
  if (array->count > 0) memcpy(items, array->items, sizeof(IPObj) * static_cast<size_t>(array->count));
  clearItems(items, array->count, capacity);
  // Items left behind in an arena stay allocated until it is reset; in the sanitizer build a
  // pointer still into them is reported at its next use.
  if (!array->arena) free(array->items);
  else if (array->items) kvoPoison(array->items, sizeof(IPObj) * static_cast<size_t>(array->capacity));
  array->items = items;
  array->capacity = capacity;
  return 0;
}

int ipArrayAppend(IPArray* array, const IPObj* value) {
  if (!array) return 0;
  if (array->count == array->capacity) {
    // Doubling keeps the copying for a long run of appends proportional to its length. In an arena
    // the blocks left behind stay smaller in total than the current one: 4 + 8 against 16.
    if (int rc = ipArrayGrow(array, array->capacity ? array->capacity : 4)) return rc;
  }
  int32_t at = array->count++;
  // The slot may hold a stale item from a delete or clear. If storing the value then fails, the
  // array has one more item, a null.
  clearItems(array->items, at, at + 1);
  return value ? storeValue(array, at, value) : 0;
}

int ipArrayInsert(IPArray* array, int32_t index, const IPObj* value) {
  if (!array) return 0;
  if (index < 0 || index > array->count) {
    IP_ERRF(KVO_ERR_RANGE, "Array index '%d'", index);
    return KVO_ERR_RANGE;
  }
  if (array->count == array->capacity) {
    if (int rc = ipArrayGrow(array, 1)) return rc;
  }
  // Inserting X at 1 in A B C moves two items and gives A X B C, with C now at index 3.
  if (array->count > index)
    memmove(&array->items[index + 1], &array->items[index], sizeof(IPObj) * static_cast<size_t>(array->count - index));
  clearItems(array->items, index, index + 1);
  return value ? storeValue(array, index, value) : 0;
}

int ipArrayDelete(IPArray* array, int32_t index) {
  if (!array || index < 0 || index >= array->count) {
    IP_ERR(KVO_ERR_RANGE, "array delete");
    return KVO_ERR_RANGE;
  }
  // Nothing needs moving when the last item goes. The slot given up keeps its old bits until it is
  // reused, and whatever the item pointed to is not freed.
  if (index + 1 < array->count)
    memmove(&array->items[index], &array->items[index + 1],
            sizeof(IPObj) * static_cast<size_t>(array->count - index - 1));
  array->count--;
  return 0;
}

void ipArrayClear(IPArray* array) {
  // Capacity and storage are kept for reuse.
  if (array) array->count = 0;
}

// References are resolved before comparing. An item that cannot be loaded ends the search with -1,
// even if a later one would match. A null array gives -1 too.
int32_t ipArrayFind(const IPArray* array, const IPObj* value) {
  for (int32_t i = 0; array && i < array->count; i++) {
    const IPObj* item = ipArrayGet(array, i);
    if (!item) return -1;
    if (ipObjEqual(item, value)) return i;
  }
  return -1;
}

int32_t ipObjGetArrayLen(const IPObj* value) {
  // Cleared so that a caller getting 0 can tell an empty array from a value that is not an array
  // by looking at the error code.
  kvoClearError();
  if (!value || value->type != IP_ARRAY) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Not an array");
    return 0;
  }
  return ipArrayGetCount(value->u.array);
}

// A missing item and a stored null look alike to the caller. The result may be the shared null
// value, so it must not be written through.
IPObj* ipArrayObjGetItem(const IPObj* value, int32_t index) {
  IPArray* a = ipObjGetArray(value);
  if (!a) return ipObjNull();
  IPObj* v = ipArrayGet(a, index);
  return v ? v : ipObjNull();
}

int ipArrayGetMatrix(IPMatrix* matrix, const IPArray* array) {
  // A short array leaves the matrix untouched. With six or more items all six fields are written
  // even when one is bad, so the result has to be checked before the matrix is used.
  if (!matrix || !array || array->count < 6) return 1;
  float f[6];
  int bad = 0;
  for (int i = 0; i < 6; i++) {
    f[i] = 0;
    if (ipObjToReal(&f[i], ipArrayGet(array, i)) != 0) bad = 1;
  }
  matrix->a = f[0];
  matrix->b = f[1];
  matrix->c = f[2];
  matrix->d = f[3];
  matrix->e = f[4];
  matrix->f = f[5];
  return bad;
}

void ipArrayDump(const IPArray* array) {
  (void)array;
  IP_TRACE("%s%d : [ ", "", 0);
}

int ipArraySkipOtherSubrs(IPParseContext* ctx) {
  IPStream* stream = ipParseContextCurrentStream(ctx);
  IPFeed* feed = ipStreamGetFeed(stream);
  // Starts at 1 because the opening "[" has already been read. For "a [b] c ]" the level goes 1,
  // 2, 1, 0, and reading stops just after the last bracket. Bytes are counted here, not tokens.
  int level = 1;
  while (level > 0) {
    int c = ipFeedGetc(feed);
    if (c < 0) break;  // data ended before the brackets balanced: the skip stops here
    if (c == '[') level++;
    if (c == ']') level--;
  }
  // The skipped text is replaced by an array holding one null, built through the usual mark and
  // close so that arrayMarkNum stays balanced and the name still gets a value.
  if (int rc = pushArrayMark(ctx)) return rc;
  if (int rc = ipPushKind(ctx, IP_NULL)) return rc;
  return ipOpArrayEnd(ctx);
}

// ---- operators ----

int ipOpArrayBegin(IPParseContext* ctx) {
  if (ctx->procDepth == 0) {
    // Only looked at outside procedures. The operand is peeked, not popped, so the name stays
    // below the array for whatever consumes the pair.
    IPObj* top = ipParseContextPeek(ctx, 0);
    if (top && top->type == IP_NAME && strcmp(top->u.name->text, "OtherSubrs") == 0)
      return ipArraySkipOtherSubrs(ctx);
  }
  return pushArrayMark(ctx);
}

int ipOpArrayEnd(IPParseContext* ctx) { return closeArray(ctx, IP_ARRAY); }

int ipOpProcBegin(IPParseContext* ctx) {
  if (ctx->procDepth == 0) ctx->procDepth = 1;
  return pushArrayMark(ctx);
}

int ipOpProcEnd(IPParseContext* ctx) { return closeArray(ctx, IP_PROC); }

int ipOpArray(IPParseContext* ctx) {
  IPObj n;
  if (int rc = ipPopInto(ctx, &n)) return rc;
  if (n.type != IP_INT) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Integer required for 'array'");
    return KVO_ERR_TYPE_CHECK;
  }
  if (n.u.i > IP_MAX_PS_COMPOSITE) {
    IP_ERRF(KVO_ERR_LIMIT, "Length %d too large for 'array'", n.u.i);
    return KVO_ERR_LIMIT;
  }
  // Work is charged before allocating, so a refused amount costs no memory. A negative length
  // skips the charge and fails in ipArrayCreate with a range error.
  if (n.u.i > 0) {
    if (int rc = ipParseContextAddWork(ctx, n.u.i)) return rc;
  }
  IPArray* a = ipArrayCreate(ctx->doc, n.u.i);
  if (!a) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  IPObj v;
  return ipParseContextPush(ctx, ipObjSetArray(a, &v));
}

int ipOpGet(IPParseContext* ctx) {
  IPObj key, container;
  // The key is on top of the container: "[10 20 30] 1 get" pops 1, then the array, and pushes 20.
  // Operands already popped are not put back on an error.
  if (int rc = ipPopInto(ctx, &key)) return rc;
  if (int rc = ipPopInto(ctx, &container)) return rc;
  if (container.type == IP_ARRAY || container.type == IP_PROC) {
    if (key.type != IP_INT) {
      IP_ERR(KVO_ERR_TYPE_CHECK, "Integer required for 'get'");
      return kvoErrorCode();
    }
    const IPArray* a = container.u.array;
    if (!a || key.u.i < 0 || key.u.i >= a->count) {
      IP_ERR(KVO_ERR_RANGE, "Invalid index");
      return kvoErrorCode();
    }
    // The item is pushed as stored, so a reference stays a reference, unlike with ipArrayGet.
    const IPObj item = a->items[key.u.i];
    return ipParseContextPush(ctx, &item);
  }
  if (container.type == IP_DICT) {
    if (key.type != IP_NAME) {
      IP_ERR(KVO_ERR_TYPE_CHECK, "Name required for dict 'get'");
      return kvoErrorCode();
    }
    IPDictEntry* e = ipDictFindEntry(container.u.dict, key.u.name);
    // A missing key is an error here, not a null result.
    if (!e) {
      char text[IP_DEBUG_STR_SIZE];
      IP_ERRF(KVO_ERR_NO_SUCH_OBJECT, "%s undefined", ipObjToDebugStr(&key, text));
      return kvoErrorCode();
    }
    const IPObj value = e->value;
    return ipParseContextPush(ctx, &value);
  }
  IP_ERR(KVO_ERR_TYPE_CHECK, "Array or dictionary required for 'get'");
  return kvoErrorCode();
}

int ipOpPut(IPParseContext* ctx) {
  IPObj value, key, container;
  // Popped in reverse order of writing: value, key, container. Nothing is pushed back, so a
  // program that still needs the container must have duplicated it first.
  if (int rc = ipPopInto(ctx, &value)) return rc;
  if (int rc = ipPopInto(ctx, &key)) return rc;
  if (int rc = ipPopInto(ctx, &container)) return rc;
  if (container.type == IP_ARRAY || container.type == IP_PROC) {
    if (key.type != IP_INT) {
      IP_ERR(KVO_ERR_TYPE_CHECK, "Integer required for 'put'");
      return KVO_ERR_TYPE_CHECK;
    }
    IPArray* a = container.u.array;
    if (!a || key.u.i < 0 || key.u.i >= a->count) {
      IP_ERR(KVO_ERR_RANGE, "Invalid index");
      return KVO_ERR_RANGE;
    }
    // The operand holds only a pointer to the array, so the change shows through every other value
    // that refers to it. The index must be below the count; "put" never extends an array.
    a->items[key.u.i] = value;
    return 0;
  }
  if (container.type == IP_DICT) {
    if (key.type != IP_NAME) {
      IP_ERR(KVO_ERR_TYPE_CHECK, "Name required for dict 'put'");
      return KVO_ERR_TYPE_CHECK;
    }
    return ipDictPut(container.u.dict, key.u.name, &value);
  }
  IP_ERR(KVO_ERR_TYPE_CHECK, "string 'put' not implemented");
  return KVO_ERR_TYPE_CHECK;
}
