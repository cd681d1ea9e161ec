// Matrices and the plane geometry built on them: 2x3 matrices in PDF order, their products,
// inverses, scales, angles and skews; points, rectangles and quads mapped, rotated, scaled
// and translated. Everything here is a pure computation on values passed by address; only
// calcInverseMatrix records an error. Two floats within 0.0005 count as equal.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"
#include "global/kvoQuad.h"

// A 2x3 matrix in PDF order: x' = a x + c y + e, y' = b x + d y + f.
struct IPMatrix {
  float a, b, c, d, e, f;
};

// Determinants below this magnitude cannot be inverted.
constexpr double IP_MATRIX_MIN_DET = 3e-8;

void ipMatrixSetIdentity(IPMatrix* m);
// Identity with the translation (tx, ty).
void ipMatrixSetTranslation(IPMatrix* m, float tx, float ty);
// Sets only the translation.
void ipMatrixSetOffset(IPMatrix* m, float tx, float ty);
// Rotation by a page-rotation code (1, 2, 3 quarter turns counter-clockwise); identity else.
void ipMatrixSetQuarterTurn(IPMatrix* m, int code);
int ipMatrixIsIdentity(const IPMatrix* m);
int ipMatrixIsZero(const IPMatrix* m);
int ipMatrixEqual(const IPMatrix* m1, const IPMatrix* m2);
// out = m1 followed by m2 (a point is mapped by m1 first); out may be either input.
void ipMatrixConcat(IPMatrix* out, const IPMatrix* m1, const IPMatrix* m2);
// The inverse, computed in double precision. 0, or 19 "non-invertible matrix" with out
// unchanged.
int calcInverseMatrix(IPMatrix* out, const IPMatrix* m);
void ipMatrixTransformPoint(float* outX, float* outY, float x, const IPMatrix* m, float y);
void ipMatrixTransformKVOPoint(KVOPoint* out, const IPMatrix* m, const KVOPoint* point);
// Maps the corners (right, top) and (left, bottom) without re-ordering them.
void ipMatrixTransformRect(KVORect* out, const IPMatrix* m, const KVORect* rect);
void ipMatrixTransformQuad(KVOQuad* out, const IPMatrix* m, const KVOQuad* quad);
// Lengths of the images of the unit x and y vectors.
void ipMatrixGetScale(const IPMatrix* m, float* sx, float* sy);
// The same lengths, each negative when its image has a negative x or y component.
void ipMatrixGetSignedScale(float* sx, float* sy, const IPMatrix* m);
// Radians of the image of the unit x vector.
double ipMatrixGetAngle(const IPMatrix* m);
// Radians by which the image of the unit y vector leans once the rotation is taken out.
double ipMatrixGetSkew(const IPMatrix* m);
int ipMatrixIsStronglySkewed(const IPMatrix* m);
// Rotation (counter-clockwise for positive angles) and skew about a point.
void ipMatrixMakeRotationAboutPoint(IPMatrix* out, const KVOPoint* centre, double radians);
void ipMatrixMakeSkewAboutPoint(IPMatrix* out, const KVOPoint* centre, double radians);
void ipMatrixScaleAxes(IPMatrix* m, float sx, float sy);

// Points, rectangles and quads; angles in degrees.
void ipPointRotateAboutPoint(KVOPoint* point, float cx, float cy, double degrees);
void ipPointPairRotateAboutPoint(double degrees, KVOPoint* points, float cx, float cy);
// An angle within 0.0005 of 0 leaves the quad unchanged.
void ipQuadRotateAboutPoint(KVOQuad* quad, double degrees, float cx, float cy);
void ipRectRotateAboutPoint(KVORect* rect, float cx, float cy, double degrees);
void ipQuadGetBBox(KVORect* rect, const KVOQuad* quad);
void ipQuadScale(KVOQuad* quad, float sx, float sy);
void ipQuadTranslate(KVOQuad* quad, const KVOPoint* vector);
void ipRectTranslate(KVORect* rect, const KVOPoint* vector);
int ipQuadEqual(const KVOQuad* q1, const KVOQuad* q2);
void ipQuadZero(KVOQuad* quad);
void ipRectZero(KVORect* rect);
int ipRectIsZero(const KVORect* rect);
float ipRectGetWidth(const KVORect* rect);
float ipRectGetHeight(const KVORect* rect);
// The quad of a rectangle (bottom-left, top-left, top-right, bottom-right).
void ipQuadFromRect(KVOQuad* quad, const KVORect* rect);
// Where the segment p1-p2 crosses the horizontal line at y; false when it does not span y.
int ipSegmentCrossHorizontal(KVOPoint* out, const KVOPoint* p1, float y, const KVOPoint* p2);
// The two points where the horizontal line through the centre crosses the quad, found in the
// quad's own frame (rotated by -degrees); false when fewer than two edges cross.
int ipQuadCrossLine(KVOPoint* out1, KVOPoint* out2, const KVOQuad* quad, const KVOPoint* centre, double degrees);
