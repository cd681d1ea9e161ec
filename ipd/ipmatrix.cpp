// Matrix products, inverses and measures, and the point, rectangle and quad helpers built on
// them.
#include "ipd/ipmatrix.h"

#include <cmath>

#include "global/kvoError.h"
#include "ipd/iperror.h"

namespace {
// The difference must be strictly below the tolerance, and a NaN on either side equals nothing.
// The float arguments widen to double before the subtraction.
bool near(double a, double b) { return std::fabs(a - b) < KVO_GEOM_EPSILON; }
}  // namespace

void ipMatrixSetIdentity(IPMatrix* m) {
  if (m) *m = IPMatrix{1, 0, 0, 1, 0, 0};
}

void ipMatrixSetTranslation(IPMatrix* m, float tx, float ty) {
  if (m) *m = IPMatrix{1, 0, 0, 1, tx, ty};
}

void ipMatrixSetOffset(IPMatrix* m, float tx, float ty) {
  if (!m) return;
  m->e = tx;
  m->f = ty;
}

// Each case replaces the whole matrix, so a translation set earlier is lost; call
// ipMatrixSetOffset afterwards to add one. Code 1 sends (1, 0) to (0, 1).
void ipMatrixSetQuarterTurn(IPMatrix* m, int code) {
  if (!m) return;
  switch (code) {
    case 1: *m = IPMatrix{0, 1, -1, 0, 0, 0}; break;
    case 2: *m = IPMatrix{-1, 0, 0, -1, 0, 0}; break;
    case 3: *m = IPMatrix{0, -1, 1, 0, 0, 0}; break;
    default: ipMatrixSetIdentity(m); break;
  }
}

int ipMatrixIsIdentity(const IPMatrix* m) {
  return m && near(m->a, 1) && near(m->b, 0) && near(m->c, 0) && near(m->d, 1) && near(m->e, 0) && near(m->f, 0);
}

int ipMatrixIsZero(const IPMatrix* m) {
  return m && near(m->a, 0) && near(m->b, 0) && near(m->c, 0) && near(m->d, 0) && near(m->e, 0) && near(m->f, 0);
}

int ipMatrixEqual(const IPMatrix* m1, const IPMatrix* m2) {
  // Two null matrices are equal; a null and a real one are not.
  if (!m1 || !m2) return m1 == m2;
  return near(m1->a, m2->a) && near(m1->b, m2->b) && near(m1->c, m2->c) && near(m1->d, m2->d) &&
         near(m1->e, m2->e) && near(m1->f, m2->f);
}

void ipMatrixConcat(IPMatrix* out, const IPMatrix* m1, const IPMatrix* m2) {
  if (!out || !m1 || !m2) return;
  // Both inputs are copied before out is written, because callers such as aboutPoint and
  // ipMatrixGetSkew pass the same matrix as input and output.
  const IPMatrix p = *m1;
  const IPMatrix q = *m2;
  out->a = p.a * q.a + p.b * q.c;
  out->b = p.a * q.b + p.b * q.d;
  out->c = p.c * q.a + p.d * q.c;
  out->d = p.c * q.b + p.d * q.d;
  // The first translation goes through the second matrix, so order matters: a move by (5, 0)
  // followed by a doubling gives e = 10, while the doubling followed by the move gives e = 5.
  out->e = p.e * q.a + p.f * q.c + q.e;
  out->f = p.e * q.b + p.f * q.d + q.f;
}

int calcInverseMatrix(IPMatrix* out, const IPMatrix* m) {
  if (!out || !m) return 0;
  // Local copies let out be the same matrix as m, and as doubles they keep the products below from
  // being rounded to float.
  const double a = m->a, b = m->b, c = m->c, d = m->d, e = m->e, f = m->f;
  const double det = a * d - b * c;
  // The limit applies to the area factor, not to a length: a uniform scale of 0.001 has
  // determinant 1e-6 and passes, while 0.0001 has 1e-8 and is refused.
  if (std::fabs(det) < IP_MATRIX_MIN_DET) {
    IP_ERR(KVO_ERR_RANGE, "non-invertible matrix");
    return KVO_ERR_RANGE;
  }
  out->a = static_cast<float>(d / det);
  out->b = static_cast<float>(-b / det);
  out->c = static_cast<float>(-c / det);
  out->d = static_cast<float>(a / det);
  out->e = static_cast<float>((c * f - d * e) / det);
  out->f = static_cast<float>((b * e - a * f) / det);
  return 0;
}

void ipMatrixTransformPoint(float* outX, float* outY, float x, const IPMatrix* m, float y) {
  if (!m) return;
  const float nx = m->a * x + m->c * y + m->e;
  const float ny = m->b * x + m->d * y + m->f;
  if (outX) *outX = nx;
  if (outY) *outY = ny;
}

void ipMatrixTransformKVOPoint(KVOPoint* out, const IPMatrix* m, const KVOPoint* point) {
  if (!out || !point) return;
  ipMatrixTransformPoint(&out->x, &out->y, point->x, m, point->y);
}

void ipMatrixTransformRect(KVORect* out, const IPMatrix* m, const KVORect* rect) {
  if (!out || !m || !rect) return;
  const KVORect r = *rect;
  ipMatrixTransformPoint(&out->right, &out->top, r.right, m, r.top);
  ipMatrixTransformPoint(&out->left, &out->bottom, r.left, m, r.bottom);
}

void ipMatrixTransformQuad(KVOQuad* out, const IPMatrix* m, const KVOQuad* quad) {
  if (!out || !m || !quad) return;
  for (int i = 0; i < 4; i++) ipMatrixTransformKVOPoint(&out->p[i], m, &quad->p[i]);
}

void ipMatrixGetScale(const IPMatrix* m, float* sx, float* sy) {
  if (!m) return;
  if (sx) *sx = static_cast<float>(std::hypot(static_cast<double>(m->a), static_cast<double>(m->b)));
  if (sy) *sy = static_cast<float>(std::hypot(static_cast<double>(m->c), static_cast<double>(m->d)));
}

// The sign comes from either component of an axis image, so turns count as well as mirrors: a half
// turn gives -1 and -1, and quarter-turn code 1, {0, 1, -1, 0}, gives 1 and -1.
void ipMatrixGetSignedScale(float* sx, float* sy, const IPMatrix* m) {
  if (!m) return;
  float x = 0, y = 0;
  ipMatrixGetScale(m, &x, &y);
  if (m->a < 0 || m->b < 0) x = -x;
  if (m->c < 0 || m->d < 0) y = -y;
  if (sx) *sx = x;
  if (sy) *sy = y;
}

double ipMatrixGetAngle(const IPMatrix* m) { return m ? std::atan2(m->b, m->a) : 0.0; }

double ipMatrixGetSkew(const IPMatrix* m) {
  // With b and c both near 0 there is no lean. Leaving here also keeps a plain vertical flip at 0,
  // where the atan2(0, -1) below would give pi.
  if (!m || ipMatrixIsIdentity(m) || (near(m->b, 0) && near(m->c, 0))) return 0.0;
  IPMatrix r = *m;
  // The translation has to go, because ipMatrixTransformPoint would add it to the image of the y
  // vector and change the measured angle.
  r.e = r.f = 0;
  const double angle = ipMatrixGetAngle(&r);
  if (!near(angle, 0)) {
    double s, c;
    kvoSinCos(-angle, &s, &c);
    // The sine is already that of the negated angle, so this is an ordinary rotation matrix that
    // turns the x axis image back onto the x axis.
    IPMatrix back{static_cast<float>(c), static_cast<float>(s), static_cast<float>(-s), static_cast<float>(c), 0, 0};
    ipMatrixConcat(&r, &r, &back);
  }
  float x = 0, y = 0;
  ipMatrixTransformPoint(&x, &y, 0, &r, 1);
  // The arguments are x then y, so the angle is measured from the y axis: {1, 0, 1, 1, 0, 0} maps
  // (0, 1) to (1, 1) and gives pi/4, about 0.785.
  return std::atan2(x, y);
}

// The limit is 1 radian, about 57.3 degrees.
int ipMatrixIsStronglySkewed(const IPMatrix* m) { return ipMatrixGetSkew(m) > 1.0; }

namespace {
// Moves the centre to the origin, applies middle, and moves it back, so the centre stays fixed. A
// 90 degree turn about (10, 0) ends with e = 10 and f = -10, which maps (10, 0) to itself.
void aboutPoint(IPMatrix* out, const KVOPoint* centre, const IPMatrix& middle) {
  IPMatrix to, back;
  ipMatrixSetTranslation(&to, -centre->x, -centre->y);
  ipMatrixSetTranslation(&back, centre->x, centre->y);
  ipMatrixConcat(out, &to, &middle);
  ipMatrixConcat(out, out, &back);
}
}  // namespace

void ipMatrixMakeRotationAboutPoint(IPMatrix* out, const KVOPoint* centre, double radians) {
  if (!out || !centre) return;
  double sd, cd;
  kvoSinCos(radians, &sd, &cd);
  const float c = static_cast<float>(cd), s = static_cast<float>(sd);
  aboutPoint(out, centre, IPMatrix{c, s, -s, c, 0, 0});
}

void ipMatrixMakeSkewAboutPoint(IPMatrix* out, const KVOPoint* centre, double radians) {
  if (!out || !centre) return;
  // Points move sideways by tan(radians) times their height above the centre: at 45 degrees, a
  // point 10 above it moves 10 to the right.
  aboutPoint(out, centre, IPMatrix{1, 0, static_cast<float>(std::tan(radians)), 1, 0, 0});
}

// Changes only a and d. When b and c are 0, this equals applying the scale before m, since the
// translation is not scaled.
void ipMatrixScaleAxes(IPMatrix* m, float sx, float sy) {
  if (!m) return;
  m->a *= sx;
  m->d *= sy;
}

namespace {
IPMatrix rotationAbout(float cx, float cy, double degrees) {
  IPMatrix r;
  const KVOPoint centre{cx, cy};
  ipMatrixMakeRotationAboutPoint(&r, &centre, kvoDegToRad(degrees));
  return r;
}
}  // namespace

void ipPointRotateAboutPoint(KVOPoint* point, float cx, float cy, double degrees) {
  if (!point) return;
  const IPMatrix r = rotationAbout(cx, cy, degrees);
  ipMatrixTransformKVOPoint(point, &r, point);
}

// points must hold at least two elements.
void ipPointPairRotateAboutPoint(double degrees, KVOPoint* points, float cx, float cy) {
  if (!points) return;
  ipPointRotateAboutPoint(&points[0], cx, cy, degrees);
  ipPointRotateAboutPoint(&points[1], cx, cy, degrees);
}

void ipQuadRotateAboutPoint(KVOQuad* quad, double degrees, float cx, float cy) {
  if (!quad || near(degrees, 0)) return;
  for (auto& p : quad->p) ipPointRotateAboutPoint(&p, cx, cy, degrees);
}

void ipRectRotateAboutPoint(KVORect* rect, float cx, float cy, double degrees) {
  if (!rect) return;
  const IPMatrix r = rotationAbout(cx, cy, degrees);
  // Only two opposite corners are turned, so sides can swap: left 0, bottom 0, right 10, top 20
  // turned 90 degrees about the origin gets right -20 and top 10, and ipRectGetWidth then gives
  // -20.
  ipMatrixTransformRect(rect, &r, rect);
}

void ipQuadGetBBox(KVORect* rect, const KVOQuad* quad) {
  if (!rect || !quad) return;
  // Starting from the first corner rather than from zeros keeps the box from stretching to the
  // origin.
  KVORect r{quad->p[0].y, quad->p[0].x, quad->p[0].y, quad->p[0].x};
  for (int i = 1; i < 4; i++) {
    const KVOPoint& p = quad->p[i];
    if (p.y > r.top) r.top = p.y;
    if (p.y < r.bottom) r.bottom = p.y;
    if (p.x < r.left) r.left = p.x;
    if (p.x > r.right) r.right = p.x;
  }
  *rect = r;
}

void ipQuadScale(KVOQuad* quad, float sx, float sy) {
  if (!quad) return;
  for (auto& p : quad->p) {
    p.x *= sx;
    p.y *= sy;
  }
}

void ipQuadTranslate(KVOQuad* quad, const KVOPoint* vector) {
  if (!quad || !vector) return;
  for (auto& p : quad->p) {
    p.x += vector->x;
    p.y += vector->y;
  }
}

void ipRectTranslate(KVORect* rect, const KVOPoint* vector) {
  if (!rect || !vector) return;
  rect->left += vector->x;
  rect->right += vector->x;
  rect->top += vector->y;
  rect->bottom += vector->y;
}

// Corners are compared index by index, so the same shape listed from another corner is different.
int ipQuadEqual(const KVOQuad* q1, const KVOQuad* q2) {
  if (!q1 || !q2) return q1 == q2;
  for (int i = 0; i < 4; i++)
    if (!kvoPointEqual(&q1->p[i], &q2->p[i])) return 0;
  return 1;
}

void ipQuadZero(KVOQuad* quad) {
  if (quad) *quad = KVOQuad{};
}

void ipRectZero(KVORect* rect) {
  if (rect) *rect = KVORect{0, 0, 0, 0};
}

int ipRectIsZero(const KVORect* rect) {
  // This comparison is exact, without the tolerance used for matrices.
  return rect && rect->top == 0 && rect->left == 0 && rect->bottom == 0 && rect->right == 0;
}

float ipRectGetWidth(const KVORect* rect) { return rect ? rect->right - rect->left : 0.0f; }

float ipRectGetHeight(const KVORect* rect) { return rect ? rect->top - rect->bottom : 0.0f; }

void ipQuadFromRect(KVOQuad* quad, const KVORect* rect) {
  if (!quad || !rect) return;
  // The corners run around the outline, so neighbouring indexes form edges, as ipQuadCrossLine
  // expects.
  quad->p[0] = {rect->left, rect->bottom};
  quad->p[1] = {rect->left, rect->top};
  quad->p[2] = {rect->right, rect->top};
  quad->p[3] = {rect->right, rect->bottom};
}

int ipSegmentCrossHorizontal(KVOPoint* out, const KVOPoint* p1, float y, const KVOPoint* p2) {
  if (!out || !p1 || !p2) return 0;
  const float lo = p1->y < p2->y ? p1->y : p2->y, hi = p1->y < p2->y ? p2->y : p1->y;
  if (y < lo || y > hi) return 0;
  // The horizontal line is represented by a long segment, so crossings are sought only for x
  // between -1000000 and 1000000.
  const KVOPoint a{-1000000.0f, y}, b{1000000.0f, y};
  return kvoSegmentIntersection(p1, p2, &a, &b, out) ? 1 : 0;
}

int ipQuadCrossLine(KVOPoint* out1, KVOPoint* out2, const KVOQuad* quad, const KVOPoint* centre, double degrees) {
  if (!out1 || !out2 || !quad || !centre) return 0;
  KVOQuad q = *quad;
  ipQuadRotateAboutPoint(&q, -degrees, centre->x, centre->y);
  KVOPoint found[2];
  int n = 0;
  // Stopping at two keeps found[n] inside the array. For corners (0, 0), (0, 4), (10, 4), (10, 0),
  // centre (5, 2) and 0 degrees, edges 0 and 2 give (0, 2) and (10, 2), in that order.
  for (int i = 0; i < 4 && n < 2; i++) {
    if (ipSegmentCrossHorizontal(&found[n], &q.p[i], centre->y, &q.p[(i + 1) % 4])) n++;
  }
  if (n < 2) return 0;
  // The crossings were found in the turned frame and must be rotated back by the same angle about
  // the same centre.
  for (auto& p : found) ipPointRotateAboutPoint(&p, centre->x, centre->y, degrees);
  *out1 = found[0];
  *out2 = found[1];
  return 1;
}
