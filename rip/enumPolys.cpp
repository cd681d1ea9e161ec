// Paths to polygons: a display-list path's nodes (moves, lines, cubic curves in their c, v and
// y forms, quadratic curves, rectangles, circles, closes) mapped through the page-to-device
// matrix and flattened into device-space subpaths, and the dash pattern applied to them.
// Curves are cut into evenly spaced pieces whose chord error stays within a quarter pixel;
// the number of pieces of one curve is capped, so a curve with wild control points can never
// run away. A dash array with a negative length (or none, or a zero sum) draws solid, and a
// dash that would cut more pieces than the limit draws solid too. Non-finite points end the
// path. Pure computation on the caller's records.
#include <cmath>

#include "ipd/ipfarray.h"
#include "ipd/ipfobject.h"
#include "ipd/ippath.h"
#include "ipd/ipvisual.h"
#include "rip/ripimp.h"

namespace {

// Chord error allowed when curves are flattened, in device pixels.
constexpr double kFlatness = 0.25;
// Pieces one curve is cut into at most.
constexpr int kMaxCurvePieces = 1024;
// Dash pieces one path may produce; beyond it the stroke is drawn solid.
constexpr size_t kMaxDashPieces = 1 << 20;
// Points of a path's polygon: beyond it the path is given up.
constexpr size_t kMaxPoints = 1 << 24;

struct Walk {
  const RENDER* r;
  RipPolygon* out;
  KVOPoint current;      // page space
  KVOPoint start;        // page space
  bool open;             // a subpath is under way
  bool bad;
};

void toDevice(const Walk* w, double x, double y, double* dx, double* dy) {
  const IPMatrix& m = w->r->deviceMatrix;
  *dx = static_cast<double>(m.a) * x + static_cast<double>(m.c) * y + m.e;
  *dy = static_cast<double>(m.b) * x + static_cast<double>(m.d) * y + m.f;
}

void endSubpath(Walk* w, bool closed) {
  RipPolygon* p = w->out;
  if (!w->open) return;
  int32_t begin = p->ends.empty() ? 0 : p->ends.back();
  int32_t n = p->points() - begin;
  if (n <= 0) {
    w->open = false;
    return;
  }
  p->ends.push_back(p->points());
  p->closed.push_back(closed ? 1 : 0);
  w->open = false;
}

void addDevicePoint(Walk* w, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y) || w->out->xy.size() / 2 >= kMaxPoints) {
    w->bad = true;
    return;
  }
  w->out->xy.push_back(x);
  w->out->xy.push_back(y);
}

void startAt(Walk* w, const KVOPoint* p) {
  endSubpath(w, false);
  w->current = *p;
  w->start = *p;
  double x, y;
  toDevice(w, p->x, p->y, &x, &y);
  addDevicePoint(w, x, y);
  w->open = true;
}

void ensureOpen(Walk* w) {
  if (!w->open) startAt(w, &w->current);
}

int onMove(const KVOPoint* p, void* u) {
  Walk* w = static_cast<Walk*>(u);
  startAt(w, p);
  return !w->bad;
}

int onLine(const KVOPoint* p, void* u) {
  Walk* w = static_cast<Walk*>(u);
  ensureOpen(w);
  double x, y;
  toDevice(w, p->x, p->y, &x, &y);
  addDevicePoint(w, x, y);
  w->current = *p;
  return !w->bad;
}

// A cubic from the current point, flattened in device space.
void cubic(Walk* w, const KVOPoint* c1, const KVOPoint* c2, const KVOPoint* e) {
  ensureOpen(w);
  double x0, y0, x1, y1, x2, y2, x3, y3;
  toDevice(w, w->current.x, w->current.y, &x0, &y0);
  toDevice(w, c1->x, c1->y, &x1, &y1);
  toDevice(w, c2->x, c2->y, &x2, &y2);
  toDevice(w, e->x, e->y, &x3, &y3);
  double ddx = std::fmax(std::fabs(x0 - 2 * x1 + x2), std::fabs(x1 - 2 * x2 + x3));
  double ddy = std::fmax(std::fabs(y0 - 2 * y1 + y2), std::fabs(y1 - 2 * y2 + y3));
  double dd = std::sqrt(ddx * ddx + ddy * ddy);
  double want = std::ceil(std::sqrt(0.75 * dd / kFlatness));
  int n = !std::isfinite(want) || want > kMaxCurvePieces ? kMaxCurvePieces : (want < 1 ? 1 : static_cast<int>(want));
  for (int i = 1; i <= n; i++) {
    double t = static_cast<double>(i) / n, s = 1 - t;
    double a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
    addDevicePoint(w, a * x0 + b * x1 + c * x2 + d * x3, a * y0 + b * y1 + c * y2 + d * y3);
    if (w->bad) return;
  }
  w->current = *e;
}

int onCurve(const KVOPoint* p1, const KVOPoint* p2, const KVOPoint* p3, void* u) {
  Walk* w = static_cast<Walk*>(u);
  cubic(w, p1, p2, p3);
  return !w->bad;
}

// v: the first control point is the current point.
int onCurveV(const KVOPoint* p2, const KVOPoint* p3, void* u) {
  Walk* w = static_cast<Walk*>(u);
  KVOPoint c1 = w->current;
  cubic(w, &c1, p2, p3);
  return !w->bad;
}

// y: the second control point is the end point.
int onCurveY(const KVOPoint* p1, const KVOPoint* p3, void* u) {
  Walk* w = static_cast<Walk*>(u);
  cubic(w, p1, p3, p3);
  return !w->bad;
}

// A quadratic curve: control point and end point.
int onQuadratic(const KVOPoint* q, const KVOPoint* e, void* u) {
  Walk* w = static_cast<Walk*>(u);
  KVOPoint s = w->current;
  KVOPoint c1{s.x + 2.0f / 3 * (q->x - s.x), s.y + 2.0f / 3 * (q->y - s.y)};
  KVOPoint c2{e->x + 2.0f / 3 * (q->x - e->x), e->y + 2.0f / 3 * (q->y - e->y)};
  cubic(w, &c1, &c2, e);
  return !w->bad;
}

int onRect(const KVOPoint* a, const KVOPoint* b, void* u) {
  Walk* w = static_cast<Walk*>(u);
  startAt(w, a);
  KVOPoint p1{b->x, a->y}, p3{a->x, b->y};
  onLine(&p1, w);
  onLine(b, w);
  onLine(&p3, w);
  endSubpath(w, true);
  w->current = *a;
  return !w->bad;
}

int onCircle(float cx, float cy, float radius, void* u) {
  Walk* w = static_cast<Walk*>(u);
  const float k = 0.5522847f * radius;
  KVOPoint p0{cx + radius, cy};
  startAt(w, &p0);
  KVOPoint pts[4][3] = {
      {{cx + radius, cy + k}, {cx + k, cy + radius}, {cx, cy + radius}},
      {{cx - k, cy + radius}, {cx - radius, cy + k}, {cx - radius, cy}},
      {{cx - radius, cy - k}, {cx - k, cy - radius}, {cx, cy - radius}},
      {{cx + k, cy - radius}, {cx + radius, cy - k}, {cx + radius, cy}},
  };
  for (auto& q : pts) cubic(w, &q[0], &q[1], &q[2]);
  endSubpath(w, true);
  return !w->bad;
}

int onClose(void* u) {
  Walk* w = static_cast<Walk*>(u);
  if (w->open) {
    endSubpath(w, true);
    w->current = w->start;
  }
  return 1;
}

int onEnd(void* u) {
  endSubpath(static_cast<Walk*>(u), false);
  return 1;
}

}  // namespace

void ripPolygonBounds(RipPolygon* p) {
  p->minX = p->minY = 1e300;
  p->maxX = p->maxY = -1e300;
  for (size_t i = 0; i + 1 < p->xy.size(); i += 2) {
    p->minX = std::fmin(p->minX, p->xy[i]);
    p->maxX = std::fmax(p->maxX, p->xy[i]);
    p->minY = std::fmin(p->minY, p->xy[i + 1]);
    p->maxY = std::fmax(p->maxY, p->xy[i + 1]);
  }
}

int enumPolysPath(const RENDER* r, const IPVis* path, RipPolygon* out) {
  out->xy.clear();
  out->ends.clear();
  out->closed.clear();
  Walk w{r, out, {0, 0}, {0, 0}, false, false};
  IPPathEnumHandlers h{};
  h.move = onMove;
  h.line = onLine;
  h.curve = onCurve;
  h.curveY = onCurveY;
  h.curveV = onCurveV;
  h.rect = onRect;
  h.circle = onCircle;
  h.twoPoints = onQuadratic;
  h.close = onClose;
  h.end = onEnd;
  ipPathEnum(path, &h, &w);
  endSubpath(&w, false);
  // Polyline paths (guides, margins, the grid) keep points instead of segments; a filled one
  // is closed.
  if (out->xy.empty() && !path->u.path.nodes && path->points && path->pointCount > 0) {
    startAt(&w, &path->points[0]);
    for (int32_t i = 1; i < path->pointCount; i++) {
      double x, y;
      toDevice(&w, path->points[i].x, path->points[i].y, &x, &y);
      addDevicePoint(&w, x, y);
    }
    endSubpath(&w, (path->paint & IP_PAINT_FILL) != 0);
  }
  if (w.bad) {
    out->xy.clear();
    out->ends.clear();
    out->closed.clear();
  }
  ripPolygonBounds(out);
  return 0;
}

bool enumPolysDash(const RENDER* r, const IPVis* path, const RipPolygon& in, RipPolygon* out) {
  const IPArray* dash = path->u.path.dash;
  int32_t count = dash ? ipArrayGetCount(dash) : 0;
  if (count <= 0 || count > 64) return false;
  // Dash lengths are in the user space of the stroke: scaled by the stroke's matrix and the
  // device scale.
  const IPMatrix& cm = path->u.path.readMatrix;
  double userScale = std::sqrt(std::fabs(static_cast<double>(cm.a) * cm.d - static_cast<double>(cm.b) * cm.c));
  if (!(userScale > 0) || !std::isfinite(userScale)) userScale = 1;
  double devScale = std::sqrt(std::fabs(static_cast<double>(r->deviceMatrix.a) * r->deviceMatrix.d -
                                        static_cast<double>(r->deviceMatrix.b) * r->deviceMatrix.c));
  double scale = userScale * devScale;
  std::vector<double> len(static_cast<size_t>(count));
  double total = 0;
  for (int32_t i = 0; i < count; i++) {
    const IPObj* v = ipArrayGet(dash, i);
    double d = v && (v->type == IP_INT || v->type == IP_REAL) ? ipObjGetReal(v) : 0;
    // A negative length would step backwards for ever: the stroke is drawn solid.
    if (d < 0 || !std::isfinite(d)) return false;
    len[static_cast<size_t>(i)] = d * scale;
    total += d * scale;
  }
  if (count % 2) {
    len.insert(len.end(), len.begin(), len.end());
    total *= 2;
  }
  if (!(total > 1e-3)) return false;
  // The pieces a path of this length would make: too many draws solid.
  double pathLength = 0;
  int32_t begin = 0;
  for (size_t s = 0; s < in.ends.size(); s++) {
    int32_t end = in.ends[s];
    for (int32_t i = begin + 1; i < end; i++)
      pathLength += std::hypot(in.xy[2 * i] - in.xy[2 * i - 2], in.xy[2 * i + 1] - in.xy[2 * i - 1]);
    if (in.closed[s] && end - begin > 1)
      pathLength += std::hypot(in.xy[2 * begin] - in.xy[2 * end - 2], in.xy[2 * begin + 1] - in.xy[2 * end - 1]);
    begin = end;
  }
  if (pathLength / total * static_cast<double>(len.size()) > static_cast<double>(kMaxDashPieces)) return false;
  double phase = path->u.path.dashPhase * scale;
  if (!std::isfinite(phase)) phase = 0;
  phase = std::fmod(phase, total);
  if (phase < 0) phase += total;
  size_t n = len.size();
  out->xy.clear();
  out->ends.clear();
  out->closed.clear();
  begin = 0;
  for (size_t s = 0; s < in.ends.size(); s++) {
    int32_t end = in.ends[s];
    // Each subpath starts the pattern afresh at the phase.
    size_t idx = 0;
    double left = phase;
    while (left >= len[idx]) {
      left -= len[idx];
      idx = (idx + 1) % n;
    }
    double remain = len[idx] - left;
    bool on = idx % 2 == 0;
    bool drawing = false;
    auto emit = [&](double x, double y) {
      out->xy.push_back(x);
      out->xy.push_back(y);
    };
    auto finish = [&]() {
      if (drawing) {
        out->ends.push_back(out->points());
        out->closed.push_back(0);
        drawing = false;
      }
    };
    int32_t last = in.closed[s] ? end + 1 : end;
    for (int32_t i = begin + 1; i < last; i++) {
      int32_t a = i - 1, b = i < end ? i : begin;
      double x0 = in.xy[2 * a], y0 = in.xy[2 * a + 1], x1 = in.xy[2 * b], y1 = in.xy[2 * b + 1];
      double seg = std::hypot(x1 - x0, y1 - y0);
      double pos = 0;
      if (on && !drawing) {
        emit(x0, y0);
        drawing = true;
      }
      while (seg - pos > remain) {
        pos += remain;
        double t = pos / seg;
        double x = x0 + (x1 - x0) * t, y = y0 + (y1 - y0) * t;
        if (on) {
          emit(x, y);
          finish();
        } else {
          emit(x, y);
          drawing = true;
        }
        on = !on;
        idx = (idx + 1) % n;
        remain = len[idx];
      }
      remain -= seg - pos;
      if (on) emit(x1, y1);
    }
    finish();
    begin = end;
  }
  ripPolygonBounds(out);
  return true;
}
