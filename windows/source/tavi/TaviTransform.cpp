// The transform panel's values and changes (see TaviTransform.h).
#include "windows/source/tavi/TaviTransform.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipselect.h"
#include "ipd/ipvisual.h"

namespace {

// Points in one unit, indexed by unit code minus one, so the order must follow the codes.
constexpr double kPointsPerUnit[] = {72.0, 28.346457, 2.8346457, 1.0, 12.0};

// The range check guards the table index. A code outside 1 to 5 gets factor 1.0, which matches
// taviFormatUnits showing such values as "pts".
double pointsPerUnit(int code) { return code >= 1 && code <= 5 ? kPointsPerUnit[code - 1] : 1.0; }

std::string format(const char* f, double v) {
  char buffer[64];
  snprintf(buffer, sizeof buffer, f, v);
  return buffer;
}

// The turned crop box of the page (the view's page box); false when the page cannot be read.
bool cropBox(IPDoc* doc, int page, const QuadSpace& qs, KVORect* out) {
  IPPage* p = ipDocGetPage(doc, page);
  if (!p) {
    kvoClearError();
    return false;
  }
  ipPageGetCropBox(p, out);
  ipPageRelease(p);
  // Turned the same way as the quad in displayedReference, so that crop.top and the shown point
  // can be subtracted from each other.
  kvoRectRotate(&qs, out);
  return true;
}

// The reference point in the page's displayed orientation: the code's point on the turned
// quad; back in page space in *pagePoint.
KVOPoint displayedReference(const QuadSpace& qs, const KVOQuad& quad, int code, KVOPoint* pagePoint) {
  // A copy is turned, so the caller's quad stays in page space.
  KVOQuad shown = quad;
  kvoQuadRotate(&qs, &shown);
  // A quarter turn moves an upright box's corners round: back in order (top-left second).
  auto same = [](float a, float b) { return std::fabs(a - b) < 0.01f; };
  bool upright = (same(shown.p[0].x, shown.p[1].x) && same(shown.p[1].y, shown.p[2].y)) ||
                 (same(shown.p[0].y, shown.p[1].y) && same(shown.p[1].x, shown.p[2].x));
  // Without the reordering, code 1 would pick whichever corner the page's turn had brought to
  // p[1]. A slanted quad fails the upright test and keeps its own corner order.
  if (qs.rotation != 0 && upright) kvoQuadOrder(&shown);
  KVOPoint p = taviReferencePoint(shown, code);
  *pagePoint = p;
  kvoPointUnrotate(&qs, pagePoint);
  return p;
}

}  // namespace

// Negative values are rounded by magnitude: -2.5 becomes -floor(3.0) = -3, where a plain
// floor(value + 0.5) would give -2.
int taviRoundHalfAway(double value) { return static_cast<int>(value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5)); }

std::string taviFormatUnits(double points, int unitCode) {
  double v = taviPointsToUnits(points, unitCode);
  switch (unitCode) {
    case 1: return format("%.2f in", v);
    case 2: return format("%.2f cm", v);
    case 3: return format("%.2f", v) + " mm";
    case 5: return format("%.2f picas", v);
    default: return format("%.2f pts", v);
  }
}

double taviUnitsToPoints(double value, int unitCode) { return value * pointsPerUnit(unitCode); }

double taviPointsToUnits(double points, int unitCode) { return points / pointsPerUnit(unitCode); }

// strtod stops at the first character that cannot belong to the number, so a shown text such as
// "2.50 in" reads back as 2.5 with its unit suffix ignored.
double taviLeadingNumber(const std::string& text) { return strtod(text.c_str(), nullptr); }

// Relies on the corner order bottom-left, top-left, top-right, bottom-right in p[0] to p[3]. The
// corners are returned directly, the edge middles and the centre are computed.
KVOPoint taviReferencePoint(const KVOQuad& q, int code) {
  KVOPoint p{};
  switch (code) {
    case 1: return q.p[1];
    case 2: kvoQuadTopCentre(&p, &q); return p;
    case 3: return q.p[2];
    case 4: kvoQuadLeftCentre(&p, &q); return p;
    case 6: kvoQuadRightCentre(&p, &q); return p;
    case 7: return q.p[0];
    case 8: kvoQuadBottomCentre(&p, &q); return p;
    case 9: return q.p[3];
    default: kvoQuadGetCentre(&p, &q); return p;
  }
}

bool TaviTransform::Selection(KVOQuad* quad, int* page, int* count) const {
  IPSelect* select = doc_ ? ipDocGetSelect(doc_) : nullptr;
  int32_t n = 0;
  IPVis** objects = select ? ipSelectGetVisArray(select, &n) : nullptr;
  if (!objects) {
    kvoClearError();
    return false;
  }
  // One object: its own quad (turned with it); several: the box around them.
  if (n == 1 && !kvoQuadIsZero(&objects[0]->quad)) {
    *quad = objects[0]->quad;
  } else {
    // Also reached by a single object whose quad is zero; the loop then adds nothing and its own
    // box becomes the quad.
    KVORect box = ipRectNormalised(objects[0]->bbox);
    for (int32_t i = 1; i < n; i++) {
      KVORect b = ipRectNormalised(objects[i]->bbox);
      ipRectAddBox(&box, &b);
    }
    kvoQuadFromRect(quad, &box);
  }
  // The array belongs to this call and is freed here; the objects in it stay in the document.
  free(objects);
  *page = ipSelectGetPage(select);
  *count = n;
  // A negative page counts as no selection, although the outputs have already been written.
  return *page >= 0;
}

TaviTransformView TaviTransform::Read(int referenceCode, int unitCode) const {
  TaviTransformView v;
  int count = 0;
  if (!Selection(&v.quad, &v.page, &count)) return v;
  QuadSpace qs;
  ipDocGetPageQuadSpace(doc_, v.page, &qs);
  KVORect crop;
  if (!cropBox(doc_, v.page, qs, &crop)) return v;
  KVOPoint shown = displayedReference(qs, v.quad, referenceCode, &v.reference);
  float w = 0, h = 0;
  kvoQuadGetSize(&v.quad, &w, &h);
  v.enabled = true;
  v.x = taviFormatUnits(shown.x, unitCode);
  // Page y grows upwards while the panel counts down from the top: with crop.top 792 and shown.y
  // 700 the text is "92.00 pts".
  v.y = taviFormatUnits(crop.top - shown.y, unitCode);
  v.width = taviFormatUnits(w, unitCode);
  v.height = taviFormatUnits(h, unitCode);
  // Scales are relative to the selection as it stands.
  v.hScale = v.vScale = "100%";
  // Several objects share no single angle, so they read as 0; ApplyRotation uses the same
  // convention.
  int degrees = count == 1 ? taviRoundHalfAway(kvoQuadGetAngle(&v.quad)) : 0;
  v.rotation = std::to_string(degrees) + "\xC2\xB0";
  // The remainder keeps its sign: 190 gives 10 and -190 gives -10.
  v.skewDegrees = count == 1 ? taviRoundHalfAway(ipSelectGetSkew(ipDocGetSelect(doc_))) % 180 : 0;
  v.skew = std::to_string(v.skewDegrees) + "\xC2\xB0";
  return v;
}

int taviSkewOfText(const std::string& text) { return taviRoundHalfAway(taviLeadingNumber(text)) % 180; }

int TaviTransform::ApplyPlacement(const std::string& x, const std::string& y, const std::string& width,
                                  const std::string& height, int referenceCode, int unitCode) {
  KVOQuad quad;
  int page = -1, count = 0;
  if (!Selection(&quad, &page, &count)) return 0;
  IPSelect* select = ipDocGetSelect(doc_);
  QuadSpace qs;
  ipDocGetPageQuadSpace(doc_, page, &qs);
  KVORect crop;
  if (!cropBox(doc_, page, qs, &crop)) return -1;
  KVOPoint reference;
  KVOPoint shown = displayedReference(qs, quad, referenceCode, &reference);
  // A box left as it was shown stands for the exact value (the two decimals shown would
  // otherwise move or scale the selection by their rounding).
  auto typedPoints = [unitCode](const std::string& typed, double current) {
    // A width of 100.004 points shows as "100.00 pts"; if that text comes back unchanged, 100.004
    // is used and not 100.
    return typed == taviFormatUnits(current, unitCode) ? current : taviUnitsToPoints(taviLeadingNumber(typed), unitCode);
  };
  KVOPoint typed{static_cast<float>(typedPoints(x, shown.x)),
                 static_cast<float>(crop.top - typedPoints(y, crop.top - shown.y))};
  int steps = 0;
  // Compared in whole points: going from 100.0 to 100.3 makes no step, going from 100.4 to 100.6
  // does.
  if (taviRoundHalfAway(typed.x) != taviRoundHalfAway(shown.x) ||
      taviRoundHalfAway(typed.y) != taviRoundHalfAway(shown.y)) {
    // The typed point is in the displayed orientation and the reference in page space, so it is
    // turned back before the two are subtracted.
    kvoPointUnrotate(&qs, &typed);
    if (ipSelectMove(select, typed.x - reference.x, typed.y - reference.y, page) != 0) return -1;
    steps++;
    // The move has made the quad and reference out of date; both are read again because the
    // scaling below measures and anchors on them.
    if (!Selection(&quad, &page, &count)) return steps;
    displayedReference(qs, quad, referenceCode, &reference);
  }
  float w = 0, h = 0;
  kvoQuadGetSize(&quad, &w, &h);
  double tw = typedPoints(width, w), th = typedPoints(height, h);
  if (taviRoundHalfAway(tw) == taviRoundHalfAway(w) && taviRoundHalfAway(th) == taviRoundHalfAway(h)) return steps;
  // A size of nothing would collapse the objects: that direction keeps its size.
  double sx = tw > 0 && w > 0 ? tw / w : 1.0, sy = th > 0 && h > 0 ? th / h : 1.0;
  // Reached with both factors at 1.0 when, for example, both sizes were typed as 0 or as text
  // without a number.
  if (sx == 1.0 && sy == 1.0) return steps;
  // About the reference point where it now stands, so that a typed position is kept.
  if (ipSelectScale(select, &reference, sx, sy, &reference, page, 1) != 0) return -1;
  return steps + 1;
}

int TaviTransform::ApplyScale(const std::string& percent, bool horizontal, bool proportional) {
  double p = taviLeadingNumber(percent);
  // Text without a number reads as 0 and is ignored like a negative percent; 99.6 rounds to 100
  // and changes nothing either.
  if (p <= 0 || taviRoundHalfAway(p) == 100) return 0;
  int steps = 0;
  // The first pass scales the typed direction, the second the other one. Each counts as its own
  // step, so proportional scaling returns 2.
  for (int pass = 0; pass < (proportional ? 2 : 1); pass++) {
    KVOQuad quad;
    int page = -1, count = 0;
    // Read afresh in each pass, because the first scaling changes the quad that the second anchor
    // is taken from.
    if (!Selection(&quad, &page, &count)) return steps;
    bool across = pass == 0 ? horizontal : !horizontal;
    KVOPoint anchor{};
    if (across) kvoQuadLeftCentre(&anchor, &quad);
    else kvoQuadBottomCentre(&anchor, &quad);
    double f = p / 100.0;
    // Only one factor differs from 1.0: 150 typed into the horizontal box gives 1.5 across and 1.0
    // up.
    if (ipSelectScale(ipDocGetSelect(doc_), &anchor, across ? f : 1.0, across ? 1.0 : f, &anchor, page, 1) != 0)
      return -1;
    steps++;
  }
  return steps;
}

int TaviTransform::ApplyRotation(const std::string& degrees, int referenceCode) {
  KVOQuad quad;
  int page = -1, count = 0;
  if (!Selection(&quad, &page, &count)) return 0;
  // 370 becomes 10 and -370 becomes -10, as the remainder keeps its sign.
  int target = taviRoundHalfAway(taviLeadingNumber(degrees)) % 360;
  double current = count == 1 ? kvoQuadGetAngle(&quad) : 0;
  // The typed angle is absolute for one object: at 30 degrees, typing 45 turns it by 15. For
  // several objects current is 0, so the typed angle is itself the turn.
  double turn = target - current;
  if (taviRoundHalfAway(turn) == 0) return 0;
  QuadSpace qs;
  ipDocGetPageQuadSpace(doc_, page, &qs);
  KVOPoint reference;
  displayedReference(qs, quad, referenceCode, &reference);
  // The turn is passed unrounded, so an object at 44.2 degrees lands on the typed 45 and not on
  // 45.2.
  if (ipSelectRotate(ipDocGetSelect(doc_), &reference, kvoDegToRad(turn), page) != 0) return -1;
  return 1;
}
