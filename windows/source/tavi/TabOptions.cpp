// The tab options dialog (see TabOptions.h).
#include "windows/source/tavi/TabOptions.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "ipd/iptltab.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/MainFrm.h"

// Edits a tab's leader character and two flags. The controls start from the tab dictionary, and
// only OnOK takes values back, so Cancel leaves the dictionary unchanged. Both ways out store the
// window position, which the next opening restores.
CTabOptions::CTabOptions(wxWindow* parent, IPDict* tab)
    : CBCGPDialogStyled(4005, parent, "Tab Options"), tab_(tab), leader_(ipTLTabGetLeader(tab)) {
  LogWhenShown("TabOptions");
  const int gap = FromDIP(6);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "Leader &Character:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  // A leader of 0 means none and shows as an empty box; OnOK turns an empty box back into 0.
  leaderBox_ = new wxTextCtrl(this, 1664, leader_ ? wxString(wxUniChar(leader_)) : wxString());
  leaderBox_->SetMaxLength(1);
  row->Add(leaderBox_, 0, wxALIGN_CENTER_VERTICAL);
  trailing_ = new wxCheckBox(this, 1087, "&Trailing Leaders");
  trailing_->SetValue(ipTLTabGetTrailers(tab));
  inField_ = new wxCheckBox(this, 1099, "Can be &part of text field");
  inField_->SetValue(ipTLTabGetInheritsFID(tab));
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(row, 0, wxEXPAND | wxALL, 2 * gap);
  top->Add(trailing_, 0, wxLEFT | wxRIGHT | wxBOTTOM, 2 * gap);
  top->Add(inField_, 0, wxLEFT | wxRIGHT | wxBOTTOM, 2 * gap);
  top->Add(taviButtonRow(this, "OK", "Cancel", "&Help"), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 2 * gap);
  SetSizerAndFit(top);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { ShowHelpTopic("TrailingLeaders"); }, wxID_HELP);
  Bind(wxEVT_BUTTON, &CTabOptions::OnOK, this, wxID_OK);
  // Cancel needs Skip so that the standard handling closes the dialog; OnOK ends it itself.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
    taviSavePosition(this, "TabOptions");
    event.Skip();
  }, wxID_CANCEL);
  // Centring comes first so that a restored position can override it.
  CentreOnParent();
  restoreWindowPosition("TabOptions", this);
  leaderBox_->SetFocus();
  leaderBox_->SelectAll();
}

void CTabOptions::OnOK(wxCommandEvent&) {
  taviSavePosition(this, "TabOptions");
  const wxString text = leaderBox_->GetValue();
  // The leader stays in leader_ as a character code, so "." gives 46, while the two flags are
  // written straight to the dictionary.
  leader_ = text.empty() ? 0 : static_cast<uint16_t>(text[0].GetValue());
  ipTLTabSetTrailers(tab_, trailing_->GetValue());
  ipTLTabSetInheritsFID(tab_, inField_->GetValue());
  uiEventLog("tab-options leader=%u", static_cast<unsigned>(leader_));
  EndModal(wxID_OK);
}
