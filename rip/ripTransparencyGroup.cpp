// Transparency: the opacity, blend mode and soft mask an object takes from its ExtGState stack,
// the separable blend function, and transparency buffers. An object that needs no buffer is
// drawn straight into the band with its fill and stroke opacity and its blend mode (the pixel
// writers blend). A form group with an opacity, a blend mode or a soft mask, a path that is
// both filled and stroked at an opacity below 1 (so that fill and stroke compose once), and any
// object with a soft mask are drawn into a buffer of their own: a colour plane of the band's
// layout with a coverage plane beside it. The buffer is then composited onto the band (or the
// enclosing buffer) through its coverage, the group opacity, the soft mask and the blend mode.
// A soft mask's group is read into a list of its own and drawn into a one-byte plane: as grey
// levels over a black backdrop for a luminosity mask, as coverage for an alpha mask. Inside a
// transparency group only the ExtGState entries that the group's own content set count, since
// every object there also carries the stack in force where the group was painted.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipform.h"
#include "ipd/ipgstate.h"
#include "ipd/ipfstream.h"
#include "ipd/ipnametree.h"
#include "ipd/ippage.h"
#include "ipd/ippath.h"
#include "ipd/ipvisual.h"
#include "rip/ripimp.h"

#if __has_include("ipd/ippattern.h")
#include "ipd/ippattern.h"
#define RIP_HAVE_STREAM_LISTS 1
#endif

namespace {

// Soft masks applied inside one another at most.
constexpr size_t kMaxSoftMasks = 8;
// Transparency buffers open inside one another at most; deeper objects are drawn directly.
constexpr int kMaxLayers = 16;

int devCode(const RENDER* r) { return r->device & 0xFF; }

float unit(float v) { return v >= 0 && v <= 1 ? v : (v > 1 ? 1 : (v < 0 ? 0 : 1)); }

// Lowest stack index that belongs to the object itself rather than to the group being drawn.
int ownStackStart(const RENDER* r, const IPVis* v) {
  if (!r->gsBase || r->gsBaseTop < 0 || !v->extGStates) return 0;
  if (v->extGStates == r->gsBase) return r->gsBaseTop + 1;
  if (v->extGTop < r->gsBaseTop) return 0;
  for (int i = 0; i <= r->gsBaseTop; i++)
    if (v->extGStates[i] != r->gsBase[i]) return 0;
  return r->gsBaseTop + 1;
}

// The CTM in force where the object (or the form group holding it) was painted.
IPMatrix objectCtm(const RENDER* r, const IPVis* v) {
  if (v->type == IP_VIS_PATH) return v->u.path.readMatrix;
  for (const IPVis* g = v; g; g = g->parent)
    if (g->type == IP_VIS_GROUP && g->groupKind == IP_GROUP_FORM)
      if (IPFormRecord* rec = ipFormGetRecord(g)) return rec->ctm;
  IPMatrix m = r->page->initialMatrix;
  if (m.a == 0 && m.b == 0 && m.c == 0 && m.d == 0) m = {1, 0, 0, 1, 0, 0};
  return m;
}

// The device box of an object (a group: of everything in it) grown by its widest stroke.
void deviceExtent(const RENDER* r, const IPVis* v, double* x0, double* y0, double* x1, double* y1, int depth) {
  if (v->type != IP_VIS_GROUP) {
    KVORect box = ipRectNormalised(v->bbox);
    double bx0, by0, bx1, by1;
    ripObjectDeviceBox(r, &box, &bx0, &by0, &bx1, &by1);
    double grow = 3 + std::fabs(v->lineWidth) * std::fmax(r->scaleX, r->scaleY);
    *x0 = std::fmin(*x0, bx0 - grow);
    *y0 = std::fmin(*y0, by0 - grow);
    *x1 = std::fmax(*x1, bx1 + grow);
    *y1 = std::fmax(*y1, by1 + grow);
    return;
  }
  if (depth > 64) {
    // A list this deep: the whole output.
    *x0 = *y0 = -1e9;
    *x1 = *y1 = 1e9;
    return;
  }
  for (const IPVis* c = v->child; c; c = c->next) deviceExtent(r, c, x0, y0, x1, y1, depth + 1);
}

// The device rectangle (columns x0..x1, band rows row0..row1, ends exclusive) an object can
// paint in this band; false when it paints nothing here.
bool layerBox(const RENDER* r, const IPVis* v, int* x0, int* x1, int* row0, int* row1) {
  double bx0 = 1e300, by0 = 1e300, bx1 = -1e300, by1 = -1e300, grow = 0;
  deviceExtent(r, v, &bx0, &by0, &bx1, &by1, 0);
  double left = std::fmax(bx0 - grow, r->clipBox.left), right = std::fmin(bx1 + grow, r->clipBox.right);
  double top = std::fmax(by0 - grow, r->clipBox.top), bottom = std::fmin(by1 + grow, r->clipBox.bottom);
  left = std::fmax(left, 0.0);
  right = std::fmin(right, static_cast<double>(r->outputColumns));
  top = std::fmax(top, static_cast<double>(r->bandStart));
  bottom = std::fmin(bottom, static_cast<double>(r->bandEnd));
  if (!(right > left) || !(bottom > top)) return false;
  *x0 = static_cast<int>(std::floor(left));
  *x1 = static_cast<int>(std::ceil(right));
  *row0 = static_cast<int>(std::floor(top)) - r->bandStart;
  *row1 = static_cast<int>(std::ceil(bottom)) - r->bandStart;
  if (*row1 > r->bandRows) *row1 = r->bandRows;
  if (*x1 > r->outputColumns) *x1 = r->outputColumns;
  return *x1 > *x0 && *row1 > *row0;
}

// What a drawing into another plane changes of the RENDER.
struct PlaneSave {
  uint8_t* bandBuffer;
  uint8_t* layerShape;
  int bandBytes, rowBytes;
  uint16_t device;
  float opacity, strokeOpacity;
  uint8_t blendMode;
  IPDict** gsBase;
  int gsBaseTop;
};

PlaneSave savePlane(const RENDER* r) {
  return {r->bandBuffer, r->layerShape, r->bandBytes, r->rowBytes, r->device, r->opacity, r->strokeOpacity,
          r->blendMode, r->gsBase, r->gsBaseTop};
}

void restorePlane(RENDER* r, const PlaneSave& s) {
  r->bandBuffer = s.bandBuffer;
  r->layerShape = s.layerShape;
  r->bandBytes = s.bandBytes;
  r->rowBytes = s.rowBytes;
  r->device = s.device;
  r->opacity = s.opacity;
  r->strokeOpacity = s.strokeOpacity;
  r->blendMode = s.blendMode;
  r->gsBase = s.gsBase;
  r->gsBaseTop = s.gsBaseTop;
}

// The soft mask's plane over the band (one byte a pixel, clipMapWidth a row), or null when no
// mask can be made from the dictionary (the object is then drawn unmasked). *failed is set
// when memory ran out.
uint8_t* buildSoftMask(RENDER* r, const IPVis* v, IPDict* smask, int* failed) {
  *failed = 0;
#ifdef RIP_HAVE_STREAM_LISTS
  IPObj* kind = ipDictGet(smask, "S", IP_NAME);
  IPObj* g = ipDictGet(smask, "G", IP_STREAM);
  kvoClearError();
  if (!g || !g->u.stream) return nullptr;
  bool luminosity = !(kind && strcmp(ipNameGetStr(kind->u.name), "Alpha") == 0);
  IPStream* stream = g->u.stream;
  // Mask group space -> the CTM where the mask is used, taken relative to the page's initial
  // matrix (which the nested parse puts back in front).
  IPMatrix ctm = objectCtm(r, v), initial = r->page->initialMatrix, inverse{}, rel{}, m{};
  if (initial.a == 0 && initial.b == 0 && initial.c == 0 && initial.d == 0) initial = {1, 0, 0, 1, 0, 0};
  if (calcInverseMatrix(&inverse, &initial) != 0) {
    kvoClearError();
    return nullptr;
  }
  ipMatrixConcat(&rel, &ctm, &inverse);
  IPMatrix form{1, 0, 0, 1, 0, 0};
  ripDictMatrix(ipStreamGetDict(stream), &form);
  ipMatrixConcat(&m, &form, &rel);
  KVOChain* arena = kvoChainCreate(64 * 1024);
  if (!arena) {
    *failed = 4;
    return nullptr;
  }
  IPVis* list = ipParseStreamToList(r->page, stream, arena, &m, nullptr);
  kvoClearError();
  auto* mask = static_cast<uint8_t*>(kvoCalloc(static_cast<size_t>(r->clipMapBytes), "soft mask"));
  uint8_t* scratch = nullptr;
  if (mask && !luminosity) scratch = static_cast<uint8_t*>(kvoMalloc(static_cast<size_t>(r->clipMapBytes), "soft mask colour"));
  if (!mask || (!luminosity && !scratch)) {
    free(mask);
    kvoChainFree(arena);
    *failed = 4;
    return nullptr;
  }
  if (list) {
    PlaneSave saved = savePlane(r);
    // Grey levels of the mask content over black (luminosity), or its coverage (alpha).
    r->device = static_cast<uint16_t>((8 << 8) | RIP_DEVICE_GREY);
    r->rowBytes = r->clipMapWidth;
    r->bandBytes = r->clipMapBytes;
    r->bandBuffer = luminosity ? mask : scratch;
    r->layerShape = luminosity ? nullptr : mask;
    r->opacity = r->strokeOpacity = 1;
    r->blendMode = 0;
    r->gsBase = nullptr;
    r->gsBaseTop = -1;
    r->transientDepth++;
    r->layerDepth++;
    r->softMasks.push_back(smask);
    ripSaveClip(r);
    int rc = kvoProcessDisplayListX(r, list, 0);
    ripRestoreClip(r);
    r->softMasks.pop_back();
    r->layerDepth--;
    r->transientDepth--;
    restorePlane(r, saved);
    ripFreeTransientImages(r);
    if (rc == 4) *failed = 4;
  }
  free(scratch);
  kvoChainFree(arena);
  r->transparencyMemo.stack = nullptr;  // it may name a stack of the freed list
  kvoClearError();
  if (*failed) {
    free(mask);
    return nullptr;
  }
  return mask;
#else
  (void)r;
  (void)v;
  (void)smask;
  return nullptr;
#endif
}

// True for a luminosity soft mask whose group is isolated (its Group dictionary's I entry).
bool isolatedLuminosityMask(IPDict* smask) {
  IPObj* kind = ipDictGet(smask, "S", IP_NAME);
  IPObj* g = ipDictGet(smask, "G", IP_STREAM);
  bool luminosity = !(kind && strcmp(ipNameGetStr(kind->u.name), "Alpha") == 0);
  IPObj* group = g && g->u.stream ? ipDictGet(ipStreamGetDict(g->u.stream), "Group", IP_DICT) : nullptr;
  IPObj* isolated = group ? ipDictGet(group->u.dict, "I", IP_BOOL) : nullptr;
  kvoClearError();
  return luminosity && isolated && isolated->u.i != 0;
}

int drawDirect(RENDER* r, IPVis* v, const RipTransparency& t, float outer, int (*draw)(RENDER*, IPVis*, void*),
               void* user) {
  float opacity = r->opacity, stroke = r->strokeOpacity;
  uint8_t blend = r->blendMode;
  r->opacity = outer * t.fillAlpha;
  r->strokeOpacity = outer * t.strokeAlpha;
  r->blendMode = t.blend;
  int rc = draw(r, v, user);
  r->opacity = opacity;
  r->strokeOpacity = stroke;
  r->blendMode = blend;
  return rc;
}

}  // namespace

bool ripDictNumber(const IPDict* d, const char* key, float* out) {
  IPDictEntry* e = d ? ipDictFindEntry(d, ipNameFromStr(key)) : nullptr;
  if (!e) return false;
  const IPObj* v = &e->value;
  if (v->type == IP_REF) {
    const IPObj* i = ipDictGet(d, key, IP_INT);
    v = i ? i : ipDictGet(d, key, IP_REAL);
  }
  kvoClearError();
  if (!v) return false;
  if (v->type == IP_REAL) *out = v->u.r;
  else if (v->type == IP_INT) *out = static_cast<float>(v->u.i);
  else return false;
  return true;
}

bool ripDictMatrix(IPDict* dict, IPMatrix* out) {
  IPObj* a = dict ? ipDictGet(dict, "Matrix", IP_ARRAY) : nullptr;
  kvoClearError();
  if (!a || ipArrayGetCount(a->u.array) != 6) return false;
  float v[6];
  for (int i = 0; i < 6; i++) {
    IPObj* e = ipArrayGet(a->u.array, i);
    if (!e || (e->type != IP_INT && e->type != IP_REAL)) return false;
    v[i] = e->type == IP_INT ? static_cast<float>(e->u.i) : e->u.r;
  }
  *out = {v[0], v[1], v[2], v[3], v[4], v[5]};
  return true;
}

IPMatrix ripContentSpace(const RENDER* r, const IPVis* v) {
  for (const IPVis* g = v ? v->parent : nullptr; g; g = g->parent)
    if (g->type == IP_VIS_GROUP && g->groupKind == IP_GROUP_FORM)
      if (IPFormRecord* rec = ipFormGetRecord(g)) {
        IPMatrix form{1, 0, 0, 1, 0, 0}, out{};
        if (rec->stream) ripDictMatrix(ipStreamGetDict(rec->stream), &form);
        ipMatrixConcat(&out, &form, &rec->ctm);
        return out;
      }
  IPMatrix m = r->page->initialMatrix;
  if (m.a == 0 && m.b == 0 && m.c == 0 && m.d == 0) m = {1, 0, 0, 1, 0, 0};
  return m;
}

float ripBlend(int code, bool transparentBackdrop, float cs, float cb, float alpha) {
  float b;
  switch (code) {
    case 0: b = cs; break;
    case 1: b = cs * cb; break;
    case 2: b = transparentBackdrop ? cs : std::fmin(cs, cb); break;
    case 3: b = transparentBackdrop ? cs : cs + cb - cs * cb; break;
    case 4: b = transparentBackdrop ? cs : std::fmax(cs, cb); break;
    case 5:
      if (transparentBackdrop) {
        b = cs;
      } else if (cs <= 0.5f) {
        b = 2 * cs * cb;
      } else {
        float s = 2 * cs - 1;
        b = s + cb - s * cb;
      }
      break;
    case 6:
      if (cs <= 0.5f) b = static_cast<float>(cb * std::fabs(0.5 - cs));
      else b = cb == 0 ? cs - 0.5f : static_cast<float>(std::fmin(1.0, std::fabs(cs + 0.5) * cb));
      break;
    case 7:
      if (cs > 0.5f) b = transparentBackdrop ? cs : static_cast<float>(cb + std::fabs(cs - 0.5) - cb * std::fabs(cs - 0.5));
      else if (cs == 0.5f) b = cb;
      else b = transparentBackdrop ? cs : static_cast<float>(cb * std::fabs(0.5 - cs));
      break;
    case 8: b = cb == 0 ? 0 : (cs >= 1 ? 1 : std::fmin(1.0f, cb / (1 - cs))); break;
    case 9: b = cb >= 1 ? 1 : (cs == 0 ? 0 : std::fmin(1.0f, (1 - cb) / cs)); break;
    default: b = 1; break;
  }
  return alpha * b + (1 - alpha) * cb;
}

void ripReadTransparency(const RENDER* r, const IPVis* v, RipTransparency* t) {
  *t = RipTransparency{};
  bool fillSet = false, strokeSet = false, blendSet = false, maskSet = false;
  if (v->opacityFixed == 1) {
    t->fillAlpha = t->strokeAlpha = unit(v->opacity);
    fillSet = strokeSet = true;
  }
  if (!v->extGStates) return;
  // Consecutive objects share their stack: the last answer is kept.
  int start = ownStackStart(r, v);
  RipTransparencyMemo& memo = const_cast<RENDER*>(r)->transparencyMemo;
  if (!fillSet && memo.stack == v->extGStates && memo.top == v->extGTop && memo.start == start) {
    *t = memo.result;
    return;
  }
  for (int i = v->extGTop; i >= start; i--) {
    const IPDict* d = v->extGStates[i];
    if (!d) continue;
    float value;
    if (!fillSet && ripDictNumber(d, "ca", &value)) {
      t->fillAlpha = unit(value);
      fillSet = true;
    }
    if (!strokeSet && ripDictNumber(d, "CA", &value)) {
      t->strokeAlpha = unit(value);
      strokeSet = true;
    }
    if (!blendSet) {
      IPDictEntry* bm = ipDictFindEntry(d, ipNameFromStr("BM"));
      const IPObj* name = bm ? &bm->value : nullptr;
      if (name && name->type == IP_ARRAY) name = ipArrayGet(name->u.array, 0);
      if (name && name->type == IP_NAME) {
        t->blend = ipBlendModeFromName(ipNameGetStr(name->u.name));
        blendSet = true;
      }
    }
    if (!maskSet) {
      IPDictEntry* sm = ipDictFindEntry(d, ipNameFromStr("SMask"));
      if (sm) {
        maskSet = true;
        IPObj* dict = ipDictGet(d, "SMask", IP_DICT);
        kvoClearError();
        t->softMask = dict ? dict->u.dict : nullptr;  // /None and anything else: no mask
      }
    }
  }
  if (!fillSet) memo = {v->extGStates, v->extGTop, start, *t};
}

int ripDrawTransparent(RENDER* r, IPVis* v, int (*draw)(RENDER*, IPVis*, void*), void* user) {
  RipTransparency t;
  ripReadTransparency(r, v, &t);
  return ripDrawWithTransparency(r, v, t, draw, user);
}

int ripDrawWithTransparency(RENDER* r, IPVis* v, RipTransparency t, int (*draw)(RENDER*, IPVis*, void*), void* user) {
  for (IPDict* applied : r->softMasks)
    if (applied == t.softMask) t.softMask = nullptr;
  float outer = r->opacity;
  bool group = v->type == IP_VIS_GROUP;
  bool clipOnly = v->type == IP_VIS_PATH && ipPathGetPaintKind(v) >= IP_PATH_CLIP &&
                  ipPathGetPaintKind(v) <= IP_PATH_CLIP_EOFILL;
  if (group && v->groupKind != IP_GROUP_FORM) return draw(r, v, user);
  if (clipOnly) return draw(r, v, user);
  if (!group && t.fillAlpha < 0.0005f && t.strokeAlpha < 0.0005f) return 0;
  if (group && t.fillAlpha < 0.0005f) return 0;
  bool filledAndStroked = v->type == IP_VIS_PATH && ipPathIsStroked(v, 1) && ipPathIsFilled(v);
  bool needLayer = t.softMask || (group && (t.fillAlpha < 0.9995f || t.blend)) ||
                   (filledAndStroked && t.fillAlpha < 0.9995f && std::fabs(t.fillAlpha - t.strokeAlpha) < 0.0005f);
  if (!needLayer) return group ? draw(r, v, user) : drawDirect(r, v, t, outer, draw, user);
  // The 1-bit device and deeply nested buffers draw without a buffer.
  if (devCode(r) == RIP_DEVICE_BIT || r->layerDepth >= kMaxLayers) {
    if (group) {
      // Without a buffer the group's opacity reaches its objects one by one.
      float opacity = r->opacity;
      uint8_t blend = r->blendMode;
      r->opacity = outer * t.fillAlpha;
      IPDict** base = r->gsBase;
      int baseTop = r->gsBaseTop;
      r->gsBase = v->extGStates;
      r->gsBaseTop = v->extGTop;
      int rc = draw(r, v, user);
      r->gsBase = base;
      r->gsBaseTop = baseTop;
      r->opacity = opacity;
      r->blendMode = blend;
      return rc;
    }
    return drawDirect(r, v, t, outer, draw, user);
  }
  int x0, x1, row0, row1;
  if (!layerBox(r, v, &x0, &x1, &row0, &row1)) return 0;
  uint8_t* mask = nullptr;
  if (t.softMask && r->softMasks.size() < kMaxSoftMasks) {
    int failed = 0;
    mask = buildSoftMask(r, v, t.softMask, &failed);
    if (failed) return failed;
  }
  auto* colour = static_cast<uint8_t*>(kvoMalloc(static_cast<size_t>(r->bandBytes), "Transparency bitmap"));
  auto* shape = static_cast<uint8_t*>(kvoCalloc(static_cast<size_t>(r->clipMapBytes), "transparency shape"));
  if (!colour || !shape) {
    free(colour);
    free(shape);
    free(mask);
    return 4;
  }
  // Only the buffer's rectangle is composited; its rows start white.
  for (int row = row0; row < row1; row++)
    memset(colour + static_cast<size_t>(row) * static_cast<size_t>(r->rowBytes), devCode(r) == RIP_DEVICE_CMYK ? 0 : 255,
           static_cast<size_t>(r->rowBytes));
  PlaneSave saved = savePlane(r);
  float layerAlpha = 1;
  r->bandBuffer = colour;
  r->layerShape = shape;
  r->blendMode = 0;
  r->layerDepth++;
  if (t.softMask) r->softMasks.push_back(t.softMask);
  int rc;
  if (group) {
    // The group's content composes inside the buffer at full strength; its own opacity,
    // blend mode and mask apply once, when the buffer is composited.
    layerAlpha = outer * t.fillAlpha;
    r->opacity = r->strokeOpacity = 1;
    r->gsBase = v->extGStates;
    r->gsBaseTop = v->extGTop;
    rc = draw(r, v, user);
  } else if (!t.softMask) {
    layerAlpha = outer * t.fillAlpha;
    r->opacity = r->strokeOpacity = 1;
    rc = draw(r, v, user);
  } else {
    r->opacity = outer * t.fillAlpha;
    r->strokeOpacity = outer * t.strokeAlpha;
    // A white path under an isolated luminosity mask is drawn a shade off white, so that it
    // stands apart from the buffer's white start; its colours are put back afterwards.
    IPColour fill, stroke;
    bool softened = v->type == IP_VIS_PATH && isolatedLuminosityMask(t.softMask) &&
                    ipPathSoftenWhite(r->page, v, &fill, &stroke);
    rc = draw(r, v, user);
    if (softened) ipPathRestoreColours(v, &fill, &stroke);
  }
  if (t.softMask) r->softMasks.pop_back();
  r->layerDepth--;
  restorePlane(r, saved);
  if (rc != 4) {
    int n = devCode(r) == RIP_DEVICE_RGB ? 3 : (devCode(r) == RIP_DEVICE_BGRA || devCode(r) == RIP_DEVICE_RGBA ||
                                                        devCode(r) == RIP_DEVICE_CMYK
                                                    ? 4
                                                    : 1);
    uint8_t blend = r->blendMode;
    r->blendMode = t.blend;
    unsigned scale = static_cast<unsigned>(unit(layerAlpha) * 255 + 0.5f);
    for (int row = row0; row < row1; row++) {
      size_t line = static_cast<size_t>(row) * static_cast<size_t>(r->clipMapWidth);
      uint8_t* dst = r->bandBuffer + static_cast<size_t>(row) * static_cast<size_t>(r->rowBytes);
      const uint8_t* src = colour + static_cast<size_t>(row) * static_cast<size_t>(r->rowBytes);
      for (int x = x0; x < x1; x++) {
        size_t at = line + static_cast<size_t>(x);
        unsigned a = shape[at];
        if (!a) continue;
        if (mask) a = a * mask[at] / 255;
        a = a * scale / 255;
        if (!a) continue;
        size_t off = static_cast<size_t>(x) * static_cast<size_t>(n);
        ripComposeBytes(r, dst + off, at, src + off, n, a);
      }
    }
    r->blendMode = blend;
  }
  free(colour);
  free(shape);
  free(mask);
  return rc;
}
