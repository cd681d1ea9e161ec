// Path objects: node creation, enumeration, counts, bounds with the stroke, the rectangle
// test, and the hit tests on the path's polygon. Nodes live in the page's object arena.
#include "ipd/ippath.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "global/kvoMalloc.h"
#include "global/kvoQuad.h"
#include "global/utils.h"
#include "ipd/ipbezier.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"
#include "ipd/ipfarray.h"
#include "ipd/iputils.h"

namespace {

// Largest difference, exclusive, at which two coordinates count as equal. It absorbs float
// rounding: 10.0 and 10.0003 are the same, 10.0 and 10.001 are not.
constexpr float kSame = 0.0005f;

bool isPath(const IPVis* v) { return v && v->type == IP_VIS_PATH; }

// i counts x/y pairs, not floats. There is no bounds test, so the caller must know that the node
// holds at least 2 * i + 2 floats.
KVOPoint pointAt(const IPPathNode* n, int i) { return {n->v[2 * i], n->v[2 * i + 1]}; }

// The first point replaces whatever the rectangle held and later ones widen it. Without the flag a
// zeroed rectangle would drag the origin into every box. Top is the larger y.
void include(KVORect* r, bool* started, float x, float y) {
  if (!*started) {
    r->left = r->right = x;
    r->top = r->bottom = y;
    *started = true;
    return;
  }
  if (x < r->left) r->left = x;
  if (x > r->right) r->right = x;
  if (y < r->bottom) r->bottom = y;
  if (y > r->top) r->top = y;
}

// Adds the box of the piece a-b thickened by h on both sides.
void includePiece(KVORect* r, bool* started, const KVOPoint& a, const KVOPoint& b, float h) {
  float dx = b.x - a.x, dy = b.y - a.y;
  float len = std::sqrt(dx * dx + dy * dy);
  float nx = 0, ny = 0;
  // A piece of zero length has no direction. Skipping the division leaves the offset at 0, and
  // just the point itself is added.
  if (len > 0) {
    // The unit normal of the piece, scaled to h. For (0,0) to (10,0) and h = 2 the offset is 2 in
    // y, so the box runs from y -2 to 2 and x 0 to 10; the ends are not lengthened.
    nx = -dy / len * h;
    ny = dx / len * h;
  }
  include(r, started, a.x + nx, a.y + ny);
  include(r, started, a.x - nx, a.y - ny);
  include(r, started, b.x + nx, b.y + ny);
  include(r, started, b.x - nx, b.y - ny);
}

bool same(float a, float b) { return std::fabs(a - b) < kSame; }

}  // namespace

int ipPathGetPaintKind(const IPVis* path) {
  if (!isPath(path)) return 0;
  int kind = path->paint;
  // In outline preview these kinds are reported as a stroke while the stored paint stays
  // unchanged. Paths with guide flags are exempt. Callers of this function therefore see the
  // preview, whereas code that reads path->paint directly, such as ipPathAddClip, sees the stored
  // kind.
  if (ipGetOutlinePreview() && !path->guideFlags &&
      (kind == 1 || kind == 3 || kind == 5 || kind == 6 || kind == 15 || (kind >= 17 && kind <= 23)))
    return IP_PATH_STROKE;
  return kind;
}

void ipPathSetPaintKind(IPVis* path, int kind) {
  if (isPath(path)) path->paint = static_cast<uint8_t>(kind);
}

int ipPathIsFilled(const IPVis* path) {
  int k = ipPathGetPaintKind(path);
  // The range takes in 18 and 19, which isPureClip treats as clips without paint. A caller that
  // means visible paint must exclude them, as ipPathHitTest does, or use ipPathIsPaintFilled.
  return k == 1 || k == 3 || k == 5 || k == 6 || (k >= 17 && k <= 23);
}

int ipPathIsPaintFilled(const IPVis* path) {
  int k = ipPathGetPaintKind(path);
  // Same as ipPathIsFilled but without 17 to 19.
  return k == 1 || k == 3 || k == 5 || k == 6 || (k >= 20 && k <= 23);
}

int ipPathIsPlainFilled(const IPVis* path) {
  int k = ipPathGetPaintKind(path);
  // The kinds above 6 are left out, so a path that also clips does not count here.
  return k == 1 || k == 3 || k == 5 || k == 6;
}

// With clip set, 20 and 21 count as stroked too. They are what ipPathAddClip makes of the stroked
// kinds 1 and 3.
int ipPathIsStroked(const IPVis* path, int clip) {
  int k = ipPathGetPaintKind(path);
  return k == 1 || k == 3 || k == 15 || (clip && (k == 20 || k == 21));
}

int ipPathIsPainted(const IPVis* path) { return ipPathIsStroked(path, 1) || ipPathIsFilled(path); }

void ipPathAddClip(IPVis* path) {
  if (!isPath(path)) return;
  // Works on the stored kind, so outline preview has no influence. The results 20 to 23 are not
  // cases themselves, so a second call changes nothing, and kinds not listed keep their value.
  switch (path->paint) {
    case 1: path->paint = 20; break;
    case 3: path->paint = 21; break;
    case 5:
    case 17: path->paint = 22; break;
    case 6: path->paint = 23; break;
    default: break;
  }
}

// Unlike ipPathAddClip this drops the stroke: kind 1 becomes 22 instead of 20, and ipPathIsStroked
// is false for both 22 and 19.
void ipPathToClip(IPVis* path) {
  if (!isPath(path)) return;
  switch (path->paint) {
    case 1:
    case 5:
    case 17: path->paint = 22; break;
    case 3:
    case 6: path->paint = 19; break;
    default: break;
  }
}

float ipPathGetStrokeWidth(const IPVis* path) {
  // Paths without a stroke, and every path in outline preview, report width 0 whatever line width
  // is stored.
  if (!ipPathIsStroked(path, 1) || ipGetOutlinePreview()) return 0;
  return path->u.path.drawnLineWidth;
}

IPPathNode* ipPathGetNodes(const IPVis* path) { return isPath(path) ? path->u.path.nodes : nullptr; }

IPPathNode* ipPathNodeCreate(IPPage* page, int kind, const float* data, int32_t count) {
  // The count shares a 32-bit header with the kind and has the lower 24 bits, hence the limit
  // 0xFFFFFF. A larger one would spill into the kind.
  if (!page || count < 0 || count > 0xFFFFFF) return nullptr;
  // At least one float is reserved, even for a node without data.
  size_t size = offsetof(IPPathNode, v) + sizeof(float) * static_cast<size_t>(count > 0 ? count : 1);
  IPPathNode* n = static_cast<IPPathNode*>(kvoChainAlloc(page->objectArena, size));
  if (!n) return nullptr;
  // Kind 4 with 6 floats gives 0x04000006.
  n->header = (static_cast<uint32_t>(kind) << 24) | static_cast<uint32_t>(count);
  n->next = nullptr;
  // With null data the floats are not written here and the caller has to fill them.
  if (count > 0 && data) memcpy(n->v, data, sizeof(float) * static_cast<size_t>(count));
  return n;
}

int32_t ipPathCountNodes(const IPVis* path) {
  int32_t n = 0;
  for (const IPPathNode* p = ipPathGetNodes(path); p; p = p->next) n++;
  return n;
}

int ipPathGetFirstNodeKind(const IPVis* path) {
  const IPPathNode* n = ipPathGetNodes(path);
  return n ? ipPathNodeKind(n) : -1;
}

int32_t ipPathCountPoints(const IPVis* path) {
  int32_t total = 0;
  for (const IPPathNode* n = ipPathGetNodes(path); n; n = n->next) {
    switch (ipPathNodeKind(n)) {
      case IP_PATH_NODE_CURVE: total += 3; break;
      case IP_PATH_NODE_LINE: total += 1; break;
      // A move with no node after it draws nothing, so it is not a point.
      case IP_PATH_NODE_MOVE: total += n->next ? 1 : 0; break;
      // Four corners and the return to the first. ipPathIsRectangle gathers the same five and
      // compares its number with this count, so the two must change together.
      case IP_PATH_NODE_RECT: total += 5; break;
      case IP_PATH_NODE_CURVE_V:
      case IP_PATH_NODE_CURVE_Y:
      case IP_PATH_NODE_TWO: total += 2; break;
      default: break;
    }
  }
  return total;
}

int ipPathHasCircle(const IPVis* path) {
  for (const IPPathNode* n = ipPathGetNodes(path); n; n = n->next)
    if (ipPathNodeKind(n) == IP_PATH_NODE_CIRCLE) return 1;
  return 0;
}

// Two passes: the first adds up the pairs to size the block, the second copies them. Both must
// test the same kinds, or the copy could run past the end. The caller frees the result; null with
// *count 0 means no points or no memory.
KVOPoint* ipPathGetPoints(const IPVis* path, int32_t* count) {
  if (count) *count = 0;
  int32_t total = 0;
  for (const IPPathNode* n = ipPathGetNodes(path); n; n = n->next) {
    int k = ipPathNodeKind(n);
    if (k == 4 || k == 8 || k == 9 || k == 11 || k == 12 || k == 13) total += ipPathNodeCount(n) / 2;
  }
  if (total == 0) return nullptr;
  KVOPoint* out = static_cast<KVOPoint*>(kvoMalloc(sizeof(KVOPoint) * static_cast<size_t>(total), "ipPathGetPoints"));
  if (!out) return nullptr;
  int32_t i = 0;
  for (const IPPathNode* n = ipPathGetNodes(path); n; n = n->next) {
    int k = ipPathNodeKind(n);
    if (k == 4 || k == 8 || k == 9 || k == 11 || k == 12 || k == 13)
      for (int32_t j = 0; j + 1 < ipPathNodeCount(n); j += 2) out[i++] = {n->v[j], n->v[j + 1]};
  }
  if (count) *count = i;
  return out;
}

void ipPathEnum(const IPVis* path, const IPPathEnumHandlers* h, void* user) {
  if (!h) return;
  int32_t segments = 0;
  for (const IPPathNode* n = ipPathGetNodes(path); n; n = n->next) {
    // Ends the walk for very long paths, but the end handler is still called. A handler that
    // returns 0 stops the walk without that call.
    if (segments > IP_PATH_ENUM_LIMIT) break;
    // The handlers get points from a zero-filled copy of up to eight floats, so a short node
    // yields zeros instead of a read past its data.
    float d[8] = {0};
    int32_t count = ipPathNodeCount(n);
    memcpy(d, n->v, sizeof(float) * static_cast<size_t>(count < 8 ? count : 8));
    KVOPoint p1{d[0], d[1]}, p2{d[2], d[3]}, p3{d[4], d[5]};
    int go = 1;
    switch (ipPathNodeKind(n)) {
      case IP_PATH_NODE_CURVE: if (h->curve) go = h->curve(&p1, &p2, &p3, user); break;
      case IP_PATH_NODE_CLOSE: if (h->close) go = h->close(user); break;
      case IP_PATH_NODE_LINE: if (h->line) go = h->line(&p1, user); break;
      case IP_PATH_NODE_MOVE: if (n->next && h->move) go = h->move(&p1, user); break;
      case IP_PATH_NODE_RECT: if (h->rect) go = h->rect(&p1, &p2, user); break;
      case IP_PATH_NODE_CURVE_V: if (h->curveV) go = h->curveV(&p1, &p2, user); break;
      case IP_PATH_NODE_CURVE_Y: if (h->curveY) go = h->curveY(&p1, &p2, user); break;
      case IP_PATH_NODE_CIRCLE: if (h->circle) go = h->circle(d[0], d[1], d[2], user); break;
      case IP_PATH_NODE_TWO: if (h->twoPoints) go = h->twoPoints(&p1, &p2, user); break;
      // An unknown kind goes to the next node without adding to the segment count.
      default: continue;
    }
    segments++;
    if (!go) return;
  }
  if (h->end) h->end(user);
}

void ipPathGetBounds(KVORect* out, const IPVis* path) {
  if (!out) return;
  // A path without nodes, or an object that is no path, keeps this zero rectangle.
  memset(out, 0, sizeof *out);
  const IPPathNode* first = ipPathGetNodes(path);
  if (!first) return;
  // Half the line width, but at least 0.5, so a hairline still gets a box one unit thick.
  float h = path->u.path.drawnLineWidth / 2;
  if (h < 0.5f) h = 0.5f;
  bool stroked = ipPathIsStroked(path, 1) != 0;
  bool started = false;
  // Seeds the box with the first point. This also gives a path made of one lone move a position,
  // since the loop below skips such a move.
  if (ipPathNodeCount(first) >= 2) include(out, &started, first->v[0], first->v[1]);
  bool havePrev = false;
  KVOPoint prev{0, 0}, start{0, 0};
  for (const IPPathNode* n = first; n; n = n->next) {
    int k = ipPathNodeKind(n);
    switch (k) {
      case IP_PATH_NODE_MOVE:
        if (!n->next) break;
        prev = start = pointAt(n, 0);
        havePrev = true;
        include(out, &started, prev.x, prev.y);
        break;
      case IP_PATH_NODE_CURVE:
      case IP_PATH_NODE_LINE:
      case IP_PATH_NODE_CURVE_V:
      case IP_PATH_NODE_CURVE_Y:
        // Control points are included as if they were on the path. A Bezier curve lies within the
        // hull of its control points, so the box holds the curve but can be larger than it.
        for (int i = 0; i < ipPathNodeCount(n) / 2; i++) {
          KVOPoint p = pointAt(n, i);
          include(out, &started, p.x, p.y);
          if (stroked && havePrev) includePiece(out, &started, prev, p, h);
          prev = p;
          havePrev = true;
        }
        break;
      case IP_PATH_NODE_CLOSE:
        // The closing edge runs back to the last move and needs its thickness like a drawn line.
        // The pen then stands at that start point.
        if (stroked && havePrev) includePiece(out, &started, prev, start, h);
        prev = start;
        break;
      case IP_PATH_NODE_RECT:
        include(out, &started, n->v[0], n->v[1]);
        include(out, &started, n->v[2], n->v[3]);
        if (stroked) {
          out->left -= h;
          out->bottom -= h;
          out->right += h;
          out->top += h;
        }
        break;
      case IP_PATH_NODE_CIRCLE: {
        // Centre (50,50), radius 10 and line width 4 give h = 2 and r = 12, so the box runs from
        // 38 to 62 on both axes.
        float r = n->v[2] + (stroked ? h : 0);
        out->left = n->v[0] - r;
        out->right = n->v[0] + r;
        out->bottom = n->v[1] - r;
        out->top = n->v[1] + r;
        started = true;
        break;
      }
      default:
        break;
    }
  }
}

// Rewrites the coordinates in the nodes themselves, so it affects each path that shares them. The
// angle is in degrees, and turns below 0.001 are skipped.
void ipPathRotatePoints(IPVis* path, float cx, float cy, double degrees) {
  if (std::fabs(degrees) < 0.001) return;
  for (IPPathNode* n = ipPathGetNodes(path); n; n = n->next) {
    int k = ipPathNodeKind(n);
    int pairs = 0;
    if (k == 4 || k == 8 || k == 12 || k == 13 || k == 11) pairs = ipPathNodeCount(n) / 2;
    if ((k == 9 || k == 14) && n->next) pairs = 1;
    for (int i = 0; i < pairs; i++) {
      KVOPoint p = pointAt(n, i);
      ipPointRotateAboutPoint(&p, cx, cy, degrees);
      n->v[2 * i] = p.x;
      n->v[2 * i + 1] = p.y;
    }
  }
}

// Measures a rotated path in its own upright frame: the nodes are turned back by the matrix angle,
// boxed, and the box is turned forward again. A 100 by 10 bar at 30 degrees thus gets a quad of
// about that size, plus any stroke, while its bbox is about 92 by 59.
void ipPathComputeBounds(IPVis* path) {
  if (!isPath(path)) return;
  // An all-zero matrix has no direction and counts as not rotated.
  double angle = ipMatrixIsZero(&path->u.path.matrix) ? 0 : ipMatrixGetAngle(&path->u.path.matrix) * 180 / M_PI;
  if (std::fabs(angle) < 0.001) angle = 0;
  if (angle != 0) ipPathRotatePoints(path, 0, 0, -angle);
  KVORect box;
  ipPathGetBounds(&box, path);
  KVOQuad quad;
  kvoQuadFromRect(&quad, &box);
  if (angle != 0) {
    ipQuadRotateAboutPoint(&quad, angle, 0, 0);
    // Undoes the turn made before measuring. An exit added between the two would leave the path's
    // nodes rotated.
    ipPathRotatePoints(path, 0, 0, angle);
  }
  path->quad = quad;
  // Derived from the finished quad, so it has to come after the rotation.
  kvoQuadBBox(&path->bbox, &quad);
}

int ipPathIsRectangle(const IPVis* path) {
  int32_t count = ipPathCountPoints(path);
  // Four points when the last side is left to the close, five when the path returns to its start.
  // This rejects most other shapes before the points are gathered.
  if (count != 4 && count != 5) return 0;
  KVOPoint pts[8];
  int n = 0;
  bool moved = false;
  for (const IPPathNode* node = ipPathGetNodes(path); node; node = node->next) {
    int k = ipPathNodeKind(node);
    if (k == IP_PATH_NODE_MOVE) {
      if (!node->next) continue;
      // A second subpath rules out a single rectangle.
      if (moved) return 0;
      moved = true;
      if (n < 8) pts[n++] = pointAt(node, 0);
    } else if (k == IP_PATH_NODE_LINE) {
      if (n < 8) pts[n++] = pointAt(node, 0);
    } else if (k == IP_PATH_NODE_RECT) {
      float x1 = node->v[0], y1 = node->v[1], x2 = node->v[2], y2 = node->v[3];
      // The two stored corners are opened out into a closed outline that starts with a vertical
      // side, the form tested first below.
      KVOPoint r[5] = {{x1, y1}, {x1, y2}, {x2, y2}, {x2, y1}, {x1, y1}};
      for (const KVOPoint& p : r)
        if (n < 8) pts[n++] = p;
    } else if (k == 2 || k == 4 || k == 12 || k == 13 || k == 14 || k == 16 || k == 0 || k > 19) {
      return 0;
    }
  }
  // Refuses paths where a node was counted by ipPathCountPoints but not gathered here.
  if (n != count) return 0;
  if (n == 5 && !(same(pts[4].x, pts[0].x) && same(pts[4].y, pts[0].y))) return 0;
  // The points (0,0), (0,5), (8,5), (8,0) pass the first test; (0,0), (8,0), (8,5), (0,5) pass the
  // second. Sides must be parallel to the axes, so a rectangle turned by an angle is refused.
  const KVOPoint &p0 = pts[0], &p1 = pts[1], &p2 = pts[2], &p3 = pts[3];
  // Vertical, horizontal, vertical, or the other way round; no side of zero length.
  if (same(p0.x, p1.x) && !same(p0.y, p1.y) && same(p1.y, p2.y) && !same(p1.x, p2.x) && same(p2.x, p3.x) &&
      same(p3.y, p0.y))
    return 1;
  if (same(p0.y, p1.y) && !same(p0.x, p1.x) && same(p1.x, p2.x) && !same(p1.y, p2.y) && same(p2.y, p3.y) &&
      same(p3.x, p0.x))
    return 1;
  return 0;
}

// Accepts exactly three nodes, move, line and close, on a path whose kind is in the range 18 to
// 23. Such an outline encloses no area.
int ipPathIsSingleLineClip(const IPVis* path) {
  int k = ipPathGetPaintKind(path);
  if (k < 18 || k > 23) return 0;
  const IPPathNode* a = ipPathGetNodes(path);
  if (!a || ipPathNodeKind(a) != IP_PATH_NODE_MOVE) return 0;
  const IPPathNode* b = a->next;
  if (!b || ipPathNodeKind(b) != IP_PATH_NODE_LINE) return 0;
  const IPPathNode* c = b->next;
  return c && ipPathNodeKind(c) == IP_PATH_NODE_CLOSE && !c->next;
}

namespace {

// Exactly two nodes, the first a move or the second a line; 0 = compare y, 1 = compare x.
int twoNodeLine(const IPVis* path, int axis) {
  const IPPathNode* a = ipPathGetNodes(path);
  const IPPathNode* b = a ? a->next : nullptr;
  if (!b || b->next) return 0;
  if (ipPathNodeKind(a) != IP_PATH_NODE_MOVE && ipPathNodeKind(b) != IP_PATH_NODE_LINE) return 0;
  // Both nodes need a full pair before their coordinates are read below.
  if (ipPathNodeCount(a) < 2 || ipPathNodeCount(b) < 2) return 0;
  // The index is the other axis: axis 0 compares v[1], the y values, and axis 1 compares v[0], the
  // x values. So (0,7) to (50,7) is horizontal.
  return std::fabs(a->v[1 - axis] - b->v[1 - axis]) < 0.0005f ? 1 : 0;
}

}  // namespace

int ipPathIsHorizontalLine(const IPVis* path) { return twoNodeLine(path, 0); }
int ipPathIsVerticalLine(const IPVis* path) { return twoNodeLine(path, 1); }

// Feeds the nodes one by one to the polygon builder. The caller frees the returned buffer with
// kvoBufferFree; null means that the builder could not start or finish.
KVOBuffer* ipPathPolygonise(const IPVis* path, int32_t* count, int close) {
  IPPolygonBuilder b;
  if (ipPolygonBegin(&b)) return nullptr;
  for (const IPPathNode* n = ipPathGetNodes(path); n; n = n->next) {
    float d[8] = {0};
    int32_t c = ipPathNodeCount(n);
    memcpy(d, n->v, sizeof(float) * static_cast<size_t>(c < 8 ? c : 8));
    // The builder sees one node at a time, so it is told whether another follows and whether that
    // one is a move, which starts a new subpath.
    ipPolygonAddNode(&b, ipPathNodeKind(n), d, n->next != nullptr,
                     n->next && ipPathNodeKind(n->next) == IP_PATH_NODE_MOVE);
  }
  return ipPolygonEnd(&b, close, count);
}

namespace {

// Carries the tested point and the tolerance through the user pointer of ipPolygonAnyEdge to
// edgeHit.
struct HitData {
  KVOPoint p;
  float d;
};

bool edgeHit(const KVOPoint* a, const KVOPoint* b, void* user) {
  HitData* h = static_cast<HitData*>(user);
  return ipSegmentHit(a, b, &h->p, h->d);
}

bool isPureClip(int kind) { return kind == 18 || kind == 19; }

}  // namespace

int ipPathHitTest(const IPVis* path, const KVOPoint* point, float scale) {
  if (!isPath(path) || !point) return 0;
  // The tolerance shrinks as the view is enlarged: 5 units at scale 1, 2.5 at scale 2. Below scale
  // 1 it stays at 5, and a scale of 0 or less also gives 5.
  float d = scale > 0 ? std::fmin(5.0f, 5.0f / scale) : 5.0f;
  // A wide stroke extends the tolerance to its full width, so width 12 gives 12.
  if (ipPathIsStroked(path, 1)) d = std::fmax(d, ipPathGetStrokeWidth(path));
  // Works on a copy with the sides put in order, since the comparisons below expect left <= right
  // and bottom <= top.
  KVORect box = path->bbox;
  if (box.left > box.right) std::swap(box.left, box.right);
  if (box.bottom > box.top) std::swap(box.bottom, box.top);
  // Cheap rejection before any polygon is built. A path that contains a circle node is not hit at
  // all.
  if (!kvoRectContainsPointTol(&box, point, d) || ipPathHasCircle(path)) return 0;
  int kind = ipPathGetPaintKind(path);
  bool filled = ipPathIsFilled(path) && !isPureClip(kind);
  if (ipPathIsRectangle(path)) {
    KVORect grown{box.top + d, box.left - d, box.bottom - d, box.right + d};
    bool inGrown = point->x >= grown.left && point->x <= grown.right && point->y >= grown.bottom &&
                   point->y <= grown.top;
    if (filled) return inGrown;
    // An unfilled rectangle is hit on a band of d on either side of its outline. For a box from 0
    // to 100 and d = 5, (3,50) hits and (50,50) does not. If the box is narrower than 2 * d, the
    // inner area is empty and all of it hits.
    bool inShrunk = point->x > box.left + d && point->x < box.right - d && point->y > box.bottom + d &&
                    point->y < box.top - d;
    return inGrown && !inShrunk;
  }
  int32_t n = 0;
  // Filled paths are closed first, so the side left open in the data can be hit too.
  KVOBuffer* buf = ipPathPolygonise(path, &n, filled ? 1 : 0);
  if (!buf) return 0;
  const PolyPoint* v = reinterpret_cast<const PolyPoint*>(kvoBufferGetData(buf));
  HitData h{*point, d};
  int hit = ipPolygonAnyEdge(v, n, edgeHit, &h) ? 1 : 0;
  // Reached when no edge is near enough, which leaves points in the interior.
  if (!hit) hit = pointIsInPath(v, n, point, filled ? 1 : 0, kind);
  kvoBufferFree(buf);
  return hit;
}

namespace {

bool edgeTouches(const KVOPoint* a, const KVOPoint* b, void* user) {
  return ipSegmentTouchesRect(a, b, static_cast<const KVORect*>(user));
}

}  // namespace

int ipPathHitRect(const IPVis* path, const KVORect* rect) {
  if (!isPath(path) || !rect || ipPathHasCircle(path)) return 0;
  // Local copy with ordered sides, as in ipPathHitTest; the path's own bbox is not changed.
  KVORect box = path->bbox;
  if (box.left > box.right) std::swap(box.left, box.right);
  if (box.bottom > box.top) std::swap(box.bottom, box.top);
  int kind = ipPathGetPaintKind(path);
  bool filled = ipPathIsFilled(path);
  if (filled && ipPathIsRectangle(path)) {
    if (!isPureClip(kind)) return 1;
    if (kvoRectInside(&box, rect)) return 1;
    if (!kvoRectsIntersect(&box, rect) || kvoRectInside(rect, &box)) return 0;
    return 1;
  }
  if (filled && kvoRectInside(rect, &box)) return 1;
  // The segments, curves by their flattened control polygons, rectangles by their boxes.
  KVOPoint current{0, 0};
  for (const IPPathNode* n = ipPathGetNodes(path); n; n = n->next) {
    int k = ipPathNodeKind(n);
    if (k == IP_PATH_NODE_MOVE) {
      if (n->next) current = pointAt(n, 0);
    } else if (k == IP_PATH_NODE_LINE) {
      KVOPoint e = pointAt(n, 0);
      if (ipSegmentTouchesRect(&current, &e, rect) || ipSegmentTouchesRect(&e, &current, rect)) return 1;
      current = e;
    } else if (k == IP_PATH_NODE_CURVE || k == IP_PATH_NODE_CURVE_V || k == IP_PATH_NODE_CURVE_Y) {
      IPBezCurve* c = ipBezCurveCreate();
      if (!c) return 0;
      // A curve node does not store its start, so the current point is supplied. The kind says
      // which control points the node leaves out.
      ipBezCurveFromSegment(c, &current, n->v, k);
      int failed = ipBezCurveFlatten(c);
      bool touched = false;
      for (IPBezCurve* piece = c; piece && !touched && !failed; piece = piece->next)
        for (int i = 0; i < 3 && !touched; i++)
          touched = ipSegmentTouchesRect(&piece->p[i], &piece->p[i + 1], rect) ||
                    ipSegmentTouchesRect(&piece->p[i + 1], &piece->p[i], rect);
      // The end of the last piece is where the next node starts. It has to be read before the list
      // is freed.
      current = c->p[0];
      for (IPBezCurve* piece = c; piece; piece = piece->next) current = piece->p[3];
      ipBezCurveFreeList(c);
      if (failed) return 0;
      if (touched) return 1;
    } else if (k == IP_PATH_NODE_RECT) {
      // The stored corners can come in either order, so the sides are sorted; the rectangle's
      // fields run top, left, bottom, right.
      KVORect r{std::fmax(n->v[1], n->v[3]), std::fmin(n->v[0], n->v[2]), std::fmin(n->v[1], n->v[3]),
                std::fmax(n->v[0], n->v[2])};
      if (kvoRectsIntersect(&r, rect)) return 1;
    }
  }
  (void)edgeTouches;
  return 0;
}

// ---- colours, line style and renderer marks ----

void ipPathGetColours(IPVis* path, IPColour* fill, IPColour* stroke, int force) {
  if (!isPath(path)) return;
  // Force, and guide flags on the path, give the real colours even in outline preview.
  if (force || !ipGetOutlinePreview() || path->guideFlags) {
    // The marks are refreshed in the path itself before copying, so this getter changes the path
    // and its copies agree with the current paint kind.
    path->fill.inUse = ipPathIsPaintFilled(path) ? IP_COLOUR_PAINTED : IP_COLOUR_UNPAINTED;
    path->stroke.inUse = ipPathIsStroked(path, 0) ? IP_COLOUR_PAINTED : IP_COLOUR_UNPAINTED;
    if (fill) *fill = path->fill;
    if (stroke) *stroke = path->stroke;
    return;
  }
  // Outline preview draws every path in one light blue-grey.
  IPColour preview;
  memset(&preview, 0, sizeof preview);
  ipColourSetRGB(&preview, 0.7f, 0.7f, 0.95f);
  if (fill) *fill = preview;
  if (stroke) *stroke = preview;
}

void ipPathSetColours(IPVis* path, const IPColour* fill, const IPColour* stroke) {
  if (!isPath(path)) return;
  // A null colour leaves that side as it is.
  if (fill) path->fill = *fill;
  if (stroke) path->stroke = *stroke;
}

// Both colours are saved before anything is replaced, so ipPathRestoreColours can put them back
// whatever the result. The result is 1 when at least one of them was white.
int ipPathSoftenWhite(IPPage* page, IPVis* path, IPColour* savedFill, IPColour* savedStroke) {
  if (!isPath(path)) return 0;
  if (savedFill) *savedFill = path->fill;
  if (savedStroke) *savedStroke = path->stroke;
  int replaced = 0;
  for (IPColour* c : {&path->fill, &path->stroke}) {
    if (!ipColourIsWhite(page, c)) continue;
    // Kept across ipColourSetGray, so whether the colour is in use does not depend on what the
    // setter does to the mark.
    const uint8_t inUse = c->inUse;
    // Just off white: on a scale of 255 it rounds to 254.
    ipColourSetGray(c, 0.996f);
    c->inUse = inUse;
    replaced = 1;
  }
  return replaced;
}

void ipPathRestoreColours(IPVis* path, const IPColour* fill, const IPColour* stroke) {
  ipPathSetColours(path, fill, stroke);
}

namespace {

// The scan of ipVisGetMaxStrokeWidth: false when a clip path ended it.
bool maxStrokeWidth(const IPVis* v, bool all, float* best) {
  // Without all, the loop handles the first object and stops. The children of a group are scanned
  // in full either way.
  for (; v; v = all ? v->next : nullptr) {
    if (v->type == IP_VIS_GROUP) {
      // A clip inside a group ends the scan of the lists around it too.
      if (!maxStrokeWidth(v->child, true, best)) return false;
    } else if (isPath(v)) {
      int kind = v->paint;
      // A clip ends the scan, but 20 and 21 also paint a stroke, so their own width still counts.
      // With all set, widths 2, then 3 on a path of kind 21, then 9 give 3, if start is not
      // larger.
      if (kind >= 18 && kind <= 23) {
        if (kind == 20 || kind == 21) *best = std::fmax(*best, ipPathGetStrokeWidth(v));
        return false;
      }
      *best = std::fmax(*best, ipPathGetStrokeWidth(v));
    }
  }
  return true;
}

}  // namespace

float ipVisGetMaxStrokeWidth(const IPVis* vis, int all, float start) {
  // The result is at least start, which is also the answer when nothing stroked is found.
  float best = start;
  maxStrokeWidth(vis, all != 0, &best);
  return best;
}

int ipPathGetFlatness(const IPVis* path) { return isPath(path) ? static_cast<int>(path->u.path.flatness) : 0; }
int ipPathGetLineJoin(const IPVis* path) { return isPath(path) ? path->u.path.lineJoin : 0; }
int ipPathGetLineCap(const IPVis* path) { return isPath(path) ? path->u.path.lineCap : 0; }
float ipPathGetMiterLimit(const IPVis* path) { return isPath(path) ? path->u.path.miterLimit : 0; }
float ipPathGetDashPhase(const IPVis* path) { return isPath(path) ? path->u.path.dashPhase : 0; }

int ipDashArrayIsValid(const IPArray* dash) {
  // Odd positions hold the gaps. One nonzero gap is enough: 3 2 gives 1, while 3 0 has no gap and
  // gives 0. A null array gives 0, and entries that are not numbers are skipped.
  for (int32_t i = 1; dash && i < ipArrayGetCount(dash); i += 2) {
    float gap = 0;
    if (ipObjToReal(&gap, ipArrayGet(dash, i)) == 0 && gap != 0) return 1;
  }
  return 0;
}
float ipPathGetMinStrokeWidth(const IPVis* path) { return isPath(path) ? path->u.path.minRenderedWidth : 0; }
IPMatrix* ipPathGetMatrix(IPVis* path) { return isPath(path) ? &path->u.path.matrix : nullptr; }
IPMatrix* ipPathGetPaintMatrix(IPVis* path) { return isPath(path) ? &path->u.path.readMatrix : nullptr; }
int ipPathGetGuides(const IPVis* path) { return isPath(path) ? path->guideFlags : 0; }

void ipPathSetMergeMark(IPVis* path, int mark) {
  if (isPath(path)) path->u.path.mergeRun = static_cast<uint8_t>(mark);
}
int ipPathGetMergeMark(const IPVis* path) { return isPath(path) ? path->u.path.mergeRun : 0; }
void ipPathClearRenderState(IPVis* path) {
  if (isPath(path)) path->u.path.renderState = 0;
}
int ipPathGetRenderState(const IPVis* path) { return isPath(path) ? path->u.path.renderState : 0; }

void ipVisMarkRedaction(IPVis* vis) {
  if (isPath(vis)) vis->u.path.redact = 1;
}

void ipVisCopyHeader(IPVis* dest, const IPVis* src) {
  // Copies every field placed before u and leaves the data specific to the type alone. A field
  // added ahead of u is therefore copied as well, bit by bit. Copying an object onto itself is
  // excluded because memcpy does not allow overlap.
  if (dest && src && dest != src) memcpy(dest, src, offsetof(IPVis, u));
}

// ---- node lists ----

namespace {

IPPathNode* lastNode(IPPathNode* n) {
  while (n && n->next) n = n->next;
  return n;
}

}  // namespace

// Links the lists end to end without copying. Each path keeps its own first node, so the first
// path with nodes now runs through all of them and the later ones start partway along the same
// list. The lists must be separate ones, since a list joined to itself has no end.
void ipPathChainNodes(IPVis* const* paths, int32_t count) {
  if (!paths) return;
  IPPathNode* tail = nullptr;
  for (int32_t i = 0; i < count; i++) {
    IPPathNode* first = ipPathGetNodes(paths[i]);
    if (!first) continue;
    if (tail) tail->next = first;
    tail = lastNode(first);
  }
}

// Path b keeps its pointer, so both paths share b's nodes afterwards and a change made through one
// shows in the other. Nothing happens when a has no nodes.
void ipPathAppendPath(IPVis* a, IPVis* b) {
  IPPathNode* tail = lastNode(ipPathGetNodes(a));
  if (!tail || !isPath(b)) return;
  tail->next = b->u.path.nodes;
  // Copies, because the union is written into one of its own inputs.
  KVORect boxA = a->bbox, boxB = b->bbox;
  kvoRectUnion(&a->bbox, &boxA, &boxB);
}

// Gives one box per subpath, without line width. A box opens at a move, or at the first point when
// no box is open, and a close, rectangle or circle ends it. The caller frees the array.
KVORect* ipPathComputeBBoxes(const IPVis* path, int32_t* count) {
  if (count) *count = 0;
  const IPPathNode* first = ipPathGetNodes(path);
  if (!first) return nullptr;
  int32_t nodes = ipPathCountNodes(path);
  // A node opens at most one box, so the node count is enough room.
  KVORect* boxes = static_cast<KVORect*>(kvoMalloc(sizeof(KVORect) * static_cast<size_t>(nodes), "ipPathComputeBBoxes"));
  if (!boxes) return nullptr;
  int32_t n = 0;
  bool open = false;     // a box is being filled
  bool pieces = false;   // the open box holds more than its starting move
  auto start = [&](float x, float y) {
    boxes[n] = {y, x, y, x};
    n++;
    open = true;
    pieces = false;
  };
  // Widens the newest box and relies on start having run at least once, or the index would be -1.
  auto add = [&](float x, float y) {
    KVORect& r = boxes[n - 1];
    if (x < r.left) r.left = x;
    if (x > r.right) r.right = x;
    if (y < r.bottom) r.bottom = y;
    if (y > r.top) r.top = y;
  };
  for (const IPPathNode* nd = first; nd; nd = nd->next) {
    int k = ipPathNodeKind(nd);
    int32_t words = ipPathNodeCount(nd);
    switch (k) {
      case IP_PATH_NODE_MOVE:
        if (!nd->next || words < 2) break;
        // A move begins a new box when none is open or the open one already has drawn pieces.
        // Move, line, move, line gives two boxes; a move straight after another move widens the
        // same one.
        if (!open || pieces) start(nd->v[0], nd->v[1]);
        else add(nd->v[0], nd->v[1]);
        break;
      case IP_PATH_NODE_CURVE:
      case IP_PATH_NODE_LINE:
      case IP_PATH_NODE_CURVE_V:
      case IP_PATH_NODE_CURVE_Y:
        for (int32_t j = 0; j + 1 < words; j += 2) {
          if (!open) start(nd->v[j], nd->v[j + 1]);
          else add(nd->v[j], nd->v[j + 1]);
        }
        pieces = true;
        break;
      case IP_PATH_NODE_RECT:
        if (words < 4) break;
        if (!open) start(nd->v[0], nd->v[1]);
        else add(nd->v[0], nd->v[1]);
        add(nd->v[2], nd->v[3]);
        open = false;
        break;
      case IP_PATH_NODE_CIRCLE:
        if (words < 3) break;
        if (!open) start(nd->v[0], nd->v[1]);
        boxes[n - 1] = {nd->v[1] + nd->v[2], nd->v[0] - nd->v[2], nd->v[1] - nd->v[2], nd->v[0] + nd->v[2]};
        open = false;
        break;
      case IP_PATH_NODE_CLOSE:
        open = false;
        break;
      default:
        break;
    }
  }
  // No box was opened, for example by a lone move, so the caller gets null instead of an empty
  // array.
  if (n == 0) {
    free(boxes);
    return nullptr;
  }
  if (count) *count = n;
  return boxes;
}

// ---- shape tests ----

int ipPathIsStraight(const IPVis* path) {
  if (!isPath(path)) return 0;
  // A path with guide flags counts as straight without a look at its nodes.
  if (path->guideFlags) return 1;
  const IPPathNode* first = path->u.path.nodes;
  if (!first) return 0;
  KVOPoint prev{0, 0};
  bool haveSlope = false;
  float reference = 0;
  for (const IPPathNode* n = first; n; n = n->next) {
    int k = ipPathNodeKind(n);
    if (k == IP_PATH_NODE_CURVE || k == IP_PATH_NODE_CIRCLE) return 0;
    if (k == IP_PATH_NODE_MOVE) {
      if (n->next && ipPathNodeCount(n) >= 2) prev = pointAt(n, 0);
      continue;
    }
    if (k != IP_PATH_NODE_LINE && k != IP_PATH_NODE_CURVE_V && k != IP_PATH_NODE_CURVE_Y) continue;
    if (ipPathNodeCount(n) < 2) continue;
    KVOPoint p = pointAt(n, 0);
    // Short steps are passed over without moving prev, so a run of them counts once it has moved
    // far enough from there.
    if (kvoPointsNear(&p, &prev, 0.1f)) continue;
    float dy = p.y - prev.y;
    // The slope is x over y, with 1000 standing for a horizontal step. Steps (0,0), (10,10),
    // (20,20) give 1 and 1; going on to (30,25) gives 2 and the path is not straight. A step back
    // along the same line has the same slope and is accepted.
    float slope = dy == 0 ? 1000.0f : (p.x - prev.x) / dy;
    if (!haveSlope) {
      reference = slope;
      haveSlope = true;
    } else if (std::fabs(slope - reference) > 0.01f) {
      return 0;
    }
    prev = p;
  }
  return 1;
}

int ipPathGetLine(const IPVis* path, KVOPoint* start, KVOPoint* end) {
  const IPPathNode* a = ipPathGetNodes(path);
  const IPPathNode* b = a ? a->next : nullptr;
  if (!b || b->next) return 0;
  if (ipPathNodeKind(a) != IP_PATH_NODE_MOVE && ipPathNodeKind(b) != IP_PATH_NODE_LINE) return 0;
  // The points are written when both pointers are given. With either one null this is a plain
  // test.
  if (start && end) {
    *start = ipPathNodeCount(a) >= 2 ? pointAt(a, 0) : KVOPoint{0, 0};
    *end = ipPathNodeCount(b) >= 2 ? pointAt(b, 0) : KVOPoint{0, 0};
  }
  return 1;
}

namespace {

int sameAxis(const IPVis* a, const IPVis* b, int axis) {
  const IPPathNode* na = ipPathGetNodes(a);
  const IPPathNode* nb = ipPathGetNodes(b);
  // Compares the first point of each path and ignores the rest, so both first nodes need a full
  // pair.
  if (!na || !nb || ipPathNodeCount(na) < 2 || ipPathNodeCount(nb) < 2) return 0;
  return std::fabs(na->v[axis] - nb->v[axis]) < 1.0f ? 1 : 0;
}

}  // namespace

int ipPathsSameX(const IPVis* a, const IPVis* b) { return sameAxis(a, b, 0); }
int ipPathsSameY(const IPVis* a, const IPVis* b) { return sameAxis(a, b, 1); }

namespace {

// The points of one subpath: the move and every data pair of the nodes after it, up to the
// next move. Returns the node that ends it (the next move or null).
const IPPathNode* subpathPoints(const IPPathNode* move, KVOPoint* out, int32_t* n) {
  *n = 0;
  // The caller must supply room for every pair of the subpath, as no limit is checked here.
  if (ipPathNodeCount(move) >= 2) out[(*n)++] = pointAt(move, 0);
  const IPPathNode* p = move->next;
  for (; p && ipPathNodeKind(p) != IP_PATH_NODE_MOVE; p = p->next)
    for (int32_t j = 0; j + 1 < ipPathNodeCount(p); j += 2) out[(*n)++] = {p->v[j], p->v[j + 1]};
  return p;
}

}  // namespace

// Tells whether the path consists of two subpaths with the same points in the same order. It looks
// at coordinates alone; node and paint kinds are not compared.
int clipIsStrangeEmptyClip(const IPVis* path) {
  const IPPathNode* first = ipPathGetNodes(path);
  if (!first || ipPathNodeKind(first) != IP_PATH_NODE_MOVE) return 0;
  int32_t moves = 0, words = 0;
  for (const IPPathNode* n = first; n; n = n->next) {
    if (ipPathNodeKind(n) == IP_PATH_NODE_MOVE) moves++;
    words += ipPathNodeCount(n) / 2;
  }
  if (moves != 2) return 0;
  // Each block has room for all pairs of the whole path, so either subpath fits however the points
  // are divided. The extra one keeps the size above zero.
  size_t bytes = sizeof(KVOPoint) * static_cast<size_t>(words + 1);
  KVOPoint* one = static_cast<KVOPoint*>(kvoMalloc(bytes, "clipIsStrangeEmptyClip"));
  KVOPoint* two = static_cast<KVOPoint*>(kvoMalloc(bytes, "clipIsStrangeEmptyClip Path2"));
  int empty = 0;
  if (one && two) {
    int32_t n1 = 0, n2 = 0;
    const IPPathNode* second = subpathPoints(first, one, &n1);
    if (second) subpathPoints(second, two, &n2);
    // A different number of points already settles it, and equal numbers let one index serve both
    // arrays.
    if (second && n1 == n2) {
      empty = 1;
      for (int32_t i = 0; i < n1 && empty; i++)
        if (!same(one[i].x, two[i].x) || !same(one[i].y, two[i].y)) empty = 0;
    }
  }
  free(one);
  free(two);
  return empty;
}

int ipPathIsPageRectangle(const IPPage* page, const IPVis* path) {
  if (!page || !ipPathIsRectangle(path)) return 0;
  return kvoRectEqual(&page->cropBox, &path->bbox) || kvoRectInside(&page->cropBox, &path->bbox) ? 1 : 0;
}

int ipPathInsideRect(const KVORect* rect, const IPVis* path, double angle) {
  if (!rect) return 0;
  const IPPathNode* first = ipPathGetNodes(path);
  if (!first) return 0;
  // The rectangle is given in the upright frame, so instead of rotating it each point is turned
  // back by the angle. A point may lie up to about 0.5 outside.
  auto inside = [&](float x, float y) {
    KVOPoint p{x, y};
    ipPointRotateAboutPoint(&p, 0, 0, -angle);
    return kvoRectContainsPointTol(rect, &p, 0.5f);
  };
  for (const IPPathNode* n = first; n; n = n->next) {
    int k = ipPathNodeKind(n);
    if (k < 4 || k > 14 || k == 5 || k == 6 || k == 7 || k == 10) continue;
    int32_t words = ipPathNodeCount(n);
    if (k == IP_PATH_NODE_CIRCLE) {
      if (words < 3) continue;
      KVOPoint c{n->v[0], n->v[1]};
      ipPointRotateAboutPoint(&c, 0, 0, -angle);
      float r = n->v[2];
      // Rotation moves the centre and leaves the radius alone, so the circle is tested by the
      // square around its turned centre.
      KVORect square{c.y + r, c.x - r, c.y - r, c.x + r};
      if (!kvoRectInsideTol(&square, rect, 0.1f)) return 0;
      continue;
    }
    // Curves are judged by all their control points. If these lie inside, so does the curve, but a
    // curve whose control points stick out is refused even if it stays inside itself.
    for (int32_t j = 0; j + 1 < words; j += 2)
      if (!inside(n->v[j], n->v[j + 1])) return 0;
  }
  return 1;
}

int ipPathsInsideRect(const KVORect* rect, IPVis* const* paths, double angle, int32_t count) {
  if (!paths) return 0;
  for (int32_t i = 0; i < count; i++)
    if (!ipPathInsideRect(rect, paths[i], angle)) return 0;
  // An empty list counts as inside; an entry that has no nodes does not.
  return 1;
}

// Collects the painted paths that link up with the given one point by point, directly or through
// others already found. The given path is not in the result. The caller frees the array, but the
// paths in it belong to the page.
IPVis** ipPathFindConnected(IPPage* page, IPVis* path, int32_t* count) {
  if (count) *count = 0;
  if (!page || !isPath(path)) return nullptr;
  if (!page->parsed && ipPageParse(page)) return nullptr;
  float width = 0, height = 0;
  kvoQuadGetSize(&path->quad, &width, &height);
  KVOQuad area = path->quad;
  kvoQuadGrow(&area, 5.0f, 5.0f);
  int32_t known = 0;
  KVOPoint* points = ipPathGetPoints(path, &known);
  KVOBuffer* pts = kvoBufferCreateX();
  KVOBuffer* found = kvoBufferCreateX();
  IPVis** result = nullptr;
  int32_t foundCount = 0;
  bool ok = pts && found && (known == 0 || kvoBufferAppend(pts, points, sizeof(KVOPoint) * static_cast<size_t>(known)) == 0);
  free(points);
  // Repeats until a pass adds nothing, since a new member can connect a path that was passed over
  // earlier. If A touches B, B touches C and C comes first in the page order, C is found in the
  // second pass.
  for (bool more = ok; more && ok;) {
    more = false;
    for (IPVis* v = ipPageGetListStart(page); v && ok; v = ipVisNextInOrder(v)) {
      if (v == path || !isPath(v) || !ipPathIsPainted(v)) continue;
      if (!kvoQuadsIntersect(&v->quad, &area)) continue;
      // Fetched anew for each object, because an append can move the buffer's storage.
      IPVis* const* list = reinterpret_cast<IPVis* const*>(kvoBufferGetData(found));
      bool taken = false;
      for (int32_t i = 0; i < foundCount && !taken; i++) taken = list[i] == v;
      if (taken) continue;
      float w2 = 0, h2 = 0;
      kvoQuadGetSize(&v->quad, &w2, &h2);
      // Heights are compared with the starting path, not with the neighbour, so small differences
      // cannot add up along a chain.
      if (std::fabs(h2 - height) >= 1.0f) continue;
      int32_t n = 0;
      KVOPoint* mine = ipPathGetPoints(v, &n);
      const KVOPoint* have = reinterpret_cast<const KVOPoint*>(kvoBufferGetData(pts));
      int32_t haveCount = static_cast<int32_t>(kvoBufferGetLength(pts) / sizeof(KVOPoint));
      bool near = false;
      for (int32_t i = 0; i < n && !near; i++)
        for (int32_t j = 0; j < haveCount && !near; j++) near = kvoPointsNear(&mine[i], &have[j], 1.0f);
      if (near) {
        // A failed append clears ok, which ends both loops and drops the whole result, so a
        // partial list is not returned.
        ok = kvoBufferAppend(found, &v, sizeof v) == 0 &&
             (n == 0 || kvoBufferAppend(pts, mine, sizeof(KVOPoint) * static_cast<size_t>(n)) == 0);
        foundCount++;
        // The search area grows with each member, so later objects are tested against the whole
        // chain found so far.
        KVOQuad grown = v->quad, joined;
        kvoQuadGrow(&grown, 5.0f, 5.0f);
        kvoQuadUnion(&joined, &area, &grown);
        area = joined;
        more = true;
      }
      free(mine);
    }
  }
  if (ok && foundCount > 0) {
    result = static_cast<IPVis**>(kvoMalloc(sizeof(IPVis*) * static_cast<size_t>(foundCount), "ipPathFindConnected"));
    if (result) {
      memcpy(result, kvoBufferGetData(found), sizeof(IPVis*) * static_cast<size_t>(foundCount));
      if (count) *count = foundCount;
    }
  }
  kvoBufferFree(pts);
  kvoBufferFree(found);
  return result;
}

int ipPathForEachLine(const IPVis* path, const IPPathLineTest* test) {
  if (!test || !test->test) return 0;
  bool run = false;
  KVOPoint prev{0, 0};
  for (const IPPathNode* n = ipPathGetNodes(path); n; n = n->next) {
    int k = ipPathNodeKind(n);
    if (k == IP_PATH_NODE_MOVE) {
      // A move at the very end starts nothing, so no line can follow from it.
      run = n->next && ipPathNodeCount(n) >= 2;
      if (run) prev = pointAt(n, 0);
    } else if (k == IP_PATH_NODE_LINE) {
      if (!run || ipPathNodeCount(n) < 2) continue;
      KVOPoint end = pointAt(n, 0);
      // The value 31 from the test ends the walk and is passed on; with other answers the walk
      // continues.
      if (test->test(&prev, &end, test->user) == 31) return 31;
      prev = end;
    } else if (k == IP_PATH_NODE_CURVE || k == IP_PATH_NODE_CURVE_V || k == IP_PATH_NODE_CURVE_Y ||
               k == IP_PATH_NODE_RECT || k == IP_PATH_NODE_CIRCLE) {
      // The end point of these shapes is not tracked, so lines after them are skipped until the
      // next move gives a known position.
      run = false;
    }
  }
  return 0;
}

// ---- page-wide ----

int32_t ipPageCountPaintedObjects(IPPage* page) {
  if (!page) return 0;
  int32_t n = 0;
  for (IPVis* v = ipPageGetListStart(page); v; v = ipVisGetNextDeep(v))
    if (ipVisIsFilled(v) || ipVisIsStroked(v)) n++;
  return n;
}

int ipPageIsTooComplex(const IPPage* page) { return page ? page->tooComplex : 0; }

void ipPageSetTooComplex(IPPage* page) {
  if (page) page->tooComplex = 1;
}

// ---- line crossing ----

namespace {

// Adds the crossings of the edges of the polygon with the line y = p.y (a horizontal edge at
// that height adds p.x itself).
void addCrossings(const PolyPoint* v, int32_t n, const KVOPoint* p, float* xs, int32_t* count, int32_t room) {
  for (int32_t i = 0; i + 1 < n && *count < room; i++) {
    // A point marked as start begins a new subpath, so the pair across it is not an edge.
    if (v[i + 1].start) continue;
    const PolyPoint& a = v[i];
    const PolyPoint& b = v[i + 1];
    // Both ends count, so a vertex exactly at this height is added once for each edge that meets
    // there. The callers use the smallest and largest crossing, which duplicates do not change.
    if (p->y < std::fmin(a.y, b.y) || p->y > std::fmax(a.y, b.y)) continue;
    // On a slanted edge x is interpolated: from (0,0) to (10,20) at height 5 it is 0 + 5 * 10 / 20
    // = 2.5. Level and upright edges are handled apart, so there is no division by a y difference
    // near zero.
    float x;
    if (std::fabs(a.y - b.y) < kSame) x = p->x;
    else if (std::fabs(a.x - b.x) < kSame) x = a.x;
    else x = a.x + (p->y - a.y) * (b.x - a.x) / (b.y - a.y);
    xs[(*count)++] = x;
  }
}

int compareFloats(const void* a, const void* b) {
  float x = *static_cast<const float*>(a), y = *static_cast<const float*>(b);
  // Compares instead of subtracting, because a difference cut to int would make 0.2 and 0.9 equal.
  return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace

// Finds where a line through the point at the given angle enters and leaves the path. The polygon
// is turned by -angle about the point, so the line becomes y = point->y; the outermost crossings
// are then turned back. For a square from 0 to 10, point (5,5), angle 0 and no half width, the
// results are (0,5) and (10,5).
int ipPathCrossLine(const IPVis* path, const KVOPoint* point, float halfWidth, double angle, KVOPoint* first,
                    KVOPoint* last) {
  if (!isPath(path) || !point) return 0;
  int32_t n = 0;
  KVOBuffer* buf = ipPathPolygonise(path, &n, 1);
  if (!buf) return 0;
  PolyPoint* v = reinterpret_cast<PolyPoint*>(kvoBufferGetData(buf));
  for (int32_t i = 0; i < n; i++) {
    KVOPoint q{v[i].x, v[i].y};
    ipPointRotateAboutPoint(&q, point->x, point->y, -angle);
    v[i].x = q.x;
    v[i].y = q.y;
  }
  size_t bytes = 0;
  // Each edge adds at most two crossings, so four places per point are ample.
  int32_t room = n * 4;
  float* xs = n > 0 && kvoSizeMul(static_cast<size_t>(room), sizeof(float), &bytes)
                  ? static_cast<float*>(kvoCalloc(bytes, "pointIsInPath"))
                  : nullptr;
  int32_t count = 0;
  if (xs && halfWidth > 0) {
    for (int32_t i = 0; i + 1 < n; i++) {
      if (v[i + 1].start) continue;
      KVOPoint a{v[i].x, v[i].y}, b{v[i + 1].x, v[i + 1].y};
      KVOQuad q;
      // With a half width each edge is widened into a box and its outer crossings are kept, so the
      // result reaches to the border of the stroke rather than its centre line.
      kvoQuadFromLine(&q, &a, 2 * halfWidth, &b);
      // Top-left, top-right, bottom-right, bottom-left, top-left.
      const int order[5] = {1, 2, 3, 0, 1};
      PolyPoint box[5];
      for (int j = 0; j < 5; j++) box[j] = {q.p[order[j]].x, q.p[order[j]].y, j == 0 ? 1 : 0};
      float local[5];
      int32_t found = 0;
      addCrossings(box, 5, point, local, &found, 5);
      // Fewer than two crossings means that the line misses this box.
      if (found < 2 || count + 2 > room) continue;
      shell_sort(local, static_cast<size_t>(found), sizeof(float), compareFloats);
      xs[count++] = local[0];
      xs[count++] = local[found - 1];
    }
  } else if (xs) {
    addCrossings(v, n, point, xs, &count, room);
  }
  int crossed = 0;
  // With fewer than two crossings the result is 0 and *first and *last are not written.
  if (xs && count >= 2) {
    shell_sort(xs, static_cast<size_t>(count), sizeof(float), compareFloats);
    KVOPoint a{xs[0], point->y}, b{xs[count - 1], point->y};
    ipPointRotateAboutPoint(&a, point->x, point->y, angle);
    ipPointRotateAboutPoint(&b, point->x, point->y, angle);
    if (first) *first = a;
    if (last) *last = b;
    crossed = 1;
  }
  free(xs);
  kvoBufferFree(buf);
  return crossed;
}
