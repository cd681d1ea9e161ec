// Display-list object services on objects read from content: private attributes through
// derived dictionaries, white colours and colour conversion into a present space, object
// angles, soft masks from the ExtGState stack, clip queries and visible areas; and the
// object queries over the sample files of the corpus, against pdfimages where it can say.
#include "ipd/ipvisual.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "contentfixture.h"
#include "ipd/ipfdict.h"
#include "ipd/ipgstate.h"
#include "ipd/ipfobject.h"
#include "ipd/ippath.h"
#include "ipd/ipsettings.h"
#include "support/testsupport.h"

namespace {

using contenttest::ContentPage;
using doctest::DocTest;

std::vector<IPVis*> drawn(IPPage* page) {
  std::vector<IPVis*> out;
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) out.push_back(v);
  return out;
}

TEST_F(ContentPage, AttributesOfSharedDictionariesAreDerivedBeforeAChange) {
  ASSERT_EQ(load("0 0 9 9 re f 10 0 9 9 re f"), 0);
  IPVis* a = page->first;
  IPVis* b = a->next;
  EXPECT_EQ(ipVisGetAttrInt(a, "Width", 5), 5);
  ASSERT_EQ(ipVisSetAttrInt(doc, a, "Width", 7), 0);
  EXPECT_EQ(ipVisGetAttrInt(a, "Width", 5), 7);
  ASSERT_NE(ipVisGetAttributes(a), nullptr);
  // Two objects share a dictionary that has no Parent: changing one leaves the other.
  IPDict* shared = ipDictCreate(doc);
  IPObj v;
  ASSERT_EQ(ipDictPut(shared, ipNameFromStr("Width"), ipObjSetInt(1, &v)), 0);
  ipObjSetDict(shared, &a->attributes);
  ipObjSetDict(shared, &b->attributes);
  ASSERT_EQ(ipVisSetAttrInt(doc, a, "Width", 2), 0);
  EXPECT_EQ(ipVisGetAttrInt(a, "Width", 0), 2);
  EXPECT_EQ(ipVisGetAttrInt(b, "Width", 0), 1);
  EXPECT_NE(a->attributes.u.dict, shared);
  // Values the derived dictionary does not hold come through its Parent.
  ASSERT_EQ(ipDictPut(shared, ipNameFromStr("Height"), ipObjSetInt(4, &v)), 0);
  EXPECT_EQ(ipVisGetAttrInt(a, "Height", 0), 4);
  // An equal value changes nothing, a second change stays in the derived dictionary.
  IPDict* derived = a->attributes.u.dict;
  ASSERT_EQ(ipVisSetAttrInt(doc, a, "Width", 2), 0);
  ASSERT_EQ(ipVisSetAttrInt(doc, a, "Width", 3), 0);
  EXPECT_EQ(a->attributes.u.dict, derived);
  // Offsets are reals; a non-number gives the default.
  ASSERT_EQ(ipVisSetOffset(doc, b, 2.5f), 0);
  EXPECT_FLOAT_EQ(ipVisGetOffset(b, 0), 2.5f);
  ASSERT_EQ(ipVisSetAttr(doc, b, "Offset", ipObjSetName("x", &v)), 0);
  EXPECT_FLOAT_EQ(ipVisGetOffset(b, -1), -1);
  EXPECT_EQ(ipVisGetAttrInt(nullptr, "Width", 9), 9);
}

TEST(VisualColours, WhiteColoursAndConversionIntoThePresentSpace) {
  tarvotest::GlobalScope scope;
  struct Case {
    uint8_t kind;
    std::vector<float> c;
    bool white;
  } cases[] = {
      {IP_COLOUR_GRAY, {1}, true},           {IP_COLOUR_GRAY, {0.999f}, false},
      {IP_COLOUR_RGB, {1, 1, 0.9996f}, true}, {IP_COLOUR_RGB, {1, 1, 0.99f}, false},
      {IP_COLOUR_CMYK, {0, 0, 0, 0.0004f}, true}, {IP_COLOUR_CMYK, {0, 0, 0, 0.1f}, false},
      {IP_COLOUR_CALRGB, {1, 1, 1}, true},   {IP_COLOUR_LAB, {1, 0.5f, 0.5f}, false},
      {IP_COLOUR_PATTERN, {}, false},
  };
  for (const Case& k : cases) {
    IPColour c{};
    c.kind = k.kind;
    c.count = static_cast<uint8_t>(k.c.size());
    for (size_t i = 0; i < k.c.size(); i++) c.c[i] = k.c[i];
    EXPECT_EQ(ipColourIsWhite(nullptr, &c) != 0, k.white) << int(k.kind) << " " << (k.c.empty() ? 0 : k.c[0]);
  }
  // A separation without a tint transform takes its base colour's values.
  IPColour base{}, sep{};
  ipColourSetCMYK(&base, 0, 0, 0, 0);
  sep.kind = IP_COLOUR_SEPARATION;
  sep.count = 1;
  sep.c[0] = 1;
  sep.base = &base;
  EXPECT_TRUE(ipColourIsWhite(nullptr, &sep));
  sep.base = nullptr;
  EXPECT_FALSE(ipColourIsWhite(nullptr, &sep));

  // Red into a CMYK fill stays CMYK; into a gray fill it follows an RGB reference.
  IPColour red, out{}, ref{};
  ipColourSetRGB(&red, 1, 0, 0);
  ipColourSetCMYK(&out, 0, 0, 0, 1);
  ipColourConvertLike(nullptr, &out, &red, nullptr);
  EXPECT_EQ(out.kind, IP_COLOUR_CMYK);
  EXPECT_NEAR(out.c[1], 1, 1e-3);
  EXPECT_NEAR(out.c[3], 0, 1e-3);
  ipColourSetGray(&out, 0);
  ipColourSetRGB(&ref, 0, 0, 1);
  ipColourConvertLike(nullptr, &out, &red, &ref);
  EXPECT_EQ(out.kind, IP_COLOUR_RGB);
  EXPECT_EQ(out.count, 3);
  EXPECT_NEAR(out.c[0], 1, 1e-3);
  // Without a kind of its own or a reference, out becomes the colour.
  IPColour none{};
  ipColourConvertLike(nullptr, &none, &red, nullptr);
  EXPECT_EQ(none.kind, IP_COLOUR_RGB);
}

TEST_F(ContentPage, AnglesOfLinesAndTexts) {
  struct Case {
    double degrees, want;
  } cases[] = {{0, 0}, {45, 45}, {90.005, 0}, {89.995, 89.995}, {-0.005, 0}, {135, 135}};
  std::string content;
  for (const Case& c : cases) {
    double r = c.degrees * M_PI / 180;
    std::ostringstream s;
    s.precision(10);
    s << "100 100 m " << 100 + 100 * std::cos(r) << " " << 100 + 100 * std::sin(r) << " l S ";
    content += s.str();
  }
  content += "BT /F1 12 Tf 0 1 -1 0 50 50 Tm (x) Tj ET";
  ASSERT_EQ(load(content, "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"), 0);
  std::vector<IPVis*> v = drawn(page);
  ASSERT_EQ(v.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); i++) EXPECT_NEAR(ipVisGetAngle(v[i]), cases[i].want, 2e-3) << cases[i].degrees;
  EXPECT_NEAR(ipVisGetAngle(v.back()), 90, 1e-3);
  EXPECT_EQ(ipVisGetAngle(nullptr), 0);
}

TEST_F(ContentPage, SoftMasksComeFromTheInnermostStateThatNamesOne) {
  const char* res =
      "<< /ExtGState << /Mask << /SMask << /S /Luminosity /G 5 0 R >> >> /None << /SMask /None >>"
      " /Other << /ca 0.5 >> >> >>";
  ASSERT_EQ(load("/Mask gs 0 0 9 9 re f /Other gs 0 0 9 9 re f /None gs 0 0 9 9 re f", res,
                 {{"<< /Type /XObject /Subtype /Form /BBox [0 0 9 9] >>", "0 g 0 0 9 9 re f"}}),
            0);
  std::vector<IPVis*> v = drawn(page);
  ASSERT_EQ(v.size(), 3u);
  const IPObj* m = ipVisGetSoftMask(v[0]);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->type, IP_DICT);
  EXPECT_EQ(ipVisGetSoftMask(v[1]), m);  // from the outer state
  EXPECT_EQ(ipVisGetSoftMask(v[2]), nullptr);  // /None ends the search
  ipSetOutlinePreview(1);
  EXPECT_EQ(ipVisGetSoftMask(v[0]), nullptr);
  ipSetOutlinePreview(0);
  EXPECT_FLOAT_EQ(ipVisComputeTransparency(v[1]), 0.5f);
  EXPECT_FLOAT_EQ(ipVisGetOpacity(v[1]), 0.5f);
}

TEST_F(ContentPage, ClipPathsLimitWhatIsVisibleAndHit) {
  ASSERT_EQ(load("q 0 0 100 100 re W n q 50 0 100 100 re W n 0 0 200 50 re f Q Q 300 300 10 10 re f"), 0);
  IPVis* outer = page->first;
  ASSERT_TRUE(ipVisIsClipGroup(outer));
  IPVis* inner = outer->child->next;
  ASSERT_TRUE(ipVisIsClipGroup(inner));
  IPVis* fill = inner->child->next;
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(ipVisGetClipPath(fill), inner->child);
  EXPECT_EQ(ipVisGetClipPath(inner->child), outer->child);  // a clip path looks above its group
  EXPECT_EQ(ipVisGetClipPath(outer->child), nullptr);
  EXPECT_EQ(ipVisGetClipPath(outer->next), nullptr);
  KVORect r;
  ASSERT_TRUE(ipVisGetVisibleRect(page, fill, &r));
  EXPECT_NEAR(r.left, 50, 1e-3);
  EXPECT_NEAR(r.right, 100, 1e-3);
  EXPECT_NEAR(r.top, 100, 1e-3);
  // A rectangle over the part of the fill that the clips cut away meets the fill's box only.
  KVORect away{40, 160, 10, 190};
  EXPECT_FALSE(ipVisClippedHitsRect(fill, &away));
  KVORect inside{40, 60, 10, 90};
  EXPECT_TRUE(ipVisClippedHitsRect(fill, &inside));
  KVORect holds{110, 40, -10, 110};
  EXPECT_TRUE(ipVisClippedInsideRect(fill, &holds));
  EXPECT_FALSE(ipVisInsideRectTol(fill, &holds));  // the fill's own box is wider
  KVORect painted;
  ipVisListGetPaintedBBox(&painted, page->first);
  EXPECT_NEAR(painted.right, 310, 1e-3);
  KVORect visible;
  ipVisListGetVisibleBBox(&visible, page->first);
  EXPECT_NEAR(visible.right, 310, 1e-3);
  EXPECT_TRUE(ipVisListIsWhite(page, page->first) == 0);
  EXPECT_EQ(ipVisFindPrevShapeInRect(&inside, nullptr, page->last), fill);
}

// ---- the sample files ----

struct SampleRow {
  const char* file;
  int images;      // image objects on page 1 (pdfimages -list, type "image")
  int softMasks;   // of them with a soft mask (pdfimages -list, type "smask")
};

int countType(const std::string& listing, const char* type) {
  int n = 0;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string page, num, t;
    if (f >> page >> num >> t && t == type) n++;
  }
  return n;
}

TEST_F(DocTest, ObjectQueriesOnTheSampleFiles) {
  const SampleRow rows[] = {
      {"001-trivial_minimal-document.pdf", 0, 0},
      {"003-pdflatex-image_pdflatex-image.pdf", 1, 0},
      {"008-reportlab-inline-image_inline-image.pdf", 1, 0},
      {"011-google-doc-document_google-doc-document.pdf", 1, 1},
      {"018-base64-image_base64image.pdf", 1, 1},
      {"019-grayscale-image_grayscale-image.pdf", 1, 0},
      {"022-pdfkit_pdfkit.pdf", 0, 0},
      {"026-latex-multicolumn_multicolumn.pdf", 0, 0},
  };
  bool tool = tarvotest::haveProgram("pdfimages");
  for (const SampleRow& row : rows) {
    SCOPED_TRACE(row.file);
    std::string path = tarvotest::corpusDir() + "/samples/" + row.file;
    if (tool) {
      std::string listing = tarvotest::runProgram({"pdfimages", "-list", "-f", "1", "-l", "1", path}).out;
      EXPECT_EQ(countType(listing, "image"), row.images);
      EXPECT_EQ(countType(listing, "smask"), row.softMasks);
    }
    IPDoc* d = openPath(path);
    ASSERT_NE(d, nullptr);
    IPPage* p = ipDocGetPage(d, 0);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(ipPageParse(p), 0);
    int images = 0, masked = 0, texts = 0;
    KVORect painted;
    ipVisListGetPaintedBBox(&painted, p->first);
    KVORect pb = ipRectNormalised(painted);
    for (IPVis* v = p->first; v; v = ipVisNextInOrder(v)) {
      EXPECT_FALSE(ipVisIsSkipped(v));
      if (ipVisIsImage(v)) {
        images++;
        if (ipVisGetSoftMask(v)) masked++;
        EXPECT_EQ(ipImageGetDict(v) != nullptr, v->u.image->stream != nullptr);
        // A copy owns its payload: changing it leaves the original as it was.
        IPVis* copy = ipVisCopy(p, nullptr, v, 0, 0);
        ASSERT_NE(copy, nullptr) << kvoErrorMessage();
        ASSERT_NE(copy->u.image, v->u.image);
        const float e = v->u.image->matrix.e;
        copy->u.image->matrix.e += 72;
        EXPECT_EQ(v->u.image->matrix.e, e);
        EXPECT_EQ(copy->u.image->width, v->u.image->width);
      }
      if (v->type == IP_VIS_TEXT) {
        texts++;
        IPColour fill;
        ipVisGetFillColour(v, &fill);
        EXPECT_EQ(fill.inUse, ipVisIsFilled(v) ? IP_COLOUR_PAINTED : IP_COLOUR_UNPAINTED);
        // A text the page shows lies in its visible area, and a point inside it hits it.
        KVORect visible;
        KVORect box = ipRectNormalised(v->bbox);
        if (ipVisGetVisibleRect(p, v, &visible)) EXPECT_TRUE(kvoRectsIntersect(&visible, &box) || ipRectIsZero(&box));
        KVOPoint centre;
        kvoQuadGetCentre(&centre, &v->quad);
        if (box.right - box.left > 0.5f && box.top - box.bottom > 0.5f) EXPECT_TRUE(ipVisHitPoint(v, &centre));
      }
    }
    EXPECT_EQ(images, row.images);
    EXPECT_EQ(masked, row.softMasks);
    // Every quad handed out lies inside the painted box.
    int32_t n = 0;
    KVOQuad* quads = ipVisListGetQuads(p->first, &n);
    EXPECT_GE(n, texts + images);
    for (int32_t i = 0; i < n; i++) {
      KVORect qb;
      kvoQuadBBox(&qb, &quads[i]);
      qb = ipRectNormalised(qb);
      EXPECT_TRUE(kvoRectInsideTol(&qb, &pb, 0.5f) || ipRectIsZero(&qb)) << i;
    }
    free(quads);
    ipPageRelease(p);
  }
}

}  // namespace
