// Font audit of tokenised and fielded text: the texts found between two tokens (or the text
// fields) with their fonts, and the audit of those fonts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "ipd/iptlfield.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlselect.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoEdit.h"
#include "runway2/kvoFontAudit.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "support/testsupport.h"

namespace {

// Four pages of one repeated paragraph ("Hello, here is some text ...") in CMR10.
// Read when a test asks, so a test without the corpus is skipped.
std::string samplePath() { return tarvotest::corpusDir() + "/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf"; }

class TokenFontsTest : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  Runway* runway = nullptr;
  KVODoc* doc = nullptr;
  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    runway = runwayCreate(nullptr);
    ASSERT_NE(runway, nullptr);
    doc = kvoDocOpen(runway, samplePath().c_str(), 0);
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
  IPTokenCheckResult* r = kvoDocCheckTokFieldFonts(doc, "Hello", "here", 0, samplePath().c_str(), 0, &error);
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
  r = kvoDocCheckTokFieldFonts(doc, "Qzxq", "Qzyq", 0, samplePath().c_str(), 0, &error);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->textInfoCount, 0);
  EXPECT_EQ(r->audit, nullptr);
  ipTokenCheckResultFree(r);
  EXPECT_EQ(kvoDocCheckTokFieldFonts(doc, "Hello", "here", 0, "/nonexistent/set.pdf", 0, &error), nullptr);
  EXPECT_NE(error, 0);
}

TEST_F(TokenFontsTest, FieldedModeAuditsTheTextFields) {
  // One field over the first five chars of page 1's first line ("Hello").
  KVOPage* page = kvoDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(kvoEditBegin(page, nullptr), 0) << kvoErrorMessage();
  galley* gal = ipTLPageGetGalleys(page->ippage);
  while (gal && gal->next) gal = gal->next;  // the first made
  ASSERT_NE(gal, nullptr);
  tline* line = gal->first;
  ASSERT_GT(line->count, 4);
  IPDict* field = ipTLFieldCreateDict(page->ippage, nullptr);
  IPTLSelection* sel = ipTLCreateSelection(line, line->chars[0], line->chars[4]);
  ASSERT_EQ(ipTLSelectSetField(field, sel), sel);
  free(sel);
  int error = -1;
  IPTokenCheckResult* r = kvoDocCheckTokFieldFonts(doc, nullptr, nullptr, 1, samplePath().c_str(), 0, &error);
  ASSERT_NE(r, nullptr) << kvoErrorMessage();
  EXPECT_EQ(error, 0);
  ASSERT_EQ(r->textInfoCount, 1);
  char* text = istrtoUTF8Alloc(r->textInfo[0].text);
  EXPECT_STREQ(text, "Hello");
  free(text);
  ASSERT_EQ(r->textInfo[0].fontCount, 1);
  EXPECT_STREQ(r->textInfo[0].fonts[0], "CMR10");
  ASSERT_EQ(r->auditCount, 1);
  EXPECT_EQ(r->audit[0].missingCount, 0);
  ipTokenCheckResultFree(r);
  for (galley* g = ipTLPageGetGalleys(page->ippage); g; g = g->next) ipTLChainFreeChars(g->first);
  kvoPageFree(page);
}

}  // namespace
