// Font audit of tokenised text: the texts found between two tokens with their fonts, and the
// audit of those fonts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoFontAudit.h"
#include "runway2/runway.h"
#include "support/testsupport.h"

namespace {

// Four pages of one repeated paragraph ("Hello, here is some text ...") in CMR10.
const std::string kSample = tarvotest::corpusDir() + "/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf";

class TokenFontsTest : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  Runway* runway = nullptr;
  KVODoc* doc = nullptr;
  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    runway = runwayCreate(nullptr);
    ASSERT_NE(runway, nullptr);
    doc = kvoDocOpen(runway, kSample.c_str(), 0);
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  }
  void TearDown() override {
    kvoDocFree(doc);
    runwayFree(runway);
    ipdTerminate();
  }
};

TEST_F(TokenFontsTest, FoundTextsCarryTheirFontsAndTheFontsAreAudited) {
  int error = -1;
  // The sample's own first page as the character set: its font shows every character.
  IPTokenCheckResult* r = kvoDocCheckTokFieldFonts(doc, "Hello", "here", 0, kSample.c_str(), 0, &error);
  ASSERT_NE(r, nullptr) << kvoErrorMessage();
  EXPECT_EQ(error, 0);
  ASSERT_GT(r->textInfoCount, 1);
  for (int32_t i = 0; i < r->textInfoCount; i++) {
    char* text = istrtoUTF8Alloc(r->textInfo[i].text);
    EXPECT_STREQ(text, "Hello, here");
    free(text);
    ASSERT_EQ(r->textInfo[i].fontCount, 1);
    EXPECT_STREQ(r->textInfo[i].fonts[0], "CMR10");
  }
  ASSERT_EQ(r->auditCount, 1);
  EXPECT_NE(strstr(r->audit[0].name, "CMR10"), nullptr);
  EXPECT_EQ(r->audit[0].missingCount, 0);
  EXPECT_EQ(r->audit[0].unembeddedCount, 0);
  ipTokenCheckResultFree(r);

  // No match: an empty result; a character set that cannot be read: its error.
  r = kvoDocCheckTokFieldFonts(doc, "Qzxq", "Qzyq", 0, kSample.c_str(), 0, &error);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->textInfoCount, 0);
  EXPECT_EQ(r->audit, nullptr);
  ipTokenCheckResultFree(r);
  EXPECT_EQ(kvoDocCheckTokFieldFonts(doc, "Hello", "here", 0, "/nonexistent/set.pdf", 0, &error), nullptr);
  EXPECT_NE(error, 0);
}

}  // namespace
