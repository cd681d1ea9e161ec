// Self-drawn buttons: CButtonST, a push button with an icon beside, above or right of its
// text, flat (its frame shows only while the mouse is over it) or raised, with an idle image
// (a grey or darker copy of the icon, or another one), check-box behaviour and a tooltip; and
// CCheckSK, the check box or radio button drawn as a PDF form field draws it (a framed box in
// the field's colours with one of six marks). Both take the keyboard focus (Space presses,
// Tab moves on), draw a focus rectangle and give their name and role to the accessibility
// tree. Colours are 0xBBGGRR. User-interface thread.
#pragma once
#include <cstdint>
#include <string>

#include <wx/bitmap.h>

#include "windows/source/tavi/ColorListBox.h"

class CButtonST : public CTrackedButton {
 public:
  CButtonST(wxWindow* parent, wxWindowID id, const wxString& label, const wxSize& size, bool checkBox = false,
            bool isDefault = false);
  // The icon of the resource id (the program's themed icons by name): SetIcons with no idle
  // icon.
  void SetIcon(const wxString& artId);
  // The image for hover and pressed, and the idle image: none, -2 a grey copy, -3 a darker
  // copy, or another bitmap (idleKind 0 with idle given).
  void SetIcons(const wxBitmap& icon, int idleKind, const wxBitmap& idle = wxBitmap());
  // Background and text of every state: the button face (15) and text (18) colours.
  void SetDefaultColours(bool redraw);
  void HideBorder();
  void HideFlatFocus();
  void SetTooltipText(const wxString& text);
  void SetFlat(bool flat);
  // 0 image left of the text, 1 above it, 2 right of it.
  void SetAlign(int align);
  // Check-box mode (BM_SETCHECK / BM_GETCHECK).
  void SetCheck(bool on);
  bool GetCheck() const { return checked_; }
  // Whether the frame and the hover-or-pressed image are drawn now.
  bool ShowsFrame() const;

 protected:
  void DrawItem(wxDC& dc) override;
  void OnPress(int x, int y) override;
  bool TracksHover() const override { return flat_; }
  virtual void DrawBackground(wxDC& dc, wxRect& r);
  virtual void DrawBorder(wxDC& dc, const wxRect& r);
  virtual void DrawIcon(wxDC& dc, wxRect& text);
  virtual void DrawBitmap(wxDC& dc, const wxBitmap& image, const wxPoint& at);
  virtual void DrawText(wxDC& dc, const wxRect& text);

 private:
  bool Pressed() const;
  bool flat_ = true;
  bool checkBox_;
  bool checked_ = false;
  bool drawBorder_ = true;
  bool flatFocus_ = false;
  int align_ = 0;
  int marginX_ = 3, marginY_ = 3;
  int offsetX_ = 1, offsetY_ = 1;
  uint32_t background_[3] = {}, text_[3] = {};  // hover or pressed, idle, focused
  wxBitmap image_, idle_;
};

class CCheckSK : public CTrackedButton {
 public:
  CCheckSK(wxWindow* parent, wxWindowID id, const wxString& label, const wxSize& size);
  // The window (label, size) as the form field places it.
  bool Create(const wxString& label, const wxSize& size);
  void SetOwnerField(WidgetRadioField* field) { owner_ = field; }
  void SetFaceColour(uint32_t colour);
  void SetBorderColour(uint32_t colour);
  void SetBorderWidth(double width);
  void SetMarkColour(uint32_t colour);
  // A check box or a radio button, and its mark by the field's check character.
  void SetMarkStyle(bool isCheckBox, const std::u16string& character);
  // BM_SETCHECK: states 1 and 2 are checked; BM_GETCHECK 1 or 0.
  void SetCheck(int state);
  int GetCheck() const { return checked_ ? 1 : 0; }
  int GetMarkStyle() const { return markStyle_; }

 protected:
  void DrawItem(wxDC& dc) override;
  void OnPress(int x, int y) override;
  void PointerMoved(const wxPoint& screen) override;

 private:
  WidgetRadioField* owner_ = nullptr;
  bool checked_ = false;
  bool isCheckBox_ = true;
  int markStyle_ = 1;
  uint32_t mark_ = 0;
  uint32_t face_ = 0xFFE4DD;
  uint32_t border_ = 0xFFE4DD;
  double borderWidth_ = 1.0;
};
