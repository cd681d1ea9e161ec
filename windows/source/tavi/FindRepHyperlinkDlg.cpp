// The hyperlink find and replace dialog (see FindRepHyperlinkDlg.h).
#include "windows/source/tavi/FindRepHyperlinkDlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "global/kvoError.h"
#include "global/kvoQuad.h"
#include "ipd/ipsettings.h"
#include "platform/ui/ui.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoEditFind.h"
#include "runway2/kvoLinks.h"
#include "runway2/kvoReplace.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/XHyperLink.h"
#include "windows/source/utils/strTable.h"

namespace {

// Finds and replaces the targets of hyperlinks, one link at a time, with the controls of the text
// dialog. FindNextLink creates search_ on its first call and continues it on later ones, leaving
// the link in current_ and its page in currentPage_. ReplaceCurrent needs both the search and the
// link, changes the target and moves on through FindNextLink. When no link is left the search is
// freed, so the next find starts anew. The dialog opens in find mode, and ShowReplace adds the
// replace controls.
constexpr int kIdFindPrevious = 1270;

wxString text(int id) { return wxString::FromUTF8(getCorvanString(id).c_str()); }

// The engine's page progress of a step: the status line; a requested stop cancels.
int linkProgress(const char* message, int32_t page, void* user) {
  (void)page;
  auto* dialog = static_cast<CFindRepHyperlinkDlg*>(user);
  return dialog->PollStatus(message ? message : "") ? KVO_REPLACE_CANCELLED : 0;
}

}  // namespace

CFindRepHyperlinkDlg::CFindRepHyperlinkDlg(CMainFrame* frame)
    : CFindRepDialog(frame, 4726, "FindRepHyperlink", "FindRepHyperlink", 629, "FindRepHyperlink") {
  hyperlinkMode_ = 1;
  // Link targets have no format, no "by text" choice and nothing to zoom to; there is no
  // previous link either.
  for (wxWindow* w : {static_cast<wxWindow*>(byText_), static_cast<wxWindow*>(replaceText_),
                      static_cast<wxWindow*>(replaceFormatLabel_), static_cast<wxWindow*>(zoom_)})
    w->Hide();
  // Both boxes are hidden, so the user cannot alter the values set here.
  byText_->SetValue(true);
  replaceText_->SetValue(true);
  ShowControl(kIdFindPrevious, false);
  EnableControl(kIdFindPrevious, false);
  HideReplace();
}

void CFindRepHyperlinkDlg::OnFirstShown() {
  uiEventLog("hyperlink-dialog places%s",
             ControlPlaces({{"find", kFindRepFindBox}, {"replace", kFindRepReplaceBox}, {"next", kFindRepFindNext}, {"findall", kFindRepFindAll},
                            {"one", kFindRepReplace}, {"all", kFindRepReplaceAll}})
                 .c_str());
}

void CFindRepHyperlinkDlg::HideReplace() {
  ShowReplaceControls(false);
  replaceFormatLabel_->Hide();
  SetTitle(text(629));
  // The ">>" marks that the button only opens the replace controls; ShowReplace takes it off
  // again.
  SetCaption(kFindRepReplace, text(490) + " >>");
  EnableControl(kFindRepReplace, frame_->GetWorkMode() == 2);
  if (auto* next = dynamic_cast<wxButton*>(FindWindow(kFindRepFindNext))) next->SetDefault();
  Layout();
  Fit();
}

void CFindRepHyperlinkDlg::ShowReplace(bool takeSelection) {
  (void)takeSelection;  // text selections are the text dialog's; a link target is typed
  if (!IsShown()) {
    Show();
    Raise();
  }
  // The layout changes only on the switch from find mode; the focus and button steps below run on
  // each call.
  if (!IsReplaceMode()) {
    ShowReplaceControls(true);
    replaceFormatLabel_->Hide();
    SetTitle(text(630));
    SetCaption(kFindRepReplace, text(490));
    Layout();
    Fit();
  }
  UpdateButtons();
  find_->SetFocus();
  find_->SelectAll();
  uiEventLog("hyperlink-dialog shown");
}

void CFindRepHyperlinkDlg::UpdateButtons() {
  // While busy the find buttons and Replace are off, which keeps a second search from starting
  // inside the first.
  const bool has = !find_->GetValue().empty() && !busy_;
  EnableControl(kFindRepFindNext, has);
  EnableControl(kFindRepFindAll, has);
  EnableControl(kFindRepShowResults, !find_->GetValue().empty());
  // In find mode the button merely opens the replace controls, so no link is needed; in replace
  // mode there must be a current one.
  EnableControl(kFindRepReplace, has && (!IsReplaceMode() || current_ != nullptr) && frame_->GetWorkMode() == 2);
  // Replace All stays enabled during a run, even with an empty find box.
  EnableControl(kFindRepReplaceAll, (has && IsReplaceMode()) || busy_);
  UpdateWholeWords(find_->GetValue());
}

void CFindRepHyperlinkDlg::OnFindNext(wxCommandEvent&) {
  if (!busy_) FindNextLink();
}

void CFindRepHyperlinkDlg::OnReplaceButton(wxCommandEvent&) {
  if (busy_) return;
  // The first press only switches the mode, and only if the document can be changed; later presses
  // replace.
  if (!IsReplaceMode()) {
    if (!frame_->CanChangeDocument()) {
      uiMessageBox(this, getCorvanString(2328), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
      return;
    }
    ShowReplace(false);
    // ShowReplace leaves the focus in the find box, so it is moved afterwards.
    replace_->SetFocus();
    return;
  }
  ReplaceCurrent();
}

bool CFindRepHyperlinkDlg::FindNextLink() {
  CCorvanTaviDoc* doc = frame_->GetActiveDocument();
  CCorvanTaviView* view = frame_->GetTaviView();
  if (!doc || !doc->GetKvoDoc() || !view || find_->GetValue().empty()) return false;
  wxBusyCursor wait;
  fresh_ = false;
  // A search that exists is continued from where it stood; history and replacement record are set
  // up only for a new one.
  if (!search_) {
    searchStartKind_ = 0;
    search_ = CreateSearch(false, false);
    if (!search_) return false;
    kvoFindSetProgress(search_, linkProgress, this);
    AddToHistory(kFindRepFindBox, find_->GetValue());
    populateReplaceInfo(false, true);
    // Only the text is let go; the record itself is still passed to kvoFindNextLink.
    FreeReplaceText();  // a find needs none
    fresh_ = true;
  }
  // The engine reports progress during the call and the dialog can be polled there, so the busy
  // state has to surround it.
  SetBusy(true);
  current_ = kvoFindNextLink(search_, replaceInfo_);
  currentPage_ = current_ ? search_->currentPage : -1;
  SetBusy(false);
  ClearStatus();
  UpdateButtons();
  if (current_) {
    // The link's rectangle marked on its page.
    const KVORect& r = current_->rect;
    KVOQuad quad;
    // The corners run from bottom left over the top to bottom right: left 10, bottom 20, right 110
    // and top 32 give (10,20), (10,32), (110,32), (110,20).
    quad.p[0] = {r.left, r.bottom};
    quad.p[1] = {r.left, r.top};
    quad.p[2] = {r.right, r.top};
    quad.p[3] = {r.right, r.bottom};
    view->ShowFoundText(currentPage_, {quad});
    uiEventLog("hyperlink found page=%d target=%s", currentPage_ + 1, current_->target ? current_->target : "");
    return true;
  }
  // With no links the first call shows message 2415. With three links, three calls return true and
  // the fourth shows 2416. The flag is copied before the search is freed.
  const bool wasFresh = fresh_;
  FreeSearch();
  replacing_ = 0;
  view->ShowFoundText(-1, {});
  // A stop also ends in a null link, so it is handled before the messages: the dialog hides
  // without claiming that nothing was found, and the request is cleared for the next search.
  if (stopRequested_) {
    stopRequested_ = false;
    Hide();
    return false;
  }
  uiEventLog("hyperlink %s", wasFresh ? "not-found" : "reached-start");
  uiMessageBox(this, getCorvanString(wasFresh ? 2415 : 2416), getCorvanString(2002), UI_MB_OK);
  return false;
}

void CFindRepHyperlinkDlg::ReplaceCurrent() {
  CCorvanTaviDoc* doc = frame_->GetActiveDocument();
  CCorvanTaviView* view = frame_->GetTaviView();
  if (!doc || !view || !search_ || !current_) return;
  // The overset remedy is an engine-wide setting: it is 0 just for this replacement and is
  // restored before the result is examined, so a failure cannot leave it changed.
  const int32_t remedy = ipGetOversetRemedy();
  ipSetOversetRemedy(0);
  populateReplaceInfo(false, true);
  int rc = replaceInfo_ ? kvoReplaceLink(search_, replaceInfo_, current_) : KVO_ERR_MEMORY;
  ipSetOversetRemedy(remedy);
  // The count is read while the record is still complete, before its text is freed.
  const int changed = replaceInfo_ ? replaceInfo_->count : 0;
  FreeReplaceText();
  uiEventLog("hyperlink replaced rc=%d changed=%d", rc, changed);
  // After an error the document is not marked modified, the history stays as it was and the search
  // does not move on.
  if (rc) {
    kvoClearError();
    replacing_ = 0;
    return;
  }
  if (changed > 0) doc->SetModifiedFlag(true);
  AddToHistory(kFindRepReplaceBox, replace_->GetValue());
  view->InvalidateAll();
  // Moving on happens even when nothing changed, so repeated presses walk through the links; at
  // the end FindNextLink shows its message.
  FindNextLink();
}
