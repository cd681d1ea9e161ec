// The frame's page commands: rotate (also to the left), re-order, delete and the crop kinds,
// each opening its page dialog over the active view, which changes the pages on OK. Members
// of CMainFrame (MainFrm.h).
#include <algorithm>
#include <vector>

#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/PageDialogs.h"
#include "windows/source/tavi/Panes.h"
#include "windows/source/tavi/PageLabelsDialog.h"
#include "windows/source/tavi/TaviCommands.h"

bool CMainFrame::RunPageCommand(int id) {
  switch (id) {
    case ID_DOCUMENT_ROTATEPAGES:
    case ID_ROTATE_RIGHT: OnRotatePages(); return true;
    case ID_ROTATE_LEFT: OnRotatePagesLeft(); return true;
    case ID_DOCUMENT_REORDERPAGES: OnReorderPages(); return true;
    case ID_DOCUMENT_DELETEPAGES: OnDeletePages(); return true;
    case ID_DOCUMENT_PAGELABELS: OnPageLabels(); return true;
    case ID_CROP_EXACT: OnCropExact(); return true;
    case ID_DOCUMENT_REMOVECROP: OnRemoveCrop(); return true;
    case ID_AUTOCROP: OnAutoCrop(); return true;
    default: return false;
  }
}

void CMainFrame::OnRotatePages() {
  if (!view_ || !view_->GetCurrentIPPage() || !CanChangeDocument()) return;
  RotatePageDialog dialog(this, view_, this);
  dialog.ShowModal();
}

void CMainFrame::OnRotatePagesLeft() {
  if (!view_ || !view_->GetCurrentIPPage() || !CanChangeDocument()) return;
  RotatePageDialog dialog(this, view_, this);
  dialog.SetDirection(0);
  dialog.ShowModal();
}

void CMainFrame::RotatePagesOfActiveView(const std::vector<int32_t>& pages, int direction) {
  if (view_ && doc_->GetPDDoc() && !pages.empty())
    view_->RotatePages(pages.data(), static_cast<int32_t>(pages.size()), direction, true);
}

void CMainFrame::OnReorderPages() {
  IPDoc* doc = doc_->GetPDDoc();
  if (!view_ || !doc || !CanChangeDocument()) return;
  ReorderPageDialog dialog(this, view_, doc, doc_->GetPageCount(), std::max(view_->GetCurrentPage(), 0));
  dialog.ShowModal();
}

void CMainFrame::OnDeletePages() {
  if (!view_ || !view_->GetCurrentIPPage() || !CanChangeDocument() || doc_->GetPageCount() < 2) return;
  DeletePageDialog dialog(this, view_);
  dialog.ShowModal();
}

void CMainFrame::OnCropExact() {
  if (view_ && CanChangeDocument()) RunMarginsDialog(1, nullptr, -1);
}

void CMainFrame::OnRemoveCrop() {
  if (view_ && CanChangeDocument()) view_->RemoveCrop();
}

void CMainFrame::OnAutoCrop() {
  if (view_ && CanChangeDocument()) view_->AutoCrop();
}

void CMainFrame::OnPageLabels() {
  IPDoc* doc = doc_->GetPDDoc();
  if (!view_ || !doc || !CanChangeDocument()) return;
  CPageLabels dialog(doc, this);
  dialog.SetStartPage(std::max(view_->GetCurrentPage(), 0));
  dialog.ShowModal();
  if (!dialog.WasChanged()) return;
  doc_->SetModifiedFlag(true);
  if (panes_[kPaneThumbnails]) static_cast<ThumbnailPane*>(panes_[kPaneThumbnails])->RefreshLabels();
}
