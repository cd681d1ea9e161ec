// Colour resolution for the devices: a display-list colour of any space is resolved to a
// device colour by the colour code (tint transforms, alternates, lookup tables, Lab and ICC
// followed) and then turned into the bytes of the colour device. For the RGB and grey devices an
// ICC-based colour goes through its embedded profile to sRGB, and CMYK through the engine's CMYK
// conversion (the CMYK profile when colour management is set up, else 1 - min(1, C + K) per
// channel); grey = 0.3 R + 0.59 G + 0.11 B. The CMYK device keeps CMYK colours as their inks. Pattern and shading colours that the shading code does not
// paint, and tiling patterns, are drawn mid grey. A Separation named None paints nothing.
#include <cmath>

#include "global/kvoColor.h"
#include "global/kvoError.h"
#include "ipd/ipcolor.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/ipvisual.h"
#include "rip/ripimp.h"

namespace {

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : (v != v ? 0 : v)); }

void cmykToRGB(const float* c, float rgb[3]) {
  const float inks[4] = {clamp01(c[0]), clamp01(c[1]), clamp01(c[2]), clamp01(c[3])};
  kvoCMYKToRGB(rgb, inks);
  for (int i = 0; i < 3; i++) rgb[i] = clamp01(rgb[i]);
}

// RGB and, for CMYK colours, the four inks of a resolved (device) colour.
void deviceRGB(const IPColour& d, float rgb[3]) {
  int n = d.count;
  switch (d.kind) {
    case IP_COLOUR_GRAY:
    case IP_COLOUR_CALGRAY: rgb[0] = rgb[1] = rgb[2] = clamp01(d.c[0]); return;
    case IP_COLOUR_CMYK:
    case IP_COLOUR_CALCMYK: cmykToRGB(d.c.v, rgb); return;
    case IP_COLOUR_RGB:
    case IP_COLOUR_CALRGB:
      for (int i = 0; i < 3; i++) rgb[i] = clamp01(d.c[i]);
      return;
    default:
      // An ICC-based colour of an unusual component count: by its count.
      if (n >= 4) cmykToRGB(d.c.v, rgb);
      else if (n >= 3) for (int i = 0; i < 3; i++) rgb[i] = clamp01(d.c[i]);
      else rgb[0] = rgb[1] = rgb[2] = n >= 1 ? clamp01(d.c[0]) : 0;
      return;
  }
}

}  // namespace

bool ripColourToDevice(const RENDER* r, const IPColour* colour, RipDeviceColour* out) {
  if (!colour) return false;
  auto byte = [](float v) { return static_cast<uint8_t>(clamp01(v) * 255 + 0.5f); };
  if (colour->kind == IP_COLOUR_PATTERN || colour->kind == IP_COLOUR_SHADE) {
    *out = {{128, 128, 128, 255}, 128};
    if ((r->device & 0xFF) == RIP_DEVICE_CMYK) *out = {{0, 0, 0, 128}, 128};
    return true;
  }
  IPColour d;
  int painted = 1;
  if ((r->device & 0xFF) == RIP_DEVICE_CMYK) ipColourResolve(r->page, colour, &d, &painted);
  else ipColourResolveManaged(r->page, colour, &d, &painted);
  kvoClearError();
  if (!painted) return false;
  bool cmyk = d.kind == IP_COLOUR_CMYK || d.kind == IP_COLOUR_CALCMYK || (d.kind == IP_COLOUR_ICC && d.count == 4);
  bool grey = d.kind == IP_COLOUR_GRAY || d.kind == IP_COLOUR_CALGRAY;
  float rgb[3];
  deviceRGB(d, rgb);
  if ((r->device & 0xFF) == RIP_DEVICE_CMYK) {
    float c[4] = {0, 0, 0, 0};
    if (cmyk) {
      for (int i = 0; i < 4; i++) c[i] = d.c[i];
    } else if (grey) {
      c[3] = 1 - clamp01(d.c[0]);
    } else {
      float k = 1 - std::fmax(rgb[0], std::fmax(rgb[1], rgb[2]));
      for (int i = 0; i < 3; i++) c[i] = k >= 1 ? 0 : (1 - rgb[i] - k) / (1 - k);
      c[3] = k;
    }
    for (int i = 0; i < 4; i++) out->c[i] = byte(c[i]);
  } else {
    int code = r->device & 0xFF;
    if (r->lockView && (code == RIP_DEVICE_RGB || code == RIP_DEVICE_BGRA || code == RIP_DEVICE_RGBA) &&
        (r->lockedCell || ipVisIsLocked(r->currentObject))) {
      // Locked objects are faded towards white on a view that shows the lock.
      for (float& c : rgb) c += (1 - c) * 0.8f;
    }
    for (int i = 0; i < 3; i++) out->c[i] = byte(rgb[i]);
    out->c[3] = 255;
  }
  out->grey = grey ? byte(d.c[0]) : byte(0.3f * rgb[0] + 0.59f * rgb[1] + 0.11f * rgb[2]);
  return true;
}

void ripUnsupportedShading(RENDER* r, const IPColour* colour) {
  if (!r->messageCallback || !r->doc || ipDocShadingWarned(r->doc)) return;
  // The shading dictionary: the sh operand itself, or the pattern's Shading entry.
  const IPDict* dict = colour->kind == IP_COLOUR_SHADE ? colour->patternDict : nullptr;
  if (colour->kind == IP_COLOUR_PATTERN && colour->patternDict) {
    IPObj* v = ipDictGet(colour->patternDict, "Shading", IP_STREAM);
    if (v && v->u.stream) dict = ipStreamGetDict(v->u.stream);
    else if ((v = ipDictGet(colour->patternDict, "Shading", IP_DICT)) != nullptr) dict = v->u.dict;
    kvoClearError();
  }
  float type = 0;
  if (dict) ripDictNumber(dict, "ShadingType", &type);
  static const char* const names[] = {"Function Based", "Free-form Gouraud-shaded triangle mesh",
                                      "Lattice-form Gouraud-shaded triangle mesh", "Coons patch mesh",
                                      "Tensor-product patch mesh"};
  int t = static_cast<int>(type);
  const char* name = t == 1 ? names[0] : (t >= 4 && t <= 7 ? names[t - 3] : "Unknown Shade fill");
  ipDocSetShadingWarned(r->doc);
  r->messageCallback(r->callbackUser, name);
}
