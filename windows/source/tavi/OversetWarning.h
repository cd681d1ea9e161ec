// "Just to let you know..." (dialog 4746): tells the user once that there is too much text for
// a text box, with links to the help on making the box bigger, the text smaller or fitting it
// automatically (that last link only when the fitting link is shown). OK closes it and, with
// "Don't tell me again" checked (its start), stores "OversetWarning" "DontAskAgain" = 1.
// Enter and Escape close it through OK.
#pragma once
#include "windows/source/tavi/StyledBases.h"

class CXHyperLink;
class wxCheckBox;
class wxStaticBitmap;

class OversetWarning : public CBCGPDialogStyled {
 public:
  explicit OversetWarning(wxWindow* parent, bool showFittingLink = true);
  // The stored answer: true when the warning is not to be shown again.
  static bool DontAskAgain();

 private:
  void OnOK();
  wxCheckBox* dontAsk_ = nullptr;  // 1654
};
