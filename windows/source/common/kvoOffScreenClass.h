// The offscreen target of a page render for the screen: the pixel sheet that receives the
// rendered strips and where in it the page bitmap's top-left pixel lies. A view makes one when
// it starts rendering a page into a rectangle of its sheet and frees it when the render has
// ended; the renderer hands the record to the view's strip callback with every finished strip.
#pragma once
#include <cstddef>
#include <cstdint>

class UiPixelSheet;

struct OffScreenTarget {
  UiPixelSheet* dc;  // receives the strips; null in a cleared record
  int32_t offsetY;   // row of the sheet that holds the page bitmap's top row
  int32_t offsetX;   // column of the sheet that holds the page bitmap's left column

  // Sets dc to null and both offsets to 0; the owner calls it first, as its constructor.
  OffScreenTarget* Clear();
  // Stores the sheet, the horizontal offset and the vertical offset as given (no checks).
  void Set(UiPixelSheet* sheet, int32_t horizontal, int32_t vertical);
  // Copies a strip of width x height pixels (B G R A rows, stride bytes apart) that sits at
  // (x, y) of the page bitmap to (offsetX + x, offsetY + y) of the sheet, clipped to the
  // sheet. Nothing for a record without a sheet.
  void BlitStrip(int x, int y, const uint8_t* rows, int width, int height, size_t stride) const;
};
