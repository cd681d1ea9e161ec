// PDF/A saving: the XMP packet agrees with Info (texts cleaned and escaped, dates corrected),
// annotations get their flags and lose actions, forbidden annotations, JavaScript and attached
// files go, CMYK paths become RGB, marked content goes unless it carries ActualText, what cannot
// be converted here (transparency without a renderer, unembedded fonts, widgets without
// appearance, encryption) stops the save, and saved files pass qpdf and xmllint. Translucent
// paths, shadings and pattern paint are drawn by the renderer callback into images that take
// their places over their areas; what they drew with no longer draws transparently.
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "dmtest.h"
#include "ipd/ipacroform.h"
#include "imagefixture.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfdict.h"
#include "ipd/ipgroup.h"
#include "ipd/ipdocinfo.h"
#include "ipd/ippage.h"
#include "ipd/ippath.h"
#include "ipd/ippdfa.h"
#include "ipd/ipsecurity.h"
#include "ipd/ipselectedit.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"
#include "ipd/ipxref.h"

namespace {

class PDFA : public dmtest::DocTest {
 protected:
  void SetUp() override {
    dmtest::DocTest::SetUp();
    ipSetResourceFolder((tarvotest::resourcesDir()).c_str());
    ipSetPDFAMode(1);
  }
  void TearDown() override {
    ipSetPDFAMode(0);
    dmtest::DocTest::TearDown();
  }
  // Saves in PDF/A mode; the save's result.
  int save(IPDoc* d, const std::string& out) { return ipDocSave(out.c_str(), d, 0, 0, 1, 0, 1); }
  // The file uncompressed by qpdf ("" without qpdf).
  static std::string qdf(const std::string& path) {
    return tarvotest::runProgram({"qpdf", "--qdf", "--object-streams=disable", path, "-"}).out;
  }
  std::string xmp(IPDoc* d) {
    char* x = ipDocBuildPDFAXMP(d);
    std::string s = x ? x : "";
    free(x);
    return s;
  }
  static std::string info(IPDoc* d, const char* key) { return text(ipdm::probe(ipDocGetInfoDict(d), key)); }
};

const char* kContent = "q 0 0 1 0 k 10 10 50 50 re f Q /Span << /ActualText (x) >> BDC 0 g 20 20 5 5 re f EMC /P BMC 1 0 0 rg 0 0 5 5 re f EMC";

// One page with the content stream (object 4) and the Annots objects from 5 on.
std::vector<std::string> annotDoc(const std::string& catalogExtra, const std::vector<std::string>& annots,
                                  const std::string& content = kContent) {
  std::string refs;
  for (size_t i = 0; i < annots.size(); i++) refs += std::to_string(5 + i) + " 0 R ";
  std::vector<std::string> b = dmtest::pagesDoc(1, catalogExtra, {doctest::PdfBuilder::stream("", content)});
  b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Group << /S /Transparency >> "
         "/AA << /O << /S /JavaScript /JS (1) >> >> /Annots [" + refs + "] >>";
  for (const std::string& a : annots) b.push_back(a);
  return b;
}

}  // namespace

TEST_F(PDFA, MetadataAgreesWithInfo) {
  IPDoc* d = open(dmtest::makePdf(
      dmtest::pagesDoc(1, "", {"<< /Title (Q&A <draft>) /Author (Ann\tLee) /CreationDate (D:20200102030405) "
                               "/ModDate (D:20200102030405+01'00') >>"}),
      "/Info 4 0 R"));
  ASSERT_TRUE(d);
  std::string x = xmp(d);
  EXPECT_NE(x.find("<rdf:li xml:lang=\"x-default\">Q&amp;A &lt;draft&gt;</rdf:li>"), std::string::npos) << x;
  EXPECT_NE(x.find("<rdf:li>AnnLee</rdf:li>"), std::string::npos);
  EXPECT_NE(x.find("<xmp:CreateDate>2020-01-02T03:04:05Z</xmp:CreateDate>"), std::string::npos);
  EXPECT_NE(x.find("<xmp:ModifyDate>2020-01-02T03:04:05+01:00</xmp:ModifyDate>"), std::string::npos);
  EXPECT_EQ(x.find("xmlns:pdf="), std::string::npos);  // no Producer, no Keywords
  EXPECT_NE(x.find("<pdfaid:part>1</pdfaid:part>"), std::string::npos);
  EXPECT_NE(x.find("<pdfaid:conformance>B</pdfaid:conformance>"), std::string::npos);
  // Info was corrected so that both agree.
  EXPECT_EQ(info(d, "Author"), "AnnLee");
  EXPECT_EQ(info(d, "CreationDate"), "D:20200102030405Z");
  if (tarvotest::haveProgram("xmllint")) {
    EXPECT_EQ(tarvotest::runProgram({"xmllint", "--noout", "-"}, x).status, 0);
  }

  // Offsets without minutes; another mode's part and conformance.
  ipDictPutText(ipDocGetInfoDict(d), "ModDate", "D:20200102030405-05'");
  ipSetPDFAMode(5);
  x = xmp(d);
  EXPECT_NE(x.find("2020-01-02T03:04:05-05:00"), std::string::npos);
  EXPECT_NE(x.find("<pdfaid:part>2</pdfaid:part>"), std::string::npos);
  EXPECT_NE(x.find("<pdfaid:conformance>U</pdfaid:conformance>"), std::string::npos);

  char* escaped = nullptr;
  ASSERT_EQ(escapeApersandsInString("a&b<c>", &escaped), 0);
  EXPECT_STREQ(escaped, "a&amp;b&lt;c&gt;");
  free(escaped);
}

TEST_F(PDFA, ConversionOfAnnotationsNamesAndContent) {
  IPDoc* d = open(dmtest::makePdf(annotDoc(
      "/Names << /JavaScript << /Names [(a) 20 0 R] >> /EmbeddedFiles << /Names [] >> /Dests << /Names [] >> >> "
      "/OCProperties << /OCGs [] /D << >> >>",
      {"<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /F 2 >>",
       "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /F 0 /A << /S /URI /URI (http://a.b/) >> >>",
       "<< /Type /Annot /Subtype /Movie /Rect [0 0 10 10] >>",
       "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /A << /S /JavaScript /JS (1) >> /AA << >> >>"})));
  ASSERT_TRUE(d);
  ASSERT_EQ(ipDocConvertToPDFA(d, nullptr, nullptr, nullptr), 0) << kvoErrorMessage();
  IPDict* page = ipDocGetPageDict(d, 0);
  IPArray* annots = ipdm::probeArray(page, "Annots");
  ASSERT_EQ(ipArrayGetCount(annots), 3);  // the Movie is gone
  EXPECT_EQ(ipdm::probe(ipArrayGet(annots, 0)->u.dict, "F")->u.i, 28);
  IPDict* link = ipArrayGet(annots, 1)->u.dict;
  EXPECT_EQ(ipdm::probe(link, "F")->u.i, 4);
  EXPECT_TRUE(ipdm::probe(link, "A"));
  IPDict* square = ipArrayGet(annots, 2)->u.dict;
  EXPECT_EQ(ipdm::probe(square, "F")->u.i, 4);
  EXPECT_FALSE(ipdm::probe(square, "A"));
  EXPECT_FALSE(ipdm::probe(square, "AA"));
  EXPECT_FALSE(ipdm::probe(page, "Group"));
  EXPECT_FALSE(ipdm::probe(page, "AA"));
  IPDict* catalog = ipDocGetCatalog(d);
  IPDict* names = ipdm::probeDict(catalog, "Names");
  EXPECT_FALSE(ipdm::probe(names, "JavaScript"));
  EXPECT_FALSE(ipdm::probe(names, "EmbeddedFiles"));
  EXPECT_TRUE(ipdm::probe(names, "Dests"));
  EXPECT_FALSE(ipdm::probe(catalog, "OCProperties"));
  EXPECT_TRUE(ipDocIsPDFA(d));
  EXPECT_TRUE(ipdm::probe(ipXRefGetTrailer(d), "ID"));

  std::string out = dir.file("a.pdf");
  ASSERT_EQ(save(d, out), 0) << kvoErrorMessage();
  if (tarvotest::haveProgram("qpdf")) {
    EXPECT_EQ(tarvotest::runProgram({"qpdf", "--check", out}).status, 0);
    std::string q = qdf(out);
    // CMYK fill became RGB; marked content went except the one carrying ActualText.
    EXPECT_EQ(q.find(" k\n"), std::string::npos) << q;
    EXPECT_NE(q.find("/ActualText"), std::string::npos);
    EXPECT_EQ(q.find("/P BMC"), std::string::npos);
    EXPECT_NE(q.find("/GTS_PDFA1"), std::string::npos);
    EXPECT_NE(q.find("/Subtype /XML"), std::string::npos);
  }
}

// The renderer callback of the tests: records the object's area and writes a picture of it
// (one pixel for 5 x 5 points).
struct Rendered {
  std::vector<KVORect> areas;
};

int fakeRender(void* user, IPVis* object, const char* path, IPPage* page) {
  KVORect a;
  if (!ipPDFAObjectArea(page, object, &a)) return 19;
  static_cast<Rendered*>(user)->areas.push_back(a);
  int w = static_cast<int>((a.right - a.left) / 5 + 0.5), h = static_cast<int>((a.top - a.bottom) / 5 + 0.5);
  return imagefixture::writePNG(path, w > 0 ? w : 1, h > 0 ? h : 1, 9, 9, 9) ? 0 : 22;
}

TEST_F(PDFA, TransparencyShadingsAndPatternsBecomeImagesInTheirPlace) {
  std::vector<std::string> b = annotDoc("", {},
                                        "0 0 1 rg 0 0 100 100 re f /GS0 gs 1 0 0 rg 50 50 100 100 re f "
                                        "q 200 200 50 50 re W n /Sh0 sh Q /Pattern cs /P0 scn 300 300 40 20 re f "
                                        "1000 1000 10 10 re f");
  b[2].replace(b[2].find("/Contents"), 0,
               "/Resources << /ExtGState << /GS0 << /Type /ExtGState /ca 0.5 >> >> /Pattern << /P0 5 0 R >> "
               "/Shading << /Sh0 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [200 0 250 0] /Function << "
               "/FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >> >> ");
  b.push_back(doctest::PdfBuilder::stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 4 4] /XStep 4 "
                                          "/YStep 4 /Resources << >>", "0 g 0 0 2 2 re f"));
  IPDoc* d = open(dmtest::makePdf(b));
  ASSERT_TRUE(d);
  Rendered rendered;
  ASSERT_EQ(ipDocConvertToPDFA(d, fakeRender, nullptr, &rendered), 0) << kvoErrorMessage();
  // The translucent path, the shading and the pattern-filled path; the translucent path off
  // the page is dropped unseen.
  ASSERT_EQ(rendered.areas.size(), 3u);
  IPPage* page = ipDocGetPage(d, 0);
  ASSERT_TRUE(page);
  int code = 0;
  std::vector<IPVis*> images;
  int paths = 0;
  for (IPVis* v = ipPageGetFirstVisObject(page, &code); v; v = ipVisNextInOrder(v)) {
    if (v->type == IP_VIS_IMAGE) images.push_back(v);
    if (v->type == IP_VIS_PATH && !v->clip) paths++;
    EXPECT_FALSE(v->extGStates && v->type == IP_VIS_IMAGE) << "an image drawn with a graphics state";
  }
  EXPECT_EQ(paths, 1);  // the opaque blue one
  ASSERT_EQ(images.size(), 3u);
  for (size_t i = 0; i < images.size(); i++) {
    const KVORect& want = rendered.areas[i];
    const KVORect& got = images[i]->bbox;
    EXPECT_NEAR(got.left, want.left, 2.5) << i;
    EXPECT_NEAR(got.bottom, want.bottom, 2.5) << i;
    EXPECT_NEAR(got.right, want.right, 2.5) << i;
    EXPECT_NEAR(got.top, want.top, 2.5) << i;
  }
  // The object's box with a margin of 3 points of what lies beneath.
  EXPECT_NEAR(rendered.areas[0].left, 47, 0.01);
  EXPECT_NEAR(rendered.areas[0].top, 153, 0.01);
  // Nothing draws with the translucent state any more: it is opaque now.
  IPDict* gs = ipdm::probeDict(ipdm::probeDict(ipPageGetResources(page), "ExtGState"), "GS0");
  ASSERT_TRUE(gs);
  EXPECT_EQ(ipdm::probe(gs, "ca")->u.i, 1);
  ipPageRelease(page);
  std::string out = dir.file("raster.pdf");
  ASSERT_EQ(save(d, out), 0) << kvoErrorMessage();
  if (tarvotest::haveProgram("qpdf")) {
    EXPECT_EQ(tarvotest::runProgram({"qpdf", "--check", out}).status, 0);
    std::string q = qdf(out);
    EXPECT_EQ(q.find(" sh\n"), std::string::npos);
    EXPECT_EQ(q.find("scn"), std::string::npos);
  }
}

// A hatching (an uncoloured tiling pattern over RGB whose cell only strokes) stays a pattern; one
// whose cell draws through a graphics state of its own becomes a picture.
TEST_F(PDFA, PlainHatchingStaysAPattern) {
  struct Case {
    const char* resources;
    int images;
  } cases[] = {{"<< >>", 0}, {"<< /ExtGState << /G << /CA 0.5 >> >> >>", 1}};
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "hatching " + std::to_string(n++);
    std::vector<std::string> b = annotDoc("", {}, "/Cs1 cs 1 0 0 /P0 scn 10 10 80 80 re f");
    b[2].replace(b[2].find("/Contents"), 0,
                 "/Resources << /ColorSpace << /Cs1 [/Pattern /DeviceRGB] >> /Pattern << /P0 5 0 R >> >> ");
    b.push_back(doctest::PdfBuilder::stream(
        std::string("/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 4 4] /XStep 3 /YStep 3 /Resources ") +
            c.resources,
        "0.4 w 0 0 m 3 3 l S"));
    IPDoc* d = open(dmtest::makePdf(b), name + ".pdf");
    ASSERT_TRUE(d);
    Rendered rendered;
    ASSERT_EQ(ipDocConvertToPDFA(d, fakeRender, nullptr, &rendered), 0) << kvoErrorMessage();
    EXPECT_EQ(static_cast<int>(rendered.areas.size()), c.images) << c.resources;
    std::string out = dir.file(name + " out.pdf");
    ASSERT_EQ(save(d, out), 0) << kvoErrorMessage();
    if (tarvotest::haveProgram("qpdf")) {
      EXPECT_EQ(tarvotest::runProgram({"qpdf", "--check", out}).status, 0);
      EXPECT_EQ(qdf(out).find("scn") != std::string::npos, c.images == 0) << c.resources;
    }
  }
}

// A translucent fill with an opaque outline: only the fill becomes a picture, drawn through the
// fill's outline, and the outline stays a line after it. An outline that is itself translucent
// goes into the picture with the fill.
TEST_F(PDFA, TranslucentFillKeepsItsOpaqueOutlineAsALine) {
  struct Case {
    const char* state;
    int strokes;
  } cases[] = {{"/ca 0.5", 1}, {"/ca 0.5 /CA 0.5", 0}, {"/ca 0.5 /LW 4", 0}};
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "outline " + std::to_string(n++);
    std::vector<std::string> b = annotDoc("", {}, "0 G 2 w 0.75 g /GS0 gs 10 10 80 80 re b");
    b[2].replace(b[2].find("/Contents"), 0,
                 std::string("/Resources << /ExtGState << /GS0 << /Type /ExtGState ") + c.state + " >> >> >> ");
    IPDoc* d = open(dmtest::makePdf(b), name + ".pdf");
    ASSERT_TRUE(d);
    Rendered rendered;
    ASSERT_EQ(ipDocConvertToPDFA(d, fakeRender, nullptr, &rendered), 0) << kvoErrorMessage();
    EXPECT_EQ(rendered.areas.size(), 1u) << c.state;
    IPPage* page = ipDocGetPage(d, 0);
    ASSERT_TRUE(page);
    int code = 0, strokes = 0, images = 0;
    for (IPVis* v = ipPageGetFirstVisObject(page, &code); v; v = ipVisNextInOrder(v)) {
      if (v->type == IP_VIS_IMAGE) {
        images++;
        // Drawn through the rectangle's outline when the outline was split off.
        EXPECT_EQ(v->parent != nullptr, c.strokes == 1) << c.state;
      }
      if (v->type == IP_VIS_PATH && !v->clip && ipPathIsStroked(v, 0)) {
        strokes++;
        EXPECT_FALSE(ipPathIsFilled(v)) << c.state;
        EXPECT_FALSE(v->extGStates && v->extGTop >= 0) << c.state;
      }
    }
    EXPECT_EQ(images, 1) << c.state;
    EXPECT_EQ(strokes, c.strokes) << c.state;
    ipPageRelease(page);
    std::string out = dir.file(name + " out.pdf");
    ASSERT_EQ(save(d, out), 0) << kvoErrorMessage();
    if (tarvotest::haveProgram("qpdf")) EXPECT_EQ(tarvotest::runProgram({"qpdf", "--check", out}).status, 0);
  }
}

// The picture that takes an object's place is fitted into its area by the object's picture-box
// alignment: a picture box's own keys, the middle and the centre for a plain path. A square
// picture fills a wide area's height (the horizontal alignment places it) and a tall area's
// width (the vertical one does).
TEST_F(PDFA, PictureTakesThePictureBoxAlignment) {
  const char* wide = "0 0 1 rg 100 100 200 50 re f";  // area 97..303 x 97..153
  const char* tall = "0 0 1 rg 100 100 50 200 re f";  // area 97..153 x 97..303
  struct Case {
    const char* name;
    const char* content;
    int alignV, alignH;  // picture-box keys; 0 for a plain path
    float left, bottom;  // of the 56 x 56 picture
  } cases[] = {{"plain wide", wide, 0, 0, 172, 97},      {"plain tall", tall, 0, 0, 97, 172},
               {"top left wide", wide, 'T', 'L', 97, 97}, {"top left tall", tall, 'T', 'L', 97, 247},
               {"bottom right wide", wide, 'B', 'R', 247, 97}, {"bottom right tall", tall, 'B', 'R', 97, 97}};
  std::string picture = dir.file("square.png");
  ASSERT_TRUE(imagefixture::writePNG(picture, 40, 40, 200, 10, 10));
  for (const Case& c : cases) {
    IPDoc* d = open(dmtest::makePdf(annotDoc("", {}, c.content)), std::string(c.name) + ".pdf");
    ASSERT_TRUE(d);
    IPPage* page = ipDocGetPage(d, 0);
    ASSERT_TRUE(page);
    int code = 0;
    IPVis* object = ipPageGetFirstVisObject(page, &code);
    ASSERT_TRUE(object);
    if (c.alignV) {
      object = ipPageGroupRange(page, object, object);
      ASSERT_TRUE(object) << kvoErrorMessage();
      object->properties = ipDictCreateInPool(d, page->objectArena);
      ASSERT_TRUE(object->properties);
      ASSERT_EQ(ipdm::putInt(object->properties, "KestuAlignV", c.alignV), 0);
      ASSERT_EQ(ipdm::putInt(object->properties, "KestuAlignH", c.alignH), 0);
    }
    EXPECT_EQ(ipVisGetPictureAlignV(object), c.alignV ? c.alignV : 77) << c.name;
    EXPECT_EQ(ipVisGetPictureAlignH(object), c.alignH ? c.alignH : 67) << c.name;
    EXPECT_EQ(ipVisGetPictureScale(object), 1) << c.name;
    IPVis* image = replaceVisWithImage(page, picture.c_str(), object);
    ASSERT_TRUE(image) << c.name << ": " << kvoErrorMessage();
    KVORect box = ipRectNormalised(image->bbox);
    EXPECT_NEAR(box.left, c.left, 1) << c.name;
    EXPECT_NEAR(box.bottom, c.bottom, 1) << c.name;
    EXPECT_NEAR(box.top - box.bottom, 56, 1) << c.name;
    ipPageRelease(page);
  }
}

// A transparent group that paints through one object hands its transparency to that object's
// picture, which stays inside the group's clips; a translucent text stays text, drawn as a
// picture through its own glyphs (a clip-only copy); a group that paints more than once becomes
// one picture.
TEST_F(PDFA, GroupPaintingOnceKeepsItsClipsAndText) {
  struct Case {
    const char* name;
    const char* content;   // the page's content, drawing the forms
    const char* form;      // form 6's content (BBox 0 0 200 60)
    int images;            // pictures made
    bool clipText;         // a clip-only text followed by a picture
    bool imageInClip;      // the picture sits inside a clip group (its own, or the form box's)
    bool formKept;         // the form stays, no longer a transparency group
  } cases[] = {
      {"image", "q /GS0 gs /Fm1 Do Q", "q 0 0 150 40 re W n q 180 0 0 50 -10 -5 cm /Im1 Do Q Q", 1, false, true, true},
      {"text", "q /GS0 gs /Fm1 Do Q", "BT /F1 24 Tf 10 20 Td (Label) Tj ET", 1, true, true, true},
      {"loose text", "q /GS0 gs BT /F1 24 Tf 10 20 Td (Label) Tj ET Q", "", 1, true, false, false},
      {"two fills", "q /GS0 gs /Fm1 Do Q", "1 0 0 rg 0 0 100 40 re f 0 0 1 rg 50 10 100 40 re f", 1, false, false,
       false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> b = annotDoc("", {}, std::string("0 g 0.5 w 0 30 m 300 30 l S ") + c.content);
    b[2].replace(b[2].find("/Contents"), 0,
                 "/Resources << /ExtGState << /GS0 << /Type /ExtGState /ca 0.5 >> >> /XObject << /Fm1 5 0 R >> "
                 "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> ");
    b.push_back(doctest::PdfBuilder::stream(
        "/Type /XObject /Subtype /Form /BBox [0 0 200 60] /Group << /S /Transparency >> /Resources << /XObject << "
        "/Im1 6 0 R >> /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
        c.form));
    b.push_back(doctest::PdfBuilder::stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB "
                                            "/BitsPerComponent 8 /SMask 7 0 R",
                                            std::string("\xff\0\0\0\0\xff", 6)));
    b.push_back(doctest::PdfBuilder::stream(
        "/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
        std::string("\x80\x40", 2)));
    IPDoc* d = open(dmtest::makePdf(b), std::string(c.name) + ".pdf");
    ASSERT_TRUE(d) << c.name;
    Rendered rendered;
    ASSERT_EQ(ipDocConvertToPDFA(d, fakeRender, nullptr, &rendered), 0) << c.name << ": " << kvoErrorMessage();
    EXPECT_EQ(static_cast<int>(rendered.areas.size()), c.images) << c.name;
    IPPage* page = ipDocGetPage(d, 0);
    ASSERT_TRUE(page);
    int code = 0, images = 0, clipTexts = 0, paintedTexts = 0;
    for (IPVis* v = ipPageGetFirstVisObject(page, &code); v; v = ipVisNextInOrder(v)) {
      if (v->type == IP_VIS_IMAGE) {
        images++;
        bool inClip = false;
        for (IPVis* g = v->parent; g; g = g->parent) inClip = inClip || ipVisIsClipGroup(g);
        EXPECT_EQ(inClip, c.imageInClip) << c.name;
        if (c.clipText) {
          ASSERT_TRUE(v->prev) << c.name;
          EXPECT_TRUE(ipVisIsTextClip(v->prev)) << c.name;
        }
      }
      if (v->type == IP_VIS_TEXT) (ipVisIsTextClip(v) ? clipTexts : paintedTexts)++;
    }
    EXPECT_EQ(images, c.images) << c.name;
    EXPECT_EQ(clipTexts, c.clipText ? 1 : 0) << c.name;
    EXPECT_EQ(paintedTexts, 0) << c.name;
    // Nothing draws through the translucent state any more: it is opaque now.
    IPDict* gs = ipdm::probeDict(ipdm::probeDict(ipPageGetResources(page), "ExtGState"), "GS0");
    ASSERT_TRUE(gs) << c.name;
    EXPECT_EQ(ipdm::probe(gs, "ca")->u.i, 1) << c.name;
    ipPageRelease(page);
    std::string out = dir.file(std::string(c.name) + " out.pdf");
    ASSERT_EQ(save(d, out), 0) << c.name << ": " << kvoErrorMessage();
    if (tarvotest::haveProgram("qpdf")) {
      EXPECT_EQ(tarvotest::runProgram({"qpdf", "--check", out}).status, 0) << c.name;
      if (c.formKept) {
        EXPECT_EQ(qdf(out).find("/Transparency"), std::string::npos) << c.name;
      }
    }
    if (c.clipText && tarvotest::haveProgram("pdftotext")) {
      EXPECT_NE(tarvotest::runProgram({"pdftotext", out, "-"}).out.find("Label"), std::string::npos) << c.name;
    }
  }
}

TEST_F(PDFA, WidgetQueriesOfTheFormLayer) {
  // Object 5: a widget with a normal appearance stream (6), 7: one without AP, marked for
  // rewriting (the run-time mark is added after opening).
  std::vector<std::string> b = dmtest::pagesDoc(1);
  b.push_back("<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /AP << /N 5 0 R >> >>");
  b.push_back(doctest::PdfBuilder::stream("/BBox [0 0 10 10]", ""));
  b.push_back("<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] >>");
  IPDoc* d = open(dmtest::makePdf(b));
  ASSERT_TRUE(d);
  IPObj mark;
  mark.type = IP_OPERATOR;
  mark.u.i = 1;
  ASSERT_EQ(ipdm::put(dict(d, 6), "RewriteAppearance", &mark), 0);
  struct Case {
    const char* name;
    uint8_t kind;
    KVORect rect;
    uint32_t widget;
    int needs, lacks, rewrite;
  };
  const KVORect box{10, 0, 0, 10}, empty{0, 0, 0, 0};
  const Case cases[] = {
      {"button with an appearance", IP_FIELD_BUTTON, box, 4, 0, 0, 0},
      {"button without one", IP_FIELD_BUTTON, box, 6, 1, 1, 1},
      {"text field without one", IP_FIELD_TEXT, box, 6, 0, 1, 1},
      {"kind 10 without one", 10, box, 6, 0, 1, 1},
      {"empty rectangle", IP_FIELD_CHOICE, empty, 6, 0, 1, 1},
  };
  for (int mode : {1, 0}) {
    ipSetPDFAMode(mode);
    for (const Case& c : cases) {
      IPAcroForm record{};
      record.kind = c.kind;
      record.rect = c.rect;
      record.widget = dict(d, c.widget);
      ASSERT_TRUE(record.widget) << c.name;
      EXPECT_EQ(ipWidgetNeedsPDFAAppearance(nullptr, &record), mode ? c.needs : 0) << c.name << " " << mode;
      EXPECT_EQ(ipWidgetLacksPDFAAppearance(nullptr, &record), mode ? c.lacks : 0) << c.name << " " << mode;
      EXPECT_EQ(ipWidgetRewritePDFAAppearance(&record), mode ? c.rewrite : 0) << c.name << " " << mode;
    }
  }
}

TEST_F(PDFA, CheckBoxKeepsItsOffAppearance) {
  IPDoc* d = open(dmtest::makePdf(annotDoc(
      "", {"<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /AP << /N << /On 6 0 R /Off 7 0 R >> /D << >> >> >>",
           doctest::PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 g"),
           doctest::PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "1 g")})));
  ASSERT_TRUE(d);
  ASSERT_EQ(ipDocConvertToPDFA(d, nullptr, nullptr, nullptr), 0) << kvoErrorMessage();
  IPDict* widget = dict(d, 5);
  IPDict* ap = ipdm::probeDict(widget, "AP");
  ASSERT_TRUE(ap);
  EXPECT_EQ(ipDictGetCount(ap), 1);
  IPObj* n = ipdm::probeRaw(ap, "N");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->type, IP_REF);
  EXPECT_EQ(n->u.ref, ipRefPack(7, 0));
  EXPECT_EQ(ipdm::probe(widget, "P")->type, IP_DICT);  // the page that lists it
}

TEST_F(PDFA, WidgetAppearanceTakesAnEmbeddedFont) {
  // A text field whose appearance (6) shows its value in Helvetica, which the file does not embed.
  IPDoc* d = open(dmtest::makePdf(annotDoc(
      "", {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ann) /Rect [100 100 200 120] /P 3 0 R "
           "/AP << /N 6 0 R >> >>",
           doctest::PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /Helv "
                                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
                                       "/Tx BMC BT /Helv 12 Tf 2 5 Td (Ann) Tj ET EMC")},
      "")));
  ASSERT_TRUE(d);
  std::string out = dir.file("widget font.pdf");
  ASSERT_EQ(save(d, out), 0) << kvoErrorMessage();
  if (tarvotest::haveProgram("pdffonts")) {
    // Every font embedded: the fifth column from the right of each font line says "yes".
    std::string fonts = tarvotest::runProgram({"pdffonts", out}).out;
    std::istringstream lines(fonts);
    std::string line;
    int listed = 0;
    for (int n = 0; std::getline(lines, line); n++) {
      if (n < 2) continue;
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string t; words >> t;) w.push_back(t);
      ASSERT_GE(w.size(), 6u) << line;
      EXPECT_EQ(w[w.size() - 5], "yes") << line;
      listed++;
    }
    EXPECT_GE(listed, 1) << fonts;
  }
  if (tarvotest::haveProgram("pdftotext")) {
    // The field's text is still drawn by its appearance.
    EXPECT_NE(tarvotest::runProgram({"pdftotext", out, "-"}).out.find("Ann"), std::string::npos);
  }
}

TEST_F(PDFA, WhatCannotBeConvertedStopsTheSave) {
  struct Case {
    const char* name;
    std::string catalogExtra;
    std::vector<std::string> annots;
    std::string content;
    int code;
  };
  std::vector<Case> cases = {
      {"translucent path", "", {}, "/GS0 gs 0 0 10 10 re f", 26},
      {"widget without appearance", "", {"<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] >>"}, "", 26},
      // A font the file does not embed is replaced by an embedded one.
      {"unembedded font", "", {}, "BT /F1 12 Tf 10 10 Td (Hi) Tj ET", 0},
      // Form fields: the page's widget list decides; a field it knows gets its appearance written.
      {"text field without appearance", "", {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 10 10] >>"}, "", 0},
      {"empty button without appearance", "", {"<< /Type /Annot /Subtype /Widget /FT /Btn /T (b) /Rect [5 5 5 5] >>"}, "", 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> b = annotDoc(c.catalogExtra, c.annots, c.content);
    b[2].replace(b[2].find("/Contents"), 0,
                 "/Resources << /ExtGState << /GS0 << /ca 0.5 >> >> /Font << /F1 << /Type /Font /Subtype /Type1 "
                 "/BaseFont /Helvetica >> >> >> ");
    IPDoc* d = open(dmtest::makePdf(b), std::string(c.name) + ".pdf");
    ASSERT_TRUE(d) << c.name;
    std::string out = dir.file(std::string(c.name) + " out.pdf");
    EXPECT_EQ(save(d, out), c.code) << c.name;
    EXPECT_EQ(tarvotest::readFile(out).size() > 0, c.code == 0) << c.name;
  }
  // An encrypted document is refused.
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(1)), "enc.pdf");
  ipDocSetEncryption(d, 2);
  EXPECT_EQ(ipDocConvertToPDFA(d, nullptr, nullptr, nullptr), 35);
}

// A form whose widgets have no appearance of their own (text field, check box, push button):
// each gets one written, in embedded fonts, and the page looks as before.
TEST_F(PDFA, FormWidgetsWithoutAppearanceGetOne) {
  std::string in = tarvotest::corpusDir() + "/samples/010-pdflatex-forms_pdflatex-forms.pdf";
  IPDoc* d = openPath(in);
  ASSERT_TRUE(d);
  std::string out = dir.file("form.pdf");
  ASSERT_EQ(save(d, out), 0) << kvoErrorMessage();
  IPDoc* again = openPath(out);
  ASSERT_TRUE(again);
  IPArray* annots = ipdm::probeQuietArray(ipDocGetPageDict(again, 0), "Annots");
  int widgets = 0;
  for (int32_t i = 0; i < ipArrayGetCount(annots); i++) {
    IPObj* a = ipArrayGet(annots, i);
    if (a && a->type == IP_REF) a = ipDocGetObj(again, a->u.ref);
    if (!a || a->type != IP_DICT || !ipdm::nameIs(a->u.dict, "Subtype", "Widget")) continue;
    widgets++;
    IPObj* n = ipdm::probeRaw(ipdm::probeQuietDict(a->u.dict, "AP"), "N");
    if (n && n->type == IP_REF) n = ipDocGetObj(again, n->u.ref);
    // A text field's is a stream; a check box keeps its dictionary of states.
    bool text = ipdm::nameIs(a->u.dict, "FT", "Tx");
    EXPECT_TRUE(n && (n->type == IP_STREAM || (!text && n->type == IP_DICT))) << "widget " << i;
  }
  kvoClearError();
  EXPECT_GE(widgets, 3);
  if (tarvotest::haveProgram("pdffonts"))
    EXPECT_EQ(tarvotest::runProgram({"pdffonts", out}).out.find(" no "), std::string::npos);
}

TEST_F(PDFA, SampleSavesAsPDFA) {
  IPDoc* d = openPath(tarvotest::corpusDir() + "/samples/025-attachment_with-attachment.pdf");
  ASSERT_TRUE(d);
  std::string out = dir.file("sample.pdf");
  ASSERT_EQ(save(d, out), 0) << kvoErrorMessage();
  IPDoc* again = openPath(out);
  ASSERT_TRUE(again);
  EXPECT_TRUE(ipDocIsPDFA(again));
  EXPECT_FALSE(ipdm::probe(ipdm::probeDict(ipDocGetCatalog(again), "Names"), "EmbeddedFiles"));
  if (tarvotest::haveProgram("exiftool")) {
    EXPECT_EQ(tarvotest::runProgram({"exiftool", "-s3", "-XMP-pdfaid:Part", "-XMP-pdfaid:Conformance", out}).out,
              "1\nB\n");
  }
}
