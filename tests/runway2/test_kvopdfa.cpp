// PDF/A pictures: an object's area drawn as the page shows it (what lies below composited,
// what is drawn after left out), turned as a turned page is shown; document images in CMYK
// become RGB pictures in their own streams (written by the save), other images keep their
// samples but lose Interpolate, and graphics states lose transfer functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/docfixture.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfstream.h"
#include "ipd/ipinsertimage.h"
#include "ipd/ippage.h"
#include "ipd/ipserialise.h"
#include "ipd/ipvisual.h"
#include "runway2/kvopdfa.h"
#include "support/testsupport.h"

namespace {

const char* kTranslucent = "0 0 1 rg 0 0 100 100 re f /GS0 gs 1 0 0 rg 50 50 100 H re f 0 1 0 rg 120 60 10 10 re f";

// A one-page file of 200 x 200 points; the content's "H" is the translucent rectangle's height.
std::string pdf(const std::string& content, const std::string& pageExtra = "", const std::string& resExtra = "",
                const std::vector<std::string>& more = {}) {
  doctest::PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R " + pageExtra +
        " /Resources << /ExtGState << /GS0 << /Type /ExtGState /ca 0.5 /TR /Identity >> >> " + resExtra + " >> >>");
  b.add(doctest::PdfBuilder::stream("", content));
  for (const std::string& m : more) b.add(m);
  return b.build(1);
}

struct Pixels {
  int width = 0, height = 0, components = 0;
  std::string data;
  const uint8_t* at(int x, int y) const {
    return reinterpret_cast<const uint8_t*>(data.data()) + (static_cast<size_t>(y) * width + x) * components;
  }
};

// The samples of a PNG file through the image-file reader.
Pixels readPNG(const std::string& path) {
  Pixels p;
  IPImageFile f{};
  if (ipImageFileOpen(path.c_str(), &f)) return p;
  p.width = f.width;
  p.height = f.height;
  p.components = f.components;
  p.data = tarvotest::readFile(f.dataPath);
  ipImageFileFree(&f);
  return p;
}

class PDFAPictures : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  IPDoc* doc = nullptr;
  IPPage* page = nullptr;
  void SetUp() override { ASSERT_EQ(ipdInit(), 0); }
  void TearDown() override {
    if (page) ipPageRelease(page);
    if (doc) ipDocFree(doc);
    ipdTerminate();
  }
  void load(const std::string& data) {
    tarvotest::writeFile(dir.file("in.pdf"), data);
    doc = ipDocOpen(dir.file("in.pdf").c_str());
    ASSERT_TRUE(doc);
    page = ipDocGetPage(doc, 0);
    ASSERT_TRUE(page);
  }
  // The page's n-th painted path (0-based).
  IPVis* path(int n) {
    int code = 0;
    for (IPVis* v = ipPageGetFirstVisObject(page, &code); v; v = ipVisNextInOrder(v))
      if (v->type == IP_VIS_PATH && !v->clip && n-- == 0) return v;
    return nullptr;
  }
};

void expectColour(const uint8_t* p, int r, int g, int b, const std::string& what) {
  EXPECT_NEAR(p[0], r, 3) << what;
  EXPECT_NEAR(p[1], g, 3) << what;
  EXPECT_NEAR(p[2], b, 3) << what;
}

}  // namespace

TEST_F(PDFAPictures, AreaIsDrawnAsThePageShowsIt) {
  std::string content = kTranslucent;
  content.replace(content.find(" H "), 3, " 100 ");
  load(pdf(content));
  std::string out = dir.file("a.png");
  ASSERT_EQ(kvoRenderForPDFA(nullptr, path(1), out.c_str(), page), 0) << kvoErrorMessage();
  Pixels p = readPNG(out);
  // 100 points and a margin of 3 points on each side at 300 dpi.
  ASSERT_EQ(p.width, 442);
  ASSERT_EQ(p.height, 442);
  ASSERT_EQ(p.components, 3);
  expectColour(p.at(54, 388), 128, 0, 128, "half red over blue");
  expectColour(p.at(388, 54), 255, 128, 128, "half red over the paper");
  expectColour(p.at(325, 367), 255, 128, 128, "the green square drawn later is left out");
  // Nothing is left changed: the green square is still drawn.
  EXPECT_EQ(path(2)->skipRender, 0);
  EXPECT_EQ(kvoRenderForPDFA(nullptr, nullptr, out.c_str(), page), KVO_ERR_MISSING_ARGS);
}

TEST_F(PDFAPictures, TurnedPageGivesATurnedPicture) {
  std::string content = kTranslucent;
  content.replace(content.find(" H "), 3, " 50 ");
  load(pdf(content, "/Rotate 90"));
  std::string out = dir.file("t.png");
  ASSERT_EQ(kvoRenderForPDFA(nullptr, path(1), out.c_str(), page), 0) << kvoErrorMessage();
  Pixels p = readPNG(out);
  // 100 x 50 points (and the margin) shown a quarter turn clockwise: the page's left edge on top.
  ASSERT_EQ(p.width, 234);
  ASSERT_EQ(p.height, 442);
  expectColour(p.at(22, 22), 128, 0, 128, "top: the left half, over blue");
  expectColour(p.at(22, 412), 255, 128, 128, "bottom: the right half, over the paper");

  // Put back in the object's place, the picture covers the object's area and its margin.
  ASSERT_EQ(kvoReplaceObjectByPicture(page, path(1), nullptr), 0) << kvoErrorMessage();
  int code = 0, images = 0;
  for (IPVis* v = ipPageGetFirstVisObject(page, &code); v; v = v->next) {
    if (v->type != IP_VIS_IMAGE) continue;
    images++;
    EXPECT_NEAR(v->bbox.left, 47, 0.2);
    EXPECT_NEAR(v->bbox.bottom, 47, 0.2);
    EXPECT_NEAR(v->bbox.right, 153, 0.2);
    EXPECT_NEAR(v->bbox.top, 103, 0.2);
    EXPECT_EQ(v->extGStates, nullptr);
  }
  EXPECT_EQ(images, 1);
}

TEST_F(PDFAPictures, DocumentImagesBecomeRGB) {
  // A 2 x 1 CMYK image (white, cyan) and a 1 x 1 RGB image with Interpolate.
  std::string cmyk = std::string("\x00\x00\x00\x00\xff\x00\x00\x00", 8);
  load(pdf("q 100 0 0 50 0 0 cm /Im1 Do Q q 10 0 0 10 150 150 cm /Im2 Do Q", "",
           "/XObject << /Im1 5 0 R /Im2 6 0 R >>",
           {doctest::PdfBuilder::stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceCMYK "
                                        "/BitsPerComponent 8",
                                        cmyk),
            doctest::PdfBuilder::stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                                        "/BitsPerComponent 8 /Interpolate true",
                                        std::string("\x10\x20\x30", 3))}));
  ipPageRelease(page);
  page = nullptr;
  EXPECT_EQ(kvoMakeImagesPDFACompatible(nullptr), KVO_ERR_INVALID_ARG);
  ASSERT_EQ(kvoMakeImagesPDFACompatible(doc), 0) << kvoErrorMessage();
  IPDict* im1 = ipStreamGetDict(ipDocGetObj(doc, ipRefPack(5, 0))->u.stream);
  IPDict* im2 = ipStreamGetDict(ipDocGetObj(doc, ipRefPack(6, 0))->u.stream);
  EXPECT_TRUE(ipdm::nameIs(im1, "ColorSpace", "DeviceRGB"));
  EXPECT_EQ(ipdm::probe(im1, "Width")->u.i, 2);
  EXPECT_TRUE(ipdm::probeRaw(im1, "PDFAReplaceImage"));
  EXPECT_TRUE(ipdm::nameIs(im2, "ColorSpace", "DeviceRGB"));
  EXPECT_FALSE(ipdm::probeRaw(im2, "Interpolate"));
  EXPECT_FALSE(ipdm::probeRaw(im2, "PDFAReplaceImage"));
  IPObj* gs = ipDocGetObj(doc, ipRefPack(3, 0));
  IPDict* states = ipdm::probeDict(ipdm::probeDict(ipdm::probeDict(gs->u.dict, "Resources"), "ExtGState"), "GS0");
  EXPECT_FALSE(ipdm::probeRaw(states, "TR"));

  // The save writes the new samples of the image's own stream.
  std::string out = dir.file("out.pdf");
  ASSERT_EQ(ipDocSave(out.c_str(), doc, 0, 0, 1, 0, 1), 0) << kvoErrorMessage();
  if (tarvotest::haveProgram("pdfimages")) {
    std::string list = tarvotest::runProgram({"pdfimages", "-list", out}).out;
    EXPECT_EQ(list.find("cmyk"), std::string::npos) << list;
    EXPECT_NE(list.find("     2     1  rgb"), std::string::npos) << list;
    tarvotest::runProgram({"pdfimages", "-f", "1", "-l", "1", "-png", out, dir.file("x")});
    Pixels p = readPNG(dir.file("x-000.png"));
    ASSERT_EQ(p.width, 2);
    expectColour(p.at(0, 0), 255, 255, 255, "white");
    EXPECT_LT(p.at(1, 0)[0], 60) << "cyan has little red";
    EXPECT_GT(p.at(1, 0)[2], 200) << "cyan has much blue";
  }
}

TEST_F(PDFAPictures, MaskedImagesAreConvertedWithTheirMasks) {
  // CMYK images: one with a soft mask, one with a colour-key mask (values of CMYK, so it stays
  // as it is), and a free object among the XObjects (no image, no failure).
  std::string cmyk = std::string("\x00\x00\x00\x00\xff\x00\x00\x00", 8);
  load(pdf("q 100 0 0 50 0 0 cm /Im1 Do /Im2 Do Q", "", "/XObject << /Im1 5 0 R /Im2 6 0 R /Gone 9 0 R >>",
           {doctest::PdfBuilder::stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceCMYK "
                                        "/BitsPerComponent 8 /SMask 7 0 R",
                                        cmyk),
            doctest::PdfBuilder::stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceCMYK "
                                        "/BitsPerComponent 8 /Mask [0 0 0 0 0 0 0 0]",
                                        cmyk),
            doctest::PdfBuilder::stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
                                        "/BitsPerComponent 8",
                                        std::string("\xff\x80", 2))}));
  ipPageRelease(page);
  page = nullptr;
  ASSERT_EQ(kvoMakeImagesPDFACompatible(doc), 0) << kvoErrorMessage();
  IPDict* im1 = ipStreamGetDict(ipDocGetObj(doc, ipRefPack(5, 0))->u.stream);
  IPDict* im2 = ipStreamGetDict(ipDocGetObj(doc, ipRefPack(6, 0))->u.stream);
  EXPECT_TRUE(ipdm::nameIs(im1, "ColorSpace", "DeviceRGB"));
  IPObj* smask = ipdm::probeRaw(im1, "SMask");
  ASSERT_TRUE(smask);
  EXPECT_EQ(smask->type, IP_REF);
  EXPECT_EQ(smask->u.ref, ipRefPack(7, 0));
  EXPECT_TRUE(ipdm::nameIs(im2, "ColorSpace", "DeviceCMYK"));
  EXPECT_TRUE(ipdm::probeRaw(im2, "Mask"));
}
