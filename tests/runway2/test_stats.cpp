// Document statistics: font entries and their size tolerance, the base font and the ranks,
// line spacing choice, exclusion, footnotes, and page gathering done once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "runway2/analyse.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "runway2/stats.h"
#include "support/testsupport.h"

namespace {

// Feeds made-up words, line distances, families, colours and footnote texts into the statistics of
// an open document and checks what is derived from them. Words go in through a helper that marks
// the figures as needing a sort, and statsSort has to run before base size, scores and ranks are
// read. The results live in the stats of the document, which later calls in a test build on. The
// last tests use real pages, where a map with one mark per page keeps a page from being gathered
// twice.
class Stats : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  Runway* runway = nullptr;
  KVODoc* doc = nullptr;
  std::vector<std::u16string> texts;

  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    runway = runwayCreate(nullptr);
    ASSERT_NE(runway, nullptr);
    doc = kvoDocOpen(runway, (tarvotest::corpusDir() + "/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf").c_str(), 0);
    ASSERT_NE(doc, nullptr);
  }
  void TearDown() override {
    kvoDocFree(doc);
    runwayFree(runway);
    ipdTerminate();
  }
  // Adds one word of n characters in the font and size.
  void word(const char* name, float size, int n, float y = 0) {
    texts.emplace_back(static_cast<size_t>(n), u'x');
    PageWord w{};
    w.fontSize = size;
    w.chars = texts.back().data();
    // The rectangle is given as top, left, bottom, right. A character counts as half the font size
    // wide, so 5 characters at 10 points are 25 wide.
    w.box = KVORect{y + size, 0, y, n * size / 2};
    statsAddWord(doc, &w, 0, name);
    // Ranks and sizes are worked out again by the next statsSort while this is set.
    doc->stats.needsSort = 1;
  }
  const FontStat* entry(const char* name, float size) {
    int32_t at = statsFindFont(doc, name, size);
    // A negative index means that no entry matches, and it must not reach the array.
    return at < 0 ? nullptr : doc->stats.fonts[at];
  }
};

TEST_F(Stats, OneFontIsTheBaseAndNothingStandsOut) {
  word("Body", 10, 5);
  word("Body", 10.15f, 7);  // within 0.2 points: the same entry
  statsSort(doc);
  ASSERT_EQ(doc->stats.fontCount, 1);
  // Both words went into one entry, 5 + 7 characters.
  EXPECT_EQ(doc->stats.fonts[0]->characters, 12u);
  EXPECT_EQ(doc->stats.wordCount, 2);
  EXPECT_EQ(doc->stats.totalChars, 12);
  EXPECT_EQ(doc->stats.fonts[0]->score, 0);
  EXPECT_EQ(doc->stats.fonts[0]->rank, 0);
  // The entry keeps the size of the word that opened it; 10.15 neither replaces it nor is averaged
  // in.
  EXPECT_EQ(doc->stats.baseSize, 10);
  EXPECT_EQ(doc->stats.smallestSize, 10);
  EXPECT_EQ(doc->stats.largestSize, 10);
  word("Body", 10.25f, 1);  // 0.25 points away: a second entry
  EXPECT_EQ(doc->stats.fontCount, 2);
  // Judged against the base of 10: 11 passes as body text, while 15 is too large and 8 too small.
  EXPECT_EQ(statsIsBodySize(doc, 11), 1);
  EXPECT_EQ(statsIsBodySize(doc, 15), 0);
  EXPECT_EQ(statsIsBodySize(doc, 8), 0);
}

TEST_F(Stats, RanksOfFontsThatStandOut) {
  word("Body", 10, 1000);
  word("Head", 14, 50);
  word("Sub", 12, 100);
  word("Small", 8, 60);
  word("Huge", 40, 10);  // more than three times the base: stored as 30
  statsSort(doc);
  EXPECT_EQ(doc->stats.baseSize, 10);
  // The cap is three times the base, 3 x 10, and it holds for the largest size as well as for the
  // entry.
  EXPECT_EQ(doc->stats.largestSize, 30);
  EXPECT_EQ(doc->stats.smallestSize, 8);
  // The lookup is given the real size of 40 and still finds the entry stored as 30. Ranks count
  // down from the largest font, starting at 1.
  EXPECT_EQ(statsGetFontRank(doc, "Huge", 40), 1);
  EXPECT_EQ(statsGetFontRank(doc, "Head", 14), 2);
  EXPECT_EQ(statsGetFontRank(doc, "Sub", 12), 3);
  EXPECT_EQ(statsGetFontRank(doc, "Small", 8), 0);  // smaller than the base
  EXPECT_EQ(statsGetFontRank(doc, "Body", 10), 0);
  // An unknown font also yields 0, so a rank of 0 does not tell whether the font has been seen.
  EXPECT_EQ(statsGetFontRank(doc, "Nowhere", 10), 0);
  // Excluding the font sorted first leaves every rank at 0.
  const_cast<FontStat*>(entry("Huge", 40))->excluded = 1;
  // The flag was changed behind the back of the statistics, so the sort has to be asked for by
  // hand.
  doc->stats.needsSort = 1;
  statsSort(doc);
  for (int32_t i = 0; i < doc->stats.fontCount; i++) EXPECT_EQ(doc->stats.fonts[i]->rank, 0) << i;
}

TEST_F(Stats, CompareFontsPutsBoldFirstAmongNearSizes) {
  FontStat a{}, b{};
  a.size = 12;
  b.size = 12.8f;
  b.bold = 0;
  a.bold = 1;
  // The sizes are 0.8 apart, which counts as near, so the bold font goes first although it is the
  // smaller one.
  EXPECT_EQ(statsCompareFonts(&a, &b), -1);
  EXPECT_EQ(statsCompareFonts(&b, &a), 1);
  a.size = 10;  // more than a point apart: the larger first
  // Now 2.8 apart: size decides, and being bold no longer helps a.
  EXPECT_EQ(statsCompareFonts(&a, &b), 1);
  b = a;
  EXPECT_EQ(statsCompareFonts(&a, &b), 0);
}

TEST_F(Stats, LineSpacingChoice) {
  struct Case {
    std::vector<std::pair<float, int>> ratios;
    float chosen;
  } cases[] = {
      {{{1.2f, 10}, {1.5f, 8}}, 1.5f},  // 8 is within 70 % of 10
      {{{1.2f, 10}, {1.5f, 6}}, 1.2f},
      {{{3.5f, 4}}, 1.2f},              // outside 1.2 .. 3.0
  };
  for (const Case& c : cases) {
    // Counts from the case before would add to this one's and shift the choice.
    statsReset(doc);
    for (const auto& [ratio, count] : c.ratios)
      for (int i = 0; i < count; i++) statsAddSpacing(doc, 12, ratio * 12);
    statsChooseSpacing(doc);
    // The samples were added at 12 points and are found at 12.1. The larger ratio wins if it is
    // frequent enough: 6 against 10 is 60 % and loses. When no ratio is in range, 1.2 is the
    // answer.
    EXPECT_FLOAT_EQ(statsGetLineSpacing(doc, 12.1f), c.chosen);
  }
  // No spacing was sampled near 30 points, and this is the value for that case.
  EXPECT_FLOAT_EQ(statsGetLineSpacing(doc, 30), 4.0f);
}

TEST_F(Stats, FamiliesAndColours) {
  // With 0 as last argument the class comes from the name. "Sans" has to outweigh "Serif", since
  // DejaVuSans-Serif contains both and belongs to class 2.
  statsAddFamily(doc, "DejaVuSerif", 0);
  statsAddFamily(doc, "DejaVuSans-Serif", 0);
  statsAddFamily(doc, "Courier", 1);
  statsAddFamily(doc, "Times", 2);
  // Taken as new, this call would give class 3, as it does for Courier; the class 1 from the first
  // call stays.
  statsAddFamily(doc, "Times", 1);  // known already
  ASSERT_EQ(doc->stats.familyCount, 4);
  EXPECT_EQ(doc->stats.families[statsFindFamily(doc, "DejaVuSerif")].familyClass, 1);
  EXPECT_EQ(doc->stats.families[statsFindFamily(doc, "DejaVuSans-Serif")].familyClass, 2);
  EXPECT_EQ(doc->stats.families[statsFindFamily(doc, "Courier")].familyClass, 3);
  EXPECT_EQ(doc->stats.families[statsFindFamily(doc, "Times")].familyClass, 1);
  EXPECT_EQ(statsFindFamily(doc, ""), -1);
  // A colour is told apart by its address alone, so the integers need no value.
  int red, blue;
  statsAddColour(doc, &red);
  statsAddColour(doc, &blue);
  statsAddColour(doc, &red);
  EXPECT_EQ(doc->stats.colourCount, 2);
  EXPECT_EQ(statsFindColour(doc, &blue), 1);
}

TEST_F(Stats, Footnotes) {
  // Numbers start at 1, and a text that is already known gets its old number back. This leaves 0
  // free to report failure.
  EXPECT_EQ(statsAddFootnote(doc, u"One note"), 1);
  EXPECT_EQ(statsAddFootnote(doc, u"One note"), 1);
  EXPECT_EQ(statsAddFootnote(doc, u"One note  "), 2);  // compared untrimmed, stored trimmed
  // Counting trims its text before the search, so this finds note 1 and raises its uses. The
  // number also serves as the index into the array.
  EXPECT_EQ(statsCountFootnote(doc, u"One note \t"), 1);
  EXPECT_EQ(doc->stats.footnotes[1].uses, 1);
  EXPECT_EQ(statsCountFootnote(doc, u"Other"), 0);
  // Every text differs in its second character, so each call opens a new note until 999 are in
  // use.
  for (int i = 3; i <= 999; i++) ASSERT_EQ(statsAddFootnote(doc, (u"n" + std::u16string(1, char16_t(0x100 + i))).c_str()), i);
  kvoClearError();
  EXPECT_EQ(statsAddFootnote(doc, u"one too many"), 0);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_LIMIT);
  EXPECT_NE(std::string(kvoErrorMessage()).find("(1000)"), std::string::npos);

  word("Body", 10, 100);
  word("Note", 7, 10);
  statsSort(doc);
  statsMarkFootnoteFont(doc, "Note", 7);
  // The marked size is 7: a distance of 1.3 points is near, 1.5 is not. The name has to match as
  // well.
  EXPECT_EQ(statsIsNearFootnoteFont(doc, "Note", 8.3f), 1);
  EXPECT_EQ(statsIsNearFootnoteFont(doc, "Note", 8.5f), 0);
  EXPECT_EQ(statsIsNearFootnoteFont(doc, "Body", 10), 0);
}

TEST_F(Stats, GatheredPageIsPassedOver) {
  // Setting the mark by hand makes the page look gathered, so the call succeeds without adding a
  // word.
  doc->statMap[1] = 1;
  EXPECT_EQ(statsGatherPage(doc, 1), 0);
  EXPECT_EQ(doc->stats.wordCount, 0);
  EXPECT_EQ(statsGatherPage(doc, 9), KVO_ERR_RANGE);
}


// Every reading of a page (statistics, bookmarks, output) frees it afterwards: its words are
// counted once however often it is read again.
TEST_F(Stats, PageReadAgainIsCountedOnce) {
  auto analyse = [this](int32_t index) {
    KVOPage* page = kvoDocGetPage(doc, index);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(kvoPageAnalyse(page), 0);
    kvoPageFree(page);
  };
  // Collects the figures that would grow if words were counted twice: totals, characters per font
  // and the count of each line spacing ratio.
  auto snapshot = [this] {
    std::vector<uint32_t> counts{static_cast<uint32_t>(doc->stats.wordCount), static_cast<uint32_t>(doc->stats.totalChars),
                                 static_cast<uint32_t>(doc->stats.fontCount)};
    for (int32_t i = 0; i < doc->stats.fontCount; i++) counts.push_back(doc->stats.fonts[i]->characters);
    for (int32_t i = 0; i < doc->stats.spacingCount; i++)
      for (int32_t j = 0; j < doc->stats.spacings[i].ratioCount; j++)
        counts.push_back(static_cast<uint32_t>(doc->stats.spacings[i].counts[j]));
    return counts;
  };
  analyse(0);
  analyse(1);
  auto once = snapshot();
  // Guards against comparing two empty snapshots, which would be equal for the wrong reason.
  ASSERT_GT(doc->stats.wordCount, 100);
  float base = doc->stats.baseSize;
  analyse(0);
  analyse(1);
  analyse(0);
  EXPECT_EQ(snapshot(), once);
  EXPECT_EQ(doc->stats.baseSize, base);
  // Pages that were analysed carry the mark; page 2 was not touched and has none.
  EXPECT_EQ(kvoDocGetPageStat(doc, 0), 1);
  EXPECT_EQ(kvoDocGetPageStat(doc, 2), 0);
}
}  // namespace
