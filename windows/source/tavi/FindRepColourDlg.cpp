// The colour replacement dialog (see FindRepColourDlg.h).
#include "windows/source/tavi/FindRepColourDlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/utils.h>

#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipcolor.h"
#include "ipd/ipcolourarray.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipselect.h"
#include "ipd/ipsettings.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/ColourButton.h"
#include "windows/source/tavi/ColourPicker.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/Swatches.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// Runs a modal dialog that swaps one colour for another over a range of pages. The constructor
// builds the controls and SetUpColours and LoadControls give them their starting values;
// OnReplaceAll then collects the pages, locks the controls and calls Run, which fills one request
// from the controls and passes it to the engine page by page. The flags busy and cancelled tie the
// parts together: while busy is set, Stop, Escape and closing the window raise cancelled, and Run
// looks at it between pages.
constexpr const char* kPlace = "FindRepColourDlg";

// The picker colour as an engine colour; false for a colour that is none or mixed.
bool engineColour(const PickerColour& colour, IPColour* out) {
  // A colour passes when the conversion succeeds and does not report "none". Run hands the engine
  // a null pointer in place of a colour that fails here.
  int none = 0;
  if (!colour.HasColour() || !colour.ToIPColour(out, &none)) return false;
  return none == 0;
}

}  // namespace

FindRepColourDlg::FindRepColourDlg(wxWindow* parent, CCorvanTaviView* view, IPDoc* doc, const IPColour* find,
                                   const PickerColour* replace, bool replaceNone, bool stroke)
    : PageRangeDialog(parent, "Find/Replace Colour"), doc_(doc), callerNone_(replaceNone), strokeStart_(stroke) {
  // The view is handed to the base class first, since the starting range and SetUpColours further
  // down read view_, currentPage_ and pageCount_.
  SetDocument(view);
  if (replace) {
    // The caller's colour is copied, so its pointer need not outlive the constructor.
    callerReplace_ = *replace;
    hasCallerReplace_ = true;
  }
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* colours = new wxBoxSizer(wxHORIZONTAL);
  auto* findBox = new wxStaticBoxSizer(wxVERTICAL, this, "Find:");
  // The controls of a wxStaticBoxSizer are made as children of its static box, not of the dialog,
  // as wxWidgets asks for.
  findSwatch_ = new CColourButton(findBox->GetStaticBox(), 4721);
  findSwatch_->SetToolTip("Colour to find");
  findBox->Add(findSwatch_, 0, wxALL, 4);
  fill_ = new wxCheckBox(findBox->GetStaticBox(), 4722, "&Fill");
  stroke_ = new wxCheckBox(findBox->GetStaticBox(), 4723, "Stro&ke");
  findBox->Add(fill_, 0, wxLEFT | wxRIGHT | wxTOP, 4);
  findBox->Add(stroke_, 0, wxALL, 4);
  auto* replaceBox = new wxStaticBoxSizer(wxVERTICAL, this, "Replace:");
  replaceSwatch_ = new CColourButton(replaceBox->GetStaticBox(), 4725);
  replaceSwatch_->SetToolTip("New colour");
  replaceBox->Add(replaceSwatch_, 0, wxALL, 4);
  text_ = new wxCheckBox(replaceBox->GetStaticBox(), 1547, "Change &text");
  graphics_ = new wxCheckBox(replaceBox->GetStaticBox(), 1548, "Change &graphics");
  replaceBox->Add(text_, 0, wxLEFT | wxRIGHT | wxTOP, 4);
  replaceBox->Add(graphics_, 0, wxALL, 4);
  colours->Add(findBox, 1, wxEXPAND | wxRIGHT, 8);
  colours->Add(replaceBox, 1, wxEXPAND);
  top->Add(colours, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
  AddRangeControls(top);
  RunControls run = AddRunControls(top, "&Replace All");
  gauge_ = run.gauge;
  close_ = run.close;
  close_->SetLabel("Cancel");
  stop_ = run.stop;
  run_ = run.run;
  SetSizer(top);

  // The range: the thumbnails' selection, else from the current page to the last.
  int first = -1, last = -1;
  CMainFrame* frame = GetMainFrame();
  // Page indexes count from 0 and the range fields from 1, so selected thumbnails 2 to 4 show as 3
  // to 5. Without a selection, page index 4 of a 10-page document shows as 5 to 10.
  if (frame && frame->GetSelectedThumbnails(&first, &last)) ShowRange(first + 1, last + 1);
  else ShowRange(currentPage_ + 1, pageCount_ > 0 ? pageCount_ : 1);
  fill_->SetValue(!strokeStart_);
  stroke_->SetValue(true);
  SetUpColours(find);
  LoadControls();
  top->SetSizeHints(this);
  Fit();
  restoreWindowPosition(kPlace, this);
  run_->SetFocus();

  findSwatch_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ChooseFind(); });
  replaceSwatch_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ChooseReplace(); });
  fill_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { KeepOne(fill_, stroke_); });
  stroke_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { KeepOne(stroke_, fill_); });
  text_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { KeepOne(text_, graphics_); });
  graphics_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { KeepOne(graphics_, text_); });
  run_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnReplaceAll(); });
  // The handler does no more than raise the flag. Run tests it before the next page, so a page
  // already being changed is completed first.
  stop_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { cancelled = true; });
  close_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); });
  // The close event is not skipped, so the default handling does not run: closing the window goes
  // the same way as Cancel, and during a run it is a request to stop.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
  StopOrCloseOnEscape([this] { OnCancel(); });
  LogWhenShown("FindRepColourDlg");
}

void FindRepColourDlg::OnFirstShown() {
  // Screen centres of the run button and the boxes, for the window tests.
  std::string line = "find-colour-dialog at=";
  for (wxWindow* w : {static_cast<wxWindow*>(run_), static_cast<wxWindow*>(fill_), static_cast<wxWindow*>(stroke_)}) {
    // The centre is the corner plus half the size: a box at x 100 that is 80 wide is logged as
    // 140.
    wxRect r = w->GetScreenRect();
    line += std::to_string(r.x + r.width / 2) + "," + std::to_string(r.y + r.height / 2) + ";";
  }
  uiEventLog("%s find=%06X replace=%06X", line.c_str(), findSwatch_->GetColour(), replaceSwatch_->GetColour());
}

// Takes as the colour to find the first real colour among the caller's, the current fill and the
// current stroke. If there is no caller colour and neither of the others is real, the fill is kept
// with its own kind, so the swatch can start as none. If a caller colour was converted but is not
// a real one, and the others fail too, find_ keeps the value it had.
void FindRepColourDlg::SetUpColours(const IPColour* find) {
  PickerColour fill, stroke;
  float width = 0;
  std::string fillName, strokeName;
  ReadCurrentColours(view_, &fill, &stroke, &width, &fillName, &strokeName);
  PickerColour* given = nullptr;
  if (find) given = PickerColour::FromIPColour(view_ ? view_->GetCurrentIPPage() : nullptr, find, PICKER_KIND_COLOUR);
  if (given && given->GetKind() == PICKER_KIND_COLOUR) find_ = *given;
  else if (fill.GetKind() == PICKER_KIND_COLOUR) find_ = fill;
  else if (stroke.GetKind() == PICKER_KIND_COLOUR) find_ = stroke;
  else if (!given) find_ = fill;
  // FromIPColour hands over an object that this method owns; find_ has taken a copy by now, and
  // deleting null is harmless.
  delete given;
  fill_->SetValue(true);
  stroke_->SetValue(true);
  if (strokeStart_) fill_->SetValue(false);
}

void FindRepColourDlg::LoadControls() {
  findSwatch_->SetColour(taviPickerBGR(find_), find_.GetKind() == PICKER_KIND_NONE);
  // KeepOne guards this pair against clicks; this line guards it against values set by code.
  if (!fill_->GetValue() && !stroke_->GetValue()) stroke_->SetValue(true);
  // The caller's "none" flag counts only together with a real caller colour. Otherwise the
  // replacement starts equal to the colour to find, and the user picks a new one.
  if (hasCallerReplace_ && callerReplace_.GetKind() == PICKER_KIND_COLOUR) {
    replace_ = callerReplace_;
    replaceNone_ = callerNone_;
  } else {
    replace_ = find_;
    replaceNone_ = false;
  }
  replaceSwatch_->SetColour(taviPickerBGR(replace_), replaceNone_ || replace_.GetKind() == PICKER_KIND_NONE);
  text_->SetValue(true);
  graphics_->SetValue(true);
  SetBusyState(false);
}

// Switches between idle and running. Replace All and Stop take turns at being visible, and Cancel
// and the choices are locked during a run because Run has already copied them into its request.
// OnCancel and OnReplaceAll decide by the busy flag set here.
void FindRepColourDlg::SetBusyState(bool running) {
  busy = running;
  run_->Show(!running);
  stop_->Show(running);
  stop_->Enable(running);
  close_->Enable(!running);
  for (wxWindow* w : {static_cast<wxWindow*>(findSwatch_), static_cast<wxWindow*>(replaceSwatch_),
                      static_cast<wxWindow*>(fill_), static_cast<wxWindow*>(stroke_), static_cast<wxWindow*>(text_),
                      static_cast<wxWindow*>(graphics_)})
    w->Enable(!running);
  EnableRangeChoice(!running);
  if (!running) {
    EnableRangeControls(pageCount_);
    ReapplyRangeChoice();
  }
  // Showing one button and hiding another changes what the sizer has to place, so the layout is
  // done again.
  Layout();
}

void FindRepColourDlg::KeepOne(wxCheckBox* clicked, wxCheckBox* other) {
  // With Fill checked and Stroke clear, unchecking Fill checks Stroke. Run can therefore rely on
  // at least one of fill and stroke, and one of text and graphics, being asked for.
  if (!clicked->GetValue() && !other->GetValue()) other->SetValue(true);
}

void FindRepColourDlg::ChooseFind() {
  CSwatches swatches(this, view_, doc_);
  swatches.SetColours(find_, PickerColour(PICKER_MODEL_RGB, PICKER_KIND_NONE, 0));
  if (swatches.ShowModal() != wxID_OK) return;
  find_ = swatches.GetCurrentColour();
  findSwatch_->SetColour(taviPickerBGR(find_), find_.GetKind() == PICKER_KIND_NONE);
}

void FindRepColourDlg::ChooseReplace() {
  PickerColour none(PICKER_MODEL_RGB, PICKER_KIND_NONE, 0);
  CColourPicker picker(this, doc_, none, replace_, false, false, false);
  if (picker.ShowModal() != wxID_OK) return;
  // The picker holds both a fill and a stroke; the one being edited when it was accepted is taken.
  // The reference points into the picker, so the colour is copied to replace_ before the picker
  // goes out of scope.
  const PickerColour& chosen = picker.IsEditingStroke() ? picker.GetStroke() : picker.GetFill();
  replace_ = chosen;
  replaceNone_ = chosen.GetKind() == PICKER_KIND_NONE;
  replaceSwatch_->SetColour(taviPickerBGR(replace_), replaceNone_);
}

void FindRepColourDlg::SavePlace() {
  wxRect r = GetRect();
  saveWindowPosition(kPlace, r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight(), false);
}

void FindRepColourDlg::OnCancel() {
  // During a run the dialog must not end here, because Run is still on the stack and using its
  // controls. The request is noted and the run winds down by itself.
  if (busy) {
    cancelled = true;
    return;
  }
  SavePlace();
  EndModal(wxID_CANCEL);
}

void FindRepColourDlg::OnReplaceAll() {
  if (busy) return;
  std::vector<int32_t> pages;
  // A range that cannot be turned into pages leaves the dialog open and unchanged.
  if (!GetPages(&pages)) return;
  SavePlace();
  // An empty page list still gives the gauge a range of 1, so it is not set to 0.
  gauge_->SetRange(pages.empty() ? 1 : static_cast<int>(pages.size()));
  gauge_->SetValue(0);
  cancelled = false;
  SetBusyState(true);
  bool renamed = false;
  bool finished = Run(pages, &renamed);
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviDoc* document = frame ? frame->GetActiveDocument() : nullptr;
  uiEventLog("find-colour done changes=%d pages=%d stopped=%d renamed=%d", changes_, static_cast<int>(pages.size()),
             cancelled ? 1 : 0, renamed ? 1 : 0);
  // ran_ stays false when Run gave up before its first page, for example because the user declined
  // the batch warning; no count is announced then. The message text depends on whether batches
  // moved the document to a new name.
  if (ran_) {
    const std::string text = strFormat(getCorvanString(renamed ? 753 : 754), {std::to_string(changes_)});
    uiMessageBox(this, text, getCorvanString(2002), UI_MB_OK | (renamed ? UI_MB_ICONINFORMATION : 0));
  }
  if (document) document->ResetAutosaveTimer();
  SetBusyState(false);
  if (frame) frame->UpdateFrameTitle();
  // A stopped or failed run leaves the dialog open with its choices, so the user can start again.
  if (finished && !cancelled) EndModal(wxID_OK);
}

bool FindRepColourDlg::Run(const std::vector<int32_t>& pages, bool* renamed) {
  changes_ = 0;
  ran_ = false;
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviDoc* document = frame ? frame->GetActiveDocument() : nullptr;
  // The active document's engine document is preferred to doc_, and doc_ serves only when there is
  // no active document, in which case the check below ends the run.
  IPDoc* doc = document ? document->GetPDDoc() : doc_;
  IPSelect* select = view_ ? view_->GetSelectContext() : nullptr;
  if (!doc || !select || !document) return false;
  const int current = view_ ? view_->GetCurrentPage() : currentPage_;

  // The request: the colours as the engine has them, the find colour's bytes read through the
  // current page.
  IPColour find{}, replacement{};
  const bool haveFind = engineColour(find_, &find);
  // A replacement of "none" travels to the engine as a null pointer, as does one that cannot be
  // converted.
  const bool haveReplacement = !replaceNone_ && engineColour(replace_, &replacement);
  IPColourReplace request{};
  request.find = haveFind ? &find : nullptr;
  request.replaceFill = fill_->GetValue() ? 1 : 0;
  request.replaceStroke = stroke_->GetValue() ? 1 : 0;
  request.replacement = haveReplacement ? &replacement : nullptr;
  request.text = text_->GetValue() ? 1 : 0;
  request.graphics = graphics_->GetValue() ? 1 : 0;
  if (haveFind) {
    IPPage* page = ipDocGetPage(doc, current >= 0 ? current : 0);
    if (ipColourGetRGBComponents(page, &find, &request.red, &request.green, &request.blue)) kvoClearError();
    if (page) ipPageRelease(page);
  }

  // Batches: longer runs save under the next unused numbered name between them and cannot be
  // undone (nothing is recorded).
  CorvanPreferences* prefs = getCorvanPreferences();
  // A missing or non-positive preference gives 150. The comparison below is strict: with 150, a
  // run of 150 pages is still one undo step and a run of 151 is batched.
  const int batch = prefs && prefs->numBatchPages > 0 ? prefs->numBatchPages : 150;
  std::string batchName;
  if (static_cast<int>(pages.size()) > batch) {
    // The name and the user's consent are settled before any page is touched, so leaving here
    // changes nothing in the document.
    batchName = taviBatchSaveName(document->GetPathName());
    if (batchName.empty()) {
      uiMessageBox(this, getCorvanString(131), getCorvanString(2002), UI_MB_OK | UI_MB_ICONERROR);
      return false;
    }
    if (uiMessageBox(this, getCorvanString(2480), getCorvanString(2002), UI_MB_OKCANCEL | UI_MB_ICONQUESTION) != UI_IDOK)
      return false;
  }
  const bool batched = !batchName.empty();
  bool stepOpen = false;
  // A batched run suspends undo recording on this selection context; a short run opens one undo
  // step instead. stepOpen remembers whether that succeeded, so that the step is closed below only
  // if it was opened.
  if (batched) ipSelectUndoSuspend(select, 1);
  else stepOpen = ipSelectUndoBegin(select, "find/replace colour") == 0;
  uiEventLog("find-colour run find=%02X%02X%02X fill=%d stroke=%d text=%d graphics=%d pages=%d batch=%s", request.red,
             request.green, request.blue, request.replaceFill, request.replaceStroke, request.text, request.graphics,
             static_cast<int>(pages.size()), batchName.c_str());
  ran_ = true;
  bool failed = false;
  int done = 0;
  {
    wxBusyCursor wait;
    for (size_t i = 0; i < pages.size() && !cancelled && !failed; i++) {
      // The save comes before the first page of the next batch, not after the last page of a
      // batch. With 400 pages and batches of 150 it happens at done 150 and 300; the last 100
      // pages stay as unsaved changes in the open document.
      if (batched && done > 0 && done % batch == 0) {
        // A batch done: the document goes to the batch file and is read back from it.
        const std::string saving = getCorvanString(509);
        frame->SetStatusText(saving);
        ShowProgress(saving);
        // The overset check is turned off and silent saving on just around DoSave. Both are put
        // back at once, whatever the save returned, so that a failure does not leave them changed
        // for later saves.
        const int overset = prefs->checkForOverset;
        prefs->checkForOverset = 0;
        ipSetSilentSave(1);
        const bool ok = document->DoSave(batchName.c_str());
        ipSetSilentSave(0);
        prefs->checkForOverset = overset;
        uiEventLog("find-colour batch-saved %s ok=%d pages=%d", batchName.c_str(), ok ? 1 : 0, done);
        if (!ok || !document->GetPDDoc() || !view_ || !view_->GetSelectContext()) {
          uiMessageBox(this, strFormat(getCorvanString(9145), {batchName}), getCorvanString(2002),
                       UI_MB_OK | UI_MB_ICONERROR);
          kvoClearError();
          failed = true;
          break;
        }
        *renamed = true;
        // The document was read back from the batch file, so the document and selection pointers
        // taken before the save are fetched again. The new selection context needs its own undo
        // suspension.
        doc = document->GetPDDoc();
        doc_ = doc;
        select = view_->GetSelectContext();
        ipSelectUndoSuspend(select, 1);
      }
      const int index = pages[i];
      if (ShowProgress(strFormat(getCorvanString(752), {std::to_string(index + 1)}))) break;
      // Counted before the page is fetched, so pages that are passed over still move the gauge and
      // count towards the batch.
      done++;
      gauge_->SetValue(done);
      IPPage* page = ipDocGetPage(doc, index);
      if (!page || ipPageParse(page)) {
        // A page that cannot be had is passed over.
        if (page) ipPageRelease(page);
        kvoClearError();
        continue;
      }
      int32_t changed = 0;
      const bool isCurrent = index == current;
      // One request serves the whole run. Its bounds are cleared for each page, but its
      // changedCount is not, since changes_ is read from it after the loop.
      request.changedBounds = KVORect{};
      if (ipPageReplaceColours(page, select, &request, isCurrent ? 1 : 0, &changed)) kvoClearError();
      // A page without a hit is not marked, so a run that finds nothing does not set the
      // document's modified flag here.
      if (changed > 0) {
        ipPageSetModified(page);
        document->SetModifiedFlag(true);
      }
      ipPageRelease(page);
      // Only the page that was current at the start asks for a repaint.
      if (changed > 0 && isCurrent && view_) view_->InvalidateAll();
    }
  }
  changes_ = request.changedCount;
  if (stepOpen && ipSelectUndoEnd(select)) kvoClearError();
  if (batched && select) ipSelectUndoSuspend(select, 0);
  // The colour catalogue is rebuilt once after the pages, not per page. A failure here is dropped,
  // because the replacements themselves are already done.
  if (changes_ > 0 && doc) {
    wxBusyCursor wait;
    int32_t count = 0;
    (void)ipDocRebuildColourCatalogue(doc, &count);
    kvoClearError();
  }
  frame->SetStatusText("");
  return !failed && !cancelled;
}
