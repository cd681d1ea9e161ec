// Shadings in the display list: sh paths read and written back, shadings set up in page space,
// band runs (checked against pdftoppm's own drawing of the shading), thick shaded lines made
// rectangles, triangle meshes decoded, image pixels read, and nested content read into a list
// of its own.
#include "ipd/ippattern.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "contentfixture.h"
#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "ipd/ipcontent.h"
#include "ipd/ipdoc.h"
#include "ipd/ipserialise.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipgouraud.h"
#include "ipd/ipimage.h"
#include "ipd/ipimageload.h"
#include "ipd/ipsettings.h"
#include "ipd/ipshadebands.h"

namespace {

using contenttest::ContentPage;

// Loads small pages from content and resource strings and checks what shadings, patterns and image
// samples turn into. The content becomes a linked list of objects starting at page->first, which
// the tests inspect, write back or extend. A shading is first read into an IPT2P, then given a
// matrix where one is wanted, then loaded as axial or radial, and only after that evaluated or cut
// into bands. Mesh streams are packed bit by bit here so that the decoded vertices are known
// beforehand. Where pdftoppm or qpdf is installed, the results are also compared with what those
// programs draw or read.
const char* kAxial =
    "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] "
    "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>";

// Collects the objects of one type in the order ipVisNextInOrder visits them. A null start gives
// an empty vector, which is what a page that draws nothing comes to.
std::vector<IPVis*> objects(IPVis* v, uint8_t type) {
  std::vector<IPVis*> out;
  for (; v; v = ipVisNextInOrder(v))
    if (v->type == type) out.push_back(v);
  return out;
}

TEST_F(ContentPage, ShadingFillCoversTheClipAndIsWrittenBack) {
  std::string res = std::string("<< /Shading << /Sh ") + kAxial + " >> >>";
  ASSERT_EQ(load("q 10 20 100 50 re W n 2 0 0 2 0 0 cm /Sh sh Q /Sh sh", res), 0);
  std::vector<IPVis*> paths = objects(page->first, IP_VIS_PATH);
  ASSERT_EQ(paths.size(), 3u);  // the clip, the clipped fill, the page-wide fill
  IPVis* sh = paths[1];
  EXPECT_EQ(sh->paint, IP_PATH_SHADE);
  // The clip spans x 10 to 110 and y 20 to 70, and the fill's box is that grown by 5 on every
  // side: 5 to 115 and 15 to 75. The cm comes after the clip, so its factor 2 does not enter the
  // box and is only kept in the path's matrix.
  EXPECT_NEAR(sh->bbox.left, 5, 1e-3);
  EXPECT_NEAR(sh->bbox.bottom, 15, 1e-3);
  EXPECT_NEAR(sh->bbox.right, 115, 1e-3);
  EXPECT_NEAR(sh->bbox.top, 75, 1e-3);
  EXPECT_EQ(sh->fill.kind, IP_COLOUR_SHADE);
  EXPECT_STREQ(ipNameGetStr(sh->fill.patternName), "Sh");
  EXPECT_NEAR(sh->u.path.matrix.a, 2, 1e-6);
  EXPECT_NEAR(paths[2]->bbox.right, 617, 1e-3);  // the media box grown by 5
  EXPECT_TRUE(ipVisHasPatternFill(sh));
  EXPECT_TRUE(ipPageContentComplete(page));

  std::string out = write();
  EXPECT_NE(out.find("2 0 0 2 0 0 cm\n/Sh sh"), std::string::npos) << out;
  // The written content still refers to the shading by name, so it is read again with the same
  // resources. The objects are then collected afresh from the new list.
  ASSERT_EQ(load(out, res), 0);
  paths = objects(page->first, IP_VIS_PATH);
  ASSERT_EQ(paths.size(), 3u) << out;
  EXPECT_EQ(paths[1]->paint, IP_PATH_SHADE);
  EXPECT_NEAR(paths[1]->bbox.right, 115, 1e-3);

  // A name the resources lack, or no name at all.
  for (const char* bad : {"/Nope sh", "1 sh"}) {
    // Loading still succeeds: an sh that finds no shading adds no path and does not stop the page.
    ASSERT_EQ(load(bad, res), 0);
    EXPECT_TRUE(objects(page->first, IP_VIS_PATH).empty()) << bad;
  }
}

// Set-up, geometry, domain and functions of axial and radial shadings.
TEST_F(ContentPage, ShadingsAreSetUpInPageSpace) {
  std::string res =
      std::string("<< /Shading << /A ") + kAxial +
      " /R << /ShadingType 3 /ColorSpace /DeviceGray /Coords [10 10 5 10 10 20] /Domain [2 4]"
      " /Function << /FunctionType 2 /Domain [0 10] /C0 [0] /C1 [0.1] /N 1 >> >>"
      " /Split << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function ["
      " << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"
      " << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>"
      " << /FunctionType 2 /Domain [0 1] /C0 [0.5] /C1 [0.5] /N 1 >> ] >> >> >>";
  ASSERT_EQ(load("", res), 0);
  IPObj* shadings = ipPageFindResource(page, "Shading", "A", nullptr);
  ASSERT_NE(shadings, nullptr);
  IPT2P* t = ipT2PCreate();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(ipT2PFromShading(page, shadings->u.dict, t), 0);
  // Maps x to 2x + 10 and y to 3y + 20. The axis from (0, 0) to (100, 0) therefore comes back as
  // starting at (10, 20) and ending at x = 210.
  IPMatrix m{2, 0, 0, 3, 10, 20};
  ipT2PSetMatrix(t, &m);
  ASSERT_EQ(ipT2PLoadAxial(page, shadings->u.dict, t), 0) << kvoErrorMessage();
  float s[3], e[3];
  ipT2PGetPoints(t, s, e);
  EXPECT_FLOAT_EQ(s[0], 10);
  EXPECT_FLOAT_EQ(s[1], 20);
  EXPECT_FLOAT_EQ(e[0], 210);
  EXPECT_FLOAT_EQ(ipT2PGetDomainEnd(t), 1);
  ASSERT_EQ(ipT2PEvalColour(page->parser, t, 0.25f), 0);
  // The function is linear from red to blue, so at 0.25 red has dropped to 0.75 and blue has risen
  // to 0.25.
  EXPECT_NEAR(ipT2PGetColour(t)->c[0], 0.75, 1e-5);
  EXPECT_NEAR(ipT2PGetColour(t)->c[2], 0.25, 1e-5);
  // Valid indexes end at the count less one; the count itself gives null.
  EXPECT_EQ(ipT2PGetFunction(t, ipT2PGetFunctionCount(t)), nullptr);
  free(t);

  // Radial: radii scale by |a| only; the flat colour is taken mid-domain.
  t = ipT2PCreate();
  IPDict* r = ipPageFindResource(page, "Shading", "R", nullptr)->u.dict;
  ASSERT_EQ(ipT2PFromShading(page, r, t), 0);
  ipT2PSetMatrix(t, &m);
  ASSERT_EQ(ipT2PLoadRadial(page, r, t), 0);
  ipT2PGetPoints(t, s, e);
  // The radii 5 and 20 become 10 and 40 through the factor 2. The vertical factor 3 would have
  // given 15 and 60.
  EXPECT_FLOAT_EQ(s[2], 10);
  EXPECT_FLOAT_EQ(e[2], 40);
  IPColour fill{};
  // The colour goes in as a shade and comes out as a plain grey, but it keeps its pattern name.
  fill.kind = IP_COLOUR_SHADE;
  fill.patternName = ipNameFromStr("R");
  ASSERT_EQ(ipT2PFlatColour(page, t, &fill), 0);
  EXPECT_EQ(fill.kind, IP_COLOUR_GRAY);
  // A type 2 function with N 1 gives C0 + x * (C1 - C0) without scaling x to its domain first, so
  // x = 3 gives 3 * 0.1 = 0.3.
  EXPECT_NEAR(fill.c[0], 0.3, 1e-5);  // t = 3, the middle of [2 4]
  EXPECT_STREQ(ipNameGetStr(fill.patternName), "R");
  free(t);

  // One function per component fills the components in order.
  t = ipT2PCreate();
  IPDict* split = ipPageFindResource(page, "Shading", "Split", nullptr)->u.dict;
  ASSERT_EQ(ipT2PFromShading(page, split, t), 0);
  ASSERT_EQ(ipT2PLoadAxial(page, split, t), 0);
  EXPECT_EQ(ipT2PGetFunctionCount(t), 3);
  ASSERT_EQ(ipT2PEvalColour(page->parser, t, 0.2f), 0);
  // At 0.2 the rising function gives 0.2, the falling one 0.8 and the constant one 0.5, so a wrong
  // order of the functions would show.
  EXPECT_NEAR(t->colour.c[0], 0.2, 1e-5);
  EXPECT_NEAR(t->colour.c[1], 0.8, 1e-5);
  EXPECT_NEAR(t->colour.c[2], 0.5, 1e-5);
  free(t);
}

TEST_F(ContentPage, ShadingSetUpErrors) {
  std::string fn = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
  std::string many;
  // Enough functions to go over the limit, for the last case below.
  for (int i = 0; i < 256; i++) many += fn + " ";
  // Each row spoils one thing: no type, no colour space, an unknown colour space, no coordinates,
  // three coordinates instead of four, no function, and too many functions. A missing type has a
  // code of its own, and coordinates that are too few count as missing.
  struct Case {
    std::string shading;
    int code;
  } cases[] = {
      {"<< /ColorSpace /DeviceGray /Coords [0 0 1 0] /Function " + fn + " >>", KVO_ERR_NOT_AVAILABLE},
      {"<< /ShadingType 2 /Coords [0 0 1 0] /Function " + fn + " >>", KVO_ERR_NO_SUCH_OBJECT},
      {"<< /ShadingType 2 /ColorSpace /Nowhere /Coords [0 0 1 0] /Function " + fn + " >>", KVO_ERR_NO_SUCH_OBJECT},
      {"<< /ShadingType 2 /ColorSpace /DeviceGray /Function " + fn + " >>", KVO_ERR_NO_SUCH_OBJECT},
      {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1] /Function " + fn + " >>", KVO_ERR_NO_SUCH_OBJECT},
      {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] >>", KVO_ERR_NO_SUCH_OBJECT},
      {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Function [" + many + "] >>", KVO_ERR_LIMIT},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(load("", "<< /Shading << /S " + c.shading + " >> >>"), 0);
    IPDict* d = ipPageFindResource(page, "Shading", "S", nullptr)->u.dict;
    IPT2P* t = ipT2PCreate();
    int rc = ipT2PFromShading(page, d, t);
    // Either stage may find the fault. The second runs only if the first passed, so rc holds the
    // first failure.
    if (!rc) rc = ipT2PLoadAxial(page, d, t);
    EXPECT_EQ(rc, c.code) << c.shading.substr(0, 80) << ": " << kvoErrorMessage();
    free(t);
  }
}

// The band runs of one shading over an area: how many bands, where, and in which colours.
struct Bands {
  // The vectors run in parallel and follow the display list, not the order in which the bands were
  // made.
  std::vector<IPVis*> list;
  std::vector<float> left, right, top, bottom, red;
};

Bands bandsAfter(IPVis* anchor) {
  Bands b;
  // Takes everything after the anchor up to the end of the list, so the anchor has to be the last
  // object on the page before the bands are added.
  for (IPVis* v = anchor->next; v; v = v->next) {
    b.list.push_back(v);
    b.left.push_back(v->bbox.left);
    b.right.push_back(v->bbox.right);
    b.top.push_back(v->bbox.top);
    b.bottom.push_back(v->bbox.bottom);
    // A stroked line carries its colour in the stroke. Filled bands, and the quad that is both
    // filled and stroked, are read from the fill.
    b.red.push_back(v->paint == IP_PATH_STROKE ? v->stroke.c[0] : v->fill.c[0]);
  }
  return b;
}

class ShadeBands : public ContentPage {
 protected:
  // The fixture owns t and frees it in TearDown. painted belongs to the page and must not be freed
  // here.
  IPT2P* t = nullptr;
  IPVis* painted = nullptr;
  void TearDown() override {
    free(t);
    // The setting lives outside the fixture, so it is put back before another test can meet it.
    ipSetCoarseCurves(0);
    ContentPage::TearDown();
  }
  // An axial red-to-blue shading between the points and the filled object it paints.
  void setUp(float x0, float y0, float x1, float y1) {
    // Unlike gtest's own SetUp, this is called from the test body, because each test chooses its
    // own axis.
    char coords[128];
    snprintf(coords, sizeof coords, "[%g %g %g %g]", x0, y0, x1, y1);
    std::string sh = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords " + std::string(coords) +
                     " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>";
    ASSERT_EQ(load("0 0 100 50 re f", "<< /Shading << /S " + sh + " >> >>"), 0);
    painted = page->first;
    t = ipT2PCreate();
    IPDict* d = ipPageFindResource(page, "Shading", "S", nullptr)->u.dict;
    ASSERT_EQ(ipT2PFromShading(page, d, t), 0);
    // With the identity matrix the points handed to setUp are page coordinates as they stand.
    ipMatrixSetIdentity(&t->matrix);
    ASSERT_EQ(ipT2PLoadAxial(page, d, t), 0);
  }
};

TEST_F(ShadeBands, VerticalBandsRunAcrossTheAxis) {
  setUp(0, 0, 100, 0);
  // KVORect lists top, left, bottom, right, so this is 100 wide and 50 high.
  KVORect area{50, 0, 0, 100};
  IPColour current{};
  ASSERT_EQ(ipShadeBandsVertical(page, t, painted, &current, &area, painted, 0), 0);
  Bands b = bandsAfter(painted);
  ASSERT_EQ(b.list.size(), 40u);
  // The band made last stands first after the anchor: the first band is the list's last.
  EXPECT_NEAR(b.left.back(), 0, 1e-3);
  // The axis of 100 is cut into 40 bands of 2.5. Each edge checked here lies 4 further out, giving
  // 6.5 on the right and 54 at the top.
  EXPECT_NEAR(b.right.back(), 2.5f + 4, 1e-3);
  EXPECT_NEAR(b.top.back(), 54, 1e-3);
  // Band k stands at index 39 - k. Band 10, for example, is at index 29 and has red 1 - 10/40 =
  // 0.75.
  for (int k = 0; k < 40; k++) EXPECT_NEAR(b.red[39 - k], 1 - k / 40.0f, 1e-4) << k;
  EXPECT_NEAR(painted->fill.c[0], 1, 1e-5);  // the first band's colour
  EXPECT_NEAR(current.c[0], 1, 1e-5);

  // Written over in place: no new objects, the same colours.
  ASSERT_EQ(ipShadeBandsVertical(page, t, painted, &current, &area, b.list.back()->next, 1), 0);
  EXPECT_EQ(bandsAfter(painted).list.size(), 40u);
}

TEST_F(ShadeBands, AStartLeftOfTheAreaWidensIt) {
  setUp(-20, 0, 100, 0);
  KVORect area{50, 0, 0, 100};
  ASSERT_EQ(ipShadeBandsVertical(page, t, painted, nullptr, &area, painted, 0), 0);
  // The caller's rectangle is changed: its left edge moves from 0 to the axis start at -20. A
  // caller that needs the old area has to keep a copy.
  EXPECT_FLOAT_EQ(area.left, -20);
  EXPECT_NEAR(bandsAfter(painted).left.back(), -20, 1e-3);
}

TEST_F(ShadeBands, HorizontalBandsStartAtTheTop) {
  setUp(0, 0, 0, 100);
  KVORect area{100, 0, 0, 50};
  ASSERT_EQ(ipShadeBandsHorizontal(page, t, painted, nullptr, &area, painted, 0), 0);
  Bands b = bandsAfter(painted);
  ASSERT_EQ(b.list.size(), 40u);
  EXPECT_NEAR(b.top.back(), 104, 1e-3);  // the first band: the area's top, pushed out by 4
  EXPECT_NEAR(b.red.back(), 0, 1e-5);    // colour at t1
  // The front of the list is the band made last. Its lower edge stays on the area's bottom, while
  // the first band was pushed out at the top.
  EXPECT_NEAR(b.bottom.front(), 0, 1e-3);
}

TEST_F(ShadeBands, DiagonalAxisMakesLinesAndAClosingQuad) {
  setUp(0, 0, 100, 100);
  KVORect area{100, 0, 0, 100};
  ASSERT_EQ(ipShadeBandsDiagonal(page, t, painted, nullptr, &area, painted, 0), 0);
  Bands b = bandsAfter(painted);
  // Forty stroked lines and the one quad that closes the run.
  ASSERT_EQ(b.list.size(), 41u);
  int lines = 0, quads = 0;
  for (IPVis* v : b.list) {
    if (v->paint == IP_PATH_STROKE) lines++;
    if (v->paint == IP_PATH_FILL_STROKE) quads++;
  }
  EXPECT_EQ(lines, 40);
  EXPECT_EQ(quads, 1);
  // First made: the end point's band in the colour at t1; last: the quad at t0.
  EXPECT_NEAR(b.red.back(), 0, 1e-5);
  EXPECT_NEAR(b.red.front(), 1, 1e-5);
  // The axis is 141.42 long, so one of 40 steps is 3.536, and the line is drawn 2 wider, at about
  // 5.536.
  EXPECT_NEAR(b.list.back()->lineWidth, std::sqrt(2.0f) * 100 / 40 + 2, 1e-3);
}

TEST_F(ShadeBands, ManyShadedObjectsMakeCoarseBands) {
  std::string res = std::string("<< /Shading << /S ") + kAxial + " >> >>";
  // The two counts lie on either side of the threshold: 100 shaded objects still get 40 bands, 101
  // get 5.
  for (int n : {100, 101}) {
    std::string content;
    for (int i = 0; i < n; i++) content += "/S sh ";
    ASSERT_EQ(load(content, res), 0);
    EXPECT_EQ(ipShadeBandCount(), n > 100 ? 5 : 40) << n;
  }
}

// The colour each vertical band is painted in matches what pdftoppm draws at the band's
// leading edge (the shading's own rendering by another program).
// Device, Separation (tints through their transform) and Indexed shadings: each band's colour
// is the pixel pdftoppm draws at the band's leading edge.
TEST_F(ShadeBands, BandColoursMatchPdftoppmAtTheirLeadingEdge) {
  if (system("command -v pdftoppm >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftoppm not installed";
  setUp(0, 0, 200, 0);
  const char* spaces[] = {
      "/DeviceRGB /Coords [0 0 200 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0.5 0] /C1 [0 0.2 1] /N 1 >>",
      "[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0.2 0.6 0.1] /N 1 >>]"
      " /Coords [0 0 200 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>",
      "[/DeviceN [/Spot] /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0.5 1] /N 1 >>]"
      " /Coords [0 0 200 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [0.9] /C1 [0.1] /N 1 >>",
      "[/Indexed /DeviceRGB 1 <FF000000FF00>] /Coords [0 0 200 0]"
      " /Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>",
  };
  for (const char* space : spaces) {
    SCOPED_TRACE(space);
    std::string ppm = dir.file("out");
    // At 72 dots per inch a pixel is one page unit, and rows 782 to 791 are the lowest ten of a
    // page 792 high. The command reads t.pdf, so it is only run once load has put the new page
    // there.
    std::string cmd = "timeout 60 pdftoppm -r 72 -singlefile -x 0 -y 782 -W 200 -H 10 " + dir.file("t.pdf") + " " + ppm;
    // The page as drawn: the shading over the whole page width.
    ASSERT_EQ(load("/S sh", std::string("<< /Shading << /S << /ShadingType 2 /ColorSpace ") + space + " >> >> >>"),
              0);
    ASSERT_EQ(system(cmd.c_str()), 0);
    std::ifstream in(ppm + ".ppm", std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    // Takes the single whitespace byte between the header and the pixels. Left in place, it would
    // shift every colour value by one byte.
    in.get();
    ASSERT_EQ(magic, "P6");
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 3);
    in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    ASSERT_TRUE(in.good());
    IPDict* d = ipPageFindResource(page, "Shading", "S", nullptr)->u.dict;
    // TearDown frees only the last t, so the previous one has to go before it is replaced.
    free(t);
    t = ipT2PCreate();
    ASSERT_EQ(ipT2PFromShading(page, d, t), 0) << kvoErrorMessage();
    ipMatrixSetIdentity(&t->matrix);
    ASSERT_EQ(ipT2PLoadAxial(page, d, t), 0);
    painted = page->first;
    KVORect area{792, 0, 0, 612};
    ASSERT_EQ(ipShadeBandsVertical(page, t, painted, nullptr, &area, painted, 0), 0);
    Bands b = bandsAfter(painted);
    ASSERT_EQ(b.list.size(), 40u);
    int row = 5;  // page y 5
    // The bands at both ends of the list are left out of the comparison.
    for (size_t i = 1; i + 1 < b.list.size(); i++) {
      // The first whole pixel at or to the right of the band's left edge. It has to fall inside
      // the 200 pixels drawn, though the area is 612 wide.
      int x = static_cast<int>(std::ceil(b.left[i]));
      ASSERT_LT(x, w);
      // Three bytes a pixel, row after row: x = 190 in row 5 starts at (5 * 200 + 190) * 3 = 3570.
      const unsigned char* px = &pixels[(static_cast<size_t>(row) * w + x) * 3];
      float rgb[3];
      // The fill may be a tint or a palette index, so it is turned into RGB before it is compared.
      // The tolerance is 4 levels out of 255.
      ASSERT_EQ(ipColourGetRGB(page, &b.list[i]->fill, rgb), 0);
      for (int k = 0; k < 3; k++) EXPECT_NEAR(rgb[k] * 255, px[k], 4.0) << "band at " << b.left[i] << " component " << k;
    }
  }
}

TEST_F(ContentPage, ThickShadedLinesBecomeRectangles) {
  // A width of 10 reaches 5 to each side of the line. Cap 0 keeps the ends at 0 and 100, and cap 2
  // adds half the width, giving -5 and 105. The vertical line of width 4 at x = 20 covers 18 to
  // 22. A round cap, a slanting line and a path that is not stroked are refused.
  struct Case {
    const char* content;
    int converted;
    KVORect box;  // top, left, bottom, right
  } cases[] = {
      {"10 w 0 J 0 0 m 100 0 l S", 1, {5, 0, -5, 100}},
      {"10 w 2 J 0 0 m 100 0 l S", 1, {5, -5, -5, 105}},
      {"10 w 1 J 0 0 m 100 0 l S", 0, {}},
      {"4 w 0 J 20 10 m 20 60 l S", 1, {60, 18, 10, 22}},
      {"10 w 0 J 0 0 m 100 10 l S", 0, {}},
      {"10 w 0 J 0 0 m 100 0 l f", 0, {}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(load(c.content), 0);
    IPVis* line = page->first;
    ASSERT_NE(line, nullptr);
    IPVis* rect = nullptr;
    EXPECT_EQ(ipPathStrokeToRect(page, line, &rect), c.converted) << c.content;
    if (!c.converted) {
      // A refusal leaves the line in its place at the head of the list; a conversion puts the
      // rectangle there instead.
      EXPECT_EQ(page->first, line);
      continue;
    }
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(page->first, rect) << c.content;
    EXPECT_TRUE(ipPathIsFilled(rect));
    EXPECT_NEAR(rect->bbox.top, c.box.top, 1e-3) << c.content;
    EXPECT_NEAR(rect->bbox.left, c.box.left, 1e-3) << c.content;
    EXPECT_NEAR(rect->bbox.bottom, c.box.bottom, 1e-3) << c.content;
    EXPECT_NEAR(rect->bbox.right, c.box.right, 1e-3) << c.content;
  }
}

// A triangle mesh stream: flag, x, y and colour values packed big-endian.
struct Packer {
  std::string bytes;
  // acc gathers the bits of the byte being built and have counts them. have stays between 0 and 7
  // from one call to the next, because the eighth bit writes the byte out and clears both.
  uint64_t acc = 0;
  int have = 0;
  void put(uint32_t v, int bits) {
    // The highest bit goes first, and a value may cross a byte boundary. For example, put(5, 4)
    // followed by align() gives the one byte 0x50.
    for (int i = bits - 1; i >= 0; i--) {
      acc = acc << 1 | ((v >> i) & 1);
      if (++have == 8) bytes += static_cast<char>(acc & 0xFF), have = 0, acc = 0;
    }
  }
  // Fills up with zero bits and adds nothing when the last byte is already full.
  void align() {
    while (have) put(0, 1);
  }
};

TEST_F(ContentPage, TriangleMeshesAreDecoded) {
  struct Case {
    int flagBits, coordBits, compBits;
    bool function;
  } cases[] = {{8, 16, 8, false}, {2, 12, 4, false}, {8, 32, 16, false}, {1, 8, 12, true}, {4, 24, 1, false}};
  for (const Case& c : cases) {
    Packer p;
    // Shifting a 32-bit value by 32 is undefined in C++, so the largest 32-bit coordinate is
    // written out.
    uint32_t coordMax = c.coordBits == 32 ? 0xFFFFFFFFu : (1u << c.coordBits) - 1;
    uint32_t compMax = (1u << c.compBits) - 1;
    // Through the Decode ranges, zero and the maximum become 0 and 612 across and 0 and 792 up, so
    // the vertices fall on page corners.
    uint32_t verts[3][2] = {{0, 0}, {coordMax, 0}, {coordMax, coordMax}};
    for (int i = 0; i < 3; i++) {
      // Flag 0 starts a new triangle. The other two vertices carry 1, the largest flag that fits
      // the one-bit case.
      p.put(static_cast<uint32_t>(i ? 1 : 0), c.flagBits);
      p.put(verts[i][0], c.coordBits);
      p.put(verts[i][1], c.coordBits);
      // Vertex i gets component i at full value and the others at zero: red, green, blue. With a
      // function there is a single parameter, which is full only for the first vertex.
      for (int k = 0; k < (c.function ? 1 : 3); k++) p.put(k == i % 3 ? compMax : 0, c.compBits);
      // Each vertex starts on a byte boundary. With 2 flag bits, two 12-bit coordinates and three
      // 4-bit components it takes 38 bits and is padded to 40.
      p.align();
    }
    std::string dict = "<< /ShadingType 4 /ColorSpace /DeviceRGB /BitsPerCoordinate " + std::to_string(c.coordBits) +
                       " /BitsPerComponent " + std::to_string(c.compBits) + " /BitsPerFlag " +
                       std::to_string(c.flagBits) +
                       (c.function ? " /Decode [0 612 0 792 0 1] /Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] "
                                     "/C1 [1 0.5 0.25] /N 1 >> >>"
                                   : " /Decode [0 612 0 792 0 1 0 1 0 1] >>");
    for (int cut = 0; cut < 2; cut++) {
      // Without its last byte the third vertex is incomplete. Setup must still pass, and the load
      // must report a read error instead of giving two vertices.
      std::string data = cut ? p.bytes.substr(0, p.bytes.size() - 1) : p.bytes;
      ASSERT_EQ(load("", "<< /Shading << /M 5 0 R >> >>", {{dict, data}}), 0);
      IPObj* v = ipPageFindResource(page, "Shading", "M", nullptr);
      ASSERT_TRUE(v && v->type == IP_STREAM);
      IPColour shading{};
      shading.patternStream = v->u.stream;
      shading.patternDict = ipStreamGetDict(v->u.stream);
      GouraudShade* g = gouraudShadeCreate();
      ASSERT_EQ(ipGouraudSetup(page, g, &shading), 0) << kvoErrorMessage();
      int rc = ipGouraudLoad(g, &shading);
      if (cut) {
        EXPECT_EQ(rc, KVO_ERR_READ) << c.coordBits;
        ipGouraudFree(g);
        continue;
      }
      ASSERT_EQ(rc, 0) << kvoErrorMessage();
      ASSERT_EQ(ipGouraudGetVertexCount(g), 3) << c.coordBits;
      int32_t flag;
      KVOPoint pt;
      IPColour col;
      ASSERT_EQ(ipGouraudGetVertex(g, 2, &flag, &pt, &col), 0);
      EXPECT_EQ(flag, 1);
      EXPECT_NEAR(pt.x, 612, 1e-2);
      EXPECT_NEAR(pt.y, 792, 1e-2);
      ASSERT_EQ(ipGouraudGetVertex(g, 1, &flag, &pt, &col), 0);
      if (c.function) {
        EXPECT_NEAR(col.c[1], 0, 1e-5);  // parameter 0 through the function
        // The first vertex has parameter 1, which the function turns into its end colour, with 0.5
        // and 0.25 in the second and third components.
        ASSERT_EQ(ipGouraudGetVertex(g, 0, &flag, &pt, &col), 0);
        EXPECT_NEAR(col.c[1], 0.5, 1e-4);
        EXPECT_NEAR(col.c[2], 0.25, 1e-4);
      } else {
        EXPECT_NEAR(col.c[0], 0, 1e-5);
        EXPECT_NEAR(col.c[1], 1, 1e-5);
      }
      EXPECT_EQ(ipGouraudGetVertex(g, 3, &flag, &pt, &col), KVO_ERR_RANGE);
      ipGouraudFree(g);
    }
  }
}

TEST(ImageData, PixelColours) {
  // Samples are read from the high bits down, and each row starts on a new byte. In 0xF8 the two
  // 4-bit pixels are 15 and 8, giving 1 and 8/15. In 0x1B the 2-bit pixels are 0, 1, 2, 3, and the
  // third reads as 0.66.
  struct Case {
    uint8_t kind, count, bits;
    std::vector<uint8_t> data;
    int x, y, width;
    float decode0;
    std::vector<float> want;
  } cases[] = {
      {IP_COLOUR_GRAY, 1, 4, {0xF8}, 0, 0, 2, -1, {1.0f}},
      {IP_COLOUR_GRAY, 1, 4, {0xF8}, 1, 0, 2, -1, {8 / 15.0f}},
      {IP_COLOUR_RGB, 3, 4, {0x12, 0x3F}, 0, 0, 1, -1, {1 / 15.0f, 2 / 15.0f, 3 / 15.0f}},
      {IP_COLOUR_RGB, 3, 8, {0, 0, 0, 255, 128, 0}, 1, 0, 2, -1, {1.0f, 128 / 255.0f, 0}},
      {IP_COLOUR_GRAY, 1, 16, {0x00, 0x00, 0x80, 0x00}, 1, 0, 2, -1, {32768 / 65535.0f}},
      {IP_COLOUR_GRAY, 1, 2, {0x1B}, 2, 0, 4, -1, {0.66f}},
      {IP_COLOUR_GRAY, 1, 1, {0x00, 0x40}, 1, 1, 8, -1, {1.0f}},  // second row, second pixel
      {IP_COLOUR_INDEXED, 1, 2, {0x20}, 1, 0, 4, 0, {2}},
      {IP_COLOUR_INDEXED, 1, 2, {0x20}, 1, 0, 4, 1, {1}},
      {IP_COLOUR_INDEXED, 1, 4, {0x5A}, 1, 0, 2, -1, {10}},
      {IP_COLOUR_INDEXED, 1, 1, {0x80}, 0, 0, 8, 1, {0}},
  };
  for (const Case& c : cases) {
    IPImageData d{};
    d.bitsPerComponent = c.bits;
    d.colour.kind = c.kind;
    d.colour.count = c.count;
    // For an indexed image a first decode value of 1 reverses the index. The second pixel of 0x20
    // is 2, which stays 2 with decode 0 and becomes 3 - 2 = 1 with decode 1. Indexes are not
    // scaled to the range 0 to 1.
    d.decode[0] = c.decode0;
    std::vector<uint8_t> bytes = c.data;
    // The image data only points into bytes, so the vector has to live as long as d is used.
    d.data = bytes.data();
    d.length = static_cast<uint32_t>(bytes.size());
    IPColour out{};
    ASSERT_EQ(ipImageDataGetPixelColour(&d, &out, c.x, c.y, c.width), 0);
    for (size_t k = 0; k < c.want.size(); k++)
      EXPECT_NEAR(out.c[k], c.want[k], 1e-5) << int(c.bits) << " bits, pixel " << c.x << "," << c.y;
    // Beyond the data: an error, never a read past it.
    EXPECT_EQ(ipImageDataGetPixelColour(&d, &out, c.x, c.y + 4, c.width), KVO_ERR_RANGE);
  }
}

TEST_F(ContentPage, NestedContentGoesIntoAListOfItsOwn) {
  ASSERT_EQ(load("q 1 0 0 1 5 5 cm 0 0 m 10 10 l S", "<< >>",
                 {{"<< /Type /Pattern /PatternType 1 /BBox [0 0 10 10] >>", "0 0 5 5 re f 1 1 m 2 2 l S"},
                  {"<< >>", ""}}),
            0);
  // Parsing the nested stream works on this same page, so the list ends, the arena, the graphics
  // state and both stack depths are noted here and must be the same afterwards.
  IPVis* first = page->first;
  IPVis* last = page->last;
  KVOChain* arena = page->objectArena;
  IPGState before = page->gstate;
  int32_t depth = page->gstateDepth, forms = page->formTop;
  // The extra objects handed to load are numbered from 5, so the cell is object 5 and the empty
  // stream object 6.
  IPStream* cell = ipDocGetObj(doc, ipRefPack(5, 0))->u.stream;
  // The new objects are allocated from this chain and not from the page's arena. They are gone
  // once it is freed at the end of the test.
  KVOChain* scratch = kvoChainCreate(4096);
  IPMatrix m{2, 0, 0, 2, 100, 100};
  IPVis* made = ipParseStreamToList(page, cell, scratch, &m, nullptr);
  ASSERT_NE(made, nullptr) << kvoErrorMessage();
  EXPECT_EQ(made->prev, nullptr);
  ASSERT_NE(made->next, nullptr);
  EXPECT_TRUE(kvoChainContains(scratch, made));
  EXPECT_NEAR(made->bbox.left, 100, 1e-3);  // under the given matrix
  // The rectangle's top edge 5 becomes 2 * 5 + 100 = 110. The page's own shift by 5, still in
  // force because its q is never closed, does not enter.
  EXPECT_NEAR(made->bbox.top, 110, 1e-3);
  EXPECT_EQ(page->first, first);
  EXPECT_EQ(page->last, last);
  EXPECT_EQ(page->objectArena, arena);
  EXPECT_EQ(page->gstateDepth, depth);
  EXPECT_EQ(page->formTop, forms);
  EXPECT_EQ(memcmp(&page->gstate.ctm, &before.ctm, sizeof before.ctm), 0);
  // An empty stream gives nothing; a full form stack refuses.
  EXPECT_EQ(ipParseStreamToList(page, ipDocGetObj(doc, ipRefPack(6, 0))->u.stream, scratch, &m, nullptr), nullptr);
  // Imitates a form stack with no room left, without nesting any forms. The true depth is put back
  // straight afterwards.
  page->formTop = IP_PAGE_FORM_STACK - 1;
  EXPECT_EQ(ipParseStreamToList(page, cell, scratch, &m, nullptr), nullptr);
  page->formTop = forms;
  kvoChainFree(scratch);
}

// A moved object's tiling pattern moves through a copy; whoever else uses the pattern keeps it.
TEST_F(ContentPage, TilingPatternFollowsItsObjectThroughACopy) {
  ASSERT_EQ(load("0 0 10 10 re f", "<< /Pattern << /P 5 0 R /S 6 0 R >> >>",
                 {{"<< /Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 4 4] /XStep 4 /YStep 4 "
                   "/Matrix [1 0 0 1 0 0] /Resources << >> >>",
                   "0 0 2 2 re f"},
                  {"<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] "
                   "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >>",
                   ""}}),
            0);
  IPStream* cell = ipDocGetObj(doc, ipRefPack(5, 0))->u.stream;
  IPColour c{};
  c.kind = IP_COLOUR_PATTERN;
  c.patternStream = cell;
  c.patternDict = ipStreamGetDict(cell);
  c.patternName = ipNameFromStr("P");
  IPMatrix move{1, 0, 0, 1, 10, 20};
  // Puts the copy into c itself. The name is cleared because P still stands for the original
  // pattern in the page's resources.
  ASSERT_EQ(ipPatternTransform(&c, &move), 0) << kvoErrorMessage();
  ASSERT_NE(c.patternStream, cell);
  EXPECT_EQ(c.patternName, nullptr);
  IPMatrix now, before;
  // The shift by (10, 20) must appear in the copy's matrix only. The original is read as well,
  // since a shared array would have moved both.
  ASSERT_EQ(ipArrayGetMatrix(&now, ipDictGet(c.patternDict, "Matrix", IP_ARRAY)->u.array), 0);
  ASSERT_EQ(ipArrayGetMatrix(&before, ipDictGet(ipStreamGetDict(cell), "Matrix", IP_ARRAY)->u.array), 0);
  EXPECT_FLOAT_EQ(now.e, 10);
  EXPECT_FLOAT_EQ(now.f, 20);
  EXPECT_FLOAT_EQ(before.e, 0);
  EXPECT_NE(ipStreamGetRef(c.patternStream), ipStreamGetRef(cell));
  // The copy's cell is the original's.
  ASSERT_EQ(ipStreamReset(c.patternStream), 0);
  char data[32] = {0};
  // The cell is 12 characters long. Reading at most one byte less than the zeroed buffer holds
  // keeps the text terminated for the comparison.
  EXPECT_EQ(ipStreamRead(c.patternStream, data, sizeof data - 1), 12);
  EXPECT_STREQ(data, "0 0 2 2 re f");
  ipStreamCloseFeeds(c.patternStream);
  // A shading pattern is left alone.
  IPColour s{};
  s.kind = IP_COLOUR_PATTERN;
  s.patternDict = ipDocGetObj(doc, ipRefPack(6, 0))->u.stream->dict;
  IPDict* was = s.patternDict;
  ASSERT_EQ(ipPatternTransform(&s, &move), 0);
  EXPECT_EQ(s.patternDict, was);
  // Written with the colour, the copy gets a name of the page's resources.
  page->first->fill = c;
  std::string out = write();
  EXPECT_NE(out.find("/Pattern cs"), std::string::npos) << out;
  EXPECT_EQ(out.find("/P scn"), std::string::npos) << out;
  // Saved, the copy is a pattern of the page with its cell, as qpdf reads it.
  if (system("command -v qpdf >/dev/null 2>&1") != 0) return;
  // The fill was assigned straight into the object, so the page is marked as changed by hand
  // before saving.
  ipPageSetModified(page);
  std::string saved = dir.file("moved.pdf");
  ASSERT_EQ(ipDocSave(saved.c_str(), doc, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  std::string check = "timeout 60 qpdf --check " + saved + " >/dev/null 2>&1";
  EXPECT_EQ(system(check.c_str()), 0);
  // qpdf's qdf form writes streams uncompressed, so grep can count the lines that hold the cell's
  // text. The page's own rectangle is 10 by 10 and does not match.
  std::string cells = "timeout 60 qpdf --show-pages --with-images " + saved + " >/dev/null 2>&1 && timeout 60 qpdf --qdf "
                      "--object-streams=disable " + saved + " - | grep -a -c '0 0 2 2 re f' > " + dir.file("n.txt");
  ASSERT_EQ(system(cells.c_str()), 0);
  std::ifstream n(dir.file("n.txt"));
  int count = 0;
  n >> count;
  EXPECT_EQ(count, 2);  // the pattern and its moved copy
}

}  // namespace
