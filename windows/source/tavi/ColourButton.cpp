// The colour button (see ColourButton.h).
#include "windows/source/tavi/ColourButton.h"

#include <wx/colordlg.h>
#include <wx/image.h>

#include "windows/source/tavi/ControlModels.h"

namespace {
// The button's size in dialog units; the swatch is the button less 5 pixels on every side.
constexpr int kFaceWidth = 17, kFaceHeight = 13;
}  // namespace

CColourButton::CColourButton(wxWindow* parent, wxWindowID id)
    : wxBitmapButton(parent, id, wxBitmap(1, 1)),
      face_(parent->ConvertDialogToPixels(wxSize(kFaceWidth, kFaceHeight))) {
  SetColour(0);
  // Sized round the first swatch (every later one has its size).
  InvalidateBestSize();
  SetInitialSize();
}

void CColourButton::SetColour(uint32_t colour, bool noColour) {
  colour_ = colour;
  hasColour_ = !noColour;
  // The swatch is the button's laid-out size less its inset; the toolkit sizes the button round
  // the picture with its own padding (taking the button's live size instead would grow it with
  // every new colour).
  int w = 0, h = 0;
  std::vector<uint32_t> pixels = taviColourSwatch(face_.x, face_.y, colour, noColour, &w, &h);
  wxImage image(w, h, false);
  unsigned char* rgb = image.GetData();
  for (uint32_t p : pixels) {
    *rgb++ = p & 0xFF;
    *rgb++ = (p >> 8) & 0xFF;
    *rgb++ = (p >> 16) & 0xFF;
  }
  wxBitmap swatch(image);
  SetBitmap(swatch);
  SetBitmapDisabled(swatch.ConvertToDisabled());
  Refresh();
}

bool chooseSystemColour(wxWindow* parent, const wxString& caption, uint32_t* colour, CustomColours* custom) {
  wxColourData data;
  data.SetChooseFull(true);
  wxColour start;
  start.SetRGB(*colour);
  data.SetColour(start);
  for (int i = 0; i < 16; i++)
    if (custom->colour[i].IsOk()) data.SetCustomColour(i, custom->colour[i]);
  wxColourDialog dialog(parent, &data);
  if (!caption.empty()) dialog.SetTitle(caption);
  if (dialog.ShowModal() != wxID_OK) return false;
  const wxColourData& chosen = dialog.GetColourData();
  for (int i = 0; i < 16; i++) custom->colour[i] = chosen.GetCustomColour(i);
  *colour = chosen.GetColour().GetRGB();
  return true;
}
