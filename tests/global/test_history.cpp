/*
 * Drives the position history through create, add, back, forward, truncate and free, checking both
 * the returned nodes and the first, current and count fields of the global record. Create gives a
 * starting node without a position, and the first add hangs on it. Steps that succeed also move
 * the current node, so the order of calls matters within each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "global/global.h"
#include "global/history.h"
#include "global/kvoError.h"
#include "support/testsupport.h"

namespace {

HistoryPos at(int page) {
  HistoryPos p;
  memset(&p, 0x5A, sizeof p);  // the fields the history must not copy hold noise
  p.kind = 2;
  p.zoomMode = 3;
  p.page = static_cast<int16_t>(page);
  p.area[0] = page;
  p.area[1] = -page;
  p.area[2] = 600;
  p.area[3] = 800;
  p.zoom = 125;
  return p;
}

// Gives -1 for a node without a position, which can't be mistaken for a page, as the tests number
// pages from 1.
int pageOf(const HistoryNode* n) {
  const HistoryPos* p = kvoHistoryGetPos(n);
  return p ? p->page : -1;
}

}  // namespace

TEST(History, CreateIsOncePerProcess) {
  tarvotest::GlobalScope g;
  HistoryNode* first = kvoHistoryCreate();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(kvoGlobalGet()->historyFirst, first);
  EXPECT_EQ(kvoHistoryGetPos(first), nullptr);
  EXPECT_EQ(kvoHistoryCreate(), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_CREATE);
  // Code 16 carries the working folder after the text.
  EXPECT_EQ(std::string(kvoErrorMessage()).rfind("There is already an active history", 0), 0u);
  kvoHistoryFree();
  EXPECT_EQ(kvoGlobalGet()->historyFirst, nullptr);
  EXPECT_EQ(kvoGlobalGet()->historyCurrent, nullptr);
  first = kvoHistoryCreate();
  EXPECT_NE(first, nullptr);
  kvoHistoryFree();

  // The failed create above left the same error code, so without clearing it the next code check
  // could pass on the old error.
  kvoClearError();
  EXPECT_EQ(kvoHistoryAdd(nullptr, nullptr), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_CREATE);
  EXPECT_EQ(std::string(kvoErrorMessage()).rfind("Cannot insert a new position from a NULL History position.", 0), 0u);
}

TEST(History, BackForwardAndBranching) {
  tarvotest::GlobalScope g;
  HistoryNode* first = kvoHistoryCreate();
  ASSERT_NE(first, nullptr);
  HistoryPos pa = at(1), pb = at(2), pc = at(3), pd = at(4);
  HistoryNode* a = kvoHistoryAdd(first, &pa);
  ASSERT_NE(a, nullptr);
  const HistoryPos* stored = kvoHistoryGetPos(a);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->kind, 2);
  EXPECT_EQ(stored->zoomMode, 3);
  EXPECT_EQ(stored->area[1], -1);
  EXPECT_EQ(stored->area[3], 800);
  EXPECT_EQ(stored->zoom, 125);
  // The source text was filled with 0x5A, so a zero here shows that it was not copied.
  EXPECT_EQ(stored->text[0], 0);
  // Back from the first stored position: the node before it holds nothing.
  EXPECT_FALSE(kvoHistoryCanBack(a));
  EXPECT_EQ(kvoHistoryBack(a), nullptr);

  HistoryNode* b = kvoHistoryAdd(a, &pb);
  HistoryNode* c = kvoHistoryAdd(b, &pc);
  EXPECT_EQ(kvoGlobalGet()->historyCurrent, c);
  // The starting node isn't counted: a, b and c make 3.
  EXPECT_EQ(kvoGlobalGet()->historyCount, 3);
  EXPECT_EQ(kvoHistoryBack(c), b);
  EXPECT_EQ(kvoHistoryBack(b), a);
  EXPECT_EQ(kvoGlobalGet()->historyCurrent, a);
  EXPECT_TRUE(kvoHistoryCanForward(a));
  EXPECT_EQ(kvoHistoryForward(a), b);
  EXPECT_EQ(kvoHistoryBack(b), a);

  // Adding after going back discards the forward part.
  HistoryNode* d = kvoHistoryAdd(a, &pd);
  ASSERT_NE(d, nullptr);
  // b and c are gone, leaving a and d, so the old pointers b and c must not be used from here on.
  EXPECT_EQ(kvoGlobalGet()->historyCount, 2);
  EXPECT_FALSE(kvoHistoryCanForward(d));
  EXPECT_EQ(kvoHistoryForward(d), nullptr);
  EXPECT_EQ(kvoGlobalGet()->historyCurrent, d);
  EXPECT_EQ(pageOf(kvoHistoryBack(d)), 1);

  // Truncating the current node hands the current position to the node before it.
  kvoHistoryForward(a);
  // Truncating removes d itself as well as what follows it, so the count drops from 2 to 1.
  kvoHistoryTruncate(d);
  EXPECT_EQ(kvoGlobalGet()->historyCurrent, a);
  EXPECT_EQ(kvoGlobalGet()->historyCount, 1);
  EXPECT_FALSE(kvoHistoryCanForward(a));
  kvoHistoryFree();
}

// With the starting node, 150 adds make 151 nodes. The oldest 50 are dropped, namely the empty one
// and pages 1 to 49, so pages 50 to 150 remain.
TEST(History, LongHistoryKeepsTheNewest101) {
  tarvotest::GlobalScope g;
  HistoryNode* n = kvoHistoryCreate();
  ASSERT_NE(n, nullptr);
  for (int i = 1; i <= 150; i++) {
    HistoryPos p = at(i);
    n = kvoHistoryAdd(n, &p);
    ASSERT_NE(n, nullptr);
  }
  EXPECT_EQ(pageOf(n), 150);
  int backs = 0;
  // A null from back ends the loop with n still on the oldest node; 100 steps lead from page 150
  // to page 50.
  while (HistoryNode* prev = kvoHistoryBack(n)) {
    n = prev;
    backs++;
  }
  EXPECT_EQ(backs, 100);
  EXPECT_EQ(pageOf(n), 50);
  EXPECT_EQ(kvoGlobalGet()->historyFirst, n);
  EXPECT_EQ(n->prev, nullptr);
  // The count leaves out the first node even when it holds a position, so 101 kept nodes give 100.
  EXPECT_EQ(kvoGlobalGet()->historyCount, 100);
  kvoHistoryFree();
}
