// The password prompt (see TaviDialogs.h).
#include "windows/source/tavi/TaviDialogs.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/ui/ui.h"
#include "windows/source/utils/strTable.h"

namespace {

// Looks a string up by its number in the program's string table and converts it from UTF-8 for
// wxWidgets.
wxString text(int id) { return wxString::FromUTF8(getCorvanString(id).c_str()); }

// Lays out label, edit field and buttons as children of the dialog, which owns them. The label
// goes back through *label so that SetPrompt can change it later.
wxTextCtrl* buildPrompt(wxDialog* dialog, const wxString& prompt, long style, wxStaticText** label) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  *label = new wxStaticText(dialog, wxID_ANY, prompt);
  top->Add(*label, 0, wxALL, 10);
  auto* edit = new wxTextCtrl(dialog, wxID_ANY, "", wxDefaultPosition, wxSize(300, -1), style | wxTE_PROCESS_ENTER);
  top->Add(edit, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
  top->Add(dialog->CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 10);
  dialog->SetSizerAndFit(top);
  // wxTE_PROCESS_ENTER makes the field send this event; without the handler, Enter would not close
  // the prompt.
  edit->Bind(wxEVT_TEXT_ENTER, [dialog](wxCommandEvent&) { dialog->EndModal(wxID_OK); });
  edit->SetFocus();
  dialog->CentreOnParent();
  return edit;
}

}  // namespace

PasswordDlg::PasswordDlg(wxWindow* parent, int failedTries, const wxString& caption, const wxString& prompt)
    : wxDialog(parent, wxID_ANY, text(9001)) {
  // With failedTries 2, string 9003 is filled in with "2"; with 0 the plain string 9002 is shown.
  wxString shown = failedTries > 0 ? wxString::FromUTF8(strFormat(getCorvanString(9003), {std::to_string(failedTries)}).c_str())
                                   : text(9002);
  edit_ = buildPrompt(this, shown, wxTE_PASSWORD, &prompt_);
  // Must be set before SetPrompt, which reads it to keep the wrong-password line.
  retry_ = failedTries > 0;
  SetPrompt(caption, prompt);
  uiEventLog("password-prompt tries=%d", failedTries);
}

void PasswordDlg::SetPrompt(const wxString& caption, const wxString& prompt) {
  if (!caption.empty()) SetTitle(caption);
  // After a wrong password the line says so; the prompt replaces the first one only.
  if (prompt.empty() || retry_) return;
  prompt_->SetLabel(prompt);
  // The new label may be wider or narrower, so the dialog is refitted and then centred again at
  // its new size.
  GetSizer()->SetSizeHints(this);
  CentreOnParent();
}

std::u16string PasswordDlg::GetPassword() const { return utf8ToU16(std::string(edit_->GetValue().utf8_str())); }

