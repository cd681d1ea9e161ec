// The view's watermark operations: the watermark dialog and removing the watermarks of every
// page or of one (a watermark is placed by PlacePage, ViewPages.cpp, and a page keeps at most
// one once the dialog has removed the previous one). Members of CCorvanTaviView
// (CorvanTaviView.h); the work is the engine's (ipplacepage). Also headers and footers added
// to files (applyHeaderFooterToFiles, the engine's ipheaderfooter).
#include <wx/utils.h>

#include <string>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinsert.h"
#include "ipd/ipheaderfooter.h"
#include "ipd/ippage.h"
#include "ipd/ipplacepage.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ActiveDocument.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/WatermarkDialog.h"
#include "windows/source/utils/strTable.h"

// Puts watermarks on through a dialog and takes them off again, with one per-page removal serving
// both. AddWatermark hands the frame, view and engine document to a modal dialog, whose run calls
// back into RemovePageWatermark before placing each page; RemoveWatermarks makes the same call for
// the whole document. That method returns zero on success and an error code otherwise, so its
// callers test for non-zero. applyHeaderFooterToFiles stands apart: it needs no view, only the
// preferences' runway.
void CCorvanTaviView::AddWatermark() {
  IPDoc* doc = Doc();
  if (!doc) return;
  WatermarkDialog dialog(frame_ ? static_cast<wxWindow*>(frame_) : this);
  dialog.SetTarget(frame_, this, doc);
  dialog.ShowModal();
}

void CCorvanTaviView::RemoveWatermarks() {
  if (!doc_ || !Doc()) return;
  if (uiMessageBox(frame_ ? static_cast<wxWindow*>(frame_) : this, "Remove watermarks from all pages?", getCorvanString(2002),
                   UI_MB_YESNO | UI_MB_ICONQUESTION) != UI_IDYES)
    return;
  IPDoc* doc = Doc();
  const int32_t count = ipDocGetPageCount(doc);
  {
    wxBusyCursor wait;
    for (int32_t i = 0; i < count; i++) {
      if (frame_) frame_->SetStatusText(strFormat("%s%d / %d", {"Processing...", std::to_string(i + 1), std::to_string(count)}));
      // The first page that fails ends the loop; the pages before it stay without their
      // watermarks.
      if (RemovePageWatermark(doc, i)) {
        AlertMessage("Unable to remove the watermark of page " + std::to_string(i + 1) + "\n", false, true);
        kvoClearError();
        break;
      }
    }
  }
  if (frame_) frame_->SetStatusText("");
  doc_->SetModifiedFlag(true);
  uiEventLog("watermarks-removed pages=%d", count);
  InvalidateAll();
}

int CCorvanTaviView::RemovePageWatermark(IPDoc* doc, int32_t page) {
  IPPage* p = doc ? ipDocGetPage(doc, page) : nullptr;
  if (!p) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NO_SUCH_OBJECT;
  KVORect box{};
  int rc = ipPageRemoveWatermark(p, &box);
  // Released before rc is tested, so a failed removal gives the page back too.
  ipPageRelease(p);
  if (rc) return rc;
  // An empty box is taken as nothing removed: the document is then neither marked as modified nor
  // redrawn.
  if (box.right > box.left) {
    if (doc_) doc_->SetModifiedFlag(true);
    if (page == currentPage_) InvalidateAll();
  }
  return 0;
}

bool CCorvanTaviView::HasWatermark() {
  IPDoc* doc = Doc();
  if (!doc || !doc->pages || currentPage_ < 0 || currentPage_ >= doc->pageCount) return false;
  // Reads the page slot directly instead of through ipDocGetPage, so there is nothing to release,
  // and a null slot counts as no watermark.
  IPPage* page = doc->pages[currentPage_];
  bool has = page && ipPageHasWatermark(page) != 0;
  kvoClearError();
  return has;
}

int applyHeaderFooterToFiles(HFDefinition* defs, int32_t count, const char* const* files, int32_t fileCount,
                             const char* outFolder) {
  CorvanPreferences* prefs = getCorvanPreferences();
  if (!prefs) return KVO_ERR_MISSING_ARGS;
  // The runway is set up through the active document, so without one the call ends in
  // KVO_ERR_MEMORY.
  if (!prefs->runway) {
    wxBusyCursor wait;
    CCorvanTaviDoc* active = getActiveDocument();
    int rc = active ? active->InitEngine() : KVO_ERR_MEMORY;
    if (rc) {
      AlertStringId(438, false, true);
      return rc;
    }
  }
  return ipHFApply(prefs->runway, defs, count, files, fileCount, outFolder, 0);
}
