// A button that shows a colour: a swatch of the colour (or a crossed white swatch for no
// colour) inset 5 pixels in the button, drawn as its picture. The dialog that owns it opens
// the colour picker on a click.
#pragma once
#include <cstdint>

#include <wx/bmpbuttn.h>
#include <wx/colour.h>

// The custom colours the system colour chooser offers, kept by its caller for the life of the
// process (each kind of colour button its own set).
struct CustomColours {
  wxColour colour[16];
};

// The system colour chooser titled CAPTION (any colour, fully open), starting at *COLOUR
// (0xBBGGRR, red in the low byte) and offering CUSTOM's colours; on OK the choice is stored in
// *COLOUR and the chooser's custom colours in CUSTOM. False on Cancel, *COLOUR unchanged.
bool chooseSystemColour(wxWindow* parent, const wxString& caption, uint32_t* colour, CustomColours* custom);

class CColourButton : public wxBitmapButton {
 public:
  CColourButton(wxWindow* parent, wxWindowID id);
  // Draws the swatch of the colour (0xBBGGRR, red in the low byte), or with noColour the "no
  // colour" swatch, and makes it the button's picture.
  void SetColour(uint32_t colour, bool noColour = false);
  uint32_t GetColour() const { return colour_; }
  bool HasColour() const { return hasColour_; }

 private:
  // The button's size in the dialog's layout (17 x 13 dialog units), of which the swatch is
  // inset 5 pixels on every side.
  wxSize face_;
  uint32_t colour_ = 0;
  bool hasColour_ = true;
};
