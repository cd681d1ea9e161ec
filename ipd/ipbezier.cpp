// Curve halving (de Casteljau at t = 0.5), flattening with a bounded number of pieces, path
// polygons, crossing-based point-in-polygon tests and tolerant segment tests.
#include "ipd/ipbezier.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/kvoBuffer.h"
#include "global/kvoMalloc.h"
#include "global/kvoQuad.h"
#include "global/utils.h"

namespace {

// Turns path nodes into a flat list of polygon vertices and answers hit questions on points,
// segments and rectangles. A builder goes through ipPolygonBegin, ipPolygonAddNode for each node
// in path order, then ipPolygonEnd, which hands over the vertex buffer; curves are halved on the
// way until each piece is flat. The first failure is kept in the builder, later nodes are then
// ignored, and the end call returns null. ipPolygonAnyEdge and pointIsInPath read the resulting
// vertices, where a start mark separates subpaths.
constexpr float kSame = 0.0005f;

// Compares each axis on its own, so points up to just under the tolerance apart in both x and y
// count as the same.
bool near(const KVOPoint& a, const KVOPoint& b) {
  return std::fabs(a.x - b.x) < kSame && std::fabs(a.y - b.y) < kSame;
}

KVOPoint mid(const KVOPoint& a, const KVOPoint& b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// Takes the box of the four control points. It can be larger than the curve but always encloses
// it, since a Bezier curve stays within the hull of its control points.
void setBounds(IPBezCurve* c) {
  float l = c->p[0].x, r = l, b = c->p[0].y, t = b;
  for (int i = 1; i < 4; i++) {
    l = std::min(l, c->p[i].x);
    r = std::max(r, c->p[i].x);
    b = std::min(b, c->p[i].y);
    t = std::max(t, c->p[i].y);
  }
  c->bounds.top = t;
  c->bounds.left = l;
  c->bounds.bottom = b;
  c->bounds.right = r;
}

int appendVertex(IPPolygonBuilder* b, const KVOPoint& p, int start) {
  PolyPoint v{p.x, p.y, start};
  if (kvoBufferAppend(b->buffer, &v, sizeof v)) {
    b->failed = 1;
    return 4;
  }
  b->count++;
  return 0;
}

// Null while no vertex exists. The last vertex changes with each append, so callers ask again for
// every point.
const PolyPoint* lastVertex(IPPolygonBuilder* b) {
  if (b->count == 0) return nullptr;
  return reinterpret_cast<const PolyPoint*>(kvoBufferGetData(b->buffer)) + (b->count - 1);
}

struct Crossing {
  float x;
  int32_t up;
};

// Compares instead of subtracting: a difference of 0.3 converted to int would be 0 and leave two
// distinct crossings unordered.
int compareCrossings(const void* a, const void* b) {
  float x = static_cast<const Crossing*>(a)->x, y = static_cast<const Crossing*>(b)->x;
  return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace

IPBezCurve* ipBezCurveCreate(void) {
  return static_cast<IPBezCurve*>(kvoCalloc(sizeof(IPBezCurve), "ipBezCurveCreate"));
}

void ipBezCurveFreeList(IPBezCurve* first) {
  while (first) {
    IPBezCurve* next = first->next;
    free(first);
    first = next;
  }
}

void ipBezCurveFromSegment(IPBezCurve* c, const KVOPoint* current, const float* d, int kind) {
  if (!c || !current || !d) return;
  switch (kind) {
    case IP_NODE_CURVE:
      c->p[0] = *current;
      c->p[1] = {d[0], d[1]};
      c->p[2] = {d[2], d[3]};
      c->p[3] = {d[4], d[5]};
      break;
    case IP_NODE_CURVE_V:
      // This form leaves out the first control point, which equals the current point; the Y form
      // below leaves out the second, which equals the end point.
      c->p[0] = c->p[1] = *current;
      c->p[2] = {d[0], d[1]};
      c->p[3] = {d[2], d[3]};
      break;
    case IP_NODE_CURVE_Y:
      c->p[0] = *current;
      c->p[1] = {d[0], d[1]};
      c->p[2] = c->p[3] = {d[2], d[3]};
      break;
    case IP_NODE_TWO_POINTS:
      c->p[0] = *current;
      c->p[1] = {d[0], d[1]};
      c->p[2] = {d[2], d[3]};
      // Only three points are set here, so the bounds, which need four, are left alone.
      return;
    default:
      return;
  }
  setBounds(c);
}

// Distance from the point to the segment a-b.
static double controlDistance(const KVOPoint& p, const KVOPoint& a, const KVOPoint& b) {
  double dx = b.x - a.x, dy = b.y - a.y, len = dx * dx + dy * dy;
  double t = len > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len : 0;
  // Clamping keeps the nearest point on the segment, so a control point beyond an end is measured
  // to that end. When both ends coincide t is 0 and the distance is to that point.
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
}

// Compares the middle of the two control points with the curve's point at t = 0.5, then both
// control points with the chord. For (0,0), (10,30), (20,-30), (30,0) both middles are (15,0), a
// distance of 0, yet the control points lie far from the chord, so the piece is not flat.
bool ipBezCurveIsFlat(const IPBezCurve* c, float tolerance) {
  KVOPoint m = mid(c->p[1], c->p[2]);
  KVOPoint q = mid(mid(mid(c->p[0], c->p[1]), m), mid(m, mid(c->p[2], c->p[3])));
  float dx = m.x - q.x, dy = m.y - q.y;
  float d = std::sqrt(dx * dx + dy * dy);
  // The midpoint test alone takes an S-shaped piece, whose control points lie on both sides
  // of the chord so that M meets the curve's middle point, for flat however far the curve
  // swings: the piece must also keep both control points within the tolerance of its chord
  // (the curve stays inside the hull of its control points).
  double c1 = controlDistance(c->p[1], c->p[0], c->p[3]), c2 = controlDistance(c->p[2], c->p[0], c->p[3]);
  // A piece with a non-finite point can never become flat: treat it as flat so that the
  // walk ends (its coordinates are handed on as they are).
  return !(d > tolerance) && !(c1 > tolerance) && !(c2 > tolerance);
}

// Keeps the first half in c and links the second right after it; the result is the node that
// followed c before. With (0,0), (0,4), (4,4), (4,0) the halves meet at (2,3). When memory runs
// out, c stays whole.
IPBezCurve* divideList(IPBezCurve* c, int* failed) {
  IPBezCurve* following = c->next;
  IPBezCurve* second = ipBezCurveCreate();
  if (!second) {
    if (failed) *failed = 1;
    return following;
  }
  // All midpoints are computed before c is overwritten, because both halves need its original
  // points.
  KVOPoint p01 = mid(c->p[0], c->p[1]), p12 = mid(c->p[1], c->p[2]), p23 = mid(c->p[2], c->p[3]);
  KVOPoint a = mid(p01, p12), b = mid(p12, p23), q = mid(a, b);
  second->p[0] = q;
  second->p[1] = b;
  second->p[2] = p23;
  second->p[3] = c->p[3];
  c->p[1] = p01;
  c->p[2] = a;
  c->p[3] = q;
  second->next = following;
  c->next = second;
  return following;
}

int ipBezCurveFlatten(IPBezCurve* first) {
  int32_t pieces = 0;
  // The count covers passes, both flat checks and halvings, so n final pieces take 2n - 1 passes
  // for one curve. After a halving c stays put and its first half is tested next.
  for (IPBezCurve* c = first; c; pieces++) {
    if (ipBezCurveIsFlat(c, IP_BEZ_FLATNESS)) {
      c = c->next;
      continue;
    }
    // Reached only by a piece that still needs halving. The list remains linked on failure, and
    // the caller frees it.
    if (pieces > IP_BEZ_MAX_PIECES) return 4;
    int failed = 0;
    divideList(c, &failed);
    if (failed) return 4;
  }
  return 0;
}

int ipPolygonBegin(IPPolygonBuilder* b) {
  memset(b, 0, sizeof *b);
  b->buffer = kvoBufferCreateX();
  if (!b->buffer) {
    b->failed = 1;
    return 4;
  }
  return 0;
}

void ipPolygonAddNode(IPPolygonBuilder* b, int kind, const float* d, bool nodeFollows, bool nextIsMove) {
  if (b->failed) return;
  switch (kind) {
    case IP_NODE_MOVE:
      // A move with nothing drawn after it adds no vertex, which would otherwise stand as a
      // subpath of a single point.
      if (!nodeFollows || nextIsMove) return;
      b->current = b->subpathStart = {d[0], d[1]};
      appendVertex(b, b->current, 1);
      return;
    case IP_NODE_LINE: {
      KVOPoint p{d[0], d[1]};
      if (!near(p, b->current)) appendVertex(b, p, 0);
      b->current = p;
      return;
    }
    case IP_NODE_CURVE:
    case IP_NODE_CURVE_V:
    case IP_NODE_CURVE_Y: {
      IPBezCurve* c = ipBezCurveCreate();
      if (!c) {
        b->failed = 1;
        return;
      }
      ipBezCurveFromSegment(c, &b->current, d, kind);
      if (ipBezCurveFlatten(c)) {
        ipBezCurveFreeList(c);
        b->failed = 1;
        return;
      }
      for (IPBezCurve* piece = c; piece && !b->failed; piece = piece->next) {
        // The control points are added along with the end, as a flat piece keeps them within
        // tolerance of its chord. Point 0 is skipped because it is the end of the piece before.
        for (int i = 1; i < 4; i++) {
          const PolyPoint* last = lastVertex(b);
          KVOPoint lp = last ? KVOPoint{last->x, last->y} : b->current;
          if (!last || !near(piece->p[i], lp)) appendVertex(b, piece->p[i], 0);
        }
      }
      ipBezCurveFreeList(c);
      // Continues from the vertex actually stored, which may differ slightly from the curve's end
      // when that was dropped as a repeat.
      if (const PolyPoint* last = lastVertex(b)) b->current = {last->x, last->y};
      return;
    }
    case IP_NODE_CLOSE:
      if (!near(b->current, b->subpathStart)) appendVertex(b, b->subpathStart, 0);
      // Drawing after a close without a new move goes on from the subpath's start.
      b->current = b->subpathStart;
      return;
    default:
      return;
  }
}

// The caller owns the returned buffer, and the builder lets go of it. The close option joins only
// the last subpath to its start. A path without vertices gives a buffer with count 0, not null.
KVOBuffer* ipPolygonEnd(IPPolygonBuilder* b, int close, int32_t* count) {
  if (!b->failed && close) {
    const PolyPoint* last = lastVertex(b);
    if (last && !near({last->x, last->y}, b->subpathStart)) appendVertex(b, b->subpathStart, 0);
  }
  if (b->failed) {
    kvoBufferFree(b->buffer);
    b->buffer = nullptr;
    if (count) *count = 0;
    return nullptr;
  }
  if (count) *count = b->count;
  KVOBuffer* out = b->buffer;
  b->buffer = nullptr;
  return out;
}

// Stops at the first edge for which fn returns true; fewer than two vertices have no edges.
bool ipPolygonAnyEdge(const PolyPoint* v, int32_t n, bool (*fn)(const KVOPoint*, const KVOPoint*, void*), void* user) {
  for (int32_t i = 0; i + 1 < n; i++) {
    if (v[i + 1].start) continue;  // the step to the next subpath is no edge
    KVOPoint a{v[i].x, v[i].y}, b{v[i + 1].x, v[i + 1].y};
    if (fn(&a, &b, user)) return true;
  }
  return false;
}

// Collects where the edges meet the horizontal line through p, sorts those places by x and walks
// them from the left. Too few vertices or no memory gives 0. A point on a horizontal edge counts
// as inside whatever the paint.
int pointIsInPath(const PolyPoint* v, int32_t n, const KVOPoint* p, int filled, int paintKind) {
  if (!v || n < 2 || !p) return 0;
  size_t bytes;
  if (!kvoSizeMul(static_cast<size_t>(n), sizeof(Crossing), &bytes)) return 0;
  Crossing* crossings = static_cast<Crossing*>(kvoCalloc(bytes, "pointIsInPath"));
  if (!crossings) return 0;
  int32_t count = 0;
  bool onHorizontal = false;
  for (int32_t i = 0; i + 1 < n && !onHorizontal; i++) {
    if (v[i + 1].start) continue;
    const PolyPoint& a = v[i];
    const PolyPoint& b = v[i + 1];
    float lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
    if (p->y < lo || p->y > hi) continue;
    if (std::fabs(a.y - b.y) < kSame) {
      // Within the edge's span only: a horizontal edge elsewhere on the line says nothing.
      if (p->x >= std::min(a.x, b.x) && p->x <= std::max(a.x, b.x)) onHorizontal = true;
      continue;
    }
    // For the edge (0,0) to (10,5) and y = 2 this gives 4. The division is sound because nearly
    // horizontal edges were handled above.
    float x = std::fabs(a.x - b.x) < kSame ? a.x : a.x + (p->y - a.y) * (b.x - a.x) / (b.y - a.y);
    crossings[count++] = {x, a.y <= b.y ? 1 : 0};
  }
  int inside = 0;
  if (onHorizontal) {
    inside = 1;
  } else {
    shell_sort(crossings, static_cast<size_t>(count), sizeof(Crossing), compareCrossings);
    // These kinds fill between crossings 1 and 2, 3 and 4 and so on; the others fill where the sum
    // of directions is not 0. With crossings at 0, 2, 4, 6 going up, up, down, down, x = 3 is
    // outside by pairs but inside by the sum, which is -2 there.
    if (filled && (paintKind == 3 || paintKind == 6 || paintKind == 19 || paintKind == 21)) {
      // Pairs; a last crossing without a partner is ignored.
      for (int32_t i = 0; i + 1 < count; i += 2) {
        if (crossings[i].x > p->x) break;
        if (p->x <= crossings[i + 1].x) {
          inside = 1;
          break;
        }
      }
    } else if (filled) {
      int32_t sum = 0;
      for (int32_t i = 0; i < count; i++) {
        if (crossings[i].x > p->x) break;
        sum += crossings[i].up ? -1 : 1;
        if (sum != 0 && i + 1 < count && p->x <= crossings[i + 1].x) {
          inside = 1;
          break;
        }
      }
    } else {
      // Without a fill only an exact match with a crossing counts; there is no tolerance here.
      for (int32_t i = 0; i < count; i++)
        if (crossings[i].x == p->x) inside = 1;
    }
  }
  free(crossings);
  return inside;
}

// Edges nearly parallel to an axis are widened by d at their ends too: from (0,0) to (10,0) with d
// = 2, the point (11,1) hits. A slanted edge needs the foot of the perpendicular within the
// segment, so (11,11) misses the edge (0,0) to (10,10).
bool ipSegmentHit(const KVOPoint* a, const KVOPoint* b, const KVOPoint* p, float d) {
  if (std::fabs(a->y - b->y) < kSame) {
    return p->x >= std::min(a->x, b->x) - d && p->x <= std::max(a->x, b->x) + d && std::fabs(p->y - a->y) <= d;
  }
  if (std::fabs(a->x - b->x) < kSame) {
    return p->y >= std::min(a->y, b->y) - d && p->y <= std::max(a->y, b->y) + d && std::fabs(p->x - a->x) <= d;
  }
  double dx = b->x - a->x, dy = b->y - a->y;
  double t = ((p->x - a->x) * dx + (p->y - a->y) * dy) / (dx * dx + dy * dy);
  double fx = a->x + t * dx, fy = a->y + t * dy;
  double ex = p->x - fx, ey = p->y - fy;
  if (std::sqrt(ex * ex + ey * ey) > d) return false;
  return fx >= std::min(a->x, b->x) && fx <= std::max(a->x, b->x) && fy >= std::min(a->y, b->y) &&
         fy <= std::max(a->y, b->y);
}

bool ipSegmentTouchesRect(const KVOPoint* s, const KVOPoint* e, const KVORect* r) {
  KVOPoint tl{r->left, r->top}, tr{r->right, r->top}, bl{r->left, r->bottom}, br{r->right, r->bottom};
  if (kvoSegmentsIntersect(s, e, &tl, &tr) || kvoSegmentsIntersect(s, e, &tr, &br) ||
      kvoSegmentsIntersect(s, e, &br, &bl) || kvoSegmentsIntersect(s, e, &bl, &tl))
    return true;
  // A segment lying wholly inside crosses no side and is caught here: (2,2) to (8,8) in a
  // rectangle from 0 to 10 meets all four conditions.
  return s->x < r->right && e->x > r->left && s->y < r->top && e->y > r->bottom;
}
