// The drawing and crop tools' geometry without a document: the Shift square of the band and
// the Shift rule of the line, the pencil's sampling, and a crop click that leaves no box.
#include <gtest/gtest.h>

#include "global/kvoError.h"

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
}

}  // namespace
