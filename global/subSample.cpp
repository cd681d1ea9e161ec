// Resampling of one output row from the feed's cached source rows, by bits per component and
// palette flag: 8-bit pixels area-averaged, 8-bit palette indexes and all other depths by the
// nearest sample, 1-bit pixels averaged and thresholded. Every source row and column is kept
// inside the image. Mirroring of rows for pictures drawn mirrored.
#include "global/subSample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Most components an averaged pixel may have (ink images go up to 32).
constexpr uint32_t kMaxComponents = 32;

int32_t clampRow(double v, int32_t limit) {
  int32_t r = static_cast<int32_t>(v);
  return std::clamp(r, 0, limit - 1);
}

// The source span [lo, hi) around output index i at scale s: trunc(trunc(i*s) - s/2 + 0.5).
void span(double is, double s, int32_t size, int32_t* lo, int32_t* hi) {
  int32_t a = static_cast<int32_t>(std::trunc(is) - s / 2 + 0.5);
  a = std::clamp(a, 0, size - 1);
  int32_t b = static_cast<int32_t>(a + s + 0.5);
  *lo = a;
  *hi = std::clamp(b, a + 1, size);
}

// Rows wanted bottom up are the top-down rows in reverse order: output row y is top-down row
// outputHeight - 1 - y, whose source rows the cache holds mirrored when it was filled bottom up.
bool cacheReversed(const ImageFeed* f) {
  return f->reversed || (!f->inMemory && (f->flags & IMAGE_FEED_BOTTOM_UP) && f->outputHeight > 1);
}
uint32_t topDownRow(const ImageFeed* f, uint32_t y) {
  return (f->flags & IMAGE_FEED_BOTTOM_UP) ? f->outputHeight - 1 - y : y;
}
// Source rows [lo, hi) in the order the cache holds them.
void cacheSpan(const ImageFeed* f, int32_t* lo, int32_t* hi) {
  if (!cacheReversed(f)) return;
  int32_t H = static_cast<int32_t>(f->sourceHeight), a = *lo;
  *lo = H - *hi;
  *hi = H - a;
}

int areaAverage(ImageFeed* f, uint8_t* out, uint32_t y) {
  int32_t H = static_cast<int32_t>(f->sourceHeight), W = static_cast<int32_t>(f->sourceWidth);
  double sy = f->yScale, sx = f->xScale;
  uint32_t nc = std::min(f->components, kMaxComponents);
  int32_t y0, y1;
  span(topDownRow(f, y) * sy, sy, H, &y0, &y1);
  cacheSpan(f, &y0, &y1);
  int code = fillImageCache(f, y0, y1 - 1);
  if (code) return code;
  uint32_t sums[kMaxComponents];
  for (uint32_t x = 0; x < f->outputWidth; x++) {
    int32_t x0, x1;
    span(x * sx, sx, W, &x0, &x1);
    std::fill(sums, sums + nc, 0u);
    for (int32_t r = y0; r < y1; r++) {
      const uint8_t* src = imageFeedCachedRow(f, r) + static_cast<size_t>(x0) * f->components;
      for (int32_t c = x0; c < x1; c++, src += f->components)
        for (uint32_t k = 0; k < nc; k++) sums[k] += src[k];
    }
    uint32_t count = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
    uint8_t* dst = out + static_cast<size_t>(x) * f->components;
    for (uint32_t k = 0; k < f->components; k++) dst[k] = k < nc ? static_cast<uint8_t>(sums[k] / count) : 0;
  }
  return 0;
}

int bitAverage(ImageFeed* f, uint8_t* out, uint32_t y) {
  int32_t H = static_cast<int32_t>(f->sourceHeight), W = static_cast<int32_t>(f->sourceWidth);
  double sy = f->yScale, sx = f->xScale;
  int32_t y0 = std::clamp(static_cast<int32_t>(topDownRow(f, y) * sy - sy / 2 + 0.5), 0, H - 1);
  int32_t y1 = std::clamp(static_cast<int32_t>(y0 + sy + 0.5), y0 + 1, H);
  cacheSpan(f, &y0, &y1);
  int code = fillImageCache(f, y0, y1 - 1);
  if (code) return code;
  memset(out, 0, f->outputRowLength);
  uint32_t pixels = std::min<uint32_t>(f->outputWidth, f->outputRowLength * 8);
  for (uint32_t i = 0; i < pixels; i++) {
    int32_t x0 = std::clamp(static_cast<int32_t>(i * sx - sx / 2 + 0.5), 0, W - 1);
    int32_t x1 = std::clamp(static_cast<int32_t>(x0 + sx + 0.5), x0 + 1, W);
    uint32_t sum = 0;
    for (int32_t r = y0; r < y1; r++) {
      const uint8_t* src = imageFeedCachedRow(f, r);
      for (int32_t c = x0; c < x1; c++)
        if ((src[c >> 3] >> (7 - (c & 7))) & 1) sum += 255;
    }
    if (sum / static_cast<uint32_t>((y1 - y0) * (x1 - x0)) >= 128) out[i >> 3] |= static_cast<uint8_t>(0x80 >> (i & 7));
  }
  return 0;
}

// Nearest sample: rows and columns at trunc(i * s + round), any pixel size in bits.
int nearest(ImageFeed* f, uint8_t* out, uint32_t y, double round) {
  int32_t H = static_cast<int32_t>(f->sourceHeight), W = static_cast<int32_t>(f->sourceWidth);
  int32_t r = clampRow(topDownRow(f, y) * f->yScale + round, H);
  if (cacheReversed(f)) r = H - 1 - r;
  int code = fillImageCache(f, r, r);
  if (code) return code;
  const uint8_t* src = imageFeedCachedRow(f, r);
  uint32_t pixelBits = f->palette ? f->bits : f->bits * f->components;
  memset(out, 0, f->outputRowLength);
  for (uint32_t x = 0; x < f->outputWidth; x++) {
    uint64_t c = static_cast<uint64_t>(clampRow(x * static_cast<double>(f->xScale) + round, W));
    uint64_t from = c * pixelBits, to = static_cast<uint64_t>(x) * pixelBits;
    if (pixelBits % 8 == 0) {
      memcpy(out + to / 8, src + from / 8, pixelBits / 8);
      continue;
    }
    for (uint32_t b = 0; b < pixelBits; b++, from++, to++)
      if ((src[from >> 3] >> (7 - (from & 7))) & 1) out[to >> 3] |= static_cast<uint8_t>(0x80 >> (to & 7));
  }
  return 0;
}

}  // namespace

int subSampleLine(ImageFeed* feed, uint8_t* out, uint32_t y) {
  y = std::min(y, feed->outputHeight ? feed->outputHeight - 1 : 0);
  if (feed->bits == 1) return bitAverage(feed, out, y);
  if (feed->bits == 8 && !feed->palette) return areaAverage(feed, out, y);
  if (feed->palette && (feed->bits == 2 || feed->bits == 4)) return nearest(feed, out, y, 0.5);
  if (feed->palette) return nearest(feed, out, y, 0.0);
  // Other depths: the nearest row; columns by the nearest sample as well.
  return nearest(feed, out, y, 0.5);
}

void mirrorPixels(uint8_t* row, uint32_t count, uint32_t bytesPerPixel) {
  if (count < 2 || !bytesPerPixel) return;
  for (uint32_t i = 0, j = count - 1; i < j; i++, j--) {
    uint8_t* a = row + static_cast<size_t>(i) * bytesPerPixel;
    uint8_t* b = row + static_cast<size_t>(j) * bytesPerPixel;
    for (uint32_t k = 0; k < bytesPerPixel; k++) std::swap(a[k], b[k]);
  }
}

void mirrorBits(uint8_t* row, uint32_t count) {
  if (count < 2) return;
  auto get = [row](uint32_t i) { return (row[i >> 3] >> (7 - (i & 7))) & 1; };
  auto put = [row](uint32_t i, int v) {
    uint8_t m = static_cast<uint8_t>(0x80 >> (i & 7));
    row[i >> 3] = static_cast<uint8_t>(v ? row[i >> 3] | m : row[i >> 3] & ~m);
  };
  for (uint32_t i = 0, j = count - 1; i < j; i++, j--) {
    int a = get(i), b = get(j);
    put(i, b);
    put(j, a);
  }
}
