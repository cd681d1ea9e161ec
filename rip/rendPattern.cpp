// Colour resolution: a display-list colour of any space becomes the bytes of the colour
// device. Device grey, RGB and CMYK map directly; calibrated and ICC-based colours by their
// component count; Lab through D50 XYZ to sRGB; Indexed through its lookup table into the
// base space; Separation and DeviceN through their tint transform into the alternate space.
// Pattern and shading colours are not drawn here yet: they paint mid grey, as unsupported
// shadings do. Conversions between device families use the plain complement formulas
// (grey = 0.3 R + 0.59 G + 0.11 B, CMYK to RGB by 1 - min(1, C + K) per channel).
#include <cmath>

#include "ipd/ipfunction.h"
#include "ipd/ippage.h"
#include "rip/ripimp.h"

namespace {

// Depth of Indexed/Separation chains followed: a space nests at most a few levels.
constexpr int kMaxChain = 8;

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : (v != v ? 0 : v)); }

void cmykToRGB(const float* c, float rgb[3]) {
  for (int i = 0; i < 3; i++) rgb[i] = 1 - std::fmin(1.0f, clamp01(c[i]) + clamp01(c[3]));
}

float labInverse(float t) { return t > 6.0f / 29 ? t * t * t : 3 * (6.0f / 29) * (6.0f / 29) * (t - 4.0f / 29); }

float srgbGamma(float v) {
  v = clamp01(v);
  return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
}

void labToRGB(const float* c, float rgb[3]) {
  float L = c[0] * 100, a = c[1] * 255 - 128, b = c[2] * 255 - 128;
  float fy = (L + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
  float X = 0.9642f * labInverse(fx), Y = labInverse(fy), Z = 0.8249f * labInverse(fz);
  // D50 XYZ to linear sRGB (Bradford-adapted).
  float r = 3.1339f * X - 1.6169f * Y - 0.4906f * Z;
  float g = -0.9788f * X + 1.9161f * Y + 0.0335f * Z;
  float bl = 0.0719f * X - 0.2289f * Y + 1.4052f * Z;
  rgb[0] = srgbGamma(r);
  rgb[1] = srgbGamma(g);
  rgb[2] = srgbGamma(bl);
}

void byCount(const float* c, int count, float rgb[3]) {
  if (count >= 4) {
    cmykToRGB(c, rgb);
  } else if (count >= 3) {
    for (int i = 0; i < 3; i++) rgb[i] = clamp01(c[i]);
  } else {
    rgb[0] = rgb[1] = rgb[2] = count >= 1 ? clamp01(c[0]) : 0;
  }
}

void toRGB(const IPColour* colour, const float* comps, int count, float rgb[3], int depth) {
  rgb[0] = rgb[1] = rgb[2] = 0.5f;
  if (!colour || depth > kMaxChain) return;
  switch (colour->kind) {
    case IP_COLOUR_GRAY:
    case IP_COLOUR_CALGRAY: rgb[0] = rgb[1] = rgb[2] = clamp01(comps[0]); return;
    case IP_COLOUR_RGB:
    case IP_COLOUR_CALRGB: byCount(comps, 3, rgb); return;
    case IP_COLOUR_CMYK:
    case IP_COLOUR_CALCMYK: cmykToRGB(comps, rgb); return;
    case IP_COLOUR_LAB: labToRGB(comps, rgb); return;
    case IP_COLOUR_ICC:
      if (colour->base && colour->base != colour && colour->base->kind != IP_COLOUR_ICC) {
        toRGB(colour->base, comps, count, rgb, depth + 1);
        return;
      }
      byCount(comps, count, rgb);
      return;
    case IP_COLOUR_INDEXED: {
      const IPColour* base = colour->base;
      if (!base || !colour->lookup || base == colour) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
      }
      int entries = colour->entryCount ? colour->entryCount : 1;
      int index = static_cast<int>(std::lround(comps[0]));
      if (index < 0) index = 0;
      if (index >= entries) index = entries - 1;
      int baseCount = base->count ? base->count : 3;
      if (baseCount > IP_COLOUR_MAX_COMPONENTS) baseCount = IP_COLOUR_MAX_COMPONENTS;
      float b[IP_COLOUR_MAX_COMPONENTS];
      for (int i = 0; i < baseCount; i++) b[i] = colour->lookup[index * baseCount + i] / 255.0f;
      toRGB(base, b, baseCount, rgb, depth + 1);
      return;
    }
    case IP_COLOUR_SEPARATION:
    case IP_COLOUR_DEVICEN: {
      const IPColour* base = colour->base;
      if (colour->tint && base && base != colour) {
        float out[IP_COLOUR_MAX_COMPONENTS] = {0};
        if (ipFunctionEval(nullptr, colour->tint, comps, out, count > 0 ? count : 1, IP_COLOUR_MAX_COMPONENTS) == 0) {
          int outCount = ipFunctionOutputCount(colour->tint);
          if (outCount <= 0 || outCount > IP_COLOUR_MAX_COMPONENTS) outCount = base->count;
          toRGB(base, out, outCount, rgb, depth + 1);
          return;
        }
      }
      // No usable tint transform: the tint as a darkness of grey.
      rgb[0] = rgb[1] = rgb[2] = 1 - clamp01(comps[0]);
      return;
    }
    default: return;
  }
}

}  // namespace

void ripColourToRGB(const IPColour* colour, float rgb[3]) {
  if (!colour) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    return;
  }
  toRGB(colour, colour->c, colour->count, rgb, 0);
}

bool ripColourToDevice(const RENDER* r, const IPColour* colour, RipDeviceColour* out) {
  if (!colour) return false;
  int code = r->device & 0xFF;
  auto byte = [](float v) { return static_cast<uint8_t>(clamp01(v) * 255 + 0.5f); };
  if (code == RIP_DEVICE_CMYK) {
    float c[4] = {0, 0, 0, 0};
    if (colour->kind == IP_COLOUR_CMYK || colour->kind == IP_COLOUR_CALCMYK ||
        (colour->kind == IP_COLOUR_ICC && colour->count == 4)) {
      for (int i = 0; i < 4; i++) c[i] = colour->c[i];
    } else if (colour->kind == IP_COLOUR_GRAY || colour->kind == IP_COLOUR_CALGRAY) {
      c[3] = 1 - clamp01(colour->c[0]);
    } else {
      float rgb[3];
      ripColourToRGB(colour, rgb);
      float k = 1 - std::fmax(rgb[0], std::fmax(rgb[1], rgb[2]));
      for (int i = 0; i < 3; i++) c[i] = k >= 1 ? 0 : (1 - rgb[i] - k) / (1 - k);
      c[3] = k;
    }
    for (int i = 0; i < 4; i++) out->c[i] = byte(c[i]);
    float rgb[3];
    cmykToRGB(c, rgb);
    out->grey = byte(0.3f * rgb[0] + 0.59f * rgb[1] + 0.11f * rgb[2]);
    return true;
  }
  float rgb[3];
  ripColourToRGB(colour, rgb);
  for (int i = 0; i < 3; i++) out->c[i] = byte(rgb[i]);
  out->c[3] = 255;
  out->grey = (colour->kind == IP_COLOUR_GRAY || colour->kind == IP_COLOUR_CALGRAY)
                  ? byte(colour->c[0])
                  : byte(0.3f * rgb[0] + 0.59f * rgb[1] + 0.11f * rgb[2]);
  return true;
}
