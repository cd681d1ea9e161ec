// Runway tables: fillers under row spans, short rows, standardised widths, the finishing
// step, cell order, and tables read from the structure tree of a tagged file (spans from the
// file, clamped so that no table passes the column limit).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ippage.h"
#include "ipd/iptag.h"
#include "ipd/iptext.h"
#include "ipd/ipvisual.h"
#include "runway2/analyse.h"
#include "runway2/ditem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "runway2/table.h"
#include "support/testsupport.h"

namespace {

// Builds tables row by row on a zeroed page record, or from the structure tree of a tagged file,
// and checks the cells and rectangles that come out. By hand, tableCreate hangs a table on the
// page, rows and cells follow in order, and tableFinish comes last because it works on the rows as
// they then stand. The tagged tests walk the parsed page and ask for the cell of its marked
// sequences, and the tables arise from those requests.
struct PageRecord {
  KVOPage page{};
  ~PageRecord() { tablesFreeAll(&page); }
};

// The row's cells as "S" (span-filler) / colspan x rowspan strings.
std::string shape(const TableRow* row) {
  std::string s;
  for (const TableCell* c = row->firstCell; c; c = c->next) {
    if (!s.empty()) s += ' ';
    // A filler shows as a bare "F" without its spans; for a real cell the column span comes first,
    // so one column by three rows reads "1x3".
    s += c->filler ? std::string("F") : std::to_string(c->colSpan) + "x" + std::to_string(c->rowSpan);
  }
  return s;
}

TEST(Table, RowSpanPutsFillersBelowItUntilItEnds) {
  PageRecord p;
  DItemTable* t = tableCreate(&p.page, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(p.page.tables, t);
  TableRow* r1 = tableAddRow(t);
  ASSERT_NE(tableAddCellBelowSpan(t, r1, 1, 3), nullptr);
  ASSERT_NE(tableAddCellBelowSpan(t, r1, 1, 1), nullptr);
  // Each pass adds one real cell. The row span of 3 from row 0 still covers rows 1 and 2, so the
  // call puts a filler before the cell there; row 3 lies past it and starts with the real cell.
  for (int i = 0; i < 3; i++) {
    TableRow* r = tableAddRow(t);
    ASSERT_NE(tableAddCellBelowSpan(t, r, 1, 1), nullptr);
  }
  EXPECT_EQ(shape(tableRow(t, 0)), "1x3 1x1");
  EXPECT_EQ(shape(tableRow(t, 1)), "F 1x1");
  EXPECT_EQ(shape(tableRow(t, 2)), "F 1x1");
  EXPECT_EQ(shape(tableRow(t, 3)), "1x1");
  EXPECT_EQ(tableRowCount(t), 4);
  EXPECT_EQ(tableColumns(t), 2);
  EXPECT_EQ(rowColumns(tableRow(t, 1)), 1);  // fillers do not count
  EXPECT_EQ(tableRow(t, 4), nullptr);
  EXPECT_EQ(rowCell(tableRow(t, 0), 2), nullptr);
}

TEST(Table, FinishWithAKnownBoxFillsShortRowsAndStandardisesWidths) {
  PageRecord p;
  DItemTable* t = tableCreate(&p.page, nullptr);
  // Rectangles run top, left, bottom, right, so this box is 300 wide and 200 high. Having such a
  // box is what makes tableFinish pad the rows and standardise the widths.
  t->head.rect = {200, 0, 0, 300};
  // Rows of 2, 3 and 1 columns; the widest cells of the first two columns measure 100 and 80.
  const int counts[] = {2, 3, 1};
  for (int n : counts) {
    TableRow* r = tableAddRow(t);
    for (int i = 0; i < n; i++) {
      float w = i == 0 ? 100.0f : i == 1 ? 80.0f : 20.0f;
      KVORect rect{10, 0, 0, w};
      ASSERT_NE(tableAddCell(r, 1, 1, &rect, 0, 0), nullptr);
    }
  }
  tableFinish(t);
  for (int i = 0; i < 3; i++) EXPECT_EQ(tableRow(t, i)->cellCount, 3) << i;
  EXPECT_TRUE(rowCell(tableRow(t, 2), 2)->filler);
  // Widths 100, 80, 20 (sum 200) share the extra (300 - 200) / 3 = 33: 133, 113, 53.
  const TableRow* r = tableRow(t, 1);
  EXPECT_FLOAT_EQ(rowCell(r, 0)->rect.left, 0);
  EXPECT_FLOAT_EQ(rowCell(r, 0)->rect.right, 133);
  EXPECT_FLOAT_EQ(rowCell(r, 1)->rect.right, 246);
  // 133 + 113 + 53 is only 299, because 33.3 was rounded down; the last column ends on the table's
  // edge and so takes the missing unit.
  EXPECT_FLOAT_EQ(rowCell(r, 2)->rect.right, 300);
}

TEST(Table, TwoColumnsOfAThreeHundredPointTableGetTheirShareOfTheRest) {
  PageRecord p;
  DItemTable* t = tableCreate(&p.page, nullptr);
  t->head.rect = {50, 10, 0, 310};
  TableRow* r = tableAddRow(t);
  KVORect a{10, 10, 0, 110}, b{10, 110, 0, 190};
  tableAddCell(r, 1, 1, &a, 0, 0);
  tableAddCell(r, 1, 1, &b, 0, 0);
  // Runs the width step alone. The columns measure 100 and 80, which leaves 300 - 180 = 120, or 60
  // for each: 160 and 140.
  standardiseColWidths(t);
  EXPECT_FLOAT_EQ(rowCell(r, 0)->rect.right - rowCell(r, 0)->rect.left, 160);
  EXPECT_FLOAT_EQ(rowCell(r, 1)->rect.right - rowCell(r, 1)->rect.left, 140);
}

TEST(Table, APointBoxTakesTheUnionOfItsContentAndIsNotStandardised) {
  PageRecord p;
  DItemTable* t = tableCreate(&p.page, nullptr);
  DItem a{}, b{};
  a.rect = {100, 10, 80, 60};
  b.rect = {50, 70, 20, 90};
  TableRow* r = tableAddRow(t);
  TableCell* c1 = tableAddCell(r, 1, 1, nullptr, 0, 0);
  TableCell* c2 = tableAddCell(r, 1, 1, nullptr, 0, 0);
  tableAddRow(t);  // a short row without content stays short
  cellAddItem(c1, &a);
  cellAddItem(c2, &b);
  EXPECT_TRUE(a.itemFlags & DITEM_IN_TABLE_CELL);
  // With no box set on the table, finishing takes the highest top (100), smallest left (10),
  // lowest bottom (20) and largest right (90) of the two items, and the empty second row gets no
  // fillers.
  tableFinish(t);
  EXPECT_FLOAT_EQ(t->head.rect.top, 100);
  EXPECT_FLOAT_EQ(t->head.rect.left, 10);
  EXPECT_FLOAT_EQ(t->head.rect.bottom, 20);
  EXPECT_FLOAT_EQ(t->head.rect.right, 90);
  EXPECT_FLOAT_EQ(c1->rect.right, 60);  // not standardised
  EXPECT_EQ(tableRow(t, 1)->cellCount, 0);
  cellRemoveItem(c1, &a);
  EXPECT_EQ(c1->content, nullptr);
  EXPECT_EQ(tableFirstTextItem(t), &t->head);  // no galley in any cell
}

TEST(Table, CellItemsSortLeftToRightWhenApartElseTopDown) {
  DItem left{}, rightHigh{}, rightLow{};
  left.rect = {50, 0, 40, 10};
  rightHigh.rect = {90, 20, 80, 40};
  rightLow.rect = {60, 25, 50, 35};
  TableCell cell{};
  cellAddItem(&cell, &rightLow);
  cellAddItem(&cell, &left);
  cellAddItem(&cell, &rightHigh);
  int32_t n = 0;
  // The left item ends at 10, before the others begin at 20, so it comes first although its top of
  // 50 is the lowest. The other two overlap between 25 and 35, so the higher top decides, 90
  // against 60.
  DItem** items = cellItemsSorted(cell.content, &n);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(items[0], &left);
  EXPECT_EQ(items[1], &rightHigh);
  EXPECT_EQ(items[2], &rightLow);
  free(items);
  EXPECT_EQ(cellItemsSorted(nullptr, &n), nullptr);
  EXPECT_EQ(n, 0);
}

// The tagged fixture: two tables made by tests/runway2/make_tagged_tables.py.
class TaggedTables : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  Runway* runway = nullptr;
  KVODoc* doc = nullptr;
  KVOPage* page = nullptr;
  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    runway = runwayCreate(nullptr);
    std::string path = tarvotest::resourcesDir() + "/../tests/runway2/data/analysis/tagged_tables.pdf";
    doc = kvoDocOpen(runway, path.c_str(), 0);
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
    page = kvoDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    // cellsOfText walks the visuals of the parsed page, so parsing has to come before it.
    ASSERT_EQ(ipPageParse(page->ippage), 0);
  }
  void TearDown() override {
    kvoPageFree(page);
    kvoDocFree(doc);
    runwayFree(runway);
    ipdTerminate();
  }
  // The cell of every marked-content sequence in drawing order, with the text drawn in it.
  std::vector<std::pair<TableCell*, std::string>> cellsOfText() {
    std::vector<std::pair<TableCell*, std::string>> out;
    TableCell* current = nullptr;
    for (IPVis* v = page->ippage->first; v; v = ipVisNextInOrder(v)) {
      if (v->type == IP_VIS_BDC) {
        // The properties are the operand itself when it is a dictionary, otherwise markedDict; a
        // sequence without properties or without an MCID ends up with no cell.
        IPDict* props = v->u.marked.type == IP_DICT ? v->u.marked.u.dict : v->markedDict;
        IPObj* mcid = props ? ipdm::probeQuiet(props, "MCID") : nullptr;
        IPDict* element = mcid ? ipTagFindByMCID(page->ippage->doc, ipPageGetStructParents(page->ippage, nullptr, 0),
                                                 mcid->u.i)
                               : nullptr;
        // Asking for a cell also builds its table on the page, so the tests count tables after the
        // walk. A null here leaves out the text up to the next BDC.
        current = element ? tableFromStructure(page, element) : nullptr;
      } else if (v->type == IP_VIS_TEXT && current) {
        std::string text;
        CodeString* codes = ipTextGetUnicode(page->ippage->doc, v, nullptr);
        for (int32_t i = 0; codes && i < codes->count; i++) text += static_cast<char>(codes->chars[i].unicode);
        free(codes);
        out.emplace_back(current, text);
      }
    }
    return out;
  }
};

TEST_F(TaggedTables, NothingWithoutTheStructureFlag) {
  doc->flags1 &= ~TABLE_FLAG_STRUCTURE;
  EXPECT_TRUE(cellsOfText().empty());
  EXPECT_EQ(pageTableCount(page), 0);
}

TEST_F(TaggedTables, RowsCellsAndSpansComeFromTheStructureTree) {
  doc->flags1 |= TABLE_FLAG_STRUCTURE;
  auto cells = cellsOfText();
  ASSERT_EQ(cells.size(), 10u);
  ASSERT_EQ(pageTableCount(page), 2);
  DItemTable* first = page->tables->nextTable;  // newest first
  DItemTable* second = page->tables;
  EXPECT_NE(first->structElement, nullptr);
  ASSERT_EQ(tableRowCount(first), 3);
  EXPECT_EQ(shape(tableRow(first, 0)), "2x1 1x1");
  EXPECT_EQ(shape(tableRow(first, 1)), "1x2 1x1 1x1");
  EXPECT_EQ(shape(tableRow(first, 2)), "F 1x1 1x1");  // the filler stands under "North"
  EXPECT_EQ(tableColumns(first), 3);
  // Each text lands in its own cell, a cell per element.
  EXPECT_EQ(cells[0].first, rowCell(tableRow(first, 0), 0));
  EXPECT_EQ(cells[0].second, "Region");
  // Rows 0 and 1 hold 2 + 3 texts, so text 5 is the first one of row 2. Its cell has index 1
  // because the filler takes index 0.
  EXPECT_EQ(cells[5].first, rowCell(tableRow(first, 2), 1));
  EXPECT_EQ(cells[5].second, "Q2");
  // A file-given column span of 5,000,000 is clamped; padding and widths stay within bounds.
  EXPECT_EQ(rowCell(tableRow(second, 0), 0)->colSpan, TABLE_MAX_COLUMNS);
  // The box lets tableFinish pad row 1 up to the clamped width of row 0, the largest case the
  // column limit allows.
  second->head.rect = {600, 72, 500, 400};
  tableFinish(second);
  EXPECT_LE(tableColumns(second), TABLE_MAX_COLUMNS);
  EXPECT_EQ(tableRow(second, 1)->cellCount, TABLE_MAX_COLUMNS);
}

}  // namespace
