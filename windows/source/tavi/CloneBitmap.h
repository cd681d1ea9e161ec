// A 32-bit copy of a bitmap whose pixels can be recoloured and which makes icons with a
// transparent colour and new bitmaps: the note icons are tinted with the note's colour through
// it. Pixels are 0x00RRGGBB (blue in the low byte), rows bottom-up (the first pixel is the
// bottom-left one). The icon and bitmap makers take the first 32 x 32 = 1,024 pixels, so the
// clone is meant for 32 x 32 pictures. The pixel work (this header and CloneBitmap.cpp) needs
// no display; the toolkit's images are made in CloneBitmapImages.cpp. User-interface thread.
#pragma once
#include <cstdint>
#include <vector>

class wxBitmap;
class wxIcon;

class CCloneBitmap {
 public:
  static constexpr int kIconSide = 32;
  static constexpr int kIconPixels = kIconSide * kIconSide;

  // Replaces the clone's pixels with a 32-bit copy of the source at its size; true on success
  // (false for an invalid source). The source stays the caller's.
  bool CopyFrom(const wxBitmap& source);
  // The same from top-down R G B bytes (3 a pixel, width x height): the pixel side of CopyFrom.
  bool CopyFromRgb(const unsigned char* rgb, int width, int height);
  // Every pixel equal to from becomes to: 1 when done (also when none matched), 0 when the
  // clone has no pixels or no size.
  int ChangeColour(uint32_t from, uint32_t to);
  // A new 32 x 32 icon whose mask hides every pixel equal to transparent; the caller owns it.
  // Null on failure or when the clone has fewer than 1,024 pixels.
  wxIcon* MakeIcon(uint32_t transparent) const;
  // A new 32 x 32 bitmap of the first 1,024 pixels; the caller owns it. Null on failure or
  // when the clone has fewer than 1,024 pixels.
  wxBitmap* MakeBitmap() const;
  // The icon's two images, bottom-up 32 x 32: a pixel equal to transparent gives a white
  // (0xFFFFFF) mask pixel and a colour pixel 0, any other a mask pixel 0 and its own colour.
  // False (nothing written) when the clone has fewer than 1,024 pixels.
  bool IconPixels(uint32_t transparent, std::vector<uint32_t>* colour, std::vector<uint32_t>* mask) const;

  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  // The pixel at (x, y), y counted from the top; 0 outside.
  uint32_t PixelAt(int x, int y) const;
  const std::vector<uint32_t>& Pixels() const { return pixels_; }

 private:
  std::vector<uint32_t> pixels_;
  int width_ = 0, height_ = 0;
};

// Top-down R G B bytes (3 a pixel) of bottom-up 0x00RRGGBB pixels, width x height.
std::vector<unsigned char> cloneBitmapRgbOf(const uint32_t* pixels, int width, int height);
