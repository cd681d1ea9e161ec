// Parse contexts: the operand stack in heap storage that doubles from 1,024 items up to
// 131,072, fixed execution, dictionary, tag and group-dictionary stacks inside the record, and
// the scanner's scratch area (grown by the scanner for long strings). Every push and pop
// checks its bound first and leaves the stack unchanged when it fails (20 overflow, 21
// underflow, 19 peek out of range). A context is used by one thread at a time.
#include "ipd/ipparsecontext.h"

#include "ipd/ipcmap.h"
#include "ipd/ipcontentwriter.h"

#include <cstdlib>
#include <cstring>

#include "global/kvoMalloc.h"
#include "ipd/ipcmap.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipnametree.h"
#include "ipd/ipservices.h"
#include "ipd/iputils.h"

namespace {

// Fills a zeroed record as a new context for the document, page and arena over the given
// scratch area and operand storage.
void setUp(IPParseContext* ctx, IPDoc* doc, void* page, KVOChain* arena, uint8_t* scratch, size_t scratchSize,
           IPObj* ops, int32_t opsCapacity) {
  ctx->scratch = scratch;
  ctx->scratchSize = scratchSize;
  ctx->ops = ops;
  ctx->opsCapacity = opsCapacity;
  ctx->doc = doc;
  ctx->page = page;
  ctx->arena = arena;
  // Zero would be a valid index or state here, so the zero fill of the record is not enough to say
  // that no CMap is being read or built.
  ctx->cmapState = -1;
  ctx->cmapTop = -1;
  // A static empty string, so the token can be read as text before the scanner has set one.
  ctx->token = "";
  // Needed even on a zeroed record: a top of 0 means one item, so without this step each stack
  // would seem to hold an entry.
  ipParseContextReset(ctx);
}

}  // namespace

// Makes three heap blocks that belong to the context: the record, the operand storage and the
// scratch area. The document, page and arena are borrowed; ipParseContextFree does not release
// them.
IPParseContext* ipParseContextCreate(IPDoc* doc, void* page, KVOChain* arena) {
  if (!doc) return nullptr;
  IPParseContext* ctx = static_cast<IPParseContext*>(kvoCalloc(sizeof(IPParseContext), "ipParseContextCreate"));
  if (!ctx) return nullptr;
  ctx->ops = static_cast<IPObj*>(kvoMalloc(sizeof(IPObj) * IP_OPSTACK_INITIAL, "OpStack Size"));
  ctx->scratch = static_cast<uint8_t*>(kvoMalloc(IP_SCRATCH_SIZE, "Scratch Memory"));
  if (!ctx->ops || !ctx->scratch) {
    ipParseContextFree(ctx);
    return nullptr;
  }
  setUp(ctx, doc, page, arena, ctx->scratch, IP_SCRATCH_SIZE, ctx->ops, IP_OPSTACK_INITIAL);
  return ctx;
}

// Emptying a stack means moving its top to -1; the old items stay in memory and nothing they point
// to is released. The dictionary stack is left alone, so names defined there can still be looked
// up afterwards. Operand storage keeps the size it has grown to.
void ipParseContextResetStacks(IPParseContext* ctx) {
  if (!ctx) return;
  ctx->opsTop = -1;
  ctx->execTop = -1;
  ctx->groupTop = -1;
  ctx->tagTop = -1;
  ctx->gstate = nullptr;
  ctx->gstateLevel = -1;
  ctx->procDepth = 0;
}

// Adds the dictionary stack to what ipParseContextResetStacks empties. The CMap stack, arena, page
// and document are not touched.
void ipParseContextReset(IPParseContext* ctx) {
  if (!ctx) return;
  ipParseContextResetStacks(ctx);
  ctx->dictTop = -1;
}

void ipParseContextClearOperands(IPParseContext* ctx) {
  if (ctx) ctx->opsTop = -1;
}

// Drops the graphics state together with the group dictionaries. Operands, tags and the execution
// stack keep their contents.
void ipParseContextResetGState(IPParseContext* ctx) {
  if (!ctx) return;
  ctx->gstate = nullptr;
  ctx->gstateLevel = -1;
  ctx->groupTop = -1;
}

void ipParseContextRenew(IPParseContext* ctx, IPDoc* doc, void* page, KVOChain* arena) {
  if (!ctx) return;
  // Has to run before the memset, which wipes cmapStack and cmapTop and with them the last
  // reference to CMaps still under construction.
  ipCMapStackReset(ctx);
  // These four values are carried across the memset. Without them both heap blocks would be lost
  // and the context would have no storage; an operand stack grown to 4,096 items stays that large.
  uint8_t* scratch = ctx->scratch;
  size_t scratchSize = ctx->scratchSize;
  IPObj* ops = ctx->ops;
  int32_t opsCapacity = ctx->opsCapacity;
  memset(ctx, 0, sizeof *ctx);
  setUp(ctx, doc, page, arena, scratch, scratchSize, ops, opsCapacity);
}

void ipParseContextFree(IPParseContext* ctx) {
  if (!ctx) return;
  // A CMap program that never reached a font leaves its CMap with the context.
  ipCMapStackReset(ctx);
  // The two blocks go before the record because their addresses are read from it.
  free(ctx->scratch);
  free(ctx->ops);
  free(ctx);
}

// ---- operand stack ----

int ipParseContextPush(IPParseContext* ctx, const IPObj* value) {
  if (!ctx || !value) return 0;
  int32_t top = ctx->opsTop + 1;
  // Tested before any growth, so the doubling ends by itself: 1,024 doubled seven times is
  // 131,072, and the highest index is one less.
  if (top > IP_OPSTACK_MAX_TOP) {
    IP_ERR(KVO_ERR_STACK_OVERFLOW, "Operand Stack");
    return KVO_ERR_STACK_OVERFLOW;
  }
  // The storage grows when the index to be written equals the capacity. With 1,024 items opsTop is
  // 1,023, top becomes 1,024, and the capacity goes to 2,048.
  if (top >= ctx->opsCapacity) {
    int32_t capacity = ctx->opsCapacity * 2;
    IPObj* grown = static_cast<IPObj*>(kvoMalloc(sizeof(IPObj) * static_cast<size_t>(capacity), "op Stack expansion"));
    // Falls back to the memory code when none was recorded, so a failed push cannot return 0. The
    // old storage and its items are still in place.
    if (!grown) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    memcpy(grown, ctx->ops, sizeof(IPObj) * static_cast<size_t>(ctx->opsCapacity));
    free(ctx->ops);
    ctx->ops = grown;
    ctx->opsCapacity = capacity;
  }
  ctx->ops[top] = *value;
  ctx->opsTop = top;
  return 0;
}

// The slot is not cleared; the result points into the operand storage, where the next push writes
// over it.
IPObj* ipParseContextPop(IPParseContext* ctx) {
  if (!ctx || ctx->opsTop < 0) {
    IP_ERR(KVO_ERR_STACK_UNDERFLOW, "Operand stack");
    return nullptr;
  }
  return &ctx->ops[ctx->opsTop--];
}

// Depth 0 is the top. With five items opsTop is 4, so depth 4 gives the bottom item and depth 5 is
// an error. An empty stack is tested first and records no error.
IPObj* ipParseContextPeek(IPParseContext* ctx, int32_t depth) {
  if (!ctx || ctx->opsTop < 0) return nullptr;
  if (depth < 0 || depth > ctx->opsTop) {
    IP_ERR(KVO_ERR_RANGE, "Stack peek");
    return nullptr;
  }
  return &ctx->ops[ctx->opsTop - depth];
}

int32_t ipParseContextCount(const IPParseContext* ctx) { return ctx ? ctx->opsTop + 1 : 0; }

// ---- execution stack ----

int ipParseContextExecPush(IPParseContext* ctx, const IPObj* value) {
  if (!ctx || !value) return 0;
  // execTop + 1 is the slot about to be filled. The array is part of the record, so a full stack
  // is an error instead of a reason to grow.
  if (ctx->execTop + 1 >= IP_EXECSTACK_SIZE) {
    IP_ERR(KVO_ERR_STACK_OVERFLOW, "Exec Stack");
    return KVO_ERR_STACK_OVERFLOW;
  }
  ctx->execStack[++ctx->execTop] = *value;
  return 0;
}

IPObj* ipParseContextExecPop(IPParseContext* ctx) {
  if (!ctx || ctx->execTop < 0) {
    IP_ERR(KVO_ERR_STACK_UNDERFLOW, "Exec stack");
    return nullptr;
  }
  return &ctx->execStack[ctx->execTop--];
}

IPStream* ipParseContextCurrentStream(IPParseContext* ctx) {
  if (!ctx) return nullptr;
  // Searches from the top down, so a nested stream is found before the one that encloses it. Items
  // of other types are passed over.
  for (int32_t i = ctx->execTop; i >= 0; i--)
    if (ctx->execStack[i].type == IP_STREAM) return ctx->execStack[i].u.stream;
  return nullptr;
}

// ---- dictionary stack ----

int ipParseContextDictPush(IPParseContext* ctx, IPDict* dict) {
  if (!ctx) return 0;
  if (ctx->dictTop + 1 >= IP_DICTSTACK_SIZE) {
    IP_ERR(KVO_ERR_STACK_OVERFLOW, "Dict Stack");
    return KVO_ERR_STACK_OVERFLOW;
  }
  // Stores the pointer alone; the dictionary is neither copied nor owned by the stack.
  ctx->dictStack[++ctx->dictTop] = dict;
  return 0;
}

IPDict* ipParseContextDictPop(IPParseContext* ctx) {
  if (!ctx || ctx->dictTop < 0) {
    IP_ERR(KVO_ERR_STACK_UNDERFLOW, "Dict stack");
    return nullptr;
  }
  return ctx->dictStack[ctx->dictTop--];
}

IPDict* ipParseContextDictTop(IPParseContext* ctx) {
  // An empty stack records an error here, unlike ipParseContextPeek, which returns null silently.
  if (!ctx || ctx->dictTop < 0) {
    IP_ERR(KVO_ERR_RANGE, "Dict Stack peek");
    return nullptr;
  }
  return ctx->dictStack[ctx->dictTop];
}

IPObj* ipParseContextLookupName(IPParseContext* ctx, const IPName* name) {
  if (!ctx || !name) return nullptr;
  // Top down, so a definition in an inner dictionary hides one of the same name further below.
  for (int32_t i = ctx->dictTop; i >= 0; i--) {
    IPDictEntry* e = ipDictFindEntry(ctx->dictStack[i], name);
    // The result points into the dictionary's own entry, so a write through it changes the
    // dictionary.
    if (e) return &e->value;
  }
  return nullptr;
}

// ---- tag stack ----

int ipParseContextTagPush(IPParseContext* ctx, const IPObj* tag) {
  if (!ctx || !tag) return 0;
  if (ctx->tagTop + 1 >= IP_TAGSTACK_SIZE) {
    IP_ERR(KVO_ERR_STACK_OVERFLOW, "Tag Stack");
    return KVO_ERR_STACK_OVERFLOW;
  }
  // The tag is stored before its name is noted, so the outcome of the steps below does not affect
  // the stack.
  ctx->tagStack[++ctx->tagTop] = *tag;
  IPDict* used = ctx->doc ? ctx->doc->usedTags : nullptr;
  if (!used) return 0;
  const IPName* name = nullptr;
  if (tag->type == IP_NAME) {
    name = tag->u.name;
  } else if (tag->type == IP_DICT) {
    IPObj* tagName = ipDictGet(tag->u.dict, "TagName", IP_NAME);
    // Passes on what the failed lookup recorded; this is 0 when it recorded nothing.
    if (!tagName) return kvoErrorCode();
    name = tagName->u.name;
  }
  if (!name) return 0;
  // The dictionary serves as a set of names, so the value stored under the name is just null.
  IPObj nothing;
  nothing.type = IP_NULL;
  nothing.u.pos = 0;
  return ipDictPut(used, name, &nothing);
}

IPObj* ipParseContextTagPop(IPParseContext* ctx) {
  if (!ctx || ctx->tagTop < 0) {
    IP_ERR(KVO_ERR_STACK_UNDERFLOW, "Tag stack");
    return nullptr;
  }
  return &ctx->tagStack[ctx->tagTop--];
}

IPObj* ipParseContextGetTagState(IPParseContext* ctx, int* locked, int* redacted) {
  // Cleared first, so the caller gets 0 in both even on the early return for an empty stack.
  if (locked) *locked = 0;
  if (redacted) *redacted = 0;
  if (!ctx || ctx->tagTop < 0) return ipObjNull();
  // With Span, Redact, KestuLock pushed in that order, both flags are set and Span is returned.
  // With Redact below Span the walk ends at Span and *redacted stays 0.
  for (int32_t i = ctx->tagTop; i >= 0; i--) {
    IPObj* tag = &ctx->tagStack[i];
    if (tag->type == IP_NAME && strcmp(tag->u.name->text, "KestuLock") == 0) {
      if (locked) *locked = 1;
      continue;
    }
    if (tag->type == IP_NAME && strcmp(tag->u.name->text, "Redact") == 0) {
      if (redacted) *redacted = 1;
      continue;
    }
    if (tag->type == IP_NAME) return tag;
    if (tag->type == IP_DICT) {
      IPName* marker = ipNameFind("Is_OCG");
      // When the marker name is not known, the entry is taken as absent.
      IPDictEntry* e = marker ? ipDictFindEntry(tag->u.dict, marker) : nullptr;
      // Ends the walk: tags further down are not considered, and an entry of another type does not
      // count as the marker.
      if (e && e->value.type == IP_OPERATOR) return ipObjNull();
      return tag;
    }
  }
  return ipObjNull();
}

// ---- group-dictionary stack ----

int ipParseContextGroupPush(IPParseContext* ctx, IPDict* dict) {
  if (!ctx) return 0;
  if (ctx->groupTop + 1 >= IP_GROUPSTACK_SIZE) {
    IP_ERR(KVO_ERR_STACK_OVERFLOW, "Group Stack");
    return KVO_ERR_STACK_OVERFLOW;
  }
  ctx->groupStack[++ctx->groupTop] = dict;
  return 0;
}

IPDict* ipParseContextGroupPop(IPParseContext* ctx) {
  // Popping an empty group stack is no error, unlike the operand, execution, dictionary and tag
  // stacks.
  if (!ctx || ctx->groupTop < 0) return nullptr;
  return ctx->groupStack[ctx->groupTop--];
}

int ipParseContextHasGroupDict(const IPParseContext* ctx, const IPDict* dict) {
  if (!ctx || !dict || ctx->groupTop < 0) return 0;
  for (int32_t i = 0; i <= ctx->groupTop; i++)
    if (ctx->groupStack[i] == dict) return 1;
  return 0;
}

IPDict* ipParseContextGetCurDict(IPParseContext* ctx) {
  if (!ctx || ctx->groupTop < 0) return nullptr;
  return ctx->groupStack[ctx->groupTop];
}

// ---- other accessors ----

KVOChain* ipParseContextGetPool(IPParseContext* ctx) { return ctx ? ctx->arena : nullptr; }

// Hands back the previous arena so that a caller can switch for a while and restore it.
KVOChain* ipParseContextSetPool(IPParseContext* ctx, KVOChain* arena) {
  if (!ctx) return nullptr;
  KVOChain* old = ctx->arena;
  ctx->arena = arena;
  return old;
}

void ipParseContextSetAppearanceMode(IPParseContext* ctx, int on) {
  if (ctx) ctx->appearanceMode = on ? 1 : 0;
}

int ipParseContextGetAppearanceMode(const IPParseContext* ctx) { return ctx ? ctx->appearanceMode : 0; }

IPGState* ipParseContextGetGState(IPParseContext* ctx, int32_t* level) {
  if (level) *level = ctx ? ctx->gstateLevel : -1;
  return ctx ? ctx->gstate : nullptr;
}

void ipParseContextSetGState(IPParseContext* ctx, IPGState* gstate, int32_t level) {
  if (!ctx) return;
  ctx->gstate = gstate;
  ctx->gstateLevel = level;
}

void ipParseContextClearCounter(IPParseContext* ctx) {
  if (ctx) ctx->counter = 0;
}

void* ipParseContextGetPage(IPParseContext* ctx) { return ctx ? ctx->page : nullptr; }

void ipParseContextSetStopAtZero(IPParseContext* ctx, int on) {
  if (ctx) ctx->stopAtZero = on ? 1 : 0;
}

// ---- numeric helpers ----

int getRealArgArray(IPParseContext* ctx, float* out, int32_t capacity, int32_t count) {
  if (!ctx || !out) return 0;
  if (count > capacity) count = capacity;
  if (count <= 0) return 0;
  IPObj* top = ipParseContextPeek(ctx, 0);
  if (top && top->type == IP_ARRAY) {
    // Copied out of the operand storage. The array leaves the stack before its length is tested,
    // so it is consumed even when the test fails. A longer array is accepted and its extra items
    // are ignored.
    IPObj arrayValue = *ipParseContextPop(ctx);
    const IPArray* a = arrayValue.u.array;
    if (!a || a->count < count) {
      IP_ERR(KVO_ERR_MISSING_ARGS, "wrong number of aruments for getRealArgArray");
      return KVO_ERR_MISSING_ARGS;
    }
    for (int32_t i = 0; i < count; i++) {
      if (int rc = ipObjToReal(&out[i], ipArrayGet(a, i))) return rc;
    }
    return 0;
  }
  // The last operand is on top, so the output is filled from the back. For 10 20 30 and count 3,
  // out[2] is 30, then out[1] is 20 and out[0] is 10.
  for (int32_t i = count - 1; i >= 0; i--) {
    IPObj* v = ipParseContextPop(ctx);
    if (!v) return kvoErrorCode();
    if (int rc = ipObjToReal(&out[i], v)) return rc;
  }
  return 0;
}

// For the operands 1 0 0 1 50 70, 70 is popped first into f[5] and the first 1 last into f[0]. The
// matrix is written after all six have converted, so a failure leaves *m as it was, though the
// operands popped so far are gone.
int ipParseContextPopMatrix(IPParseContext* ctx, IPMatrix* m) {
  float f[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 5; i >= 0; i--) {
    IPObj* v = ipParseContextPop(ctx);
    if (!v) return kvoErrorCode();
    if (int rc = ipObjToReal(&f[i], v)) return rc;
  }
  m->a = f[0];
  m->b = f[1];
  m->c = f[2];
  m->d = f[3];
  m->e = f[4];
  m->f = f[5];
  return 0;
}

int ipParseContextPopN(IPParseContext* ctx, int32_t n) {
  if (!ctx || n <= 0) return 0;
  // opsTop + 1 is the number of items. With three items, n = 3 passes and leaves -1, the empty
  // state; n = 4 fails with nothing removed.
  if (ctx->opsTop + 1 < n) {
    IP_ERR(KVO_ERR_STACK_UNDERFLOW, "Op Stack");
    return KVO_ERR_STACK_UNDERFLOW;
  }
  ctx->opsTop -= n;
  return 0;
}
