// Thread lists and thread macros over a two-page file with two threads: the threads that start
// on a page, information entries, and THREAD_ID with and without an offset and its errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/dmtest.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoStyle.h"
#include "runway2/kvoThread.h"
#include "runway2/output.h"
#include "runway2/runway.h"

namespace {

class Threads : public dmtest::DocTest {
 protected:
  Runway* r = nullptr;
  KVODoc* kdoc = nullptr;

  void SetUp() override {
    DocTest::SetUp();
    r = runwayCreate(nullptr);
    ASSERT_NE(r, nullptr);
    // Objects 1-4: catalog, pages, two pages; 5, 6 threads; 7, 8 their beads.
    std::string path = dir.file("threads.pdf");
    tarvotest::writeFile(path, dmtest::makePdf(dmtest::pagesDoc(
                                   2, "/Threads [5 0 R 6 0 R]",
                                   {"<< /Type /Thread /I << /Title (Intro & more) /Author (Ann) >> /F 7 0 R >>",
                                    "<< /Type /Thread /F 8 0 R >>",
                                    "<< /Type /Bead /T 5 0 R /N 7 0 R /V 7 0 R /P 4 0 R /R [0 0 100 100] >>",
                                    "<< /Type /Bead /T 6 0 R /N 8 0 R /V 8 0 R /P 4 0 R /R [0 0 100 100] >>"})));
    kdoc = kvoDocOpen(r, path.c_str(), 0);
    ASSERT_NE(kdoc, nullptr);
  }
  void TearDown() override {
    kvoDocFree(kdoc);
    runwayFree(r);
    DocTest::TearDown();
  }
  std::string expand(const char* text) {
    kvoClearError();
    ichar* wide = utf8toistrAlloc(text);
    int32_t units = 0;
    istr out = outputExpandText(kdoc, nullptr, wide, &units);
    free(wide);
    if (!out) return "error " + std::to_string(kvoErrorCode()) + " " + kvoErrorMessage();
    char* u = istrtoUTF8Alloc(out);
    std::string s = u;
    free(u);
    free(out);
    return s;
  }
};

TEST_F(Threads, ListsEntriesAndMacros) {
  int32_t count = -1;
  EXPECT_EQ(threadsOfPage(kvoDocGetIPDoc(kdoc), 0, &count), nullptr);
  EXPECT_EQ(count, 0);
  int32_t* list = threadsOfPage(kvoDocGetIPDoc(kdoc), 1, &count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(list[0], 0);
  EXPECT_EQ(list[1], 1);
  free(list);

  EXPECT_EQ(expand("[THREAD_ID]"), "error 25 Macro No Currently Active Thread! in [THREAD_ID]");
  kvoDocSetCurrentThread(kdoc, 0);
  EXPECT_EQ(expand("[THREAD_ID]|[THREAD_ID 1]|[THREAD_ID -5]|[THREAD]|[THREAD_AUTHOR]|[THREAD_SUBJECT]"),
            "01|02|01|Intro & more|Ann|");
  EXPECT_EQ(expand("[THREAD_ID 1 2]"), "error 7 Macro Too many arguments for THREAD_ID macro in [THREAD_ID 1 2]");
  kvoDocSetCurrentThread(kdoc, 1);
  EXPECT_EQ(expand("[THREAD_TITLE]|[THREAD_ID]"), "|02");
  ichar title[THREAD_INFO_UNITS + 1];
  EXPECT_EQ(threadTitle(kdoc, 0, title), 12);
  EXPECT_EQ(threadTitle(kdoc, 7, title), 0);
}

// A thread index beyond the document's threads fails before anything is gathered; threads
// whose beads cover no text give no pictures and leave thread mode off.
TEST_F(Threads, OutputOfAMissingThread) {
  KVOStyle* style = kvoStyleCreate(r);
  ASSERT_NE(style, nullptr);
  kvoClearError();
  EXPECT_EQ(threadOutput(kdoc, style, 5), 19);
  EXPECT_STREQ(kvoErrorMessage(), "Doc has only 2 threads");
  int32_t count = -1;
  EXPECT_EQ(threadImages(kdoc, 7, &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(threadImages(kdoc, 0, &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(r->threadMode, 0);
  runwayResetDisplayItems(r);
  kvoStyleFree(style);
}

}  // namespace
