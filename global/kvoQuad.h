// Quads, angles, line segments and page rotation. A KVOQuad is four corners in its own
// orientation (bottom-left, top-left, top-right, bottom-right: p[0] to p[3] is the baseline,
// p[0] to p[1] the left edge); the all-zero quad stands for no quad. Angles are degrees,
// counter-clockwise positive, and a quad's angle is its baseline's. QuadSpace is a page's
// coordinate space: the rotated page's width and height, the transform a page installs for
// its rotation code (with an optional saved transform under the mirror transform) and the
// code itself. Every function is a pure computation on caller-owned values: nothing
// allocates, nothing records an error.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct KVOQuad {
  KVOPoint p[4];  // bottom-left, top-left, top-right, bottom-right
};

struct QuadSpace;
// A page transform: changes the quad in place from page space into the page's view.
typedef void (*KVOQuadTransform)(const QuadSpace* qs, KVOQuad* quad);

// A page's coordinate space. For rotation codes 1 and 3 width and height are already
// exchanged (the rotated page's). The transform is kvoQuadRotate90/180/270 for codes 1-3 and
// null for 0, or kvoQuadMirror with the page's own transform moved to savedTransform.
struct QuadSpace {
  float width;
  float height;
  KVOQuadTransform transform;
  KVOQuadTransform savedTransform;
  uint8_t rotation;  // 0 to 3 quarter turns
};

// --- angles and degrees ---
double kvoRadToDeg(double radians);
double kvoDegToRad(double degrees);
// Sine and cosine of an angle in radians; whole quarter turns give exact 0, 1 and -1 (no
// rounding residue), so turned coordinates and matrices stay exact.
void kvoSinCos(double radians, double* sine, double* cosine);
// Radians of the direction from a to b (the differences in single precision).
double kvoPointAngle(const KVOPoint* a, const KVOPoint* b);
float kvoPointAngleF(const KVOPoint* a, const KVOPoint* b);
// Degrees from a to b in (-179, 181]; a rise below 0.01 in magnitude counts as none.
double kvoPointAngleDeg(const KVOPoint* a, const KVOPoint* b);
// The baseline's angle in degrees; a collapsed baseline takes the left edge's angle + 90;
// 0 for a null quad.
double kvoQuadGetAngle(const KVOQuad* quad);
double kvoQuadAngle(const KVOQuad* quad);

// --- construction and measures ---
void kvoQuadFromRect(KVOQuad* out, const KVORect* rect);
// The normalised bounding box of the four corners.
void kvoQuadBBox(KVORect* out, const KVOQuad* quad);
bool kvoQuadIsZero(const KVOQuad* quad);
// Moves every corner by (dx, dy); a null quad is ignored.
void kvoQuadOffset(KVOQuad* quad, float dx, float dy);
// Replaces the quad by the axis-aligned quad of its bounding box.
void kvoQuadToBounds(KVOQuad* quad);
// Puts the corners of an axis-aligned quad back in order (left before right, bottom below top).
void kvoQuadOrder(KVOQuad* quad);
// Corner-by-corner union of two axis-aligned, ordered quads.
void kvoQuadUnionAligned(KVOQuad* out, const KVOQuad* a, const KVOQuad* b);
// Width and height in the quad's own orientation; either output may be null.
void kvoQuadGetSize(const KVOQuad* quad, float* width, float* height);
// Lengths of the top edge (width) and of the left edge (height).
void kvoQuadEdgeLengths(float* width, float* height, const KVOQuad* quad);
// Centre (and edge centres) of the quad in its own orientation.
void kvoQuadGetCentre(KVOPoint* out, const KVOQuad* quad);
void kvoQuadTopCentre(KVOPoint* out, const KVOQuad* quad);
void kvoQuadBottomCentre(KVOPoint* out, const KVOQuad* quad);
void kvoQuadLeftCentre(KVOPoint* out, const KVOQuad* quad);
void kvoQuadRightCentre(KVOPoint* out, const KVOQuad* quad);

// --- changes in the quad's own orientation ---
// Scales about the quad's own centre by sx along the baseline and sy across it.
void kvoQuadScale(KVOQuad* quad, float sx, float sy);
// Moves each side out by dx (left and right) and dy (top and bottom).
void kvoQuadGrow(KVOQuad* quad, float dx, float dy);
// The quad of a line stroked with the width, reaching half the width beyond both ends.
void kvoQuadFromLine(KVOQuad* out, const KVOPoint* start, float width, const KVOPoint* end);

// --- tests and combinations ---
// Edges included, tested in the quad's own orientation.
bool kvoQuadContainsPoint(const KVOQuad* quad, const KVOPoint* point);
bool kvoQuadContainsPointTol(const KVOQuad* quad, const KVOPoint* point, float tolerance);
// All four corners of inner lie in outer; false when either is null.
bool kvoQuadInsideQuad(const KVOQuad* inner, const KVOQuad* outer);
// Whether an edge of a crosses an edge of b; a quad wholly inside the other does not.
bool kvoQuadsIntersect(const KVOQuad* a, const KVOQuad* b);
// Vertical overlap percentage of the two, measured in a's orientation; 0 when either is null
// or they do not overlap.
float kvoQuadVerticalOverlap(const KVOQuad* a, const KVOQuad* b);
// kvoRectGap of the two boxes in a's orientation (the side code is dropped).
float kvoQuadGap(KVOQuad a, KVOQuad b);
// Union of two quads: 1 when the result follows their common orientation (zero quad, both
// level, or angles within 1 degree), 0 when it is only the axis-aligned box of both.
int kvoQuadUnion(KVOQuad* out, const KVOQuad* a, const KVOQuad* b);
int kvoQuadJoin(KVOQuad* out, const KVOQuad* a, const KVOQuad* b);

// --- line segments ---
// Crossing point of the lines through a1-a2 and b1-b2, written to out (may be null) unless
// both are vertical; 1 when it lies on both segments (tolerance 0.1), else 0.
int kvoSegmentIntersection(const KVOPoint* a1, const KVOPoint* a2, const KVOPoint* b1, const KVOPoint* b2,
                           KVOPoint* out);
int kvoSegmentsIntersect(const KVOPoint* a1, const KVOPoint* a2, const KVOPoint* b1, const KVOPoint* b2);
// Slopes rise/run (the rise itself for a run of 0) differ by less than 0.05.
bool kvoSlopesEqual(float rise1, float run1, float rise2, float run2);

// --- page rotation ---
// Page space to view: the quarter turn of the rotation code, then the mirror when the
// QuadSpace's transform is kvoQuadMirror. qs must not be null.
void kvoPointRotate(const QuadSpace* qs, KVOPoint* point);
// View to page space: undoes the quarter turn (not the mirror); a null qs changes nothing.
void kvoPointUnrotate(const QuadSpace* qs, KVOPoint* point);
// Undoes the quarter turn of a direction (no translation); a null qs changes nothing.
void kvoVectorUnrotate(const QuadSpace* qs, KVOPoint* vector);
// The two corners through kvoPointRotate/kvoPointUnrotate, edges re-ordered.
void kvoRectRotate(const QuadSpace* qs, KVORect* rect);
void kvoRectUnrotate(const QuadSpace* qs, KVORect* rect);
void kvoQuadRotate(const QuadSpace* qs, KVOQuad* quad);
void kvoQuadUnrotate(const QuadSpace* qs, KVOQuad* quad);
// The page transforms for rotation codes 1, 2 and 3.
void kvoQuadRotate90(const QuadSpace* qs, KVOQuad* quad);
void kvoQuadRotate180(const QuadSpace* qs, KVOQuad* quad);
void kvoQuadRotate270(const QuadSpace* qs, KVOQuad* quad);
// The mirror transform: the saved transform (when set), then x becomes width - x.
void kvoQuadMirror(const QuadSpace* qs, KVOQuad* quad);
