#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "support/testsupport.h"

TEST(Malloc, ZeroSizeIsNullWithoutError) {
  tarvotest::GlobalScope g;
  kvoClearError();
  EXPECT_EQ(kvoMalloc(0, "tag"), nullptr);
  EXPECT_EQ(kvoErrorCode(), 0);
}

TEST(Chain, BumpAllocationAlignmentAndGrowth) {
  tarvotest::GlobalScope g;
  KVOChain* c = kvoChainCreate(64);
  ASSERT_NE(c, nullptr);
  auto* a = static_cast<uint8_t*>(kvoChainAlloc(c, 5));
  auto* b = static_cast<uint8_t*>(kvoChainAlloc(c, 1));
  EXPECT_EQ(b - a, static_cast<ptrdiff_t>(8 + KVO_CHAIN_REDZONE));  // rounded to the alignment
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
  // A request larger than the block makes a block of exactly that size...
  void* big = kvoChainAlloc(c, 200);
  EXPECT_EQ(kvoChainBlockIndex(c, big), 1);
  EXPECT_EQ(c->next->dataSize, 200u + KVO_CHAIN_REDZONE);
  // ...and a small request that would fit in the first block still goes to the current one.
  void* small = kvoChainAlloc(c, 8);
  EXPECT_EQ(kvoChainBlockIndex(c, small), 2);
  EXPECT_EQ(kvoChainContains(c, a + 4), 1);
  EXPECT_EQ(kvoChainContains(c, c->current->freePos), 0);  // unused rest of a block
  void* registered = a;
  kvoChainAddClearPtr(c, &registered);
  kvoChainReset(c);
  EXPECT_EQ(registered, nullptr);
  EXPECT_EQ(c->next, nullptr);
  EXPECT_EQ(kvoChainAlloc(c, 8), a);  // starts again at the start of the first block
  kvoChainFree(c);
}

// A reset that keeps blocks: the kept blocks are empty and serve the next allocations in
// order; the blocks past the limit are freed.
TEST(Chain, ResetKeepingReusesBlocksUpToTheLimit) {
  tarvotest::GlobalScope g;
  KVOChain* c = kvoChainCreate(64);
  void* second = kvoChainAlloc(c, 200);
  void* third = kvoChainAlloc(c, 200);
  (void)kvoChainAlloc(c, 200);  // a fourth block
  const size_t block = 200 + KVO_CHAIN_REDZONE;
  kvoChainResetKeeping(c, 2 * block + 1);
  ASSERT_NE(c->next, nullptr);
  ASSERT_NE(c->next->next, nullptr);
  EXPECT_EQ(c->next->next->next, nullptr);  // the fourth block went
  EXPECT_EQ(c->next->remaining, block);
  EXPECT_EQ(kvoChainAlloc(c, 200), second);
  EXPECT_EQ(kvoChainAlloc(c, 100), third);
  EXPECT_EQ(kvoChainBlockIndex(c, kvoChainAlloc(c, 200)), 3);  // beyond the kept blocks: a new one
  kvoChainResetKeeping(c, 0);  // as kvoChainReset
  EXPECT_EQ(c->next, nullptr);
  kvoChainFree(c);
}

// Blocks stay heap blocks until the chain holds the huge-page limit; later blocks are regions
// on a huge-page boundary, a whole number of huge pages long, their data area reaching to the
// region's end; resets and frees give them back like heap blocks.
TEST(Chain, LargeChainsTakeHugePageRegions) {
  tarvotest::GlobalScope g;
  KVOChain* c = kvoChainCreate(4096);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->mapped, 0u);
  auto* below = static_cast<uint8_t*>(kvoChainAlloc(c, KVO_CHAIN_HUGE_FROM));
  ASSERT_NE(below, nullptr);
  EXPECT_EQ(c->next->mapped, 0u);  // the chain held less than the limit when it was made
  auto* above = static_cast<uint8_t*>(kvoChainAlloc(c, 100));
  ASSERT_NE(above, nullptr);
  ASSERT_EQ(kvoChainBlockIndex(c, above), 2);
  const KVOChain* region = c->next->next;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(region) % KVO_CHAIN_HUGE_PAGE, 0u);
  EXPECT_NE(region->mapped, 0u);
  EXPECT_EQ(region->mapped % KVO_CHAIN_HUGE_PAGE, 0u);
  EXPECT_EQ(region->dataSize, region->mapped - sizeof(KVOChain));
  EXPECT_GE(region->dataSize, KVO_CHAIN_HUGE_FROM);  // at least the size of the block before
  above[0] = 1;
  above[99] = 2;
  below[KVO_CHAIN_HUGE_FROM - 1] = 3;
  EXPECT_EQ(kvoChainContains(c, above + 99), 1);
  // A request larger than a region gets one of its own, rounded up to whole huge pages.
  const size_t large = region->dataSize + 1;
  void* beyond = kvoChainAlloc(c, large);
  ASSERT_NE(beyond, nullptr);
  ASSERT_EQ(kvoChainBlockIndex(c, beyond), 3);
  EXPECT_EQ(c->next->next->next->mapped % KVO_CHAIN_HUGE_PAGE, 0u);
  EXPECT_GE(c->next->next->next->dataSize, large);
  kvoChainResetKeeping(c, KVO_CHAIN_HUGE_FROM + KVO_CHAIN_REDZONE);  // keeps the heap block only
  ASSERT_NE(c->next, nullptr);
  EXPECT_EQ(c->next->next, nullptr);
  EXPECT_EQ(kvoChainAlloc(c, 8192), below);  // too large for the first block
  kvoChainFree(c);
}

TEST(Chain, ReleaseMarks) {
  tarvotest::GlobalScope g;
  KVOChain* c = kvoChainCreate(256);
  auto* p1 = static_cast<uint8_t*>(kvoChainAlloc(c, 16));
  auto* p2 = static_cast<uint8_t*>(kvoChainAlloc(c, 16));
  auto* p3 = static_cast<uint8_t*>(kvoChainAlloc(c, 16));
  (void)p3;
  kvoChainRelease(c, p2);
  kvoChainRelease(c, p1 + 8);  // same block, lower address wins
  EXPECT_EQ(c->releaseMark, p1 + 8);
  EXPECT_EQ(kvoChainContains(c, p2), 0);
  void* again = kvoChainAlloc(c, 8);
  EXPECT_EQ(again, p1 + 8);
  // A mark outside the chain fails the next allocation with error 19.
  uint8_t outside[8];
  kvoChainRelease(c, outside);
  EXPECT_EQ(kvoChainAlloc(c, 8), nullptr);
  EXPECT_EQ(kvoErrorCode(), 19);
  EXPECT_NE(kvoChainAlloc(c, 8), nullptr);  // the mark was dropped
  kvoChainFree(c);
  void* heap = kvoChainAllocr(nullptr, 10);
  EXPECT_NE(heap, nullptr);
  free(heap);
}

#if KVO_ARENA_POISONING
// In the sanitizer build a read of arena memory after the arena gave it back, or past the end
// of an allocation, is reported at the read.
TEST(ChainDeathTest, UseAfterResetAndOverrunAreReported) {
  tarvotest::GlobalScope g;
  KVOChain* c = kvoChainCreate(256);
  auto* p = static_cast<volatile uint8_t*>(kvoChainAlloc(c, 5));
  p[4] = 1;
  EXPECT_DEATH(p[5] = 1, "use-after-poison");
  auto* grown = static_cast<volatile uint8_t*>(kvoChainAlloc(c, 1000));  // a second block
  kvoChainReset(c);
  EXPECT_DEATH((void)p[0], "use-after-poison");
  EXPECT_DEATH((void)grown[0], "heap-use-after-free");
  auto* q = static_cast<volatile uint8_t*>(kvoChainAlloc(c, 32));
  q[31] = 1;  // given out again: usable
  kvoChainRelease(c, const_cast<uint8_t*>(q));
  (void)kvoChainAlloc(c, 8);  // the release takes effect here
  EXPECT_DEATH((void)q[16], "use-after-poison");
  kvoChainFree(c);
}
#endif
