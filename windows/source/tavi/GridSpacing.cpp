// The grid spacing dialog (see GridSpacing.h).
#include "windows/source/tavi/GridSpacing.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <string>

#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/utils/strTable.h"

// Builds a small modal form for a grid's spacing and its number of subdivisions. The constructor
// shows the points divided by perUnit_ and OnOK multiplies by the same factor, so spacing_ itself
// stays in points. Both values change only once both fields pass, so after a cancel the getters
// still give what the constructor received.
CGridSpacing::CGridSpacing(float spacing, int divisions, int unit, wxWindow* parent)
    : CBCGPDialogStyled(4059, parent, "Grid Spacing"), spacing_(spacing), divisions_(divisions) {
  LogWhenShown("GridSpacing");
  // An index outside the five unit rows falls back to row 1, since it is used to read kUnits just
  // below.
  if (unit < 0 || unit >= 5) unit = 1;
  perUnit_ = kUnits[unit].pointsPerUnit;
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(3, gap, gap);
  grid->Add(new wxStaticText(this, wxID_ANY, "&Spacing:"), 0, wxALIGN_CENTER_VERTICAL);
  spacingEdit_ = new wxTextCtrl(this, 4471, wxString::Format("%.2f", spacing / perUnit_));
  spacingEdit_->SetMinSize(wxSize(FromDIP(80), -1));
  grid->Add(spacingEdit_, 0, wxEXPAND);
  grid->Add(new wxStaticText(this, 4469, kUnits[unit].abbreviation), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(new wxStaticText(this, wxID_ANY, "&Divided into:"), 0, wxALIGN_CENTER_VERTICAL);
  divisionsEdit_ = new wxTextCtrl(this, 4472, wxString::Format("%d", divisions));
  divisionsEdit_->Bind(wxEVT_CHAR, taviDigitsOnly);
  grid->Add(divisionsEdit_, 0, wxEXPAND);
  grid->Add(new wxStaticText(this, 4470, "subdivisions"), 0, wxALIGN_CENTER_VERTICAL);
  top->Add(grid, 0, wxALL, 2 * gap);
  Bind(wxEVT_BUTTON, &CGridSpacing::OnOK, this, wxID_OK);
  FinishWithOkCancel(top, "OK");
  spacingEdit_->SetFocus();
  spacingEdit_->SelectAll();
}

void CGridSpacing::OnOK(wxCommandEvent&) {
  const std::string spacing(spacingEdit_->GetValue().utf8_str());
  const std::string divisions(divisionsEdit_->GetValue().utf8_str());
  const double value = strtod(spacing.c_str(), nullptr);
  const int count = atoi(divisions.c_str());
  // Text without a number parses as 0 and is refused here; the negated test also refuses NaN,
  // which value <= 0 would let through. The dialog stays open with both fields as typed.
  if (!(value > 0) || count <= 0) {
    uiEventLog("grid refused spacing=\"%s\" divisions=\"%s\"", spacing.c_str(), divisions.c_str());
    const std::string message = getCorvanString(123);
    uiMessageBox(this, message.empty() ? "Please enter valid values for spacing and divisions" : message.c_str(),
                 getCorvanString(2002).c_str(), UI_MB_OK | UI_MB_ICONWARNING);
    return;
  }
  // With 72 points to the unit, an entry of 0.5 is kept as 36.
  spacing_ = static_cast<float>(value * perUnit_);
  divisions_ = count;
  EndModal(wxID_OK);
}
