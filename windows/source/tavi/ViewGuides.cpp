// The view's page guides dragged out of the rulers, and the end of the image tag ordering.
// While a ruler drags a new guide (the frame's guide-dragging flag), the guide line follows the
// cursor across the view (drawn on the tools' overlay with the rest of their feedback) and the
// status bar gives its distances to the crop box's edges in the ruler unit; dropping adds the
// guide to the page under it (the current page when none is) and turns guide display on.
// Members of CCorvanTaviView (CorvanTaviView.h). User-interface thread only.
#include "windows/source/tavi/CorvanTaviView.h"

#include <cstdio>

#include "global/kvoError.h"
#include "ipd/ipguides.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/RulerModel.h"
#include "windows/source/tavi/TaviSelectObj.h"

namespace {

// The guide's distances from the crop box's edges, in the ruler unit: "2.00 ->||<- 19.00 cm".
std::string guideReadout(double before, double after) {
  CorvanPreferences* prefs = getCorvanPreferences();
  const RulerUnit& unit = measurementUnit(prefs ? prefsGetUnitIndex(prefs, 0) : 1);
  const double points = unit.twipsPerUnit / 20.0;
  char text[96];
  std::snprintf(text, sizeof text, "%.2f ->||<- %.2f %s", before / points, after / points, unit.abbreviation);
  return text;
}

}  // namespace

void CCorvanTaviView::StartImageTagOrdering(const std::string& name, int mode) {
  if (!objectTool_) return;
  SetMouseMode(kModeObject, true);
  objectTool_->SetNamingMode(1, name, mode == 2 ? 2 : 1);
  objectTool_->ClearSelection();
  uiEventLog("image-order on prefix=%s mode=%d", name.c_str(), mode == 2 ? 2 : 1);
  Refresh();
}

void CCorvanTaviView::EndImageOrder() {
  if (!IsImageOrderShown()) return;
  ShowImageOrder(false, true);
  objectTool_->ClearSelection();
}

void CCorvanTaviView::DrawHGuideLine(wxDC& dc) {
  CMainFrame* frame = GetMainFrame();
  if (guideY_ <= 0 || !frame || !frame->IsGuideDragging()) return;
  dc.SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_DOT));
  dc.DrawLine(0, guideY_ + 2, GetClientSize().x, guideY_ + 2);
}

void CCorvanTaviView::DrawVGuideLine(wxDC& dc) {
  CMainFrame* frame = GetMainFrame();
  if (guideX_ == -1 || !frame || !frame->IsGuideDragging()) return;
  dc.SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_DOT));
  dc.DrawLine(guideX_ + 2, 0, guideX_ + 2, GetClientSize().y);
}

bool CCorvanTaviView::TrackGuide(bool horizontal) {
  CMainFrame* frame = GetMainFrame();
  if (!Doc() || !frame || !frame->IsGuideDragging()) return false;
  const wxPoint at = ScreenToClient(wxGetMousePosition());
  if (horizontal ? at.y == guideY_ : at.x == guideX_) return false;
  guideX_ = at.x;
  guideY_ = at.y;
  Refresh(false);  // the line is on the overlay
  KVOPoint pt{};
  int page = ClientToPagePoint(at, -1, &pt, false);
  if (page < 0) page = ClientToPagePoint(at, GetCurrentPage(), &pt, false);
  IPPage* ip = page >= 0 ? ipDocGetPage(Doc(), page) : nullptr;
  if (ip) {
    KVORect crop{};
    ipPageGetCropBox(ip, &crop);
    crop = ipRectNormalised(crop);
    frame->ShowStatusText(horizontal ? guideReadout(crop.top - pt.y, pt.y - crop.bottom)
                                     : guideReadout(pt.x - crop.left, crop.right - pt.x));
    ipPageRelease(ip);
  }
  kvoClearError();
  return true;
}

void CCorvanTaviView::TrackHGuide() { TrackGuide(true); }

void CCorvanTaviView::TrackVGuide() { TrackGuide(false); }

void CCorvanTaviView::DropGuide(bool horizontal) {
  CMainFrame* frame = GetMainFrame();
  IPDoc* doc = Doc();
  if (!frame || !frame->IsGuideDragging() || !doc) return;
  const wxPoint at(guideX_, guideY_);
  guideX_ = guideY_ = -1;
  Refresh(false);
  if (at.x < 0 && at.y < 0) return;
  KVOPoint pt{};
  int page = ClientToPagePoint(at, -1, &pt, false);
  if (page < 0) page = ClientToPagePoint(at, GetCurrentPage(), &pt, false);  // no page there: the current one
  IPPage* ip = page >= 0 ? ipDocGetPage(doc, page) : nullptr;
  if (!ip) {
    kvoClearError();
    return;
  }
  if (horizontal) ipPageAddHorizontalGuide(ip, pt.y);
  else ipPageAddVerticalGuide(ip, pt.x);
  uiEventLog("guide %s page=%d at=%.2f", horizontal ? "h" : "v", page + 1, static_cast<double>(horizontal ? pt.y : pt.x));
  ipPageRelease(ip);
  kvoClearError();
  if (!ipDocGetShowGuides(doc)) frame->ExecuteCommand(4151, 0);  // the new guide is shown
  if (doc_) doc_->SetModifiedFlag(true);
  PageEdited("guide", page);
}

void CCorvanTaviView::DropHGuide() { DropGuide(true); }

void CCorvanTaviView::DropVGuide() { DropGuide(false); }
