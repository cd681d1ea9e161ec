// An off-screen sheet of 32-bit pixels for a region of a window: each pixel is the bytes
// B G R x in memory (the renderer's band layout), so rendered rows are copied in unchanged.
// Fills and copies are clipped to the sheet; the sheet is put on the window in one copy.
// Its memory is kept between uses (a sheet of the same or a smaller size touches no fresh
// pages). User-interface thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

class wxDC;

class UiPixelSheet {
 public:
  // A sheet of width x height pixels (at least 1 x 1); its content is undefined until filled.
  void Reset(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Fills the rectangle (sheet pixels) with the colour 0xRRGGBB.
  void Fill(int x, int y, int width, int height, uint32_t rgb);
  // Copies width x height pixels of B G R A rows (stride in bytes) to (x, y) of the sheet.
  void CopyRows(int x, int y, const uint8_t* rows, int width, int height, size_t stride);
  // The pixel at (x, y) as 0xRRGGBB (0 outside the sheet).
  uint32_t At(int x, int y) const;
  // Puts the sheet on the DC's window with its top-left at (x, y) (device pixels).
  void PaintTo(wxDC& dc, int x, int y) const;

 private:
  std::unique_ptr<uint32_t[]> pixels_;
  size_t capacity_ = 0;
  int width_ = 0, height_ = 0;
};
