// Small dialogs of the program: the password prompt for protected documents and the user-name
// prompt before the first save. Each keeps its position under its own name in the profile.
#pragma once
#include <wx/dialog.h>

#include <string>

class wxTextCtrl;

class PasswordDlg : public wxDialog {
 public:
  // failedTries wrong passwords were given before this prompt. A caption and a prompt, when
  // given, replace the open-document ones (the prompt on the first try only).
  PasswordDlg(wxWindow* parent, int failedTries, const wxString& caption = wxString(), const wxString& prompt = wxString());
  std::u16string GetPassword() const;

 private:
  wxTextCtrl* edit_;
};

class CUserNameDlg : public wxDialog {
 public:
  explicit CUserNameDlg(wxWindow* parent);
  std::string GetUserName() const;

 private:
  wxTextCtrl* edit_;
};
