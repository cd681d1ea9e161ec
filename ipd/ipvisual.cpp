// Least display-list path objects for guides, margins and the grid: records allocated from
// the page's object arena (whatever arena the page has installed at the time), linked through
// next/prev into the page's top-level list between page->first and page->last. Unlinking
// keeps first and last right; the record's memory stays in the arena until the page resets it.
// Bounds are the points' box grown by half the line width. Path geometry for selection and
// hit tests treats a path as the polyline through its points, closed from the last point to
// the first when it is filled; it is computed in double precision. Null-safe; one thread
// per page.
#include "ipd/ipvisual.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipdmutil.h"
#include "global/icharconv.h"
#include "ipd/ipbezier.h"
#include "ipd/ipcolourarray.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipform.h"
#include "ipd/ipimageload.h"
#include "ipd/iplayers.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/iptag.h"
#include "ipd/ipd.h"
#include "ipd/ipgroup.h"
#include "ipd/iptlgalley.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfstream.h"
#include "ipd/ipselect.h"
#include "ipd/iptlundo.h"
#include "ipd/ipsettings.h"
#include "global/kvoColor.h"
#include "global/kvoQuad.h"
#include "global/gstr.h"

// Visual objects form a tree: a page's top-level list, with groups holding child lists of their
// own, joined by next, prev, parent and child. Objects are created or copied in an arena, linked
// by the insertion functions and then walked in drawing order for numbering, painting flags, hit
// tests and measuring. The links and page->last must agree, because the walks climb through parent
// and new paths go in after the last object's outermost group. Selection geometry flattens paths
// to edges, and the colour and attribute functions change the record in place. Serial numbers come
// from one global counter, with 0 when no global state exists.
uint32_t ipVisNextSerial(void) {
  IPGlobal* g = ipGetGlobal();
  return g ? ++g->serialCounter : 0;
}

namespace {

// The defaults of a new object: the type, line width 1, gray stroke and fill.
void initVis(IPVis* vis, uint8_t type) {
  vis->type = type;
  // extGTop indexes the top of extGStates, so -1 means an empty stack; ipVisGetSoftMask counts
  // down from it.
  vis->extGTop = -1;
  vis->opacity = 1.0f;
  vis->serial = ipVisNextSerial();
  vis->lineWidth = 1;
  vis->stroke.kind = IP_COLOUR_GRAY;
  vis->stroke.count = 1;
  vis->fill = vis->stroke;
}

}  // namespace

// Copies an array into the arena with an overflow-checked byte count. A count of zero or less
// takes the same "too large" error path, so callers test for an empty run first.
void* ipVisCopyRun(KVOChain* arena, const void* items, int32_t count, size_t size, const char* tooLarge,
                   const char* tag) {
  size_t bytes;
  if (count <= 0 || !kvoSizeMul(static_cast<size_t>(count), size, &bytes)) {
    IP_ERR(KVO_ERR_LIMIT, tooLarge);
    return nullptr;
  }
  void* copy = kvoChainMemdup(arena, items, bytes);
  if (!copy) IP_ERR(KVO_ERR_MEMORY, tag);
  return copy;
}

IPVis* ipPathCreate(IPPage* page, int detached, const KVOPoint* points, int32_t count, uint8_t paint) {
  if (!page || !page->objectArena || !points || count <= 0) return nullptr;
  // The points are copied before the record is made, so a failure here returns before the record
  // takes a serial number or touches the page's list.
  auto* copy = static_cast<KVOPoint*>(
      ipVisCopyRun(page->objectArena, points, count, sizeof(KVOPoint), "Path too large", "ipPathCreate"));
  if (!copy) return nullptr;
  IPVis* vis = static_cast<IPVis*>(kvoChainCalloc(page->objectArena, sizeof(IPVis)));
  if (!vis) {
    IP_ERR(KVO_ERR_MEMORY, "ipPathCreate");
    return nullptr;
  }
  initVis(vis, IP_VIS_PATH);
  vis->paint = paint;
  vis->points = copy;
  vis->pointCount = count;
  ipVisUpdateBounds(nullptr, vis);
  if (!detached) {
    // At the end of the top-level list, after the group holding the last object if any.
    ipVisInsertAfter(page, ipVisGetTopAncestor(page->last), vis);
    // ipVisInsertAfter moves page->last only when it equals the object inserted after. When the
    // last object sits inside a group, that object is the group's top ancestor instead, so last is
    // set here by hand.
    page->last = vis;
  }
  return vis;
}

IPVis* ipVisGetNext(const IPVis* vis) { return vis ? vis->next : nullptr; }

IPVis* ipVisGetPrev(const IPVis* vis) { return vis ? vis->prev : nullptr; }

// Returns the previous sibling, or null when the object was first in its list. The object's own
// children stay attached to it, so a whole group can be taken out and put back in elsewhere.
IPVis* ipVisUnlink(IPPage* page, IPVis* vis) {
  if (!page || !vis) return nullptr;
  // When the page's last object is the object or lies inside it, the object before it in
  // drawing order becomes the last.
  bool lastInside = false;
  for (const IPVis* v = page->last; v && !lastInside; v = v->parent) lastInside = v == vis;
  // This must run before any link changes, since it walks through vis->prev and vis->parent. For a
  // first child the result is the group itself.
  IPVis* newLast = lastInside ? ipVisPrevInOrder(vis) : nullptr;
  IPVis* before = vis->prev;
  IPVis* parent = vis->parent;
  if (before)
    before->next = vis->next;
  else if (parent && parent->child == vis)
    parent->child = vis->next;
  else if (!parent && page->first == vis)
    page->first = vis->next;
  if (vis->next) vis->next->prev = before;
  if (lastInside) page->last = newLast;
  // Clearing the links keeps ipVisIsLinked truthful for the object taken out.
  vis->next = vis->prev = nullptr;
  vis->parent = nullptr;
  return before;
}

IPVis* ipVisCreate(IPPage* page, KVOChain* arena, uint8_t type) {
  if (!arena) arena = page ? page->objectArena : nullptr;
  // ipVisGetSize doubles as the test for a known type: a size of 0 means no record is made.
  if (!arena || ipVisGetSize(type) == 0) return nullptr;
  IPVis* vis = static_cast<IPVis*>(kvoChainCalloc(arena, sizeof(IPVis)));
  if (!vis) {
    IP_ERR(KVO_ERR_MEMORY, "ipVisCreate");
    return nullptr;
  }
  initVis(vis, type);
  // Image records keep their data in a separate payload that other functions read without a null
  // test, so an image without one is not handed out.
  if ((type == IP_VIS_IMAGE || type == IP_VIS_INLINE_IMAGE) && ipVisOwnImagePayload(arena, vis)) return nullptr;
  return vis;
}

// Gives an image record a payload of its own: a duplicate of the one it points to, or a zeroed one
// when it has none. Called right after a byte copy of the record, it stops the copy from sharing
// the source's payload. Other types are left alone and give 0.
int ipVisOwnImagePayload(KVOChain* arena, IPVis* vis) {
  if (!vis || (vis->type != IP_VIS_IMAGE && vis->type != IP_VIS_INLINE_IMAGE)) return 0;
  void* payload = vis->u.image ? kvoChainMemdup(arena, vis->u.image, sizeof(IPImage))
                               : kvoChainCalloc(arena, sizeof(IPImage));
  if (!payload) {
    IP_ERR(KVO_ERR_MEMORY, "ipVisOwnImagePayload");
    return KVO_ERR_MEMORY;
  }
  vis->u.image = static_cast<IPImage*>(payload);
  return 0;
}

IPVis* ipGroupCreate(IPPage* page, uint8_t kind) {
  if (kind == IP_GROUP_GALLEY) {
    // Every text-galley group is the header of a whole galley record.
    if (!page || !page->objectArena) return nullptr;
    galley* gal = static_cast<galley*>(kvoChainCalloc(page->objectArena, sizeof(galley)));
    if (!gal) {
      IP_ERR(KVO_ERR_MEMORY, "ipGroupCreate");
      return nullptr;
    }
    // The group is embedded in the galley record, so the pointer handed out leads into that larger
    // allocation and the galley lives in the page's object arena with it.
    IPVis* g = &gal->group;
    initVis(g, IP_VIS_GROUP);
    g->groupKind = kind;
    gal->page = page;
    return g;
  }
  IPVis* g = ipVisCreate(page, nullptr, IP_VIS_GROUP);
  if (g) g->groupKind = kind;
  return g;
}

IPVis* ipVisGetParent(const IPVis* vis) { return vis ? vis->parent : nullptr; }

// An object that is alone in a detached list has no links and counts as unlinked. For the only
// object on a page the links say nothing either, so page->first decides.
int ipVisIsLinked(const IPPage* page, const IPVis* vis) {
  if (!vis) return 0;
  return vis->parent || vis->prev || vis->next || (page && page->first == vis) ? 1 : 0;
}

IPVis* ipGroupGetFirstChild(const IPVis* vis) { return vis && vis->type == IP_VIS_GROUP ? vis->child : nullptr; }

uint8_t ipGroupGetKind(const IPVis* vis) { return vis && vis->type == IP_VIS_GROUP ? vis->groupKind : 0; }

// Steps through the tree in drawing order: a group comes before its children, and after the last
// child the walk climbs until some ancestor has a next sibling. Starting inside a group therefore
// carries on past the end of that group.
IPVis* ipVisNextInOrder(const IPVis* vis) {
  if (!vis) return nullptr;
  if (vis->type == IP_VIS_GROUP && vis->child) return vis->child;
  for (; vis; vis = vis->parent)
    if (vis->next) return vis->next;
  return nullptr;
}

// Exact reverse of ipVisNextInOrder: the previous sibling's deepest last descendant, or the parent
// when there is no previous sibling. For the list A, G(B, C), D the object before D is C, and the
// one before B is G.
IPVis* ipVisPrevInOrder(const IPVis* vis) {
  if (!vis) return nullptr;
  IPVis* p = vis->prev;
  if (!p) return vis->parent;
  while (p->type == IP_VIS_GROUP && p->child) {
    p = p->child;
    while (p->next) p = p->next;
  }
  return p;
}

// With after given, the object joins that list at whatever depth it lies and takes its parent.
// With after null it becomes the first top-level object, which needs a page.
void ipVisInsertAfter(IPPage* page, IPVis* after, IPVis* vis) {
  if (!vis) return;
  if (!after) {
    if (!page) return;
    vis->parent = nullptr;
    vis->prev = nullptr;
    vis->next = page->first;
    if (page->first) page->first->prev = vis;
    page->first = vis;
    // Putting an object in front changes the last one only when the page was empty.
    if (!page->last) page->last = vis;
    return;
  }
  vis->parent = after->parent;
  vis->prev = after;
  vis->next = after->next;
  if (after->next) after->next->prev = vis;
  after->next = vis;
  if (page && page->last == after) page->last = vis;
}

// Finds the tail by walking the child list, so the cost grows with the number of children. No page
// is passed, and page->last is not updated here.
void ipGroupAppendChild(IPVis* group, IPVis* vis) {
  if (!group || !vis || group->type != IP_VIS_GROUP) return;
  IPVis* tail = group->child;
  while (tail && tail->next) tail = tail->next;
  vis->parent = group;
  vis->next = nullptr;
  vis->prev = tail;
  if (tail)
    tail->next = vis;
  else
    group->child = vis;
}

IPVis* ipVisGetTopAncestor(const IPVis* vis) {
  if (!vis) return nullptr;
  while (vis->parent) vis = vis->parent;
  return const_cast<IPVis*>(vis);
}

int ipVisIsSelectable(const IPVis* vis) {
  if (!vis || vis->hidden) return 0;
  switch (vis->type) {
    case IP_VIS_TEXT:
    case IP_VIS_PATH:
    case IP_VIS_IMAGE:
    case IP_VIS_INLINE_IMAGE:
    case IP_VIS_GROUP:
      return 1;
    default:
      return 0;
  }
}

void ipVisUpdateBounds(KVOQuad* out, IPVis* vis) {
  if (!vis) return;
  KVORect box{0, 0, 0, 0};
  for (int32_t i = 0; i < vis->pointCount; i++) {
    const KVOPoint& p = vis->points[i];
    if (i == 0) {
      // The rectangle's fields run top, left, bottom, right, with top the larger y. The first
      // point seeds all four sides, so the origin does not get into the box of a path that lies
      // away from it.
      box = KVORect{p.y, p.x, p.y, p.x};
    } else {
      if (p.y > box.top) box.top = p.y;
      if (p.y < box.bottom) box.bottom = p.y;
      if (p.x < box.left) box.left = p.x;
      if (p.x > box.right) box.right = p.x;
    }
  }
  // The points (0,0) and (10,0) with line width 2 give top 1, bottom -1, left -1 and right 11.
  float half = vis->lineWidth / 2;
  box.top += half;
  box.bottom -= half;
  box.left -= half;
  box.right += half;
  vis->bbox = box;
  kvoQuadFromRect(&vis->quad, &box);
  if (out) *out = vis->quad;
}

KVORect ipRectNormalised(const KVORect& rect) {
  KVORect n = rect;
  kvoRectNormalise(&n);
  return n;
}

void ipRectAddBox(KVORect* acc, const KVORect* box) {
  // Box sides may come in either order, so they are sorted before the union. The result goes
  // through a temporary because acc is also an input.
  KVORect b = ipRectNormalised(*box);
  KVORect u;
  kvoRectUnion(&u, acc, &b);
  *acc = u;
}

void ipVisGetBBox(const IPVis* vis, KVORect* out) {
  if (!out) return;
  *out = vis ? vis->bbox : KVORect{0, 0, 0, 0};
}

uint8_t ipVisGetType(const IPVis* vis) { return vis ? vis->type : 0; }

int ipVisIsLocked(const IPVis* vis) { return vis && vis->locked ? 1 : 0; }

uint8_t ipPathGetGuideFlags(const IPVis* vis) { return vis && vis->type == IP_VIS_PATH ? vis->guideFlags : 0; }

int ipVisIsGuideLine(const IPVis* vis) { return (ipPathGetGuideFlags(vis) & 0x38) == 0x38 ? 1 : 0; }

int32_t ipVisCountList(const IPVis* first) {
  int32_t n = 0;
  for (; first; first = first->next) n++;
  return n;
}

// ---- text objects (glyph runs) ----

namespace {

IPGlyph* copyGlyphs(IPPage* page, const IPGlyph* glyphs, int32_t count) {
  if (!page || !page->objectArena || count <= 0 || !glyphs) return nullptr;
  return static_cast<IPGlyph*>(
      ipVisCopyRun(page->objectArena, glyphs, count, sizeof(IPGlyph), "Text run too long", "ipTextSetGlyphs"));
}

}  // namespace

IPVis* ipTextCreate(IPPage* page, const IPGlyph* glyphs, int32_t count, float fontSize) {
  IPVis* text = ipVisCreate(page, nullptr, IP_VIS_TEXT);
  if (!text) return nullptr;
  text->fontSize = fontSize;
  if (count > 0 && ipTextSetGlyphs(page, text, glyphs, count) != 0) return nullptr;
  return text;
}

int ipTextSetGlyphs(IPPage* page, IPVis* text, const IPGlyph* glyphs, int32_t count) {
  if (!text) return 0;
  IPGlyph* copy = nullptr;
  if (count > 0) {
    copy = copyGlyphs(page, glyphs, count);
    // The old run is replaced only after the copy has succeeded, so a memory failure leaves the
    // text as it was.
    if (!copy) return ipdm::errOr(KVO_ERR_MEMORY);
  }
  text->glyphs = copy;
  text->glyphCount = copy ? count : 0;
  ipTextUpdateBounds(text);
  return 0;
}

void ipTextUpdateBounds(IPVis* text) {
  // A text without glyphs keeps the bounds it had. Deleted glyphs stay in the array and are left
  // out of the box below.
  if (!text || !text->glyphs || text->glyphCount <= 0) return;
  KVORect box{0, 0, 0, 0};
  for (int32_t i = 0; i < text->glyphCount; i++) {
    const IPGlyph& g = text->glyphs[i];
    if (g.code == IP_GLYPH_DELETED) continue;
    ipRectAddBox(&box, &g.box);
  }
  text->bbox = box;
  kvoQuadFromRect(&text->quad, &box);
}

int16_t ipVisGetIndex(const IPVis* vis) { return vis ? vis->index : 0; }

void ipVisSetIndex(IPVis* vis, int16_t value) {
  if (vis) vis->index = value;
}

// The returned pointer leads into the record or its image payload, so writing through it changes
// the object at once; bounds are not recomputed. Types without a matrix give null.
IPMatrix* ipVisGetMatrix(IPVis* vis) {
  if (!vis) return nullptr;
  switch (vis->type) {
    case IP_VIS_TEXT:
      return &vis->u.text.matrix;
    case IP_VIS_PATH:
      return &vis->u.path.matrix;
    case IP_VIS_IMAGE:
    case IP_VIS_INLINE_IMAGE:
      return &vis->u.image->matrix;
    case IP_VIS_GROUP:
      return &vis->u.group.matrix;
    default:
      return nullptr;
  }
}

int ipVisIsHidden(IPPage* page, const IPVis* vis) {
  if (!vis) return 0;
  // Groups and objects without a layer answer from their own flag. So does an object on a page
  // without a parser, because the layer result is cached in the parse context.
  if (vis->type == IP_VIS_GROUP || !vis->layer || !page || !page->parser || !page->doc) return vis->hidden ? 1 : 0;
  IPParseContext* ctx = page->parser;
  // One layer's answer is cached, keyed by the layer and the document's layer change count. A run
  // of objects on the same layer costs one evaluation, and a change to the count makes the cached
  // value stale.
  if (ctx->ocOwner != vis->layer || ctx->ocStateCount != page->doc->layerChangeCount) {
    ctx->ocOwner = vis->layer;
    ctx->ocStateCount = page->doc->layerChangeCount;
    ctx->ocHidden = ipOCIsVisibleWithParents(vis->layer) ? 0 : 1;
  }
  return ctx->ocHidden || vis->hidden ? 1 : 0;
}

void ipPageClearOCCache(IPPage* page) {
  // Forgetting the owner is enough: the next object with a layer cannot match null, so its
  // visibility is worked out again.
  if (page && page->parser) page->parser->ocOwner = nullptr;
}

// ---- geometry of the selection ----

namespace {

struct Pt {
  double x, y;
};

bool strokes(const IPVis* v) { return v->paint == IP_PAINT_STROKE || v->paint == IP_PAINT_FILL_STROKE; }

bool fills(const IPVis* v) { return v->paint == IP_PAINT_FILL || v->paint == IP_PAINT_FILL_STROKE; }

bool hasGeometry(const IPVis* v) { return v->type == IP_VIS_PATH && v->points && v->pointCount > 0; }

Pt at(const IPVis* v, int32_t i) { return Pt{v->points[i].x, v->points[i].y}; }

// Number of segments: the polyline's, and the closing one of a filled path.
int32_t segmentCount(const IPVis* v, bool closed) {
  int32_t n = v->pointCount;
  // Three points give two segments when open and three when closed. In the closed case, segment
  // wraps its index so that the last edge runs back to point 0.
  if (n < 2) return 0;
  return closed ? n : n - 1;
}

void segment(const IPVis* v, int32_t i, Pt* a, Pt* b) {
  *a = at(v, i);
  *b = at(v, (i + 1) % v->pointCount);
}

// Projects p on the line through a and b and clamps the position to the segment. For p (3,4) and
// a-b from (0,0) to (10,0), t is 0.3, the nearest point is (3,0) and the result is 16. A segment
// of zero length measures the distance to a.
double distanceSquared(Pt p, Pt a, Pt b) {
  double dx = b.x - a.x, dy = b.y - a.y;
  double len = dx * dx + dy * dy;
  double t = len > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len : 0;
  if (t < 0) t = 0;
  if (t > 1) t = 1;
  double cx = a.x + t * dx - p.x, cy = a.y + t * dy - p.y;
  return cx * cx + cy * cy;
}

// Whether any part of segment a-b lies in the closed rectangle (clipping the segment's
// parameter range against the four sides).
bool segmentMeetsRect(Pt a, Pt b, double left, double bottom, double right, double top) {
  double t0 = 0, t1 = 1;
  double dx = b.x - a.x, dy = b.y - a.y;
  // Each call clips the range [t0, t1] by one side, and an empty range ends the test. From (-5,5)
  // to (5,5) against the square 0 to 10, the left side raises t0 to 0.5, the right side leaves t1
  // at 1 and the segment meets the square. With p = 0 the segment runs parallel to the side, and q
  // tells whether it lies within it.
  auto side = [&](double p, double q) {
    if (p == 0) return q >= 0;
    double r = q / p;
    if (p < 0) {
      if (r > t1) return false;
      if (r > t0) t0 = r;
    } else {
      if (r < t0) return false;
      if (r < t1) t1 = r;
    }
    return true;
  };
  return side(-dx, a.x - left) && side(dx, right - a.x) && side(-dy, a.y - bottom) && side(dy, top - a.y);
}

// Whether the point lies inside the closed polygon of the path's points by the path's rule.
bool insideFill(const IPVis* v, Pt p) {
  int32_t n = v->pointCount;
  if (n < 3) return false;
  int winding = 0, crossings = 0;
  for (int32_t i = 0; i < n; i++) {
    Pt a, b;
    segment(v, i, &a, &b);
    // One end counts as on the line and the other as above it, so a vertex at exactly the height
    // of p is not counted twice and horizontal edges are not counted at all.
    bool up = a.y <= p.y && b.y > p.y;
    bool down = a.y > p.y && b.y <= p.y;
    if (!up && !down) continue;
    double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
    if (x <= p.x) continue;  // count crossings to the right of the point
    crossings++;
    winding += up ? 1 : -1;
  }
  return v->evenOdd ? (crossings & 1) != 0 : winding != 0;
}

}  // namespace

namespace {

// Polyline paths (guides, margins, the grid): their points.
int pointsMeetRect(const IPVis* vis, const KVORect* rect) {
  if (!vis || !rect) return 0;
  KVORect r = ipRectNormalised(*rect);
  if (!hasGeometry(vis)) {
    KVORect box = ipRectNormalised(vis->bbox);
    return kvoRectsIntersect(&box, &r) ? 1 : 0;
  }
  double grow = strokes(vis) ? vis->lineWidth / 2.0 : 0;
  // Growing the rectangle by half the line width stands in for thickening the path: a line of
  // width 4 that passes 2 units outside the rectangle still meets it.
  double left = r.left - grow, right = r.right + grow, bottom = r.bottom - grow, top = r.top + grow;
  bool closed = fills(vis);
  if (vis->pointCount == 1) {
    Pt p = at(vis, 0);
    return p.x >= left && p.x <= right && p.y >= bottom && p.y <= top ? 1 : 0;
  }
  for (int32_t i = 0, n = segmentCount(vis, closed); i < n; i++) {
    Pt a, b;
    segment(vis, i, &a, &b);
    if (segmentMeetsRect(a, b, left, bottom, right, top)) return 1;
  }
  // No edge reaches the rectangle: it lies wholly inside or wholly outside the fill.
  if (closed && insideFill(vis, Pt{(r.left + r.right) / 2.0, (r.bottom + r.top) / 2.0})) return 1;
  return 0;
}

int pointsHit(const IPVis* vis, const KVOPoint* point, float tolerance) {
  // The interior of a filled path is tried first, then its edges within the tolerance plus half
  // the stroke width. A path without points is judged by its bounding box alone.
  if (!vis || !point) return 0;
  if (!hasGeometry(vis)) {
    KVORect box = ipRectNormalised(vis->bbox);
    return kvoRectContainsPointTol(&box, point, tolerance) ? 1 : 0;
  }
  Pt p{point->x, point->y};
  bool closed = fills(vis);
  if (closed && insideFill(vis, p)) return 1;
  double reach = tolerance + (strokes(vis) ? vis->lineWidth / 2.0 : 0);
  if (reach < 0) reach = 0;
  // Distances are compared as squares, which saves a root for each edge. Reach is held at 0 or
  // more before this, since squaring a negative reach would make it positive.
  double reach2 = reach * reach;
  if (vis->pointCount == 1) return distanceSquared(p, at(vis, 0), at(vis, 0)) <= reach2 ? 1 : 0;
  for (int32_t i = 0, n = segmentCount(vis, closed); i < n; i++) {
    Pt a, b;
    segment(vis, i, &a, &b);
    if (distanceSquared(p, a, b) <= reach2) return 1;
  }
  return 0;
}


}  // namespace

// ---- path geometry from the node list ----

namespace {

// The subpaths of a path in page space, curves flattened (1 unit), each with whether it was
// closed (h, or a rectangle or circle node). Filling closes every subpath.
struct Subpath {
  std::vector<Pt> pts;
  bool closed = false;
};

struct Shape {
  std::vector<Subpath> subs;
  bool failed = false;
};

void startSub(Shape* s, Pt p) {
  // A move directly followed by another move draws nothing, so the single point it left behind is
  // dropped.
  if (!s->subs.empty() && s->subs.back().pts.size() == 1 && !s->subs.back().closed) s->subs.pop_back();
  s->subs.push_back(Subpath{});
  s->subs.back().pts.push_back(p);
}

void lineTo(Shape* s, Pt p) {
  if (s->subs.empty() || s->subs.back().closed) {
    // Drawing on after a close starts a new subpath at the closed one's first point. That point is
    // copied by value because startSub may move the vector's storage.
    Pt from = s->subs.empty() ? p : s->subs.back().pts.front();
    startSub(s, from);
  }
  s->subs.back().pts.push_back(p);
}

// Walks the node list with a current point, much as a renderer would, and builds point lists in
// double precision. A node with too few numbers for its kind is passed over. If a curve cannot be
// made or flattened the shape is marked failed, and the hit tests then report no hit.
Shape shapeOf(const IPVis* v) {
  Shape s;
  Pt current{0, 0};
  for (const IPPathNode* n = v->u.path.nodes; n && !s.failed; n = n->next) {
    int kind = ipPathNodeKind(n);
    int32_t count = ipPathNodeCount(n);
    const float* d = n->v;
    switch (kind) {
      case IP_PATH_NODE_MOVE:
        if (count < 2) break;
        current = Pt{d[0], d[1]};
        startSub(&s, current);
        break;
      case IP_PATH_NODE_LINE:
        if (count < 2) break;
        current = Pt{d[0], d[1]};
        lineTo(&s, current);
        break;
      case IP_PATH_NODE_CURVE:
      case IP_PATH_NODE_CURVE_V:
      case IP_PATH_NODE_CURVE_Y:
      case IP_PATH_NODE_TWO: {
        int need = kind == IP_PATH_NODE_CURVE ? 6 : 4;
        if (count < need) break;
        IPBezCurve* c = ipBezCurveCreate();
        if (!c) {
          s.failed = true;
          break;
        }
        KVOPoint from{static_cast<float>(current.x), static_cast<float>(current.y)};
        ipBezCurveFromSegment(c, &from, d, kind == IP_PATH_NODE_TWO ? 24 : kind);
        if (ipBezCurveFlatten(c)) {
          s.failed = true;
        } else {
          // Each flattened piece adds just its end point p[3], since its start is the end of the
          // piece before. The current point then moves to the last one added.
          for (IPBezCurve* piece = c; piece; piece = piece->next) lineTo(&s, Pt{piece->p[3].x, piece->p[3].y});
          current = s.subs.back().pts.back();
        }
        ipBezCurveFreeList(c);
        break;
      }
      case IP_PATH_NODE_RECT: {
        if (count < 4) break;
        // Two corners.
        Pt a{d[0], d[1]}, c{d[2], d[3]};
        startSub(&s, a);
        // The two given corners are opposite, so the other two mix their coordinates: (0,0) and
        // (10,5) add (10,0) and (0,5).
        s.subs.back().pts.push_back(Pt{c.x, a.y});
        s.subs.back().pts.push_back(c);
        s.subs.back().pts.push_back(Pt{a.x, c.y});
        s.subs.back().closed = true;
        current = a;
        break;
      }
      case IP_PATH_NODE_CIRCLE: {
        if (count < 3) break;
        // The circle becomes a polygon of 64 points around the centre d[0], d[1] with radius d[2].
        // It begins at angle 0, which is also where the current point is left.
        const int steps = 64;
        for (int i = 0; i < steps; i++) {
          double t = 2 * M_PI * i / steps;
          Pt p{d[0] + d[2] * std::cos(t), d[1] + d[2] * std::sin(t)};
          if (i == 0)
            startSub(&s, p);
          else
            s.subs.back().pts.push_back(p);
        }
        s.subs.back().closed = true;
        current = Pt{d[0] + d[2], d[1]};
        break;
      }
      case IP_PATH_NODE_CLOSE:
        if (!s.subs.empty()) {
          s.subs.back().closed = true;
          // After a close the current point is the start of the subpath, so a curve that follows
          // begins there.
          current = s.subs.back().pts.front();
        }
        break;
      default:
        break;
    }
  }
  return s;
}

// Calls fn(a, b) for each edge; closing edges of open subpaths only when closeAll is set.
template <typename Fn>
bool anyEdge(const Shape& s, bool closeAll, Fn fn) {
  for (const Subpath& sp : s.subs) {
    size_t n = sp.pts.size();
    // A subpath of one point is passed as an edge of zero length, so a lone point can still be hit
    // within the tolerance.
    if (n == 1 && fn(sp.pts[0], sp.pts[0])) return true;
    for (size_t i = 1; i < n; i++)
      if (fn(sp.pts[i - 1], sp.pts[i])) return true;
    if (n > 1 && (sp.closed || closeAll) && fn(sp.pts[n - 1], sp.pts[0])) return true;
  }
  return false;
}

// Whether the point lies inside the fill of the subpaths (each closed) by the rule.
bool shapeContains(const Shape& s, Pt p, bool evenOdd) {
  int winding = 0;
  // The callback returns false for each edge, so anyEdge visits all of them and serves here as a
  // plain loop.
  anyEdge(s, true, [&](Pt a, Pt b) {
    if (a.y <= p.y && b.y > p.y) {
      // The cross product tells on which side of the edge the point lies. For the upward edge
      // (10,0)-(10,10) and p (5,5) it is 50, so the edge counts and winding goes up by one.
      if ((b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) > 0) winding++;
    } else if (a.y > p.y && b.y <= p.y) {
      if ((b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) < 0) winding--;
    }
    return false;
  });
  // Each counted edge changes winding by one in either direction, so its lowest bit is also the
  // parity of the crossings and serves the even-odd rule.
  return evenOdd ? (winding & 1) != 0 : winding != 0;
}

bool nodeGeometry(const IPVis* v) { return v->type == IP_VIS_PATH && v->u.path.nodes; }

bool pathFills(const IPVis* v) { return ipPathIsPaintFilled(v) != 0; }

bool pathEvenOdd(const IPVis* v) {
  int k = v->paint;
  return k == IP_PATH_EOFILL || k == IP_PATH_EOFILL_STROKE || k == IP_PATH_EOCLIP || k == IP_PATH_CLIP_EOFILL ||
         k == IP_PATH_CLIP_EOFILL_STROKE;
}

// The drawn width is used here, not lineWidth, and its absolute value is taken, so a negative
// width still widens the reach. A path without a stroke adds nothing.
double strokeHalf(const IPVis* v) { return ipPathIsStroked(v, 1) ? std::fabs(v->u.path.drawnLineWidth) / 2.0 : 0; }

int pathHitPoint(const IPVis* v, Pt p, double tolerance) {
  Shape s = shapeOf(v);
  if (s.failed) return 0;
  bool filled = pathFills(v);
  // The interior settles the question at once for a filled path. Otherwise the edges are measured,
  // including the closing edges that filling implies.
  if (filled && shapeContains(s, p, pathEvenOdd(v))) return 1;
  double reach = tolerance + strokeHalf(v);
  if (reach < 0) reach = 0;
  double reach2 = reach * reach;
  // A fill is hit near its outline (every subpath closed); a stroke or an unpainted path
  // near its segments.
  return anyEdge(s, filled, [&](Pt a, Pt b) { return distanceSquared(p, a, b) <= reach2; }) ? 1 : 0;
}

int pathMeetsRect(const IPVis* v, const KVORect& r) {
  // Sides of r must already be in order, since it is compared without sorting; ipVisHitRect passes
  // a normalised one.
  Shape s = shapeOf(v);
  if (s.failed) return 0;
  double grow = strokeHalf(v);
  double left = r.left - grow, right = r.right + grow, bottom = r.bottom - grow, top = r.top + grow;
  bool filled = pathFills(v);
  if (anyEdge(s, filled, [&](Pt a, Pt b) { return segmentMeetsRect(a, b, left, bottom, right, top); })) return 1;
  // No edge reaches the rectangle: it lies wholly inside or wholly outside the fill.
  return filled && shapeContains(s, Pt{(r.left + r.right) / 2.0, (r.bottom + r.top) / 2.0}, pathEvenOdd(v)) ? 1 : 0;
}

// The object's matrix that maps its unit space to the page (texts and images), or null.
const IPMatrix* objectMatrix(const IPVis* v) {
  if (v->type == IP_VIS_TEXT) return &v->u.text.matrix;
  if (v->type == IP_VIS_IMAGE || v->type == IP_VIS_INLINE_IMAGE) return &v->u.image->matrix;
  return nullptr;
}

Pt mapPoint(const IPMatrix& m, double x, double y) { return Pt{m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f}; }

}  // namespace

// Paths go to the tolerance test with 1 unit and groups are judged by their quad. Texts and images
// are tested in their own space, where a rotated object's quad becomes an upright box that four
// comparisons can check. A matrix without an inverse is never hit.
int ipVisHitPoint(const IPVis* vis, const KVOPoint* point) {
  if (!vis || !point) return 0;
  if (vis->type == IP_VIS_PATH) return ipVisHitPointTol(vis, point, 1.0f);
  if (vis->type == IP_VIS_GROUP) return kvoQuadContainsPoint(&vis->quad, point) ? 1 : 0;
  const IPMatrix* m = objectMatrix(vis);
  if (!m) return 0;
  IPMatrix inv;
  if (calcInverseMatrix(&inv, m)) return 0;
  // The quad and the point in the object's own space.
  const KVOPoint* corners[4] = {&vis->quad.p[0], &vis->quad.p[1], &vis->quad.p[2], &vis->quad.p[3]};
  double l = 0, b = 0, r = 0, t = 0;
  for (int i = 0; i < 4; i++) {
    Pt q = mapPoint(inv, corners[i]->x, corners[i]->y);
    if (i == 0 || q.x < l) l = q.x;
    if (i == 0 || q.x > r) r = q.x;
    if (i == 0 || q.y < b) b = q.y;
    if (i == 0 || q.y > t) t = q.y;
  }
  Pt unit = mapPoint(inv, 1, 1), origin = mapPoint(inv, 0, 0);
  // dx and dy measure how a step of (1,1) on the page appears in the object's space. An image
  // scaled to 100 by 1 gives dx 0.01 and dy 1; its height of 1 is within 2 * dy, so 4 page units
  // are added on each side.
  double dx = std::fabs(unit.x - origin.x), dy = std::fabs(unit.y - origin.y);
  // Thin objects are hit a few page units around them.
  if (t - b <= 2 * dy || r - l <= 2 * dx) {
    l -= 4 * dx;
    r += 4 * dx;
    b -= 4 * dy;
    t += 4 * dy;
  }
  Pt p = mapPoint(inv, point->x, point->y);
  return p.x >= l && p.x <= r && p.y >= b && p.y <= t ? 1 : 0;
}

int ipVisHitPointTol(const IPVis* vis, const KVOPoint* point, float tolerance) {
  if (!vis || !point) return 0;
  switch (vis->type) {
    case IP_VIS_PATH:
      if (nodeGeometry(vis)) return pathHitPoint(vis, Pt{point->x, point->y}, tolerance);
      return pointsHit(vis, point, tolerance);
    case IP_VIS_TEXT:
    case IP_VIS_IMAGE:
    case IP_VIS_INLINE_IMAGE: {
      KVORect box = ipRectNormalised(vis->bbox);
      if (!kvoRectContainsPointTol(&box, point, tolerance)) return 0;
      // The bounding box has already accepted the point. When the matrix is all zero there is no
      // object space to refine the answer in, so the box decides.
      return objectMatrix(vis) && !ipMatrixIsZero(objectMatrix(vis)) ? ipVisHitPoint(vis, point) : 1;
    }
    case IP_VIS_GROUP:
      // A galley is hit anywhere in its quad, even between its texts. A shade group answers for
      // its first child alone, a form must contain the point before its children are asked, and
      // other groups are hit where a child is hit.
      if (vis->groupKind == IP_GROUP_GALLEY) return ipVisHitPoint(vis, point);
      if (vis->groupKind == IP_GROUP_SHADE) return ipVisHitPointTol(vis->child, point, tolerance);
      if (vis->groupKind == IP_GROUP_FORM && !ipVisHitPoint(vis, point)) return 0;
      for (const IPVis* c = vis->child; c; c = c->next)
        if (ipVisHitPointTol(c, point, tolerance)) return 1;
      return 0;
    default:
      return 0;
  }
}

int ipVisHitRect(const IPVis* vis, const KVORect* rect) {
  if (!vis || !rect) return 0;
  KVORect r = ipRectNormalised(*rect);
  // Paths held as plain points skip the bounding-box shortcuts below and are tested edge by edge
  // straight away.
  if (vis->type == IP_VIS_PATH && !nodeGeometry(vis)) return pointsMeetRect(vis, &r);
  KVORect box = ipRectNormalised(vis->bbox);
  if (!kvoRectsIntersect(&box, &r)) return 0;
  // An object wholly inside the rectangle, give or take 0.1, needs no closer look. Only those that
  // cross its border go on to the test for their type.
  if (kvoRectInsideTol(&box, &r, 0.1f)) return 1;
  switch (vis->type) {
    case IP_VIS_PATH:
      return pathMeetsRect(vis, r);
    case IP_VIS_TEXT:
    case IP_VIS_IMAGE:
    case IP_VIS_INLINE_IMAGE:
      return ipVisClippedHitsRect(vis, &r);
    case IP_VIS_GROUP:
      if (vis->groupKind == IP_GROUP_SHADE) return ipVisHitRect(vis->child, &r);
      for (const IPVis* c = vis->child; c; c = c->next)
        if (ipVisHitRect(c, &r)) return 1;
      return 0;
    default:
      return 0;
  }
}

int ipVisListHitPointTol(const IPVis* first, const KVOPoint* point, float tolerance) {
  for (const IPVis* v = first; v; v = v->next)
    if (ipVisHitPointTol(v, point, tolerance)) return 1;
  return 0;
}

int ipVisListHitRect(const IPVis* first, const KVORect* rect) {
  for (const IPVis* v = first; v; v = v->next)
    if (ipVisHitRect(v, rect)) return 1;
  return 0;
}

// ---- copies ----

namespace {

// A copy of a path's node list in the arena, node by node; null with the error recorded.
IPPathNode* copyNodes(KVOChain* arena, const IPPathNode* first) {
  IPPathNode* head = nullptr;
  IPPathNode** tail = &head;
  for (const IPPathNode* n = first; n; n = n->next) {
    size_t words = static_cast<size_t>(ipPathNodeCount(n));
    // Nodes vary in length: the header up to v is followed by as many floats as the node's count.
    // At least one float is copied, even for a node without numbers.
    size_t bytes = offsetof(IPPathNode, v) + (words ? words : 1) * sizeof(float);
    auto* c = static_cast<IPPathNode*>(kvoChainMemdup(arena, n, bytes));
    if (!c) {
      IP_ERR(KVO_ERR_MEMORY, "ipVisCopy nodes");
      return nullptr;
    }
    // The byte copy also brought the source's next pointer, which would tie the copy to the old
    // list if it were left in place.
    c->next = nullptr;
    *tail = c;
    tail = &c->next;
  }
  return head;
}

// Copies the payload runs the record shares with its source after a byte copy. 0 or the error.
int copyRuns(IPPage* page, KVOChain* arena, IPVis* c) {
  if (c->points && c->pointCount > 0) {
    c->points = static_cast<KVOPoint*>(
        ipVisCopyRun(arena, c->points, c->pointCount, sizeof(KVOPoint), "Path too large", "ipVisCopy points"));
    if (!c->points) return ipdm::errOr(KVO_ERR_MEMORY);
  }
  if (c->glyphs && c->glyphCount > 0) {
    c->glyphs = static_cast<IPGlyph*>(
        ipVisCopyRun(arena, c->glyphs, c->glyphCount, sizeof(IPGlyph), "Text run too long", "ipVisCopy glyphs"));
    if (!c->glyphs) return ipdm::errOr(KVO_ERR_MEMORY);
  }
  if (c->type == IP_VIS_TEXT) {
    // These pointers lead from the source to other objects, so a copy starts without them.
    c->line = nullptr;
    c->u.text.continuation = nullptr;
    if (c->u.text.codes) {
      c->u.text.codes = codeStringDup(c->u.text.codes, arena);
      if (!c->u.text.codes) return ipdm::errOr(KVO_ERR_MEMORY);
    }
  } else if (c->type == IP_VIS_PATH && c->u.path.nodes) {
    c->u.path.nodes = copyNodes(arena, c->u.path.nodes);
    if (!c->u.path.nodes) return ipdm::errOr(KVO_ERR_MEMORY);
    c->u.path.guide = nullptr;
  } else if (c->type == IP_VIS_GROUP && c->groupKind != IP_GROUP_FORM && c->properties && page) {
    // A group copy has its own private group dictionary.
    IPDict* d = ipDictCreateInPool(page->doc, arena);
    if (!d) return ipdm::errOr(KVO_ERR_MEMORY);
    ipDictCopyEntries(d, c->properties);
    c->properties = d;
  }
  return 0;
}

}  // namespace

// Duplicates one object into an arena, by default the page's. The record is copied byte for byte,
// and then what it still shares with its source is replaced by copies or cleared. The result is in
// no list: with keepLinked its prev remembers the source's neighbour, but that neighbour does not
// point back.
IPVis* ipVisCopy(IPPage* page, KVOChain* arena, const IPVis* obj, int withChildren, int keepLinked) {
  if (!obj) return nullptr;
  if (!arena) arena = page ? page->objectArena : nullptr;
  if (!arena) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "ipVisCopy: no arena");
    return nullptr;
  }
  if (galley* source = ipTLGalleyFromGroup(obj)) {
    // A text box copies through its galley record, which the text layout owns. A copy made in
    // the page's own arena joins the page's galleys with a new ID; one made in another arena
    // (the clipboard's) is a detached copy.
    bool onPage = page && arena == page->objectArena;
    galley* copy = ipTLGalleyCopy(onPage ? page : nullptr, onPage ? nullptr : arena, source);
    if (!copy || ipGroupCompleteGalleyCopy(onPage ? page : nullptr, copy, 0)) return nullptr;
    copy->group.prev = keepLinked && page ? obj->prev : nullptr;
    return &copy->group;
  }
  auto* c = static_cast<IPVis*>(kvoChainMemdup(arena, obj, sizeof(IPVis)));
  if (!c) {
    IP_ERR(KVO_ERR_MEMORY, "ipVisCopy");
    return nullptr;
  }
  c->next = nullptr;
  c->prev = keepLinked && page ? obj->prev : nullptr;
  c->parent = nullptr;
  if (c->type == IP_VIS_IMAGE || c->type == IP_VIS_INLINE_IMAGE) {
    if (ipVisOwnImagePayload(arena, c)) return nullptr;
    // Decoded samples belong to the page that loaded them; a copy loads its own.
    c->u.image->data.data = nullptr;
    c->u.image->data.length = 0;
    c->u.image->data.converted = nullptr;
  }
  if (int rc = copyRuns(page, arena, c)) {
    (void)rc;
    return nullptr;
  }
  if (c->type != IP_VIS_GROUP) return c;
  c->child = nullptr;
  // Forms and groups of a selectable kind bring their children whatever the caller asked. Other
  // groups get them on request, and nested children are copied to full depth.
  bool children = withChildren || c->groupKind == IP_GROUP_FORM || ipGroupIsSelectableKind(c->groupKind);
  if (!children) return c;
  for (const IPVis* k = obj->child; k; k = k->next) {
    IPVis* kc = ipVisCopy(page, arena, k, 1, 0);
    if (!kc) return nullptr;
    ipGroupAppendChild(c, kc);
  }
  return c;
}

// ---- paint ----

int ipVisIsFilled(const IPVis* vis) {
  if (!vis) return 0;
  switch (vis->type) {
    case IP_VIS_TEXT:
      return ipTextIsFilled(vis);
    case IP_VIS_PATH:
      return ipPathIsPaintFilled(vis);
    case IP_VIS_GROUP:
      for (const IPVis* c = vis->child; c; c = c->next)
        if (ipVisIsFilled(c)) return 1;
      return 0;
    default:
      return 0;
  }
}

int ipVisIsStroked(const IPVis* vis) {
  if (!vis) return 0;
  switch (vis->type) {
    case IP_VIS_TEXT:
      return ipTextIsStroked(vis);
    case IP_VIS_PATH:
      return ipPathIsStroked(vis, 1);
    case IP_VIS_GROUP:
      for (const IPVis* c = vis->child; c; c = c->next)
        if (ipVisIsStroked(c)) return 1;
      return 0;
    default:
      return 0;
  }
}

namespace {

void markChanged(IPPage* page, IPVis* vis) {
  ipFormMarkModified(vis);
  if (page) ipPageSetModified(page);
}

// Replaces the low bits that hold the render mode and keeps bit 0x10, so 0x11 with mode 2 becomes
// 0x12.
uint8_t withMode(uint8_t render, int mode) { return static_cast<uint8_t>((render & 0x10) | mode); }

// Sets a paint colour: with convert, a colour of another kind is converted into the present
// colour's space (reference: the object's other colour); otherwise it is copied.
void applyColour(IPPage* page, IPColour* target, const IPColour* colour, const IPColour* reference, int convert) {
  if (convert && colour->kind != target->kind) {
    IPColour out = *target;
    ipColourConvertLike(page, &out, colour, reference);
    *target = out;
  } else {
    *target = *colour;
  }
  target->inUse = IP_COLOUR_PAINTED;
}

// Colours the editor applies join the document's swatch catalogue.
void catalogueColour(IPPage* page, const IPVis* vis, const IPColour* colour) {
  if (page && page->doc) ipDocAddColourToCatalogue(page->doc, colour, vis->type == IP_VIS_PATH);
}

}  // namespace

void ipVisSetFillColour(IPVis* vis, IPPage* page, const IPColour* colour, int mode, int convert) {
  if (!vis || !colour || (vis->type != IP_VIS_PATH && vis->type != IP_VIS_TEXT)) return;
  // Texts flagged with ownFont keep their colours: the call returns before anything changes.
  if (vis->type == IP_VIS_TEXT && vis->ownFont) return;
  // The colour is applied first, so the catalogue gets what the object ended up with, possibly
  // converted, and not the colour passed in.
  applyColour(page, &vis->fill, colour, &vis->stroke, convert);
  catalogueColour(page, vis, &vis->fill);
  if (vis->type == IP_VIS_PATH) {
    bool stroked = ipPathIsStroked(vis, 0) != 0;
    // Mode 2 sets the paint kind afresh from whether a stroke is present. In other modes a path
    // that already fills keeps its kind, and one that only strokes gains a fill next to the
    // stroke.
    if (mode == 2)
      vis->paint = stroked ? IP_PATH_EOFILL_STROKE : IP_PATH_EOFILL;
    else if (vis->paint == IP_PATH_STROKE)
      vis->paint = IP_PATH_EOFILL_STROKE;
    else if (vis->paint == IP_PATH_NO_PAINT)
      vis->paint = IP_PATH_EOFILL;  // an unpainted path shows the new fill
  } else {
    int m = vis->textRender & 0x0F;
    if (mode == 2)
      vis->textRender = withMode(vis->textRender, ipTextIsStroked(vis) ? 2 : 0);
    else if (m == 1)
      vis->textRender = withMode(vis->textRender, 2);
    else if (m == 3 || m == 5 || m == 7)
      vis->textRender = withMode(vis->textRender, 0);  // invisible and clip-only texts show the fill
  }
  markChanged(page, vis);
}

void ipVisSetStrokeColour(IPVis* vis, IPPage* page, const IPColour* colour, int convert) {
  if (!vis || !colour || (vis->type != IP_VIS_PATH && vis->type != IP_VIS_TEXT)) return;
  if (vis->type == IP_VIS_TEXT && vis->ownFont) return;
  if (vis->type == IP_VIS_PATH) {
    // Each fill-only kind moves to its partner with a stroke, so the fill rule and any clipping
    // survive. A path without a fill becomes a plain stroked one.
    switch (vis->paint) {
      case IP_PATH_EOFILL: vis->paint = IP_PATH_EOFILL_STROKE; break;
      case IP_PATH_FILL: vis->paint = IP_PATH_FILL_STROKE; break;
      case IP_PATH_CLIP_EOFILL: vis->paint = IP_PATH_CLIP_EOFILL_STROKE; break;
      case IP_PATH_CLIP_FILL: vis->paint = IP_PATH_CLIP_FILL_STROKE; break;
      default:
        if (!ipPathIsFilled(vis)) vis->paint = IP_PATH_STROKE;
        break;
    }
  } else if (!ipTextIsStroked(vis)) {
    vis->textRender = withMode(vis->textRender, ipTextIsFilled(vis) ? 2 : 1);
    // A width of 0 would leave the newly stroked text with the thinnest line, so it starts at 1.
    if (vis->lineWidth == 0) vis->lineWidth = 1.0f;
  }
  applyColour(page, &vis->stroke, colour, &vis->fill, convert);
  catalogueColour(page, vis, &vis->stroke);
  markChanged(page, vis);
}

void ipVisRemoveFill(IPVis* vis) {
  if (!vis) return;
  if (vis->type == IP_VIS_PATH) {
    // The colour value stays in the record and only its in-use word changes, so the previous fill
    // can still be read afterwards.
    vis->paint = ipPathIsStroked(vis, 0) ? IP_PATH_STROKE : IP_PATH_NO_PAINT;
  } else if (vis->type == IP_VIS_TEXT && !vis->ownFont) {
    vis->textRender = withMode(vis->textRender, ipTextIsStroked(vis) ? 1 : 3);
  } else {
    return;
  }
  vis->fill.inUse = IP_COLOUR_UNPAINTED;
  ipFormMarkModified(vis);
}

void ipVisRemoveStroke(IPVis* vis) {
  if (!vis) return;
  if (vis->type == IP_VIS_PATH) {
    // The reverse of the pairs in ipVisSetStrokeColour: the stroke goes while the fill rule and
    // clipping stay, so a clipping path that fills and strokes still fills and clips.
    switch (vis->paint) {
      case IP_PATH_FILL_STROKE: vis->paint = IP_PATH_FILL; break;
      case IP_PATH_EOFILL_STROKE: vis->paint = IP_PATH_EOFILL; break;
      case IP_PATH_STROKE: vis->paint = IP_PATH_NO_PAINT; break;
      case IP_PATH_CLIP_FILL_STROKE: vis->paint = IP_PATH_CLIP_FILL; break;
      case IP_PATH_CLIP_EOFILL_STROKE: vis->paint = IP_PATH_CLIP_EOFILL; break;
      default:
        if (!ipPathIsFilled(vis)) vis->paint = IP_PATH_NO_PAINT;
        break;
    }
  } else if (vis->type == IP_VIS_TEXT && !vis->ownFont) {
    int m = vis->textRender & 0x0F;
    if (ipTextIsStroked(vis))
      vis->textRender = withMode(vis->textRender, m == 6 ? 4 : 0);
    else if (!ipTextIsFilled(vis))
      vis->textRender = withMode(vis->textRender, 3);
  } else {
    return;
  }
  vis->stroke.inUse = IP_COLOUR_UNPAINTED;
  ipFormMarkModified(vis);
}

float ipVisGetStrokeWidth(const IPVis* vis) {
  if (!vis) return 0;
  if (vis->type == IP_VIS_TEXT) return ipTextIsStroked(vis) ? vis->lineWidth : 0;
  if (vis->type == IP_VIS_PATH) return ipPathGetStrokeWidth(vis);
  return 0;
}

// A path holds two widths: width goes to the drawn one and setWidth to lineWidth, after which its
// bounds are computed again. A text has one width, and its bounds are left alone.
void ipVisSetLineWidth(IPPage* page, IPVis* vis, float width, float setWidth) {
  if (!vis) return;
  if (vis->type == IP_VIS_TEXT) {
    vis->lineWidth = width;
  } else if (vis->type == IP_VIS_PATH) {
    vis->u.path.drawnLineWidth = width;
    vis->lineWidth = setWidth;
    ipPathComputeBounds(vis);
  } else {
    return;
  }
  markChanged(page, vis);
}

// ---- list structure ----

IPVis* ipVisListGetLast(IPVis* vis) {
  while (vis && vis->next) vis = vis->next;
  return vis;
}

// Follows the last child downwards from group to group, which gives the object drawn last within
// vis. An empty group is its own deepest last.
IPVis* ipVisDeepestLast(IPVis* vis) {
  while (vis && vis->type == IP_VIS_GROUP && vis->child) vis = ipVisListGetLast(vis->child);
  return vis;
}

// Rebuilds page->last from the links alone, for use after edits that did not keep it up to date.
// This matches the order of ipVisNextInOrder, where the final object may lie deep in nested
// groups.
void ipPageRecomputeLast(IPPage* page) {
  if (page) page->last = ipVisDeepestLast(ipVisListGetLast(page->first));
}

// Splices a whole sibling chain in after an object, or at the head of the page when after is null.
// The end of the chain is found before any link changes; once joined to the list, walking on from
// it would run into the old members.
void ipVisLinkChainAfter(IPPage* page, IPVis* after, IPVis* chain) {
  if (!chain) return;
  IPVis* last = ipVisListGetLast(chain);
  IPVis* parent = after ? after->parent : nullptr;
  // The chain may come from another level, so each member takes the parent of its new neighbours.
  // Climbing walks would otherwise leave the list at the wrong place.
  for (IPVis* v = chain; v; v = v->next) v->parent = parent;
  chain->prev = after;
  if (after) {
    last->next = after->next;
    if (after->next) after->next->prev = last;
    after->next = chain;
  } else if (page) {
    last->next = page->first;
    if (page->first) page->first->prev = last;
    page->first = chain;
  }
  if (page) {
    // The page's last object follows when the chain ends its level at the top.
    if (!parent && !last->next)
      page->last = ipVisDeepestLast(last);
    else if (!page->last)
      ipPageRecomputeLast(page);
  }
}

// ---- names, links and traversal ----

const char* ipVisGetTypeName(const IPVis* vis) {
  if (!vis) return "(null)";
  switch (vis->type) {
    case IP_VIS_TEXT: return "Text";
    case IP_VIS_PATH: return "Path";
    case IP_VIS_IMAGE: return "Image";
    case IP_VIS_INLINE_IMAGE: return "InlineImage";
    case 8: return "FormEnd";
    case IP_VIS_BDC: return "BDC";
    case IP_VIS_BMC: return "BMC";
    case IP_VIS_MP: return "MP";
    case IP_VIS_DP: return "DP";
    case IP_VIS_EMC: return "EMC";
    case IP_VIS_GROUP: return "Group";
    default: return "Unknown";
  }
}

// Joins two objects and lets b take a's parent. Either may be null: a null b ends the list at a,
// and a null a makes b the start and keeps its parent.
void ipVisLink(IPVis* a, IPVis* b) {
  if (a) a->next = b;
  if (b) {
    b->prev = a;
    if (a) b->parent = a->parent;
  }
}

void ipVisDetach(IPVis* vis) {
  if (vis) vis->next = vis->prev = nullptr;
}

void ipVisCutAfter(IPVis* vis) {
  if (vis) vis->next = nullptr;
}

IPVis* ipPageGetListStart(const IPPage* page) { return page ? page->first : nullptr; }

IPVis* ipVisChainArray(IPVis* const* objects, int32_t n) {
  if (!objects || n <= 0) return nullptr;
  // The array is checked in full before any link is written, so a null element leaves all objects
  // as they were.
  for (int32_t i = 0; i < n; i++)
    if (!objects[i]) return nullptr;
  for (int32_t i = 0; i < n; i++) {
    objects[i]->prev = i > 0 ? objects[i - 1] : nullptr;
    objects[i]->next = i + 1 < n ? objects[i + 1] : nullptr;
    objects[i]->parent = nullptr;
  }
  return objects[0];
}

IPVis* ipVisGetNextDeep(const IPVis* vis) { return ipVisNextInOrder(vis); }

IPVis* ipVisGetPrevDeep(const IPVis* vis) { return ipVisPrevInOrder(vis); }

IPVis* ipVisGetPrevNonGuide(const IPVis* vis) {
  for (IPVis* v = ipVisPrevInOrder(vis); v; v = ipVisPrevInOrder(v))
    if (!ipPathGetGuideFlags(v)) return v;
  return nullptr;
}

// Looks through the whole tree by comparing addresses and does not read from vis, so it can be
// asked about a pointer that may no longer belong to the page. The cost grows with the number of
// objects.
int ipPageContainsVis(const IPPage* page, const IPVis* vis) {
  if (!page || !vis) return 0;
  for (const IPVis* v = page->first; v; v = ipVisNextInOrder(v))
    if (v == vis) return 1;
  return 0;
}

// Counts vis, its following siblings and the contents of the groups among them. For G(A, B), C it
// gives 4. Passing one object from the middle of a list also counts those after it.
int32_t ipVisCountDeep(const IPVis* vis) {
  int32_t n = 0;
  for (; vis; vis = vis->next) {
    n++;
    if (vis->type == IP_VIS_GROUP) n += ipVisCountDeep(vis->child);
  }
  return n;
}

namespace {

// Groups count as candidates themselves, while guides, hidden objects and paths that paint nothing
// do not.
bool paintedCandidate(const IPVis* v) {
  return ipVisIsSelectable(v) && !ipPathGetGuideFlags(v) && !(v->type == IP_VIS_PATH && v->paint == IP_PATH_NO_PAINT);
}

}  // namespace

int ipVisIsFirstPainted(const IPPage* page, const IPVis* vis) {
  if (!page || !vis) return 0;
  // The first candidate in drawing order decides. A visible group comes before its members, so a
  // member of such a group is not reported as first.
  for (const IPVis* v = page->first; v; v = ipVisNextInOrder(v))
    if (paintedCandidate(v)) return v == vis ? 1 : 0;
  return 0;
}

int ipVisIsLastPainted(const IPPage* page, const IPVis* vis) {
  if (!page || !vis) return 0;
  // The walk starts with the object's own children, so a group with a painted member is not the
  // last; that member, or something after it, is.
  for (const IPVis* v = ipVisNextInOrder(vis); v; v = ipVisNextInOrder(v))
    if (paintedCandidate(v)) return 0;
  return 1;
}

void ipPageCacheParents(IPPage* page) {
  if (!page) return;
  // Parents are kept as links; the pass repairs them from the child lists.
  for (IPVis* v = page->first; v; v = v->next) v->parent = nullptr;
  // The walk itself climbs through parent links, so the order matters: top-level parents are
  // cleared first, and each group sets its children's parents before the walk steps down to them.
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v))
    if (v->type == IP_VIS_GROUP)
      for (IPVis* c = v->child; c; c = c->next) c->parent = v;
}

// ---- insertion and removal ----

void ipVisInsertChainAfter(IPPage* page, IPVis* after, IPVis* first, IPVis* last) {
  if (!first) return;
  // A null last means a single object: its next link is cut, and whatever followed it is not
  // inserted.
  if (!last || first == last) {
    first->next = nullptr;
    ipVisInsertAfter(page, after, first);
    return;
  }
  IPVis* prev = nullptr;
  for (IPVis* v = first; v; v = v->next) {
    // The prev links are rebuilt from the next links, so the caller needs to have only the forward
    // direction right. Cutting last->next below keeps objects after the range out of the splice.
    v->prev = prev;
    prev = v;
    if (v == last) break;
  }
  last->next = nullptr;
  ipVisLinkChainAfter(page, after, first);
  ipVisClearGalleyMarks(page, first, last);
}

// Marks the lines of each galley met in drawing order, from the first object given (or the start
// of the page) up to and including to. A null or unreachable to lets the walk run to the end of
// the page.
void ipVisClearGalleyMarks(IPPage* page, IPVis* from, IPVis* to) {
  IPVis* v = from ? from : page ? page->first : nullptr;
  for (; v; v = ipVisNextInOrder(v)) {
    if (galley* gal = ipTLGalleyFromGroup(v)) ipTLGalleyMarkLines(gal);
    if (v == to) break;
  }
}

void ipVisInsertBefore(IPPage* page, IPVis* after, IPVis* vis, IPVis* before) {
  if (!vis) return;
  // before matters only when after is null. With neither given, the object goes to the front of
  // the page.
  if (after || !before) {
    ipVisInsertAfter(page, after, vis);
    return;
  }
  // In front of `before` in its own list.
  vis->parent = before->parent;
  vis->prev = before->prev;
  vis->next = before;
  if (before->prev)
    before->prev->next = vis;
  else if (before->parent)
    before->parent->child = vis;
  else if (page && page->first == before)
    page->first = vis;
  before->prev = vis;
}

// Takes out the siblings strictly between vis and stop; both ends stay. A null stop empties the
// list after vis.
void ipVisUnlinkRange(IPPage* page, IPVis* vis, IPVis* stop) {
  if (!vis) return;
  IPVis* v = vis->next;
  while (v && v != stop) {
    // ipVisUnlink clears next, so the successor has to be fetched beforehand.
    IPVis* next = v->next;
    ipVisUnlink(page, v);
    v = next;
  }
}

// ---- numbering and identifiers ----

int32_t ipPageNumberObjects(IPPage* page) {
  if (!page) return 0;
  // Ordinals are 16-bit: objects past the last ordinal share it.
  int32_t n = 1;
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v), n++) v->index = static_cast<int16_t>(n < INT16_MAX ? n : INT16_MAX);
  return n;
}

void ipPageClearIndexes(IPPage* page) {
  if (!page) return;
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) v->index = -1;
}

void ipPageNumberSerials(IPPage* page) {
  if (!page) return;
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) v->serial = ipVisNextSerial();
  page->serialsNumbered = 1;
}

uint32_t ipVisGetSerial(IPPage* page, const IPVis* vis) {
  if (!vis) return 0;
  // The first request renumbers the whole page in drawing order and replaces the serials given at
  // creation. The page's flag then keeps them fixed, so an identifier built from one stays the
  // same on later calls.
  if (page && !page->serialsNumbered) ipPageNumberSerials(page);
  return vis->serial;
}

namespace {

void base62(std::string* out, uint32_t n) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  char buf[8];
  int i = 0;
  // Digits come out lowest first and are pushed in reverse. The loop runs at least once, so 0
  // gives "A", while 62 gives "BA". A 32-bit value needs at most 6 digits, which buf holds.
  do {
    buf[i++] = kDigits[n % 62];
    n /= 62;
  } while (n);
  while (i) out->push_back(buf[--i]);
}

}  // namespace

// Joins the page index and the serial as two base-62 numbers: index 1 and serial 63 give "B-BB". A
// serial of 0 leaves nothing after the dash, and a null page counts as index 0. A buffer that is
// too small cuts the text off.
void ipVisMakeId(char* buffer, size_t size, const IPPage* page, uint32_t serial) {
  if (!buffer || size == 0) return;
  std::string id;
  base62(&id, page ? static_cast<uint32_t>(page->index) : 0);
  id.push_back('-');
  if (serial) base62(&id, serial);
  snprintf(buffer, size, "%s", id.c_str());
}

void ipVisGetId(char* buffer, size_t size, IPPage* page, const IPVis* vis) {
  ipVisMakeId(buffer, size, page, ipVisGetSerial(page, vis));
}

IPVis* ipVisCopyList(IPPage* page, KVOChain* arena, const IPVis* first) {
  IPVis *head = nullptr, *tail = nullptr;
  for (const IPVis* v = first; v; v = v->next) {
    IPVis* c = ipVisCopy(page, arena, v, 1, 0);
    if (!c) return nullptr;
    // ipVisCopy returns each copy unlinked, so the new chain is tied together here in the order of
    // the source.
    c->prev = tail;
    if (tail)
      tail->next = c;
    else
      head = c;
    tail = c;
  }
  return head;
}

// ---- flags ----

void ipVisSetHidden(IPVis* vis, int hidden) {
  if (!vis) return;
  if (vis->type != IP_VIS_GROUP) {
    vis->hidden = hidden ? 1 : 0;
    return;
  }
  // Groups of other kinds keep their own flag, but the setting still reaches their members. A
  // nested text is therefore hidden whatever groups surround it.
  if (ipGroupIsSelectableKind(vis->groupKind)) vis->hidden = hidden ? 1 : 0;
  for (IPVis* c = vis->child; c; c = c->next) ipVisSetHidden(c, hidden);
}

void ipVisSetSkipRender(IPVis* vis, int flag) {
  if (!vis) return;
  vis->skipRender = flag ? 1 : 0;
  if (vis->type == IP_VIS_GROUP)
    for (IPVis* c = vis->child; c; c = c->next) ipVisSetSkipRender(c, flag);
}

void ipVisSetSkipRenderEx(IPVis* vis, int flag, int withAncestors) {
  ipVisSetSkipRender(vis, flag);
  if (withAncestors)
    for (IPVis* g = vis ? vis->parent : nullptr; g; g = g->parent) ipVisSetSkipRender(g, flag);
}

void ipVisListSetSkipRender(IPVis* first, int flag) {
  // A walk in drawing order enters groups, and when it begins inside one it carries on with what
  // follows that group.
  for (IPVis* v = first; v; v = ipVisNextInOrder(v)) v->skipRender = flag ? 1 : 0;
}

// There is one saved value per object, so a second save before the restore overwrites the first.
void ipVisSaveSkipRender(IPVis* vis) {
  if (vis) vis->savedSkip = vis->skipRender;
}

void ipVisRestoreSkipRender(IPVis* vis) {
  if (vis) vis->skipRender = vis->savedSkip;
}

// Returns 1 only for a refused request, the unlocking of a single margin line. Inside a group such
// lines are skipped without a word and the result is 0.
int ipVisSetLocked(IPVis* vis, int locked) {
  if (!vis) return 0;
  if (vis->type != IP_VIS_GROUP) {
    if (!locked && ipVisIsGuideLine(vis)) return 1;  // margin lines stay locked
    vis->locked = locked ? 1 : 0;
    ipFormMarkModified(vis);
    return 0;
  }
  if (ipGroupIsSelectableKind(vis->groupKind)) vis->locked = locked ? 1 : 0;
  if (locked && vis->groupKind == IP_GROUP_GALLEY) return 0;  // locking a text box marks the box alone
  for (IPVis* c = vis->child; c; c = c->next) {
    if (c->type == IP_VIS_GROUP)
      ipVisSetLocked(c, locked);
    else if (locked || !ipVisIsGuideLine(c))
      c->locked = locked ? 1 : 0;
  }
  return 0;
}

IPDict* ipVisGetOCOwner(const IPVis* vis) { return vis ? vis->layer : nullptr; }

void ipVisListSetOCOwner(IPVis* first, IPDict* owner) {
  for (IPVis* v = first; v; v = v->next) {
    v->layer = owner;
    if (v->type == IP_VIS_GROUP) ipVisListSetOCOwner(v->child, owner);
  }
}

// ---- type tests ----

int ipVisIsGroup(const IPVis* vis) { return vis && vis->type == IP_VIS_GROUP ? 1 : 0; }
int ipVisIsImage(const IPVis* vis) {
  return vis && (vis->type == IP_VIS_IMAGE || vis->type == IP_VIS_INLINE_IMAGE) ? 1 : 0;
}
// The test relies on the marked-content type values lying in one unbroken range from IP_VIS_BDC to
// IP_VIS_EMC.
int ipVisIsMarkedContent(const IPVis* vis) { return vis && vis->type >= IP_VIS_BDC && vis->type <= IP_VIS_EMC ? 1 : 0; }
// Scans backwards for the tagged span that encloses the object. An end mark raises closed and the
// next begin mark cancels it, so spans already finished are passed over. In BDC, BMC, EMC, text
// the scan from text meets the end, cancels it with BMC and stops at the outer BDC.
IPDict* ipVisGetMarkedContent(const IPVis* vis) {
  int32_t closed = 0;
  for (const IPVis* v = vis; v;) {
    const IPVis* prev = ipVisGetPrev(v);
    if (!prev) {
      // the group's own place in its list
      v = ipVisGetParent(v);
      continue;
    }
    v = prev;
    if (v->type == IP_VIS_EMC) {
      closed++;
    } else if (v->type == IP_VIS_BDC || v->type == IP_VIS_BMC) {
      if (closed > 0) {
        closed--;
      } else if (v->type == IP_VIS_BDC) {
        // A begin mark without a dictionary cannot answer, so the scan goes on outwards to the
        // next enclosing one.
        IPDict* props = v->properties ? v->properties : v->markedDict;
        if (props) return ipTagGetStructDef(props);
      }
    }
  }
  return nullptr;
}
int ipVisIsClipPath(const IPVis* vis) {
  return vis && vis->type == IP_VIS_PATH && vis->paint >= IP_PATH_CLIP && vis->paint <= IP_PATH_CLIP_EOFILL ? 1 : 0;
}
int ipVisIsPureClipPath(const IPVis* vis) {
  return vis && vis->type == IP_VIS_PATH && (vis->paint == IP_PATH_CLIP || vis->paint == IP_PATH_EOCLIP) ? 1 : 0;
}
int ipVisIsNoPaintPath(const IPVis* vis) { return vis && vis->type == IP_VIS_PATH && vis->paint == IP_PATH_NO_PAINT ? 1 : 0; }
int ipVisIsGalley(const IPVis* vis) { return vis && vis->type == IP_VIS_GROUP && vis->groupKind == IP_GROUP_GALLEY ? 1 : 0; }
// Render mode 7 is the one that only clips. A galley is judged by its first child alone.
int ipVisIsTextClip(const IPVis* vis) {
  if (!vis) return 0;
  if (vis->type == IP_VIS_TEXT) return (vis->textRender & 0x0F) == 7 ? 1 : 0;
  return ipVisIsGalley(vis) && vis->child && vis->child->type == IP_VIS_TEXT && (vis->child->textRender & 0x0F) == 7
             ? 1
             : 0;
}
int ipPathIsMarginLine(const IPVis* vis) { return ipVisIsGuideLine(vis); }
int ipVisIsInArray(const IPVis* vis, IPVis* const* objects, int32_t n) {
  if (!vis || !objects) return 0;
  for (int32_t i = 0; i < n; i++) {
    if (objects[i] == vis) return 1;
    // An object also counts when it lies at any depth inside a listed group, but only for groups
    // of a selectable kind; members of other groups must be listed themselves.
    if (!objects[i] || objects[i]->type != IP_VIS_GROUP || !ipGroupIsSelectableKind(objects[i]->groupKind)) continue;
    for (const IPVis* p = vis->parent; p; p = p->parent)
      if (p == objects[i]) return 1;
  }
  return 0;
}

// ---- record sizes, descriptions and header accessors ----

size_t ipVisGetSize(int type) {
  switch (type) {
    case IP_VIS_TEXT:
    case IP_VIS_PATH:
    case IP_VIS_IMAGE:
    case IP_VIS_INLINE_IMAGE:
    case 7:  // FormStart: a group with its form record
    case 8:  // FormEnd
    case IP_VIS_BDC:
    case IP_VIS_BMC:
    case IP_VIS_MP:
    case IP_VIS_DP:
    case IP_VIS_EMC:
    case IP_VIS_GROUP:
    case 18:  // Interactive Form: a group with its widget record
      return sizeof(IPVis);
    case 17:  // TextGalley: a group that heads a galley record
      return sizeof(galley);
    default:
      return 0;
  }
}

const char* ipVisGetDebugName(const IPVis* vis, char* buffer, size_t size) {
  if (!buffer || size == 0) return buffer;
  if (vis && vis->type == IP_VIS_GROUP) {
    std::snprintf(buffer, size, "%s Group", ipGroupGetKindName(vis->groupKind));
  } else if (vis && vis->type == IP_VIS_MP) {
    char tag[IP_DEBUG_STR_SIZE];
    std::snprintf(buffer, size, "MP %s", ipObjToDebugStr(&vis->attributes, tag));
  } else {
    std::snprintf(buffer, size, "%s", ipVisGetTypeName(vis));
  }
  return buffer;
}

void ipVisSetBBox(IPVis* vis, const KVORect* rect) {
  if (vis && rect) vis->bbox = *rect;
}

KVOQuad ipVisGetQuad(const IPVis* vis) { return vis ? vis->quad : KVOQuad{}; }

void ipVisSetQuad(IPVis* vis, const KVOQuad* quad) {
  if (vis && quad) vis->quad = *quad;
}

// Writes one direction only, so the neighbour's prev link is the caller's task. The global
// generation counter goes up each time; the insertion functions above write the links directly and
// do not touch it.
void ipVisSetNext(IPVis* vis, IPVis* next) {
  if (!vis) return;
  vis->next = next;
  if (IPGlobal* g = ipGetGlobal()) g->listGeneration++;
}

void ipVisSetPrev(IPVis* vis, IPVis* prev) {
  if (!vis) return;
  vis->prev = prev;
  if (IPGlobal* g = ipGetGlobal()) g->listGeneration++;
}

// ---- private attributes ----

namespace {

// Attribute dictionaries inherit through "Parent"; a chain longer than this is taken as a loop.
constexpr int kMaxStyleDepth = 32;

IPDict* attributeDict(const IPVis* vis) {
  // Marked-content records are kept out here, so attribute reads find nothing on them and
  // ipVisSetAttr leaves them unchanged.
  if (!vis || ipVisIsMarkedContent(vis) || vis->attributes.type != IP_DICT) return nullptr;
  return vis->attributes.u.dict;
}

}  // namespace

const IPObj* ipVisGetAttributes(const IPVis* vis) {
  if (!vis || vis->attributes.type == IP_NULL) return nullptr;
  return &vis->attributes;
}

// Looks for the key in the object's dictionary and then up the Parent chain, so the nearest value
// wins. An indirect value is resolved before it is returned. The pointer leads into the dictionary
// holding the value, which other objects may share.
IPObj* ipVisGetAttr(const IPVis* vis, const char* key) {
  const IPDict* d = attributeDict(vis);
  for (int depth = 0; d && key && depth < kMaxStyleDepth; depth++) {
    IPObj* v = ipdm::probeRaw(d, key);
    if (v) {
      if (v->type == IP_REF) v = ipdm::probeQuiet(d, key);
      return v;
    }
    d = ipdm::probeQuietDict(d, "Parent");
  }
  return nullptr;
}

int ipVisSetAttr(IPDoc* doc, IPVis* vis, const char* key, const IPObj* value) {
  if (!vis || !key || !value || ipVisIsMarkedContent(vis)) return 0;
  // The name is made before the dictionary is touched, so a failure here leaves the object's
  // attributes as they were.
  IPName* name = ipNameFromStr(key);
  if (!name) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_LIMIT;
  IPDict* d = attributeDict(vis);
  if (!d) {
    if (!doc) return 0;
    // A dictionary of its own, already derived (its Parent is null).
    d = ipDictCreate(doc);
    if (!d) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    IPObj none{};
    if (int rc = ipDictPut(d, ipNameFromStr("Parent"), &none)) return rc;
    ipObjSetDict(d, &vis->attributes);
  } else {
    IPObj* present = ipVisGetAttr(vis, key);
    // An equal value found anywhere on the chain counts as already set, so no derived dictionary
    // is made just to repeat what is inherited.
    if (present && ipObjEqual(present, value)) return 0;
    // The mere presence of the Parent key marks a derived dictionary, even when its value is null;
    // that is why the first branch stores one.
    if (!ipdm::probeRaw(d, "Parent")) {
      // A shared dictionary not derived yet: the object takes a derived one, so that the
      // objects sharing it keep their values.
      IPDict* derived = ipDictCreate(doc ? doc : d->doc);
      if (!derived) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
      IPObj parent;
      uint32_t ref = ipDictGetRef(d);
      // A dictionary with an object number is referred to by that number; one without is placed in
      // the parent entry directly.
      if (ref) ipObjSetRef(ref, &parent);
      else ipObjSetDict(d, &parent);
      if (int rc = ipDictPut(derived, ipNameFromStr("Parent"), &parent)) return rc;
      ipObjSetDict(derived, &vis->attributes);
      d = derived;
    }
  }
  return ipDictPut(d, name, value);
}

int ipVisSetAttrInt(IPDoc* doc, IPVis* vis, const char* key, int32_t n) {
  IPObj v;
  return ipVisSetAttr(doc, vis, key, ipObjSetInt(n, &v));
}

// Only integers are accepted: a real number under the key gives the fallback and is not rounded.
int32_t ipVisGetAttrInt(const IPVis* vis, const char* key, int32_t fallback) {
  const IPObj* v = ipVisGetAttr(vis, key);
  return v && v->type == IP_INT ? v->u.i : fallback;
}

int ipVisSetOffset(IPDoc* doc, IPVis* vis, float x) {
  IPObj v;
  return ipVisSetAttr(doc, vis, "Offset", ipObjSetReal(x, &v));
}

float ipVisGetOffset(const IPVis* vis, float fallback) {
  float x = fallback;
  return ipdm::number(ipVisGetAttr(vis, "Offset"), &x) ? x : fallback;
}

// ---- paint tests ----

int ipVisIsPlainFilled(const IPVis* vis) {
  if (!vis) return 0;
  if (vis->type == IP_VIS_TEXT) return ipTextIsFilled(vis);
  return vis->type == IP_VIS_PATH && ipPathIsPlainFilled(vis) ? 1 : 0;
}

int ipPathIsClipOrPatternPainted(const IPVis* vis) {
  if (!vis || vis->type != IP_VIS_PATH) return 0;
  return (vis->paint >= IP_PATH_CLIP_FILL_STROKE && vis->paint <= IP_PATH_CLIP_EOFILL) ||
                 (vis->u.path.patternMark & 0x80)
             ? 1
             : 0;
}

int ipVisIsSkipped(const IPVis* vis) {
  if (!vis) return 0;
  if (vis->skipRender) return 1;
  return vis->type == IP_VIS_TEXT && ipTextIsInvisible(vis) ? 1 : 0;
}

namespace {

constexpr float kColourTol = 0.0005f;
// Separation, DeviceN and ICCBased chains are followed at most this deep.
constexpr int kMaxColourDepth = 8;

bool near(float a, float b) { return std::fabs(a - b) < kColourTol; }

}  // namespace

// Follows a colour down to a device-like space and compares it there: RGB and gray need all ones,
// CMYK all zeros, within 0.0005. A Separation whose function yields CMYK 0 0 0 0 is therefore
// white. A colour that cannot be evaluated, or a chain deeper than 8 levels, is taken as not
// white.
int ipColourIsWhite(IPPage* page, const IPColour* colour) {
  if (!colour) return 0;
  IPColour work = *colour;
  float room[IP_COLOUR_MORE_ROOM];
  for (int depth = 0; depth < kMaxColourDepth; depth++) {
    switch (work.kind) {
      case IP_COLOUR_RGB:
      case IP_COLOUR_CALRGB:
        return near(work.c[0], 1) && near(work.c[1], 1) && near(work.c[2], 1) ? 1 : 0;
      case IP_COLOUR_CMYK:
      case IP_COLOUR_CALCMYK:
        return near(work.c[0], 0) && near(work.c[1], 0) && near(work.c[2], 0) && near(work.c[3], 0) ? 1 : 0;
      case IP_COLOUR_GRAY:
      case IP_COLOUR_CALGRAY:
        return near(work.c[0], 1) ? 1 : 0;
      case IP_COLOUR_INDEXED: {
        // The entry's colour in the base space.
        IPColour resolved{};
        ipColourResolve(page, &work, &resolved, nullptr);
        kvoClearError();
        work = resolved;
        break;
      }
      case IP_COLOUR_SEPARATION:
      case IP_COLOUR_DEVICEN:
      case IP_COLOUR_ICC: {
        if (!work.base) return 0;
        float values[IP_COLOUR_MAX_COMPONENTS] = {};
        // The values are computed from the present level before work is replaced by its base,
        // since the base record supplies only the space and the number of components.
        if (ipColourEvalSubColour(page ? page->parser : nullptr, &work, values)) {
          kvoClearError();
          return 0;
        }
        // The level is a local copy: its components past the fourth go in room, not the chain's record.
        IPColour base = *work.base;
        ipColourUseBuffer(&base, room);
        int n = base.count < IP_COLOUR_MAX_COMPONENTS ? base.count : IP_COLOUR_MAX_COMPONENTS;
        for (int i = 0; i < n; i++) base.c[i] = values[i];
        work = base;
        break;
      }
      default:
        return 0;
    }
  }
  return 0;
}

// A path that neither fills nor strokes has nothing that could fail the test and counts as white.
int ipPathIsWhite(IPPage* page, const IPVis* vis) {
  if (!vis || vis->type != IP_VIS_PATH) return 0;
  if (ipPathIsFilled(vis) && !ipColourIsWhite(page, &vis->fill)) return 0;
  if (ipPathIsStroked(vis, 0) && !ipColourIsWhite(page, &vis->stroke)) return 0;
  return 1;
}

int ipVisListIsWhite(IPPage* page, const IPVis* first) {
  for (const IPVis* v = first; v; v = v->next) {
    if (v->type == IP_VIS_GROUP) {
      if (!ipVisListIsWhite(page, v->child)) return 0;
      continue;
    }
    // Only visible paint of paths is judged. Texts and images are passed over, so a list that
    // holds nothing else also gives 1.
    if (v->type != IP_VIS_PATH || ipPathGetGuideFlags(v) || ipVisIsPureClipPath(v)) continue;
    if (!ipPathIsFilled(v) && !ipPathIsStroked(v, 0)) continue;
    if (!ipPathIsWhite(page, v)) return 0;
  }
  return 1;
}

// ---- colours ----

namespace {

void zeroGray(IPColour* colour) {
  *colour = IPColour{};
  colour->kind = IP_COLOUR_GRAY;
  colour->count = 1;
  colour->inUse = IP_COLOUR_UNPAINTED;
}

// A path's fill and stroke with their in-use words.
void pathColours(const IPVis* v, IPColour* fill, IPColour* stroke) {
  if (fill) {
    *fill = v->fill;
    // The in-use word follows from the paint kind and not from the stored colour, because a path
    // keeps a colour it does not paint with.
    fill->inUse = ipPathIsFilled(v) ? IP_COLOUR_PAINTED : IP_COLOUR_UNPAINTED;
  }
  if (stroke) {
    *stroke = v->stroke;
    stroke->inUse = ipPathIsStroked(v, 1) ? IP_COLOUR_PAINTED : IP_COLOUR_UNPAINTED;
  }
}

}  // namespace

void ipVisGetFillColour(const IPVis* vis, IPColour* colour) {
  if (!colour) return;
  if (vis && vis->type == IP_VIS_PATH) pathColours(vis, colour, nullptr);
  else if (vis && vis->type == IP_VIS_TEXT) ipTextGetColours(vis, colour, nullptr, 0);
  else zeroGray(colour);
}

void ipVisGetStrokeColour(const IPVis* vis, IPColour* colour) {
  if (!colour) return;
  if (vis && vis->type == IP_VIS_PATH) pathColours(vis, nullptr, colour);
  else if (vis && vis->type == IP_VIS_TEXT) ipTextGetColours(vis, nullptr, colour, 0);
  else zeroGray(colour);
}

void ipVisReplaceFillColour(IPVis* vis, IPPage* page, const IPColour* colour) {
  if (!vis || !colour) return;
  if (vis->type == IP_VIS_PATH) {
    // The room for the saved colour is allocated once per path and reused. Each replacement stores
    // the fill it displaces, so after two calls only the one before the latest is kept. Without an
    // arena the fill changes with nothing saved.
    if (!vis->u.path.savedFill) {
      KVOChain* arena = page ? page->objectArena : nullptr;
      vis->u.path.savedFill = arena ? static_cast<IPColour*>(kvoChainCalloc(arena, sizeof(IPColour))) : nullptr;
    }
    if (vis->u.path.savedFill) *vis->u.path.savedFill = vis->fill;
    vis->fill = *colour;
  } else if (vis->type == IP_VIS_TEXT) {
    vis->fill = *colour;
  }
}

void ipVisSetStrokeColourRaw(const IPColour* colour, IPVis* vis) {
  if (!vis || !colour || (vis->type != IP_VIS_PATH && vis->type != IP_VIS_TEXT)) return;
  vis->stroke = *colour;
}

namespace {

bool isRGBKind(uint8_t k) { return k == IP_COLOUR_RGB || k == IP_COLOUR_CALRGB; }
bool isCMYKKind(uint8_t k) { return k == IP_COLOUR_CMYK || k == IP_COLOUR_CALCMYK; }

void setComponents(IPColour* out, uint8_t kind, const IPColour& from) {
  out->kind = kind;
  out->count = from.count;
  for (int i = 0; i < from.count && i < IP_COLOUR_MAX_COMPONENTS; i++) out->c[i] = from.c[i];
}

// The kind already in out chooses the target space, and colour supplies the appearance. In the
// gray and spot branches out is cleared before it is filled, so colour must not be the same record
// as out.
void convertLike(IPPage* page, IPColour* out, const IPColour* colour, const IPColour* reference, int depth) {
  switch (out->kind) {
    case IP_COLOUR_RGB:
    case IP_COLOUR_CALRGB: {
      IPColour rgb{};
      ipColourToRGB(&rgb, colour);
      for (int i = 0; i < 3; i++) out->c[i] = rgb.c[i];
      out->count = 3;
      return;
    }
    case IP_COLOUR_CMYK:
    case IP_COLOUR_CALCMYK: {
      IPColour cmyk{};
      ipColourToCMYK(&cmyk, colour);
      for (int i = 0; i < 4; i++) out->c[i] = cmyk.c[i];
      out->count = 4;
      return;
    }
    case IP_COLOUR_LAB: {
      IPColour rgb{};
      ipColourToRGB(&rgb, colour);
      uint8_t in[3], lab[3];
      for (int i = 0; i < 3; i++) {
        // Components are rounded to bytes and clamped, as the Lab conversion works on 8-bit
        // values: 0.5 becomes 127.5 + 0.5 = 128.
        float v = rgb.c[i] * 255.0f + 0.5f;
        in[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
      convertRGBtoLab(lab, in);
      for (int i = 0; i < 3; i++) out->c[i] = lab[i] / 255.0f;
      out->count = 3;
      return;
    }
    case IP_COLOUR_GRAY:
    case IP_COLOUR_CALGRAY:
    case IP_COLOUR_SEPARATION:
    case IP_COLOUR_DEVICEN: {
      // A gray or spot space cannot hold most colours, so the object's other colour suggests the
      // space. A gray fill beside an RGB stroke becomes RGB; without such a hint, gray and CMYK
      // sources keep their own kind and others become CMYK.
      uint8_t ref = reference ? reference->kind : 0;
      if (isRGBKind(ref)) {
        IPColour rgb{};
        ipColourToRGB(&rgb, colour);
        *out = IPColour{};
        setComponents(out, IP_COLOUR_RGB, rgb);
        out->count = 3;
      } else if (isCMYKKind(ref)) {
        IPColour cmyk{};
        ipColourToCMYK(&cmyk, colour);
        *out = IPColour{};
        setComponents(out, IP_COLOUR_CMYK, cmyk);
        out->count = 4;
      } else if (colour->kind == IP_COLOUR_GRAY || colour->kind == IP_COLOUR_CMYK) {
        *out = IPColour{};
        setComponents(out, colour->kind, *colour);
      } else {
        IPColour cmyk{};
        ipColourToCMYK(&cmyk, colour);
        *out = IPColour{};
        setComponents(out, IP_COLOUR_CMYK, cmyk);
        out->count = 4;
      }
      return;
    }
    default: {
      // Spaces not handled above are resolved to a simpler one and converted there once. The depth
      // limit stops the recursion when the resolved kind lands here again.
      if (depth > 0) return;
      IPColour resolved{};
      if (ipColourResolve(page, out, &resolved, nullptr)) {
        kvoClearError();
        return;
      }
      convertLike(page, &resolved, colour, reference, depth + 1);
      // When the component counts agree, the values go back into the present space; otherwise out
      // takes over the resolved colour and its space.
      if (resolved.count == out->count) {
        float values[IP_COLOUR_MAX_COMPONENTS];
        ipColourGetValues(&resolved, values, resolved.count);
        if (ipColourSetValues(out, page && page->doc ? ipDocGetArena(page->doc) : nullptr, values, resolved.count))
          kvoClearError();
      } else {
        *out = resolved;
      }
      return;
    }
  }
}

}  // namespace

void ipColourConvertLike(IPPage* page, IPColour* out, const IPColour* colour, const IPColour* reference) {
  if (!out || !colour) return;
  // A colour without a valid kind gives no target space, so it borrows that of the reference, or
  // becomes a plain copy when there is none.
  if (out->kind == IP_COLOUR_BAD) {
    if (reference && reference->kind != IP_COLOUR_BAD) {
      out->kind = reference->kind;
      out->count = reference->count;
    } else {
      *out = *colour;
    }
  }
  convertLike(page, out, colour, reference, 0);
  // Device values cached for the old components no longer hold.
  out->base = out->kind == IP_COLOUR_RGB || out->kind == IP_COLOUR_CMYK || out->kind == IP_COLOUR_GRAY ? nullptr : out->base;
}

// Turns the path into a black line of drawn width 0, which PDF renders as the thinnest line the
// device can show. Any fill or clipping in its paint kind is lost; lineWidth and the bounds stay
// as they were.
void ipPathMakeHairline(IPVis* vis, IPPage* page) {
  if (!vis || vis->type != IP_VIS_PATH) return;
  vis->paint = IP_PATH_STROKE;
  vis->u.path.drawnLineWidth = 0;
  ipColourSetRGB(&vis->stroke, 0, 0, 0);
  vis->stroke.inUse = IP_COLOUR_PAINTED;
  markChanged(page, vis);
}

// ---- soft masks and transparency ----

IPDict* ipImageGetDict(const IPVis* vis) {
  if (!ipVisIsImage(vis) || !vis->u.image->stream) return nullptr;
  return vis->u.image->stream->dict;
}

IPObj* ipImageGetSMaskStream(const IPVis* vis) {
  IPDict* d = ipImageGetDict(vis);
  IPObj* v = d ? ipdm::probeQuiet(d, "SMask") : nullptr;
  return v && v->type == IP_STREAM ? v : nullptr;
}

IPObj* ipImageGetMask(const IPVis* vis, int force) {
  IPDict* d = ipImageGetDict(vis);
  IPObj* v = d ? ipdm::probeQuiet(d, "Mask") : nullptr;
  if (!v) return nullptr;
  if (v->type == IP_STREAM) return v;
  // An array is a colour-key mask and is returned only for images of one bit per component, unless
  // the caller forces it; a stream is returned in either case.
  if (v->type == IP_ARRAY && (vis->u.image->bitsPerComponent == 1 || force)) return v;
  return nullptr;
}

int ipImageHasMaskImage(const IPVis* vis) { return ipVisIsImage(vis) && vis->u.image->mask ? 1 : 0; }

int ipVisHasImageMask(const IPVis* vis) {
  if (!ipVisIsImage(vis)) return 0;
  if (vis->u.image->mask) return 1;
  IPDict* d = ipImageGetDict(vis);
  IPObj* mask = d ? ipdm::probeQuiet(d, "Mask") : nullptr;
  return mask && mask->type == IP_ARRAY ? 1 : 0;
}

IPObj* ipVisGetSoftMask(const IPVis* vis) {
  if (!vis || ipGetOutlinePreview()) return nullptr;
  if (vis->type == IP_VIS_IMAGE) {
    // The image's own mask takes precedence over those set through graphics states. Inline images
    // are not asked and go straight to the states.
    if (IPObj* s = ipImageGetSMaskStream(vis)) return s;
    if (IPObj* m = ipImageGetMask(vis, 0)) return m;
  }
  // The states are searched from the most recent down, and the first with an SMask entry decides.
  // The name None there ends the search with no mask, even if an older state sets one.
  for (int i = vis->extGTop; vis->extGStates && i >= 0; i--) {
    IPObj* v = ipdm::probeQuiet(vis->extGStates[i], "SMask");
    if (!v) continue;
    if (v->type == IP_NAME && std::strcmp(ipNameGetStr(v->u.name), "None") == 0) return nullptr;
    return v;
  }
  return nullptr;
}

float ipVisGetOpacity(const IPVis* vis) { return vis ? vis->opacity : 1.0f; }

// ---- geometry ----

namespace {

// The end points of a path made of exactly two nodes, the first a move-to or the second a
// line-to (or of two points).
bool lineEnds(const IPVis* v, KVOPoint* p1, KVOPoint* p2) {
  if (!v || v->type != IP_VIS_PATH) return false;
  const IPPathNode* a = v->u.path.nodes;
  if (!a) {
    if (v->points && v->pointCount == 2) {
      *p1 = v->points[0];
      *p2 = v->points[1];
      return true;
    }
    return false;
  }
  const IPPathNode* b = a->next;
  if (!b || b->next) return false;
  if (ipPathNodeKind(a) != IP_PATH_NODE_MOVE && ipPathNodeKind(b) != IP_PATH_NODE_LINE) return false;
  if (ipPathNodeCount(a) < 2 || ipPathNodeCount(b) < 2) return false;
  *p1 = KVOPoint{a->v[0], a->v[1]};
  *p2 = KVOPoint{b->v[0], b->v[1]};
  return true;
}

// The spec's selectable objects: texts, images, paths of a painting or clipping kind, groups
// of a selectable kind; never hidden ones.
bool selectableObject(const IPVis* v) {
  if (!ipVisIsSelectable(v)) return false;
  if (v->type == IP_VIS_GROUP) return ipGroupIsSelectableKind(v->groupKind) != 0;
  if (v->type == IP_VIS_PATH) {
    int k = v->paint;
    return k == 1 || k == 3 || k == 5 || k == 6 || k == 10 || k == 15 || (k >= 17 && k <= 23);
  }
  return true;
}

// Groups whose members the list queries do not enter.
bool closedGroup(const IPVis* v) {
  return v->type == IP_VIS_GROUP && (v->groupKind == IP_GROUP_SHADE || v->groupKind == IP_GROUP_INTERACTIVE ||
                                     v->groupKind == 8 || v->groupKind == 9);
}

}  // namespace

// Gives degrees. Texts use their matrix, other objects their quad. A path without a rotated matrix
// that is a single line takes the line's direction instead, so (0,0) to (10,10) gives 45. Results
// below 0.001 become exactly 0.
double ipVisGetAngle(const IPVis* vis) {
  if (!vis) return 0;
  double a;
  if (vis->type == IP_VIS_TEXT) {
    a = ipMatrixGetAngle(&vis->u.text.matrix) * 180.0 / M_PI;
  } else if (vis->type == IP_VIS_PATH) {
    a = ipMatrixIsZero(&vis->u.path.matrix) ? 0 : ipMatrixGetAngle(&vis->u.path.matrix) * 180.0 / M_PI;
    KVOPoint p1, p2;
    if (std::fabs(a) < 0.001 && lineEnds(vis, &p1, &p2) && (p1.x != p2.x || p1.y != p2.y)) {
      a = std::atan2(static_cast<double>(p2.y) - p1.y, static_cast<double>(p2.x) - p1.x) * 180.0 / M_PI;
      // Within 0.01 past a multiple of 90 counts as that multiple's line, taken as level.
      if (std::fabs(std::fmod(a, 90.0)) < 0.01) a = 0;
    }
  } else {
    a = kvoQuadGetAngle(&vis->quad);
  }
  return std::fabs(a) < 0.001 ? 0 : a;
}

IPVis* ipVisGetClipPath(const IPVis* vis) {
  if (!vis) return nullptr;
  IPVis* g = vis->parent;
  // A clip object is the first child of the group it clips, so its own group is skipped; what
  // clips it must lie further out.
  if (ipVisIsClipPath(vis) || ipVisIsTextClip(vis)) g = g ? g->parent : nullptr;
  // The innermost clip group around the object supplies its first child, which is the clip path.
  // The test against vis stops an object from clipping itself.
  for (; g; g = g->parent)
    if (g->groupKind == IP_GROUP_CLIP && g->child && g->child != vis) return g->child;
  return nullptr;
}

namespace {

// The clip paths that apply to the object, innermost first, each found from the last one's
// group outwards.
template <typename Fn>
void forEachClip(const IPVis* vis, Fn fn) {
  const IPVis* at = vis;
  for (int depth = 0; depth < 1024; depth++) {
    IPVis* clip = ipVisGetClipPath(at);
    if (!clip) return;
    fn(clip);
    at = clip;  // the next search starts above this clip's group
  }
}

}  // namespace

// Starts from the crop box and cuts it with the box of each enclosing clip. Once a cut comes out
// empty the others are ignored. The object's own bounds play no part: the result is the area where
// it could show, and 0 with a zero rectangle when there is none.
int ipVisGetVisibleRect(IPPage* page, const IPVis* vis, KVORect* rect) {
  if (!rect) return 0;
  *rect = KVORect{0, 0, 0, 0};
  if (!page || !vis) return 0;
  KVORect r = ipRectNormalised(page->cropBox);
  bool empty = r.right <= r.left || r.top <= r.bottom;
  forEachClip(vis, [&](const IPVis* clip) {
    if (empty) return;
    KVORect box = ipRectNormalised(clip->bbox);
    KVORect cut;
    if (!kvoRectIntersection(&cut, &r, &box)) empty = true;
    else r = cut;
  });
  if (empty) return 0;
  *rect = r;
  return 1;
}

KVOQuad* ipVisListGetQuads(const IPVis* first, int32_t* count) {
  if (count) *count = 0;
  // The deep count covers each object that could deliver a quad, so the array cannot overflow. It
  // may be larger than the number filled in, and count can be 0 with a non-null array that the
  // caller still has to free.
  int32_t capacity = ipVisCountDeep(first);
  if (capacity <= 0) return nullptr;
  auto* quads = static_cast<KVOQuad*>(kvoCalloc(sizeof(KVOQuad) * static_cast<size_t>(capacity), "ipVisListGetQuads"));
  if (!quads) return nullptr;
  int32_t n = 0;
  // A lambda cannot call itself by name, so it receives itself as a parameter in order to descend
  // into groups.
  auto walk = [&](auto& self, const IPVis* v) -> void {
    for (; v && n < capacity; v = v->next) {
      if (v->type == IP_VIS_GROUP) {
        if (!closedGroup(v)) self(self, v->child);
        continue;
      }
      if (!selectableObject(v) || ipVisIsClipPath(v) || ipVisIsNoPaintPath(v)) continue;
      if (v->type == IP_VIS_TEXT || v->type == IP_VIS_PATH || ipVisIsImage(v)) quads[n++] = v->quad;
    }
  };
  walk(walk, first);
  if (count) *count = n;
  return quads;
}

void ipVisListGetPaintedBBox(KVORect* rect, const IPVis* first) {
  if (!rect) return;
  *rect = KVORect{0, 0, 0, 0};
  bool any = false;
  for (const IPVis* v = first; v; v = ipVisNextInOrder(v)) {
    if (!selectableObject(v) || ipVisIsNoPaintPath(v)) continue;
    // The first box is copied and not joined to the zero rectangle, which would stretch the result
    // to the origin.
    if (!any) *rect = v->bbox;
    else kvoRectUnionRaw(rect, rect, &v->bbox);
    any = true;
  }
}

namespace {

// Measures the siblings from first on, leaving out skipped and locked objects. A clip group is
// entered and measured by what it holds, while other groups of a selectable kind count with their
// own box. False means nothing was found and rect is unset.
bool visibleBox(const IPVis* first, KVORect* rect) {
  bool any = false;
  for (const IPVis* v = first; v; v = v->next) {
    if (v->skipRender || v->locked || ipVisIsNoPaintPath(v)) continue;
    KVORect box;
    if (ipVisIsClipGroup(v)) {
      if (!visibleBox(v->child, &box)) continue;
    } else if (selectableObject(v)) {
      box = ipRectNormalised(v->bbox);
    } else {
      continue;
    }
    if (!any) *rect = box;
    else kvoRectUnionRaw(rect, rect, &box);
    any = true;
  }
  return any;
}

}  // namespace

void ipVisListGetVisibleBBox(KVORect* rect, const IPVis* first) {
  if (!rect) return;
  *rect = KVORect{0, 0, 0, 0};
  visibleBox(first, rect);
}

// Depth-first search for the first path that is a single stroked line without fill or clipping. p1
// and p2 receive its ends and may each be null; they are written only on success.
int ipVisListFindLine(const IPVis* first, KVOPoint* p1, KVOPoint* p2) {
  for (const IPVis* v = first; v; v = v->next) {
    if (v->type == IP_VIS_GROUP) {
      if (!closedGroup(v) && ipVisListFindLine(v->child, p1, p2)) return 1;
      continue;
    }
    KVOPoint a, b;
    if (v->type != IP_VIS_PATH || !selectableObject(v) || ipVisIsClipPath(v) || !ipPathIsStroked(v, 0) ||
        ipPathIsFilled(v) || !lineEnds(v, &a, &b))
      continue;
    if (p1) *p1 = a;
    if (p2) *p2 = b;
    return 1;
  }
  return 0;
}

// Walks backwards in drawing order from start, which is itself tested, to stop, which is not.
// Since later objects cover earlier ones, the first match is the topmost path or image whose box
// meets the rectangle.
IPVis* ipVisFindPrevShapeInRect(const KVORect* rect, const IPVis* stop, const IPVis* start) {
  if (!rect) return nullptr;
  KVORect r = ipRectNormalised(*rect);
  for (const IPVis* v = start; v && v != stop; v = ipVisPrevInOrder(v)) {
    if (!selectableObject(v) || v->type == IP_VIS_TEXT || v->type == IP_VIS_GROUP || ipVisIsClipPath(v) ||
        ipVisIsNoPaintPath(v))
      continue;
    KVORect box = ipRectNormalised(v->bbox);
    if (kvoRectsIntersect(&box, &r)) return const_cast<IPVis*>(v);
  }
  return nullptr;
}

// ---- hit tests ----

int ipGroupHitPoint(const IPVis* group, const KVOPoint* point) {
  if (!group || !point || group->type != IP_VIS_GROUP) return 0;
  if (group->groupKind == IP_GROUP_GALLEY) return ipVisHitPoint(group, point);
  for (const IPVis* c = group->child; c; c = c->next) {
    int hit = c->type == IP_VIS_GROUP ? ipGroupHitPoint(c, point) : ipVisHitPoint(c, point);
    if (hit) return 1;
  }
  return 0;
}

int ipVisInsideRectTol(const IPVis* vis, const KVORect* rect) {
  if (!vis || !rect) return 0;
  KVORect r = ipRectNormalised(*rect);
  KVORect box = ipRectNormalised(vis->bbox);
  if (!kvoRectsIntersect(&box, &r)) return 0;
  if (kvoRectInsideTol(&box, &r, 1.0f)) return 1;
  if (vis->type == IP_VIS_TEXT) return kvoRectInsideVertically(&r, &box) ? 1 : 0;
  if (vis->type == IP_VIS_GROUP) return ipVisInsideRectTol(vis->child, rect);
  return 0;
}

// Cuts the object's box down to what its clips leave and then tests that remainder. An object 200
// wide that is clipped to its first 50 units is thus inside a rectangle 100 wide. An object
// clipped away entirely is inside nothing.
int ipVisClippedInsideRect(const IPVis* vis, const KVORect* rect) {
  if (!vis || !rect) return 0;
  KVORect box = ipRectNormalised(vis->bbox);
  bool empty = false;
  forEachClip(vis, [&](const IPVis* clip) {
    KVORect cb = ipRectNormalised(clip->bbox), cut;
    if (!empty && kvoRectIntersection(&cut, &box, &cb)) box = cut;
    else empty = true;
  });
  if (empty) return 0;
  KVORect r = ipRectNormalised(*rect);
  return kvoRectInside(&box, &r) ? 1 : 0;
}

int ipVisClippedHitsRect(const IPVis* vis, const KVORect* rect) {
  if (!vis || !rect) return 0;
  KVORect r = ipRectNormalised(*rect);
  KVORect box = ipRectNormalised(vis->bbox);
  if (!kvoRectsIntersect(&box, &r)) return 0;
  bool hits = true;
  // Each clip's box is compared with the rectangle on its own; the boxes are not cut with one
  // another. A single clip that misses the rectangle rules the object out.
  forEachClip(vis, [&](const IPVis* clip) {
    KVORect cb = ipRectNormalised(clip->bbox);
    if (!kvoRectsIntersect(&cb, &r)) hits = false;
  });
  return hits ? 1 : 0;
}

// ---- content ids ----

int ipTextAssignContentId(IPDoc* doc, IPVis* text) {
  if (!doc || !text || text->type != IP_VIS_TEXT || doc->contentIdOff) return 0;
  int32_t pageIndex = doc->select ? ipSelectGetPage(doc->select) : -1;
  // The old state is saved for undo before the id changes. If saving fails the text keeps its id
  // and the error is returned.
  if (int rc = ipTLUndoSave(doc->select, text, nullptr, 0, IP_TLUNDO_CONTENT_ID, pageIndex)) return rc;
  text->u.text.contentId = doc->contentIdCurrent;
  return 0;
}

int ipTextContentIdInRange(const IPPage* page, const IPVis* text) {
  if (!page || !page->doc || !text || text->type != IP_VIS_TEXT) return 0;
  uint16_t id = text->u.text.contentId;
  // An id of 0 means that none was assigned, so it is outside the range even if the range should
  // start at 0.
  return id != 0 && id >= page->doc->contentIdFirst && id <= page->doc->contentIdLast ? 1 : 0;
}

// Appends a marked-content point that carries the id to the page's content text, and notes the id
// on the page as the one written last.
void ipPageWriteContentId(IPPage* page, uint16_t id, std::string* out) {
  if (!page || !out) return;
  char line[96];
  std::snprintf(line, sizeof line, ipGStrTranslate("\n/%s <</%s %d>> DP\n"), "KestuCID", "CI", static_cast<int>(id));
  out->append(line);
  page->contentId = id;
}

int ipVisIsContentIdSpan(const IPVis* vis) {
  if (!vis || vis->type != IP_VIS_BDC || !vis->tag || std::strcmp(vis->tag, "Span") != 0 || !vis->properties) return 0;
  const IPObj* ci = ipdm::probeQuiet(vis->properties, "CI");
  return ci && ci->type == IP_INT ? 1 : 0;
}

// ---- other ----

int ipVisListHideText(IPVis* first) {
  int any = 0;
  for (IPVis* v = first; v; v = v->next) {
    if (v->type == IP_VIS_GROUP) {
      // Shade groups are not entered, so texts inside them keep their render mode and do not count
      // for the result.
      if (v->groupKind != IP_GROUP_SHADE && ipVisListHideText(v->child)) any = 1;
    } else if (v->type == IP_VIS_TEXT) {
      ipTextSetRenderMode(v, IP_TEXT_RENDER_INVISIBLE);
      any = 1;
    }
  }
  return any;
}

namespace {

// Releases the decoded data of the images of the list from first on (and of their masks); an
// image drawn from an XObject also loses its stream's "PicInfo" entry, so the next reading of
// the page describes it afresh.
void releaseListImages(IPPage* page, IPVis* first) {
  for (IPVis* v = first; v; v = ipVisGetNextDeep(v)) {
    if (v->type != IP_VIS_IMAGE && v->type != IP_VIS_INLINE_IMAGE) continue;
    int depth = 0;
    // A mask is itself an image and may have a mask of its own; the limit of 8 ends the walk even
    // if the chain runs in a circle.
    for (IPVis* m = v->u.image->mask; m && depth < 8; m = m->u.image->mask, depth++)
      if (m->type == IP_VIS_IMAGE || m->type == IP_VIS_INLINE_IMAGE) ipImageReleaseSamples(page, m);
    if (v->type == IP_VIS_INLINE_IMAGE) continue;
    ipImageReleaseSamples(page, v);
    if (IPStream* stream = v->u.image->stream; stream && stream->dict) ipdm::remove(stream->dict, "PicInfo");
  }
}

}  // namespace

void ipVisReleaseImageData(IPDoc* doc, IPVis* first) {
  if (!doc || !first) return;
  // The page is found from the address of the first object. If no page owns it, nothing is
  // released.
  IPPage* page = ipDocFindPageOfPointer(doc, first);
  if (page) releaseListImages(page, first);
}
