// Named recursive locks with per-thread records. The administrative mutex guards counts and
// the record list and is held only for those short steps; the lock mutex excludes other
// threads and is locked once per ownership, however deep the recursion.
#include "global/kvoThreads.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "global/gstr.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"

namespace {

// Uses the monotonic clock, so setting the system time cannot distort a wait measured as a
// difference. Fractions are cut off: 2 s and 345678901 ns give 2345.
int64_t nowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The caller must hold admin, since other threads link and unlink records in this list.
KVOLockThread* findRecordLocked(KVOLock* lock, pthread_t thread) {
  for (KVOLockThread* r = lock->first; r; r = r->next)
    if (pthread_equal(r->thread, thread)) return r;
  return nullptr;
}

// Unlinks and frees the record of a thread (with its local data). Clears the caller's error.
void removeRecord(KVOLock* lock, pthread_t thread) {
  pthread_mutex_lock(&lock->admin);
  // Pointing at the link rather than at the record lets the first record be unlinked like one
  // further down.
  KVOLockThread** pp = &lock->first;
  KVOLockThread* found = nullptr;
  while (*pp) {
    if (pthread_equal((*pp)->thread, thread)) {
      found = *pp;
      *pp = found->next;
      lock->threadRecords--;
      break;
    }
    pp = &(*pp)->next;
  }
  pthread_mutex_unlock(&lock->admin);
  // Once unlinked, the record can no longer be found through the list, so it is freed outside
  // admin.
  if (found) {
    free(found->localData);
    free(found);
  }
  kvoClearError();
}

// Shared by the waiting and the trying call. The thread's record decides whether this is a deeper
// hold, which only counts, or a first one, which must win the lock mutex.
int acquire(KVOLock* lock, const char* file, int line, bool wait) {
  KVOLockThread* rec = kvoLockThreadRecord(lock, pthread_self());
  if (!rec) return kvoErrorCode();
  rec->sourceFile = file;
  rec->line = line;
  pthread_mutex_lock(&lock->admin);
  // A positive count means this thread already owns the lock mutex. It was created with default
  // attributes, so its owner must not lock it again.
  if (rec->holds > 0) {
    rec->holds++;
    lock->holds++;
    pthread_mutex_unlock(&lock->admin);
    return 0;
  }
  // Admin must be free before the wait: the owner needs it in kvoLockUnlock, and would otherwise
  // never get to release the lock mutex.
  pthread_mutex_unlock(&lock->admin);
  int64_t start = nowMs();
  int rc;
  if (wait) {
    rc = pthread_mutex_lock(&lock->mutex);
  } else {
    rc = pthread_mutex_trylock(&lock->mutex);
    // A busy lock is an ordinary answer to a try, so no error is recorded and no hold is counted.
    if (rc == EBUSY) return KVO_ERR_WOULD_BLOCK;
  }
  if (rc != 0) {
    KVO_SET_ERROR(KVO_ERR_LOCK, ipGStrTranslate("Could not get '%s' write mutex (%s)\n"), lock->name, strerror(rc));
    kvoLockDump(lock);
    return KVO_ERR_LOCK;
  }
  pthread_mutex_lock(&lock->admin);
  lock->holds = 1;
  rec->holds = 1;
  lock->sharedHolds = 0;
  lock->waitTime += nowMs() - start;
  pthread_mutex_unlock(&lock->admin);
  return 0;
}

}  // namespace

// A null name is stored as empty and a long one is cut to fit. On failure, whatever was already
// set up is undone and null is returned.
KVOLock* kvoLockCreate(const char* name) {
  KVOLock* lock = static_cast<KVOLock*>(kvoCalloc(sizeof(KVOLock), "kvoLockCreate"));
  if (!lock) return nullptr;
  snprintf(lock->name, sizeof lock->name, "%s", name ? name : "");
  if (pthread_mutex_init(&lock->admin, nullptr) != 0) {
    KVO_SET_ERROR(KVO_ERR_LOCK, ipGStrTranslate("Failed to create lock mutex %d"), 1);
    free(lock);
    return nullptr;
  }
  if (pthread_mutex_init(&lock->mutex, nullptr) != 0) {
    KVO_SET_ERROR(KVO_ERR_LOCK, ipGStrTranslate("Failed to create lock mutex %d"), 2);
    pthread_mutex_destroy(&lock->admin);
    free(lock);
    return nullptr;
  }
  return lock;
}

void kvoLockClearStatus(KVOLock* lock) {
  if (lock) lock->status = 0;
}

int kvoLockWrite(KVOLock* lock, const char* sourceFile, int line) {
  return acquire(lock, sourceFile, line, true);
}

int kvoLockTryWrite(KVOLock* lock, const char* sourceFile, int line) {
  return acquire(lock, sourceFile, line, false);
}

int kvoLockUnlock(KVOLock* lock) {
  KVOLockThread* rec = kvoLockThreadRecord(lock, pthread_self());
  if (!rec) return kvoErrorCode();
  pthread_mutex_lock(&lock->admin);
  if (rec->holds <= 0) {
    pthread_mutex_unlock(&lock->admin);
    KVO_SET_ERROR(KVO_ERR_LOCK, ipGStrTranslate("Thread %x has no '%s' locks"),
                  static_cast<unsigned>(kvoThreadId(pthread_self())), lock->name);
    kvoLockDump(lock);
    return KVO_ERR_LOCK;
  }
  // Counts drop before the lock mutex is released; the other way round, a new owner could set
  // holds to 1 and have it decremented here. After two acquisitions the first unlock goes from 2
  // to 1 and keeps the mutex, the second reaches 0 and releases it.
  rec->holds--;
  lock->holds--;
  bool release = rec->holds == 0;
  pthread_mutex_unlock(&lock->admin);
  if (release) pthread_mutex_unlock(&lock->mutex);
  return 0;
}

// Returns null once the lock is freed, or the same pointer when it is refused, for instance while
// still held. No other thread may be using the lock by then.
KVOLock* kvoLockDestroy(KVOLock* lock) {
  if (!lock) return nullptr;
  pthread_mutex_lock(&lock->admin);
  int holds = lock->holds, shared = lock->sharedHolds;
  pthread_mutex_unlock(&lock->admin);
  if (holds > 0) {
    KVO_SET_ERROR(KVO_ERR_LOCK, ipGStrTranslate("'%s' Lock termination: %d read, %d write"), lock->name, shared, holds);
    kvoLockDump(lock);
    return lock;
  }
  // Records go first because removeRecord locks admin, which is destroyed next.
  removeRecord(lock, pthread_self());
  while (lock->first) removeRecord(lock, lock->first->thread);
  int rc = pthread_mutex_destroy(&lock->admin);
  if (rc != 0) {
    KVO_SET_ERROR(KVO_ERR_LOCK, ipGStrTranslate("Cannot destroy '%s' lock mutex %d (%s)"), lock->name, 1, strerror(rc));
    kvoLockDump(lock);
    return lock;
  }
  rc = pthread_mutex_destroy(&lock->mutex);
  if (rc != 0) {
    KVO_SET_ERROR(KVO_ERR_LOCK, ipGStrTranslate("Cannot destroy '%s' lock mutex %d (%s)"), lock->name, 2, strerror(rc));
    kvoLockDump(lock);
    return lock;
  }
  free(lock);
  return nullptr;
}

// Must run on the ending thread itself, as it works on pthread_self. It gives up holds of any
// depth: with 3 holds the lock's count drops by 3, but the mutex is unlocked once.
void kvoLockThreadExit(KVOLock* lock) {
  if (!lock) return;
  pthread_mutex_lock(&lock->admin);
  KVOLockThread* rec = findRecordLocked(lock, pthread_self());
  int holds = rec ? rec->holds : 0;
  if (holds > 0) {
    rec->holds = 0;
    lock->holds -= holds;
  }
  pthread_mutex_unlock(&lock->admin);
  if (holds > 0) pthread_mutex_unlock(&lock->mutex);
  removeRecord(lock, pthread_self());
}

KVOLockThread* kvoLockThreadRecord(KVOLock* lock, pthread_t thread) {
  if (!lock) {
    KVO_SET_ERROR(KVO_ERR_NOT_EXIST, "%s", ipGStrTranslate("Process RW lock not initiated"));
    return nullptr;
  }
  // Search and insertion share one admin section, so a thread cannot get two records. The zeroed
  // record starts with no holds and no local data.
  pthread_mutex_lock(&lock->admin);
  KVOLockThread* rec = findRecordLocked(lock, thread);
  if (!rec) {
    rec = static_cast<KVOLockThread*>(calloc(1, sizeof(KVOLockThread)));
    if (rec) {
      rec->thread = thread;
      rec->next = lock->first;
      lock->first = rec;
      lock->threadRecords++;
    }
  }
  pthread_mutex_unlock(&lock->admin);
  if (!rec) KVO_SET_ERROR(KVO_ERR_MEMORY, "kvoLockThreadRecord");
  return rec;
}

void* kvoThreadLocalCreate(KVOLock* lock, size_t size, const char* tag) {
  KVOLockThread* rec = kvoLockThreadRecord(lock, pthread_self());
  if (!rec) return nullptr;
  void* data = kvoCalloc(size, tag);
  if (!data) return nullptr;
  // The old block is freed only after the new one exists, so a failed allocation leaves the
  // earlier data in place. The record owns the block, and removeRecord frees it.
  free(rec->localData);
  rec->localData = data;
  return data;
}

void* kvoThreadLocalGet(KVOLock* lock) {
  KVOLockThread* rec = kvoLockThreadRecord(lock, pthread_self());
  return rec ? rec->localData : nullptr;
}

void kvoThreadLocalFree(KVOLock* lock) {
  KVOLockThread* rec = kvoLockThreadRecord(lock, pthread_self());
  if (!rec) return;
  free(rec->localData);
  // Cleared so that a later free of the record's data does not release the same block twice.
  rec->localData = nullptr;
}

unsigned long kvoThreadId(pthread_t thread) {
  return static_cast<unsigned long>(thread);
}

void kvoLockDump(KVOLock* lock) {
  // Diagnostic hook: the engine's debug trace compiles to nothing in release builds.
  (void)lock;
}
