// Band memory and clip maps: the band plan (rows per band within the memory budget, at least
// one row, for documents of any page count), the band's pixel memory and its two clip maps
// (allocated together, the budget halved on exhaustion until a band no longer fits), the
// scales derived from an output size, and the combination of a newly drawn clip into the
// current clip map. All state lives in RENDER; one thread per rendering.
#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "rip/ripimp.h"

void ripScalesFromSize(RENDER* r, float pageWidth, float pageHeight) {
  if (pageHeight != 0) r->scaleY = r->outputHeight / pageHeight;
  if (pageWidth != 0) r->scaleX = r->outputWidth / pageWidth;
}

void ripComputeBandRows(RENDER* r) {
  unsigned bytesPerRow = static_cast<unsigned>((ripBitsPerPixel(r) * r->outputColumns + 7) / 8);
  r->rowBytes = static_cast<int>(bytesPerRow);
  if (bytesPerRow == 0 || r->outputRows <= 0) return;
  int height = r->outputRows;
  int rows = height;
  if (static_cast<uint64_t>(height) * bytesPerRow > r->bandBudget) {
    rows = static_cast<int>(static_cast<float>(r->bandBudget / bytesPerRow) + 0.5f);
    // A row wider than twice the budget still makes a band of one row.
    if (rows < 1) rows = 1;
  }
  // Documents of several pages are banded like single pages: memory stays bounded.
  r->bandRows = rows;
  r->fullBandRows = rows * (height / rows);
  r->bandCount = height / rows + (height % rows ? 1 : 0);
}

void ripFreeBandMemory(RENDER* r) {
  // A clip map still held by the save stack is freed by the stack.
  bool held = false;
  for (int i = 0; i < r->saveDepth && i < RIP_CLIP_STACK; i++)
    if (r->clipStack[i].clipMap == r->clipMap) held = true;
  if (!held) free(r->clipMap);
  free(r->bandBuffer);
  free(r->clipMapSaved);
  r->bandBuffer = nullptr;
  r->clipMap = nullptr;
  r->clipMapSaved = nullptr;
}

int ripAllocBandMemory(RENDER* r) {
  for (;;) {
    int rows = r->bandRows;
    if (r->bandIndex == 0) {
      rows = r->outputRows - r->fullBandRows;
      r->bandRows = rows;
    }
    size_t bandBytes = 0, clipBytes = 0;
    if (!kvoSizeMul(static_cast<size_t>(rows), static_cast<size_t>(r->rowBytes), &bandBytes) ||
        !kvoSizeMul(static_cast<size_t>(rows), static_cast<size_t>(r->clipMapWidth), &clipBytes) ||
        bandBytes > 0x7fffffff || clipBytes > 0x7fffffff) {
      KVO_SET_ERROR(4, "%s", "stripes too large");
      return 4;
    }
    r->bandBuffer = static_cast<uint8_t*>(kvoMalloc(bandBytes, "ImageMemoryWrite"));
    r->clipMap = r->bandBuffer ? static_cast<uint8_t*>(kvoMalloc(clipBytes, "clipmap1")) : nullptr;
    r->clipMapSaved = r->clipMap ? static_cast<uint8_t*>(kvoMalloc(clipBytes, "clipmap2")) : nullptr;
    if (r->clipMapSaved) {
      r->bandBytes = static_cast<int>(bandBytes);
      r->clipMapBytes = static_cast<int>(clipBytes);
      return 0;
    }
    free(r->bandBuffer);
    free(r->clipMap);
    r->bandBuffer = nullptr;
    r->clipMap = nullptr;
    r->bandBudget /= 2;
    if (r->bandBudget < bandBytes || rows <= 1) {
      KVO_SET_ERROR(4, "%s", "stripes too large");
      return 4;
    }
    // Only the first band may be re-planned: later bands keep the rows already written.
    if (r->bandIndex != 1) {
      KVO_SET_ERROR(4, "%s", "stripes too large");
      return 4;
    }
    ripComputeBandRows(r);
  }
}

void ripClipMapCombine(RENDER* r, bool reset) {
  if (!r->clipMap || !r->clipMapSaved) return;
  size_t n = static_cast<size_t>(r->clipMapBytes);
  if (reset) {
    memset(r->clipMapSaved, 0, n);
    return;
  }
  if (r->clipMapFresh) {
    memcpy(r->clipMap, r->clipMapSaved, n);
    return;
  }
  // Coverage maps: the smaller coverage wins (the byte-wise AND of fully covered maps).
  uint8_t* a = r->clipMap;
  const uint8_t* b = r->clipMapSaved;
  for (size_t i = 0; i < n; i++)
    if (b[i] < a[i]) a[i] = b[i];
}
