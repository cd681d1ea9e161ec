// The picker colour: model conversions and the way to and from the engine's colour record.
// Conversions are plain arithmetic except those through bytes, which call the core library's
// pixel conversions. Engine components out of 0..1 are clamped, never wrapped, when they
// become picker components.
#include "windows/source/tavi/PickerColour.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "global/kvoColor.h"
#include "ipd/ipcolor.h"

namespace {

// The negated test also sends NaN to 0, since every comparison with NaN is false. Both bounds come
// before the cast because converting a float outside the byte range is undefined. The fraction is
// dropped: 127.5 becomes 127.
uint8_t toByte(float v) {
  // Truncation as the byte conversions take it; out-of-range values are held to a byte.
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v);
}

// Takes components 0..255 and gives hue in degrees, then saturation and lightness in percent. The
// third value is the mean of the largest and smallest component, so pure red gives 50, not 100.
// out[3] is not written; ConvertColourModel has zeroed it.
void rgbToHsb(const float rgb[3], float out[4]) {
  float r = rgb[0], g = rgb[1], b = rgb[2];
  float mx = std::fmax(r, std::fmax(g, b)), mn = std::fmin(r, std::fmin(g, b));
  float l = (mx + mn) / 510.0f, s = 0, h = 0;
  // Equal components have no hue. Skipping them also avoids dividing by zero: d is 0 for every
  // grey, and so is one of the saturation divisors for black and for white.
  if (mx != mn) {
    float d = mx - mn;
    float rc = (mx - r) / d, gc = (mx - g) / d, bc = (mx - b) / d;
    s = l <= 0.5f ? d / (mx + mn) : d / (510.0f - (mx + mn));
    // Each later test overrides an earlier one: blue before green before red decides a tie.
    if (r == mx) h = (bc + 6 - gc) * 60;
    // Yellow (255, 255, 0) is such a tie: the red rule gives (1 + 6 - 0) * 60 = 420, then the
    // green rule replaces it with (0 + 2 - 1) * 60 = 60.
    if (g == mx) h = (rc + 2 - bc) * 60;
    if (b == mx) h = (gc + 4 - rc) * 60;
    // The red rule adds 6 to stay positive and so can pass a full turn. Pure red gives exactly 360
    // and is left at 360, not 0.
    if (h > 360) h -= 360;
  }
  out[0] = h;
  out[1] = s * 100;
  out[2] = l * 100;
}

// One RGB component from its place on the hue circle: it rises from m1 to m2 over 0..60, holds m2
// to 180, falls back until 240 and then stays at m1. One turn of correction is enough because hues
// 0..360 arrive shifted by at most 120.
float hsbValue(float m1, float m2, float h) {
  if (h > 360)
    h -= 360;
  else if (h < 0)
    h += 360;
  float v;
  if (h < 60)
    v = m1 + (m2 - m1) * h / 60;
  else if (h < 180)
    v = m2;
  else if (h < 240)
    v = m1 + (m2 - m1) * (240 - h) / 60;
  else
    v = m1;
  // The mask wraps instead of clamping, so v has to lie in 0..1, which saturation and brightness
  // within 0..100 ensure.
  return static_cast<float>(static_cast<int>(v * 255) & 0xFF);
}

void hsbToRgb(const float hsb[3], float out[4]) {
  float s = hsb[1] / 100, l = hsb[2] / 100;
  if (s == 0) {
    out[0] = out[1] = out[2] = static_cast<float>(static_cast<int>(l * 255) & 0xFF);
    return;
  }
  // m2 is the largest component and m1 the smallest, with l as their mean. For hue 120, saturation
  // 100 and brightness 50, m2 is 1 and m1 is 0; red is read at 240, green at 120 and blue at 0,
  // giving (0, 255, 0).
  float m2 = l <= 0.5f ? l * (1 + s) : l + s - l * s;
  float m1 = 2 * l - m2;
  out[0] = hsbValue(m1, m2, hsb[0] + 120);
  out[1] = hsbValue(m1, m2, hsb[0]);
  out[2] = hsbValue(m1, m2, hsb[0] - 120);
}

void rgbToCmyk(const float rgb[3], float out[4]) {
  // Pure black is put on the key ink alone, without asking the library for a mix. The other three
  // outputs are not written and rely on the zeros set by ConvertColourModel.
  if (rgb[0] == 0 && rgb[1] == 0 && rgb[2] == 0) {
    out[3] = 100;
    return;
  }
  const uint8_t src[3] = {toByte(rgb[0]), toByte(rgb[1]), toByte(rgb[2])};
  uint8_t dst[4];
  convertRGBtoCMYK(dst, src);
  for (int i = 0; i < 4; i++) out[i] = dst[i] * 100.0f / 255.0f;
}

void cmykToRgb(const float cmyk[4], float out[4]) {
  // Returning early leaves the zeros the caller put in out, which are RGB black. A failed library
  // conversion below ends the same way.
  if (cmyk[3] == 100) return;  // black whatever the inks
  const uint8_t src[4] = {toByte(cmyk[0] * 255 / 100), toByte(cmyk[1] * 255 / 100), toByte(cmyk[2] * 255 / 100),
                          toByte(cmyk[3] * 255 / 100)};
  uint8_t dst[3] = {0, 0, 0};
  if (convertCMYKtoRGB(dst, src, 4) != 0) return;
  for (int i = 0; i < 3; i++) out[i] = dst[i];
}

void rgbToLab(const float rgb[3], float out[4]) {
  const uint8_t src[3] = {toByte(rgb[0]), toByte(rgb[1]), toByte(rgb[2])};
  uint8_t dst[3] = {0, 0, 0};
  convertRGBtoLab(dst, src);
  for (int i = 0; i < 3; i++) out[i] = dst[i];
}

void labToRgb(const float lab[3], float out[4]) {
  const uint8_t src[3] = {toByte(lab[0]), toByte(lab[1]), toByte(lab[2])};
  uint8_t dst[3] = {0, 0, 0};
  if (convertLabtoRGB(dst, src, 3) != 0) return;
  for (int i = 0; i < 3; i++) out[i] = dst[i];
}

// One direct rule; false for a pair without one.
bool convertDirect(int from, const float in[4], int to, float out[4]) {
  // Packs the pair into one number, unique because models stay below 8: RGB to CMYK is 2 * 8 + 3 =
  // 19, CMYK to RGB is 3 * 8 + 2 = 26. RGB has a rule to and from each other model, which is what
  // makes it usable as the intermediate step.
  switch (from * 8 + to) {
    case PICKER_MODEL_RGB * 8 + PICKER_MODEL_GREY:
      // A plain average, with no weighting by eye sensitivity, turned into percent of black: white
      // gives 0, pure red about 66.7.
      out[0] = 100 - ((in[0] + in[1] + in[2]) / 3) * 100 / 255;
      return true;
    case PICKER_MODEL_GREY * 8 + PICKER_MODEL_RGB:
      out[0] = out[1] = out[2] = (100 - in[0]) * 255 / 100;
      return true;
    case PICKER_MODEL_RGB * 8 + PICKER_MODEL_HSB:
      rgbToHsb(in, out);
      return true;
    case PICKER_MODEL_HSB * 8 + PICKER_MODEL_RGB:
      hsbToRgb(in, out);
      return true;
    case PICKER_MODEL_RGB * 8 + PICKER_MODEL_CMYK:
      rgbToCmyk(in, out);
      return true;
    case PICKER_MODEL_CMYK * 8 + PICKER_MODEL_RGB:
      cmykToRgb(in, out);
      return true;
    case PICKER_MODEL_RGB * 8 + PICKER_MODEL_LAB:
      rgbToLab(in, out);
      return true;
    case PICKER_MODEL_LAB * 8 + PICKER_MODEL_RGB:
      labToRgb(in, out);
      return true;
    // CMYK and Lab convert into each other without the RGB step, through bytes on both sides.
    case PICKER_MODEL_CMYK * 8 + PICKER_MODEL_LAB: {
      const uint8_t src[4] = {toByte(in[0] * 255 / 100), toByte(in[1] * 255 / 100), toByte(in[2] * 255 / 100),
                              toByte(in[3] * 255 / 100)};
      uint8_t dst[3] = {0, 0, 0};
      convertCMYKtoLAB(dst, src);
      for (int i = 0; i < 3; i++) out[i] = dst[i];
      return true;
    }
    case PICKER_MODEL_LAB * 8 + PICKER_MODEL_CMYK: {
      const uint8_t src[3] = {toByte(in[0]), toByte(in[1]), toByte(in[2])};
      uint8_t dst[4] = {0, 0, 0, 0};
      convertLABtoCMYK(dst, src);
      for (int i = 0; i < 4; i++) out[i] = dst[i] * 100.0f / 255.0f;
      return true;
    }
    default:
      return false;
  }
}

bool validModel(int m) { return m >= PICKER_MODEL_GREY && m <= PICKER_MODEL_LAB; }

bool isGreySpace(uint8_t k) { return k == IP_COLOUR_GRAY || k == IP_COLOUR_CALGRAY; }
bool isRgbSpace(uint8_t k) { return k == IP_COLOUR_RGB || k == IP_COLOUR_CALRGB; }
bool isCmykSpace(uint8_t k) { return k == IP_COLOUR_CMYK || k == IP_COLOUR_CALCMYK; }

// Rounded half away from zero and held to 0..limit (an engine component out of 0..1 would
// otherwise wrap round a byte).
float roundHeld(float v, float limit) {
  float r = std::round(v);
  // Written as a negated test so that NaN ends at 0 too.
  if (!(r > 0)) return 0;
  return r > limit ? limit : r;
}

// The picker model of a device or calibrated space, or -1.
int modelOfSpace(uint8_t kind) {
  if (isGreySpace(kind)) return PICKER_MODEL_GREY;
  if (isRgbSpace(kind)) return PICKER_MODEL_RGB;
  if (isCmykSpace(kind)) return PICKER_MODEL_CMYK;
  return -1;
}

// Fills a picker colour from an engine colour; depth bounds the resolution of special spaces.
void fromEngine(PickerColour* out, IPPage* page, const IPColour* colour, int kind, int depth) {
  int model = modelOfSpace(colour->kind);
  if (model < 0) {
    IPColour resolved;
    std::memset(&resolved, 0, sizeof resolved);
    // The resolved colour must itself be grey, RGB or CMYK, so the nested call goes straight to
    // reading components.
    bool usable = depth < 4 && ipColourResolve(page, colour, &resolved, nullptr) == 0 &&
                  modelOfSpace(resolved.kind) >= 0;
    if (usable) {
      fromEngine(out, page, &resolved, kind, depth + 1);
      return;
    }
    // Grey 0 means no black, so a definite colour that cannot be resolved becomes white while
    // keeping its kind.
    out->Set(PICKER_MODEL_GREY, kind, 0);
    return;
  }
  // The model is kept even without a definite colour, because SetValue later chooses its target
  // from it.
  if (kind != PICKER_KIND_COLOUR) {
    out->Set(model, kind, 0);
    return;
  }
  const IPColourValues& c = colour->c;
  switch (model) {
    case PICKER_MODEL_GREY:
      // The engine counts grey as light and the picker as black, hence the inversion: 0.25 becomes
      // 75.
      out->Set(model, kind, roundHeld(100 - c[0] * 100, 100));
      break;
    case PICKER_MODEL_RGB:
      out->Set(model, kind, roundHeld(c[0] * 255, 255), roundHeld(c[1] * 255, 255), roundHeld(c[2] * 255, 255));
      break;
    default:
      out->Set(model, kind, roundHeld(c[0] * 100, 100), roundHeld(c[1] * 100, 100), roundHeld(c[2] * 100, 100),
               roundHeld(c[3] * 100, 100));
      break;
  }
}

}  // namespace

void ConvertColourModel(int from, const float in[4], int to, float out[4]) {
  if (from == to) {
    for (int i = 0; i < 4; i++) out[i] = in[i];
    return;
  }
  // Clearing comes before in is read, so in and out must be different arrays when the models
  // differ. The direct rules depend on these zeros for outputs they leave alone.
  for (int i = 0; i < 4; i++) out[i] = 0;
  if (!validModel(from) || !validModel(to)) return;
  if (convertDirect(from, in, to, out)) return;
  float rgb[4] = {0, 0, 0, 0};
  if (from != PICKER_MODEL_RGB && !convertDirect(from, in, PICKER_MODEL_RGB, rgb)) return;
  convertDirect(PICKER_MODEL_RGB, rgb, to, out);
}

void PickerColour::Set(int model, int kind, float c0, float c1, float c2, float c3) {
  model_ = model;
  kind_ = kind;
  c_[0] = c0;
  c_[1] = c1;
  c_[2] = c2;
  c_[3] = c3;
}

void PickerColour::SetValue(int m, int kind, float c0, float c1, float c2, float c3) {
  kind_ = kind;
  // The model has to be settled before the conversion, which targets model_. A grey colour given a
  // CMYK value therefore stores RGB, while an HSB colour given RGB stays HSB.
  if (model_ == PICKER_MODEL_GREY && m != PICKER_MODEL_GREY)
    model_ = PICKER_MODEL_RGB;
  else if (model_ == PICKER_MODEL_RGB && m == PICKER_MODEL_GREY)
    model_ = PICKER_MODEL_GREY;
  if (kind == PICKER_KIND_COLOUR) {
    const float in[4] = {c0, c1, c2, c3};
    ConvertColourModel(m, in, model_, c_);
  } else {
    c_[0] = c0;
  }
  // Kept apart because a stored RGB grey has lost its hue: hue 200 at saturation 0 would read back
  // as 0.
  if (m == PICKER_MODEL_HSB) hue_ = c0;
}

int PickerColour::Get(int m, float* c0, float* c1, float* c2, float* c3) const {
  // c1 to c3 are left untouched here, so callers that use them must initialise them first.
  if (kind_ != PICKER_KIND_COLOUR) {
    if (c0) *c0 = c_[0];
    return kind_;
  }
  float out[4];
  ConvertColourModel(model_, c_, m, out);
  if (c0) *c0 = out[0];
  if (c1) *c1 = out[1];
  if (c2) *c2 = out[2];
  if (c3) *c3 = out[3];
  return kind_;
}

void PickerColour::GetRGBWithComponent(int m, int i, int v, float* r, float* g, float* b) const {
  float in[4], rgb[4];
  ConvertColourModel(model_, c_, m, in);
  // An index outside 0..3 replaces nothing and yields the plain colour. The kind is not consulted.
  if (i >= 0 && i < 4) in[i] = static_cast<float>(v);
  ConvertColourModel(m, in, PICKER_MODEL_RGB, rgb);
  if (r) *r = rgb[0];
  if (g) *g = rgb[1];
  if (b) *b = rgb[2];
}

bool PickerColour::ToIPColour(IPColour* out, int* noColour) const {
  std::memset(out, 0, sizeof *out);
  // Set before the early returns, so a mixed or absent colour still leaves its kind in the
  // otherwise zeroed record.
  out->inUse = kind_;
  if (noColour) *noColour = 0;
  if (kind_ == PICKER_KIND_MIXED) return false;
  if (kind_ == PICKER_KIND_NONE) {
    if (noColour) *noColour = 1;
    return true;
  }
  switch (model_) {
    case PICKER_MODEL_GREY:
      ipColourSetGray(out, 1 - c_[0] / 100);
      break;
    case PICKER_MODEL_RGB:
      ipColourSetRGB(out, c_[0] / 255, c_[1] / 255, c_[2] / 255);
      break;
    case PICKER_MODEL_CMYK:
      ipColourSetCMYK(out, c_[0] / 100, c_[1] / 100, c_[2] / 100, c_[3] / 100);
      break;
    case PICKER_MODEL_LAB:
      out->kind = IP_COLOUR_LAB;
      out->count = 3;
      for (int i = 0; i < 3; i++) out->c[i] = c_[i] / 255;
      break;
    case PICKER_MODEL_HSB: {
      // An HSB colour has no engine space of its own: it is applied as the RGB it shows.
      float rgb[4];
      ConvertColourModel(PICKER_MODEL_HSB, c_, PICKER_MODEL_RGB, rgb);
      ipColourSetRGB(out, rgb[0] / 255, rgb[1] / 255, rgb[2] / 255);
      break;
    }
    default:
      break;
  }
  out->inUse = kind_;
  return true;
}

PickerColour* PickerColour::FromIPColour(IPPage* page, const IPColour* colour, int kind) {
  auto* made = new (std::nothrow) PickerColour();
  if (!made) return nullptr;
  if (!colour) {
    made->Set(PICKER_MODEL_GREY, kind, 0);
    return made;
  }
  fromEngine(made, page, colour, kind, 0);
  return made;
}

void PickerColour::ApplyToIPColour(IPColour* colour, int* kind, int preferredModel) const {
  uint8_t k = colour->kind;
  // Any other space is replaced by a black or empty device colour first, and k is read again to
  // pick the branch below. This happens before the kind is known, so the record changes even when
  // there is no colour to apply.
  if (!isGreySpace(k) && !isRgbSpace(k) && !isCmykSpace(k)) {
    if (preferredModel == PICKER_MODEL_GREY)
      ipColourSetGray(colour, 0);
    else if (preferredModel == PICKER_MODEL_CMYK)
      ipColourSetCMYK(colour, 0, 0, 0, 0);
    else
      ipColourSetRGB(colour, 0, 0, 0);
    k = colour->kind;
  }
  // For a mixed colour Get fills only v[0]; the zeros keep the other components defined, though
  // the result is meaningless and the caller must go by kind.
  float v[4] = {0, 0, 0, 0};
  int read;
  // Only the components are written in this branch, so a calibrated RGB record keeps its space.
  if (isRgbSpace(k)) {
    read = Get(PICKER_MODEL_RGB, &v[0], &v[1], &v[2]);
    if (read != PICKER_KIND_NONE)
      for (int i = 0; i < 3; i++) colour->c[i] = v[i] / 255;
  } else if (isCmykSpace(k)) {
    read = Get(PICKER_MODEL_CMYK, &v[0], &v[1], &v[2], &v[3]);
    if (read != PICKER_KIND_NONE)
      for (int i = 0; i < 4; i++) colour->c[i] = v[i] / 100;
  } else {
    read = Get(PICKER_MODEL_GREY, &v[0]);
    if (read != PICKER_KIND_NONE) {
      // A grey record stays grey only when grey is preferred; any other preference turns it into
      // CMYK. Full black, 100 in grey, passes through RGB (0, 0, 0) and is written as CMYK (0, 0,
      // 0, 1).
      if (preferredModel == PICKER_MODEL_GREY) {
        colour->c[0] = 1 - v[0] / 100;
      } else {
        Get(PICKER_MODEL_CMYK, &v[0], &v[1], &v[2], &v[3]);
        ipColourSetCMYK(colour, v[0] / 100, v[1] / 100, v[2] / 100, v[3] / 100);
      }
    }
  }
  if (kind) *kind = read;
}
