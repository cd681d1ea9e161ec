// Guides, margins and the grid: the grid's lines for a page (and the values that cannot make
// a grid: no lines, no hang, also on huge boxes), snapping to guides, margins and the grid,
// margin rectangles, guides added on turned pages, storing the guide arrays, and the line
// objects drawn into a page's lists.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dmtest.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfarray.h"
#include "ipd/ipguides.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"

using dmtest::DocTest;

namespace {

struct Lines {
  std::vector<float> hMajor, hMinor, vMajor, vMinor;
};

void collect(bool horizontal, bool major, float position, void* user) {
  Lines* l = static_cast<Lines*>(user);
  (horizontal ? (major ? l->hMajor : l->hMinor) : (major ? l->vMajor : l->vMinor)).push_back(position);
}

std::string join(const std::vector<float>& v) {
  std::string s;
  for (float f : v) s += (s.empty() ? "" : " ") + std::to_string(static_cast<int>(std::lround(f)));
  return s;
}

}  // namespace

TEST(Grid, LinesOfALetterPage) {
  KVORect crop{792, 0, 0, 612};
  Lines l;
  int32_t n = ipGridForEachLine(&crop, 72, 8, collect, &l);
  EXPECT_EQ(join(l.hMajor), "0 72 144 216 288 360 432 504 576 648 720");
  EXPECT_EQ(l.hMinor.size(), 77u);
  EXPECT_EQ(l.hMinor.front(), 9);
  EXPECT_EQ(l.hMinor.back(), 783);
  EXPECT_EQ(join(l.vMajor), "0 72 144 216 288 360 432 504 576");
  EXPECT_EQ(l.vMinor.size(), 63u);
  EXPECT_EQ(n, 160);

  KVORect centred{100, -100, -100, 100};
  Lines c;
  ipGridForEachLine(&centred, 72, 2, collect, &c);
  EXPECT_EQ(join(c.hMajor), "0 72 -72");
  EXPECT_EQ(join(c.hMinor), "36 108 -36");
}

TEST(Grid, ValuesThatCannotMakeAGrid) {
  KVORect crop{792, 0, 0, 612};
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float spacing;
    int32_t divisions;
  } cases[] = {{0, 8}, {-72, 8}, {72, 0}, {72, -1}, {std::nanf(""), 8}, {inf, 8}};
  for (const Case& c : cases) {
    Lines l;
    EXPECT_EQ(ipGridForEachLine(&crop, c.spacing, c.divisions, collect, &l), 0) << c.spacing << " " << c.divisions;
    EXPECT_FALSE(ipGridSpacingValid(c.spacing) && ipGridDivisionsValid(c.divisions));
  }
  // Tiny spacings and huge boxes end at the line bound instead of running on.
  Lines tiny;
  EXPECT_EQ(ipGridForEachLine(&crop, 1e-6f, 1000000, collect, &tiny), IP_GRID_MAX_LINES);
  KVORect huge{3e38f, -3e38f, -3e38f, 3e38f};
  Lines big;
  EXPECT_EQ(ipGridForEachLine(&huge, 72, 8, collect, &big), IP_GRID_MAX_LINES);
}

class Guides : public DocTest {
 protected:
  IPDoc* doc = nullptr;
  IPPage* page = nullptr;
  void load(const std::string& pageExtra, const std::string& catalogExtra = "") {
    std::vector<std::string> b = dmtest::pagesDoc(0, catalogExtra);
    b[1] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    b.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + pageExtra + " >>");
    doc = open(dmtest::makePdf(b));
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
    page = ipDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr) << kvoErrorMessage();
    ipPageLoadGuides(page);
  }
  void TearDown() override {
    if (page) ipPageRelease(page);
    DocTest::TearDown();
  }
};

TEST_F(Guides, SnappingToGuidesMarginsAndGrid) {
  load("/Resources << /KestuGuides << /X [100 0 300] /XLayers [null null null] /Y [500] /YLayers [null] >> >> "
       "/Margins [50 50 50 50]");
  ASSERT_FLOAT_EQ(ipGetDrawScale(), 5);  // the tolerance
  struct Case {
    uint8_t guides, grid;
    float x, y, ex, ey;
    int moved;
  } cases[] = {
      {1, 0, 103, 400, 100, 400, 1},  // to the guide at 100
      {1, 0, 298, 503, 300, 500, 1},  // both axes
      {1, 0, 2, 400, 2, 400, 0},      // a guide at 0 is never snapped to
      {1, 0, 53, 400, 50, 400, 1},    // to the left margin
      {1, 0, 400, 745, 400, 742, 1},  // to the top margin
      {0, 1, 40, 700, 36, 702, 1},    // grid step 9
      {0, 1, 36, 702, 36, 702, 0},    // already on the grid
      {0, 0, 103, 400, 103, 400, 0},
  };
  for (const Case& c : cases) {
    doc->showGuides = c.guides;
    doc->snapToGrid = c.grid;
    KVOPoint p{c.x, c.y};
    EXPECT_EQ(ipPageSnapPoint(page, &p), c.moved) << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(p.x, c.ex) << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(p.y, c.ey) << c.x << "," << c.y;
  }
  // A quad moves as a whole by each snapped corner's offset.
  doc->showGuides = 1;
  doc->snapToGrid = 0;
  KVOQuad q{{{98, 200}, {98, 220}, {140, 220}, {140, 200}}};
  ipPageSnapQuad(page, &q);
  EXPECT_FLOAT_EQ(q.p[0].x, 100);
  EXPECT_FLOAT_EQ(q.p[2].x, 142);
  // Zero values cannot divide by zero: the grid is refused.
  doc->snapToGrid = 1;
  doc->showGuides = 0;
  doc->gridDivisions = 0;
  KVOPoint p{40, 40};
  EXPECT_EQ(ipPageSnapPoint(page, &p), 0);
  ipDocSetGrid(doc, 0, 0);
  EXPECT_EQ(doc->gridSpacing, 72);
}

TEST_F(Guides, MarginRectangles) {
  load("/CropBox [10 20 210 320]");
  KVORect m;
  EXPECT_EQ(ipPageGetMargins(page, &m), 1);
  IPArray* written = ipdm::probeArray(page->dict, "Margins");
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(ipArrayGetCount(written), 4);
  KVORect r;
  ipPageGetMarginRect(page, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.bottom, 20);
  EXPECT_EQ(r.right, 210);
  EXPECT_EQ(r.top, 320);
  KVORect insets{5, 150, 6, 100};  // left + right above the width
  ipPageSetMargins(page, &insets);
  ipPageGetMarginRect(page, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.right, 210);
  EXPECT_EQ(r.top, 315);
  EXPECT_EQ(r.bottom, 26);
  KVORect view;
  ipPageGetViewCropInsets(page, &view);
  EXPECT_EQ(view.left, 10);
  EXPECT_EQ(view.top, 472);
}

TEST_F(Guides, TurnedPagesStoreGuidesOnTheOtherAxis) {
  load("/Rotate 90");
  ipPageAddVerticalGuide(page, 100);
  EXPECT_EQ(ipArrayGetCount(page->guides[IP_GUIDES_Y]), 1);
  EXPECT_EQ(ipArrayGetCount(page->guides[IP_GUIDES_YLAYERS]), 1);
  EXPECT_EQ(ipArrayGetCount(page->guides[IP_GUIDES_X]), 0);
  ipPageAddHorizontalGuide(page, 50);
  EXPECT_EQ(ipArrayGetCount(page->guides[IP_GUIDES_X]), 1);
  EXPECT_GT(ipPageIsModified(page), 0);
  ASSERT_EQ(ipPageStoreGuides(page), 0);
  IPDict* kg = ipdm::probeDict(page->resources, "KestuGuides");
  ASSERT_NE(kg, nullptr);
  EXPECT_EQ(ipArrayGetCount(ipdm::probeArray(kg, "Y")), 1);
  ipPageClearModified(page);
}

TEST_F(Guides, StoringLeavesEmptyArraysOutAndFinalSavesAlone) {
  load("/Resources << /KestuGuides << /X [1 2] >> >>");
  ipArrayClear(page->guides[IP_GUIDES_X]);
  ipSetSaveFinal(1);
  ASSERT_EQ(ipPageStoreGuides(page), 0);
  ipSetSaveFinal(0);
  IPDict* kg = ipdm::probeDict(page->resources, "KestuGuides");
  ASSERT_NE(kg, nullptr);
  EXPECT_EQ(ipdm::probeArray(kg, "Y"), nullptr);
  ASSERT_EQ(ipPageStoreGuides(page), 0);
  kg = ipdm::probeDict(page->resources, "KestuGuides");
  EXPECT_EQ(ipArrayGetCount(ipdm::probeArray(kg, "X")), 0);  // existed: written back, empty
  EXPECT_EQ(ipdm::probeArray(kg, "Y"), nullptr);             // empty and new: left out
}

TEST_F(Guides, LineObjects) {
  load("/Resources << /KestuGuides << /X [100 0] /XLayers [null null] /Y [200] /YLayers [null] >> >>");
  ASSERT_EQ(ipPageParse(page), 0);
  int before = ipVisCountList(page->first);
  ipSetPlacementChecks(1);
  ipPageDrawGuides(page);
  // Two guides (the 0 slot makes none) and the margin rectangle.
  EXPECT_EQ(ipVisCountList(page->first), before + 3);
  int margins = 0, vertical = 0;
  for (IPVis* v = page->first; v; v = ipVisGetNext(v)) {
    if (ipVisIsGuideLine(v)) {
      margins++;
      EXPECT_TRUE(ipVisIsLocked(v));
    }
    if (ipPathGetGuideFlags(v) == (IP_GUIDE_USER | IP_GUIDE_VERTICAL)) {
      vertical++;
      EXPECT_EQ(v->points[0].x, 100);
      EXPECT_EQ(v->points[1].y, 792);
    }
  }
  EXPECT_EQ(margins, 1);
  EXPECT_EQ(vertical, 1);
  // A box change refits the guides and redraws the margin rectangle once.
  KVORect crop{700, 0, 100, 612};
  ipPageSetCropBox(page, &crop);
  ipPageRefreshGuides(page);
  margins = 0;
  for (IPVis* v = page->first; v; v = ipVisGetNext(v)) {
    if (ipVisIsGuideLine(v)) margins++;
    if (ipPathGetGuideFlags(v) == (IP_GUIDE_USER | IP_GUIDE_VERTICAL)) {
      EXPECT_EQ(v->points[1].y, 700);
    }
  }
  EXPECT_EQ(margins, 1);
  // Showing the grid builds it on loaded pages, in the page's grid list.
  ipDocSetShowGrid(doc, 1);
  EXPECT_GT(ipVisCountList(page->gridRoot), 100);
  ipDocSetShowGrid(doc, 0);
  EXPECT_EQ(page->gridRoot, nullptr);
  ipPageResetGuides(page);
  EXPECT_EQ(ipVisCountList(page->first), before + 1);  // only the margin rectangle
  ipPageClearModified(page);
}
