#include "windows/source/tavi/OpacityDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include <cmath>

#include "global/kvoError.h"
#include "ipd/ipborder.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/TaviSelectObj.h"

COpacityDialog::COpacityDialog(wxWindow* parent, CCorvanTaviView* view)
    : CBCGPDialogStyled(4130, parent, "Opacity"), view_(view) {
  LogWhenShown("Opacity");
  // The selection's common opacity (none carried, or differing: opaque).
  float opacity = 1;
  if (IPSelect* select = view ? view->GetSelectContext() : nullptr; select && view->GetObjectTool()) {
    const float common = ipSelectGetCommonOpacity(select, view->GetObjectTool()->GetPage());
    if (common >= 0 && common <= 1) opacity = common;
    kvoClearError();
  }
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "&Opacity:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  percent_ = new wxSpinCtrl(this, 1046, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 100,
                            static_cast<int>(std::lround(opacity * 100)));
  row->Add(percent_, 1, wxALIGN_CENTER_VERTICAL);
  row->Add(new wxStaticText(this, wxID_ANY, "%"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, gap);
  top->Add(row, 0, wxEXPAND | wxALL, 2 * gap);
  top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 2 * gap);
  SetSizerAndFit(top);
  Bind(wxEVT_BUTTON, &COpacityDialog::OnOK, this, wxID_OK);
  CentreOnParent();
  percent_->SetFocus();
}

void COpacityDialog::OnOK(wxCommandEvent&) {
  const float value = static_cast<float>(percent_->GetValue()) / 100.0f;
  if (view_ && !view_->SetSelectionOpacity(value)) kvoClearError();
  uiEventLog("opacity-dialog ok percent=%d", percent_->GetValue());
  EndModal(wxID_OK);
}
