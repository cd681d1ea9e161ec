/*
 * Edits one whole percentage through a slider and a number field, then hands it to the view as a
 * fraction. The constructor takes the starting value from the selection; after that the slider and
 * text handlers each store percent_ and update the other control. OnOK reads only percent_, never
 * the controls, so both handlers must keep it current.
 */
#include "windows/source/tavi/OpacityDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "global/kvoError.h"
#include "ipd/ipborder.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/TaviSelectObj.h"

COpacityDialog::COpacityDialog(wxWindow* parent, CCorvanTaviView* view)
    : CBCGPDialogStyled(4130, parent, "Opacity"), view_(view) {
  LogWhenShown("Opacity");
  // The selection's common opacity (none carried, or differing: opaque).
  float opacity = 1;
  // A null view skips the query, and the dialog then opens at 100. Any error the query raised is
  // cleared, as a missing common value is normal here.
  if (IPSelect* select = view ? view->GetSelectContext() : nullptr; select && view->GetObjectTool()) {
    const float common = ipSelectGetCommonOpacity(select, view->GetObjectTool()->GetPage());
    if (common >= 0 && common <= 1) opacity = common;
    kvoClearError();
  }
  // Rounded, not cut off: 0.996 becomes 99.6 and then 100, where a plain cast would give 99.
  percent_ = static_cast<int>(std::lround(opacity * 100));
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "Invisible"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  slider_ = new wxSlider(this, 4131, percent_, 0, 100, wxDefaultPosition, wxSize(FromDIP(160), -1));
  row->Add(slider_, 1, wxALIGN_CENTER_VERTICAL);
  row->Add(new wxStaticText(this, wxID_ANY, "Solid"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, gap);
  edit_ = new wxTextCtrl(this, 4130, wxString::Format("%d", percent_), wxDefaultPosition, wxDefaultSize, wxTE_RIGHT);
  edit_->SetMinSize(wxSize(FromDIP(50), -1));
  edit_->Bind(wxEVT_CHAR, taviDigitsOnly);
  row->Add(edit_, 0, wxALIGN_CENTER_VERTICAL);
  row->Add(new wxStaticText(this, wxID_ANY, "%"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, gap);
  top->Add(row, 0, wxEXPAND | wxALL, 2 * gap);
  Bind(wxEVT_BUTTON, &COpacityDialog::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, &COpacityDialog::OnCancel, this, wxID_CANCEL);
  // Bound only once both controls exist, because each handler writes to the other control.
  slider_->Bind(wxEVT_SLIDER, &COpacityDialog::OnSlider, this);
  edit_->Bind(wxEVT_TEXT, &COpacityDialog::OnText, this);
  FinishWithOkCancel(top, "OK");
  restoreWindowPosition("COpacityDialog", this);
  edit_->SetFocus();
  edit_->SelectAll();
}

void COpacityDialog::OnSlider(wxCommandEvent&) {
  percent_ = slider_->GetValue();
  // ChangeValue sends no text event, so OnText does not run in answer to the slider.
  edit_->ChangeValue(wxString::Format("%d", percent_));
}

void COpacityDialog::OnText(wxCommandEvent&) {
  // The leading number of the text (at most 100 characters); above 100 shows "100".
  std::string text(edit_->GetValue().utf8_str());
  if (text.size() > 100) text.resize(100);
  // An emptied field reads as 0 and moves the slider to 0. Too many digits give the largest long,
  // which the limit below turns into 100.
  long value = strtol(text.c_str(), nullptr, 10);
  if (value < 0) value = 0;
  if (value > 100) {
    value = 100;
    edit_->ChangeValue("100");
    edit_->SetInsertionPointEnd();
  }
  percent_ = static_cast<int>(value);
  slider_->SetValue(percent_);
}

void COpacityDialog::OnOK(wxCommandEvent&) {
  {
    wxBusyCursor wait;
    // The view expects a fraction, so 45 is passed as 0.45. A failure only clears the error; the
    // dialog still closes with OK.
    if (view_ && !view_->SetSelectionOpacity(static_cast<float>(percent_) / 100.0f)) kvoClearError();
  }
  uiEventLog("opacity-dialog ok percent=%d", percent_);
  taviSavePosition(this, "COpacityDialog");
  EndModal(wxID_OK);
}

void COpacityDialog::OnCancel(wxCommandEvent&) {
  taviSavePosition(this, "COpacityDialog");
  EndModal(wxID_CANCEL);
}
