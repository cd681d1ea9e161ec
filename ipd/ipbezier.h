// Cubic curve pieces and the polygon geometry of paths: curves are flattened by halving
// until each piece deviates at most 1 unit from its chord midpoint, paths become polygons of
// PolyPoint vertices (subpath starts flagged), and points are tested against a polygon with
// the even-odd or non-zero rule and against segments with a tolerance. The path-level hit
// tests built on these live with the path objects. Pure computation: no locks, no state.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct KVOBuffer;

struct IPBezCurve {
  KVOPoint p[4];   // P0 (start) .. P3 (end)
  KVORect bounds;  // of the four control points
  IPBezCurve* next;
};

// One polygon vertex; start is 1 at the first vertex of a subpath (crossing lists use it as
// a direction code).
struct PolyPoint {
  float x;
  float y;
  int32_t start;
};

// Path node kinds that carry geometry.
constexpr int IP_NODE_CURVE = 4;
constexpr int IP_NODE_CLOSE = 7;
constexpr int IP_NODE_LINE = 8;
constexpr int IP_NODE_MOVE = 9;
constexpr int IP_NODE_RECT = 11;
constexpr int IP_NODE_CURVE_V = 12;
constexpr int IP_NODE_CURVE_Y = 13;
constexpr int IP_NODE_CIRCLE = 14;
constexpr int IP_NODE_TWO_POINTS = 24;

// Flatness tolerance of flattening.
constexpr float IP_BEZ_FLATNESS = 1.0f;
// A curve is never split into more pieces than this (a flattening that would need more is a
// failure, so a bogus coordinate cannot make it run away).
constexpr int32_t IP_BEZ_MAX_PIECES = 1 << 16;

IPBezCurve* ipBezCurveCreate(void);
void ipBezCurveFreeList(IPBezCurve* first);
// Fills the control points from the current point and a segment of the kind (4 c, 12 v, 13 y,
// 24 two points) and, except for kind 24, the bounds; other kinds leave the node unchanged.
void ipBezCurveFromSegment(IPBezCurve* curve, const KVOPoint* current, const float* data, int kind);
bool ipBezCurveIsFlat(const IPBezCurve* curve, float tolerance);
// Halves the node in place, the second half linked after it. The node that followed it
// before, or null; on exhausted memory the node stays whole and *failed is set (may be null).
IPBezCurve* divideList(IPBezCurve* curve, int* failed);
// Splits pieces until all are flat within 1.0: 0, or 4 when a split had no memory or the
// piece limit was reached (the list is then partly split).
int ipBezCurveFlatten(IPBezCurve* first);

// Builds a polygon from path segments in order (the walk of a path's nodes feeds it).
struct IPPolygonBuilder {
  KVOBuffer* buffer;
  KVOPoint current;
  KVOPoint subpathStart;
  int32_t count;
  int failed;
};
// 0 or 4.
int ipPolygonBegin(IPPolygonBuilder* b);
// One node: kind, its data words, and whether a node follows it (moves without one are
// ignored) and whether that node is a move. Rectangles, circles and other kinds add nothing.
void ipPolygonAddNode(IPPolygonBuilder* b, int kind, const float* data, bool nodeFollows, bool nextIsMove);
// Closes the last subpath when the flag is set; the buffer (caller frees with kvoBufferFree)
// and its vertex count, or null (the buffer freed) when a step failed.
KVOBuffer* ipPolygonEnd(IPPolygonBuilder* b, int close, int32_t* count);

// Whether P lies inside the polygon: filled with the even-odd rule (paint kinds 3, 6, 19, 21)
// or non-zero (other filled kinds); unfilled: only exactly on a crossing. A point on a
// horizontal edge's height within its span is inside.
int pointIsInPath(const PolyPoint* vertices, int32_t count, const KVOPoint* point, int filled, int paintKind);
// Whether P lies within the tolerance of the segment A-B.
bool ipSegmentHit(const KVOPoint* a, const KVOPoint* b, const KVOPoint* p, float tolerance);
// Whether the segment S-E touches the rectangle (crosses an edge or lies inside).
bool ipSegmentTouchesRect(const KVOPoint* s, const KVOPoint* e, const KVORect* r);
// Calls fn for every edge of the polygon (the step between subpaths is not an edge); stops
// and returns true at the first edge for which fn returns true.
bool ipPolygonAnyEdge(const PolyPoint* vertices, int32_t count, bool (*fn)(const KVOPoint*, const KVOPoint*, void*),
                      void* user);
