// The stored signature's name dialog (see SignatureNameDlg.h).
#include "windows/source/tavi/SignatureNameDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "platform/ui/ui.h"
#include "windows/source/tavi/FrameState.h"
#include "windows/source/utils/strTable.h"

namespace {
constexpr int kNameEdit = 4668;
}  // namespace

// The default name goes straight into the public name member, which fills the edit box and holds
// the result after OK. After Cancel it is still the default, so callers must look at DoModal()'s
// result.
CSignatureNameDlg::CSignatureNameDlg(wxWindow* parent, const std::string& defaultName,
                                     const std::vector<std::string>& existing)
    : CBCGPDialogStyled(4719, parent, "Signature Name"), name(defaultName), existing_(existing) {}

int CSignatureNameDlg::DoModal() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(this, wxID_ANY, "Please enter a name for the signature:"), 0, wxALL, 10);
  edit_ = new wxTextCtrl(this, kNameEdit, wxString::FromUTF8(name.c_str()), wxDefaultPosition, FromDIP(wxSize(280, -1)));
  top->Add(edit_, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  FinishWithOkCancel(top, "OK");
  // The OK button must exist by now, as FindWindow() looks it up on each change of the text.
  edit_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { FindWindow(wxID_OK)->Enable(!edit_->GetValue().empty()); });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
  OnInitDialog();
  LogWhenShown("SignatureName");
  return ShowModal();
}

void CSignatureNameDlg::OnInitDialog() {
  edit_->SetFocus();
  edit_->SelectAll();
  // Sets the button's first state, since the handler bound in DoModal() acts only on later
  // changes.
  FindWindow(wxID_OK)->Enable(!edit_->GetValue().empty());
}

void CSignatureNameDlg::OnOK() {
  taviSavePosition(this, "SignatureName");
  std::string typed(edit_->GetValue().utf8_str());
  if (typed.empty()) return;
  // The cut to 511 bytes comes before the checks, so they judge the very name that will be kept.
  if (typed.size() > 511) typed.resize(511);
  // The name becomes the files' name: it must stay a plain file of the signatures folder.
  if (!taviSignatureNameIsSafe(typed)) {
    uiEventLog("signature-name refused %s", typed.c_str());
    uiMessageBox(this,
                 "\"" + typed + "\" cannot be used as a signature name.\nA name may not contain \"/\", \"\\\", \"..\" "
                 "or control characters, nor begin with \".\".",
                 "Signature Name", UI_MB_OK | UI_MB_ICONWARNING);
    // Returning without EndModal() leaves the dialog open with the typed text, so the user can
    // correct it. Answering No to the replace question does the same.
    return;
  }
  // A match is an exact comparison of the UTF-8 bytes.
  if (std::find(existing_.begin(), existing_.end(), typed) != existing_.end()) {
    bool found = false;
    std::string question = getCorvanString(606, &found);
    if (!found) question = "A signature with this name already exists.\nDo you want to replace it?";
    if (uiMessageBox(this, question, "Signature Name", UI_MB_YESNO | UI_MB_ICONQUESTION) != UI_IDYES) return;
  }
  // Reached only when the name passed every check; the caller sees it together with wxID_OK.
  name = typed;
  uiEventLog("signature-name ok %s", name.c_str());
  EndModal(wxID_OK);
}
