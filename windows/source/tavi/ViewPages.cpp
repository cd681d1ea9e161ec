// The view's page operations: inserting and deleting pages, cropping, and placing a file on
// a page. Members of CCorvanTaviView (CorvanTaviView.h).
#include "windows/source/tavi/CorvanTaviView.h"

#include <wx/filedlg.h>
#include <wx/utils.h>

#include <algorithm>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinsert.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CropPageDialog.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/TaviTrackers.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/utils/strTable.h"

namespace {
// The document, layout and panes after pages came or went: the current page stays in range.
void afterPagesChanged(CCorvanTaviView* view, CCorvanTaviDoc* doc, CMainFrame* frame) {
  int current = view->GetCurrentPage();
  doc->RebuildKvoDoc();
  doc->SetModifiedFlag(true);
  view->ClearLayoutTable();
  view->UpdateScrollSizes();
  int count = doc->GetPageCount();
  if (count > 0) view->SetCurrentPage(std::clamp(current, 0, count - 1));
  if (frame) frame->ReloadPanes();
  view->InvalidateAll();
}
}  // namespace

int CCorvanTaviView::InsertPdfPages(IPDoc* doc, const char* path, int32_t page, int before, int32_t first,
                                    int32_t last) {
  if (!doc || !path) return 0;
  int32_t inserted = -1;
  int rc = ipDocInsertPagesFromFile(doc, path, page, before, &inserted, first, last, 1);
  if (rc) {
    const char* message = kvoErrorMessage();
    AlertMessage(std::string("Unable To Insert Page/s into Document\n") + (message ? message : ""), false, false);
    return rc;
  }
  afterPagesChanged(this, doc_, frame_);
  return 0;
}

int CCorvanTaviView::DeletePages(const int32_t* pages, int32_t count) {
  IPDoc* doc = doc_ ? doc_->GetPDDoc() : nullptr;
  if (!doc || !pages || count <= 0) return 0;
  std::vector<int32_t> order(pages, pages + count);
  std::sort(order.rbegin(), order.rend());
  order.erase(std::unique(order.begin(), order.end()), order.end());
  int rc = 0;
  for (int32_t p : order) {
    rc = ipDocDeletePage(doc, p);
    if (rc) break;
  }
  afterPagesChanged(this, doc_, frame_);
  return rc;
}

void CCorvanTaviView::EditCropMargins() {
  if (!cropTool_ || !cropTool_->HasBox()) return;
  int page = cropTool_->GetBoxPage();
  KVORect box = cropTool_->GetCropRect();
  cropTool_->Cancel();
  overlay_.Reset();
  Refresh();
  if (frame_ && CheckPermission(TAVI_PERM_MODIFY)) frame_->RunMarginsDialog(1, &box, page);
  SetMouseMode(kModeHand, true);
}

void CCorvanTaviView::PagesCropped(int first, int last) {
  PageGeometryChanged();
  uiEventLog("cropped pages=%d-%d", first + 1, last + 1);
  PageEdited("crop", first);
}

void CCorvanTaviView::ChoosePlacementFile() {
  if (mouseMode_ != kModePlace || placeTool_ || !Doc()) return;
  wxFileDialog dialog(this, "Place File", "", "",
                      "Images and PDF files (*.jpg;*.jpeg;*.png;*.tif;*.tiff;*.bmp;*.pdf)|"
                      "*.jpg;*.jpeg;*.png;*.tif;*.tiff;*.bmp;*.pdf;*.JPG;*.JPEG;*.PNG;*.TIF;*.TIFF;*.BMP;*.PDF|"
                      "All files (*)|*",
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK || !StartPlacement(std::string(dialog.GetPath().utf8_str()), 0))
    SetHandMode();
}

void CCorvanTaviView::RemoveCrop() {
  if (!Doc()) return;
  CropPageDialog dialog(frame_ ? static_cast<wxWindow*>(frame_) : this, this, 1);
  dialog.ShowModal();
}

void CCorvanTaviView::AutoCrop() {
  if (!Doc()) return;
  CropPageDialog dialog(frame_ ? static_cast<wxWindow*>(frame_) : this, this, 2);
  dialog.ShowModal();
}

bool CCorvanTaviView::CropPages(const std::vector<int32_t>& pages, const KVORect* box, bool withMedia, bool automatic) {
  IPDoc* doc = Doc();
  if (!doc || !cropTool_) return false;
  cropTool_->Cancel();
  ReleaseObjectSelection();
  int cropped = 0;
  int rc = taviCropPages(doc, pages, box, withMedia, automatic, &cropped, [this](int counter) {
    if (frame_) frame_->SetStatusText(strFormat("cropping page %d", {std::to_string(counter)}));
  });
  if (rc && !kvoErrorCode()) KVO_SET_ERROR(rc, "%s", loadEngineErrorTextC(rc).c_str());
  if (frame_) frame_->SetStatusText("");
  if (cropped > 0) {
    if (textEditor_ && textEditor_->HasTextBox()) EndTextEditing();
    PageGeometryChanged();
    uiEventLog("cropped pages=%d-%d count=%d kind=%s", pages.front() + 1, pages.back() + 1, cropped,
               automatic ? "auto" : box ? "box" : "remove");
    PageEdited("crop", pages.front());
  }
  if (rc) {
    uiEventLog("crop-error code=%d", rc);
    AlertMessage("Unable To Crop Page/s\n", false, true);
    kvoClearError();
  }
  return cropped > 0;
}
