// Colour management on Little CMS 2. The record KVOColour (profiles sRGB, CMYK, Lab and the
// six 8-bit perceptual, unoptimised transforms between them) hangs on the global record's colour field; it
// exists only while set up, and then holds every transform that its profiles allow (the CMYK
// ones only with a CMYK profile), so a failed set-up leaves nothing and the formulas apply.
// Set-up and tear-down run on the user-interface thread while no conversion runs; the
// transforms are then only read, and Little CMS allows one transform to be used by several
// threads at once. Failures are errors 4, 5 and 16 as set out in kvoColorInit.
#include "global/kvoColor.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "global/global.h"
#include "global/gstr.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"

namespace {

struct KVOColour {
  cmsHPROFILE rgbProfile;
  cmsHPROFILE cmykProfile;
  cmsHPROFILE labProfile;
  cmsHTRANSFORM rgbToCmyk;
  cmsHTRANSFORM rgbToLab;
  cmsHTRANSFORM cmykToRgb;
  cmsHTRANSFORM cmykToLab;
  cmsHTRANSFORM labToRgb;
  cmsHTRANSFORM labToCmyk;
};

const KVOColour* colour() {
  KVOGlobal* g = kvoGlobalGet();
  return g ? static_cast<const KVOColour*>(g->colour) : nullptr;
}

cmsHTRANSFORM transform(cmsHTRANSFORM KVOColour::*which) {
  const KVOColour* c = colour();
  return c ? c->*which : nullptr;
}

// Float 0..1 to a byte, truncated; out-of-range values (and NaN) are clamped.
uint8_t toByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<uint8_t>(v * 255.0f);
}

float fromByte(uint8_t v) { return static_cast<float>(v) / 255.0f; }

void destroy(KVOColour* c) {
  cmsHTRANSFORM* transforms[] = {&c->rgbToCmyk, &c->rgbToLab, &c->cmykToRgb,
                                 &c->cmykToLab, &c->labToRgb, &c->labToCmyk};
  for (cmsHTRANSFORM* t : transforms) {
    if (*t) cmsDeleteTransform(*t);
    *t = nullptr;
  }
  cmsHPROFILE* profiles[] = {&c->rgbProfile, &c->cmykProfile, &c->labProfile};
  for (cmsHPROFILE* p : profiles) {
    if (*p) cmsCloseProfile(*p);
    *p = nullptr;
  }
  free(c);
}

// Lab bytes to RGB 0..1 without a transform: the engine's own approximation (a softened
// lightness curve and a*, b* scaled by 0.65), kept as it is so that unmanaged output matches.
void labFormula(double L, double a, double b, double out[3]) {
  auto g = [](double t) { return t >= 0.20689656 ? t * t * t : (t - 0.13793103) * 0.12841855; };
  double fy = std::pow((L / 255.0 * 100.0 + 16.0) / 116.0, 0.6);
  double X = 0.9505 * g(fy + (a - 128.0) * 0.65 / 500.0);
  double Y = g(fy);
  double Z = 1.089 * g(fy - (b - 128.0) * 0.65 / 200.0);
  out[0] = 3.240479 * X - 1.53715 * Y - 0.498535 * Z;
  out[1] = -0.969256 * X + 1.875991 * Y + 0.041556 * Z;
  out[2] = 0.055648 * X - 0.204043 * Y + 1.057311 * Z;
  for (int i = 0; i < 3; i++) out[i] = std::clamp(out[i], 0.0, 1.0);
}

bool overlaps(const void* dst, size_t dstLen, const void* src, size_t srcLen) {
  auto d = reinterpret_cast<uintptr_t>(dst), s = reinterpret_cast<uintptr_t>(src);
  return d < s + srcLen && s < d + dstLen;
}

// The source of a row conversion, copied into a temporary block when it overlaps the
// destination. *copy receives the block to free (null when none was needed).
const uint8_t* rowSource(uint8_t* dst, size_t dstLen, const uint8_t* src, size_t srcLen,
                         const char* tag, uint8_t** copy) {
  *copy = nullptr;
  if (!overlaps(dst, dstLen, src, srcLen)) return src;
  *copy = static_cast<uint8_t*>(kvoMalloc(srcLen, tag));
  if (!*copy) return nullptr;
  memcpy(*copy, src, srcLen);
  return *copy;
}

// Runs a transform over pixel counts larger than Little CMS takes in one call.
void transformRows(cmsHTRANSFORM t, const uint8_t* src, size_t srcPixel, uint8_t* dst,
                   size_t dstPixel, size_t pixels) {
  constexpr size_t kChunk = 1u << 24;  // pixels per call: well inside cmsUInt32Number
  while (pixels) {
    size_t n = std::min(pixels, kChunk);
    cmsDoTransform(t, src, dst, static_cast<cmsUInt32Number>(n));
    src += n * srcPixel;
    dst += n * dstPixel;
    pixels -= n;
  }
}

int failTransform(KVOColour* c, const char* message) {
  destroy(c);
  KVO_SET_ERROR(KVO_ERR_CREATE, "%s", ipGStrTranslate(message));
  return KVO_ERR_CREATE;
}

// Transforms of documents' own profiles, by the profile's bytes (a hash, the length and the
// bytes themselves). Entries are never removed: the pointers handed out stay valid, and Little
// CMS allows one transform to be used by several threads at once.
struct ProfileTransform {
  std::vector<uint8_t> bytes;
  cmsHTRANSFORM transform;  // null: the profile could not be used
  int components;
};

struct ProfileCache {
  std::mutex lock;
  std::unordered_multimap<uint64_t, std::unique_ptr<ProfileTransform>> entries;
};

ProfileCache& profileCache() {
  static ProfileCache* cache = new ProfileCache;  // lives for the process, as its transforms
  return *cache;
}

uint64_t profileHash(const uint8_t* data, size_t length) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (size_t i = 0; i < length; i++) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

ProfileTransform* makeProfileTransform(const uint8_t* data, size_t length) {
  auto entry = std::make_unique<ProfileTransform>();
  entry->bytes.assign(data, data + length);
  entry->transform = nullptr;
  entry->components = 0;
  cmsHPROFILE in = length <= 0xFFFFFFFFu ? cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(length)) : nullptr;
  cmsHPROFILE out = in ? cmsCreate_sRGBProfile() : nullptr;
  if (in && out) {
    cmsUInt32Number format = 0;
    switch (cmsGetColorSpace(in)) {
      case cmsSigGrayData: format = TYPE_GRAY_FLT, entry->components = 1; break;
      case cmsSigRgbData: format = TYPE_RGB_FLT, entry->components = 3; break;
      case cmsSigCmykData: format = TYPE_CMYK_FLT, entry->components = 4; break;
      default: break;
    }
    if (format)
      entry->transform = cmsCreateTransform(in, format, out, TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC, 0);
  }
  if (in) cmsCloseProfile(in);
  if (out) cmsCloseProfile(out);
  return entry.release();
}

}  // namespace

const void* kvoColorProfileTransform(const uint8_t* profile, size_t length, int* components) {
  if (components) *components = 0;
  if (!profile || !length) return nullptr;
  uint64_t h = profileHash(profile, length);
  ProfileCache& cache = profileCache();
  std::lock_guard<std::mutex> hold(cache.lock);
  ProfileTransform* found = nullptr;
  auto range = cache.entries.equal_range(h);
  for (auto it = range.first; it != range.second && !found; ++it)
    if (it->second->bytes.size() == length && memcmp(it->second->bytes.data(), profile, length) == 0)
      found = it->second.get();
  if (!found) {
    found = makeProfileTransform(profile, length);
    cache.entries.emplace(h, std::unique_ptr<ProfileTransform>(found));
  }
  if (!found->transform) return nullptr;
  if (components) *components = found->components;
  return found;
}

void kvoColorProfileToRGB(const void* transform, const float* in, float rgb[3]) {
  const auto* entry = static_cast<const ProfileTransform*>(transform);
  float out[3] = {0, 0, 0};
  if (entry && entry->transform) {
    float values[4] = {0, 0, 0, 0};
    for (int i = 0; i < entry->components; i++) {
      float v = in[i] != in[i] ? 0.0f : std::clamp(in[i], 0.0f, 1.0f);
      values[i] = entry->components == 4 ? v * 100.0f : v;  // CMYK floats run 0..100
    }
    cmsDoTransform(entry->transform, values, out, 1);
  }
  for (int i = 0; i < 3; i++) rgb[i] = out[i] != out[i] ? 0.0f : std::clamp(out[i], 0.0f, 1.0f);
}

void kvoColorTerm(void) {
  KVOGlobal* g = kvoGlobalGet();
  if (!g || !g->colour) return;
  destroy(static_cast<KVOColour*>(g->colour));
  g->colour = nullptr;
}

int kvoColorInit(const char* cmykProfilePath) {
  kvoColorTerm();
  KVOGlobal* g = kvoGlobalGet();
  if (!g) {
    KVO_SET_ERROR(KVO_ERR_NOT_READY, "kvoColorInit");
    return KVO_ERR_NOT_READY;
  }
  KVOColour* c = static_cast<KVOColour*>(kvoCalloc(sizeof(KVOColour), "kvoColorInit"));
  if (!c) return KVO_ERR_MEMORY;

  c->rgbProfile = cmsCreate_sRGBProfile();
  if (!c->rgbProfile) {
    destroy(c);
    KVO_SET_ERROR(KVO_ERR_OPEN, "%s", ipGStrTranslate("Could not open the rgb colour profile"));
    return KVO_ERR_OPEN;
  }
  if (cmykProfilePath && *cmykProfilePath) {
    c->cmykProfile = cmsOpenProfileFromFile(cmykProfilePath, "r");
    if (!c->cmykProfile) {
      destroy(c);
      KVO_SET_ERROR(KVO_ERR_OPEN, ipGStrTranslate("Could not open the cmyk colour profile '%s'"),
                    cmykProfilePath);
      return KVO_ERR_OPEN;
    }
  }
  c->labProfile = cmsCreateLab2Profile(nullptr);  // null: the D50 white point
  if (!c->labProfile) {
    destroy(c);
    KVO_SET_ERROR(KVO_ERR_OPEN, "%s", ipGStrTranslate("Could not open the lab colour profile"));
    return KVO_ERR_OPEN;
  }

  // Unoptimised transforms: the precalculated 8-bit grids that Little CMS builds otherwise miss
  // the exact conversion through these profiles by up to 13 levels of 255 (CMYK to RGB near
  // full black); evaluated in full they stay within half a level, at about six times the cost.
  auto make = [](cmsHPROFILE in, cmsUInt32Number inFormat, cmsHPROFILE out,
                 cmsUInt32Number outFormat) {
    return cmsCreateTransform(in, inFormat, out, outFormat, INTENT_PERCEPTUAL,
                              cmsFLAGS_NOOPTIMIZE);
  };
  if (c->cmykProfile) {
    c->rgbToCmyk = make(c->rgbProfile, TYPE_RGB_8, c->cmykProfile, TYPE_CMYK_8);
    if (!c->rgbToCmyk) return failTransform(c, "Could not create the rgb to cmyk transform");
    c->cmykToRgb = make(c->cmykProfile, TYPE_CMYK_8, c->rgbProfile, TYPE_RGB_8);
    if (!c->cmykToRgb) return failTransform(c, "Could not create the cmyk to rgb transform");
    c->labToCmyk = make(c->labProfile, TYPE_Lab_8, c->cmykProfile, TYPE_CMYK_8);
    if (!c->labToCmyk) return failTransform(c, "Could not create the lab to cmyk transform");
    c->cmykToLab = make(c->cmykProfile, TYPE_CMYK_8, c->labProfile, TYPE_Lab_8);
    if (!c->cmykToLab) return failTransform(c, "Could not create the cmyk to lab transform");
  }
  c->labToRgb = make(c->labProfile, TYPE_Lab_8, c->rgbProfile, TYPE_RGB_8);
  if (!c->labToRgb) return failTransform(c, "Could not create the lab to rgb transform");
  c->rgbToLab = make(c->rgbProfile, TYPE_RGB_8, c->labProfile, TYPE_Lab_8);
  if (!c->rgbToLab) return failTransform(c, "Could not create the rgb to lab transform");

  g->colour = c;
  return 0;
}

uint32_t kvoColorFromHexStr(const char* text) {
  if (!text) return 0;
  auto isAlnum = [](char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
  };
  while (*text && !isAlnum(*text)) text++;
  if (strncmp(text, "black", 5) == 0) return 0;
  uint32_t value = 0;
  for (int i = 0; i < 6 && *text && *text != ';'; i++, text++) {
    char ch = *text;
    uint32_t digit;
    if (ch >= '0' && ch <= '9') digit = static_cast<uint32_t>(ch - '0');
    else if (ch >= 'a' && ch <= 'f') digit = static_cast<uint32_t>(ch - 'a' + 10);
    else if (ch >= 'A' && ch <= 'F') digit = static_cast<uint32_t>(ch - 'A' + 10);
    else break;  // not a colour text: what was read so far stands
    value = value << 4 | digit;
  }
  return value;
}

void kvoUnpackRGB(uint32_t rgb, uint8_t* r, uint8_t* g, uint8_t* b) {
  *r = static_cast<uint8_t>(rgb >> 16);
  *g = static_cast<uint8_t>(rgb >> 8);
  *b = static_cast<uint8_t>(rgb);
}

float kvoColorGrey(int count, const float* v) {
  if (count == 3) return std::min(1.0f, 0.3f * v[0] + 0.59f * v[1] + 0.11f * v[2]);
  if (count == 4) return 1.0f - std::min(1.0f, 0.3f * v[0] + 0.59f * v[1] + 0.11f * v[2] + v[3]);
  return v[0];
}

void kvoCMYKToRGB(float rgb[3], const float cmyk[4]) {
  if (cmsHTRANSFORM t = transform(&KVOColour::cmykToRgb)) {
    uint8_t in[4] = {toByte(cmyk[0]), toByte(cmyk[1]), toByte(cmyk[2]), toByte(cmyk[3])};
    uint8_t out[3] = {0, 0, 0};
    if (in[3] != 255) cmsDoTransform(t, in, out, 1);
    for (int i = 0; i < 3; i++) rgb[i] = fromByte(out[i]);
    return;
  }
  for (int i = 0; i < 3; i++) rgb[i] = 1.0f - std::min(1.0f, cmyk[i] + cmyk[3]);
}

void kvoRGBToCMYK(float cmyk[4], const float rgb[3]) {
  if (cmsHTRANSFORM t = transform(&KVOColour::rgbToCmyk)) {
    uint8_t in[3] = {toByte(rgb[0]), toByte(rgb[1]), toByte(rgb[2])};
    uint8_t out[4];
    cmsDoTransform(t, in, out, 1);
    for (int i = 0; i < 4; i++) cmyk[i] = fromByte(out[i]);
    return;
  }
  float k = std::min({1.0f - rgb[0], 1.0f - rgb[1], 1.0f - rgb[2]});
  for (int i = 0; i < 3; i++) cmyk[i] = 1.0f - rgb[i] - k;
  cmyk[3] = k;
}

void kvoLabToRGB(float* r, float* g, float* b, float L, float a, float bLab) {
  if (cmsHTRANSFORM t = transform(&KVOColour::labToRgb)) {
    uint8_t in[3] = {toByte(L), toByte(a), toByte(bLab)};
    uint8_t out[3];
    cmsDoTransform(t, in, out, 1);
    *r = fromByte(out[0]);
    *g = fromByte(out[1]);
    *b = fromByte(out[2]);
    return;
  }
  double out[3];
  labFormula(L * 255.0, a * 255.0, bLab * 255.0, out);
  *r = static_cast<float>(out[0]);
  *g = static_cast<float>(out[1]);
  *b = static_cast<float>(out[2]);
}

int convertLabtoRGB(uint8_t* dst, const uint8_t* src, size_t count) {
  size_t pixels = count / 3;
  if (!pixels) return 0;
  uint8_t* copy;
  src = rowSource(dst, pixels * 3, src, pixels * 3, "convertLabtoRGB", &copy);
  if (!src) return KVO_ERR_MEMORY;
  if (cmsHTRANSFORM t = transform(&KVOColour::labToRgb)) {
    transformRows(t, src, 3, dst, 3, pixels);
  } else {
    for (size_t i = 0; i < pixels; i++) {
      double out[3];
      labFormula(src[3 * i], src[3 * i + 1], src[3 * i + 2], out);
      for (int k = 0; k < 3; k++) dst[3 * i + k] = static_cast<uint8_t>(std::lround(out[k] * 255.0));
    }
  }
  free(copy);
  return 0;
}

int convertCMYKtoRGB(uint8_t* dst, const uint8_t* src, size_t count) {
  size_t pixels = count / 4;
  if (!pixels) return 0;
  uint8_t* copy;
  src = rowSource(dst, pixels * 3, src, pixels * 4, "convertCMYKtoRGB", &copy);
  if (!src) return KVO_ERR_MEMORY;
  if (cmsHTRANSFORM t = transform(&KVOColour::cmykToRgb)) {
    transformRows(t, src, 4, dst, 3, pixels);
  } else {
    for (size_t i = 0; i < pixels; i++) {
      const uint8_t* p = src + 4 * i;
      for (int k = 0; k < 3; k++) dst[3 * i + k] = static_cast<uint8_t>(255 - std::min(255, p[k] + p[3]));
    }
  }
  free(copy);
  return 0;
}

// One-pixel conversions copy their source to the stack first, so the buffers may be shared.
void convertRGBtoCMYK(uint8_t dst[4], const uint8_t src[3]) {
  uint8_t in[3] = {src[0], src[1], src[2]};
  if (cmsHTRANSFORM t = transform(&KVOColour::rgbToCmyk)) {
    cmsDoTransform(t, in, dst, 1);
    return;
  }
  int k = std::min({255 - in[0], 255 - in[1], 255 - in[2]});
  for (int i = 0; i < 3; i++) dst[i] = static_cast<uint8_t>(255 - in[i] - k);
  dst[3] = static_cast<uint8_t>(k);
}

void convertRGBtoLab(uint8_t dst[3], const uint8_t src[3]) {
  uint8_t in[3] = {src[0], src[1], src[2]};
  if (cmsHTRANSFORM t = transform(&KVOColour::rgbToLab)) cmsDoTransform(t, in, dst, 1);
}

void convertCMYKtoLAB(uint8_t dst[3], const uint8_t src[4]) {
  uint8_t in[4] = {src[0], src[1], src[2], src[3]};
  if (cmsHTRANSFORM t = transform(&KVOColour::cmykToLab)) cmsDoTransform(t, in, dst, 1);
}

void convertLABtoCMYK(uint8_t dst[4], const uint8_t src[3]) {
  uint8_t in[3] = {src[0], src[1], src[2]};
  if (cmsHTRANSFORM t = transform(&KVOColour::labToCmyk)) cmsDoTransform(t, in, dst, 1);
}

void kvoRGBToHSV(uint8_t hsv[3], const uint8_t rgb[3]) {
  int r = rgb[0], g = rgb[1], b = rgb[2];
  int max = std::max({r, g, b}), min = std::min({r, g, b});
  int v = max;
  int s = max ? (max - min) * 255 / max : 0;
  int h = 0;
  if (v == 0 || s == 0) {
    s = 0;
  } else {
    int d = max - min;
    if (r == max) h = 43 * (g - b) / d;
    else if (g == max) h = 85 + 43 * (b - r) / d;
    else h = 171 + 43 * (r - g) / d;
  }
  hsv[0] = static_cast<uint8_t>(h & 0xFF);  // modulo 256: negative hues wrap
  hsv[1] = static_cast<uint8_t>(s);
  hsv[2] = static_cast<uint8_t>(v);
}

void kvoHSVToRGB(uint8_t rgb[3], const uint8_t hsv[3]) {
  int h = hsv[0], s = hsv[1], v = hsv[2];
  if (s == 0) {
    rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(v);
    return;
  }
  int sector = h / 43;
  int rem = (h % 43) * 6;
  int p = (v * (255 - s)) >> 8;
  int q = (v * (255 - ((s * rem) >> 8))) >> 8;
  int t = (v * (255 - ((s * (255 - rem)) >> 8))) >> 8;
  int out[3];
  switch (sector) {
    case 0: out[0] = v, out[1] = t, out[2] = p; break;
    case 1: out[0] = q, out[1] = v, out[2] = p; break;
    case 2: out[0] = p, out[1] = v, out[2] = t; break;
    case 3: out[0] = p, out[1] = q, out[2] = v; break;
    case 4: out[0] = t, out[1] = p, out[2] = v; break;
    default: out[0] = v, out[1] = p, out[2] = q; break;
  }
  for (int i = 0; i < 3; i++) rgb[i] = static_cast<uint8_t>(out[i]);
}

void kvoDitherRow(uint8_t* row, int32_t* errors, int32_t* work, int count, int* noError) {
  if (count <= 0) {
    *noError = 1;
    return;
  }
  for (int i = 0; i < count; i++) work[i] = row[i] + (*noError ? 0 : errors[i]);
  memset(errors, 0, static_cast<size_t>(count) * sizeof(int32_t));
  int clean = 1;
  uint8_t bits = 0;
  for (int i = 0; i < count; i++) {
    int32_t value = work[i];
    int32_t e = value;
    if (value > 128) {
      bits = static_cast<uint8_t>(bits | 0x80 >> (i & 7));
      e = value - 255;
    }
    // Every grey byte is already in the work row, so the bits may overwrite the row.
    if ((i & 7) == 7 || i == count - 1) {
      row[i >> 3] = bits;
      bits = 0;
    }
    if (e == 0) continue;
    clean = 0;
    if (i + 1 < count) work[i + 1] += e * 7 / 16;
    errors[i] += e * 5 / 16;
    if (i > 0) errors[i - 1] += e * 3 / 16;
    if (i + 1 < count) errors[i + 1] += e / 16;
  }
  *noError = clean;
}
