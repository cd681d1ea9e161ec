// Create Signature: asks where a new signature appearance comes from, the current object
// selection or a file; OK starts the view's signature creation from it.
#pragma once
#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class wxRadioButton;

class SignatureDialog : public CBCGPDialogStyled {
 public:
  SignatureDialog(CCorvanTaviView* view, wxWindow* parent);
  int DoModal();

 private:
  void OnOK();
  CCorvanTaviView* view_;
  wxRadioButton* selection_ = nullptr;
  wxRadioButton* file_ = nullptr;
};
