// Colour device writers: the band background of each device, the span writer that paints a
// run of covered pixels of one band row through the clip map and the opacity, the single
// pixel writer of image drawing, and the Floyd-Steinberg dither of the grey device to 1 bit
// at the end of each band (its error row carried from band to band, so that banding never
// changes the result). Pixel layouts: 5 R G B; 15 B G R A; 39 R G B A (A = 255 once painted);
// 99 one bit a pixel, first pixel in the top bit, 1 = white; 100 and 101 grey; 211 C M Y K.
// A writer never touches a byte outside the band.
#include <cstring>

#include "global/kvoColor.h"
#include "global/kvoMalloc.h"
#include "rip/ripimp.h"

namespace {

int devCode(const RENDER* r) { return r->device & 0xFF; }

// Device bytes of a colour in pixel order, with the alpha byte of the 32-bit RGB devices.
int pixelBytes(int code, const RipDeviceColour* c, uint8_t* out) {
  switch (code) {
    case RIP_DEVICE_RGB: out[0] = c->c[0]; out[1] = c->c[1]; out[2] = c->c[2]; return 3;
    case RIP_DEVICE_BGRA: out[0] = c->c[2]; out[1] = c->c[1]; out[2] = c->c[0]; out[3] = 255; return 4;
    case RIP_DEVICE_RGBA: out[0] = c->c[0]; out[1] = c->c[1]; out[2] = c->c[2]; out[3] = 255; return 4;
    case RIP_DEVICE_CMYK: memcpy(out, c->c, 4); return 4;
    default: out[0] = c->grey; return 1;
  }
}

// Whether a pixel lies in the open clip box (outside it the clip map is not kept).
inline bool insideClip(const RENDER* r, int x, int row) {
  int y = row + r->bandStart;
  return x >= r->clipBox.left && x < r->clipBox.right && y >= r->clipBox.top && y < r->clipBox.bottom;
}

inline uint8_t mix(uint8_t old, uint8_t val, unsigned a) {
  // trunc((1 - o) old + o new) with o = a / 255, in integers.
  return static_cast<uint8_t>((old * (255 - a) + val * a) / 255);
}

}  // namespace

void ripClearBand(RENDER* r) {
  if (!r->bandBuffer) return;
  int code = devCode(r);
  size_t n = static_cast<size_t>(r->bandBytes);
  if (code == RIP_DEVICE_CMYK) {
    memset(r->bandBuffer, 0, n);
  } else if (code == RIP_DEVICE_BGRA || code == RIP_DEVICE_RGBA) {
    // Each pixel 0x00FFFFFF: white, alpha 0.
    for (size_t i = 0; i + 3 < n; i += 4) {
      r->bandBuffer[i] = 255;
      r->bandBuffer[i + 1] = 255;
      r->bandBuffer[i + 2] = 255;
      r->bandBuffer[i + 3] = 0;
    }
  } else {
    memset(r->bandBuffer, 255, n);
  }
  // The clip map is read only once a clip narrows it (clipMapFresh 0), and that clip writes
  // all of it: the band's fresh map is left untouched.
}

void ripPaintPixel(RENDER* r, int x, int row, const RipDeviceColour* colour, unsigned alpha) {
  if (x < 0 || x >= r->outputColumns || row < 0 || row >= r->bandRows || !r->bandBuffer) return;
  size_t at = static_cast<size_t>(row) * static_cast<size_t>(r->clipMapWidth) + static_cast<size_t>(x);
  if (r->clipMap && !r->clipMapFresh) {
    if (!insideClip(r, x, row)) return;
    alpha = alpha * r->clipMap[at] / 255;
  }
  if (r->opacity < 0.9995f) alpha = static_cast<unsigned>(alpha * r->opacity);
  if (!alpha) return;
  int code = devCode(r);
  uint8_t* base = r->bandBuffer + static_cast<size_t>(row) * static_cast<size_t>(r->rowBytes);
  if (code == RIP_DEVICE_BIT) {
    if (alpha < 128) return;
    uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
    if (colour->grey > 127)
      base[x >> 3] |= bit;
    else
      base[x >> 3] &= static_cast<uint8_t>(~bit);
    return;
  }
  uint8_t bytes[4];
  int n = pixelBytes(code, colour, bytes);
  uint8_t* p = base + static_cast<size_t>(x) * static_cast<size_t>(n);
  if (r->layerShape || r->blendMode) {
    ripComposeBytes(r, p, at, bytes, n, alpha);
    return;
  }
  if (alpha >= 255) {
    memcpy(p, bytes, static_cast<size_t>(n));
    return;
  }
  if (code == RIP_DEVICE_BGRA || code == RIP_DEVICE_RGBA) {
    for (int i = 0; i < 3; i++) p[i] = mix(p[i], bytes[i], alpha);
    p[3] = 255;
  } else {
    for (int i = 0; i < n; i++) p[i] = mix(p[i], bytes[i], alpha);
  }
}

void ripCoverSpan(RENDER* r, int x, int row, int length, const uint8_t* cover, const RipDeviceColour* colour) {
  if (!r->bandBuffer || row < 0 || row >= r->bandRows || length <= 0) return;
  if (x < 0) {
    if (cover) cover -= x;
    length += x;
    x = 0;
  }
  if (x + length > r->outputColumns) length = r->outputColumns - x;
  if (length <= 0) return;
  int code = devCode(r);
  bool plain = !cover && r->clipMapFresh && r->opacity >= 0.9995f && code != RIP_DEVICE_BIT && !r->layerShape &&
               !r->blendMode;
  if (plain) {
    uint8_t bytes[4];
    int n = pixelBytes(code, colour, bytes);
    uint8_t* p = r->bandBuffer + static_cast<size_t>(row) * static_cast<size_t>(r->rowBytes) +
                 static_cast<size_t>(x) * static_cast<size_t>(n);
    if (n == 1) {
      memset(p, bytes[0], static_cast<size_t>(length));
    } else {
      for (int i = 0; i < length; i++, p += n) memcpy(p, bytes, static_cast<size_t>(n));
    }
    return;
  }
  for (int i = 0; i < length; i++) ripPaintPixel(r, x + i, row, colour, cover ? cover[i] : 255u);
}

void ripComposeBytes(RENDER* r, uint8_t* p, size_t at, const uint8_t* bytes, int n, unsigned alpha) {
  if (!alpha) return;
  if (alpha > 255) alpha = 255;
  int code = devCode(r);
  bool rgba = code == RIP_DEVICE_BGRA || code == RIP_DEVICE_RGBA;
  bool cmyk = code == RIP_DEVICE_CMYK;
  int channels = rgba ? 3 : n;
  uint8_t* shape = r->layerShape ? r->layerShape + at : nullptr;
  unsigned held = shape ? *shape : 255;
  int blend = r->blendMode;
  if (held == 0 || (alpha >= 255 && !blend)) {
    // Nothing under it in the buffer, or an opaque normal paint: the source as it is.
    memcpy(p, bytes, static_cast<size_t>(n));
    if (rgba) p[3] = 255;
    if (shape) *shape = static_cast<uint8_t>(held == 0 ? alpha : 255);
    return;
  }
  if (code == RIP_DEVICE_BGRA && blend >= 11 && !shape) {
    // The screen's non-separable modes mix hue, saturation and value of source and backdrop;
    // the alpha only selects the pixel.
    if (blend > 14) return;
    uint8_t src[3] = {bytes[2], bytes[1], bytes[0]}, dst[3] = {p[2], p[1], p[0]}, hs[3], hb[3], out[3];
    kvoRGBToHSV(hs, src);
    kvoRGBToHSV(hb, dst);
    uint8_t hsv[3] = {hb[0], hb[1], hb[2]};
    if (blend == 11) hsv[0] = hs[0], hsv[1] = hs[1];
    if (blend == 12) hsv[0] = hs[0];
    if (blend == 13) hsv[1] = hs[1];
    if (blend == 14) hsv[2] = hs[2];
    kvoHSVToRGB(out, hsv);
    p[0] = out[2];
    p[1] = out[1];
    p[2] = out[0];
    return;
  }
  // The backdrop of a 32-bit RGB device is transparent where nothing was painted.
  bool clear = rgba && !shape && p[3] == 0 && (blend == 2 || blend == 3 || blend == 4 || blend == 5 || blend == 7);
  float a = alpha / 255.0f, under = held / 255.0f;
  float total = a + under * (1 - a);
  for (int i = 0; i < channels; i++) {
    float cs = bytes[i] / 255.0f, cb = p[i] / 255.0f;
    // Ink devices blend the complements (the additive values).
    if (cmyk) {
      cs = 1 - cs;
      cb = 1 - cb;
    }
    float b = blend ? ripBlend(blend, clear, cs, cb, 1.0f) : cs;
    float out = (b * a + cb * under * (1 - a)) / total;
    if (cmyk) out = 1 - out;
    p[i] = static_cast<uint8_t>(out * 255 + 0.5f);
  }
  if (rgba) p[3] = 255;
  if (shape) *shape = static_cast<uint8_t>(total * 255 + 0.5f);
}

void ripDitherBand(RENDER* r) {
  if (!r->bandBuffer || !r->ditherError) return;
  int w = r->outputColumns;
  float* err = r->ditherError;
  for (int row = 0; row < r->bandRows; row++) {
    uint8_t* line = r->bandBuffer + static_cast<size_t>(row) * static_cast<size_t>(r->rowBytes);
    // The error row holds what the row above passed down; this row's diffusion into the next
    // row is gathered in `next` and becomes the error row afterwards.
    float carry = 0;
    std::vector<float> next(static_cast<size_t>(w) + 2, 0.0f);
    std::vector<uint8_t> bits(static_cast<size_t>((w + 7) / 8), 0);
    for (int x = 0; x < w; x++) {
      float v = line[x] + err[x] + carry;
      float out = v > 128 ? 255.0f : 0.0f;
      if (out > 0) bits[static_cast<size_t>(x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
      float e = v - out;
      carry = e * 7 / 16;
      if (x > 0) next[static_cast<size_t>(x - 1)] += e * 3 / 16;
      next[static_cast<size_t>(x)] += e * 5 / 16;
      next[static_cast<size_t>(x + 1)] += e * 1 / 16;
    }
    for (int x = 0; x < w; x++) err[x] = next[static_cast<size_t>(x)];
    memcpy(line, bits.data(), bits.size());
  }
}

void ripCoverSpanChannels(RENDER* r, int x, int row, int length, const uint8_t* cover, const RipDeviceColour* colour) {
  if (!r->bandBuffer || row < 0 || row >= r->bandRows || length <= 0) return;
  int code = devCode(r);
  bool rgb = code == RIP_DEVICE_RGB || code == RIP_DEVICE_BGRA || code == RIP_DEVICE_RGBA;
  for (int i = 0; i < length; i++) {
    int px = x + i;
    if (px < 0 || px >= r->outputColumns) continue;
    const uint8_t* c3 = cover + 3 * i;
    if (!c3[0] && !c3[1] && !c3[2]) continue;
    if (!rgb || r->layerShape || r->blendMode) {
      // Only the RGB devices take a coverage per channel: elsewhere their mean.
      ripPaintPixel(r, px, row, colour, (c3[0] + c3[1] + c3[2]) / 3u);
      continue;
    }
    size_t at = static_cast<size_t>(row) * static_cast<size_t>(r->clipMapWidth) + static_cast<size_t>(px);
    if (r->clipMap && !r->clipMapFresh && !insideClip(r, px, row)) continue;
    unsigned scale = r->clipMap && !r->clipMapFresh ? r->clipMap[at] : 255u;
    if (r->opacity < 0.9995f) scale = static_cast<unsigned>(scale * r->opacity);
    if (!scale) continue;
    uint8_t bytes[4] = {};
    int n = pixelBytes(code, colour, bytes);
    uint8_t* p = r->bandBuffer + static_cast<size_t>(row) * static_cast<size_t>(r->rowBytes) +
                 static_cast<size_t>(px) * static_cast<size_t>(n);
    // Coverage of the red, green and blue channels in the device's byte order.
    bool bgr = code == RIP_DEVICE_BGRA;
    for (int k = 0; k < 3; k++) {
      unsigned a = c3[bgr ? 2 - k : k] * scale / 255;
      p[k] = mix(p[k], bytes[k], a);
    }
    if (n == 4) p[3] = 255;
  }
}

namespace {
RipSubPixelHook subPixelHook = nullptr;
}

void ripSetSubPixelTextHook(RipSubPixelHook hook) { subPixelHook = hook; }

int ripSubPixelTextWanted(const RENDER* r) {
  int code = devCode(r);
  if (!r->antiAlias || r->printing) return 0;
  if (code != RIP_DEVICE_RGB && code != RIP_DEVICE_BGRA && code != RIP_DEVICE_RGBA) return 0;
  return subPixelHook ? (subPixelHook(0) ? 1 : 0) : 1;
}
