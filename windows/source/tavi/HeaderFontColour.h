// Header/Footer Font and Color: the font and size of the header and footer texts, and
// whether they are filled and outlined, in which colours. At least one of fill and outline
// stays on. The caller reads the fields after OK.
#pragma once
#include <string>

#include "windows/source/tavi/PickerColour.h"
#include "windows/source/tavi/StyledBases.h"

class CColourButton;
class wxCheckBox;
class wxComboBox;
struct IPColour;

class HeaderFontColour : public CBCGPDialogStyled {
 public:
  HeaderFontColour(const std::string& fontName, int hasFill, const IPColour& fill, int hasStroke, const IPColour& stroke,
                   wxWindow* parent, int templateId, float fontSize);
  std::string fontName;
  float fontSize;
  int fillCheck, strokeCheck;
  PickerColour fillColour, strokeColour;

 private:
  void UpdateEnabling();
  void PaintButtons();
  void PickColour(bool stroke);
  void OnOK();
  CCustFontComboBox* fonts_ = nullptr;
  wxComboBox* size_ = nullptr;
  wxCheckBox* fillBox_ = nullptr;
  wxCheckBox* strokeBox_ = nullptr;
  CColourButton* fillButton_ = nullptr;
  CColourButton* strokeButton_ = nullptr;
};
