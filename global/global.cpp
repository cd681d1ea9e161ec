// The global record and the two thread-specific keys (use count and record). Keys are made
// once per process; a record is made by the first kvoGlobalInit of a thread and freed by its
// matching kvoGlobalTerm. Attached worker threads share it and never terminate it.
#include "global/global.h"

#include "global/kvoColor.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "global/gstr.h"
#include "global/kvoMalloc.h"

namespace {

pthread_key_t gUseKey;
pthread_key_t gRecordKey;
bool gKeysMade = false;
std::mutex gKeysMutex;

intptr_t useCount() {
  return gKeysMade ? reinterpret_cast<intptr_t>(pthread_getspecific(gUseKey)) : 0;
}

void setUseCount(intptr_t n) {
  if (gKeysMade) pthread_setspecific(gUseKey, reinterpret_cast<void*>(n));
}

void freeRecord(KVOGlobal* g) {
  gstrFree(g->messages);
  g->messages = nullptr;
  if (g->lock) kvoLockDestroy(g->lock);
  // The record goes, and with it the error slots: the last thread falls back to its own slot.
  pthread_setspecific(gRecordKey, nullptr);
  free(g->errorSlots);
  free(g);
}

}  // namespace

int kvoGlobalKeysCreate(void) {
  std::lock_guard<std::mutex> guard(gKeysMutex);
  if (gKeysMade) return 0;
  kvoMallocSetUp();
  if (pthread_key_create(&gUseKey, nullptr) != 0) return KVO_ERR_SYSTEM;
  if (pthread_key_create(&gRecordKey, nullptr) != 0) {
    pthread_key_delete(gUseKey);
    return KVO_ERR_SYSTEM;
  }
  gKeysMade = true;
  return 0;
}

void kvoGlobalKeysDelete(void) {
  std::lock_guard<std::mutex> guard(gKeysMutex);
  if (!gKeysMade) return;
  pthread_key_delete(gRecordKey);
  pthread_key_delete(gUseKey);
  gKeysMade = false;
}

KVOGlobal* kvoGlobalInit(void) {
  if (!gKeysMade && kvoGlobalKeysCreate() != 0) return nullptr;
  intptr_t n = useCount() + 1;
  setUseCount(n);
  if (n > 1) return kvoGlobalGet();
  KVOGlobal* g = static_cast<KVOGlobal*>(kvoCalloc(sizeof(KVOGlobal), "kvoGlobalInit"));
  if (!g) {
    setUseCount(0);
    return nullptr;
  }
  g->errorSlots = kvoErrorSlotsCreate();
  if (!g->errorSlots) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "kvoErrorSlotsCreate");
    free(g);
    setUseCount(0);
    return nullptr;
  }
  g->xmlDepth = -1;
  g->floatIndex = -1;
  g->tiffCompression = 0xFFFF;
  g->tiffPredictor = 0;
  g->tiffJpegQuality = 85;
  g->tiffJpegColour = 1;
  g->numberFormat = "%.3f";
  pthread_setspecific(gRecordKey, g);
  g->lock = kvoLockCreate("global");
  if (!g->lock) {
    pthread_setspecific(gRecordKey, nullptr);
    free(g->errorSlots);
    free(g);
    setUseCount(0);
    return nullptr;
  }
  kvoLockClearStatus(g->lock);
  return g;
}

void kvoGlobalAttach(KVOGlobal* record) {
  if (!gKeysMade) return;
  pthread_setspecific(gRecordKey, record);
  setUseCount(1);
}

KVOGlobal* kvoGlobalGet(void) {
  if (!gKeysMade) return nullptr;
  return static_cast<KVOGlobal*>(pthread_getspecific(gRecordKey));
}

KVOLocal* kvoGlobalGetLocal(void) {
  KVOGlobal* g = kvoGlobalGet();
  if (!g || !g->lock) return nullptr;
  KVOLocal* local = static_cast<KVOLocal*>(kvoThreadLocalGet(g->lock));
  if (local) return local;
  local = static_cast<KVOLocal*>(kvoThreadLocalCreate(g->lock, sizeof(KVOLocal), "kvoGlobalGetLocal()"));
  if (local) local->mode = 2;
  return local;
}

const char* kvoGlobalGetNumberFormat(void) {
  KVOGlobal* g = kvoGlobalGet();
  return g && g->numberFormat ? g->numberFormat : "";
}

void kvoGlobalSetNumberFormat(const char* format) {
  if (KVOGlobal* g = kvoGlobalGet()) g->numberFormat = format;
}

const char* kvoGlobalGetLanguage(void) {
  KVOGlobal* g = kvoGlobalGet();
  return g && g->language ? g->language : "EN";
}

void kvoGlobalSetLanguage(const char* code) {
  if (KVOGlobal* g = kvoGlobalGet()) g->language = code;
}

// Releases the thread's text-output state; the converter is closed by its owner module,
// which registers itself here so that this module needs no encoding library.
void (*kvoLocalCloseHook)(KVOLocal*) = nullptr;

static void freeLocal(KVOGlobal* g) {
  KVOLocal* local = static_cast<KVOLocal*>(kvoThreadLocalGet(g->lock));
  if (local && kvoLocalCloseHook) kvoLocalCloseHook(local);
  kvoThreadLocalFree(g->lock);
}

void kvoGlobalThreadEnd(void) {
  KVOGlobal* g = kvoGlobalGet();
  if (!g) return;
  gstrFree(g->messages);
  g->messages = nullptr;
  if (g->lock) freeLocal(g);
}

void kvoGlobalThreadDetach(void) {
  KVOGlobal* g = kvoGlobalGet();
  if (!g) return;
  if (g->lock) {
    freeLocal(g);
    kvoLockThreadExit(g->lock);
  } else {
    kvoClearError();
  }
  pthread_setspecific(gRecordKey, nullptr);
  setUseCount(0);
}

void kvoGlobalTerm(void) {
  KVOGlobal* g = kvoGlobalGet();
  intptr_t n = useCount() - 1;
  setUseCount(n < 0 ? 0 : n);
  if (n > 0 || !g) return;
  // The colour profiles and transforms go with the record that holds them.
  kvoColorTerm();
  if (g->lock) freeLocal(g);
  freeRecord(g);
}
