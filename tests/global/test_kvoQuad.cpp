/*
 * Checks the geometry of four-cornered quads and the page turns that map them onto a rotated view.
 * Quads are built from rectangles by quadOf, whose corners run bottom-left, top-left, top-right,
 * bottom-right with y pointing up, and are tilted where needed by the test's own turned. Expected
 * results come from level cases worked out by hand and then turned, so a tilted quad is held to
 * the same numbers as an upright one. The page tests fill a QuadSpace through space, send points,
 * rectangles and quads to the view and back, and finally put the mirror in front of the page's own
 * transform.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "global/kvoQuad.h"

namespace {

// The braces at the call sites fill KVORect in the order top, left, bottom, right, so {8, 1, 2, 5}
// spans x from 1 to 5 and y from 2 to 8.
KVOQuad quadOf(const KVORect& r) {
  KVOQuad q;
  kvoQuadFromRect(&q, &r);
  return q;
}

// The test's own turn of a quad by deg about (cx, cy), in long double.
KVOQuad turned(const KVOQuad& q, double deg, double cx = 0, double cy = 0) {
  // A positive deg turns counterclockwise: with deg 90 about the origin, (1, 0) goes to (0, 1).
  // The long double operands pick the long double overloads of cos and sin, and rounding to float
  // waits until a corner is stored, so expected values don't gather float error along the way.
  long double rad = static_cast<long double>(deg) * 3.14159265358979323846264338L / 180.0L;
  long double c = std::cos(rad), s = std::sin(rad);
  KVOQuad out;
  for (int i = 0; i < 4; i++) {
    long double dx = q.p[i].x - cx, dy = q.p[i].y - cy;
    out.p[i].x = static_cast<float>(cx + dx * c - dy * s);
    out.p[i].y = static_cast<float>(cy + dx * s + dy * c);
  }
  return out;
}

void expectQuadNear(const KVOQuad& q, const KVOQuad& want, float tol, const char* what) {
  for (int i = 0; i < 4; i++) {
    EXPECT_NEAR(q.p[i].x, want.p[i].x, tol) << what << " p" << i << ".x";
    EXPECT_NEAR(q.p[i].y, want.p[i].y, tol) << what << " p" << i << ".y";
  }
}

// A tolerance of 0 still lets 0 and -0 match, since only their difference is tested, while a NaN
// corner fails.
void expectQuadEq(const KVOQuad& q, const KVOQuad& want, const char* what) { expectQuadNear(q, want, 0.0f, what); }

// A 10 by 10 square with its bottom-left corner on the origin and its centre at (5, 5); the scale
// and grow numbers below follow from that centre.
const KVORect kBox = {10, 0, 0, 10};  // {top, left, bottom, right}

}  // namespace

TEST(Quad, FromRectAndBoxes) {
  KVOQuad q = quadOf({8, 1, 2, 5});
  expectQuadEq(q, {{{1, 2}, {1, 8}, {5, 8}, {5, 2}}}, "corners bottom-left, top-left, top-right, bottom-right");
  KVOQuad skew = {{{3, 1}, {0, 4}, {4, 9}, {7, 5}}};
  KVORect box;
  kvoQuadBBox(&box, &skew);
  // The box takes the extremes of each axis on its own: x runs over 3, 0, 4, 7 and y over 1, 4, 9,
  // 5, so no single corner of the quad need lie on a corner of the box.
  EXPECT_TRUE(box.top == 9 && box.left == 0 && box.bottom == 1 && box.right == 7);
  kvoQuadToBounds(&skew);
  expectQuadEq(skew, {{{0, 1}, {0, 9}, {7, 9}, {7, 1}}}, "to bounds");

  KVOQuad zero = {};
  EXPECT_TRUE(kvoQuadIsZero(&zero));
  zero.p[2].y = -0.0f;  // negative zero is still zero
  EXPECT_TRUE(kvoQuadIsZero(&zero));
  // The zero test has no tolerance: even 1e-30 in one coordinate makes the quad count as set.
  zero.p[3].x = 1e-30f;
  EXPECT_FALSE(kvoQuadIsZero(&zero));

  KVOQuad off = quadOf(kBox);
  kvoQuadOffset(&off, 2, -3);
  expectQuadEq(off, quadOf({7, 2, -3, 12}), "offset");
  kvoQuadOffset(nullptr, 1, 1);  // ignored
}

TEST(Quad, OrderRepairsMirroredAlignedQuads) {
  // Left and right exchanged, and top and bottom exchanged.
  KVOQuad q = {{{10, 10}, {10, 0}, {0, 0}, {0, 10}}};
  // Here p[0] starts at (10, 10), the top right, and must end at (0, 0). Only the numbering of the
  // corners changes; the area covered stays the same.
  kvoQuadOrder(&q);
  expectQuadEq(q, quadOf(kBox), "ordered");
  KVOQuad a = quadOf({4, 0, 0, 4}), b = quadOf({9, 6, 5, 12}), u;
  kvoQuadUnionAligned(&u, &a, &b);
  expectQuadEq(u, quadOf({9, 0, 0, 12}), "aligned union");
}

TEST(Quad, AnglesTable) {
  struct {
    const char* what;
    KVOQuad q;
    double angle;
  } cases[] = {
      {"from a rectangle", quadOf(kBox), 0.0},
      {"baseline right to left", {{{10, 0}, {10, -5}, {0, -5}, {0, 0}}}, 180.0},
      {"rise 0.005 over 100 counts as level", {{{0, 0}, {0, 5}, {100, 5.005f}, {100, 0.005f}}}, 0.0},
      {"rise 0.02 does not", {{{0, 0}, {0, 5}, {100, 5}, {100, 0.02f}}}, std::atan2(0.02f, 100.0) * 57.29577951308232},
      {"collapsed baseline, upright left edge", {{{3, 3}, {3, 9}, {3, 9}, {3, 3}}}, 0.0},
      {"collapsed baseline, left edge pointing left", {{{3, 3}, {-3, 3}, {-3, 3}, {3, 3}}}, 90.0},
      {"straight down", {{{0, 0}, {1, 0}, {1, -1}, {0, -1}}}, -90.0},
  };
  for (const auto& c : cases) {
    // The angle is that of the baseline from p[0] to p[3]. When those two coincide, the left edge
    // from p[0] to p[1] less 90 degrees stands in: an edge pointing up gives 90 - 90 = 0, one
    // pointing left gives 180 - 90 = 90.
    EXPECT_NEAR(kvoQuadGetAngle(&c.q), c.angle, 1e-9) << c.what;
    EXPECT_EQ(kvoQuadAngle(&c.q), kvoQuadGetAngle(&c.q)) << c.what;
  }
  EXPECT_EQ(kvoQuadGetAngle(nullptr), 0.0);

  // Turning any quad by an angle about any point turns its angle by the same amount, with
  // angles just below -179 folded to just above 180.
  const double turns[] = {30.0, -45.0, 90.0, 135.0, -179.5, 179.0};
  for (double t : turns) {
    KVOQuad q = turned(quadOf({20, 100, 10, 160}), t, 37.5, -12.25);
    // Of these turns only -179.5 is folded, to 180.5; 179 stays as it is. Results therefore run
    // past 180, and code comparing angles must not assume a range that ends there.
    double want = t < -179.0 ? t + 360.0 : t;
    EXPECT_NEAR(kvoQuadGetAngle(&q), want, 1e-3) << t;
  }

  KVOPoint o = {0, 0};
  struct {
    KVOPoint to;
    double deg;
  } pts[] = {{{1, 1}, 45.0}, {{-1, 0}, 180.0}, {{-1, -0.005f}, 180.0}, {{0, -2}, -90.0}, {{-1, -0.02f}, -180.0 + std::atan2(0.02f, 1.0) * 57.29577951308232},
           {{-1, -0.015f}, 180.0 + std::atan2(0.015f, 1.0) * 57.29577951308232}};  // below -179: folded
  // The two shallow leftward cases sit on either side of the fold: a drop of 0.02 gives about
  // -178.85 and is kept, a drop of 0.015 gives about -179.14 and becomes 180.86. A drop of 0.005
  // counts as level, hence exactly 180.
  for (const auto& c : pts) {
    EXPECT_NEAR(kvoPointAngleDeg(&o, &c.to), c.deg, 1e-6) << c.to.x << "," << c.to.y;
  }
  KVOPoint a = {1, 1}, b = {1, 3};
  // Straight up, from (1, 1) to (1, 3). This function and its float twin answer in radians, unlike
  // kvoPointAngleDeg.
  EXPECT_DOUBLE_EQ(kvoPointAngle(&a, &b), M_PI / 2);
  EXPECT_FLOAT_EQ(kvoPointAngleF(&a, &b), static_cast<float>(M_PI / 2));
  EXPECT_DOUBLE_EQ(kvoRadToDeg(M_PI), 180.0);
  EXPECT_DOUBLE_EQ(kvoDegToRad(90.0), M_PI / 2);
}

TEST(Quad, ScaleAndGrowFollowTheQuadsOrientation) {
  KVOQuad q = quadOf(kBox);
  // Scaling keeps the centre (5, 5) and multiplies the half extents: 5 becomes 10, giving -5 to 15
  // on both axes.
  kvoQuadScale(&q, 2, 2);
  expectQuadEq(q, quadOf({15, -5, -5, 15}), "upright scale");
  q = quadOf(kBox);
  // The first factor acts along the baseline and the second across it: half the width goes from 5
  // to 2.5, half the height from 5 to 15.
  kvoQuadScale(&q, 0.5f, 3);
  expectQuadEq(q, quadOf({20, 2.5f, -10, 7.5f}), "uneven scale");
  q = quadOf(kBox);
  // The amounts are added on each side, not in total, so 1 and 2 turn the 10 by 10 square into 12
  // by 14.
  kvoQuadGrow(&q, 1, 2);
  expectQuadEq(q, quadOf({12, -1, -2, 11}), "grow");

  // On a quad turned by 45 degrees the same change, turned: scaling and turning commute.
  for (double t : {45.0, 120.0, -30.0}) {
    KVOQuad r = turned(quadOf(kBox), t);
    kvoQuadScale(&r, 2, 2);
    expectQuadNear(r, turned(quadOf({15, -5, -5, 15}), t), 1e-4f, "turned scale");
    r = turned(quadOf(kBox), t);
    kvoQuadGrow(&r, 1, 2);
    expectQuadNear(r, turned(quadOf({12, -1, -2, 11}), t), 1e-4f, "turned grow");
  }

  // A quad whose corners run the other way (mirrored) grows outwards all the same.
  KVOQuad m = {{{10, 0}, {10, 10}, {0, 10}, {0, 0}}};  // baseline right to left: angle 180
  // p[0] lies on the right here. Growth that always pushed p[0] towards smaller x would shrink the
  // quad to 1..9 instead of widening it to -1..11.
  kvoQuadGrow(&m, 1, 0);
  KVORect box;
  kvoQuadBBox(&box, &m);
  EXPECT_NEAR(box.left, -1, 1e-4);
  EXPECT_NEAR(box.right, 11, 1e-4);
}

TEST(Quad, SizeEdgesAndCentres) {
  const double t = 30.0;
  KVOQuad q = turned(quadOf({24, 4, 0, 44}), t, 5, 5);  // 40 x 24
  float w = 0, h = 0;
  // Size is measured along the quad's own edges. The upright box around this turned quad would be
  // 40 cos 30 + 24 sin 30, about 46.6 wide, so a result of 40 rules out a detour through the
  // bounding box.
  kvoQuadGetSize(&q, &w, &h);
  EXPECT_NEAR(w, 40, 1e-4);
  EXPECT_NEAR(h, 24, 1e-4);
  kvoQuadGetSize(&q, nullptr, &h);  // either output may be null
  // The outputs come before the quad here, the reverse of kvoQuadGetSize.
  kvoQuadEdgeLengths(&w, &h, &q);
  EXPECT_NEAR(w, 40, 1e-4);
  EXPECT_NEAR(h, 24, 1e-4);

  struct {
    void (*fn)(KVOPoint*, const KVOQuad*);
    KVOPoint level;  // the point on the level quad, before turning
  } centres[] = {{kvoQuadGetCentre, {24, 12}},
                 {kvoQuadTopCentre, {24, 24}},
                 {kvoQuadBottomCentre, {24, 0}},
                 {kvoQuadLeftCentre, {4, 12}},
                 {kvoQuadRightCentre, {44, 12}}};
  for (const auto& c : centres) {
    KVOPoint got;
    c.fn(&got, &q);
    // turned works on whole quads, so the single expected point is copied into all four corners
    // and read back from p[0].
    KVOQuad one = {{c.level, c.level, c.level, c.level}};
    KVOQuad want = turned(one, t, 5, 5);
    EXPECT_NEAR(got.x, want.p[0].x, 1e-3);
    EXPECT_NEAR(got.y, want.p[0].y, 1e-3);
  }
}

TEST(Quad, FromLine) {
  KVOPoint s = {0, 0}, e = {10, 0};
  KVOQuad q;
  // Half the width is added on either side of the line and also beyond both ends: width 2 makes y
  // run from -1 to 1 and x from -1 to 11.
  kvoQuadFromLine(&q, &s, 2, &e);
  expectQuadEq(q, {{{-1, -1}, {-1, 1}, {11, 1}, {11, -1}}}, "level line");

  KVOPoint s2 = {5, 5}, e2 = {8, 9};  // length 5 at atan2(4, 3)
  kvoQuadFromLine(&q, &s2, 4, &e2);
  EXPECT_NEAR(kvoQuadGetAngle(&q), std::atan2(4.0, 3.0) * 57.29577951308232, 1e-4);
  float w, h;
  kvoQuadEdgeLengths(&w, &h, &q);
  EXPECT_NEAR(w, 9, 1e-4);  // 5 plus half the width at both ends
  EXPECT_NEAR(h, 4, 1e-4);
  // The midpoint of (5, 5) and (8, 9). Both ends are extended equally, so the quad's centre must
  // stay on it.
  KVOPoint mid = {6.5f, 7};
  KVOPoint c;
  kvoQuadGetCentre(&c, &q);
  EXPECT_NEAR(c.x, mid.x, 1e-4);
  EXPECT_NEAR(c.y, mid.y, 1e-4);
}

TEST(Quad, ContainmentAndCrossing) {
  KVOQuad diamond = turned(quadOf(kBox), 45, 5, 5);  // corners at (5,-2.07), (12.07,5), ...
  // The diamond reaches 7.07 from (5, 5) along each axis. (0.5, 0.5) is 4.5 away on both axes, 9
  // in sum, so it lies outside although the diamond's bounding box contains it; (5, -2) is 7 away
  // and just inside.
  struct {
    KVOPoint p;
    bool in;
  } pts[] = {{{5, 5}, true}, {{0.5f, 0.5f}, false}, {{5, -2}, true}, {{11.9f, 5}, true}, {{12.2f, 5}, false}};
  for (const auto& c : pts) EXPECT_EQ(kvoQuadContainsPoint(&diamond, &c.p), c.in) << c.p.x << "," << c.p.y;
  KVOPoint near = {12.2f, 5};
  // 0.091 beyond two edges in the diamond's own orientation.
  EXPECT_TRUE(kvoQuadContainsPointTol(&diamond, &near, 0.1f));
  // A distance of 7.2 along the diagonal is 7.2 / sqrt(2) = 5.091 along each edge direction,
  // against a half side of 5. The tolerance of 0.1 covers that excess and 0.05 does not.
  EXPECT_FALSE(kvoQuadContainsPointTol(&diamond, &near, 0.05f));
  KVOPoint edge = {10, 10};
  KVOQuad box = quadOf(kBox);
  EXPECT_TRUE(kvoQuadContainsPoint(&box, &edge));  // edges belong to the quad

  KVOQuad big = quadOf({100, 0, 0, 100}), small = quadOf({60, 40, 40, 60}), apart = quadOf({300, 200, 200, 300});
  KVOQuad crossing = quadOf({120, 50, 50, 150});
  // Turned about its own centre, the 20 by 20 square reaches 10 (cos 20 + sin 20), about 12.8 from
  // (50, 50), well within big.
  KVOQuad tilted = turned(small, 20, 50, 50);
  EXPECT_TRUE(kvoQuadInsideQuad(&small, &big));
  EXPECT_TRUE(kvoQuadInsideQuad(&tilted, &big));
  EXPECT_FALSE(kvoQuadInsideQuad(&big, &small));
  EXPECT_FALSE(kvoQuadInsideQuad(&crossing, &big));
  EXPECT_FALSE(kvoQuadInsideQuad(nullptr, &big));
  EXPECT_FALSE(kvoQuadInsideQuad(&small, nullptr));

  EXPECT_FALSE(kvoQuadsIntersect(&small, &big));  // wholly inside: no edges cross
  EXPECT_FALSE(kvoQuadsIntersect(&big, &apart));
  EXPECT_TRUE(kvoQuadsIntersect(&big, &crossing));
  EXPECT_TRUE(kvoQuadsIntersect(&crossing, &big));
  // A strip 140 long and 10 high through the middle of big, sticking out on two sides. Neither
  // quad has a corner inside the other, so a test of corners alone would miss this crossing.
  KVOQuad across = turned(quadOf({55, -20, 45, 120}), 30, 50, 50);
  EXPECT_TRUE(kvoQuadsIntersect(&big, &across));
}

TEST(Quad, SegmentIntersectionTable) {
  struct {
    const char* what;
    KVOPoint a1, a2, b1, b2;
    int result;
    bool written;
    KVOPoint at;
  } cases[] = {
      {"cross", {0, 0}, {10, 10}, {0, 10}, {10, 0}, 1, true, {5, 5}},
      {"both vertical", {0, 0}, {0, 10}, {1, 0}, {1, 10}, 0, false, {}},
      {"lines meet beyond A", {0, 0}, {1, 0}, {5, -1}, {5, 1}, 0, true, {5, 0}},
      {"A vertical", {3, -5}, {3, 5}, {0, 0}, {6, 3}, 1, true, {3, 1.5f}},
      {"horizontal and sloped", {0, 2}, {10, 2}, {1, 0}, {5, 4}, 1, true, {3, 2}},
      {"touching end within 0.1", {0, 0}, {4.95f, 0}, {5, -1}, {5, 1}, 1, true, {5, 0}},
      {"parallel horizontals", {0, 0}, {10, 0}, {0, 3}, {10, 3}, 0, true, {3, 0}},
  };
  for (const auto& c : cases) {
    // The marker -99 shows whether the function wrote to out. A written point is not proof of a
    // hit: when the lines meet beyond the end of A, the meeting point (5, 0) is stored but the
    // result is 0, so callers must go by the result.
    KVOPoint out = {-99, -99};
    EXPECT_EQ(kvoSegmentIntersection(&c.a1, &c.a2, &c.b1, &c.b2, &out), c.result) << c.what;
    EXPECT_EQ(kvoSegmentsIntersect(&c.a1, &c.a2, &c.b1, &c.b2), c.result) << c.what;
    if (c.written) {
      EXPECT_NEAR(out.x, c.at.x, 1e-5) << c.what;
      EXPECT_NEAR(out.y, c.at.y, 1e-5) << c.what;
    } else {
      EXPECT_TRUE(out.x == -99 && out.y == -99) << c.what;
    }
  }
  // The arguments are rise and run of the first slope, then of the second: 1/2 and 2/4 are both
  // 0.5. Below, a difference of 0.04 still counts as equal and 0.05 no longer does.
  EXPECT_TRUE(kvoSlopesEqual(1, 2, 2, 4));
  EXPECT_TRUE(kvoSlopesEqual(3, 0, 3.04f, 0));  // a run of 0: the rise stands for the slope
  EXPECT_FALSE(kvoSlopesEqual(1, 1, 1.1f, 1));
  EXPECT_FALSE(kvoSlopesEqual(0, 1, 0.05f, 1));  // strict
}

TEST(Quad, UnionByOrientation) {
  KVOQuad zero = {}, q = quadOf(kBox), out;
  // An all-zero quad adds nothing to a union: the other one comes back unchanged with result 1,
  // whichever side the zero is on. Were it taken as a point, the origin would be drawn into the
  // result.
  EXPECT_EQ(kvoQuadUnion(&out, &zero, &q), 1);
  expectQuadEq(out, q, "zero first");
  EXPECT_EQ(kvoQuadUnion(&out, &q, &zero), 1);
  expectQuadEq(out, q, "zero second");

  KVOQuad r = quadOf({30, 20, 25, 40});
  EXPECT_EQ(kvoQuadJoin(&out, &q, &r), 1);
  expectQuadEq(out, quadOf({30, 0, 0, 40}), "two level quads");

  // Level pairs: a rise under 0.01 still counts as level and the bottom edge goes down to the
  // lower corner; corners given out of order are put in order first; a baseline collapsed to a
  // point, or running leftwards, is no level quad.
  const struct {
    KVOQuad a, b, want;
    int joined;
    const char* what;
  } level[] = {
      {{{{0, 0.005f}, {0, 10}, {10, 10}, {10, 0}}}, quadOf({10, 20, 2, 30}), quadOf({10, 0, 0, 30}), 1, "tiny rise"},
      {{{{10, 0}, {10, 10}, {0, 10}, {0, 0}}}, quadOf({10, 20, 0, 30}), quadOf({10, 0, 0, 30}), 0, "leftward"},
      {{{{5, 0}, {5, 10}, {5, 10}, {5, 0}}}, quadOf({10, 20, 0, 30}), {{{5, 0}, {5, 10}, {30, 10}, {30, 0}}}, 1,
       "no width"},
  };
  for (const auto& c : level) {
    // In the leftward case the fallback box equals what a level join would have produced, so only
    // the result 0 tells the two outcomes apart.
    EXPECT_EQ(kvoQuadUnion(&out, &c.a, &c.b), c.joined) << c.what;
    expectQuadEq(out, c.want, c.what);
  }

  KVOQuad d = turned(quadOf({40, 20, 30, 30}), 45, 25, 35);
  // Orientations of 0 and 45 degrees are too far apart to join, so the result is 0 and out holds
  // the upright box around both quads.
  EXPECT_EQ(kvoQuadUnion(&out, &q, &d), 0);
  KVORect bq, bd;
  kvoQuadBBox(&bq, &q);
  kvoQuadBBox(&bd, &d);
  KVORect both;
  kvoRectUnionRaw(&both, &bq, &bd);
  // The expected box is built from the same float corners, which is why an exact comparison holds
  // although d was turned.
  expectQuadEq(out, quadOf(both), "box of both");

  // Two words on one slanted line (30 and 30.5 degrees) join along the line.
  KVOQuad w1 = turned(quadOf({10, 0, 0, 20}), 30), w2 = turned(quadOf({10, 25, 0, 40}), 30.5);
  EXPECT_EQ(kvoQuadUnion(&out, &w1, &w2), 1);
  // The joined quad takes the angle of the first word, not a mean such as 30.25.
  EXPECT_NEAR(kvoQuadGetAngle(&out), 30.0, 1e-3);
  float w, h;
  kvoQuadGetSize(&out, &w, &h);
  // Levelled, the words span 0 to 20 and 25 to 40, so the gap is included in the 40. The half
  // degree between them is dropped: measured at 30 degrees, the far end of w2 would rise by 40 sin
  // 0.5, about 0.35, and the height would come near 10.35.
  EXPECT_NEAR(w, 40, 1e-3);
  EXPECT_NEAR(h, 10, 1e-3);
}

TEST(Quad, OverlapAndGapInTheFirstQuadsOrientation) {
  KVOQuad a = quadOf(kBox), b = quadOf({15, 20, 5, 30});
  // A percentage: a covers y from 0 to 10 and b from 5 to 15, so they share 5 of a height of 10.
  EXPECT_FLOAT_EQ(kvoQuadVerticalOverlap(&a, &b), 50.0f);
  KVOQuad far = quadOf({50, 0, 40, 10});
  EXPECT_EQ(kvoQuadVerticalOverlap(&a, &far), 0.0f);
  EXPECT_EQ(kvoQuadVerticalOverlap(nullptr, &b), 0.0f);
  // From the right edge of a at 10 to the left edge of b at 20.
  EXPECT_FLOAT_EQ(kvoQuadGap(a, b), 10.0f);

  // The same pair turned together measures the same in its own orientation.
  KVOQuad ta = turned(a, 60, 3, 4), tb = turned(b, 60, 3, 4);
  EXPECT_NEAR(kvoQuadVerticalOverlap(&ta, &tb), 50.0f, 1e-3);
  EXPECT_NEAR(kvoQuadGap(ta, tb), 10.0f, 1e-3);
}

namespace {

QuadSpace space(int code, float pageW, float pageH) {
  // As a page sets it up: width and height exchanged for quarter turns.
  QuadSpace qs = {};
  bool swap = code == 1 || code == 3;
  qs.width = swap ? pageH : pageW;
  qs.height = swap ? pageW : pageH;
  // Indexed by the turn code, which must be 0 to 3. Code 0 has no function, so users of transform
  // have to test it for null first.
  const KVOQuadTransform t[4] = {nullptr, kvoQuadRotate90, kvoQuadRotate180, kvoQuadRotate270};
  qs.transform = t[code];
  qs.rotation = static_cast<uint8_t>(code);
  return qs;
}

}  // namespace

TEST(PageRotation, QuarterTurnOfALetterPage) {
  QuadSpace qs = space(1, 612, 792);
  KVOPoint p = {0, 792};  // top-left of the upright page
  // A clockwise quarter turn sends (x, y) to (y, 612 - x), hence (0, 792) to (792, 612). The 612
  // is the upright width, which space has stored as qs.height.
  kvoPointRotate(&qs, &p);
  EXPECT_TRUE(p.x == 792 && p.y == 612) << p.x << "," << p.y;
  kvoPointUnrotate(&qs, &p);
  EXPECT_TRUE(p.x == 0 && p.y == 792) << p.x << "," << p.y;
}

TEST(PageRotation, CornersLandOnTheViewAndRoundTrip) {
  const float W = 612, H = 792;
  // Where the upright page's top-left corner is seen: clockwise quarter turns.
  const KVOPoint topLeftSeenAt[4] = {{0, 792}, {792, 612}, {612, 0}, {0, 0}};
  for (int code = 0; code < 4; code++) {
    QuadSpace qs = space(code, W, H);
    const KVOPoint corners[4] = {{0, 0}, {0, H}, {W, H}, {W, 0}};
    for (const KVOPoint& c : corners) {
      KVOPoint p = c;
      kvoPointRotate(&qs, &p);
      // qs.width and qs.height are already those of the turned view, so for codes 1 and 3 the
      // bounds are 792 by 612.
      EXPECT_TRUE((p.x == 0 || p.x == qs.width) && (p.y == 0 || p.y == qs.height)) << code;
    }
    KVOPoint tl = {0, H};
    kvoPointRotate(&qs, &tl);
    EXPECT_TRUE(tl.x == topLeftSeenAt[code].x && tl.y == topLeftSeenAt[code].y) << code;

    // Exact round trips on values that W - x and H - y represent exactly ...
    const KVOPoint exact[] = {{0.25f, 700.5f}, {306, 396}, {611.75f, 0.125f}, {-20, 900}};
    // The last point, (-20, 900), lies off the page: the mapping must not clamp, or it could not
    // be undone.
    for (const KVOPoint& e : exact) {
      KVOPoint p = e;
      kvoPointRotate(&qs, &p);
      kvoPointUnrotate(&qs, &p);
      EXPECT_TRUE(p.x == e.x && p.y == e.y) << code << ": " << e.x << "," << e.y;
    }
    // ... and within a rounding step elsewhere, for points, rectangles and quads.
    std::mt19937 rng(1234 + code);
    std::uniform_real_distribution<float> ux(0, W), uy(0, H);
    for (int i = 0; i < 200; i++) {
      KVOPoint e = {ux(rng), uy(rng)};
      KVOPoint p = e;
      kvoPointRotate(&qs, &p);
      EXPECT_TRUE(p.x >= 0 && p.x <= qs.width && p.y >= 0 && p.y <= qs.height);
      kvoPointUnrotate(&qs, &p);
      // For arbitrary floats W - x and H - y may round, so the way back can miss the start by a
      // tiny amount.
      EXPECT_NEAR(p.x, e.x, 1e-4);
      EXPECT_NEAR(p.y, e.y, 1e-4);
    }
    KVORect r = {500, 100, 300, 250};
    KVORect rr = r;
    // With code 1, the bottom-left corner (100, 300) goes to (300, 512) and the top-right (250,
    // 500) to (500, 362). The old bottom-left is now top-left, so top and bottom must be exchanged
    // to keep top above bottom.
    kvoRectRotate(&qs, &rr);
    EXPECT_TRUE(rr.top >= rr.bottom && rr.right >= rr.left) << code;  // edges re-ordered
    EXPECT_FLOAT_EQ(kvoRectArea(&rr), kvoRectArea(&r)) << code;
    kvoRectUnrotate(&qs, &rr);
    EXPECT_TRUE(rr.top == r.top && rr.left == r.left && rr.bottom == r.bottom && rr.right == r.right) << code;

    KVOQuad q = quadOf(r), qr = q, viaTransform = q;
    kvoQuadRotate(&qs, &qr);
    // At code 0 viaTransform stays as it was, and the comparison then demands that kvoQuadRotate
    // leaves the quad alone too.
    if (qs.transform) qs.transform(&qs, &viaTransform);
    expectQuadEq(viaTransform, qr, "installed transform matches kvoQuadRotate");
    kvoQuadUnrotate(&qs, &qr);
    expectQuadEq(qr, q, "quad round trip");

    // A direction unrotates like the difference of two unrotated points.
    KVOPoint a = {100, 50}, b = {130, 90}, v = {30, 40};
    kvoPointUnrotate(&qs, &a);
    kvoPointUnrotate(&qs, &b);
    // The page size cancels in a difference. With code 1, a goes to (562, 100) and b to (522,
    // 130), a difference of (-40, 30), and (30, 40) must become just that with no offset added.
    kvoVectorUnrotate(&qs, &v);
    EXPECT_TRUE(v.x == b.x - a.x && v.y == b.y - a.y) << code;
  }
  KVOPoint p = {1, 2};
  // Without a space there is nothing to undo, and the point keeps its value.
  kvoPointUnrotate(nullptr, &p);
  kvoVectorUnrotate(nullptr, &p);
  EXPECT_TRUE(p.x == 1 && p.y == 2);
}

TEST(PageRotation, MirrorIsAppliedButNotUndone) {
  QuadSpace qs = space(1, 612, 792);
  // Page analysis wraps the page's transform in the mirror.
  qs.savedTransform = qs.transform;
  // The page's own transform has to be saved before this assignment; afterwards the quarter turn
  // could no longer be reached through qs.
  qs.transform = kvoQuadMirror;
  KVOPoint p = {0, 792};
  kvoPointRotate(&qs, &p);
  EXPECT_TRUE(p.x == 0 && p.y == 612) << p.x << "," << p.y;  // (792, 612) mirrored
  // Only the quarter turn is undone: (0, 612) goes to (612 - 612, 0) = (0, 0), not back to the
  // starting (0, 792). Callers can't expect a round trip while the mirror is installed.
  kvoPointUnrotate(&qs, &p);
  EXPECT_TRUE(p.x == 0 && p.y == 0) << p.x << "," << p.y;  // the mirror stays

  KVOQuad q = quadOf({500, 100, 300, 250}), viaMirror = q, viaRotate = q;
  qs.transform(&qs, &viaMirror);
  kvoQuadRotate(&qs, &viaRotate);
  expectQuadEq(viaMirror, viaRotate, "mirror transform runs the saved one first");

  QuadSpace flat = space(0, 612, 792);
  flat.transform = kvoQuadMirror;  // no saved transform: mirror only
  KVOQuad m = quadOf({10, 2, 0, 5});
  // Each x becomes 612 - x, so 2 turns into 610 and 5 into 607. The corners keep their numbers,
  // which leaves p[0] on the right and the baseline running leftwards.
  flat.transform(&flat, &m);
  expectQuadEq(m, {{{610, 0}, {610, 10}, {607, 10}, {607, 0}}}, "plain mirror");
}
