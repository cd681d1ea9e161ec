/*
 * Checks a named recursive lock: how one thread nests it, what another thread sees meanwhile, and
 * whether it guards a shared counter. Worker threads attach to the creator's global record first,
 * and finish with kvoLockThreadExit before kvoGlobalThreadDetach. The lock is destroyed after the
 * workers are joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "global/global.h"
#include "global/kvoThreads.h"
#include "support/testsupport.h"

TEST(Lock, RecursionAndTryLock) {
  tarvotest::GlobalScope g;
  KVOLock* lock = kvoLockCreate("global-test");
  ASSERT_NE(lock, nullptr);
  for (int i = 0; i < 3; i++) ASSERT_EQ(KVO_LOCK_WRITE(lock), 0);
  KVOGlobal* rec = kvoGlobalGet();
  auto tryOther = [&] {
    int rc = -1;
    std::thread t([&] {
      kvoGlobalAttach(rec);
      rc = KVO_LOCK_TRY_WRITE(lock);
      if (rc == 0) {
        EXPECT_EQ(kvoLockUnlock(lock), 0);
      }
      kvoLockThreadExit(lock);
      kvoGlobalThreadDetach();
    });
    t.join();
    return rc;
  };
  // Three nested writes need three unlocks. The other thread is refused with 58 at depths 3, 2 and
  // 1, and gets the lock at depth 0.
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(tryOther(), 58);
    EXPECT_EQ(kvoLockUnlock(lock), 0);
  }
  EXPECT_EQ(tryOther(), 0);
  EXPECT_EQ(kvoLockUnlock(lock), 57);
  EXPECT_NE(strstr(kvoErrorMessage(), "has no 'global-test' locks"), nullptr);
  ASSERT_EQ(KVO_LOCK_WRITE(lock), 0);
  EXPECT_EQ(kvoLockDestroy(lock), lock);  // held: stays
  EXPECT_EQ(kvoLockUnlock(lock), 0);
  EXPECT_EQ(kvoLockDestroy(lock), nullptr);
}

TEST(Lock, ManyThreadsCountUnderTheLock) {
  tarvotest::GlobalScope g;
  KVOLock* lock = kvoLockCreate("counter");
  KVOGlobal* rec = kvoGlobalGet();
  long counter = 0;
  std::vector<std::thread> ts;
  for (int t = 0; t < 8; t++) {
    ts.emplace_back([&] {
      kvoGlobalAttach(rec);
      for (int i = 0; i < 2000; i++) {
        ASSERT_EQ(KVO_LOCK_WRITE(lock), 0);
        ASSERT_EQ(KVO_LOCK_WRITE(lock), 0);  // nested
        counter++;
        kvoLockUnlock(lock);
        kvoLockUnlock(lock);
      }
      EXPECT_EQ(kvoThreadLocalGet(lock), nullptr);
      EXPECT_NE(kvoThreadLocalCreate(lock, 32, "test"), nullptr);
      kvoLockThreadExit(lock);
      kvoGlobalThreadDetach();
    });
  }
  for (auto& t : ts) t.join();
  // 8 threads times 2000 rounds make 16000; a lost update would leave it lower.
  EXPECT_EQ(counter, 16000);
  EXPECT_EQ(kvoLockDestroy(lock), nullptr);
}
