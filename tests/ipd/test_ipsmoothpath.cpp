// Smoothed point chains: which curves a freehand point list becomes.
#include "ipd/ipsmoothpath.h"

#include <string>
#include <vector>

#include "contentfixture.h"
#include "ipd/ippath.h"
#include "ipd/ippathops.h"

namespace {

using contenttest::ContentPage;

// Node kinds and their numbers, for comparing.
std::string nodes(const IPVis* v) {
  std::string out;
  char buf[32];
  for (const IPPathNode* n = v ? v->u.path.nodes : nullptr; n; n = n->next) {
    snprintf(buf, sizeof buf, "%s%d", out.empty() ? "" : " ", ipPathNodeKind(n));
    out += buf;
    for (int i = 0; i < ipPathNodeCount(n); i++) {
      snprintf(buf, sizeof buf, ":%g", n->v[i]);
      out += buf;
    }
  }
  return out;
}

TEST_F(ContentPage, SmoothedChainsBecomeCurves) {
  struct Case {
    std::vector<KVOPoint> points;
    int close;
    const char* want;
  } cases[] = {
      // Three points: a move and two lines.
      {{{0, 0}, {10, 0}, {10, 10}}, 0, "9:0:0 8:10:0 8:10:10"},
      // Seven points: P3 moves to the middle of P2 and P4; the tail gains a point, P4 moves to
      // the middle of P3 and P5, and the last given point is not drawn.
      {{{0, 0}, {1, 0}, {2, 0}, {3, 9}, {4, 0}, {5, 0}, {6, 0}},
       0,
       "9:0:0 4:1:0:2:0:3:0 4:3.5:0:4:0:5:0"},
      // Six points lose their last one: one curve.
      {{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}, 0, "9:0:0 4:1:1:2:2:4:4"},
      // Five points: one curve, the fifth unused.
      {{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}, 0, "9:0:0 4:1:1:2:2:3:3"},
      // A closed loop starts at its first given point and ends at the smoothed joint.
      {{{0, 0}, {0, 10}, {10, 10}, {10, 0}, {5, -5}, {2, -2}, {0, 0}},
       1,
       "9:0:0 4:0:10:10:10:7.5:2.5 4:6.25:-1.25:5:-5:2:-2 7"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(load(""), 0);
    IPVis* v = ipPathCreateFromPoints(page, 1, c.points.data(), static_cast<int32_t>(c.points.size()), IP_PATH_STROKE,
                                      c.close, 1);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(nodes(v), c.want) << c.points.size() << " points";
  }
  ASSERT_EQ(load(""), 0);
  EXPECT_EQ(ipPathCreateFromPoints(page, 1, nullptr, 0, IP_PATH_STROKE, 0, 1), nullptr);
}

}  // namespace

namespace {

// A stroked single line stays a stroke under rotations and mirrors, and becomes a filled outline
// only under a real shear.
TEST_F(ContentPage, StrokedLinesBecomeOutlinesOnlyUnderAShear) {
  struct Case {
    const char* cm;
    int paint;
  } cases[] = {
      {"1 0 0 1 0 0", IP_PATH_STROKE},
      {"0 1 -1 0 300 0", IP_PATH_STROKE},    // a quarter turn
      {"0 -1 -1 0 300 700", IP_PATH_STROKE}, // a quarter turn of a flipped page
      {"0 1 1 0 0 0", IP_PATH_STROKE},       // the other mirrored diagonal
      {"1 0 0 -1 0 792", IP_PATH_STROKE},    // a plain flip
      {"1 0 3 1 0 0", IP_PATH_EOFILL},       // a strong shear
      {"1 0 3 -1 0 792", IP_PATH_EOFILL},    // a shear under a flipped page
  };
  for (const Case& c : cases) {
    ASSERT_EQ(load(std::string(c.cm) + " cm 3 w 10 10 m 200 10 l S"), 0) << c.cm;
    ASSERT_NE(page->first, nullptr) << c.cm;
    EXPECT_EQ(page->first->paint, c.paint) << c.cm;
  }
}

}  // namespace
