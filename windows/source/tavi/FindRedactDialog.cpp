// The frame's find-and-redact dialog (see FindRedactDialog.h).
#include "windows/source/tavi/FindRedactDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <string>
#include <vector>

#include "global/kvoError.h"
#include "global/kvoQuad.h"
#include "ipd/ipdoc.h"
#include "ipd/ipselect.h"
#include "platform/ui/ui.h"
#include "runway2/kvoEditFind.h"
#include "runway2/kvoReplace.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/RedactStyle.h"
#include "windows/source/utils/strTable.h"

namespace {

// Runs the find-and-redact window on top of the text dialog's controls. RedactNext is a two-step
// cycle: one press finds and marks a hit, the next press redacts that hit and marks the following
// one. The live search and hitShown_ carry the state between presses, and DropHit resets both.
// Redact All drops that state first and then hands over to the base class run.
constexpr int kIdStyle = 1280;
constexpr int kIdHelp = 686;
constexpr int kIdFindPrevious = 1270;
// Controls of the text dialog that redaction does not use: hidden and disabled.
constexpr int kUnused[] = {1360, 1279, kFindRepReplaceBox, 1547, 1562, 1575, kFindRepMatchCase, kFindRepZoom,
                           kFindRepFindNext, kIdFindPrevious, kFindRepStop, kFindRepHyperlinks, kFindRepFindAll,
                           kFindRepShowResults};

wxString text(int id) { return wxString::FromUTF8(getCorvanString(id).c_str()); }

}  // namespace

CFindRedactDialog::CFindRedactDialog(CMainFrame* frame)
    : CFindRepDialog(frame, 4707, "FindRedact", "FindRedact", 9660, "FindRedact") {
  redactionMode_ = 1;
  InitOptions();  // again, in redaction mode: "Match case" and "Hyperlinks" off
  // The Replace All button must exist and sit in a sizer that already has an item, as neither is
  // checked here.
  wxSizer* buttons = FindWindow(kFindRepReplaceAll)->GetContainingSizer();
  auto* style = new wxButton(this, kIdStyle, text(9666));
  // Inserting at count - 1 puts the style button before the sizer's last item: with 5 items it
  // goes in at index 4 and the old last one moves to 5.
  buttons->Insert(buttons->GetItemCount() - 1, style, 0, wxEXPAND | wxBOTTOM, 6);
  buttons->Add(new wxButton(this, kIdHelp, text(9490)), 0, wxEXPAND | wxBOTTOM, 6);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ChooseStyle(); }, kIdStyle);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { ShowHelpTopic("FindRedact"); }, kIdHelp);
  SetRedactControls();
}

void CFindRedactDialog::SetRedactControls() {
  for (int id : kUnused) {
    EnableControl(id, false);
    ShowControl(id, false);
  }
  SetTitle(text(9660));
  if (wxWindow* label = FindWindow(1290)) label->SetLabel(text(9665));
  SetCaption(kFindRepReplace, text(9667));
  // During a run this caption reads as Stop, and IsStopCaption recognises a stop press by
  // comparing it, so it must not be overwritten while busy.
  if (!busy_) SetCaption(kFindRepReplaceAll, text(4705));
  if (auto* next = dynamic_cast<wxButton*>(FindWindow(kFindRepReplace))) next->SetDefault();
  Layout();
  Fit();
}

void CFindRedactDialog::ShowRedactMode() {
  // The text dialog's replace mode, less what redaction does not use.
  ShowReplaceMode();
  // Comes after ShowReplaceMode so that the redaction captions and hidden controls have the last
  // word.
  SetRedactControls();
  UpdateButtons();
}

void CFindRedactDialog::LogPlaces() {
  uiEventLog("redact-dialog shown%s",
             ControlPlaces({{"find", kFindRepFindBox}, {"words", kFindRepWholeWords}, {"wild", kFindRepWildcards},
                            {"next", kFindRepReplace}, {"all", kFindRepReplaceAll}, {"style", kIdStyle}})
                 .c_str());
}

void CFindRedactDialog::UpdateButtons() {
  CFindRepDialog::UpdateButtons();
  bool can = HasCriteria() && CanReplace() && !busy_;
  EnableControl(kFindRepReplace, can);
  // Stays enabled during a run because the same button serves as Stop: with busy_ set, can is
  // false but this is still true.
  EnableControl(kFindRepReplaceAll, can || busy_);
  EnableExtra(!busy_);
}

void CFindRedactDialog::EnableExtra(bool on) { EnableControl(kIdStyle, on); }

void CFindRedactDialog::ChooseStyle() {
  CRedactStyle style(this, getCorvanPreferences());
  style.ShowModal();
}

// Freeing the search nulls search_, so the next RedactNext builds a new one from the controls.
void CFindRedactDialog::DropHit() {
  hitShown_ = false;
  FreeSearch();
  if (CCorvanTaviView* view = frame_->GetTaviView()) view->ShowFoundText(-1, {});
}

bool CFindRedactDialog::RedactNext() {
  CCorvanTaviDoc* doc = frame_->GetActiveDocument();
  CCorvanTaviView* view = frame_->GetTaviView();
  IPDoc* pd = doc ? doc->GetPDDoc() : nullptr;
  if (!pd || !view || busy_ || !HasCriteria() || !CanReplace()) return false;
  // Redacts only a hit the user has already seen marked; on a first press this block is skipped
  // and the call only searches.
  if (hitShown_ && search_ && search_->match.sel) {
    // The shown hit: redacted in its own undo step.
    ApplyRedactStyle();
    populateReplaceInfo(false, true);
    if (replaceInfo_) {
      // Must follow populateReplaceInfo, which rebuilds the record.
      replaceInfo_->redact = 1;
      IPSelect* select = ipDocGetSelect(pd);
      kvoClearError();
      (void)ipSelectUndoBegin(select, "Redact");
      int rc = kvoReplaceOne(search_, replaceInfo_, search_->match.sel);
      (void)ipSelectUndoEnd(select);
      FreeReplaceText();
      uiEventLog("redact-next rc=%d", rc);
      if (rc) {
        // Copied into a string before the error is cleared and the message box opens.
        std::string why = kvoErrorMessage() ? kvoErrorMessage() : "";
        kvoClearError();
        DropHit();
        uiMessageBox(this, why, getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
        return false;
      }
      doc->SetModifiedFlag(true);
      view->InvalidateAll();
    }
  }
  // Cleared before searching, so an early return cannot leave a stale hit to be redacted by the
  // next press.
  hitShown_ = false;
  // A search kept from the last press continues from its match; history is updated only when a new
  // one starts.
  if (!search_) {
    if (auto* box = dynamic_cast<wxComboBox*>(FindWindow(kFindRepFindBox))) AddToHistory(kFindRepFindBox, box->GetValue());
    search_ = CreateSearch(true, false);
    if (!search_) return false;
    kvoFindSetEditText(search_, 1);
  }
  wxBusyCursor wait;
  const KVOFindMatch* m = kvoFindNext(search_);
  if (!m || !m->sel) {
    // With the search dropped, another press starts afresh instead of continuing an exhausted one.
    DropHit();
    uiEventLog("redact-next none");
    uiMessageBox(this, getCorvanString(2415), getCorvanString(2002), UI_MB_OK);
    return false;
  }
  const KVORect& r = m->rect;
  // Corners run left-bottom, left-top, right-top, right-bottom: left 10, bottom 20, right 50, top
  // 30 gives (10,20), (10,30), (50,30), (50,20).
  KVOQuad quad{{{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}}};
  view->ShowFoundText(m->page, {quad});
  hitShown_ = true;
  if (wxWindow* status = FindWindow(kFindRepStatus))
    status->SetLabel(wxString::FromUTF8(strFormat(getCorvanString(9178), {std::to_string(m->page + 1)}).c_str()));
  uiEventLog("redact-next found page=%d", m->page + 1);
  return true;
}

void CFindRedactDialog::OnFindNext(wxCommandEvent&) { RedactNext(); }

void CFindRedactDialog::OnReplaceButton(wxCommandEvent&) { RedactNext(); }

void CFindRedactDialog::OnReplaceAllButton(wxCommandEvent& event) {
  // A press on Stop only sets the stop flag. It must return before DropHit, which would free the
  // search the run is using.
  if (IsStopCaption()) return;
  DropHit();
  EnableExtra(false);
  CFindRepDialog::OnReplaceAllButton(event);
  EnableExtra(true);
}

void CFindRedactDialog::HideWindow() {
  // The window is hidden, not destroyed, so the search is released here and not left to the
  // destructor.
  DropHit();
  Hide();
}
