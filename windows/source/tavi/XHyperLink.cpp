// The hyperlink control (see XHyperLink.h). The target goes to the desktop's opener as one
// argument (an argument vector, no shell), whatever characters it holds.
#include "windows/source/tavi/XHyperLink.h"

#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include "platform/ui/ui.h"
#include "windows/source/utils/launch.h"

// Mouse releases and key presses both end in Click(), which opens the target, records the visit
// and then sends the event to the parent. Pointer motion sets a hover state, and a repeating timer
// ends it once the pointer has left, so no leave event is needed. Painting works out colour and
// underline afresh from the state fields, so a change to one of them needs a Refresh() to show.
// The text is measured in the underlined font, and ResizeToText() applies that size when auto size
// is on.
wxDEFINE_EVENT(wxEVT_XHYPERLINK_CLICKED, wxCommandEvent);

namespace {
constexpr int kHoverTimer = 100;
constexpr int kHoverMs = 100;

// The inverse of the packing in SetColours(): 0xEE0000 has 0 in its two low bytes and 0xEE in the
// third, giving (0, 0, 238).
wxColour colourOf(long bgr) {
  return wxColour(static_cast<unsigned char>(bgr & 0xFF), static_cast<unsigned char>((bgr >> 8) & 0xFF),
                  static_cast<unsigned char>((bgr >> 16) & 0xFF));
}
}  // namespace

CXHyperLink::~CXHyperLink() { hoverTimer_.Stop(); }

CXHyperLink::CXHyperLink(wxWindow* parent, wxWindowID id, const wxString& text, long style)
    : wxControl(parent, id, wxDefaultPosition, wxDefaultSize, style | wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE),
      hoverTimer_(this, kHoverTimer) {
  SetLabel(text);
  // An empty target becomes the text, an empty text the target.
  target_ = std::string(text.utf8_str());
  // OnPaint() clears the whole area itself, so the toolkit must not erase the background first,
  // which would flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  BuildFonts();
  SetCursor(wxCursor(wxCURSOR_HAND));
  if (tooltip_ && !target_.empty()) SetToolTip(wxString::FromUTF8(target_.c_str()));
  Bind(wxEVT_PAINT, &CXHyperLink::OnPaint, this);
  Bind(wxEVT_MOTION, &CXHyperLink::OnMotion, this);
  Bind(wxEVT_ENTER_WINDOW, &CXHyperLink::OnMotion, this);
  Bind(wxEVT_LEFT_UP, &CXHyperLink::OnLeftUp, this);
  // The hook gets the key before the dialog's own handling of Return. Skip() passes on the keys
  // that the link does not take.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (!PreTranslateMessage(e)) e.Skip();
  });
  Bind(wxEVT_TIMER, &CXHyperLink::OnTimer, this, kHoverTimer);
  // The focus frame is part of OnPaint(), so gaining and losing the focus both need a redraw.
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) { Refresh(); e.Skip(); });
  Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) { Refresh(); e.Skip(); });
  // Needs the fonts from BuildFonts(), since the size is measured with the underlined one.
  SetInitialSize(DoGetBestSize());
}

void CXHyperLink::BuildFonts() {
  wxFont base = GetFont().IsOk() ? GetFont() : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  if (!base.IsOk()) return;
  // The base comes from the window's font, not from plainFont_, so a height of 0 brings back the
  // window's own size after another height was set.
  if (fontHeight_ != 0) base.SetPointSize(fontHeight_);
  plainFont_ = base;
  plainFont_.SetUnderlined(false);
  underlinedFont_ = base;
  underlinedFont_.SetUnderlined(true);
}

wxSize CXHyperLink::DoGetBestSize() const {
  wxClientDC dc(const_cast<CXHyperLink*>(this));
  dc.SetFont(underlinedFont_.IsOk() ? underlinedFont_ : GetFont());
  wxCoord w = 0, h = 0;
  // An empty label is measured as "M", so the control keeps an area that can be clicked. A text of
  // 40 by 16 gives 44 by 20: 2 pixels on each side, matching the (2, 2) offset in OnPaint().
  dc.GetMultiLineTextExtent(GetLabel().empty() ? wxString("M") : GetLabel(), &w, &h);
  // Room for the focus frame around the text.
  return wxSize(w + 4, h + 4);
}

void CXHyperLink::ResizeToText() {
  if (!autoSize_) return;
  wxSize best = DoGetBestSize();
  InvalidateBestSize();
  SetMinSize(best);
  wxRect r = GetRect();
  // Vertically centred on the old place with the centre style, else top-aligned; horizontally
  // centred, right-aligned or left-aligned by the alignment style.
  int x = r.x;
  // With x 10, width 100 and a best width of 60, centring gives 10 + 20 = 30 and right alignment
  // 109 + 1 - 60 = 50, as GetRight() is the last pixel inside.
  if (HasFlag(wxALIGN_CENTRE_HORIZONTAL)) x = r.x + (r.width - best.x) / 2;
  else if (HasFlag(wxALIGN_RIGHT)) x = r.GetRight() + 1 - best.x;
  SetSize(x, r.y, best.x, best.y);
  // A sizer places its windows by their minimum sizes, so the parent is laid out again to move the
  // neighbours; this may override the position set above.
  if (GetContainingSizer()) GetParent()->Layout();
}

void CXHyperLink::SetURL(const std::string& target) {
  target_ = target;
  ResizeToText();
  if (tooltip_) SetToolTip(wxString::FromUTF8(target_.c_str()));
}

void CXHyperLink::SetColours(long link, long, long hover) {
  linkColour_ = link;
  visitedColour_ = 0xFF0000;  // (0, 0, 255)
  if (hover == -1) {
    wxColour c = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    hoverColour_ = static_cast<long>(c.Red()) | (static_cast<long>(c.Green()) << 8) | (static_cast<long>(c.Blue()) << 16);
  } else {
    hoverColour_ = hover;
  }
  Refresh();
}

void CXHyperLink::SetUnderline(int mode) {
  underline_ = mode < 0 ? -1 : (mode > 0 ? 1 : 0);
  Refresh();
}

void CXHyperLink::SetAutoSize(bool on) {
  autoSize_ = on;
  ResizeToText();
}

void CXHyperLink::SetFontSize(int height) {
  fontHeight_ = height;
  if (!GetFont().IsOk()) return;
  BuildFonts();
  InvalidateBestSize();
  ResizeToText();
  Refresh();
}

void CXHyperLink::SetWindowText(const wxString& text) {
  SetLabel(wxString());
  Refresh();
  Update();
  SetLabel(text);
  InvalidateBestSize();
  if (!autoSize_) SetMinSize(DoGetBestSize());
  ResizeToText();
  Refresh();
}

void CXHyperLink::EnableTooltip(bool on) {
  tooltip_ = on;
  if (on) SetToolTip(wxString::FromUTF8(target_.c_str()));
  else UnsetToolTip();
}

void CXHyperLink::SetBackgroundColour(long colour) {
  backgroundColour_ = colour;
  Refresh();
}

long CXHyperLink::TextColour() const {
  // Hovering wins over visited, so a visited link still reacts to the mouse.
  if (hovering_) return hoverColour_;
  if (visited_) return visitedColour_;
  return linkColour_;
}

void CXHyperLink::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  wxColour back = backgroundColour_ == -1 ? GetParent()->GetBackgroundColour() : colourOf(backgroundColour_);
  dc.SetBackground(wxBrush(back));
  dc.Clear();
  bool underlined = underline_ == 1 || (underline_ == -1 && hovering_);
  dc.SetFont(underlined ? underlinedFont_ : plainFont_);
  dc.SetTextForeground(IsEnabled() ? colourOf(TextColour()) : wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.DrawText(GetLabel(), 2, 2);
  if (HasFocus()) {
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(wxPen(dc.GetTextForeground(), 1, wxPENSTYLE_DOT));
    wxSize size = GetClientSize();
    dc.DrawRectangle(0, 0, size.x, size.y);
  }
}

void CXHyperLink::OnMotion(wxMouseEvent& event) {
  event.Skip();
  // Moves during a hover must stop here: starting the timer again on every move would put off its
  // next tick.
  if (hovering_ || !IsEnabled()) return;
  hovering_ = true;
  Refresh();
  hoverTimer_.Start(kHoverMs);
}

void CXHyperLink::OnTimer(wxTimerEvent&) {
  // A timer event carries no pointer position, so it is asked from the system and converted to
  // client pixels.
  wxPoint at = ScreenToClient(wxGetMousePosition());
  if (!GetClientRect().Contains(at)) StopHover();
}

void CXHyperLink::StopHover() {
  hoverTimer_.Stop();
  if (!hovering_) return;
  hovering_ = false;
  Refresh();
}

void CXHyperLink::OnLeftUp(wxMouseEvent& event) {
  event.Skip();
  // A release can arrive with a position outside the control while the mouse is captured; that is
  // no click.
  if (IsEnabled() && GetClientRect().Contains(event.GetPosition())) Click();
}

bool CXHyperLink::PreTranslateMessage(wxKeyEvent& event) {
  int key = event.GetKeyCode();
  if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_SPACE) && !event.HasAnyModifiers()) {
    Click();
    return true;
  }
  return false;
}

bool CXHyperLink::Click() {
  // With opening switched off, ok stays true and the link is not marked visited, but the parent is
  // still told.
  StopHover();
  bool ok = true;
  if (openTarget_) {
    // Nothing to open counts as a click that worked.
    ok = target_.empty() || launchDesktopOpen(target_) > 32;
    if (ok) {
      visited_ = true;
      Refresh();
    } else {
      wxBell();
    }
  }
  uiEventLog("link-clicked id=%d ok=%d", GetId(), ok ? 1 : 0);
  if (notifyParent_ && GetParent()) {
    wxCommandEvent notice(wxEVT_XHYPERLINK_CLICKED, GetId());
    notice.SetInt(GetId());
    notice.SetEventObject(this);
    // ProcessEvent() runs the parent's handlers before Click() returns, with the visited state
    // already updated.
    GetParent()->GetEventHandler()->ProcessEvent(notice);
  }
  return ok;
}
