// Runway documents over real files: page count and name from the file, the owned IPDoc, the
// failures of creation, and the users count that kvoDocFree waits for.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoStyle.h"
#include "runway2/runway.h"
#include "support/testsupport.h"

namespace {

// Read when a test asks, so a test without the corpus is skipped.
std::string samplePath() { return tarvotest::corpusDir() + "/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf"; }

// The engine is started before the Runway is created and shut down after it is freed. The fixture
// holds no document, so a test that opens one frees it before TearDown frees the Runway.
class DocTest : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  Runway* runway = nullptr;
  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    runway = runwayCreate(nullptr);
    ASSERT_NE(runway, nullptr);
  }
  void TearDown() override {
    runwayFree(runway);
    ipdTerminate();
  }
};

TEST_F(DocTest, OpensAFileWithItsNameAndPages) {
  KVODoc* doc = kvoDocOpen(runway, samplePath().c_str(), 0);
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  EXPECT_EQ(kvoDocGetNumPages(doc), 4);
  EXPECT_STREQ(kvoDocGetFileName(doc), samplePath().c_str());
  EXPECT_EQ(kvoDocGetCurrentPage(doc), -1);
  EXPECT_EQ(kvoDocGetRunway(doc), runway);
  // Opened with flags 0, the document reads back the default flags; a nonzero value such as 0x100
  // in FreeWaitsForUsers is kept as given.
  uint32_t f1 = 0, f2 = 0;
  kvoDocGetFlags(doc, &f1, &f2);
  EXPECT_EQ(f1, kvoDefaultDocFlags);
  EXPECT_EQ(f2, kvoDefaultDocFlags2);
  char copy[512];
  // The 600 characters are cut to KVO_DOC_NAME_MAX. The copy call takes no buffer size, so the
  // caller's array needs room for that many plus the terminator.
  kvoDocSetFileName(doc, std::string(600, 'x').c_str());
  kvoDocCopyFileName(doc, copy);
  EXPECT_EQ(strlen(copy), KVO_DOC_NAME_MAX);
  kvoDocFree(doc);
}

TEST_F(DocTest, CreationFailures) {
  EXPECT_EQ(kvoDocOpen(nullptr, samplePath().c_str(), 0), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_NOT_READY);
  EXPECT_EQ(kvoDocOpen(runway, "/nonexistent/file.pdf", 0), nullptr);
  EXPECT_NE(kvoErrorCode(), 0);
  EXPECT_EQ(kvoDocCreateFromIPDoc(runway, nullptr, 0), nullptr);
}

TEST_F(DocTest, FreeWaitsForUsers) {
  KVODoc* doc = kvoDocOpen(runway, samplePath().c_str(), 0x100);
  ASSERT_NE(doc, nullptr);
  uint32_t f1 = 0;
  kvoDocGetFlags(doc, &f1, nullptr);
  EXPECT_EQ(f1, 0x100u);
  // Counted before the thread starts; otherwise kvoDocFree could run first, find no user and
  // return at once.
  kvoDocAddUser(doc);
  std::atomic<bool> released{false};
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Set before the user is dropped, since kvoDocFree may return as soon as the count falls.
    released = true;
    kvoDocDropUser(doc);
  });
  kvoDocFree(doc);
  // Checked before the join, which would make the flag true even if kvoDocFree had not waited.
  EXPECT_TRUE(released);
  worker.join();
}

TEST(StyleTest, PlainStyle) {
  tarvotest::GlobalScope global;
  KVOStyle* style = kvoStyleCreate(nullptr);
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(style->markupSwitch, 1);
  EXPECT_EQ(style->sectionSwitch, 1);
  EXPECT_EQ(style->highlightSwitch, 1);
  EXPECT_EQ(kvoStyleGetOutputMap(style), nullptr);
  kvoStyleFree(style);
}

}  // namespace
