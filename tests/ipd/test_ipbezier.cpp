// Curve flattening and polygon tests: the flatness bound, both fill rules on rings, the
// edge cases of horizontal edges and unpaired crossings, and tolerant segment hits.
#include "ipd/ipbezier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "global/kvoBuffer.h"

namespace {

// A polygon of the subpaths (each a list of x, y pairs), built through the node walk.
std::vector<PolyPoint> polygon(const std::vector<std::vector<float>>& subpaths, int close) {
  IPPolygonBuilder b;
  EXPECT_EQ(ipPolygonBegin(&b), 0);
  for (size_t s = 0; s < subpaths.size(); s++) {
    const std::vector<float>& pts = subpaths[s];
    for (size_t i = 0; i + 1 < pts.size(); i += 2)
      ipPolygonAddNode(&b, i == 0 ? IP_NODE_MOVE : IP_NODE_LINE, &pts[i], true, false);
    ipPolygonAddNode(&b, IP_NODE_CLOSE, nullptr, s + 1 < subpaths.size(), false);
  }
  int32_t n = 0;
  KVOBuffer* buf = ipPolygonEnd(&b, close, &n);
  std::vector<PolyPoint> out;
  if (buf) {
    const PolyPoint* v = reinterpret_cast<const PolyPoint*>(kvoBufferGetData(buf));
    out.assign(v, v + n);
    kvoBufferFree(buf);
  }
  return out;
}

bool inside(const std::vector<PolyPoint>& v, float x, float y, int kind) {
  KVOPoint p{x, y};
  return pointIsInPath(v.data(), static_cast<int32_t>(v.size()), &p, 1, kind) != 0;
}

TEST(Bezier, FlattenedPiecesAreFlatAndJoined) {
  IPBezCurve* c = ipBezCurveCreate();
  ASSERT_NE(c, nullptr);
  KVOPoint start{0, 0};
  const float data[6] = {0, 100, 100, 100, 100, 0};
  ipBezCurveFromSegment(c, &start, data, IP_NODE_CURVE);
  EXPECT_FLOAT_EQ(c->bounds.top, 100);
  ASSERT_EQ(ipBezCurveFlatten(c), 0);
  int pieces = 0;
  KVOPoint at = start;
  for (IPBezCurve* p = c; p; p = p->next, pieces++) {
    EXPECT_TRUE(ipBezCurveIsFlat(p, 1.0f));
    EXPECT_FLOAT_EQ(p->p[0].x, at.x);
    EXPECT_FLOAT_EQ(p->p[0].y, at.y);
    at = p->p[3];
  }
  EXPECT_GT(pieces, 4);
  EXPECT_FLOAT_EQ(at.x, 100);
  EXPECT_FLOAT_EQ(at.y, 0);
  ipBezCurveFreeList(c);

  // An S-shaped curve, whose control points straddle the chord so that their midpoint is the
  // curve's middle point, is flattened too: every point of it lies within 1 of the pieces.
  c = ipBezCurveCreate();
  const float swing[6] = {33, 50, 67, -50, 100, 0};
  ipBezCurveFromSegment(c, &start, swing, IP_NODE_CURVE);
  ASSERT_EQ(ipBezCurveFlatten(c), 0);
  for (int i = 0; i <= 100; i++) {
    double t = i / 100.0, u = 1 - t;
    double x = 3 * u * u * t * 33 + 3 * u * t * t * 67 + t * t * t * 100;
    double y = 3 * u * u * t * 50 - 3 * u * t * t * 50;
    double best = 1e9;
    for (IPBezCurve* p = c; p; p = p->next) {
      double dx = p->p[3].x - p->p[0].x, dy = p->p[3].y - p->p[0].y, len = dx * dx + dy * dy;
      double s = len > 0 ? std::fmin(1, std::fmax(0, ((x - p->p[0].x) * dx + (y - p->p[0].y) * dy) / len)) : 0;
      best = std::fmin(best, std::hypot(p->p[0].x + s * dx - x, p->p[0].y + s * dy - y));
    }
    EXPECT_LE(best, 1.0) << "t " << t;
  }
  ipBezCurveFreeList(c);

  // A curve with a non-finite point ends instead of splitting forever.
  c = ipBezCurveCreate();
  const float bogus[6] = {0, INFINITY, 1e30f, -1e30f, 5, 5};
  ipBezCurveFromSegment(c, &start, bogus, IP_NODE_CURVE);
  int rc = ipBezCurveFlatten(c);
  EXPECT_TRUE(rc == 0 || rc == 4);
  ipBezCurveFreeList(c);
}

TEST(Bezier, RingsUnderBothFillRules) {
  std::vector<float> outer{0, 0, 10, 0, 10, 10, 0, 10};
  std::vector<float> sameWay{3, 3, 7, 3, 7, 7, 3, 7};
  std::vector<float> otherWay{3, 3, 3, 7, 7, 7, 7, 3};
  auto opposite = polygon({outer, otherWay}, 1);
  auto same = polygon({outer, sameWay}, 1);
  const int nonzero = 5, evenOdd = 6;
  EXPECT_FALSE(inside(opposite, 5, 5.5f, nonzero));
  EXPECT_TRUE(inside(same, 5, 5.5f, nonzero));
  EXPECT_FALSE(inside(opposite, 5, 5.5f, evenOdd));
  EXPECT_FALSE(inside(same, 5, 5.5f, evenOdd));
  EXPECT_TRUE(inside(same, 1, 5.5f, evenOdd));
  EXPECT_TRUE(inside(opposite, 1, 5.5f, nonzero));
  EXPECT_FALSE(inside(same, 11, 5.5f, nonzero));
  // On the height of a horizontal edge, within its span.
  EXPECT_TRUE(inside(same, 5, 10, nonzero));
  // Outside the edge's span on that height the crossings decide.
  EXPECT_FALSE(inside(same, 20, 10, nonzero));
}

TEST(Bezier, UnpairedCrossingIsIgnored) {
  // An open zig-zag gives the line y = 5 three crossings (-15, -13, -11): the last has no
  // partner, which must not be taken as one at x = 0.
  std::vector<PolyPoint> v{{-16, 0, 1}, {-14, 10, 0}, {-12, 0, 0}, {-10, 10, 0}};
  KVOPoint p{-5, 5};
  EXPECT_EQ(pointIsInPath(v.data(), 4, &p, 1, 6), 0);
  EXPECT_EQ(pointIsInPath(v.data(), 4, &p, 1, 5), 0);
  p = {-14, 5};
  EXPECT_EQ(pointIsInPath(v.data(), 4, &p, 1, 6), 1);
}

TEST(Bezier, SegmentHitsAndRectangles) {
  struct {
    KVOPoint a, b, p;
    float d;
    bool hit;
  } cases[] = {
      {{0, 0}, {10, 0}, {5, 0.4f}, 0.5f, true},   {{0, 0}, {10, 0}, {10.4f, 0}, 0.5f, true},
      {{0, 0}, {10, 0}, {5, 0.6f}, 0.5f, false},  {{0, 0}, {0, 10}, {0.3f, 11}, 1, true},
      {{0, 0}, {10, 10}, {5, 5.5f}, 0.5f, true},  {{0, 0}, {10, 10}, {5, 6}, 0.5f, false},
      {{0, 0}, {10, 10}, {10.2f, 10.2f}, 1, false},
  };
  for (auto& c : cases) EXPECT_EQ(ipSegmentHit(&c.a, &c.b, &c.p, c.d), c.hit) << c.p.x << "," << c.p.y;
  KVORect r{10, 0, 0, 10};  // top, left, bottom, right
  KVOPoint s{-5, 5}, e{15, 5}, far1{20, 20}, far2{30, 30}, in1{2, 2}, in2{3, 3};
  EXPECT_TRUE(ipSegmentTouchesRect(&s, &e, &r));
  EXPECT_FALSE(ipSegmentTouchesRect(&far1, &far2, &r));
  EXPECT_TRUE(ipSegmentTouchesRect(&in1, &in2, &r));
}

TEST(Bezier, PolygonSkipsRepeatsAndClosesSubpaths) {
  auto v = polygon({{0, 0, 10, 0, 10, 0, 10, 10}}, 0);
  ASSERT_EQ(v.size(), 4u);  // the repeated point goes, the close adds the start
  EXPECT_EQ(v[0].start, 1);
  EXPECT_FLOAT_EQ(v[3].x, 0);
  EXPECT_FLOAT_EQ(v[3].y, 0);
}

}  // namespace
