// A button that shows a colour: a swatch of the colour (or a crossed white swatch for no
// colour) drawn as its picture. The dialog that owns it opens the colour picker on a click.
#pragma once
#include <cstdint>

#include <wx/bmpbuttn.h>

class CColourButton : public wxBitmapButton {
 public:
  CColourButton(wxWindow* parent, wxWindowID id);
  // The colour as 0xBBGGRR (red in the low byte).
  void SetColour(uint32_t colour);
  // The "no colour" look.
  void SetNoColour();
  uint32_t GetColour() const { return colour_; }
  bool HasColour() const { return hasColour_; }

 private:
  void Paint();
  uint32_t colour_ = 0;
  bool hasColour_ = true;
};
