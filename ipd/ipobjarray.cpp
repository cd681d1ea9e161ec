// The indirect object table: items {packed reference, written mark, value} kept sorted by the
// reference compared as a signed 32-bit number in a KVOBuffer that grows by 500 zeroed items;
// an index (reference -> position) answers lookups in constant time, so the objects that loads
// define are appended (no memmove per out-of-order definition) and sorted in one go when a
// caller next asks for positions; without memory for the index items are inserted in order;
// values are IPObj records in the document's object arena (null while not loaded). Loading
// interprets the file from the object's offset, or an object-stream extract, with the document's
// parse context until "endobj" stores the object; a failed load rebuilds the cross-reference once
// per document and retries, except for a reference to another generation of an object made in
// memory (a deleted object: null). Loads nest (a load may resolve another object) at most
// IP_MAX_LOAD_NESTING deep, and an object whose load is in progress is not loaded again inside
// it. A load hands the parse context back as it found it: a damaged object can stop the
// interpreter part-way with a dictionary still on the dictionary stack or values on the
// operand stack, all made in the load's arena, which its caller may reset at once. "R", "obj"
// and "endobj" refuse object numbers outside 0..IP_MAX_OBJNUM and generations above 1023,
// which a packed reference cannot hold.
#include "ipd/ipobjarray.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "ipd/ipd.h"
#include "ipd/ipdecrypt.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/ipopsupport.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipxref.h"

static_assert(IP_OBJ_LOADS_MAX >= IP_MAX_LOAD_NESTING, "room for every load in progress");

namespace {

bool validNumbers(int32_t num, int32_t gen) {
  return num >= 0 && static_cast<uint32_t>(num) <= IP_MAX_OBJNUM && gen >= 0 &&
         gen <= static_cast<int32_t>(IP_GEN_MASK);
}

// Position of the first item whose reference is not below ref (signed order).
int32_t lowerBound(const IPObjArray* t, uint32_t ref) {
  int32_t lo = 0;
  int32_t hi = t->count;
  int32_t key = static_cast<int32_t>(ref);
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (static_cast<int32_t>(t->items[mid].ref) < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

int growTable(IPObjArray* t) {
  size_t bytes = sizeof(IPObjItem) * static_cast<size_t>(IP_OBJTABLE_GROW);
  if (t->capacity > INT32_MAX - IP_OBJTABLE_GROW) {
    IP_ERR(KVO_ERR_LIMIT, "Too many objects");
    return KVO_ERR_LIMIT;
  }
  uint8_t* fresh = kvoBufferReserve(t->buffer, bytes);
  if (!fresh) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  memset(fresh, 0, bytes);
  t->items = reinterpret_cast<IPObjItem*>(t->buffer->data);
  t->capacity += IP_OBJTABLE_GROW;
  return 0;
}

auto itemKey(const IPObjArray* t) {
  return [t](int32_t pos) { return t->items[pos].ref; };
}

bool refLess(const IPObjItem& a, const IPObjItem& b) { return static_cast<int32_t>(a.ref) < static_cast<int32_t>(b.ref); }

// Puts the appended items in order (references are unique) and indexes the new positions.
void sortItems(IPObjArray* t) {
  if (t->sorted >= t->count) return;
  std::sort(t->items, t->items + t->count, refLess);
  t->sorted = t->count;
  ipPosIndexRebuild(&t->index, t->count, itemKey(t));
}

// Position of the reference in the table as it stands (sorted or not), or -1.
int32_t positionOf(const IPObjArray* t, uint32_t ref) {
  if (t->index.size) return ipPosIndexFind(&t->index, ref, itemKey(t));
  int32_t at = lowerBound(t, ref);
  return at < t->count && t->items[at].ref == ref ? at : -1;
}

int32_t findPosition(IPDoc* doc, uint32_t ref) {
  if (!doc || !doc->objects) return -1;
  return positionOf(doc->objects, ref);
}

IPObjItem* findItem(IPDoc* doc, uint32_t ref) {
  int32_t at = findPosition(doc, ref);
  return at >= 0 ? &doc->objects->items[at] : nullptr;
}

// The item of a reference that has none yet: appended (the table then needs sorting before
// positions are handed out) while the index serves lookups, else inserted at its sorted place.
// Null when the table cannot grow.
IPObjItem* addItem(IPObjArray* t, uint32_t ref) {
  if (t->count + 1 >= t->capacity && growTable(t) != 0) return nullptr;
  int32_t at = t->count;
  if (!t->index.size) {
    sortItems(t);
    at = lowerBound(t, ref);
    if (at < t->count)
      memmove(&t->items[at + 1], &t->items[at], sizeof(IPObjItem) * static_cast<size_t>(t->count - at));
  }
  t->items[at].ref = ref;
  t->items[at].written = 0;
  t->items[at].value = nullptr;
  bool inOrder = t->sorted == t->count &&
                 (t->count == 0 || static_cast<int32_t>(t->items[t->count - 1].ref) < static_cast<int32_t>(ref));
  t->count++;
  if (!t->index.size || inOrder) t->sorted = t->count;
  // A first index, or a larger one, is built over every item; a failure leaves the items in
  // order for the binary search.
  if (!ipPosIndexAppend(&t->index, t->count, itemKey(t))) sortItems(t);
  return &t->items[at];
}

bool streamOfDoc(const IPDoc* doc, const IPObj* v) {
  return v && v->type == IP_STREAM && v->u.stream && v->u.stream->owner == doc;
}

// One attempt at loading, without the repair retry.
IPObj* loadOnce(IPDoc* doc, uint32_t ref, KVOChain* arena) {
  uint32_t num = ipRefObjNum(ref);
  uint32_t gen = ipRefGen(ref);
  int64_t offset = ipXRefGetOffset(doc, ref);
  if (offset < 0) {
    IP_TRACE("Object %u %u must not be read", num, gen);
    return nullptr;
  }
  IPParseContext* ctx = doc->parseContext;
  if (!ctx) return nullptr;
  IPStream* source = nullptr;
  IPStream* temporary = nullptr;
  if (offset > 0) {
    source = doc->fileStream;
    // A file feed that read to the end of the file has closed it: reopen it before seeking.
    IPFeed* feed = ipStreamGetFeed(source);
    if (feed && feed->ended) ipFeedReset(feed);
    if (!source || ipFeedSeek(feed, offset, 0) != 0) {
      IP_ERRF(KVO_ERR_NOT_EXIST, "Object does not exist [%u %u]", num, gen);
      return nullptr;
    }
  } else {
    int32_t length = 0;
    IPFeed* feed = ipXRefGetStreamObj(doc, ref, &length);
    if (!feed) {
      IP_ERRF(KVO_ERR_NOT_EXIST, "Object does not exist [%u %u]", num, gen);
      return nullptr;
    }
    temporary = ipStreamCreate(doc, nullptr);
    if (!temporary) {
      ipFeedFreeChain(feed);
      return nullptr;
    }
    ipStreamSetFeed(temporary, feed);
    source = temporary;
  }
  int32_t savedOpen = ctx->openObjNum;
  int32_t savedOpenGen = ctx->openObjGen;
  ctx->openObjNum = 0;
  // Operands beneath the value: the number and generation an object-stream extract pushes.
  int32_t header = ipParseContextCount(ctx);
  // What the context holds when the load ends is put back as it was (operands from beneath
  // the extract's number and generation).
  int32_t savedOps = temporary ? header - 2 : header;
  int32_t savedDictTop = ctx->dictTop;
  int32_t savedDictMark = ctx->dictMarkSeq;
  int32_t savedArrayMark = ctx->arrayMarkNum;
  int32_t savedProcDepth = ctx->procDepth;
  int32_t savedCompat = ctx->compatDepth;
  KVOChain* savedArena = ipParseContextSetPool(ctx, arena);
  int rc = ipInterpretFeed(ctx, source, 0);
  if (rc == 0 && temporary) {
    // The object is the value that starts at its offset; junk after it, up to the next
    // object's offset ("<<...>>00000": issue-120.pdf), is dropped rather than taken as the
    // value, with the object's number and generation kept beneath.
    if (ipParseContextCount(ctx) > header + 1) {
      IPObj value = *ipParseContextPeek(ctx, ipParseContextCount(ctx) - header - 1);
      while (ipParseContextCount(ctx) > header) ipParseContextPop(ctx);
      rc = ipParseContextPush(ctx, &value);
    }
    // An object-stream extract has no "endobj": close the definition here.
    if (rc == 0 && ipOpEndObj(ctx) == 0) ipParseContextExecPop(ctx);
  }
  if (temporary) {
    ipStreamFreeFeeds(temporary);
    ipStreamFree(temporary);
  }
  ipParseContextSetPool(ctx, savedArena);
  ctx->openObjNum = savedOpen;
  ctx->openObjGen = savedOpenGen;
  if (savedOps >= 0 && ipParseContextCount(ctx) > savedOps) ctx->opsTop = savedOps - 1;
  if (ctx->dictTop > savedDictTop) ctx->dictTop = savedDictTop;
  ctx->dictMarkSeq = savedDictMark;
  ctx->arrayMarkNum = savedArrayMark;
  ctx->procDepth = savedProcDepth;
  ctx->compatDepth = savedCompat;
  if (rc != 0) return nullptr;
  IPObjItem* item = findItem(doc, ref);
  if (!item || !item->value) {
    IP_ERRF(KVO_ERR_NOT_EXIST, "Error finding object [%u %u]", num, gen);
    return nullptr;
  }
  return item->value;
}

}  // namespace

IPObjArray* ipObjArrayCreate(void) {
  IPObjArray* t = static_cast<IPObjArray*>(kvoCalloc(sizeof(IPObjArray), "Named Object Array"));
  if (!t) return nullptr;
  t->buffer = kvoBufferCreateX();
  if (!t->buffer) {
    free(t);
    return nullptr;
  }
  return t;
}

void ipObjArrayFree(IPDoc* doc) {
  if (!doc || !doc->objects) return;
  IPObjArray* t = doc->objects;
  for (int32_t i = 0; i < t->count; i++) {
    if (streamOfDoc(doc, t->items[i].value)) ipStreamFreeFeeds(t->items[i].value->u.stream);
  }
  ProgBar* bar = ipGetProgress();
  if (bar) kvoProgressMessage(bar, 0, "%hs", "");
  kvoBufferFree(t->buffer);
  ipPosIndexFree(&t->index);
  free(t);
  doc->objects = nullptr;
}

int32_t ipObjArrayFind(IPDoc* doc, uint32_t objNum, uint32_t gen, int insert) {
  if (!doc) return 0;
  if (!doc->objects) return -1;
  IPObjArray* t = doc->objects;
  sortItems(t);
  uint32_t ref = ipRefPack(objNum, gen);
  int32_t at = lowerBound(t, ref);
  if (at < t->count && t->items[at].ref == ref) return at;
  if (!insert) return -1;
  if (t->count + 1 >= t->capacity && growTable(t) != 0) return -1;
  if (at < t->count)
    memmove(&t->items[at + 1], &t->items[at], sizeof(IPObjItem) * static_cast<size_t>(t->count - at));
  t->items[at].ref = ref;
  t->items[at].written = 0;
  t->items[at].value = nullptr;
  t->count++;
  t->sorted = t->count;
  if (t->index.size) ipPosIndexRebuild(&t->index, t->count, itemKey(t));
  return at;
}

IPObj* ipDocGetObj(IPDoc* doc, uint32_t ref) {
  if (!doc || !doc->objects) return nullptr;
  IPObjItem* item = findItem(doc, ref);
  if (item && item->value) return item->value;
  KVOChain* arena = doc->parseContext ? doc->parseContext->arena : doc->arena;
  return ipDocLoadObj(doc, ref, arena);
}

IPObj* ipDocLoadObj(IPDoc* doc, uint32_t ref, KVOChain* arena) {
  if (!doc || !doc->objects) return nullptr;
  if (!ipXRefIsInUse(doc, ref)) return nullptr;
  if (doc->loadDepth >= IP_MAX_LOAD_NESTING) {
    IP_ERR(KVO_ERR_LIMIT, "Objects nested too deeply");
    return nullptr;
  }
  IPObjArray* t = doc->objects;
  for (int32_t i = 0; i < t->loadingCount; i++) {
    if (t->loading[i] == ref) {
      IP_ERRF(KVO_ERR_LIMIT, "Object %u %u refers to itself while it is read", ipRefObjNum(ref), ipRefGen(ref));
      return nullptr;
    }
  }
  doc->loadDepth++;
  t->loading[t->loadingCount++] = ref;
  IPObj* v = loadOnce(doc, ref, arena);
  // A reference to another generation of an object made in memory names a deleted object:
  // it reads as null, and no repair can find it.
  if (!v && ref != 0 && !doc->rebuilt && !doc->repairSuppressed && !ipXRefIsMadeHere(doc, ref)) {
    IP_TRACE("Attempting XRef repair - missing %u %u obj", ipRefObjNum(ref), ipRefGen(ref));
    if (ipXRefRebuild(doc, doc->xref) == 0 && ipXRefIsInUse(doc, ref)) v = loadOnce(doc, ref, arena);
  }
  t->loadingCount--;
  doc->loadDepth--;
  return v;
}

uint32_t ipDocResourceWrites(const IPDoc* doc) { return doc && doc->objects ? doc->objects->resourceWrites : 0; }

void ipDocNoteResourceWrite(IPDoc* doc) {
  if (doc && doc->objects) doc->objects->resourceWrites++;
}

IPObj* ipDocAddObj(IPDoc* doc, const IPObj* value, uint32_t* ref) {
  if (ref) *ref = 0;
  if (!doc || !value) return nullptr;
  uint32_t r = ipXRefNewObjNum(doc);
  if (!r) return nullptr;
  if (ipDocAddObjAt(doc, ipRefObjNum(r), ipRefGen(r), value) != 0) return nullptr;
  if (ref) *ref = r;
  IPObjItem* item = findItem(doc, r);
  return item ? item->value : nullptr;
}

int ipDocAddObjAt(IPDoc* doc, uint32_t objNum, uint32_t gen, const IPObj* value) {
  if (!doc || !value) return 0;
  if (!doc->objects) return kvoErrorCode();
  IPObj* stored = static_cast<IPObj*>(kvoChainAlloc(ipDocGetObjArena(doc), sizeof(IPObj)));
  if (!stored) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  *stored = *value;
  uint32_t ref = ipRefPack(objNum, gen);
  IPObjItem* item = findItem(doc, ref);
  if (!item) item = addItem(doc->objects, ref);
  if (!item) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  if (doc->objects->journal && kvoBufferAppend(doc->objects->journal, &ref, sizeof ref) != 0) return KVO_ERR_MEMORY;
  // A loaded stream that no section lists (a damaged trailer read on into a stray object) can
  // hold the number a new object is given: the stream goes, and its data chain with it.
  bool sameStream = stored->type == IP_STREAM && item->value && stored->u.stream == item->value->u.stream;
  if (streamOfDoc(doc, item->value) && !sameStream) {
    ipStreamFreeFeeds(item->value->u.stream);
    ipStreamFree(item->value->u.stream);
  }
  if (item->value) ipDocNoteResourceWrite(doc);  // a loaded object replaced
  item->value = stored;
  if (stored->type == IP_DICT) {
    ipDictSetRef(stored->u.dict, ref);
  } else if (stored->type == IP_STREAM && stored->u.stream) {
    ipDictSetRef(ipStreamGetDict(stored->u.stream), ref);
  } else if (stored->type == IP_ARRAY && stored->u.array) {
    stored->u.array->ref = ref;
  }
  return 0;
}

KVOBuffer* ipDocRecordDefinitions(IPDoc* doc, KVOBuffer* journal) {
  if (!doc || !doc->objects) return nullptr;
  KVOBuffer* before = doc->objects->journal;
  doc->objects->journal = journal;
  return before;
}

int ipObjValueInArena(const IPObj* value, KVOChain* arena) {
  if (!value || !arena) return 0;
  switch (value->type) {
    case IP_DICT:
    case IP_ARRAY:
    case IP_STRING:
      return kvoChainContains(arena, value->u.ptr);
    case IP_STREAM:
      // The stream record may live in the document's arena while its dictionary was read
      // into the load's arena.
      return value->u.stream &&
             (kvoChainContains(arena, value->u.stream) || kvoChainContains(arena, ipStreamGetDict(value->u.stream)));
    default:
      return 0;
  }
}

IPObjItem* ipDocFindLoadedItem(IPDoc* doc, uint32_t ref) {
  IPObjItem* item = findItem(doc, ref);
  if (!item) return nullptr;
  if (!item->value) {
    if (item->written)
      IP_TRACE("Trying to get object already serialised and freed - %u %u obj", ipRefObjNum(ref), ipRefGen(ref));
    return nullptr;
  }
  return item;
}

int32_t ipDocFindLoadedObj(IPDoc* doc, uint32_t ref) {
  if (doc && doc->objects) sortItems(doc->objects);
  IPObjItem* item = ipDocFindLoadedItem(doc, ref);
  return item ? static_cast<int32_t>(item - doc->objects->items) : -1;
}

void ipDocForgetObj(IPDoc* doc, uint32_t ref) {
  IPObjItem* item = findItem(doc, ref);
  if (item && item->value) ipDocNoteResourceWrite(doc);
  if (item) item->value = nullptr;
}

int ipDocUnloadObj(IPDoc* doc, uint32_t ref) {
  if (!doc || !doc->objects) return 0;
  IPObjItem* item = findItem(doc, ref);
  if (!item) return -1;
  if (streamOfDoc(doc, item->value)) {
    IPStream* s = item->value->u.stream;
    ipStreamFreeFeeds(s);
    ipStreamFree(s);
  }
  if (item->value) ipDocNoteResourceWrite(doc);
  item->value = nullptr;
  return 0;
}

int ipDocIsObjWritten(IPDoc* doc, uint32_t ref) {
  if (ipXRefGetWritten(doc, ref)) return 1;
  IPObjItem* item = findItem(doc, ref);
  return item && item->written ? 1 : 0;
}

void ipDocSetObjWritten(IPDoc* doc, uint32_t ref, uint8_t mark) {
  if (mark == 0 && ipXRefGetWritten(doc, ref) != 255) ipXRefSetWritten(doc, ref, 0);
  IPObjItem* item = findItem(doc, ref);
  if (item) item->written = mark;
}

void ipDocClearWrittenFlags(IPDoc* doc) {
  if (!doc) return;
  ipXRefClearWritten(doc);
  if (doc->objects)
    for (int32_t i = 0; i < doc->objects->count; i++) doc->objects->items[i].written = 0;
  ipXRefClearWritten(doc);
}

IPObjItem* ipObjArrayItem(IPObjArray* table, int32_t position) {
  if (!table || position < 0 || position >= table->count) return nullptr;
  sortItems(table);
  return &table->items[position];
}

int32_t ipObjArrayCount(const IPObjArray* table) {
  if (!table) return 0;
  // The count never changes by sorting; positions read after it are those of the sorted table.
  sortItems(const_cast<IPObjArray*>(table));
  return table->count;
}

int ipObjIsDirectKind(const IPObj* value) {
  if (!value) return 1;
  switch (value->type) {
    case IP_DICT:
    case IP_ARRAY:
    case IP_REF:
    case IP_STREAM:
      return 0;
    default:
      return 1;
  }
}

// ---- keywords ----

int ipOpRef(IPParseContext* ctx) {
  if (ipParseContextCount(ctx) < 2) {
    IP_ERR(KVO_ERR_STACK_UNDERFLOW, "'R' keyword");
    return KVO_ERR_STACK_UNDERFLOW;
  }
  IPObj gen, num;
  ipPopInto(ctx, &gen);
  ipPopInto(ctx, &num);
  IPObj v;
  bool integers = gen.type == IP_INT && num.type == IP_INT;
  if (!integers || !validNumbers(num.u.i, gen.u.i)) {
    // No packed reference can name it: the value reads as null, as a reference to a
    // missing object does, and the rest of the object still loads ("1 0 R 0 R" in a
    // catalogue: indirect-r-arg.pdf). The fault is recorded.
    if (!integers)
      IP_ERR(KVO_ERR_SYNTAX, "'R' expects integer arguments");
    else
      IP_ERRF(KVO_ERR_RANGE, "Invalid reference %d %d", num.u.i, gen.u.i);
    v.type = IP_NULL;
    v.u.pos = 0;
    return ipParseContextPush(ctx, &v);
  }
  uint32_t ref = ipRefPack(static_cast<uint32_t>(num.u.i), static_cast<uint32_t>(gen.u.i));
  return ipParseContextPush(ctx, ipObjSetRef(ref, &v));
}

int ipOpObj(IPParseContext* ctx) {
  if (ctx->openObjNum != 0) {
    // A missing "endobj": the new header is dropped and the open object closed with the
    // operands beneath it.
    IPObj dropped;
    ipPopInto(ctx, &dropped);
    ipPopInto(ctx, &dropped);
    return ipOpEndObj(ctx);
  }
  if (!ctx->doc || !ctx->doc->encrypted) {
    ctx->openObjNum = 1;
    ctx->openObjGen = 0;
    return 0;
  }
  if (ipParseContextCount(ctx) < 2) {
    IP_ERR(KVO_ERR_STACK_UNDERFLOW, "obj");
    return KVO_ERR_STACK_UNDERFLOW;
  }
  IPObj* gen = ipParseContextPeek(ctx, 0);
  IPObj* num = ipParseContextPeek(ctx, 1);
  if (gen->type != IP_INT || num->type != IP_INT) {
    IP_ERR(KVO_ERR_SYNTAX, "Invalid parameter for 'obj'");
    return KVO_ERR_SYNTAX;
  }
  ctx->openObjNum = num->u.i;
  ctx->openObjGen = gen->u.i;
  return 0;
}

bool ipParseDefiningObject(const IPParseContext* ctx) {
  return ctx && ctx->openObjNum != 0 && !ctx->page && ctx->doc && ctx == ctx->doc->parseContext;
}

int ipOpEndObj(IPParseContext* ctx) {
  // Dictionaries and arrays the value left open (a damaged object missing its ">>" or "]")
  // are closed, innermost first, so that the value is kept.
  for (int guard = 0; ipParseDefiningObject(ctx) && guard < IP_MAX_NESTING; guard++) {
    int32_t count = ipParseContextCount(ctx);
    uint8_t open = 0;
    for (int32_t depth = 0; depth < count && !open; depth++) {
      uint8_t type = ctx->ops[ctx->opsTop - depth].type;
      if (type == IP_DICT_MARK || type == IP_ARRAY_MARK) open = type;
    }
    if (!open) break;
    if ((open == IP_DICT_MARK ? ipOpDictEnd(ctx) : ipOpArrayEnd(ctx)) != 0) break;
  }
  ctx->openObjNum = 0;
  if (ipParseContextCount(ctx) < 3) {
    IP_ERR(KVO_ERR_STACK_UNDERFLOW, "endobj");
    return KVO_ERR_STACK_UNDERFLOW;
  }
  IPObj value, gen, num;
  ipPopInto(ctx, &value);
  ipPopInto(ctx, &gen);
  ipPopInto(ctx, &num);
  if (gen.type != IP_INT || num.type != IP_INT) {
    IP_ERR(KVO_ERR_SYNTAX, "Invalid parameter for 'endobj'");
    return KVO_ERR_SYNTAX;
  }
  if (!validNumbers(num.u.i, gen.u.i)) {
    IP_ERRF(KVO_ERR_RANGE, "Invalid object number %d %d", num.u.i, gen.u.i);
    return KVO_ERR_RANGE;
  }
  IPDoc* doc = ctx->doc;
  if (ctx->page || !doc || ctx != doc->parseContext) {
    // Object syntax inside page content or a font or CMap program (a damaged stream that runs
    // on into the file's next object): its values live in the page's or the program run's
    // arena, which goes when the page is released or the run ends, so they never become
    // document objects. Only the document's own reader defines objects. The read goes on.
    return 0;
  }
  uint32_t ref = ipRefPack(static_cast<uint32_t>(num.u.i), static_cast<uint32_t>(gen.u.i));
  if (!ipDocFindLoadedItem(doc, ref)) {
    if (int rc = ipDocAddObjAt(doc, static_cast<uint32_t>(num.u.i), static_cast<uint32_t>(gen.u.i), &value)) return rc;
    if (doc && doc->encrypted && value.type == IP_STREAM) {
      if (int rc = ipSecuritySetupStream(doc, value.u.stream, num.u.i, gen.u.i)) return rc;
    }
  }
  ctx->lastObj = ref;
  IPObj stop;
  stop.type = IP_STOP;
  stop.u.pos = 0;
  return ipParseContextExecPush(ctx, &stop);
}
