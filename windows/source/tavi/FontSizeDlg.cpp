// The font size dialog (see FontSizeDlg.h).
#include "windows/source/tavi/FontSizeDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "global/kvoError.h"
#include "windows/source/tavi/ObjectDialogs.h"

// Shows one text field for a size in points and hands the typed value back through the public size
// member. The member changes only in the OK handler, so after Cancel it still holds startSize and
// the ShowModal result decides whether it counts.
CFontSizeDlg::CFontSizeDlg(float startSize, wxWindow* parent)
    : CBCGPDialogStyled(4038, parent, "Font Size"), size(startSize) {
  LogWhenShown("FontSize");
  const int gap = FromDIP(6);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "&Size:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  // %g drops trailing zeros, so 12.0 is shown as 12 and 10.5 stays 10.5.
  size_ = new wxTextCtrl(this, 1138, startSize < 0 ? wxString() : wxString::Format("%g", startSize));
  row->Add(size_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(new wxStaticText(this, wxID_ANY, "pts"), 0, wxALIGN_CENTER_VERTICAL);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(row, 0, wxEXPAND | wxALL, 2 * gap);
  top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 2 * gap);
  SetSizerAndFit(top);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    double number = 0;
    size = taviDialogNumber(size_->GetValue(), &number) ? static_cast<float>(number) : -1.0f;
    kvoClearError();
    EndModal(wxID_OK);
  }, wxID_OK);
  CentreOnParent();
  size_->SetFocus();
  size_->SelectAll();
}
