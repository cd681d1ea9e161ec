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
#include <wx/time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "platform/ui/keypeek.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/strTable.h"

namespace {
std::u16string u16(const wxString& s) {
  std::u16string out;
  for (wxUniChar c : s) out += static_cast<char16_t>(c.GetValue() > 0xFFFF ? 0xFFFD : c.GetValue());
  return out;
}
}  // namespace

// ---- the page-range dialog base ----

PageRangeDialog::PageRangeDialog(wxWindow* parent, const wxString& title) : CBCGPDialogStyled(0, parent, title) {}

void PageRangeDialog::SetDocument(CCorvanTaviView* view) {
  view_ = view;
  pageCount_ = view ? view->GetPageCount() : 0;
  currentPage_ = view ? std::max(view->GetCurrentPage(), 0) : 0;
}

void PageRangeDialog::AddRangeControls(wxSizer* sizer) {
  current_ = new wxRadioButton(this, 1452, "&Current Page", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  all_ = new wxRadioButton(this, 1485, "&All Pages");
  range_ = new wxRadioButton(this, 1564, "&Page:");
  from_ = new wxTextCtrl(this, 1573, "");
  to_ = new wxTextCtrl(this, 1574, "");
  from_->Bind(wxEVT_CHAR, taviDigitsOnly);
  to_->Bind(wxEVT_CHAR, taviDigitsOnly);
  of_ = new wxStaticText(this, 1504, wxString::Format("%d", pageCount_));
  // Wide enough for the largest page number; the toolkit's own height.
  for (wxTextCtrl* box : {from_, to_})
    box->SetMinSize(wxSize(box->GetSizeFromTextSize(box->GetTextExtent(wxString::Format("%d", pageCount_ * 10)).x).x, -1));
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(range_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  row->Add(from_, 0, wxRIGHT, 4);
  row->Add(new wxStaticText(this, 1572, "&to"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  row->Add(to_, 0, wxRIGHT, 4);
  row->Add(new wxStaticText(this, 4120, "of"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  row->Add(of_, 0, wxALIGN_CENTER_VERTICAL);
  restrictLabel_ = new wxStaticText(this, 4127, "&Restrict to:");
  restriction_ = new wxChoice(this, 1153);
  restriction_->Append("Even and Odd pages");
  restriction_->Append("Even pages only");
  restriction_->Append("Odd pages only");
  restriction_->SetSelection(0);
  auto* restrictRow = new wxBoxSizer(wxHORIZONTAL);
  restrictRow->Add(restrictLabel_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  restrictRow->Add(restriction_, 1);
  sizer->Add(current_, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  sizer->Add(all_, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  sizer->Add(row, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  sizer->Add(restrictRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);

  const wxString page = wxString::Format("%d", currentPage_ + 1);
  from_->ChangeValue(page);
  to_->ChangeValue(page);
  all_->SetValue(true);
  ApplyChoice(1);
  current_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { ApplyChoice(0); });
  all_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { ApplyChoice(1); });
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
  if (pageCount_ <= 1) {
    // One page: only the current page can be chosen.
    for (wxWindow* w : {static_cast<wxWindow*>(all_), static_cast<wxWindow*>(range_), static_cast<wxWindow*>(from_),
                        static_cast<wxWindow*>(to_)})
      w->Disable();
    current_->SetValue(true);
    ApplyChoice(0);
  }
}

void PageRangeDialog::ApplyChoice(int choice) {
  from_->Enable(choice == 2 && pageCount_ > 1);
  to_->Enable(choice == 2 && pageCount_ > 1);
  restriction_->Enable(choice != 0 && pageCount_ > 1);
  restrictLabel_->Enable(choice != 0 && pageCount_ > 1);
}

void PageRangeDialog::ShowRange(int first, int last) {
  from_->ChangeValue(wxString::Format("%d", first));
  to_->ChangeValue(wxString::Format("%d", last));
  if (pageCount_ <= 1) return;
  int choice = first == last && first == currentPage_ + 1 ? 0 : first == 1 && last == pageCount_ ? 1 : 2;
  (choice == 0 ? current_ : choice == 1 ? all_ : range_)->SetValue(true);
  ApplyChoice(choice);
}

bool PageRangeDialog::GetRange(int* first, int* last, int* restriction) {
  const int choice = range_->GetValue() ? 2 : current_->GetValue() ? 0 : 1;
  wholeDocument = false;
  if (restriction) *restriction = choice == 0 ? 0 : restriction_->GetSelection();
  if (!taviReadPageRange(choice, u16(from_->GetValue()), u16(to_->GetValue()), currentPage_, pageCount_, first, last)) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "Page Range");
    uiMessageBox(this, getCorvanString(2534), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    kvoClearError();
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

void PageRangeDialog::FinishLayout(wxSizer* top) {
  top->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(top);
  int first = -1, last = -1;
  CMainFrame* frame = GetMainFrame();
  if (!frame || !frame->GetThumbnailSelection(&first, &last)) first = last = currentPage_;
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
  if (text != progressText_) {
    if (progress_) {
      progress_->SetLabel(wxString::FromUTF8(text.c_str()));
      progress_->Update();
    }
    progressText_ = text;
  }
  // Escape waiting for the program stops the run (the key stays queued for the dialog, which
  // takes no other action on it while busy).
  if (uiPeekNextKeyDown() == UI_KEY_ESCAPE) {
    cancelled = true;
    uiEventLog("page-range-progress cancelled text=%s", text.c_str());
    return true;
  }
  // The dialog's own input (Stop, Close) at most every 100 ms.
  long now = static_cast<long>(wxGetLocalTimeMillis().GetValue());
  if (now - lastPump_ > 100 || now < lastPump_) {
    lastPump_ = now;
    PumpMessages();
  }
  return cancelled;
}

void PageRangeDialog::PumpMessages() {
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_USER_INPUT);
}
