// The owner-drawn form-field controls (see ColorListBox.h).
#include "windows/source/tavi/ColorListBox.h"

#include <wx/dc.h>
#include <wx/settings.h>

#include <algorithm>

#include "platform/ui/accessible.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/WidgetFields.h"

namespace {

// Colours are held as 0xBBGGRR, so red comes from the low byte: 0xFFE4DD gives red 0xDD, green
// 0xE4 and blue 0xFF. valueOf packs the same layout, so a colour converted there and back keeps
// its three channels.
wxColour colourOf(uint32_t c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
uint32_t valueOf(const wxColour& c) { return c.Red() | c.Green() << 8 | c.Blue() << 16; }

}  // namespace

// ---- the push button ----

CTrackedButton::CTrackedButton(wxWindow* parent, wxWindowID id, const wxSize& size, bool isDefault)
    : COddButton(parent, id, size, isDefault) {
  // Movement is passed on for a point inside the client area whether or not hovering shows. The
  // hover flag changes only when the answer differs, which saves a repaint for each movement. A
  // drag that enters with the left button held, but was not pressed here, does not light the
  // button.
  Bind(wxEVT_MOTION, [this](wxMouseEvent& event) {
    const bool inside = wxRect(GetClientSize()).Contains(event.GetPosition());
    if (inside) PointerMoved(ClientToScreen(event.GetPosition()));
    if (TracksHover() && inside != hover_ && !(inside && event.LeftIsDown() && !down_)) {
      hover_ = inside;
      Refresh();
    }
    event.Skip();
  });
  // Taking the base wxEvent lets one handler serve both the mouse-leave and the focus-loss event.
  // The event is skipped so that COddButton's own focus handler still runs and repaints the focus
  // rectangle.
  auto leave = [this](wxEvent& event) {
    if (hover_) {
      hover_ = false;
      Refresh();
    }
    event.Skip();
  };
  Bind(wxEVT_LEAVE_WINDOW, leave);
  Bind(wxEVT_KILL_FOCUS, leave);
  auto press = [this](wxMouseEvent& event) {
    down_ = true;
    SetFocus();
    Refresh();
    event.Skip();
  };
  Bind(wxEVT_LEFT_DOWN, press);
  Bind(wxEVT_LEFT_DCLICK, press);  // a double click presses again
  // Handlers bound later run first, so this one clears the pressed state before
  // COddButton::OnLeftUp calls OnPress. Without Skip the release would stop here and the click
  // would never be reported.
  Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) {
    down_ = false;
    Refresh();
    event.Skip();
  });
}

CColouredButton::CColouredButton(wxWindow* parent, wxWindowID id, const wxString& label, const wxSize& size)
    : CTrackedButton(parent, id, size) {
  SetLabel(label);
  uiSetAccessible(this, std::string(label.utf8_str()), "push button");
}

void CColouredButton::PointerMoved(const wxPoint& screen) {
  if (owner_) owner_->OnControlMouseMove(screen, 0);
}

void CColouredButton::SetTextColour(uint32_t colour) {
  text_ = colour;
  Refresh();
}

void CColouredButton::SetFaceColour(uint32_t colour) {
  face_ = colour;
  Refresh();
}

void CColouredButton::SetBorderColour(uint32_t colour) {
  borderColour_ = colour;
  border_ = true;
  Refresh();
}

void CColouredButton::SetBorderWidth(float width) {
  borderWidth_ = width;
  Refresh();
}

// A press from the keyboard or the mouse ends here. The field's own action runs before the button
// command goes out, and without an owner only the command is sent.
void CColouredButton::OnPress(int, int) {
  down_ = false;
  Refresh();
  if (owner_) owner_->OnClicked();
  SendCommand();
}

void CColouredButton::DrawItem(wxDC& dc) {
  const wxSize s = GetClientSize();
  const wxRect all(0, 0, s.x, s.y);
  const uint32_t face = DrawnFaceColour();
  const uint32_t border = down_ ? taviDarkenColour(borderColour_) : borderColour_;
  if (border_) {
    dc.SetBrush(wxBrush(colourOf(face)));
    // The width is cut to whole pixels and kept at 1 or more: 2.7 draws 2 pixels, and 0.5 would
    // become 0 but draws 1.
    dc.SetPen(wxPen(colourOf(border), std::max(1, static_cast<int>(borderWidth_))));
    dc.DrawRectangle(all);
  } else {
    // A 3-D frame: the border colour lit, its darkened colour in shadow, raised or sunken.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(colourOf(face)));
    dc.DrawRectangle(all);
    // While pressed the two edge colours change places: the top and left lines take the darkened
    // colour and the bottom and right lines the plain one, which makes the frame look sunken.
    const wxColour light = colourOf(down_ ? taviDarkenColour(borderColour_) : borderColour_);
    const wxColour dark = colourOf(down_ ? borderColour_ : taviDarkenColour(borderColour_));
    dc.SetPen(wxPen(light));
    dc.DrawLine(0, s.y - 1, 0, 0);
    dc.DrawLine(0, 0, s.x - 1, 0);
    dc.SetPen(wxPen(dark));
    dc.DrawLine(s.x - 1, 0, s.x - 1, s.y - 1);
    dc.DrawLine(s.x - 1, s.y - 1, 0, s.y - 1);
  }
  wxString label = GetLabel().Left(260);
  dc.SetTextForeground(colourOf(text_));
  dc.SetTextBackground(colourOf(face));
  dc.SetFont(GetFont());
  dc.DrawLabel(label, all, wxALIGN_CENTER);
  DrawFocus(dc);
}

// ---- list and combo items ----

TaviFieldItemColours taviSystemItemColours() {
  // The values are matched to TaviFieldItemColours by position, so their order must stay that of
  // the struct's members.
  return {valueOf(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)),
          valueOf(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT)),
          valueOf(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT)),
          valueOf(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW))};
}

// Both the list box and the combo draw through here, for items and for bare backgrounds. A null
// text means background only, which is how a row without a valid index is painted.
void taviDrawFieldItem(wxDC& dc, const wxRect& rect, const wxString* text, bool selected,
                       const TaviFieldItemColours& colours) {
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(colourOf(selected ? colours.highlightBackground : colours.background)));
  dc.DrawRectangle(rect);
  if (!text) return;
  dc.SetTextForeground(colourOf(selected ? colours.highlightText : colours.text));
  // The text is drawn without a background of its own, so the state colour just filled in shows
  // between the letters.
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.DrawLabel(*text, rect, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
}

// The frame or its view may be absent, and the zoom then stays 1. A zoom of zero or less is also
// replaced by 1, so the item heights are never scaled by it.
double taviFieldZoom() {
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviView* view = frame ? frame->GetTaviView() : nullptr;
  float zoom = 1;
  if (view) view->GetZoom(&zoom, nullptr);
  return zoom > 0 ? zoom : 1;
}

CColourListBox::CColourListBox(wxWindow* parent, wxWindowID id, const wxSize& size, long style)
    : wxVListBox(parent, id, wxDefaultPosition, size, style) {
  Bind(wxEVT_MOTION, [this](wxMouseEvent& event) {
    if (owner_) owner_->OnControlMouseMove(ClientToScreen(event.GetPosition()), 0);
    event.Skip();
  });
}

// The item count has to follow items_, because the control asks for rows by index up to that
// count.
void CColourListBox::SetItems(const wxArrayString& items) {
  items_ = items;
  SetItemCount(items_.size());
  Refresh();
}

void CColourListBox::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
  // An index past the stored texts gets a null text, so its row is filled but nothing is read
  // beyond the array.
  taviDrawFieldItem(dc, rect, n < items_.size() ? &items_[n] : nullptr, IsSelected(n), colours);
}

void CColourListBox::OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const {
  taviDrawFieldItem(dc, rect, nullptr, IsSelected(n), colours);
}

// The zoom is read afresh at each call, so a height measured after the view's zoom changes uses
// the new value.
wxCoord CColourListBox::OnMeasureItem(size_t) const { return taviZoomedItemHeight(itemHeight, taviFieldZoom()); }

CColourCombo::CColourCombo(wxWindow* parent, wxWindowID id, const wxSize& size, const wxArrayString& items)
    : wxOwnerDrawnComboBox(parent, id, "", wxDefaultPosition, size, items, wxCB_READONLY) {
  Bind(wxEVT_MOTION, [this](wxMouseEvent& event) {
    if (owner_) owner_->OnControlMouseMove(ClientToScreen(event.GetPosition()), 0);
    event.Skip();
  });
}

void CColourCombo::OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const {
  // A negative item stands for no choice and leaves the background alone, while an index past the
  // end is drawn with an empty text. GetString is called only for an index in range.
  wxString text = item >= 0 && item < static_cast<int>(GetCount()) ? GetString(item) : wxString();
  taviDrawFieldItem(dc, rect, item >= 0 ? &text : nullptr, (flags & wxODCB_PAINTING_SELECTED) != 0, colours);
}

// The selected state comes from the painting flags rather than from the control's current choice,
// so the background agrees with what OnDrawItem paints for the same row.
void CColourCombo::OnDrawBackground(wxDC& dc, const wxRect& rect, int, int flags) const {
  taviDrawFieldItem(dc, rect, nullptr, (flags & wxODCB_PAINTING_SELECTED) != 0, colours);
}

wxCoord CColourCombo::OnMeasureItem(size_t) const { return taviZoomedItemHeight(itemHeight, taviFieldZoom()); }
