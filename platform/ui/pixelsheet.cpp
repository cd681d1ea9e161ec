// The pixel sheet (see pixelsheet.h). On GTK the sheet goes to the window through the paint
// context's cairo context as an image surface over the sheet's own memory (no conversion);
// a DC without one gets a converted bitmap.
#include "platform/ui/pixelsheet.h"

#include <cairo.h>
#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/graphics.h>
#include <wx/image.h>

#include <algorithm>
#include <cstring>

void UiPixelSheet::Reset(int width, int height) {
  width_ = std::max(1, width);
  height_ = std::max(1, height);
  size_t count = static_cast<size_t>(width_) * static_cast<size_t>(height_);
  // Left unfilled: every paint fills its whole sheet first (a second pass over fresh memory
  // would only cost).
  if (capacity_ < count) {
    pixels_.reset(new uint32_t[count]);
    capacity_ = count;
  }
}

void UiPixelSheet::Fill(int x, int y, int width, int height, uint32_t rgb) {
  int x0 = std::max(0, x), y0 = std::max(0, y);
  int x1 = std::min(width_, x + std::max(0, width)), y1 = std::min(height_, y + std::max(0, height));
  if (x0 >= x1 || y0 >= y1) return;
  uint32_t value = 0xFF000000u | (rgb & 0xFFFFFFu);
  for (int row = y0; row < y1; row++) {
    uint32_t* p = pixels_.get() + static_cast<size_t>(row) * width_;
    std::fill(p + x0, p + x1, value);
  }
}

void UiPixelSheet::CopyRows(int x, int y, const uint8_t* rows, int width, int height, size_t stride) {
  if (!rows) return;
  int x0 = std::max(0, x), y0 = std::max(0, y);
  int x1 = std::min(width_, x + std::max(0, width)), y1 = std::min(height_, y + std::max(0, height));
  if (x0 >= x1 || y0 >= y1) return;
  for (int row = y0; row < y1; row++) {
    const uint8_t* in = rows + static_cast<size_t>(row - y) * stride + static_cast<size_t>(x0 - x) * 4;
    memcpy(pixels_.get() + static_cast<size_t>(row) * width_ + x0, in, static_cast<size_t>(x1 - x0) * 4);
  }
}

uint32_t UiPixelSheet::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[static_cast<size_t>(y) * width_ + x] & 0xFFFFFFu;
}

void UiPixelSheet::PaintTo(wxDC& dc, int x, int y) const {
  if (!pixels_) return;
  wxGraphicsContext* gc = dc.GetGraphicsContext();
  auto* cr = gc ? static_cast<cairo_t*>(gc->GetNativeContext()) : nullptr;
  if (cr) {
    // The surface only borrows the pixels: it is finished before this returns.
    auto* data = reinterpret_cast<unsigned char*>(pixels_.get());
    cairo_surface_t* surface = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_RGB24, width_, height_, width_ * 4);
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
      cairo_save(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_surface(cr, surface, x, y);
      cairo_rectangle(cr, x, y, width_, height_);
      cairo_fill(cr);
      cairo_restore(cr);
      cairo_surface_finish(surface);
      cairo_surface_destroy(surface);
      return;
    }
    cairo_surface_destroy(surface);
  }
  wxImage image(width_, height_, false);
  unsigned char* rgb = image.GetData();
  for (size_t i = 0, n = static_cast<size_t>(width_) * height_; i < n; i++, rgb += 3) {
    uint32_t p = pixels_[i];
    rgb[0] = static_cast<unsigned char>(p >> 16);
    rgb[1] = static_cast<unsigned char>(p >> 8);
    rgb[2] = static_cast<unsigned char>(p);
  }
  dc.DrawBitmap(wxBitmap(image, 24), x, y);
}
