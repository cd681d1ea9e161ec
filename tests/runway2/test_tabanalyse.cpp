// Table-box analysis over the ground-truth page (a ruled 3 x 4 table and the same table
// without rules), the gap density of columns, and small text whose average character width is
// below one unit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "runway2/stats.h"
#include "runway2/tabGap.h"
#include "runway2/tabanalyse.h"
#include "runway2/wordList.h"
#include "support/testsupport.h"

namespace {

const std::string kGround = tarvotest::resourcesDir() + "/../tests/runway2/data/analysis/ground.pdf";

class TableBoxes : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  Runway* runway = nullptr;
  KVODoc* doc = nullptr;
  KVOPage* page = nullptr;
  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    runway = runwayCreate(nullptr);
    doc = kvoDocOpen(runway, kGround.c_str(), 0);
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
    // Words keep a font name only for fonts the document's statistics know.
    ASSERT_EQ(statsGatherPage(doc, 1), 0);
    statsSort(doc);
    page = kvoDocGetPage(doc, 1);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(pageWordsBuild(page, 0), 0);
  }
  void TearDown() override {
    tableGridsFree(page);
    kvoPageFree(page);
    kvoDocFree(doc);
    runwayFree(runway);
    ipdTerminate();
  }
  // The words of each cell of a grid, row by row ("|" between cells).
  std::vector<std::string> rowTexts(const PageTableGrid* grid) {
    std::vector<std::string> rows;
    for (int32_t r = 0; r < grid->rows; r++) {
      std::string row;
      for (int32_t c = 0; c < grid->columns; c++) {
        const TabGridCell& cell = grid->cells[r * grid->columns + c];
        if (c) row += "|";
        if (cell.covered) continue;
        for (int32_t i = 0; i < page->wordCount; i++) {
          const PageWord& w = page->words[i];
          float x = (w.box.left + w.box.right) / 2, y = (w.box.top + w.box.bottom) / 2;
          if (x < cell.rect.left || x > cell.extRight || y > cell.rect.top || y < cell.rect.bottom) continue;
          for (int32_t k = 0; w.chars[k]; k++) row += static_cast<char>(w.chars[k]);
        }
      }
      rows.push_back(row);
    }
    return rows;
  }
};

TEST_F(TableBoxes, RuledAndUnruledTablesGiveThreeByFourCells) {
  // Kerned pieces of one word ("T" "ide") are words of their own that touch: they fall in one
  // cell and leave the column gaps open.
  // The boxes the fixture's annotations carry (top left bottom right).
  const KVORect ruled{513.63f, 230.28f, 464.63f, 381.73f};
  const KVORect plain{422.03f, 233.54f, 377.03f, 378.46f};
  TabPageRange range{1, 1};
  ASSERT_EQ(tableAnalyse(page, &ruled, 1.0f, 0, &range, nullptr), 0);
  ASSERT_EQ(tableAnalyse(page, &plain, 1.0f, 0, &range, nullptr), 0);
  const PageTableGrid* second = static_cast<PageTableGrid*>(page->tableGrids);
  ASSERT_NE(second, nullptr);
  const PageTableGrid* first = second->next;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ruled, 1);
  EXPECT_EQ(second->ruled, 0);
  const std::vector<std::string> want1 = {"Mark|Depth|Tide|Wind", "North|4.2|High|Calm", "South|3.8|Low|Strong"};
  const std::vector<std::string> want2 = {"Mark|Depth|Tide|Wind", "East|5.1|High|Light", "West|2.9|Low|Gale"};
  for (const PageTableGrid* g : {first, second}) {
    EXPECT_EQ(g->rows, 3);
    EXPECT_EQ(g->columns, 4);
  }
  EXPECT_EQ(rowTexts(first), want1);
  EXPECT_EQ(rowTexts(second), want2);
}

TEST_F(TableBoxes, CountsThePagesTableBoxAnnotations) {
  EXPECT_EQ(kvoPageCountTableBoxes(page), 2);
  KVOPage* first = kvoDocGetPage(doc, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(kvoPageCountTableBoxes(first), 0);
  kvoPageFree(first);
  EXPECT_EQ(kvoPageCountTableBoxes(nullptr), -1);
}

TEST_F(TableBoxes, ABoxWithoutWordsGivesNoGridAndNoError) {
  const KVORect empty{30, 10, 20, 20};
  EXPECT_EQ(tableAnalyse(page, &empty, 1.0f, 0, nullptr, nullptr), 0);
  EXPECT_EQ(page->tableGrids, nullptr);
}

// A table record of words laid out by hand: rows of words at the given lefts and widths.
struct HandTable {
  std::vector<PageWord> words;
  std::vector<std::u16string> texts;
  TableInfo info{};
  HandTable(const std::vector<std::vector<std::pair<float, float>>>& rows, float height, const char16_t* text) {
    size_t n = 0;
    for (const auto& r : rows) n += r.size();
    words.resize(n);
    info.words = static_cast<TabWord*>(calloc(n, sizeof(TabWord)));
    int32_t k = 0;
    for (size_t r = 0; r < rows.size(); r++) {
      float top = 100.0f - static_cast<float>(r) * height * 2;
      for (size_t i = 0; i < rows[r].size(); i++, k++) {
        PageWord& w = words[k];
        w.chars = const_cast<ichar*>(reinterpret_cast<const ichar*>(text));
        w.box = {top, rows[r][i].first, top - height, rows[r][i].first + rows[r][i].second};
        info.words[k] = {&w, w.box, static_cast<int32_t>(r), static_cast<uint8_t>(i + 1 == rows[r].size())};
        if (k == 0) {
          info.wordsBox = w.box;
        } else {
          kvoRectUnionRaw(&info.wordsBox, &info.wordsBox, &w.box);
        }
      }
    }
    info.wordCount = k;
    info.bandCount = static_cast<int32_t>(rows.size());
  }
  ~HandTable() {
    free(info.words);
    for (int32_t i = 0; i < info.vLineCount; i++)
      for (TabExtent* e = info.vLines[i].extents; e;) {
        TabExtent* next = e->next;
        free(e);
        e = next;
      }
    free(info.vLines);
  }
};

TEST(TableGaps, TwoColumnsThreeCharactersApartGiveOneBoundaryAtTheLastEmptySlot) {
  // Words of 6 characters (width 6) at 0 and 9: a gap of three character cells.
  HandTable t({{{0, 6}, {9, 6}}, {{0, 6}, {9, 6}}, {{0, 6}, {9, 6}}}, 1.0f, u"abcdef");
  t.info.avgCharWidth = 1.0f;
  int status = -1;
  EXPECT_TRUE(processTableGaps(&t.info, nullptr, false, 0, &status));
  EXPECT_EQ(status, 0);
  ASSERT_EQ(t.info.vLineCount, 1);
  EXPECT_FLOAT_EQ(t.info.vLines[0].position, 8.0f);

  GapRecord g{};
  g.region = t.info.wordsBox;
  g.avgCharWidth = 1.0f;
  ASSERT_EQ(recordGaps(&t.info, &g, 0, 2.0f), 0);
  EXPECT_EQ(g.slots, 30u);  // twice as fine with a factor of 2
  EXPECT_EQ(g.rowsWithWords, 3);
  free(g.density);
}

TEST(TableGaps, SmallTextStillMakesColumnsAndNoWidthMakesNone) {
  // Text so small that an average character is a quarter of a unit wide.
  HandTable t({{{0, 1.5f}, {2.25f, 1.5f}}, {{0, 1.5f}, {2.25f, 1.5f}}}, 0.3f, u"abcdef");
  t.info.avgCharWidth = 0.25f;
  int status = -1;
  EXPECT_TRUE(processTableGaps(&t.info, nullptr, false, 0, &status));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(t.info.vLineCount, 1);
  // Words without width: nothing found, no error.
  HandTable none({{{0, 0}, {0, 0}}}, 0.3f, u"");
  status = -1;
  EXPECT_FALSE(processTableGaps(&none.info, nullptr, false, 0, &status));
  EXPECT_EQ(status, 0);
  // A zero-width region given to the density step is an error of its own.
  GapRecord g{};
  g.avgCharWidth = 1.0f;
  EXPECT_EQ(recordGaps(&t.info, &g, 0, 1.0f), KVO_ERR_RANGE);
}

TEST(TableLines, NearLinesMergeAndTheListStopsAtItsLimit) {
  TableInfo info{};
  addLineToTabInfo(&info.vLines, &info.vLineCount, 10, 0, 5);
  addLineToTabInfo(&info.vLines, &info.vLineCount, 13, 5, 9);
  addLineToTabInfo(&info.vLines, &info.vLineCount, 40, 0, 9);
  tabLinesSortMerge(&info);
  ASSERT_EQ(info.vLineCount, 2);
  EXPECT_FLOAT_EQ(info.vLines[0].position, 10);
  ASSERT_NE(info.vLines[0].extents->next, nullptr);  // the merged line keeps both extents
  for (int i = 0; i < TAB_MAX_LINES + 5; i++) addLineToTabInfo(&info.hLines, &info.hLineCount, static_cast<float>(i * 10), 0, 1);
  EXPECT_EQ(info.hLineCount, TAB_MAX_LINES);
  for (TabLine* lines : {info.vLines, info.hLines}) {
    int32_t n = lines == info.vLines ? info.vLineCount : info.hLineCount;
    for (int32_t i = 0; i < n; i++)
      for (TabExtent* e = lines[i].extents; e;) {
        TabExtent* next = e->next;
        free(e);
        e = next;
      }
    free(lines);
  }
}

}  // namespace
