// The colour button (see ColourButton.h).
#include "windows/source/tavi/ColourButton.h"

#include <wx/dcmemory.h>

namespace {
constexpr int kSwatchWidth = 36, kSwatchHeight = 16;
}  // namespace

CColourButton::CColourButton(wxWindow* parent, wxWindowID id)
    : wxBitmapButton(parent, id, wxBitmap(kSwatchWidth, kSwatchHeight)) {
  Paint();
}

void CColourButton::SetColour(uint32_t colour) {
  colour_ = colour;
  hasColour_ = true;
  Paint();
}

void CColourButton::SetNoColour() {
  hasColour_ = false;
  Paint();
}

void CColourButton::Paint() {
  wxBitmap swatch(FromDIP(kSwatchWidth), FromDIP(kSwatchHeight));
  {
    wxMemoryDC dc(swatch);
    wxColour fill = hasColour_ ? wxColour(colour_ & 0xFF, (colour_ >> 8) & 0xFF, (colour_ >> 16) & 0xFF) : *wxWHITE;
    dc.SetBrush(wxBrush(fill));
    dc.SetPen(*wxBLACK_PEN);
    dc.DrawRectangle(0, 0, swatch.GetWidth(), swatch.GetHeight());
    if (!hasColour_) {
      dc.SetPen(wxPen(*wxRED, 2));
      dc.DrawLine(0, swatch.GetHeight(), swatch.GetWidth(), 0);
    }
  }
  SetBitmap(swatch);
  SetBitmapDisabled(swatch.ConvertToDisabled());
  Refresh();
}
