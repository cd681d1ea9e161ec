// Image drawing: image XObjects and inline images placed through their matrix.
// An image's samples are decoded once per rendering (every bit depth 1, 2, 4, 8 and 16 read
// as it is, the Decode array applied) into device colours and an alpha plane (stencil masks
// in the fill colour, /SMask grey values, explicit /Mask stencils and colour-key ranges),
// and kept in RENDER until the rendering ends. Each device pixel of the band inside the
// image's box takes the source sample under its centre; when the image is shrunk, it is kept
// at a lower resolution for the rendering (blocks of samples averaged) and the kept samples
// under the pixel's footprint are averaged, so fine detail greys out as on paper.
// Images whose data cannot be read fail (the page is then marked with 72 by the walker).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfstream.h"
#include "ipd/ipimageload.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"
#include "rip/ripimp.h"

namespace {

// Decoded bytes one image may take: a hostile size must not exhaust memory.
constexpr size_t kMaxImageBytes = size_t{512} << 20;
// Samples averaged for one pixel of a shrunk image, per direction.
constexpr int kMaxFootprint = 16;
// A device pixel spanning more samples than this (per direction) is averaged over its
// footprint; up to it, the sample under its centre is taken (the rounding of the image's
// edges to the pixel grid alone must not make every pixel of an image at its size an average).
constexpr double kAverageFrom = 1.01;

IPObj* lookup(IPDoc* doc, IPDict* dict, const char* key, const char* shortKey = nullptr) {
  for (const char* k : {key, shortKey}) {
    if (!k || !dict) continue;
    IPDictEntry* e = ipDictFindEntry(dict, ipNameFromStr(k));
    if (!e) continue;
    IPObj* v = &e->value;
    if (v->type == IP_REF) v = ipDocGetObj(doc, v->u.ref);
    return v;
  }
  return nullptr;
}

IPObj* resolve(IPDoc* doc, IPObj* v) { return v && v->type == IP_REF ? ipDocGetObj(doc, v->u.ref) : v; }

double number(const IPObj* v, double fallback) {
  if (!v) return fallback;
  if (v->type == IP_INT) return v->u.i;
  if (v->type == IP_REAL) return v->u.r;
  return fallback;
}

// Reads a whole stream's decoded data; false when it cannot be read at all.
bool readAll(IPStream* s, std::vector<uint8_t>* out, size_t want) {
  out->clear();
  if (!s || ipStreamReset(s) != 0) {
    if (s) ipStreamCloseFeeds(s);
    return false;
  }
  size_t cap = want ? want : 65536;
  out->resize(cap);
  size_t got = 0;
  for (;;) {
    if (got == out->size()) {
      if (want || out->size() >= kMaxImageBytes) break;
      out->resize(out->size() * 2);
    }
    int n = ipStreamRead(s, out->data() + got, static_cast<int>(std::min<size_t>(out->size() - got, 1 << 30)));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ipStreamCloseFeeds(s);
  kvoClearError();
  out->resize(want ? want : got);  // short data reads as zero samples
  if (want && got < want) std::fill(out->begin() + static_cast<std::ptrdiff_t>(got), out->end(), 0);
  return got > 0;
}

// Sample k of a row at the bit depth.
inline unsigned sampleAt(const uint8_t* row, size_t k, int bits) {
  switch (bits) {
    case 8: return row[k];
    case 16: return static_cast<unsigned>(row[2 * k]) << 8 | row[2 * k + 1];
    case 1: return (row[k >> 3] >> (7 - (k & 7))) & 1;
    case 2: return (row[k >> 2] >> (6 - 2 * (k & 3))) & 3;
    case 4: return (row[k >> 1] >> (4 - 4 * (k & 1))) & 15;
    default: return 0;
  }
}

bool validBits(int bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16; }

// Grey values of a one-component image (soft mask or stencil) at its own size; for a
// stencil, 255 where it paints.
bool loadPlane(IPPage* page, IPObj* obj, bool stencil, RipImage* out) {
  IPDoc* doc = ipPageGetDoc(page);
  obj = resolve(doc, obj);
  if (!obj || obj->type != IP_STREAM || !obj->u.stream) return false;
  IPDict* d = ipStreamGetDict(obj->u.stream);
  int w = static_cast<int>(number(lookup(doc, d, "Width", "W"), 0));
  int h = static_cast<int>(number(lookup(doc, d, "Height", "H"), 0));
  int bits = stencil ? 1 : static_cast<int>(number(lookup(doc, d, "BitsPerComponent", "BPC"), 8));
  if (w <= 0 || h <= 0 || !validBits(bits) || static_cast<double>(w) * h > 1e8) return false;
  size_t rowBytes = (static_cast<size_t>(w) * bits + 7) / 8;
  std::vector<uint8_t> data;
  if (!readAll(obj->u.stream, &data, rowBytes * static_cast<size_t>(h))) return false;
  bool invert = false;
  if (IPObj* dec = lookup(doc, d, "Decode", "D"); dec && dec->type == IP_ARRAY && ipArrayGetCount(dec->u.array) >= 2)
    invert = number(ipArrayGet(dec->u.array, 0), 0) > number(ipArrayGet(dec->u.array, 1), 1);
  kvoClearError();
  out->maskWidth = w;
  out->maskHeight = h;
  out->mask.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  unsigned maxv = (1u << bits) - 1;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      unsigned v = sampleAt(&data[static_cast<size_t>(y) * rowBytes], static_cast<size_t>(x), bits);
      uint8_t g = static_cast<uint8_t>(v * 255 / maxv);
      if (invert) g = static_cast<uint8_t>(255 - g);
      // A stencil mask paints where its (decoded) sample is 0.
      out->mask[static_cast<size_t>(y) * w + x] = stencil ? static_cast<uint8_t>(g ? 0 : 255) : g;
    }
  return true;
}

// Colour bytes an image keeps a sample for the device: grey for the one-component devices,
// R G B for the RGB devices, C M Y K for the ink device.
int ripImageBytes(uint16_t device) {
  switch (device & 0xFF) {
    case RIP_DEVICE_BIT:
    case RIP_DEVICE_GREY:
    case RIP_DEVICE_DITHER: return 1;
    case RIP_DEVICE_CMYK: return 4;
    default: return 3;
  }
}

void ripImageBytesOf(uint16_t device, const RipDeviceColour& c, uint8_t* out) {
  switch (ripImageBytes(device)) {
    case 1: out[0] = c.grey; break;
    case 4: memcpy(out, c.c, 4); break;
    default: memcpy(out, c.c, 3); break;
  }
}

// The device colour of kept colour bytes (the device writers read only what they need).
RipDeviceColour ripImageColour(int bytes, const unsigned* sum, unsigned weight) {
  RipDeviceColour out{};
  if (bytes == 1) {
    uint8_t g = static_cast<uint8_t>(sum[0] / weight);
    out = {{g, g, g, 255}, g};
  } else {
    for (int k = 0; k < bytes; k++) out.c[k] = static_cast<uint8_t>(sum[k] / weight);
    if (bytes == 3) out.c[3] = 255;
  }
  return out;
}

// Set bits of each byte value.
constexpr auto kOnes = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; i++) t[static_cast<size_t>(i)] = static_cast<uint8_t>((i & 1) + t[static_cast<size_t>(i >> 1)]);
  return t;
}();

// Ones among bits [from, to) of a row whose first sample is the top bit of byte 0.
inline unsigned onesIn(const uint8_t* row, size_t from, size_t to) {
  unsigned n = 0;
  while (from < to && (from & 7)) {
    n += (row[from >> 3] >> (7 - (from & 7))) & 1;
    from++;
  }
  for (; from + 8 <= to; from += 8) n += kOnes[row[from >> 3]];
  if (from < to) n += kOnes[(row[from >> 3] >> (8 - (to - from))) & 0xFF];
  return n;
}

// What one raw sample gives: its device colour as kept (ripImageBytes) and alpha (255 opaque).
struct SampleColour {
  uint8_t bytes[4];
  uint8_t alpha;
};

// The decoded rows of an image stream, read one at a time; short data reads as zero samples.
struct RowReader {
  IPStream* stream = nullptr;
  std::vector<uint8_t> row;
  bool opened = false, ended = false;
  size_t total = 0;  // bytes read

  bool open(size_t rowBytes) {
    if (ipStreamReset(stream) != 0) {
      ipStreamCloseFeeds(stream);
      kvoClearError();
      stream = nullptr;
      return false;
    }
    opened = true;
    row.assign(rowBytes, 0);
    return true;
  }
  const uint8_t* next() {
    size_t got = 0;
    while (!ended && got < row.size()) {
      int n = ipStreamRead(stream, row.data() + got, static_cast<int>(std::min<size_t>(row.size() - got, 1 << 30)));
      if (n <= 0) ended = true;
      else got += static_cast<size_t>(n);
    }
    std::fill(row.begin() + static_cast<std::ptrdiff_t>(got), row.end(), 0);
    total += got;
    return row.data();
  }
  ~RowReader() {
    if (opened) {
      ipStreamCloseFeeds(stream);
      kvoClearError();
    }
  }
};

// The device colour and alpha of raw samples: the Decode ranges applied, the colour resolved
// through the space's chain (tint transforms, lookup tables, Lab, ICC), colour-key ranges and
// stencils giving the alpha. Samples of one component and at most 8 bits take a table filled
// on first use; other images repeat colours a lot, so the last distinct sample is kept.
class SampleColours {
 public:
  SampleColours(RENDER* r, const IPColour& space, int comps, int bits, bool stencil, const RipDeviceColour& fill,
                const float* dmin, const float* dmax, const std::vector<int>& keyRanges)
      : r_(r), space_(space), comps_(comps), bits_(bits), stencil_(stencil), fill_(fill), dmin_(dmin), dmax_(dmax),
        keys_(keyRanges), maxv_((1u << bits) - 1), table_(comps == 1 && bits <= 8) {}

  // The sample of column x of a row.
  const SampleColour& at(const uint8_t* row, int x) {
    if (table_) return ofValue(sampleAt(row, static_cast<size_t>(x), bits_));
    unsigned raw[IP_COLOUR_MAX_COMPONENTS];
    bool same = haveLast_;
    for (int k = 0; k < comps_; k++) {
      raw[k] = sampleAt(row, static_cast<size_t>(x) * comps_ + k, bits_);
      same = same && raw[k] == lastRaw_[k];
    }
    if (same) return last_;
    last_ = resolve(raw);
    std::copy(raw, raw + comps_, lastRaw_);
    haveLast_ = true;
    return last_;
  }

  // A one-component sample value (tables only).
  const SampleColour& ofValue(unsigned value) {
    if (!filled_[value]) {
      unsigned raw[IP_COLOUR_MAX_COMPONENTS] = {value};
      values_[value] = resolve(raw);
      filled_[value] = 1;
    }
    return values_[value];
  }

 private:
  SampleColour resolve(const unsigned* raw) const {
    SampleColour out{};
    out.alpha = 255;
    if (stencil_) {
      float v = dmin_[0] + raw[0] * (dmax_[0] - dmin_[0]);
      out.alpha = v < 0.5f ? 255 : 0;
      ripImageBytesOf(r_->device, fill_, out.bytes);
      return out;
    }
    if (!keys_.empty()) {
      bool keyed = true;
      for (int k = 0; k < comps_ && keyed; k++)
        keyed = static_cast<int>(raw[k]) >= keys_[2 * k] && static_cast<int>(raw[k]) <= keys_[2 * k + 1];
      out.alpha = keyed ? 0 : 255;
    }
    IPColour colour = space_;
    float room[IP_COLOUR_MORE_ROOM];
    if (comps_ > IP_COLOUR_INLINE) ipColourUseBuffer(&colour, room);
    for (int k = 0; k < comps_; k++) colour.c[k] = dmin_[k] + raw[k] * (dmax_[k] - dmin_[k]) / maxv_;
    if (space_.kind == IP_COLOUR_LAB) ipColourNormaliseLab(&colour);
    RipDeviceColour device;
    if (!ripColourToDevice(r_, &colour, &device)) device = {{255, 255, 255, 0}, 255};
    ripImageBytesOf(r_->device, device, out.bytes);
    return out;
  }

  RENDER* r_;
  IPColour space_;
  int comps_, bits_;
  bool stencil_;
  RipDeviceColour fill_;
  const float* dmin_;
  const float* dmax_;
  const std::vector<int>& keys_;
  unsigned maxv_;
  bool table_;
  SampleColour values_[256]{};
  uint8_t filled_[256]{};
  SampleColour last_{};
  unsigned lastRaw_[IP_COLOUR_MAX_COMPONENTS]{};
  bool haveLast_ = false;
};

// Decodes the image into device colours and alpha. 0, or the code of the failure.
int loadImage(RENDER* r, IPVis* vis, RipImage* img, double footprintU, double footprintV) {
  IPImage& im = *vis->u.image;
  IPStream* stream = im.stream;
  IPDict* d = stream ? ipStreamGetDict(stream) : nullptr;
  IPDoc* doc = ipPageGetDoc(r->page);
  if (!d) return 17;
  int w = im.width, h = im.height;
  bool stencil = im.imageMask != 0;
  int bits = stencil ? 1 : im.bitsPerComponent;
  // The colour space: its family, component count and the chain down to a device space.
  IPColour space{};
  IPObj* cs = lookup(doc, d, "ColorSpace", "CS");
  if (!stencil && cs && ipColourFromSpaceObj(r->page, cs, &space) != 0) {
    kvoClearError();
    return 17;
  }
  kvoClearError();
  if (w <= 0 || h <= 0 || static_cast<double>(w) * h > 2e8) return 17;
  std::vector<uint8_t> data;
  RowReader reader;
  if (stream->isInline) {
    // Inline data is kept as read (filters and all): decoded through a stream over it.
    IPStream* over = ipImageOpenInlineData(doc, vis);
    bool ok = over && readAll(over, &data, 0);
    ipStreamFreeOverString(over);
    kvoClearError();
    if (!ok) return 17;
  } else if (!(stencil || cs) || !validBits(bits)) {
    // Data whose filter gives the colour space (JPEG 2000): its size tells the components.
    if (!readAll(stream, &data, 0)) return 17;
  } else {
    // The colour space known, the rows are decoded one at a time as they are used.
    reader.stream = stream;
  }
  // Data whose filter gives the colour space (JPEG 2000) without the dictionary naming it.
  if (!stencil && !cs) {
    size_t per = data.size() / (static_cast<size_t>(w) * static_cast<size_t>(h));
    space.count = static_cast<uint8_t>(per >= 4 ? 4 : per >= 3 ? 3 : 1);
    space.kind = per >= 4 ? IP_COLOUR_CMYK : per >= 3 ? IP_COLOUR_RGB : IP_COLOUR_GRAY;
    bits = 8;
  }
  if (!validBits(bits)) return 17;
  int comps = stencil ? 1 : space.count;
  if (comps < 1 || comps > IP_COLOUR_MAX_COMPONENTS) return 17;
  size_t rowBytes = (static_cast<size_t>(w) * comps * bits + 7) / 8;
  if (rowBytes * static_cast<size_t>(h) > kMaxImageBytes) return 17;
  if (reader.stream) {
    if (!reader.open(rowBytes)) return 17;
  } else {
    data.resize(rowBytes * static_cast<size_t>(h), 0);  // short data reads as zero samples
  }
  // Decode ranges per component.
  float dmin[IP_COLOUR_MAX_COMPONENTS], dmax[IP_COLOUR_MAX_COMPONENTS];
  unsigned maxv = (1u << bits) - 1;
  for (int k = 0; k < comps; k++) {
    dmin[k] = 0;
    dmax[k] = space.kind == IP_COLOUR_INDEXED && !stencil ? static_cast<float>(maxv) : 1;
    if (space.kind == IP_COLOUR_LAB && !stencil) {
      dmin[k] = k == 0 ? 0 : -100;
      dmax[k] = 100;
    }
  }
  if (IPObj* dec = lookup(doc, d, "Decode", "D"); dec && dec->type == IP_ARRAY) {
    for (int k = 0; k < comps && 2 * k + 1 < ipArrayGetCount(dec->u.array); k++) {
      dmin[k] = static_cast<float>(number(ipArrayGet(dec->u.array, 2 * k), dmin[k]));
      dmax[k] = static_cast<float>(number(ipArrayGet(dec->u.array, 2 * k + 1), dmax[k]));
    }
  }
  kvoClearError();
  // Colour-key masking: ranges of raw sample values left out.
  std::vector<int> keyRanges;
  IPObj* maskObj = lookup(doc, d, "Mask");
  if (maskObj && maskObj->type == IP_ARRAY && ipArrayGetCount(maskObj->u.array) >= 2 * comps)
    for (int k = 0; k < 2 * comps; k++) keyRanges.push_back(static_cast<int>(number(ipArrayGet(maskObj->u.array, k), 0)));
  kvoClearError();
  // An image drawn at least twice smaller is kept at a lower resolution for this rendering:
  // blocks of fu x fv samples averaged (a kept sample still no bigger than a device pixel), so
  // that a pixel averages a few kept samples rather than probing many of the source.
  int fu = std::max(1, static_cast<int>(std::floor(footprintU)));
  int fv = std::max(1, static_cast<int>(std::floor(footprintV)));
  const int rw = (w + fu - 1) / fu, rh = (h + fv - 1) / fv;
  const bool reduce = fu > 1 || fv > 1;
  img->width = rw;
  img->height = rh;
  img->device = r->device;
  const int nb = img->bytes = ripImageBytes(r->device);
  img->colours.resize(static_cast<size_t>(rw) * static_cast<size_t>(rh) * static_cast<size_t>(nb));
  img->alpha.clear();
  RipDeviceColour fill{};
  if (stencil && !ripColourToDevice(r, &vis->fill, &fill)) fill = {{0, 0, 0, 255}, 0};
  bool withAlpha = stencil || !keyRanges.empty();
  if (withAlpha) img->alpha.assign(static_cast<size_t>(rw) * static_cast<size_t>(rh), 255);
  SampleColours colours(r, space, comps, bits, stencil, fill, dmin, dmax, keyRanges);
  // Sums of the reduced row being gathered: the colour bytes, alpha and count of a column.
  constexpr int kSlots = 6;
  std::vector<uint64_t> sums(reduce ? static_cast<size_t>(rw) * kSlots : 0, 0);
  const bool bilevel = comps == 1 && bits == 1;
  for (int y = 0; y < h; y++) {
    // Decoding a big image notices a cancel (the rendering then ends with it).
    if (y % 256 == 255 && r->progressState.progress && ripProgressCancelled(r)) return RIP_ERR_CANCELLED;
    const uint8_t* row = reader.stream ? reader.next() : &data[static_cast<size_t>(y) * rowBytes];
    if (reader.stream && y == 0 && !reader.total) return 17;  // no data at all
    if (!reduce) {
      size_t base = static_cast<size_t>(y) * static_cast<size_t>(w);
      uint8_t* out = &img->colours[base * static_cast<size_t>(nb)];
      for (int x = 0; x < w; x++, out += nb) {
        const SampleColour& sc = colours.at(row, x);
        memcpy(out, sc.bytes, static_cast<size_t>(nb));
        if (withAlpha) img->alpha[base + x] = sc.alpha;
      }
      continue;
    }
    // Gather the row into its reduced row, the colours weighed by their alpha.
    for (int cx = 0; cx < rw; cx++) {
      uint64_t* acc = &sums[static_cast<size_t>(cx) * kSlots];
      int from = cx * fu, to = std::min(w, from + fu);
      if (bilevel) {
        // A one-bit row: the two sample values counted a cell at a time.
        unsigned ones = onesIn(row, static_cast<size_t>(from), static_cast<size_t>(to));
        unsigned counts[2] = {static_cast<unsigned>(to - from) - ones, ones};
        for (unsigned value = 0; value < 2; value++) {
          if (!counts[value]) continue;
          const SampleColour& sc = colours.ofValue(value);
          uint64_t weight = uint64_t{sc.alpha} * counts[value];
          for (int k = 0; k < nb; k++) acc[k] += sc.bytes[k] * weight;
          acc[4] += weight;
        }
        acc[5] += static_cast<unsigned>(to - from);
        continue;
      }
      for (int x = from; x < to; x++) {
        const SampleColour& sc = colours.at(row, x);
        for (int k = 0; k < nb; k++) acc[k] += uint64_t{sc.bytes[k]} * sc.alpha;
        acc[4] += sc.alpha;
      }
      acc[5] += static_cast<unsigned>(to - from);
    }
    // A finished reduced row takes the averages.
    if ((y + 1) % fv != 0 && y + 1 != h) continue;
    size_t base = static_cast<size_t>(y / fv) * static_cast<size_t>(rw);
    uint8_t* out = &img->colours[base * static_cast<size_t>(nb)];
    for (int x = 0; x < rw; x++, out += nb) {
      uint64_t* acc = &sums[static_cast<size_t>(x) * kSlots];
      for (int k = 0; k < nb; k++) out[k] = static_cast<uint8_t>(acc[4] ? acc[k] / acc[4] : 0);
      if (withAlpha) img->alpha[base + x] = static_cast<uint8_t>(acc[5] ? acc[4] / acc[5] : 0);
      std::fill(acc, acc + kSlots, 0u);
    }
  }
  // A soft mask, or an explicit stencil mask, gives the alpha plane at its own size.
  if (!stencil) {
    if (IPObj* smask = lookup(doc, d, "SMask"); smask && smask->type == IP_STREAM) {
      if (!loadPlane(r->page, smask, false, img)) img->mask.clear();
    } else if (maskObj && maskObj->type == IP_STREAM) {
      if (!loadPlane(r->page, maskObj, true, img)) img->mask.clear();
    }
  }
  kvoClearError();
  return 0;
}

}  // namespace

void ripFreeTransientImages(RENDER* r) {
  size_t kept = 0;
  for (RipImage* img : r->images) {
    if (img->transient)
      delete img;
    else
      r->images[kept++] = img;
  }
  r->images.resize(kept);
}

void ripFreeImages(RENDER* r) {
  for (RipImage* img : r->images) delete img;
  r->images.clear();
}

namespace {

// One axis of an upright image: its edges (offset and offset + scale) move out to the pixel
// boundaries around them, so that every pixel the image touches is one of its own (one pixel
// at least).
void fitAxis(float* scale, float* offset) {
  double lo = std::fmin(*offset, *offset + *scale), hi = std::fmax(*offset, *offset + *scale);
  if (!(std::fabs(lo) < 1e7) || !(std::fabs(hi) < 1e7)) return;
  // Edges within a hundredth of a pixel of a boundary stay on it.
  double from = std::floor(lo + 0.01), to = std::ceil(hi - 0.01);
  if (to <= from) to = from + 1;
  bool forward = *scale > 0;
  *scale = static_cast<float>(forward ? to - from : from - to);
  *offset = static_cast<float>(forward ? from : to);
}

// An image whose edges run along the pixel grid (upright or turned by quarter turns) covers
// the whole pixels it touches, its samples spread evenly over them.
void fitToPixelGrid(IPMatrix* m) {
  const float tiny = 1e-6f;
  if (std::fabs(m->b) < tiny && std::fabs(m->c) < tiny) {
    m->b = m->c = 0;
    fitAxis(&m->a, &m->e);
    fitAxis(&m->d, &m->f);
  } else if (std::fabs(m->a) < tiny && std::fabs(m->d) < tiny) {
    m->a = m->d = 0;
    fitAxis(&m->c, &m->e);
    fitAxis(&m->b, &m->f);
  }
}

}  // namespace

int ripDrawImageOutline(RENDER* r, IPVis* vis) {
  IPMatrix toDevice;
  ipMatrixConcat(&toDevice, &vis->u.image->matrix, &r->deviceMatrix);
  // Corners 1 2 3 4 1 3 2 4 of the unit square: the frame and both diagonals.
  static const double ux[4] = {0, 1, 1, 0}, uy[4] = {0, 0, 1, 1};
  static const int order[8] = {0, 1, 2, 3, 0, 2, 1, 3};
  RipPolygon line;
  for (int i : order) {
    line.xy.push_back(toDevice.a * ux[i] + toDevice.c * uy[i] + toDevice.e);
    line.xy.push_back(toDevice.b * ux[i] + toDevice.d * uy[i] + toDevice.f);
  }
  line.ends.push_back(8);
  line.closed.push_back(0);
  ripPolygonBounds(&line);
  for (double v : line.xy)
    if (!std::isfinite(v) || std::fabs(v) > 1e7) return 0;
  IPColour colour;
  ipColourSetRGB(&colour, 0.7f, 0.7f, 0.95f);
  RipPaint paint;
  paint.paints = ripColourToDevice(r, &colour, &paint.colour);
  return ripAggStroke(r, line, 1, 0, 0, 10, paint);
}

int ripDrawImageObject(RENDER* r, IPVis* vis) {
  if (!r->bandBuffer) {
    KVO_SET_ERROR(15, "%s", "render offscreen is NULL");
    return 15;
  }
  IPImage& im = *vis->u.image;
  // Image space (unit square) to device pixels, and back.
  IPMatrix toDevice;
  ipMatrixConcat(&toDevice, &im.matrix, &r->deviceMatrix);
  fitToPixelGrid(&toDevice);
  IPMatrix inverse;
  if (calcInverseMatrix(&inverse, &toDevice) != 0) {
    kvoClearError();
    return 0;  // a flat image draws nothing
  }
  // Device box of the unit square.
  double xs[4], ys[4];
  const double ux[4] = {0, 1, 1, 0}, uy[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; i++) {
    xs[i] = toDevice.a * ux[i] + toDevice.c * uy[i] + toDevice.e;
    ys[i] = toDevice.b * ux[i] + toDevice.d * uy[i] + toDevice.f;
  }
  double x0 = std::fmin(std::fmin(xs[0], xs[1]), std::fmin(xs[2], xs[3]));
  double x1 = std::fmax(std::fmax(xs[0], xs[1]), std::fmax(xs[2], xs[3]));
  double y0 = std::fmin(std::fmin(ys[0], ys[1]), std::fmin(ys[2], ys[3]));
  double y1 = std::fmax(std::fmax(ys[0], ys[1]), std::fmax(ys[2], ys[3]));
  if (!ripDeviceBoxMeets(r, x0, y0, x1, y1)) return 0;
  RipImage* img = nullptr;
  for (RipImage* cached : r->images)
    if (cached->vis == vis && cached->device == r->device) img = cached;
  if (!img) {
    img = new RipImage;
    img->vis = vis;
    img->transient = r->textDepth > 0 || r->transientDepth > 0;
    // Source samples one device pixel spans along each axis.
    double fu = std::fmax(std::fabs(inverse.a) * im.width, std::fabs(inverse.b) * im.height);
    double fv = std::fmax(std::fabs(inverse.c) * im.width, std::fabs(inverse.d) * im.height);
    img->failed = loadImage(r, vis, img, fu, fv);
    r->images.push_back(img);
  }
  if (img->failed) {
    KVO_SET_ERROR(72, "%s", "Invalid image data");
    return 72;
  }
  int w = img->width, h = img->height;
  // Footprint of one device pixel in source samples: shrunk images are averaged.
  // (source columns or rows one device step along x, and along y, passes over)
  double du = std::fmax(std::fabs(inverse.a) * w, std::fabs(inverse.b) * h);
  double dv = std::fmax(std::fabs(inverse.c) * w, std::fabs(inverse.d) * h);
  // Two samples a source sample along each axis, so that the average weighs source samples
  // about as much as the part of the pixel they cover. A pixel over more than one sample is
  // always averaged: taking the sample under its centre alone skips a column or row of
  // samples every few pixels, and a one-sample stroke there (the stem of an "i" in a scan)
  // would vanish.
  // Below two samples a pixel, two points a direction already meet every sample.
  auto points = [](double d) {
    if (d <= kAverageFrom) return 1;
    return d < 2 ? 2 : std::min(kMaxFootprint, static_cast<int>(std::ceil(2 * d)));
  };
  int nu = points(du), nv = points(dv);
  int rowFrom = static_cast<int>(std::fmax(std::floor(y0), std::fmax(r->clipBox.top, r->bandStart)));
  int rowTo = static_cast<int>(std::fmin(std::ceil(y1), std::fmin(r->clipBox.bottom, r->bandEnd)));
  int colFrom = static_cast<int>(std::fmax(std::floor(x0), std::fmax(r->clipBox.left, 0)));
  int colTo = static_cast<int>(std::fmin(std::ceil(x1), std::fmin(r->clipBox.right, r->outputColumns)));
  bool hasAlpha = !img->alpha.empty();
  bool hasMask = !img->mask.empty();
  const int nb = img->bytes;
  const uint8_t* colours = img->colours.data();
  for (int y = rowFrom; y < rowTo; y++) {
    // A tall image notices a cancel every 50 rows.
    if (y % 50 == 0 && r->progressState.progress && ripProgressCancelled(r)) break;
    double py = y + 0.5;
    double rowU = inverse.c * py + inverse.e, rowV = inverse.d * py + inverse.f;
    for (int x = colFrom; x < colTo; x++) {
      double px = x + 0.5;
      double u = inverse.a * px + rowU, v = inverse.b * px + rowV;
      // A pixel belongs to the image when its centre does (images that abut leave no seam).
      if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
      unsigned sum[4] = {0, 0, 0, 0}, sumAlpha = 0, n = 0;
      for (int j = 0; j < nv; j++)
        for (int i = 0; i < nu; i++) {
          // Sample points spread over the device pixel's square.
          double ox = nu > 1 ? (i + 0.5) / nu - 0.5 : 0, oy = nv > 1 ? (j + 0.5) / nv - 0.5 : 0;
          double su = u + ox * inverse.a + oy * inverse.c;
          double sv = v + ox * inverse.b + oy * inverse.d;
          int col = static_cast<int>(su * w), row = static_cast<int>((1 - sv) * h);
          col = std::max(0, std::min(w - 1, col));
          row = std::max(0, std::min(h - 1, row));
          size_t at = static_cast<size_t>(row) * w + col;
          const uint8_t* c = colours + at * static_cast<size_t>(nb);
          unsigned a = hasAlpha ? img->alpha[at] : 255;
          if (hasMask) {
            int mc = static_cast<int>(std::floor(su * img->maskWidth)), mr = static_cast<int>(std::floor((1 - sv) * img->maskHeight));
            mc = std::max(0, std::min(img->maskWidth - 1, mc));
            mr = std::max(0, std::min(img->maskHeight - 1, mr));
            a = a * img->mask[static_cast<size_t>(mr) * img->maskWidth + mc] / 255;
          }
          for (int k = 0; k < nb; k++) sum[k] += c[k] * a;
          sumAlpha += a;
          n++;
        }
      if (!sumAlpha) continue;
      RipDeviceColour out = ripImageColour(nb, sum, sumAlpha);
      ripPaintPixel(r, x, y - r->bandStart, &out, sumAlpha / n);
    }
  }
  return 0;
}
