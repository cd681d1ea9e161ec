// The rulers' arithmetic: twips and pixels at two zooms, the snap distance and snapping (to 0,
// to the text width, to a tick, mirrored for right-to-left), which ticks and labels a scale
// shows at small and large zooms, the centimetre's 570 twips, indent and tab markers read from
// a ruler state and written back, at most 128 tab markers, marker limits and the read-out.
#include <gtest/gtest.h>

#include <vector>

#include "windows/source/tavi/RulerModel.h"

namespace {

TEST(RulerScale, TwipsPixelsAndSnapDistance) {
  struct Case {
    double scale;
    int twips, pixels, back, snap;
  } cases[] = {
      {72.0, 1440, 72, 1440, 107},     // zoom 1: an inch is 72 pixels, snapping within 5.35 points
      {144.0, 1440, 144, 1440, 53},    // zoom 2
      {72.0, 570, 29, 580, 107},       // a centimetre, 28.5 pixels rounded (and back)
      {36.0, -1440, -36, -1440, 213},  // positions left of the origin
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rulerTwipsToPixels(c.twips, c.scale), c.pixels) << c.scale << " " << c.twips;
    EXPECT_EQ(rulerPixelsToTwips(c.pixels, c.scale), c.back) << c.scale << " " << c.twips;
    EXPECT_EQ(rulerSnapDistance(c.scale), c.snap) << c.scale;
  }
  EXPECT_EQ(measurementUnit(1).twipsPerUnit, 570);
  EXPECT_EQ(10 * measurementUnit(1).twipsPerUnit, 5700);
  EXPECT_EQ(measurementUnit(99).twipsPerUnit, 570);
}

TEST(RulerScale, TicksAndLabels) {
  const RulerUnit& cm = measurementUnit(1);
  // Zoom 1: millimetre ticks are under 5 pixels (none), half centimetres 14 pixels (ticks
  // without labels), centimetres 28.5 pixels (labelled).
  std::vector<RulerTick> t = rulerTicks(-570, 5700, cm, 72.0);
  int small = 0, medium = 0;
  std::vector<int> labels;
  for (const RulerTick& k : t) {
    small += k.height == 3;
    medium += k.height == 5;
    if (k.label) labels.push_back(k.label);
    EXPECT_EQ(k.twips % 285, 0);
  }
  EXPECT_EQ(small, 0);
  EXPECT_EQ(medium, 23);  // -570 .. 5700 every 285
  EXPECT_EQ(labels, (std::vector<int>{-1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // Zoom 4: millimetre ticks appear; labels stay one per centimetre.
  t = rulerTicks(0, 1140, cm, 288.0);
  int labelled = 0;
  small = 0;
  for (const RulerTick& k : t) {
    small += k.height == 3;
    labelled += k.label != 0;
  }
  EXPECT_EQ(small, 16);  // 21 millimetre positions less the 5 that medium ticks cover
  EXPECT_EQ(labelled, 2);
  // Zoom 0.1: nothing is wide enough; under one point of width nothing at all.
  EXPECT_TRUE(rulerTicks(0, 5700, cm, 7.2).empty());
  EXPECT_TRUE(rulerTicks(0, 19, cm, 72.0).empty());
}

TEST(RulerSnap, ZeroEndTicksAndMirror) {
  const RulerUnit& in = measurementUnit(0);
  std::vector<RulerTick> ticks = rulerTicks(0, 7200, in, 72.0);  // ticks every 180 twips
  struct Case {
    int position;
    bool rtl;
    int expected;
  } cases[] = {
      {100, false, 0},      // within 107 of 0
      {7150, false, 7200},  // of the text width
      {1000, false, 900},   // of the tick at 900 (first one within reach)
      {1090, false, 1080},
      {7100, true, 7200},   // right-to-left: 100 from the right end is 0 mirrored
  };
  for (const Case& c : cases) EXPECT_EQ(rulerSnap(c.position, 7200, ticks, 72.0, c.rtl), c.expected) << c.position;
  // At a large zoom the distance shrinks: 1000 is no longer within reach of 900.
  std::vector<RulerTick> fine = rulerTicks(0, 7200, in, 720.0);
  EXPECT_EQ(rulerSnap(1000, 7200, fine, 720.0, false), 1000);
}

TEST(RulerMarkers, FromStateAndBack) {
  RulerState s;
  s.left = 200;
  s.right = 400;
  s.firstLine = 300;
  s.textBox = true;
  std::vector<RulerTabStop> tabs = {{36.0f, 'L'}, {72.5f, 'D'}};
  RulerMarkers m = rulerMarkersFromState(s, 5000, tabs);
  EXPECT_EQ(m.leftPair, 200);
  EXPECT_EQ(m.rightPair, 4600);
  EXPECT_EQ(m.firstLine, 500);
  EXPECT_TRUE(m.showFirstLine);
  ASSERT_EQ(m.tabs.size(), 2u);
  EXPECT_EQ(m.tabs[1].twips, 1450);
  EXPECT_EQ(m.tabs[1].kind, 'D');
  RulerState back = rulerStateFromMarkers(m, 5000, s);
  EXPECT_EQ(back.left, 200);
  EXPECT_EQ(back.right, 400);
  EXPECT_EQ(back.firstLine, 300);

  // Right-aligned direction: the first line hangs from the right pair; right-to-left tabs are
  // mirrored; centred paragraphs show no first-line marker.
  s.direction = 'R';
  s.rightToLeft = true;
  m = rulerMarkersFromState(s, 5000, tabs);
  EXPECT_EQ(m.firstLine, 4300);
  EXPECT_EQ(m.tabs[0].twips, 5000 - 720);
  EXPECT_EQ(rulerStateFromMarkers(m, 5000, s).firstLine, 300);
  s.direction = 'C';
  EXPECT_FALSE(rulerMarkersFromState(s, 5000, {}).showFirstLine);

  std::vector<RulerTabStop> many(200, RulerTabStop{10.0f, 'L'});
  EXPECT_EQ(rulerMarkersFromState(s, 5000, many).tabs.size(), 128u);
}

TEST(RulerMarkers, LimitsAndReadout) {
  RulerMarkers m;
  m.leftPair = 1000;
  m.rightPair = 3000;
  int lo = 0, hi = 0;
  rulerMarkerLimits(m, kRulerLeftPair, 5000, &lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 3000);
  rulerMarkerLimits(m, kRulerRightPair, 5000, &lo, &hi);
  EXPECT_EQ(lo, 1000);
  EXPECT_EQ(hi, 5000);
  rulerMarkerLimits(m, kRulerTab, 5000, &lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 5000);
  EXPECT_EQ(rulerReadout(1140, 5700, measurementUnit(1), false), "|-- 2.00 cm -->|");
  EXPECT_EQ(rulerReadout(1140, 5700, measurementUnit(1), true), "|<-- 8.00 cm --|");
}

}  // namespace
