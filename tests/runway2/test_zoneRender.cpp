// Zone renders of a page of black text (A4): the default resolution, the integer halving of a smoothed
// render, the colour type a smoothed render keeps on request, the placement and the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoPicStyle.h"
#include "runway2/kvoStyle.h"
#include "runway2/runway.h"
#include "support/testsupport.h"

namespace {

struct PngHeader {
  uint32_t width = 0, height = 0;
  int colourType = -1;
};

PngHeader readHeader(const std::string& path) {
  std::string d = tarvotest::readFile(path);
  PngHeader h;
  if (d.size() < 26 || d.compare(1, 3, "PNG") != 0) return h;
  auto be = [&](size_t at) {
    return (uint32_t(uint8_t(d[at])) << 24) | (uint32_t(uint8_t(d[at + 1])) << 16) | (uint32_t(uint8_t(d[at + 2])) << 8) |
           uint32_t(uint8_t(d[at + 3]));
  };
  h.width = be(16);
  h.height = be(20);
  h.colourType = uint8_t(d[25]);
  return h;
}

class ZoneRender : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  Runway* runway = nullptr;
  KVODoc* doc = nullptr;
  KVOPage* page = nullptr;
  KVOStyle* style = nullptr;
  KVOPicStyle* pic = nullptr;

  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    runway = runwayCreate(nullptr);
    ASSERT_NE(runway, nullptr);
    doc = kvoDocOpen(runway, (tarvotest::corpusDir() + "/samples/001-trivial_minimal-document.pdf").c_str(), 0);
    ASSERT_NE(doc, nullptr);
    page = kvoDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    style = kvoStyleCreate(runway);
    pic = kvoPicStyleCreate();
    ASSERT_TRUE(style && pic);
    kvoPicStyleSetFlags(pic, 0x10);
    kvoPicStyleSetColourFormat(pic, 4);
    kvoPicStyleSetScaling(pic, 0, 100, 100);
    style->picStyle = pic;
  }
  void TearDown() override {
    kvoPicStyleFree(pic);
    kvoStyleFree(style);
    kvoPageFree(page);
    kvoDocFree(doc);
    runwayFree(runway);
    ipdTerminate();
  }
  KVOZoneRender request(const KVORect* zone, const std::string& file, double dpi) {
    KVOZoneRender r{};
    r.page = page;
    r.zone = zone;
    r.style = style;
    r.outputPath = file.c_str();
    r.resolution = dpi;
    r.antiAlias = 1;
    r.printing = 1;
    return r;
  }
};

TEST_F(ZoneRender, DefaultResolutionAndPlacement) {
  KVORect zone{136, 100, 72, 144};  // Runway order: top 136, bottom 100, left 72, right 144
  std::string file = dir.file("z.png");
  KVOZoneRender r = request(&zone, file, 0);
  ASSERT_EQ(kvoPageRenderZone(&r), 0) << kvoErrorMessage();
  PngHeader h = readHeader(file);
  EXPECT_EQ(h.width, 200u);  // 72 points at 200 dpi
  EXPECT_EQ(h.height, 100u);
  EXPECT_EQ(r.placement.left, 72);
  EXPECT_EQ(r.placement.bottom, 100);
  EXPECT_EQ(r.placement.right, 272);
  EXPECT_EQ(r.placement.top, 200);
  // The render is remembered on the page and the image name on the Runway.
  EXPECT_EQ(page->zoneRect.left, 72);
  EXPECT_EQ(page->zoneRect.top, 136);
  int32_t names = 0;
  EXPECT_STREQ(runwayGetImageNames(runway, &names), file.c_str());
  EXPECT_EQ(names, 1);
  EXPECT_EQ(doc->flags1 & 0x80u, kvoDefaultDocFlags & 0x80u);
}

TEST_F(ZoneRender, SmoothedRenderHalvesOddSizesDown) {
  // 150.5 points at twice 72 dpi are 301 pixels: the file gets 150, the placement the
  // unsmoothed 151.
  KVORect zone{60, 0, 0, 150.5f};
  std::string file = dir.file("s.png");
  KVOZoneRender r = request(&zone, file, 72);
  r.depthThreshold = 24;
  ASSERT_EQ(kvoPageRenderZone(&r), 0) << kvoErrorMessage();
  PngHeader h = readHeader(file);
  EXPECT_EQ(h.width, 150u);
  EXPECT_EQ(h.height, 60u);
  EXPECT_EQ(h.colourType, 0);  // black text on white comes out grey
  EXPECT_EQ(r.placement.right - r.placement.left, 151);

  r.grey = 1;  // keeps the colour type
  ASSERT_EQ(kvoPageRenderZone(&r), 0) << kvoErrorMessage();
  h = readHeader(file);
  EXPECT_EQ(h.width, 150u);
  EXPECT_EQ(h.colourType, 2);

  r.depthThreshold = 8;  // 24-bit output is not smoothed below its depth
  r.grey = 0;
  ASSERT_EQ(kvoPageRenderZone(&r), 0);
  EXPECT_EQ(readHeader(file).width, 151u);
  EXPECT_EQ(readHeader(file).colourType, 2);
}

TEST_F(ZoneRender, WholeCropBoxAndRefusals) {
  std::string file = dir.file("w.png");
  KVOZoneRender r = request(nullptr, file, 36);
  ASSERT_EQ(kvoPageRenderZone(&r), 0);
  EXPECT_EQ(readHeader(file).width, 298u);  // 595.28 x 841.89 points at 36 dpi, rounded up
  EXPECT_EQ(readHeader(file).height, 421u);

  KVOZoneRender none{};
  EXPECT_EQ(kvoPageRenderZone(&none), 0);
  KVORect empty{10, 10, 0, 100};
  std::string emptyFile = dir.file("e.png"), badFile = dir.file("x.unknownformat");
  KVOZoneRender e = request(&empty, emptyFile, 72);
  EXPECT_EQ(kvoPageRenderZone(&e), KVO_ERR_RANGE);
  KVOZoneRender bad = request(nullptr, badFile, 72);
  kvoPicStyleSetFlags(pic, 0);  // no image format
  EXPECT_EQ(kvoPageRenderZone(&bad), KVO_ERR_FORMAT);
  EXPECT_EQ(tarvotest::readFile(badFile), "");
}

}  // namespace
