// The owner-drawn controls of live form fields that take the field's own colours:
// CColouredButton (push-button fields: text, face and border colours, a pressed face darkened
// to 70 %), CColourListBox and CColourCombo (list-box and combo-box fields: item and selected
// item colours, item heights at the view's zoom). Each passes mouse movement to its owning
// field (WidgetField), and the button runs its field's action when clicked
// (WidgetButtonField). The fields themselves are the form-field widgets' (they create, own and
// destroy these controls). Colours are 0xBBGGRR. User-interface thread.
#pragma once
#include <cstdint>
#include <string>

#include <wx/odcombo.h>
#include <wx/vlbox.h>

#include "windows/source/tavi/ColourButtons.h"

// The live form fields that own these controls (WidgetFields.h): the controls pass mouse
// movement on (WidgetField::OnControlMouseMove), the button its clicks
// (WidgetButtonField::OnClicked).
class WidgetField;
class WidgetButtonField;
class WidgetRadioField;

// A self-drawn button that follows the pointer: hovered while it is over it (a drag entering
// with the left button held leaves it so), pressed from the left button's press to its release.
class CTrackedButton : public COddButton {
 public:
  CTrackedButton(wxWindow* parent, wxWindowID id, const wxSize& size, bool isDefault = false);
  bool IsHovered() const { return hover_; }
  bool IsDown() const { return down_; }

 protected:
  // Whether hovering shows (a flat bitmap button's frame, a field's highlight).
  virtual bool TracksHover() const { return true; }
  // The pointer moved over the control, at a screen point.
  virtual void PointerMoved(const wxPoint&) {}
  bool hover_ = false;
  bool down_ = false;
};

class CColouredButton : public CTrackedButton {
 public:
  CColouredButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxSize& size);
  void SetOwnerField(WidgetButtonField* field) { owner_ = field; }
  void SetTextColour(uint32_t colour);
  void SetFaceColour(uint32_t colour);
  // Also switches the border on.
  void SetBorderColour(uint32_t colour);
  void SetBorderWidth(float width);
  // The face colour drawn now (darkened while pressed).
  uint32_t DrawnFaceColour() const { return down_ ? taviDarkenColour(face_) : face_; }

 protected:
  void DrawItem(wxDC& dc) override;
  void OnPress(int x, int y) override;
  void PointerMoved(const wxPoint& screen) override;

 private:
  WidgetButtonField* owner_ = nullptr;
  uint32_t text_ = 0;
  uint32_t face_ = 0xFFE4DD;
  bool border_ = false;
  uint32_t borderColour_ = 0xFFE4DD;
  float borderWidth_ = 1.0f;
};

// The item colours and owner of the list and combo controls.
struct TaviFieldItemColours {
  uint32_t highlightBackground, text, highlightText, background;
};
// The system's colours for them (highlight, window text, highlight text, window).
TaviFieldItemColours taviSystemItemColours();

class CColourListBox : public wxVListBox {
 public:
  // style: wxLB_MULTIPLE for a field of several choices.
  CColourListBox(wxWindow* parent, wxWindowID id, const wxSize& size, long style = 0);
  void SetOwnerField(WidgetField* field) { owner_ = field; }
  void SetItems(const wxArrayString& items);
  wxString ItemText(size_t n) const { return n < items_.size() ? items_[n] : wxString(); }
  TaviFieldItemColours colours = taviSystemItemColours();
  int itemHeight = 14;  // before the zoom

 protected:
  void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
  wxCoord OnMeasureItem(size_t n) const override;
  void OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const override;

 private:
  WidgetField* owner_ = nullptr;
  wxArrayString items_;
};

class CColourCombo : public wxOwnerDrawnComboBox {
 public:
  CColourCombo(wxWindow* parent, wxWindowID id, const wxSize& size, const wxArrayString& items);
  void SetOwnerField(WidgetField* field) { owner_ = field; }
  TaviFieldItemColours colours = taviSystemItemColours();
  int itemHeight = 14;

 protected:
  void OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const override;
  wxCoord OnMeasureItem(size_t item) const override;
  void OnDrawBackground(wxDC& dc, const wxRect& rect, int item, int flags) const override;

 private:
  WidgetField* owner_ = nullptr;
};

// Draws one item of a field list: the background of its state and, for a valid index, its
// text left-aligned and centred vertically on one line.
void taviDrawFieldItem(wxDC& dc, const wxRect& rect, const wxString* text, bool selected,
                       const TaviFieldItemColours& colours);
// The zoom of the view the fields lie on (1 without one).
double taviFieldZoom();
