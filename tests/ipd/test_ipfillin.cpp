// Fill-in field detection: underscore lines, comb cells, tick boxes and misses on small pages.
#include <string>

#include "docfixture.h"
#include "ipd/ipfillin.h"
#include "ipd/ippage.h"
#include "ipd/iptext.h"
#include "ipd/ipvisual.h"

using doctest::DocTest;
using doctest::textPagesPdf;

namespace {

// Searches for a form field at a clicked point on small drawn pages, and tries the rectangle test
// by itself. pageOf turns a content string into a parsed page, or null when the document does not
// open, so the page tests assert non-null first. Every search gets a fresh zeroed request, whose
// flags and result are then checked.
class FillInTest : public DocTest {
 protected:
  IPPage* pageOf(const std::string& content) {
    IPDoc* doc = open(textPagesPdf({content}, 300));
    if (!doc) return nullptr;
    IPPage* p = ipDocGetPage(doc, 0);  // the use is kept until the document is freed
    if (p) ipPageParse(p);
    return p;
  }
};

}  // namespace

TEST_F(FillInTest, ClickOnUnderscoresGivesATextLineJustAboveThem) {
  IPPage* p = pageOf("BT /F1 12 Tf 50 100 Td (Name: ) Tj ET BT /F1 12 Tf 90 100 Td (____________) Tj ET");
  ASSERT_NE(p, nullptr);
  IPVis* line = nullptr;
  for (IPVis* v = p->first; v; v = ipVisGetNextDeep(v))
    if (ipVisGetType(v) == IP_VIS_TEXT && ipTextIsUnderscores(v)) line = v;
  ASSERT_NE(line, nullptr);
  KVORect under = ipRectNormalised(line->bbox);
  IPFieldRequest r{};
  KVOPoint at{120, 100.5f};
  ASSERT_TRUE(ipPageFindFieldAt(&r, p, &at));
  EXPECT_EQ(r.fontSize, 14);
  EXPECT_TRUE(r.textField);
  EXPECT_FALSE(r.tickBox);
  EXPECT_NEAR(r.result.bottom, under.bottom + 4, 0.01);
  EXPECT_NEAR(r.result.left, under.left, 0.01);
  EXPECT_NEAR(r.result.right, under.right, 0.01);
}

TEST_F(FillInTest, CombCellsAndTickBoxesAndMisses) {
  // Each shape in its own colour, so that the reader keeps them as separate paths.
  IPPage* p = pageOf("1 0 0 RG 10 10 100 20 re S 0 G 30 10 m 30 30 l S 50 10 m 50 30 l S 70 10 m 70 30 l S "
                     "90 10 m 90 30 l S 0 0 1 RG 200 200 10 10 re S");
  ASSERT_NE(p, nullptr);
  IPFieldRequest r{};
  // Dividers stand at x 30, 50, 70 and 90 in a box from 10 to 110. The point at x 60 falls between
  // 50 and 70, and the result lies one unit inside each line: 51 to 69 across, 11 to 29 up.
  KVOPoint cell{60, 20};
  ASSERT_TRUE(ipPageFindFieldAt(&r, p, &cell));
  EXPECT_FALSE(r.textField);  // a drawn box is no straight line: neither flag, just the cell
  EXPECT_FALSE(r.tickBox);
  EXPECT_NEAR(r.result.left, 51, 0.01);
  EXPECT_NEAR(r.result.right, 69, 0.01);
  EXPECT_NEAR(r.result.bottom, 11, 0.01);
  EXPECT_NEAR(r.result.top, 29, 0.01);

  IPFieldRequest t{};
  KVOPoint box{205, 205};
  ASSERT_TRUE(ipPageFindFieldAt(&t, p, &box));
  EXPECT_TRUE(t.tickBox);
  EXPECT_NEAR(t.result.left, 200, 0.6);
  EXPECT_NEAR(t.result.right, 210, 0.6);

  // {-5, 20} is level with the comb but left of its edge at x 10.
  for (KVOPoint miss : {KVOPoint{150, 150}, KVOPoint{-5, 20}, KVOPoint{400, 400}}) {
    IPFieldRequest m{};
    EXPECT_FALSE(ipPageFindFieldAt(&m, p, &miss)) << miss.x << "," << miss.y;
  }
}

TEST(FillInRects, UnderlinesReachUpToTheFontSize) {
  KVORect underline{};
  underline.left = 0;
  underline.right = 100;
  underline.bottom = 10;
  underline.top = 11;
  KVOPoint above{50, 20};
  // The call changes its rectangle: top rises from 11 to bottom plus font size, 10 + 14 = 24,
  // which takes in the point at y 20.
  EXPECT_TRUE(ipRectHoldsFieldPoint(&underline, &above, 14));
  EXPECT_FLOAT_EQ(underline.top, 24);
  KVORect narrow{};
  narrow.right = 30;
  narrow.bottom = 10;
  narrow.top = 11;
  // The point's x of 50 lies beyond the right edge at 30.
  EXPECT_FALSE(ipRectHoldsFieldPoint(&narrow, &above, 14));
}
