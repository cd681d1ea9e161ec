// The view's drawing tools and crop tool (see TaviTrackers.h).
#include "windows/source/tavi/TaviTrackers.h"

#include <algorithm>
#include <cmath>

#include "global/kvoError.h"
#include "ipd/ipclipboard.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdoc.h"
#include "ipd/ipguides.h"
#include "ipd/ipgstate.h"
#include "ipd/ippage.h"
#include "ipd/ippageops.h"
#include "ipd/ipselect.h"
#include "ipd/ipshapes.h"
#include "ipd/ipundo.h"
#include "ipd/ipvisual.h"

// Turns mouse gestures into shapes, placed files and crop boxes, and applies crops to pages. A
// shape gesture runs from Begin through moves that convert client pixels to page points and reach
// TrackTo, which redraws the XOR feedback; End or Finish then erases it and builds the object. The
// placement and crop tools drag the same band first, then turn it into a handle box that later
// clicks can adjust. These steps share the page, the anchor, the current point, the band and the
// shapes last drawn. The page crops save the old boxes for undo before changing a page.
void TaviMouseTracker::Begin(int page, const KVOPoint& point) {
  page_ = page;
  anchor_ = current_ = point;
  moved_ = false;
  band_ = KVORect{point.y, point.x, point.y, point.x};
  drawn_ = KVORect{};
}

KVOPoint TaviMouseTracker::MovingCorner(const KVOPoint& point, bool constrain) const {
  KVOPoint p = point;
  // With the anchor at (100, 100) and the pointer at (130, 79.5), the vertical distance 20.5 is
  // cut to 20 and x becomes 120. Only x is replaced; y stays 79.5.
  if (constrain) {
    // A square on the pointer's side: the side is the vertical distance, whole units.
    float d = std::trunc(anchor_.y - p.y);
    // The distance is positive below the anchor and negative above it, so adding it is right in
    // these two quadrants and subtracting it in the other two. That keeps the square on the
    // pointer's side.
    bool belowRight = p.y < anchor_.y && p.x > anchor_.x;
    bool aboveLeft = p.y > anchor_.y && p.x < anchor_.x;
    p.x = (belowRight || aboveLeft) ? anchor_.x + d : anchor_.x - d;
  }
  return p;
}

void TaviMouseTracker::TrackTo(const KVOPoint& point, bool constrain) {
  KVOPoint p = MovingCorner(point, constrain);
  // Coming back to the anchor does not clear the flag, only the next Begin does. The End methods
  // use it to tell a drag from a plain click.
  if (p.x != current_.x || p.y != current_.y) moved_ = true;
  current_ = p;
  // The band is not normalised: top and left hold the anchor, bottom and right the moving corner.
  // AutoScroll relies on this to find the corner it has to carry on; GetBand gives the ordered
  // rectangle.
  band_ = KVORect{anchor_.y, anchor_.x, p.y, p.x};
  if (view_) DrawBand();
}

bool TaviMouseTracker::PointerOnPage(const KVOPoint& client, bool snap, KVOPoint* out) {
  if (!view_) return false;
  // The page is chosen once and then kept, so a drag that leaves it still yields points in the
  // space of the page where it began.
  if (page_ < 0) page_ = view_->GetCurrentPage();
  if (!view_->ClientToPage(page_, client, out)) return false;
  IPDoc* doc = view_->GetDocument();
  // A failed snap does not end the drag; its error is cleared so that it cannot be taken for that
  // of a later call.
  if (snap && doc && ipDocSnapPoint(doc, page_, out) < 0) kvoClearError();
  return true;
}

bool TaviMouseTracker::PointerAtEdge(int edge, const KVOPoint& from, KVOPoint* out) {
  if (!view_ || page_ < 0) return false;
  KVOPoint corner = view_->PageToClient(page_, from);
  KVOPoint before = corner;
  // The point is put one pixel inside the edge: with a client rectangle 800 wide, edge 1 gives x
  // 799. If it sits there already nothing has to be tracked, and the caller skips the redraw.
  if (!view_->PointToEdge(edge, 1, &corner) || (corner.x == before.x && corner.y == before.y)) return false;
  if (!view_->ClientToPage(page_, corner, out)) return false;
  return out->x != from.x || out->y != from.y;
}

void TaviMouseTracker::Begin(const KVOPoint& client) {
  // Zero means a running gesture in the shape tools, and EndFeedback sets 1. The placement and
  // crop tools set 1 after this call, while their band is being dragged. EraseBand does nothing at
  // 0.
  active_ = 0;
  if (!view_) return;
  if (page_ < 0) page_ = view_->GetCurrentPage();
  KVOPoint p{};
  if (!view_->ClientToPage(page_, client, &p)) return;
  view_->StartAutoScroll();
  IPDoc* doc = view_->GetDocument();
  if (doc && ipDocSnapPoint(doc, page_, &p) < 0) kvoClearError();
  anchor_ = current_ = p;
  moved_ = false;
  band_ = KVORect{p.y, p.x, p.y, p.x};
  drawn_ = KVORect{};
}

namespace {
bool bandEmpty(const KVORect& r) { return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0; }
}  // namespace

std::vector<TaviXorShape> TaviMouseTracker::Feedback() const {
  TaviXorShape s;
  s.kind = TaviXorShape::kPolygon;
  const KVORect& r = band_;
  // The corners run round the rectangle and are converted one by one, so the closed outline
  // follows the page's rotation. A view is required here.
  s.points = {view_->PageToClient(page_, {r.left, r.bottom}), view_->PageToClient(page_, {r.left, r.top}),
              view_->PageToClient(page_, {r.right, r.top}), view_->PageToClient(page_, {r.right, r.bottom})};
  return {s};
}

std::vector<TaviXorShape> EllipseTracker::Feedback() const {
  TaviXorShape s;
  s.kind = TaviXorShape::kEllipse;
  s.points = {view_->PageToClient(page_, {band_.left, band_.top}), view_->PageToClient(page_, {band_.right, band_.bottom})};
  return {s};
}

std::vector<TaviXorShape> TaviPointTracker::Feedback() const {
  TaviXorShape s;
  s.kind = TaviXorShape::kPolyline;
  s.points = {view_->PageToClient(page_, anchor_), view_->PageToClient(page_, current_)};
  return {s};
}

std::vector<TaviXorShape> FreehandTracker::Feedback() const {
  TaviXorShape s;
  s.kind = TaviXorShape::kPolyline;
  for (const KVOPoint& p : points_) s.points.push_back(view_->PageToClient(page_, p));
  return {s};
}

std::vector<TaviXorShape> PolygonTracker::Feedback() const {
  TaviXorShape s;
  s.kind = TaviXorShape::kPolyline;
  for (const KVOPoint& p : points_) s.points.push_back(view_->PageToClient(page_, p));
  // The last piece runs from the newest vertex to the pointer and is not yet part of the polygon.
  s.points.push_back(view_->PageToClient(page_, current_));
  return {s};
}

bool TaviMouseTracker::DrawBand() {
  if (!view_ || page_ < 0) return false;
  // Drawing the remembered shapes a second time removes them. They are kept as client shapes and
  // not computed again, because the band has already moved and new shapes would not match the old
  // ones.
  for (const TaviXorShape& shape : drawnShapes_)
    if (!view_->XorDraw(shape)) return false;
  drawnShapes_ = Feedback();
  for (const TaviXorShape& shape : drawnShapes_) view_->XorDraw(shape);
  drawn_ = band_;
  return true;
}

void TaviMouseTracker::EraseBand() {
  // The erasing depends on active_ being set, so callers must erase before they set it to 0, or
  // the shapes stay in the view's layer.
  if (!active_ || !view_ || page_ < 0) return;
  for (const TaviXorShape& shape : drawnShapes_) view_->XorDraw(shape);
  drawnShapes_.clear();
  drawn_ = KVORect{};
}

void TaviPointTracker::EraseSegment() {
  // During a gesture active_ is 0 and EraseBand would return at once, so it is raised for the call
  // and then put back.
  int active = active_;
  active_ = 1;
  EraseBand();
  active_ = active;
}

void TaviMouseTracker::Repaint() {
  // The page under the feedback was painted afresh: it is drawn as new.
  if (drawnShapes_.empty()) return;
  // The list is dropped without erasing, which needs the view's layer to have been cleared first.
  // With the old shapes still there, drawing the same ones would remove them.
  drawnShapes_.clear();
  DrawBand();
}

void TaviMouseTracker::Move(int keyFlags, const KVOPoint& client) {
  // Bit 4 is the Shift key in the flags of a Windows mouse message.
  constrain_ = (keyFlags & 4) ? 1 : 0;
  KVOPoint p;
  if (PointerOnPage(client, true, &p)) TrackTo(p, constrain_ != 0);
}

void TaviMouseTracker::EndFeedback() {
  if (!view_) return;
  view_->StopAutoScroll();
  // This lets EraseBand work, and it stays set afterwards, so a late Repaint of a line, freehand
  // or polygon tool draws nothing.
  active_ = 1;
  EraseBand();
}

void TaviMouseTracker::Added(const KVORect& area) {
  if (!view_) return;
  view_->MarkModified();
  KVORect r = ipRectNormalised(area);
  // The margin of 8 units on each side makes the repaint cover more than the bare box of the
  // object. The rectangle has to be normalised first for the margins to point outwards.
  r.left -= 8, r.bottom -= 8, r.right += 8, r.top += 8;
  view_->Invalidate(page_, r);
}

void TaviMouseTracker::AutoScroll(int edge) {
  KVOPoint p;
  // The moving corner is carried to the window's edge without the Shift rule; the line, freehand
  // and polygon tools have their own versions that pass the rule on.
  if (PointerAtEdge(edge, {band_.right, band_.bottom}, &p)) TrackTo(p, false);
}

// ---- the trackers' own moves ----

namespace {
// The line tool's Shift rule from a point: the 45-degree point on the pointer's side, or
// horizontal (vertical) when the run is more than four times the rise (the rise the run).
KVOPoint lineConstrained(const KVOPoint& from, const KVOPoint& to) {
  KVOPoint p = to;
  float dx = p.x - from.x, dy = p.y - from.y;
  // From (0, 0), a pointer at (50, 10) gives (50, 0), because 50 is more than 4 times 10, and (5,
  // 40) gives (0, 40). A pointer at (30, 20) meets neither test and becomes (20, 20): y is kept
  // and x takes its length.
  if (std::fabs(dx) > 4 * std::fabs(dy)) {
    p.y = from.y;
  } else if (std::fabs(dy) > 4 * std::fabs(dx)) {
    p.x = from.x;
  } else {
    p.x = from.x + (dx < 0 ? -std::fabs(dy) : std::fabs(dy));
  }
  return p;
}
}  // namespace

void RectTracker::Move(int keyFlags, const KVOPoint& client) { TaviMouseTracker::Move(keyFlags, client); }

void EllipseTracker::Begin(int page, const KVOPoint& point) { TaviMouseTracker::Begin(page, point); }
void EllipseTracker::Begin(const KVOPoint& client) { TaviMouseTracker::Begin(client); }

void EllipseTracker::Move(int keyFlags, const KVOPoint& client) {
  constrain_ = (keyFlags & 4) ? 1 : 0;
  KVOPoint p;
  // Snapping is left out here because this class's TrackTo does it, which also covers points that
  // come from auto-scroll.
  if (PointerOnPage(client, false, &p)) TrackTo(p, constrain_ != 0);
}

void EllipseTracker::TrackTo(const KVOPoint& point, bool constrain) {
  KVOPoint p = point;
  if (view_ && page_ < 0) page_ = view_->GetCurrentPage();
  IPDoc* doc = view_ ? view_->GetDocument() : nullptr;
  if (doc && ipDocSnapPoint(doc, page_, &p) < 0) kvoClearError();
  KVOPoint corner = MovingCorner(p, constrain);
  // An unchanged corner returns before the redraw and before moved_ can be set, so pointer jitter
  // inside one snap position costs nothing.
  if (corner.x == current_.x && corner.y == current_.y) return;
  TaviMouseTracker::TrackTo(p, constrain);
}

void TaviPointTracker::Repaint() {
  if (active_) return;  // the gesture ended: its segments are gone
  TaviMouseTracker::Repaint();
}

void LineTracker::Begin(const KVOPoint& client) { TaviMouseTracker::Begin(client); }

void LineTracker::Move(int keyFlags, const KVOPoint& client) {
  if (!view_) return;
  constrain_ = (keyFlags & 4) ? 1 : 0;
  // The point is snapped on the page the view shows as current.
  KVOPoint p;
  if (page_ < 0) page_ = view_->GetCurrentPage();
  if (!view_->ClientToPage(page_, client, &p)) return;
  IPDoc* doc = view_->GetDocument();
  if (doc && ipDocSnapPoint(doc, view_->GetCurrentPage(), &p) < 0) kvoClearError();
  TrackTo(p, constrain_ != 0);
}

void LineTracker::AutoScroll(int edge) {
  KVOPoint p;
  // Unlike the band tools, the line keeps the Shift rule of the last move while the window
  // scrolls.
  if (PointerAtEdge(edge, current_, &p)) TrackTo(p, constrain_ != 0);
}

void FreehandTracker::Begin(const KVOPoint& client) {
  TaviMouseTracker::Begin(client);
  points_.assign(1, anchor_);
  // The clock starts with the first point, so the time test in Sample measures from the press.
  lastSample_ = view_ ? view_->ClockMs() : 0;
}

void FreehandTracker::Sample(const KVOPoint& point) {
  // Without a view there is no clock, and the made-up time is just large enough to pass the test
  // below.
  int64_t now = view_ ? view_->ClockMs() : lastSample_ + 2;
  if (now - lastSample_ <= 1) return;
  size_t before = points_.size();
  TrackTo(point, constrain_ != 0);
  // The time moves on only when TrackTo really stored a point. A point dropped for being too close
  // leaves the old time, so the next one is not held back.
  if (points_.size() > before) lastSample_ = now;
}

void FreehandTracker::Move(int keyFlags, const KVOPoint& client) {
  constrain_ = (keyFlags & 4) ? 1 : 0;
  KVOPoint p;
  if (PointerOnPage(client, false, &p)) Sample(p);
}

void FreehandTracker::AutoScroll(int edge) {
  KVOPoint p;
  if (!points_.empty() && PointerAtEdge(edge, current_, &p)) Sample(p);
}

void PolygonTracker::Begin(const KVOPoint& client) {
  TaviMouseTracker::Begin(client);
  points_.assign(1, anchor_);
  closing_ = false;
  // A distance far beyond the closing limit of 4 stands for no measurement yet.
  distanceToFirst_ = 1000000.0;
}

void PolygonTracker::Move(int keyFlags, const KVOPoint& client) {
  constrain_ = (keyFlags & 4) ? 1 : 0;
  KVOPoint p;
  if (PointerOnPage(client, true, &p)) TrackTo(p, constrain_ != 0);
}

void PolygonTracker::AutoScroll(int edge) {
  KVOPoint p;
  if (!points_.empty() && PointerAtEdge(edge, current_, &p)) TrackTo(p, constrain_ != 0);
}

void EllipseTracker::AutoScroll(int edge) { TaviMouseTracker::AutoScroll(edge); }
bool EllipseTracker::DrawBand() { return TaviMouseTracker::DrawBand(); }
void EllipseTracker::EraseBand() { TaviMouseTracker::EraseBand(); }
void EllipseTracker::Repaint() { TaviMouseTracker::Repaint(); }

KVORect TaviMouseTracker::GetBand() const {
  // The corners are put in order here, so the shape does not depend on the direction of the drag.
  return ipRectNormalised(KVORect{anchor_.y, anchor_.x, current_.y, current_.x});
}

namespace {

// Selects the new object alone and reports the area it covers.
TaviShapeResult selected(IPDoc* doc, int pageIndex, IPVis* object) {
  TaviShapeResult r;
  if (!object) return r;
  r.object = object;
  r.area = ipRectNormalised(object->bbox);
  IPSelect* select = ipDocGetSelect(doc);
  // This page is not released here, unlike one from toolPage. The callers still hold their own use
  // of it while this runs.
  IPPage* page = ipDocGetLoadedPage(doc, pageIndex);
  if (select && page) {
    ipSelectClear(select);
    // A failure to select is dropped on purpose: the object is on the page by now and is still
    // reported as the result.
    if (ipSelectAdd(select, page, object, 1)) kvoClearError();
  }
  if (!page) kvoClearError();
  return r;
}

// The tool's page, loaded (caller releases); null when it cannot be had.
IPPage* toolPage(IPDoc* doc, int index) {
  IPPage* page = doc ? ipDocGetPage(doc, index) : nullptr;
  if (!page) kvoClearError();
  return page;
}

}  // namespace

RectTracker::RectTracker(TaviToolView* view, int page, bool keepAndSelect) : TaviMouseTracker(view, page) {
  keepAndSelect_ = keepAndSelect;
}
EllipseTracker::EllipseTracker(TaviToolView* view, int page, bool keepAndSelect) : TaviMouseTracker(view, page) {
  keepAndSelect_ = keepAndSelect;
}
LineTracker::LineTracker(TaviToolView* view, int page, bool keepAndSelect) : TaviPointTracker(view, page) {
  keepAndSelect_ = keepAndSelect;
}
FreehandTracker::FreehandTracker(TaviToolView* view, int page, bool keepAndSelect) : TaviPointTracker(view, page) {
  keepAndSelect_ = keepAndSelect;
}
PolygonTracker::PolygonTracker(TaviToolView* view, int page, bool keepAndSelect) : TaviPointTracker(view, page) {
  keepAndSelect_ = keepAndSelect;
}

bool TaviPointTracker::DrawSegment() { return DrawBand(); }

// A kept shape is added to the page and selected by Result; a detached one is only handed back to
// the caller.
int TaviMouseTracker::ShapeAdd() const { return keepAndSelect_ ? IP_SHAPE_KEEP : IP_SHAPE_DETACHED; }

TaviShapeResult TaviMouseTracker::Result(IPDoc* doc, IPVis* object) {
  TaviShapeResult r;
  if (!object) return r;
  if (keepAndSelect_) {
    r = selected(doc, page_, object);
  } else {
    r.object = object;
    r.area = ipRectNormalised(object->bbox);
  }
  // The document is marked modified and the area repainted in both modes. A null object has
  // returned above and triggers neither.
  Added(r.area);
  return r;
}

TaviShapeResult RectTracker::End(IPDoc* doc, const IPGState* gstate) {
  // The feedback goes first, before any early return, so a click without a drag leaves nothing on
  // the screen and auto-scroll stops in every case.
  EndFeedback();
  if (!moved_) return {};
  IPPage* page = toolPage(doc, page_);
  if (!page) return {};
  KVORect band = GetBand();
  IPVis* v = ipPageAddRectangle(page, &band, gstate, "add rectangle", ShapeAdd(), nullptr, nullptr, 0);
  // This comes before the release because selecting the object looks up the loaded page again.
  TaviShapeResult r = Result(doc, v);
  ipPageRelease(page);
  return r;
}

namespace {
// A shape made off the page by make(page); the page's use given back.
template <typename Make>
IPVis* detachedShape(IPDoc* doc, int pageIndex, Make make) {
  // The callers pass their band or points to make by reference. That is sound because make runs
  // before this function returns and is not stored.
  IPPage* page = toolPage(doc, pageIndex);
  if (!page) return nullptr;
  IPVis* v = make(page);
  if (!v) kvoClearError();
  ipPageRelease(page);
  return v;
}
}  // namespace

IPVis* RectTracker::End(IPDoc* doc, const IPColour* stroke, const IPColour* fill, float width) {
  EndFeedback();
  if (!moved_) return nullptr;
  KVORect band = GetBand();
  return detachedShape(doc, page_, [&](IPPage* page) {
    return ipPageAddRectangle(page, &band, nullptr, nullptr, IP_SHAPE_DETACHED, stroke, fill, width);
  });
}

IPVis* EllipseTracker::End(IPDoc* doc, const IPColour* stroke, const IPColour* fill, float width) {
  EndFeedback();
  if (!moved_) return nullptr;
  KVORect band = GetBand();
  return detachedShape(doc, page_, [&](IPPage* page) {
    return ipPageAddEllipse(page, &band, nullptr, IP_SHAPE_DETACHED, stroke, fill, width);
  });
}

IPVis* LineTracker::End(IPDoc* doc, const IPColour* stroke, const IPColour* fill, float width) {
  EndFeedback();
  if (!moved_) return nullptr;
  // The ends stay in drag order instead of going through GetBand, which would turn every line into
  // the same diagonal of its box.
  KVOPoint ends[2] = {anchor_, current_};
  return detachedShape(doc, page_, [&](IPPage* page) {
    return ipPageAddLine(page, ends, nullptr, IP_SHAPE_DETACHED, stroke, fill, width);
  });
}

TaviShapeResult EllipseTracker::End(IPDoc* doc, const IPGState* gstate) {
  EndFeedback();
  if (!moved_) return {};
  IPPage* page = toolPage(doc, page_);
  if (!page) return {};
  KVORect band = GetBand();
  IPVis* v = ipPageAddEllipse(page, &band, gstate, ShapeAdd(), nullptr, nullptr, 0);
  TaviShapeResult r = Result(doc, v);
  ipPageRelease(page);
  return r;
}

void LineTracker::TrackTo(const KVOPoint& point, bool constrain) {
  KVOPoint p = constrain ? lineConstrained(anchor_, point) : point;
  if (p.x != current_.x || p.y != current_.y) moved_ = true;
  current_ = p;
  band_ = KVORect{anchor_.y, anchor_.x, p.y, p.x};
  if (view_) DrawBand();
}

TaviShapeResult LineTracker::End(IPDoc* doc, const IPGState* gstate) {
  EndFeedback();
  if (!moved_) return {};
  IPPage* page = toolPage(doc, page_);
  if (!page) return {};
  KVOPoint ends[2] = {anchor_, current_};
  IPVis* v = ipPageAddLine(page, ends, gstate, ShapeAdd(), nullptr, nullptr, 0);
  TaviShapeResult r = Result(doc, v);
  ipPageRelease(page);
  return r;
}

void FreehandTracker::Begin(int page, const KVOPoint& point) {
  TaviMouseTracker::Begin(page, point);
  points_.assign(1, point);
}

void FreehandTracker::TrackTo(const KVOPoint& point, bool) {
  const KVOPoint& last = points_.back();
  // Points no more than one unit from the last stored one are dropped, which thins the path. The
  // list must not be empty, so Begin has to come first.
  if (std::hypot(point.x - last.x, point.y - last.y) <= 1.0) return;
  points_.push_back(point);
  current_ = point;
  moved_ = true;
  if (view_) DrawBand();
}

TaviShapeResult TaviPointTracker::AddPolygon(IPDoc* doc, const std::vector<KVOPoint>& pts, const IPGState* gstate) {
  IPPage* page = toolPage(doc, page_);
  if (!page) return {};
  IPPolygonRequest request{};
  request.points = pts.data();
  request.count = static_cast<int32_t>(pts.size());
  request.gstate = gstate;
  request.add = ShapeAdd();
  // Result marks the document and selects the object while the page is still held; the points only
  // have to last until the call returns.
  TaviShapeResult r = Result(doc, ipPageAddPolygon(page, &request));
  ipPageRelease(page);
  return r;
}

TaviShapeResult FreehandTracker::End(IPDoc* doc, const IPGState* gstate) {
  EndFeedback();
  if (points_.size() < 2) return {};
  std::vector<KVOPoint> pts = points_;
  const KVOPoint& first = pts.front();
  // A stroke that ends less than 4 units from its start counts as closed. With a start at (10, 10)
  // and an end at (12, 11) the distance is about 2.2, so the last point is replaced by the first.
  // Two points are never closed.
  bool closed = pts.size() > 2 && std::hypot(pts.back().x - first.x, pts.back().y - first.y) < 4.0;
  if (closed) pts.back() = first;
  return AddPolygon(doc, pts, gstate);
}

namespace {
IPVis* detachedPolygon(IPDoc* doc, int pageIndex, const std::vector<KVOPoint>& pts, const IPColour* stroke,
                       const IPColour* fill, float width) {
  return detachedShape(doc, pageIndex, [&](IPPage* page) {
    IPPolygonRequest request{};
    request.points = pts.data();
    request.count = static_cast<int32_t>(pts.size());
    request.add = IP_SHAPE_DETACHED;
    request.stroke = stroke;
    request.fill = fill;
    request.width = width;
    // The test is for exact equality, which is why Finish appends a copy of the first point to a
    // closing polygon. A path whose ends are merely near stays open.
    request.closed = pts.size() > 2 && pts.back().x == pts.front().x && pts.back().y == pts.front().y;
    return ipPageAddPolygon(page, &request);
  });
}
}  // namespace

IPVis* FreehandTracker::End(IPDoc* doc, const IPColour* stroke, const IPColour* fill, float width) {
  EndFeedback();
  if (points_.size() < 2) return nullptr;
  return detachedPolygon(doc, page_, points_, stroke, fill, width);
}

IPVis* PolygonTracker::Finish(IPDoc* doc, const IPColour* stroke, const IPColour* fill, float width) {
  EndFeedback();
  if (points_.size() < 2) return nullptr;
  std::vector<KVOPoint> pts = points_;
  // closing_ comes from the last TrackTo. The closing click added no vertex, so the first one is
  // repeated here to complete the outline.
  if (closing_) pts.push_back(pts.front());
  return detachedPolygon(doc, page_, pts, stroke, fill, width);
}

void PolygonTracker::Begin(int page, const KVOPoint& point) {
  TaviMouseTracker::Begin(page, point);
  points_.assign(1, point);
  closing_ = false;
  distanceToFirst_ = 1000000.0;
}

void PolygonTracker::TrackTo(const KVOPoint& point, bool constrain) {
  // The Shift rule is measured from the newest vertex and not from the anchor, so each side is
  // constrained by itself.
  KVOPoint p = constrain && !points_.empty() ? lineConstrained(points_.back(), point) : point;
  current_ = p;
  const KVOPoint& first = points_.front();
  distanceToFirst_ = std::hypot(p.x - first.x, p.y - first.y);
  // At least three vertices are needed before the start can attract the pointer; otherwise a
  // second click near the first would end the polygon. Begin must have stored the first vertex.
  closing_ = points_.size() > 2 && distanceToFirst_ < 4.0;
  if (view_) DrawBand();
}

bool PolygonTracker::Click(const KVOPoint& point) {
  // This brings closing_ up to date for the clicked point itself, as no move need have come before
  // the click.
  TrackTo(point, false);
  if (closing_) return true;
  const KVOPoint& last = points_.back();
  // A second click on the same spot, as in a double click, adds no side of zero length.
  if (point.x != last.x || point.y != last.y) points_.push_back(point);
  moved_ = points_.size() > 1;
  return false;
}

TaviShapeResult PolygonTracker::Finish(IPDoc* doc, const IPGState* gstate) {
  EndFeedback();
  if (points_.size() < 2) return {};
  std::vector<KVOPoint> pts = points_;
  if (closing_) pts.push_back(pts.front());
  return AddPolygon(doc, pts, gstate);
}

// ---- the placement tool ----

PlacementTracker::PlacementTracker(TaviToolView* view, const std::string& path, int sourcePage)
    : TaviMouseTracker(view), path_(path), sourcePage_(sourcePage) {
  doc_ = view ? view->GetDocument() : nullptr;
}

PlacementTracker::~PlacementTracker() {
  delete handles_;
  // The accelerator table belongs to the frame and outlives the tool, so it is put back if this
  // tool switched it.
  if (acceleratorsSwitched_ && view_) view_->SetAcceleratorMode(999);
}

void PlacementTracker::ButtonDown(const KVOPoint& client) {
  if (!view_) return;
  active_ = 0;
  if (handles_) {
    // A press on the existing box starts dragging it. A press anywhere else discards the box and
    // starts a new band, so the file is placed once more on release.
    if (handles_->StartAt(client, 1, false)) {
      lastMouse_ = client;
      return;
    }
    handles_->Hide();
    delete handles_;
    handles_ = nullptr;
  }
  page_ = view_->PageAtPoint(client);
  if (page_ < 0) return;
  TaviMouseTracker::Begin(client);
  // Begin has just set this to 0. At 1 it tells Move, ButtonUp and Paint that a band is running,
  // and it allows EraseBand to work.
  active_ = 1;
}

void PlacementTracker::Move(int keyFlags, const KVOPoint& client) {
  if (!view_) return;
  if (!handles_) {
    if (active_ && page_ >= 0) TaviMouseTracker::Move(keyFlags, client);
    return;
  }
  // A repeated position is skipped, which saves hiding and drawing the box for no change.
  if (client.x == lastMouse_.x && client.y == lastMouse_.y) return;
  int kind = handles_->GetDragKind();
  if (kind == TarvoSelectRect::kMove || kind == TarvoSelectRect::kResize) {
    handles_->Hide();
    if (kind == TarvoSelectRect::kMove) handles_->MoveTo(client);
    else handles_->ResizeTo(client, (keyFlags & 4) != 0);
    handles_->Draw(true);
  }
  lastMouse_ = client;
}

int PlacementTracker::ButtonUp() {
  if (!view_ || !doc_) return 0;
  if (handles_ && handles_->GetDragKind() != TarvoSelectRect::kNoDrag) {
    if (handles_->GetDragKind() == TarvoSelectRect::kMove) handles_->EndMove();
    else if (handles_->GetDragKind() == TarvoSelectRect::kResize) handles_->EndResize(false);
    else handles_->EndRotate();
    handles_->Hide();
    handles_->Draw(false);
    return 0;
  }
  if (!active_ || page_ < 0) return 0;
  view_->StopAutoScroll();
  const char* pasteError = "Error during paste";
  // The page is read before anything is placed, so that the last object on it can be found below
  // and serve as the border between old and new.
  if (int rc = view_->AnalysePage(page_)) {
    view_->ShowMessage(pasteError);
    active_ = 0;
    return rc;
  }
  KVORect target{};
  const bool banded = moved_;
  if (banded) {
    // The erasing has to come before active_ is set to 0 further down. It leaves band_ and the
    // corners alone, so both the target and the handles' quad can still be taken from them.
    EraseBand();
    target = GetBand();
    handles_ = new CTaviSelectRect();
    handles_->Init(view_, doc_, KVOQuad{}, nullptr, nullptr, false, TarvoSelectRect::kBox, page_, KVORect{});
    handles_->SetQuad(taviScreenQuad(view_, page_, band_), page_);
    if (!acceleratorsSwitched_) {
      view_->SetAcceleratorMode(1003);
      acceleratorsSwitched_ = true;
    }
  }
  // The band is finished whatever happens next; a failure below must not leave the tool dragging.
  active_ = 0;
  IPPage* page = ipDocGetLoadedPage(doc_, page_);
  if (!page) {
    kvoClearError();
    view_->ShowMessage(pasteError);
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  // Whatever follows this object after the placement is new. It is null on an empty page, and then
  // the new objects start at the first one.
  IPVis* before = ipVisListGetLast(page->first);
  if (int rc = view_->PlaceFile(path_.c_str(), sourcePage_, page_, banded ? &target : nullptr)) {
    std::string text = "Unable To Insert Page/s into Document";
    // The engine's message is copied into the text before the error is cleared.
    if (const char* message = kvoErrorMessage(); message && *message) text += std::string("\n") + message;
    view_->ShowMessage(text);
    kvoClearError();
    if (handles_) handles_->Hide();
    delete handles_;
    handles_ = nullptr;
    return rc;
  }
  IPSelect* select = ipDocGetSelect(doc_);
  // The page is read again so that the objects just placed can be found and selected.
  int rc = view_->AnalysePage(page_);
  if (!rc) rc = ipSelectPastedObjects(select, page, before, 0);
  // Code 70 is let through: the paste is still recorded, and the code is returned unless recording
  // fails with another one. Any other failure is shown and leaves the paste unrecorded.
  if (rc && rc != 70) {
    view_->ShowMessage(pasteError);
  } else {
    int recorded = ipSelectRecordPaste(select, page, before, 0);
    if (recorded) rc = recorded;
  }
  // The view is refreshed even after a failed selection, since the content is already on the page.
  view_->AfterPaste(page_, before);
  ipPageSetModified(page);
  KVORect area{};
  IPVis* first = before ? before->next : page->first;
  if (first) ipPageGetVisibleBBox(page, first, nullptr, &area, nullptr, 0, 1);
  Added(area);
  if (handles_) handles_->Draw(false);
  return rc;
}

void PlacementTracker::Paint() {
  if (!view_) return;
  if (handles_) {
    // The page was painted afresh, so the old drawing is forgotten before the box is drawn, as
    // Repaint does with the band.
    handles_->Forget();
    handles_->Draw(handles_->GetDragKind() != TarvoSelectRect::kNoDrag);
  } else if (active_) {
    Repaint();
  }
}

void PlacementTracker::Cancel() {
  if (handles_) handles_->Hide();
  // The band is erased while active_ still allows it; the flag is cleared last.
  EraseBand();
  delete handles_;
  handles_ = nullptr;
  active_ = 0;
}

int taviCropPageToBox(IPDoc* doc, int pageIndex, const KVORect& box) {
  IPPage* page = toolPage(doc, pageIndex);
  if (!page) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NO_SUCH_OBJECT;
  KVORect media;
  ipPageGetMediaBox(page, &media);
  media = ipRectNormalised(media);
  KVORect want = ipRectNormalised(box);
  KVORect crop;
  int rc = 0;
  // The crop is limited to the media box: a wish from 0 to 700 across a page 600 wide ends at 600.
  // A box wholly outside is an error, and the page is left as it was.
  if (!kvoRectIntersection(&crop, &want, &media)) rc = KVO_ERR_RANGE;
  // The old crop box goes on the undo stack first: an edit that cannot be undone is not made.
  if (!rc) rc = ipSelectUndoSaveCropPage(ipDocGetSelect(doc), pageIndex, page, 0);
  if (!rc) rc = ipPageSetCropBox(page, &crop);
  if (!rc) {
    ipPageSetModified(page);
    ipDocSetModified(doc);
  }
  ipPageRelease(page);
  return rc;
}

// ---- the crop box tool ----

CropBoxTracker::CropBoxTracker(TaviToolView* view) {
  view_ = view;
  doc_ = view ? view->GetDocument() : nullptr;
  active_ = 0;
}

CropBoxTracker::~CropBoxTracker() {
  delete handles_;
  if (acceleratorsSwitched_ && view_) view_->SetAcceleratorMode(999);
}

void CropBoxTracker::CreateHandles() {
  delete handles_;
  handles_ = new CTaviSelectRect();
  // The handles have no page yet; BuildBox supplies it together with the quad.
  handles_->Init(view_, doc_, KVOQuad{}, nullptr, nullptr, false, TarvoSelectRect::kBox, -1, KVORect{});
}

// A quad of all zeros means no box. The handles object may therefore exist without one and is used
// again for the next drag.
bool CropBoxTracker::HasBox() const { return handles_ && !kvoQuadIsZero(&handles_->GetQuad()); }

int CropBoxTracker::GetBoxPage() const { return HasBox() ? handles_->GetPage() : -1; }

KVORect CropBoxTracker::GetCropRect() const {
  // The extent of the corners: taking two edges from one side collapses the box on turned
  // pages.
  KVORect r{};
  if (!HasBox()) return r;
  kvoQuadBBox(&r, &handles_->GetQuad());
  return ipRectNormalised(r);
}

// Returns the tool to the state without a box but takes nothing off the screen. Callers hide the
// handles first and copy the page and rectangle if they still need them.
void CropBoxTracker::Reset() {
  if (acceleratorsSwitched_ && view_) view_->SetAcceleratorMode(999);
  acceleratorsSwitched_ = false;
  if (handles_) handles_->Reset();
  band_ = drawn_ = KVORect{};
  dragged_ = false;
  nudgeDirection_ = 0;
}

void CropBoxTracker::ButtonDown(const KVOPoint& client) {
  if (!view_) return;
  active_ = 0;
  if (!handles_) CreateHandles();
  if (HasBox()) {
    if (handles_->StartAt(client, 1, false)) {
      lastMouse_ = client;
      return;
    }
    handles_->Hide();
    Reset();
  }
  page_ = view_->PageAtPoint(client);
  if (page_ < 0) return;
  dragged_ = false;
  TaviMouseTracker::Begin(client);
  // Set after Begin, which clears it. From here Move extends the band instead of dragging the
  // handles.
  active_ = 1;
}

void CropBoxTracker::Move(int keyFlags, const KVOPoint& client) {
  if (!view_) return;
  bool banding = active_ != 0;
  if (!HasBox() || banding) {
    if (!banding || page_ < 0) return;
    constrain_ = (keyFlags & 4) ? 1 : 0;
    KVOPoint p;
    if (!view_->ClientToPage(page_, client, &p)) return;
    if (ipDocSnapPoint(doc_, page_, &p) < 0) kvoClearError();
    KVORect before = band_;
    TrackTo(p, constrain_ != 0);
    // Only a real change of the moving corner counts, so a press and release with repeated moves
    // on one spot makes no box.
    if (before.bottom != band_.bottom || before.right != band_.right) dragged_ = true;
    return;
  }
  if (client.x == lastMouse_.x && client.y == lastMouse_.y) return;
  if (handles_->GetDragKind() == TarvoSelectRect::kMove) {
    handles_->Hide();
    handles_->MoveTo(client);
    handles_->Draw(true);
  } else if (handles_->GetDragKind() == TarvoSelectRect::kResize) {
    handles_->Hide();
    handles_->ResizeTo(client, (keyFlags & 4) != 0);
    handles_->Draw(true);
  }
  lastMouse_ = client;
}

void CropBoxTracker::BuildBox() {
  // The band's client extent becomes the handles' quad.
  KVOQuad q = taviScreenQuad(view_, page_, band_);
  // A zero quad is not passed on, so the handles keep their state and HasBox stays truthful.
  if (!kvoQuadIsZero(&q)) handles_->SetQuad(q, page_);
}

void CropBoxTracker::ButtonUp() {
  if (!view_) return;
  if (!handles_) CreateHandles();
  // With a box and no band running, the release ends a drag of the handles and the box stays.
  if (HasBox() && !active_) {
    int kind = handles_->GetDragKind();
    if (kind == TarvoSelectRect::kMove) handles_->EndMove();
    else if (kind == TarvoSelectRect::kResize) handles_->EndResize(false);
    handles_->Draw(false);
    return;
  }
  if (active_) view_->StopAutoScroll();
  KVORect b = ipRectNormalised(band_);
  // A band under one unit in either direction is dropped: 0.5 by 40 makes no box. The sides are
  // compared after normalising, so the drag direction does not matter.
  if (!active_ || !dragged_ || b.right - b.left < 1 || b.top - b.bottom < 1) {
    EraseBand();
    active_ = 0;
    Reset();
    return;
  }
  if (!acceleratorsSwitched_) {
    view_->SetAcceleratorMode(1003);
    acceleratorsSwitched_ = true;
  }
  // This must run while active_ is still set. It clears only the drawn state, so BuildBox can
  // still read band_.
  EraseBand();
  active_ = 0;
  BuildBox();
  handles_->Draw(false);
  view_->ShowCropTip();
}

int CropBoxTracker::DoubleClick(const KVOPoint& client) {
  if (!view_) return 1;
  int page = HasBox() ? handles_->GetPage() : view_->GetCurrentPage();
  if (!HasBox()) {
    view_->CropToBox(page, nullptr);
  } else if (handles_->InsideQuad(client)) {
    // The rectangle is copied before Reset takes the box away. The tool is already back in its
    // empty state when the dialog opens.
    KVORect r = GetCropRect();
    handles_->Hide();
    Reset();
    view_->CropToBox(page, &r);
    return 1;
  }
  // A double click outside the box discards it without opening the dialog.
  if (HasBox()) handles_->Hide();
  Reset();
  return 1;
}

void CropBoxTracker::Paint() {
  if (!view_ || view_->GetCurrentPage() < 0) return;
  // The three states are tried in order: handles being dragged, a band being drawn, a box at rest.
  // Each is drawn as new over the fresh page.
  if (HasBox() && handles_->GetDragKind() != TarvoSelectRect::kNoDrag) {
    handles_->Forget();
    handles_->Draw(true);
    return;
  }
  if (active_) {
    Repaint();
    return;
  }
  if (HasBox()) {
    handles_->Forget();
    handles_->Draw(false);
  }
}

int CropBoxTracker::HitCode(const KVOPoint& client) {
  if (!HasBox()) return 0;
  // While resizing, the handle being dragged is reported even if the pointer has run off it, so
  // the answer does not change in the middle of a drag.
  if (handles_->GetDragKind() == TarvoSelectRect::kResize) return handles_->GetActiveHandle();
  return handles_->HitTest(client, false);
}

void CropBoxTracker::Nudge(float dx, float dy) {
  if (!HasBox()) return;
  handles_->MoveBy(dx, dy);
}

void CropBoxTracker::KeyDown(int key) {
  if (key == kShift) {
    shiftDown_ = 1;
    return;
  }
  int dir = key == kLeft ? 1 : key == kRight ? 2 : key == kUp ? 3 : key == kDown ? 4 : 0;
  if (!dir || !HasBox()) return;
  if (nudgeDirection_ && nudgeDirection_ != dir) return;  // another arrow is being held
  // Only the first press of a held arrow hides the box, saves its position and switches to the
  // drag drawing; the key's repeats go straight to the move.
  if (!nudgeDirection_) {
    handles_->Hide();
    nudgeDirection_ = dir;
    handles_->SavePreNudge();
    handles_->Draw(true);
  }
  float step = shiftDown_ ? 10.0f : 1.0f;
  // The tables are indexed by the direction 1 to 4, left, right, up and down. Shift with the right
  // arrow gives (10, 0), and up is a positive y, as on the page.
  static const float dx[5] = {0, -1, 1, 0, 0}, dy[5] = {0, 0, 0, 1, -1};
  Nudge(dx[dir] * step, dy[dir] * step);
}

void CropBoxTracker::KeyUp(int key) {
  switch (key) {
    case kBack:
    case kEscape:
    case kDelete:
      if (HasBox()) {
        handles_->Hide();
        Reset();
        active_ = 1;
      }
      return;
    case kReturn: {
      if (!view_) return;
      if (HasBox()) {
        // Page and rectangle are read first because Reset discards both.
        int page = handles_->GetPage();
        KVORect r = GetCropRect();
        handles_->Hide();
        Reset();
        view_->CropToBox(page, &r);
      } else {
        view_->CropToBox(view_->GetCurrentPage(), nullptr);
        Reset();
      }
      return;
    }
    case kShift:
      shiftDown_ = 0;
      return;
    default: break;
  }
  int dir = key == kLeft ? 1 : key == kRight ? 2 : key == kUp ? 3 : key == kDown ? 4 : 0;
  // Only the arrow that started the nudge ends it; releasing another one that was ignored changes
  // nothing.
  if (dir && dir == nudgeDirection_) {
    nudgeDirection_ = 0;
    if (HasBox()) handles_->Draw(false);
  }
}

void CropBoxTracker::AutoScroll(int edge) {
  // Scrolling extends a band only; a box already made is not pulled along by the window's edge.
  if (active_) TaviMouseTracker::AutoScroll(edge);
}

void CropBoxTracker::Cancel() {
  if (handles_) handles_->Hide();
  // The band is erased before active_ is cleared, since EraseBand does nothing afterwards.
  EraseBand();
  Reset();
  active_ = 0;
}

namespace {

// What a page crop does to one page: from the page and its media box (normalised) the new
// box, and whether the page takes it; 0 or the engine's error.
using CropTarget = std::function<int(IPPage* page, const KVORect& media, KVORect* box, bool* apply)>;

// The per-page crop loop of the page crops, as one undo step of that label: each listed page
// (0-based, within the document) whose target applies gets its old boxes recorded and then the
// new crop box (null box: the crop box removed; withMedia: the media box too). The pages
// changed go to cropped. 0 or the engine's error (the pages cropped before it stay).
int cropEachPage(IPDoc* doc, const std::vector<int32_t>& pages, const char* label, bool withMedia, bool remove,
                 int* cropped, const std::function<void(int)>& progress, const CropTarget& target) {
  IPSelect* select = ipDocGetSelect(doc);
  // No page has been touched when the undo step cannot be opened, so the error is returned without
  // closing one.
  if (int rc = ipSelectUndoBegin(select, label)) return rc;
  int rc = 0;
  int counter = 0;
  for (int32_t index : pages) {
    // The callback gets the running count from 1, not the page index, and is called before the
    // page loads. For pages 4 and 7 it reports 1 and 2, even if a page is then skipped.
    if (progress) progress(++counter);
    IPPage* page = ipDocGetPage(doc, index);
    if (!page) {
      rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NO_SUCH_OBJECT;
      break;
    }
    KVORect media;
    ipPageGetMediaBox(page, &media);
    media = ipRectNormalised(media);
    // The target starts from the full media box, and a target that does not apply leaves the page
    // unchanged without an error.
    KVORect box = media;
    bool apply = false;
    rc = target(page, media, &box, &apply);
    // The old boxes go on the undo stack first: an edit that cannot be undone is not made.
    if (apply && !rc) rc = ipSelectUndoSaveCropPage(select, index, page, withMedia ? 1 : 0);
    if (apply && !rc) rc = ipPageSetBoxes(page, remove ? nullptr : &box, withMedia ? 1 : 0);
    if (apply && !rc) {
      ipPageSetModified(page);
      (*cropped)++;
    }
    // The release comes before the error check, so a page that failed is given back too.
    ipPageRelease(page);
    if (rc) break;
  }
  // The step is closed on failure as well, so the pages cropped before the error can be undone
  // together.
  ipSelectUndoEnd(select);
  // One changed page is enough to mark the document, even when a later page failed.
  if (*cropped) ipDocSetModified(doc);
  return rc;
}

}  // namespace

int taviCropPagesToMargins(IPDoc* doc, const std::vector<int32_t>& pages, const float margins[4], int* cropped,
                           const std::function<void(int)>& progress) {
  *cropped = 0;
  if (!doc) return KVO_ERR_MISSING_ARGS;
  const int count = ipDocGetPageCount(doc);
  // All indexes are checked before the first page changes, so a wrong one in the middle of the
  // list cannot leave half the work done.
  for (int32_t index : pages)
    if (index < 0 || index >= count) return KVO_ERR_RANGE;
  return cropEachPage(doc, pages, "crop", false, false, cropped, progress,
                      [margins](IPPage* page, const KVORect& media, KVORect* box, bool* apply) {
                        // Inset as shown, then turned back to the page's own space.
                        QuadSpace qs{};
                        ipPageGetQuadSpace(page, &qs);
                        KVORect shown = media;
                        kvoRectRotate(&qs, &shown);
                        shown = ipRectNormalised(shown);
                        // The margins come as left, bottom, right, top. On a shown page of 600 by
                        // 800, margins 10, 20, 30 and 40 give left 10, bottom 20, right 570 and
                        // top 760. If they eat up the whole width or height, the page is skipped.
                        KVORect r{shown.top - margins[3], shown.left + margins[0], shown.bottom + margins[1],
                                  shown.right - margins[2]};
                        *apply = r.right > r.left && r.top > r.bottom;
                        if (*apply) {
                          kvoRectUnrotate(&qs, &r);
                          *box = ipRectNormalised(r);
                        }
                        return 0;
                      });
}

int taviCropPages(IPDoc* doc, const std::vector<int32_t>& pages, const KVORect* box, bool withMedia, bool automatic,
                  int* cropped, const std::function<void(int)>& progress) {
  *cropped = 0;
  if (!doc) return KVO_ERR_MISSING_ARGS;
  const int count = ipDocGetPageCount(doc);
  for (int32_t index : pages)
    if (index < 0 || index >= count) return KVO_ERR_RANGE;
  // Automatic cropping takes precedence over a given box, and only when both are absent is the
  // crop box removed. In that case the media box is left alone whatever withMedia says.
  const bool remove = !automatic && !box;
  const char* label = automatic ? "Auto Crop" : box ? "Crop Pages" : "Remove Crop";
  return cropEachPage(doc, pages, label, withMedia && !remove, remove, cropped, progress,
                      [automatic, box](IPPage* page, const KVORect& media, KVORect* target, bool* apply) {
                        int rc = 0;
                        *apply = true;
                        if (automatic) {
                          ipPageGetFirstVisObject(page, &rc);  // the objects read
                          // A page whose content has no extent is skipped by the test below
                          // instead of getting an empty box.
                          if (!rc) ipPageGetContentBBox(page, target);
                          *apply = !rc && target->right > target->left && target->top > target->bottom;
                        } else if (box) {
                          // A page that the box misses is skipped and the others go on, whereas
                          // taviCropPageToBox reports a range error for its single page.
                          KVORect want = ipRectNormalised(*box);
                          *apply = kvoRectIntersection(target, &want, &media) && target->right > target->left &&
                                   target->top > target->bottom;
                        }
                        return rc;
                      });
}

