// The frame class a branding library calls into (see OEMMainFrame.h).
#include "windows/source/tavi/OEMMainFrame.h"

wxString COEMMainFrame::ZoomText(float zoom) { return wxString::Format("%d%%", static_cast<int>(zoom * 100 + 0.5f)); }

void COEMMainFrame::ShowZoom(float zoom) {
  if ((!ribbonBar_ && !ribbonStatusBar_) || zoom == lastZoomShown_) return;
  lastZoomShown_ = zoom;
  ShowRibbonZoom(ZoomText(zoom), zoom);
}
