// The offscreen target: a cleared record copies nothing; a page rendered through records set
// at (100, 40) and (-30, -20) lands in the sheet as the page rendered at (0, 0), shifted and
// clipped, with the sheet's pixels outside the page left alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "platform/ui/pixelsheet.h"
#include "rip/rip.h"
#include "support/testsupport.h"
#include "windows/source/common/kvoOffScreenClass.h"

namespace {

constexpr int kWidth = 306, kHeight = 396;  // a letter page at half scale
constexpr uint32_t kMarker = 0x123456;

// The strip callback of a render job whose user is the offscreen target.
int blit(void* user, void* source, uint8_t* band, int x, int y, int width, int height, int columns, int) {
  int start = 0, rows = 0;
  ripAreaBand(source, &start, &rows);
  static_cast<const OffScreenTarget*>(user)->BlitStrip(x, start + y, band + (static_cast<size_t>(y) * columns + x) * 4,
                                                       width, height, static_cast<size_t>(columns) * 4);
  return 0;
}

class OffScreen : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  IPDoc* doc = nullptr;
  IPPage* page = nullptr;

  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    doc = ipDocOpen((tarvotest::corpusDir() + "/qpdf/11-pages.pdf").c_str());
    ASSERT_NE(doc, nullptr);
    page = ipDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
  }
  void TearDown() override {
    ipPageRelease(page);
    ipDocFree(doc);
    ipdTerminate();
  }
  // Renders the page into a sheet of the page's size filled with the marker colour, through a
  // target at the offsets.
  void render(UiPixelSheet* sheet, int x, int y) {
    sheet->Reset(kWidth, kHeight);
    sheet->Fill(0, 0, kWidth, kHeight, kMarker);
    OffScreenTarget* target = (new OffScreenTarget)->Clear();
    target->Set(sheet, x, y);
    RipJob job{};
    job.doc = doc;
    job.page = page;
    job.width = kWidth;
    job.height = kHeight;
    job.scale = 0.5f;
    job.bandBudget = 40;  // several strips
    job.areaUpdateUser = target;
    job.areaUpdateCallback = blit;
    EXPECT_EQ(ripCorvanRender(&job), 0) << kvoErrorMessage();
    delete target;
  }
};

TEST_F(OffScreen, ClearedRecordCopiesNothing) {
  OffScreenTarget target;
  target.offsetX = 7;
  target.offsetY = -3;
  EXPECT_EQ(target.Clear(), &target);
  EXPECT_EQ(target.dc, nullptr);
  EXPECT_EQ(target.offsetX, 0);
  EXPECT_EQ(target.offsetY, 0);
  uint8_t pixel[4] = {1, 2, 3, 0};
  target.BlitStrip(0, 0, pixel, 1, 1, 4);  // no sheet: nothing happens
  UiPixelSheet sheet;
  target.Set(&sheet, 100, 40);
  EXPECT_EQ(target.dc, &sheet);
  EXPECT_EQ(target.offsetX, 100);
  EXPECT_EQ(target.offsetY, 40);
}

TEST_F(OffScreen, ShiftedAndClipped) {
  UiPixelSheet whole, shifted, clipped;
  render(&whole, 0, 0);
  int ink = 0;
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) ink += whole.At(x, y) != 0xFFFFFF && whole.At(x, y) != kMarker;
  EXPECT_GT(ink, 100);  // the page has text
  render(&shifted, 100, 40);
  render(&clipped, -30, -20);
  int wrong = 0;
  for (int y = 0; y < kHeight; y++) {
    for (int x = 0; x < kWidth; x++) {
      uint32_t expect = x >= 100 && y >= 40 ? whole.At(x - 100, y - 40) : kMarker;
      wrong += shifted.At(x, y) != expect;
      expect = x < kWidth - 30 && y < kHeight - 20 ? whole.At(x + 30, y + 20) : kMarker;
      wrong += clipped.At(x, y) != expect;
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
