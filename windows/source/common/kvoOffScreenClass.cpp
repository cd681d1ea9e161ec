// The offscreen target record and its strip copy.
#include "windows/source/common/kvoOffScreenClass.h"

#include "platform/ui/pixelsheet.h"

OffScreenTarget* OffScreenTarget::Clear() {
  dc = nullptr;
  offsetY = 0;
  offsetX = 0;
  return this;
}

void OffScreenTarget::Set(UiPixelSheet* sheet, int32_t horizontal, int32_t vertical) {
  dc = sheet;
  offsetX = horizontal;
  offsetY = vertical;
}

void OffScreenTarget::BlitStrip(int x, int y, const uint8_t* rows, int width, int height, size_t stride) const {
  if (!dc || !rows || width <= 0 || height <= 0) return;
  // The sheet clips the copy to its own size.
  dc->CopyRows(offsetX + x, offsetY + y, rows, width, height, stride);
}
