// Page tables over the analysis ground-truth file: the ruled 3 x 4 table under its table box
// found and written, no pictures in it, nothing for an area off the tables, and the whole page
// as one table that holds every galley in exactly one cell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoOutputMap.h"
#include "ipd/ipd.h"
#include "runway2/ditem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoPageTable.h"
#include "runway2/kvoStyle.h"
#include "runway2/runway.h"
#include "runway2/table.h"
#include "support/testsupport.h"

namespace {

const std::string kGround = std::string(TARVO_SOURCE_DIR) + "/tests/runway2/data/analysis/ground.pdf";

class PageTables : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  Runway* runway = nullptr;
  KVODoc* doc = nullptr;
  KVOStyle* style = nullptr;
  OutputMap* map = nullptr;
  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    runway = runwayCreate(nullptr);
    ASSERT_NE(runway, nullptr);
    doc = kvoDocOpen(runway, kGround.c_str(), 0);
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
    style = kvoStyleCreate(runway);
    ASSERT_NE(style, nullptr);
    map = kvoOutputMapCreate();
    ASSERT_NE(map, nullptr);
    kvoStyleSetOutputMap(style, map);
    runwaySetCurrentDoc(runway, doc);
    runwaySetCurrentStyle(runway, style);
  }
  void TearDown() override {
    kvoStyleFree(style);
    kvoOutputMapFree(map);
    kvoDocFree(doc);
    runwayFree(runway);
    ipdTerminate();
  }
};

TEST_F(PageTables, TableOfAnArea) {
  KVOPage* page = kvoDocGetPage(doc, 1);
  ASSERT_NE(page, nullptr);
  const KVORect ruled{513.63f, 230.28f, 464.63f, 381.73f};  // top left bottom right
  DItemTable* table = nullptr;
  ASSERT_EQ(pageTableAnalyse(page), 0);
  table = largestTableIn(page, &ruled);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->ruled, 1);
  EXPECT_EQ(tableRowCount(table), 3);
  EXPECT_EQ(tableColumns(table), 4);
  // The table is written through the style into memory (the table walk writes its cells'
  // section texts; the text is empty while no section markup is set).
  int32_t units = -1;
  istr text = tableTextIn(page, &ruled, style, &units);
  ASSERT_NE(text, nullptr) << kvoErrorMessage();
  EXPECT_GE(units, 0);
  free(text);
  int32_t count = -5;
  EXPECT_EQ(tableImagesIn(page, &ruled, &count), nullptr);
  EXPECT_EQ(count, 0);
  const KVORect nowhere{20, 500, 10, 510};
  EXPECT_EQ(largestTableIn(page, &nowhere), nullptr);
  EXPECT_EQ(tableTextIn(page, &nowhere, style, &units), nullptr);
  kvoPageFree(page);
}

TEST_F(PageTables, WholePageAsOneTable) {
  KVOPage* page = kvoDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(pageTableAnalyse(page), 0);
  int32_t galleys = 0;
  DItemGalley** list = kvoPageGetGalleys(page, 0, &galleys);
  free(list);
  ASSERT_GT(galleys, 1);
  DItemTable* before = page->tables;
  ASSERT_EQ(pageTable(page, 0), 0) << kvoErrorMessage();
  DItemTable* table = page->tables;
  ASSERT_NE(table, before);
  // The first row fixes the columns; every galley sits in one cell of the rows below, and the
  // cells of each row span all columns.
  int32_t columns = rowColumns(table->firstRow);
  ASSERT_GT(columns, 1);
  std::map<DItem*, int> seen;
  for (TableRow* row = table->firstRow; row; row = row->next)
    for (TableCell* cell = row->firstCell; cell; cell = cell->next)
      for (DItem* item = cell->content; item; item = item->nextInCell) seen[item]++;
  EXPECT_EQ(static_cast<int32_t>(seen.size()), galleys);
  for (const auto& [item, n] : seen) EXPECT_EQ(n, 1);
  kvoPageFree(page);
}

}  // namespace
