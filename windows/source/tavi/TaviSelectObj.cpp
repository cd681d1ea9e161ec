// The object tool (see TaviSelectObj.h).
#include "windows/source/tavi/TaviSelectObj.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "global/kvoError.h"
#include "global/file.h"
#include "global/kvoImageStream.h"
#include "ipd/ipclipboard.h"
#include "ipd/ipdoc.h"
#include "ipd/ipimage.h"
#include "ipd/ippage.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipselect.h"
#include "ipd/iptline.h"
#include "ipd/iptlreflow.h"
#include "ipd/ipselecttransform.h"
#include "ipd/ipvisual.h"
#include "platform/clipfolder.h"
#include "rip/rip.h"
#include "platform/ui/clipboard.h"
#include "windows/source/tavi/AppServices.h"
#include "windows/source/tavi/TaviSelectRect.h"
#include "windows/source/tavi/TaviToolView.h"
#include "windows/source/tavi/TextEditor.h"

namespace {
// A press and release closer than this (page units) is a click, not a band.
bool isClick(const KVOPoint& a, const KVOPoint& b, float tolerance) {
  // Both axes must stay under the tolerance, and a difference equal to it already counts as a
  // drag. ButtonDown sets the tolerance to 3 / zoom, so at zoom 2 a press and release up to 1.5
  // page units apart are a click.
  return std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance;
}
}  // namespace

TaviSelectObj::TaviSelectObj(IPDoc* doc) : doc_(doc) {}

// Gives back the accelerator mode that UpdateHandles switched when a selection appeared. The flag
// keeps a tool that never switched it from touching the view.
TaviSelectObj::~TaviSelectObj() {
  if (accelerators_ && view_) view_->SetAcceleratorMode(1001);
}

IPSelect* TaviSelectObj::Select() const { return doc_ ? ipDocGetSelect(doc_) : nullptr; }

// While something is selected the engine's page wins. page_, the page of the last press, is just
// the fallback for an empty selection.
int TaviSelectObj::GetPage() const { return GetSelectedCount() > 0 ? ipSelectGetPage(Select()) : page_; }

int TaviSelectObj::GetSelectedCount() const { return ipSelectGetCount(Select()); }

// Adds to the selection without clearing it first. 0 also comes back when the document, page or
// object is missing, so 0 alone does not prove that the object was selected.
int TaviSelectObj::SelectObject(IPPage* page, IPVis* object) {
  IPSelect* select = Select();
  if (!select || !page || !object) return 0;
  hasOrigin_ = false;  // a new selection turns about its own centre
  return ipSelectAdd(select, page, object, 0);
}

bool TaviSelectObj::GetSelectionBBox(KVORect* out, int* page) const {
  *out = KVORect{0, 0, 0, 0};
  if (page) *page = -1;
  int32_t count = 0;
  IPVis** objects = ipSelectGetVisArray(Select(), &count);
  if (!objects) {
    kvoClearError();
    return false;
  }
  bool any = false;
  for (int32_t i = 0; i < count; i++) {
    // The union compares left with left and top with top, so each box must have its edges in order
    // before it is added.
    KVORect box = ipRectNormalised(objects[i]->bbox);
    if (!any) *out = box;
    else ipRectAddBox(out, &box);
    any = true;
  }
  // The array belongs to the caller and is freed here; the objects it points to stay with their
  // page.
  free(objects);
  if (page) *page = ipSelectGetPage(Select());
  return any;
}

// Handles 1 to 4 are the corners and 5 to 8 the edge middles; another number falls to the top
// middle. Page y grows upwards. For a box 0..100 across and 0..50 up, handle 3 is (0, 0), 6 is
// (100, 25) and 8 is (50, 50).
KVOPoint TaviSelectObj::HandlePoint(const KVORect& b, int handle) {
  float mx = (b.left + b.right) / 2, my = (b.bottom + b.top) / 2;
  switch (handle) {
    case 1: return {b.left, b.top};
    case 2: return {b.right, b.top};
    case 3: return {b.left, b.bottom};
    case 4: return {b.right, b.bottom};
    case 5: return {b.left, my};
    case 6: return {b.right, my};
    case 7: return {mx, b.bottom};
    default: return {mx, b.top};
  }
}

// The reach is 4 / zoom page units, so a handle is equally easy to hit at each zoom: 2 units at
// zoom 2. Corners are tried before edges, so on a box so small that the handles overlap the corner
// wins. 0 means no handle, or a selection on another page.
int TaviSelectObj::HitHandle(int page, const KVOPoint& point, float zoom) const {
  KVORect box;
  int selectionPage = -1;
  if (!GetSelectionBBox(&box, &selectionPage) || selectionPage != page) return 0;
  float tolerance = zoom > 0 ? 4 / zoom : 4;
  for (int h = 1; h <= 8; h++) {
    KVOPoint p = HandlePoint(box, h);
    if (std::fabs(p.x - point.x) <= tolerance && std::fabs(p.y - point.y) <= tolerance) return h;
  }
  return 0;
}

// Works from the box at the press and the whole distance since then, not from the last step, so
// rounding does not build up during a drag. With edges at 10 and 50, dragging handle 1 right by 60
// would put the left edge at 70; the limit holds it at 49, one unit short of the right edge.
KVORect TaviSelectObj::GetResizedBox() const {
  KVORect b = startBox_;
  float dx = current_.x - press_.x, dy = current_.y - press_.y;
  // The handle's edges follow the pointer; an edge may not cross the opposite one.
  if (handle_ == 1 || handle_ == 3 || handle_ == 5) b.left = std::min(b.left + dx, b.right - 1);
  if (handle_ == 2 || handle_ == 4 || handle_ == 6) b.right = std::max(b.right + dx, b.left + 1);
  if (handle_ == 1 || handle_ == 2 || handle_ == 8) b.top = std::max(b.top + dy, b.bottom + 1);
  if (handle_ == 3 || handle_ == 4 || handle_ == 7) b.bottom = std::min(b.bottom + dy, b.top - 1);
  return b;
}

// Starts a page-space gesture and returns its kind. The order of the tests at the end sets the
// priority: select-only modes, then a handle, then rotation, then a move, and a band when none
// applies. Drag records the pointer afterwards and ButtonUp carries the gesture out.
TaviSelectObj::Operation TaviSelectObj::ButtonDown(int page, const KVOPoint& point, bool shift, bool rotate,
                                                   float zoom) {
  press_ = current_ = point;
  page_ = page;
  tolerance_ = zoom > 0 ? 3 / zoom : 3;
  KVORect box;
  int selectionPage = -1;
  bool onSelection = false;
  if (GetSelectionBBox(&box, &selectionPage) && selectionPage == page) {
    onSelection = point.x >= box.left - tolerance_ && point.x <= box.right + tolerance_ &&
                  point.y >= box.bottom - tolerance_ && point.y <= box.top + tolerance_;
    // A rotation origin the user placed holds just for the page it was placed on, since its
    // coordinates mean nothing on another page. Otherwise the selection turns about the middle of
    // its box.
    centre_ = hasOrigin_ && originPage_ == page ? origin_ : KVOPoint{(box.left + box.right) / 2, (box.bottom + box.top) / 2};
  }
  // Numbering fields and marking exports only select: no handle or move starts then.
  const bool selectOnly = tabOrderMode_ || (!rotate && MarkingExports());
  // Shift means adding to or taking from the selection, so a handle under the pointer is ignored
  // while it is held and the press becomes a band.
  handle_ = rotate || shift || selectOnly ? 0 : HitHandle(page, point, zoom);
  // -1 means that no direction has been chosen yet; RotationText sets it at the first whole degree
  // of the turn.
  rotationSense_ = -1;
  shift_ = false;
  startBox_ = box;
  // In the rotation mode every press on the selection's page turns it (a click places the
  // rotation origin).
  if (selectOnly) op_ = kBand;
  else if (handle_) op_ = kResize;
  else if (rotate && selectionPage == page && GetSelectedCount() > 0) op_ = kRotate;
  else if (onSelection && !shift) op_ = kMove;
  else op_ = kBand;
  return op_;
}

// Just records the pointer. The resized box, angle and band are worked out from press_ and
// current_ when asked for, so the document stays unchanged until ButtonUp.
void TaviSelectObj::Drag(const KVOPoint& point, bool shift) {
  if (op_ == kNone) return;
  current_ = point;
  shift_ = shift;
}

// On false both outputs are left as they were, so callers must not read them.
bool TaviSelectObj::GetRotationOrigin(KVOPoint* origin, int* page) const {
  if (!hasOrigin_) return false;
  *origin = origin_;
  *page = originPage_;
  return true;
}

// The angle in radians from the press to the pointer as seen from centre_, positive
// anti-clockwise. The difference is not folded: from 170 to -170 degrees it is -340, which is the
// same turn as 20. With Shift it snaps to steps of 45 degrees, so 50 becomes 45.
double TaviSelectObj::GetRotation() const {
  double a = std::atan2(press_.y - centre_.y, press_.x - centre_.x);
  double b = std::atan2(current_.y - centre_.y, current_.x - centre_.x);
  double angle = b - a;
  if (shift_) angle = std::round(angle / (M_PI / 4)) * (M_PI / 4);
  return angle;
}

// Folds the angle into 0..359 and words it in the direction chosen at the first non-zero value, so
// the text does not flip when the turn passes half a circle. From -1, an angle of -30 folds to
// 330, which sets the sense to 0 and reads 30 clockwise; going on to -200 folds to 160 and reads
// 200 clockwise.
std::string TaviSelectObj::RotationText(int degrees, int* sense) {
  int a = degrees % 360;
  if (a < 0) a += 360;
  if (a != 0 && *sense < 0) *sense = a <= 180 ? 1 : 0;
  char text[64];
  if (*sense == 1) snprintf(text, sizeof text, "rotation = %d degrees anti-clockwise", a);
  else if (*sense == 0) snprintf(text, sizeof text, "rotation = %d degrees clockwise", a == 0 ? 0 : 360 - a);
  else snprintf(text, sizeof text, "rotation = %d degrees", a);
  return text;
}

// Rounds to whole degrees, so a turn under half a degree reads 0 and leaves the direction open.
// The direction is kept in rotationSense_ until the next press resets it.
std::string TaviSelectObj::GetRotationText() {
  return RotationText(static_cast<int>(std::lround(GetRotation() * 180.0 / M_PI)), &rotationSense_);
}

int TaviSelectObj::ButtonUp(const KVOPoint& point, bool shift, bool* changed) {
  *changed = false;
  // The gesture is ended before anything else, so each return below leaves the tool idle and a
  // second release does nothing.
  Operation op = op_;
  op_ = kNone;
  if (op == kNone) return 0;
  current_ = point;
  shift_ = shift;
  IPSelect* select = Select();
  if (!select) return 0;
  kvoClearError();
  switch (op) {
    case kBand: {
      // In tab-order mode a click numbers the field under it instead of selecting.
      if (tabOrderMode_) {
        (void)TabOrderClick(press_);
        return 0;
      }
      const bool click = isClick(press_, current_, tolerance_);
      // A band may be dragged in any direction, so its corners are put in order before it is used
      // as a rectangle.
      KVORect band = ipRectNormalised(GetBand());
      const bool marking = MarkingExports();
      // Marking with Ctrl and Shift held: the band becomes a text box marked for export.
      if (marking && !click && editor_ && view_ && view_->IsMarkingTextBlocks()) {
        ipSelectClear(select);
        if (editor_->RebuildMarkedTextBox(band) != 1 && !editor_->GetLastProblem().empty())
          view_->ShowMessage(editor_->GetLastProblem());
        return 0;
      }
      // Marking: the objects the press adds or removes flip their export marks (with Shift
      // the kept selection is flipped before and after, so it keeps its marks).
      if (marking && shift) ToggleExportMarks();
      if (!shift) ipSelectClear(select);
      hasOrigin_ = false;  // a new selection turns about its own centre
      // A click picks at the press point, not at the release point, which may lie a little away
      // from it.
      int rc = click ? ipSelectAtPoint(select, page_, &press_, nullptr, tolerance_) : ipSelectRect(select, page_, &band);
      // Without Shift the old selection was cleared above, so just the objects picked by this
      // press flip here. With Shift, an object taken out was flipped by the first call alone and
      // an added one by this call alone.
      if (marking) ToggleExportMarks();
      // In naming mode the images just selected are named (which deselects them).
      if (namingImages_ && rc == 0 && GetSelectedCount() > 0) (void)NameImagesInSelection(namePrefix_, fitMode_);
      return rc;
    }
    case kMove: {
      KVOPoint d = GetMoveOffset();
      // A press on the selection that did not move ends here, so it records no move and leaves
      // changed false.
      if (std::fabs(d.x) < 0.0005f && std::fabs(d.y) < 0.0005f) return 0;
      int rc = ipSelectMove(select, d.x, d.y, ipSelectGetPage(select));
      *changed = rc == 0;
      return rc;
    }
    case kResize: {
      KVORect to = GetResizedBox();
      const KVORect& from = startBox_;
      float w = from.right - from.left, h = from.top - from.bottom;
      // A selection without width or height has no scale factor, since the division below would be
      // by zero.
      if (w <= 0 || h <= 0) return 0;
      double sx = (to.right - to.left) / w, sy = (to.top - to.bottom) / h;
      if (std::fabs(sx - 1) < 1e-4 && std::fabs(sy - 1) < 1e-4) return 0;
      // The fixed point: the corner or edge opposite the handle.
      KVOPoint anchor{to.left == from.left ? from.left : from.right, to.bottom == from.bottom ? from.bottom : from.top};
      // The anchor was found by comparing floats for equality. That works because GetResizedBox
      // copies startBox_ and leaves the edges that the handle does not own untouched. For a box
      // 0..100 by 0..50 whose right edge is dragged by 50, sx is 1.5, sy is 1 and the anchor is
      // (0, 0).
      int rc = ipSelectScale(select, &anchor, sx, sy, &anchor, ipSelectGetPage(select), 1);
      *changed = rc == 0;
      return rc;
    }
    case kRotate: {
      if (isClick(press_, current_, tolerance_)) {
        // A click places the rotation origin.
        origin_ = press_;
        // The page is kept with the origin so that the next ButtonDown can tell whether the point
        // applies to it.
        originPage_ = page_;
        hasOrigin_ = true;
        return 0;
      }
      double angle = GetRotation();
      if (std::fabs(angle) < 1e-4) return 0;
      int rc = ipSelectRotate(select, &centre_, angle, ipSelectGetPage(select));
      *changed = rc == 0;
      return rc;
    }
    default: return 0;
  }
}

// Only a move can end on another page; other gestures, and a move within its page, finish in
// ButtonUp. Each point is in its own page's coordinates, and their difference is the shift to
// apply. Pressed at (100, 700) and released at (100, 200) on the next page, the copies are moved
// by (0, -500) from where the objects stood.
int TaviSelectObj::ButtonUpOnPage(int releasePage, const KVOPoint& releasePoint, bool* changed) {
  *changed = false;
  if (op_ != kMove || releasePage == page_) return ButtonUp(releasePoint, false, changed);
  op_ = kNone;
  int rc = MoveToPage(releasePage, KVOPoint{releasePoint.x - press_.x, releasePoint.y - press_.y});
  *changed = rc == 0;
  return rc;
}

// Moves the selection to another page as one undo step: the objects are copied to the end of the
// target's list, the originals deleted, the copies selected and then shifted by d. If a step fails
// after recording began, the step is undone and the first error returned. 0 also means that there
// was nothing to do.
int TaviSelectObj::MoveToPage(int target, const KVOPoint& d) {
  IPSelect* select = Select();
  int source = ipSelectGetPage(select);
  if (!select || source < 0 || target < 0 || target == source) return 0;
  IPPage* from = nullptr;
  IPVis** objects = nullptr;
  int32_t count = 0;
  if (int rc = ipSelectObjectsOnPage(select, source, &from, &objects, &count)) return rc;
  if (!objects) return 0;
  IPPage* to = ipDocGetPage(doc_, target);
  int rc = 0;
  if (to) ipPageGetFirstVisObject(to, &rc);  // the target's display list is read first
  else rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NO_SUCH_OBJECT;
  // Copies in the target page's arena, appended to its top-level list.
  int32_t index = 0;
  IPVis* chain = rc ? nullptr : ipVisCopySelection(to, nullptr, objects, nullptr, &index, count);
  free(objects);
  if (!chain) {
    if (to) ipPageRelease(to);
    return rc ? rc : (kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY);
  }
  // Nothing is linked into the target page before this point, so the earlier returns need no
  // roll-back. The paste, delete and move below then fall into one step, which ipSelectUndoEnd
  // closes.
  if ((rc = ipSelectUndoBegin(select, "move"))) {
    ipPageRelease(to);
    return rc;
  }
  // The last object before the copies go in, or null on an empty page. The undo record uses it to
  // mark where the pasted objects begin.
  IPVis* after = to->first;
  while (after && after->next) after = after->next;
  std::vector<IPVis*> copies;
  for (IPVis *v = chain, *prev = after; v; prev = v) {
    // The link to the next copy is saved and cut before v goes into the page's list. Because prev
    // moves along, the order is kept: a page holding A and B that receives C and D ends as A, B,
    // C, D.
    IPVis* next = v->next;
    v->next = nullptr;
    ipVisInsertAfter(to, prev, v);
    copies.push_back(v);
    v = next;
  }
  rc = ipSelectUndoSavePaste(select, target, after, nullptr, nullptr);
  // The delete works on the selection, which still holds the originals here. It must therefore
  // come before the selection is cleared and filled with the copies, which the move below then
  // shifts.
  if (!rc) rc = ipSelectDelete(select, source, "move", nullptr);
  if (!rc) {
    ipSelectClear(select);
    for (IPVis* v : copies)
      if (!rc) rc = ipSelectAdd(select, to, v, 1);
  }
  if (!rc && (d.x != 0 || d.y != 0)) rc = ipSelectMove(select, d.x, d.y, target);
  // The step is closed on failure too, since the roll-back below undoes it as a finished step.
  ipSelectUndoEnd(select);
  if (rc) {
    // What was recorded so far is taken back, so the pages are as before.
    int code = rc;
    ipUndoInfoFree(ipSelectUndo(select));
    kvoClearError();
    rc = code;
  } else {
    ipPageSetModified(to);
    ipDocSetModified(doc_);
  }
  // ipDocGetPage handed out a reference to the page, and each exit after it that has a page gives
  // it back.
  ipPageRelease(to);
  hasOrigin_ = false;
  return rc;
}

// An empty selection also returns 0, and area is then left unset.
int TaviSelectObj::DeleteSelection(KVORect* area) {
  IPSelect* select = Select();
  if (ipSelectGetCount(select) <= 0) return 0;
  hasOrigin_ = false;
  return ipSelectDelete(select, ipSelectGetPage(select), "Delete", area);
}

// Also abandons a gesture in progress: a later ButtonUp finds kNone and returns 0.
void TaviSelectObj::ClearSelection() {
  op_ = kNone;
  hasOrigin_ = false;
  ipSelectClear(Select());
}

// Takes back the last recorded step. A page of -1 with result 0 means that there was nothing to
// undo. The selection is dropped first, because the undo can remove or replace the objects it
// holds.
int TaviSelectObj::Undo(int* page, bool* geometry, void** annotRecord) {
  *page = -1;
  if (geometry) *geometry = false;
  if (annotRecord) *annotRecord = nullptr;
  IPSelect* select = Select();
  if (!select || ipSelectUndoCount(select) <= 0) return 0;
  ipSelectClear(select);
  hasOrigin_ = false;
  IPUndoInfo* info = ipSelectUndo(select);
  if (!info) {
    int rc = kvoErrorCode();
    return rc;
  }
  *page = info->page;
  if (geometry) *geometry = info->pageGeometry != 0;
  if (annotRecord && info->annotType == IP_UNDO_ANNOT) *annotRecord = info->annotObject;
  // A text step: its chain laid out again from the line of the caret the undo gives (mode 1:
  // the paragraph realigned in place), as part of the undo.
  if (tline* at = info->caret.tline; at && info->reflow) {
    int32_t index = 0;
    // The saved first character is looked up along the chain, because after the undo it may stand
    // in another line than the saved one. If it is not found, the saved line itself is used.
    if (tline* found = info->caret.first ? ipTLFindChar(at, info->caret.first, &index) : nullptr) at = found;
    // Marks the layout as part of the reversal. The flag must be cleared again right after it,
    // whatever the layout returned, or later edits would be taken for undo work too.
    ipSelectUndoReversing(select, 1);
    int rc = info->reflowMode == 1 ? (ipTLRealignPara(ipTLGetParaStart(at), at, 0), 0) : ipTLReflow(ipTLGetFirst(at), nullptr);
    ipSelectUndoReversing(select, 0);
    // The step has already been taken back, so a failed layout is not reported as a failed undo.
    if (rc) kvoClearError();
  }
  ipUndoInfoFree(info);
  return 0;
}

// ---- driven by a view ----

namespace {
constexpr float kMoved = 0.0005f;  // page units below which a drag moved nothing

bool near(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }

// The point a resize keeps (quads before and after, page space): the first corner that stayed
// (1, 2, 0, 3), else the middle of the first edge that stayed (top, bottom, left, right), else
// the release point.
KVOPoint fixedPoint(const KVOQuad& a, const KVOQuad& b, const KVOPoint& release) {
  // Corners run bottom left, top left, top right, bottom right. When the bottom right corner of a
  // quad 0..100 by 0..50 is dragged, corner 1 stays and (0, 50) is the fixed point. An edge middle
  // is used when no corner stayed: if the top keeps y 50 while its ends go from 0 and 100 to 10
  // and 120, the point is (50, 50).
  for (int i : {1, 2, 0, 3})
    if (near(a.p[i].x, b.p[i].x, 0.001f) && near(a.p[i].y, b.p[i].y, 0.01f)) return a.p[i];
  auto middle = [](const KVOPoint& p, const KVOPoint& q) {
    return KVOPoint{std::fabs(p.x - q.x) < 0.0005f ? p.x : (p.x + q.x) / 2,
                    std::fabs(p.y - q.y) < 0.0005f ? p.y : (p.y + q.y) / 2};
  };
  if (near(a.p[1].y, b.p[1].y, 0.001f) && near(a.p[2].y, b.p[2].y, 0.01f)) return middle(a.p[1], a.p[2]);
  if (near(a.p[0].y, b.p[0].y, 0.001f) && near(a.p[3].y, b.p[3].y, 0.01f)) return middle(a.p[0], a.p[3]);
  if (near(a.p[1].x, b.p[1].x, 0.001f) && near(a.p[0].x, b.p[0].x, 0.01f)) return middle(a.p[1], a.p[0]);
  if (near(a.p[2].x, b.p[2].x, 0.001f) && near(a.p[3].x, b.p[3].x, 0.01f)) return middle(a.p[2], a.p[3]);
  return release;
}

// One corner that moved by kMoved or more on either axis makes the quads differ.
bool sameQuad(const KVOQuad& a, const KVOQuad& b) {
  for (int i = 0; i < 4; i++)
    if (std::fabs(a.p[i].x - b.p[i].x) >= kMoved || std::fabs(a.p[i].y - b.p[i].y) >= kMoved) return false;
  return true;
}
}  // namespace

// The lock-left restriction is cached here. If the view's restrictions change later,
// RefreshLockLeft has to be called for IsLockLeft to see it.
void TaviSelectObj::SetView(TaviToolView* view) {
  view_ = view;
  RefreshLockLeft();
}

// Gives (0, 0) when there is no view or the conversion fails, which looks like a real page corner.
// Callers therefore settle the page before they convert.
KVOPoint TaviSelectObj::ToPage(int page, const KVOPoint& client) const {
  KVOPoint p{};
  if (view_ && !view_->ClientToPage(page, client, &p)) p = KVOPoint{};
  return p;
}

void TaviSelectObj::RefreshLockLeft() { lockLeft_ = view_ && view_->HasRestriction("LockLeft"); }

int TaviSelectObj::IsLockLeft() const { return lockLeft_ && !ipSelectIsLockExempt(Select()) ? 1 : 0; }

int TaviSelectObj::PreserveProportions() const {
  return view_ && view_->HasRestriction("PreserveAspectRatio") ? 1 : 0;
}

// Rebuilds the frame from the engine's selection, so it has to be called after each change to the
// selection or to its objects. An empty selection removes the frame and restores the accelerators;
// otherwise the frame is set up afresh, keeping the rotation origin and a nudge in progress.
void TaviSelectObj::UpdateHandles() {
  if (!view_ || !doc_) return;
  // A running drag owns the frame, and rebuilding it now would throw away the position dragged to
  // so far.
  if (handles_ && handles_->GetDragKind() != TarvoSelectRect::kNoDrag) return;
  KVOQuad preNudge{};
  KVOPoint origin{};
  bool hasOrigin = false;
  if (handles_) {
    // KeyUp measures the nudge from this quad, so it is carried over while an arrow key is held.
    if (nudgeDirection_) preNudge = handles_->GetPreNudgeQuad();
    hasOrigin = handles_->GetOrigin(&origin);
    handles_->Hide();
  }
  IPSelect* select = Select();
  int page = GetSelectedCount() > 0 ? ipSelectGetPage(select) : -1;
  KVORect box;
  if (page < 0 || !GetSelectionBBox(&box, nullptr)) {
    handles_.reset();
    selectionActive_ = false;
    if (accelerators_) view_->SetAcceleratorMode(1001);
    accelerators_ = false;
    return;
  }
  selectionActive_ = true;
  // The flag makes the switch happen once per selection rather than at each redraw.
  if (!accelerators_) {
    view_->SetAcceleratorMode(1003);
    accelerators_ = true;
  }
  int set = TarvoSelectRect::kBox;
  KVOQuad quad{};
  KVOPoint start, end;
  // A single line gets its two ends instead of a box. Corners 0 and 1 both hold the start, 2 and 3
  // the end, which is why ButtonUp reads corners 0 and 2 as the new ends.
  if (GetSelectedCount() == 1 && ipSelectGetLineEnds(select, &start, &end)) {
    set = TarvoSelectRect::kLine;
    quad = KVOQuad{{start, start, end, end}};
  } else {
    quad = taviScreenQuad(view_, page, box);
  }
  if (!handles_) handles_ = std::make_unique<CTaviSelectRect>();
  handles_->Init(view_, doc_, quad, hasOrigin ? &origin : nullptr, nudgeDirection_ ? &preNudge : nullptr, IsLockLeft(),
                 set, page, KVORect{});
  handles_->SetGuideFlags(ipSelectGetGuideFlags(select));
  handles_->Draw(false);
}

// Removes the frame and restores the accelerators but leaves the selection alone; ClearAll does
// both.
void TaviSelectObj::EndHandles() {
  if (handles_) handles_->Hide();
  handles_.reset();
  if (accelerators_ && view_) view_->SetAcceleratorMode(1001);
  accelerators_ = false;
}

void TaviSelectObj::ClearAll() {
  Clear();
  EndHandles();
}

void TaviSelectObj::Clear() {
  ClearSelection();
  selectionActive_ = false;
}

void TaviSelectObj::Deselect() {
  UpdateHandles();
  ClearAll();
}

int TaviSelectObj::SelectAll() {
  if (!view_) return 0;
  int page = view_->GetCurrentPage();
  IPSelect* select = Select();
  if (!select || page < 0) return 0;
  if (int rc = view_->AnalysePage(page)) {
    view_->ShowMessage("Error during 'select all'");
    return rc;
  }
  // Cleared only after the page has been analysed, so a failure above keeps the old selection.
  ipSelectClear(select);
  int rc = ipSelectAll(select, page);
  selectionActive_ = GetSelectedCount() > 0;
  UpdateHandles();
  return rc;
}

// Replaces the selection with the object found beneath the first selected one at the last press
// point, anchor_. When there is none the selection stays as it is.
int TaviSelectObj::SelectBelow() {
  IPSelect* select = Select();
  int page = GetPage();
  IPVis* first = ipSelectGetFirst(select);
  IPPage* p = page >= 0 ? ipDocGetLoadedPage(doc_, page) : nullptr;
  if (!first || !p) return 0;
  IPVis* below = ipSelectNextUnderPoint(p, first, &anchor_);
  if (!below) return 0;
  ipSelectClear(select);
  int rc = ipSelectAdd(select, p, below, 0);
  UpdateHandles();
  return rc;
}

bool TaviSelectObj::GetSelectionRect(KVORect* out, int* page) const {
  *out = KVORect{};
  KVORect box;
  int p = -1;
  if (!GetSelectionBBox(&box, &p)) return false;
  // Grown by 8 units on each side in page space, so 100..200 becomes 92..208. The page's rotation
  // is applied afterwards and can swap edges, hence the normalising at the end.
  box.left -= 8, box.bottom -= 8, box.right += 8, box.top += 8;
  QuadSpace qs{};
  ipDocGetPageQuadSpace(doc_, p, &qs);
  kvoRectRotate(&qs, &box);
  *out = ipRectNormalised(box);
  if (page) *page = p;
  return true;
}

// Handles a press given in client points. A press on a handle or on the selection starts a drag of
// the frame, marked by handleOp_; another press starts a band, which goes through the page-space
// gesture in op_. Move and ButtonUp follow the same split.
void TaviSelectObj::ButtonDown(int keyFlags, const KVOPoint& client) {
  if (!view_) return;
  handleOp_ = false;
  const bool shift = (keyFlags & 4) != 0;
  int page = view_->PageAtPoint(client);
  if (page < 0) return;
  KVOPoint pt = ToPage(page, client);
  anchor_ = pt;
  pressClient_ = client;
  if (view_->AnalysePage(page)) {
    view_->ShowMessage("Error starting edit");
    kvoClearError();
    return;
  }
  int count = GetSelectedCount();
  if (handles_ && count > 0) {
    bool onHandle = handles_->HandleAt(client) != 0;
    // The reach is 3 / zoom page units. The zoom is held at 0.01 or more, so a zero zoom cannot
    // cause a division by zero.
    bool onSelection = ipSelectGetPage(Select()) == page &&
                       ipSelectHitsSelection(Select(), page, &pt, 3 / std::max(view_->GetZoom(), 0.01f));
    // A press away from the selection drops it and goes on to start a band. With Shift the
    // selection is kept, so that the band can add to it.
    if (!shift && !onHandle && !onSelection) {
      ClearAll();
    } else if (handles_->StartAtSelection(client, pt, count)) {
      if (shift && handles_->GetDragKind() == TarvoSelectRect::kMove) {
        handles_->EndMove();  // Shift on the selection starts a band that adds to it
      } else {
        lastMouse_ = client;
        // ButtonUp compares the dragged quad with this one to tell whether anything changed and by
        // how much to scale.
        pressQuad_ = handles_->GetQuad();
        // A handle press refused by lock-left starts nothing.
        handleOp_ = handles_->GetDragKind() != TarvoSelectRect::kNoDrag;
        page_ = page;
        return;
      }
    }
  }
  // A band (a click is a band that did not move).
  press_ = current_ = pt;
  page_ = page;
  tolerance_ = 3 / std::max(view_->GetZoom(), 0.01f);
  op_ = kBand;
  view_->StartAutoScroll();
}

void TaviSelectObj::Move(int keyFlags, const KVOPoint& client) {
  if (!view_) return;
  if (handleOp_ && handles_) {
    // Mouse messages can repeat without the pointer having moved; those need no redraw.
    if (client.x == lastMouse_.x && client.y == lastMouse_.y) return;
    if (handles_->GetDragKind() == TarvoSelectRect::kMove) handles_->MoveTo(client);
    else if (handles_->GetDragKind() == TarvoSelectRect::kResize)
      handles_->ResizeTo(client, (keyFlags & 4) != 0 || PreserveProportions());
    lastMouse_ = client;
    return;
  }
  // The point is converted for the page of the press even when the pointer is over another one, so
  // both corners of the band share one space.
  if (op_ == kBand) Drag(ToPage(page_, client), false);
}

// Ends the gesture begun by ButtonDown. Until now a drag changed just the frame; here the
// difference is applied to the objects by one engine call, or by MoveToPage. A band is passed on
// to the page-space ButtonUp, which selects.
int TaviSelectObj::ButtonUp(int keyFlags, const KVOPoint& client) {
  if (!view_) return 0;
  const bool shift = (keyFlags & 4) != 0;
  int rc = 0;
  if (handleOp_ && handles_) {
    // Must come before handleOp_ is cleared, because Move passes the point to the frame only while
    // it is set.
    Move(keyFlags, client);  // the release point ends the drag
    handleOp_ = false;
    IPSelect* select = Select();
    int page = ipSelectGetPage(select);
    int kind = handles_->GetDragKind();
    if (kind == TarvoSelectRect::kMove) {
      handles_->EndMove();
      int releasePage = view_->PageAtPoint(client);
      KVOPoint from = ToPage(page, pressClient_);
      // A release outside the pages gives -1 and counts as a move within the selection's own page.
      if (releasePage >= 0 && releasePage != page) {
        // Moved to another page in the engine: the user's clipboard is left alone.
        KVOPoint to = ToPage(releasePage, client);
        rc = MoveToPage(releasePage, KVOPoint{to.x - from.x, to.y - from.y});
      } else {
        KVOPoint to = ToPage(page, client);
        float dx = to.x - from.x, dy = to.y - from.y;
        if (std::fabs(dx) >= kMoved || std::fabs(dy) >= kMoved) rc = ipSelectMove(select, dx, dy, page);
      }
    } else if (kind == TarvoSelectRect::kResize) {
      // The dragged shape is read before EndResize finishes the drag.
      KVOQuad after = handles_->GetQuad();
      handles_->EndResize(false);
      if (!sameQuad(pressQuad_, after)) {
        KVOPoint start, end;
        // The exact comparison holds when the frame was built from these same line ends by
        // UpdateHandles. The line is then set by its ends, since a level or upright line has no
        // height or width to scale.
        if (GetSelectedCount() == 1 && ipSelectGetLineEnds(select, &start, &end) &&
            pressQuad_.p[0].x == start.x && pressQuad_.p[0].y == start.y) {
          rc = ipSelectRepositionLine(select, &start, &end, &after.p[0], &after.p[2], page);
        } else {
          KVORect a, b;
          kvoQuadBBox(&a, &pressQuad_);
          kvoQuadBBox(&b, &after);
          float w = std::fabs(a.right - a.left), h = std::fabs(a.top - a.bottom);
          // A side of no length keeps the factor 1, and absolute values keep the factors from
          // going negative. A width going from 100 to 150 gives 1.5.
          double sx = w > 0 ? std::fabs(b.right - b.left) / w : 1, sy = h > 0 ? std::fabs(b.top - b.bottom) / h : 1;
          KVOPoint anchor = fixedPoint(pressQuad_, after, ToPage(page, client));
          rc = ipSelectScale(select, &anchor, sx, sy, &anchor, page, 1);
        }
      }
    }
    // Done after a failure as well, so the frame returns to where the objects really are.
    UpdateHandles();
    return rc;
  }
  if (op_ != kBand) return 0;
  view_->StopAutoScroll();
  Move(keyFlags, client);
  bool changed = false;
  KVOPoint pt = ToPage(page_, client);
  rc = TaviSelectObj::ButtonUp(pt, shift, &changed);
  selectionActive_ = GetSelectedCount() > 0;
  UpdateHandles();
  return rc;
}

// 1 tells the caller that there is text under the point, and the object selection has then been
// dropped. On 0 the selection is untouched.
int TaviSelectObj::DoubleClick(const KVOPoint& client) {
  if (!view_) return 0;
  int page = view_->PageAtPoint(client);
  IPPage* p = page >= 0 ? ipDocGetLoadedPage(doc_, page) : nullptr;
  if (!p) return 0;
  KVOPoint pt = ToPage(page, client);
  if (!ipPageHasTextAtPoint(p, &pt)) return 0;
  ClearAll();
  return 1;
}

// Arrow keys move just the frame; the objects follow in one move when KeyUp sees the key released.
// A key held for five repeats thus gives one move of 5 units, or of 50 with Shift.
void TaviSelectObj::KeyDown(int key) {
  if (key == kShift) {
    shiftDown_ = 1;
    return;
  }
  if (key == kDelete || key == kBack) {
    if (handles_) handles_->Hide();
    KVORect area;
    if (DeleteSelection(&area) == 0) ClearAll();
    return;
  }
  int dir = key == kLeft ? 1 : key == kRight ? 2 : key == kUp ? 3 : key == kDown ? 4 : 0;
  if (!dir || !handles_) return;
  if ((dir == 1 || dir == 2) && IsLockLeft()) return;
  // While one arrow is held the others are ignored, since KeyUp ends the nudge only for the key
  // that began it.
  if (nudgeDirection_ && nudgeDirection_ != dir) return;
  // The first press saves the starting shape. Repeats of the same key skip this, so the distance
  // keeps adding up from there.
  if (!nudgeDirection_) {
    handles_->SavePreNudge();
    nudgeDirection_ = dir;
  }
  float step = shiftDown_ ? 10.0f : 1.0f;
  static const float dx[5] = {0, -1, 1, 0, 0}, dy[5] = {0, 0, 0, 1, -1};
  handles_->MoveBy(dx[dir] * step, dy[dir] * step);
}

int TaviSelectObj::KeyUp(int key) {
  if (key == kShift) {
    shiftDown_ = 0;
    return 0;
  }
  int dir = key == kLeft ? 1 : key == kRight ? 2 : key == kUp ? 3 : key == kDown ? 4 : 0;
  if (!dir || dir != nudgeDirection_ || !handles_) return 0;
  // Cleared before UpdateHandles runs, so the rebuilt frame does not carry the old starting shape
  // along.
  nudgeDirection_ = 0;
  // One corner is enough to measure the nudge, because MoveBy shifts the whole frame.
  KVOPoint a = handles_->GetPreNudgeQuad().p[0], b = handles_->GetQuad().p[0];
  int rc = 0;
  if (std::fabs(b.x - a.x) >= kMoved || std::fabs(b.y - a.y) >= kMoved)
    rc = ipSelectMove(Select(), b.x - a.x, b.y - a.y, ipSelectGetPage(Select()));
  UpdateHandles();
  return rc;
}

// Moves the drag on while the view scrolls, as if the pointer stood on the visible edge: 0 left, 1
// right, 2 top, 3 bottom. The other coordinate stays where the mouse last was. Shift comes from
// shiftDown_, since no key flags are passed in here.
void TaviSelectObj::AutoScroll(int edge) {
  if (!view_ || !handleOp_ || !handles_) return;
  KVORect vis = view_->VisibleClientRect();
  KVOPoint p = lastMouse_;
  if (edge == 0) p.x = vis.left;
  else if (edge == 1) p.x = vis.right;
  else if (edge == 2) p.y = vis.top;
  else if (edge == 3) p.y = vis.bottom;
  Move(shiftDown_ ? 4 : 0, p);
}

int TaviSelectObj::HitCode(const KVOPoint& client) {
  if (!handles_) return 0;
  if ((IsLockLeft() && GetSelectedCount() > 1) || handles_->RefusesTextResize() || (view_ && view_->InObjectSubMode()))
    return 0;
  // During a resize the active handle is reported without testing the point, so the result holds
  // steady when the pointer runs ahead of the handle.
  int h = handles_->GetDragKind() == TarvoSelectRect::kResize ? handles_->GetActiveHandle()
                                                               : handles_->HitTest(client, true);
  if (h == 0) return 0;
  if (h >= 1 && h <= 4) return handles_->CursorCode(h);
  return h;
}

// Runs the page-space ButtonDown in its rotation mode and lets the frame follow if that chose a
// rotation. A press on another page than the selection's starts a band instead, which
// RotateButtonUp finishes.
void TaviSelectObj::RotateButtonDown(int keyFlags, const KVOPoint& client) {
  (void)keyFlags;
  if (!view_) return;
  int page = view_->PageAtPoint(client);
  if (page < 0) return;
  KVOPoint pt = ToPage(page, client);
  anchor_ = pt;
  if (view_->AnalysePage(page)) {
    view_->ShowMessage("Error starting edit");
    kvoClearError();
    return;
  }
  TaviSelectObj::ButtonDown(page, pt, false, true, view_->GetZoom());
  if (handles_ && op_ == kRotate) {
    if (hasOrigin_) handles_->SetOrigin(origin_);
    handles_->BeginRotate(client);
  }
}

void TaviSelectObj::RotateMove(int keyFlags, const KVOPoint& client) {
  if (!view_ || op_ != kRotate) return;
  // The gesture and the frame are fed separately: Drag keeps the angle that will be applied,
  // RotateTo shows it. Both get Shift so that they snap alike.
  Drag(ToPage(page_, client), (keyFlags & 4) != 0);
  if (handles_ && handles_->GetDragKind() == TarvoSelectRect::kRotate) handles_->RotateTo(client, (keyFlags & 4) != 0);
}

int TaviSelectObj::RotateButtonUp(int keyFlags, const KVOPoint& client) {
  if (!view_) return 0;
  bool changed = false;
  // Turns the objects, or places the origin when the press was a click. The frame's rotation is
  // ended whatever the result.
  int rc = TaviSelectObj::ButtonUp(ToPage(page_, client), (keyFlags & 4) != 0, &changed);
  if (handles_) handles_->EndRotate();
  UpdateHandles();
  return rc;
}

// ---- the object clipboard ----

std::string TaviSelectObj::ClipboardFile(bool* own) {
  *own = false;
  std::string file;
  if (!clipboard_) return file;
  *own = clipboardIsOwn(clipboard_);
  // A name that does not pass the check gives an empty string, the same as no file at all, so
  // Paste goes on to look for a picture.
  if (!clipboard_->Get(TAVI_CLIPBOARD_FILE_FORMAT, &file) || !appClipboardFileUsable(file.data(), file.size()))
    return std::string();
  // The clipboard data may carry a terminating zero and bytes after it; the path ends at the first
  // zero.
  size_t end = file.find('\0');
  return end == std::string::npos ? file : file.substr(0, end);
}

namespace {

// Largest picture of a selection offered to other programs: 16 million pixels (64 MB of rows).
constexpr double kPictureMaxPixels = 16e6;

// A picture of the selection for other programs (a paste into an image editor, a word
// processor): the page as drawn over the selection's box at 144 dpi, as PNG bytes; empty when
// the selection's page is not loaded or the picture cannot be made (nothing is reported: the
// copy itself stands without it).
std::string selectionPicture(IPDoc* doc, IPSelect* select, int pageIndex) {
  KVORect area{};
  IPPage* page = doc ? ipDocGetLoadedPage(doc, pageIndex) : nullptr;
  if (!page || !ipSelectGetBBox(select, pageIndex, &area) || area.right <= area.left || area.top <= area.bottom) {
    kvoClearError();
    return std::string();
  }
  double w = area.right - area.left, h = area.top - area.bottom, scale = 2;
  // Lowers the scale until the picture just fits the limit. A box of 4000 by 4000 units would need
  // 64 million pixels at scale 2, so the scale becomes 1.
  if (w * h * scale * scale > kPictureMaxPixels) scale = std::sqrt(kPictureMaxPixels / (w * h));
  // The 0.01 taken off keeps float noise from adding a column: 200.004 still gives 200. A sliver
  // of a box gets at least one pixel.
  int cols = std::max(1, static_cast<int>(std::ceil(w * scale - 0.01)));
  int rows = std::max(1, static_cast<int>(std::ceil(h * scale - 0.01)));
  int code = 0;
  IPVis* first = ipPageGetFirstVisObject(page, &code);
  KVORect box{static_cast<float>(rows), 0, 0, static_cast<float>(cols)};
  // The area drawn is widened to whole pixels so that both axes keep the same scale. A width of
  // 100.3 at scale 2 needs 201 columns, which cover 100.5 units.
  KVORect drawn{static_cast<float>(area.bottom + rows / scale), area.left, area.bottom,
                static_cast<float>(area.left + cols / scale)};
  uint8_t* pixels = first ? ripDisplayListToMem(page, first, nullptr, &box, static_cast<float>(scale), &drawn) : nullptr;
  char path[KVO_PATH_SIZE] = "";
  KVOImageStream* png = pixels && kvoTmpNameExt(path, sizeof path, ".png") == 0 ? kvoImageStreamCreate(KVO_IMAGE_PNG, path) : nullptr;
  // Without pixels, a file name or a stream rc starts at 1, so the writing and reading below are
  // skipped and just the cleaning up runs.
  int rc = png ? png->open(png, cols, rows, static_cast<int>(std::lround(scale * 72)), nullptr, nullptr, KVO_KIND_RGBA) : 1;
  for (int y = 0; rc == 0 && y < rows; y++) rc = png->writeLine(png, pixels + static_cast<size_t>(y) * cols * 4);
  if (png && rc == 0) rc = kvoImageStreamClose(png);
  else if (png && png->abort) png->abort(png);
  else if (png) kvoImageStreamClose(png);
  free(pixels);
  std::string bytes;
  if (FILE* f = rc == 0 ? fopen(path, "rb") : nullptr) {
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
    // A read error drops the whole picture, so a truncated one is not offered.
    if (ferror(f)) bytes.clear();
    fclose(f);
  }
  if (path[0]) unlink(path);
  kvoClearError();
  return bytes;
}

}  // namespace

int TaviSelectObj::Copy(int, int page) {
  IPSelect* select = Select();
  if (!select || ipSelectGetCount(select) <= 0) return 0;
  char file[KVO_PATH_SIZE] = "";
  // The engine's copy comes first, and if it fails the system clipboard is left as it was. Without
  // a clipboard object no file is asked for and the copy stays in the engine.
  if (int rc = ipSelectCopy(select, page, clipboard_ ? file : nullptr, 0)) return rc;
  if (!clipboard_) return 0;
  std::vector<std::pair<std::string, std::string>> formats = {{TAVI_CLIPBOARD_FILE_FORMAT, std::string(file)}};
  // Other programs are given a picture of what was copied.
  std::string picture = selectionPicture(doc_, select, page);
  if (!picture.empty()) formats.emplace_back(kPictureFormat, std::move(picture));
  // The mark lets a later Paste recognise this copy as the program's own and take it from the
  // engine instead of the file.
  markClipboardAsOwn(&formats);
  if (!clipboard_->Put(formats)) {
    KVO_SET_ERROR(16, "%s", "The clipboard cannot be opened");
    return 16;
  }
  return 0;
}

int TaviSelectObj::Cut(int mode, int page, KVORect* area) {
  // Nothing is deleted unless the copy is safe on the clipboard.
  if (int rc = Copy(mode, page)) return rc;
  IPSelect* select = Select();
  if (!select || ipSelectGetCount(select) <= 0) return 0;
  hasOrigin_ = false;
  KVORect deleted{};
  int rc = ipSelectDelete(select, page, "Cut", &deleted);
  if (area) *area = deleted;
  return rc;
}

// Looks at the same sources as Paste: the engine's copy, a file, a picture. The picture is only
// checked for being there, so PasteBitmap may still refuse it when it is not a PNG.
bool TaviSelectObj::CanPaste() {
  IPSelect* select = Select();
  bool own = false;
  std::string file = ClipboardFile(&own);
  std::string png;
  return (own && select && ipSelectHasClipboard(select)) || !file.empty() ||
         (clipboard_ && clipboard_->Get(kPictureFormat, &png) && !png.empty());
}

// Writes the picture to a temporary file and places that. 0 means that there was no PNG to take or
// no file could be made; 1 means that placing was tried, and a failure has then been shown to the
// user.
int TaviSelectObj::PasteBitmap(int page, const KVORect* target) {
  // The picture comes as PNG (any depth; no colour table is made for it here): only a real PNG
  // is taken.
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  std::string png;
  if (!clipboard_ || !view_ || !doc_ || !clipboard_->Get(kPictureFormat, &png) || png.size() < 8 ||
      png.compare(0, 8, kSignature, 8) != 0)
    return 0;
  const char* failed = "Unable to insert image into document.";
  char folder[KVO_PATH_SIZE] = "";
  if (platformClipboardFolder(folder, sizeof folder) != 0) {
    view_->ShowMessage(failed);
    return 0;
  }
  std::string path = std::string(folder) + "/pasteBitmapXXXXXX.png";
  // Fills in the X characters inside path itself; the 4 is the length of the ".png" ending, which
  // must stay in place.
  int fd = mkstemps(path.data(), 4);
  if (fd < 0) {
    view_->ShowMessage(failed);
    return 0;
  }
  // A short write counts as a failure, so a cut-off picture is not placed.
  const bool written = write(fd, png.data(), png.size()) == static_cast<ssize_t>(png.size());
  close(fd);
  int rc = written ? PlaceFileSelected(path.c_str(), page, target) : KVO_ERR_WRITE;
  unlink(path.c_str());
  if (rc) {
    kvoClearError();
    view_->ShowMessage(failed);
  }
  return 1;
}

// Places the file and selects what it added. The last object of the list is noted first, and what
// stands behind it afterwards is new.
int TaviSelectObj::PlaceFileSelected(const char* path, int page, const KVORect* target) {
  if (!view_ || !doc_) return KVO_ERR_MISSING_ARGS;
  int rc = view_->AnalysePage(page);
  IPPage* p = rc ? nullptr : ipDocGetLoadedPage(doc_, page);
  IPVis* before = p ? ipVisListGetLast(p->first) : nullptr;
  if (p) rc = view_->PlaceFile(path, 0, page, target);
  if (!p || rc) return rc ? rc : KVO_ERR_NO_SUCH_OBJECT;
  IPSelect* select = Select();
  ipSelectClear(select);
  // Placing changed the page, so it is analysed again before the new objects are looked up.
  rc = view_->AnalysePage(page);
  if (!rc) rc = ipSelectPastedObjects(select, p, before, 0);
  if (!rc || rc == 70) ipSelectRecordPaste(select, p, before, 0);
  kvoClearError();
  view_->AfterPaste(page, before);
  ipPageSetModified(p);
  view_->MarkModified();
  selectionActive_ = GetSelectedCount() > 0;
  UpdateHandles();
  return 0;
}

// Tries the engine's own copy, then a file, then a picture, and names the source used. The new
// objects become the selection.
int TaviSelectObj::Paste(int atCursor, int page, const KVORect* target, KVORect* pasted, const char** source) {
  IPSelect* select = Select();
  if (source) *source = "";
  if (!select || !view_) return 0;
  if (page < 0) page = view_->GetCurrentPage();
  if (page < 0) return 0;
  bool own = false;
  std::string file = ClipboardFile(&own);
  // The engine's copy counts only while the clipboard still carries the program's mark. Once
  // another program has copied something, the engine's copy is out of date.
  bool engine = own && ipSelectHasClipboard(select);
  if (!engine && file.empty()) {
    // Another program's picture goes on the page as an image.
    if (!PasteBitmap(page, target)) return 0;
    if (source) *source = "bitmap";
    if (pasted) GetSelectionBBox(pasted, nullptr);
    return 0;
  }
  if (int rc = view_->AnalysePage(page)) {
    view_->ShowMessage("Error during paste");
    return rc;
  }
  ipSelectClear(select);
  int mode = atCursor ? 1 : 2;
  KVORect box{}, placed{};
  int rc = ipSelectPaste(select, page, engine ? nullptr : file.c_str(), target, &box, nullptr, &mode, &placed);
  // Code 70 does not stop the paste: the selection and frame are still brought up to date, and the
  // code is handed on to the caller.
  if (rc && rc != 70) return rc;
  if (source) *source = engine ? "engine" : "file";
  if (pasted) *pasted = box;
  selectionActive_ = GetSelectedCount() > 0;
  UpdateHandles();
  return rc;
}

// Puts the bare mark on the clipboard and frees the engine's copy. With neither a file, a picture
// nor an engine copy left, CanPaste then says no.
void TaviSelectObj::ClearClipboard() {
  std::vector<std::pair<std::string, std::string>> mark;
  markClipboardAsOwn(&mark);
  if (clipboard_) clipboard_->Put(mark);
  if (IPSelect* select = Select()) ipSelectFreeClipboard(select);
}
