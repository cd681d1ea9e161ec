// Error slots and the fixed texts of error codes. The eight shared slots live in the global
// record and are searched without a lock: a thread only writes into the slot carrying its
// own identifier, and a free slot is claimed with an atomic exchange of its in-use flag.
// A thread without a global record, or one that finds every shared slot taken, uses a slot
// of its own (thread-local), so an error it records is never lost and never read as 0.
#include "global/kvoError.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "global/global.h"
#include "global/gstr.h"

namespace {

// Fallback slot for threads without a global record or without a free shared slot.
thread_local ErrorSlot tFallbackSlot;

ErrorSlot* fallbackSlot() {
  return &tFallbackSlot;
}

bool claim(ErrorSlot* slot) {
  return __atomic_exchange_n(&slot->inUse, 1, __ATOMIC_ACQ_REL) == 0;
}

struct ErrorTextEntry {
  int code;
  const char* text;
  bool translated;
};

const ErrorTextEntry kErrorTexts[] = {
    {0, "", false},
    {1, "Buffer too small", true},
    {2, "Badly formed expression", true},
    {3, "No such object", true},
    {4, "Out of memory", true},
    {5, "Open failed", true},
    {6, "Bad filename", true},
    {7, "Too many arguments", true},
    {8, "Missing quote", true},
    {9, "Unknown macro", true},
    {10, "Missing arguments", true},
    {11, "Read failed", true},
    {12, "Syntax error", true},
    {13, "File name too long", true},
    {14, "Unexpected format", true},
    {15, "Does not exist", true},
    {16, "Create failed", true},
    {17, "Invalid image", true},
    {18, "Acrobat internal error", true},
    {19, "Out of range", true},
    {20, "Stack overflow", true},
    {21, "Stack underflow", true},
    {22, "Write failed", true},
    {23, "Bad nozzle", true},
    {24, "Invalid argument", true},
    {25, "Not in scope", true},
    {26, "Not available", true},
    {27, "Toolkit not ready", true},
    {28, "Limit check", true},
    {29, "Mismatch", false},
    {30, "Atomic object", true},
    {31, "Cancel", false},
    {32, "System error", true},
    {33, "Unmatched mark", true},
    {34, "Missing key", true},
    {35, "Type check", true},
    {36, "Parsing error", true},
    {39, "Poor accuracy for story construction", true},
    {40, "Permission denied", true},
    {42, "Invalid data", true},
    {45, "Incorrect XML file", true},
    {48, "Unable to process URL request", true},
    {49, "Rendering failed", true},
    {54, "Overset text", true},
    {58, "Would Block", true},
    {60, "Timeout", false},
    {62, "Upload Failed", false},
    {63, "Download Failed", false},
    {64, "Tarvo Online", false},
    {65, "Invalid Uid", false},
    {66, "Html Request Failed", false},
    {67, "TIFF export Error", false},
    {68, "TIFF export Error", false},
};

}  // namespace

ErrorSlot* kvoErrorSlotsCreate(void) {
  return static_cast<ErrorSlot*>(calloc(KVO_ERROR_SLOTS, sizeof(ErrorSlot)));
}

ErrorSlot* kvoErrorSlot(pthread_t thread) {
  KVOGlobal* g = kvoGlobalGet();
  if (!g || !g->errorSlots) return fallbackSlot();
  ErrorSlot* slots = g->errorSlots;
  for (int i = 0; i < KVO_ERROR_SLOTS; i++) {
    if (pthread_equal(__atomic_load_n(&slots[i].thread, __ATOMIC_ACQUIRE), thread)) return &slots[i];
  }
  for (int i = 0; i < KVO_ERROR_SLOTS; i++) {
    if (__atomic_load_n(&slots[i].inUse, __ATOMIC_ACQUIRE) == 0 && claim(&slots[i])) {
      slots[i].message[0] = 0;
      slots[i].code = 0;
      __atomic_store_n(&slots[i].thread, thread, __ATOMIC_RELEASE);
      return &slots[i];
    }
  }
  // Every shared slot is held: keep this thread's errors in its own slot rather than
  // dropping them (a dropped error would read as success).
  if (pthread_equal(thread, pthread_self())) return fallbackSlot();
  return nullptr;
}

void kvoSetError(const char* file, int line, int code, const char* fmt, ...) {
  (void)file;
  (void)line;
  ErrorSlot* slot = kvoErrorSlot(pthread_self());
  if (!slot) return;
  slot->message[0] = 0;
  if (fmt) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(slot->message, sizeof slot->message, fmt, ap);
    va_end(ap);
  }
  slot->message[sizeof slot->message - 1] = 0;
  if (code == KVO_ERR_OPEN || code == KVO_ERR_READ || code == KVO_ERR_CREATE || code == KVO_ERR_WRITE) {
    char cwd[512];
    if (getcwd(cwd, sizeof cwd)) {
      size_t ml = strlen(slot->message);
      size_t cl = strlen(cwd);
      if (ml + cl <= 1013) snprintf(slot->message + ml, sizeof slot->message - ml, " [CWD:%s]", cwd);
    }
  }
  slot->code = code;
  slot->time = static_cast<int32_t>(time(nullptr));
}

int kvoThreadErrorCode(pthread_t thread) {
  ErrorSlot* slot = kvoErrorSlot(thread);
  return slot ? slot->code : 0;
}

const char* kvoThreadErrorMessage(pthread_t thread) {
  ErrorSlot* slot = kvoErrorSlot(thread);
  return slot ? slot->message : "";
}

int kvoThreadErrorRelease(pthread_t thread) {
  ErrorSlot* slot = kvoErrorSlot(thread);
  if (slot) {
    slot->code = 0;
    __atomic_store_n(&slot->inUse, 0, __ATOMIC_RELEASE);
  }
  return 0;
}

int kvoErrorCode(void) { return kvoThreadErrorCode(pthread_self()); }
const char* kvoErrorMessage(void) { return kvoThreadErrorMessage(pthread_self()); }
int kvoClearError(void) { return kvoThreadErrorRelease(pthread_self()); }

const char* kvoErrorText(int code) {
  for (const ErrorTextEntry& e : kErrorTexts) {
    if (e.code == code) return e.translated ? ipGStrTranslate(e.text) : e.text;
  }
  return "(Unknown)";
}
