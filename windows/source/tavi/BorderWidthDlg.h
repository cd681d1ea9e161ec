// "Border Width" (dialog 4467): a whole number of points, 1 when the dialog opens; OK refuses
// a box that holds no whole number and keeps the dialog open. The frame's Other... item of the
// border widths applies it. Modal, one command long.
#pragma once
#include "windows/source/tavi/StyledBases.h"

class BorderWidthDlg : public CBCGPDialogStyled {
 public:
  explicit BorderWidthDlg(wxWindow* parent);
  int GetWidth() const { return width_; }

 private:
  void OnOK(wxCommandEvent& event);
  wxTextCtrl* widthBox_ = nullptr;
  int width_ = 1;
};
