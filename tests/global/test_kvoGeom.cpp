/*
 * Exercises rectangle and point geometry with small hand-computed cases, mostly tables of inputs
 * and expected results run through one loop. The y axis points up, so a normalised rectangle has
 * top >= bottom and right >= left. Much of what is fixed here is edge behaviour: whether touching
 * counts, whether a tolerance is strict, and what happens to the output argument when there is no
 * result. Outputs are often seeded with odd values so that an untouched one can be told from a
 * written one.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <vector>

#include "global/kvoGeom.h"

namespace {

// Rectangles are written {top, left, bottom, right} as they are stored.
constexpr KVORect kUnit = {10, 0, 0, 10};

// Floats are compared exactly, without a tolerance, so expected values must match to the last bit;
// the cases use numbers such as 12.5 that binary holds exactly.
void expectRect(const KVORect& r, const KVORect& want, const char* what) {
  EXPECT_EQ(r.top, want.top) << what;
  EXPECT_EQ(r.left, want.left) << what;
  EXPECT_EQ(r.bottom, want.bottom) << what;
  EXPECT_EQ(r.right, want.right) << what;
}

}  // namespace

TEST(Geom, MeasuresAndShapeChanges) {
  // Both sides are negative here, (1 - 8) and (2 - 6), so the area is still +28. In the next
  // rectangle only the height is negative, and the sign survives as 10 * (0 - 10) = -100.
  KVORect r = {2, 8, 6, 1};  // upside down and reversed
  EXPECT_EQ(kvoRectArea(&r), (1.0f - 8.0f) * (2.0f - 6.0f));
  KVORect rev = {0, 0, 10, 10};
  EXPECT_EQ(kvoRectArea(&rev), -100.0f);  // not normalised first
  kvoRectNormalise(&r);
  expectRect(r, {6, 1, 2, 8}, "normalise");

  KVOPoint c;
  kvoRectGetCentre(&c, &r);
  EXPECT_EQ(c.x, 4.5f);
  EXPECT_EQ(c.y, 4.0f);
  kvoRectTopCentre(&c, &r);
  EXPECT_TRUE(c.x == 4.5f && c.y == 6.0f);
  kvoRectBottomCentre(&c, &r);
  EXPECT_TRUE(c.x == 4.5f && c.y == 2.0f);
  kvoRectLeftCentre(&c, &r);
  EXPECT_TRUE(c.x == 1.0f && c.y == 4.0f);
  kvoRectRightCentre(&c, &r);
  EXPECT_TRUE(c.x == 8.0f && c.y == 4.0f);

  KVORect g = kUnit;
  // The first amount moves left and right outwards by 2; the second, being negative, pulls top and
  // bottom in by 1.
  kvoRectInflate(&g, 2, -1);
  expectRect(g, {9, -2, 1, 12}, "inflate");
  g = kUnit;
  // Scaling keeps the centre: 10 wide about x = 5 becomes 15 wide, from -2.5 to 12.5.
  kvoRectScale(&g, 1.5f);
  expectRect(g, {12.5f, -2.5f, -2.5f, 12.5f}, "scale");
  kvoRectScale(&g, 1.0f);
  expectRect(g, {12.5f, -2.5f, -2.5f, 12.5f}, "scale by 1");
  g = {10, 2, 0, 5};
  // Mirroring swaps the sides as well as moving them: the new left is 612 - 5 = 607 and the new
  // right is 612 - 2 = 610, so the result stays normalised.
  kvoRectMirrorX(612, &g);
  expectRect(g, {10, 607, 0, 610}, "mirror");

  KVORect z = {1, 2, 3, 4};
  kvoRectZero(&z);
  expectRect(z, {0, 0, 0, 0}, "zero");
  EXPECT_TRUE(kvoRectIsEmpty(&z));
  KVORect line = {5, 0, 5, 10};
  EXPECT_TRUE(kvoRectIsEmpty(&line));
  EXPECT_FALSE(kvoRectIsEmpty(&kUnit));
}

TEST(Geom, IncludePointGrowsFromASinglePoint) {
  // The start point (3, 3) must lie within the final extent, since it counts as part of the
  // rectangle. Here x ends up running from -2 to 5 and y from -6 to 7.
  KVORect r = {3, 3, 3, 3};
  const KVOPoint pts[] = {{5, 1}, {1, 7}, {4, 4}, {-2, -6}};
  for (const KVOPoint& p : pts) kvoRectIncludePoint(&p, &r);
  expectRect(r, {7, -2, -6, 5}, "include");
}

TEST(Geom, UnionIgnoresSinglePoints) {
  const KVORect zero = {0, 0, 0, 0}, r = {8, 2, 4, 6}, dot = {50, 50, 50, 50};
  const KVORect flat = {20, 1, 20, 3};  // zero height, nonzero width: takes part
  KVORect out;
  kvoRectUnion(&out, &zero, &r);
  expectRect(out, r, "zero first");
  kvoRectUnion(&out, &r, &zero);
  expectRect(out, r, "zero second");
  // Seeded with recognisable values, because a union of two single points has to leave the output
  // as it was.
  out = {1, 2, 3, 4};
  kvoRectUnion(&out, &zero, &dot);
  expectRect(out, {1, 2, 3, 4}, "two points leave out alone");
  kvoRectUnion(&out, &flat, &r);
  expectRect(out, {20, 1, 4, 6}, "flat line");
  kvoRectUnionRaw(&out, &zero, &r);
  expectRect(out, {8, 0, 0, 6}, "raw keeps the zero rectangle");
  out = r;
  kvoRectUnion(&out, &out, &flat);  // output may be an input
  expectRect(out, {20, 1, 4, 6}, "in place");
}

// Touching is treated differently by each function. Intersection needs a shared area, while the V
// and H tests also accept ranges that merely meet. The combined test wants a real overlap along at
// least one axis, so a shared edge passes and a corner touch fails even though V and H are both
// true.
TEST(Geom, IntersectionAndOverlapTable) {
  struct {
    const char* what;
    KVORect a, b;
    bool intersect, overV, overH, overHOrV;
    KVORect inter;
  } cases[] = {
      {"overlapping", kUnit, {15, 5, 5, 15}, true, true, true, true, {10, 5, 5, 10}},
      {"shared vertical edge", kUnit, {10, 10, 0, 20}, false, true, true, true, {0, 0, 0, 0}},
      {"shared horizontal edge", kUnit, {20, 0, 10, 10}, false, true, true, true, {0, 0, 0, 0}},
      {"corner touch", kUnit, {20, 10, 10, 20}, false, true, true, false, {0, 0, 0, 0}},
      {"side by side", kUnit, {8, 12, 2, 20}, false, true, false, true, {0, 0, 0, 0}},
      {"diagonal apart", kUnit, {30, 20, 20, 30}, false, false, false, false, {0, 0, 0, 0}},
      {"nested", kUnit, {6, 2, 4, 8}, true, true, true, true, {6, 2, 4, 8}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kvoRectsIntersect(&c.a, &c.b), c.intersect) << c.what;
    EXPECT_EQ(kvoRectsIntersect(&c.b, &c.a), c.intersect) << c.what;
    EXPECT_EQ(kvoRectsOverlapV(&c.a, &c.b), c.overV) << c.what;
    EXPECT_EQ(kvoRectsOverlapH(&c.a, &c.b), c.overH) << c.what;
    EXPECT_EQ(kvoRectsOverlapHOrV(&c.a, &c.b), c.overHOrV) << c.what;
    // The nines show that a failed intersection writes zeros to the output instead of leaving it
    // alone.
    KVORect out = {9, 9, 9, 9};
    EXPECT_EQ(kvoRectIntersection(&out, &c.a, &c.b), c.intersect ? 1 : 0) << c.what;
    expectRect(out, c.inter, c.what);
  }
}

TEST(Geom, EqualityAndNearnessTolerances) {
  KVORect a = {1, 1, 1, 1};
  struct {
    float delta;
    bool equal;
  } cases[] = {{0.0004f, true}, {0.0006f, false}, {-0.0004f, true}, {-0.0006f, false}};
  for (const auto& c : cases) {
    // Shifts one edge at a time, in stored order from top to right, so that an edge left out of
    // the comparison would be noticed.
    for (int i = 0; i < 4; i++) {
      KVORect b = a;
      (&b.top)[i] += c.delta;
      EXPECT_EQ(kvoRectEqual(&a, &b), c.equal) << c.delta << " at " << i;
    }
    KVOPoint p = {1, 1}, q = {1 + c.delta, 1};
    EXPECT_EQ(kvoPointEqual(&p, &q), c.equal) << c.delta;
  }
  KVOPoint p = {0, 0}, q = {0.5f, -0.5f};
  EXPECT_FALSE(kvoPointsNear(&p, &q, 0.5f));  // strict
  EXPECT_TRUE(kvoPointsNear(&p, &q, 0.51f));
}

// The percentage is relative to the smaller height: a 2-high rectangle within a 10-high one gives
// 100, not 20. Horizontal position plays no part. When the ranges are apart the function returns 0
// and leaves the percentage at its seeded -1.
TEST(Geom, VerticalOverlapPercent) {
  const KVORect flat = {5, 0, 5, 10}, half = {15, 0, 5, 10}, small = {4, 20, 2, 30}, far = {40, 0, 30, 10};
  struct {
    const char* what;
    KVORect a, b;
    int result;
    float percent;
  } cases[] = {
      {"identical", kUnit, kUnit, 1, 100.0f},
      {"zero height", kUnit, flat, 1, 0.0f},
      {"half", kUnit, half, 1, 50.0f},
      {"small inside", kUnit, small, 1, 100.0f},
      {"touching", kUnit, {20, 0, 10, 10}, 1, 0.0f},
      {"apart", kUnit, far, 0, -1.0f},
  };
  for (const auto& c : cases) {
    float pct = -1.0f;
    EXPECT_EQ(kvoRectVerticalOverlap(&c.a, &c.b, &pct), c.result) << c.what;
    EXPECT_FLOAT_EQ(pct, c.percent) << c.what;
  }
}

// The container is the first argument here, whereas kvoRectInside takes it second. An edge may
// stick out by less than 1.
TEST(Geom, InsideVertically) {
  struct {
    KVORect b;
    bool inside;
  } cases[] = {
      {{8, 0, 2, 10}, true},      // within
      {{10, 50, 0, 60}, true},    // same extent, elsewhere horizontally
      {{9, 0, -0.9f, 10}, true},  // bottom 0.9 below
      {{9, 0, -1.0f, 10}, false}, // bottom 1.0 below: strict
      {{10.5f, 0, 2, 10}, true},  // top 0.5 above
      {{12, 0, 2, 10}, false},
      {{11, 0, -1, 10}, false},   // both out
  };
  for (const auto& c : cases) EXPECT_EQ(kvoRectInsideVertically(&kUnit, &c.b), c.inside) << c.b.top << "," << c.b.bottom;
}

TEST(Geom, ContainmentWithTolerances) {
  struct {
    KVOPoint p;
    bool in, inTol;  // tolerance 0.5
  } pts[] = {{{0, 0}, true, true},      {{10, 10}, true, true},  {{5, 5}, true, true},
             {{-0.4f, 5}, false, true}, {{5, 10.6f}, false, false}, {{10.5f, -0.5f}, false, true},
             {{-1, -1}, false, false}};
  for (const auto& c : pts) {
    EXPECT_EQ(kvoRectContainsPoint(&kUnit, &c.p), c.in) << c.p.x << "," << c.p.y;
    EXPECT_EQ(kvoPointInRect(&kUnit, &c.p), c.in);
    EXPECT_EQ(kvoRectContainsPointTol(&kUnit, &c.p, 0.5f), c.inTol) << c.p.x << "," << c.p.y;
  }
  // The built-in tolerance of kvoRectInside lies between the 0.05 that passes and the 0.2 that
  // fails.
  struct {
    const char* what;
    KVORect a;
    bool inside;
  } rects[] = {
      {"well inside", {8, 2, 2, 8}, true},
      {"same", kUnit, true},
      {"0.05 beyond the right", {10, 0, 0, 10.05f}, true},
      {"0.2 beyond the right", {10, 0, 0, 10.2f}, false},
      {"0.2 beyond the top", {10.2f, 0, 0, 10}, false},
      {"0.2 below the bottom", {10, 0, -0.2f, 10}, false},
      {"0.2 left of the left", {10, -0.2f, 0, 10}, false},
      {"outside touching", {10, 10, 0, 20}, false},
      {"far away", {50, 50, 40, 60}, false},
  };
  for (const auto& c : rects) EXPECT_EQ(kvoRectInside(&c.a, &kUnit), c.inside) << c.what;
  KVORect wide = {10, 0, 0, 12};
  EXPECT_TRUE(kvoRectInsideTol(&wide, &kUnit, 2.5f));
  EXPECT_FALSE(kvoRectInsideTol(&wide, &kUnit, 1.5f));
}

// Compares magnitudes edge by edge, so only an edge further from zero than its counterpart can
// fail. Left -54 passes against 50 because |-54| - 50 = 4, although the two positions are 104
// apart.
TEST(Geom, WithinMarginCountsOnlyGrowth) {
  const KVORect b = {100, 50, 20, 300};
  struct {
    KVORect a;
    bool within;
  } cases[] = {
      {{104, 50, 20, 300}, true},
      {{106, 50, 20, 300}, false},
      {{0, 0, 0, 0}, true},                 // smaller magnitudes pass by any amount
      {{100, 50, 20, 305.5f}, false},
      {{100, -56, 20, 300}, false},         // |-56| grew by 6
      {{100, -54, 20, 300}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(kvoRectWithinMargin(&c.a, &b), c.within) << c.a.top << " " << c.a.left << " " << c.a.right;
}

TEST(Geom, PointAndRectDistances) {
  EXPECT_EQ(kvoPointDistance(0, 0, 3, 4), 5.0);
  EXPECT_EQ(kvoPointDistanceSquared(1, 1, 4, 5), 25.0);
  KVOPoint a = {1, 2}, b = {4, 6};
  EXPECT_EQ(kvoPointsDistance(&a, &b), 5.0);

  // Beside an edge the distance is the gap to that edge. Off a corner it jumps to the centre
  // distance: (13, 14) is 8 and 9 away from (5, 5), giving about 12.04, not the 5 to the nearest
  // corner.
  struct {
    float x, y, d;
  } pd[] = {
      {5, 5, 0},      {-3, 5, 3},   {14, 0, 4},  {5, 12, 2}, {5, -7, 7},
      {13, 14, static_cast<float>(std::sqrt(64.0 + 81.0))},  // off a corner: to the centre (5, 5)
  };
  for (const auto& c : pd) EXPECT_FLOAT_EQ(kvoRectPointDistance(&kUnit, c.x, c.y), c.d) << c.x << "," << c.y;

  // Zero is no test for contact: rectangles sharing a whole edge report 10, while those sharing
  // one corner report 0.
  struct {
    const char* what;
    KVORect b;
    float d;
  } rd[] = {
      {"side by side, gap 5", {10, 15, 0, 25}, 5},
      {"above, gap 3", {20, 2, 13, 8}, 3},
      {"touching edge: corner distance", {10, 10, 0, 20}, 10},
      {"diagonal", {30, 13, 14, 30}, 5},
      {"corner touch", {20, 10, 10, 20}, 0},
  };
  for (const auto& c : rd) EXPECT_FLOAT_EQ(kvoRectDistance(&kUnit, &c.b), c.d) << c.what;
}

TEST(Geom, GapSidesAndDepth) {
  const KVORect a = {5, 0, 0, 5};
  // Side bits are 1 left, 2 right, 4 above, 8 below and 16 overlapping. Apart, only axes with a
  // gap set a bit. Overlapping, the centres decide the direction and the gap is the smaller depth:
  // x overlaps by 4 and y by 6, so 4.
  struct {
    const char* what;
    KVORect a, b;
    float gap;
    int side;
  } cases[] = {
      {"up and right, apart", a, {15, 10, 10, 15}, static_cast<float>(std::sqrt(50.0)), 2 | 4},
      {"down and left, apart", a, {-5, -10, -10, -5}, static_cast<float>(std::sqrt(50.0)), 1 | 8},
      {"right, same band", kUnit, {10, 20, 0, 30}, 10, 2},
      {"left, same band", kUnit, {10, -20, 0, -10}, 10, 1},
      {"above, same column", kUnit, {30, 0, 20, 10}, 10, 4},
      {"overlapping", kUnit, {12, 6, 4, 16}, 4, 2 | 4 | 16},
      {"identical: equal centres count as left and below", kUnit, kUnit, 10, 1 | 8 | 16},
  };
  for (const auto& c : cases) {
    uint8_t side = 99;
    EXPECT_FLOAT_EQ(kvoRectGap(&c.a, &c.b, &side), c.gap) << c.what;
    EXPECT_EQ(side, c.side) << c.what;
  }
}

TEST(Geom, SimplifyDropsOnlyLaterContainedRects) {
  const KVORect A = {100, 0, 0, 100}, B = {50, 10, 20, 60}, C = {300, 200, 250, 260}, E = {5, 5, 5, 9};
  // Kept rectangles are moved to the front in their old order and the count is returned, so C goes
  // from index 3 to index 1. The flat E is dropped because it lies within A.
  std::vector<KVORect> list = {A, B, E, C, B};
  ASSERT_EQ(kvoRectSimplify(list.data(), 5), 2);
  expectRect(list[0], A, "first");
  expectRect(list[1], C, "second");

  std::vector<KVORect> rev = {B, A};
  ASSERT_EQ(kvoRectSimplify(rev.data(), 2), 2);  // an earlier rectangle inside a later one stays
  expectRect(rev[0], B, "B");
  expectRect(rev[1], A, "A");

  EXPECT_EQ(kvoRectSimplify(nullptr, 3), 0);
}

TEST(Geom, DebugTextFormatIsLocaleFree) {
  KVORect r = {4.25f, 1, 2, 3.5f};
  const char* want = "l=1.0 t=4.2 r=3.5 b=2.0 w=2.5 h=2.2";  // round half to even on exact binary halves
  EXPECT_STREQ(kvoRectDebugStr(&r), want);
  // A decimal-comma locale must not change the text.
  const char* saved = setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string its pointer refers to.
  std::string keep = saved ? saved : "C";
  // With neither locale installed the comma check is skipped, not failed.
  if (setlocale(LC_NUMERIC, "de_DE.UTF-8") || setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
    EXPECT_STREQ(kvoRectDebugStr(&r), want);
  }
  // The locale belongs to the whole process, so it is put back for the tests that run afterwards.
  setlocale(LC_NUMERIC, keep.c_str());
  kvoRectTrace(&r);
}
