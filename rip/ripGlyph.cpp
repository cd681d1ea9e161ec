// Glyph maps and the glyph cache: a filled glyph is rasterised once per font, device transform
// and position (a quarter-pixel column and a whole row) into a coverage map that lives in the
// document's stored fonts (its glyph cache, ipd/ipstoredfont.h), and copied onto the band at
// every use through the span writers (clip map, opacity, blend modes and transparency buffers
// apply as to any fill). A stored font stands for one font at one device transform (text matrix
// through the page-to-device matrix), one coverage mode (anti-aliased or thresholded,
// per-channel for sub-pixel text) and one way of reading codes; its glyphs are found by code and
// sub-pixel position. Glyphs whose em is taller than glyphBitmapLimit pixels, and fills that are
// not one flat colour, are drawn from outlines by the caller. The document keeps at most 5,000
// maps in at most 64 stored fonts: beyond them the stored font used longest ago is dropped.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "ipd/ipvisual.h"
#include "rip/ripimp.h"

#if __has_include("ipd/ipstoredfont.h") && __has_include("ipd/ipfreetypeoutline.h")
#include "global/icharconv.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfont.h"
#include "ipd/ipfreetypeoutline.h"
#include "ipd/iprawfont.h"
#include "ipd/ipstoredfont.h"
#include "ipd/iptext.h"
#include "ipd/iptextops.h"
#define RIP_HAVE_GLYPH_CACHE 1
#endif

#ifdef RIP_HAVE_GLYPH_CACHE
namespace {

// Sub-pixel positions of a glyph map along each axis.
constexpr int kSteps = 4;
// Maps the document keeps over all stored fonts, and stored fonts.
constexpr int32_t kMaxMaps = 5000;
constexpr int kMaxStoredFonts = 64;
// Glyphs whose em is below this many pixels are small (see glyphFor).
constexpr double kSmallEm = 16;
// A map wider or taller than this many ems (plus a margin) is not kept: its glyph is drawn
// from its outline.
constexpr double kMaxMapEms = 4;

// values[] of a stored glyph.
enum { kWidth, kHeight, kXOffset, kYOffset, kFlags, kBytes };
enum { kFlagEmpty = 1, kFlagChannels = 2 };
// Mode bits of a stored font.
enum { kModeThreshold = 1, kModeRawCodes = 2, kModeChannels = 4 };

// Text space to device pixels, without translation.
IPMatrix glyphMatrix(const RENDER* r, const IPVis* text) {
  IPMatrix tm = text->u.text.matrix;
  tm.e = tm.f = 0;
  IPMatrix dev = r->deviceMatrix;
  dev.e = dev.f = 0;
  IPMatrix m;
  ipMatrixConcat(&m, &tm, &dev);
  return m;
}

uint8_t glyphMode(const RENDER* r, const IPVis* text) {
  uint8_t mode = 0;
  if (!r->antiAlias || (r->device & 0xFF) == RIP_DEVICE_BIT) mode |= kModeThreshold;
  else if (r->subPixelText) mode |= kModeChannels;
  if (text->u.text.flags & IP_TEXT_RAW_CODES) mode |= kModeRawCodes;
  return mode;
}

int storedFontCount(const IPFontLookup* lookup) {
  int n = 0;
  for (const IPStoredFont* s = lookup->head; s; s = s->next) n++;
  return n;
}

void dropStoredFont(IPFontLookup* lookup, IPStoredFont* victim) {
  IPStoredFont* prev = nullptr;
  for (IPStoredFont* s = lookup->head; s; prev = s, s = s->next) {
    if (s != victim) continue;
    if (prev) prev->next = s->next;
    else lookup->head = s->next;
    if (lookup->tail == s) lookup->tail = prev;
    lookup->glyphCount -= s->count;
    ipStoredFontClear(s);
    free(s);
    return;
  }
}

// The stored font used longest ago other than keep, or null.
IPStoredFont* oldestStoredFont(const IPFontLookup* lookup, const IPStoredFont* keep) {
  IPStoredFont* oldest = nullptr;
  for (IPStoredFont* s = lookup->head; s; s = s->next)
    if (s != keep && (!oldest || s->serial < oldest->serial)) oldest = s;
  return oldest;
}

IPStoredFont* storedFontFor(RENDER* r, const IPVis* text, const IPMatrix& m, uint8_t mode) {
  if (ipDocCreateFontLookup(r->doc)) return nullptr;
  IPFontLookup* lookup = ipDocFontLookup(r->doc);
  if (!lookup) return nullptr;
  IPStoredFontRequest req{};
  req.doc = r->doc;
  req.font = text->u.text.font;
  req.size = text->u.text.fontSize;
  req.mode = mode;
  req.transform[0] = m.a;
  req.transform[1] = m.b;
  req.transform[2] = m.c;
  req.transform[3] = m.d;
  IPStoredFont* s = nullptr;
  if (r->glyphHint) s = ipStoredFontMatch(&req, r->glyphHint, nullptr, req.font, req.size, nullptr);
  if (!s) s = ipStoredFontMatch(&req, lookup->head, nullptr, req.font, req.size, nullptr);
  if (!s) {
    while (storedFontCount(lookup) >= kMaxStoredFonts) {
      IPStoredFont* oldest = oldestStoredFont(lookup, nullptr);
      if (!oldest) break;
      if (oldest == r->glyphHint) r->glyphHint = nullptr;
      dropStoredFont(lookup, oldest);
    }
    s = ipStoredFontAdd(&req, lookup, 0, req.font);
    if (!s) return nullptr;
  }
  s->serial = ++lookup->serial;
  r->glyphHint = s;
  return s;
}

// Reduces a map rasterised at three times the width to one coverage per colour channel: each
// channel of a pixel weighs the five samples around its own (1 2 3 2 1), which keeps colour
// fringes faint.
void channelsFromSamples(const uint8_t* samples, int sampleWidth, int width, int height, uint8_t* out) {
  static const int kWeights[5] = {1, 2, 3, 2, 1};
  for (int y = 0; y < height; y++) {
    const uint8_t* row = samples + static_cast<size_t>(y) * static_cast<size_t>(sampleWidth);
    uint8_t* o = out + static_cast<size_t>(y) * static_cast<size_t>(width) * 3;
    for (int s = 0; s < width * 3; s++) {
      int sum = 0;
      for (int k = 0; k < 5; k++) {
        int at = s + k - 2;
        if (at >= 0 && at < sampleWidth) sum += kWeights[k] * row[at];
      }
      o[s] = static_cast<uint8_t>((sum + 4) / 9);
    }
  }
}

// Rasterises the glyph of character i, placed with its origin at (fx, fy) of a device pixel,
// into a stored glyph. 1 when the glyph is too big for a map (drawn from its outline), 0 on
// success (possibly an empty glyph), 4 without memory.
int rasterise(RENDER* r, const IPVis* text, int32_t i, double ox, double oy, double fx, double fy, double em,
              uint8_t mode, IPStoredGlyph* g) {
  *g = IPStoredGlyph{};
  g->values[kFlags] = kFlagEmpty;
  IPVis* glyph = nullptr;
  int status = ipTextCharHasPath(text, i, r->glyphArena, &glyph);
  kvoClearError();
  if (status != IP_GLYPH_HAS_PATH || !glyph) return 0;
  RipPolygon poly;
  if (enumPolysPath(r, glyph, &poly) || poly.xy.empty()) return 0;
  double dx = fx - ox, dy = fy - oy;
  double minX = std::floor(poly.minX + dx), minY = std::floor(poly.minY + dy);
  double maxX = std::floor(poly.maxX + dx), maxY = std::floor(poly.maxY + dy);
  double limit = em * kMaxMapEms + 8;
  if (!(maxX - minX < limit) || !(maxY - minY < limit)) return 1;
  int width = static_cast<int>(maxX - minX) + 1, height = static_cast<int>(maxY - minY) + 1;
  bool channels = (mode & kModeChannels) != 0;
  int bytes = channels ? 3 : 1;
  auto* map = static_cast<uint8_t*>(malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * bytes));
  if (!map) return 4;
  if (channels) {
    // Three samples a pixel across: the polygon is stretched to three times its width.
    RipPolygon wide = poly;
    for (size_t k = 0; k < wide.xy.size(); k += 2) wide.xy[k] = (wide.xy[k] + dx - minX) * 3;
    auto* samples = static_cast<uint8_t*>(malloc(static_cast<size_t>(width) * 3 * static_cast<size_t>(height)));
    if (!samples) {
      free(map);
      return 4;
    }
    ripAggCoverage(wide, false, false, 0, dy - minY, width * 3, height, samples);
    channelsFromSamples(samples, width * 3, width, height, map);
    free(samples);
  } else {
    ripAggCoverage(poly, false, (mode & kModeThreshold) != 0, dx - minX, dy - minY, width, height, map);
  }
  g->blocks[0] = map;
  g->values[kWidth] = width;
  g->values[kHeight] = height;
  g->values[kXOffset] = static_cast<int32_t>(minX);
  g->values[kYOffset] = static_cast<int32_t>(minY);
  g->values[kFlags] = channels ? kFlagChannels : 0;
  g->values[kBytes] = bytes;
  g->metrics[0] = static_cast<float>(poly.minY + dy);
  g->metrics[1] = static_cast<float>(poly.maxY + dy);
  return 0;
}

// Copies a map with its top-left pixel at device (x0, y0) onto the band.
void blit(RENDER* r, const IPStoredGlyph& g, int x0, int y0, const RipDeviceColour& colour) {
  const int width = g.values[kWidth], height = g.values[kHeight];
  const auto* map = static_cast<const uint8_t*>(g.blocks[0]);
  if (!map || width <= 0 || height <= 0) return;
  if (x0 + width <= r->clipBox.left || x0 >= r->clipBox.right) return;
  int first = std::max(0, r->bandStart - y0), last = std::min(height, r->bandEnd - y0);
  if (g.values[kFlags] & kFlagChannels) {
    for (int j = first; j < last; j++)
      ripCoverSpanChannels(r, x0, y0 + j - r->bandStart, width, map + static_cast<size_t>(j) * width * 3, &colour);
    return;
  }
  for (int j = first; j < last; j++) ripCoverSpan(r, x0, y0 + j - r->bandStart, width, map + static_cast<size_t>(j) * width, &colour);
}

// The stored glyph of character i placed at device (ox, oy), found or rasterised: 0 with *out
// and the device position of the map's origin pixel (ix, iy); 1 when the glyph is too big for
// a map; 4 without memory.
int glyphFor(RENDER* r, IPStoredFont* s, RawFontStruct* raw, const IPVis* text, int32_t i, double ox, double oy,
             double em, bool small, const IPStoredGlyph** out, int* ix, int* iy) {
  // A glyph keeps its column to a quarter pixel and its origin sits on a whole row: the glyphs
  // of a line share their rows and horizontal strokes stay crisp. A glyph of a reading size goes
  // to the nearest row and quarter column. A small one (thumbnails, overviews: a line a pixel
  // or two high) takes the row and quarter column its origin lies in, so that its lines lie on
  // the same rows as in the page pictures users compare them with (put to the nearest row,
  // half the lines of a page would sit a row lower).
  const double half = small ? 0.0 : 0.5;
  double qx = std::floor(ox * kSteps + half) / kSteps;
  double fx = std::floor(qx), fy = std::floor(oy + half);
  int sx = static_cast<int>((qx - fx) * kSteps);
  const CodeChar& c = text->u.text.codes->chars[i];
  int32_t key = static_cast<int32_t>(c.code) << 8 | sx << 4;
  int32_t slot = ipStoredFontGlyphSlot(s, key);
  // A map made from another program of the font (the font was edited) is made again.
  if (slot < 0 || s->paths[slot].path != raw) {
    IPStoredGlyph g;
    int rc = rasterise(r, text, i, ox, oy, qx - fx, 0.0, em, s->mode, &g);
    if (rc) return rc;
    IPStoredPath owner{raw, {0, 0, 0, 0}};
    slot = ipStoredFontAddGlyph(ipDocFontLookup(r->doc), s, key, &g, &owner);
    if (slot < 0) {
      free(g.blocks[0]);
      return 4;
    }
  }
  *out = &s->glyphs[slot];
  *ix = static_cast<int>(fx);
  *iy = static_cast<int>(fy);
  return 0;
}

double emOf(const IPMatrix& m) { return std::sqrt(std::fabs(static_cast<double>(m.a) * m.d - static_cast<double>(m.b) * m.c)); }

}  // namespace

int ripDrawCachedText(RENDER* r, IPVis* text, int32_t n, int (*outline)(RENDER*, IPVis*, int32_t)) {
  if (!r->glyphBitmapLimit || !r->doc || !text->u.text.font) return 0;
  const IPColour& fill = text->fill;
  if (fill.kind == IP_COLOUR_PATTERN || fill.kind == IP_COLOUR_SHADE) return 0;
  IPMatrix m = glyphMatrix(r, text);
  double em = emOf(m);
  if (!(em > 0.01) || em > r->glyphBitmapLimit) return 0;
  RipDeviceColour colour;
  if (!ripColourToDevice(r, &fill, &colour)) return 1;
  RawFontStruct* raw = ipFontGetRawFont(text->u.text.font);
  kvoClearError();
  IPStoredFont* s = storedFontFor(r, text, m, glyphMode(r, text));
  kvoClearError();
  if (!s) return 0;
  const CodeString* codes = text->u.text.codes;
  const IPMatrix& dev = r->deviceMatrix;
  for (int32_t i = 0; i < n; i++) {
    const CodeChar& c = codes->chars[i];
    if (ipCodeIsLetterSpacingMarker(c)) continue;
    double ox = dev.a * static_cast<double>(c.startX) + dev.c * static_cast<double>(c.startY) + dev.e;
    double oy = dev.b * static_cast<double>(c.startX) + dev.d * static_cast<double>(c.startY) + dev.f;
    if (!std::isfinite(ox) || !std::isfinite(oy) || std::fabs(ox) > 1e8 || std::fabs(oy) > 1e8) continue;
    const IPStoredGlyph* g = nullptr;
    int ix = 0, iy = 0;
    int rc = glyphFor(r, s, raw, text, i, ox, oy, em, em < kSmallEm, &g, &ix, &iy);
    if (rc == 1) rc = outline(r, text, i);
    if (rc == 4) return rc;
    if (rc || !g || (g->values[kFlags] & kFlagEmpty)) continue;
    blit(r, *g, ix + g->values[kXOffset], iy + g->values[kYOffset], colour);
  }
  s->serial = ipDocFontLookup(r->doc)->serial;
  return 1;
}

IPStoredGlyph* ripGlyphMap(RENDER* r, IPVis* text, int32_t index) {
  if (!r->doc || !text || !text->u.text.font || !text->u.text.codes || index < 0 || index >= text->u.text.codes->count)
    return nullptr;
  IPMatrix m = glyphMatrix(r, text);
  double em = emOf(m);
  if (!(em > 0.01)) return nullptr;
  RawFontStruct* raw = ipFontGetRawFont(text->u.text.font);
  IPStoredFont* s = storedFontFor(r, text, m, glyphMode(r, text));
  if (!s) return nullptr;
  const CodeChar& c = text->u.text.codes->chars[index];
  const IPMatrix& dev = r->deviceMatrix;
  double ox = dev.a * static_cast<double>(c.startX) + dev.c * static_cast<double>(c.startY) + dev.e;
  double oy = dev.b * static_cast<double>(c.startX) + dev.d * static_cast<double>(c.startY) + dev.f;
  const IPStoredGlyph* g = nullptr;
  int ix = 0, iy = 0;
  // A glyph image may be as big as it likes.
  if (glyphFor(r, s, raw, text, index, ox, oy, 1e6, em < kSmallEm, &g, &ix, &iy) || !g) return nullptr;
  return const_cast<IPStoredGlyph*>(g);
}

const uint8_t* ripGlyphMapBottomUp(IPStoredGlyph* g, int* width, int* rows, int* offset) {
  if (!g || (g->values[kFlags] & kFlagEmpty) || !g->blocks[0]) return nullptr;
  int w = g->values[kWidth], h = g->values[kHeight], bytes = g->values[kBytes] > 0 ? g->values[kBytes] : 1;
  if (!g->blocks[1]) {
    auto* map = static_cast<uint8_t*>(malloc(static_cast<size_t>(w) * static_cast<size_t>(h)));
    if (!map) return nullptr;
    const auto* cov = static_cast<const uint8_t*>(g->blocks[0]);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        const uint8_t* p = cov + (static_cast<size_t>(y) * w + x) * bytes;
        unsigned v = bytes == 3 ? (p[0] + p[1] + p[2]) / 3u : p[0];
        map[static_cast<size_t>(h - 1 - y) * w + x] = static_cast<uint8_t>(255 - v);
      }
    g->blocks[1] = map;
  }
  *width = w;
  *rows = h;
  // The map's bottom edge above the baseline (device rows run down).
  *offset = -(g->values[kYOffset] + h);
  return static_cast<const uint8_t*>(g->blocks[1]);
}

void ripEvictGlyphCache(RENDER* r) {
  IPFontLookup* lookup = r->doc ? ipDocFontLookup(r->doc) : nullptr;
  if (!lookup) return;
  while (lookup->glyphCount >= kMaxMaps) {
    IPStoredFont* oldest = oldestStoredFont(lookup, r->glyphHint);
    if (!oldest) {
      // The only stored font holds them all: it starts again empty.
      if (r->glyphHint) {
        lookup->glyphCount -= r->glyphHint->count;
        ipStoredFontClear(r->glyphHint);
      }
      return;
    }
    dropStoredFont(lookup, oldest);
  }
}

uint32_t ripGlyphCacheMark(IPDoc* doc) {
  const IPFontLookup* lookup = doc ? ipDocFontLookup(doc) : nullptr;
  return lookup ? lookup->serial : 0;
}

void ripTrimGlyphCache(IPDoc* doc, uint32_t mark) {
  IPFontLookup* lookup = doc ? ipDocFontLookup(doc) : nullptr;
  if (!lookup) return;
  // A stored font takes the lookup's next serial at every use (storedFontFor).
  for (IPStoredFont* s = lookup->head; s;) {
    IPStoredFont* next = s->next;
    if (s->serial <= mark) dropStoredFont(lookup, s);
    s = next;
  }
}

#else

int ripDrawCachedText(RENDER*, IPVis*, int32_t, int (*)(RENDER*, IPVis*, int32_t)) { return 0; }
void ripEvictGlyphCache(RENDER*) {}
IPStoredGlyph* ripGlyphMap(RENDER*, IPVis*, int32_t) { return nullptr; }
uint32_t ripGlyphCacheMark(IPDoc*) { return 0; }
void ripTrimGlyphCache(IPDoc*, uint32_t) {}
const uint8_t* ripGlyphMapBottomUp(IPStoredGlyph*, int*, int*, int*) { return nullptr; }

#endif
