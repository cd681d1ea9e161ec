// The space-after dialog (see SpaceAfterDlg.h).
#include "windows/source/tavi/SpaceAfterDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cmath>

#include "global/kvoError.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/ObjectDialogs.h"
#include "windows/source/utils/strTable.h"

// Asks for one spacing value in points and leaves it in value for the caller to read after OK. The
// constructor rounds the given number to one decimal, so 12.34 shows as 12.3, but keeps -10000
// exact because it marks an empty box. OnOK alone changes value, and only after the text has
// parsed.
CSpaceAfterDlg::CSpaceAfterDlg(float spaceAfter, wxWindow* parent)
    : CBCGPDialogStyled(4043, parent, "Paragraph Spacing"),
      value(spaceAfter == -10000.0f ? spaceAfter : static_cast<float>(std::round(spaceAfter * 10.0) / 10.0)) {
  LogWhenShown("SpaceAfter");
  const int gap = FromDIP(6);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "Space &after:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  space_ = new wxTextCtrl(this, 1223, value == -10000.0f ? wxString() : wxString::Format("%g", value));
  row->Add(space_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(new wxStaticText(this, wxID_ANY, "pts"), 0, wxALIGN_CENTER_VERTICAL);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(row, 0, wxEXPAND | wxALL, 2 * gap);
  top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 2 * gap);
  SetSizerAndFit(top);
  Bind(wxEVT_BUTTON, &CSpaceAfterDlg::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
    taviSavePosition(this, "SpaceAfter");
    event.Skip();
  }, wxID_CANCEL);
  CentreOnParent();
  // Restored after centring, so a saved position wins over the centred one.
  restoreWindowPosition("SpaceAfter", this);
  space_->SetFocus();
  space_->SelectAll();
}

void CSpaceAfterDlg::OnOK(wxCommandEvent&) {
  // Saved here because the empty-box path calls EndModal directly and never reaches the Cancel
  // button's handler.
  taviSavePosition(this, "SpaceAfter");
  if (space_->GetValue().Trim().Trim(false).IsEmpty()) {
    EndModal(wxID_CANCEL);
    return;
  }
  double number = 0;
  // A refused text leaves value unchanged and is selected again for retyping.
  if (!taviDialogNumber(space_->GetValue(), &number)) {
    kvoClearError();
    uiEventLog("space-after refused");
    taviNotANumber(this);
    space_->SetFocus();
    space_->SelectAll();
    return;
  }
  value = static_cast<float>(number);
  EndModal(wxID_OK);
}
