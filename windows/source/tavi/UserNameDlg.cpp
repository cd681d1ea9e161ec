// The user-name dialog (see UserNameDlg.h).
#include "windows/source/tavi/UserNameDlg.h"

#include <pwd.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <vector>

#include "platform/ui/ui.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {
// The edit takes one character less than this, 199, and a log-on name is cut to 199 bytes.
constexpr size_t kNameMax = 200;  // characters of the name buffer

// The log-on name of the user running the program (empty when it cannot be read).
std::string logonName() {
  // The strings of the entry lie in this buffer, so the name has to be copied out before the
  // function returns.
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry and then leaves found null, so both are
  // tested.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    return std::string(found->pw_name).substr(0, kNameMax - 1);
  return std::string();
}
}  // namespace

CUserNameDlg::CUserNameDlg(wxWindow* parent) : CBCGPDialogStyled(4056, parent, "User Name") {
  LogWhenShown("UserName");
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(getCorvanString(9010))), 0, wxLEFT | wxRIGHT | wxTOP, gap * 2);
  std::string name = getUserName();
  if (name.empty()) name = logonName();
  edit_ = new wxTextCtrl(this, 1489, wxString::FromUTF8(name), wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
  edit_->SetMaxLength(kNameMax - 1);
  edit_->SetMinSize(wxSize(FromDIP(300), -1));
  top->Add(edit_, 0, wxEXPAND | wxALL, gap * 2);
  auto* note = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(getCorvanString(9011)));
  note->Wrap(FromDIP(300));
  top->Add(note, 0, wxLEFT | wxRIGHT, gap * 2);
  auto* buttons = new wxStdDialogButtonSizer();
  ok_ = new wxButton(this, wxID_OK, "OK");
  ok_->SetDefault();
  buttons->SetAffirmativeButton(ok_);
  buttons->SetCancelButton(new wxButton(this, wxID_CANCEL, "Cancel"));
  buttons->Realize();
  top->Add(buttons, 0, wxEXPAND | wxALL, gap * 2);
  SetSizerAndFit(top);
  restoreWindowPosition("UserName", this);
  edit_->SetFocus();
  edit_->SelectAll();
  // The handler below is not bound yet when the first text goes in, so the starting state is set
  // here. With neither a stored nor a log-on name the dialog opens with OK disabled.
  ok_->Enable(!edit_->GetValue().empty());
  edit_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { ok_->Enable(!edit_->GetValue().empty()); });
  // With wxTE_PROCESS_ENTER the key comes here instead of pressing the default button, so the
  // button's state has to be tested by hand.
  edit_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) {
    if (ok_->IsEnabled()) OnOK();
  });
  ok_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
  // Cancel only saves the position here; Skip then lets the base dialog close itself. OK does not
  // come this way, since its own handler does not skip the event.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
    if (e.GetId() == wxID_CANCEL) {
      wxRect r = GetRect();
      saveWindowPosition("UserName", r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight(), false);
    }
    e.Skip();
  });
  uiEventLog("username-prompt proposed=%s", name.c_str());
}

std::string CUserNameDlg::GetUserName() const { return std::string(edit_->GetValue().utf8_str()); }

// Reached from the button and from Enter. An empty name ends as a cancel, so the stored name stays
// as it was.
void CUserNameDlg::OnOK() {
  wxRect r = GetRect();
  saveWindowPosition("UserName", r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight(), false);
  std::string name = GetUserName();
  if (name.empty()) {
    EndModal(wxID_CANCEL);
    return;
  }
  setUserName(name.c_str());
  uiEventLog("username-stored %s", name.c_str());
  EndModal(wxID_OK);
}

void CUserNameDlg::OnFirstShown() {}
