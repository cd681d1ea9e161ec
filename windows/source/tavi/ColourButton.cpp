// The colour button (see ColourButton.h).
#include "windows/source/tavi/ColourButton.h"

#include <wx/image.h>

#include <algorithm>

#include "windows/source/tavi/ControlModels.h"

namespace {
// The button's size in dialog units; the swatch is the button less 5 pixels on every side.
constexpr int kFaceWidth = 17, kFaceHeight = 13;
}  // namespace

CColourButton::CColourButton(wxWindow* parent, wxWindowID id)
    : wxBitmapButton(parent, id, wxBitmap(1, 1), wxDefaultPosition,
                     parent->ConvertDialogToPixels(wxSize(kFaceWidth, kFaceHeight))),
      face_(parent->ConvertDialogToPixels(wxSize(kFaceWidth, kFaceHeight))) {
  SetColour(0);
}

void CColourButton::SetColour(uint32_t colour, bool noColour) {
  colour_ = colour;
  hasColour_ = !noColour;
  // The toolkit may pad the button beyond its laid-out size: the swatch follows the smaller of
  // the two, so that repainting never grows the button.
  wxSize size = GetSize();
  if (size.x < 11 || size.y < 11) size = face_;
  size.x = std::min(size.x, face_.x);
  size.y = std::min(size.y, face_.y);
  int w = 0, h = 0;
  std::vector<uint32_t> pixels = taviColourSwatch(size.x, size.y, colour, noColour, &w, &h);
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
