// The frame's page commands: resize, rotate (also to the left), re-order, extract, delete,
// split, margins and the crop kinds, each opening its page dialog over the active view, which
// changes the pages on OK. Members of CMainFrame (MainFrm.h).
#include <algorithm>
#include <vector>

#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipguides.h"
#include "ipd/ippage.h"
#include "ipd/iprespage.h"
#include "windows/source/tavi/DeletePageDialog.h"
#include "windows/source/tavi/ExtractPageDialog.h"
#include "windows/source/tavi/Margin.h"
#include "windows/source/tavi/PageLabelsDialog.h"
#include "windows/source/tavi/Panes.h"
#include "windows/source/tavi/ThumbnailPane.h"
#include "windows/source/tavi/ReorderPageDialog.h"
#include "windows/source/tavi/ResizePageDialog.h"
#include "windows/source/tavi/RotatePageDialog.h"
#include "windows/source/tavi/SplitDoc.h"
#include "windows/source/tavi/TaviCommands.h"

// Returns true when the id belongs to this group, even if the handler then declined to act, for
// example because no view is open. False means that the id is not one of these commands.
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
    case ID_DOCUMENT_RESIZEPAGES: OnResizePages(); return true;
    case ID_DOCUMENT_EXTRACTPAGES: OnExtractPages(); return true;
    case ID_PAGES_MARGINS: OnMargins(); return true;
    case ID_SPLITDOCUMENT: OnSplitDocument(); return true;
    case ID_EXTRACT_RESOURCEPAGE: OnExtractResourcePage(); return true;
    default: return false;
  }
}

void CMainFrame::OnRotatePages() {
  // The tests run from left to right, so CanChangeDocument is asked only once a view with a
  // current page is known to exist.
  if (!view_ || !view_->GetCurrentIPPage() || !CanChangeDocument()) return;
  RotatePageDialog dialog(this);
  dialog.SetView(view_, this);
  dialog.ShowModal();
}

void CMainFrame::OnRotatePagesLeft() {
  if (!view_ || !view_->GetCurrentIPPage() || !CanChangeDocument()) return;
  RotatePageDialog dialog(this);
  dialog.SetView(view_, this);
  // Direction 0 is the left turn. It must be set before ShowModal, which returns only after the
  // dialog has closed.
  dialog.SetDirection(0);
  dialog.ShowModal();
}

// Rotates the given pages directly, without a dialog. Nothing happens without a view or a
// document, or for an empty list.
void CMainFrame::RotatePagesOfActiveView(const std::vector<int32_t>& pages, int direction) {
  if (view_ && doc_->GetPDDoc() && !pages.empty())
    view_->RotatePages(pages.data(), static_cast<int32_t>(pages.size()), direction, true);
}

void CMainFrame::OnReorderPages() {
  IPDoc* doc = doc_->GetPDDoc();
  if (!view_ || !doc || !CanChangeDocument()) return;
  ReorderPageDialog dialog(this);
  // A negative current page, meaning none, is raised to 0 so that the dialog starts on the first
  // page.
  dialog.SetDocument(view_, this, doc, doc_->GetPageCount(), std::max(view_->GetCurrentPage(), 0));
  dialog.ShowModal();
}

void CMainFrame::OnDeletePages() {
  // With fewer than two pages the dialog does not open, since deleting the only page would leave
  // an empty document.
  if (!view_ || !view_->GetCurrentIPPage() || !CanChangeDocument() || doc_->GetPageCount() < 2) return;
  DeletePageDialog dialog(this);
  dialog.SetView(view_);
  dialog.ShowModal();
}

void CMainFrame::OnResizePages() {
  if (!view_ || !view_->GetCurrentIPPage() || !CanChangeDocument()) return;
  ResizePageDialog dialog(this);
  dialog.SetView(view_, this, view_);
  dialog.ShowModal();
}

void CMainFrame::OnExtractPages() {
  // CanChangeDocument is not asked, so extraction also opens for a document that may not be
  // changed.
  if (!view_ || !doc_->GetPDDoc()) return;
  ExtractPageDialog dialog(this);
  dialog.SetDocument(this, view_);
  dialog.ShowModal();
}

void CMainFrame::OnSplitDocument() {
  // A split needs at least two pages to divide.
  if (!view_ || !doc_->GetPDDoc() || doc_->GetPageCount() < 2) return;
  CSplitDoc dialog(this);
  dialog.ShowModal();
}

void CMainFrame::OnExtractResourcePage() {
  IPDoc* doc = doc_->GetPDDoc();
  // The extraction is called on the class; view_ is only tested for presence.
  if (view_ && doc && ipDocHasResourcePages(doc)) CCorvanTaviView::ExtractPages(0, 0, false);
}

// Answers for the resource page command alone and returns false for other ids. The item is enabled
// by the same resource page test that the handler makes, so the two should change together.
bool CMainFrame::UpdatePageCommand(int id, wxUpdateUIEvent& event) {
  if (id != ID_EXTRACT_RESOURCEPAGE) return false;
  IPDoc* doc = doc_->GetPDDoc();
  event.Enable(doc && ipDocHasResourcePages(doc));
  return true;
}

void CMainFrame::OnMargins() {
  // Kind 0 is the margins form. The null box means no dragged rectangle, and page -1 stands for
  // the current page.
  if (view_) OpenCropDialog(0, nullptr, -1);
}

void CMainFrame::OnCropExact() {
  if (view_ && CanChangeDocument()) OpenCropDialog(1, nullptr, -1);
}

// Shared by the margins command (kind 0) and the exact crop (kind 1). A negative page is replaced
// by the view's current page, and if that is negative too nothing opens.
void CMainFrame::OpenCropDialog(int kind, const KVORect* box, int page) {
  IPDoc* doc = doc_->GetPDDoc();
  if (!doc || !view_) return;
  if (page < 0) page = view_->GetCurrentPage();
  if (page < 0) return;
  // The page obtained here must be given back with ipPageRelease; past the null test there is no
  // early return, so the release at the end is reached after OK and Cancel alike.
  IPPage* p = ipDocGetPage(doc, page);
  if (!p) {
    kvoClearError();
    return;
  }
  {
    // The inner block destroys the dialog, which was given p, before the page is released below.
    // Without the block the dialog would outlive that release.
    Margin dialog(this, p, kind == 1, view_);
    // The box the crop tool dragged gives the margins it starts with.
    if (box) dialog.SetInitialRect(*box);
    uiEventLog("margins-dialog shown kind=%d", kind);
    if (dialog.ShowModal() == wxID_OK) {
      // Accepted margins also turn the guides on; an exact crop leaves that setting alone.
      if (kind == 0) ipDocSetShowGuides(doc, 1);
      view_->InvalidateAll();
      doc_->SetModifiedFlag(true);
    }
  }
  ipPageRelease(p);
}

void CMainFrame::OnRemoveCrop() {
  // Works without a dialog: the view does the whole change. OnAutoCrop follows the same pattern.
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
  // The dialog's own change flag decides, not the ShowModal result, so changed labels count
  // however the window was closed. Without a change the document is not marked as modified.
  if (!dialog.WasChanged()) return;
  doc_->SetModifiedFlag(true);
  // The thumbnail pane may not exist; when it does, its labels are refreshed to match the new
  // numbering.
  if (ThumbnailPane* thumbnails = GetThumbnailPane()) thumbnails->RefreshLabels();
}
