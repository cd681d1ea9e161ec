// The Go to Page dialog (see JuxGoToPage.h).
#include "windows/source/tavi/JuxGoToPage.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <string>

#include "platform/ui/ui.h"

// A count below 1 is raised to 1, so the accepted range is never empty: a count of 0 shows "of 1"
// and takes the number 1 alone.
CJuxGoToPage::CJuxGoToPage(int pageCount, wxWindow* parent)
    : CBCGPDialogStyled(4017, parent, "Go to Page"), pageCount_(pageCount < 1 ? 1 : pageCount) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "&Page:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  number_ = new wxTextCtrl(this, 1032, "1", wxDefaultPosition, wxSize(70, -1));
  number_->SetName("Page");
  number_->Bind(wxEVT_CHAR, taviDigitsOnly);
  row->Add(number_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  row->Add(new wxStaticText(this, 1034, wxString::Format("of %d", pageCount_)), 0, wxALIGN_CENTER_VERTICAL);
  top->Add(row, 0, wxALL, 10);
  auto* buttons = new wxStdDialogButtonSizer();
  auto* ok = new wxButton(this, wxID_OK, "OK");
  ok->SetDefault();
  buttons->AddButton(ok);
  buttons->AddButton(new wxButton(this, wxID_CANCEL, "Cancel"));
  buttons->Realize();
  top->Add(buttons, 0, wxEXPAND | wxALL, 10);
  SetSizerAndFit(top);
  // The whole number selected, ready to be typed over.
  Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent&) {
    number_->SetFocus();
    number_->SelectAll();
  });
  LogWhenShown("GoToPage");
}

// The number is taken unchecked, since the range test runs at OK. Field and box are set together,
// so GetPage() returns the offered page until another one is accepted.
void CJuxGoToPage::SetPage(int page) {
  page_ = page;
  number_->ChangeValue(wxString::Format("%d", page));
}

// Returning false stops the OK handling, which is what keeps the dialog open. ToLong refuses an
// empty box and a number too large for a long, so both get the range message. With 12 pages, "0",
// "13" and "" are refused and "12" passes. The result is stored after the test, so a refused
// number leaves the previous page in place.
bool CJuxGoToPage::Validate() {
  long n = 0;
  if (!number_->GetValue().ToLong(&n) || n < 1 || n > pageCount_) {
    uiMessageBox(this, "Please enter an integer between 1 and " + std::to_string(pageCount_) + ".", "Go to Page",
                 UI_MB_OK | UI_MB_ICONWARNING);
    number_->SetFocus();
    number_->SelectAll();
    return false;
  }
  page_ = static_cast<int>(n);
  return true;
}
