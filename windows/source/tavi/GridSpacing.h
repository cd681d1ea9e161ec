// "Grid Spacing" (dialog 4059): the document's grid spacing in the ruler unit and the number
// of subdivisions; OK refuses a spacing of 0 or less and 0 divisions (message 123) and hands
// back the spacing in points. Modal; the frame stores the values in the document.
#pragma once
#include "windows/source/tavi/StyledBases.h"

class wxTextCtrl;

class CGridSpacing : public CBCGPDialogStyled {
 public:
  // spacing in points, divisions, unit the index of "Ruler Units" in the units table.
  CGridSpacing(float spacing, int divisions, int unit, wxWindow* parent);
  float GetSpacing() const { return spacing_; }
  int GetDivisions() const { return divisions_; }

 private:
  void OnOK(wxCommandEvent& event);
  float spacing_;
  int divisions_;
  double perUnit_;
  wxTextCtrl* spacingEdit_ = nullptr;
  wxTextCtrl* divisionsEdit_ = nullptr;
};
