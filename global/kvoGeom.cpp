// Points and rectangles of page space (y upwards). Owns no records: every function works on
// values its caller passes by pointer, allocates nothing and records no error. Arithmetic is
// single precision except where a rule widens a difference to double before comparing it or
// before a root is taken; the comments mark those places, since they decide results at the
// edge of a tolerance. The only state is the per-thread text buffer of kvoRectDebugStr.
#include "global/kvoGeom.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Widened difference, as the tolerance rules compare it.
inline double wideDiff(float a, float b) { return std::fabs(static_cast<double>(a - b)); }

// The subtraction is rounded in single precision before widening, and the limit is exclusive.
// Equal infinities fail, because their difference is NaN.
inline bool within(float a, float b) { return wideDiff(a, b) < KVO_GEOM_EPSILON; }

// Exact comparison, and both sizes must vanish: a line with a length is not a point, so
// kvoRectUnion still counts it.
inline bool isPointRect(const KVORect* r) { return r->top == r->bottom && r->left == r->right; }

// The engine's debug trace: writes nothing in this build.
inline void debugTrace(const char* text) { (void)text; }

// Appends "%.1f" of v in the C locale; returns the new end (never past limit).
char* putFixed1(char* p, char* limit, float v) {
  // On too little room to_chars leaves unspecified bytes behind, so p is returned unchanged and
  // the next text or terminator overwrites them.
  auto res = std::to_chars(p, limit, static_cast<double>(v), std::chars_format::fixed, 1);
  return res.ec == std::errc() ? res.ptr : p;
}

char* putText(char* p, char* limit, const char* text) {
  while (*text && p < limit) *p++ = *text++;
  // No terminator is written here; the callers keep one byte beyond limit for it.
  return p;
}

}  // namespace

// --- construction and measures ---

void kvoRectZero(KVORect* rect) { rect->top = rect->left = rect->bottom = rect->right = 0.0f; }

// Exact, without a tolerance: one collapsed axis is enough, while an inverted rectangle does not
// count as empty.
bool kvoRectIsEmpty(const KVORect* rect) { return rect->top == rect->bottom || rect->left == rect->right; }

void kvoRectNormalise(KVORect* rect) {
  // All four edges are worked out before any is stored, since each result needs both old values of
  // its axis. Top 10 and bottom 30 become top 30 and bottom 10.
  float top = std::max(rect->top, rect->bottom), bottom = std::min(rect->top, rect->bottom);
  float left = std::min(rect->left, rect->right), right = std::max(rect->left, rect->right);
  rect->top = top;
  rect->bottom = bottom;
  rect->left = left;
  rect->right = right;
}

// Signed: negative when one axis is inverted, positive again when both are.
float kvoRectArea(const KVORect* rect) { return (rect->right - rect->left) * (rect->top - rect->bottom); }

void kvoRectGetCentre(KVOPoint* out, const KVORect* rect) {
  KVOPoint p = {(rect->left + rect->right) * 0.5f, (rect->top + rect->bottom) * 0.5f};
  *out = p;
}

void kvoRectTopCentre(KVOPoint* out, const KVORect* rect) {
  KVOPoint p = {(rect->left + rect->right) * 0.5f, rect->top};
  *out = p;
}

void kvoRectBottomCentre(KVOPoint* out, const KVORect* rect) {
  KVOPoint p = {(rect->left + rect->right) * 0.5f, rect->bottom};
  *out = p;
}

void kvoRectLeftCentre(KVOPoint* out, const KVORect* rect) {
  KVOPoint p = {rect->left, (rect->top + rect->bottom) * 0.5f};
  *out = p;
}

void kvoRectRightCentre(KVOPoint* out, const KVORect* rect) {
  KVOPoint p = {rect->right, (rect->top + rect->bottom) * 0.5f};
  *out = p;
}

// Each size grows by twice the amount, and negative amounts shrink. Nothing stops the edges
// crossing: left 0 and right 10 with dx -6 become 6 and 4.
void kvoRectInflate(KVORect* rect, float dx, float dy) {
  rect->left -= dx;
  rect->right += dx;
  rect->top += dy;
  rect->bottom -= dy;
}

void kvoRectScale(KVORect* rect, float factor) {
  // Product and difference in single precision, the halving in double, rounded back.
  float w = rect->right - rect->left;
  // Half of the growth goes to each side, so the centre stays put. Width 10 with factor 1.5 gives
  // 5 of growth and gx 2.5: edges 0 and 10 become -2.5 and 12.5.
  float gx = static_cast<float>(static_cast<double>(w * factor - w) * 0.5);
  float h = rect->top - rect->bottom;
  float gy = static_cast<float>(static_cast<double>(h * factor - h) * 0.5);
  rect->left -= gx;
  rect->right += gx;
  rect->top += gy;
  rect->bottom -= gy;
}

// The else branches rely on an ordered rectangle, where a point cannot lie beyond both edges of an
// axis. Start from a rectangle holding a real point: a zeroed one keeps the origin inside the
// result.
void kvoRectIncludePoint(const KVOPoint* point, KVORect* rect) {
  if (point->x > rect->right)
    rect->right = point->x;
  else if (point->x < rect->left)
    rect->left = point->x;
  if (point->y > rect->top)
    rect->top = point->y;
  else if (point->y < rect->bottom)
    rect->bottom = point->y;
}

void kvoRectMirrorX(float width, KVORect* rect) {
  // The edges change roles, which keeps left below right, so both are computed before either is
  // written. With width 100, edges 10 and 30 become 70 and 90.
  float left = width - rect->right, right = width - rect->left;
  rect->left = left;
  rect->right = right;
}

// --- union and intersection ---

void kvoRectUnionRaw(KVORect* out, const KVORect* a, const KVORect* b) {
  // Built in a local, so out may be a or b.
  KVORect r = {std::max(a->top, b->top), std::min(a->left, b->left), std::min(a->bottom, b->bottom),
               std::max(a->right, b->right)};
  *out = r;
}

void kvoRectUnion(KVORect* out, const KVORect* a, const KVORect* b) {
  bool pa = isPointRect(a), pb = isPointRect(b);
  // Point rectangles add nothing, so a zeroed accumulator does not pull the union towards the
  // origin: joined with 10..20 it gives 10..20, not 0..20. With two points out is not written at
  // all, so the caller must have set it beforehand.
  if (pa && pb) return;
  if (pa) {
    *out = *b;
  } else if (pb) {
    *out = *a;
  } else {
    kvoRectUnionRaw(out, a, b);
  }
}

bool kvoRectsIntersect(const KVORect* a, const KVORect* b) {
  // Rectangles that only share an edge do not intersect, unlike in kvoRectsOverlapV and
  // kvoRectsOverlapH, where touching counts.
  if (a->left >= b->right || b->bottom >= a->top || b->left >= a->right || a->bottom >= b->top) return false;
  return true;
}

int kvoRectIntersection(KVORect* out, const KVORect* a, const KVORect* b) {
  if (!kvoRectsIntersect(a, b)) {
    // out is overwritten in this case too, even when it is one of the inputs.
    kvoRectZero(out);
    return 0;
  }
  KVORect r = {std::min(a->top, b->top), std::max(a->left, b->left), std::max(a->bottom, b->bottom),
               std::min(a->right, b->right)};
  *out = r;
  return 1;
}

// --- overlap tests ---

bool kvoRectsOverlapV(const KVORect* a, const KVORect* b) { return !(a->bottom > b->top || b->bottom > a->top); }

bool kvoRectsOverlapH(const KVORect* a, const KVORect* b) { return !(b->left > a->right || a->left > b->right); }

bool kvoRectsOverlapHOrV(const KVORect* a, const KVORect* b) {
  // Sharing one band is enough, so the rectangles may lie far apart along the other axis; touching
  // bands do not count.
  return (a->bottom < b->top && b->bottom < a->top) || (b->left < a->right && a->left < b->right);
}

int kvoRectVerticalOverlap(const KVORect* a, const KVORect* b, float* percent) {
  // On this return *percent keeps its old value.
  if (a->bottom > b->top || b->bottom > a->top) return 0;
  float h = std::min(a->top - a->bottom, b->top - b->bottom);
  float p;
  // A height near zero would blow up the division below; such a pair still returns 1, with 0
  // percent.
  if (within(h, 0.0f)) {
    p = 0.0f;
  } else {
    // The shared height is measured against the smaller of the two: 0..10 and 5..25 share 5 of 10,
    // which gives 50. Rounding can push a full overlap just above 100, hence the cap.
    p = (std::min(a->top, b->top) - std::max(a->bottom, b->bottom)) * (100.0f / h);
    if (p > 100.0f) p = 100.0f;
  }
  if (percent) *percent = p;
  return 1;
}

bool kvoRectInsideVertically(const KVORect* a, const KVORect* b) {
  bool lowIn = b->bottom >= a->bottom;
  bool highIn = a->top >= b->top;
  // The slack forgives one end only. If b sticks out of a at both ends the answer is false,
  // however small the excess.
  if (lowIn && highIn) return true;
  if (highIn) return wideDiff(b->bottom, a->bottom) < KVO_RECT_VERTICAL_SLACK;
  if (lowIn) return wideDiff(b->top, a->top) < KVO_RECT_VERTICAL_SLACK;
  return false;
}

// --- containment and equality ---

bool kvoRectContainsPoint(const KVORect* rect, const KVOPoint* point) {
  return rect->left <= point->x && point->x <= rect->right && rect->bottom <= point->y && point->y <= rect->top;
}

bool kvoPointInRect(const KVORect* rect, const KVOPoint* point) { return kvoRectContainsPoint(rect, point); }

bool kvoRectContainsPointTol(const KVORect* rect, const KVOPoint* point, float tolerance) {
  double tol = tolerance;
  // Only a point outside an edge is measured, and an excess of exactly the tolerance still passes.
  if (point->x < rect->left && static_cast<double>(rect->left - point->x) > tol) return false;
  if (point->x > rect->right && static_cast<double>(point->x - rect->right) > tol) return false;
  if (point->y < rect->bottom && static_cast<double>(rect->bottom - point->y) > tol) return false;
  if (point->y > rect->top && static_cast<double>(point->y - rect->top) > tol) return false;
  return true;
}

bool kvoRectInsideTol(const KVORect* a, const KVORect* b, float tolerance) {
  // The order matters only for readability: every test must pass.
  if (b->left >= a->right) return false;
  // An edge of a may pass b's by exactly the tolerance. The comparisons with the opposite edges
  // are still needed for small rectangles: with tolerance 1, a at 10.2..10.8 exceeds b at 0..10 by
  // only 0.8, yet lies wholly outside it.
  if (a->right - b->right > tolerance) return false;
  if (a->left >= b->right) return false;
  if (b->left - a->left > tolerance) return false;
  if (b->bottom >= a->top) return false;
  if (a->top - b->top > tolerance) return false;
  if (b->bottom - a->bottom > tolerance) return false;
  if (a->bottom >= b->top) return false;
  return true;
}

bool kvoRectInside(const KVORect* a, const KVORect* b) { return kvoRectInsideTol(a, b, KVO_RECT_INSIDE_TOL); }

bool kvoRectEqual(const KVORect* a, const KVORect* b) {
  return within(a->top, b->top) && within(a->left, b->left) && within(a->bottom, b->bottom) &&
         within(a->right, b->right);
}

bool kvoRectWithinMargin(const KVORect* a, const KVORect* b) {
  const float av[4] = {a->top, a->bottom, a->right, a->left};
  const float bv[4] = {b->top, b->bottom, b->right, b->left};
  for (int i = 0; i < 4; i++) {
    // Magnitudes in double, the difference rounded to single: only growth of a counts.
    float d = static_cast<float>(std::fabs(static_cast<double>(av[i])) - std::fabs(static_cast<double>(bv[i])));
    // One-sided, so swapping a and b can change the answer: an edge of a nearer to zero than b's
    // never fails.
    if (d > KVO_RECT_MARGIN) return false;
  }
  return true;
}

// --- points and distances ---

double kvoPointDistanceSquared(float x1, float y1, float x2, float y2) {
  float dx = x1 - x2, dy = y1 - y2;
  // Squares and sum stay in single precision; widening the result later does not bring lost digits
  // back.
  float sum = dx * dx + dy * dy;
  return static_cast<double>(sum);
}

double kvoPointDistance(float x1, float y1, float x2, float y2) {
  return std::sqrt(kvoPointDistanceSquared(x1, y1, x2, y2));
}

double kvoPointsDistance(const KVOPoint* a, const KVOPoint* b) { return kvoPointDistance(a->x, a->y, b->x, b->y); }

bool kvoPointEqual(const KVOPoint* a, const KVOPoint* b) { return within(a->x, b->x) && within(a->y, b->y); }

bool kvoPointsNear(const KVOPoint* a, const KVOPoint* b, float tolerance) {
  // The tolerance spans a square, not a circle: with tolerance 1, points 0.9 apart on both axes
  // are near although their distance is about 1.27.
  return wideDiff(a->x, b->x) < static_cast<double>(tolerance) && wideDiff(a->y, b->y) < static_cast<double>(tolerance);
}

float kvoRectPointDistance(const KVORect* rect, float x, float y) {
  if (rect->bottom <= y && y <= rect->top) {
    if (x < rect->left) return rect->left - x;
    if (x > rect->right) return x - rect->right;
    return 0.0f;
  }
  if (rect->left <= x && x <= rect->right) {
    // y lies outside [bottom, top] here.
    if (y < rect->bottom) return rect->bottom - y;
    return y - rect->top;
  }
  // Off a corner: measured to the centre, not to the nearest corner.
  KVOPoint c;
  // The result jumps at a corner: for a square 0..10, the point (11, 10) gives 1 and (11, 11)
  // gives about 8.49.
  kvoRectGetCentre(&c, rect);
  return static_cast<float>(kvoPointDistance(c.x, c.y, x, y));
}

float kvoRectDistance(const KVORect* a, const KVORect* b) {
  float d = 0.0f;
  if (a->bottom <= b->top && b->bottom <= a->top)
    d = static_cast<float>(std::min(wideDiff(a->left, b->right), wideDiff(b->left, a->right)));
  // When the rectangles share both bands, this vertical figure replaces the horizontal one.
  if (b->left <= a->right && a->left <= b->right)
    d = static_cast<float>(std::min(wideDiff(a->bottom, b->top), wideDiff(b->bottom, a->top)));
  float r = static_cast<float>(kvoPointDistance(a->right, a->top, b->left, b->bottom));
  // A band distance of exactly 0 (touching) counts as none: the corners decide.
  if (d != 0.0f) r = std::min(d, r);
  r = static_cast<float>(std::min(static_cast<double>(r), kvoPointDistance(a->right, a->bottom, b->left, b->top)));
  r = static_cast<float>(std::min(static_cast<double>(r), kvoPointDistance(a->left, a->bottom, b->right, b->top)));
  r = static_cast<float>(std::min(static_cast<double>(r), kvoPointDistance(a->left, a->top, b->right, b->bottom)));
  return r;
}

float kvoRectGap(const KVORect* a, const KVORect* b, uint8_t* side) {
  KVOPoint ca, cb;
  kvoRectGetCentre(&ca, a);
  kvoRectGetCentre(&cb, b);
  KVORect m = *b;
  uint8_t hs, vs;
  // Mirror b about a's centre so that it lies to the lower left; a is symmetric about it.
  if (cb.x > ca.x) {
    hs = 2;
    // Reflection turns x into 2c - x and swaps the edges. With a at 0..10 and b at 15..25, b lands
    // on -15..-5, and the gap is 0 - (-5) = 5.
    float l = 2.0f * ca.x - b->right, r = 2.0f * ca.x - b->left;
    m.left = l;
    m.right = r;
  } else {
    hs = 1;
  }
  if (cb.y > ca.y) {
    vs = 4;
    float t = 2.0f * ca.y - b->bottom, bo = 2.0f * ca.y - b->top;
    m.top = t;
    m.bottom = bo;
  } else {
    vs = 8;
  }
  // The ends are included, so touching counts as overlap and leads to a result of 0.
  bool vOverlap = (a->bottom >= m.bottom && a->bottom <= m.top) || (m.bottom >= a->bottom && m.bottom <= a->top);
  bool hOverlap = (a->left >= m.left && a->left <= m.right) || (m.left >= a->left && m.left <= a->right);
  float result;
  uint8_t s;
  if (vOverlap && hOverlap) {
    // The result here is a depth, the smaller of the two, and is not negative; only bit 16 in side
    // tells it from a gap.
    float dv = m.top - a->bottom, dh = m.right - a->left;
    result = dv < dh ? dv : dh;
    s = static_cast<uint8_t>(hs | vs | 16);
  } else if (vOverlap) {
    result = a->left - m.right;
    s = hs;
  } else if (hOverlap) {
    result = a->bottom - m.top;
    s = vs;
  } else {
    // The nearest corners are a's lower left and the mirrored b's upper right; offsets of 3 and 4
    // give 5.
    double dy = static_cast<double>(a->bottom) - m.top, dx = static_cast<double>(a->left) - m.right;
    result = static_cast<float>(std::sqrt(dy * dy + dx * dx));
    s = static_cast<uint8_t>(hs | vs);
  }
  if (side) *side = s;
  return result;
}

// --- lists and debugging ---

int kvoRectSimplify(KVORect* rects, int count) {
  if (!rects || count <= 0) return 0;
  for (int i = 0; i < count; i++) {
    // Zeroed entries are skipped here and dropped below. Only later entries are tested against
    // each one, so order matters: a large rectangle placed first absorbs the small ones after it,
    // but a small one placed first stays.
    if (kvoRectIsEmpty(&rects[i])) continue;
    KVORect outer = rects[i];
    for (int j = i + 1; j < count; j++)
      if (kvoRectInside(&rects[j], &outer)) kvoRectZero(&rects[j]);
  }
  // Compacts in place and keeps the order; n never passes i, so no entry is overwritten before it
  // is read. Entries from n on are leftovers.
  int n = 0;
  for (int i = 0; i < count; i++)
    if (!kvoRectIsEmpty(&rects[i])) rects[n++] = rects[i];
  // With 32-bit counts the text needs at most 46 characters, so the unchecked to_chars calls fit.
  char msg[64];
  char* p = msg;
  char* limit = msg + sizeof msg - 1;
  p = putText(p, limit, "Simplified ");
  p = std::to_chars(p, limit, count).ptr;
  p = putText(p, limit, " rects down to ");
  p = std::to_chars(p, limit, n).ptr;
  *p = 0;
  debugTrace(msg);
  return n;
}

const char* kvoRectDebugStr(const KVORect* rect) {
  // One buffer per thread, so that threads never write into each other's text.
  static thread_local char buffer[320];  // six fixed-point floats of up to 40 digits
  char* p = buffer;
  char* limit = buffer + sizeof buffer - 1;
  const struct {
    const char* label;
    float value;
  } parts[] = {{"l=", rect->left},
               {" t=", rect->top},
               {" r=", rect->right},
               {" b=", rect->bottom},
               {" w=", rect->right - rect->left},
               {" h=", rect->top - rect->bottom}};
  for (const auto& part : parts) {
    p = putText(p, limit, part.label);
    p = putFixed1(p, limit, part.value);
  }
  *p = 0;
  // The text lasts until the same thread's next call, including one made through kvoRectTrace.
  return buffer;
}

void kvoRectTrace(const KVORect* rect) { debugTrace(kvoRectDebugStr(rect)); }
