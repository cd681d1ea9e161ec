// Axial and radial shadings: paths painted by the sh operator and paths filled with a shading
// pattern take, pixel by pixel, the shading's colour at the parameter of the pixel's centre
// (axial: its projection on the axis; radial: the largest circle of the blend that passes
// through it), with the Extend flags honoured. The colour functions are sampled once per
// shading into a table of device colours over the domain. Other shading types, and tiling
// patterns, paint mid grey. Until the shading objects of the content code are part of the
// tree, every shading paints mid grey.
#include <cmath>

#include "global/kvoError.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"
#include "rip/ripimp.h"

#if __has_include("ipd/ippattern.h")
#include <cstdlib>

#include "ipd/ippattern.h"
#define RIP_HAVE_SHADINGS 1
#endif

namespace {

// Colours sampled over a shading's domain.
constexpr int kShadeSamples = 1024;

}  // namespace

#ifdef RIP_HAVE_SHADINGS
namespace {

bool extendFlag(IPDict* shading, int index) {
  IPObj* e = shading ? ipDictGet(shading, "Extend", IP_ARRAY) : nullptr;
  kvoClearError();
  if (!e || ipArrayGetCount(e->u.array) < 2) return false;
  IPObj* v = ipArrayGet(e->u.array, index);
  return v && v->type == IP_BOOL && v->u.i != 0;
}

// The geometry parameter of a page point, or false when the shading does not paint it.
bool parameterAt(const RipShading& s, double x, double y, double* out) {
  double t;
  if (s.type == 2) {
    double dx = s.x1 - s.x0, dy = s.y1 - s.y0, len = dx * dx + dy * dy;
    if (len <= 0) return false;
    t = ((x - s.x0) * dx + (y - s.y0) * dy) / len;
  } else {
    double cdx = s.x1 - s.x0, cdy = s.y1 - s.y0, dr = s.r1 - s.r0;
    double pdx = x - s.x0, pdy = y - s.y0;
    double a = cdx * cdx + cdy * cdy - dr * dr;
    double b = pdx * cdx + pdy * cdy + s.r0 * dr;
    double c = pdx * pdx + pdy * pdy - s.r0 * s.r0;
    bool found = false;
    if (std::fabs(a) < 1e-9) {
      if (std::fabs(b) < 1e-12) return false;
      t = c / (2 * b);
      found = s.r0 + t * dr >= 0;
    } else {
      double disc = b * b - a * c;
      if (disc < 0) return false;
      double root = std::sqrt(disc);
      double t1 = (b + root) / a, t2 = (b - root) / a;
      double hi = std::fmax(t1, t2), lo = std::fmin(t1, t2);
      // The larger parameter wins when its circle exists and lies in the painted range.
      for (double cand : {hi, lo}) {
        if (s.r0 + cand * dr < 0) continue;
        if ((cand < 0 && !s.extend0) || (cand > 1 && !s.extend1)) continue;
        t = cand;
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  if (t < 0) {
    if (!s.extend0) return false;
    t = 0;
  }
  if (t > 1) {
    if (!s.extend1) return false;
    t = 1;
  }
  *out = t;
  return true;
}

}  // namespace

bool ripShadingPrepare(RENDER* r, const IPColour* fill, RipShading* out) {
  if (!fill || !fill->patternDict || (fill->kind != IP_COLOUR_SHADE && fill->kind != IP_COLOUR_PATTERN)) return false;
  IPT2P* t = ipT2PCreate();
  if (!t) return false;
  IPDict* shading = nullptr;
  int rc;
  if (fill->kind == IP_COLOUR_SHADE) {
    shading = fill->patternDict;
    rc = ipT2PFromShading(r->page, shading, t);
    ipT2PSetMatrix(t, &fill->matrix);
  } else {
    rc = ipT2PFromPattern(r->page, fill->patternDict, &shading, t, fill);
  }
  bool ok = !rc && shading && (t->shadingType == 2 || t->shadingType == 3);
  if (ok) ok = (t->shadingType == 2 ? ipT2PLoadAxial(r->page, shading, t) : ipT2PLoadRadial(r->page, shading, t)) == 0;
  if (ok) {
    out->type = t->shadingType;
    out->x0 = t->start[0];
    out->y0 = t->start[1];
    out->r0 = t->start[2];
    out->x1 = t->end[0];
    out->y1 = t->end[1];
    out->r1 = t->end[2];
    out->extend0 = extendFlag(shading, 0);
    out->extend1 = extendFlag(shading, 1);
    out->table.resize(kShadeSamples);
    IPParseContext* ctx = ipPageGetParseContext(r->page);
    for (int i = 0; i < kShadeSamples; i++) {
      float tv = t->domainStart + (t->domainEnd - t->domainStart) * (static_cast<float>(i) / (kShadeSamples - 1));
      if (ipT2PEvalColour(ctx, t, tv) != 0 || !ripColourToDevice(r, &t->colour, &out->table[static_cast<size_t>(i)]))
        out->table[static_cast<size_t>(i)] = {{128, 128, 128, 255}, 128};
    }
    IPMatrix inverse;
    ok = calcInverseMatrix(&inverse, &r->deviceMatrix) == 0;
    out->toPage = inverse;
  }
  kvoClearError();
  free(t);
  return ok;
}

bool ripShadingColourAt(const RipShading& s, int x, int y, RipDeviceColour* out) {
  double px = x + 0.5, py = y + 0.5;
  double pageX = s.toPage.a * px + s.toPage.c * py + s.toPage.e;
  double pageY = s.toPage.b * px + s.toPage.d * py + s.toPage.f;
  double t;
  if (!parameterAt(s, pageX, pageY, &t)) return false;
  *out = s.table[static_cast<size_t>(t * (kShadeSamples - 1) + 0.5)];
  return true;
}
#else
bool ripShadingPrepare(RENDER*, const IPColour*, RipShading*) { return false; }
bool ripShadingColourAt(const RipShading&, int, int, RipDeviceColour*) { return false; }
#endif
