/*
 * Asks for a border width in whole points in a small modal dialog. The constructor builds the
 * number field, which starts at 1 with its text selected, and ties the OK button to OnOK. OnOK
 * reads the field, keeps the number in width_ and only then ends the dialog with wxID_OK, so the
 * caller can rely on the width after that result.
 */
#include "windows/source/tavi/BorderWidthDlg.h"

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/ui/ui.h"

BorderWidthDlg::BorderWidthDlg(wxWindow* parent) : CBCGPDialogStyled(4467, parent, "Border Width") {
  LogWhenShown("BorderWidth");
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "&Width:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  widthBox_ = new wxTextCtrl(this, 1046, "1");
  widthBox_->SetMaxLength(4);
  widthBox_->Bind(wxEVT_CHAR, taviDigitsOnly);
  row->Add(widthBox_, 1, wxALIGN_CENTER_VERTICAL);
  row->Add(new wxStaticText(this, wxID_ANY, "points"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, gap);
  top->Add(row, 0, wxEXPAND | wxALL, 2 * gap);
  top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 2 * gap);
  SetSizerAndFit(top);
  Bind(wxEVT_BUTTON, &BorderWidthDlg::OnOK, this, wxID_OK);
  CentreOnParent();
  widthBox_->SetFocus();
  widthBox_->SelectAll();
}

void BorderWidthDlg::OnOK(wxCommandEvent&) {
  long value = 0;
  // An empty field fails here too; the dialog stays open with the focus back in the field.
  if (!widthBox_->GetValue().ToLong(&value)) {
    wxMessageBox("Please enter an integer.", GetTitle(), wxOK | wxICON_WARNING, this);
    widthBox_->SetFocus();
    return;
  }
  // The field holds at most 4 characters, so the value is 9999 at most and fits an int.
  width_ = static_cast<int>(value);
  uiEventLog("border-width-dialog ok width=%d", width_);
  EndModal(wxID_OK);
}
