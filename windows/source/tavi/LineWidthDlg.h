// "Line Width" (dialog 4822): one width in points, shown rounded to a whole point when the
// dialog opens, read as a decimal number on OK (text that is no number reads as 0). The frame's
// Custom... item of the line widths applies it. Modal, one command long.
#pragma once
#include "windows/source/tavi/StyledBases.h"

class LineWidthDlg : public CBCGPDialogStyled {
 public:
  LineWidthDlg(wxWindow* parent, float width);
  float GetWidth() const { return width_; }

 private:
  void OnOK(wxCommandEvent& event);
  wxTextCtrl* widthBox_ = nullptr;
  float width_;
};
