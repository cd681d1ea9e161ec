// "Signature Name" (dialog 4719): the name under which a new stored signature is kept. OK is
// enabled only for a non-empty text; a name that cannot be a plain file name of the signatures
// folder is refused, naming it; an existing signature's name asks before replacing it.
#pragma once
#include <string>
#include <vector>

#include "windows/source/tavi/StyledBases.h"

class wxTextCtrl;

class CSignatureNameDlg : public CBCGPDialogStyled {
 public:
  // existing: the names of the stored signatures (for the replace question).
  CSignatureNameDlg(wxWindow* parent, const std::string& defaultName, const std::vector<std::string>& existing);
  int DoModal();
  std::string name;  // UTF-8, after OK

 private:
  void OnInitDialog();
  void OnOK();
  std::vector<std::string> existing_;
  wxTextCtrl* edit_ = nullptr;
};
