// The view's drawing tools and crop tool: small records made when the button goes down in
// their mouse mode, fed with the pointer while it is held and ended at the release, when the
// drawing tools add their shape to the page (one undo step each) and select it. Points are
// page points (the page's unrotated user space) on the tool's 0-based page; the view converts
// the pointer, snaps it to guides and draws the feedback from what the tool reports.
// GUI-free: tests run them without a display.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "global/kvoGeom.h"
#include "windows/source/tavi/TaviSelectRect.h"
#include "windows/source/tavi/TaviToolView.h"

struct IPDoc;
struct IPColour;
struct IPGState;
struct IPVis;

// What ending a drawing tool produced: the new object (selected) and the area to repaint.
struct TaviShapeResult {
  IPVis* object = nullptr;
  KVORect area{};
};

// A band from the press (anchor) to the pointer (moving corner). With a view the band is
// also kept as `band` {top, left: the anchor; bottom, right: the moving corner} and XOR-drawn
// on the view's feedback layer (`drawn` is the band as last drawn).
class TaviMouseTracker {
 public:
  // The view the tool draws in (may be null: page points only) and its page (-1: the view's
  // current page at first use).
  explicit TaviMouseTracker(TaviToolView* view = nullptr, int page = -1) : page_(page), view_(view) {}
  virtual ~TaviMouseTracker() = default;
  virtual void Begin(int page, const KVOPoint& point);
  // The button-down at a client point of the view: active := 0, the point taken on the
  // tracker's page (the view's current page while unknown), auto-scroll started, the point
  // snapped to the page's guides, the band set to it, nothing drawn.
  virtual void Begin(const KVOPoint& client);
  // XOR-draws the tool's feedback (erasing the one drawn before); false without a view to
  // draw on.
  virtual bool DrawBand();
  // While active: removes the feedback's drawing.
  virtual void EraseBand();
  // A mouse move with the button held (key flags: 4 Shift): the point, taken on the tool's
  // page and snapped, goes to TrackTo with Shift as the constraint.
  virtual void Move(int keyFlags, const KVOPoint& client);
  // The band drawn afresh after the view painted its page.
  virtual void Repaint();
  // The auto-scroll tick: the moving corner goes to the visible edge the pointer left by
  // (0 left, 1 right, 2 top, 3 bottom); the band is redrawn when it changed.
  virtual void AutoScroll(int edge);
  void SetView(TaviToolView* view) { view_ = view; }
  const KVORect& GetBandRect() const { return band_; }
  int IsActive() const { return active_; }
  // The moving corner follows the point; with constrain (Shift) the band is a square on the
  // pointer's side, its side a whole number of units.
  virtual void TrackTo(const KVOPoint& point, bool constrain);
  // Where the moving corner goes for the point (the square's corner with constrain).
  KVOPoint MovingCorner(const KVOPoint& point, bool constrain) const;
  int GetPage() const { return page_; }
  const KVOPoint& GetAnchor() const { return anchor_; }
  const KVOPoint& GetCurrent() const { return current_; }
  // The band, normalised.
  KVORect GetBand() const;
  // Whether the pointer moved since the press (a click draws nothing).
  bool HasMoved() const { return moved_; }

 protected:
  int page_ = -1;
  KVOPoint anchor_{}, current_{};
  bool moved_ = false;
  TaviToolView* view_ = nullptr;
  int active_ = 0;
  int constrain_ = 0;
  // The drawing tools: the new shape kept on the page and selected (else made detached).
  bool keepAndSelect_ = true;
  int ShapeAdd() const;
  // The new shape as the tool's result: selected when it is kept; the document marked and
  // the area repainted.
  TaviShapeResult Result(IPDoc* doc, IPVis* object);
  KVORect band_{};
  KVORect drawn_{};
  // The feedback of the tool's state in client pixels: the band's outline here.
  virtual std::vector<TaviXorShape> Feedback() const;
  // The client point on the tool's page (the view's current page while unknown), snapped to
  // the page's guides with snap; false when the point cannot be had there.
  bool PointerOnPage(const KVOPoint& client, bool snap, KVOPoint* out);
  // The pointer moved to the visible edge of the auto-scroll tick, on the tool's page; false
  // when it did not move.
  bool PointerAtEdge(int edge, const KVOPoint& from, KVOPoint* out);
  // Ends a gesture on the view: auto-scroll stopped, the feedback erased.
  void EndFeedback();
  // After a shape was added: the document marked, its area repainted.
  void Added(const KVORect& area);

 private:
  std::vector<TaviXorShape> drawnShapes_;
};

class RectTracker : public TaviMouseTracker {
 public:
  // keepAndSelect: the new rectangle stays on the page under its undo step and becomes the
  // object selection (the view's tools); clear, it is made detached, without an undo step
  // (the annotation tools' shapes).
  explicit RectTracker(TaviToolView* view = nullptr, int page = -1, bool keepAndSelect = true);
  // The band's move: Shift held makes the band a square; the corner is snapped.
  void Move(int keyFlags, const KVOPoint& client) override;
  // Adds the band as a rectangle ("add rectangle") with the style of gstate (null: black
  // stroke); nothing after a click.
  TaviShapeResult End(IPDoc* doc, const IPGState* gstate);
  // The band as a rectangle left off the page (an annotation's look) in the colours (no fill
  // without one) and width; null after a click.
  IPVis* End(IPDoc* doc, const IPColour* stroke, const IPColour* fill, float width);
};

class EllipseTracker : public TaviMouseTracker {
 public:
  explicit EllipseTracker(TaviToolView* view = nullptr, int page = -1, bool keepAndSelect = true);
  void Begin(int page, const KVOPoint& point) override;
  void Begin(const KVOPoint& client) override;
  // The pointer goes to TrackTo unsnapped: the ellipse tracker snaps it there itself.
  void Move(int keyFlags, const KVOPoint& client) override;
  // The point snapped to the page's guides (with a view) first; nothing is redrawn when the
  // band's corner stays where it is. Shift gives a circle's square box.
  void TrackTo(const KVOPoint& point, bool constrain) override;
  void AutoScroll(int edge) override;
  // The ellipse in the band, XOR-drawn, removed, drawn afresh after a paint.
  bool DrawBand() override;
  void EraseBand() override;
  void Repaint() override;
  TaviShapeResult End(IPDoc* doc, const IPGState* gstate);
  IPVis* End(IPDoc* doc, const IPColour* stroke, const IPColour* fill, float width);

 protected:
  // An ellipse in the band.
  std::vector<TaviXorShape> Feedback() const override;
};

// The segment tools (line, pencil, pen): their feedback is a polyline.
class TaviPointTracker : public TaviMouseTracker {
 public:
  using TaviMouseTracker::TaviMouseTracker;
  // The segments drawn afresh after the view painted its page (none once the gesture ended).
  void Repaint() override;
  // XOR-draws the segments as they are now (the previous drawing erased).
  bool DrawSegment();
  // Removes the segments' drawing after the gesture.
  void EraseSegment();

 protected:
  // Adds the points as a polygon path ("add polygon"; a closed shape ends on its first point)
  // on the tool's page: the tool's result.
  TaviShapeResult AddPolygon(IPDoc* doc, const std::vector<KVOPoint>& pts, const IPGState* gstate);

 protected:
  // The segment from the start to the current point.
  std::vector<TaviXorShape> Feedback() const override;
};

class LineTracker : public TaviPointTracker {
 public:
  explicit LineTracker(TaviToolView* view = nullptr, int page = -1, bool keepAndSelect = true);
  using TaviPointTracker::Begin;
  void Begin(const KVOPoint& client) override;
  // The pointer snapped on the view's current page, then TrackTo with Shift as the constraint.
  void Move(int keyFlags, const KVOPoint& client) override;
  // The line's end goes to the visible edge, keeping the Shift rule of the last move.
  void AutoScroll(int edge) override;
  // With constrain the end goes to the 45-degree point on the pointer's side, or becomes
  // horizontal (vertical) when the run is more than four times the rise (the rise the run).
  void TrackTo(const KVOPoint& point, bool constrain) override;
  TaviShapeResult End(IPDoc* doc, const IPGState* gstate);
  IPVis* End(IPDoc* doc, const IPColour* stroke, const IPColour* fill, float width);
};

// The pencil: a freehand polyline sampled as the pointer moves.
class FreehandTracker : public TaviPointTracker {
 public:
  explicit FreehandTracker(TaviToolView* view = nullptr, int page = -1, bool keepAndSelect = true);
  void Begin(int page, const KVOPoint& point) override;
  void Begin(const KVOPoint& client) override;
  // A point is taken when it lies more than 1 unit from the last one.
  void TrackTo(const KVOPoint& point, bool constrain) override;
  // A sample is taken only when more than 1 ms passed since the last one (the view's clock)
  // and the point lies more than 1 unit from it.
  void Move(int keyFlags, const KVOPoint& client) override;
  // The pointer held at the visible edge is sampled as a move.
  void AutoScroll(int edge) override;
  const std::vector<KVOPoint>& GetPoints() const { return points_; }
  // Nothing with fewer than two points; a last point within 4 units of the first closes the
  // shape ("add polygon").
  TaviShapeResult End(IPDoc* doc, const IPGState* gstate);
  IPVis* End(IPDoc* doc, const IPColour* stroke, const IPColour* fill, float width);

 protected:
  std::vector<TaviXorShape> Feedback() const override;

 private:
  std::vector<KVOPoint> points_;
  int64_t lastSample_ = 0;  // the view's clock at the last sample taken
  // Takes the page point as a sample when the clock moved on since the last one.
  void Sample(const KVOPoint& point);
};

// The pen: a polygon of clicked vertices. The first press starts it; each further click adds a
// vertex, or, within 4 units of the first vertex, completes the shape closed; a double click
// ends it open.
class PolygonTracker : public TaviPointTracker {
 public:
  explicit PolygonTracker(TaviToolView* view = nullptr, int page = -1, bool keepAndSelect = true);
  void Begin(int page, const KVOPoint& point) override;
  void Begin(const KVOPoint& client) override;
  // The rubber segment follows the pointer (the distance to the first vertex is kept); with
  // constrain it keeps to the line tool's Shift rule from the last vertex.
  void TrackTo(const KVOPoint& point, bool constrain) override;
  // The pointer, snapped, goes to TrackTo with Shift as the constraint.
  void Move(int keyFlags, const KVOPoint& client) override;
  // The rubber segment's end goes to the visible edge.
  void AutoScroll(int edge) override;
  // The pointer's distance to the first vertex at the last move (1,000,000 before any).
  double GetDistanceToFirst() const { return distanceToFirst_; }
  // A further click: true when it completed the polygon (closed).
  bool Click(const KVOPoint& point);
  bool IsClosing() const { return closing_; }
  const std::vector<KVOPoint>& GetPoints() const { return points_; }
  // Adds the polygon ("add polygon"), closed when it was completed on its first vertex;
  // nothing with fewer than two vertices.
  TaviShapeResult Finish(IPDoc* doc, const IPGState* gstate);
  IPVis* Finish(IPDoc* doc, const IPColour* stroke, const IPColour* fill, float width);

 protected:
  // The vertices and the rubber segment to the pointer.
  std::vector<TaviXorShape> Feedback() const override;

 private:
  std::vector<KVOPoint> points_;
  bool closing_ = false;
  double distanceToFirst_ = 1000000.0;
};

// The placement tool of mouse mode 21: a band dragged on a page (or a click) places the
// content of a file there (an image, or a PDF's first page), fitted into the band (a click: into
// the crop box), as one undo step "paste"; the placed objects become the object selection and
// the band keeps handles that can be moved and resized. Points are client pixels of the view.
class PlacementTracker : public TaviMouseTracker {
 public:
  // The file to place (sourcePage 0-based for a PDF).
  PlacementTracker(TaviToolView* view, const std::string& path, int sourcePage = 0);
  ~PlacementTracker() override;
  PlacementTracker(const PlacementTracker&) = delete;
  PlacementTracker& operator=(const PlacementTracker&) = delete;

  void ButtonDown(const KVOPoint& client);
  // keyFlags: bit value 4 is Shift (a square band; a resize keeps the proportions).
  void Move(int keyFlags, const KVOPoint& client);
  // Ends a handle drag, or places the file: 0, 70 when the placed objects lie off the page's
  // visible part (the user was told), or the engine's error (the user was told, nothing kept).
  int ButtonUp();
  // Draws the tool over the page the view has just painted.
  void Paint();
  // Removes the drawing and frees the handles.
  void Cancel();
  CTaviSelectRect* GetHandles() const { return handles_; }
  const std::string& GetPath() const { return path_; }

 private:
  IPDoc* doc_ = nullptr;
  CTaviSelectRect* handles_ = nullptr;
  bool acceleratorsSwitched_ = false;
  KVOPoint lastMouse_{};
  std::string path_;
  int sourcePage_ = 0;
};

// Makes the box (page space, within the media box) the page's crop box as one undo step;
// 0 or the engine's error (KVO_ERR_RANGE for a box outside the media box).
int taviCropPageToBox(IPDoc* doc, int page, const KVORect& box);
// Crops each listed page (0-based, within the document) to its own media box made smaller by
// the margins (left, bottom, right, top in points, as the page is shown: a turned page is
// inset on its shown edges) as one undo step "crop"; a page whose media box is not larger
// than its margins keeps its crop box. progress, when given, hears each page's 1-based
// counter first. The number of pages cropped goes to cropped. 0 or the engine's error (the
// pages cropped before it stay).
int taviCropPagesToMargins(IPDoc* doc, const std::vector<int32_t>& pages, const float margins[4], int* cropped,
                           const std::function<void(int)>& progress = nullptr);
// Crops the listed pages (0-based) as one undo step: automatic ("Auto Crop") to the bounding
// box of what each page paints within its crop box (a page that paints nothing keeps its box);
// with a box ("Crop Pages", page space) to the box within each media box; else ("Remove Crop")
// the crop box back to the media box. withMedia makes the media box the new box too (never for
// a removal). progress, when given, hears each page's 1-based counter first. The pages changed
// go to cropped. 0 or the engine's error (the pages cropped before it stay, in the step).
int taviCropPages(IPDoc* doc, const std::vector<int32_t>& pages, const KVORect* box, bool withMedia, bool automatic,
                  int* cropped, const std::function<void(int)>& progress = nullptr);

// The crop tool of mouse mode 8: a band dragged on a page becomes a crop box with eight
// handles that can be moved, resized and nudged with the arrows (Shift: 10 units); Return or a
// double click inside it opens the crop-margins dialog preset with it (the view's
// CropToBox), Escape, Delete and Backspace remove it. Points are client pixels of the view;
// keys are virtual-key numbers. The tool lives as long as the view's document.
class CropBoxTracker : public TaviMouseTracker {
 public:
  enum Key { kBack = 8, kReturn = 13, kShift = 16, kEscape = 27, kLeft = 37, kUp = 38, kRight = 39, kDown = 40,
             kDelete = 46 };
  explicit CropBoxTracker(TaviToolView* view);
  ~CropBoxTracker() override;
  CropBoxTracker(const CropBoxTracker&) = delete;
  CropBoxTracker& operator=(const CropBoxTracker&) = delete;
  void CreateHandles();

  void ButtonDown(const KVOPoint& client);
  // keyFlags: bit value 4 is Shift.
  void Move(int keyFlags, const KVOPoint& client);
  void ButtonUp();
  // Opens the dialog (with the box when the point is inside it); always 1.
  int DoubleClick(const KVOPoint& client);
  // Draws the tool over the page the view has just painted.
  void Paint();
  // The handle under the point (the one dragged while a resize runs), 0 none.
  int HitCode(const KVOPoint& client);
  void KeyDown(int key);
  void KeyUp(int key);
  void AutoScroll(int edge);
  void Cancel();
  void Reset();
  void Nudge(float dx, float dy);

  bool HasBox() const;
  int GetBoxPage() const;
  // The crop rectangle of the box (page space): its corners' extent on every page rotation.
  KVORect GetCropRect() const;
  CTaviSelectRect* GetHandles() const { return handles_; }

 private:
  void BuildBox();
  IPDoc* doc_ = nullptr;
  CTaviSelectRect* handles_ = nullptr;
  bool acceleratorsSwitched_ = false;
  KVOPoint lastMouse_{};
  int nudgeDirection_ = 0;  // 0 none, 1 left, 2 right, 3 up, 4 down
  int shiftDown_ = 0;
  bool dragged_ = false;    // the band moved since the press
};

