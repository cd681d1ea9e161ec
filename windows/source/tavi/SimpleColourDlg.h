// The simple colour dialog: one colour chosen with the desktop's colour chooser, with a "No
// Fill" or "No Outline" box for fill and line colours and, for line colours, the line width.
// The text-decoration and find dialogs open it. User-interface thread.
#pragma once

#include "windows/source/tavi/PickerColour.h"
#include "windows/source/tavi/StyledBases.h"

class wxCheckBox;
class wxColourPickerCtrl;
class wxColourPickerEvent;
class wxTextCtrl;
class CNumSpinCtrl;

class ZephsPicker : public CBCGPDialogStyled {
 public:
  // A plain colour (0xBBGGRR, red in the low byte) as a line colour.
  ZephsPicker(uint32_t colour, wxWindow* parent);
  // mode 1 fill colour, 0 line colour; the colour is read as RGB and its kind kept.
  ZephsPicker(int mode, const PickerColour& colour, wxWindow* parent);
  // The bare chooser: no box, no width, the kind as made. Set before ShowModal.
  bool plain = false;
  // The box shown unchecked and disabled. Set before ShowModal.
  bool noColourDisabled = false;
  // The line width in points (negative: no width shown), read and set around the run.
  float lineWidth = -1;
  int ShowModal() override;
  // After OK: the chosen colour in the RGB model with its kind.
  void GetPickerColour(PickerColour* out) const;
  uint32_t GetColour() const { return chosen_; }

 private:
  void build();
  void track();
  uint32_t initial_ = 0, chosen_ = 0, lastSeen_ = 0;
  int kind_ = PICKER_KIND_COLOUR;
  int mode_ = 0;
  wxColourPickerCtrl* chooser_ = nullptr;
  wxCheckBox* box_ = nullptr;
  wxTextCtrl* width_ = nullptr;
  CNumSpinCtrl* spin_ = nullptr;
};
