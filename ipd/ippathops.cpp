// Path construction and painting operators: m l c v y h re build the page's current path in
// page space (operands through the CTM, bogus coordinates clamped to the crop box), and the
// painting operators turn it into a path object of the display list with the graphics
// state's colours and line style; W and W* open a clip group whose first child is the clip.
#include "ipd/ippathops.h"

#include <cmath>
#include <cstring>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "ipd/ipcontent.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipmarked.h"
#include "ipd/ipopsupport.h"
#include "ipd/ippage.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ippath.h"
#include "ipd/ipsmoothpath.h"
#include "ipd/ipvisual.h"

namespace {

// Magnitude limit for transformed coordinates. The tests are strict, so exactly 1000000 is kept
// and 1000001 is replaced by a crop box edge.
constexpr float kBogus = 1000000.0f;
// Serves both as the recorded error number and as the return value by which clip() tells a refused
// single-line clip from a real failure. The two uses must stay equal.
constexpr int kSingleLineClip = 87;

// Points are row vectors: with m = (2, 0, 0, 3, 10, 20) the point (5, 5) becomes (2*5 + 10, 3*5 +
// 20) = (20, 35).
KVOPoint transform(const IPMatrix& m, float x, float y) {
  return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
}

}  // namespace

// The two axes are corrected separately: with a crop box 612 wide, a point transformed to
// (2000000, 50) is stored as (612, 50). The result is built in a local before it is written, so
// out may be the same array as in.
void ipPathTransformPoints(IPPage* page, KVOPoint* out, const KVOPoint* in, int n, const IPGState* state) {
  for (int i = 0; i < n; i++) {
    KVOPoint p = transform(state->ctm, in[i].x, in[i].y);
    // Of the values that enter this branch, just positive infinity passes the > 0 test and goes to
    // the right edge. Large negatives, negative infinity and NaN go to the left one, NaN because
    // it compares false.
    if (p.x < -kBogus || !std::isfinite(p.x)) p.x = p.x > 0 ? page->cropBox.right : page->cropBox.left;
    if (p.x > kBogus) p.x = page->cropBox.right;
    if (p.y < -kBogus || !std::isfinite(p.y)) p.y = p.y > 0 ? page->cropBox.top : page->cropBox.bottom;
    if (p.y > kBogus) p.y = page->cropBox.top;
    out[i] = p;
  }
}

// Stores the data as given, so callers must have brought it into page space already. It leaves the
// open flag and the current point alone; callers that need them set them afterwards.
int ipPathAppendNode(IPPage* page, int kind, const float* data, int32_t count) {
  IPCurrentPath* cp = ipPageCurrentPath(page);
  if (!cp) return KVO_ERR_MEMORY;
  // The earlier move is overwritten in place, so "10 10 m 20 20 m 30 30 l" gives two nodes, a move
  // to (20, 20) and a line. A move must therefore come with at least two numbers.
  if (kind == IP_PATH_NODE_MOVE && cp->last && ipPathNodeKind(cp->last) == IP_PATH_NODE_MOVE) {
    cp->last->v[0] = data[0];
    cp->last->v[1] = data[1];
    return 0;
  }
  IPPathNode* n = ipPathNodeCreate(page, kind, data, count);
  if (!n) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  if (cp->last)
    cp->last->next = n;
  else
    cp->first = n;
  cp->last = n;
  return 0;
}

// Works from the open flag, not from the nodes. construct() sets it for lines and curves, and
// clearing it here makes a second h do nothing. A move followed straight by h also adds no close
// node.
int ipPathCloseSubpath(IPPage* page) {
  IPCurrentPath* cp = page ? ipPageCurrentPath(page) : nullptr;
  if (!cp || !cp->open) return 0;
  if (int rc = ipPathAppendNode(page, IP_PATH_NODE_CLOSE, nullptr, 0)) return rc;
  cp->open = 0;
  return 0;
}

// The points are taken as page space and are not transformed. A single point is accepted and
// leaves a lone move node.
int buildPolyPath(IPPage* page, const KVOPoint* points, int32_t count, int close) {
  if (count <= 0 || !points) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "coordinate array missing for buildPolyPath");
    return KVO_ERR_MISSING_ARGS;
  }
  ipPageClearPath(page);
  IPCurrentPath* cp = ipPageCurrentPath(page);
  if (!cp) return KVO_ERR_MEMORY;
  for (int32_t i = 0; i < count; i++) {
    float d[2] = {points[i].x, points[i].y};
    if (int rc = ipPathAppendNode(page, i == 0 ? IP_PATH_NODE_MOVE : IP_PATH_NODE_LINE, d, 2)) return rc;
  }
  if (close) {
    // Appending nodes does not set the open flag, and without it ipPathCloseSubpath would return
    // without adding the close node.
    cp->open = 1;
    return ipPathCloseSubpath(page);
  }
  return 0;
}

// Builds the page's current path and then paints it, so a path under construction is lost. A null
// page gives null before any error is recorded.
IPVis* ipPathCreateFromPoints(IPPage* page, int detached, const KVOPoint* points, int32_t count, int kind, int close,
                              int smooth) {
  if (!page) return nullptr;
  int rc = smooth ? buildSmoothPolyPath(page, points, count, close) : buildPolyPath(page, points, count, close);
  IPVis* vis = nullptr;
  if (!rc) rc = ipPathPaint(page, detached, kind, &vis);
  // A failure may leave a half-built path; dropped here, it cannot run on into the next operator's
  // path.
  if (rc) ipPageClearPath(page);
  return rc ? nullptr : vis;
}

// Replaces the current path as ipPathCreateFromPoints does, but the object is put into the display
// list in every successful case, since detached is passed as 0.
IPVis* ipPathCreateEllipse(IPPage* page, const IPEllipse* ellipse, int kind) {
  if (!page || !ellipse) return nullptr;
  ipPageClearPath(page);
  float start[2] = {ellipse->start.x, ellipse->start.y};
  int rc = ipPathAppendNode(page, IP_PATH_NODE_MOVE, start, 2);
  // A curve node holds no start point: segment i begins where segment i - 1 ended, the first at
  // the move. The rc test in the condition stops the loop at the first failed append.
  for (int i = 0; i < 4 && !rc; i++) {
    const IPEllipseSegment& s = ellipse->segments[i];
    float d[6] = {s.c1.x, s.c1.y, s.c2.x, s.c2.y, s.end.x, s.end.y};
    rc = ipPathAppendNode(page, IP_PATH_NODE_CURVE, d, 6);
  }
  // The open flag is clear (only the operators set it), so this adds no close node.
  if (!rc) rc = ipPathCloseSubpath(page);
  IPVis* vis = nullptr;
  if (!rc) rc = ipPathPaint(page, 0, kind, &vis);
  if (rc) ipPageClearPath(page);
  return rc ? nullptr : vis;
}

namespace {

// Tolerance for deciding that two coordinates, taken back through the inverse CTM, are equal.
bool near0(float v) { return std::fabs(v) < 0.0005f; }

// A stroked single line under a sheared CTM becomes a filled outline (returns true).
bool thinLineOutline(IPPage* page, IPVis* vis, const IPGState& gs) {
  const IPPathNode* a = vis->u.path.nodes;
  // Exactly two nodes qualify, a move and a line. A close node or a second segment after them
  // leaves the path to be stroked normally.
  if (!a || ipPathNodeKind(a) != IP_PATH_NODE_MOVE || !a->next || ipPathNodeKind(a->next) != IP_PATH_NODE_LINE ||
      a->next->next)
    return false;
  // The outline below ends flush with the line's end points, which matches butt caps (0) alone;
  // round or projecting caps would need a longer shape.
  if (gs.lineWidth == 0 || gs.lineCap != 0) return false;
  // Perpendicular axes are no shear: a rotated or mirrored line strokes as it is (a mirror
  // alone measures a skew of half a turn).
  const IPMatrix& m = gs.ctm;
  // Dot product of the images of the two axes, compared with the product of their lengths so that
  // the scale of the CTM does not matter. (2, 0, 0, 3) gives 0 and returns; (1, 0, 1, 1) gives 1
  // against lengths 1 and 1.414 and goes on.
  const double dot = static_cast<double>(m.a) * m.c + static_cast<double>(m.b) * m.d;
  if (std::fabs(dot) <= 0.0005 * std::hypot(m.a, m.b) * std::hypot(m.c, m.d)) return false;
  // Written as a negated comparison so that a NaN skew is turned away too.
  if (!(ipMatrixGetSkew(&gs.ctm) > 1.0)) return false;
  IPMatrix inv;
  // A CTM without an inverse is no failure of the paint: the error is cleared and the line stays
  // an ordinary stroke.
  if (calcInverseMatrix(&inv, &gs.ctm)) {
    kvoClearError();
    return false;
  }
  // The nodes are in page space. Taken back through the inverse, the line can be tested for being
  // vertical or horizontal along the unsheared axes.
  KVOPoint A = transform(inv, a->v[0], a->v[1]), B = transform(inv, a->next->v[0], a->next->v[1]);
  float h = gs.lineWidth * 0.5f;
  // Four corners and the first one again, so the outline returns to its start without a close
  // node.
  KVOPoint o[5];
  if (near0(A.x - B.x)) {
    // Both differences near zero mean a line without length, which has no outline.
    if (near0(A.y - B.y)) return false;
    // For A = (10, 0), B = (10, 50) and h = 1 the corners are (9, 0), (11, 0), (11, 50), (9, 50)
    // and (9, 0) again.
    KVOPoint q[5] = {{A.x - h, A.y}, {A.x + h, A.y}, {B.x + h, B.y}, {B.x - h, B.y}, {A.x - h, A.y}};
    memcpy(o, q, sizeof o);
  } else if (near0(A.y - B.y)) {
    KVOPoint q[5] = {{A.x, A.y - h}, {A.x, A.y + h}, {B.x, B.y + h}, {B.x, B.y - h}, {A.x, A.y - h}};
    memcpy(o, q, sizeof o);
  } else {
    return false;
  }
  // Back through the CTM, which turns the rectangle into the sheared parallelogram.
  for (KVOPoint& p : o) p = transform(gs.ctm, p.x, p.y);
  // This replaces the page's current path, so the object has to be pointed at the new first node;
  // it still holds the old line's nodes.
  if (buildPolyPath(page, o, 5, 0)) return false;
  vis->u.path.nodes = ipPageCurrentPath(page)->first;
  vis->paint = IP_PATH_EOFILL;
  return true;
}

}  // namespace

// Turns the current path and graphics state into one object. Painting kinds hand over the nodes
// and empty the path, while a clip keeps the path so that a painting operator may follow. Success
// with *out null means a null page or an empty clip.
int ipPathPaint(IPPage* page, int detached, int kind, IPVis** out) {
  if (out) *out = nullptr;
  if (!page) return 0;
  IPCurrentPath* cp = ipPageCurrentPath(page);
  if (!cp) return KVO_ERR_MEMORY;
  IPVis* vis = ipVisCreate(page, nullptr, IP_VIS_PATH);
  if (!vis) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  IPGState& gs = page->gstate;
  // The nodes are shared by pointer, not copied. Hence the path is cleared after painting, or
  // copied first by copyCurrentPath when a clip holds it.
  vis->u.path.nodes = cp->first;
  vis->paint = static_cast<uint8_t>(kind);
  vis->lineWidth = gs.lineWidth;
  // Needs the nodes and line width set just above and must precede the colours: when the line
  // became a filled outline, the stroke colour has to arrive as the fill.
  bool swapped = kind == IP_PATH_STROKE && thinLineOutline(page, vis, gs);
  if (!detached) ipContentStampObject(page->parser, vis);
  vis->fill = swapped ? gs.stroke : gs.fill;
  vis->stroke = swapped ? gs.fill : gs.stroke;
  // A colour of kind 0 borrows the kind and count of the other one, not its components. If both
  // are 0, both stay 0.
  if (vis->fill.kind == 0) {
    vis->fill.kind = vis->stroke.kind;
    vis->fill.count = vis->stroke.count;
  }
  if (vis->stroke.kind == 0) {
    vis->stroke.kind = vis->fill.kind;
    vis->stroke.count = vis->fill.count;
  }
  IPPath& p = vis->u.path;
  p.flatness = gs.flatness;
  p.lineJoin = gs.lineJoin;
  p.lineCap = gs.lineCap;
  p.miterLimit = gs.miterLimit;
  p.minRenderedWidth = 0;
  // The state's line width is in page units already (w and cm scale it by the CTM).
  const IPMatrix& m = gs.ctm;
  p.drawnLineWidth = vis->lineWidth;
  // Both widths are capped together: 1500 becomes 1000 in each.
  if (p.drawnLineWidth > 1000.0f) vis->lineWidth = p.drawnLineWidth = 1000.0f;
  if (gs.dash) {
    p.dash = gs.dash;
    p.dashPhase = gs.dashPhase;
  }
  // readMatrix records the CTM in force when the path was painted. The object's own matrix is
  // identity because the nodes are in page space already, except that an all-zero CTM stays all
  // zero.
  p.readMatrix = m;
  if (ipMatrixIsZero(&m)) memset(&p.matrix, 0, sizeof p.matrix);
  else ipMatrixSetIdentity(&p.matrix);
  ipPathComputeBounds(vis);
  // Reached by n after a W that found no path. If there is still no path, the branch below sets
  // the flag again, so the request waits for a later n.
  if (kind == IP_PATH_NO_PAINT && cp->pendingClip) {
    vis->paint = IP_PATH_CLIP;
    cp->pendingClip = 0;
  }
  if (vis->paint == IP_PATH_CLIP || vis->paint == IP_PATH_EOCLIP) {
    if (!cp->first) {
      // An empty clip: nothing is added, and the next n clips.
      cp->pendingClip = 1;
      cp->singleLineClip = 0;
      return 0;
    }
    if (ipPathIsSingleLineClip(vis)) {
      // The flag outlives this call: ipOpShade reads it and paints nothing while it is set. The
      // next clip that is not refused resets it.
      cp->singleLineClip = 1;
      kvoSetError(__FILE__, __LINE__, kSingleLineClip, "%s", "single line clip");
      return kSingleLineClip;
    }
    cp->singleLineClip = 0;
    // ipOpShade recognises the head of a clip group by this mark and takes its box as the shading
    // area.
    vis->clip = 1;
    // The clip keeps the nodes; the painting operator that follows paints a copy of them.
    cp->usedByClip = 1;
    if (!detached) ipContentAppend(page, vis);
    if (out) *out = vis;
    return 0;
  }
  // The object now holds the nodes, so the page lets go of them before the next path starts. An n
  // without a pending clip also comes through here and lists an object with the no-paint kind.
  ipPageClearPath(page);
  if (!detached) ipContentAppend(page, vis);
  if (out) *out = vis;
  return 0;
}

namespace {

IPPage* pageOf(IPParseContext* ctx) { return ipContentPage(ctx); }

// Shared by m, l, c, v and y; operands is 2, 4 or 6, two per point. The operands are read before
// the page is tested, so a bad operand is reported even without a page.
int construct(IPParseContext* ctx, int kind, int operands) {
  IPPage* page = pageOf(ctx);
  float in[6];
  if (int rc = getRealArgArray(ctx, in, 6, operands)) return rc;
  if (!page) return 0;
  KVOPoint pts[3];
  // The casts rely on KVOPoint being two floats, x then y, so six operands are read as three
  // points.
  ipPathTransformPoints(page, pts, reinterpret_cast<KVOPoint*>(in), operands / 2, &page->gstate);
  if (int rc = ipPathAppendNode(page, kind, reinterpret_cast<float*>(pts), operands)) return rc;
  IPCurrentPath* cp = ipPageCurrentPath(page);
  // The current point is the last point given: for c that is index 6 / 2 - 1 = 2, the curve's end.
  // The path record needs no null test, as the append would have failed without one.
  cp->x = pts[operands / 2 - 1].x;
  cp->y = pts[operands / 2 - 1].y;
  if (kind != IP_PATH_NODE_MOVE) cp->open = 1;
  return 0;
}

int opMoveTo(IPParseContext* ctx) { return construct(ctx, IP_PATH_NODE_MOVE, 2); }
int opLineTo(IPParseContext* ctx) { return construct(ctx, IP_PATH_NODE_LINE, 2); }
int opCurveTo(IPParseContext* ctx) { return construct(ctx, IP_PATH_NODE_CURVE, 6); }
// v and y store just their two given points; the node kind tells a reader which control point is
// implied.
int opCurveToV(IPParseContext* ctx) { return construct(ctx, IP_PATH_NODE_CURVE_V, 4); }
int opCurveToY(IPParseContext* ctx) { return construct(ctx, IP_PATH_NODE_CURVE_Y, 4); }

int opClosePath(IPParseContext* ctx) { return ipPathCloseSubpath(pageOf(ctx)); }

int opRect(IPParseContext* ctx) {
  float in[4];
  if (int rc = getRealArgArray(ctx, in, 4, 4)) return rc;
  IPPage* page = pageOf(ctx);
  if (!page) return 0;
  // "10 20 30 40 re" gives (10, 20), (40, 20), (40, 60), (10, 60). The corners are transformed one
  // by one, so a rotated CTM yields a rotated rectangle.
  KVOPoint corners[5] = {{in[0], in[1]}, {in[0] + in[2], in[1]}, {in[0] + in[2], in[1] + in[3]}, {in[0], in[1] + in[3]},
                         {in[0], in[1]}};
  KVOPoint pts[5];
  ipPathTransformPoints(page, pts, corners, 5, &page->gstate);
  for (int i = 0; i < 4; i++)
    if (int rc = ipPathAppendNode(page, i == 0 ? IP_PATH_NODE_MOVE : IP_PATH_NODE_LINE, &pts[i].x, 2)) return rc;
  IPCurrentPath* cp = ipPageCurrentPath(page);
  // The fifth corner gets no node of its own; it supplies the current point, back at the
  // rectangle's origin.
  cp->x = pts[4].x;
  cp->y = pts[4].y;
  // Appended directly, since re does not set the open flag that ipPathCloseSubpath depends on.
  return ipPathAppendNode(page, IP_PATH_NODE_CLOSE, nullptr, 0);
}

// A copy of the current path's nodes in the page's arena, as the current path.
int copyCurrentPath(IPPage* page) {
  IPCurrentPath* cp = ipPageCurrentPath(page);
  IPPathNode* first = nullptr;
  // Points at the link to fill next, first the list head and then the previous copy's next, so the
  // first node needs no special case.
  IPPathNode** tail = &first;
  IPPathNode* last = nullptr;
  for (IPPathNode* n = cp->first; n; n = n->next) {
    IPPathNode* c = ipPathNodeCreate(page, ipPathNodeKind(n), n->v, ipPathNodeCount(n));
    if (!c) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    *tail = c;
    tail = &c->next;
    last = c;
  }
  // Switched over once the whole copy exists; a failure above leaves the current path as it was.
  cp->first = first;
  cp->last = last;
  cp->usedByClip = 0;
  return 0;
}

int clip(IPParseContext* ctx, int kind);

// The order of the cases matters: a waiting clip is settled first, then the pictures-only
// shortcut, then nodes already held by a clip, and last the plain paint.
int paint(IPParseContext* ctx, int kind, bool close) {
  IPPage* page = pageOf(ctx);
  if (!page) return 0;
  IPCurrentPath* cp = ipPageCurrentPath(page);
  if (cp && cp->pendingClip && kind == IP_PATH_NO_PAINT && cp->first && !cp->usedByClip) {
    // W before the path was built: n ends the path as the clip W asked for, and the next path
    // starts empty.
    int clipKind = cp->pendingClip == 2 ? IP_PATH_EOCLIP : IP_PATH_CLIP;
    cp->pendingClip = 0;
    int rc = clip(ctx, clipKind);
    ipPageClearPath(page);
    return rc;
  }
  // Read for the pictures alone: a painted path is not made (a clip was, when W came).
  if (page->picturesOnly && kind != IP_PATH_NO_PAINT) {
    ipPageClearPath(page);
    return 0;
  }
  if (cp && cp->usedByClip) {
    // The clip object was listed when W ran, so n has nothing left to add and just drops the path.
    if (kind == IP_PATH_NO_PAINT) {
      ipPageClearPath(page);
      return 0;
    }
    if (int rc = copyCurrentPath(page)) return rc;
  }
  // Comes after the copy, because a close node appended earlier would land in the clip's own list.
  if (close)
    if (int rc = ipPathCloseSubpath(page)) return rc;
  return ipPathPaint(page, 0, kind, nullptr);
}

// In these handlers close is true for s, b and b* alone.
int opStroke(IPParseContext* ctx) { return paint(ctx, IP_PATH_STROKE, false); }
int opCloseStroke(IPParseContext* ctx) { return paint(ctx, IP_PATH_STROKE, true); }
int opFill(IPParseContext* ctx) { return paint(ctx, IP_PATH_FILL, false); }
int opFillEvenOdd(IPParseContext* ctx) { return paint(ctx, IP_PATH_EOFILL, false); }
int opFillStroke(IPParseContext* ctx) { return paint(ctx, IP_PATH_FILL_STROKE, false); }
int opFillStrokeEvenOdd(IPParseContext* ctx) { return paint(ctx, IP_PATH_EOFILL_STROKE, false); }
int opCloseFillStroke(IPParseContext* ctx) { return paint(ctx, IP_PATH_FILL_STROKE, true); }
int opCloseFillStrokeEvenOdd(IPParseContext* ctx) { return paint(ctx, IP_PATH_EOFILL_STROKE, true); }
int opEndPath(IPParseContext* ctx) { return paint(ctx, IP_PATH_NO_PAINT, false); }

// W, W*: the clip path heads a clip group; a refused or failed clip removes the group and
// reports the failure (a refused single-line clip is no error).
int clip(IPParseContext* ctx, int kind) {
  IPPage* page = pageOf(ctx);
  if (!page) return 0;
  IPCurrentPath* cp = ipPageCurrentPath(page);
  if (!cp) return KVO_ERR_MEMORY;
  if (!cp->first) {
    // Remembers which operator asked, 2 for W* and 1 for W, until n finds a path to clip with.
    cp->pendingClip = kind == IP_PATH_EOCLIP ? 2 : 1;
    cp->singleLineClip = 0;
    return 0;
  }
  // Opened before the clip object is made, so that the append inside ipPathPaint puts the clip in
  // as the group's first child.
  IPVis* group = ipGroupOpen(page, IP_GROUP_CLIP, nullptr);
  if (!group) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  IPVis* vis = nullptr;
  int rc = ipPathPaint(page, 0, kind, &vis);
  // Without a clip at its head the group has no purpose, so it goes whatever the reason.
  if (rc || !vis) {
    ipGroupDiscard(page, group);
    if (rc == kSingleLineClip) {
      kvoClearError();
      return 0;
    }
    return rc;
  }
  return 0;
}

int opClip(IPParseContext* ctx) { return clip(ctx, IP_PATH_CLIP); }
int opClipEvenOdd(IPParseContext* ctx) { return clip(ctx, IP_PATH_EOCLIP); }

}  // namespace

// The table is static and stays owned by this function; count must not be null. f and F share one
// handler.
const IPPathKeyword* ipPathKeywords(int* count) {
  static const IPPathKeyword table[] = {
      {"m", opMoveTo}, {"l", opLineTo}, {"c", opCurveTo}, {"v", opCurveToV}, {"y", opCurveToY},
      {"h", opClosePath}, {"re", opRect}, {"S", opStroke}, {"s", opCloseStroke}, {"f", opFill},
      {"F", opFill}, {"f*", opFillEvenOdd}, {"B", opFillStroke}, {"B*", opFillStrokeEvenOdd},
      {"b", opCloseFillStroke}, {"b*", opCloseFillStrokeEvenOdd}, {"n", opEndPath}, {"W", opClip},
      {"W*", opClipEvenOdd},
  };
  *count = static_cast<int>(sizeof table / sizeof table[0]);
  return table;
}
