// The password of a certificate file or the PIN of a token (dialog 4835 "Password"): a hidden
// box, the retry line "Not recognised - please try again" from the second attempt on, an
// optional caption and prompt. OK takes the box's text. User-interface thread only.
#pragma once
#include <string>

#include "windows/source/tavi/StyledBases.h"

class wxTextCtrl;

class SigPasswordDlg : public CBCGPDialogStyled {
 public:
  // attempt: 0 for the first asking; caption and prompt may be empty (the defaults).
  SigPasswordDlg(wxWindow* parent, int attempt, const std::string& caption = std::string(),
                 const std::string& prompt = std::string());
  int DoModal();
  std::string password;  // UTF-8, at most 511 bytes, after OK

 private:
  void OnInitDialog();
  int attempt_;
  std::string caption_, prompt_;
  wxTextCtrl* box_ = nullptr;
};
