// The transform panel's values and changes on a selected rectangle: position from the top of
// the page in the ruler units, typed position and size moving and scaling it (each change one
// undo step, no step when nothing changes; a size of 0 keeps that direction), proportional scaling about the left and bottom
// edges, rotation to a typed angle taken modulo 360.
#include <gtest/gtest.h>

#include <string>

#include "global/kvoQuad.h"
#include "ipd/docfixture.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipselect.h"
#include "support/testsupport.h"
#include "windows/source/tavi/TaviTransform.h"

namespace {

class Transform : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  IPDoc* doc = nullptr;
  IPPage* page = nullptr;
  IPSelect* sel = nullptr;
  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    doctest::PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R >>");
    b.add(doctest::PdfBuilder::stream("", "0 0 1 rg 20 20 60 40 re f"));
    tarvotest::writeFile(dir.file("t.pdf"), b.build(1));
    doc = ipDocOpen(dir.file("t.pdf").c_str());
    ASSERT_TRUE(doc);
    page = ipDocGetPage(doc, 0);
    ASSERT_TRUE(page);
    ASSERT_EQ(ipPageParse(page), 0);
    sel = ipDocGetSelect(doc);
    KVORect all{300, 0, 0, 300};
    ASSERT_EQ(ipSelectRect(sel, 0, &all), 0);
    ASSERT_EQ(ipSelectGetCount(sel), 1);
  }
  void TearDown() override {
    if (sel) ipSelectClear(sel);
    if (page) ipPageRelease(page);
    if (doc) ipDocFree(doc);
    ipdTerminate();
  }
  KVORect box() {
    TaviTransformView v = TaviTransform(doc).Read(5, 4);
    KVORect r;
    kvoQuadBBox(&r, &v.quad);
    return r;
  }
};

TEST(TransformUnits, FormatsAndReferencePoints) {
  EXPECT_EQ(taviFormatUnits(72, 1), "1.00 in");
  EXPECT_EQ(taviFormatUnits(28.346457, 2), "1.00 cm");
  EXPECT_EQ(taviFormatUnits(28.346457, 3), "10.00 mm");
  EXPECT_EQ(taviFormatUnits(24, 5), "2.00 picas");
  EXPECT_EQ(taviFormatUnits(3, 4), "3.00 pts");
  EXPECT_EQ(taviRoundHalfAway(-2.5), -3);
  EXPECT_EQ(taviRoundHalfAway(2.5), 3);
  EXPECT_DOUBLE_EQ(taviLeadingNumber("150%"), 150);
  EXPECT_DOUBLE_EQ(taviLeadingNumber("abc"), 0);
  // A typed skew: rounded, modulo 180 with its sign.
  EXPECT_EQ(taviSkewOfText("200"), 20);
  EXPECT_EQ(taviSkewOfText("-200"), -20);
  EXPECT_EQ(taviSkewOfText("29.5\xC2\xB0"), 30);
  EXPECT_EQ(taviSkewOfText("180"), 0);
  KVOQuad q;
  KVORect r{60, 20, 20, 80};
  kvoQuadFromRect(&q, &r);
  const float expected[10][2] = {{50, 40}, {20, 60}, {50, 60}, {80, 60}, {20, 40},
                                 {50, 40}, {80, 40}, {20, 20}, {50, 20}, {80, 20}};
  for (int code = 0; code <= 9; code++) {
    KVOPoint p = taviReferencePoint(q, code);
    EXPECT_FLOAT_EQ(p.x, expected[code][0]) << code;
    EXPECT_FLOAT_EQ(p.y, expected[code][1]) << code;
  }
}

TEST_F(Transform, ReadsPositionFromThePageTop) {
  TaviTransformView v = TaviTransform(doc).Read(1, 3);
  ASSERT_TRUE(v.enabled);
  EXPECT_EQ(v.x, "7.06 mm");   // 20 points
  EXPECT_EQ(v.y, "84.67 mm");  // 300 - 60 points
  EXPECT_EQ(v.width, "21.17 mm");
  EXPECT_EQ(v.height, "14.11 mm");
  EXPECT_EQ(v.hScale, "100%");
  EXPECT_EQ(v.rotation, "0\xC2\xB0");
  EXPECT_EQ(v.skew, "0\xC2\xB0");
  ipSelectClear(sel);
  EXPECT_FALSE(TaviTransform(doc).Read(1, 3).enabled);
  EXPECT_EQ(TaviTransform(doc).ApplyScale("150%", true, true), 0);
}

TEST_F(Transform, TypedPlacementMovesThenScalesKeepingThePoint) {
  TaviTransform t(doc);
  int undo = ipSelectUndoCount(sel);
  // The same values (rounded to whole points) change nothing.
  EXPECT_EQ(t.ApplyPlacement("20.3", "240", "60", "40.2", 1, 4), 0);
  EXPECT_EQ(ipSelectUndoCount(sel), undo);
  // Values left as shown are not changed by their rounding: 27.6 points wide shows as
  // "0.97 cm", which is 27.5 points.
  ASSERT_EQ(t.ApplyScale("46", true, false), 1);
  TaviTransformView v = t.Read(1, 2);
  EXPECT_EQ(v.width, "0.97 cm");
  EXPECT_EQ(t.ApplyPlacement(v.x, v.y, v.width, v.height, 1, 2), 0);
  ASSERT_EQ(t.ApplyScale("500", true, false), 1);
  undo = ipSelectUndoCount(sel);
  // Top-left to (2 cm, 1 cm from the top) and 4 cm wide: a move and a scale.
  EXPECT_EQ(t.ApplyPlacement("2", "1", "4", "1.41", 1, 2), 2);
  EXPECT_EQ(ipSelectUndoCount(sel), undo + 2);
  KVORect r = box();
  EXPECT_NEAR(r.left, 56.69, 0.05);
  EXPECT_NEAR(r.top, 300 - 28.35, 0.05);
  EXPECT_NEAR(r.right - r.left, 113.39, 0.1);
  EXPECT_NEAR(r.top - r.bottom, 40, 0.1);
  // A size of 0 (or no number) would collapse the rectangle: that direction keeps its size
  // while the other is scaled; both 0 change nothing.
  TaviTransformView now = t.Read(1, 2);
  EXPECT_EQ(t.ApplyPlacement(now.x, now.y, "0", "2", 1, 2), 1);
  r = box();
  EXPECT_NEAR(r.right - r.left, 113.39, 0.1);
  EXPECT_NEAR(r.top - r.bottom, 56.69, 0.1);
  now = t.Read(1, 2);
  undo = ipSelectUndoCount(sel);
  EXPECT_EQ(t.ApplyPlacement(now.x, now.y, "0", "abc", 1, 2), 0);
  EXPECT_EQ(ipSelectUndoCount(sel), undo);
}

TEST_F(Transform, ScaleAndRotation) {
  TaviTransform t(doc);
  int undo = ipSelectUndoCount(sel);
  EXPECT_EQ(t.ApplyScale("100%", true, true), 0);
  EXPECT_EQ(t.ApplyScale("0%", true, true), 0);
  EXPECT_EQ(ipSelectUndoCount(sel), undo);
  EXPECT_EQ(t.ApplyScale("150%", true, true), 2);
  KVORect r = box();
  EXPECT_NEAR(r.left, 20, 0.01);
  EXPECT_NEAR(r.bottom, 20, 0.01);
  EXPECT_NEAR(r.right, 110, 0.01);
  EXPECT_NEAR(r.top, 80, 0.01);
  EXPECT_EQ(t.ApplyScale("50", false, false), 1);
  r = box();
  EXPECT_NEAR(r.top, 50, 0.01);
  EXPECT_NEAR(r.right, 110, 0.01);
  // 370 degrees is 10; the same angle again changes nothing.
  EXPECT_EQ(t.ApplyRotation("370", 5), 1);
  EXPECT_EQ(t.Read(5, 4).rotation, "10\xC2\xB0");
  EXPECT_EQ(t.ApplyRotation("10", 5), 0);
  EXPECT_EQ(ipSelectUndoCount(sel), undo + 4);
}

}  // namespace
