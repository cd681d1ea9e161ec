// Path objects: the payload of a display-list path (node list, line style, matrices) and the
// operations on it: node creation, enumeration, counts, bounds with the stroke, the rectangle
// and clip tests, and the hit tests on the path's polygon. Its paint kind, line width,
// colours and guide flags live in the object's header; nodes live in the page's object arena.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"
#include "ipd/ipmatrix.h"

struct IPArray;
struct IPColour;
struct IPPage;
struct IPVis;
struct KVOBuffer;

// One node of a path: the top byte of the header is the node kind, the low 24 bits count the
// numbers that follow.
struct IPPathNode {
  uint32_t header;
  IPPathNode* next;
  float v[1];
};

struct IPPath {
  uint8_t patternMark;   // 0x80 painted with a pattern or shading
  uint8_t mergeRun;
  uint8_t renderState;
  IPColour* savedFill;   // fill before the last replacement, or a shading
  float drawnLineWidth;
  float minRenderedWidth;
  float flatness;
  float miterLimit;
  uint8_t lineJoin;
  uint8_t lineCap;
  uint8_t redact;
  void* guide;           // the page guide that owns a guide path
  float dashPhase;
  IPArray* dash;
  IPMatrix matrix;       // identity when painted, accumulates transforms
  IPMatrix readMatrix;   // the CTM when painted
  IPPathNode* nodes;
};

// ---- nodes and paint kinds ----
// Node kinds (the operator or shape each stands for).
constexpr int IP_PATH_NODE_CURVE = 4;    // c: x1 y1 x2 y2 x3 y3
constexpr int IP_PATH_NODE_CLOSE = 7;    // h
constexpr int IP_PATH_NODE_LINE = 8;     // l: x y
constexpr int IP_PATH_NODE_MOVE = 9;     // m: x y
constexpr int IP_PATH_NODE_RECT = 11;    // two corners x1 y1 x2 y2
constexpr int IP_PATH_NODE_CURVE_V = 12; // v: x2 y2 x3 y3
constexpr int IP_PATH_NODE_CURVE_Y = 13; // y: x1 y1 x3 y3
constexpr int IP_PATH_NODE_CIRCLE = 14;  // centre x y, radius
constexpr int IP_PATH_NODE_TWO = 24;     // two points
// Paint kinds.
constexpr int IP_PATH_FILL_STROKE = 1;         // B, b
constexpr int IP_PATH_EOFILL_STROKE = 3;       // B*, b*
constexpr int IP_PATH_FILL = 5;                // f, F
constexpr int IP_PATH_EOFILL = 6;              // f*
constexpr int IP_PATH_NO_PAINT = 10;           // n
constexpr int IP_PATH_STROKE = 15;             // S, s
constexpr int IP_PATH_SHADE = 17;              // sh
constexpr int IP_PATH_CLIP = 18;               // W n
constexpr int IP_PATH_EOCLIP = 19;             // W* n
constexpr int IP_PATH_CLIP_FILL_STROKE = 20;   // clip and paint as 1, 3, 5, 6
constexpr int IP_PATH_CLIP_EOFILL_STROKE = 21;
constexpr int IP_PATH_CLIP_FILL = 22;
constexpr int IP_PATH_CLIP_EOFILL = 23;

inline int ipPathNodeKind(const IPPathNode* n) { return static_cast<int>(n->header >> 24); }
inline int32_t ipPathNodeCount(const IPPathNode* n) { return static_cast<int32_t>(n->header & 0xFFFFFF); }

// Handlers of ipPathEnum, each optional; a handler returns non-zero to go on.
struct IPPathEnumHandlers {
  int (*move)(const KVOPoint* p, void* user);
  int (*line)(const KVOPoint* p, void* user);
  int (*curve)(const KVOPoint* p1, const KVOPoint* p2, const KVOPoint* p3, void* user);
  int (*curveY)(const KVOPoint* p1, const KVOPoint* p2, void* user);
  int (*curveV)(const KVOPoint* p1, const KVOPoint* p2, void* user);
  int (*rect)(const KVOPoint* c1, const KVOPoint* c2, void* user);
  int (*circle)(float x, float y, float radius, void* user);
  int (*twoPoints)(const KVOPoint* p1, const KVOPoint* p2, void* user);
  int (*close)(void* user);
  int (*end)(void* user);
};
// At most this many segments are handed out by one enumeration.
constexpr int32_t IP_PATH_ENUM_LIMIT = 100000;

// The stored paint kind (every painted kind reads as a stroke while outline preview is on).
int ipPathGetPaintKind(const IPVis* path);
void ipPathSetPaintKind(IPVis* path, int kind);
int ipPathIsFilled(const IPVis* path);       // 1, 3, 5, 6, 17-23
int ipPathIsPaintFilled(const IPVis* path);  // 1, 3, 5, 6, 20-23
int ipPathIsPlainFilled(const IPVis* path);  // 1, 3, 5, 6
int ipPathIsStroked(const IPVis* path, int clip);  // 1, 3, 15, with clip also 20, 21
int ipPathIsPainted(const IPVis* path);
// 1 to 20, 3 to 21, 5 and 17 to 22, 6 to 23.
void ipPathAddClip(IPVis* path);
// 1, 5 and 17 to 22; 3 and 6 to 19.
void ipPathToClip(IPVis* path);
// The drawn (effective) line width of a stroked path, else 0.
float ipPathGetStrokeWidth(const IPVis* path);
IPPathNode* ipPathGetNodes(const IPVis* path);
// A node of count data words in the page's object arena (not linked); null on exhaustion.
IPPathNode* ipPathNodeCreate(IPPage* page, int kind, const float* data, int32_t count);
int32_t ipPathCountNodes(const IPVis* path);
int ipPathGetFirstNodeKind(const IPVis* path);
// Points by node kind: c 3, l 1, m 1 when a node follows, rectangle 5, v y and two-point 2.
int32_t ipPathCountPoints(const IPVis* path);
int ipPathHasCircle(const IPVis* path);
// Every point of the nodes of kinds 4, 8, 9, 11, 12, 13 (a new array, caller frees), or null.
KVOPoint* ipPathGetPoints(const IPVis* path, int32_t* count);
// Walks the segments; see IPPathEnumHandlers. A handler's 0 ends the walk without end.
void ipPathEnum(const IPVis* path, const IPPathEnumHandlers* handlers, void* user);
// Bounds of the node list with the stroke (half width at least 0.5) for a stroked path.
void ipPathGetBounds(KVORect* out, const IPVis* path);
// Recomputes the object's quad and bounding box from its nodes in the object's orientation.
void ipPathComputeBounds(IPVis* path);
// Rotates the path's points about the centre by degrees.
void ipPathRotatePoints(IPVis* path, float cx, float cy, double degrees);
// An axis-aligned rectangle of 4 or 5 points (moves, lines, a rectangle node).
int ipPathIsRectangle(const IPVis* path);
// Exactly two nodes (a move then anything, or anything then a line) whose points have equal y
// (horizontal) or equal x (vertical) within 0.0005.
int ipPathIsHorizontalLine(const IPVis* path);
int ipPathIsVerticalLine(const IPVis* path);
// A clip path of exactly a move, a line and a close.
int ipPathIsSingleLineClip(const IPVis* path);

// ---- colours, line style and renderer marks ----
// The colours as drawn: with force, outline preview off or guide flags, the path's own fill
// and stroke (first marked in use (-3) or not (-1) by whether the path fills or strokes);
// otherwise the outline-preview colour DeviceRGB (0.7, 0.7, 0.95) for both. Either output may
// be null.
void ipPathGetColours(IPVis* path, IPColour* fill, IPColour* stroke, int force);
// Copies in the colours that are given (null leaves that colour).
void ipPathSetColours(IPVis* path, const IPColour* fill, const IPColour* stroke);
// Copies both colours out, then replaces each that is white (gray 1, RGB 1 1 1, CMYK 0 0 0 0,
// judged through base colours) by DeviceGray 0.996, painted as before. Whether one was replaced.
int ipPathSoftenWhite(IPPage* page, IPVis* path, IPColour* savedFill, IPColour* savedStroke);
// Puts back the colours saved before the drawing of a transparency group softened white ones.
void ipPathRestoreColours(IPVis* path, const IPColour* fill, const IPColour* stroke);
// The largest of start and the stroke widths of the object and, with all, of the objects
// after it; groups by their children; a clip path ends the scan (its width counts only for
// kinds 20 and 21).
float ipVisGetMaxStrokeWidth(const IPVis* vis, int all, float start);
// Line style of the path; 0 (null for the matrices) for a null path.
int ipPathGetFlatness(const IPVis* path);
int ipPathGetLineJoin(const IPVis* path);
int ipPathGetLineCap(const IPVis* path);
float ipPathGetMiterLimit(const IPVis* path);
float ipPathGetDashPhase(const IPVis* path);
// A dash array is valid when one of its gap entries (the second, fourth and so on) is a
// non-zero number; a null array is not.
int ipDashArrayIsValid(const IPArray* dash);
float ipPathGetMinStrokeWidth(const IPVis* path);
IPMatrix* ipPathGetMatrix(IPVis* path);       // the object matrix
IPMatrix* ipPathGetPaintMatrix(IPVis* path);  // the CTM in force when it was painted
int ipPathGetGuides(const IPVis* path);       // guide flags
// The renderer's merge-run mark and render-state byte (null-safe).
void ipPathSetMergeMark(IPVis* path, int mark);
int ipPathGetMergeMark(const IPVis* path);
void ipPathClearRenderState(IPVis* path);
int ipPathGetRenderState(const IPVis* path);
// Marks a path object as a redaction; other objects are left alone.
void ipVisMarkRedaction(IPVis* vis);
// Copies the common object header (everything before the type's payload) when both are given.
void ipVisCopyHeader(IPVis* dest, const IPVis* src);

// ---- node lists ----
// Links the node lists of the paths (null entries and empty lists skipped) into one running
// from the first path's list through all of them.
void ipPathChainNodes(IPVis* const* paths, int32_t count);
// Links b's nodes after a's last node; a's box becomes the union of both boxes. Nothing when b
// is null or a is empty.
void ipPathAppendPath(IPVis* a, IPVis* b);
// One box per subpath (a new array, caller frees) with the count; null for an empty path or
// on exhausted memory (error 4 "ipPathComputeBBoxes").
KVORect* ipPathComputeBBoxes(const IPVis* path, int32_t* count);

// ---- shape tests ----
// Guide paths are straight; else no curve or circle and every piece's slope dx/dy (1000 for
// dy 0) within 0.01 of the first (points within 0.1 of the previous one are passed over).
int ipPathIsStraight(const IPVis* path);
// Two nodes (a move then anything, or anything then a line): 1 and the two points.
int ipPathGetLine(const IPVis* path, KVOPoint* start, KVOPoint* end);
// Both paths have nodes and their first points' x (y) differ by less than 1.
int ipPathsSameX(const IPVis* a, const IPVis* b);
int ipPathsSameY(const IPVis* a, const IPVis* b);
// A clip of two moves whose subpaths hold the same points (within 0.0005): it encloses
// nothing. False on exhausted memory.
int clipIsStrangeEmptyClip(const IPVis* path);
// A rectangle whose box equals the page's CropBox (0.0005) or holds it (0.1).
int ipPathIsPageRectangle(const IPPage* page, const IPVis* path);
// Every point (rotated about the origin by -angle degrees) lies in the rectangle within 0.5;
// circles by their square within 0.1. A path without nodes is never inside.
int ipPathInsideRect(const KVORect* rect, const IPVis* path, double angle);
int ipPathsInsideRect(const KVORect* rect, IPVis* const* paths, double angle, int32_t count);
// The painted paths of the page that join the path into one figure (points within 1 of each
// other, quads meeting the growing area, heights within 1): a new array (caller frees) with
// its count, or null when none.
IPVis** ipPathFindConnected(IPPage* page, IPVis* path, int32_t* count);
// Line test of ipPathForEachLine: called with the two ends of each line piece; 31 stops.
struct IPPathLineTest {
  int (*test)(const KVOPoint* from, const KVOPoint* to, void* user);
  void* user;
};
// Calls the test for every line that follows a move directly or through other lines; curves,
// rectangles and circles end the run until the next move. 31 when the test stopped it, else 0.
int ipPathForEachLine(const IPVis* path, const IPPathLineTest* test);

// ---- page-wide ----
// Objects of the page in drawing order that are filled or stroked.
int32_t ipPageCountPaintedObjects(IPPage* page);
int ipPageIsTooComplex(const IPPage* page);
void ipPageSetTooComplex(IPPage* page);

// ---- polygons and hit tests ----
// The path's polygon (ipd/ipbezier.h PolyPoint records; caller frees the buffer with
// kvoBufferFree), closed when the flag is set; null on exhausted memory.
KVOBuffer* ipPathPolygonise(const IPVis* path, int32_t* count, int close);
// Whether the point hits the path at the view scale (tolerance min(5, 5 / scale), at least the
// stroke width for stroked paths).
int ipPathHitTest(const IPVis* path, const KVOPoint* point, float scale);
// Whether the path touches the rectangle.
int ipPathHitRect(const IPVis* path, const KVORect* rect);
// Where the line through the point at the angle (degrees) crosses the path's closed polygon,
// every edge widened by the half width on each side and at both ends when it is positive:
// 1 with the two extreme crossings, or 0 when there are fewer than two (or no memory).
int ipPathCrossLine(const IPVis* path, const KVOPoint* point, float halfWidth, double angle, KVOPoint* first,
                    KVOPoint* last);
