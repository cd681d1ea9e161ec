// The drawing and crop tools' geometry without a document: the Shift square of the band and
// the Shift rule of the line, the pencil's sampling, the pen's vertices and completion; the
// crop box tool on pages of every rotation; the object tool's rotation text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/dmtest.h"
#include "ipd/ipcolor.h"
#include "ipd/ipgstate.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipselect.h"
#include "ipd/ipundo.h"
#include "ipd/ipvisual.h"

#include "windows/source/tavi/TaviSelectObj.h"
#include "windows/source/tavi/TaviToolView.h"
#include "windows/source/tavi/TaviTrackers.h"

namespace {

TEST(TaviTrackers, ShiftMakesASquareOnThePointersSideAndALineSnapsToAxesOr45Degrees) {
  struct Case {
    const char* what;
    KVOPoint to;
    KVOPoint square;  // the band's moving corner with Shift
    KVOPoint line;    // the line's end with Shift
  } cases[] = {
      // Anchor (100, 100); the square's side is the vertical distance in whole units.
      {"below right", {130, 60.5f}, {139, 60.5f}, {139.5f, 60.5f}},
      {"above left", {70, 120}, {80, 120}, {80, 120}},
      {"above right", {150, 130}, {130, 130}, {130, 130}},
      {"flat run: horizontal", {200, 110}, {110, 110}, {200, 100}},
      {"steep rise: vertical", {105, 300}, {300, 300}, {100, 300}},
  };
  for (const Case& c : cases) {
    TaviMouseTracker band;
    band.Begin(0, {100, 100});
    band.TrackTo(c.to, true);
    EXPECT_FLOAT_EQ(band.GetCurrent().x, c.square.x) << c.what;
    EXPECT_FLOAT_EQ(band.GetCurrent().y, c.square.y) << c.what;
    LineTracker line;
    line.Begin(0, {100, 100});
    line.TrackTo(c.to, true);
    EXPECT_FLOAT_EQ(line.GetCurrent().x, c.line.x) << c.what;
    EXPECT_FLOAT_EQ(line.GetCurrent().y, c.line.y) << c.what;
    line.TrackTo(c.to, false);
    EXPECT_FLOAT_EQ(line.GetCurrent().x, c.to.x) << c.what << ": without Shift the end is the pointer";
  }
}

TEST(TaviTrackers, PencilTakesPointsMoreThanOneUnitApart) {
  FreehandTracker pencil;
  pencil.Begin(2, {10, 10});
  pencil.TrackTo({10.5f, 10.5f}, false);  // within 1: dropped
  pencil.TrackTo({12, 10}, false);
  pencil.TrackTo({12.9f, 10}, false);     // within 1 of the last one taken
  pencil.TrackTo({20, 20}, false);
  ASSERT_EQ(pencil.GetPoints().size(), 3u);
  EXPECT_FLOAT_EQ(pencil.GetPoints()[1].x, 12);
  EXPECT_TRUE(pencil.HasMoved());
  EXPECT_EQ(pencil.GetPage(), 2);
}

TEST(TaviTrackers, PenAddsClickedVerticesAndCompletesOnTheFirstOne) {
  PolygonTracker pen;
  pen.Begin(0, {0, 0});
  EXPECT_FALSE(pen.Click({100, 0}));
  EXPECT_FALSE(pen.Click({100, 0})) << "a click on the last vertex adds nothing";
  // Within 4 units of the first vertex, but only two vertices: not yet a polygon.
  EXPECT_FALSE(pen.Click({2, 2}));
  EXPECT_TRUE(pen.Click({1, -1})) << "the first vertex again completes the polygon";
  ASSERT_EQ(pen.GetPoints().size(), 3u);
  EXPECT_TRUE(pen.IsClosing());
  pen.TrackTo({50, 50}, false);
  EXPECT_FALSE(pen.IsClosing()) << "the pointer left the first vertex";
}

// The drawing tools on a view without a window: the feedback follows the pointer on the
// view's XOR layer and is gone when the shape is added; a click adds nothing.
class DrawOnView : public dmtest::DocTest {
 protected:
  // A view of a new one-page document (null when it does not open); the document goes to doc.
  std::unique_ptr<TaviHeadlessView> OnePageView(IPDoc** doc) {
    *doc = open(dmtest::makePdf(dmtest::pagesDoc(1)));
    return *doc ? std::make_unique<TaviHeadlessView>(*doc) : nullptr;
  }
};

TEST_F(DrawOnView, FeedbackFollowsThePointerAndGoesWhenTheShapeIsAdded) {
  IPDoc* doc = open(dmtest::makePdf(dmtest::pagesDoc(1)));
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  TaviHeadlessView view(doc);
  // Page point (x, y) is client (x, 792 - y).
  RectTracker rect(&view, 0);
  rect.Begin(KVOPoint{100, 692});
  rect.Move(4, KVOPoint{130, 731.5f});  // Shift: the square on the pointer's side
  ASSERT_EQ(view.GetXorShapes().size(), 1u);
  EXPECT_FLOAT_EQ(rect.GetCurrent().x, 139);
  rect.Move(0, KVOPoint{150, 742});
  ASSERT_EQ(view.GetXorShapes().size(), 1u) << "the earlier band was erased";
  TaviShapeResult r = rect.End(doc, nullptr);
  ASSERT_NE(r.object, nullptr) << kvoErrorMessage();
  EXPECT_TRUE(view.GetXorShapes().empty());
  EXPECT_EQ(view.modified_, 1);
  ASSERT_EQ(view.invalidated_.size(), 1u);
  EXPECT_EQ(ipSelectGetCount(ipDocGetSelect(doc)), 1) << "the new rectangle is selected";

  FreehandTracker pencil(&view, 0);
  pencil.Begin(0, {10, 10});
  for (KVOPoint p : {KVOPoint{50, 10}, KVOPoint{50, 50}, KVOPoint{12, 11}}) pencil.Move(0, {p.x, 792 - p.y});
  ASSERT_EQ(view.GetXorShapes().size(), 1u);
  EXPECT_EQ(view.GetXorShapes()[0].points.size(), 4u) << "one polyline through the samples";
  ASSERT_NE(pencil.End(doc, nullptr).object, nullptr) << kvoErrorMessage();
  EXPECT_TRUE(view.GetXorShapes().empty());

  LineTracker line(&view, 0);
  line.Begin(0, {200, 200});
  line.Move(0, {200, 592});  // no movement
  EXPECT_EQ(line.End(doc, nullptr).object, nullptr) << "a click adds no line";
  EXPECT_TRUE(view.GetXorShapes().empty());
}

// The annotation tools' shapes (keep-and-select off): built with the colours, detached from the
// page, no undo step, nothing selected; the document marked and the area repainted all the same.
TEST_F(DrawOnView, ShapesMadeDetachedStayOffThePage) {
  IPDoc* doc = open(dmtest::makePdf(dmtest::pagesDoc(1)));
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  TaviHeadlessView view(doc);
  IPSelect* select = ipDocGetSelect(doc);
  int steps = ipSelectUndoCount(select);
  // The page stays loaded, as the view keeps the pages it shows: the detached object lives in
  // its memory.
  IPPage* page = ipDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  RectTracker rect(&view, 0, false);
  rect.Begin(KVOPoint{100, 692});
  rect.Move(0, KVOPoint{150, 742});
  TaviShapeResult r = rect.End(doc, nullptr);
  ASSERT_NE(r.object, nullptr) << kvoErrorMessage();
  EXPECT_FALSE(ipVisIsLinked(page, r.object)) << "the rectangle is not on the page";
  EXPECT_EQ(ipSelectUndoCount(select), steps) << "no undo step";
  EXPECT_EQ(ipSelectGetCount(select), 0) << "nothing selected";
  EXPECT_EQ(view.modified_, 1);
  EXPECT_EQ(view.invalidated_.size(), 1u);
  ipPageRelease(page);
}

// The crop tool on a view without a window: four pages turned 0, 90, 180 and 270 degrees.
class CropBox : public dmtest::DocTest {
 protected:
  IPDoc* turnedPages() {
    std::vector<std::string> b = dmtest::pagesDoc(4);
    for (int i = 0; i < 4; i++)
      b[2 + i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(90 * i) + " >>";
    return open(dmtest::makePdf(b));
  }
  static KVORect cropBoxOf(IPDoc* doc, int index) {
    KVORect box{};
    IPPage* page = ipDocGetPage(doc, index);
    if (page) {
      ipPageGetCropBox(page, &box);
      ipPageRelease(page);
    }
    return box;
  }
  // A band dragged from client point a to b (no keys).
  static void drag(CropBoxTracker& crop, KVOPoint a, KVOPoint b) {
    crop.ButtonDown(a);
    crop.Move(0, {(a.x + b.x) / 2, (a.y + b.y) / 2});
    crop.Move(0, b);
    crop.ButtonUp();
  }
};

TEST_F(CropBox, ReturnCropsToTheDraggedBandOnEveryPageRotation) {
  IPDoc* doc = turnedPages();
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  TaviHeadlessView view(doc);
  view.acceptCrop_ = true;
  // Last page first: a cropped page changes where the pages after it are shown.
  for (int page = 3; page >= 0; page--) {
    view.SetCurrentPage(page);
    float y0 = 0;  // the page's top in the view: pages stacked at their shown heights
    for (int i = 0; i < page; i++) y0 += i % 2 ? 612 : 792;
    CropBoxTracker crop(&view);
    drag(crop, {100, y0 + 100}, {300, y0 + 250});
    ASSERT_TRUE(crop.HasBox()) << "rotation " << 90 * page;
    EXPECT_EQ(view.accelerators_, 1003);
    EXPECT_EQ(crop.GetBoxPage(), page);
    // The box shows as the band: 200 x 150 pixels at the band's place, whatever the turn.
    KVORect want = crop.GetCropRect();
    KVOPoint c1 = view.PageToClient(page, {want.left, want.bottom});
    KVOPoint c2 = view.PageToClient(page, {want.right, want.top});
    EXPECT_NEAR(std::min(c1.x, c2.x), 100, 0.01) << "rotation " << 90 * page;
    EXPECT_NEAR(std::max(c1.x, c2.x), 300, 0.01) << "rotation " << 90 * page;
    EXPECT_NEAR(std::min(c1.y, c2.y), y0 + 100, 0.01) << "rotation " << 90 * page;
    EXPECT_NEAR(std::max(c1.y, c2.y), y0 + 250, 0.01) << "rotation " << 90 * page;
    crop.KeyUp(CropBoxTracker::kReturn);
    EXPECT_FALSE(crop.HasBox());
    EXPECT_EQ(view.accelerators_, 999) << "the box's keys go with it";
    ASSERT_TRUE(view.cropPreset_);
    ASSERT_EQ(view.cropResult_, 0) << kvoErrorMessage();
    KVORect box = cropBoxOf(doc, page);
    EXPECT_EQ((std::vector<float>{box.left, box.bottom, box.right, box.top}),
              (std::vector<float>{want.left, want.bottom, want.right, want.top}))
        << "rotation " << 90 * page;
    EXPECT_NEAR((box.right - box.left) * (box.top - box.bottom), 200 * 150, 0.5)
        << "rotation " << 90 * page << ": the box must not collapse";
    EXPECT_TRUE(view.GetXorShapes().empty()) << "nothing left drawn";
  }
  // One step each: undo brings the last cropped page's crop box back.
  TaviSelectObj tool(doc);
  int undone = -1;
  tool.Undo(&undone);
  KVORect back = cropBoxOf(doc, 0);
  EXPECT_FLOAT_EQ(back.right - back.left, 612);
}

TEST_F(CropBox, HandlesNudgesAndKeysEditTheBox) {
  IPDoc* doc = open(dmtest::makePdf(dmtest::pagesDoc(1)));
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  TaviHeadlessView view(doc);
  CropBoxTracker crop(&view);
  // A click leaves no box and keeps the accelerators.
  crop.ButtonDown({50, 50});
  crop.ButtonUp();
  EXPECT_FALSE(crop.HasBox());
  EXPECT_EQ(view.accelerators_, 999);
  EXPECT_EQ(view.cropTips_, 0);
  drag(crop, {100, 100}, {300, 300});  // page box left 100, right 300, bottom 492, top 692
  ASSERT_TRUE(crop.HasBox());
  EXPECT_EQ(view.cropTips_, 1);
  EXPECT_EQ(view.GetXorShapes().size(), 9u) << "the box and its eight handles";
  auto rect = [&] {
    KVORect r = crop.GetCropRect();
    return std::vector<float>{r.left, r.bottom, r.right, r.top};
  };
  EXPECT_EQ(rect(), (std::vector<float>{100, 492, 300, 692}));
  // Handle 4 (bottom right) dragged by (+20, +10) pixels: right and bottom follow.
  EXPECT_EQ(crop.HitCode({300, 300}), 4);
  crop.ButtonDown({300, 300});
  crop.Move(0, {320, 310});
  EXPECT_EQ(crop.HitCode({0, 0}), 4) << "the handle being dragged";
  crop.ButtonUp();
  EXPECT_EQ(rect(), (std::vector<float>{100, 482, 320, 692}));
  // A drag inside moves it.
  crop.ButtonDown({200, 200});
  crop.Move(0, {210, 190});
  crop.ButtonUp();
  EXPECT_EQ(rect(), (std::vector<float>{110, 492, 330, 702}));
  // Up with Shift nudges 10 units per repeat; Left pressed meanwhile is ignored.
  crop.KeyDown(CropBoxTracker::kShift);
  crop.KeyDown(CropBoxTracker::kUp);
  crop.KeyDown(CropBoxTracker::kUp);
  crop.KeyDown(CropBoxTracker::kLeft);
  crop.KeyUp(CropBoxTracker::kShift);
  crop.KeyDown(CropBoxTracker::kUp);
  crop.KeyUp(CropBoxTracker::kUp);
  EXPECT_EQ(rect(), (std::vector<float>{110, 513, 330, 723}));
  crop.KeyDown(CropBoxTracker::kLeft);
  crop.KeyUp(CropBoxTracker::kLeft);
  EXPECT_EQ(rect(), (std::vector<float>{109, 513, 329, 723}));
  EXPECT_EQ(view.GetXorShapes().size(), 9u);
  // A double click outside resets without the dialog; inside opens it with the box.
  EXPECT_EQ(crop.DoubleClick({500, 700}), 1);
  EXPECT_FALSE(crop.HasBox());
  EXPECT_EQ(view.cropDialogs_, 0);
  EXPECT_TRUE(view.GetXorShapes().empty());
  drag(crop, {100, 100}, {300, 300});
  crop.DoubleClick({200, 200});
  EXPECT_EQ(view.cropDialogs_, 1);
  EXPECT_TRUE(view.cropPreset_);
  EXPECT_FLOAT_EQ(view.cropBox_.left, 100);
  // Escape removes a box; Return without one opens the dialog without a preset.
  drag(crop, {100, 100}, {300, 300});
  crop.KeyUp(CropBoxTracker::kEscape);
  EXPECT_FALSE(crop.HasBox());
  EXPECT_TRUE(view.GetXorShapes().empty());
  crop.KeyUp(CropBoxTracker::kReturn);
  EXPECT_EQ(view.cropDialogs_, 2);
  EXPECT_FALSE(view.cropPreset_);
  KVORect page = cropBoxOf(doc, 0);
  EXPECT_FLOAT_EQ(page.top, 792) << "nothing cropped without the dialog's OK";
}

// The object tool's rotation text: the first non-zero angle fixes the sense.
// The colour picker's choices in the drawing state: "no fill" with a line chosen in the same
// picker is taken (the shapes drawn next have no fill), and only a choice that would leave
// neither a fill nor a line is refused.
TEST(TaviTrackers, RotationTextTakesItsSenseFromTheFirstTurn) {
  struct Case {
    const char* what;
    std::vector<int> angles;  // anticlockwise degrees as the drag goes
    const char* last;
  } cases[] = {
      {"a quarter turn to the left", {0, 45, 90}, "rotation = 90 degrees anti-clockwise"},
      {"a quarter turn to the right", {-10, -90}, "rotation = 90 degrees clockwise"},
      {"not yet turned", {0}, "rotation = 0 degrees"},
      {"back through zero keeps the sense", {30, 0, -20}, "rotation = 340 degrees anti-clockwise"},
      {"right, then past the start", {-30, 10}, "rotation = 350 degrees clockwise"},
  };
  for (const Case& c : cases) {
    int sense = -1;
    std::string text;
    for (int a : c.angles) text = TaviSelectObj::RotationText(a, &sense);
    EXPECT_EQ(text, c.last) << c.what;
  }
}

}  // namespace

// Cropping a page range to margins: each page's media box less the margins, one undo step for
// the whole range, pages smaller than their margins left alone.
class CropMargins : public dmtest::DocTest {};

TEST_F(CropMargins, ARangeIsCroppedInOneStepAndUndoneTogether) {
  IPDoc* doc = open(dmtest::makePdf(dmtest::pagesDoc(3)));
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  auto cropBox = [&](int index) {
    IPPage* page = ipDocGetPage(doc, index);
    KVORect box{};
    if (page && ipPageReadBox(page, "CropBox", &box) != 0) {
      kvoClearError();
      box = KVORect{};
    }
    if (page) ipPageRelease(page);
    return std::vector<float>{box.left, box.bottom, box.right, box.top};
  };
  const std::vector<float> none{0, 0, 0, 0};
  const float margins[4] = {10, 20, 30, 40};
  int cropped = 0;
  ASSERT_EQ(taviCropPagesToMargins(doc, {0, 1}, margins, &cropped), 0);
  EXPECT_EQ(cropped, 2);
  IPPage* first = ipDocGetPage(doc, 0);
  ASSERT_NE(first, nullptr);
  KVORect media;
  ipPageGetMediaBox(first, &media);
  ipPageRelease(first);
  const std::vector<float> want{media.left + 10, media.bottom + 20, media.right - 30, media.top - 40};
  EXPECT_EQ(cropBox(0), want);
  EXPECT_EQ(cropBox(1), want);
  EXPECT_EQ(cropBox(2), none) << "outside the range";
  // Margins wider than the page crop nothing.
  const float wide[4] = {400, 0, 400, 0};
  EXPECT_EQ(taviCropPagesToMargins(doc, {2}, wide, &cropped), 0);
  EXPECT_EQ(cropped, 0);
  EXPECT_EQ(cropBox(2), none);
  EXPECT_EQ(taviCropPagesToMargins(doc, {1, 3}, margins, &cropped), KVO_ERR_RANGE);
  // One undo takes both pages back.
  TaviSelectObj tool(doc);
  int page = -1;
  tool.Undo(&page);
  EXPECT_EQ(cropBox(0), none);
  EXPECT_EQ(cropBox(1), none);
  // A page turned a quarter is inset on its shown edges: the shown top is the page's left.
  IPPage* third = ipDocGetPage(doc, 2);
  ASSERT_NE(third, nullptr);
  ASSERT_EQ(ipPageSetRotate(third, 90), 0);
  ipPageRelease(third);
  const float top[4] = {0, 0, 0, 50};
  ASSERT_EQ(taviCropPagesToMargins(doc, {2}, top, &cropped), 0);
  EXPECT_EQ(cropped, 1);
  std::vector<float> turned = cropBox(2);
  EXPECT_NE(turned, none);
  EXPECT_FLOAT_EQ(turned[2] - turned[0] + 50, media.right - media.left) << "50 points off one side of the width";
  EXPECT_FLOAT_EQ(turned[3] - turned[1], media.top - media.bottom) << "the height whole";
}


// The crop commands' page operation: automatic crops to what each page paints (in page space
// whatever the page's turn; a blank page keeps its box), removal gives the media box back and
// never changes it, each a single undo step of its own name.
TEST_F(CropMargins, PagesCropToWhatTheyPaintOrGetTheirMediaBoxBack) {
  const std::string paint = "10 20 100 50 re f";
  std::vector<std::string> b =
      dmtest::pagesDoc(3, "", {"<< /Length " + std::to_string(paint.size()) + " >>\nstream\n" + paint + "\nendstream"});
  b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>";
  b[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 /Contents 6 0 R >>";
  b[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [50 50 300 300] >>";
  IPDoc* doc = open(dmtest::makePdf(b));
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  auto boxes = [&](int index) {
    IPPage* page = ipDocGetPage(doc, index);
    KVORect crop{}, media{};
    if (page) {
      ipPageGetCropBox(page, &crop);
      ipPageGetMediaBox(page, &media);
      ipPageRelease(page);
    }
    crop = ipRectNormalised(crop);
    media = ipRectNormalised(media);
    return std::vector<float>{crop.left, crop.bottom, crop.right, crop.top, media.left, media.bottom, media.right, media.top};
  };
  const std::vector<float> painted{10, 20, 110, 70, 0, 0, 612, 792};
  const std::vector<float> blank{50, 50, 300, 300, 0, 0, 612, 792};
  const std::vector<float> whole{0, 0, 612, 792, 0, 0, 612, 792};
  IPSelect* select = ipDocGetSelect(doc);
  std::vector<int> counters;
  int cropped = 0;
  ASSERT_EQ(taviCropPages(doc, {0, 1, 2}, nullptr, false, true, &cropped, [&](int k) { counters.push_back(k); }), 0)
      << kvoErrorMessage();
  EXPECT_EQ(cropped, 2);
  EXPECT_EQ(counters, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(boxes(0), painted);
  EXPECT_EQ(boxes(1), painted) << "the turned page crops in its own page space";
  EXPECT_EQ(boxes(2), blank) << "a page that paints nothing keeps its box";
  EXPECT_STREQ(ipSelectUndoGetTopLabel(select), "Auto Crop");
  // Removal: the media box asked for is not set.
  ASSERT_EQ(taviCropPages(doc, {0, 2}, nullptr, true, false, &cropped), 0);
  EXPECT_EQ(cropped, 2);
  EXPECT_EQ(boxes(0), whole);
  EXPECT_EQ(boxes(2), whole);
  EXPECT_EQ(boxes(1), painted) << "outside the list";
  EXPECT_STREQ(ipSelectUndoGetTopLabel(select), "Remove Crop");
  // A page outside the document changes nothing.
  EXPECT_EQ(taviCropPages(doc, {1, 3}, nullptr, false, false, &cropped), KVO_ERR_RANGE);
  EXPECT_EQ(boxes(1), painted);
  // Each step undoes whole: the removal, then the automatic crop.
  TaviSelectObj tool(doc);
  int page = -1;
  tool.Undo(&page);
  EXPECT_EQ(boxes(0), painted);
  EXPECT_EQ(boxes(2), blank);
  tool.Undo(&page);
  EXPECT_EQ(boxes(0), whole);
  EXPECT_EQ(boxes(1), whole);
  // With the media box: both boxes become what the page paints.
  ASSERT_EQ(taviCropPages(doc, {0}, nullptr, true, true, &cropped), 0);
  EXPECT_EQ(boxes(0), (std::vector<float>{10, 20, 110, 70, 10, 20, 110, 70}));
  tool.Undo(&page);
  EXPECT_EQ(boxes(0), whole) << "undo gives the media box back too";
}

// The auto-scroll tick moves the point the tool follows to the visible edge the pointer left
// by: the band's corner, the line's end (keeping Shift), the pencil's last sample and the pen's
// rubber segment, each from where the pointer was, not from where the gesture began.
TEST_F(DrawOnView, AutoScrollTakesThePointerToTheVisibleEdge) {
  IPDoc* doc = nullptr;
  std::unique_ptr<TaviHeadlessView> shown = OnePageView(&doc);
  ASSERT_NE(shown, nullptr) << kvoErrorMessage();
  TaviHeadlessView& view = *shown;
  // Page point (x, y) is client (x, 792 - y); the visible part is the whole page, and the
  // edge point lies one pixel inside it.
  const KVOPoint begin{100, 692}, pointer{200, 742};  // page (100, 100) and (200, 50)
  RectTracker rect(&view, 0);
  EllipseTracker ellipse(&view, 0);
  LineTracker line(&view, 0);
  FreehandTracker pencil(&view, 0);
  PolygonTracker pen(&view, 0);
  struct Case {
    const char* what;
    TaviMouseTracker* tool;
    int keys;
    int edge;
    KVOPoint expected;  // the point followed after the tick
  } cases[] = {
      {"band, right edge", &rect, 0, 1, {611, 50}},
      {"ellipse, bottom edge", &ellipse, 0, 3, {200, 1}},
      {"line with Shift, bottom edge: kept at 45 degrees", &line, 4, 3, {199, 1}},
      {"pencil, right edge", &pencil, 0, 1, {611, 50}},
      {"pen, top edge", &pen, 0, 2, {200, 791}},
  };
  for (const Case& c : cases) {
    c.tool->Begin(begin);
    c.tool->Move(c.keys, c.keys ? KVOPoint{200, 690} : pointer);
    c.tool->AutoScroll(c.edge);
    EXPECT_FLOAT_EQ(c.tool->GetCurrent().x, c.expected.x) << c.what;
    EXPECT_FLOAT_EQ(c.tool->GetCurrent().y, c.expected.y) << c.what;
    int changes = view.xorChanges_;
    c.tool->AutoScroll(c.edge);
    EXPECT_EQ(view.xorChanges_, changes) << c.what << ": a second tick at the edge draws nothing";
  }
  ASSERT_EQ(pencil.GetPoints().size(), 3u);
  EXPECT_FLOAT_EQ(pencil.GetPoints().back().x, 611);
  EXPECT_FLOAT_EQ(pencil.GetPoints().back().y, 50);
}

// The pencil takes a sample only when the clock moved on more than a millisecond; the ellipse
// leaves its drawing alone while its corner stays; the pen's rubber segment keeps to the line
// rule from the last vertex with Shift and measures its way back to the first vertex.
TEST_F(DrawOnView, MovesFollowEachToolsOwnRules) {
  IPDoc* doc = nullptr;
  std::unique_ptr<TaviHeadlessView> shown = OnePageView(&doc);
  ASSERT_NE(shown, nullptr) << kvoErrorMessage();
  TaviHeadlessView& view = *shown;

  FreehandTracker pencil(&view, 0);
  pencil.Begin(KVOPoint{10, 782});
  view.clockStep_ = 1;
  pencil.Move(0, KVOPoint{50, 782});
  EXPECT_EQ(pencil.GetPoints().size(), 1u) << "a millisecond after the last sample: dropped";
  view.clockStep_ = 2;
  pencil.Move(0, KVOPoint{50, 782});
  EXPECT_EQ(pencil.GetPoints().size(), 2u);
  view.clockStep_ = 10;
  pencil.End(doc, nullptr);

  EllipseTracker ellipse(&view, 0);
  ellipse.Begin(KVOPoint{100, 692});
  ellipse.Move(4, KVOPoint{130, 731.5f});
  EXPECT_FLOAT_EQ(ellipse.GetCurrent().x, 139) << "Shift: the circle's square box";
  int changes = view.xorChanges_;
  ellipse.Move(4, KVOPoint{130.2f, 731.5f});  // the same whole-unit square
  EXPECT_EQ(view.xorChanges_, changes) << "the corner stayed: nothing redrawn";
  ellipse.Move(0, KVOPoint{160, 742});
  EXPECT_GT(view.xorChanges_, changes);
  ellipse.End(doc, nullptr);

  PolygonTracker pen(&view, 0);
  pen.Begin(KVOPoint{100, 692});  // page (100, 100)
  EXPECT_DOUBLE_EQ(pen.GetDistanceToFirst(), 1000000.0);
  ASSERT_FALSE(pen.Click({200, 100}));
  pen.Move(4, KVOPoint{300, 682});  // page (300, 110): a flat run from (200, 100)
  EXPECT_FLOAT_EQ(pen.GetCurrent().x, 300);
  EXPECT_FLOAT_EQ(pen.GetCurrent().y, 100) << "Shift: horizontal from the last vertex";
  EXPECT_DOUBLE_EQ(pen.GetDistanceToFirst(), 200.0);
  pen.Move(0, KVOPoint{250, 642});  // page (250, 150)
  EXPECT_FLOAT_EQ(pen.GetCurrent().y, 150) << "without Shift the pointer itself";
}
