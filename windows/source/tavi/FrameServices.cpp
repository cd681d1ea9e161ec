// Frame services for the frame's modeless windows: the find dialog (find, find again, its
// reset when the document is saved, closed or reloaded) and the transform panel (shown by its
// command, following the object selection while shown), and the margins dialog that crops a
// page range. Members of CMainFrame (MainFrm.h).
#include <cstdio>
#include <string>

#include <wx/dialog.h>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipguides.h"
#include "ipd/ippage.h"
#include "ipd/ipselectquery.h"
#include "ipd/ipvisual.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/TextSpacingDlg.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/FindRedactDialog.h"
#include "windows/source/tavi/FindRepAnnotDlg.h"
#include "windows/source/tavi/FindRepBookmarkDlg.h"
#include "windows/source/tavi/FindRepColourDlg.h"
#include "windows/source/tavi/FindRepFontDlg.h"
#include "windows/source/tavi/FindRepFontSizeDlg.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/tavi/FindRepFileDialog.h"
#include "windows/source/tavi/FindRepHyperlinkDlg.h"
#include "windows/source/tavi/FindResults.h"
#include "windows/source/tavi/GridSpacing.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/Margin.h"
#include "windows/source/tavi/Plumex.h"
#include "windows/source/tavi/ObjectDialogs.h"
#include "windows/source/tavi/TaviSelectObj.h"
#include "windows/source/tavi/TaviTrackers.h"
#include "windows/source/tavi/TransformDlg.h"
#include "windows/source/utils/strTable.h"

// Most handlers here follow one path: they check for a document and that no find dialog is busy,
// some also check that the document may be changed, and then they show a dialog obtained from a
// getter. The getters keep their dialogs in frame members, so a dialog keeps its state between
// commands, and those members may be null until the first use. A second path starts in
// CheckSelectionChanged, which compares the selection with the one last seen and passes a
// difference to OnSelectionChanged, which updates the context category and then the transform
// panel. The free function forwards to the frame and does nothing when there is none.
void resetFindDialogs(void) {
  if (CMainFrame* frame = GetMainFrame()) frame->ResetFindDialogs();
}

// The first call with make true creates the dialog, and later calls return that same object. With
// make false nothing is created, so the caller must be ready for null. The other getters work the
// same way.
CFindRepDialog* CMainFrame::GetFindDialog(bool make) {
  if (!findDialog_ && make) findDialog_ = new CFindRepDialog(this);
  return findDialog_;
}

TransformDlg* CMainFrame::GetTransformDialog(bool make) {
  if (!transformDlg_ && make) transformDlg_ = new TransformDlg(this);
  return transformDlg_;
}

// A frame without an open document is normal here, so the command quietly does nothing. The idle
// test covers all the kept find dialogs, so a search running in another one also blocks this
// command.
void CMainFrame::OnFind() {
  if (!doc_->GetPDDoc() || !FindDialogsIdle()) return;
  GetFindDialog(true)->ShowFindMode();
}

void CMainFrame::OnReplace() {
  if (!doc_->GetPDDoc() || !FindDialogsIdle()) return;
  if (!CanChangeDocument()) {
    AlertMessage(getCorvanString(2328), false, false);
    return;
  }
  GetFindDialog(true)->ShowReplaceMode();
}

// This uses the member and not the getter, because a dialog that was never made has no criteria to
// repeat.
void CMainFrame::OnFindAgain() {
  if (!doc_->GetPDDoc() || !findDialog_ || !FindDialogsIdle() || !findDialog_->HasCriteria()) return;
  findDialog_->FindNext(false);
  // Focus goes to the frame first and then to the view, so that keys reach the page after the
  // search when there is a view.
  SetFocus();
  if (view_) view_->SetFocus();
}

CFindRepFileDialog* CMainFrame::GetFindFileDialog(bool make) {
  if (!findFileDialog_ && make) findFileDialog_ = new CFindRepFileDialog(this);
  return findFileDialog_;
}

// There is no test for an open document, so this command also works when the frame has none.
void CMainFrame::OnTextReplaceInFiles() {
  if (!FindDialogsIdle()) return;
  GetFindFileDialog(true)->ShowFilesReplaceMode();
}

CFindRepHyperlinkDlg* CMainFrame::GetHyperlinkDialog(bool make) {
  if (!hyperlinkDialog_ && make) hyperlinkDialog_ = new CFindRepHyperlinkDlg(this);
  return hyperlinkDialog_;
}

void CMainFrame::OnFindRepHyperlinks() {
  if (!doc_->GetPDDoc() || !FindDialogsIdle()) return;
  if (!CanChangeDocument()) {
    AlertMessage(getCorvanString(2328), false, false);
    return;
  }
  GetHyperlinkDialog(true)->ShowReplace(true);
}

CFindResults* CMainFrame::GetFindResults(bool make) {
  if (!findResults_ && make) findResults_ = new CFindResults(this);
  return findResults_;
}

void CMainFrame::OnShowFindResults() { GetFindResults(true)->Toggle(); }

CFindRedactDialog* CMainFrame::GetFindRedactDialog(bool make) {
  if (!findRedactDialog_ && make) findRedactDialog_ = new CFindRedactDialog(this);
  return findRedactDialog_;
}

void CMainFrame::OnFindRedact() {
  if (!doc_->GetPDDoc() || !FindDialogsIdle()) return;
  GetFindRedactDialog(true)->ShowRedactMode();
}

CFindRepBookmarkDlg* CMainFrame::GetBookmarkFindDialog(bool make) {
  if (!bookmarkFindDialog_ && make) bookmarkFindDialog_ = new CFindRepBookmarkDlg(this);
  return bookmarkFindDialog_;
}

CFindRepAnnotDlg* CMainFrame::GetAnnotFindDialog(bool make) {
  if (!annotFindDialog_ && make) annotFindDialog_ = new CFindRepAnnotDlg(this);
  return annotFindDialog_;
}

void CMainFrame::OnFindRepBookmarks() {
  if (!doc_->GetPDDoc() || !FindDialogsIdle()) return;
  CFindRepBookmarkDlg* dialog = GetBookmarkFindDialog(true);
  dialog->Show();
  dialog->Raise();
  // The dialog is kept between uses and may still show its replace part from the last time, so
  // both cases set it explicitly.
  if (workMode_ == 2) dialog->ShowReplace();
  else dialog->HideReplace();
}

void CMainFrame::OnFindRepAnnots() {
  if (!doc_->GetPDDoc() || !FindDialogsIdle()) return;
  CFindRepAnnotDlg* dialog = GetAnnotFindDialog(true);
  dialog->Show();
  dialog->Raise();
  dialog->ShowReplace();
}

// A dialog that was never made counts as idle, and the null test must come before IsBusy. Any
// further find dialog kept in a member has to be added here, or the commands would start while it
// is working. The colour dialog is not listed because it is modal and local to its handler.
bool CMainFrame::FindDialogsIdle() const {
  return (!findDialog_ || !findDialog_->IsBusy()) && (!findFileDialog_ || !findFileDialog_->IsBusy()) &&
         (!hyperlinkDialog_ || !hyperlinkDialog_->IsBusy()) && (!findRedactDialog_ || !findRedactDialog_->IsBusy()) &&
         (!bookmarkFindDialog_ || !bookmarkFindDialog_->IsBusy()) && (!annotFindDialog_ || !annotFindDialog_->IsBusy()) &&
         (!findFontDialog_ || !findFontDialog_->IsBusy()) && (!findFontSizeDialog_ || !findFontSizeDialog_->IsBusy());
}

bool CMainFrame::FindHasCriteria() const { return findDialog_ && findDialog_->HasCriteria(); }

// Only dialogs that already exist are reset; none is created for it. A busy find, hyperlink or
// redaction dialog is passed over, so the reset does not cut into its work.
void CMainFrame::ResetFindDialogs() {
  if (findDialog_ && !findDialog_->IsBusy()) findDialog_->Reset();
  if (hyperlinkDialog_ && !hyperlinkDialog_->IsBusy()) hyperlinkDialog_->Reset();
  if (findRedactDialog_ && !findRedactDialog_->IsBusy()) findRedactDialog_->Reset();
  if (bookmarkFindDialog_) bookmarkFindDialog_->Reset();
  if (annotFindDialog_) annotFindDialog_->Reset();
}

// A negative page number means there is no current page. The panel is shown before it is filled,
// and the position gets the focus only when Refresh returns true.
void CMainFrame::OnTransform() {
  if (!view_ || view_->GetCurrentPage() < 0) return;
  TransformDlg* dialog = GetTransformDialog(true);
  dialog->Show();
  uiEventLog("transform-panel shown");
  if (dialog->Refresh(view_)) dialog->FocusPosition();
}

void CMainFrame::OnRotateObject() {
  if (!view_ || !view_->HasObjectSelection()) return;
  CRotateObjectDialog dialog(this, view_);
  dialog.ShowModal();
}

void CMainFrame::OnScaleObject() {
  if (!view_ || !view_->HasObjectSelection()) return;
  CScaleObjectDialog dialog(this, view_);
  dialog.ShowModal();
}

void CMainFrame::OnGridSpacing() {
  IPDoc* doc = doc_ ? doc_->GetPDDoc() : nullptr;
  if (!doc) return;
  int32_t divisions = 8;
  const float spacing = ipDocGetGrid(doc, &divisions);
  CGridSpacing dialog(spacing, divisions, prefsGetUnitIndex(getCorvanPreferences(), 0), this);
  // Anything but OK leaves the document's grid as it was.
  if (dialog.ShowModal() != wxID_OK) return;
  ipDocSetGrid(doc, dialog.GetSpacing(), dialog.GetDivisions());
  uiEventLog("grid spacing=%.2f divisions=%d", dialog.GetSpacing(), dialog.GetDivisions());
  // The whole view is redrawn, since a new grid affects all of it.
  if (view_) view_->InvalidateAll();
}

void CMainFrame::OnImageProps() {
  if (view_ && view_->GetCurrentIPPage() && view_->CanShowImageProperties()) view_->ShowImageProperties();
}

void CMainFrame::OnCloseNoteEditing() {
  if (view_) view_->CloseNoteEditing();
}

void CMainFrame::UpdateContextCategory() {
  // Leaving here keeps contextCategory_ unchanged, so it still holds the last category passed to
  // the hook.
  if (!plumex_ || !plumex_->IsLoaded() || !Hooks()->UsesRibbons()) return;
  int kind = 0;
  if (view_ && view_->IsTextEditMode()) {
    // Text editing is tested first and wins over object mode. For example, an active text box with
    // permission 8 gives 3, while text editing without an active box gives 0.
    kind = view_->HasActiveTextBox() && view_->CheckPermission(8) ? 3 : 0;
  } else if (view_ && view_->CheckPermission(8) && view_->IsObjectMode()) {
    TaviSelectObj* tool = view_->GetObjectTool();
    // With no tool or an empty selection this is null, and kind stays 0.
    IPSelect* select = tool && tool->GetSelectedCount() > 0 ? tool->GetIPSelect() : nullptr;
    int image = 0, box = 0;
    // The query first: it fills image and box, which the category then reads.
    if (select) {
      bool onlyKnown = ipSelectGetContentKinds(select, &image, &box) != 0;
      kind = taviSelectionCategory(onlyKnown, image, box);
    }
  }
  // The hook is called only on a change. Going from one text box to another computes 3 again,
  // equals the stored 3 and stops here.
  if (kind == contextCategory_) return;
  contextCategory_ = kind;
  uiEventLog("context-category %d", kind);
  Hooks()->ShowContextCategory(this, kind);
}

// The context category is updated whether or not the panel is shown. The result is that of the
// panel's Refresh, or false when the panel is missing or hidden.
bool CMainFrame::OnSelectionChanged(CCorvanTaviView* view) {
  UpdateContextCategory();
  if (transformDlg_ && transformDlg_->IsShown()) return transformDlg_->Refresh(view);
  return false;
}

void CMainFrame::CheckSelectionChanged() {
  if (!view_) return;
  // A changed text selection, while the find dialog is shown, becomes its find text.
  if (findDialog_ && findDialog_->IsShown()) {
    TextEditor* editor = view_->GetTextEditor();
    const IPTLSelection* sel = editor ? editor->GetSelection() : nullptr;
    char text[96] = "";
    // The pointers serve only as an identity to compare and are not followed. The stored text
    // changes only while the find dialog is shown, so a selection made while it was hidden is
    // noticed at the first check afterwards.
    if (sel) snprintf(text, sizeof text, "%p %p %d", static_cast<const void*>(sel->first),
                      static_cast<const void*>(sel->last), static_cast<int>(sel->count));
    if (textSelectionSeen_ != text) {
      textSelectionSeen_ = text;
      // Clearing the selection is remembered but does not touch the dialogs, so the find text
      // stays. Selecting the same text again then counts as a change.
      if (sel) RefreshFindDialogs();
    }
  }
  // The selection as count, page and box: any change of it is a change of the selection.
  std::string seen;
  TaviSelectObj* tool = view_->GetObjectTool();
  KVORect box{};
  int page = -1;
  if (tool && tool->GetSelectionBBox(&box, &page)) {
    char buffer[128];
    // Two objects on page 0 with a box from 10, 20 to 110, 70 give "2 0 10.000 20.000 110.000
    // 70.000". Moved right by 5 they give "2 0 15.000 20.000 115.000 70.000", which differs and is
    // reported. With no selection the string stays empty, so clearing one is reported too.
    snprintf(buffer, sizeof buffer, "%d %d %.3f %.3f %.3f %.3f", tool->GetSelectedCount(), page, box.left, box.bottom,
             box.right, box.top);
    seen = buffer;
  }
  if (seen == selectionSeen_) return;
  // This is stored before the call, so a check made during the handling finds the selection
  // already seen and does not report it again.
  selectionSeen_ = seen;
  OnSelectionChanged(view_);
}

void CMainFrame::ActivateView(CCorvanTaviView* view) {
  if (IsBeingDeleted()) return;  // the frame's own closing
  if (panes_[kPaneSignatures]) ShowPane(kPaneSignatures, false);
  if (view) view->SetFocus();
}

void CMainFrame::ApplyUserRestrictions() {
  // The no-system-fonts switch is the one restriction kept outside the document; the others
  // are read from it where they apply.
  ApplyNoSystemFonts();
}

void CMainFrame::RefreshTextSpacing(CCorvanTaviView* view) {
  // The spacing panel has no window until its command makes one; hidden, it waits.
  if (textSpacing_ && textSpacing_->IsShown()) textSpacing_->Refresh(view);
}

void CMainFrame::WinHelp() {
  // From the focus up to its dialog (a property page's sheet is a dialog further up).
  static const int kHelpControls[] = {3153, 686, 687, 1001, 4134, 1189, 4457, 9};
  wxWindow* window = wxWindow::FindFocus();
  while (window && !wxDynamicCast(window, wxDialog)) window = window->GetParent();
  if (!window) return;
  // The order of the list matters: the first id found in the dialog is pressed and the rest are
  // not tried.
  for (int id : kHelpControls) {
    wxWindow* control = window->FindWindow(id);
    if (!control) continue;
    wxCommandEvent press(wxEVT_BUTTON, id);
    press.SetEventObject(control);
    // The press is queued rather than handled at once, so the button's handler runs after the
    // current event. The queue keeps its own copy, so the local event may go out of scope.
    control->GetEventHandler()->AddPendingEvent(press);
    uiEventLog("help-button %d", id);
    return;
  }
}

void CMainFrame::OnFindRepColours(const IPColour* find, const PickerColour* replace, bool replaceNone, bool stroke) {
  if (!doc_->GetPDDoc() || !view_ || !FindDialogsIdle()) return;
  if (!CanChangeDocument()) {
    AlertMessage(getCorvanString(2328), false, false);
    return;
  }
  // This dialog is built anew for each call with the current view and document, so it keeps
  // nothing between uses. The find and replace pointers must stay valid until it closes.
  FindRepColourDlg dialog(this, view_, doc_->GetPDDoc(), find, replace, replaceNone, stroke);
  dialog.ShowModal();
}

FindRepFontDlg* CMainFrame::GetFindFontDialog(bool make) {
  if (!findFontDialog_ && make) findFontDialog_ = new FindRepFontDlg(this);
  return findFontDialog_;
}

FindRepFontSizeDlg* CMainFrame::GetFindFontSizeDialog(bool make) {
  if (!findFontSizeDialog_ && make) findFontSizeDialog_ = new FindRepFontSizeDlg(this);
  return findFontSizeDialog_;
}

void CMainFrame::OnFindRepFont() {
  if (view_ && view_->GetCurrentIPPage() && view_->GetTextEditor() && FindDialogsIdle()) view_->ShowFindFontForSelection();
}

void CMainFrame::OnFindRepFontSize() {
  if (!view_ || !view_->GetCurrentIPPage() || !view_->GetTextEditor() || !FindDialogsIdle()) return;
  if (!CanChangeDocument()) {
    AlertMessage(getCorvanString(2328), false, false);
    return;
  }
  std::string font;
  float size = 0;
  // The editor supplies the font and size that the dialog opens with, so this must run before
  // Show.
  view_->GetTextEditor()->FindReplaceFontSize(&font, &size);
  GetFindFontSizeDialog(true)->Show(font, size);
}

void CMainFrame::RefreshFindDialogs() {
  if (!findDialog_ || !findDialog_->IsShown()) return;
  // Each dialog is tested on its own, so a busy find dialog does not keep the redaction dialog
  // from taking the selection.
  if (!findDialog_->IsBusy()) findDialog_->PickUpSelection();
  if (findRedactDialog_ && !findRedactDialog_->IsBusy()) findRedactDialog_->PickUpSelection();
}
