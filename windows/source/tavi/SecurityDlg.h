// The document security dialog: the encryption level, the open (user) and master (owner)
// passwords and the user access permissions of the open document, written into its save
// settings when OK is pressed; locked until the master password is given when the document
// has one that was not.
#pragma once
#include <string>

#include "windows/source/tavi/StyledBases.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxStaticText;
class wxTextCtrl;
struct IPDoc;

class SecurityDlg : public CBCGPDialogStyled {
 public:
  SecurityDlg(IPDoc* doc, wxWindow* parent);

  // True after OK applied the settings.
  bool changed = false;

  // Enables and shows the controls for the chosen level and the owner rights.
  void UpdateControls();
  // Asks for the master password until it is right or the prompt is cancelled.
  void Unlock();
  // Writes the dialog's settings into the document; false (nothing written) when a check or
  // a confirmation refuses them.
  bool Apply();

 private:
  void OnInitDialog();
  void OnOK();
  void OnCancel();
  void OnPasswordCheck(bool user);
  void OnFirstShown() override;
  bool HasOwnerRights() const;
  // The new password typed again under the prompt string: false when it is cancelled.
  bool Confirm(const std::u16string& password, int promptId);

  IPDoc* doc_;
  std::u16string currentUser_, currentMaster_;
  bool masterRequired_ = false, userRequired_ = false;

  wxChoice* level_ = nullptr;
  wxCheckBox* userCheck_ = nullptr;
  wxStaticText* userLabel_ = nullptr;
  wxTextCtrl* userEdit_ = nullptr;
  wxCheckBox* masterCheck_ = nullptr;
  wxStaticText* masterLabel_ = nullptr;
  wxTextCtrl* masterEdit_ = nullptr;
  wxCheckBox* editing_ = nullptr;
  wxChoice* changes40_ = nullptr;
  wxChoice* changes_ = nullptr;
  wxCheckBox* printing_ = nullptr;
  wxChoice* quality_ = nullptr;
  wxCheckBox* copying_ = nullptr;
  wxCheckBox* accessibility_ = nullptr;
  wxCheckBox* metadata_ = nullptr;
  wxCheckBox* unlocking_ = nullptr;
  wxButton* unlock_ = nullptr;
};
