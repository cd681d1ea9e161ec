// The view's drawing tools and crop tool: small records made when the button goes down in
// their mouse mode, fed with the pointer while it is held and ended at the release, when the
// drawing tools add their shape to the page (one undo step each) and select it. Points are
// page points (the page's unrotated user space) on the tool's 0-based page; the view converts
// the pointer, snaps it to guides and draws the feedback from what the tool reports.
// GUI-free: tests run them without a display.
#pragma once
#include <cstdint>
#include <vector>

#include "global/kvoGeom.h"

struct IPDoc;
struct IPGState;
struct IPVis;

// A band from the press (anchor) to the pointer (moving corner).
class TaviMouseTracker {
 public:
  virtual ~TaviMouseTracker() = default;
  virtual void Begin(int page, const KVOPoint& point);
  // The moving corner follows the point; with constrain (Shift) the band is a square on the
  // pointer's side, its side a whole number of units.
  virtual void TrackTo(const KVOPoint& point, bool constrain);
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
};

// What ending a drawing tool produced: the new object (selected) and the area to repaint.
struct TaviShapeResult {
  IPVis* object = nullptr;
  KVORect area{};
};

class RectTracker : public TaviMouseTracker {
 public:
  // Adds the band as a rectangle ("add rectangle") with the style of gstate (null: black
  // stroke); nothing after a click.
  TaviShapeResult End(IPDoc* doc, const IPGState* gstate);
};

class EllipseTracker : public TaviMouseTracker {
 public:
  TaviShapeResult End(IPDoc* doc, const IPGState* gstate);
};

class LineTracker : public TaviMouseTracker {
 public:
  // With constrain the end goes to the 45-degree point on the pointer's side, or becomes
  // horizontal (vertical) when the run is more than four times the rise (the rise the run).
  void TrackTo(const KVOPoint& point, bool constrain) override;
  TaviShapeResult End(IPDoc* doc, const IPGState* gstate);
};

// The pencil: a freehand polyline sampled as the pointer moves.
class FreehandTracker : public TaviMouseTracker {
 public:
  void Begin(int page, const KVOPoint& point) override;
  // A point is taken when it lies more than 1 unit from the last one.
  void TrackTo(const KVOPoint& point, bool constrain) override;
  const std::vector<KVOPoint>& GetPoints() const { return points_; }
  // Nothing with fewer than two points; a last point within 4 units of the first closes the
  // shape ("add polygon").
  TaviShapeResult End(IPDoc* doc, const IPGState* gstate);

 private:
  std::vector<KVOPoint> points_;
};

// The pen: a polygon of clicked vertices. The first press starts it; each further click adds a
// vertex, or, within 4 units of the first vertex, completes the shape closed; a double click
// ends it open.
class PolygonTracker : public TaviMouseTracker {
 public:
  void Begin(int page, const KVOPoint& point) override;
  // The rubber segment follows the pointer (the distance to the first vertex is kept).
  void TrackTo(const KVOPoint& point, bool constrain) override;
  // A further click: true when it completed the polygon (closed).
  bool Click(const KVOPoint& point);
  bool IsClosing() const { return closing_; }
  const std::vector<KVOPoint>& GetPoints() const { return points_; }
  // Adds the polygon ("add polygon"), closed when it was completed on its first vertex;
  // nothing with fewer than two vertices.
  TaviShapeResult Finish(IPDoc* doc, const IPGState* gstate);

 private:
  std::vector<KVOPoint> points_;
  bool closing_ = false;
};

// The crop tool: a dragged band becomes the crop box of its page, which the tool holds until it
// is applied (Return), removed (Escape, Delete, Backspace) or a new band replaces it.
// Crops the pages first..last (0-based, within the document) to their media boxes made
// smaller by the margins (left, bottom, right, top in points) as one undo step "crop"; a page
// whose media box is not larger than its margins keeps its crop box. The number of pages
// cropped goes to cropped. 0 or the engine's error (the pages cropped before it stay).
int taviCropPagesToMargins(IPDoc* doc, int first, int last, const float margins[4], int* cropped);

class CropTracker : public TaviMouseTracker {
 public:
  // A press starts a new band; a press inside the box keeps the box until the pointer moves
  // (so that a double click on it can edit its margins).
  void Begin(int page, const KVOPoint& point) override;
  // Ends the band: a band that moved becomes the box; a click leaves no box, except a click
  // inside the box, which keeps it.
  void ButtonUp();
  bool HasBox() const { return hasBox_; }
  int GetBoxPage() const { return boxPage_; }
  const KVORect& GetBox() const { return box_; }
  // Writes the box as its page's crop box (within the media box); 0 or the engine's error.
  int Apply(IPDoc* doc);
  void Reset();

 private:
  bool hasBox_ = false;
  bool keepBox_ = false;
  int boxPage_ = -1;
  KVORect box_{};
};

// The colours chosen in the colour picker put into the drawing state that new shapes take:
// for each side (fill, line) that changed, an RGB value (0xRRGGBB) or -1 for none. The state
// keeps a fill or a line: when the result would have neither, the sides chosen as none are
// not taken (the others are) and the result is false; true otherwise. Both sides are judged
// together, so "no fill" goes with a line chosen in the same picker.
bool taviApplyPickedColours(IPGState* state, bool fillChanged, long fill, bool lineChanged, long line);
