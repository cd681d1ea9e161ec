// The colour and origin buttons (see ColourButtons.h).
#include "windows/source/tavi/ColourButtons.h"

#include <wx/artprov.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/renderer.h>

#include "windows/source/tavi/PickerColour.h"
#include "windows/source/tavi/StyledBases.h"

namespace {

// Colour numbers of the visual manager.
constexpr int kButtonFace = 15, kShadow = 16, kHighlight = 20;

// Two byte orders meet in this code: CFillOrLine and the visual manager use 0xBBGGRR, the toolbar
// pictures 0xRRGGBB. The value 0x0000FF is red through fromBGR but blue through fromRGB, so each
// stored colour must go through its own helper.
wxColour fromBGR(uint32_t c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
wxColour fromRGB(uint32_t c) { return wxColour((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }
wxColour managerColour(int number) { return fromBGR(GetVisualManagerColour(number)); }

// The right and bottom edges are exclusive: a box {3, 3, 13, 13} fills columns and rows 3 to 12.
// The transparent pen keeps an outline from being added.
void fillBox(wxDC& dc, const TaviBox& b, const wxColour& colour) {
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(colour));
  dc.DrawRectangle(b.left, b.top, b.right - b.left, b.bottom - b.top);
}

}  // namespace

// ---- COddButton ----

COddButton::COddButton(wxWindow* parent, wxWindowID id, const wxSize& size, bool isDefault)
    : wxControl(parent, id, wxDefaultPosition, size, wxBORDER_NONE | wxWANTS_CHARS), default_(isDefault), best_(size) {
  // The buffered paint DC in OnPaint requires this background style, which also stops the system
  // from erasing the window before each paint.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetInitialSize(size);
  // Handlers that derived constructors bind later run before these. They must skip an event for
  // the painting, pressing or focus handling here to see it.
  Bind(wxEVT_PAINT, &COddButton::OnPaint, this);
  Bind(wxEVT_LEFT_UP, &COddButton::OnLeftUp, this);
  Bind(wxEVT_KEY_DOWN, &COddButton::OnKey, this);
  Bind(wxEVT_SET_FOCUS, &COddButton::OnFocus, this);
  Bind(wxEVT_KILL_FOCUS, &COddButton::OnFocus, this);
}

TaviBox COddButton::ClientBox() const {
  wxSize s = GetClientSize();
  return {0, 0, s.x, s.y};
}

void COddButton::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);  // off-screen, copied to the screen at the end
  DrawItem(dc);
}

// This is called at the end of the DrawItem methods, since anything painted afterwards could cover
// the rectangle.
void COddButton::DrawFocus(wxDC& dc) {
  if (!HasFocus()) return;
  wxSize s = GetClientSize();
  wxRendererNative::Get().DrawFocusRect(this, dc, wxRect(0, 0, s.x, s.y));
}

// The event carries the control's id and itself as its object, so a parent can handle it like the
// command of a native button.
void COddButton::SendCommand() {
  wxCommandEvent event(wxEVT_BUTTON, GetId());
  event.SetEventObject(this);
  ProcessWindowEvent(event);
}

void COddButton::OnPress(int, int) { SendCommand(); }

// A release outside the client area or on a disabled button does nothing. The focus is taken
// before OnPress, so a handler of the command already finds the button focused.
void COddButton::OnLeftUp(wxMouseEvent& event) {
  if (IsEnabled() && wxRect(GetClientSize()).Contains(event.GetPosition())) {
    SetFocus();
    OnPress(event.GetX(), event.GetY());
  }
  event.Skip();
}

// A key has no position, so it presses the middle of the client area: (24, 24) for a 48 x 48
// button. Enter on a button that is not the default is skipped and left to others.
void COddButton::OnKey(wxKeyEvent& event) {
  int key = event.GetKeyCode();
  if (push_ && (key == WXK_SPACE || ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && default_))) {
    wxSize s = GetClientSize();
    OnPress(s.x / 2, s.y / 2);
    return;
  }
  // The control asks for all characters with wxWANTS_CHARS, so Tab arrives here as a key and
  // moving to the next or previous control has to be done by hand.
  if (key == WXK_TAB) {
    Navigate(event.ShiftDown() ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward);
    return;
  }
  event.Skip();
}

// Gaining and losing the focus both need a repaint, because the focus rectangle is part of what
// DrawItem paints.
void COddButton::OnFocus(wxFocusEvent& event) {
  Refresh();
  event.Skip();
}

// ---- CFillOrLine ----

CFillOrLine::CFillOrLine(wxWindow* parent, wxWindowID id, const wxSize& size)
    : COddButton(parent, id, size), background_(GetVisualManagerColour(kButtonFace)) {}

// Setting the same kind and colour again returns early and costs no repaint.
void CFillOrLine::SetFill(int kind, uint32_t colour) {
  if (kind == fillKind_ && colour == fillColour_) return;
  fillKind_ = kind;
  fillColour_ = colour;
  Refresh();
}

void CFillOrLine::SetStroke(int kind, uint32_t colour) {
  if (kind == strokeKind_ && colour == strokeColour_) return;
  strokeKind_ = kind;
  strokeColour_ = colour;
  Refresh();
}

void CFillOrLine::SetCurrent(int kind, uint32_t colour) {
  if (strokeFront_)
    SetStroke(kind, colour);
  else
    SetFill(kind, colour);
}

// Only the kinds and colours are exchanged. The square that was in front stays in front and now
// shows the other colour.
void CFillOrLine::Swap() {
  std::swap(fillKind_, strokeKind_);
  std::swap(fillColour_, strokeColour_);
  Refresh();
}

void CFillOrLine::SetStrokeFront(bool front) {
  strokeFront_ = front;
  Refresh();
}

void CFillOrLine::SetSingle() {
  single_ = true;
  Refresh();
}

// The hit tests use the boxes stored by the last DrawItem, so they answer for what is on the
// screen. With a single square there is no swap icon to hit.
bool CFillOrLine::HitSwapIcon(const wxPoint& screen) const {
  wxPoint p = ScreenToClient(screen);
  return !single_ && swapBox_.Contains(p.x, p.y);
}

bool CFillOrLine::HitFront(const wxPoint& screen) const {
  wxPoint p = ScreenToClient(screen);
  return (strokeFront_ ? strokeBox_ : fillBox_).Contains(p.x, p.y);
}

// Where the squares overlap the point belongs to the front one, so that is ruled out first. With a
// single square both boxes are equal and the back is never hit.
bool CFillOrLine::HitBack(const wxPoint& screen) const {
  wxPoint p = ScreenToClient(screen);
  return !HitFront(screen) && (strokeFront_ ? fillBox_ : strokeBox_).Contains(p.x, p.y);
}

// The swap icon is tested before the squares and so wins where they meet. The result is stored
// before the command is sent, because its handler may ask LastPress what happened. A press that
// changed nothing still sends the command, with 0.
void CFillOrLine::OnPress(int x, int y) {
  wxPoint screen = ClientToScreen(wxPoint(x, y));
  lastPress_ = 0;
  if (HitSwapIcon(screen)) {
    Swap();
    lastPress_ = 1;
  } else if (HitBack(screen)) {
    SetStrokeFront(!strokeFront_);
    lastPress_ = 2;
  }
  SendCommand();
}

void CFillOrLine::drawSquare(wxDC& dc, const TaviBox& r, int kind, uint32_t colour, bool hollow) {
  bool none = kind == PICKER_KIND_NONE || kind == PICKER_KIND_MIXED;
  // The face starts 2 pixels in, leaving room for the edge line and the black frame drawn last.
  // Without a single colour to show, it is white.
  fillBox(dc, {r.left + 2, r.top + 2, r.right, r.bottom}, none ? *wxWHITE : fromBGR(colour));
  int w = r.right - r.left, h = r.bottom - r.top;
  if (hollow) {
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(wxBrush(managerColour(kButtonFace)));
    // The hole takes the middle third and absorbs the remainder of the division: a width of 27
    // gives a hole of 9, and 28 gives 10.
    dc.DrawRectangle(r.left + w / 3 + 1, r.top + h / 3 + 1, w - 2 * (w / 3), h - 2 * (h / 3));
  }
  if (kind == PICKER_KIND_NONE) {
    dc.SetPen(wxPen(wxColour(128, 0, 0), 3));
    dc.DrawLine(r.right - 1, r.top + 1, r.left + 2, r.bottom - 2);
  } else if (kind == PICKER_KIND_MIXED) {
    wxBitmap small = wxArtProvider::GetBitmap(wxART_QUESTION, wxART_BUTTON, wxSize(8, 8));
    // On a hollow square the question marks go into the four corners, clear of the hole, and are
    // left out when it is 25 pixels wide or less. A solid square gets one mark, small up to a
    // width of 25 and otherwise large and centred.
    if (hollow && w > 25) {
      dc.DrawBitmap(small, r.left + 5, r.top + 5, true);
      dc.DrawBitmap(small, r.left + 5, r.bottom - 15, true);
      dc.DrawBitmap(small, r.right - 13, r.top + 5, true);
      dc.DrawBitmap(small, r.right - 13, r.bottom - 15, true);
    } else if (!hollow && w < 26) {
      dc.DrawBitmap(small, r.left + 8, r.top + 5, true);
    } else if (!hollow) {
      wxBitmap large = wxArtProvider::GetBitmap(wxART_QUESTION, wxART_OTHER, wxSize(32, 32));
      dc.DrawBitmap(large, r.left + (w - 32) / 2, r.top + (h - 32) / 2, true);
    }
  }
  // Shadow on the left and top with highlight on the right and bottom makes the square look
  // sunken. These lines lie on r.right and r.bottom themselves, so here, unlike in fillBox, those
  // edges are part of the square.
  dc.SetPen(wxPen(managerColour(kShadow)));
  dc.DrawLine(r.left, r.bottom, r.left, r.top);
  dc.DrawLine(r.left, r.top, r.right + 1, r.top);
  dc.SetPen(wxPen(managerColour(kHighlight)));
  dc.DrawLine(r.left + 1, r.bottom, r.right, r.bottom);
  dc.DrawLine(r.right, r.bottom, r.right, r.top);
  dc.SetPen(*wxBLACK_PEN);
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(r.left + 1, r.top + 1, r.right - r.left - 1, r.bottom - r.top - 1);
}

void CFillOrLine::DrawItem(wxDC& dc) {
  TaviBox client = ClientBox();
  fillBox(dc, client, fromBGR(background_));
  if (single_) {
    // One pixel is taken off because drawSquare draws on the right and bottom edges: a 48-pixel
    // client area ends at pixel 47. Both boxes are set alike so that the hit tests agree with the
    // one square shown.
    strokeBox_ = {client.left, client.top, client.right - 1, client.bottom - 1};
    fillBox_ = strokeBox_;
    drawSquare(dc, strokeBox_, strokeKind_, strokeColour_, false);
  } else {
    taviFillOrLineSquares(client, &strokeBox_, &fillBox_);
    fillBox_.right -= 1;
    fillBox_.bottom -= 1;
    // The back square is painted first so that the front one covers the overlap. The stroke is the
    // hollow one in either order.
    if (strokeFront_) {
      drawSquare(dc, fillBox_, fillKind_, fillColour_, false);
      drawSquare(dc, strokeBox_, strokeKind_, strokeColour_, true);
    } else {
      drawSquare(dc, strokeBox_, strokeKind_, strokeColour_, true);
      drawSquare(dc, fillBox_, fillKind_, fillColour_, false);
    }
    // The icon's box is placed once, 10 x 10 in the top right corner: {38, 0, 48, 10} in a client
    // area 48 wide. It is drawn after the squares and so lies on top of them.
    if (swapBox_.Empty()) swapBox_ = {client.right - 10, client.top, client.right, client.top + 10};
    dc.DrawBitmap(wxArtProvider::GetBitmap(wxART_REDO, wxART_BUTTON, wxSize(10, 10)), swapBox_.left, swapBox_.top,
                  true);
  }
  DrawFocus(dc);
}

// ---- COriginButton ----

COriginButton::COriginButton(wxWindow* parent, wxWindowID id, const wxSize& size) : COddButton(parent, id, size) {
  // The arrow keys move the chosen cell within the grid and send the button command.
  Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    // Cells count from 1 along the rows, so the centre cell 5 is row 1, column 1. Left then gives
    // column 0 and cell 1 * 3 + 0 + 1 = 4.
    int row = (selected_ - 1) / 3, column = (selected_ - 1) % 3;
    if (key == WXK_LEFT && column > 0) column--;
    else if (key == WXK_RIGHT && column < 2) column++;
    else if (key == WXK_UP && row > 0) row--;
    else if (key == WXK_DOWN && row < 2) row++;
    else if (key != WXK_LEFT && key != WXK_RIGHT && key != WXK_UP && key != WXK_DOWN) {
      // Other keys go on to COddButton::OnKey, which handles Space, Enter and Tab.
      event.Skip();
      return;
    }
    // An arrow against the edge of the grid is used up without a command, as the choice has not
    // changed.
    if (row * 3 + column + 1 == selected_) return;
    SetSelected(row * 3 + column + 1);
    SendCommand();
  });
}

// The cells are laid out on first need, by whichever of this test and the painting comes first,
// and then kept. A hit changes the selection as well as reporting it.
int COriginButton::HitTest(const wxPoint& screen) {
  if (!placed_) {
    taviOriginCells(ClientBox(), cells_);
    placed_ = true;
  }
  wxPoint p = ScreenToClient(screen);
  int cell = taviOriginHit(cells_, p.x, p.y);
  if (cell) {
    selected_ = cell;
    Refresh();
  }
  return cell;
}

// A press in a gap between cells sends no command.
void COriginButton::OnPress(int x, int y) {
  if (HitTest(ClientToScreen(wxPoint(x, y)))) SendCommand();
}

void COriginButton::DrawItem(wxDC& dc) {
  TaviBox client = ClientBox();
  fillBox(dc, client, managerColour(kButtonFace));
  if (!placed_) {
    taviOriginCells(client, cells_);
    placed_ = true;
  }
  // The outline through the outer cells' centres (4 pixels into each); the centre stands alone.
  dc.SetPen(*wxBLACK_PEN);
  // The path visits the eight outer cells clockwise and ends where it began, so nine entries make
  // eight lines. Index 4, the centre, is left out.
  const int order[] = {0, 1, 2, 5, 8, 7, 6, 3, 0};
  for (int i = 0; i + 1 < 9; i++) {
    const TaviBox& a = cells_[order[i]];
    const TaviBox& b = cells_[order[i + 1]];
    dc.DrawLine(a.left + 4, a.top + 4, b.left + 4, b.top + 4);
  }
  // The cells are painted after the outline so that they cover the parts of the lines running
  // inside them.
  for (int i = 0; i < 9; i++) {
    const TaviBox& c = cells_[i];
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(i + 1 == selected_ ? *wxBLACK_BRUSH : *wxWHITE_BRUSH);
    dc.DrawRectangle(c.left, c.top, c.right - c.left, c.bottom - c.top);
  }
  DrawFocus(dc);
}

// ---- toolbar colour pictures ----

void CColourToolbarButton::SetFill(bool noFill, int red, int green, int blue) {
  noFill_ = noFill;
  // Each channel is cut to its low byte so that it cannot spill into its neighbour: 255, 128, 0
  // becomes 0xFF8000. Nothing is redrawn here; the new colour shows in the next picture made.
  fill_ = (uint32_t(red & 0xFF) << 16) | (uint32_t(green & 0xFF) << 8) | uint32_t(blue & 0xFF);
}

void CColourToolbarButton::SetStroke(bool noStroke, int red, int green, int blue) {
  noStroke_ = noStroke;
  stroke_ = (uint32_t(red & 0xFF) << 16) | (uint32_t(green & 0xFF) << 8) | uint32_t(blue & 0xFF);
}

wxBitmap CColourToolbarButton::Picture(const wxBitmap& image, bool enabled) const {
  if (!image.IsOk() || (noFill_ && noStroke_)) return image;
  // The colours are painted on a new bitmap, so the caller's image stays unchanged and can be used
  // again for another colour or state.
  wxBitmap picture(image.GetWidth(), image.GetHeight());
  wxMemoryDC dc(picture);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  dc.DrawBitmap(image, 0, 0, true);
  wxColour disabled = managerColour(kShadow);
  // These are the last pixel's coordinates, not the size. For a 16-pixel image w is 15 and the
  // fill runs from 3 to 12, leaving 3 pixels free on each side.
  int w = image.GetWidth() - 1, h = image.GetHeight() - 1;
  if (!noFill_) fillBox(dc, {3, 3, w - 2, h - 2}, enabled ? fromRGB(fill_) : disabled);
  if (!noStroke_) {
    dc.SetPen(wxPen(enabled ? fromRGB(stroke_) : disabled, 2));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(1, 1, w - 1, h - 1);
  }
  // The bitmap has to be released from the DC before it is handed out, since one still selected
  // cannot be used freely elsewhere.
  dc.SelectObject(wxNullBitmap);
  return picture;
}

void CSimpleColourButton::SetColour(bool noColour, int red, int green, int blue) {
  noColour_ = noColour;
  colour_ = (uint32_t(red & 0xFF) << 16) | (uint32_t(green & 0xFF) << 8) | uint32_t(blue & 0xFF);
}

wxBitmap CSimpleColourButton::Picture(const wxBitmap& image, bool enabled) const {
  if (!image.IsOk() || noColour_) return image;
  wxBitmap picture(image.GetWidth(), image.GetHeight());
  wxMemoryDC dc(picture);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  dc.DrawBitmap(image, 0, 0, true);
  // The bar's height depends on the picture's height alone: 24 pixels gives 5, and 32 or more
  // gives 10.
  int bar = image.GetHeight() >= 32 ? 10 : 5;
  fillBox(dc, {0, image.GetHeight() - bar + 1, image.GetWidth(), image.GetHeight() + 1},
          enabled ? fromRGB(colour_) : managerColour(kShadow));
  dc.SelectObject(wxNullBitmap);
  return picture;
}
