// The dialog that asks once, at the first start with several interface languages installed,
// which one the program's texts are shown in. The caller fills the two parallel arrays (codes
// and native names, English first); the dialog answers the chosen position and its code;
// Escape and the close box cancel (there is no Cancel button). It reads and writes no profile
// value: start-up stores the choice. The document-language questions borrow it with their own
// title and prompt until their language dialog (with its pattern downloads) comes.
#pragma once
#include <string>
#include <vector>

#include "windows/source/tavi/StyledBases.h"

class wxListBox;

class CGUILangDlg : public CBCGPDialogStyled {
 public:
  explicit CGUILangDlg(wxWindow* parent, const char* title = "Select User Interface Language",
                       const char* prompt = "Please select the user interface language:");
  // Filled by the caller before ShowModal.
  std::vector<std::string> codes;
  std::vector<std::string> names;
  // After OK: the chosen position and its code.
  int chosenIndex = 0;
  std::string chosenCode;
  // Logs "language-dialog shown count=N", then "language-dialog chosen=CODE" or
  // "language-dialog cancelled". Empty arrays cancel at once.
  int ShowModal() override;

 private:
  void OnInitDialog(wxInitDialogEvent& event);
  void OnOK();
  std::string prompt_;
  wxListBox* list_ = nullptr;
};
