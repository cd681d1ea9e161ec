// The object tool (see TaviSelectObj.h).
#include "windows/source/tavi/TaviSelectObj.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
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

int TaviSelectObj::GetSelectedCount() const { return ipSelectCount(Select()); }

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
    centre_ = KVOPoint{(box.left + box.right) / 2, (box.bottom + box.top) / 2};
  }
  handle_ = rotate || shift ? 0 : HitHandle(page, point, zoom);
  rotationSense_ = -1;
  startBox_ = box;
  if (handle_) op_ = kResize;
  else if (onSelection && rotate) op_ = kRotate;
  else if (onSelection && !shift) op_ = kMove;
  else op_ = kBand;
  return op_;
}

void TaviSelectObj::Drag(const KVOPoint& point) {
  if (op_ != kNone) current_ = point;
}

double TaviSelectObj::GetRotation() const {
  double a = std::atan2(press_.y - centre_.y, press_.x - centre_.x);
  double b = std::atan2(current_.y - centre_.y, current_.x - centre_.x);
  return b - a;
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
  IPSelect* select = Select();
  if (!select) return 0;
  kvoClearError();
  switch (op) {
    case kBand: {
      if (!shift) ipSelectClear(select);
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
      int rc = ipSelectScale(select, &anchor, sx, sy, nullptr, ipSelectGetPage(select), 1);
      *changed = rc == 0;
      return rc;
    }
    case kRotate: {
      double angle = GetRotation();
      if (std::fabs(angle) < 1e-4) return 0;
      int rc = ipSelectRotate(select, &centre_, angle, ipSelectGetPage(select));
      *changed = rc == 0;
      return rc;
    }
    default: return 0;
  }
}

int TaviSelectObj::DeleteSelection(KVORect* area) {
  IPSelect* select = Select();
  if (ipSelectCount(select) <= 0) return 0;
  return ipSelectDeleteAsStep(select, ipSelectGetPage(select), "Delete", area);
}

void TaviSelectObj::ClearSelection() {
  op_ = kNone;
  ipSelectClear(Select());
}

int TaviSelectObj::Undo(int* page, bool* geometry) {
  *page = -1;
  if (geometry) *geometry = false;
  IPSelect* select = Select();
  if (!select || ipSelectUndoCount(select) <= 0) return 0;
  ipSelectClear(select);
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
