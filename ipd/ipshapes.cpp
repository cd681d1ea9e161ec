// Simple page drawings (see ipshapes.h).
#include "ipd/ipshapes.h"

#include <cmath>
#include <cstring>

#include "global/gstr.h"
#include "global/kvoError.h"
#include "ipd/ippageops.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdoc.h"
#include "ipd/ipgstate.h"
#include "ipd/ippage.h"
#include "ipd/ippagesvc.h"
#include "ipd/ippath.h"
#include "ipd/ipcontent.h"
#include "ipd/ippathops.h"
#include "ipd/ipselect.h"
#include "ipd/ipundo.h"
#include "ipd/ipvisual.h"

namespace {

// Builds lines, rectangles, ellipses and polygons as new objects of a page. A shape function
// checks its geometry, lets makeStyle settle colours and paint kind, calls begin, adds its outline
// to the page's current path and has finish turn that path into an object for place to colour,
// measure and link. Current path and graphics state belong to the page and are reset by begin, so
// begin comes before the first node and two shapes cannot be built at once on one page. Detached
// shapes are not linked by place and do not mark the document modified.
enum class Shape { Line, Rectangle, Ellipse, Polygon };

struct Style {
  IPColour fill{};
  IPColour stroke{};
  float width = 1.0f;
  int paint = IP_PATH_STROKE;
};

// The colours and the paint kind of a shape by the paint rule of the header.
Style makeStyle(Shape shape, int32_t count, const IPGState* gstate, const IPColour* stroke, const IPColour* fill,
                float width) {
  Style s;
  if (gstate) {
    s.fill = gstate->fill;
    s.stroke = gstate->stroke;
    s.width = gstate->lineWidth;
  } else {
    s.fill.kind = 0;
    s.stroke.kind = 0;
  }
  if (stroke) {
    // The width argument counts only together with a stroke colour; without one the width comes
    // from gstate, or stays 1.
    s.stroke = *stroke;
    s.width = width;
  }
  if (fill) s.fill = *fill;
  IPColour black{};
  ipColourFromRGB24(&black, 0);
  // A polygon of two points encloses nothing and is treated as a line.
  bool line = shape == Shape::Line || count == 2;
  if (!line && s.fill.kind) {
    s.paint = s.stroke.kind ? IP_PATH_EOFILL_STROKE : IP_PATH_EOFILL;
  } else if (s.fill.kind || s.stroke.kind) {
    // A line given just a fill colour is stroked in black, not in the fill colour.
    if (!s.stroke.kind) s.stroke = black;
    s.paint = IP_PATH_STROKE;
  } else if (line) {
    s.stroke = black;
    s.paint = IP_PATH_STROKE;
  } else {
    s.fill = black;
    s.paint = IP_PATH_EOFILL;
  }
  if (line) s.paint = IP_PATH_STROKE;
  // Written as a negation so that NaN is caught too; a width of 0 is kept.
  if (!(s.width >= 0)) s.width = 1.0f;
  return s;
}

// The last object of the page's top-level list.
IPVis* lastTopLevel(IPPage* page) {
  IPVis* last = nullptr;
  for (IPVis* v = page->first; v; v = v->next) last = v;
  return last;
}

// Gives the new object the style's colours and width and places it as `add` says.
IPVis* place(IPPage* page, IPVis* vis, const Style& style, int add, const char* label) {
  vis->fill = style.fill;
  vis->stroke = style.stroke;
  vis->lineWidth = style.width;
  vis->u.path.drawnLineWidth = style.width;
  // Done for detached objects too, since the preview reads bbox as soon as it gets the object.
  ipPathComputeBounds(vis);
  if (add == IP_SHAPE_DETACHED) return vis;
  IPVis* after = lastTopLevel(page);
  ipVisInsertAfter(page, after, vis);
  // An undo entry needs IP_SHAPE_KEEP and a label. If saving it fails, the shape stays on the page
  // and the error is dropped.
  IPSelect* select = ipDocGetSelect(page->doc);
  // Undoing the entry takes the new object off the page again.
  if (add == IP_SHAPE_KEEP && label && select && ipSelectUndoSaveAdd(select, vis, page->index, label))
    kvoClearError();
  ipPageSetModified(page);
  ipDocSetModified(page->doc);
  return vis;
}

// Paints the page's current path as a new object of the style and places it.
IPVis* finish(IPPage* page, const Style& style, int add, const char* label) {
  IPVis* vis = nullptr;
  if (ipPathPaint(page, 1, style.paint, &vis) || !vis) {
    ipPageClearPath(page);
    return nullptr;
  }
  return place(page, vis, style, add, label);
}

// Prepares the page's graphics state for a new shape of the style; false without a page
// ready for drawing (error recorded).
bool begin(IPPage* page, const Style& style, int add) {
  if (!page || !page->doc) {
    KVO_SET_ERROR(KVO_ERR_INVALID_DATA, "%s", ipGStrTranslate("NULL pointer to doc"));
    return false;
  }
  if (!ipDocGetSelect(page->doc)) {
    KVO_SET_ERROR(KVO_ERR_INVALID_DATA, "%s", ipGStrTranslate("NULL pointer to selection object"));
    return false;
  }
  int code = 0;
  ipPageGetFirstVisObject(page, &code);  // the display list is read first
  if (code) return false;
  // Resets the state, so the style's values have to be set after it.
  ipvGStateInit(&page->gstate, nullptr);
  page->gstate.lineWidth = style.width;
  page->gstate.lineCap = 0;
  page->gstate.lineJoin = add == IP_SHAPE_DETACHED ? 2 : 0;
  page->gstate.fill = style.fill;
  page->gstate.stroke = style.stroke;
  // Also removes nodes left by a shape function that returned in the middle of its outline.
  ipPageClearPath(page);
  return true;
}

// An exact comparison: a rectangle with swapped edges is not empty and is accepted.
bool emptyRect(const KVORect& r) { return r.left == r.right || r.top == r.bottom; }

}  // namespace

IPVis* ipPageAddLine(IPPage* page, const KVOPoint* points, const IPGState* gstate, int add, const IPColour* stroke,
                     const IPColour* fill, float width) {
  if (!points) return nullptr;
  if (std::fabs(points[0].x - points[1].x) < 0.0005f && std::fabs(points[0].y - points[1].y) < 0.0005f)
    return nullptr;
  Style style = makeStyle(Shape::Line, 2, gstate, stroke, fill, width);
  if (!begin(page, style, add)) return nullptr;
  if (buildPolyPath(page, points, 2, 0)) return nullptr;
  return finish(page, style, add, "add line");
}

IPVis* ipPageAddRectangle(IPPage* page, const KVORect* rect, const IPGState* gstate, const char* name, int add,
                          const IPColour* stroke, const IPColour* fill, float width) {
  if (!rect || emptyRect(*rect)) return nullptr;
  Style style = makeStyle(Shape::Rectangle, 5, gstate, stroke, fill, width);
  if (!begin(page, style, add)) return nullptr;
  const KVORect& r = *rect;
  KVOPoint p[5] = {{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
  if (buildPolyPath(page, p, 5, 1)) return nullptr;
  return finish(page, style, add, name);
}

IPVis* ipPageAddEllipse(IPPage* page, const KVORect* rect, const IPGState* gstate, int add, const IPColour* stroke,
                        const IPColour* fill, float width) {
  if (!rect || emptyRect(*rect)) return nullptr;
  // 13 is one point for the move and three for each of the four curves; makeStyle only tests
  // whether the count is 2.
  Style style = makeStyle(Shape::Ellipse, 13, gstate, stroke, fill, width);
  if (!begin(page, style, add)) return nullptr;
  KVORect r = ipRectNormalised(*rect);
  float cx = r.left + (r.right - r.left) / 2, cy = r.bottom + (r.top - r.bottom) / 2;
  // Puts a control point 1 / 1.8 = 0.556 of the way from centre to edge, close to the usual 0.5523
  // for a quarter circle. Centre 50 and edge 100 give 77.8.
  auto k = [](float a, float b) { return b + (a - b) / 1.8f; };
  float start[2] = {cx, r.top};
  float curves[4][6] = {
      {k(r.right, cx), r.top, r.right, k(r.top, cy), r.right, cy},
      {r.right, k(r.bottom, cy), k(r.right, cx), r.bottom, cx, r.bottom},
      {k(r.left, cx), r.bottom, r.left, k(r.bottom, cy), r.left, cy},
      {r.left, k(r.top, cy), k(r.left, cx), r.top, cx, r.top},
  };
  if (ipPathAppendNode(page, IP_PATH_NODE_MOVE, start, 2)) return nullptr;
  for (auto& c : curves)
    if (ipPathAppendNode(page, IP_PATH_NODE_CURVE, c, 6)) return nullptr;
  // The nodes were appended directly, so the subpath is marked open by hand before it is closed.
  if (IPCurrentPath* cp = ipPageCurrentPath(page)) cp->open = 1;
  if (ipPathCloseSubpath(page)) return nullptr;
  return finish(page, style, add, "add ellipse");
}

IPVis* ipPageAddPolygon(IPPage* page, const IPPolygonRequest* request) {
  if (!request || !request->points || request->count < 2) return nullptr;
  Style style = makeStyle(Shape::Polygon, request->count, request->gstate, request->stroke, request->fill,
                          request->width);
  if (!begin(page, style, request->add)) return nullptr;
  // Waits until begin has succeeded, so a page that is not ready keeps the old object.
  if (request->replace && ipVisIsLinked(page, request->replace)) ipVisUnlink(page, request->replace);
  IPVis* vis = nullptr;
  // The smooth builder hands back an object itself, so finish is skipped and place is called
  // directly.
  if (request->smooth) {
    vis = ipPathCreateFromPoints(page, 1, request->points, request->count, style.paint, request->closed, 1);
    if (vis) vis = place(page, vis, style, request->add, "add polygon");
  } else if (buildPolyPath(page, request->points, request->count, request->closed) == 0) {
    vis = finish(page, style, request->add, "add polygon");
  }
  if (vis && request->bbox) *request->bbox = vis->bbox;
  return vis;
}

IPVis* ipPagePreviewPolyline(IPPage* page, const KVOPoint* points, int32_t count, KVORect* bbox, IPVis* previous,
                             const IPGState* gstate) {
  // Comes before any check of the new points, so the previous outline is removed even when null is
  // returned.
  if (page && previous) ipPageRemoveVisObject(page, previous);
  IPVis* vis = nullptr;
  if (points && count >= 2) {
    Style style = makeStyle(Shape::Polygon, count, gstate, nullptr, nullptr, 1.0f);
    // A drag outline is stroked whatever the state fills with.
    if (!style.stroke.kind) ipColourSetGray(&style.stroke, 0);
    style.paint = IP_PATH_STROKE;
    if (begin(page, style, IP_SHAPE_DETACHED) && buildPolyPath(page, points, count, 0) == 0)
      vis = finish(page, style, IP_SHAPE_DETACHED, nullptr);
  }
  // Also covers a null page, which begin refuses, so page can be used below without a check.
  if (!vis) {
    KVO_SET_ERROR(KVO_ERR_INVALID_DATA, "%s", ipGStrTranslate("NULL pointer to vis"));
    return nullptr;
  }
  ipPageAppendVisObject(page, vis);
  if (bbox) *bbox = vis->bbox;
  return vis;
}

IPVis* ipPageMakeLineAfter(IPPage* page, IPVis* after, const KVOPoint* points, const IPColour* stroke,
                           const IPColour* fill) {
  IPVis* line = ipPageAddLine(page, points, nullptr, IP_SHAPE_DETACHED, stroke, fill, 1.0f);
  if (!line) return nullptr;
  line->lineWidth = 1.0f;
  line->u.path.drawnLineWidth = 1.0f;
  if (after) {
    // Does not carry over what followed `after` until now, so `after` should be the last of its
    // chain.
    after->next = line;
    line->prev = after;
  }
  return line;
}

int ipPageAddWhiteRect(IPPage* page, const KVORect* rect) {
  IPColour white{};
  ipColourSetGray(&white, 1);
  // Without a stroke colour the width of 0 passed here has no effect and the object comes back
  // with width 1, hence the two assignments further down.
  IPVis* vis = ipPageAddRectangle(page, rect, nullptr, nullptr, IP_SHAPE_KEEP_NO_UNDO, nullptr, &white, 0);
  // A null or empty rectangle counts as success with nothing drawn; otherwise the recorded error
  // code is returned.
  if (!vis) return rect && !emptyRect(*rect) ? kvoErrorCode() : 0;
  vis->lineWidth = 0;
  vis->u.path.drawnLineWidth = 0;
  return 0;
}
