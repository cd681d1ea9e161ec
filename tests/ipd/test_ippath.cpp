// Path objects: counts, bounds with the stroke, the rectangle test and the hit tests on
// filled, stroked and clipping paths built node by node.
#include "ipd/ippath.h"

#include <gtest/gtest.h>

#include <vector>

#include "dmtest.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"

namespace {

class Paths : public dmtest::DocTest {
 protected:
  IPDoc* doc = nullptr;
  IPPage* page = nullptr;
  void SetUp() override {
    DocTest::SetUp();
    doc = open(dmtest::makePdf(dmtest::pagesDoc(1)));
    ASSERT_NE(doc, nullptr);
    page = ipDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    page->parsed = 1;
  }
  void TearDown() override {
    if (page) ipPageRelease(page);
    DocTest::TearDown();
  }
  struct Node {
    int kind;
    std::vector<float> data;
  };
  IPVis* path(int paint, const std::vector<Node>& nodes, float width = 1) {
    IPVis* v = ipVisCreate(page, nullptr, IP_VIS_PATH);
    IPPathNode** tail = &v->u.path.nodes;
    for (const Node& n : nodes) {
      *tail = ipPathNodeCreate(page, n.kind, n.data.data(), static_cast<int32_t>(n.data.size()));
      tail = &(*tail)->next;
    }
    v->paint = static_cast<uint8_t>(paint);
    v->lineWidth = v->u.path.drawnLineWidth = width;
    ipMatrixSetIdentity(&v->u.path.matrix);
    ipPathComputeBounds(v);
    return v;
  }
  IPVis* square(int paint, float size = 10) {
    return path(paint, {{IP_PATH_NODE_MOVE, {0, 0}},
                        {IP_PATH_NODE_LINE, {size, 0}},
                        {IP_PATH_NODE_LINE, {size, size}},
                        {IP_PATH_NODE_LINE, {0, size}},
                        {IP_PATH_NODE_CLOSE, {}}});
  }
  static bool hit(IPVis* v, float x, float y, float scale = 1) {
    KVOPoint p{x, y};
    return ipPathHitTest(v, &p, scale) != 0;
  }
};

TEST_F(Paths, CountsAndBounds) {
  IPVis* lone = path(IP_PATH_STROKE, {{IP_PATH_NODE_MOVE, {3, 4}}});
  EXPECT_EQ(ipPathCountPoints(lone), 0);
  KVORect box;
  ipPathGetBounds(&box, lone);
  EXPECT_FLOAT_EQ(box.left, 3);
  EXPECT_FLOAT_EQ(box.top, 4);
  // A thin stroke is still thickened by half a unit.
  IPVis* thin = path(IP_PATH_STROKE, {{IP_PATH_NODE_MOVE, {0, 0}}, {IP_PATH_NODE_LINE, {10, 0}}}, 0.2f);
  ipPathGetBounds(&box, thin);
  EXPECT_FLOAT_EQ(box.top, 0.5f);
  EXPECT_FLOAT_EQ(box.bottom, -0.5f);
  EXPECT_EQ(ipPathCountNodes(thin), 2);
  EXPECT_EQ(ipPathGetFirstNodeKind(thin), IP_PATH_NODE_MOVE);
}

TEST_F(Paths, RectangleTest) {
  EXPECT_TRUE(ipPathIsRectangle(square(IP_PATH_FILL)));
  IPVis* five = path(IP_PATH_FILL, {{IP_PATH_NODE_MOVE, {0, 0}},
                                    {IP_PATH_NODE_LINE, {0, 5}},
                                    {IP_PATH_NODE_LINE, {8, 5}},
                                    {IP_PATH_NODE_LINE, {8, 0}},
                                    {IP_PATH_NODE_LINE, {0, 0}}});
  EXPECT_EQ(ipPathCountPoints(five), 5);
  EXPECT_TRUE(ipPathIsRectangle(five));
  IPVis* flat = path(IP_PATH_FILL, {{IP_PATH_NODE_MOVE, {0, 0}},
                                    {IP_PATH_NODE_LINE, {8, 0}},
                                    {IP_PATH_NODE_LINE, {8, 0}},
                                    {IP_PATH_NODE_LINE, {0, 0}}});
  EXPECT_FALSE(ipPathIsRectangle(flat));
  EXPECT_TRUE(ipPathIsRectangle(path(IP_PATH_FILL, {{IP_PATH_NODE_RECT, {0, 0, 4, 4}}})));
}

TEST_F(Paths, HitTests) {
  IPVis* filled = square(IP_PATH_FILL);
  EXPECT_TRUE(hit(filled, 5, 5));
  EXPECT_TRUE(hit(filled, 14, 5));
  EXPECT_FALSE(hit(filled, 16, 5));
  IPVis* outline = square(IP_PATH_STROKE);
  EXPECT_FALSE(hit(outline, 5, 5));
  EXPECT_TRUE(hit(outline, 9, 5));
  EXPECT_FALSE(hit(outline, 9, 5, 10));  // the tolerance is 0.5 at scale 10
  EXPECT_TRUE(hit(outline, 9.6f, 5, 10));
  // A curved fill (not a rectangle): inside its bulge, outside beyond it.
  IPVis* bulge = path(IP_PATH_FILL, {{IP_PATH_NODE_MOVE, {0, 0}},
                                     {IP_PATH_NODE_CURVE, {0, 100, 100, 100, 100, 0}},
                                     {IP_PATH_NODE_CLOSE, {}}});
  EXPECT_TRUE(hit(bulge, 50, 60));
  EXPECT_FALSE(hit(bulge, 2, 90, 10));
  KVORect onBulge{80, 45, 70, 55};   // top, left, bottom, right: crosses only the curve
  KVORect away{300, 200, 290, 210};
  EXPECT_TRUE(ipPathHitRect(path(IP_PATH_STROKE, {{IP_PATH_NODE_MOVE, {0, 0}},
                                                  {IP_PATH_NODE_CURVE, {0, 100, 100, 100, 100, 0}}}),
                            &onBulge));
  EXPECT_FALSE(ipPathHitRect(bulge, &away));
}

TEST_F(Paths, PaintKindsAndClips) {
  IPVis* v = square(IP_PATH_FILL);
  EXPECT_TRUE(ipPathIsFilled(v));
  EXPECT_FALSE(ipPathIsStroked(v, 1));
  ipPathAddClip(v);
  EXPECT_EQ(v->paint, IP_PATH_CLIP_FILL);
  EXPECT_TRUE(ipPathIsPaintFilled(v));
  IPVis* line = path(IP_PATH_CLIP, {{IP_PATH_NODE_MOVE, {0, 0}}, {IP_PATH_NODE_LINE, {5, 0}}, {IP_PATH_NODE_CLOSE, {}}});
  EXPECT_TRUE(ipPathIsSingleLineClip(line));
  EXPECT_FALSE(ipPathIsSingleLineClip(square(IP_PATH_CLIP)));
}

}  // namespace
