// Path construction and painting operators of the page parse, and building paths without a
// content stream (polylines). Points are transformed by the CTM as they are added, so the
// stored path is in page space.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"
#include "ipd/ipfobject.h"

struct IPPage;
struct IPVis;
struct IPGState;

struct IPPathKeyword {
  const char* text;
  IPOperator handler;
};

// Appends a node to the page's current path (consecutive moves collapse). 0 or the arena's
// error.
int ipPathAppendNode(IPPage* page, int kind, const float* data, int32_t count);
// Applies the CTM to n points; coordinates beyond one million become the crop box's edges.
void ipPathTransformPoints(IPPage* page, KVOPoint* out, const KVOPoint* in, int n, const IPGState* state);
// Closes the open subpath (a close node) when one is open.
int ipPathCloseSubpath(IPPage* page);
// Makes the path object of the current path with the paint kind and the graphics state
// (appended to the display list unless detached). A clip of a single line is refused with
// 87 "single line clip"; an empty clip adds nothing and makes the next n a clip.
int ipPathPaint(IPPage* page, int detached, int kind, IPVis** out);
// The current path becomes a move to the first point and lines to the others (page space),
// closed when asked. 10 "coordinate array missing for buildPolyPath" for no points.
int buildPolyPath(IPPage* page, const KVOPoint* points, int32_t count, int close);
// A path object painted with the kind through the points: a polyline, or with smooth set a
// smoothed curve chain (ipd/ipsmoothpath.h). Null with the error on failure.
IPVis* ipPathCreateFromPoints(IPPage* page, int detached, const KVOPoint* points, int32_t count, int kind, int close,
                              int smooth);
// An ellipse as a start point and four curve segments (first control point, second control
// point, end point each), in page space.
struct IPEllipseSegment {
  KVOPoint c1;
  KVOPoint c2;
  KVOPoint end;
};
struct IPEllipse {
  KVOPoint start;
  IPEllipseSegment segments[4];
};
// A path object of the ellipse (a move to its start and four curves) painted with the kind and
// the page's graphics state, appended to the display list; the current path is emptied. Null
// with the error on failure.
IPVis* ipPathCreateEllipse(IPPage* page, const IPEllipse* ellipse, int kind);
// The operators m l c v y h re S s f F f* B B* b b* n W W*.
const IPPathKeyword* ipPathKeywords(int* count);
