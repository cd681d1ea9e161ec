// Annotation and widget appearances drawn over the page: each annotation of the page's Annots
// array that is to be seen (not hidden; with the print flag when printing; not no-view on
// screen; links and pop-ups never, text notes only when printing) is drawn from its normal
// appearance stream (the state its AS names when N holds several), placed as PDF places a
// form appearance: its BBox through its Matrix is fitted onto the annotation's Rect, and the
// drawing is clipped to the Rect. Appearances are read once per rendering into display lists
// of the rendering's own arena and walked in every band. Drawing never changes the page or
// the document. Errors of single annotations are not reported.
#include <cmath>
#include <cstring>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"
#include "rip/ripimp.h"

#if __has_include("ipd/ippattern.h")
#include "ipd/ippattern.h"
#define RIP_HAVE_APPEARANCES 1
#endif

namespace {

// Annotation flags.
constexpr int kHidden = 2, kPrint = 4, kNoView = 32;
// Annotations read from one page at most.
constexpr int32_t kMaxAnnots = 10000;

#ifdef RIP_HAVE_APPEARANCES
bool shown(const RENDER* r, IPDict* annot) {
  const char* subtype = ipdm::probeName(annot, "Subtype");
  if (!subtype || !strcmp(subtype, "Link") || !strcmp(subtype, "Popup")) return false;
  if (!strcmp(subtype, "Text") && !r->printing) return false;
  float f = 0;
  ipdm::number(ipdm::probeQuiet(annot, "F"), &f);
  int flags = static_cast<int>(f);
  if (flags & kHidden) return false;
  if (r->printing ? !(flags & kPrint) : (flags & kNoView) != 0) return false;
  return true;
}

// The normal appearance stream: N itself, or the state AS names among N's entries.
IPStream* normalAppearance(IPDict* annot) {
  IPDict* ap = ipdm::probeQuietDict(annot, "AP");
  IPObj* n = ap ? ipdm::probeQuiet(ap, "N") : nullptr;
  if (!n) return nullptr;
  if (n->type == IP_STREAM) return n->u.stream;
  if (n->type != IP_DICT) return nullptr;
  const char* state = ipdm::probeName(annot, "AS");
  IPObj* s = state ? ipdm::probeQuiet(n->u.dict, state) : nullptr;
  return s && s->type == IP_STREAM ? s->u.stream : nullptr;
}

// The matrix that takes the appearance's form space onto the annotation's Rect.
bool placement(IPDict* annot, IPStream* stream, IPMatrix* out, KVORect* rect) {
  IPArray* r = ipdm::probeQuietArray(annot, "Rect");
  if (!r || !ipdm::rectFromArray(r, rect)) return false;
  *rect = ipRectNormalised(*rect);
  IPDict* form = ipStreamGetDict(stream);
  KVORect bbox;
  IPArray* b = ipdm::probeQuietArray(form, "BBox");
  if (!b || !ipdm::rectFromArray(b, &bbox)) return false;
  IPMatrix m{1, 0, 0, 1, 0, 0};
  ripDictMatrix(form, &m);
  // The BBox through the Matrix, and the box it spans.
  double xs[4] = {bbox.left, bbox.right, bbox.left, bbox.right}, ys[4] = {bbox.bottom, bbox.bottom, bbox.top, bbox.top};
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (int i = 0; i < 4; i++) {
    double x = m.a * xs[i] + m.c * ys[i] + m.e, y = m.b * xs[i] + m.d * ys[i] + m.f;
    x0 = std::fmin(x0, x), x1 = std::fmax(x1, x), y0 = std::fmin(y0, y), y1 = std::fmax(y1, y);
  }
  if (!(x1 - x0 > 1e-6) || !(y1 - y0 > 1e-6)) return false;
  double sx = (rect->right - rect->left) / (x1 - x0), sy = (rect->top - rect->bottom) / (y1 - y0);
  IPMatrix fit{static_cast<float>(sx), 0, 0, static_cast<float>(sy), static_cast<float>(rect->left - x0 * sx),
               static_cast<float>(rect->bottom - y0 * sy)};
  ipMatrixConcat(out, &m, &fit);
  return std::isfinite(out->a) && std::isfinite(out->d) && std::isfinite(out->e) && std::isfinite(out->f);
}
#endif

}  // namespace

int ripReadAnnotations(RENDER* r) {
  r->annotsRead = 1;
#ifdef RIP_HAVE_APPEARANCES
  IPArray* annots = ipdm::probeQuietArray(ipPageGetDict(r->page), "Annots");
  int32_t count = annots ? ipArrayGetCount(annots) : 0;
  if (count > kMaxAnnots) count = kMaxAnnots;
  IPMatrix initial = r->page->initialMatrix, inverse{};
  if (initial.a == 0 && initial.b == 0 && initial.c == 0 && initial.d == 0) initial = {1, 0, 0, 1, 0, 0};
  if (calcInverseMatrix(&inverse, &initial) != 0) {
    kvoClearError();
    return 0;
  }
  for (int32_t i = 0; i < count; i++) {
    IPObj* a = ipArrayGet(annots, i);
    kvoClearError();
    if (!a || a->type != IP_DICT || !shown(r, a->u.dict)) continue;
    IPStream* stream = normalAppearance(a->u.dict);
    IPMatrix place{};
    KVORect rect{};
    if (!stream || !placement(a->u.dict, stream, &place, &rect)) {
      kvoClearError();
      continue;
    }
    if (!r->annotArena) {
      r->annotArena = kvoChainCreate(64 * 1024);
      if (!r->annotArena) return 4;
    }
    IPMatrix listMatrix;
    ipMatrixConcat(&listMatrix, &place, &inverse);
    IPVis* list = ipParseStreamToList(r->page, stream, r->annotArena, &listMatrix, nullptr);
    kvoClearError();
    if (list) r->annotLists.push_back({list, rect});
  }
#endif
  return 0;
}

int ripDrawAnnotations(RENDER* r) {
  if (r->skipAnnotations) return 0;
  if (!r->annotsRead) {
    int rc = ripReadAnnotations(r);
    if (rc) return rc;
  }
  for (const RipAnnotList& a : r->annotLists) {
    // Clipped to the annotation's rectangle.
    const IPMatrix& m = r->deviceMatrix;
    RipPolygon clip;
    double xs[4] = {a.rect.left, a.rect.right, a.rect.right, a.rect.left};
    double ys[4] = {a.rect.bottom, a.rect.bottom, a.rect.top, a.rect.top};
    for (int k = 0; k < 4; k++) {
      clip.xy.push_back(m.a * xs[k] + m.c * ys[k] + m.e);
      clip.xy.push_back(m.b * xs[k] + m.d * ys[k] + m.f);
    }
    clip.ends.push_back(4);
    clip.closed.push_back(1);
    ripSaveClip(r);
    int rc = ripApplyClip(r, clip, false);
    if (!rc) rc = kvoProcessDisplayListX(r, a.list, 0);
    ripRestoreClip(r);
    kvoClearError();
    if (rc == 4) return rc;
  }
  return 0;
}
