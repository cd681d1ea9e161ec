// Picture output and the picture macros over a picture of a real page: numbers, resolution,
// byte counts, colour space, layer, OPI name, argument errors, and the template written (or a
// picture too small for the picture style left unwritten).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMemNozzle.h"
#include "global/kvoOutputMap.h"
#include "global/nozzle.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"
#include "runway2/ditem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoPic.h"
#include "runway2/kvoPicStyle.h"
#include "runway2/kvoStyle.h"
#include "runway2/overlap.h"
#include "runway2/picEnum.h"
#include "runway2/picLink.h"
#include "runway2/picScan.h"
#include "runway2/runway.h"
#include "support/testsupport.h"

namespace {

// A one-page PDF (612 x 792) drawing an 8 x 8 grey image at 144 x 108 points.
std::string onePage() {
  std::string content = "q 144 0 0 108 72 600 cm /Im1 Do Q";
  std::string image(64, '\x80');
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 5 0 R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 64 >>\nstream\n" +
          image + "\nendstream",
  };
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objs.size(); i++) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    snprintf(line, sizeof(line), "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return out;
}

class PicMacros : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  Runway* runway = nullptr;
  KVODoc* doc = nullptr;
  KVOPage* page = nullptr;
  KVOStyle* style = nullptr;
  KVOPicStyle* picStyle = nullptr;
  OutputMap* map = nullptr;
  nozzle* sink = nullptr;
  DItemPicture* pic = nullptr;
  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    runway = runwayCreate(nullptr);
    std::string path = dir.file("page.pdf");
    tarvotest::writeFile(path, onePage());
    doc = kvoDocOpen(runway, path.c_str(), 0);
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
    page = kvoDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(ipPageParse(page->ippage), 0);
    ASSERT_EQ(enumPictures(page), 0);
    pic = page->pictures;
    ASSERT_NE(pic, nullptr);
    style = kvoStyleCreate(runway);
    picStyle = kvoPicStyleCreate();
    map = kvoOutputMapCreate();
    kvoStyleSetOutputMap(style, map);
    kvoStyleSetPicStyle(style, picStyle);
    runwaySetCurrentDoc(runway, doc);
    runwaySetCurrentStyle(runway, style);
    kvoDocSetCurrentPage(doc, 0);
    page->currentItem = &pic->head;
    sink = kvoMemNozzleCreate();
    ASSERT_EQ(runwayPushNozzle(runway, sink), 0);
  }
  void TearDown() override {
    runwayPopAllNozzles(runway);
    page->currentItem = nullptr;
    picturesFreeAll(page);
    kvoPageFree(page);
    kvoStyleFree(style);
    kvoPicStyleFree(picStyle);
    kvoOutputMapFree(map);
    kvoDocFree(doc);
    runwayFree(runway);
    ipdTerminate();
  }
  // The expansion, or "error N" when it fails.
  std::string expand(const char* text) {
    kvoClearError();
    int32_t n = 0;
    char* out = runwayExpandMacros(runway, text, &n);
    if (!out) return "error " + std::to_string(kvoErrorCode());
    std::string s(out);
    free(out);
    return s;
  }
  std::string written() {
    int32_t n = 0;
    ichar* t = kvoMemNozzleGetText(sink, &n);
    char* u = istrtoUTF8Alloc(t);
    std::string s = u ? u : "";
    free(t);
    free(u);
    return s;
  }
};

TEST_F(PicMacros, DescribeTheCurrentPicture) {
  pic->picNumber = 7;
  pic->picCount = 3;
  pic->displayNumber = 12;
  picStyle->flags = 0x10;
  EXPECT_EQ(expand("[PIC_NUM]/[PIC_COUNT]/[PIC_DISP_NUM][PIC_EXT]"), "07/03/12.png");
  EXPECT_EQ(expand("[PIC_SPACE] [PIC_DEPTH] [PICLAYERVIS][PICLAYER]"), "DeviceGray 8 1");
  EXPECT_EQ(expand("[OPINAME \"none.tif\"][OPI \"F\"]"), "none.tif");
  // A 300 x 150 picture placed at 72 x 36 points has 300 pixels an inch both ways; with a
  // zero scale its pixel size stands.
  pic->pixelWidth = 300;
  pic->pixelHeight = 150;
  pic->matrix = IPMatrix{72, 0, 0, 36, 0, 0};
  EXPECT_EQ(expand("[PIC_REZ]"), "300x300");
  pic->matrix = IPMatrix{0, 0, 0, 0, 0, 0};
  EXPECT_EQ(expand("[PIC_REZ]"), "300x150");
}

TEST_F(PicMacros, ByteCountsFollowThePictureStylesSize) {
  struct Case {
    int32_t bits, components, width;
    const char* want;
  } cases[] = {{8, 3, 100, "300 100 2400"}, {1, 1, 10, "2 10 16"}};
  pic->pixelHeight = 8;
  for (const Case& c : cases) {
    pic->bitsPerComponent = c.bits;
    pic->components = c.components;
    picStyle->scalingMode = 1;
    picStyle->scaling[0] = c.width;
    picStyle->scaling[1] = 0;
    EXPECT_EQ(expand("[BYTES_PER_LINE] [PIX_WIDTH] [NUM_BYTES]"), c.want) << c.width;
  }
}

TEST_F(PicMacros, ScopeAndArgumentErrors) {
  struct Case {
    const char* text;
    int code;
  } cases[] = {{"[OPINAME]", KVO_ERR_SYNTAX},          {"[OPI]", KVO_ERR_SYNTAX},
               {"[CAPTION \"middle\"]", KVO_ERR_INVALID_ARG}, {"[CAPTION \"top\" \"left\"]", KVO_ERR_TOO_MANY_ARGS}};
  for (const Case& c : cases) EXPECT_EQ(expand(c.text), "error " + std::to_string(c.code)) << c.text;
  EXPECT_EQ(expand("[CAPTION \"bottom\"]"), "");  // no captions
  page->currentItem = nullptr;
  for (const char* text : {"[PIC_NUM]", "[PIC_REZ]", "[PIX_HEIGHT]", "[CAPTION]", "[PICLAYER]"})
    EXPECT_EQ(expand(text), "error 25") << text;
}

TEST_F(PicMacros, OutputWritesTheTemplateOnceAndSkipsSmallPictures) {
  ASSERT_EQ(kvoStyleSetSectionMarkup(runway, style, KVO_SECTION_PIC, u"<img [PIC_NUM]>", u""), 0);
  pic->picNumber = 4;
  page->currentItem = nullptr;
  // 8 x 8 pixels are below a 50 x 50 minimum: nothing, and the picture stays unwritten.
  picStyle->minWidth = picStyle->minHeight = 50;
  EXPECT_EQ(picOutput(pic, style, 1), 0);
  EXPECT_EQ(pic->head.output, 0);
  EXPECT_EQ(written(), "");
  picStyle->minWidth = picStyle->minHeight = 2;
  ASSERT_EQ(picOutput(pic, style, 1), 0) << kvoErrorMessage();
  EXPECT_EQ(pic->head.output, 1);
  EXPECT_EQ(page->currentItem, nullptr);
  EXPECT_EQ(picOutput(pic, style, 1), 0);  // written once
  EXPECT_EQ(written(), "<img 04>");
  // A picture waiting for the "Illustrations" feature is not written without it.
  pic->head.output = 0;
  pic->picFlags = 0x4;
  doc->flags1 &= ~0x80u;
  EXPECT_EQ(picOutput(pic, style, 1), 0);
  EXPECT_EQ(pic->head.output, 0);
}

// Captions of the side asked for are written through the caption markup, again by a later
// CAPTION; the picture's rectangle is current afterwards.
TEST_F(PicMacros, CaptionsOfASideAreWrittenEachTime) {
  ASSERT_EQ(kvoStyleSetSectionMarkup(runway, style, KVO_SECTION_CAPTION, u"<c>", u"</c>"), 0);
  struct Side {
    uint8_t kind;
    float top;
  } sides[] = {{8, 100}, {CAPTION_TOP_EDGE, 700}, {8, 90}};
  std::vector<DItem*> galleys;
  CaptionLink** at = &pic->captions;
  while (*at) at = &(*at)->next;
  for (const Side& side : sides) {
    DItem* g = ditemCreate(DITEM_GALLEY, page);
    ASSERT_NE(g, nullptr);
    g->rect = KVORect{side.top, 72, side.top - 10, 300};
    galleys.push_back(g);
    auto* link = static_cast<CaptionLink*>(calloc(1, sizeof(CaptionLink)));
    link->galley = reinterpret_cast<DItemGalley*>(g);
    link->kind = side.kind;
    *at = link;
    at = &link->next;
  }
  EXPECT_EQ(expand("[CAPTION \"bottom\"]|[CAPTION \"bottom\"]"), "<c></c><c></c>|<c></c><c></c>");
  EXPECT_EQ(expand("[CAPTION \"top\"]"), "<c></c>");
  EXPECT_EQ(expand("[CAPTION]"), "<c></c><c></c><c></c>");
  EXPECT_EQ(expand("[CAPTION \"left\"]"), "");
  for (DItem* g : galleys) EXPECT_EQ(g->output, 0);
  EXPECT_FLOAT_EQ(page->currentRect.top, pic->head.rect.top);
  for (DItem* g : galleys) galleyFree(reinterpret_cast<DItemGalley*>(g));
}

}  // namespace

namespace {

// Width, height and colour type of a PNG file's header; false when it is not one.
bool pngHeader(const std::string& path, uint32_t* width, uint32_t* height, int* colourType) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char b[26] = {};
  size_t n = fread(b, 1, sizeof b, f);
  fclose(f);
  if (n < sizeof b || memcmp(b, "\x89PNG", 4) != 0) return false;
  *width = (uint32_t{b[16]} << 24) | (uint32_t{b[17]} << 16) | (uint32_t{b[18]} << 8) | b[19];
  *height = (uint32_t{b[20]} << 24) | (uint32_t{b[21]} << 16) | (uint32_t{b[22]} << 8) | b[23];
  *colourType = b[25];
  return true;
}

TEST_F(PicMacros, ImageMacrosNameTheCurrentImage) {
  // The image is the page's first; it has no private name; its stream is object 5.
  EXPECT_EQ(expand("[IMAGE_NUM] [IMAGE_TAG] [IMAGE_XID]"), "01 Image 5");
  page->currentItem = nullptr;
  EXPECT_EQ(expand("[IMAGE_NUM]"), "error 25");
  EXPECT_EQ(expand("[IMAGE_TAG]"), "error 25");
  EXPECT_EQ(expand("[IMAGE_XID]"), "0");
  // A caption template expanded with a picture record current, the page left as it was.
  PictureInfo info{};
  info.kvoPage = page;
  info.image = pic->vis;
  info.itemRect = pic->head.rect;
  int32_t n = 0;
  ichar* text = kvoPicExpandCaptionText(&info, style, "p[IMAGE_NUM]-[IMAGE_TAG].png", &n);
  ASSERT_NE(text, nullptr) << kvoErrorMessage();
  char* utf8 = istrtoUTF8Alloc(text);
  EXPECT_STREQ(utf8, "p01-Image.png");
  EXPECT_EQ(n, 13);
  free(utf8);
  free(text);
  EXPECT_EQ(page->currentPicture, nullptr);
  EXPECT_EQ(kvoPicExpandCaption(&info, style, nullptr, &n), nullptr);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_NOT_EXIST);
  kvoClearError();
}

TEST_F(PicMacros, RedactionImageIsTheImagesAreaAtItsSampleSize) {
  IPVis* image = static_cast<IPVis*>(pic->vis);
  ipVisSetSkipRender(image, 1);
  char* name = createRedactedImage(runway, page, image, nullptr);
  ASSERT_NE(name, nullptr) << kvoErrorMessage();
  uint32_t w = 0, h = 0;
  int type = -1;
  ASSERT_TRUE(pngHeader(name, &w, &h, &type)) << name;
  // 8 samples across 144 points: 4 dots per inch, square pixels over the 108-point height.
  EXPECT_EQ(w, 8u);
  EXPECT_EQ(h, 6u);
  EXPECT_EQ(type, 0);  // a DeviceGray image gives a grey render
  EXPECT_TRUE(ipDocIsTempFile(doc->ipdoc, name));
  EXPECT_EQ(image->skipRender, 1);
  free(name);
  // A zone rendered by resolution: 144 x 108 points at 144 dots per inch.
  std::string out = dir.file("zone.png");
  KVORect zone{708, 600, 72, 216};  // Runway order: top, bottom, left, right
  KVORenderRecord record{};
  record.page = page;
  record.fileName = out.c_str();
  record.colourFormat = 4;
  record.formatFlags = 0x10;
  record.scalingMode = 4;
  record.scaling[0] = 144;
  record.rect = &zone;
  ASSERT_EQ(kvoPageRenderZoneToFile(runway, &record, -1.0, nullptr), 0) << kvoErrorMessage();
  ASSERT_TRUE(pngHeader(out, &w, &h, &type));
  EXPECT_EQ(w, 288u);
  EXPECT_EQ(h, 216u);
  EXPECT_EQ(type, 2);
}

}  // namespace
