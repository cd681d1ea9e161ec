// The password prompt for protected documents.
#pragma once
#include <wx/dialog.h>

#include <string>

class wxStaticText;
class wxTextCtrl;

class PasswordDlg : public wxDialog {
 public:
  // failedTries wrong passwords were given before this prompt. A caption and a prompt, when
  // given, replace the open-document ones (the prompt on the first try only).
  PasswordDlg(wxWindow* parent, int failedTries, const wxString& caption = wxString(), const wxString& prompt = wxString());
  // Replaces the caption (when not empty) and the prompt (when given, on the first try).
  void SetPrompt(const wxString& caption, const wxString& prompt);
  std::u16string GetPassword() const;

 private:
  wxTextCtrl* edit_;
  wxStaticText* prompt_;
  bool retry_ = false;
};

