// Header/Footer Margins: the four distances of the header and footer texts from the page
// edges, shown in the preferences' unit, optionally tied to one value. Values in points.
#pragma once
#include "windows/source/tavi/StyledBases.h"

class wxCheckBox;

class HeaderMargin : public CBCGPDialogStyled {
 public:
  HeaderMargin(float top, float left, float bottom, float right, wxWindow* parent);
  float margins[4];  // top, left, bottom, right; points, after OK
  bool tie = false;

 private:
  void OnChanged(int index);
  void OnOK();
  wxTextCtrl* edits_[4] = {};
  wxCheckBox* tieBox_ = nullptr;
  double pointsPerUnit_ = 72;
};
