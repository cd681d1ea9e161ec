// The object tool (see TaviSelectObj.h).
#include "windows/source/tavi/TaviSelectObj.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipimage.h"
#include "ipd/ippage.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipselect.h"
#include "ipd/ipvisual.h"

namespace {
// A press and release closer than this (page units) is a click, not a band.
bool isClick(const KVOPoint& a, const KVOPoint& b, float tolerance) {
  return std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance;
}
}  // namespace

IPSelect* TaviSelectObj::Select() const { return doc_ ? ipDocGetSelect(doc_) : nullptr; }

int TaviSelectObj::GetPage() const { return GetSelectedCount() > 0 ? ipSelectGetPage(Select()) : page_; }

int TaviSelectObj::GetSelectedCount() const { return ipSelectGetCount(Select()); }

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
    KVORect box = ipRectNormalised(objects[i]->bbox);
    if (!any) *out = box;
    else ipRectAddBox(out, &box);
    any = true;
  }
  free(objects);
  if (page) *page = ipSelectGetPage(Select());
  return any;
}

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
    centre_ = hasOrigin_ && originPage_ == page ? origin_ : KVOPoint{(box.left + box.right) / 2, (box.bottom + box.top) / 2};
  }
  handle_ = rotate || shift ? 0 : HitHandle(page, point, zoom);
  rotationSense_ = -1;
  shift_ = false;
  startBox_ = box;
  // In the rotation mode every press on the selection's page turns it (a click places the
  // rotation origin).
  if (handle_) op_ = kResize;
  else if (rotate && selectionPage == page && GetSelectedCount() > 0) op_ = kRotate;
  else if (onSelection && !shift) op_ = kMove;
  else op_ = kBand;
  return op_;
}

void TaviSelectObj::Drag(const KVOPoint& point, bool shift) {
  if (op_ == kNone) return;
  current_ = point;
  shift_ = shift;
}

bool TaviSelectObj::GetRotationOrigin(KVOPoint* origin, int* page) const {
  if (!hasOrigin_) return false;
  *origin = origin_;
  *page = originPage_;
  return true;
}

double TaviSelectObj::GetRotation() const {
  double a = std::atan2(press_.y - centre_.y, press_.x - centre_.x);
  double b = std::atan2(current_.y - centre_.y, current_.x - centre_.x);
  double angle = b - a;
  if (shift_) angle = std::round(angle / (M_PI / 4)) * (M_PI / 4);
  return angle;
}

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

std::string TaviSelectObj::GetRotationText() {
  return RotationText(static_cast<int>(std::lround(GetRotation() * 180.0 / M_PI)), &rotationSense_);
}

int TaviSelectObj::ButtonUp(const KVOPoint& point, bool shift, bool* changed) {
  *changed = false;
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
      if (!shift) ipSelectClear(select);
      hasOrigin_ = false;  // a new selection turns about its own centre
      if (isClick(press_, current_, tolerance_)) return ipSelectAtPoint(select, page_, &press_, nullptr, tolerance_);
      KVORect band = ipRectNormalised(GetBand());
      return ipSelectRect(select, page_, &band);
    }
    case kMove: {
      KVOPoint d = GetMoveOffset();
      if (std::fabs(d.x) < 0.0005f && std::fabs(d.y) < 0.0005f) return 0;
      int rc = ipSelectMove(select, d.x, d.y, ipSelectGetPage(select));
      *changed = rc == 0;
      return rc;
    }
    case kResize: {
      KVORect to = GetResizedBox();
      const KVORect& from = startBox_;
      float w = from.right - from.left, h = from.top - from.bottom;
      if (w <= 0 || h <= 0) return 0;
      double sx = (to.right - to.left) / w, sy = (to.top - to.bottom) / h;
      if (std::fabs(sx - 1) < 1e-4 && std::fabs(sy - 1) < 1e-4) return 0;
      // The fixed point: the corner or edge opposite the handle.
      KVOPoint anchor{to.left == from.left ? from.left : from.right, to.bottom == from.bottom ? from.bottom : from.top};
      int rc = ipSelectScale(select, &anchor, sx, sy, &anchor, ipSelectGetPage(select), 1);
      *changed = rc == 0;
      return rc;
    }
    case kRotate: {
      if (isClick(press_, current_, tolerance_)) {
        // A click places the rotation origin.
        origin_ = press_;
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

int TaviSelectObj::ButtonUpOnPage(int releasePage, const KVOPoint& releasePoint, bool* changed) {
  *changed = false;
  if (op_ != kMove || releasePage == page_) return ButtonUp(releasePoint, false, changed);
  op_ = kNone;
  int rc = MoveToPage(releasePage, KVOPoint{releasePoint.x - press_.x, releasePoint.y - press_.y});
  *changed = rc == 0;
  return rc;
}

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
  if ((rc = ipSelectUndoBegin(select, "move"))) {
    ipPageRelease(to);
    return rc;
  }
  IPVis* after = to->first;
  while (after && after->next) after = after->next;
  std::vector<IPVis*> copies;
  for (IPVis *v = chain, *prev = after; v; prev = v) {
    IPVis* next = v->next;
    v->next = nullptr;
    ipVisInsertAfter(to, prev, v);
    copies.push_back(v);
    v = next;
  }
  rc = ipSelectUndoSavePaste(select, target, after, nullptr, nullptr);
  if (!rc) rc = ipSelectDelete(select, source, "move", nullptr);
  if (!rc) {
    ipSelectClear(select);
    for (IPVis* v : copies)
      if (!rc) rc = ipSelectAdd(select, to, v, 1);
  }
  if (!rc && (d.x != 0 || d.y != 0)) rc = ipSelectMove(select, d.x, d.y, target);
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
  ipPageRelease(to);
  hasOrigin_ = false;
  return rc;
}

int TaviSelectObj::DeleteSelection(KVORect* area) {
  IPSelect* select = Select();
  if (ipSelectGetCount(select) <= 0) return 0;
  hasOrigin_ = false;
  return ipSelectDelete(select, ipSelectGetPage(select), "Delete", area);
}

void TaviSelectObj::ClearSelection() {
  op_ = kNone;
  hasOrigin_ = false;
  ipSelectClear(Select());
}

int TaviSelectObj::Undo(int* page, bool* geometry) {
  *page = -1;
  if (geometry) *geometry = false;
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
  ipUndoInfoFree(info);
  return 0;
}
