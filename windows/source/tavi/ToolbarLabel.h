// A toolbar item that looks like a read-only combo box showing a text: the text format bar's
// font name (command 1560). Its width along a horizontal bar (its height along a vertical one)
// is fixed at kToolbarLabelExtent pixels; a text too wide for it is shortened from its end
// with "..." appended. A click carries out the item's command.
#pragma once
#include <wx/control.h>

#include <string>

constexpr int kToolbarLabelExtent = 180;

class CToolbarLabel : public wxControl {
 public:
  CToolbarLabel(wxWindow* toolbar, wxWindowID id, const wxString& text);

  // The text shown: the full text is kept, the shown one is measured again.
  void SetText(const wxString& text);
  // The last text given by SetText ("" while the item still shows its initial text).
  wxString GetFullText() const { return fullText_; }
  // The text as drawn (shortened with "..." when it did not fit).
  wxString GetShownText() const { return shown_; }

  // The size along the bar: the text measured with dc; horizontal, a text wider than the
  // fixed width is shortened; the natural size becomes the text's last measured size and the
  // width (horizontal) or height (vertical) reported is the fixed extent.
  wxSize OnCalculateSize(wxDC& dc, const wxSize& defaultSize, bool horizontal);
  // Draws the item into rect: the interior, a combo box's frame around the text box (the
  // window colour inside; the button face for the disabled look), the text, and the button's
  // border when hot and highlighted or pressed.
  void OnDraw(wxDC& dc, const wxRect& rect, bool horizontal, bool customizeMode, bool highlighted, bool drawBorder,
              bool grayDisabled);
  // The box drawn in the item's rectangle: the first combo box among the bar's children
  // gives its height and vertical place (its own top and bottom when its centre lies in the
  // button's rectangle, else its height centred there); left and right 2 pixels inside.
  // Without a combo box: the rectangle shrunk by 2 pixels, its top 1 pixel higher.
  void GetTextFrameRect(wxRect* out, const wxRect& button) const;

  int NaturalWidth() const { return naturalWidth_; }
  int NaturalHeight() const { return naturalHeight_; }

 private:
  void OnPaint(wxPaintEvent& event);
  void Remeasure();
  bool Horizontal() const;

  wxString fullText_;
  wxString shown_;
  int naturalWidth_ = 0;
  int naturalHeight_ = 0;
  bool hot_ = false;
  bool pressed_ = false;
};
