// Tiling patterns: the pattern's content is drawn once per painted object into a cell, a small
// bitmap of the device's layout (grey for the 1-bit devices) that covers the pattern's BBox in
// device pixels, with a coverage plane that records where the content painted. The object is
// then filled pixel by pixel: each device pixel is taken back into pattern space, moved by
// whole steps into the first cell, and looked up there; pixels the content did not paint, and
// the gaps between cells, show the backdrop. A coloured pattern repeats the cell's colours, an
// uncoloured one paints its base colour where the cell holds coverage. A cell larger than the
// limit is drawn at a lower resolution; a pattern drawn inside its own cell (directly or
// through others) and cells nested too deep draw nothing.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/ipgstate.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"
#include "rip/ripimp.h"

#if __has_include("ipd/ippattern.h")
#include "ipd/ippattern.h"
#define RIP_HAVE_PATTERN_LISTS 1
#endif

namespace {

// Most pixels of a cell, and most pixels along either side.
constexpr double kMaxCellPixels = 4.0 * 1024 * 1024;
constexpr double kMaxCellSide = 8192;
// Cells drawn inside cells at most.
constexpr size_t kMaxPatternDepth = 4;
// Copies of a cell larger than its step looked at along each axis for one point.
constexpr int kMaxOverlap = 4;

int devCode(const RENDER* r) { return r->device & 0xFF; }

void transform(const IPMatrix& m, double x, double y, double* ox, double* oy) {
  *ox = m.a * x + m.c * y + m.e;
  *oy = m.b * x + m.d * y + m.f;
}

int patternError(const char* message) {
  KVO_SET_ERROR(3, "%s", message);
  return 3;
}

#ifdef RIP_HAVE_PATTERN_LISTS
// Everything of the RENDER that drawing into the cell replaces.
struct CellSave {
  uint8_t *bandBuffer, *layerShape, *clipMap, *clipMapSaved;
  int bandBytes, rowBytes, clipMapBytes, clipMapWidth, clipMapFresh;
  uint8_t clipNotRect, clipPending, blendMode;
  KVORect clipBox;
  int outputColumns, outputRows, bandRows, bandStart, bandEnd, saveDepth;
  uint16_t device;
  IPMatrix deviceMatrix;
  float opacity, strokeOpacity;
  IPDict** gsBase;
  int gsBaseTop;
};

CellSave saveCell(const RENDER* r) {
  return {r->bandBuffer,   r->layerShape, r->clipMap,       r->clipMapSaved, r->bandBytes,  r->rowBytes,
          r->clipMapBytes, r->clipMapWidth, r->clipMapFresh, r->clipNotRect, r->clipPending, r->blendMode,
          r->clipBox,      r->outputColumns, r->outputRows, r->bandRows,    r->bandStart,  r->bandEnd,
          r->saveDepth,    r->device,     r->deviceMatrix,  r->opacity,     r->strokeOpacity, r->gsBase,
          r->gsBaseTop};
}

void restoreCell(RENDER* r, const CellSave& s) {
  r->bandBuffer = s.bandBuffer;
  r->layerShape = s.layerShape;
  r->clipMap = s.clipMap;
  r->clipMapSaved = s.clipMapSaved;
  r->bandBytes = s.bandBytes;
  r->rowBytes = s.rowBytes;
  r->clipMapBytes = s.clipMapBytes;
  r->clipMapWidth = s.clipMapWidth;
  r->clipMapFresh = s.clipMapFresh;
  r->clipNotRect = s.clipNotRect;
  r->clipPending = s.clipPending;
  r->blendMode = s.blendMode;
  r->clipBox = s.clipBox;
  r->outputColumns = s.outputColumns;
  r->outputRows = s.outputRows;
  r->bandRows = s.bandRows;
  r->bandStart = s.bandStart;
  r->bandEnd = s.bandEnd;
  r->device = s.device;
  r->deviceMatrix = s.deviceMatrix;
  r->opacity = s.opacity;
  r->strokeOpacity = s.strokeOpacity;
  r->gsBase = s.gsBase;
  r->gsBaseTop = s.gsBaseTop;
}

// Draws the pattern's content into the cell. 0 or an error (4 without memory).
int drawCell(RENDER* r, const IPVis* obj, IPStream* stream, const IPMatrix& toPage, const IPMatrix& cellMatrix,
             RipTile* tile) {
  IPMatrix initial = r->page->initialMatrix, inverse{}, listMatrix{};
  if (initial.a == 0 && initial.b == 0 && initial.c == 0 && initial.d == 0) initial = {1, 0, 0, 1, 0, 0};
  if (calcInverseMatrix(&inverse, &initial) != 0) return kvoErrorCode();
  ipMatrixConcat(&listMatrix, &toPage, &inverse);
  KVOChain* arena = kvoChainCreate(16 * 1024);
  if (!arena) return 4;
  IPVis* list = ipParseStreamToList(r->page, stream, arena, &listMatrix, const_cast<IPVis*>(obj));
  kvoClearError();
  size_t pixels = static_cast<size_t>(tile->width) * static_cast<size_t>(tile->height);
  auto* clip = static_cast<uint8_t*>(kvoMalloc(pixels, "clipmap1"));
  auto* clipSaved = static_cast<uint8_t*>(kvoCalloc(pixels, "clipmap2"));
  if (!clip || !clipSaved) {
    free(clip);
    free(clipSaved);
    kvoChainFree(arena);
    return 4;
  }
  memset(clip, 255, pixels);
  int rc = 0;
  if (list) {
    CellSave saved = saveCell(r);
    r->bandBuffer = tile->pixels.data();
    r->layerShape = tile->shape.data();
    r->clipMap = clip;
    r->clipMapSaved = clipSaved;
    r->bandBytes = static_cast<int>(tile->pixels.size());
    r->rowBytes = tile->width * tile->bytes;
    r->clipMapBytes = static_cast<int>(pixels);
    r->clipMapWidth = tile->width;
    r->clipMapFresh = 1;
    r->clipNotRect = 0;
    r->clipPending = 0;
    r->blendMode = 0;
    r->clipBox = {0, 0, static_cast<float>(tile->height), static_cast<float>(tile->width)};
    r->outputColumns = tile->width;
    r->outputRows = tile->height;
    r->bandRows = tile->height;
    r->bandStart = 0;
    r->bandEnd = tile->height;
    r->device = tile->device;
    r->deviceMatrix = cellMatrix;
    r->opacity = r->strokeOpacity = 1;
    r->gsBase = nullptr;
    r->gsBaseTop = -1;
    r->layerDepth++;
    r->transientDepth++;
    r->inGroup++;  // a cell's objects do not move the progress bar
    // The cell of a locked object is faded with it.
    int locked = r->lockView && ipVisIsLocked(obj) ? 1 : 0;
    r->lockedCell += locked;
    ripSaveClip(r);
    rc = kvoProcessDisplayListX(r, list, 0);
    while (r->saveDepth > saved.saveDepth) ripRestoreClip(r);
    r->lockedCell -= locked;
    r->inGroup--;
    r->transientDepth--;
    r->layerDepth--;
    clip = r->clipMap;  // the restore put the cell's own map back
    restoreCell(r, saved);
    ripFreeTransientImages(r);
  }
  free(clip);
  free(clipSaved);
  kvoChainFree(arena);
  r->transparencyMemo.stack = nullptr;  // it may name a stack of the freed list
  kvoClearError();
  return rc == 4 ? 4 : 0;
}
#endif

}  // namespace

int ripTilePrepare(RENDER* r, const IPVis* obj, const IPColour* fill, RipTile* tile) {
#ifdef RIP_HAVE_PATTERN_LISTS
  IPStream* stream = fill->patternStream;
  IPDict* dict = fill->patternDict ? fill->patternDict : (stream ? ipStreamGetDict(stream) : nullptr);
  if (!dict || !stream) return patternError("invalid pattern: no pattern stream");
  for (IPDict* open : r->patterns)
    if (open == dict) return patternError("pattern used inside its own cell");
  if (r->patterns.size() >= kMaxPatternDepth) return patternError("patterns nested too deep");
  float paintType = 0, xStep = 0, yStep = 0;
  if (!ripDictNumber(dict, "PaintType", &paintType)) return patternError("invalid pattern: no paint type in dict\n");
  if (!ripDictNumber(dict, "XStep", &xStep)) return patternError("invalid pattern: no xstep type in dict\n");
  if (!ripDictNumber(dict, "YStep", &yStep)) return patternError("ystep for a pattern\n");
  IPObj* bboxObj = ipDictGet(dict, "BBox", IP_ARRAY);
  kvoClearError();
  KVORect bbox{};
  if (!bboxObj || ipRectFromArrayObj(&bbox, bboxObj) != 0) return patternError("invalid pattern: no bbox in dict\n");
  kvoRectNormalise(&bbox);
  IPMatrix patternMatrix{1, 0, 0, 1, 0, 0};
  ripDictMatrix(dict, &patternMatrix);
  // Pattern space -> page space -> device pixels.
  IPMatrix space = ripContentSpace(r, obj), toPage{}, toDevice{};
  ipMatrixConcat(&toPage, &patternMatrix, &space);
  ipMatrixConcat(&toDevice, &toPage, &r->deviceMatrix);
  if (calcInverseMatrix(&tile->toPattern, &toDevice) != 0) {
    kvoClearError();
    return patternError("invalid pattern: its matrix cannot be inverted");
  }
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (double px : {bbox.left, bbox.right})
    for (double py : {bbox.bottom, bbox.top}) {
      double dx, dy;
      transform(toDevice, px, py, &dx, &dy);
      x0 = std::fmin(x0, dx);
      y0 = std::fmin(y0, dy);
      x1 = std::fmax(x1, dx);
      y1 = std::fmax(y1, dy);
    }
  if (!(x1 - x0 < 1e7) || !(y1 - y0 < 1e7)) return patternError("invalid pattern: cell too large");
  double left = std::floor(x0), top = std::floor(y0);
  double w = std::fmax(1.0, std::ceil(x1) - left), h = std::fmax(1.0, std::ceil(y1) - top);
  // The cell's resolution is lowered until it fits the limits.
  double scale = std::fmin(1.0, std::sqrt(kMaxCellPixels / (w * h)));
  scale = std::fmin(scale, std::fmin(kMaxCellSide / w, kMaxCellSide / h));
  tile->width = static_cast<int>(std::fmax(1.0, std::ceil(w * scale)));
  tile->height = static_cast<int>(std::fmax(1.0, std::ceil(h * scale)));
  IPMatrix shift{static_cast<float>(scale), 0, 0, static_cast<float>(scale), static_cast<float>(-left * scale),
                 static_cast<float>(-top * scale)};
  IPMatrix cellMatrix{};
  ipMatrixConcat(&cellMatrix, &r->deviceMatrix, &shift);
  ipMatrixConcat(&tile->toCell, &toPage, &cellMatrix);
  tile->x0 = bbox.left;
  tile->y0 = bbox.bottom;
  tile->spanX = std::fmax(bbox.right - bbox.left, 1e-3);
  tile->spanY = std::fmax(bbox.top - bbox.bottom, 1e-3);
  // Steps are lengths: their sign does not matter; a zero step repeats by the BBox.
  tile->xStep = std::fabs(xStep) > 1e-9 ? std::fabs(xStep) : std::fmax(bbox.right - bbox.left, 1e-3);
  tile->yStep = std::fabs(yStep) > 1e-9 ? std::fabs(yStep) : std::fmax(bbox.top - bbox.bottom, 1e-3);
  tile->uncoloured = paintType == 2;
  if (tile->uncoloured) {
    // The components given with the pattern are values of its base space.
    if (!fill->base) return 0;
    IPColour ink = *fill->base;
    float room[IP_COLOUR_MORE_ROOM];
    if (ink.count > IP_COLOUR_INLINE) ipColourUseBuffer(&ink, room);
    for (int i = 0; i < ink.count && i < fill->count && i < IP_COLOUR_MAX_COMPONENTS; i++) ink.c[i] = fill->c[i];
    if (!ripColourToDevice(r, &ink, &tile->ink)) return 0;
  }
  bool bitDevice = devCode(r) == RIP_DEVICE_BIT || devCode(r) == RIP_DEVICE_DITHER;
  tile->device = bitDevice ? static_cast<uint16_t>((8 << 8) | RIP_DEVICE_GREY) : r->device;
  int code = tile->device & 0xFF;
  tile->bytes = code == RIP_DEVICE_RGB ? 3 : (code == RIP_DEVICE_GREY ? 1 : 4);
  size_t pixels = static_cast<size_t>(tile->width) * static_cast<size_t>(tile->height);
  tile->pixels.assign(pixels * static_cast<size_t>(tile->bytes), code == RIP_DEVICE_CMYK ? 0 : 255);
  tile->shape.assign(pixels, 0);
  r->patterns.push_back(dict);
  int rc = drawCell(r, obj, stream, toPage, cellMatrix, tile);
  r->patterns.pop_back();
  if (rc) return rc;
  tile->ready = true;
  return 0;
#else
  (void)r;
  (void)obj;
  (void)fill;
  (void)tile;
  return 0;
#endif
}

bool ripTileColourAt(const RipTile& t, int x, int y, RipDeviceColour* out, unsigned* alpha) {
  double u, v;
  transform(t.toPattern, x + 0.5, y + 0.5, &u, &v);
  u -= t.x0;
  v -= t.y0;
  u -= std::floor(u / t.xStep) * t.xStep;
  v -= std::floor(v / t.yStep) * t.yStep;
  // Where the cell is larger than the step, neighbouring copies overlap this point: each
  // copy whose cell holds it is looked at, the first that painted there counts.
  size_t at = 0;
  bool found = false;
  for (int i = 0; i < kMaxOverlap && !found && u + i * t.xStep < t.spanX; i++)
    for (int j = 0; j < kMaxOverlap && !found && v + j * t.yStep < t.spanY; j++) {
      double cx, cy;
      transform(t.toCell, t.x0 + u + i * t.xStep, t.y0 + v + j * t.yStep, &cx, &cy);
      if (!(cx >= 0 && cy >= 0 && cx < t.width && cy < t.height)) continue;
      size_t k = static_cast<size_t>(cy) * static_cast<size_t>(t.width) + static_cast<size_t>(cx);
      if (t.shape[k]) {
        at = k;
        found = true;
      }
    }
  if (!found) return false;
  *alpha = t.shape[at];
  if (t.uncoloured) {
    *out = t.ink;
    return true;
  }
  const uint8_t* p = &t.pixels[at * static_cast<size_t>(t.bytes)];
  switch (t.device & 0xFF) {
    case RIP_DEVICE_BGRA: *out = {{p[2], p[1], p[0], 255}, 0}; break;
    case RIP_DEVICE_GREY: *out = {{p[0], p[0], p[0], 255}, p[0]}; break;
    case RIP_DEVICE_CMYK: *out = {{p[0], p[1], p[2], p[3]}, 0}; break;
    default: *out = {{p[0], p[1], p[2], 255}, 0}; break;
  }
  if ((t.device & 0xFF) != RIP_DEVICE_GREY && (t.device & 0xFF) != RIP_DEVICE_CMYK)
    out->grey = static_cast<uint8_t>(0.3 * out->c[0] + 0.59 * out->c[1] + 0.11 * out->c[2] + 0.5);
  return true;
}
