// Annotation appearances: the fit of an appearance's BBox onto the rectangle, lists built from
// geometry (underline, squiggly, square, caret, highlight without colour or with a short
// QuadPoints), stamps from the stamp folder (shared per page, SB cut off, an unknown name drawn
// as Confidential, names that are no plain word never made into a path) and the quad a
// markup annotation covers.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dmtest.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "ipd/ipannot.h"
#include "ipd/ipannoticon.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ippath.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"
#include "support/testsupport.h"

namespace {

class AnnotIcon : public dmtest::DocTest {
 protected:
  void SetUp() override {
    dmtest::DocTest::SetUp();
    ipSetResourceFolder((tarvotest::resourcesDir() + "/").c_str());
  }
  void TearDown() override {
    ipSetResourceFolder("");
    dmtest::DocTest::TearDown();
  }
};

std::vector<KVOPoint> points(IPVis* v) {
  int32_t n = 0;
  KVOPoint* p = ipPathGetPoints(v, &n);
  std::vector<KVOPoint> out(p, p + n);
  free(p);
  return out;
}

TEST_F(AnnotIcon, FitMatrix) {
  IPDoc* doc = open(dmtest::makePdf(dmtest::pagesDoc(1, "", {"<< /BBox [0 0 50 20] >>", "<< /BBox [0 0 100 20] >>"})));
  ASSERT_NE(doc, nullptr);
  KVORect r{20, 0, 0, 100};
  IPMatrix m{1, 0, 0, 1, 0, 0};
  EXPECT_EQ(ipAppearanceFitMatrix(&m, dict(doc, 4), &r), 0);
  EXPECT_FLOAT_EQ(m.a, 2);
  EXPECT_FLOAT_EQ(m.d, 1);
  IPMatrix same{1, 0, 0, 1, 5, 5};
  ipAppearanceFitMatrix(&same, dict(doc, 5), &r);
  EXPECT_FLOAT_EQ(same.a, 1);
  EXPECT_FLOAT_EQ(same.e, 5);
}

TEST_F(AnnotIcon, ListsFromGeometry) {
  IPDoc* doc = open(dmtest::makePdf(dmtest::pagesDoc(
      1, "",
      {
          "<< /Subtype /Underline /QuadPoints [10 20 50 20 10 10 50 10] /C [1 0 0] >>",     // 4
          "<< /Subtype /Squiggly /QuadPoints [0 8 15 8 0 0 15 0 0 8 100 8 0 0 100 0] >>",  // 5
          "<< /Subtype /Highlight /QuadPoints [0 8 15 8 0 0 15] /C [1 1 0] >>",            // 6
          "<< /Subtype /Square >>",                                                         // 7
      })));
  ASSERT_NE(doc, nullptr);
  IPPage* page = ipDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  AnnotItem item{};
  item.kind = ANNOT_UNDERLINE;
  item.colour[0] = 1;
  KVORect rect{20, 5, 5, 55};
  KVORect box{};
  IPVis* line = ipAnnotBuildVisList(page, &item, dict(doc, 4), &rect, &box, 1);
  ASSERT_NE(line, nullptr);
  std::vector<KVOPoint> p = points(line);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_FLOAT_EQ(p[0].x, 5);  // (10, 10) moved by minus the rectangle's corner
  EXPECT_FLOAT_EQ(p[0].y, 5);
  EXPECT_FLOAT_EQ(p[1].x, 45);
  EXPECT_EQ(ipAnnotBuildVisList(page, &item, dict(doc, 4), &rect, &box, 0), nullptr);  // no colour

  item.kind = ANNOT_SQUIGGLY;
  IPVis* sq = ipSquigglyAnnotCreateVisList(page, &item, dict(doc, 5));
  ASSERT_NE(sq, nullptr);
  p = points(sq);
  ASSERT_EQ(p.size(), 10u);
  EXPECT_FLOAT_EQ(p[1].x - p[0].x, 1.5f);
  EXPECT_FLOAT_EQ(p[1].y, 2);  // a quarter of the height 8
  ASSERT_NE(sq->next, nullptr);
  EXPECT_EQ(points(sq->next).size(), 50u);

  item.kind = ANNOT_HIGHLIGHT;
  EXPECT_EQ(ipHighlightAnnotCreateVisList(page, &item, dict(doc, 6)), nullptr);  // 7 numbers: no whole quad

  item.kind = ANNOT_SQUARE;
  KVORect sqr{40, 10, 10, 50};
  IPVis* frame = ipSquareAnnotCreateVisList(page, &item, dict(doc, 7), &sqr);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->lineWidth, 0);  // no BS: width 0
  KVORect empty{10, 10, 10, 10};
  EXPECT_EQ(ipSquareAnnotCreateVisList(page, &item, dict(doc, 7), &empty), nullptr);

  KVOQuad q;
  item.kind = ANNOT_UNDERLINE;
  item.dict = dict(doc, 4);
  ipAnnotItemGetQuad(&item, &q);
  KVORect qb;
  kvoQuadBBox(&qb, &q);
  EXPECT_FLOAT_EQ(qb.left, 10);
  EXPECT_FLOAT_EQ(qb.top, 20);
  ipPageRelease(page);
}

TEST_F(AnnotIcon, Stamps) {
  char path[1024];
  ipStampFilePath(path, "Approved", -1);
  EXPECT_NE(std::string(path).find("/stamps-EN/Approved.pdf"), std::string::npos);
  ipStampFilePath(path, "../../etc/passwd", -1);
  EXPECT_STREQ(path, "");  // only letters, digits, '_' and '-' make a file name
  ipStampFilePath(path, "a/b", -1);
  EXPECT_STREQ(path, "");

  IPDoc* doc = open(dmtest::makePdf(dmtest::pagesDoc(
      1, "",
      {
          "<< /Type /Annot /Subtype /Stamp /Name /SBApproved /Rect [100 100 300 200] >>",  // 4
          "<< /Type /Annot /Subtype /Stamp /Name /Approved /Rect [100 300 300 400] >>",    // 5
          "<< /Type /Annot /Subtype /Stamp /Name /NoSuchStamp /Rect [100 500 300 600] >>",  // 6
          "<< /Type /Annot /Subtype /Text /Name /Comment#2F..#2Fx /Rect [0 0 10 10] >>",    // 7
      })));
  ASSERT_NE(doc, nullptr);
  IPPage* page = ipDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  KVORect r{}, b1{}, b2{}, b3{};
  AnnotItem a{}, c{};
  a.kind = c.kind = ANNOT_STAMP;
  IPVis* l1 = ipStampGetVisList(page, &a, dict(doc, 4), &r, &b1, -1);
  IPVis* l2 = ipStampGetVisList(page, &c, dict(doc, 5), &r, &b2, -1);
  ASSERT_NE(l1, nullptr);
  EXPECT_EQ(l1, l2);  // one list for the page's Approved stamps
  EXPECT_GT(b1.right - b1.left, 50);
  EXPECT_EQ(b1.left, 0);  // the picture starts at the origin
  IPVis* l3 = ipStampGetVisList(page, &c, dict(doc, 6), &r, &b3, -1);
  EXPECT_EQ(l3, page->stampFallback.list);
  EXPECT_NE(l3, nullptr);
  EXPECT_EQ(page->stamps[2].list, nullptr);  // the Confidential slot itself stays empty

  // A note whose Name is no plain word has no icon file: no appearance.
  AnnotItem note{};
  note.kind = ANNOT_TEXT;
  note.normal.arena = nullptr;
  AppearanceRequest req{};
  req.page = page;
  req.item = &note;
  req.dict = dict(doc, 7);
  req.normal = 1;
  req.arena = kvoChainCreate(0x4000);
  req.boxOut = &b3;
  req.userStamp = -1;
  req.opacity = 1;
  EXPECT_EQ(ipAnnotLoadAppearance(&req), nullptr);
  kvoChainFree(req.arena);
  kvoClearError();
  ipPageRelease(page);
}

}  // namespace
