// The page-range dialog base (see PageRangeDialog.h).
#include "windows/source/tavi/PageRangeDialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/evtloop.h>
#include <wx/gauge.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "platform/ui/keypeek.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/strTable.h"

void taviRefusePageRange(wxWindow* parent, const wxString& from, const wxString& to) {
  uiEventLog("page-range refused from=%s to=%s", static_cast<const char*>(from.utf8_str()),
             static_cast<const char*>(to.utf8_str()));
  KVO_SET_ERROR(KVO_ERR_RANGE, "Page Range");
  uiMessageBox(parent, getCorvanString(2534), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
  kvoClearError();
}

// ---- the page-range dialog base ----

PageRangeDialog::PageRangeDialog(wxWindow* parent, const wxString& title) : CBCGPDialogStyled(0, parent, title) {}

void PageRangeDialog::SetDocument(CCorvanTaviView* view) {
  view_ = view;
  pageCount_ = view ? view->GetPageCount() : 0;
  currentPage_ = view ? std::max(view->GetCurrentPage(), 0) : 0;
}

void PageRangeDialog::AddRangeControls(wxSizer* sizer, int parts, const char* allLabel, const char* currentLabel) {
  long group = wxRB_GROUP;
  auto radio = [this, &group](int id, const char* label) {
    auto* r = new wxRadioButton(this, id, label, wxDefaultPosition, wxDefaultSize, group);
    group = 0;
    return r;
  };
  if (parts & kRangeCurrent) current_ = radio(1452, currentLabel ? currentLabel : "C&urrent Page");
  if (parts & kRangeAll) all_ = radio(1485, allLabel ? allLabel : "&All Pages");
  range_ = radio(1564, "&Page:");
  from_ = new wxTextCtrl(this, 1573, "");
  to_ = new wxTextCtrl(this, 1574, "");
  from_->Bind(wxEVT_CHAR, taviDigitsOnly);
  to_->Bind(wxEVT_CHAR, taviDigitsOnly);
  of_ = new wxStaticText(this, 1504, wxString::Format("%d", pageCount_));
  // Wide enough for a five-digit page number; the toolkit's own height.
  for (wxTextCtrl* box : {from_, to_}) {
    box->SetMaxLength(9);
    box->SetMinSize(wxSize(box->GetSizeFromTextSize(box->GetTextExtent("000000").x).x, -1));
  }
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(range_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  row->Add(from_, 0, wxRIGHT, 4);
  row->Add(new wxStaticText(this, 1572, "&to"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  row->Add(to_, 0, wxRIGHT, 4);
  row->Add(new wxStaticText(this, 4120, "of"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  row->Add(of_, 0, wxALIGN_CENTER_VERTICAL);
  if (current_) sizer->Add(current_, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  if (all_) sizer->Add(all_, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  sizer->Add(row, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  if (parts & kRangeRestrict) {
    restrictLabel_ = new wxStaticText(this, 4127, "&Restrict to:");
    restriction_ = new wxChoice(this, 1153);
    restriction_->Append("Even and Odd pages");
    restriction_->Append("Even pages only");
    restriction_->Append("Odd pages only");
    restriction_->SetSelection(0);
    auto* restrictRow = new wxBoxSizer(wxHORIZONTAL);
    restrictRow->Add(restrictLabel_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    restrictRow->Add(restriction_, 1);
    sizer->Add(restrictRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
  }

  const wxString page = wxString::Format("%d", currentPage_ + 1);
  from_->ChangeValue(page);
  to_->ChangeValue(page);
  if (all_) {
    all_->SetValue(true);
    ApplyChoice(1);
  } else if (current_) {
    current_->SetValue(true);
    ApplyChoice(0);
  } else {
    range_->SetValue(true);
    ApplyChoice(2);
  }
  if (current_) current_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { ApplyChoice(0); });
  if (all_) all_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { ApplyChoice(1); });
  range_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
    ApplyChoice(2);
    from_->SetFocus();
  });
  // A page box taking the focus picks the from-to range.
  for (wxTextCtrl* box : {from_, to_})
    box->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
      if (!range_->GetValue()) {
        range_->SetValue(true);
        ApplyChoice(2);
      }
      event.Skip();
    });
  ApplyPageCount();
}

void PageRangeDialog::ApplyPageCount() {
  if (!range_) return;
  of_->SetLabel(wxString::Format("%d", pageCount_));
  const bool many = pageCount_ > 1;
  for (wxWindow* w : {static_cast<wxWindow*>(all_), static_cast<wxWindow*>(range_)})
    if (w) w->Enable(many);
  if (!many && current_) {
    // One page: only the current page can be chosen.
    current_->SetValue(true);
    ApplyChoice(0);
  } else if (!many) {
    ApplyChoice(all_ && all_->GetValue() ? 1 : 2);
  }
}

void PageRangeDialog::SetRangePageCount(int count) {
  pageCount_ = count;
  ApplyPageCount();
}

void PageRangeDialog::ApplyChoice(int choice) {
  const bool many = pageCount_ > 1;
  // A one-page source still shows its page in the boxes; a one-page document has only the
  // current page.
  from_->Enable(choice == 2 && (many || !current_));
  to_->Enable(choice == 2 && (many || !current_));
  if (restriction_) {
    restriction_->Enable(choice != 0 && many);
    restrictLabel_->Enable(choice != 0 && many);
  }
}

void PageRangeDialog::ShowRange(int first, int last) {
  from_->ChangeValue(wxString::Format("%d", first));
  to_->ChangeValue(wxString::Format("%d", last));
  if (pageCount_ <= 1) return;
  int choice = current_ && first == last && first == currentPage_ + 1 ? 0
               : all_ && first == 1 && last == pageCount_ ? 1
                                                          : 2;
  (choice == 0 ? current_ : choice == 1 ? all_ : range_)->SetValue(true);
  ApplyChoice(choice);
}

bool PageRangeDialog::GetRange(int* first, int* last, int* restriction) {
  const int choice = range_->GetValue() ? 2 : current_ && current_->GetValue() ? 0 : 1;
  wholeDocument = false;
  if (restriction) *restriction = choice == 0 || !restriction_ ? 0 : restriction_->GetSelection();
  if (!taviReadPageRange(choice, taviToUtf16(from_->GetValue()), taviToUtf16(to_->GetValue()), currentPage_, pageCount_,
                         first, last)) {
    taviRefusePageRange(this, from_->GetValue(), to_->GetValue());
    return false;
  }
  // An explicit from-to range over every page without restriction is the whole document (the
  // all-pages choice is not).
  wholeDocument = choice == 2 && *first == 1 && *last == pageCount_ && restriction && *restriction == 0;
  return true;
}

bool PageRangeDialog::GetPages(std::vector<int32_t>* pages) {
  int first = 0, last = 0, restriction = 0;
  if (!GetRange(&first, &last, &restriction)) return false;
  *pages = getPages(first, last, restriction);
  if (pages->empty()) {
    AlertStringId(436, false, true);
    return false;
  }
  return true;
}

void PageRangeDialog::FinishLayout(wxSizer* top, bool showSelection) {
  top->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(top);
  if (!showSelection || !range_) return;
  int first = -1, last = -1;
  CMainFrame* frame = GetMainFrame();
  if (!frame || !frame->GetSelectedThumbnails(&first, &last)) first = last = currentPage_;
  ShowRange(first + 1, last + 1);
}

void PageRangeDialog::EnableRangeControls(int count) {
  bool on = count > 1;
  for (int id : {1564, 1485, 1573, 1574, 1572, 4120, 1504})
    if (wxWindow* w = FindWindow(id)) w->Enable(on);
}

void PageRangeDialog::EnableRangeChoice(bool enable) {
  EnableRangeControls(enable ? 2 : 0);
  for (int id : {1452, 1153, 4865})
    if (wxWindow* w = FindWindow(id)) w->Enable(enable);
}

void PageRangeDialog::AddProgressLine(wxSizer* sizer) {
  progress_ = new wxStaticText(this, 1083, " ");
  sizer->Add(progress_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
}

PageRangeDialog::RunControls PageRangeDialog::AddRunControls(wxSizer* sizer, const wxString& runCaption) {
  AddProgressLine(sizer);
  RunControls c;
  c.gauge = new wxGauge(this, 4466, 1, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH);
  sizer->Add(c.gauge, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  c.close = new wxButton(this, wxID_CANCEL, "&Close");
  c.stop = new wxButton(this, 1130, "&Stop");
  c.run = new wxButton(this, wxID_OK, runCaption);
  buttons->AddStretchSpacer();
  buttons->Add(c.close, 0, wxRIGHT, 6);
  buttons->Add(c.stop, 0, wxRIGHT, 6);
  buttons->Add(c.run, 0);
  c.run->SetDefault();
  sizer->Add(buttons, 0, wxEXPAND | wxALL, 10);
  return c;
}

void PageRangeDialog::ReapplyRangeChoice() {
  if (current_ && current_->GetValue()) ApplyChoice(0);
  else if (range_ && range_->GetValue()) ApplyChoice(2);
  else if (all_) ApplyChoice(1);
}

void PageRangeDialog::StopOrCloseOnEscape(std::function<void()> close) {
  Bind(wxEVT_CHAR_HOOK, [this, close](wxKeyEvent& event) {
    if (event.GetKeyCode() != WXK_ESCAPE) {
      event.Skip();
      return;
    }
    if (busy) cancelled = true;
    else close();
  });
}

bool PageRangeDialog::ShowProgress(const std::string& text) {
  if (cancelled) return true;
  // Escape waiting for the program stops the run (the key stays queued for the dialog, which
  // takes no other action on it while busy).
  if (uiPeekNextKeyDown() == UI_KEY_ESCAPE) {
    cancelled = true;
    uiEventLog("page-range-progress cancelled text=%s", text.c_str());
    return true;
  }
  // Checks that stop a run at a given step set TARVO_TEST_PROGRESS_HOLD to that step's line:
  // the run waits there (up to 90 s) for the key or Stop, however busy the machine.
  static const char* hold = getenv("TARVO_TEST_PROGRESS_HOLD");
  if (hold && text == hold) {
    SetProgressLine(text);
    ShowRunning();
    uiEventLog("page-range-progress held text=%s", text.c_str());
    // The dialog's input is taken only when a key other than Escape comes first (taken, it
    // would no longer be seen here).
    for (int i = 0; i < 4500 && !cancelled; i++) {
      const int key = uiPeekNextKeyDown();
      if (key == UI_KEY_ESCAPE) {
        cancelled = true;
        uiEventLog("page-range-progress cancelled text=%s", text.c_str());
        break;
      }
      if (key != UI_KEY_NONE || i % 25 == 0) PumpMessages();
      wxMilliSleep(20);
    }
    return cancelled;
  }
  // The line and the run's own state are set and drawn, and the dialog's own input (Stop,
  // Close) let in, together at most every 100 ms: the pump draws what changed, and drawing
  // each change at once, or more often, made a fast run spend its time drawing.
  if (pumpPacing_.Due(100)) {
    SetProgressLine(text);
    ShowRunning();
    PumpMessages();
  }
  return cancelled;
}

void PageRangeDialog::SetProgressLine(const std::string& text) {
  if (text == progressText_) return;
  progressText_ = text;
  if (progress_) progress_->SetLabel(wxString::FromUTF8(text.c_str()));
}

void PageRangeDialog::PumpMessages() {
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT);
}
