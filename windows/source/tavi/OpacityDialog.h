// "Opacity" (dialog 4130): the opacity of the selected objects in percent (0 transparent to
// 100 opaque) on a slider from "Invisible" to "Solid" and in an edit that follow each other,
// starting from the selection's common opacity; a typed value above 100 becomes 100. OK
// applies it to the selection through the view (one undo step "set opacity"). Modal; the
// window position is kept under "COpacityDialog".
#pragma once
#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class wxSlider;
class wxTextCtrl;

class COpacityDialog : public CBCGPDialogStyled {
 public:
  COpacityDialog(wxWindow* parent, CCorvanTaviView* view);
  int GetPercent() const { return percent_; }

 private:
  void OnOK(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnSlider(wxCommandEvent& event);
  void OnText(wxCommandEvent& event);
  CCorvanTaviView* view_;
  int percent_ = 100;
  wxSlider* slider_ = nullptr;
  wxTextCtrl* edit_ = nullptr;
};
