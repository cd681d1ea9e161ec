// The box with handles on a view without a window: rotations snap to 45-degree steps only
// near them, a corner drag with Shift keeps the aspect, the lock-left rule takes away the
// handles of the fixed edge and the start of drags of several objects, and "NoTextResize"
// takes every handle from a selected text; a text block's frame has edge handles and a link
// square; a move reports its delta and position (in the ruler unit), lock-left keeps a moved
// or nudged box's horizontal place.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/dmtest.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipselect.h"
#include "ipd/ipvisual.h"
#include "windows/source/tavi/TaviSelectRect.h"
#include "windows/source/tavi/TaviToolView.h"

namespace {

class SelectRect : public dmtest::DocTest {
 protected:
  IPDoc* doc = nullptr;
  void SetUp() override {
    DocTest::SetUp();
    std::vector<std::string> b = dmtest::pagesDoc(1);
    b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
           "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>";
    b.push_back(doctest::PdfBuilder::stream("", "BT /F1 24 Tf 100 600 Td (Hello) Tj ET"));
    doc = open(dmtest::makePdf(b));
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  }
  // A 100 x 100 point box with its top-left corner at client (100, 100).
  static KVOQuad box() { return KVOQuad{{{100, 592}, {100, 692}, {200, 692}, {200, 592}}}; }
};

TEST_F(SelectRect, RotationSnapsNearFortyFiveDegreeStepsAndShiftKeepsTheAspect) {
  TaviHeadlessView view(doc);
  struct Case {
    double turn;  // degrees the pointer turns about the centre (150, 642)
    bool snap;
    double angle;
  } cases[] = {{40, true, 45}, {40, false, 40}, {30, true, 30}, {-84, true, -90}};
  for (const Case& c : cases) {
    CTaviSelectRect r;
    r.Init(&view, doc, box(), nullptr, nullptr, false, TarvoSelectRect::kBox, 0, KVORect{});
    r.BeginRotate(view.PageToClient(0, {250, 642}));
    double a = c.turn * M_PI / 180;
    r.RotateTo(view.PageToClient(0, {static_cast<float>(150 + 100 * std::cos(a)),
                                     static_cast<float>(642 + 100 * std::sin(a))}), c.snap);
    EXPECT_NEAR(r.GetAngle(), c.angle, 1e-3) << c.turn << (c.snap ? " snapped" : "");
    EXPECT_NEAR(kvoQuadGetAngle(&r.GetQuad()), c.angle, 1e-3);
  }
  // Handle 4 (bottom right, client (200, 200)) to (300, 220): with Shift the larger scale
  // (2) goes both ways about the top-left corner.
  CTaviSelectRect r;
  r.Init(&view, doc, box(), nullptr, nullptr, false, TarvoSelectRect::kBox, 0, KVORect{});
  ASSERT_EQ(r.StartAt({200, 200}, 1, true), 1);
  EXPECT_EQ(r.GetDragKind(), TarvoSelectRect::kResize);
  EXPECT_EQ(r.GetActiveHandle(), 4);
  r.ResizeTo({300, 220}, true);
  const KVORect& c = r.GetClientRect();
  EXPECT_EQ((std::vector<float>{c.left, c.top, c.right, c.bottom}), (std::vector<float>{100, 100, 300, 300}));
  r.ResizeTo({300, 220}, false);
  EXPECT_FLOAT_EQ(r.GetClientRect().bottom, 220);
}

TEST_F(SelectRect, LockLeftAndNoTextResizeTakeHandlesAway) {
  TaviHeadlessView view(doc);
  CTaviSelectRect r;
  r.Init(&view, doc, box(), nullptr, nullptr, true, TarvoSelectRect::kBox, 0, KVORect{});
  // Handles 1, 3 and 5 sit on the fixed left edge.
  EXPECT_EQ(r.HitTest({100, 100}, true), 0);
  EXPECT_EQ(r.HitTest({100, 150}, true), 0);
  EXPECT_EQ(r.HitTest({200, 100}, true), 2);
  EXPECT_EQ(r.HandleAt({100, 100}), 1) << "the plain hit test keeps them";
  // Several objects: a handle press starts nothing; no move under lock-left.
  EXPECT_EQ(r.StartAt({200, 200}, 2, true), 1);
  EXPECT_EQ(r.GetDragKind(), TarvoSelectRect::kNoDrag);
  EXPECT_EQ(r.StartAt({150, 150}, 1, true), 0);

  // A selected text with "NoTextResize": no handle anywhere, none drawn.
  IPSelect* select = ipDocGetSelect(doc);
  ASSERT_EQ(view.AnalysePage(0), 0) << kvoErrorMessage();
  IPPage* page = ipDocGetLoadedPage(doc, 0);
  ASSERT_NE(page, nullptr);
  int code = 0;
  IPVis* text = ipPageGetFirstVisObject(page, &code);
  while (text && ipVisGetType(text) != IP_VIS_TEXT) text = text->next;
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(ipSelectAdd(select, page, text, 1), 0) << kvoErrorMessage();
  CTaviSelectRect t;
  t.Init(&view, doc, box(), nullptr, nullptr, false, TarvoSelectRect::kBox, 0, KVORect{});
  EXPECT_EQ(t.HandleAt({200, 200}), 4);
  view.SetRestriction("NoTextResize");
  EXPECT_EQ(t.HandleAt({200, 200}), 0);
  EXPECT_FALSE(t.MayShowHandles());
  t.Draw(false);
  EXPECT_EQ(view.GetXorShapes().size(), 1u) << "the outline alone";
  t.Hide();
  EXPECT_TRUE(view.GetXorShapes().empty());
}

TEST_F(SelectRect, TextFrameOffersEdgeHandlesAndItsLinkSquare) {
  TaviHeadlessView view(doc);
  GalleyFrameRect f;
  f.Init(&view, nullptr, 0, KVORect{}, box());  // client (100, 100) to (200, 200)
  EXPECT_EQ(f.HitTest({100, 100}), 0) << "no corner handles on a text frame";
  EXPECT_EQ(f.HitTest({100, 150}), 5);
  EXPECT_EQ(f.HitTest({200, 150}), 6);
  EXPECT_EQ(f.HitTest({200, 183}), 0) << "the link square is hidden";
  f.SetLinkShown(true);
  f.Draw(false);
  // The square sits on the right edge a sixth of the height above the bottom: (200, 183.3).
  const KVORect& sq = f.GetLinkSquare();
  EXPECT_EQ((std::vector<float>{sq.left, sq.top, sq.right, sq.bottom}), (std::vector<float>{196, 179, 204, 187}));
  EXPECT_EQ(f.HitTest({202, 185}), 9);
  EXPECT_EQ(f.Track({202, 185}), 1);
  EXPECT_EQ(f.GetDragKind(), TarvoSelectRect::kNoDrag) << "the link square starts no resize";
  EXPECT_EQ(f.Track({200, 150}), 1);
  EXPECT_EQ(f.GetDragKind(), TarvoSelectRect::kResize);
  f.Hide();
  EXPECT_TRUE(view.GetXorShapes().empty());
  // Lock-left fixes the left edge.
  view.SetRestriction("LockLeft");
  GalleyFrameRect locked;
  locked.Init(&view, nullptr, 0, KVORect{}, box());
  EXPECT_EQ(locked.HitTest({100, 150}), 0);
  EXPECT_EQ(locked.HitTest({150, 100}), 8);
}

TEST_F(SelectRect, MoveReportsItsDeltaAndPositionAndLockLeftKeepsTheHorizontalPlace) {
  TaviHeadlessView view(doc);
  CTaviSelectRect r;
  r.Init(&view, doc, box(), nullptr, nullptr, false, TarvoSelectRect::kBox, 0, KVORect{});
  ASSERT_EQ(r.BeginMoveIfInside({150, 150}), 1);
  EXPECT_FALSE(r.HasMoved());
  // 28.3465 points right and down: 1 cm each way.
  r.MoveTo({150 + 28.3465f, 150 + 28.3465f});
  EXPECT_TRUE(r.HasMoved());
  KVOPoint d{};
  r.GetMoveDelta(&d);
  EXPECT_NEAR(d.x, 28.3465, 1e-3);
  EXPECT_NEAR(d.y, -28.3465, 1e-3);
  // The box's left 128.35 pt = 4.53 cm from the page's left; its top 792 - 663.65 = 4.53 cm.
  EXPECT_EQ(view.status_, "Left= 4.53 Top=4.53 dX= 1.00 dY= -1.00 Centimeters");
  r.EndMove();
  // Corners as they sit on screen; the unlocked hit order finds the top edge before the
  // top-left corner's neighbours.
  EXPECT_EQ(r.ScreenCorner(1), 1);
  EXPECT_EQ(r.ScreenCorner(2), 2);
  EXPECT_EQ(r.ScreenCorner(3), 3);
  EXPECT_EQ(r.ScreenCorner(4), 4);

  CTaviSelectRect locked;
  locked.Init(&view, doc, box(), nullptr, nullptr, true, TarvoSelectRect::kBox, 0, KVORect{});
  EXPECT_EQ(locked.HitHandleUnlocked({100, 100}), 0) << "handle 1 is fixed";
  EXPECT_EQ(locked.HitHandleUnlocked({150, 100}), 8);
  locked.BeginMove({150, 150});
  locked.MoveTo({180, 170});
  const KVOQuad& q = locked.GetQuad();
  EXPECT_FLOAT_EQ(q.p[0].x, 100) << "the left side stays";
  EXPECT_FLOAT_EQ(q.p[0].y, 572);
  locked.EndMove();
  locked.MoveBy(5, 5);
  EXPECT_FLOAT_EQ(locked.GetQuad().p[0].x, 100);
  EXPECT_FLOAT_EQ(locked.GetQuad().p[0].y, 577);
}

}  // namespace
