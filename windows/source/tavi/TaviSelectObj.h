// The object tool of the view's modes 12 (select, move) and 13 (rotate) over the document's
// engine selection. Positions are page points (the page's unrotated user space) on a 0-based
// page; the view converts mouse positions and draws the band, the selection frame and its
// handles from what the tool reports. A click selects the topmost object under the point
// (Shift keeps the selection and toggles), a dragged band selects what it touches, a drag that
// starts on the selection moves it as one undo step "move", a drag of one of the eight handles
// scales it about the opposite corner or edge as the step "scale", a drag in the rotation mode
// turns it about its centre as the step "rotate". GUI-free: tests run it without a display.
#pragma once
#include <cstdint>
#include <string>

#include "global/kvoGeom.h"

struct IPDoc;
struct IPPage;
struct IPSelect;
struct IPVis;

class TaviSelectObj {
 public:
  // What the press started.
  enum Operation { kNone = 0, kBand = 1, kMove = 2, kRotate = 3, kResize = 4 };
  // Handles of the selection's box: 1 top-left, 2 top-right, 3 bottom-left, 4 bottom-right,
  // 5 left, 6 right, 7 bottom, 8 top (the middles of the edges).
  static KVOPoint HandlePoint(const KVORect& box, int handle);

  explicit TaviSelectObj(IPDoc* doc) : doc_(doc) {}

  // The handle of the selection at a page point (within 4 pixels at the zoom), 0 none.
  int HitHandle(int page, const KVOPoint& point, float zoom) const;
  // Button down at a page point; `rotate` in mode 13. zoom: device pixels per point (the hit
  // tolerance is a few pixels). Returns the operation started.
  Operation ButtonDown(int page, const KVOPoint& point, bool shift, bool rotate, float zoom);
  // The pointer moved with the button held (a point on the press's page); with Shift a
  // rotation turns in steps of 45 degrees.
  void Drag(const KVOPoint& point, bool shift = false);
  // Button up: the click, band, move or rotation takes effect. Returns the engine's result
  // (0 on success or when nothing was to be done); *changed tells whether the page changed.
  int ButtonUp(const KVOPoint& point, bool shift, bool* changed);
  // A move whose release lies on another page (releasePoint in that page's space): the
  // selection goes to that page, the grabbed point landing at the release point, as one undo
  // step "move" (copied there, deleted here). Returns like ButtonUp.
  int ButtonUpOnPage(int releasePage, const KVOPoint& releasePoint, bool* changed);
  // Moves the selection to another page, offset by d there, as one undo step "move"; the
  // copies become the selection. 0 or the engine's error (nothing changes then).
  int MoveToPage(int target, const KVOPoint& d);
  // Drops a press in progress (capture lost, mode change).
  void Cancel() { op_ = kNone; }

  Operation GetOperation() const { return op_; }
  int GetPage() const;
  int GetSelectedCount() const;
  // The union of the selected objects' boxes, page space; false without a selection.
  bool GetSelectionBBox(KVORect* out, int* page) const;
  // The band in page space while one is dragged (corners in any order).
  KVORect GetBand() const { return KVORect{press_.y, press_.x, current_.y, current_.x}; }
  // The move offset, or the rotation angle in radians (counter-clockwise), of the drag so far.
  KVOPoint GetMoveOffset() const { return KVOPoint{current_.x - press_.x, current_.y - press_.y}; }
  double GetRotation() const;
  // The status text of the rotation so far (its sense is fixed by the first non-zero angle).
  std::string GetRotationText();
  // The status text of a rotation by an angle in whole degrees (anticlockwise, any range):
  // sense -1 undetermined (set by the first non-zero angle: 1 anticlockwise up to 180, else 0).
  static std::string RotationText(int degrees, int* sense);
  // The selection's box as the handle drag so far leaves it (page space).
  KVORect GetResizedBox() const;
  KVOPoint GetRotationCentre() const { return centre_; }
  // The rotation origin set by a click in the rotation mode (rotations turn about it instead of
  // the selection's centre until the selection changes); false when none is set.
  bool GetRotationOrigin(KVOPoint* origin, int* page) const;
  void ForgetRotationOrigin() { hasOrigin_ = false; }

  // Deletes the selection as the undo step "Delete"; the deleted area goes to *area.
  int DeleteSelection(KVORect* area);
  void ClearSelection();
  // Adds an object of the page to the selection (promoted to its outermost selectable group);
  // 0 or the engine's error.
  int SelectObject(IPPage* page, IPVis* object);
  // Undoes the last step of the document's selection: the page to repaint (-1 none); geometry
  // (when given) tells whether a page's size or rotation changed back.
  int Undo(int* page, bool* geometry = nullptr);

 private:
  IPSelect* Select() const;

  IPDoc* doc_;
  Operation op_ = kNone;
  int page_ = -1;
  KVOPoint press_{}, current_{}, centre_{};
  int handle_ = 0;
  int rotationSense_ = -1;
  bool shift_ = false;
  bool hasOrigin_ = false;
  int originPage_ = -1;
  KVOPoint origin_{};
  KVORect startBox_{};
  float tolerance_ = 3;
};
