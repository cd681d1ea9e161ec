/*
 * Asks for one line width in points in a modal dialog and keeps it as a float. The constructor
 * fills and preselects the text box; OnOK parses the text and either refuses it, leaving the
 * dialog open, or stores the width and ends the modal loop. After construction only OnOK writes
 * width_, so Cancel leaves the width passed in.
 */
#include "windows/source/tavi/LineWidthDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cmath>
#include <cstdlib>

#include "global/kvoError.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ObjectDialogs.h"

LineWidthDlg::LineWidthDlg(wxWindow* parent, float width)
    : CBCGPDialogStyled(4822, parent, "Line Width"), width_(width) {
  LogWhenShown("LineWidth");
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "&Width:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  // std::lround takes halves away from zero, so 2.5 opens as "3"; width_ itself stays unrounded
  // until OK.
  widthBox_ = new wxTextCtrl(this, 1313, wxString::Format("%ld", std::lround(width)));
  // Skip lets a key reach the box. Pasted text does not pass this filter, so OnOK has to parse the
  // whole text again.
  widthBox_->Bind(wxEVT_CHAR, [](wxKeyEvent& e) {
    // Digits and one decimal point.
    if (e.GetKeyCode() == '.') e.Skip();
    else taviDigitsOnly(e);
  });
  row->Add(widthBox_, 1, wxALIGN_CENTER_VERTICAL);
  row->Add(new wxStaticText(this, wxID_ANY, "points"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, gap);
  top->Add(row, 0, wxEXPAND | wxALL, 2 * gap);
  top->Add(new wxStaticText(this, wxID_ANY,
                            "A width of 0 represents the thinnest line possible. \nTo remove a line, change it's "
                            "stroke-colour using the colour-picker."),
           0, wxLEFT | wxRIGHT, 2 * gap);
  top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 2 * gap);
  SetSizerAndFit(top);
  Bind(wxEVT_BUTTON, &LineWidthDlg::OnOK, this, wxID_OK);
  CentreOnParent();
  widthBox_->SetFocus();
  widthBox_->SelectAll();
}

void LineWidthDlg::OnOK(wxCommandEvent&) {
  // A pasted text that is no number would be taken as 0, the thinnest line: refused, and the
  // dialog stays (a typed 0 is the thinnest line on purpose).
  double width = 0;
  if (!taviDialogNumber(widthBox_->GetValue(), &width)) {
    kvoClearError();
    uiEventLog("line-width-dialog refused \"%s\"", widthBox_->GetValue().utf8_str().data());
    taviNotANumber(this);
    widthBox_->SetFocus();
    widthBox_->SelectAll();
    return;
  }
  width_ = static_cast<float>(width);
  // A value that is not finite as a float, or is negative, is stored as 0.
  if (!std::isfinite(width_) || width_ < 0) width_ = 0;
  uiEventLog("line-width-dialog ok width=%.2f", width_);
  EndModal(wxID_OK);
}
