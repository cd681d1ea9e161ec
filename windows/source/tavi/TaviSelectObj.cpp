// The object tool (see TaviSelectObj.h).
#include "windows/source/tavi/TaviSelectObj.h"

#include <cmath>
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
  if (onSelection && rotate) op_ = kRotate;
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

int TaviSelectObj::Undo(int* page) {
  *page = -1;
  IPSelect* select = Select();
  if (!select || ipSelectUndoCount(select) <= 0) return 0;
  ipSelectClear(select);
  IPUndoInfo* info = ipSelectUndo(select);
  if (!info) {
    int rc = kvoErrorCode();
    return rc;
  }
  *page = info->page;
  ipUndoInfoFree(info);
  return 0;
}
