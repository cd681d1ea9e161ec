// The frame's commands that move between pages, step through the navigation history, zoom
// and scroll the view by keys, with their update handlers. Each works on the frame's document
// and its view and hands the work to the view's and the document's own operations; without a
// document they do nothing (and their items are disabled).
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/JuxGoToPage.h"
#include "windows/source/tavi/TextEditor.h"
#include "global/kvoError.h"
#include "ipd/iptline.h"
#include "ipd/iptlfield.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlselquery.h"
#include "ipd/ippage.h"
#include "platform/ui/ui.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoEditFind.h"
#include "runway2/kvoPage.h"
#include "windows/source/utils/strTable.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/TaviCommands.h"

namespace {

// A fit is still valid while the page is as wide as when the fit was made.
constexpr float kSameFitWidth = 0.0005f;

// The zoom kind of a zoom-mode command: 0 actual size, 1 fit page, 2 fit width, 4 fit visible.
int zoomKindOf(int id) {
  return id == ID_ZOOM_PAGEACTUAL ? 0 : id == ID_ZOOM_PAGEFIT ? 1 : id == ID_ZOOM_PAGEWIDTH ? 2 : 4;
}

}  // namespace

void CMainFrame::OnGoToPage(int pending) {
  if (!doc_ || !doc_->GetPDDoc() || !view_) return;
  if (pending <= 0) {
    CJuxGoToPage dialog(doc_->GetPageCount(), this);
    dialog.SetPage(view_->GetCurrentPage() + 1);
    if (dialog.ShowModal() != wxID_OK) return;
    pending = dialog.GetPage();
  }
  view_->GoToPage(pending, true);
}

void CMainFrame::OnGoToNextField() {
  KVODoc* kdoc = doc_ ? doc_->GetKvoDoc() : nullptr;
  if (!kdoc || !view_) return;
  TextEditor* editor = view_->GetTextEditor();
  IPVis* text = editor ? editor->GetText() : nullptr;
  wxBusyCursor wait;
  SetStatusText("Searching for next field...");
  IPTLSelection* found = kvoFindNextField(kdoc, std::max(view_->GetCurrentPage(), 0), text, 1);
  if (found) {
    IPPage* page = found->tline ? found->tline->page : nullptr;
    view_->EnterTextEdit(found, true);
    uiEventLog("next-field page=%d", page ? page->index + 1 : 0);
    // The field's description beside its centre.
    KVORect box{};
    if (page && ipTLSelectGetBBox(found, &box, page->index) == 0) {
      const KVOPoint centre{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
      view_->HideHoverTip();
      view_->ShowFieldTip(ipTLSelectGetField(found), view_->PagePointToClient(page->index, centre), true);
    }
    kvoClearError();
    free(found);
    // The page the field lies on kept a use for the selection.
    if (page) kvoPageFree(kvoDocIsPageLoaded(kdoc, page->index) ? kdoc->pageMap[page->index] : nullptr);
  } else {
    kvoClearError();
    uiMessageBox(this, "There are no text fields in this document.", getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
  }
  SetStatusText("");
}

void CMainFrame::OnNavigatePage(int id) {
  if (doc_->GetKvoDoc()) {
    if (id == ID_NAV_GO_PAGE_FIRST) view_->FirstPage();
    else if (id == ID_NAV_GO_PAGE_PREV) view_->PrevPage();
    else if (id == ID_NAV_GO_PAGE_NEXT) view_->NextPage();
    else if (id == ID_NAV_GO_PAGE_LAST) view_->LastPage();
  }
  view_->SetFocus();
}

void CMainFrame::OnUpdateNavigatePage(wxUpdateUIEvent& event, int id) {
  // Not on the first page for first and previous, not on the last for next and last.
  int page = doc_->GetKvoDoc() ? view_->GetCurrentPage() : -1;
  bool back = id == ID_NAV_GO_PAGE_FIRST || id == ID_NAV_GO_PAGE_PREV;
  event.Enable(page >= 0 && (back ? page != 0 : page != doc_->GetPageCount() - 1));
}

void CMainFrame::OnHistoryBack() {
  if (doc_->GetKvoDoc()) doc_->HistoryBack();
  view_->SetFocus();
}

void CMainFrame::OnHistoryForward() {
  if (doc_->GetKvoDoc()) doc_->HistoryForward();
  view_->SetFocus();
}

void CMainFrame::OnUpdateHistoryBack(wxUpdateUIEvent& event) { event.Enable(doc_->GetKvoDoc() && doc_->CanGoBack()); }

void CMainFrame::OnUpdateHistoryForward(wxUpdateUIEvent& event) {
  event.Enable(doc_->GetKvoDoc() && doc_->CanGoForward());
}

void CMainFrame::OnZoomMode(int id) {
  if (!doc_->GetKvoDoc()) return;
  SetViewZoomMode(id);
  view_->InvalidateAll();
}

void CMainFrame::SetViewZoomMode(int id) {
  if (!doc_->GetKvoDoc()) return;
  float factor = 0;
  view_->GetZoom(&factor, nullptr);
  view_->SetZoom(factor, zoomKindOf(id), nullptr, true);
  view_->Refresh();
}

void CMainFrame::OnUpdateZoomMode(wxUpdateUIEvent& event, int id) {
  if (!doc_->GetKvoDoc() || !doc_->GetPDDoc() || !view_) {
    event.Enable(false);
    event.Check(false);
    return;
  }
  event.Enable(true);
  int kind = -1;
  view_->GetZoom(nullptr, &kind);
  bool checked = kind == zoomKindOf(id);
  // A fit page or fit width mark only while the fit still holds.
  if (checked && (kind == 1 || kind == 2))
    checked = std::fabs(view_->GetCurrentPageWidth() - view_->GetFitReference()) < kSameFitWidth;
  event.Check(checked);
}

void CMainFrame::OnZoomIn() {
  if (!doc_->GetKvoDoc() || view_->GetCurrentPage() < 0) return;
  view_->ZoomIn(nullptr);
  if (view_->IsObjectMode()) view_->CentreOnSelection();
}

void CMainFrame::OnZoomOut() {
  if (doc_->GetKvoDoc() && view_->GetCurrentPage() >= 0) view_->ZoomOut(nullptr);
}

void CMainFrame::OnUpdateZoomInOut(wxUpdateUIEvent& event) { event.Enable(doc_->GetPDDoc() != nullptr); }

void CMainFrame::OnLineDown() {
  if (doc_->GetKvoDoc()) view_->ScrollByKind(1, 1);
}

void CMainFrame::OnLineUp() {
  if (doc_->GetKvoDoc()) view_->ScrollByKind(0, 1);
}

void CMainFrame::OnLineLeft() {
  if (!doc_->GetKvoDoc()) return;
  wxScrollWinEvent scroll(wxEVT_SCROLLWIN_LINEUP, 0, wxHORIZONTAL);
  scroll.SetEventObject(view_);
  view_->GetEventHandler()->ProcessEvent(scroll);
}

void CMainFrame::OnLineRight() {
  if (!doc_->GetKvoDoc()) return;
  wxScrollWinEvent scroll(wxEVT_SCROLLWIN_LINEDOWN, 0, wxHORIZONTAL);
  scroll.SetEventObject(view_);
  view_->GetEventHandler()->ProcessEvent(scroll);
}

void CMainFrame::OnKeyDown(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_RIGHT && !event.HasAnyModifiers()) {
    ExecuteCommand(ID_NAV_GO_PAGE_NEXT, 0);
    return;
  }
  event.Skip();
}

void CMainFrame::OnPageDownKey() { OnPageKey(true); }

void CMainFrame::OnPageUpKey() { OnPageKey(false); }

void CMainFrame::OnPageKey(bool down) {
  if (!doc_->GetKvoDoc()) return;
  // Fitted whole pages turn a page; otherwise the view scrolls by a screen.
  int kind = 0;
  view_->GetZoom(nullptr, &kind);
  if (kind == 1) {
    if (down) view_->NextPage();
    else view_->PrevPage();
  } else {
    view_->ScrollByKind(down ? 3 : 2, 1);
  }
}
