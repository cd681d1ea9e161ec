// Quads, angles, line segments and page rotation on top of the point and rectangle module.
// Owns no records and keeps no state: every function changes only the values its caller
// passes. Work "in the quad's own orientation" turns a copy level by minus its angle about
// the origin, does the axis-aligned work there and turns the result back; turns use the
// matrix (cos, sin, -sin, cos) in double precision, rounded back to single, and a quad's
// turn is skipped for angles within 0.0005 of 0 so that level quads come back bit-exact.
// Page rotation maps exactly (only additions and sign changes), so a rotate/unrotate round
// trip gives back the point up to the rounding of W - x and H - y.
#include "global/kvoQuad.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kRadToDeg = 57.29577951308232;
constexpr double kDegToRad = 0.017453292519943295;
constexpr float kMinRise = 0.01f;          // a smaller rise counts as level when angles are measured
constexpr double kLevelAngle = 0.0005;     // angles (and slope differences) counted as zero
constexpr double kVertical = 0.0005;       // run below which a segment is vertical
constexpr float kAlignedAngles = 1.0f;     // angles closer than this are joined as aligned
constexpr float kSegmentTol = 0.1f;        // tolerance of the segment crossing test
constexpr double kSlopeTol = 0.05;         // kvoSlopesEqual

// Turns a point about (cx, cy) by the angle whose sine and cosine are s and c.
void turnPointBy(KVOPoint* pt, double cx, double cy, double s, double c) {
  double dx = pt->x - cx, dy = pt->y - cy;
  pt->x = static_cast<float>(cx + dx * c - dy * s);
  pt->y = static_cast<float>(cy + dx * s + dy * c);
}

// Turns a point by deg degrees (counter-clockwise) about (cx, cy).
void turnPoint(KVOPoint* pt, double cx, double cy, double deg) {
  double s, c;
  kvoSinCos(deg * kDegToRad, &s, &c);
  turnPointBy(pt, cx, cy, s, c);
}

void turnQuad(KVOQuad* q, double cx, double cy, double deg) {
  if (std::fabs(deg) < kLevelAngle) return;
  double s, c;
  kvoSinCos(deg * kDegToRad, &s, &c);
  for (KVOPoint& p : q->p) turnPointBy(&p, cx, cy, s, c);
}

void offsetQuad(KVOQuad* q, float dx, float dy) {
  for (KVOPoint& p : q->p) {
    p.x += dx;
    p.y += dy;
  }
}

// A rise that is not 0 but below 0.01 in magnitude counts as none.
inline float levelRise(float dy) { return (dy != 0.0f && std::fabs(dy) < kMinRise) ? 0.0f : dy; }

// The box of a quad turned level by minus its angle, and that angle.
double levelBox(const KVOQuad* quad, KVORect* box) {
  double angle = kvoQuadGetAngle(quad);
  KVOQuad q = *quad;
  turnQuad(&q, 0.0, 0.0, -angle);
  kvoQuadBBox(box, &q);
  return angle;
}

typedef void (*RectPointFn)(KVOPoint*, const KVORect*);

void quadRectPoint(KVOPoint* out, const KVOQuad* quad, RectPointFn fn) {
  KVORect box;
  double angle = levelBox(quad, &box);
  KVOPoint c;
  fn(&c, &box);
  if (std::fabs(angle) >= kLevelAngle) turnPoint(&c, 0.0, 0.0, angle);
  *out = c;
}

void segmentBox(KVORect* box, const KVOPoint* p1, const KVOPoint* p2) {
  box->top = std::max(p1->y, p2->y);
  box->left = std::min(p1->x, p2->x);
  box->bottom = std::min(p1->y, p2->y);
  box->right = std::max(p1->x, p2->x);
}

// Slope and intercept of a non-vertical segment; a level one (rise below 0.0005) gets slope 0.
void slopeIntercept(const KVOPoint* p1, const KVOPoint* p2, double* m, double* c) {
  if (std::fabs(static_cast<double>(p1->y - p2->y)) < kVertical) {
    *m = 0.0;
    *c = p1->y;
  } else {
    *m = (static_cast<double>(p2->y) - p1->y) / (static_cast<double>(p2->x) - p1->x);
    *c = p1->y - *m * p1->x;
  }
}

// The quarter turns of page rotation codes 1 to 3, without the mirror.
void turnByCode(const QuadSpace* qs, int code, KVOPoint* pt) {
  float w = qs->width, h = qs->height, x = pt->x, y = pt->y;
  switch (code) {
    case 1:
      pt->x = y;
      pt->y = h - x;
      break;
    case 2:
      pt->x = w - x;
      pt->y = h - y;
      break;
    case 3:
      pt->x = w - y;
      pt->y = x;
      break;
    default:
      break;
  }
}

void rectThroughCorners(const QuadSpace* qs, KVORect* rect, void (*fn)(const QuadSpace*, KVOPoint*)) {
  KVOPoint a = {rect->left, rect->top}, b = {rect->right, rect->bottom};
  fn(qs, &a);
  fn(qs, &b);
  rect->top = std::max(a.y, b.y);
  rect->left = std::min(a.x, b.x);
  rect->bottom = std::min(a.y, b.y);
  rect->right = std::max(a.x, b.x);
}

}  // namespace

// --- angles and degrees ---

double kvoRadToDeg(double radians) { return radians * kRadToDeg; }

double kvoDegToRad(double degrees) { return degrees * kDegToRad; }

void kvoSinCos(double radians, double* sine, double* cosine) {
  if (radians == 0.0) {
    // A level turn, the one asked most: the table's answer for no quarter, at once.
    *sine = 0.0;
    *cosine = 1.0;
    return;
  }
  const double quarters = radians / (M_PI / 2);
  const double whole = std::nearbyint(quarters);
  if (std::fabs(quarters - whole) < 1e-9 && std::fabs(whole) < 1e15) {
    static const double sines[4] = {0, 1, 0, -1};
    const int k = static_cast<int>(std::fmod(whole, 4.0) + 4) % 4;
    *sine = sines[k];
    *cosine = sines[(k + 1) % 4];
    return;
  }
  *sine = std::sin(radians);
  *cosine = std::cos(radians);
}

double kvoPointAngle(const KVOPoint* a, const KVOPoint* b) {
  float dy = b->y - a->y, dx = b->x - a->x;
  return std::atan2(static_cast<double>(dy), static_cast<double>(dx));
}

float kvoPointAngleF(const KVOPoint* a, const KVOPoint* b) { return static_cast<float>(kvoPointAngle(a, b)); }

double kvoPointAngleDeg(const KVOPoint* a, const KVOPoint* b) {
  float dy = levelRise(b->y - a->y), dx = b->x - a->x;
  double angle = kvoRadToDeg(std::atan2(static_cast<double>(dy), static_cast<double>(dx)));
  if (angle < -179.0) angle += 360.0;
  return angle;
}

double kvoQuadGetAngle(const KVOQuad* quad) {
  if (!quad) return 0.0;
  float dy = levelRise(quad->p[3].y - quad->p[0].y);
  float dx = quad->p[3].x - quad->p[0].x;
  // Level text, nearly every quad asked: the arc tangent's own answer (a zero of dy's sign).
  if (dy == 0.0f && dx > 0.0f) return std::signbit(dy) ? -0.0 : 0.0;
  if (dx == 0.0f && dy == 0.0f) {
    // Collapsed baseline: the left edge's direction, turned back a quarter.
    float ly = quad->p[0].y - quad->p[1].y, lx = quad->p[0].x - quad->p[1].x;
    return kvoRadToDeg(std::atan2(static_cast<double>(ly), static_cast<double>(lx))) + 90.0;
  }
  double angle = kvoRadToDeg(std::atan2(static_cast<double>(dy), static_cast<double>(dx)));
  if (angle < -179.0) angle += 360.0;
  return angle;
}

double kvoQuadAngle(const KVOQuad* quad) { return kvoQuadGetAngle(quad); }

// --- construction and measures ---

void kvoQuadFromRect(KVOQuad* out, const KVORect* rect) {
  KVOQuad q = {{{rect->left, rect->bottom}, {rect->left, rect->top}, {rect->right, rect->top}, {rect->right, rect->bottom}}};
  *out = q;
}

void kvoQuadBBox(KVORect* out, const KVOQuad* quad) {
  KVORect r = {quad->p[0].y, quad->p[0].x, quad->p[0].y, quad->p[0].x};
  for (int i = 1; i < 4; i++) {
    r.left = std::min(r.left, quad->p[i].x);
    r.right = std::max(r.right, quad->p[i].x);
    r.top = std::max(r.top, quad->p[i].y);
    r.bottom = std::min(r.bottom, quad->p[i].y);
  }
  kvoRectNormalise(&r);
  *out = r;
}

bool kvoQuadIsZero(const KVOQuad* quad) {
  for (const KVOPoint& p : quad->p)
    if (p.x != 0.0f || p.y != 0.0f) return false;
  return true;
}

void kvoQuadOffset(KVOQuad* quad, float dx, float dy) {
  if (quad) offsetQuad(quad, dx, dy);
}

void kvoQuadToBounds(KVOQuad* quad) {
  KVORect box;
  kvoQuadBBox(&box, quad);
  kvoQuadFromRect(quad, &box);
}

void kvoQuadOrder(KVOQuad* quad) {
  KVOPoint* p = quad->p;
  if (p[1].x > p[2].x) {
    std::swap(p[1].x, p[2].x);
    std::swap(p[0].x, p[3].x);
  }
  if (p[0].y > p[1].y) {
    std::swap(p[0].y, p[1].y);
    std::swap(p[3].y, p[2].y);
  }
}

void kvoQuadUnionAligned(KVOQuad* out, const KVOQuad* a, const KVOQuad* b) {
  KVOQuad q;
  q.p[0].x = std::min(a->p[0].x, b->p[0].x);
  q.p[1].x = std::min(a->p[1].x, b->p[1].x);
  q.p[2].x = std::max(a->p[2].x, b->p[2].x);
  q.p[3].x = std::max(a->p[3].x, b->p[3].x);
  q.p[1].y = std::max(a->p[1].y, b->p[1].y);
  q.p[2].y = std::max(a->p[2].y, b->p[2].y);
  q.p[0].y = std::min(a->p[0].y, b->p[0].y);
  q.p[3].y = std::min(a->p[3].y, b->p[3].y);
  *out = q;
}

void kvoQuadGetSize(const KVOQuad* quad, float* width, float* height) {
  KVOQuad q = *quad;
  turnQuad(&q, 0.0, 0.0, -kvoQuadGetAngle(quad));
  if (width) *width = std::fabs(q.p[3].x - q.p[0].x);
  if (height) *height = std::fabs(q.p[1].y - q.p[0].y);
}

void kvoQuadEdgeLengths(float* width, float* height, const KVOQuad* quad) {
  const KVOPoint* p = quad->p;
  if (width) *width = static_cast<float>(kvoPointsDistance(&p[1], &p[2]));
  if (height) *height = static_cast<float>(kvoPointsDistance(&p[1], &p[0]));
}

void kvoQuadGetCentre(KVOPoint* out, const KVOQuad* quad) { quadRectPoint(out, quad, kvoRectGetCentre); }
void kvoQuadTopCentre(KVOPoint* out, const KVOQuad* quad) { quadRectPoint(out, quad, kvoRectTopCentre); }
void kvoQuadBottomCentre(KVOPoint* out, const KVOQuad* quad) { quadRectPoint(out, quad, kvoRectBottomCentre); }
void kvoQuadLeftCentre(KVOPoint* out, const KVOQuad* quad) { quadRectPoint(out, quad, kvoRectLeftCentre); }
void kvoQuadRightCentre(KVOPoint* out, const KVOQuad* quad) { quadRectPoint(out, quad, kvoRectRightCentre); }

// --- changes in the quad's own orientation ---

void kvoQuadScale(KVOQuad* quad, float sx, float sy) {
  double angle = kvoQuadGetAngle(quad);
  turnQuad(quad, 0.0, 0.0, -angle);
  KVOPoint* p = quad->p;
  if (p[1].y >= p[0].y) {
    float h = p[1].y - p[0].y, g = (h * sy - h) * 0.5f;
    p[1].y += g;
    p[2].y += g;
    p[0].y -= g;
    p[3].y -= g;
  } else {
    float h = p[0].y - p[1].y, g = (h * sy - h) * 0.5f;
    p[1].y -= g;
    p[2].y -= g;
    p[0].y += g;
    p[3].y += g;
  }
  if (p[3].x >= p[0].x) {
    float w = p[2].x - p[1].x, g = (w * sx - w) * 0.5f;
    p[0].x -= g;
    p[1].x -= g;
    p[2].x += g;
    p[3].x += g;
  } else {
    float w = p[1].x - p[2].x, g = (w * sx - w) * 0.5f;
    p[0].x += g;
    p[1].x += g;
    p[2].x -= g;
    p[3].x -= g;
  }
  turnQuad(quad, 0.0, 0.0, angle);
}

void kvoQuadGrow(KVOQuad* quad, float dx, float dy) {
  double angle = kvoQuadGetAngle(quad);
  turnQuad(quad, 0.0, 0.0, -angle);
  KVOPoint* p = quad->p;
  float sx = p[3].x >= p[0].x ? dx : -dx;
  float sy = p[1].y >= p[0].y ? dy : -dy;
  p[0].x -= sx;
  p[1].x -= sx;
  p[2].x += sx;
  p[3].x += sx;
  p[1].y += sy;
  p[2].y += sy;
  p[0].y -= sy;
  p[3].y -= sy;
  turnQuad(quad, 0.0, 0.0, angle);
}

void kvoQuadFromLine(KVOQuad* out, const KVOPoint* start, float width, const KVOPoint* end) {
  float half = width * 0.5f;
  double angle = kvoPointAngleDeg(start, end);
  KVOPoint e = *end;
  turnPoint(&e, start->x, start->y, -angle);
  KVOQuad q = {{{start->x - half, start->y - half},
                {start->x - half, start->y + half},
                {e.x + half, start->y + half},
                {e.x + half, start->y - half}}};
  turnQuad(&q, start->x, start->y, angle);
  *out = q;
}

// --- tests and combinations ---

bool kvoQuadContainsPoint(const KVOQuad* quad, const KVOPoint* point) {
  KVORect box;
  double angle = levelBox(quad, &box);
  KVOPoint pt = *point;
  if (std::fabs(angle) >= kLevelAngle) turnPoint(&pt, 0.0, 0.0, -angle);
  return kvoRectContainsPoint(&box, &pt);
}

bool kvoQuadContainsPointTol(const KVOQuad* quad, const KVOPoint* point, float tolerance) {
  KVORect box;
  double angle = levelBox(quad, &box);
  KVOPoint pt = *point;
  if (std::fabs(angle) >= kLevelAngle) turnPoint(&pt, 0.0, 0.0, -angle);
  return kvoRectContainsPointTol(&box, &pt, tolerance);
}

bool kvoQuadInsideQuad(const KVOQuad* inner, const KVOQuad* outer) {
  if (!inner || !outer) return false;
  static constexpr int order[4] = {1, 2, 0, 3};
  for (int i : order)
    if (!kvoQuadContainsPoint(outer, &inner->p[i])) return false;
  return true;
}

bool kvoQuadsIntersect(const KVOQuad* a, const KVOQuad* b) {
  // Edges: top (p1-p2), right (p2-p3), bottom (p3-p0), left (p0-p1).
  static constexpr int edges[4][2] = {{1, 2}, {2, 3}, {3, 0}, {0, 1}};
  for (const auto& ea : edges)
    for (const auto& eb : edges)
      if (kvoSegmentsIntersect(&a->p[ea[0]], &a->p[ea[1]], &b->p[eb[0]], &b->p[eb[1]])) return true;
  return false;
}

float kvoQuadVerticalOverlap(const KVOQuad* a, const KVOQuad* b) {
  if (!a || !b) return 0.0f;
  double angle = kvoQuadGetAngle(a);
  KVOQuad qa = *a, qb = *b;
  turnQuad(&qa, 0.0, 0.0, -angle);
  turnQuad(&qb, 0.0, 0.0, -angle);
  KVORect ba, bb;
  kvoQuadBBox(&ba, &qa);
  kvoQuadBBox(&bb, &qb);
  float percent = 0.0f;
  if (!kvoRectVerticalOverlap(&ba, &bb, &percent)) return 0.0f;
  return percent;
}

float kvoQuadGap(KVOQuad a, KVOQuad b) {
  double angle = kvoQuadGetAngle(&a);
  turnQuad(&a, 0.0, 0.0, -angle);
  turnQuad(&b, 0.0, 0.0, -angle);
  KVORect ba, bb;
  kvoQuadBBox(&ba, &a);
  kvoQuadBBox(&bb, &b);
  uint8_t side;
  return kvoRectGap(&ba, &bb, &side);
}

namespace {

// A quad whose baseline runs level to the right: its angle is 0 without an arc tangent, and it
// is no zero quad.
inline bool levelRightward(const KVOQuad* q) {
  return levelRise(q->p[3].y - q->p[0].y) == 0.0f && q->p[3].x - q->p[0].x > 0.0f;
}

// kvoQuadOrder and the lowered bottom edge of the level case below, in place.
inline void orderLevel(KVOQuad* q) {
  kvoQuadOrder(q);
  float low = std::min(q->p[0].y, q->p[3].y);
  q->p[0].y = q->p[3].y = low;
}

}  // namespace

int kvoQuadUnion(KVOQuad* out, const KVOQuad* a, const KVOQuad* b) {
  // Two level quads, nearly every pair a line of text joins: the level case at once, the same
  // steps as below without the angle and zero tests.
  if (levelRightward(a) && levelRightward(b)) {
    KVOQuad ca = *a, cb = *b;
    orderLevel(&ca);
    orderLevel(&cb);
    kvoQuadUnionAligned(out, &ca, &cb);
    return 1;
  }
  double angA = kvoQuadGetAngle(a), angB = kvoQuadGetAngle(b);
  KVOQuad ca = *a, cb = *b;
  if (kvoQuadIsZero(&ca)) {
    *out = cb;
    return 1;
  }
  if (kvoQuadIsZero(&cb)) {
    *out = ca;
    return 1;
  }
  if (std::fabs(angA) < kLevelAngle && std::fabs(angB) < kLevelAngle) {
    orderLevel(&ca);
    orderLevel(&cb);
    kvoQuadUnionAligned(out, &ca, &cb);
    return 1;
  }
  if (std::fabs(static_cast<float>(angA - angB)) < kAlignedAngles) {
    turnQuad(&ca, 0.0, 0.0, -angA);
    turnQuad(&cb, 0.0, 0.0, -angB);
    kvoQuadOrder(&ca);
    kvoQuadOrder(&cb);
    KVOQuad q;
    kvoQuadUnionAligned(&q, &ca, &cb);
    turnQuad(&q, 0.0, 0.0, angA);
    *out = q;
    return 1;
  }
  KVORect ra, rb;
  kvoQuadBBox(&ra, &ca);
  kvoQuadBBox(&rb, &cb);
  kvoQuadFromRect(&ca, &ra);
  kvoQuadFromRect(&cb, &rb);
  kvoQuadUnionAligned(out, &ca, &cb);
  return 0;
}

int kvoQuadJoin(KVOQuad* out, const KVOQuad* a, const KVOQuad* b) { return kvoQuadUnion(out, a, b); }

// --- line segments ---

int kvoSegmentIntersection(const KVOPoint* a1, const KVOPoint* a2, const KVOPoint* b1, const KVOPoint* b2,
                           KVOPoint* out) {
  bool aVertical = std::fabs(static_cast<double>(a1->x - a2->x)) < kVertical;
  bool bVertical = std::fabs(static_cast<double>(b1->x - b2->x)) < kVertical;
  if (aVertical && bVertical) return 0;
  double x, y;
  if (!aVertical && !bVertical) {
    double mA, cA, mB, cB;
    slopeIntercept(a1, a2, &mA, &cA);
    slopeIntercept(b1, b2, &mB, &cB);
    // (Nearly) parallel lines: no division by the tiny difference; the box tests decide.
    x = std::fabs(mA - mB) < kLevelAngle ? cB - cA : (cB - cA) / (mA - mB);
    y = mA * x + cA;
  } else if (aVertical) {
    double mB = (static_cast<double>(b2->y) - b1->y) / (static_cast<double>(b2->x) - b1->x);
    double cB = b1->y - mB * b1->x;
    x = a1->x;
    y = mB * x + cB;
  } else {
    double mA = (static_cast<double>(a2->y) - a1->y) / (static_cast<double>(a2->x) - a1->x);
    double cA = a1->y - mA * a1->x;
    x = b1->x;
    y = mA * x + cA;
  }
  KVOPoint local;
  KVOPoint* pt = out ? out : &local;
  pt->x = static_cast<float>(x);
  pt->y = static_cast<float>(y);
  KVORect boxA, boxB;
  segmentBox(&boxA, a1, a2);
  segmentBox(&boxB, b1, b2);
  return kvoRectContainsPointTol(&boxA, pt, kSegmentTol) && kvoRectContainsPointTol(&boxB, pt, kSegmentTol) ? 1 : 0;
}

int kvoSegmentsIntersect(const KVOPoint* a1, const KVOPoint* a2, const KVOPoint* b1, const KVOPoint* b2) {
  return kvoSegmentIntersection(a1, a2, b1, b2, nullptr);
}

bool kvoSlopesEqual(float rise1, float run1, float rise2, float run2) {
  float s1 = run1 == 0.0f ? rise1 : rise1 / run1;
  float s2 = run2 == 0.0f ? rise2 : rise2 / run2;
  return std::fabs(static_cast<double>(s1 - s2)) < kSlopeTol;
}

// --- page rotation ---

void kvoPointRotate(const QuadSpace* qs, KVOPoint* point) {
  turnByCode(qs, qs->rotation, point);
  if (qs->transform == kvoQuadMirror) point->x = qs->width - point->x;
}

void kvoPointUnrotate(const QuadSpace* qs, KVOPoint* point) {
  if (!qs) return;
  float w = qs->width, h = qs->height, x = point->x, y = point->y;
  switch (qs->rotation) {
    case 1:
      point->x = h - y;
      point->y = x;
      break;
    case 2:
      point->x = w - x;
      point->y = h - y;
      break;
    case 3:
      point->x = y;
      point->y = w - x;
      break;
    default:
      break;
  }
}

void kvoVectorUnrotate(const QuadSpace* qs, KVOPoint* vector) {
  if (!qs) return;
  float x = vector->x, y = vector->y;
  switch (qs->rotation) {
    case 1:
      vector->x = -y;
      vector->y = x;
      break;
    case 2:
      vector->x = -x;
      vector->y = -y;
      break;
    case 3:
      vector->x = y;
      vector->y = -x;
      break;
    default:
      break;
  }
}

void kvoRectRotate(const QuadSpace* qs, KVORect* rect) { rectThroughCorners(qs, rect, kvoPointRotate); }

void kvoRectUnrotate(const QuadSpace* qs, KVORect* rect) { rectThroughCorners(qs, rect, kvoPointUnrotate); }

void kvoQuadRotate(const QuadSpace* qs, KVOQuad* quad) {
  for (KVOPoint& p : quad->p) kvoPointRotate(qs, &p);
}

void kvoQuadUnrotate(const QuadSpace* qs, KVOQuad* quad) {
  for (KVOPoint& p : quad->p) kvoPointUnrotate(qs, &p);
}

void kvoQuadRotate90(const QuadSpace* qs, KVOQuad* quad) {
  for (KVOPoint& p : quad->p) turnByCode(qs, 1, &p);
}

void kvoQuadRotate180(const QuadSpace* qs, KVOQuad* quad) {
  for (KVOPoint& p : quad->p) turnByCode(qs, 2, &p);
}

void kvoQuadRotate270(const QuadSpace* qs, KVOQuad* quad) {
  for (KVOPoint& p : quad->p) turnByCode(qs, 3, &p);
}

void kvoQuadMirror(const QuadSpace* qs, KVOQuad* quad) {
  if (qs->savedTransform) qs->savedTransform(qs, quad);
  for (KVOPoint& p : quad->p) p.x = qs->width - p.x;
}
