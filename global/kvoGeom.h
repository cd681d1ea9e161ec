// Plane geometry of page space (PDF user units, y growing upwards): the value types KVOPoint
// and KVORect and plain functions on them (measures, union and intersection, overlap and
// containment tests with their tolerances, distances and gaps, list reduction). Every
// function is a pure computation on values passed by pointer: nothing allocates, nothing
// records an error. Arithmetic is single precision unless a comment says otherwise; "within
// 0.0005" means the single-precision difference widened to double is strictly below 0.0005.
// Outputs may be the same record as an input wherever all values are computed before writing.
#pragma once
#include <cstdint>

struct KVOPoint {
  float x;
  float y;
};

// Stored as {top, left, bottom, right}; normalised means top >= bottom and left <= right.
struct KVORect {
  float top;
  float left;
  float bottom;
  float right;
};

// Tolerances of the tests below.
constexpr double KVO_GEOM_EPSILON = 0.0005;        // equal coordinates
constexpr float KVO_RECT_INSIDE_TOL = 0.1f;        // default of kvoRectInside
constexpr double KVO_RECT_VERTICAL_SLACK = 1.0;    // kvoRectInsideVertically
constexpr float KVO_RECT_MARGIN = 5.0f;            // kvoRectWithinMargin

// --- construction and measures ---
void kvoRectZero(KVORect* rect);
// True when top equals bottom or left equals right (exactly).
bool kvoRectIsEmpty(const KVORect* rect);
void kvoRectNormalise(KVORect* rect);
// (right - left) x (top - bottom), not normalised: a reversed rectangle gives a negative area.
float kvoRectArea(const KVORect* rect);
void kvoRectGetCentre(KVOPoint* out, const KVORect* rect);
void kvoRectTopCentre(KVOPoint* out, const KVORect* rect);
void kvoRectBottomCentre(KVOPoint* out, const KVORect* rect);
void kvoRectLeftCentre(KVOPoint* out, const KVORect* rect);
void kvoRectRightCentre(KVOPoint* out, const KVORect* rect);
// Moves left and right out by dx, top and bottom out by dy; negative amounts shrink.
void kvoRectInflate(KVORect* rect, float dx, float dy);
// Grows the rectangle about its centre by the factor in both directions.
void kvoRectScale(KVORect* rect, float factor);
// Extends the rectangle so that it holds the point (point first).
void kvoRectIncludePoint(const KVOPoint* point, KVORect* rect);
// Mirrors the rectangle about the vertical line x = width / 2; callers pass the width of the
// page's QuadSpace.
void kvoRectMirrorX(float width, KVORect* rect);

// --- union and intersection ---
void kvoRectUnionRaw(KVORect* out, const KVORect* a, const KVORect* b);
// As kvoRectUnionRaw, but a single-point rectangle (the zero rectangle among them) takes no
// part; when both are single points, out is not written.
void kvoRectUnion(KVORect* out, const KVORect* a, const KVORect* b);
// Strict: rectangles that only touch do not intersect.
bool kvoRectsIntersect(const KVORect* a, const KVORect* b);
// 1 and the common part, or 0 and the zero rectangle.
int kvoRectIntersection(KVORect* out, const KVORect* a, const KVORect* b);

// --- overlap tests ---
bool kvoRectsOverlapV(const KVORect* a, const KVORect* b);     // touching counts
bool kvoRectsOverlapH(const KVORect* a, const KVORect* b);     // touching counts
bool kvoRectsOverlapHOrV(const KVORect* a, const KVORect* b);  // strict in either direction
// 0 when the vertical extents do not overlap (percent untouched); otherwise 1 and the shared
// height as a percentage of the smaller height (0 when that height is nil, at most 100).
int kvoRectVerticalOverlap(const KVORect* a, const KVORect* b, float* percent);
// Whether b lies within a's vertical extent, one edge being allowed 1.0 of slack.
bool kvoRectInsideVertically(const KVORect* a, const KVORect* b);

// --- containment and equality ---
// Edges belong to the rectangle.
bool kvoRectContainsPoint(const KVORect* rect, const KVOPoint* point);
bool kvoPointInRect(const KVORect* rect, const KVOPoint* point);
bool kvoRectContainsPointTol(const KVORect* rect, const KVOPoint* point, float tolerance);
// Whether a lies inside b within the tolerance while the two overlap.
bool kvoRectInsideTol(const KVORect* a, const KVORect* b, float tolerance);
bool kvoRectInside(const KVORect* a, const KVORect* b);  // tolerance 0.1
// All four coordinates within 0.0005.
bool kvoRectEqual(const KVORect* a, const KVORect* b);
// False when any coordinate's magnitude in a exceeds its magnitude in b by more than 5.0.
bool kvoRectWithinMargin(const KVORect* a, const KVORect* b);

// --- points and distances ---
// Root of the single-precision sum of squares, taken in double.
double kvoPointDistance(float x1, float y1, float x2, float y2);
double kvoPointsDistance(const KVOPoint* a, const KVOPoint* b);
double kvoPointDistanceSquared(float x1, float y1, float x2, float y2);
bool kvoPointEqual(const KVOPoint* a, const KVOPoint* b);  // both within 0.0005
bool kvoPointsNear(const KVOPoint* a, const KVOPoint* b, float tolerance);
// Distance of a point from the rectangle: across the band it lies in, or, off a corner, the
// distance to the rectangle's centre.
float kvoRectPointDistance(const KVORect* rect, float x, float y);
// Distance between two rectangles: the band gap where they face each other, limited by the
// distances between facing corners; touching rectangles get the corner distance.
float kvoRectDistance(const KVORect* a, const KVORect* b);
// Gap from a to b and, in *side (may be null), where b lies: 1 left, 2 right, 4 above,
// 8 below, or'ed, plus 16 when the two overlap (the gap is then the overlap's depth).
float kvoRectGap(const KVORect* a, const KVORect* b, uint8_t* side);

// --- lists and debugging ---
// Drops empty rectangles and every rectangle lying inside an earlier one (kvoRectInside),
// moving the rest to the front in order; returns their count (0 for a null array).
int kvoRectSimplify(KVORect* rects, int count);
// "l=%.1f t=%.1f r=%.1f b=%.1f w=%.1f h=%.1f" in a buffer of the calling thread, overwritten
// by its next call.
const char* kvoRectDebugStr(const KVORect* rect);
// Hands kvoRectDebugStr's text to the debug trace.
void kvoRectTrace(const KVORect* rect);
