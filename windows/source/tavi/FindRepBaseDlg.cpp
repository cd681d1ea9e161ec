// The base of the find-and-replace dialogs (see FindRepBaseDlg.h).
#include "windows/source/tavi/FindRepBaseDlg.h"
#include "windows/source/tavi/TextEditor.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/evtloop.h>
#include <wx/stattext.h>
#include <wx/time.h>
#include <wx/utils.h>

#include <algorithm>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdoccollection.h"
#include "ipd/ipselect.h"
#include "ipd/ipsettings.h"
#include "platform/ui/ui.h"
#include "runway2/kvoEditFind.h"
#include "runway2/kvoReplace.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

constexpr int kHistoryMax = 20;
// The dialog's own input is handled at most this often during a run, for at most this long.
constexpr long long kPumpEveryMs = 500;
constexpr long long kPumpForMs = 250;

// The names of the rows of the text tool's redaction colours (taviRedactColour), in its order.
const char* const kRedactColourNames[kFindRepRedactColours] = {
    "red", "green", "blue", "light red", "light green", "light blue", "yellow", "orange", "purple", "black", "white"};

wxString text(int id) { return wxString::FromUTF8(getCorvanString(id).c_str()); }

long long nowMs() { return wxGetLocalTimeMillis().GetValue(); }

// The engine's page progress during a run: the status service answers a stop as its cancel.
int searchProgress(const char* message, int32_t page, void* user) {
  (void)page;
  auto* dialog = static_cast<FindRepBaseDlg*>(user);
  if (CMainFrame* frame = GetMainFrame()) frame->SetStatusText(message ? message : "");
  return dialog->PollStatus(message ? message : "") ? KVO_REPLACE_CANCELLED : 0;
}

}  // namespace

FindRepRedactColour findRepRedactColour(int index) {
  if (index < 0 || index >= kFindRepRedactColours) index = 0;
  int rgb[3] = {255, 0, 0};
  (void)taviRedactColour(index, rgb);
  return {kRedactColourNames[index], rgb[0], rgb[1], rgb[2]};
}

void findRepHistoryInsert(wxComboBox* box, const wxString& value) {
  if (!box) return;
  for (unsigned i = 0; i < box->GetCount(); i++) {
    if (box->GetString(i) == value) {
      box->Delete(i);
      break;
    }
  }
  if (box->GetCount() == kHistoryMax) box->Delete(kHistoryMax - 1);
  box->Insert(value, 0);
  box->SetSelection(0);
}

FindRepBaseDlg::FindRepBaseDlg(int templateId, CMainFrame* frame, const char* section, const wxString& title)
    : CBCGPDialogStyled(templateId, frame, title), frame_(frame), section_(section ? section : "") {}

FindRepBaseDlg::~FindRepBaseDlg() {
  kvoFindFree(search_);
  kvoReplaceInfoFree(replaceInfo_);
}

bool FindRepBaseDlg::Checked(int id) const {
  auto* box = dynamic_cast<wxCheckBox*>(FindWindow(id));
  return box && box->GetValue();
}

wxString FindRepBaseDlg::Caption(int id) const {
  wxWindow* w = FindWindow(id);
  return w ? w->GetLabel() : wxString();
}

void FindRepBaseDlg::SetCaption(int id, const wxString& caption) {
  if (wxWindow* w = FindWindow(id)) w->SetLabel(caption);
}

void FindRepBaseDlg::EnableControl(int id, bool on) {
  if (wxWindow* w = FindWindow(id)) w->Enable(on);
}

void FindRepBaseDlg::ShowControl(int id, bool on) {
  if (wxWindow* w = FindWindow(id)) w->Show(on);
}

void FindRepBaseDlg::SetChangeText(const wxString& value) {
  if (auto* line = dynamic_cast<wxStaticText*>(FindWindow(kFindRepChanges))) line->SetLabel(value);
}

void FindRepBaseDlg::InitOptions() {
  hyperlinkMode_ = 0;
  allPortfolioDocuments_ = 0;
  const char* s = section_.c_str();
  struct Option {
    int id;
    const char* key;
    bool redactForcedOff;
  } options[] = {{kFindRepHyperlinks, "Hyperlinks", true},
                 {kFindRepMatchCase, "Match case", true},
                 {kFindRepWildcards, "Use Wildcards", false},
                 {kFindRepWholeWords, "Whole Words", false}};
  for (const Option& o : options) {
    auto* box = dynamic_cast<wxCheckBox*>(FindWindow(o.id));
    if (!box) continue;
    box->SetValue(redactionMode_ && o.redactForcedOff ? false : profileGetInt(s, o.key, 0) != 0);
  }
}

void FindRepBaseDlg::SaveOptions() {
  const char* s = section_.c_str();
  if (!redactionMode_) {
    if (FindWindow(kFindRepHyperlinks)) profileWriteInt(s, "Hyperlinks", Checked(kFindRepHyperlinks));
    if (FindWindow(kFindRepMatchCase)) profileWriteInt(s, "Match case", Checked(kFindRepMatchCase));
  }
  if (FindWindow(kFindRepWildcards)) profileWriteInt(s, "Use Wildcards", Checked(kFindRepWildcards));
  if (FindWindow(kFindRepWholeWords)) profileWriteInt(s, "Whole Words", Checked(kFindRepWholeWords));
}

void FindRepBaseDlg::FreeSearch() {
  kvoFindFree(search_);
  search_ = nullptr;
}

std::string FindRepBaseDlg::ControlPlaces(std::initializer_list<std::pair<const char*, int>> controls) const {
  std::string places;
  for (const auto& [name, id] : controls) {
    wxWindow* w = FindWindow(id);
    if (!w || !w->IsShown()) continue;
    wxRect r = w->GetScreenRect();
    places += strFormat(" %s=%s,%s", {name, std::to_string(r.x + r.width / 2), std::to_string(r.y + r.height / 2)});
  }
  return places;
}

void FindRepBaseDlg::FreeReplaceText() {
  if (!replaceInfo_) return;
  free(replaceInfo_->text);
  replaceInfo_->text = nullptr;
}

void FindRepBaseDlg::SetBusy(bool busy) {
  busy_ = busy;
  if (!FindWindow(kFindRepStop)) return;
  EnableControl(kFindRepStop, busy);
  for (int id : {kFindRepFindAll, kFindRepFindNext, kFindRepReplaceAll, kFindRepReplace}) EnableControl(id, !busy);
}

bool FindRepBaseDlg::IsStopCaption() {
  if (Caption(kFindRepReplaceAll) != text(2495)) return false;
  stopRequested_ = true;
  return true;
}

void FindRepBaseDlg::ClearStatus() {
  if (auto* status = dynamic_cast<wxStaticText*>(FindWindow(kFindRepStatus))) status->SetLabel("");
  lastStatus_.clear();
  if (frame_) frame_->SetStatusText("");
  SetChangeText("");
  changesToShow_ = -1;
  Refresh();
}

bool FindRepBaseDlg::PollStatus(const char* message) {
  if (stopRequested_) return true;
  std::string now = message ? message : lastStatus_;
  if (now != lastStatus_) {
    if (auto* status = dynamic_cast<wxStaticText*>(FindWindow(kFindRepStatus))) {
      status->SetLabel(wxString::FromUTF8(now.c_str()));
      status->Show(!now.empty());
    }
    lastStatus_ = now;
  }
  long long t = nowMs();
  if (t - lastPump_ > kPumpEveryMs) {
    lastPump_ = t;
    if (changesToShow_ >= 0)
      SetChangeText(wxString::FromUTF8(strFormat(getCorvanString(487), {std::to_string(changesToShow_)}).c_str()));
    changesToShow_ = -1;
    PumpMessages();
  }
  return stopRequested_;
}

void FindRepBaseDlg::PumpMessages() {
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  if (!loop) return;
  // Only input (Escape in the dialog comes through its key hook) and repaints: timers, idle
  // work and posted calls could call into the busy engine. The other windows are disabled.
  long long until = nowMs() + kPumpForMs;
  do {
    loop->YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT);
  } while (!stopRequested_ && loop->Pending() && nowMs() < until);
  wxSetCursor(*wxHOURGLASS_CURSOR);
}

void FindRepBaseDlg::RedrawChangedGalleys(CCorvanTaviView* view, int page) {
  (void)page;
  if (view && replaceInfo_ && replaceInfo_->count > 0) view->InvalidateAll();
}

void FindRepBaseDlg::ShowChangeCount() {
  // The line is written when the screen can show it, before a pump: not on every change.
  changesToShow_ = runningTotal_ + (replaceInfo_ ? replaceInfo_->count : 0);
  PollStatus(nullptr);
}

bool FindRepBaseDlg::IsReplaceRunning() {
  CMainFrame* frame = GetMainFrame();
  CFindRepDialog* dialog = frame ? frame->GetFindDialog(false) : nullptr;
  return dialog && dialog->IsReplacing();
}

int FindRepBaseDlg::ReplacePass(CCorvanTaviView* view, bool batched, int first, int last) {
  FreeSearch();
  searchStartKind_ = 1;
  search_ = CreateSearch(true, batched);
  if (!search_) return -1;
  if (batched) kvoFindSetStart(search_, first, last);
  kvoFindSetProgress(search_, searchProgress, this);
  if (auto* box = dynamic_cast<wxComboBox*>(FindWindow(kFindRepFindBox))) AddToHistory(kFindRepFindBox, box->GetValue());
  SetChangeText("");
  replacing_ = 1;
  populateReplaceInfo(true, false);
  if (replaceInfo_ && replaceInfo_->text) {
    if (auto* box = dynamic_cast<wxComboBox*>(FindWindow(kFindRepReplaceBox))) AddToHistory(kFindRepReplaceBox, box->GetValue());
  }
  kvoClearError();
  int rc = replaceInfo_ ? 0 : KVO_ERR_MEMORY;
  IPDoc* pd = frame_->GetActiveDocument()->GetPDDoc();
  IPSelect* select = ipDocGetSelect(pd);
  if (!rc) {
    if (batched) ipSelectUndoSuspend(select, 1);
    else (void)ipSelectUndoBegin(select, getCorvanString(redactionMode_ ? 592 : 370).c_str());
    if (redactionMode_) replaceInfo_->redact = 1;
    // In hyperlink mode the link targets change (each changed link counts once).
    rc = hyperlinkMode_ ? kvoReplaceAllLinks(search_, replaceInfo_, nullptr, nullptr) : kvoReplaceAll(search_, replaceInfo_);
    if (batched) ipSelectUndoSuspend(select, 0);
    else (void)ipSelectUndoEnd(select);
    if (replaceInfo_->count > 0) frame_->GetActiveDocument()->SetModifiedFlag(true);
    FreeReplaceText();
  }
  replacing_ = 0;
  RedrawChangedGalleys(view, view->GetCurrentPage());
  if (replaceInfo_) runningTotal_ += replaceInfo_->count;
  // Changed link targets: the page's link windows follow them.
  if (hyperlinkMode_ && replaceInfo_ && replaceInfo_->count > 0) view->RefreshPage(view->GetCurrentPage());
  return rc;
}

bool FindRepBaseDlg::SaveBatch(CCorvanTaviView* view, const std::string& name) {
  frame_->SetStatusText(getCorvanString(509));
  SetChangeText(text(509));
  // The save reloads the document: nothing may keep its pages (the search holds one, the
  // edited text box its lines).
  FreeSearch();
  view->LetPagesGo();
  ipSetSilentSave(1);
  bool saved = frame_->GetActiveDocument()->DoSave(name.c_str());
  ipSetSilentSave(0);
  if (saved) {
    lastSaved_ = name;
    uiEventLog("replace-batch saved=%s total=%d", name.c_str(), runningTotal_);
  }
  return saved;
}

void FindRepBaseDlg::EndRun() {
  SetCaption(kFindRepReplaceAll, text(redactionMode_ ? 4705 : 508));
  SetChangeText("");
  ClearStatus();
  SetBusy(false);
  stopRequested_ = false;
}

void FindRepBaseDlg::ApplyRedactStyle() {
  const CorvanPreferences* prefs = getCorvanPreferences();
  const FindRepRedactColour colour = findRepRedactColour(prefs ? prefs->redactColour : 0);
  (void)ipSetRedactCol(colour.red, colour.green, colour.blue);
  ipSetRedactText(prefs && !prefs->redactLabel.empty() ? prefs->redactLabel.c_str() : nullptr);
}

void FindRepBaseDlg::ReplaceAll() {
  CCorvanTaviDoc* doc = frame_ ? frame_->GetActiveDocument() : nullptr;
  CCorvanTaviView* view = frame_ ? frame_->GetTaviView() : nullptr;
  if (!doc || !doc->GetKvoDoc() || !view || busy_) return;
  if (Caption(kFindRepReplaceAll) == text(2495)) return;
  const CorvanPreferences* prefs = getCorvanPreferences();
  runningTotal_ = 0;
  lastSaved_.clear();
  const int batch = prefs && prefs->numBatchPages > 0 ? prefs->numBatchPages : 150;
  // Over all documents of a portfolio the members are taken by their index: a batch save
  // writes the portfolio under its new name and opens it again, with new member documents.
  const bool allMembers = allPortfolioDocuments_ && ipDocGetCollectionParent(doc->GetPDDoc());
  const int startIndex = allMembers ? ipDocGetCollectionIndex(doc->GetPDDoc()) : -1;
  // The backup question before a batched run (a member's during the run); false: cancelled.
  std::string newName;
  auto confirmBatches = [&]() {
    // Never over a file that is there already: the next unused part number.
    newName = taviBatchSaveName(doc->GetPathName());
    return !newName.empty() && uiMessageBox(this, getCorvanString(2480), getCorvanString(2002),
                                            UI_MB_OKCANCEL | UI_MB_ICONQUESTION) == UI_IDOK;
  };
  bool batched = NeedsBackupWarning();
  if (batched && !confirmBatches()) {
    EndRun();
    return;
  }
  ApplyRedactStyle();
  SetCaption(kFindRepReplaceAll, text(2495));
  EnableControl(kFindRepReplaceAll, true);
  SetBusy(true);
  EnableControl(kFindRepReplaceAll, true);  // it doubles as Stop
  lastPump_ = nowMs();
  int rc = 0;
  bool renamed = false, saveFailed = false, anyBatched = false;
  {
    // Nothing else may change the document meanwhile; the dialog takes input when it pumps.
    wxWindowDisabler others(this);
    wxBusyCursor wait;
    // The edited text box is let go: the run rewrites lines under its caret.
    if (view->GetTextEditor()) view->EndTextEditing();
    for (bool firstDoc = true;; firstDoc = false) {
      if (!firstDoc) {
        batched = NeedsBackupWarning();
        if (batched && !confirmBatches()) break;
      }
      anyBatched = anyBatched || batched;
      const int member = allMembers ? ipDocGetCollectionIndex(doc->GetPDDoc()) : -1;
      int first = 0, last = 0;
      GetPageSpan(&first, &last);
      for (int start = first; start <= last && !rc; start += batch) {
        int end = batched ? std::min(last, start + batch - 1) : last;
        rc = ReplacePass(view, batched, start, end);
        if (rc < 0) break;
        int changed = replaceInfo_ ? replaceInfo_->count : 0;
        if (!batched) break;
        if (!rc && end < last && changed > 0) {
          if (!SaveBatch(view, newName)) {
            rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_WRITE;
            saveFailed = true;
            break;
          }
          renamed = true;
          // The saved portfolio shows its initial member: the batches go on in this one.
          if (member >= 0) doc->OpenCollectionItem(member);
          if (member >= 0 && (!doc->GetPDDoc() || ipDocGetCollectionIndex(doc->GetPDDoc()) != member)) {
            rc = KVO_ERR_READ;
            break;
          }
        }
      }
      FreeSearch();
      // After an error or a stop the run goes back to the member it began in, replacing no more.
      if (!allMembers || rc || stopRequested_) break;
      IPDoc* next = ipDocGetNextCollectionMember(doc->GetPDDoc());
      if (!next) break;
      const int index = ipDocGetCollectionIndex(next);
      if (index == startIndex) break;
      doc->OpenCollectionItem(index);
      ClearStatus();
      if (doc->GetPDDoc() != next) break;
      uiEventLog("replace-all member=%d", index);
    }
    FreeSearch();
    if (allMembers && doc->GetPDDoc() && ipDocGetCollectionIndex(doc->GetPDDoc()) != startIndex) {
      view->LetPagesGo();
      doc->OpenCollectionItem(startIndex);
    }
    if (allMembers) frame_->UpdateFrameTitle();
  }
  view->InvalidateAll();
  const int total = runningTotal_;
  EndRun();
  if (rc < 0) return;  // no search could be made: its reason was shown
  std::string report = strFormat(getCorvanString(redactionMode_ ? 566 : 510), {std::to_string(total)});
  if (saveFailed) report += "\n\n" + strFormat(getCorvanString(9145), {newName});
  uiEventLog("replace-all total=%d saved=%s rc=%d%s%s", total, lastSaved_.c_str(), rc, rc ? " " : "",
             rc && kvoErrorMessage() ? kvoErrorMessage() : "");
  kvoClearError();
  uiMessageBox(this, report, getCorvanString(2002), UI_MB_OK);
  if (anyBatched && rc == 0 && renamed && total > 0) {
    uiEventLog("replace-all renamed");
    uiMessageBox(this, getCorvanString(2479), getCorvanString(2002), UI_MB_OK | UI_MB_ICONINFORMATION);
  }
  if (!view->IsTextEditMode()) frame_->SetAcceleratorMode(view->IsObjectMode() ? 1003 : 1001);
  doc->ResetAutosaveTimer();
}
