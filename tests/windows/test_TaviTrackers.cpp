// The drawing and crop tools' geometry without a document: the Shift square of the band and
// the Shift rule of the line, the pencil's sampling, the pen's vertices and completion, and a
// crop click that leaves no box; the object tool's rotation text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/dmtest.h"
#include "ipd/ipcolor.h"
#include "ipd/ipgstate.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"

#include "windows/source/tavi/TaviSelectObj.h"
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

TEST(TaviTrackers, CropBandBecomesTheBoxAndAClickLeavesNone) {
  CropTracker crop;
  crop.Begin(1, {50, 50});
  crop.ButtonUp();
  EXPECT_FALSE(crop.HasBox()) << "a click draws no box";
  crop.Begin(1, {300, 400});
  crop.TrackTo({100, 200}, false);
  crop.ButtonUp();
  ASSERT_TRUE(crop.HasBox());
  EXPECT_EQ(crop.GetBoxPage(), 1);
  KVORect b = crop.GetBox();
  EXPECT_FLOAT_EQ(b.left, 100);
  EXPECT_FLOAT_EQ(b.bottom, 200);
  EXPECT_FLOAT_EQ(b.right, 300);
  EXPECT_FLOAT_EQ(b.top, 400);
  EXPECT_EQ(crop.Apply(nullptr), KVO_ERR_NO_SUCH_OBJECT) << "no document: nothing written";
  EXPECT_TRUE(crop.HasBox()) << "a box that could not be applied stays for another try";
  // A click inside the box keeps it (the first click of a double click on it); outside it
  // leaves none.
  crop.Begin(1, {200, 300});
  crop.ButtonUp();
  EXPECT_TRUE(crop.HasBox());
  crop.Begin(1, {50, 50});
  crop.ButtonUp();
  EXPECT_FALSE(crop.HasBox());
}

// The object tool's rotation text: the first non-zero angle fixes the sense.
// The colour picker's choices in the drawing state: "no fill" with a line chosen in the same
// picker is taken (the shapes drawn next have no fill), and only a choice that would leave
// neither a fill nor a line is refused.
TEST(TaviTrackers, PickedColoursAreJudgedTogether) {
  auto rgb = [](const IPColour& c) -> long {
    if (!c.kind) return -1;
    IPColour out;
    ipColourToRGB(&out, &c);
    return (std::lround(out.c[0] * 255) << 16) | (std::lround(out.c[1] * 255) << 8) | std::lround(out.c[2] * 255);
  };
  struct Case {
    const char* what;
    long fill, line;  // the state before (-1 none)
    bool fillChanged;
    long newFill;
    bool lineChanged;
    long newLine;
    bool kept;
    long wantFill, wantLine;
  } cases[] = {
      {"no fill, no line cleared", 0x000000, -1, true, -1, true, 0x000000, true, -1, 0x000000},
      {"no fill and a new line colour", 0x000000, -1, true, -1, true, 0xFF0000, true, -1, 0xFF0000},
      {"no fill beside a line", 0x00FF00, 0x0000FF, true, -1, false, 0, true, -1, 0x0000FF},
      {"no line beside a fill", 0x00FF00, 0x0000FF, false, 0, true, -1, true, 0x00FF00, -1},
      {"both none", 0x00FF00, 0x0000FF, true, -1, true, -1, false, 0x00FF00, 0x0000FF},
      {"no fill where the line is none", 0x00FF00, -1, true, -1, false, 0, false, 0x00FF00, -1},
      {"a fill colour for a state without one", -1, 0x0000FF, true, 0x123456, false, 0, true, 0x123456, 0x0000FF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IPGState state{};
    state.fill.count = state.stroke.count = 1;
    if (c.fill >= 0) ipColourFromRGB24(&state.fill, static_cast<uint32_t>(c.fill));
    if (c.line >= 0) ipColourFromRGB24(&state.stroke, static_cast<uint32_t>(c.line));
    EXPECT_EQ(taviApplyPickedColours(&state, c.fillChanged, c.newFill, c.lineChanged, c.newLine), c.kept);
    EXPECT_EQ(rgb(state.fill), c.wantFill);
    EXPECT_EQ(rgb(state.stroke), c.wantLine);
  }
}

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
  ASSERT_EQ(taviCropPagesToMargins(doc, 0, 1, margins, &cropped), 0);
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
  EXPECT_EQ(taviCropPagesToMargins(doc, 2, 2, wide, &cropped), 0);
  EXPECT_EQ(cropped, 0);
  EXPECT_EQ(cropBox(2), none);
  EXPECT_EQ(taviCropPagesToMargins(doc, 1, 3, margins, &cropped), KVO_ERR_RANGE);
  // One undo takes both pages back.
  TaviSelectObj tool(doc);
  int page = -1;
  tool.Undo(&page);
  EXPECT_EQ(cropBox(0), none);
  EXPECT_EQ(cropBox(1), none);
}

