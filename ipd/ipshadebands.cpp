// Shading bands and their shape builders (see ipshadebands.h).
#include "ipd/ipshadebands.h"

#include <cmath>
#include <cstring>

#include "global/kvoError.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ippath.h"
#include "ipd/ippattern.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"

namespace {

// Approximates a shading along an axis by a run of single-colour paths. At each step a band
// function asks Run for the colour, has a shape builder make or rewrite a path, and gives it to
// Run::done, which measures it and links it if new. With reuse, done also moves the cursor that
// target returns, so target has to be called before done in each step. The builders share
// startShape and finishShape, and a path being rewritten keeps its old content until its new nodes
// exist.
constexpr float kFlatness = 0.2f;

IPParseContext* contextOf(IPPage* page) { return page ? page->parser : nullptr; }

// A new path, or with reuse the object given (a path) emptied for rewriting.
IPVis* startShape(IPPage* page, int reuse, IPVis* obj) {
  if (reuse) {
    if (!obj || obj->type != IP_VIS_PATH) return nullptr;
    return obj;
  }
  return page ? ipVisCreate(page, nullptr, IP_VIS_PATH) : nullptr;
}

// Leaves colours, opacity and bounds to the caller. Zero values are written too, since a reused
// object still holds those of its previous shape.
void finishShape(IPVis* v, IPPathNode* nodes, int paint, uint8_t join, float width, float minWidth) {
  IPPath& p = v->u.path;
  p.nodes = nodes;
  v->paint = static_cast<uint8_t>(paint);
  p.lineJoin = join;
  p.lineCap = 0;
  v->lineWidth = width;
  p.drawnLineWidth = width;
  p.minRenderedWidth = minWidth;
  p.flatness = kFlatness;
  ipMatrixSetIdentity(&p.matrix);
}

// Nodes of a move and lines through the points.
IPPathNode* polyline(IPPage* page, const KVOPoint* const* pts, int n) {
  IPPathNode* first = nullptr;
  IPPathNode** tail = &first;
  for (int i = 0; i < n; i++) {
    // Two floats are read from the address of x, so KVOPoint must keep y directly after x.
    IPPathNode* node = ipPathNodeCreate(page, i == 0 ? IP_PATH_NODE_MOVE : IP_PATH_NODE_LINE, &pts[i]->x, 2);
    if (!node) return nullptr;
    *tail = node;
    tail = &node->next;
  }
  return first;
}

float bandWidth(float axisLength) { return axisLength / static_cast<float>(ipShadeBandCount()) + 2.0f; }

// Places a band: after the anchor when new, else it was written over in place.
void place(IPPage* page, IPVis* anchor, IPVis* band, int reuse) {
  ipPathUpdateBounds(band);
  if (!reuse) ipVisInsertAfter(page, anchor, band);
}

// The shared walk of a band run: evaluates each band's colour, hands the first to the
// painted object, and keeps the object to write over.
struct Run {
  IPPage* page;
  IPT2P* t2p;
  IPVis* painted;
  IPColour* current;
  // Stays the same through the run, so each new band lands between the anchor and the band made
  // before it: anchor, third, second, first. With reuse it has to be the object following the run;
  // walking back from it then meets the bands in the order they were made.
  IPVis* anchor;
  int reuse;
  IPVis* at;  // reuse: the object the next band writes over
  bool first = true;

  Run(IPPage* p, IPT2P* t, IPVis* v, IPColour* c, IPVis* a, int r)
      : page(p), t2p(t), painted(v), current(c), anchor(a), reuse(r), at(r && a ? ipVisPrevInOrder(a) : nullptr) {}

  // The colour at t, or the evaluation error.
  int colourAt(float t, IPColour* out) {
    if (int rc = ipT2PEvalColour(contextOf(page), t2p, t)) return rc;
    *out = t2p->colour;
    // A band keeps its colour: components past the fourth go to a block of its own, since the
    // shading's record is written again for the next band.
    if (out->count > IP_COLOUR_INLINE) {
      float values[IP_COLOUR_MAX_COMPONENTS];
      ipColourGetValues(&t2p->colour, values, out->count);
      // The struct copy still points at the shading's own block. Clearing the pointer keeps
      // ipColourSetValues from writing into it.
      out->c.more = nullptr;
      if (int rc = ipColourSetValues(out, page && page->doc ? ipDocGetArena(page->doc) : nullptr, values, out->count))
        return rc;
    }
    if (first) {
      first = false;
      ipVisApplyFillColour(page, painted, out, current);
    }
    return 0;
  }
  IPVis* target() { return reuse ? at : nullptr; }
  // After a band: a band that could not be made is skipped, never used.
  void done(IPVis* band) {
    if (band) place(page, anchor, band, reuse);
    // Moves on even when the band was skipped, so every step uses up one object of the old run.
    if (reuse && at) at = ipVisPrevInOrder(at);
  }
};

}  // namespace

// Band functions read the count once, but bandWidth and ipShadeGrowArea read it again, so the
// settings must not change during a run.
int32_t ipShadeBandCount(void) { return ipGetCoarseCurves() || ipGetOutlinePreview() ? 5 : 40; }

IPVis* ipPathUpdateBounds(IPVis* path) {
  if (path) ipPathComputeBounds(path);
  return path;
}

IPVis* ipPathMakeRect(IPPage* page, const IPColour* colour, float x1, float x2, float y1, float y2, int reuse,
                      IPVis* obj) {
  IPVis* v = startShape(page, reuse, obj);
  if (!v) return nullptr;
  float left = std::fmin(x1, x2), right = std::fmax(x1, x2);
  float bottom = std::fmin(y1, y2), top = std::fmax(y1, y2);
  // The extra 4 units lap over the neighbour to the right or above, so no gap shows: x from 100 to
  // 110 becomes 100 to 114.
  float box[4] = {left, bottom, right + 4, top + 4};
  IPPathNode* node = ipPathNodeCreate(page, IP_PATH_NODE_RECT, box, 4);
  if (!node) return nullptr;
  finishShape(v, node, IP_PATH_FILL, 2, 0, 0);
  if (colour) v->fill = *colour;
  v->opacity = 1.0f;
  return v;
}

IPVis* ipPathMakeCircle(IPPage* page, const IPColour* colour, float cx, float cy, float radius, int reuse,
                        IPVis* obj) {
  IPVis* v = startShape(page, reuse, obj);
  if (!v) return nullptr;
  float data[3] = {cx, cy, radius};
  IPPathNode* node = ipPathNodeCreate(page, IP_PATH_NODE_CIRCLE, data, 3);
  if (!node) return nullptr;
  finishShape(v, node, IP_PATH_FILL, 2, 0, 0);
  if (colour) v->fill = *colour;
  return ipPathUpdateBounds(v);
}

IPVis* ipPathMakeLine(IPPage* page, const KVOPoint* a, const KVOPoint* b, float axisLength, const IPColour* colour,
                      int reuse, IPVis* obj) {
  if (!obj || !a || !b) return nullptr;
  IPVis* v = obj;
  if (reuse) {
    // The given object, or the next path after it in drawing order.
    while (v && v->type != IP_VIS_PATH) v = ipVisNextInOrder(v);
  }
  v = startShape(page, reuse, v);
  if (!v) return nullptr;
  const KVOPoint* pts[2] = {a, b};
  IPPathNode* nodes = polyline(page, pts, 2);
  if (!nodes) return nullptr;
  finishShape(v, nodes, IP_PATH_STROKE, 2, bandWidth(axisLength), 3.0f);
  if (colour) v->stroke = *colour;
  v->opacity = 1.0f;
  return v;
}

IPVis* ipPathMakeQuad(IPPage* page, const KVOPoint* a, const KVOPoint* b, const KVOPoint* c, const KVOPoint* d,
                      float axisLength, const IPColour* colour, int reuse, IPVis* obj) {
  if (!obj || !a || !b || !c || !d) return nullptr;
  IPVis* v = obj;
  if (reuse)
    while (v && v->type != IP_VIS_PATH) v = ipVisNextInOrder(v);
  v = startShape(page, reuse, v);
  if (!v) return nullptr;
  const KVOPoint* pts[4] = {a, b, c, d};
  IPPathNode* nodes = polyline(page, pts, 4);
  if (!nodes) return nullptr;
  finishShape(v, nodes, IP_PATH_FILL_STROKE, 0, bandWidth(axisLength), 3.0f);
  if (colour) v->fill = v->stroke = *colour;
  v->opacity = 1.0f;
  return v;
}

int ipShadeBandsVertical(IPPage* page, IPT2P* t2p, IPVis* painted, IPColour* current, KVORect* area, IPVis* anchor,
                         int reuse) {
  if (!page || !t2p || !area) return 0;
  const int32_t n = ipShadeBandCount();
  float x0 = t2p->start[0], x1 = t2p->end[0];
  float dt = (t2p->domainEnd - t2p->domainStart) / static_cast<float>(n);
  float dx = (x1 - x0) / static_cast<float>(n);
  // Each band takes the colour at its starting edge: a domain of 0 to 1 with 40 bands gives t = 0,
  // 0.025 and so on to 0.975.
  float t = t2p->domainStart, x = x0;
  Run run(page, t2p, painted, current, anchor, reuse);
  for (int32_t i = n; i >= 1; i--) {
    float a, b;
    if (i == 1) {
      if (dx > 0) a = x, b = area->right;
      else a = area->left, b = x;
    } else if (i == n) {
      if (dx > 0) {
        // Changes the caller's rectangle when the axis starts outside it. With dx 10 and a left
        // edge of 100, a start of 90 moves the edge to 90 and the band covers 90 to 100; a start
        // of 120 gives 100 to 130.
        if (x < area->left) area->left = x;
        a = area->left, b = x + dx;
      } else {
        if (x > area->right) area->right = x;
        a = x + dx, b = area->right;
      }
    } else {
      a = x, b = x + dx;
    }
    IPColour c;
    if (int rc = run.colourAt(t, &c)) return rc;
    run.done(ipPathMakeRect(page, &c, a, b, area->bottom, area->top, reuse, run.target()));
    t += dt;
    x += dx;
  }
  return 0;
}

int ipShadeBandsHorizontal(IPPage* page, IPT2P* t2p, IPVis* painted, IPColour* current, KVORect* area,
                           IPVis* anchor, int reuse) {
  if (!page || !t2p || !area) return 0;
  const int32_t n = ipShadeBandCount();
  float y0 = t2p->start[1], y1 = t2p->end[1];
  float dt = (t2p->domainEnd - t2p->domainStart) / static_cast<float>(n);
  float dy = (y1 - y0) / static_cast<float>(n);
  float y, t, stepY, stepT;
  // Both cases walk down from the higher end of the axis. With y0 = 0, y1 = 400, a domain of 0 to
  // 1 and 40 bands, y goes 400, 390, 380 while t goes 1, 0.975, 0.95.
  if (y1 >= y0) y = y1, t = t2p->domainEnd, stepY = -dy, stepT = -dt;
  else y = y0, t = t2p->domainStart, stepY = dy, stepT = dt;
  Run run(page, t2p, painted, current, anchor, reuse);
  for (int32_t i = n; i >= 1; i--) {
    float a = i == n ? area->top : y;
    float b = i == 1 ? area->bottom : y + stepY;
    IPColour c;
    if (int rc = run.colourAt(t, &c)) return rc;
    run.done(ipPathMakeRect(page, &c, area->left, area->right, a, b, reuse, run.target()));
    y += stepY;
    t += stepT;
  }
  return 0;
}

void ipShadeGrowArea(KVORect* rect, float axisLength) {
  if (!rect) return;
  float g = axisLength / static_cast<float>(ipShadeBandCount()) + 2.0f;
  rect->left -= g;
  rect->bottom -= g;
  rect->right += g;
  rect->top += g;
}

void ipShadeClipLineToRect(float* out, const KVORect* rect, float k, float b) {
  if (!out || !rect) return;
  struct Corner {
    float x, y;
  };
  Corner ends[2];
  // The corners are picked so that the first end of a sloping line is the higher one, which the
  // diagonal run relies on for its quadrilateral.
  if (k < 0) ends[0] = {rect->left, rect->top}, ends[1] = {rect->right, rect->bottom};
  else ends[0] = {rect->right, rect->top}, ends[1] = {rect->left, rect->bottom};
  for (int i = 0; i < 2; i++) {
    const Corner& c = ends[i];
    float hx = k == 0 ? c.y - b : (c.y - b) / k;  // crossing with the horizontal edge
    float vy = k * c.x + b;                        // crossing with the vertical edge
    // For a sloping line the first distance is the second divided by |k|, so shallow lines end on
    // the left and right edges and others on the top and bottom, each edge taken as endless. In a
    // rectangle from (0, 0) to (100, 50), slope 0.5 and intercept 10 give hx = 80 and vy = 60 at
    // the top right corner; 20 is more than 10, so the end is (100, 60).
    if (std::fabs(c.x - hx) > std::fabs(c.y - vy)) {
      out[2 * i] = c.x;
      out[2 * i + 1] = vy;
    } else {
      out[2 * i] = hx;
      out[2 * i + 1] = c.y;
    }
  }
}

int ipShadeBandsDiagonal(IPPage* page, IPT2P* t2p, IPVis* painted, IPColour* current, KVORect* area, IPVis* anchor,
                         int reuse) {
  if (!page || !t2p || !area) return 0;
  const int32_t n = ipShadeBandCount();
  float x0 = t2p->start[0], y0 = t2p->start[1], x1 = t2p->end[0], y1 = t2p->end[1];
  float dx = x1 - x0, dy = y1 - y0, dt = t2p->domainEnd - t2p->domainStart;
  float length = std::sqrt(dx * dx + dy * dy);
  float norm = dx * dx + dy * dy;
  KVORect grown = *area;
  ipShadeGrowArea(&grown, length);
  float s = dx != 0 ? dy / dx : dy;
  float k = s != 0 ? -1.0f / s : -1.0f;
  Run run(page, t2p, painted, current, anchor, reuse);
  // Goes from the axis end back to its start in n + 1 steps: n lines, then one quadrilateral. No
  // band fills the area past the axis end; the painted object itself has that colour from the
  // first step.
  for (int32_t i = 0; i <= n; i++) {
    KVOPoint p{x1 - static_cast<float>(i) * dx / static_cast<float>(n), y1 - static_cast<float>(i) * dy / static_cast<float>(n)};
    // Projects the point on the axis: for (0, 0) to (300, 400), 40 bands and i = 10, the point is
    // (225, 300) and 187500 / 250000 = 0.75 of the domain. An axis without length would divide by
    // zero, so it uses the domain start.
    float t = norm > 0 ? ((p.x - x0) * dx + (p.y - y0) * dy) / norm * dt + t2p->domainStart : t2p->domainStart;
    float ends[4];
    ipShadeClipLineToRect(ends, &grown, k, p.y - k * p.x);
    KVOPoint a{ends[0], ends[1]}, b{ends[2], ends[3]};
    IPColour c;
    if (int rc = run.colourAt(t, &c)) return rc;
    // Line and quad builders need an object even when they make a new one.
    IPVis* obj = reuse ? run.target() : (painted ? painted : anchor);
    IPVis* band;
    if (i < n) {
      band = ipPathMakeLine(page, &a, &b, length, &c, reuse, obj);
    } else {
      // Covers the area behind the axis start, away from x1. a is the upper end of the line and b
      // the lower, so taking the bottom corner before the top one keeps the outline from crossing
      // itself.
      float side = x1 > x0 ? grown.left : grown.right;
      KVOPoint cc{side, grown.bottom}, d{side, grown.top};
      band = ipPathMakeQuad(page, &a, &b, &cc, &d, length, &c, reuse, obj);
    }
    run.done(band);
  }
  return 0;
}

int ipPathStrokeToRect(IPPage* page, IPVis* path, IPVis** out) {
  if (out) *out = nullptr;
  if (!page || !path || path->type != IP_VIS_PATH) return 0;
  bool horizontal = ipPathIsHorizontalLine(path), vertical = !horizontal && ipPathIsVerticalLine(path);
  if (!horizontal && !vertical) return 0;
  const IPPath& p = path->u.path;
  if (path->paint != IP_PATH_STROKE || p.lineCap == 1 || p.drawnLineWidth < 0.0005f) return 0;
  // One of the two line tests has passed, which is what allows reading the second node without a
  // check.
  const IPPathNode* a = p.nodes;
  const IPPathNode* b = a->next;
  float h = p.drawnLineWidth * 0.5f;
  // Square caps reach half the width past each end: (10, 20) to (110, 20) at width 6 becomes 7 to
  // 113 across and 17 to 23 up.
  float ext = p.lineCap == 2 ? h : 0;
  float left, right, bottom, top;
  if (horizontal) {
    left = std::fmin(a->v[0], b->v[0]) - ext, right = std::fmax(a->v[0], b->v[0]) + ext;
    bottom = a->v[1] - h, top = a->v[1] + h;
  } else {
    left = a->v[0] - h, right = a->v[0] + h;
    bottom = std::fmin(a->v[1], b->v[1]) - ext, top = std::fmax(a->v[1], b->v[1]) + ext;
  }
  if (right - left <= 0 || top - bottom <= 0) return 0;
  IPVis* rect = ipVisCreate(page, nullptr, IP_VIS_PATH);
  if (!rect) {
    // A failed creation counts as not replaced: the line is still linked and no error is passed
    // on.
    kvoClearError();
    return 0;
  }
  KVOPoint c0{left, bottom}, c1{right, bottom}, c2{right, top}, c3{left, top};
  const KVOPoint* pts[4] = {&c0, &c1, &c2, &c3};
  IPPathNode* nodes = polyline(page, pts, 4);
  IPPathNode* close = nodes ? ipPathNodeCreate(page, IP_PATH_NODE_CLOSE, nullptr, 0) : nullptr;
  if (!close) {
    kvoClearError();
    return 0;
  }
  IPPathNode* tail = nodes;
  while (tail->next) tail = tail->next;
  tail->next = close;
  finishShape(rect, nodes, IP_PATH_EOFILL, 0, 0, 0);
  rect->u.path.flatness = 0;
  // The stroke colour fills the rectangle, drawn where it stands.
  rect->fill = path->stroke;
  ipMatrixSetIdentity(&rect->fill.matrix);
  path->stroke.matrix = rect->fill.matrix;
  rect->stroke.kind = 0;
  rect->stroke.count = 1;
  rect->layer = path->layer;
  rect->locked = path->locked;
  rect->extGStates = path->extGStates;
  rect->extGTop = path->extGTop;
  rect->smaskCTM = path->smaskCTM;
  ipPathUpdateBounds(rect);
  // The line marks the place for the rectangle, so it is unlinked only after the insertion.
  ipVisInsertAfter(page, path, rect);
  ipVisUnlink(page, path);
  if (out) *out = rect;
  return 1;
}

namespace {

// Carries the running count through nested groups and stops at 101, which is enough for the
// caller's test. A group adds only what its children hold.
int32_t countPatternFills(const IPVis* v, int32_t count) {
  for (; v && count <= 100; v = v->next) {
    if (v->type == IP_VIS_GROUP) count = countPatternFills(v->child, count);
    else if (ipVisHasPatternFill(v)) count++;
  }
  return count;
}

}  // namespace

void ipPageCheckShadingLoad(IPPage* page) {
  if (!page) return;
  // Written either way, so a light page turns off what a heavy one before it turned on.
  ipSetCoarseCurves(countPatternFills(page->first, 0) > 100 ? 1 : 0);
}
