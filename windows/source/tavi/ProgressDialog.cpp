// The progress dialog and its bridge from the engine's progress records (see ProgressDialog.h).
#include "windows/source/tavi/ProgressDialog.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/time.h>
#include <wx/utils.h>

#include "global/kvoProgress.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/StyledBases.h"
#include "windows/source/utils/strTable.h"

namespace {
// An operation shorter than this shows no dialog.
constexpr long long kShowAfterMs = 400;
// Longest title kept, in characters.
constexpr size_t kTitleMax = 99;
}  // namespace


// Shows the progress of a long operation and collects the user's wish to stop it. An operation
// reports through a ProgBar whose callbacks, at the end of the file, call SetStatusText,
// SetPercent and Pump. The setters store their values at all times and touch controls only once
// CreateWindow has run, so the dialog can be driven before it has a window. Between Begin and
// Finish it is Pump that brings the window up, whereas RunModal shows it at once. Stopping merely
// sets a flag, which the operation must ask for.
CProgressDialog::CProgressDialog(wxWindow* parent, const std::string& title) : parent_(parent) { SetTitle(title); }

// Builds the window once, from whatever the setters have stored so far; a later showing reuses it.
void CProgressDialog::CreateWindow() {
  if (created_) return;
  created_ = true;
  Create(parent_, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxCAPTION | wxCLOSE_BOX);
  auto* top = new wxBoxSizer(wxVERTICAL);
  for (int i = 0; i < 3; i++) {
    lines_[i] = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(texts_[i].c_str()), wxDefaultPosition,
                                 wxSize(380, -1), wxST_NO_AUTORESIZE);
    top->Add(lines_[i], 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 10);
  }
  gauge_ = new wxGauge(this, wxID_ANY, high_ - low_, wxDefaultPosition, wxSize(380, -1));
  gauge_->SetValue(taviProgressBarPosition(low_, high_, percent_));
  top->Add(gauge_, 0, wxALL | wxEXPAND, 10);
  stop_ = new wxButton(this, 1130, stopCaption_ ? wxString::FromUTF8(stopCaption_) : wxString("&Stop"));
  stop_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnStop(); });
  stop_->SetDefault();
  top->Add(stop_, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  // Hidden before the sizer is fitted, so that the button takes up no room. The flag is read only
  // here, and changing it later has no effect on the window.
  if (!showStopButton) stop_->Hide();
  SetSizerAndFit(top);
  // Turns off the toolkit's own Escape handling, leaving the key to the hook below, which sets the
  // stop flag instead of closing the dialog.
  SetEscapeId(wxID_NONE);
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE) OnStop();
    else e.Skip();
  });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
    if (closeStops_) OnStop();
    // The close is vetoed even when it counts as a stop: the dialog stays until the operation
    // notices the flag and ends.
    if (e.CanVeto()) e.Veto();
  });
  wxDialog::SetTitle(wxString::FromUTF8(title_.c_str()));
  CentreOnParent();
}

CProgressDialog::~CProgressDialog() { delete disabler_; }

int CProgressDialog::SetTitle(const std::string& text) {
  wxString title = wxString::FromUTF8(text.c_str());
  // The cut is made on characters before the conversion back to UTF-8, so it cannot split a
  // multi-byte sequence.
  if (title.length() > kTitleMax) title.Truncate(kTitleMax);
  title_ = title.utf8_string();
  if (created_) wxDialog::SetTitle(title);
  return 0;
}

void CProgressDialog::SetStopCaption(const char* caption) {
  stopCaption_ = caption;
  if (created_ && stop_ && caption) stop_->SetLabel(wxString::FromUTF8(caption));
}

void CProgressDialog::SetStatusText(int line, const std::string& text) {
  if (line != -1) {
    int at = line == 0 ? 0 : line == 2 ? 2 : 1;
    texts_[at] = text;
    // A new main line starts a new step, so the old detail no longer applies.
    if (at == 0) texts_[1].clear();
    if (created_) {
      lines_[at]->SetLabel(wxString::FromUTF8(text.c_str()));
      if (at == 0) {
        lines_[0]->Update();
        lines_[1]->SetLabel("");
      }
    }
  }
  OnUpdateProgress();
  if (created_) Update();
}

// The stored percent and the bar's position are left alone; the next SetPercent places the bar
// within the new range.
int CProgressDialog::SetRange(int n) {
  if (n <= 0) return 0;
  low_ = 0;
  high_ = n;
  if (created_) gauge_->SetRange(n);
  return 1;
}

int CProgressDialog::SetPercent(int percent) {
  if (percent < 0 || percent > 100) return 0;
  percent_ = percent;
  if (created_) {
    const int position = taviProgressBarPosition(low_, high_, percent);
    // Below the top, position + 1 still lies within the range, so the step needs no widening. At
    // the top of 0..100 the range becomes 101, the value goes to 101 and back to 100, and the
    // range returns to 100.
    if (position < high_) {
      gauge_->SetValue(position + 1);
      gauge_->SetValue(position);
    } else {
      // Full: one past the end and back, inside a range widened for the step.
      gauge_->SetRange(high_ - low_ + 1);
      gauge_->SetValue(high_ + 1);
      gauge_->SetValue(high_);
      gauge_->SetRange(high_ - low_);
    }
    gauge_->Show();
  }
  OnUpdateProgress();
  return 1;
}

// The flag stays set until ClearStop, so every later query reports the stop as well.
void CProgressDialog::OnStop() {
  stopped_ = true;
  uiEventLog("progress-stop");
}

void CProgressDialog::Begin() {
  pending_ = true;
  begunAt_ = wxGetLocalTimeMillis().GetValue();
}

void CProgressDialog::Finish() {
  pending_ = false;
  // The other windows are enabled again before this one hides, so that one of them can take the
  // activation.
  delete disabler_;
  disabler_ = nullptr;
  if (created_) Hide();
}

// A window that was made may still have events waiting, so the toolkit deletes it; otherwise the
// object is deleted directly. It must therefore come from new and not be used afterwards.
void CProgressDialog::End() {
  if (created_) Destroy();
  else delete this;
}

int CProgressDialog::Run() { return worker_ ? worker_(workerData_) : 0; }

// No event loop of its own runs here: the worker is called directly, and Stop is noticed only when
// the worker's progress calls reach Pump.
int CProgressDialog::RunModal() {
  CreateWindow();
  uiEventLog("progress %s", title_.c_str());
  delete disabler_;
  disabler_ = new wxWindowDisabler(this);
  Show();
  Update();
  // Keeps Pump from taking its delayed showing path during the worker, which would replace the
  // disabler made above.
  pending_ = false;
  result_ = Run();
  Finish();
  return result_;
}

// The delay is checked only here, so an operation that neither reports a percentage nor queries
// for cancelling never brings the dialog up.
bool CProgressDialog::Pump() {
  if (pending_ && wxGetLocalTimeMillis().GetValue() - begunAt_ >= kShowAfterMs) {
    pending_ = false;
    CreateWindow();
    uiEventLog("progress %s", title_.c_str());
    disabler_ = new wxWindowDisabler(this);
    Show();
    Update();
  }
  // Until the dialog is shown the other windows are still enabled, so no input is dispatched and
  // only the flag is returned.
  if (!created_ || !IsShown()) return stopped_;
  // Only this dialog takes input meanwhile: the other windows are disabled.
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT);
  return stopped_;
}

// ---- the bridge ----

namespace {
// The dialog of the export that runs (one at a time), for getRunningProgressDialog.
CProgressDialog* gRunningExport = nullptr;
}  // namespace

void progressSetMessage(void* data, int line, const char* text) {
  static_cast<CProgressDialog*>(data)->SetStatusText(line > 2 ? 0 : line, text ? text : "");
}

void progressSetMessageW(void* data, int line, const char16_t* text) {
  std::string utf8;
  if (text) utf8 = taviFromUtf16(std::u16string(text)).utf8_string();
  progressSetMessage(data, line, utf8.c_str());
}

void progressSetPercent(void* data, int percent) {
  auto* dialog = static_cast<CProgressDialog*>(data);
  // A percentage outside 0..100 is ignored, but Pump still runs and input is handled.
  dialog->SetPercent(percent);
  dialog->Pump();
}

int progressCancelQuery(void* data) {
  auto* dialog = static_cast<CProgressDialog*>(data);
  // Escape is also read from the keyboard state, in case its key event has not been handled yet;
  // this counts only once the window exists.
  return dialog->Pump() || (dialog->IsWindowMade() && wxGetKeyState(WXK_ESCAPE)) ? 1 : 0;
}

void progressFinished(void*) { SetStatusTextById(57345); }

void statusBarMessage(void*, int keep, const char* text) {
  CMainFrame* frame = GetMainFrame();
  if (!frame) return;
  std::string message = text ? text : "";
  // If the last text was "Saving :- page 1", the message "page 2" gives "Saving :- page 2";
  // cutting at the mark stops details from piling up.
  if (keep) {
    std::string before = frame->GetLastStatusText();
    size_t mark = before.find(" :-");
    if (mark != std::string::npos) before.erase(mark);
    message = before + " :- " + message;
  }
  frame->ShowStatusText(message);
}

int statusBarCancelQuery(void*) {
  CMainFrame* frame = GetMainFrame();
  if (frame) frame->Update();  // the status bar's paint
  // The key state is polled, so no events are dispatched while the operation runs.
  return wxGetKeyState(WXK_ESCAPE) ? 1 : 0;
}

void setRunningProgressDialog(CProgressDialog* dialog) { gRunningExport = dialog; }

// Each call clears the stop flag, so calling it in mid-export discards a stop not yet noticed.
CProgressDialog* getRunningProgressDialog(void) {
  if (!gRunningExport) return nullptr;
  gRunningExport->SetRange(1000);
  gRunningExport->ClearStop();
  return gRunningExport;
}

ProgBar* progressCreateForDialog(CProgressDialog* dialog, int total) {
  ProgBar* bar = kvoProgressCreate(total);
  if (bar) {
    // The callbacks cast this pointer back to the dialog, so the dialog must live for as long as
    // the record can call them.
    kvoProgressSetCallbacks(bar, progressSetMessage, progressSetPercent, progressCancelQuery, progressFinished, dialog);
    kvoProgressSetWideMessageFn(bar, progressSetMessageW);
  }
  return bar;
}

ProgBar* progressCreateForStatusBar(int total) {
  ProgBar* bar = kvoProgressCreate(total);
  // No percent or end callback is set, and the data is null because both callbacks find the frame
  // themselves.
  if (bar) kvoProgressSetCallbacks(bar, statusBarMessage, nullptr, statusBarCancelQuery, nullptr, nullptr);
  return bar;
}
