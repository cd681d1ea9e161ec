// The user-name dialog (4056, "User Name"): the name the program stores once ("GeneralInfo",
// "UserName") and gives as the author of every comment and form field. It proposes the stored
// name, else the system's log-on name; OK is enabled only while the name is not empty and
// stores it. User-interface thread.
#pragma once
#include <string>

#include "windows/source/tavi/StyledBases.h"

class wxButton;
class wxTextCtrl;

class CUserNameDlg : public CBCGPDialogStyled {
 public:
  explicit CUserNameDlg(wxWindow* parent);
  // The name in the edit (stored once OK was pressed).
  std::string GetUserName() const;

 private:
  void OnOK();
  void OnFirstShown() override;
  wxTextCtrl* edit_;  // 1489
  wxButton* ok_;
};
