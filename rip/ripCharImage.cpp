// Glyph images and single images. A glyph image is one character of a document font drawn at
// a size (pixels per em) by a small glyph renderer into the document's glyph cache and handed
// back as the cache's map (255 paper, 0 ink, bottom row first), or written as a grey PNG with
// 200 pixels of paper around it; Type 3 glyphs run their procedures into an object bitmap.
// A preview's scale comes from the font's box. A single image is one image object of a page
// (with the strips chained to it) drawn alone, at its own pixel width, into an image file; a
// set of objects drawn alone is an area of the page at a resolution with every other object
// marked to be skipped for that rendering only (the page's own marks come back after it).
#include <algorithm>
#include <cmath>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "global/file.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoImageStream.h"
#include "global/kvoMalloc.h"
#include "global/kvoPNG.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ippageops.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"
#include "rip/ripimp.h"

#if __has_include("ipd/ipstoredfont.h") && __has_include("ipd/ipfreetypeoutline.h")
#include "global/icharconv.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfont.h"
#include "ipd/ipimage.h"
#include "ipd/iprawfont.h"
#include "ipd/ipstoredfont.h"
#include "ipd/iptext.h"
#define RIP_HAVE_GLYPH_IMAGES 1
#endif

namespace {

// A one-character text object (its code string lives in store).
struct OneChar {
  alignas(CodeString) unsigned char store[sizeof(CodeString) + sizeof(CodeChar)] = {};
  IPVis text{};
};

#ifdef RIP_HAVE_GLYPH_IMAGES
void makeChar(OneChar* c, IPFont* font, int code, float size, int flip) {
  auto* codes = reinterpret_cast<CodeString*>(c->store);
  codes->count = codes->capacity = 1;
  codes->chars[0].code = static_cast<uint16_t>(code);
  c->text.type = IP_VIS_TEXT;
  c->text.u.text.font = font;
  c->text.u.text.codes = codes;
  c->text.u.text.fontSize = size;
  c->text.u.text.horizScaling = 100;
  c->text.u.text.matrix = IPMatrix{size, 0, 0, flip ? -size : size, 0, 0};
  ipColourSetGray(&c->text.fill, 0);
  ipColourSetGray(&c->text.stroke, 0);
  c->text.lineWidth = 1;
}

// A Type 3 glyph: its procedure drawn into an object bitmap over the font's box, kept as a
// map in the document's glyph cache (the stored font of the glyph-image transform).
IPStoredGlyph* type3Map(RENDER* r, OneChar* c, RawFontStruct* raw, float size, int flip) {
  IPFont* font = c->text.u.text.font;
  IPMatrix fm = {0.001f, 0, 0, 0.001f, 0, 0};
  if (IPObj* m = raw->programDict ? ipDictGet(raw->programDict, "FontMatrix", IP_ARRAY) : nullptr)
    (void)ipArrayGetMatrix(&fm, m->u.array);
  float box[4] = {0, 0, 1000, 1000};
  IPDict* fd = font->fontDict;
  if (IPObj* b = fd ? ipDictGet(fd, "FontBBox", IP_ARRAY) : nullptr) {
    for (int i = 0; i < 4; i++) {
      IPObj* v = ipArrayGet(b->u.array, i);
      if (v && (v->type == IP_INT || v->type == IP_REAL)) box[i] = v->type == IP_INT ? v->u.i : v->u.r;
    }
  }
  kvoClearError();
  // The glyph box in text space, with a pixel's margin.
  double x0 = std::fmin(box[0], box[2]) * fm.a * size - 1, x1 = std::fmax(box[0], box[2]) * fm.a * size + 1;
  double y0 = std::fmin(box[1], box[3]) * std::fabs(fm.d) * size - 1, y1 = std::fmax(box[1], box[3]) * std::fabs(fm.d) * size + 1;
  if (flip) {
    double t = y0;
    y0 = -y1;
    y1 = -t;
  }
  int width = static_cast<int>(std::ceil(x1 - x0)), rows = static_cast<int>(std::ceil(y1 - y0));
  if (width < 1 || rows < 1 || width > 4096 || rows > 4096) return nullptr;
  KVORect area = {static_cast<float>(y0 + rows), static_cast<float>(x0), static_cast<float>(y0),
                  static_cast<float>(x0 + width)};
  KVORect pixelBox = {static_cast<float>(rows), 0, 0, static_cast<float>(width)};
  c->text.bbox = area;
  uint8_t* rgba = ripDisplayListToMem(r->page, &c->text, nullptr, &pixelBox, 1.0f, &area);
  if (!rgba) return nullptr;
  auto* cov = static_cast<uint8_t*>(malloc(static_cast<size_t>(width) * static_cast<size_t>(rows)));
  if (!cov) {
    free(rgba);
    return nullptr;
  }
  for (size_t i = 0; i < static_cast<size_t>(width) * static_cast<size_t>(rows); i++)
    cov[i] = static_cast<uint8_t>(255 - (rgba[4 * i] * 30 + rgba[4 * i + 1] * 59 + rgba[4 * i + 2] * 11) / 100);
  free(rgba);
  if (ipDocCreateFontLookup(r->doc)) {
    free(cov);
    return nullptr;
  }
  IPStoredFontRequest req{};
  req.doc = r->doc;
  req.font = font;
  req.size = size;
  req.mode = 0x80;  // Type 3 glyph images
  req.transform[0] = size;
  req.transform[3] = flip ? -size : size;
  IPFontLookup* lookup = ipDocFontLookup(r->doc);
  IPStoredFont* s = ipStoredFontMatch(&req, lookup->head, nullptr, font, size, nullptr);
  if (!s) s = ipStoredFontAdd(&req, lookup, 0, font);
  if (!s) {
    free(cov);
    return nullptr;
  }
  IPStoredGlyph g{};
  g.blocks[0] = cov;
  g.values[0] = width;
  g.values[1] = rows;
  g.values[2] = static_cast<int32_t>(std::floor(x0));
  g.values[3] = -static_cast<int32_t>(std::ceil(y0 + rows));  // device rows run down from the top
  g.values[5] = 1;
  IPStoredPath owner{raw, {0, 0, 0, 0}};
  int32_t slot = ipStoredFontAddGlyph(lookup, s, c->text.u.text.codes->chars[0].code, &g, &owner);
  if (slot < 0) {
    free(cov);
    return nullptr;
  }
  return &s->glyphs[slot];
}
#endif

#ifdef RIP_HAVE_GLYPH_IMAGES
// The font's FontBBox (its dictionary's, else its descriptor's); false when it has none.
bool fontBox(IPFont* font, double* b) {
  IPObj* bbox = font->fontDict ? ipDictGet(font->fontDict, "FontBBox", IP_ARRAY) : nullptr;
  if (!bbox) {
    IPObj* fd = font->fontDict ? ipDictGet(font->fontDict, "FontDescriptor", IP_DICT) : nullptr;
    bbox = fd ? ipDictGet(fd->u.dict, "FontBBox", IP_ARRAY) : nullptr;
  }
  for (int i = 0; bbox && i < 4; i++) {
    IPObj* v = ipArrayGet(bbox->u.array, i);
    if (v && (v->type == IP_INT || v->type == IP_REAL)) b[i] = v->type == IP_INT ? v->u.i : v->u.r;
  }
  kvoClearError();
  return bbox != nullptr;
}
#endif

}  // namespace

int ripCharRenderInit(IPPage* page, RENDER* r) {
  r->page = page;
  r->doc = page ? ipPageGetDoc(page) : nullptr;
  r->clipBox = {100, 0, 0, 100};
  r->scaleX = r->scaleY = 1.0f;
  ipMatrixSetIdentity(&r->matrix);
  // Page space to device pixels, rows running down from the glyph's origin.
  r->deviceMatrix = IPMatrix{1, 0, 0, -1, 0, 0};
  r->device = RIP_DEVICE_BGRA;
  r->dither = 0;
  r->components = 3;
  r->type3Factor = 3.0f;
  r->glyphBitmapLimit = 60;
  // Glyph images are grey coverage, anti-aliased.
  r->antiAlias = 1;
  r->subPixelText = 0;
  r->opacity = r->strokeOpacity = 1;
  if (!r->glyphArena) r->glyphArena = kvoChainCreate(4096);
  return r->glyphArena ? 0 : (kvoErrorCode() ? kvoErrorCode() : 4);
}

const uint8_t* ripGetCharacterBitmap(IPPage* page, IPFont* font, int code, int* width, int* height, float size, int flip,
                                     int* offset) {
#ifdef RIP_HAVE_GLYPH_IMAGES
  if (!page || !font || !width || !height || !offset || !(size > 0)) {
    KVO_SET_ERROR(24, "%s", "ripGetCharacterBitmap: bad argument");
    return nullptr;
  }
  auto* r = new (std::nothrow) RENDER();
  if (!r) {
    KVO_SET_ERROR(4, "%s", "RipChar RendStruct");
    return nullptr;
  }
  const uint8_t* map = nullptr;
  if (ripCharRenderInit(page, r) == 0 && r->doc) {
    OneChar c;
    makeChar(&c, font, code, size, flip);
    RawFontStruct* raw = ipFontGetRawFont(font);
    IPStoredGlyph* g = nullptr;
    if (raw && ipRawFontGetKind(raw) == IP_RAW_TYPE3) g = type3Map(r, &c, raw, size, flip);
    else if (raw) g = ripGlyphMap(r, &c.text, 0);
    if (g) map = ripGlyphMapBottomUp(g, width, height, offset);
    if (!map && !kvoErrorCode()) KVO_SET_ERROR(15, "%s", "the font has no glyph to draw for the code");
  }
  kvoChainFree(r->glyphArena);
  delete r;
  return map;
#else
  (void)page, (void)font, (void)code, (void)width, (void)height, (void)size, (void)flip, (void)offset;
  KVO_SET_ERROR(15, "%s", "glyph images are not available");
  return nullptr;
#endif
}

uint8_t* padBytemap(uint8_t* map, int* rows, int* width) {
  if (!map || !rows || !width || *rows < 0 || *width < 0) return map;
  size_t w = static_cast<size_t>(*width) + 400, h = static_cast<size_t>(*rows) + 400;
  auto* out = static_cast<uint8_t*>(kvoMalloc(w * h, "padBytemap"));
  if (!out) return map;
  memset(out, 255, w * h);
  for (int y = 0; y < *rows; y++)
    memcpy(out + (static_cast<size_t>(y) + 200) * w + 200, map + static_cast<size_t>(y) * static_cast<size_t>(*width),
           static_cast<size_t>(*width));
  *rows += 400;
  *width += 400;
  return out;
}

char* ripGetCharacterImage(IPPage* page, IPFont* font, float size, int code, int flip) {
  IPDoc* doc = page ? ipPageGetDoc(page) : nullptr;
  if (!doc) return nullptr;
  auto* name = static_cast<char*>(kvoMalloc(512, "ripGetCharacterImage file name"));
  if (!name) return nullptr;
  if (kvoTmpNameExt(name, 512, ".png")) {
    free(name);
    return nullptr;
  }
  // The dialog's glyphs stay out of the document's caches: a lookup of their own meanwhile.
  void* documentLookup = doc->fontLookup;
  doc->fontLookup = nullptr;
  int width = 0, rows = 0, offset = 0;
  const uint8_t* map = ripGetCharacterBitmap(page, font, code, &width, &rows, size, flip, &offset);
  uint8_t* padded = nullptr;
  int rc = map ? 0 : (kvoErrorCode() ? kvoErrorCode() : 15);
  if (!rc) {
    padded = padBytemap(const_cast<uint8_t*>(map), &rows, &width);
    if (padded == map) rc = 4;
  }
  if (!rc) {
    KVOImageStream* png = kvoImageStreamCreate(16, name);
    rc = png ? kvoPNGStreamOpen(png, width, rows, 72, nullptr, nullptr, KVO_KIND_GREY) : 4;
    // The map's last row is the image's top row.
    for (int y = rows - 1; !rc && y >= 0; y--) rc = kvoPNGStreamWriteLine(png, padded + static_cast<size_t>(y) * width);
    if (png) {
      int closed = kvoPNGStreamClose(png);
      if (!rc) rc = closed;
    }
  }
  free(padded);
  ipDocFreeFontLookup(doc);
  doc->fontLookup = documentLookup;
  if (rc) {
    unlink(name);
    free(name);
    return nullptr;
  }
  return name;
}

char* ripGetCharacterLineImage(IPPage* page, IPFont* leadFont, const int* leadCodes, int leadCount, IPFont* font,
                                float size, int code, int resolution) {
  IPDoc* doc = page ? ipPageGetDoc(page) : nullptr;
  if (!doc || !font || !(size > 0) || leadCount < 0 || (leadCount && (!leadFont || !leadCodes))) {
    KVO_SET_ERROR(24, "%s", "ripGetCharacterLineImage: bad argument");
    return nullptr;
  }
  struct Piece {
    std::vector<uint8_t> map;  // bottom row first
    int width = 0, rows = 0, offset = 0;
  };
  std::vector<Piece> pieces;
  // The glyphs stay out of the document's caches, as for single glyph images.
  void* documentLookup = doc->fontLookup;
  doc->fontLookup = nullptr;
  int rc = 0;
  for (int i = 0; i <= leadCount && !rc; i++) {
    Piece p;
    const uint8_t* map = ripGetCharacterBitmap(page, i < leadCount ? leadFont : font, i < leadCount ? leadCodes[i] : code,
                                               &p.width, &p.rows, size, 0, &p.offset);
    // The maps belong to the cache: each is copied before the next is made.
    if (map && p.width > 0 && p.rows > 0) p.map.assign(map, map + static_cast<size_t>(p.width) * static_cast<size_t>(p.rows));
    else rc = kvoErrorCode() ? kvoErrorCode() : 15;
    pieces.push_back(std::move(p));
  }
  ipDocFreeFontLookup(doc);
  doc->fontLookup = documentLookup;
  if (rc) return nullptr;
  // One em of paper around the line; the glyphs stand on one baseline, a tenth of an em apart.
  const int pad = std::max(8, static_cast<int>(std::lround(size)));
  const int gap = std::max(2, static_cast<int>(std::lround(size * 0.1f)));
  int top = 0, bottom = 0, width = 2 * pad;
  for (size_t i = 0; i < pieces.size(); i++) {
    top = std::max(top, pieces[i].offset + pieces[i].rows);
    bottom = std::min(bottom, pieces[i].offset);
    width += pieces[i].width + (i ? gap : 0);
  }
  const int rows = top - bottom + 2 * pad;
  std::vector<uint8_t> line(static_cast<size_t>(width) * static_cast<size_t>(rows), 255);  // top row first
  int x = pad;
  for (const Piece& p : pieces) {
    for (int y = 0; y < p.rows; y++) {
      // Row y of the map (from the bottom) lies at height offset + y above the baseline.
      int row = pad + (top - (p.offset + y) - 1);
      memcpy(line.data() + static_cast<size_t>(row) * width + x, p.map.data() + static_cast<size_t>(y) * p.width,
             static_cast<size_t>(p.width));
    }
    x += p.width + gap;
  }
  auto* name = static_cast<char*>(kvoMalloc(512, "ripGetCharacterLineImage file name"));
  if (!name) return nullptr;
  if (kvoTmpNameExt(name, 512, ".png")) {
    free(name);
    return nullptr;
  }
  KVOImageStream* png = kvoImageStreamCreate(16, name);
  rc = png ? kvoPNGStreamOpen(png, width, rows, resolution > 0 ? resolution : 72, nullptr, nullptr, KVO_KIND_GREY) : 4;
  for (int y = 0; !rc && y < rows; y++) rc = kvoPNGStreamWriteLine(png, line.data() + static_cast<size_t>(y) * width);
  if (png) {
    int closed = kvoPNGStreamClose(png);
    if (!rc) rc = closed;
  }
  if (rc) {
    unlink(name);
    free(name);
    return nullptr;
  }
  return name;
}

int ripCharsBounds(IPPage* page, const RipGlyphItem* items, int count, KVORect* box) {
  int high = 0, wide = 0;
  for (int i = 0; i < count; i++) {
    int w = 0, h = 0, offset = 0;
    if (ripGetCharacterBitmap(page, items[i].font, items[i].code, &w, &h, 1.0f, 0, &offset)) {
      high = std::max(high, h);
      wide = std::max(wide, w);
    }
    kvoClearError();
  }
  *box = KVORect{static_cast<float>(high), 0, 0, static_cast<float>(wide)};
  return 0;
}

float ripCharFitScale(IPPage* page, IPFont* font, float boxHeight, float boxWidth, int* baseline,
                      const RipGlyphItem* items, int count) {
#ifdef RIP_HAVE_GLYPH_IMAGES
  RawFontStruct* raw = font ? ipFontGetRawFont(font) : nullptr;
  kvoClearError();
  if (!raw) return 0;
  const IPMatrix* fmp = font ? ipFontGetFontMatrix(font) : nullptr;
  IPMatrix fm = fmp ? *fmp : IPMatrix{0.001f, 0, 0, 0.001f, 0, 0};
  int kind = ipRawFontGetKind(raw);
  double extentX = 1, extentY = 1, limitX = 0, limitY = 0, base = 0;
  if (kind == IP_RAW_TYPE1 || kind == IP_RAW_TYPE1C || kind == IP_RAW_CIDCFF) {
    double b[4] = {0, 0, 0, 0};
    fontBox(font, b);
    extentX = std::fmax(1.0, std::fabs(b[2] - b[0]) * fm.a);
    extentY = std::fmax(1.0, std::fabs(b[3] - b[1]) * fm.d);
    limitX = boxWidth * 0.8;
    limitY = boxHeight * 0.8;
    base = std::fmin(b[1], b[3]) * fm.d;
  } else if (kind == IP_RAW_TYPE3) {
    KVORect bounds{};
    ripCharsBounds(page, items, count, &bounds);
    if (bounds.top <= 0 || bounds.right <= 0) return 1.0f;
    extentX = bounds.right;
    extentY = bounds.top;
    limitX = boxWidth * 0.7;
    limitY = boxHeight * 0.7;
    base = std::fabs(fm.d) * std::fmin(bounds.bottom, bounds.top);
  } else if (kind == IP_RAW_TRUETYPE || kind == IP_RAW_CIDTRUETYPE) {
    limitX = limitY = 45;
    // The face's vertical bounds, as the descriptor's FontBBox gives them.
    double b[4] = {0, 0, 0, 0};
    double low = fontBox(font, b) ? std::fmin(b[1], b[3]) : 0;
    base = low * fm.d;
  } else {
    return 0;
  }
  double scale = std::fmin(limitY / extentY, limitX / extentX);
  if (baseline) *baseline = static_cast<int>(std::trunc(-scale * base));
  return static_cast<float>(scale);
#else
  (void)page, (void)font, (void)boxHeight, (void)boxWidth, (void)baseline, (void)items, (void)count;
  return 0;
#endif
}

float ripImageChainWidth(IPVis* image) {
  float widest = 0;
  for (IPVis* v = image; v; v = v->u.image->combined) {
    if (v->type != IP_VIS_IMAGE && v->type != IP_VIS_INLINE_IMAGE) break;
    widest = std::fmax(widest, static_cast<float>(v->u.image->width));
  }
  return widest;
}

int renderPictureCodes(int colourKind, int formatFlags, int transparency, uint8_t* device, int* format) {
  int f;
  if (formatFlags & 1) f = RIP_OUTPUT_JPEG;
  else if (formatFlags & 0x10) f = RIP_OUTPUT_PNG;
  else if (formatFlags & 4) f = (formatFlags & 0x400000) ? RIP_OUTPUT_TIFF_STREAM : RIP_OUTPUT_TIFF;
  else if (formatFlags & 0x20) f = RIP_OUTPUT_BMP;
  else {
    KVO_SET_ERROR(14, "%s", "Unknown image output format specified");
    return 14;
  }
  int d;
  switch (colourKind) {
    case 1: d = RIP_DEVICE_BIT; break;
    case 2: d = RIP_DEVICE_DITHER; break;
    case 3: d = RIP_DEVICE_GREY; break;
    case 4: d = transparency ? RIP_DEVICE_RGBA : RIP_DEVICE_RGB; break;
    case 5: d = RIP_DEVICE_CMYK; break;
    default: KVO_SET_ERROR(14, "%s", "Output format does not support colour depth requested"); return 14;
  }
  if (f == RIP_OUTPUT_JPEG && d == RIP_DEVICE_BIT) {
    KVO_SET_ERROR(24, "%s", "Bitmap output not available for JPEG");
    return 24;
  }
  if (f == RIP_OUTPUT_JPEG && d == RIP_DEVICE_DITHER) {
    KVO_SET_ERROR(24, "%s", "Dithered output not available for JPEG");
    return 24;
  }
  if (d == RIP_DEVICE_CMYK && f != RIP_OUTPUT_TIFF && f != RIP_OUTPUT_TIFF_STREAM) {
    KVO_SET_ERROR(24, "%s", "CMYK images supported for Tiff output only");
    return 24;
  }
  *device = static_cast<uint8_t>(d);
  *format = f;
  return 0;
}

namespace {

void markAll(IPVis* v, uint8_t skip) {
  for (; v; v = v->next) {
    v->skipRender = skip;
    if (v->type == IP_VIS_GROUP) markAll(v->child, skip);
  }
}

}  // namespace

int ripThinImages(IPPage* page, IPVis* image, const char* path, int formatFlags, int colourKind) {
  if (!page || !image || !path) {
    KVO_SET_ERROR(24, "%s", "ripThinImages: bad argument");
    return 24;
  }
  int code = 0;
  IPVis* first = ipPageGetFirstVisObject(page, &code);
  markAll(first, 1);
  for (IPVis* v = image; v; v = v->parent) v->skipRender = 0;
  RipJob job{};
  job.doc = ipPageGetDoc(page);
  job.page = page;
  KVORect area = ipRectNormalised(image->bbox);
  if (area.top - area.bottom < 0.001f) area.top += 1;
  job.area = &area;
  float boxWidth = area.right - area.left, boxHeight = area.top - area.bottom;
  job.width = ripImageChainWidth(image);
  job.height = boxWidth > 0 ? job.width * boxHeight / boxWidth : 0;
  snprintf(job.outputPath, sizeof job.outputPath, "%s", path);
  job.resourceFolder = ipGetResourceFolder();
  job.resolution = 72;
  job.glyphBitmapLimit = 60;
  job.quality = 85;
  job.bandBudget = 512;
  job.antiAlias = 1;
  job.printing = 1;
  int rc = renderPictureCodes(colourKind, formatFlags, 0, &job.colourDevice, &job.outputFormat);
  // The image alone: neither the page's other objects nor its annotations and form fields.
  if (!rc) rc = ripRenderFile(&job, 1);
  if (rc) unlink(path);
  markAll(first, 0);
  return rc;
}

int ripRenderObjectsAlone(IPPage* page, IPVis* const* objects, int32_t count, const KVORect* area, int resolution,
                          const char* path, int outputFormat, uint8_t device) {
  if (!page || !objects || count <= 0 || !area || resolution <= 0 || !path || !*path) {
    KVO_SET_ERROR(24, "%s", "ripRenderObjectsAlone: bad argument");
    return 24;
  }
  KVORect box = ipRectNormalised(*area);
  const double width = std::floor((box.right - box.left) * resolution / 72.0);
  const double height = std::floor((box.top - box.bottom) * resolution / 72.0);
  // The renderer's band plan takes int rows and columns; a line region is never near the limit.
  if (!(width >= 1) || !(height >= 1) || width > 1e5 || height > 1e5) {
    KVO_SET_ERROR(24, "%s", "ripRenderObjectsAlone: empty or oversized area");
    return 24;
  }
  int code = 0;
  IPVis* first = ipPageGetFirstVisObject(page, &code);
  if (!first) {
    KVO_SET_ERROR(24, "%s", "ripRenderObjectsAlone: the page has no objects");
    return 24;
  }
  ipPageSaveSkipRender(page);
  markAll(first, 1);
  // An object is drawn with the groups it lies in, but none of their other members.
  for (int32_t i = 0; i < count; i++)
    for (IPVis* v = objects[i]; v; v = v->parent) v->skipRender = 0;
  RipJob job{};
  job.doc = ipPageGetDoc(page);
  job.page = page;
  job.area = &box;
  job.width = static_cast<float>(width);
  job.height = static_cast<float>(height);
  snprintf(job.outputPath, sizeof job.outputPath, "%s", path);
  job.resourceFolder = ipGetResourceFolder();
  job.resolution = resolution;
  job.outputFormat = outputFormat;
  job.colourDevice = device;
  job.bandBudget = 512;
  job.antiAlias = 1;
  job.printing = 1;
  // Neither annotations nor form fields: only the page's own objects. The marks come back
  // even when the drawing throws.
  int rc;
  try {
    rc = ripRenderFile(&job, 1);
  } catch (...) {
    KVO_SET_ERROR(RIP_ERR_EXCEPTION, "%s", "Exception caught");
    rc = RIP_ERR_EXCEPTION;
  }
  if (rc) unlink(path);
  ipPageRestoreSkipRender(page);
  return rc;
}
