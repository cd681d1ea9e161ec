// Band memory and clip maps: the band plan (rows per band within the memory budget, at least
// one row, for documents of any page count), the band's pixel memory and its two clip maps
// (allocated together, the budget halved on exhaustion until a band no longer fits), the
// scales derived from an output size, and the combination of a newly drawn clip into the
// current clip map. A clip map is kept only inside the open clip box: clipping costs the
// clip's own area, not the band's. All state lives in RENDER; one thread per rendering.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipsettings.h"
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

RipBandBox ripBandBoxOf(const RENDER* r, const KVORect& box) {
  RipBandBox b;
  b.x0 = static_cast<int>(std::fmax(0.0, std::floor(box.left)));
  b.x1 = static_cast<int>(std::fmin(static_cast<double>(r->clipMapWidth), std::ceil(box.right)));
  b.row0 = static_cast<int>(std::fmax(0.0, std::floor(box.top) - r->bandStart));
  b.row1 = static_cast<int>(std::fmin(static_cast<double>(r->bandRows), std::ceil(box.bottom) - r->bandStart));
  return b;
}

void ripClipMapCopy(const RENDER* r, const RipBandBox& box, const uint8_t* from, uint8_t* to) {
  if (box.empty()) return;
  size_t w = static_cast<size_t>(r->clipMapWidth);
  for (int row = box.row0; row < box.row1; row++) {
    size_t at = static_cast<size_t>(row) * w + static_cast<size_t>(box.x0);
    memcpy(to + at, from + at, static_cast<size_t>(box.x1 - box.x0));
  }
}

void ripClipMapCombine(RENDER* r, const RipBandBox& box) {
  if (!r->clipMap || !r->clipMapSaved || box.empty()) return;
  if (r->clipMapFresh) {
    ripClipMapCopy(r, box, r->clipMapSaved, r->clipMap);
    return;
  }
  // Coverage maps: the smaller coverage wins (the byte-wise AND of fully covered maps).
  size_t w = static_cast<size_t>(r->clipMapWidth);
  for (int row = box.row0; row < box.row1; row++) {
    uint8_t* a = r->clipMap + static_cast<size_t>(row) * w;
    const uint8_t* b = r->clipMapSaved + static_cast<size_t>(row) * w;
    for (int x = box.x0; x < box.x1; x++)
      if (b[x] < a[x]) a[x] = b[x];
  }
}

RipPreviewOff::RipPreviewOff(RENDER* render) : r(render), own(render->outlinePreview), thread(ipGetOutlinePreview()) {
  r->outlinePreview = 0;
  if (thread) ipSetOutlinePreview(0);
}

RipPreviewOff::~RipPreviewOff() {
  r->outlinePreview = own;
  if (thread) ipSetOutlinePreview(thread);
}
