// The certificate password and token PIN dialog (see SigPasswordDlg.h).
#include "windows/source/tavi/SigPasswordDlg.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/ui/ui.h"
#include "windows/source/utils/strTable.h"

namespace {

constexpr int kPasswordBox = 1302, kRetryLine = 1366;

// Takes the text from the string table by id, and the built-in English fallback when the table
// does not have it.
std::string tr(int id, const char* fallback) {
  bool found = false;
  std::string s = getCorvanString(id, &found);
  return found ? s : fallback;
}

}  // namespace

SigPasswordDlg::SigPasswordDlg(wxWindow* parent, int attempt, const std::string& caption, const std::string& prompt)
    : CBCGPDialogStyled(4835, parent, wxString::FromUTF8(caption.empty() ? "Password" : caption.c_str())),
      attempt_(attempt),
      caption_(caption),
      prompt_(prompt) {}

int SigPasswordDlg::DoModal() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  std::string prompt = prompt_.empty() ? tr(4824, "A password is required to open this certificate") : prompt_;
  top->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(prompt.c_str())), 0, wxALL, 8);
  box_ = new wxTextCtrl(this, kPasswordBox, "", wxDefaultPosition, wxSize(260, -1), wxTE_PASSWORD);
  top->Add(box_, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  auto* retry = new wxStaticText(this, kRetryLine, wxString::FromUTF8(tr(1366, "Not recognised - please try again").c_str()));
  top->Add(retry, 0, wxALL, 8);
  // Attempts count from 0: the first asking hides the line, attempt 1 and later show it. This
  // precedes the final layout.
  retry->Show(attempt_ >= 1);
  FinishWithOkCancel(top, "OK");
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // The text is taken over only here, so after Cancel the password member keeps what it held
    // before. The limit of 511 counts UTF-8 bytes, not characters.
    password = std::string(box_->GetValue().utf8_str());
    if (password.size() > 511) password.resize(511);
    EndModal(wxID_OK);
  }, wxID_OK);
  // This stands in for a dialog-creation event: it needs box_ to exist and must run before
  // ShowModal() blocks.
  OnInitDialog();
  LogWhenShown("SigPassword");
  return ShowModal();
}

void SigPasswordDlg::OnInitDialog() {
  box_->SetFocus();
  uiEventLog("sig-password attempt=%d retry=%d", attempt_, attempt_ >= 1 ? 1 : 0);
}
