// The header and footer margins dialog (see HeaderMargin.h).
#include "windows/source/tavi/HeaderMargin.h"

#include <cmath>
#include <cstdlib>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "windows/source/tavi/CorvanPreferences.h"

namespace {
// Controls of dialog 4730: top, left, bottom, right and their unit labels.
constexpr int kEdits[4] = {4132, 1131, 1304, 1133};
// Runs parallel to kEdits, so one index picks the box, its unit label and the matching entry of
// margins.
constexpr int kUnitLabels[4] = {1581, 1588, 1586, 1591};
constexpr int kTie = 1654, kReset = 1186;
}  // namespace

HeaderMargin::HeaderMargin(float top, float left, float bottom, float right, wxWindow* parent)
    : CBCGPDialogStyled(4730, parent, "Header/Footer Margins"), margins{top, left, bottom, right} {
  int unit = prefsGetUnitIndex(getCorvanPreferences(), 0);
  // Must come before kUnits is indexed: an index outside 0 to 4 falls back to the first unit.
  if (unit < 0 || unit > 4) unit = 0;
  pointsPerUnit_ = kUnits[unit].pointsPerUnit;
  auto* top_ = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(3, 6, 6);
  grid->AddGrowableCol(1, 1);
  const char* labels[4] = {"&Top:", "&Left:", "&Bottom:", "Ri&ght:"};
  for (int i = 0; i < 4; i++) {
    grid->Add(new wxStaticText(this, wxID_ANY, labels[i]), 0, wxALIGN_CENTER_VERTICAL);
    edits_[i] = new wxTextCtrl(this, kEdits[i], wxString::Format("%.2f", margins[i] / pointsPerUnit_), wxDefaultPosition,
                               wxSize(FromDIP(90), -1));
    grid->Add(edits_[i], 1, wxEXPAND);
    grid->Add(new wxStaticText(this, kUnitLabels[i], kUnits[unit].abbreviation), 0, wxALIGN_CENTER_VERTICAL);
  }
  top_->Add(grid, 0, wxEXPAND | wxALL, 10);
  tieBox_ = new wxCheckBox(this, kTie, "Tie &values together");
  top_->Add(tieBox_, 0, wxLEFT | wxRIGHT, 10);
  wxButton* ok = nullptr;
  wxSizer* buttons = taviButtonRow(this, "OK", "Cancel", "&Help", &ok);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxButton(this, kReset, "Re&set"), 0, wxRIGHT, 6);
  row->AddStretchSpacer();
  top_->Add(row, 0, wxEXPAND | wxALL, 10);
  top_->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizerAndFit(top_);
  // All four alike: tied from the start.
  bool alike = true;
  // Compared in points with a small tolerance, so 10 and 10.0004 still count as alike.
  for (int i = 1; i < 4; i++)
    if (std::fabs(margins[i] - margins[0]) > 0.0005f) alike = false;
  tie = alike;
  tieBox_->SetValue(alike);
  edits_[0]->SetFocus();
  edits_[0]->SelectAll();
  // Ticking the box copies nothing by itself; the values fall in line at the next edit, or when a
  // box loses the focus.
  tieBox_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { tie = tieBox_->IsChecked(); });
  for (int i = 0; i < 4; i++) {
    edits_[i]->Bind(wxEVT_TEXT, [this, i](wxCommandEvent&) { OnChanged(i); });
    // Skip passes the event on, because the native text control needs its own focus handling.
    edits_[i]->Bind(wxEVT_KILL_FOCUS, [this, i](wxFocusEvent& e) {
      OnChanged(i);
      e.Skip();
    });
  }
  // ChangeValue sends no text event, so OnChanged stays out of it and all four boxes are cleared
  // whether tied or not.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    for (wxTextCtrl* e : edits_) e->ChangeValue("0");
  }, kReset);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) {}, wxID_HELP);
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
  LogWhenShown("HeaderMargin");
}

// Copies the raw text rather than a parsed number, so a half-typed "1." appears in the other boxes
// too.
void HeaderMargin::OnChanged(int index) {
  if (!tie) return;
  // The flag is off while copying, so that the copies do not copy again.
  tie = false;
  for (int i = 0; i < 4; i++)
    if (i != index && edits_[i]->GetValue() != edits_[index]->GetValue()) edits_[i]->ChangeValue(edits_[index]->GetValue());
  tie = true;
}

// Text that is not wholly a number goes to strtod, which takes the leading part: "12pt" gives 12,
// an empty box 0. Cancel never gets here, so margins then keeps the values passed in.
void HeaderMargin::OnOK() {
  for (int i = 0; i < 4; i++) {
    double value = 0;
    if (!edits_[i]->GetValue().ToCDouble(&value)) value = std::strtod(edits_[i]->GetValue().utf8_str(), nullptr);
    margins[i] = static_cast<float>(value * pointsPerUnit_);
  }
  EndModal(wxID_OK);
}
