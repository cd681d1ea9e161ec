// Colour values: kind names and device colours.
#include "ipd/ipcolor.h"

#include <cstring>

#include "ipd/ipnametree.h"

namespace {
struct KindNames {
  const char* longName;
  const char* shortName;
};
const KindNames kKinds[] = {
    {"Bad Space", "Bad"},   {"DeviceGray", "Gray"},   {"DeviceRGB", "RGB"},     {"DeviceCMYK", "CMYK"},
    {"CalGray", "CalGray"}, {"CalRGB", "CalRGB"},     {"CalCMYK", "Bad"},       {"Lab", "Lab"},
    {"ICCBased", "ICCBased"}, {"Separation", "Separation"}, {"DeviceN", "DeviceN"}, {"Indexed", "Indexed"},
    {"Pattern", "Pattern"}, {"Shade", "Bad"},
};
constexpr int kKindCount = sizeof(kKinds) / sizeof(kKinds[0]);

float clamp01(float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : v); }

void setDevice(IPColour* colour, uint8_t kind, const float* c, int n) {
  if (!colour) return;
  memset(colour, 0, sizeof(*colour));
  colour->kind = kind;
  colour->count = static_cast<uint8_t>(n);
  for (int i = 0; i < n; i++) colour->c[i] = clamp01(c[i]);
}
}  // namespace

const char* ipColourKindName(uint8_t kind) { return kind < kKindCount ? kKinds[kind].longName : "UNKNOWN"; }

IPName* ipColourKindIPName(uint8_t kind) { return ipNameFromStr(ipColourKindName(kind)); }

const char* ipColourKindShortName(uint8_t kind) { return kind < kKindCount ? kKinds[kind].shortName : "Bad"; }

void ipColourSetGray(IPColour* colour, float gray) { setDevice(colour, IP_COLOUR_GRAY, &gray, 1); }

void ipColourSetRGB(IPColour* colour, float r, float g, float b) {
  const float c[3] = {r, g, b};
  setDevice(colour, IP_COLOUR_RGB, c, 3);
}

void ipColourSetCMYK(IPColour* colour, float c, float m, float y, float k) {
  const float v[4] = {c, m, y, k};
  setDevice(colour, IP_COLOUR_CMYK, v, 4);
}
