// Frame services for the frame's modeless windows: the find dialog (find, find again, its
// reset when the document is saved, closed or reloaded) and the transform panel (shown by its
// command, following the object selection while shown). Members of CMainFrame (MainFrm.h).
#include <cstdio>
#include <string>

#include "ipd/ipdoc.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/TaviSelectObj.h"
#include "windows/source/tavi/TransformDlg.h"

void resetFindDialogs(void) {
  if (CMainFrame* frame = GetMainFrame()) frame->ResetFindDialogs();
}

CFindRepDialog* CMainFrame::GetFindDialog(bool make) {
  if (!findDialog_ && make) findDialog_ = new CFindRepDialog(this);
  return findDialog_;
}

TransformDlg* CMainFrame::GetTransformDialog(bool make) {
  if (!transformDlg_ && make) transformDlg_ = new TransformDlg(this);
  return transformDlg_;
}

void CMainFrame::OnFind() {
  if (!doc_->GetPDDoc() || !FindDialogsIdle()) return;
  GetFindDialog(true)->ShowFindMode();
}

void CMainFrame::OnFindAgain() {
  if (!doc_->GetPDDoc() || !findDialog_ || !FindDialogsIdle() || !findDialog_->HasCriteria()) return;
  findDialog_->FindNext(false);
  SetFocus();
  if (view_) view_->SetFocus();
}

bool CMainFrame::FindDialogsIdle() const { return !findDialog_ || !findDialog_->IsBusy(); }

bool CMainFrame::FindHasCriteria() const { return findDialog_ && findDialog_->HasCriteria(); }

void CMainFrame::ResetFindDialogs() {
  if (findDialog_ && !findDialog_->IsBusy()) findDialog_->Reset();
}

void CMainFrame::OnTransform() {
  if (!view_ || view_->GetCurrentPage() < 0) return;
  TransformDlg* dialog = GetTransformDialog(true);
  dialog->Show();
  uiEventLog("transform-panel shown");
  if (dialog->Refresh(view_)) dialog->FocusPosition();
}

bool CMainFrame::OnSelectionChanged(CCorvanTaviView* view) {
  if (transformDlg_ && transformDlg_->IsShown()) return transformDlg_->Refresh(view);
  return false;
}

void CMainFrame::CheckSelectionChanged() {
  if (!view_) return;
  // The selection as count, page and box: any change of it is a change of the selection.
  std::string seen;
  TaviSelectObj* tool = view_->GetObjectTool();
  KVORect box{};
  int page = -1;
  if (tool && tool->GetSelectionBBox(&box, &page)) {
    char buffer[128];
    snprintf(buffer, sizeof buffer, "%d %d %.3f %.3f %.3f %.3f", tool->GetSelectedCount(), page, box.left, box.bottom,
             box.right, box.top);
    seen = buffer;
  }
  if (seen == selectionSeen_) return;
  selectionSeen_ = seen;
  OnSelectionChanged(view_);
}
