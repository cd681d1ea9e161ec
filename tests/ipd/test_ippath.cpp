// Path objects: counts, bounds with the stroke, the rectangle test and the hit tests on
// filled, stroked and clipping paths built node by node.
#include "ipd/ippath.h"

#include <gtest/gtest.h>

#include <vector>

#include "dmtest.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "support/testsupport.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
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


// The line through a point at an angle meets a square's outline at its two extreme crossings;
// a half width widens every edge (and its ends) first.
TEST_F(Paths, CrossLine) {
  IPVis* sq = square(5);
  struct Case {
    float x, y, w;
    double angle;
    int crossed;
    KVOPoint first, last;
  } cases[] = {
      {5, 5, 0, 0, 1, {0, 5}, {10, 5}},
      {5, 5, 0, 90, 1, {5, 0}, {5, 10}},
      {5, 5, 1, 0, 1, {-1, 5}, {11, 5}},
      {5, 20, 0, 0, 0, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    KVOPoint p{c.x, c.y}, first{}, last{};
    ASSERT_EQ(ipPathCrossLine(sq, &p, c.w, c.angle, &first, &last), c.crossed) << c.x << "," << c.y << " " << c.angle;
    if (!c.crossed) continue;
    EXPECT_NEAR(first.x, c.first.x, 1e-3);
    EXPECT_NEAR(first.y, c.first.y, 1e-3);
    EXPECT_NEAR(last.x, c.last.x, 1e-3);
    EXPECT_NEAR(last.y, c.last.y, 1e-3);
  }
}

// Shape tests on hand-made node lists.
TEST_F(Paths, ShapeTests) {
  // A square drawn twice the same way encloses nothing; once each way it does.
  std::vector<Node> once = {{IP_PATH_NODE_MOVE, {0, 0}}, {IP_PATH_NODE_LINE, {10, 0}}, {IP_PATH_NODE_LINE, {10, 10}},
                            {IP_PATH_NODE_LINE, {0, 10}}, {IP_PATH_NODE_CLOSE, {}}};
  std::vector<Node> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  std::vector<Node> reversed = once;
  reversed.insert(reversed.end(), {{IP_PATH_NODE_MOVE, {0, 0}}, {IP_PATH_NODE_LINE, {0, 10}},
                                   {IP_PATH_NODE_LINE, {10, 10}}, {IP_PATH_NODE_LINE, {10, 0}}, {IP_PATH_NODE_CLOSE, {}}});
  EXPECT_EQ(clipIsStrangeEmptyClip(path(19, twice)), 1);
  EXPECT_EQ(clipIsStrangeEmptyClip(path(19, reversed)), 0);
  EXPECT_EQ(clipIsStrangeEmptyClip(path(19, once)), 0);

  // Straightness: an L is not straight; collinear lines with a repeated point are.
  EXPECT_EQ(ipPathIsStraight(path(15, {{IP_PATH_NODE_MOVE, {0, 0}}, {IP_PATH_NODE_LINE, {0, 10}},
                                       {IP_PATH_NODE_LINE, {10, 10}}})), 0);
  EXPECT_EQ(ipPathIsStraight(path(15, {{IP_PATH_NODE_MOVE, {0, 0}}, {IP_PATH_NODE_LINE, {10, 10}},
                                       {IP_PATH_NODE_LINE, {10.05f, 10.05f}}, {IP_PATH_NODE_LINE, {20, 20}}})), 1);
  EXPECT_EQ(ipPathIsStraight(path(15, {{IP_PATH_NODE_MOVE, {0, 0}}, {IP_PATH_NODE_CURVE, {1, 1, 2, 2, 3, 3}}})), 0);

  // One box per subpath: two squares, and a circle after them.
  IPVis* two = path(5, {{IP_PATH_NODE_MOVE, {0, 0}}, {IP_PATH_NODE_LINE, {10, 0}}, {IP_PATH_NODE_LINE, {10, 10}},
                        {IP_PATH_NODE_CLOSE, {}}, {IP_PATH_NODE_MOVE, {20, 20}}, {IP_PATH_NODE_LINE, {30, 25}},
                        {IP_PATH_NODE_CLOSE, {}}, {IP_PATH_NODE_CIRCLE, {50, 50, 5}}});
  int32_t n = 0;
  KVORect* boxes = ipPathComputeBBoxes(two, &n);
  ASSERT_EQ(n, 3);
  EXPECT_FLOAT_EQ(boxes[0].right, 10);
  EXPECT_FLOAT_EQ(boxes[1].left, 20);
  EXPECT_FLOAT_EQ(boxes[1].top, 25);
  EXPECT_FLOAT_EQ(boxes[2].left, 45);
  EXPECT_FLOAT_EQ(boxes[2].top, 55);
  free(boxes);
  EXPECT_EQ(ipPathComputeBBoxes(path(5, {}), &n), nullptr);

  // Inside a rectangle, with the half-unit tolerance; a path without nodes never is.
  KVORect r{10.4f, 0, 0, 10.4f};
  EXPECT_EQ(ipPathInsideRect(&r, square(5), 0), 1);
  KVORect small{9, 0, 0, 9};
  EXPECT_EQ(ipPathInsideRect(&small, square(5), 0), 0);
  EXPECT_EQ(ipPathInsideRect(&r, path(5, {}), 0), 0);
}

// The line walk hands out every line after a move, curves end a run, and 31 stops it.
TEST_F(Paths, ForEachLine) {
  IPVis* v = path(15, {{IP_PATH_NODE_MOVE, {0, 0}}, {IP_PATH_NODE_LINE, {10, 0}}, {IP_PATH_NODE_LINE, {10, 10}},
                       {IP_PATH_NODE_CURVE, {1, 1, 2, 2, 3, 3}}, {IP_PATH_NODE_LINE, {5, 5}},
                       {IP_PATH_NODE_MOVE, {20, 20}}, {IP_PATH_NODE_LINE, {30, 20}}});
  struct Seen {
    std::vector<KVOPoint> ends;
    size_t stopAt = 100;
  } seen;
  IPPathLineTest test{[](const KVOPoint*, const KVOPoint* to, void* user) {
                        auto* s = static_cast<Seen*>(user);
                        s->ends.push_back(*to);
                        return s->ends.size() >= s->stopAt ? 31 : 0;
                      },
                      &seen};
  EXPECT_EQ(ipPathForEachLine(v, &test), 0);
  ASSERT_EQ(seen.ends.size(), 3u);  // (10,0), (10,10), then (30,20); the line after the curve is not
  EXPECT_FLOAT_EQ(seen.ends[2].x, 30);
  seen.ends.clear();
  seen.stopAt = 1;
  EXPECT_EQ(ipPathForEachLine(v, &test), 31);
  EXPECT_EQ(seen.ends.size(), 1u);
}

// Outline preview shows every path but a guide in one light colour; the real colours are
// marked by whether the path fills or strokes.
TEST_F(Paths, ColoursAsDrawn) {
  IPVis* v = square(15);
  ipColourSetRGB(&v->fill, 1, 0, 0);
  ipColourSetRGB(&v->stroke, 0, 0, 1);
  IPColour fill{}, stroke{};
  ipPathGetColours(v, &fill, &stroke, 0);
  EXPECT_FLOAT_EQ(stroke.c[2], 1);
  EXPECT_EQ(v->fill.inUse, IP_COLOUR_UNPAINTED);
  EXPECT_EQ(v->stroke.inUse, IP_COLOUR_PAINTED);
  ipSetOutlinePreview(1);
  ipPathGetColours(v, &fill, &stroke, 0);
  EXPECT_FLOAT_EQ(fill.c[0], 0.7f);
  EXPECT_FLOAT_EQ(stroke.c[2], 0.95f);
  ipPathGetColours(v, &fill, &stroke, 1);
  EXPECT_FLOAT_EQ(fill.c[0], 1);
  ipSetOutlinePreview(0);
}

// White fills and strokes are softened to a near-white grey and put back afterwards; other
// colours stay as they are.
TEST_F(Paths, SoftenWhiteAndRestore) {
  IPVis* v = square(15);
  ipColourSetCMYK(&v->fill, 0, 0, 0, 0);
  ipColourSetRGB(&v->stroke, 0.5f, 0.5f, 0.5f);
  IPColour fill{}, stroke{};
  EXPECT_EQ(ipPathSoftenWhite(page, v, &fill, &stroke), 1);
  EXPECT_EQ(v->fill.kind, IP_COLOUR_GRAY);
  EXPECT_FLOAT_EQ(v->fill.c[0], 0.996f);
  EXPECT_EQ(v->stroke.kind, IP_COLOUR_RGB);
  ipPathRestoreColours(v, &fill, &stroke);
  EXPECT_EQ(v->fill.kind, IP_COLOUR_CMYK);
  EXPECT_FLOAT_EQ(v->fill.c[3], 0);
  ipColourSetRGB(&v->fill, 1, 0, 0);
  EXPECT_EQ(ipPathSoftenWhite(page, v, nullptr, nullptr), 0);
  EXPECT_FLOAT_EQ(v->fill.c[0], 1);
}


// Queries over the paths of real pages: each subpath box and every point lie within the
// object's box (unrotated paths), a rectangle's horizontal crossing through its centre meets
// its sides, and the painted-object count agrees with the objects' own paint.
TEST_F(Paths, QueriesOnRealPages) {
  const char* files[] = {"samples/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf",
                         "samples/013-reportlab-overlay_reportlab-overlay.pdf", "samples/022-pdfkit_pdfkit.pdf"};
  for (const char* name : files) {
    std::string file = tarvotest::corpusDir() + "/" + name;
    IPDoc* doc = openPath(file);
    ASSERT_NE(doc, nullptr) << file << ": " << kvoErrorMessage();
    int32_t paths = 0;
    for (int32_t p = 0; p < ipDocGetPageCount(doc) && p < 3; p++) {
      IPPage* pg = ipDocGetPage(doc, p);
      ASSERT_NE(pg, nullptr);
      if (ipPageParse(pg)) kvoClearError();
      int32_t painted = 0;
      for (IPVis* v = ipPageGetListStart(pg); v; v = ipVisGetNextDeep(v)) {
        if (ipVisIsFilled(v) || ipVisIsStroked(v)) painted++;
        if (v->type != IP_VIS_PATH || !v->u.path.nodes || !ipMatrixIsIdentity(&v->u.path.matrix)) continue;
        paths++;
        KVORect box = ipRectNormalised(v->bbox);
        KVORect grown = box;
        kvoRectInflate(&grown, 0.01f, 0.01f);
        if (!ipPathHasCircle(v)) EXPECT_EQ(ipPathInsideRect(&grown, v, 0), 1) << name;
        int32_t n = 0;
        KVORect* boxes = ipPathComputeBBoxes(v, &n);
        for (int32_t i = 0; i < n; i++) {
          EXPECT_GE(boxes[i].left, grown.left - 0.5f) << name;
          EXPECT_LE(boxes[i].right, grown.right + 0.5f) << name;
        }
        free(boxes);
        if (ipPathIsRectangle(v) && box.right - box.left > 1 && box.top - box.bottom > 1 && !ipPathIsStroked(v, 1)) {
          KVOPoint centre{(box.left + box.right) / 2, (box.top + box.bottom) / 2}, a{}, b{};
          ASSERT_EQ(ipPathCrossLine(v, &centre, 0, 0, &a, &b), 1) << name;
          EXPECT_NEAR(a.x, box.left, 0.01) << name;
          EXPECT_NEAR(b.x, box.right, 0.01) << name;
        }
      }
      EXPECT_EQ(ipPageCountPaintedObjects(pg), painted) << name;
      ipPageRelease(pg);
    }
    EXPECT_GT(paths, 0) << name;
  }
}

}  // namespace
