// Article threads: beads made, inserted, extended over pages and deleted keep the circular chain,
// F and T, and the pages' B arrays right; deleting every bead deletes the thread; a saved file
// passes qpdf; a file whose chain loops back to a middle bead ends every walk.
#include <string>
#include <vector>

#include "dmtest.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipserialise.h"
#include "ipd/ipthread.h"

using Threads = dmtest::DocTest;

namespace {

// Page indexes of the chain from the first bead, e.g. "0 1 2".
std::string pages(IPDoc* d, IPDict* thread) {
  std::string s;
  for (int32_t i = 0; i < ipThreadGetBeadCount(thread); i++) {
    if (!s.empty()) s += " ";
    s += std::to_string(ipBeadGetPageIndex(d, ipThreadGetBead(thread, i)));
  }
  return s;
}

int32_t beadsOnPage(IPDoc* d, int32_t index) {
  return ipArrayGetCount(ipdm::probeQuietArray(ipDocGetPageDict(d, index), "B"));
}

IPDict* addBead(IPDoc* d, IPDict* thread, int32_t page) {
  IPPage* p = ipDocGetPage(d, page);
  IPDict* bead = ipThreadAddBead(thread, p, KVORect{700, 50, 100, 500});
  ipPageRelease(p);
  return bead;
}

}  // namespace

TEST_F(Threads, ChainIsKeptThroughAddExtendAndDelete) {
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(5)));
  ASSERT_TRUE(d);
  EXPECT_EQ(ipDocGetThreadCount(d), 0);
  IPDict* t = ipDocNewThread(d);
  ASSERT_TRUE(t);
  ASSERT_EQ(ipThreadSetUntitled(t), 0);
  char16_t title[32];
  EXPECT_EQ(ipThreadGetiInfo(t, "Title", title, 32), 8);
  EXPECT_EQ(std::u16string(title), u"Untitled");
  EXPECT_EQ(ipThreadGetiInfo(t, "Title", title, 4), 3);  // cut to the buffer

  IPDict* b0 = addBead(d, t, 1);
  ASSERT_TRUE(b0);
  // One bead: it links to itself and cannot be deleted.
  EXPECT_EQ(ipBeadGetNext(b0), b0);
  EXPECT_EQ(ipThreadGetBeadCount(t), 1);
  EXPECT_EQ(ipBeadDelete(b0), nullptr);
  EXPECT_EQ(kvoErrorCode(), 12);

  ASSERT_EQ(ipThreadExtendToPage(d, t, b0, 3), 0);
  EXPECT_EQ(pages(d, t), "1 2 3");
  ASSERT_TRUE(addBead(d, t, 0));
  EXPECT_EQ(pages(d, t), "1 2 3 0");
  EXPECT_EQ(beadsOnPage(d, 2), 1);
  EXPECT_EQ(ipThreadGetBead(t, 4), nullptr);
  EXPECT_EQ(kvoErrorCode(), 3);
  EXPECT_EQ(ipBeadGetIndex(ipThreadGetBead(t, 2)), 2);
  EXPECT_EQ(ipBeadGetThread(ipThreadGetBead(t, 3)), t);

  // Deleting the first bead moves F and T to the next.
  IPDict* next = ipBeadDelete(b0);
  ASSERT_TRUE(next);
  EXPECT_EQ(ipThreadGetFirstBead(t), next);
  EXPECT_EQ(ipdm::probeQuietDict(next, "T"), t);
  EXPECT_EQ(beadsOnPage(d, 1), 0);
  EXPECT_EQ(pages(d, t), "2 3 0");

  ipThreadDeleteBeads(t, 1, 1);
  EXPECT_EQ(pages(d, t), "2 0");

  // A saved file holds a sound chain.
  std::string out = dir.file("out.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), d, 0, 0, 1, 0, 1), 0);
  if (tarvotest::haveProgram("qpdf")) {
    EXPECT_EQ(tarvotest::runProgram({"qpdf", "--check", out}).status, 0);
  }
  IPDoc* again = openPath(out);
  ASSERT_TRUE(again);
  ASSERT_EQ(ipDocGetThreadCount(again), 1);
  EXPECT_EQ(pages(again, ipDocGetThread(again, 0)), "2 0");

  // Deleting the beads of every page deletes the thread.
  ASSERT_EQ(ipThreadDeleteBeadsOnPages(d, t, 0, 4), 0);
  EXPECT_EQ(ipDocGetThreadCount(d), 0);
  EXPECT_EQ(beadsOnPage(d, 0) + beadsOnPage(d, 2), 0);
}

TEST_F(Threads, InsertAfterAndPartialPageDelete) {
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(3)));
  ASSERT_TRUE(d);
  IPDict* t = ipDocNewThread(d);
  IPDict* a = addBead(d, t, 0);
  addBead(d, t, 2);
  IPPage* p = ipDocGetPage(d, 1);
  ASSERT_TRUE(ipThreadInsertBead(t, p, a, KVORect{10, 10, 0, 20}));
  ipPageRelease(p);
  EXPECT_EQ(pages(d, t), "0 1 2");
  ASSERT_EQ(ipThreadDeleteBeadsOnPages(d, t, 1, 1), 0);
  EXPECT_EQ(pages(d, t), "0 2");
  EXPECT_EQ(ipDocGetThreadCount(d), 1);
  EXPECT_EQ(ipDocDeleteThread(d, 0), 0);
  EXPECT_EQ(ipDocGetThreadCount(d), 0);
  EXPECT_EQ(ipDocGetThread(d, 0), nullptr);
}

TEST_F(Threads, ChainLoopingToAMiddleBeadEnds) {
  // Thread 5: beads 6 -> 7 -> 8 -> 7 (8's N goes back to 7); 6's V is an annotation, no bead.
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(
      2, "/Threads [5 0 R]",
      {"<< /F 6 0 R /I << /Title (Loop) >> >>",
       "<< /T 5 0 R /P 3 0 R /N 7 0 R /V 9 0 R /R [0 0 10 10] >>",
       "<< /P 4 0 R /N 8 0 R /V 6 0 R /R [0 0 10 10] >>",
       "<< /P 3 0 R /N 7 0 R /V 7 0 R /R [0 0 10 10] >>",
       "<< /Type /Annot /N 6 0 R /V 8 0 R >>"})));
  ASSERT_TRUE(d);
  IPDict* t = ipDocGetThread(d, 0);
  ASSERT_TRUE(t);
  EXPECT_EQ(ipThreadGetBeadCount(t), 3);
  EXPECT_EQ(ipBeadGetIndex(dmtest::DocTest::dict(d, 8)), 2);
  EXPECT_EQ(ipBeadGetThread(dmtest::DocTest::dict(d, 8)), t);
  char16_t title[16];
  EXPECT_EQ(ipThreadGetiInfo(t, "Title", title, 16), 4);
  EXPECT_EQ(ipThreadDeleteBeadsOnPages(d, t, 0, 1), 0);
  EXPECT_EQ(ipDocGetThreadCount(d), 0);
}
