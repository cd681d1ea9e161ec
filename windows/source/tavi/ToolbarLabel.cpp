// The toolbar's label item (see ToolbarLabel.h), drawn with the theme's renderer.
#include "windows/source/tavi/ToolbarLabel.h"

#include <wx/aui/auibar.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include <algorithm>

#include "platform/ui/ui.h"
#include "windows/source/tavi/MainFrm.h"

CToolbarLabel::CToolbarLabel(wxWindow* toolbar, wxWindowID id, const wxString& text)
    : wxControl(toolbar, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE), shown_(text) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CToolbarLabel::OnPaint, this);
  Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent&) { hot_ = true; Refresh(); });
  Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent&) { hot_ = pressed_ = false; Refresh(); });
  Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) { pressed_ = true; Refresh(); });
  Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) {
    if (!pressed_) return;
    pressed_ = false;
    Refresh();
    wxCommandEvent command(wxEVT_MENU, GetId());
    command.SetEventObject(this);
    // The frame carries the command out, as for the bar's other items.
    if (wxWindow* top = wxGetTopLevelParent(this)) top->GetEventHandler()->AddPendingEvent(command);
  });
  Remeasure();
}

bool CToolbarLabel::Horizontal() const {
  auto* bar = dynamic_cast<wxAuiToolBar*>(GetParent());
  return !bar || !bar->HasFlag(wxAUI_TB_VERTICAL);
}

void CToolbarLabel::SetText(const wxString& text) {
  if (text == fullText_) return;
  fullText_ = text;
  shown_ = text;
  Remeasure();
  SetToolTip(text);
  Refresh();
  uiEventLog("toolbar-label id=%d width=%d natural=%d shown=%s", fromWxCommand(GetId()), GetSize().x, naturalWidth_,
             shown_.utf8_string().c_str());
}

void CToolbarLabel::Remeasure() {
  wxClientDC dc(this);
  dc.SetFont(GetFont());
  wxSize size = OnCalculateSize(dc, wxSize(kToolbarLabelExtent, -1), Horizontal());
  // The bar's height follows the other items; the box needs room for a line of text.
  size.y = std::max(size.y, naturalHeight_ + 10);
  SetMinSize(size);
  SetSize(size);
}

wxSize CToolbarLabel::OnCalculateSize(wxDC& dc, const wxSize& defaultSize, bool horizontal) {
  (void)defaultSize;
  wxString text = fullText_.empty() ? shown_ : fullText_;
  wxSize measured = dc.GetTextExtent(text);
  if (horizontal && measured.x > kToolbarLabelExtent) {
    // Shortened one character at a time from its end, each time with "..." appended.
    wxString base = text;
    while (!base.empty()) {
      base.RemoveLast();
      text = base + "...";
      measured = dc.GetTextExtent(text);
      if (measured.x <= kToolbarLabelExtent) break;
    }
    if (base.empty()) text = "...";
  }
  shown_ = text;
  naturalWidth_ = measured.x;
  naturalHeight_ = measured.y;
  if (horizontal) return wxSize(kToolbarLabelExtent, measured.y);
  return wxSize(measured.x, kToolbarLabelExtent);
}

void CToolbarLabel::GetTextFrameRect(wxRect* out, const wxRect& button) const {
  wxComboBox* combo = nullptr;
  if (GetParent())
    for (wxWindow* child : GetParent()->GetChildren())
      if ((combo = dynamic_cast<wxComboBox*>(child)) != nullptr) break;
  if (combo) {
    // The combo box's place in the bar, moved into this item's coordinates.
    wxRect box = combo->GetRect();
    box.y -= GetPosition().y;
    const int centre = box.y + box.height / 2;
    int top = box.y, height = box.height;
    if (centre < button.GetTop() || centre > button.GetBottom()) top = button.y + (button.height - height) / 2;
    *out = wxRect(button.x + 2, top, button.width - 4, height);
    return;
  }
  *out = wxRect(button.x + 2, button.y + 2 - 1, button.width - 4, button.height - 4 + 1);
}

void CToolbarLabel::OnDraw(wxDC& dc, const wxRect& rect, bool horizontal, bool customizeMode, bool highlighted,
                           bool drawBorder, bool grayDisabled) {
  (void)horizontal;
  wxWindow* win = this;
  // The interior, as the bar's background.
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(GetParent() ? GetParent()->GetBackgroundColour() : wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  dc.DrawRectangle(rect);
  wxColour textColour = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
  const bool disabled = customizeMode ? !IsEnabled() : grayDisabled;
  wxRect box;
  GetTextFrameRect(&box, rect);
  if (pressed_) box.Offset(1, 1);
  // A combo box's frame around the box, its inside the window colour (the button face for the
  // disabled look).
  wxRendererNative::Get().DrawTextCtrl(win, dc, box, disabled ? wxCONTROL_DISABLED : 0);
  box.Deflate(2);
  dc.SetBrush(wxBrush(wxSystemSettings::GetColour(disabled ? wxSYS_COLOUR_BTNFACE : wxSYS_COLOUR_WINDOW)));
  dc.SetPen(disabled ? wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)) : *wxTRANSPARENT_PEN);
  dc.DrawRectangle(box);
  if (disabled) textColour = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
  // The text at the natural size, from the box's left and vertically centred in it.
  dc.SetTextForeground(textColour);
  dc.SetFont(GetFont());
  wxRect textRect(box.x + 2, box.y + (box.height - naturalHeight_) / 2, naturalWidth_, naturalHeight_);
  dc.SetClippingRegion(box);
  dc.DrawText(shown_, textRect.GetTopLeft());
  dc.DestroyClippingRegion();
  if (!customizeMode && drawBorder && (pressed_ || (highlighted && !disabled))) {
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
    dc.DrawRectangle(rect);
  }
}

void CToolbarLabel::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  OnDraw(dc, GetClientRect(), Horizontal(), false, hot_, true, !IsEnabled());
}
