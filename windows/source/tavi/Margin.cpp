// The margins dialog (see Margin.h).
#include "windows/source/tavi/Margin.h"
#include "windows/source/tavi/StyledBases.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {
wxString text(int id) { return wxString::FromUTF8(getCorvanString(id).c_str()); }
}  // namespace

Margin::Margin(wxWindow* parent, int currentPage, int pageCount, const UnitRow& unit)
    : wxDialog(parent, wxID_ANY, text(9480)), unit_(unit), current_(currentPage), count_(std::max(pageCount, 1)) {
  auto* grid = new wxFlexGridSizer(3, 6, 8);
  const int labels[4] = {9481, 9482, 9483, 9484};  // left, bottom, right, top
  for (int i = 0; i < 4; i++) {
    grid->Add(new wxStaticText(this, wxID_ANY, text(labels[i])), 0, wxALIGN_CENTER_VERTICAL);
    margin_[i] = new wxTextCtrl(this, wxID_ANY, "0", wxDefaultPosition, wxSize(90, -1));
    grid->Add(margin_[i]);
    grid->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(unit.abbreviation)), 0, wxALIGN_CENTER_VERTICAL);
  }
  currentPage_ = new wxRadioButton(this, wxID_ANY, text(9485), wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  allPages_ = new wxRadioButton(this, wxID_ANY, text(9486));
  somePages_ = new wxRadioButton(this, wxID_ANY, text(9487));
  // The page boxes take the size their digits and buttons need (a fixed width cut the buttons off).
  from_ = new wxSpinCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, count_, current_ + 1);
  to_ = new wxSpinCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, count_, current_ + 1);
  for (wxSpinCtrl* box : {from_, to_})
    box->SetMinSize(box->GetSizeFromTextSize(box->GetTextExtent(wxString::Format("%d", count_ * 10)).x));
  currentPage_->SetValue(true);
  auto* range = new wxBoxSizer(wxHORIZONTAL);
  range->Add(somePages_, 0, wxALIGN_CENTER_VERTICAL);
  range->Add(from_, 0, wxLEFT, 4);
  range->Add(new wxStaticText(this, wxID_ANY, text(9488)), 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 4);
  range->Add(to_);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(grid, 0, wxALL, 10);
  top->Add(currentPage_, 0, wxLEFT | wxRIGHT, 10);
  top->Add(allPages_, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  top->Add(range, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  top->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(top);
  // Typing into the range selects it.
  auto pickRange = [this](wxCommandEvent& event) {
    somePages_->SetValue(true);
    event.Skip();
  };
  from_->Bind(wxEVT_SPINCTRL, pickRange);
  to_->Bind(wxEVT_SPINCTRL, pickRange);
  Bind(wxEVT_BUTTON, &Margin::OnOK, this, wxID_OK);
  restoreWindowPosition("Margin", this);
  // Once shown, the event log says whether every control fits (for the tests): a control
  // smaller than it asks to be, or reaching past the dialog's client area, is named.
  Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
    event.Skip();
    if (fitLogged_ || !from_->IsShownOnScreen()) return;
    fitLogged_ = true;
    int controls = 0;
    for (wxWindow* child : GetChildren())
      if (child->IsShown()) controls++;
    std::string cut;
    taviCountCutControls(this, &cut);
    const wxRect spin = from_->GetScreenRect();
    uiEventLog("crop-dialog shown controls=%d cut=%d spin=%d,%d,%d,%d%s", controls, cut.empty() ? 0 : 1, spin.x,
               spin.y, spin.width, spin.height, cut.c_str());
  });
}

void Margin::SetInitialMargins(const float margins[4]) {
  for (int i = 0; i < 4; i++) margin_[i]->ChangeValue(wxString::Format("%.2f", std::max(margins[i], 0.0f) / unit_.pointsPerUnit));
}

bool Margin::GetMargins(float margins[4]) const {
  for (int i = 0; i < 4; i++) {
    std::string t(margin_[i]->GetValue().utf8_str());
    char* end = nullptr;
    double v = strtod(t.c_str(), &end);
    while (end && *end == ' ') end++;
    if (t.empty() || !end || *end || !(v >= 0)) return false;
    margins[i] = static_cast<float>(v * unit_.pointsPerUnit);
  }
  return true;
}

void Margin::GetRange(int* first, int* last) const {
  if (allPages_->GetValue()) {
    *first = 0, *last = count_ - 1;
  } else if (somePages_->GetValue()) {
    *first = std::min(from_->GetValue(), to_->GetValue()) - 1;
    *last = std::max(from_->GetValue(), to_->GetValue()) - 1;
  } else {
    *first = *last = current_;
  }
}

void Margin::OnOK(wxCommandEvent& event) {
  float margins[4];
  if (!GetMargins(margins)) {
    uiMessageBox(this, getCorvanString(9489), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    return;
  }
  wxRect r = GetRect();
  saveWindowPosition("Margin", r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight(), false);
  event.Skip();
}
