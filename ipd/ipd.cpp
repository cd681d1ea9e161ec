// Engine context and keyword interpreter. Two process-wide thread keys (made once under a mutex)
// hold each thread's nesting level and IPGlobal, mirrored in a thread-local pair that lookups
// read (a key read costs a library call, and the scanner asks for the context for every keyword
// and name); the mirror counts only while it was written under the current keys. A context is
// built by the first ipdInit of a thread and freed by the matching last ipdTerminate. The keyword
// table holds 185 {text, handler} slots sorted by unsigned byte comparison for binary search. The
// interpreter loop pops the execution stack: procedures run item by item (staying on the stack
// until their last item has run), streams yield one scanned value per turn, operators run, stops
// end a run. Every run is bounded: the execution stack holds 100 entries, "for" and the other
// operators whose cost the input does not bound spend a work budget (IP_MAX_RUN_WORK), and more
// than ten unknown names end the run. Contexts are per thread; nothing here is shared.
#include "ipd/ipd.h"
#include "ipd/ipfreetype.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "global/kvoChainBuff.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "global/utils.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/iperror.h"
#include "ipd/ipfstream.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipops.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipscan.h"
#include "ipd/ipservices.h"
#include "ipd/ipstring.h"
#include "ipd/ipxref.h"

namespace {

pthread_key_t gLevelKey;
pthread_key_t gGlobalKey;
bool gKeysMade = false;
uint32_t gKeysMadeCount = 0;  // keys made so far: a mirror written under older keys is stale
std::mutex gKeysMutex;

// What this thread last stored under the keys, and under which making of them.
struct ThreadMirror {
  uint32_t keys = 0;
  intptr_t level = 0;
  IPGlobal* global = nullptr;
};
thread_local ThreadMirror tMirror;

constexpr size_t kGlobalArenaBlock = 64 * 1024;

struct KeywordRow {
  const char* text;
  IPOperator handler;
};

// Every keyword except the page-content ones, which their module registers.
const KeywordRow kKeywords[] = {
    {"obj", ipOpObj}, {"endobj", ipOpEndObj}, {"R", ipOpRef},
    {"stream", ipfStream}, {"endstream", ipfEndStream},
    {"startxref", ipfStop}, {"startref", ipfStop}, {"xref", ipfStop}, {"stop", ipfStop},
    {"<<", ipOpDictBegin}, {">>", ipOpDictEnd}, {"known", ipOpKnown}, {"currentdict", ipOpCurrentDict},
    {"currentdic", ipOpCurrentDict}, {"userdict", ipOpUserDict}, {"systemdict", ipOpUserDict},
    {"FontDirectory", ipOpUserDict},
    {"[", ipOpArrayBegin}, {"]", ipOpArrayEnd}, {"{", ipOpProcBegin}, {"}", ipOpProcEnd},
    {"array", ipOpArray}, {"get", ipOpGet}, {"put", ipOpPut},
    {"true", ipOpTrue}, {"false", ipOpFalse}, {"string", ipOpString}, {"readstring", ipOpReadString},
    {"cm", ipOpConcatMatrix},
    {"null", ipOpNull}, {"CMapName", ipOpNull},
    {"mark", ipOpMark}, {"cleartomark", ipOpClearToMark}, {"endnotdefrange", ipOpClearToMark},
    {"dup", ipOpDup}, {"pop", ipOpPop}, {"exch", ipOpExch}, {"index", ipOpIndex}, {"copy", ipOpCopy},
    {"count", ipOpCount},
    {"eq", ipOpEq}, {"ne", ipOpNe}, {"gt", ipOpGt}, {"ge", ipOpGe}, {"lt", ipOpLt}, {"le", ipOpLe},
    {"not", ipOpNot},
    {"if", ipOpIf}, {"ifelse", ipOpIfElse}, {"for", ipOpFor}, {"exec", ipOpExec}, {"cvx", ipOpCvx},
    {"type", ipOpType}, {"bind", ipOpNoOp}, {"save", ipOpNoOp}, {"restore", ipOpNoOp},
    {"noaccess", ipOpNoOp}, {"executeonly", ipOpNoOp}, {"readonly", ipOpNoOp},
    {"abs", ipfAbs}, {"add", ipfAdd}, {"sub", ipfSub}, {"mul", ipfMul}, {"div", ipfDiv},
    {"idiv", ipfIdiv}, {"mod", ipfMod}, {"neg", ipfNeg}, {"sqrt", ipfSqrt}, {"sin", ipfSin},
    {"cos", ipfCos}, {"atan", ipfAtan}, {"exp", ipfExp}, {"ln", ipfLn}, {"log", ipfLog},
    {"floor", ipfFloor}, {"ceiling", ipfCeiling}, {"round", ipfRound}, {"truncate", ipfTruncate},
    {"cvi", ipfCvi}, {"cvr", ipfCvr}, {"and", ipfAnd}, {"or", ipfOr}, {"xor", ipfXor},
    {"bitshift", ipfBitshift}, {"roll", ipfRoll},
    {"findfont", ipOpFindFont}, {"definefont", ipOpDefineFont}, {"currentfile", ipOpCurrentFile},
    {"closefile", ipOpCloseFile}, {"eexec", ipOpEexec}, {"StandardEncoding", ipOpStandardEncoding},
    {"WMode", ipOpWMode}, {"CIDSystemInfo", ipOpCIDSystemInfo},
    {"begincmap", ipOpBeginCMap}, {"endcmap", ipOpEndCMap}, {"begincodespacerange", ipOpBeginCodeSpace},
    {"endcodespacerange", ipOpEndCodeSpace}, {"begincidrange", ipOpBeginMapping},
    {"endcidrange", ipOpEndRange}, {"beginbfrange", ipOpBeginMapping}, {"endbfrange", ipOpEndRange},
    {"begincidchar", ipOpBeginMapping}, {"endcidchar", ipOpEndChar}, {"beginbfchar", ipOpBeginMapping},
    {"endbfchar", ipOpEndChar}, {"beginnotdefrange", ipOpBeginNotDefRange}, {"usecmap", ipOpUseCMap},
    {"findresource", ipOpFindResource}, {"defineresource", ipOpDefineResource}, {"dict", ipOpDict},
    {"def", ipOpDef}, {"begin", ipOpBegin}, {"end", ipOpEnd},
    {"BX", ipOpBX}, {"EX", ipOpEX}, {"EI", ipOpNoOp},
};

// The mirror when it belongs to the current keys; else what the keys hold (nothing stored yet
// under them on this thread).
const ThreadMirror* mirrorOf() { return tMirror.keys == gKeysMadeCount ? &tMirror : nullptr; }

intptr_t levelOf() {
  if (!gKeysMade) return 0;
  if (const ThreadMirror* m = mirrorOf()) return m->level;
  return reinterpret_cast<intptr_t>(pthread_getspecific(gLevelKey));
}

// Starts this thread's mirror over from the current keys.
void syncMirror() {
  if (mirrorOf()) return;
  tMirror.level = reinterpret_cast<intptr_t>(pthread_getspecific(gLevelKey));
  tMirror.global = static_cast<IPGlobal*>(pthread_getspecific(gGlobalKey));
  tMirror.keys = gKeysMadeCount;
}

int unsignedCompare(const char* a, const char* b) { return strcmp(a, b); }

void reportError(int rc) {
  IP_TRACE("Error: %s, %s", kvoErrorText(rc), kvoErrorMessage());
  (void)rc;
}

// An operand pushed where the stack has room, else through ipParseContextPush (which grows
// the stack or fails).
inline int pushOperand(IPParseContext* ctx, const IPObj* value) {
  int32_t top = ctx->opsTop + 1;
  if (top >= ctx->opsCapacity || top > IP_OPSTACK_MAX_TOP) return ipParseContextPush(ctx, value);
  ctx->ops[top] = *value;
  ctx->opsTop = top;
  return 0;
}

// Runs an operator's handler (none: nothing to do). An error is reported and, unless the run
// keeps going, ends it: true, with the code in *result.
bool runOperator(IPParseContext* ctx, IPOperator op, int keepGoing, int* result) {
  int r = op ? op(ctx) : 0;
  if (!r) return false;
  reportError(r);
  if (keepGoing) return false;
  *result = r;
  return true;
}

bool isProcBrace(const IPObj& v) {
  return v.type == IP_OPERATOR && (v.u.op == ipOpProcBegin || v.u.op == ipOpProcEnd);
}

}  // namespace

// ---- lifecycle ----

int ipdCreateKeys(void) {
  std::lock_guard<std::mutex> guard(gKeysMutex);
  if (gKeysMade) return 0;
  if (pthread_key_create(&gLevelKey, nullptr) != 0) return KVO_ERR_SYSTEM;
  if (pthread_key_create(&gGlobalKey, nullptr) != 0) {
    pthread_key_delete(gLevelKey);
    return KVO_ERR_SYSTEM;
  }
  gKeysMade = true;
  gKeysMadeCount++;
  return 0;
}

void ipdDeleteKeys(void) {
  std::lock_guard<std::mutex> guard(gKeysMutex);
  if (!gKeysMade) return;
  pthread_key_delete(gGlobalKey);
  pthread_key_delete(gLevelKey);
  gKeysMade = false;
}

int ipdGetLevel(void) { return static_cast<int>(levelOf()); }

void ipdSetLevel(int level) {
  if (!gKeysMade) return;
  syncMirror();
  pthread_setspecific(gLevelKey, reinterpret_cast<void*>(static_cast<intptr_t>(level)));
  tMirror.level = level;
}

void ipdSetGlobal(IPGlobal* global) {
  if (!gKeysMade) return;
  syncMirror();
  pthread_setspecific(gGlobalKey, global);
  tMirror.global = global;
}

IPGlobal* ipGetGlobal(void) {
  if (levelOf() <= 0) return nullptr;
  if (const ThreadMirror* m = mirrorOf()) return m->global;
  return static_cast<IPGlobal*>(pthread_getspecific(gGlobalKey));
}

int ipdInit(void) {
  if (!gKeysMade) {
    if (int rc = ipdCreateKeys()) {
      KVO_SET_ERROR(rc, "Cannot create the engine's thread keys");
      return rc;
    }
  }
  int level = ipdGetLevel();
  if (level > 0) {
    IP_TRACE("IPGlobal already at level %d", level);
    ipdSetLevel(level + 1);
    return 0;
  }
  IPGlobal* g = static_cast<IPGlobal*>(kvoCalloc(sizeof(IPGlobal), "ipdInit"));
  if (!g) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  ipdSetLevel(1);
  ipdSetGlobal(g);
  g->lock = kvoLockCreate("ipglobal");
  if (!g->lock) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_LOCK;
  for (const KeywordRow& row : kKeywords) ipAddKeyword(row.text, row.handler);
  ipRegisterContentKeywords();
  if (int rc = shell_sort(g->keywords, static_cast<size_t>(g->keywordCount), sizeof(IPKeyword), ipKeywordCompare))
    return rc;
  g->arena = kvoChainCreate(kGlobalArenaBlock);
  if (!g->arena) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  if (int rc = ipInitPDFDocEncoding()) return rc;
  if (int rc = ipSettingsInit(&g->settings)) return rc;
  // FreeType starts on the thread's first use of a font face (ipGetFreeTypeLibrary).
  return ipNameTreeCreate();
}

void ipdTerminate(void) {
  int level = ipdGetLevel();
  if (level <= 0) return;
  if (level > 1) {
    ipdSetLevel(level - 1);
    return;
  }
  IPGlobal* g = ipGetGlobal();
  if (g) {
    ipPDFDocTableFree();
    kvoChainFree(g->arena);
    g->arena = nullptr;
    g->nameTreeMade = 0;
    free(g->nameSlots);
    g->nameSlots = nullptr;
    g->nameSlotCount = g->nameCount = 0;
    ipSettingsFree(&g->settings);
    ipFTDone(g->freeType);
    g->freeType = nullptr;
    if (g->lock) {
      kvoThreadLocalFree(g->lock);
      kvoLockDestroy(g->lock);
    }
    free(g);
  }
  ipdSetGlobal(nullptr);
  ipdSetLevel(0);
}

IPTLocal* ipGetTLocal(void) {
  IPGlobal* g = ipGetGlobal();
  if (!g || !g->lock) return nullptr;
  IPTLocal* t = static_cast<IPTLocal*>(kvoThreadLocalGet(g->lock));
  if (!t) t = static_cast<IPTLocal*>(kvoThreadLocalCreate(g->lock, sizeof(IPTLocal), "ipGetTLocal()"));
  return t;
}

ProgBar* ipSetProgress(ProgBar* progress) {
  IPTLocal* t = ipGetTLocal();
  if (t) t->progress = progress;
  return progress;
}

ProgBar* ipSetProgressAndValue(ProgBar* progress, int32_t value) {
  IPTLocal* t = ipGetTLocal();
  if (t) {
    t->progress = progress;
    t->value = value;
  }
  return progress;
}

ProgBar* ipGetProgress(void) {
  IPGlobal* g = ipGetGlobal();
  if (!g || !g->lock) return nullptr;
  IPTLocal* t = static_cast<IPTLocal*>(kvoThreadLocalGet(g->lock));
  return t ? t->progress : nullptr;
}

// ---- keyword table ----

void ipAddKeyword(const char* text, IPOperator handler) {
  IPGlobal* g = ipGetGlobal();
  if (!g || g->keywordCount >= IP_KEYWORD_COUNT) return;
  g->keywords[g->keywordCount].text = text;
  g->keywords[g->keywordCount].handler = handler;
  g->keywordCount++;
}

int ipKeywordCompare(const void* a, const void* b) {
  return unsignedCompare(static_cast<const IPKeyword*>(a)->text, static_cast<const IPKeyword*>(b)->text);
}

namespace {

// Position of the keyword whose text is the token, by binary search of the sorted table; -1.
int32_t keywordPosition(const IPGlobal* g, const char* token) {
  int32_t lo = 0;
  int32_t hi = g->keywordCount - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    int c = unsignedCompare(token, g->keywords[mid].text);
    if (c == 0) return mid;
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return -1;
}

// The slot a keyword's text starts its probe at: its FNV-1a hash (as ipNameHash), taken in
// the same pass that finds its end, since every operator of page content is looked up here.
uint32_t keywordSlot(const char* text) {
  uint32_t h = 2166136261u;
  for (const char* p = text; *p; p++) h = (h ^ static_cast<uint8_t>(*p)) * 16777619u;
  return h & (IP_KEYWORD_SLOTS - 1);
}

// Files every keyword's position by the hash of its text (a text listed twice: the position
// the binary search finds).
void makeKeywordSlots(IPGlobal* g) {
  memset(g->keywordSlots, 0, sizeof g->keywordSlots);
  constexpr uint32_t mask = IP_KEYWORD_SLOTS - 1;
  for (int32_t k = 0; k < g->keywordCount; k++) {
    const char* text = g->keywords[k].text;
    int32_t at = keywordPosition(g, text);
    if (at < 0) continue;  // not in order: left to the search below
    uint32_t i = keywordSlot(text);
    while (g->keywordSlots[i] && strcmp(g->keywords[g->keywordSlots[i] - 1].text, text) != 0) i = (i + 1) & mask;
    g->keywordSlots[i] = static_cast<uint8_t>(at + 1);
  }
  g->keywordSlotsFor = g->keywordCount;
}

}  // namespace

IPOperator ipLookupKeyword(const char* token) {
  IPGlobal* g = ipGetGlobal();
  if (!g || !token) return nullptr;
  if (g->keywordSlotsFor != g->keywordCount) makeKeywordSlots(g);
  constexpr uint32_t mask = IP_KEYWORD_SLOTS - 1;
  for (uint32_t i = keywordSlot(token); g->keywordSlots[i]; i = (i + 1) & mask) {
    const IPKeyword& k = g->keywords[g->keywordSlots[i] - 1];
    if (k.text[0] == token[0] && strcmp(k.text, token) == 0) return k.handler;
  }
  int32_t lo = 0;
  int32_t hi = g->keywordCount - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    int c = unsignedCompare(token, g->keywords[mid].text);
    if (c == 0) return g->keywords[mid].handler;
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  // No exact match: the keyword just below the token is tried as a prefix followed by a digit.
  if (hi >= 0 && hi < g->keywordCount) {
    const char* k = g->keywords[hi].text;
    size_t n = strlen(k);
    if (strncmp(token, k, n) == 0 && token[n] >= '0' && token[n] <= '9') {
      IP_TRACE("Detected keyword merged with junk - '%s'", token);
      return g->keywords[hi].handler;
    }
  }
  return nullptr;
}

const char* ipKeywordForHandler(IPOperator handler) {
  IPGlobal* g = ipGetGlobal();
  if (!g || !handler) return nullptr;
  for (int32_t i = 0; i < g->keywordCount; i++)
    if (g->keywords[i].handler == handler) return g->keywords[i].text;
  return nullptr;
}

char* ipObjToDebugStrStatic(const IPObj* value) {
  IPGlobal* g = ipGetGlobal();
  if (!g) return nullptr;
  return ipObjToDebugStr(value, g->debugStr);
}

// ---- interpretation ----

int ipParseContextAddWork(IPParseContext* ctx, int64_t units) {
  if (!ctx || units <= 0) return 0;
  ctx->work += units;
  if (ctx->work > IP_MAX_RUN_WORK) {
    IP_ERR(KVO_ERR_LIMIT, "Interpretation limit reached");
    return KVO_ERR_LIMIT;
  }
  return 0;
}

int ipInterpretToDepth(IPParseContext* ctx, int32_t stopDepth, int keepGoing) {
  if (!ctx) return 0;
  int32_t savedKeepGoing = ctx->keepGoing;
  ctx->keepGoing = keepGoing;
  int skipped = 0;
  int result = 0;
  for (;;) {
    if (ctx->execTop <= stopDepth || ctx->execTop < 0) break;
    IPObj v = ctx->execStack[ctx->execTop--];
    int rc = 0;
    switch (v.type) {
      case IP_PROC: {
        IPArray* a = v.u.array;
        if (!a || a->cursor < 0 || a->cursor >= a->count) break;  // finished: stays popped
        rc = ipParseContextExecPush(ctx, &v);
        if (rc) break;
        IPObj item = a->items[a->cursor++];
        if ((item.type & IP_EXECUTABLE_BIT) && (item.type & 7) != 7)
          rc = ipParseContextExecPush(ctx, &item);
        else
          rc = ipParseContextPush(ctx, &item);
        break;
      }
      case IP_STREAM: {
        // The stream stays on the execution stack: its slot, just popped, still holds it.
        ctx->execTop++;
        IPObj value;
        if (!ipScanObject(ctx, v.u.stream, &value)) {
          ctx->keepGoing = savedKeepGoing;
          return 0;
        }
        if (value.type & IP_EXECUTABLE_BIT) {
          if (isProcBrace(value)) {
            rc = value.u.op(ctx);
          } else if (ctx->procDepth > 0) {
            rc = ipParseContextPush(ctx, &value);
          } else if (value.type == IP_OPERATOR) {
            // Run at once, as the next turn would after pushing it.
            if (runOperator(ctx, value.u.op, keepGoing, &result)) goto done;
          } else {
            rc = ipParseContextExecPush(ctx, &value);
          }
        } else {
          rc = pushOperand(ctx, &value);
        }
        break;
      }
      case IP_OPERATOR:
        if (runOperator(ctx, v.u.op, keepGoing, &result)) goto done;
        break;
      case IP_STOP:
        if (keepGoing) break;
        goto done;
      case IP_EXEC_NAME:
        if (ctx->compatDepth > 0) break;
        if (!v.u.text || !ctx->token || strcmp(v.u.text, ctx->token) != 0) {
          IP_ERRF(KVO_ERR_NO_SUCH_OBJECT, "proc '%s', token '%s'", ctx->token ? ctx->token : "",
                  v.u.text ? v.u.text : "");
          result = KVO_ERR_NO_SUCH_OBJECT;
          goto done;
        }
        if (skipped >= IP_UNKNOWN_NAME_LIMIT) {
          kvoSetError(__FILE__, __LINE__, KVO_ERR_PARSE, nullptr);
          result = KVO_ERR_NO_SUCH_OBJECT;
          goto done;
        }
        skipped++;
        break;
      default:
        break;  // marks and other data values on the execution stack are dropped
    }
    if (rc) {
      reportError(rc);
      result = rc;
      break;
    }
  }
done:
  ctx->keepGoing = savedKeepGoing;
  return result;
}

int ipInterpretLoop(IPParseContext* ctx, int keepGoing) { return ipInterpretToDepth(ctx, -1, keepGoing); }

int ipInterpretFeed(IPParseContext* ctx, IPStream* stream, int keepGoing) {
  if (!ctx || !stream) return 0;
  int32_t depth = ctx->execTop;
  if (depth < 0) ctx->work = 0;
  IPObj v;
  if (int rc = ipParseContextExecPush(ctx, ipObjSetStream(stream, &v))) return rc;
  KVOChain* arena = ctx->arena;
  int rc = ipInterpretLoop(ctx, keepGoing);
  ctx->arena = arena;
  if (ctx->execTop > depth) ctx->execTop = depth;
  return rc;
}

int ipResolveExecName(IPParseContext* ctx, const char* token, IPObj* out) {
  IPOperator op = ipLookupKeyword(token);
  if (op) {
    out->type = IP_OPERATOR;
    out->u.pos = 0;
    out->u.op = op;
    return 0;
  }
  IPName* name = ipNameFromStr(token);
  if (!name) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_LIMIT;
  IPObj* defined = ipParseContextLookupName(ctx, name);
  if (defined) {
    *out = *defined;
    if (out->type == IP_PROC && out->u.array) out->u.array->cursor = 0;
    return 0;
  }
  char* copy = kvoChainStrdup(ctx->arena, token);
  if (!copy) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  out->type = IP_EXEC_NAME;
  out->u.pos = 0;
  out->u.text = copy;
  return 0;
}

int ipOpConcatMatrix(IPParseContext* ctx) {
  if (!ctx || !ctx->page) return 0;
  IPMatrix m;
  if (int rc = ipParseContextPopMatrix(ctx, &m)) return rc;
  IPGState* gs = ctx->gstate;
  if (!gs) return 0;
  float sx = 0, sy = 0;
  ipMatrixGetScale(&m, &sx, &sy);
  gs->lineWidth *= sx < sy ? sx : sy;
  IPMatrix oldCtm = gs->ctm;
  ipMatrixConcat(&gs->ctm, &m, &oldCtm);
  IPMatrix oldSecond = gs->second;
  ipMatrixConcat(&gs->second, &oldSecond, &m);
  return 0;
}
