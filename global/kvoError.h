// Per-thread error reporting: every engine function that fails records a code and a
// printf-formatted message for the calling thread and returns the code (or null); callers
// pass the code on unchanged. Eight slots in the global record are shared by the threads
// that use the engine; a thread that finds all eight taken falls back to a slot of its own,
// so its failures never read as success. Codes have fixed texts (kvoErrorText).
#pragma once
#include <pthread.h>
#include <cstdint>

enum KvoErrorCode : int {
  KVO_OK = 0,
  KVO_ERR_BUFFER_TOO_SMALL = 1,
  KVO_ERR_BAD_EXPRESSION = 2,
  KVO_ERR_NO_SUCH_OBJECT = 3,
  KVO_ERR_MEMORY = 4,
  KVO_ERR_OPEN = 5,
  KVO_ERR_BAD_FILENAME = 6,
  KVO_ERR_TOO_MANY_ARGS = 7,
  KVO_ERR_MISSING_QUOTE = 8,
  KVO_ERR_UNKNOWN_MACRO = 9,
  KVO_ERR_MISSING_ARGS = 10,
  KVO_ERR_READ = 11,
  KVO_ERR_SYNTAX = 12,
  KVO_ERR_NAME_TOO_LONG = 13,
  KVO_ERR_FORMAT = 14,
  KVO_ERR_NOT_EXIST = 15,
  KVO_ERR_CREATE = 16,
  KVO_ERR_INVALID_IMAGE = 17,
  KVO_ERR_INTERNAL = 18,
  KVO_ERR_RANGE = 19,
  KVO_ERR_STACK_OVERFLOW = 20,
  KVO_ERR_STACK_UNDERFLOW = 21,
  KVO_ERR_WRITE = 22,
  KVO_ERR_BAD_NOZZLE = 23,
  KVO_ERR_INVALID_ARG = 24,
  KVO_ERR_NOT_IN_SCOPE = 25,
  KVO_ERR_NOT_AVAILABLE = 26,
  KVO_ERR_NOT_READY = 27,
  KVO_ERR_LIMIT = 28,
  KVO_ERR_MISMATCH = 29,
  KVO_ERR_ATOMIC = 30,
  KVO_ERR_CANCEL = 31,
  KVO_ERR_SYSTEM = 32,
  KVO_ERR_UNMATCHED_MARK = 33,
  KVO_ERR_MISSING_KEY = 34,
  KVO_ERR_TYPE_CHECK = 35,
  KVO_ERR_PARSE = 36,
  KVO_ERR_STORY_ACCURACY = 39,
  KVO_ERR_PERMISSION = 40,
  KVO_ERR_INVALID_DATA = 42,
  KVO_ERR_XML = 45,
  KVO_ERR_URL = 48,
  KVO_ERR_RENDER = 49,
  KVO_ERR_OVERSET = 54,
  KVO_ERR_LOCK = 57,
  KVO_ERR_WOULD_BLOCK = 58,
  KVO_ERR_TIMEOUT = 60,
  KVO_ERR_PASSWORD = 61,
  KVO_ERR_BAD_DATE = 89,
};

// One thread's error record. message holds at most 1,023 characters and is always terminated.
struct ErrorSlot {
  pthread_t thread;
  char message[1024];
  int32_t time;
  int32_t code;
  int32_t inUse;
};

// Records an error for the calling thread: code and message formatted printf-style from fmt
// (null fmt: empty message). The source file and line are accepted but not kept. For codes
// 5, 11, 16 and 22 the working folder is appended as " [CWD:%s]" when it fits.
void kvoSetError(const char* file, int line, int code, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
// Convenience form that supplies the source position.
#define KVO_SET_ERROR(code, ...) kvoSetError(__FILE__, __LINE__, (code), __VA_ARGS__)

// The calling thread's current code (0 when none): the usual return of a failing function.
int kvoErrorCode(void);
// The calling thread's message (borrowed; valid until its next error).
const char* kvoErrorMessage(void);
// Sets the calling thread's code to 0 and frees its slot; the message text stays. Returns 0.
int kvoClearError(void);
// The fixed text of a code, translated for the codes that are translated; "(Unknown)" otherwise.
const char* kvoErrorText(int code);

// The slot of a thread: found by identifier, else claimed; the static fallback when the
// calling thread has no global record; a per-thread fallback when all eight are in use.
ErrorSlot* kvoErrorSlot(pthread_t thread);
int kvoThreadErrorCode(pthread_t thread);
const char* kvoThreadErrorMessage(pthread_t thread);
int kvoThreadErrorRelease(pthread_t thread);
// Eight zeroed slots for the global record; null when memory is exhausted.
ErrorSlot* kvoErrorSlotsCreate(void);

// Number of shared slots in the global record.
constexpr int KVO_ERROR_SLOTS = 8;
