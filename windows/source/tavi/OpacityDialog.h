// "Opacity" (dialog 4130): the opacity of the selected objects in percent (0 transparent to
// 100 opaque), starting from the selection's common opacity; OK applies it to the selection
// through the view (one undo step "set opacity"). Modal.
#pragma once
#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class wxSpinCtrl;

class COpacityDialog : public CBCGPDialogStyled {
 public:
  COpacityDialog(wxWindow* parent, CCorvanTaviView* view);

 private:
  void OnOK(wxCommandEvent& event);
  CCorvanTaviView* view_;
  wxSpinCtrl* percent_ = nullptr;
};
