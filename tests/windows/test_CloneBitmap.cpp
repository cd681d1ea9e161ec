// The bitmap clone's pixel work: the copy's row order, recolouring and the icon's colour and
// mask images.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "windows/source/tavi/CloneBitmap.h"

namespace {

// A top-down R G B picture of w x h filled with one colour, with (x, y) another.
std::vector<unsigned char> picture(int w, int h, uint32_t fill, int x = -1, int y = -1, uint32_t dot = 0) {
  std::vector<unsigned char> rgb;
  for (int r = 0; r < h; r++)
    for (int c = 0; c < w; c++) {
      uint32_t p = r == y && c == x ? dot : fill;
      rgb.push_back(static_cast<unsigned char>(p >> 16));
      rgb.push_back(static_cast<unsigned char>(p >> 8));
      rgb.push_back(static_cast<unsigned char>(p));
    }
  return rgb;
}

}  // namespace

TEST(CloneBitmap, CopyKeepsRowsBottomUpAndRoundTrips) {
  // A red dot at the top-left of a 3 x 2 picture is the first pixel of the top row, which
  // comes last in bottom-up order.
  std::vector<unsigned char> rgb = picture(3, 2, 0x102030, 0, 0, 0xFF0000);
  CCloneBitmap clone;
  ASSERT_TRUE(clone.CopyFromRgb(rgb.data(), 3, 2));
  EXPECT_EQ(clone.GetWidth(), 3);
  EXPECT_EQ(clone.GetHeight(), 2);
  EXPECT_EQ(clone.Pixels()[3], 0xFF0000u);
  EXPECT_EQ(clone.Pixels()[0], 0x102030u);
  EXPECT_EQ(clone.PixelAt(0, 0), 0xFF0000u);
  EXPECT_EQ(cloneBitmapRgbOf(clone.Pixels().data(), 3, 2), rgb);
  EXPECT_FALSE(clone.CopyFromRgb(rgb.data(), 0, 2));
  EXPECT_FALSE(clone.CopyFromRgb(nullptr, 3, 2));
}

TEST(CloneBitmap, ChangeColourReplacesOnlyExactPixels) {
  CCloneBitmap empty;
  EXPECT_EQ(empty.ChangeColour(0xFFFF00, 0x0000FF), 0);

  std::vector<unsigned char> rgb = picture(32, 32, 0xFFFF00, 5, 7, 0xFFFE00);
  CCloneBitmap clone;
  ASSERT_TRUE(clone.CopyFromRgb(rgb.data(), 32, 32));
  EXPECT_EQ(clone.ChangeColour(0xFFFF00, 0x0000FF), 1);
  EXPECT_EQ(clone.PixelAt(0, 0), 0x0000FFu);
  EXPECT_EQ(clone.PixelAt(31, 31), 0x0000FFu);
  EXPECT_EQ(clone.PixelAt(5, 7), 0xFFFE00u);  // a near colour is not the placeholder
  // No pixel has the old value: nothing changes, and it is still done.
  std::vector<uint32_t> before = clone.Pixels();
  EXPECT_EQ(clone.ChangeColour(0x123456, 0xFFFFFF), 1);
  EXPECT_EQ(clone.Pixels(), before);
}

TEST(CloneBitmap, IconImagesHideTheTransparentColour) {
  std::vector<uint32_t> colour, mask;
  // Fewer than 32 x 32 pixels: no icon.
  std::vector<unsigned char> small = picture(16, 16, 0x00FF00);
  CCloneBitmap tiny;
  ASSERT_TRUE(tiny.CopyFromRgb(small.data(), 16, 16));
  EXPECT_FALSE(tiny.IconPixels(0xFF0000, &colour, &mask));

  // A red background (the icons' transparent colour) with one green pixel.
  std::vector<unsigned char> rgb = picture(32, 32, 0xFF0000, 3, 4, 0x00FF00);
  CCloneBitmap clone;
  ASSERT_TRUE(clone.CopyFromRgb(rgb.data(), 32, 32));
  ASSERT_TRUE(clone.IconPixels(0xFF0000, &colour, &mask));
  ASSERT_EQ(colour.size(), 1024u);
  size_t dot = static_cast<size_t>(31 - 4) * 32 + 3;
  int hidden = 0;
  for (size_t i = 0; i < 1024; i++) {
    if (i == dot) continue;
    if (mask[i] == 0xFFFFFF && colour[i] == 0) hidden++;
  }
  EXPECT_EQ(hidden, 1023);
  EXPECT_EQ(mask[dot], 0u);
  EXPECT_EQ(colour[dot], 0x00FF00u);
  // A transparent value absent from the picture leaves the icon opaque.
  ASSERT_TRUE(clone.IconPixels(0x0000FF, &colour, &mask));
  EXPECT_EQ(std::count(mask.begin(), mask.end(), 0u), 1024);
  EXPECT_EQ(colour, clone.Pixels());
}
