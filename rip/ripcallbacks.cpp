// The renderer's callbacks: band begin (scales, device matrix and band plan on the first
// band; band memory, background and open clip on every band), band end (the dither to 1 bit,
// then the output writer), paths (fill, stroke with dashes, clip into the clip map), the save
// and restore of the clip state around groups, the visibility tests the walker uses and the
// area reports of the screen path. Clip maps are copied on write: a save keeps the current map
// on the stack, and the first clip after it works on a copy. Saves deeper than the stack are
// counted so that their restores cannot pop an outer level.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ippath.h"
#include "ipd/ipvisual.h"
#include "rip/ripimp.h"

namespace {

// Milliseconds between two area reports while a band is drawn.
constexpr int64_t kAreaUpdateMs = 500;

bool clipBoxEmpty(const RENDER* r) { return r->clipBox.top >= r->clipBox.bottom || r->clipBox.left >= r->clipBox.right; }

double deviceScale(const RENDER* r) {
  const IPMatrix& m = r->deviceMatrix;
  return std::sqrt(std::fabs(static_cast<double>(m.a) * m.d - static_cast<double>(m.b) * m.c));
}

int reportArea(RENDER* r, int x0, int row0, int x1, int row1) {
  if (x0 < 0) x0 = 0;
  if (row0 < 0) row0 = 0;
  if (x1 > r->outputColumns) x1 = r->outputColumns;
  if (row1 > r->bandRows) row1 = r->bandRows;
  if (x1 <= x0 || row1 <= row0) return 0;
  if (r->areaUpdateCallback(r->areaUpdateUser, r->areaUpdateSource, r->bandBuffer, x0, row0, x1 - x0, row1 - row0,
                            r->outputColumns, r->bandEnd) != 0) {
    if (!kvoErrorCode()) KVO_SET_ERROR(19, "%s", "rendering stopped by the area update");
    return kvoErrorCode();
  }
  return 0;
}

bool heldByStack(const RENDER* r, const uint8_t* map) {
  for (int i = 0; i < r->saveDepth && i < RIP_CLIP_STACK; i++)
    if (r->clipStack[i].clipMap == map) return true;
  return false;
}

int clipTo(RENDER* r, const RipPolygon& poly, bool evenOdd) {
  if (!r->clipMap) return 0;
  // The open box narrows to the clip's bounds; the map is kept only inside it.
  KVORect b = r->clipBox;
  if (poly.xy.empty()) {
    b = {0, 0, 0, 0};
  } else {
    b.top = std::fmax(b.top, static_cast<float>(std::floor(poly.minY)));
    b.bottom = std::fmin(b.bottom, static_cast<float>(std::ceil(poly.maxY)));
    b.left = std::fmax(b.left, static_cast<float>(std::floor(poly.minX)));
    b.right = std::fmin(b.right, static_cast<float>(std::ceil(poly.maxX)));
    if (b.top >= b.bottom || b.left >= b.right) b = {0, 0, 0, 0};
  }
  RipBandBox box = ripBandBoxOf(r, b);
  // Copy on write: the map of an outer level stays as it is.
  if (heldByStack(r, r->clipMap)) {
    auto* copy = static_cast<uint8_t*>(kvoMalloc(static_cast<size_t>(r->clipMapBytes), "clipmap1 data"));
    if (!copy) return 4;
    if (!r->clipMapFresh) ripClipMapCopy(r, box, r->clipMap, copy);
    r->clipMap = copy;
  }
  r->clipPending = 0;
  int rc = ripAggClip(r, poly, evenOdd, box);
  if (rc) return rc;
  ripClipMapCombine(r, box);
  r->clipMapFresh = 0;
  r->clipNotRect = 1;
  r->clipBox = b;
  return 0;
}

// The columns and band rows a polygon can paint within the band and the open clip.
bool meshBox(const RENDER* r, const RipPolygon& poly, int* x0, int* x1, int* row0, int* row1) {
  double left = std::fmax(std::floor(poly.minX) - 1, std::fmax(0.0, r->clipBox.left));
  double right = std::fmin(std::ceil(poly.maxX) + 1, std::fmin(static_cast<double>(r->outputColumns), r->clipBox.right));
  double top = std::fmax(std::floor(poly.minY) - 1, std::fmax(static_cast<double>(r->bandStart), r->clipBox.top));
  double bottom = std::fmin(std::ceil(poly.maxY) + 1, std::fmin(static_cast<double>(r->bandEnd), r->clipBox.bottom));
  if (!(right > left) || !(bottom > top)) return false;
  *x0 = static_cast<int>(left);
  *x1 = static_cast<int>(right);
  *row0 = static_cast<int>(top) - r->bandStart;
  *row1 = static_cast<int>(bottom) - r->bandStart;
  return true;
}

}  // namespace

int ripPaintPrepare(RENDER* r, const IPVis* obj, const IPColour* colour, const RipPolygon& poly, RipPaint* paint) {
  paint->paints = false;
  paint->flat = true;
  bool patterned = colour->kind == IP_COLOUR_SHADE || colour->kind == IP_COLOUR_PATTERN;
  float patternType = 0;
  int x0 = 0, x1 = 0, row0 = 0, row1 = 0;
  if (patterned && colour->kind == IP_COLOUR_PATTERN && colour->patternDict &&
      ripDictNumber(colour->patternDict, "PatternType", &patternType) && patternType == 1) {
    // A tiling pattern: an object whose cell cannot be drawn is left out.
    int rc = ripTilePrepare(r, obj, colour, &paint->tile);
    if (rc == 4) return rc;
    if (rc || !paint->tile.ready) return 0;
    const RipTile& tile = paint->tile;
    paint->source = [&tile](int x, int y, RipDeviceColour* c, unsigned* a) { return ripTileColourAt(tile, x, y, c, a); };
  } else if (patterned && ripShadingPrepare(r, colour, &paint->shading)) {
    const RipShading& shading = paint->shading;
    paint->source = [&shading](int x, int y, RipDeviceColour* c, unsigned*) { return ripShadingColourAt(shading, x, y, c); };
  } else if (patterned && meshBox(r, poly, &x0, &x1, &row0, &row1)) {
    int rc = ripMeshPrepare(r, obj, colour, x0, x1, row0, row1, &paint->mesh);
    if (rc) return rc;
    if (!paint->mesh.ready) {
      // A shading that is not drawn paints mid grey, and is reported once a document.
      ripUnsupportedShading(r, colour);
      paint->paints = ripColourToDevice(r, colour, &paint->colour);
      return 0;
    }
    const RipMesh& mesh = paint->mesh;
    paint->source = [&mesh](int x, int y, RipDeviceColour* c, unsigned*) { return ripMeshColourAt(mesh, x, y, c); };
  } else {
    paint->paints = ripColourToDevice(r, colour, &paint->colour);
    return 0;
  }
  paint->flat = false;
  paint->paints = true;
  return 0;
}

int ripApplyClip(RENDER* r, const RipPolygon& poly, bool evenOdd) {
  RipPolygon closed = poly;
  ripPolygonBounds(&closed);
  return clipTo(r, closed, evenOdd);
}

int64_t ripClockMs(void) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void ripObjectDeviceBox(const RENDER* r, const KVORect* box, double* x0, double* y0, double* x1, double* y1) {
  const IPMatrix& m = r->deviceMatrix;
  double xs[2] = {box->left, box->right}, ys[2] = {box->bottom, box->top};
  *x0 = *y0 = 1e300;
  *x1 = *y1 = -1e300;
  for (double x : xs)
    for (double y : ys) {
      double dx = m.a * x + m.c * y + m.e, dy = m.b * x + m.d * y + m.f;
      *x0 = std::fmin(*x0, dx);
      *x1 = std::fmax(*x1, dx);
      *y0 = std::fmin(*y0, dy);
      *y1 = std::fmax(*y1, dy);
    }
}

bool ripDeviceBoxMeets(const RENDER* r, double x0, double y0, double x1, double y1) {
  if (clipBoxEmpty(r)) return false;
  return x1 >= r->clipBox.left && x0 < r->clipBox.right && y1 >= r->clipBox.top && y0 < r->clipBox.bottom;
}

int ripBandBegin(RENDER* r, const KVORect* mediaBox, const KVORect* cropBox) {
  if (r->bandIndex == 1) {
    KVORect a = r->area;
    kvoRectNormalise(&a);
    float w = a.right - a.left, h = a.top - a.bottom;
    if (r->fitToOutput || r->scaleX <= 0) ripScalesFromSize(r, w, h);
    double rows = std::trunc(static_cast<double>(r->scaleY) * h + 0.5);
    double cols = std::trunc(static_cast<double>(r->scaleX) * w + 0.5);
    // An object bitmap has its size from its device box (the object plus a margin).
    if (r->objectBitmap) {
      rows = r->outputHeight;
      cols = r->outputWidth;
    }
    if (!(rows >= 1) || !(cols >= 1) || rows > 1e6 || cols > 1e6) {
      KVO_SET_ERROR(19, "%s", "zero height or width of output");
      return 19;
    }
    r->outputRows = static_cast<int>(rows);
    r->outputColumns = static_cast<int>(cols);
    // Page space -> turned page units -> device pixels (y down from the area's top).
    IPMatrix toDevice = {r->scaleX, 0, 0, -r->scaleY, -a.left * r->scaleX, a.top * r->scaleY};
    ipMatrixConcat(&r->deviceMatrix, &r->matrix, &toDevice);
    ripComputeBandRows(r);
    r->clipMapWidth = r->outputColumns;
    r->subPixelText = static_cast<uint8_t>(ripSubPixelTextWanted(r) && !r->objectBitmap);
    r->bandEnd = 0;
    if (r->dither && !r->ditherError) {
      r->ditherError = static_cast<float*>(kvoCalloc(sizeof(float) * static_cast<size_t>(r->outputColumns), "rend dither1"));
      if (!r->ditherError) return 4;
    }
  }
  r->bandStart = r->bandEnd;
  int rc = ripAllocBandMemory(r);
  if (rc) return rc;
  r->bandEnd = r->bandIndex == 0 ? r->outputRows : r->bandStart + r->bandRows;
  if (r->bandEnd > r->outputRows) r->bandEnd = r->outputRows;
  ripClearBand(r);
  r->clipMapFresh = 1;
  r->clipNotRect = 0;
  r->clipBox = {static_cast<float>(r->bandStart), 0, static_cast<float>(r->bandEnd), static_cast<float>(r->outputColumns)};
  return 0;
}

int ripBandEnd(RENDER* r) {
  if (!r->bandBuffer) return kvoErrorCode() ? kvoErrorCode() : 4;
  if (r->dither) ripDitherBand(r);
  return r->writer.writeBand ? r->writer.writeBand(r) : 0;
}

void ripSaveClip(RENDER* r) {
  if (r->saveDepth >= RIP_CLIP_STACK) {
    r->saveOverflow++;
    return;
  }
  RipClipSave& e = r->clipStack[r->saveDepth++];
  e.clipMap = r->clipMap;
  e.clipBox = r->clipBox;
  e.clipMapFresh = static_cast<uint8_t>(r->clipMapFresh);
  e.clipNotRect = r->clipNotRect;
  r->clipPending = 1;
}

void ripRestoreClip(RENDER* r) {
  if (r->saveOverflow > 0) {
    r->saveOverflow--;
    return;
  }
  if (r->saveDepth == 0) return;
  RipClipSave& e = r->clipStack[--r->saveDepth];
  if (r->clipMap != e.clipMap && !heldByStack(r, r->clipMap)) free(r->clipMap);
  r->clipMap = e.clipMap;
  r->clipBox = e.clipBox;
  r->clipMapFresh = e.clipMapFresh;
  r->clipNotRect = e.clipNotRect;
  e.clipMap = nullptr;
}

void ripFreeClipStack(RENDER* r) {
  while (r->saveDepth > 0) ripRestoreClip(r);
  r->saveOverflow = 0;
}

int ripDrawPath(RENDER* r, IPVis* path) {
  int kind = ipPathGetPaintKind(path);
  bool clip = kind >= IP_PATH_CLIP && kind <= IP_PATH_CLIP_EOFILL;
  bool fills = kind == IP_PATH_FILL_STROKE || kind == IP_PATH_EOFILL_STROKE || kind == IP_PATH_FILL ||
               kind == IP_PATH_EOFILL || kind == IP_PATH_SHADE || kind >= IP_PATH_CLIP_FILL_STROKE;
  if (kind > IP_PATH_CLIP_EOFILL) fills = false;
  bool strokes = ipPathIsStroked(path, 1) != 0;
  bool evenOdd = kind == IP_PATH_EOFILL_STROKE || kind == IP_PATH_EOFILL || kind == IP_PATH_EOCLIP ||
                 kind == IP_PATH_CLIP_EOFILL_STROKE || kind == IP_PATH_CLIP_EOFILL;
  // A pure clip path shown as a thin line in the invisibles colour; a clip group's clip path
  // outlined only (no fill, no clip).
  bool pureClip = kind == IP_PATH_CLIP || kind == IP_PATH_EOCLIP;
  bool showClip = r->showClipPaths && (pureClip || r->drawingClipOfGroup);
  if (r->drawingClipOfGroup) {
    if (!showClip) return 0;
    fills = clip = false;
  }
  // The outline preview draws every painted path as a hairline in one light colour.
  bool outline = r->outlinePreview && !path->guideFlags && !r->drawingGuides;
  if (!clip && clipBoxEmpty(r)) return 0;
  RipPolygon poly;
  int rc = enumPolysPath(r, path, &poly);
  if (rc) return rc;
  // The OCR-correction mode shows paths faint under the text (not inside transparency buffers).
  float savedOpacity = r->opacity, savedStroke = r->strokeOpacity;
  if (r->textHidden && r->layerDepth == 0) {
    r->opacity *= 0.25f;
    r->strokeOpacity *= 0.25f;
  }
  struct Restore {
    RENDER* r;
    float opacity, stroke;
    ~Restore() {
      r->opacity = opacity;
      r->strokeOpacity = stroke;
    }
  } restore{r, savedOpacity, savedStroke};
  if (fills && !poly.xy.empty()) {
    RipPaint paint;
    rc = ripPaintPrepare(r, path, &path->fill, poly, &paint);
    if (!rc) rc = ripAggFill(r, poly, evenOdd, paint);
    if (rc) return rc;
  }
  if ((strokes || showClip) && !poly.xy.empty()) {
    double width = std::fabs(path->lineWidth) * deviceScale(r);
    // A line is as wide as the path asks, however thin (its coverage is its share of each
    // pixel): only a zero width, the thinnest line the device can show, is drawn one pixel wide.
    if (!(width >= 0.0005)) width = 1;
    if (width > 1e6) width = 1e6;
    const IPColour* strokeColour = &path->stroke;
    IPColour preview;
    if (showClip) {
      strokeColour = &r->clipPathColour;
      width = 0.5;
    } else if (outline) {
      ipColourSetRGB(&preview, 0.7f, 0.7f, 0.95f);
      strokeColour = &preview;
      width = 1;
    }
    RipPolygon dashed;
    const RipPolygon* line = !showClip && enumPolysDash(r, path, poly, &dashed) ? &dashed : &poly;
    // A varying paint covers the stroke's outline, which reaches half the width past the path.
    RipPolygon reach = *line;
    reach.minX -= width;
    reach.minY -= width;
    reach.maxX += width;
    reach.maxY += width;
    RipPaint paint;
    rc = ripPaintPrepare(r, path, strokeColour, reach, &paint);
    float fillOpacity = r->opacity;
    r->opacity = showClip ? 1.0f : r->strokeOpacity;
    if (!rc) rc = ripAggStroke(r, *line, width, path->u.path.lineCap, path->u.path.lineJoin, path->u.path.miterLimit, paint);
    r->opacity = fillOpacity;
    if (rc) return rc;
  }
  if (clip) return clipTo(r, poly, evenOdd);
  return 0;
}

int ripAreaUpdate(RENDER* r, IPVis* obj, int flushNow) {
  // Nothing is reported while a transparency buffer or a soft mask is drawn.
  if (!r->areaUpdateCallback || !r->bandBuffer || r->layerDepth > 0) return 0;
  if (flushNow) {
    // The end of a band reports the whole band, so every painted pixel reaches the caller.
    r->dirtyTop = 1;
    r->dirtyBottom = 0;
    return reportArea(r, 0, 0, r->outputColumns, r->bandRows);
  }
  if (!obj || obj->type == IP_VIS_GROUP) return 0;
  KVORect box = ipRectNormalised(obj->bbox);
  double x0, y0, x1, y1;
  ripObjectDeviceBox(r, &box, &x0, &y0, &x1, &y1);
  double grow = 10 + std::fabs(obj->lineWidth) * deviceScale(r) * 2;
  int left = static_cast<int>(std::fmax(-1.0, std::floor(x0 - grow)));
  int right = static_cast<int>(std::fmin(r->outputColumns + 1.0, std::ceil(x1 + grow)));
  int top = static_cast<int>(std::fmax(-1.0, std::floor(y0 - grow))) - r->bandStart;
  int bottom = static_cast<int>(std::fmin(r->outputRows + 1.0, std::ceil(y1 + grow))) - r->bandStart;
  if (r->dirtyTop > r->dirtyBottom) {
    r->dirtyLeft = left;
    r->dirtyRight = right;
    r->dirtyTop = top;
    r->dirtyBottom = bottom;
  } else {
    r->dirtyLeft = std::min(r->dirtyLeft, left);
    r->dirtyRight = std::max(r->dirtyRight, right);
    r->dirtyTop = std::min(r->dirtyTop, top);
    r->dirtyBottom = std::max(r->dirtyBottom, bottom);
  }
  int64_t now = ripClockMs();
  if (now - r->dirtyTime < kAreaUpdateMs && r->dirtyTime - now < kAreaUpdateMs) return 0;
  r->dirtyTime = now;
  int rc = reportArea(r, r->dirtyLeft, r->dirtyTop, r->dirtyRight, r->dirtyBottom);
  r->dirtyTop = 1;
  r->dirtyBottom = 0;
  return rc;
}
