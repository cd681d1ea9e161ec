// The renderer's library-level behaviour where the command line cannot show it: the band
// plan (at least one row, documents of several pages banded), refusals before drawing, the
// screen path's zero-size request, the dither threshold, clip saves past the stack, the dash
// rules (negative lengths draw solid) and the cap on curve flattening.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "global/kvoError.h"
#include "global/kvoProgress.h"
#include "ipd/ipcompare.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipguides.h"
#include "ipd/ipstoredfont.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"
#include "rip/rip.h"
#include "rip/ripimp.h"
#include "support/testsupport.h"

namespace {

// A one-page PDF whose page has the content stream given.
std::string onePagePdf(const std::string& content, int pages = 1, const std::string& resources = "",
                       const std::vector<std::string>& extra = {}, const std::string& catalog = "") {
  std::string kids;
  for (int i = 0; i < pages; i++) kids += std::to_string(3 + i) + " 0 R ";
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R " + catalog + ">>",
                                      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>"};
  int contents = 3 + pages;
  for (int i = 0; i < pages; i++)
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents " + std::to_string(contents) +
                      " 0 R /Resources << " + resources + " >> >>");
  objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  // Further objects are numbered from 4 + pages on.
  objects.insert(objects.end(), extra.begin(), extra.end());
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); i++) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

class Renderer : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  tarvotest::TempDir tmp;
  IPDoc* doc = nullptr;
  IPPage* page = nullptr;

  void SetUp() override { ASSERT_EQ(ipdInit(), 0); }
  void TearDown() override {
    close();
    ipdTerminate();
  }
  // Lets the document go, so that a test can open another.
  void close() {
    if (page) ipPageRelease(page);
    page = nullptr;
    ipDocFree(doc);
    doc = nullptr;
  }
  void open(const std::string& content, int pages = 1, const std::string& resources = "",
            const std::vector<std::string>& extra = {}, const std::string& catalog = "") {
    std::string path = tmp.file("in.pdf");
    tarvotest::writeFile(path, onePagePdf(content, pages, resources, extra, catalog));
    doc = ipDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
    page = ipDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
  }
  // Renders page 1 as raw rows of the device at 72 dpi; the file's bytes.
  std::string renderRaw(int device, int budgetKiB, int* rc = nullptr, int glyphBitmapLimit = 0, int printing = 1,
                        const std::function<void(RipJob&)>& tweak = {}) {
    int w = 0, h = 0;
    KVORect area;
    ripPageOutputSize(page, 72, 0, &w, &h, &area);
    RipJob job{};
    job.doc = doc;
    job.page = page;
    std::string out = tmp.file("out.raw");
    snprintf(job.outputPath, sizeof job.outputPath, "%s", out.c_str());
    job.outputFormat = RIP_OUTPUT_RAW;
    job.colourDevice = static_cast<uint8_t>(device);
    job.area = &area;
    job.width = static_cast<float>(w);
    job.height = static_cast<float>(h);
    job.bandBudget = budgetKiB;
    job.antiAlias = 1;
    job.printing = printing;
    job.glyphBitmapLimit = static_cast<uint8_t>(glyphBitmapLimit);
    if (tweak) tweak(job);
    int result = ripRender(&job);
    if (rc) *rc = result;
    return result ? std::string() : tarvotest::readFile(out);
  }
  // Draws the 200 x 100 page at scale 1 through the screen path: the B G R A pixels its area
  // updates handed over.
  std::vector<uint8_t> renderScreen(int glyphBitmapLimit = 0, int* rc = nullptr,
                                    const std::function<void(RipJob&)>& tweak = {}) {
    std::vector<uint8_t> screen(200 * 100 * 4, 0);
    RipJob job{};
    job.doc = doc;
    job.page = page;
    job.width = 200;
    job.height = 100;
    job.scale = 1;
    job.bandBudget = 100;
    job.antiAlias = 1;
    job.glyphBitmapLimit = static_cast<uint8_t>(glyphBitmapLimit);
    job.areaUpdateUser = screen.data();
    job.areaUpdateCallback = [](void* user, void* source, uint8_t* band, int x, int y, int w, int h, int columns,
                                int) {
      int start = 0, rows = 0;
      ripAreaBand(source, &start, &rows);
      for (int row = y; row < y + h; row++)
        memcpy(static_cast<uint8_t*>(user) + (static_cast<size_t>(start + row) * columns + x) * 4,
               band + (static_cast<size_t>(row) * columns + x) * 4, static_cast<size_t>(w) * 4);
      return 0;
    };
    if (tweak) tweak(job);
    int result = ripCorvanRenderBitmap(&job);
    if (rc) *rc = result;
    return screen;
  }
};

TEST(BandPlan, RowsWithinTheBudgetAtLeastOneAndEveryDocumentBanded) {
  struct Case {
    int rows, columns, bits;
    unsigned budget;
    int pages;
    int bandRows, fullBandRows, bandCount;
  } cases[] = {
      {2000, 100, 8, 700 * 100, 1, 700, 1400, 3},   // 700, 700 and a short band of 600
      {2000, 100, 8, 700 * 100, 2, 700, 1400, 3},   // several pages are banded the same way
      {50, 100000, 24, 1000, 1, 1, 50, 50},         // a row wider than twice the budget: 1 row
      {10, 10, 8, 1 << 20, 1, 10, 10, 1},           // fits whole
  };
  for (const Case& c : cases) {
    RENDER r{};
    r.outputRows = c.rows;
    r.outputColumns = c.columns;
    r.device = static_cast<uint16_t>(c.bits << 8 | RIP_DEVICE_GREY);
    r.bandBudget = c.budget;
    r.pageCount = c.pages;
    ripComputeBandRows(&r);
    EXPECT_EQ(r.bandRows, c.bandRows) << c.rows << "x" << c.columns;
    EXPECT_EQ(r.fullBandRows, c.fullBandRows);
    EXPECT_EQ(r.bandCount, c.bandCount);
  }
}

TEST(Devices, UnknownDeviceAndRefusedCombinationsFailBeforeDrawing) {
  tarvotest::GlobalScope global;
  RENDER r{};
  r.device = 42;
  EXPECT_EQ(ripSetColourDevice(&r), 19);
  EXPECT_STREQ(kvoErrorMessage(), "Bad colour device 42");
  struct Case {
    int format, device, code;
  } cases[] = {
      {RIP_OUTPUT_PNG, RIP_DEVICE_CMYK, 14}, {RIP_OUTPUT_BMP, RIP_DEVICE_CMYK, 14}, {RIP_OUTPUT_JPEG, RIP_DEVICE_BIT, 14},
      {RIP_OUTPUT_JPEG, RIP_DEVICE_DITHER, 14}, {RIP_OUTPUT_JPEG, RIP_DEVICE_RGBA, 14}, {RIP_OUTPUT_BMP, RIP_DEVICE_RGBA, 14},
      {RIP_OUTPUT_TIFF, RIP_DEVICE_BGRA, 14},  // the screen device is never written to a file
      {RIP_OUTPUT_PNG, RIP_DEVICE_DITHER, 0},  {RIP_OUTPUT_JPEG, RIP_DEVICE_CMYK, 0}, {7, RIP_DEVICE_RGB, 24},
  };
  for (const Case& c : cases) EXPECT_EQ(ripCheckOutput(c.format, c.device), c.code) << c.format << "/" << c.device;
}

TEST(Dither, ThresholdIsStrictlyAbove128AndTheErrorMovesRight) {
  RENDER r{};
  uint8_t band[8] = {128, 0, 0, 0, 0, 0, 0, 0};
  float err[8] = {0};
  r.bandBuffer = band;
  r.ditherError = err;
  r.outputColumns = 8;
  r.bandRows = 1;
  r.rowBytes = 8;
  ripDitherBand(&r);
  EXPECT_EQ(band[0], 0x00);  // 128 is black; its error (128) lands on the next pixel, still black
  uint8_t band2[8] = {129, 0, 0, 0, 0, 0, 0, 0};
  float err2[8] = {0};
  r.bandBuffer = band2;
  r.ditherError = err2;
  ripDitherBand(&r);
  EXPECT_EQ(band2[0], 0x80);
}

// A page whose size is not a whole number of pixels is drawn at the resolution itself, not
// stretched over the rounded-up size: 72 units are 100 pixels at 100 dpi.
TEST_F(Renderer, PagesAreDrawnAtTheirResolutionNotStretchedToTheRoundedSize) {
  open("0 g 0 0 72 72 re f", 1, ">> /CropBox [0 0 100.5 72] /Dummy <<");
  int w = 0, h = 0;
  KVORect area;
  ripPageOutputSize(page, 100, 0, &w, &h, &area);
  EXPECT_EQ(w, 140);  // 139.58 rounded up
  EXPECT_EQ(h, 100);
  int rc = -1;
  std::string rows = renderRaw(RIP_DEVICE_GREY, 100, &rc, 0, 1, [&](RipJob& job) {
    job.area = &area;
    job.width = static_cast<float>(w);
    job.height = static_cast<float>(h);
  });
  ASSERT_EQ(rc, 0) << kvoErrorMessage();
  ASSERT_EQ(rows.size(), 140u * 100u);
  for (int y : {0, 50, 99}) {
    EXPECT_EQ(static_cast<uint8_t>(rows[static_cast<size_t>(y) * 140 + 99]), 0) << y;
    EXPECT_EQ(static_cast<uint8_t>(rows[static_cast<size_t>(y) * 140 + 100]), 255) << y;  // not a stretched edge
  }
}

// An upright image covers every pixel it touches: a black image from x 30.6 to 40.4 and
// rows 39.6 to 49.4 (page y 50.6 to 60.4) paints columns 30 to 40 and rows 39 to 49 whole.
TEST_F(Renderer, UprightImagesCoverThePixelsTheyTouch) {
  open("q 9.8 0 0 9.8 30.6 50.6 cm BI /W 1 /H 1 /CS /G /BPC 8 /F /AHx ID 00> EI Q");
  std::string rows = renderRaw(RIP_DEVICE_GREY, 100);
  ASSERT_EQ(rows.size(), 200u * 100u);
  auto at = [&](int x, int y) { return static_cast<uint8_t>(rows[static_cast<size_t>(y) * 200 + x]); };
  for (int y : {39, 44, 49}) {
    EXPECT_EQ(at(30, y), 0) << y;
    EXPECT_EQ(at(40, y), 0) << y;
    EXPECT_EQ(at(29, y), 255) << y;
    EXPECT_EQ(at(41, y), 255) << y;
  }
  EXPECT_EQ(at(35, 38), 255);
  EXPECT_EQ(at(35, 50), 255);
}

TEST_F(Renderer, ZeroSizeScreenRequestReturnsItsError) {
  open("0 0 10 10 re f");
  RipJob job{};
  job.doc = doc;
  job.page = page;
  job.width = 0;
  job.height = 50;
  job.bandBudget = 100;
  EXPECT_EQ(ripCorvanRenderBitmap(&job), 19);
  EXPECT_EQ(kvoErrorCode(), 19);
}

TEST_F(Renderer, TinyBudgetsAndDocumentsOfSeveralPagesGiveTheSameRows) {
  open("10 10 m 190 90 l 20 w S 50 50 30 30 re f", 2);
  for (int device : {RIP_DEVICE_RGB, RIP_DEVICE_GREY, RIP_DEVICE_DITHER, RIP_DEVICE_CMYK, RIP_DEVICE_BIT}) {
    std::string whole = renderRaw(device, 100000);
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(renderRaw(device, 1), whole) << device;  // under one row of 200 x 4 bytes
    EXPECT_EQ(renderRaw(device, 2), whole) << device;
  }
}

TEST_F(Renderer, NegativeDashDrawsSolidAndEndsAndDeepClipSavesRestore) {
  // 60 nested clips, then a square outside all of them; a negative dash; a curve with
  // control points far away.
  std::string content;
  for (int i = 0; i < 60; i++) content += "q 0 0 100 100 re W n ";
  for (int i = 0; i < 60; i++) content += "Q ";
  content += "150 20 40 40 re f [4 -2] 0 d 6 w 0 90 m 200 90 l S 0 0 m 99999 -99999 -99999 99999 100 0 c S";
  open(content);
  std::string rows = renderRaw(RIP_DEVICE_GREY, 1000);
  ASSERT_EQ(rows.size(), 200u * 100u);
  auto at = [&](int x, int y) { return static_cast<uint8_t>(rows[static_cast<size_t>(y) * 200 + x]); };
  EXPECT_EQ(at(170, 60), 0);  // the square past every clip is drawn: all 60 restores popped
  for (int x = 5; x < 195; x++) ASSERT_EQ(at(x, 10), 0) << x;  // the dash draws solid
}

// A stroke is as wide as the path asks, however thin: a line along the middle of device row
// 49 darkens that row by its width's share; only a zero width is drawn one whole pixel wide.
TEST_F(Renderer, ThinStrokesCoverTheirWidthAndZeroWidthOnePixel) {
  struct Case {
    const char* width;
    int row49, row48;
  } cases[] = {{"0.1", 230, 255}, {"0.25", 191, 255}, {"0.5", 128, 255}, {"0", 0, 255}, {"3", 0, 0}};
  for (const Case& c : cases) {
    open(std::string(c.width) + " w 10 50.5 m 190 50.5 l S");
    std::string rows = renderRaw(RIP_DEVICE_GREY, 1000);
    ASSERT_EQ(rows.size(), 200u * 100u) << c.width;
    auto at = [&](int x, int y) { return static_cast<int>(static_cast<uint8_t>(rows[static_cast<size_t>(y) * 200 + x])); };
    for (int x : {20, 100, 180}) {
      EXPECT_NEAR(at(x, 49), c.row49, 3) << c.width << " at " << x;
      EXPECT_NEAR(at(x, 48), c.row48, 3) << c.width << " at " << x;
    }
    close();
  }
}

// Content of a layer switched off is not drawn; a layer left on is.
TEST_F(Renderer, LayersSwitchedOffAreNotDrawn) {
  open("/OC /On BDC 10 10 30 30 re f EMC /OC /Off BDC 110 10 30 30 re f EMC", 1,
       "/Properties << /On 5 0 R /Off 6 0 R >>", {"<< /Type /OCG /Name (On) >>", "<< /Type /OCG /Name (Off) >>"},
       "/OCProperties << /OCGs [5 0 R 6 0 R] /D << /OFF [6 0 R] >> >> ");
  std::string rows = renderRaw(RIP_DEVICE_GREY, 1000);
  ASSERT_EQ(rows.size(), 200u * 100u);
  auto at = [&](int x, int y) { return static_cast<uint8_t>(rows[static_cast<size_t>(y) * 200 + x]); };
  EXPECT_EQ(at(25, 75), 0);
  EXPECT_EQ(at(125, 75), 255);
}

TEST(Blend, SeparableModes) {
  struct Case {
    int code;
    bool clear;
    float cs, cb, alpha, want;
  } cases[] = {
      {0, false, 0.2f, 0.9f, 1, 0.2f},   {0, false, 0.2f, 0.9f, 0, 0.9f},    {0, false, 0.2f, 0.6f, 0.5f, 0.4f},
      {1, false, 0.5f, 0.5f, 1, 0.25f},  {2, false, 0.3f, 0.6f, 1, 0.3f},    {2, true, 0.8f, 0.6f, 1, 0.8f},
      {3, false, 0.5f, 0.5f, 1, 0.75f},  {3, true, 0.5f, 0.5f, 1, 0.5f},     {4, false, 0.3f, 0.6f, 1, 0.6f},
      {5, false, 0.25f, 0.5f, 1, 0.25f}, {5, false, 0.75f, 0.5f, 1, 0.75f},  {7, false, 0.5f, 0.3f, 1, 0.3f},
      {8, false, 1, 0, 1, 0},            {8, false, 1, 0.5f, 1, 1},          {8, false, 0.5f, 0.25f, 1, 0.5f},
      {9, false, 0, 0.5f, 1, 0},         {9, false, 0.5f, 1, 1, 1},          {12, false, 0.1f, 0.2f, 1, 1},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(ripBlend(c.code, c.clear, c.cs, c.cb, c.alpha), c.want, 1e-5) << c.code << " " << c.cs << " " << c.cb;
}

TEST_F(Renderer, OpacityAndBlendModesOnGreyAndInkDevices) {
  // Over a 50 % grey backdrop: Multiply by 50 % grey (left) and 20 % grey at opacity 0.5
  // (right); ink devices blend the complements, so Multiply darkens there too.
  open("0.5 g 0 0 200 100 re f q /M gs 0.5 g 0 0 100 100 re f Q q /A gs 0.2 g 100 0 100 100 re f Q", 1,
       "/ExtGState << /M << /BM /Multiply >> /A << /ca 0.5 >> >>");
  std::string grey = renderRaw(RIP_DEVICE_GREY, 100000);
  ASSERT_EQ(grey.size(), 200u * 100u);
  EXPECT_NEAR(static_cast<uint8_t>(grey[50 * 200 + 50]), 64, 1);
  EXPECT_NEAR(static_cast<uint8_t>(grey[50 * 200 + 150]), 89, 1);
  std::string ink = renderRaw(RIP_DEVICE_CMYK, 100000);
  ASSERT_EQ(ink.size(), 200u * 100u * 4);
  EXPECT_NEAR(static_cast<uint8_t>(ink[(50 * 200 + 50) * 4 + 3]), 191, 1);
  EXPECT_NEAR(static_cast<uint8_t>(ink[(50 * 200 + 150) * 4 + 3]), 166, 1);
  EXPECT_EQ(ink[(50 * 200 + 50) * 4], 0);
}

TEST_F(Renderer, ScreenNonSeparableModesMixHueSaturationAndValue) {
  // Green over dark red on the screen device: hue (and saturation) from the source, value
  // from the backdrop, or the value from the source.
  struct Case {
    const char* mode;
    uint8_t r, g, b;
  } cases[] = {{"Hue", 0, 128, 0}, {"Color", 0, 128, 0}, {"Luminosity", 255, 0, 0}};
  for (const Case& c : cases) {
    open("0.5 0 0 rg 0 0 200 100 re f /H gs 0 1 0 rg 0 0 100 100 re f", 1,
         std::string("/ExtGState << /H << /BM /") + c.mode + " >> >>");
    int rc = -1;
    std::vector<uint8_t> screen = renderScreen(0, &rc);
    ASSERT_EQ(rc, 0) << c.mode;
    const uint8_t* px = &screen[(50 * 200 + 50) * 4];  // B G R A
    EXPECT_NEAR(px[2], c.r, 2) << c.mode;
    EXPECT_NEAR(px[1], c.g, 2) << c.mode;
    EXPECT_NEAR(px[0], c.b, 2) << c.mode;
    close();
  }
}

TEST_F(Renderer, WhiteUnderAnIsolatedLuminosityMaskKeepsItsColours) {
  // A white square over red under a luminosity mask that shows everything: it draws white
  // (a shade off, at most), and the path's own colour is white again after the render.
  const std::string mask = "0 0 0 0 1 1 1 rg 0 0 200 100 re f";
  open("1 0 0 rg 0 0 200 100 re f /L gs 1 1 1 rg 50 25 100 50 re f", 1,
       "/ExtGState << /L << /SMask << /S /Luminosity /G 5 0 R >> >> >>",
       {"<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Group << /S /Transparency /I true /CS /DeviceGray >> "
        "/Length " + std::to_string(mask.size()) + " >>\nstream\n" + mask + "\nendstream"});
  int rc = -1;
  std::vector<uint8_t> screen = renderScreen(0, &rc);
  ASSERT_EQ(rc, 0);
  const uint8_t* inside = &screen[(50 * 200 + 100) * 4];  // B G R A
  EXPECT_GE(inside[0], 250);
  EXPECT_GE(inside[1], 250);
  EXPECT_GE(inside[2], 250);
  const uint8_t* outside = &screen[(10 * 200 + 10) * 4];
  EXPECT_LE(outside[1], 5);
  EXPECT_GE(outside[2], 250);
  IPVis* square = ipPageGetFirstVisObject(page, nullptr);
  ASSERT_NE(square, nullptr);
  square = square->next;
  ASSERT_NE(square, nullptr);
  EXPECT_TRUE(ipColourIsWhite(page, &square->fill));
  close();
}

// A free-form mesh stream of grey vertices (flag, x, y as bytes, grey byte) over the 200 x 100 page.
std::string meshShading(const std::vector<std::array<int, 4>>& vertices) {
  std::string data;
  for (const auto& v : vertices)
    for (int b : v) data += static_cast<char>(b);
  return "<< /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
         "/Decode [0 255 0 255 0 1] /Length " +
         std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

TEST_F(Renderer, BrokenMeshesPaintWhatWasReadAndLeaveThePageAlone) {
  struct Case {
    const char* what;
    std::vector<std::array<int, 4>> vertices;
    bool painted;
  } cases[] = {
      {"first vertex continues a strip", {{1, 0, 0, 0}, {0, 100, 0, 0}, {0, 0, 100, 0}}, false},
      {"flag out of range after a triangle", {{0, 0, 0, 0}, {0, 100, 0, 0}, {0, 0, 100, 0}, {3, 90, 90, 0}}, true},
      {"data ends inside a triangle", {{0, 0, 0, 0}, {0, 100, 0, 0}, {0, 0, 100, 0}, {0, 150, 50, 0}}, true},
  };
  for (const Case& c : cases) {
    open("/Sh sh", 1, "/Shading << /Sh 5 0 R >>", {meshShading(c.vertices)});
    IPVis* first = ipPageGetFirstVisObject(page, nullptr);
    ASSERT_NE(first, nullptr);
    uint8_t paint = first->paint;
    IPVis* next = first->next;
    int rc = -1;
    std::string rows = renderRaw(RIP_DEVICE_GREY, 100000, &rc);
    EXPECT_EQ(rc, 0) << c.what;
    ASSERT_EQ(rows.size(), 200u * 100u) << c.what;
    // Page row 100 - y: the first triangle covers (10, 10) of the page.
    EXPECT_EQ(static_cast<uint8_t>(rows[89 * 200 + 10]), c.painted ? 0 : 255) << c.what;
    EXPECT_EQ(ipPageGetFirstVisObject(page, nullptr), first) << c.what;
    EXPECT_EQ(first->paint, paint) << c.what;
    EXPECT_EQ(first->next, next) << c.what;
    EXPECT_FALSE(ipPageIsModified(page)) << c.what;
    close();
  }
}

TEST_F(Renderer, FlatteningIsCapped) {
  open("0 0 m 1000000 -1000000 -1000000 1000000 100 0 c S");
  RENDER r{};
  ipMatrixSetIdentity(&r.deviceMatrix);
  IPVis* first = ipPageGetFirstVisObject(page, nullptr);
  ASSERT_NE(first, nullptr);
  RipPolygon poly;
  ASSERT_EQ(enumPolysPath(&r, first, &poly), 0);
  EXPECT_LE(poly.points(), 1025);
  EXPECT_GE(poly.points(), 2);
}

}  // namespace

namespace {

TEST_F(Renderer, ObjectBitmapHoldsTheObjectAloneWithAMargin) {
  open("10 10 40 20 re f 0 0 200 100 re f");
  IPVis* rect = ipPageGetFirstVisObject(page, nullptr);
  ASSERT_NE(rect, nullptr);
  int w = 0, h = 0;
  KVOPoint origin{};
  uint8_t* pixels = ripObjectToMem(page, rect, 2.0f, &w, &h, &origin);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(w, 40 * 2 + 10);
  EXPECT_EQ(h, 20 * 2 + 10);
  EXPECT_FLOAT_EQ(origin.x, 10);
  EXPECT_FLOAT_EQ(origin.y, 10);
  auto px = [&](int x, int y) { return pixels + (static_cast<size_t>(y) * w + x) * 4; };
  EXPECT_EQ(px(40, 20)[0], 0);    // inside the rectangle
  EXPECT_EQ(px(40, 20)[3], 255);
  EXPECT_EQ(px(w - 3, h - 3)[0], 255);  // the margin: the page-filling sibling is not drawn
  free(pixels);
  EXPECT_EQ(ripObjectToMem(page, nullptr, 2.0f, &w, &h, &origin), nullptr);
}

// Text in the standard Helvetica (from the installation's fonts).
const char* kHelvetica = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";

// Sum of absolute byte differences and the largest one.
std::pair<long, int> difference(const std::string& a, const std::string& b) {
  long sum = 0;
  int most = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); i++) {
    int d = std::abs(static_cast<int>(static_cast<uint8_t>(a[i])) - static_cast<uint8_t>(b[i]));
    sum += d;
    most = std::max(most, d);
  }
  return {sum, most};
}

TEST_F(Renderer, CachedGlyphMapsMatchOutlinesAndAreReused) {
  // The same words at three places (the second line a third of a pixel lower), inside a clip
  // that cuts the last word in half, in several bands.
  open("q 0 0 150 100 re W n BT /F1 14 Tf 5 70 Td (Waves awake) Tj 0 -20.33 Td (Waves awake) Tj "
       "0 -20 Td 0.5 g (Waves awake waves) Tj ET Q",
       1, kHelvetica);
  std::string outlines = renderRaw(RIP_DEVICE_GREY, 1, nullptr, 0);
  ASSERT_FALSE(outlines.empty());
  EXPECT_EQ(ipDocFontLookup(doc), nullptr);  // no maps without a glyph limit
  std::string cached = renderRaw(RIP_DEVICE_GREY, 1, nullptr, 60);
  IPFontLookup* lookup = ipDocFontLookup(doc);
  ASSERT_NE(lookup, nullptr);
  int32_t maps = lookup->glyphCount;
  // 46 glyphs, 7 distinct codes and a space, at few quarter-pixel columns.
  EXPECT_GT(maps, 7);
  EXPECT_LT(maps, 40);
  // The first line's baseline lies on a whole row: its maps match its outlines to an eighth
  // of a pixel (rows 15 to 34).
  auto rows = [](const std::string& s, int from, int to) { return s.substr(from * 200, (to - from) * 200); };
  auto [sum, most] = difference(rows(outlines, 15, 35), rows(cached, 15, 35));
  EXPECT_LT(most, 80);
  long ink = 0;
  for (char c : rows(outlines, 15, 35)) ink += 255 - static_cast<uint8_t>(c);
  EXPECT_LT(sum, ink / 10);
  // The second line, a third of a pixel lower, sits on the nearest whole row: the first line's
  // pixels 20 rows down.
  EXPECT_EQ(rows(cached, 35, 55), rows(cached, 15, 35));
  for (int y = 0; y < 100; y++)
    for (int x = 150; x < 200; x++) ASSERT_EQ(static_cast<uint8_t>(cached[static_cast<size_t>(y) * 200 + x]), 255);
  // A second rendering and one banded otherwise find every map: none is added, same rows.
  EXPECT_EQ(renderRaw(RIP_DEVICE_GREY, 100000, nullptr, 60), cached);
  EXPECT_EQ(ipDocFontLookup(doc)->glyphCount, maps);
  // Text taller than the limit is drawn from outlines.
  close();
  open("BT /F1 80 Tf 5 20 Td (W) Tj ET", 1, kHelvetica);
  EXPECT_EQ(renderRaw(RIP_DEVICE_GREY, 100, nullptr, 60), renderRaw(RIP_DEVICE_GREY, 100, nullptr, 0));
  IPFontLookup* tall = ipDocFontLookup(doc);
  EXPECT_TRUE(!tall || tall->glyphCount == 0);
}

// Trimming the glyph cache after a rendering keeps the stored fonts that rendering drew from
// and drops the rest with their maps; what is dropped is made again, alike, when drawn again.
TEST_F(Renderer, TrimmedGlyphCacheKeepsTheFontsDrawnSinceTheMark) {
  open("BT /F1 14 Tf 5 70 Td (Waves) Tj /F1 9 Tf 0 -30 Td (awake) Tj ET", 1, kHelvetica);
  auto fonts = [&] {
    int n = 0;
    for (const IPStoredFont* s = ipDocFontLookup(doc)->head; s; s = s->next) n++;
    return n;
  };
  auto glyphs = [&] {
    int32_t n = 0;
    for (const IPStoredFont* s = ipDocFontLookup(doc)->head; s; s = s->next) n += s->count;
    return n;
  };
  std::string smooth = renderRaw(RIP_DEVICE_GREY, 100, nullptr, 60);
  // Without anti-aliasing the same text takes thresholded maps: two stored fonts more.
  renderRaw(RIP_DEVICE_GREY, 100, nullptr, 60, 1, [](RipJob& job) { job.antiAlias = 0; });
  ASSERT_NE(ipDocFontLookup(doc), nullptr);
  EXPECT_EQ(fonts(), 4);
  uint32_t mark = ripGlyphCacheMark(doc);
  EXPECT_EQ(renderRaw(RIP_DEVICE_GREY, 100, nullptr, 60), smooth);
  ripTrimGlyphCache(doc, mark);
  EXPECT_EQ(fonts(), 2);
  for (const IPStoredFont* s = ipDocFontLookup(doc)->head; s; s = s->next) EXPECT_EQ(s->mode & 1, 0);
  EXPECT_EQ(ipDocFontLookup(doc)->glyphCount, glyphs());
  // Nothing drawn since the next mark: every stored font goes, and the text comes back alike.
  ripTrimGlyphCache(doc, ripGlyphCacheMark(doc));
  EXPECT_EQ(fonts(), 0);
  EXPECT_EQ(ipDocFontLookup(doc)->glyphCount, 0);
  EXPECT_EQ(renderRaw(RIP_DEVICE_GREY, 100, nullptr, 60), smooth);
  EXPECT_EQ(fonts(), 2);
}

TEST_F(Renderer, TinyCachedGlyphsTakeTheRowTheirOriginLiesIn) {
  // Text 3 pixels high, as in a thumbnail: the second line half a row below a whole one.
  open("BT /F1 3 Tf 5 70 Td (Waves awake) Tj 0 -20.5 Td (Waves awake) Tj ET", 1, kHelvetica);
  std::string outlines = renderRaw(RIP_DEVICE_GREY, 1, nullptr, 0);
  std::string cached = renderRaw(RIP_DEVICE_GREY, 1, nullptr, 60);
  ASSERT_EQ(cached.size(), 200u * 100u);
  ASSERT_EQ(outlines.size(), cached.size());
  auto rows = [](const std::string& s, int from, int to) { return s.substr(from * 200, (to - from) * 200); };
  // The ink-weighted row of each line (the first around row 30, the second around row 50).
  auto centre = [](const std::string& s, int from, int to) {
    double ink = 0, weighted = 0;
    for (int y = from; y < to; y++)
      for (int x = 0; x < 200; x++) {
        double v = 255 - static_cast<uint8_t>(s[static_cast<size_t>(y) * 200 + x]);
        ink += v;
        weighted += v * y;
      }
    return ink > 0 ? weighted / ink : -1;
  };
  // The first line, on a whole row, lies where its outlines do.
  EXPECT_NEAR(centre(cached, 20, 40), centre(outlines, 20, 40), 0.1);
  // The second takes the row its baseline lies in: the first line's pixels 20 rows down, half
  // a row above its outlines (not a row lower, where the nearest row would put it).
  EXPECT_EQ(rows(cached, 40, 60), rows(cached, 20, 40));
  EXPECT_NEAR(centre(cached, 40, 60), centre(outlines, 40, 60) - 0.5, 0.15);
  // The maps hold the outlines' ink.
  long ink = 0, mapped = 0;
  for (char c : outlines) ink += 255 - static_cast<uint8_t>(c);
  for (char c : cached) mapped += 255 - static_cast<uint8_t>(c);
  EXPECT_NEAR(static_cast<double>(mapped), static_cast<double>(ink), ink / 20.0);
}

TEST_F(Renderer, GlyphCacheStaysBoundedOverManySizes) {
  // 90 sizes of the same word: a stored font each, of which the document keeps the newest.
  std::string content = "BT /F1 1 Tf ";
  for (int i = 0; i < 90; i++) content += "1 0 0 1 2 " + std::to_string(i) + " Tm " + std::to_string(4 + i * 0.25) + " 0 0 " + std::to_string(4 + i * 0.25) + " 2 " + std::to_string(i) + " Tm (abc) Tj ";
  open(content + "ET", 1, kHelvetica);
  ASSERT_FALSE(renderRaw(RIP_DEVICE_GREY, 100, nullptr, 60).empty());
  IPFontLookup* lookup = ipDocFontLookup(doc);
  ASSERT_NE(lookup, nullptr);
  int fonts = 0, maps = 0;
  for (IPStoredFont* s = lookup->head; s; s = s->next) {
    fonts++;
    maps += s->count;
  }
  EXPECT_EQ(fonts, 64);
  EXPECT_EQ(maps, lookup->glyphCount);
}

TEST_F(Renderer, ScreenTextTakesAColourPerChannelUnlessTheHookRefuses) {
  open("BT /F1 11 Tf 5 40 Td (Illumination) Tj ET", 1, kHelvetica);
  auto fringes = [](const std::vector<uint8_t>& px) {
    int n = 0;
    for (size_t i = 0; i + 3 < px.size(); i += 4) n += px[i] != px[i + 1] || px[i + 1] != px[i + 2];
    return n;
  };
  // Black text on the screen: channels covered apart, without a hook and when it answers 1.
  std::vector<uint8_t> lcd = renderScreen(60);
  EXPECT_GT(fringes(lcd), 20);
  ripSetSubPixelTextHook([](int) { return 1; });
  EXPECT_EQ(renderScreen(60), lcd);
  // Refused: grey coverage, as the outlines give it (to a quarter pixel).
  ripSetSubPixelTextHook([](int) { return 0; });
  std::vector<uint8_t> grey = renderScreen(60);
  ripSetSubPixelTextHook(nullptr);
  EXPECT_EQ(fringes(grey), 0);
  std::vector<uint8_t> outlines = renderScreen(0);
  int inked = 0;
  for (size_t i = 0; i < grey.size(); i += 4) inked += grey[i] < 128;
  EXPECT_GT(inked, 40);
  for (size_t i = 0; i < grey.size(); i++)
    if (i % 4 != 3) ASSERT_NEAR(grey[i], outlines[i], 80) << i;  // colour bytes (alpha marks any paint)
  // Files are drawn for print: never per channel.
  std::string rgb = renderRaw(RIP_DEVICE_RGB, 100, nullptr, 60);
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) ASSERT_TRUE(rgb[i] == rgb[i + 1] && rgb[i + 1] == rgb[i + 2]) << i;
}

// The font of the page's first object (a text object).
IPFont* firstFont(IPPage* page) {
  IPVis* v = ipPageGetFirstVisObject(page, nullptr);
  while (v && v->type != IP_VIS_TEXT) v = v->next;
  return v ? v->u.text.font : nullptr;
}

TEST_F(Renderer, GlyphImagesComeFromTheCacheAndPngsStayOutOfIt) {
  open("BT /F1 12 Tf 10 10 Td (Hg) Tj ET", 1, kHelvetica);
  IPFont* font = firstFont(page);
  ASSERT_NE(font, nullptr);
  // An H of 40 pixels an em: about 29 rows standing on the baseline, ink in its bottom and top
  // rows (bottom row first); a g reaches below the baseline.
  int w = 0, h = 0, offset = 99;
  const uint8_t* map = ripGetCharacterBitmap(page, font, 'H', &w, &h, 40, 0, &offset);
  ASSERT_NE(map, nullptr) << kvoErrorMessage();
  EXPECT_NEAR(h, 29, 2);
  EXPECT_NEAR(w, 23, 3);
  EXPECT_NEAR(offset, 0, 1);
  auto inked = [&](int row) {
    for (int x = 0; x < w; x++)
      if (map[static_cast<size_t>(row) * w + x] < 64) return true;
    return false;
  };
  EXPECT_TRUE(inked(1));
  EXPECT_TRUE(inked(h - 2));
  IPFontLookup* lookup = ipDocFontLookup(doc);
  ASSERT_NE(lookup, nullptr);
  int32_t cached = lookup->glyphCount;
  ASSERT_NE(ripGetCharacterBitmap(page, font, 'g', &w, &h, 40, 0, &offset), nullptr);
  EXPECT_LT(offset, -5);
  EXPECT_EQ(lookup->glyphCount, cached + 1);
  // Flipped, the H's map is the same upside down.
  int fw = 0, fh = 0, fo = 0;
  const uint8_t* flipped = ripGetCharacterBitmap(page, font, 'H', &fw, &fh, 40, 1, &fo);
  ASSERT_NE(flipped, nullptr);
  EXPECT_NEAR(fh, 29, 2);
  EXPECT_NEAR(fw, 23, 3);
  EXPECT_LT(fo, -25);  // hanging from the baseline
  // The PNG: 400 pixels wider and taller than the map, 8-bit grey, written without touching
  // the document's cache.
  char* name = ripGetCharacterImage(page, font, 40, 'H', 0);
  ASSERT_NE(name, nullptr) << kvoErrorMessage();
  std::string png = tarvotest::readFile(name);
  unlink(name);
  free(name);
  ASSERT_GT(png.size(), 26u);
  auto be32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(png[at])) << 24 | static_cast<uint8_t>(png[at + 1]) << 16 |
           static_cast<uint8_t>(png[at + 2]) << 8 | static_cast<uint8_t>(png[at + 3]);
  };
  ripGetCharacterBitmap(page, font, 'H', &w, &h, 40, 0, &offset);
  EXPECT_EQ(be32(16), static_cast<uint32_t>(w + 400));
  EXPECT_EQ(be32(20), static_cast<uint32_t>(h + 400));
  EXPECT_EQ(png[24], 8);  // bit depth
  EXPECT_EQ(png[25], 0);  // grey
  EXPECT_EQ(ipDocFontLookup(doc), lookup);
  EXPECT_EQ(lookup->glyphCount, cached + 2);
  // A code the font cannot draw gives null with an error.
  EXPECT_EQ(ripGetCharacterBitmap(page, font, ' ', &w, &h, 40, 0, &offset), nullptr);
  EXPECT_NE(kvoErrorCode(), 0);
}

TEST(GlyphImage, PaddingPutsTheMap200PixelsIn) {
  uint8_t map[6] = {0, 1, 2, 3, 4, 5};
  int rows = 2, width = 3;
  uint8_t* out = padBytemap(map, &rows, &width);
  ASSERT_NE(out, map);
  EXPECT_EQ(rows, 402);
  EXPECT_EQ(width, 403);
  EXPECT_EQ(out[200 * 403 + 200], 0);
  EXPECT_EQ(out[201 * 403 + 202], 5);
  EXPECT_EQ(out[199 * 403 + 200], 255);
  EXPECT_EQ(out[200 * 403 + 203], 255);
  free(out);
}

TEST(PictureCodes, FormatsAndColourKinds) {
  struct Case {
    int kind, flags, transparency, rc;
    uint8_t device;
    int format;
  } cases[] = {{4, 0x10, 0, 0, RIP_DEVICE_RGB, RIP_OUTPUT_PNG},     {4, 0x10, 1, 0, RIP_DEVICE_RGBA, RIP_OUTPUT_PNG},
               {3, 1, 0, 0, RIP_DEVICE_GREY, RIP_OUTPUT_JPEG},       {1, 4, 0, 0, RIP_DEVICE_BIT, RIP_OUTPUT_TIFF},
               {5, 0x400004, 0, 0, RIP_DEVICE_CMYK, RIP_OUTPUT_TIFF_STREAM}, {2, 0x20, 0, 0, RIP_DEVICE_DITHER, RIP_OUTPUT_BMP},
               {1, 1, 0, 24, 0, 0}, {2, 1, 0, 24, 0, 0}, {5, 0x10, 0, 24, 0, 0}, {6, 0x10, 0, 14, 0, 0}, {4, 0, 0, 14, 0, 0}};
  for (const Case& c : cases) {
    uint8_t device = 0;
    int format = 0;
    EXPECT_EQ(renderPictureCodes(c.kind, c.flags, c.transparency, &device, &format), c.rc) << c.kind << " " << c.flags;
    if (c.rc) continue;
    EXPECT_EQ(device, c.device);
    EXPECT_EQ(format, c.format);
  }
}

TEST_F(Renderer, ThinImageDrawsTheImageAloneAtItsPixelWidthAndClearsSkipMarks) {
  // A 4 x 2 grey image over 100 x 50 units, under a black page-filling square.
  const char* content =
      "q 100 0 0 50 50 25 cm BI /W 4 /H 2 /CS /G /BPC 8 ID \x40\x80\xC0\xFF\x40\x80\xC0\xFF EI Q 0 0 200 100 re f";
  auto findImage = [&](IPVis* first) {
    IPVis* found = nullptr;
    for (IPVis* v = first; v && !found; v = v->next) {
      if (v->type == IP_VIS_IMAGE || v->type == IP_VIS_INLINE_IMAGE) found = v;
      if (v->type == IP_VIS_GROUP)
        for (IPVis* c = v->child; c && !found; c = c->next)
          if (c->type == IP_VIS_IMAGE || c->type == IP_VIS_INLINE_IMAGE) found = c;
    }
    return found;
  };
  // A black annotation and a black form field over the whole page are not drawn over the
  // image: its file equals the one of the page without them.
  std::string alone[2];
  for (int annotated = 0; annotated < 2; annotated++) {
    const char* black = "<< /Subtype /Form /BBox [0 0 10 10] /Length 18 >>\nstream\n0 g 0 0 10 10 re f\nendstream";
    if (annotated)
      open(content, 1, ">> /Annots [5 0 R 6 0 R] /Dummy <<",
           {"<< /Type /Annot /Subtype /Square /F 4 /Rect [0 0 200 100] /AP << /N 7 0 R >> >>",
            "<< /Type /Annot /Subtype /Widget /FT /Tx /F 4 /Rect [0 0 200 100] /AP << /N 7 0 R >> >>", black});
    else
      open(content);
    IPVis* found = findImage(ipPageGetFirstVisObject(page, nullptr));
    ASSERT_NE(found, nullptr);
    std::string bmp = tmp.file("alone.bmp");
    ASSERT_EQ(ripThinImages(page, found, bmp.c_str(), 0x20, 3), 0) << kvoErrorMessage();
    alone[annotated] = tarvotest::readFile(bmp);
    close();
  }
  EXPECT_FALSE(alone[0].empty());
  EXPECT_EQ(alone[0], alone[1]);
  open(content);
  IPVis* first = ipPageGetFirstVisObject(page, nullptr);
  IPVis* image = findImage(first);
  ASSERT_NE(image, nullptr);
  EXPECT_FLOAT_EQ(ripImageChainWidth(image), 4);
  EXPECT_FLOAT_EQ(ripImageChainWidth(nullptr), 0);
  IPVis* square = first;
  while (square->next) square = square->next;
  square->skipRender = 1;  // marked before: not marked after
  ASSERT_EQ(ripThinImages(page, image, tmp.file("thin.png").c_str(), 0x10, 3), 0) << kvoErrorMessage();
  std::string png = tarvotest::readFile(tmp.file("thin.png"));
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(static_cast<uint8_t>(png[19]), 4);   // width 4
  EXPECT_EQ(static_cast<uint8_t>(png[23]), 2);   // 4 x 50 / 100 rows
  for (IPVis* v = first; v; v = v->next) EXPECT_EQ(v->skipRender, 0);
  // Codes that cannot be made fail and leave no file.
  EXPECT_EQ(ripThinImages(page, image, tmp.file("thin.jpg").c_str(), 1, 1), 24);
  EXPECT_NE(access(tmp.file("thin.jpg").c_str(), F_OK), 0);
}

// Objects drawn alone over an area at a resolution: the text without the square around it,
// at 144 dpi (twice the rows and columns of the area); the page's skip marks, one set before,
// come back as they were, also when the rendering fails.
TEST_F(Renderer, ObjectsDrawnAloneKeepThePagesSkipMarks) {
  open("0 0 0 rg 0 0 200 100 re f 1 0 0 rg 150 0 50 20 re f BT /F1 40 Tf 5 40 Td (HH) Tj ET", 1, kHelvetica);
  IPVis* first = ipPageGetFirstVisObject(page, nullptr);
  std::vector<IPVis*> all;
  IPVis* text = nullptr;
  for (IPVis* v = first; v; v = ipVisNextInOrder(v)) {
    all.push_back(v);
    if (v->type == IP_VIS_TEXT) text = v;
  }
  ASSERT_NE(text, nullptr);
  ASSERT_GE(all.size(), 3u);
  all[1]->skipRender = 1;  // the red square: marked by someone else
  auto marks = [&]() {
    std::vector<int> m;
    for (IPVis* v : all) m.push_back(v->skipRender);
    return m;
  };
  const std::vector<int> before = marks();
  const KVORect area{90, 0, 30, 100};  // top, left, bottom, right
  std::string raw = tmp.file("alone.raw");
  ASSERT_EQ(ripRenderObjectsAlone(page, &text, 1, &area, 144, raw.c_str(), RIP_OUTPUT_RAW, RIP_DEVICE_GREY), 0)
      << kvoErrorMessage();
  EXPECT_EQ(marks(), before);
  std::string rows = tarvotest::readFile(raw);
  ASSERT_EQ(rows.size(), 200u * 120u);
  int ink = 0;
  for (unsigned char c : rows) ink += c < 128;
  EXPECT_GT(ink, 200);                      // the letters
  EXPECT_LT(ink, static_cast<int>(rows.size()) / 4);  // not the black page under them
  EXPECT_EQ(static_cast<uint8_t>(rows[0]), 255);
  // A refused output device: the marks come back, no file stays.
  std::string jpeg = tmp.file("alone.jpg");
  EXPECT_NE(ripRenderObjectsAlone(page, &text, 1, &area, 144, jpeg.c_str(), RIP_OUTPUT_JPEG, RIP_DEVICE_BIT), 0);
  EXPECT_EQ(marks(), before);
  EXPECT_NE(access(jpeg.c_str(), F_OK), 0);
  const KVORect empty{30, 0, 30, 100};
  EXPECT_EQ(ripRenderObjectsAlone(page, &text, 1, &empty, 144, raw.c_str(), RIP_OUTPUT_RAW, RIP_DEVICE_GREY), 24);
  EXPECT_EQ(marks(), before);
}

TEST_F(Renderer, LongRunsOfDriftingFillsAreLeftOutOfBilevelOutputOnly) {
  // Bands of the page's width, each a slightly lighter grey than the last (near black, so
  // that 1-bit output shows them), or all of one grey.
  auto bands = [](int count, bool drift) {
    std::string content;
    for (int i = 0; i < count; i++) {
      char line[96];
      snprintf(line, sizeof line, "%.4f g 0 %d 200 1 re f ", drift ? i * 0.001 : 0.0, i);
      content += line;
    }
    return content;
  };
  auto inked = [](const std::string& rows, int bytesPerRow, int row) {
    return static_cast<uint8_t>(rows[static_cast<size_t>(row) * bytesPerRow + 10]) != 0xFF;
  };
  struct Case {
    int count;
    bool drift, drawn;
  } cases[] = {{50, true, true}, {51, true, false}, {51, false, true}};
  for (const Case& c : cases) {
    open(bands(c.count, c.drift));
    std::string bits = renderRaw(RIP_DEVICE_BIT, 100);
    ASSERT_EQ(bits.size(), 25u * 100u);
    EXPECT_EQ(inked(bits, 25, 99 - 25), c.drawn) << c.count << " " << c.drift;
    // Colour output always draws them, also after a bilevel rendering of the same page.
    std::string grey = renderRaw(RIP_DEVICE_GREY, 100);
    EXPECT_TRUE(inked(grey, 200, 99 - 25)) << c.count;
    for (IPVis* v = ipPageGetFirstVisObject(page, nullptr); v; v = v->next) ASSERT_EQ(v->skipRender, 0);
    close();
  }
}

TEST_F(Renderer, AnnotationAppearancesAreFittedToTheirRectAndFollowTheirFlags) {
  // A 10 x 10 appearance (a black square over its left half) fitted onto [100 20 150 70].
  auto page = [](const std::string& annot) {
    return std::vector<std::string>{annot, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 14 >>\nstream\n0 0 5 10 re f\n\nendstream"};
  };
  // How the page is drawn: on screen, for print, or for print as it is seen (an exported image).
  enum Mode { kScreen, kPrint, kAsViewed };
  struct Case {
    const char* annot;
    Mode mode;
    bool drawn;
  } cases[] = {
      {"<< /Type /Annot /Subtype /Square /Rect [100 20 150 70] /F 4 /AP << /N 6 0 R >> >>", kPrint, true},
      {"<< /Type /Annot /Subtype /Square /Rect [100 20 150 70] /AP << /N 6 0 R >> >>", kScreen, true},
      {"<< /Type /Annot /Subtype /Square /Rect [100 20 150 70] /AP << /N 6 0 R >> >>", kPrint, false},       // no Print flag
      {"<< /Type /Annot /Subtype /Square /Rect [100 20 150 70] /F 6 /AP << /N 6 0 R >> >>", kPrint, false},  // hidden
      {"<< /Type /Annot /Subtype /Square /Rect [100 20 150 70] /F 32 /AP << /N 6 0 R >> >>", kScreen, false},  // no view
      {"<< /Type /Annot /Subtype /Link /Rect [100 20 150 70] /F 4 /AP << /N 6 0 R >> >>", kPrint, false},
      {"<< /Type /Annot /Subtype /Widget /Rect [100 20 150 70] /F 4 /AS /On /AP << /N << /On 6 0 R /Off 7 0 R >> >> >>",
       kPrint, true},
      {"<< /Type /Annot /Subtype /Widget /Rect [100 20 150 70] /F 4 /AS /Off /AP << /N << /On 6 0 R >> >> >>", kPrint,
       false},
      // As viewed: the Print flag does not matter, Hidden and NoView do, and notes are drawn.
      {"<< /Type /Annot /Subtype /Square /Rect [100 20 150 70] /AP << /N 6 0 R >> >>", kAsViewed, true},
      {"<< /Type /Annot /Subtype /Square /Rect [100 20 150 70] /F 2 /AP << /N 6 0 R >> >>", kAsViewed, false},
      {"<< /Type /Annot /Subtype /Square /Rect [100 20 150 70] /F 36 /AP << /N 6 0 R >> >>", kAsViewed, false},
      {"<< /Type /Annot /Subtype /Square /Rect [100 20 150 70] /F 36 /AP << /N 6 0 R >> >>", kPrint, true},
      {"<< /Type /Annot /Subtype /Text /Rect [100 20 150 70] /AP << /N 6 0 R >> >>", kAsViewed, true},
      {"<< /Type /Annot /Subtype /Text /Rect [100 20 150 70] /AP << /N 6 0 R >> >>", kScreen, false},
  };
  for (const Case& c : cases) {
    open("", 1, ">> /Annots [5 0 R] /Dummy <<", page(c.annot));
    std::string rows = renderRaw(RIP_DEVICE_GREY, 100, nullptr, 0, c.mode != kScreen,
                                 [&](RipJob& job) { job.viewAnnotations = c.mode == kAsViewed; });
    ASSERT_EQ(rows.size(), 200u * 100u) << c.annot;
    auto at = [&](int x, int y) { return static_cast<uint8_t>(rows[static_cast<size_t>(99 - y) * 200 + x]); };
    EXPECT_EQ(at(110, 45) == 0, c.drawn) << c.annot;  // the left half of the rect
    EXPECT_EQ(at(140, 45), 255) << c.annot;           // its right half stays white
    EXPECT_EQ(at(90, 45), 255) << c.annot;            // nothing outside it
    close();
  }
}

TEST_F(Renderer, WidgetsWithoutAppearanceAreDrawnFromTheirValue) {
  struct Case {
    const char* annot;
    bool printing, drawn;
  } cases[] = {
      // An editable text field with a black background: on screen and printed.
      {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /F 4 /Rect [100 20 150 70] /MK << /BG [0] >> /DA (/Helv 12 Tf 0 g) >>",
       false, true},
      {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /F 4 /Rect [100 20 150 70] /MK << /BG [0] >> /DA (/Helv 12 Tf 0 g) >>",
       true, true},
      // A read-only one is not edited on screen: only printed.
      {"<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 1 /T (t) /F 4 /Rect [100 20 150 70] /MK << /BG [0] >> >>", false,
       false},
      {"<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 1 /T (t) /F 4 /Rect [100 20 150 70] /MK << /BG [0] >> >>", true,
       true},
      // Hidden: never.
      {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /F 6 /Rect [100 20 150 70] /MK << /BG [0] >> >>", true, false},
  };
  for (const Case& c : cases) {
    open("", 1, ">> /Annots [5 0 R] /Dummy <<", {c.annot});
    std::string rows = renderRaw(RIP_DEVICE_GREY, 100, nullptr, 0, c.printing);
    ASSERT_EQ(rows.size(), 200u * 100u) << c.annot;
    auto at = [&](int x, int y) { return static_cast<uint8_t>(rows[static_cast<size_t>(99 - y) * 200 + x]); };
    EXPECT_EQ(at(125, 45) == 0, c.drawn) << c.annot << (c.printing ? " printing" : "");
    EXPECT_EQ(at(90, 45), 255) << c.annot;
    close();
  }
}

TEST_F(Renderer, BigImageDrawnSmallKeepsItsHalvesAndEdge) {
  // A 2,000 x 1,000 one-bit image (black left half, white right half, a one-sample black line
  // down its right edge), kept at a lower resolution when it fills the 200 x 100 page.
  std::string data;
  for (int y = 0; y < 1000; y++) data += std::string(125, '\0') + std::string(124, '\xFF') + '\xFE';
  open("q 200 0 0 100 0 0 cm /Im Do Q", 1, "/XObject << /Im 5 0 R >>",
       {"<< /Type /XObject /Subtype /Image /Width 2000 /Height 1000 /ColorSpace /DeviceGray /BitsPerComponent 1 "
        "/Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream"});
  std::string rows = renderRaw(RIP_DEVICE_GREY, 100);
  ASSERT_EQ(rows.size(), 200u * 100u);
  auto at = [&](int x, int y) { return static_cast<uint8_t>(rows[static_cast<size_t>(y) * 200 + x]); };
  for (int y : {0, 50, 99}) {
    EXPECT_EQ(at(10, y), 0);
    EXPECT_EQ(at(99, y), 0);
    EXPECT_EQ(at(100, y), 255);
    EXPECT_EQ(at(190, y), 255);
    // The last device column averages ten samples, one of them black.
    EXPECT_NEAR(at(199, y), 230, 3);
  }
}

TEST_F(Renderer, ShrunkImagesKeepEveryOneSampleStroke) {
  // A white image with a black one-sample column every 23, drawn across the 200-pixel page:
  // 1.11 samples a pixel (averaged as it is), 6.67 (kept at a sixth, then averaged; above a
  // million samples, as scans are). A pixel
  // that took only the sample under its centre would skip columns, and strokes with them.
  for (int width : {222, 1334}) {
    std::string row(static_cast<size_t>(width), '\xFF');
    for (int c = 4; c < width; c += 23) row[static_cast<size_t>(c)] = '\0';
    std::string data;
    for (int y = 0; y < 800; y++) data += row;
    open("q 200 0 0 100 0 0 cm /Im Do Q", 1, "/XObject << /Im 5 0 R >>",
         {"<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) +
          " /Height 800 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length " + std::to_string(data.size()) +
          " >>\nstream\n" + data + "\nendstream"});
    std::string rows = renderRaw(RIP_DEVICE_GREY, 100);
    ASSERT_EQ(rows.size(), 200u * 100u);
    int lost = 0;
    for (int c = 4; c < width; c += 23) {
      int x = static_cast<int>((c + 0.5) * 200 / width);
      uint8_t darkest = 255;
      for (int dx = -1; dx <= 1; dx++)
        if (x + dx >= 0 && x + dx < 200) darkest = std::min(darkest, static_cast<uint8_t>(rows[50 * 200 + x + dx]));
      lost += darkest >= 250;
    }
    EXPECT_EQ(lost, 0) << width << " samples across";
    close();
  }
}

}  // namespace

TEST_F(Renderer, ImagesKeepTheDevicesColoursAndShortDataReadsAsZero) {
  // A 2 x 1 image filling the page: its left half takes sample 0, its right half sample 1.
  struct Case {
    const char* what;
    std::string dict;  // after /Width 2 /Height 1
    std::string data;
    int device;
    std::array<int, 4> left, right;  // device bytes (-1: not compared)
    int rc;
  };
  const std::string red_blue = std::string("\xFF\0\0\0\0\xFF", 6);
  const std::vector<Case> cases = {
      {"rgb on rgb", "/ColorSpace /DeviceRGB /BitsPerComponent 8", red_blue, RIP_DEVICE_RGB, {255, 0, 0, -1}, {0, 0, 255, -1}, 0},
      {"rgb on cmyk", "/ColorSpace /DeviceRGB /BitsPerComponent 8", red_blue, RIP_DEVICE_CMYK, {0, 255, 255, 0}, {255, 255, 0, 0}, 0},
      {"rgb on grey", "/ColorSpace /DeviceRGB /BitsPerComponent 8", red_blue, RIP_DEVICE_GREY, {77, -1, -1, -1}, {28, -1, -1, -1}, 0},
      {"16-bit grey", "/ColorSpace /DeviceGray /BitsPerComponent 16", std::string("\x80\x00\xFF\xFF", 4), RIP_DEVICE_GREY, {128, -1, -1, -1}, {255, -1, -1, -1}, 0},
      {"indexed 4-bit", "/ColorSpace [/Indexed /DeviceRGB 1 <00FF00FFFFFF>] /BitsPerComponent 4", std::string("\x01", 1), RIP_DEVICE_RGB, {0, 255, 0, -1}, {255, 255, 255, -1}, 0},
      {"colour key", "/ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [0 10]", std::string("\x05\x40", 2), RIP_DEVICE_GREY, {255, -1, -1, -1}, {64, -1, -1, -1}, 0},
      {"stencil in the fill", "/ImageMask true", std::string("\x40", 1), RIP_DEVICE_CMYK, {0, 255, 0, 0}, {0, 0, 0, 0}, 0},
      {"short data", "/ColorSpace /DeviceGray /BitsPerComponent 8", std::string("\xC8", 1), RIP_DEVICE_GREY, {200, -1, -1, -1}, {0, -1, -1, -1}, 0},
      {"no data", "/ColorSpace /DeviceGray /BitsPerComponent 8", "", RIP_DEVICE_GREY, {255, -1, -1, -1}, {255, -1, -1, -1}, RIP_ERR_PAGE_PARTLY},
  };
  for (const Case& c : cases) {
    open("q 0 1 0 0 k 200 0 0 100 0 0 cm /Im Do Q", 1, "/XObject << /Im 5 0 R >>",
         {"<< /Type /XObject /Subtype /Image /Width 2 /Height 1 " + c.dict + " /Length " + std::to_string(c.data.size()) +
          " >>\nstream\n" + c.data + "\nendstream"});
    int rc = -1;
    int w = 0, h = 0;
    KVORect area;
    ripPageOutputSize(page, 72, 0, &w, &h, &area);
    std::string rows = renderRaw(c.device, 100, &rc);
    EXPECT_EQ(rc, c.rc) << c.what;
    if (rc == RIP_ERR_PAGE_PARTLY) {
      close();
      continue;
    }
    size_t bpp = c.device == RIP_DEVICE_RGB ? 3 : c.device == RIP_DEVICE_CMYK ? 4 : 1;
    ASSERT_EQ(rows.size(), 200u * 100u * bpp) << c.what;
    for (int k = 0; k < static_cast<int>(bpp); k++) {
      if (c.left[k] >= 0) EXPECT_EQ(static_cast<uint8_t>(rows[(50 * 200 + 20) * bpp + k]), c.left[k]) << c.what << " " << k;
      if (c.right[k] >= 0) EXPECT_EQ(static_cast<uint8_t>(rows[(50 * 200 + 180) * bpp + k]), c.right[k]) << c.what << " " << k;
    }
    close();
  }
}

TEST_F(Renderer, CancelStopsTheWalkReturns31AndLeavesNoFileNorFailureMark) {
  // 200 thin rows of ink down the page, one a path; a cancel query that says yes from its
  // n-th question on; the messages the bar showed.
  std::string content;
  for (int i = 0; i < 100; i++) content += "0 " + std::to_string(99 - i) + " 200 1 re f\n";
  struct Bar {
    int asked = 0, cancelAt = 0;
    std::vector<std::string> messages;
  };
  auto makeBar = [](Bar* b) {
    ProgBar* bar = kvoProgressCreate(100);
    kvoProgressSetCallbacks(
        bar, [](void* u, int, const char* text) { static_cast<Bar*>(u)->messages.push_back(text); }, nullptr,
        [](void* u) {
          auto* b = static_cast<Bar*>(u);
          return b->cancelAt > 0 && ++b->asked >= b->cancelAt ? 1 : 0;
        },
        nullptr, b);
    return bar;
  };
  open(content);
  struct Case {
    int cancelAt;  // 0: never
    int rc;
  };
  for (Case c : {Case{0, 0}, Case{30, RIP_ERR_CANCELLED}, Case{1, RIP_ERR_CANCELLED}}) {
    // The screen path: every row handed over, the drawn ones inked, the page not marked failed.
    Bar b;
    b.cancelAt = c.cancelAt;
    ProgBar* bar = makeBar(&b);
    std::vector<uint8_t> screen(200 * 100 * 4, 0);
    RipJob job{};
    job.doc = doc;
    job.page = page;
    job.width = 200;
    job.height = 100;
    job.scale = 1;
    job.bandBudget = 10;  // several bands
    job.progress = bar;
    job.progressShare = 100;
    job.areaUpdateUser = screen.data();
    job.areaUpdateCallback = [](void* user, void* source, uint8_t* band, int x, int y, int w, int h, int columns, int) {
      int start = 0, rows = 0;
      ripAreaBand(source, &start, &rows);
      for (int row = y; row < y + h; row++)
        memcpy(static_cast<uint8_t*>(user) + (static_cast<size_t>(start + row) * columns + x) * 4,
               band + (static_cast<size_t>(row) * columns + x) * 4, static_cast<size_t>(w) * 4);
      return 0;
    };
    EXPECT_EQ(ripCorvanRender(&job), c.rc) << c.cancelAt;
    EXPECT_EQ(job.completed, c.rc ? 0 : 1);
    EXPECT_FALSE(ipPageRenderFailed(page, RIP_ERR_EXCEPTION));
    int inked = 0, handed = 0;
    for (int y = 0; y < 100; y++) {
      handed += screen[static_cast<size_t>(y) * 800 + 100 * 4 + 3] == 0 && screen[static_cast<size_t>(y) * 800 + 400] == 255 ? 1 : 0;
      inked += screen[static_cast<size_t>(y) * 800 + 100 * 4] == 0 ? 1 : 0;
    }
    EXPECT_EQ(inked + handed, 100) << c.cancelAt;  // every row reached the screen
    if (c.cancelAt == 0) EXPECT_EQ(inked, 100);
    if (c.cancelAt == 30) EXPECT_TRUE(inked > 0 && inked < 100) << inked;
    if (c.cancelAt == 1) EXPECT_EQ(inked, 0);
    // The bar moved in steps of the page text, a few a band, up to the page's share.
    ASSERT_FALSE(b.messages.empty());
    EXPECT_EQ(b.messages[0], "Rendering page 1...0%");
    // (the last of about ten steps a band can be lost to rounding)
    if (c.cancelAt == 0) EXPECT_NEAR(kvoProgressGetDone(bar), 99, 1.5);
    kvoProgressFree(bar);

    // The file path: a cancelled rendering leaves no file.
    Bar fb;
    fb.cancelAt = c.cancelAt;
    bar = makeBar(&fb);
    int w = 0, h = 0;
    KVORect area;
    ripPageOutputSize(page, 72, 0, &w, &h, &area);
    RipJob fjob{};
    fjob.doc = doc;
    fjob.page = page;
    std::string out = tmp.file("cancel.png");
    unlink(out.c_str());
    snprintf(fjob.outputPath, sizeof fjob.outputPath, "%s", out.c_str());
    fjob.outputFormat = RIP_OUTPUT_PNG;
    fjob.colourDevice = RIP_DEVICE_GREY;
    fjob.area = &area;
    fjob.width = static_cast<float>(w);
    fjob.height = static_cast<float>(h);
    fjob.bandBudget = 10;
    fjob.progress = bar;
    fjob.progressShare = 50;
    fjob.areaProgress = 1;
    EXPECT_EQ(ripRender(&fjob), c.rc);
    EXPECT_EQ(access(out.c_str(), F_OK) == 0, c.rc == 0) << c.cancelAt;
    ASSERT_GE(fb.messages.size(), 2u);
    EXPECT_EQ(fb.messages[0], "Processing in.pdf page 1...");
    EXPECT_EQ(fb.messages[1], "Rendering image ... 0%");
    EXPECT_EQ(fb.messages.back(), "");  // the area's text cleared at the end
    if (c.cancelAt == 0) EXPECT_NEAR(kvoProgressGetDone(bar), 49, 1.5);
    kvoProgressFree(bar);
  }
}

TEST_F(Renderer, GuidesAreDrawnOnScreenOnlyWhenTheDocumentShowsThem) {
  // A white page with a vertical guide at x = 100, under a filled clip that hides that column.
  open("q 0 0 50 100 re W n 0 g 0 0 200 100 re f Q");
  int code = 0;
  ASSERT_NE(ipPageGetFirstVisObject(page, &code), nullptr);
  ipPageAddVerticalGuide(page, 100);
  bool hasGuide = false;
  for (IPVis* v = ipPageGetFirstVisObject(page, &code); v; v = v->next) hasGuide = hasGuide || v->guideFlags;
  ASSERT_TRUE(hasGuide);
  auto column100Inked = [](const std::vector<uint8_t>& bgra) {
    int inked = 0;
    for (int y = 0; y < 100; y++) inked += bgra[(static_cast<size_t>(y) * 200 + 100) * 4 + 3] != 0 ? 1 : 0;
    return inked;
  };
  for (int show : {0, 1}) {
    ipDocSetShowGuides(doc, show);
    int rc = -1;
    std::vector<uint8_t> screen = renderScreen(0, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(column100Inked(screen) > 90, show == 1) << show;
    EXPECT_EQ(screen[(50 * 200 + 20) * 4], 0);  // the content is drawn either way
  }
  // Files (printing) never show them.
  std::string rows = renderRaw(RIP_DEVICE_GREY, 100);
  ASSERT_EQ(rows.size(), 200u * 100u);
  for (int y = 0; y < 100; y++) EXPECT_EQ(static_cast<uint8_t>(rows[static_cast<size_t>(y) * 200 + 100]), 255) << y;
}

// The view's modes on the screen path. The page: a blue square (10..50, 10..50), a grey image
// (60..100, 50..90) and an empty clip (120..180, 20..80); screen rows count down from y = 100.
TEST_F(Renderer, ViewModesChangeHowObjectsShowOnScreen) {
  const char* content =
      "0 0 1 rg 10 10 40 40 re f q 40 0 0 40 60 50 cm BI /W 1 /H 1 /CS /G /BPC 8 /F /AHx ID 00> EI Q "
      "q 120 20 60 60 re W n Q";
  struct Pixel {
    int b, g, r, a;
  };
  enum Mode { kPlain, kClipPaths, kLocked, kOutline, kOcr, kCompare };
  for (Mode mode : {kPlain, kClipPaths, kLocked, kOutline, kOcr, kCompare}) {
    open(content);
    int code = 0;
    IPVis* square = ipPageGetFirstVisObject(page, &code);
    ASSERT_NE(square, nullptr);
    if (mode == kLocked) ipVisSetLocked(square, 1);
    if (mode == kOutline) ipSetOutlinePreview(1);
    if (mode == kOcr) ipDocSetTextHidden(doc, 1);
    KVORect box = {80, 130, 20, 190};
    if (mode == kCompare) ASSERT_EQ(ipDocSetCompareRecords(page, &box, 1), 0);
    int rc = -1;
    std::vector<uint8_t> s = renderScreen(0, &rc, [&](RipJob& job) {
      job.showClipPaths = mode == kClipPaths;
      job.lockView = mode == kLocked;
      job.comparisonBoxes = mode == kCompare;
    });
    ipSetOutlinePreview(0);
    EXPECT_EQ(rc, 0) << mode;
    auto at = [&](int x, int row) {
      const uint8_t* p = &s[(static_cast<size_t>(row) * 200 + x) * 4];
      return Pixel{p[0], p[1], p[2], p[3]};
    };
    Pixel square0 = at(30, 70), image = at(80, 30), clipEdge = at(120, 50), frame = at(160, 74);
    switch (mode) {
      case kPlain:
      case kCompare:
        EXPECT_TRUE(square0.b == 255 && square0.g == 0 && square0.r == 0) << mode;
        EXPECT_EQ(image.r, 0) << mode;
        EXPECT_EQ(clipEdge.a, 0) << mode;  // a clip shows nothing
        EXPECT_EQ(frame.a != 0 && frame.r > frame.g + 50, mode == kCompare) << mode;  // the red frame
        break;
      case kClipPaths:
        EXPECT_NE(clipEdge.a, 0);  // the clip's outline in the invisibles colour
        EXPECT_GT(clipEdge.r, clipEdge.g);
        break;
      case kLocked:  // faded toward white: (0, 0, 1) becomes (0.8, 0.8, 1)
        EXPECT_TRUE(square0.b == 255 && square0.g == 204 && square0.r == 204) << square0.g << " " << square0.r;
        EXPECT_EQ(image.r, 0);  // images keep their colours
        break;
      case kOutline:
        EXPECT_EQ(square0.a, 0);                        // no fill, only the outline
        EXPECT_NE(at(10, 70).a, 0);                     // the outline itself
        EXPECT_GT(image.r, 100);                        // the image is its frame and diagonals
        EXPECT_NE(image.a, 0);
        EXPECT_EQ(at(70, 30).a, 0);                     // off the diagonals: nothing
        break;
      case kOcr:  // paths and images at a quarter of their opacity
        EXPECT_TRUE(square0.b == 255 && std::abs(square0.g - 191) <= 1 && std::abs(square0.r - 191) <= 1)
            << square0.g;
        EXPECT_NEAR(image.r, 191, 1);
        break;
    }
    close();
  }
}

// A font sample marks the page up: in the area, text of the font black, other text faint;
// everything else but clips hidden, and the marks stay on the page.
TEST_F(Renderer, FontSampleShowsTheFontsTextAndHidesTheRest) {
  for (const char* name : {"Helvetica", "Times"}) {
    open("0 0 1 rg 150 10 40 40 re f 1 0 0 rg BT /F1 40 Tf 5 40 Td (HH) Tj ET", 1, kHelvetica);
    std::string rows = renderRaw(RIP_DEVICE_GREY, 100, nullptr, 0, 1, [&](RipJob& job) { job.fontSampleName = name; });
    ASSERT_EQ(rows.size(), 200u * 100u);
    int darkest = 255;
    for (int y = 0; y < 100; y++)
      for (int x = 0; x < 100; x++) darkest = std::min(darkest, static_cast<uint8_t>(rows[y * 200 + x]) + 0);
    if (std::string(name) == "Helvetica") EXPECT_EQ(darkest, 0);  // black, not red
    else EXPECT_GE(darkest, 190);                                 // red text at opacity 0.2
    EXPECT_EQ(static_cast<uint8_t>(rows[70 * 200 + 170]), 255) << name;  // the square is hidden
    int code = 0;
    EXPECT_EQ(ipPageGetFirstVisObject(page, &code)->hidden, 1);
    close();
  }
}

// Annotation opacity, highlights that multiply, FreeText left to the caller, widgets as
// placeholders, and widgets drawn even when annotations are skipped. The page is black on its
// left half; every annotation covers [60 20 140 80] with an appearance of one colour.
TEST_F(Renderer, AnnotationOpacityHighlightsFreeTextAndWidgetPlaceholders) {
  auto objects = [](const std::string& annot) {
    return std::vector<std::string>{
        annot, "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 22 >>\nstream\n1 1 0 rg 0 0 10 10 re f\n\nendstream"};
  };
  struct Pixel {
    int b, g, r, a;
  };
  struct Case {
    const char* name;
    const char* annot;
    bool placeholders, skipAnnotations;
    Pixel overBlack, overWhite;  // at x = 80 (on the black half) and x = 120, row 50; -1: any
    bool outlinePreview = false;
  } cases[] = {
      {"opaque", "<< /Type /Annot /Subtype /Square /Rect [60 20 140 80] /AP << /N 6 0 R >> >>", false, false,
       {0, 255, 255, 255}, {0, 255, 255, 255}},
      {"half", "<< /Type /Annot /Subtype /Square /CA 0.5 /Rect [60 20 140 80] /AP << /N 6 0 R >> >>", false, false,
       {0, 128, 128, 255}, {128, 255, 255, 255}},
      // A highlight is drawn from its quads in its colour (its appearance stream is not read).
      {"highlight",
       "<< /Type /Annot /Subtype /Highlight /Rect [60 20 140 80] /C [1 1 0] /QuadPoints [60 80 140 80 60 20 140 20]"
       " /AP << /N 6 0 R >> >>",
       false, false, {0, 0, 0, 255}, {0, 255, 255, 255}},
      {"skipped", "<< /Type /Annot /Subtype /Square /Rect [60 20 140 80] /AP << /N 6 0 R >> >>", false, true,
       {0, 0, 0, 255}, {255, 255, 255, 0}},
      {"widget skipped", "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [60 20 140 80] /AP << /N 6 0 R >> >>", false,
       true, {0, 255, 255, 255}, {0, 255, 255, 255}},
      {"text field placeholder", "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [60 20 140 80] /AP << /N 6 0 R >> >>",
       true, false, {0, 0, 0, 255}, {255, 255, 255, 0}},
      {"signature placeholder",
       "<< /Type /Annot /Subtype /Widget /Parent << /FT /Sig >> /Rect [60 20 140 80] /AP << /N 6 0 R >> >>", true,
       false, {179, 160, 155, 255}, {255, 236, 231, 255}},
      // The outline preview leaves appearances filled (the page's square is only outlined).
      {"outline preview", "<< /Type /Annot /Subtype /Square /Rect [60 20 140 80] /AP << /N 6 0 R >> >>", false, false,
       {0, 255, 255, 255}, {0, 255, 255, 255}, true},
  };
  for (const Case& c : cases) {
    open("0 g 0 0 100 100 re f", 1, ">> /Annots [5 0 R] /Dummy <<", objects(c.annot));
    int rc = -1;
    ipSetOutlinePreview(c.outlinePreview);
    std::vector<uint8_t> s = renderScreen(0, &rc, [&](RipJob& job) {
      job.fieldsAsPlaceholders = c.placeholders;
      job.skipAnnotations = c.skipAnnotations;
    });
    EXPECT_EQ(ipGetOutlinePreview(), c.outlinePreview ? 1 : 0) << c.name;  // the thread's setting is back
    ipSetOutlinePreview(0);
    EXPECT_EQ(rc, 0) << c.name;
    if (c.outlinePreview) {
      EXPECT_EQ(s[(50 * 200 + 30) * 4 + 3], 0);  // the page's square: outline only
    }
    for (auto [x, want] : {std::pair<int, Pixel>{80, c.overBlack}, {120, c.overWhite}}) {
      const uint8_t* p = &s[(static_cast<size_t>(50) * 200 + x) * 4];
      EXPECT_NEAR(p[0], want.b, 2) << c.name << " x " << x;
      EXPECT_NEAR(p[1], want.g, 2) << c.name << " x " << x;
      EXPECT_NEAR(p[2], want.r, 2) << c.name << " x " << x;
      EXPECT_EQ(p[3] != 0, want.a != 0) << c.name << " x " << x;
    }
    close();
  }
  // A FreeText annotation without an appearance is offered to the caller, which draws it.
  open("", 1, ">> /Annots [5 0 R] /Dummy <<",
       {"<< /Type /Annot /Subtype /FreeText /Rect [60 20 140 80] /Contents (x) /DA (/Helv 12 Tf 0 g) >>"});
  std::vector<IPDict*> offered;
  renderScreen(0, nullptr, [&](RipJob& job) {
    job.callbackUser = &offered;
    job.freeTextCallback = [](void* user, IPPage*, IPDict* annot) {
      static_cast<std::vector<IPDict*>*>(user)->push_back(annot);
      return 1;
    };
  });
  EXPECT_EQ(offered.size(), 1u);
}

// A shading that cannot be drawn is reported once a document, however often it is drawn.
TEST_F(Renderer, UndrawableShadingIsReportedOncePerDocument) {
  open("/Sh0 sh", 1, "/Shading << /Sh0 << /ShadingType 9 /ColorSpace /DeviceRGB >> >>");
  std::vector<std::string> messages;
  for (int i = 0; i < 2; i++)
    renderScreen(0, nullptr, [&](RipJob& job) {
      job.callbackUser = &messages;
      job.messageCallback = [](void* user, const char* text) { static_cast<std::vector<std::string>*>(user)->push_back(text); };
    });
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Unknown Shade fill");
}

// A tiling cell larger than its step: the neighbouring copies overlap, and the part of the
// line a neighbour paints is drawn too (a hatching whose line runs past its step).
TEST_F(Renderer, OverlappingTilingCellsPaintTheirNeighboursPart) {
  std::string cell = "0.4 w 0 0 m 3.1 3.1 l S";
  open("/CS0 cs 0 /P0 scn 0 0 200 100 re f", 1,
       "/Pattern << /P0 5 0 R >> /ColorSpace << /CS0 [/Pattern /DeviceGray] >>",
       {"<< /PatternType 1 /PaintType 2 /TilingType 1 /BBox [-1 -1 4 4] /XStep 3 /YStep 3 /Matrix [10 0 0 10 0 0] "
        "/Length " + std::to_string(cell.size()) + " >>\nstream\n" + cell + "\nendstream"});
  std::string rows = renderRaw(RIP_DEVICE_GREY, 100000);
  ASSERT_EQ(rows.size(), 200u * 100u);
  auto at = [&](int x, int y) { return static_cast<uint8_t>(rows[static_cast<size_t>(99 - y) * 200 + x]); };
  for (int d : {15, 25, 45, 55}) EXPECT_EQ(at(d, d), 0) << d;  // along the line: its own part and the neighbour's
  EXPECT_EQ(at(15, 5), 255);                                     // between the lines
}
