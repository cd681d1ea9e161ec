// KVOLock: a named lock, exclusive and recursive per thread, with one record per thread that
// used it (hold count, last place asked from, one block of thread-local data). The try form
// returns 58 "Would Block" without recording anything. Order: the lock mutex may be waited
// for while holding nothing of this lock; the administrative mutex is taken after it.
#pragma once
#include <pthread.h>
#include <cstddef>
#include <cstdint>

struct KVOLockThread {
  pthread_t thread;
  int32_t holds;
  int32_t sharedHolds;
  const char* sourceFile;  // borrowed from the caller
  int32_t line;
  void* localData;
  KVOLockThread* next;
};

struct KVOLock {
  char name[100];
  int32_t status;
  int64_t waitTime;  // milliseconds spent in blocking takes that had to wait
  int32_t threadRecords;
  int32_t holds;
  int32_t sharedHolds;
  KVOLockThread* first;
  pthread_mutex_t admin;
  pthread_mutex_t mutex;
};

KVOLock* kvoLockCreate(const char* name);
void kvoLockClearStatus(KVOLock* lock);
// Takes the lock, waiting as needed. 0 or 57.
[[nodiscard]] int kvoLockWrite(KVOLock* lock, const char* sourceFile, int line);
// Takes the lock only without waiting: 0, 58 when it would block, or another code.
[[nodiscard]] int kvoLockTryWrite(KVOLock* lock, const char* sourceFile, int line);
int kvoLockUnlock(KVOLock* lock);
// Frees a lock nobody holds; returns null on success (and for null), else the lock stays and
// error 57 is recorded (the result is then the lock itself).
KVOLock* kvoLockDestroy(KVOLock* lock);
void kvoLockThreadExit(KVOLock* lock);
void* kvoThreadLocalCreate(KVOLock* lock, size_t size, const char* tag);
void* kvoThreadLocalGet(KVOLock* lock);
void kvoThreadLocalFree(KVOLock* lock);
unsigned long kvoThreadId(pthread_t thread);
void kvoLockDump(KVOLock* lock);
KVOLockThread* kvoLockThreadRecord(KVOLock* lock, pthread_t thread);

#define KVO_LOCK_WRITE(lock) kvoLockWrite((lock), __FILE__, __LINE__)
#define KVO_LOCK_TRY_WRITE(lock) kvoLockTryWrite((lock), __FILE__, __LINE__)
