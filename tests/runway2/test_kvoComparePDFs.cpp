// Comparison on small crafted files. Visual: equal pages give 0 and no comparison document;
// differing pages give a positive difference, the average over the first file's pages, and a
// comparison document of difference images (checked with qpdf and pdfimages); ignoring text
// hides a text-only change; unknown modes are refused; a missing file fails; no temporary file
// is left. Text: the records of changed, shortened, lengthened and extra paragraphs, and a
// change of colour alone that only counts while attributes are compared.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/docfixture.h"
#include "ipd/ipd.h"
#include "ipd/ipdocinsert.h"
#include "runway2/kvoComparePDFs.h"
#include "runway2/runway.h"
#include "support/testsupport.h"

namespace {

// A file of pages 200 x 200 points, one content stream each.
std::string pdf(const std::vector<std::string>& contents) { return doctest::textPagesPdf(contents, 200); }

const char* kBox = "0 0 1 rg 20 20 60 60 re f";
const char* kMoved = "0 0 1 rg 100 100 60 60 re f";
const char* kText = "0 0 1 rg 20 20 60 60 re f BT /F1 24 Tf 20 150 Td (Hello) Tj ET";

class Compare : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  Runway* runway = nullptr;
  KVOCompare cmp{};
  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    runway = runwayCreate(nullptr);
    ASSERT_TRUE(runway);
    setenv("TMPDIR", dir.path.c_str(), 1);
  }
  void TearDown() override {
    kvoCompareClear(&cmp);
    runwayFree(runway);
    ipdTerminate();
    unsetenv("TMPDIR");
  }
  int run(const std::vector<std::string>& a, const std::vector<std::string>& b, bool out, int mode = 0) {
    tarvotest::writeFile(dir.file("a.pdf"), pdf(a));
    tarvotest::writeFile(dir.file("b.pdf"), pdf(b));
    kvoCompareClear(&cmp);
    cmp = KVOCompare{};
    cmp.runway = runway;
    cmp.mode = mode;
    snprintf(cmp.firstPath, sizeof cmp.firstPath, "%s", dir.file("a.pdf").c_str());
    snprintf(cmp.secondPath, sizeof cmp.secondPath, "%s", dir.file("b.pdf").c_str());
    if (out) {
      EXPECT_EQ(ipDocSaveBlank(dir.file("base.pdf").c_str(), 100, 100), 0);
      snprintf(cmp.outputPath, sizeof cmp.outputPath, "%s", dir.file("cmp.pdf").c_str());
      snprintf(cmp.basePath, sizeof cmp.basePath, "%s", dir.file("base.pdf").c_str());
    }
    return kvoCompareRun(&cmp);
  }
  // Files in the temporary folder other than the test's own PDFs.
  int strayFiles() {
    int n = 0;
    DIR* d = opendir(dir.path.c_str());
    while (dirent* e = d ? readdir(d) : nullptr) {
      std::string name = e->d_name;
      if (name != "." && name != ".." && name.find(".pdf") == std::string::npos) n++;
    }
    if (d) closedir(d);
    return n;
  }
};

}  // namespace

TEST_F(Compare, EqualPagesGiveNothing) {
  ASSERT_EQ(run({kBox, kText}, {kBox, kText}, true), 0) << kvoErrorMessage();
  EXPECT_EQ(cmp.comparedPages, 2);
  EXPECT_EQ(cmp.diffPages[0], 0.0f);
  EXPECT_EQ(cmp.diffPages[1], 0.0f);
  EXPECT_EQ(cmp.average, 0.0f);
  EXPECT_TRUE(tarvotest::readFile(dir.file("cmp.pdf")).empty());
  EXPECT_EQ(strayFiles(), 0);
}

TEST_F(Compare, DifferencesAndTheComparisonDocument) {
  // Four pages against two: two compared, the average over four.
  ASSERT_EQ(run({kBox, kText, kBox, kBox}, {kBox, kMoved}, true), 0) << kvoErrorMessage();
  EXPECT_EQ(cmp.comparedPages, 2);
  EXPECT_EQ(cmp.diffPages[0], 0.0f);
  EXPECT_GT(cmp.diffPages[1], 0.5f);
  EXPECT_FLOAT_EQ(cmp.average, cmp.diffPages[1] / 4);
  std::string out = dir.file("cmp.pdf");
  EXPECT_EQ(tarvotest::runProgram({"qpdf", "--check", out}).status, 0);
  std::string images = tarvotest::runProgram({"pdfimages", "-list", out}).out;
  // Two pages, one 400 x 400 difference image each (200 points at 144 dpi).
  EXPECT_NE(images.find("   1     0 image     400   400"), std::string::npos) << images;
  EXPECT_NE(images.find("   2     1 image     400   400"), std::string::npos) << images;
  EXPECT_EQ(strayFiles(), 0);

  // Ignoring text hides a change of text alone.
  ASSERT_EQ(run({kText}, {kBox}, false), 0);
  EXPECT_GT(cmp.average, 0.0f);
  cmp.ignoreText = 1;
  cmp.mode = KVO_COMPARE_VISUAL;
  free(cmp.diffPages);
  cmp.diffPages = nullptr;
  ASSERT_EQ(kvoCompareRun(&cmp), 0);
  EXPECT_EQ(cmp.average, 0.0f);
}

TEST_F(Compare, RefusedRuns) {
  EXPECT_EQ(run({kBox}, {kBox}, false, 7), 31);
  cmp.mode = 0;
  snprintf(cmp.firstPath, sizeof cmp.firstPath, "%s", dir.file("missing.pdf").c_str());
  EXPECT_NE(kvoCompareRun(&cmp), 0);
  EXPECT_EQ(cmp.first, nullptr);
  EXPECT_EQ(cmp.second, nullptr);
}

namespace {

// Two paragraphs far apart on a page, each drawn in the colour given before it.
std::string paragraphs(const char* first, const char* second, const char* colour = "0 g", const char* third = nullptr) {
  std::string c = std::string("BT /F1 12 Tf 20 170 Td 0 g (") + first + ") Tj ET BT /F1 12 Tf 20 110 Td " + colour + " (" +
                  second + ") Tj ET";
  if (third) c += std::string(" BT /F1 12 Tf 20 50 Td 0 g (") + third + ") Tj ET";
  return c;
}

std::string utf8(const char16_t* text) {
  std::string out;
  for (const char16_t* u = text; u && *u; u++) out += static_cast<char>(*u < 128 ? *u : '?');
  return out;
}

}  // namespace

TEST_F(Compare, TextModeRecordsTheParagraphsThatDiffer) {
  struct Case {
    const char* name;
    std::string a, b;
    const char* text;     // record text; null: no record
    int extra, lengthDiffers;
    std::vector<int32_t> runs;
    float baseline;       // of the paragraph recorded
  } cases[] = {
      {"equal", paragraphs("Alpha beta gamma", "Delta epsilon"), paragraphs("Alpha beta gamma", "Delta epsilon"),
       nullptr, 0, 0, {}, 0},
      {"fourth character", paragraphs("Alpha beta gamma", "Delta epsilon"),
       paragraphs("Alpxa beta gamma", "Delta epsilon"), "Alpxa beta gamma", 0, 0, {3, 1}, 170},
      {"shorter", paragraphs("Alpha beta gamma", "Delta epsilon"), paragraphs("Alpha beta gamma", "Delta"), "Delta", 0,
       1, {}, 110},
      {"longer", paragraphs("Alpha beta gamma", "Delta"), paragraphs("Alpha beta gamma", "Delta epsilon"), "Delta", 0, 1,
       {}, 110},
      {"extra paragraph", paragraphs("Alpha beta gamma", "Delta epsilon"),
       paragraphs("Alpha beta gamma", "Delta epsilon", "0 g", "Zeta eta"), "Zeta eta", 1, 0, {}, 50},
      {"red word", paragraphs("Alpha beta gamma", "Delta epsilon"),
       paragraphs("Alpha beta gamma", "Delta epsilon", "1 0 0 rg"), "Delta epsilon", 0, 0, {0, 5, 6, 7}, 110},
  };
  for (const Case& c : cases) {
    for (int ignore = 0; ignore < 2; ignore++) {
      std::string name = std::string(c.name) + (ignore ? " (codes only)" : "");
      tarvotest::writeFile(dir.file("a.pdf"), pdf({c.a}));
      tarvotest::writeFile(dir.file("b.pdf"), pdf({c.b}));
      kvoCompareClear(&cmp);
      cmp = KVOCompare{};
      cmp.runway = runway;
      cmp.mode = KVO_COMPARE_TEXT;
      cmp.ignoreAttributes = static_cast<uint8_t>(ignore);
      snprintf(cmp.firstPath, sizeof cmp.firstPath, "%s", dir.file("a.pdf").c_str());
      snprintf(cmp.secondPath, sizeof cmp.secondPath, "%s", dir.file("b.pdf").c_str());
      ASSERT_EQ(kvoCompareRun(&cmp), 0) << name << ": " << kvoErrorMessage();
      EXPECT_EQ(cmp.comparedPages, 1) << name;
      // A change of look alone is no difference of codes.
      const char* text = ignore && c.runs.size() > 2 ? nullptr : c.text;
      ASSERT_EQ(kvoCompareDifferenceCount(&cmp), text ? 1 : 0) << name;
      if (!text) continue;
      const KVODifference* d = kvoCompareGetDifference(&cmp, 0);
      ASSERT_TRUE(d);
      EXPECT_EQ(d->page, 0) << name;
      EXPECT_EQ(utf8(d->text), text) << name;
      EXPECT_EQ(d->extraParagraph, c.extra) << name;
      EXPECT_EQ(d->lengthDiffers, c.lengthDiffers) << name;
      EXPECT_EQ(std::vector<int32_t>(d->runs, d->runs + 2 * d->runCount), c.runs) << name;
      // The paragraph's area, from below its baseline to above its cap height.
      EXPECT_NEAR(d->rect.bottom, c.baseline - 3, 3) << name;
      EXPECT_NEAR(d->rect.top, c.baseline + 10, 4) << name;
      EXPECT_NEAR(d->rect.left, 20, 1) << name;
    }
  }
  EXPECT_EQ(kvoCompareGetDifference(&cmp, 1), nullptr);
}
