// The self-drawn bitmap button and form-field check box (see BitmapButtons.h).
#include "windows/source/tavi/BitmapButtons.h"

#include <wx/artprov.h>
#include <wx/dc.h>
#include <wx/image.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include <algorithm>
#include <vector>

#include "platform/ui/accessible.h"
#include "windows/source/tavi/StyledBases.h"
#include "windows/source/tavi/WidgetFields.h"

namespace {

// The visual manager's colour numbers the buttons draw with.
constexpr int kFace = 15, kShadow = 16, kText = 18, kHighlight = 20, kDarkShadow = 21, kLight = 22;

// Red sits in the low byte, so 0xFFE4DD becomes red 0xDD, green 0xE4, blue 0xFF.
wxColour colourOf(uint32_t c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
// Looks the colour up at each call, so drawing follows a change of theme without any cached value.
wxColour manager(int number) { return colourOf(GetVisualManagerColour(number)); }

// A copy of the icon with every pixel changed as the idle kind says (the mask kept).
wxBitmap idleCopy(const wxBitmap& icon, int kind) {
  // An invalid icon yields an invalid copy, which DrawIcon takes as "no idle image".
  if (!icon.IsOk()) return wxBitmap();
  wxImage image = icon.ConvertToImage();
  // The pixel data is packed as red, green, blue triples without row padding, so one index over
  // width times height reaches every pixel and changes it in place.
  unsigned char* rgb = image.GetData();
  const int n = image.GetWidth() * image.GetHeight();
  for (int i = 0; i < n; i++) {
    // Packed with red lowest, the order used for colours throughout these buttons, then unpacked
    // the same way.
    uint32_t c = rgb[3 * i] | rgb[3 * i + 1] << 8 | rgb[3 * i + 2] << 16;
    c = taviIdleIconPixel(c, kind);
    rgb[3 * i] = c & 0xFF;
    rgb[3 * i + 1] = (c >> 8) & 0xFF;
    rgb[3 * i + 2] = (c >> 16) & 0xFF;
  }
  return wxBitmap(image);
}

void line(wxDC& dc, int number, int x0, int y0, int x1, int y1) {
  dc.SetPen(wxPen(manager(number)));
  dc.DrawLine(x0, y0, x1, y1);
}

}  // namespace

// ---- the bitmap button ----

CButtonST::CButtonST(wxWindow* parent, wxWindowID id, const wxString& label, const wxSize& size, bool checkBox,
                     bool isDefault)
    : CTrackedButton(parent, id, size, isDefault), checkBox_(checkBox) {
  SetLabel(label);
  // No redraw is needed while the button is still being built.
  SetDefaultColours(false);
  uiSetAccessible(this, std::string(label.utf8_str()), checkBox ? "check box" : "push button");
  // The text colours are cached in text_, so a system colour change has to fetch them again. Skip
  // lets other handlers see the event too.
  Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent& event) {
    SetDefaultColours(true);
    event.Skip();
  });
}

void CButtonST::SetIcon(const wxString& artId) {
  // Kind 0 without an idle bitmap leaves idle_ invalid, so the icon itself is drawn in every
  // state.
  SetIcons(wxArtProvider::GetBitmap(artId, wxART_BUTTON), 0);
}

void CButtonST::SetIcons(const wxBitmap& icon, int idleKind, const wxBitmap& idle) {
  image_ = icon;
  // For -2 and -3 the idle argument is ignored and a copy is made from the icon; any other kind
  // takes the given bitmap as it is.
  idle_ = idleKind == -2 || idleKind == -3 ? idleCopy(icon, idleKind) : idle;
  // The cached best size may have been worked out with the previous image.
  InvalidateBestSize();
  Refresh();
}

void CButtonST::SetDefaultColours(bool redraw) {
  for (int i = 0; i < 3; i++) {
    background_[i] = GetVisualManagerColour(kFace);
    text_[i] = GetVisualManagerColour(kText);
  }
  if (redraw) Refresh();
}

void CButtonST::HideBorder() {
  drawBorder_ = false;
  Refresh();
}

void CButtonST::HideFlatFocus() {
  flatFocus_ = false;
  Refresh();
}

void CButtonST::SetTooltipText(const wxString& text) { SetToolTip(text); }

void CButtonST::SetFlat(bool flat) {
  flat_ = flat;
  Refresh();
}

void CButtonST::SetAlign(int align) {
  // Values outside 0 to 2 fall back to the image left of the text.
  align_ = align < 0 || align > 2 ? 0 : align;
  Refresh();
}

void CButtonST::SetCheck(bool on) {
  // Has no effect on a plain push button. A change made here sends no command, unlike a press by
  // the user.
  if (!checkBox_ || checked_ == on) return;
  checked_ = on;
  Refresh();
}

// A check box looks pressed by its stored state, not by the mouse button being held, so its look
// changes only when OnPress or SetCheck flips it.
bool CButtonST::Pressed() const { return checkBox_ ? checked_ : down_; }

// A raised button has a frame at all times. A flat one needs its border enabled plus hover or a
// pressed state, so a checked flat box keeps its frame after the mouse leaves.
bool CButtonST::ShowsFrame() const { return !flat_ || (drawBorder_ && (hover_ || Pressed())); }

void CButtonST::OnPress(int, int) {
  if (checkBox_) {
    // Flipped before the command goes out, so a handler calling GetCheck reads the new state.
    checked_ = !checked_;
    Refresh();
  }
  SendCommand();
}

void CButtonST::DrawItem(wxDC& dc) {
  const wxSize s = GetClientSize();
  wxRect r(0, 0, s.x, s.y);
  // The order matters: DrawBackground may shrink r, the border then fits inside it, and DrawIcon
  // cuts its own share out of the text rectangle before the label is centred in what remains.
  DrawBackground(dc, r);
  DrawBorder(dc, r);
  wxRect text = r;
  DrawIcon(dc, text);
  if (!GetLabel().empty()) DrawText(dc, text);
  if (HasFocus() && (!flat_ || flatFocus_)) wxRendererNative::Get().DrawFocusRect(this, dc, r.Deflate(3));
}

void CButtonST::DrawBackground(wxDC& dc, wxRect& r) {
  // The dialog's background; a raised focused or default button gets a black frame.
  dc.SetPen(*wxTRANSPARENT_PEN);
  // A negative value means the parent gives no background colour, and the button face is used
  // instead.
  long back = GetDialogBackgroundColour(GetParent());
  dc.SetBrush(wxBrush(back >= 0 ? colourOf(static_cast<uint32_t>(back)) : manager(kFace)));
  dc.DrawRectangle(r);
  if (!flat_ && (HasFocus() || IsDefault())) {
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(r);
    // Shrinks the caller's rectangle so the border lands inside the black frame: 90 by 24 at 0,0
    // becomes 88 by 22 at 1,1.
    r.Deflate(1);
  }
}

void CButtonST::DrawBorder(wxDC& dc, const wxRect& r) {
  // GetRight and GetBottom give the last pixel inside the rectangle, so lines on them stay within
  // the button.
  const int x0 = r.x, y0 = r.y, x1 = r.GetRight(), y1 = r.GetBottom();
  if (Pressed()) {
    if (!flat_) {
      dc.SetPen(wxPen(manager(kShadow)));
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      dc.DrawRectangle(r);
    } else if (drawBorder_) {
      // Shadow at the top and left with highlight at the bottom and right looks sunken; the hover
      // border further down swaps the two and looks raised.
      line(dc, kShadow, x0, y1, x0, y0);
      line(dc, kShadow, x0, y0, x1, y0);
      line(dc, kHighlight, x1, y0, x1, y1);
      line(dc, kHighlight, x1, y1, x0, y1);
    }
    return;
  }
  if (!flat_) {
    // The raised edge is two rings, an outer one of highlight and dark shadow and an inner one of
    // light and shadow. Each line starts where the one before it in its ring ended, so the corners
    // are covered even though a line may leave out its end point.
    line(dc, kHighlight, x0, y1, x0, y0);
    line(dc, kHighlight, x0, y0, x1, y0);
    line(dc, kLight, x0 + 1, y1 - 1, x0 + 1, y0 + 1);
    line(dc, kLight, x0 + 1, y0 + 1, x1 - 1, y0 + 1);
    line(dc, kDarkShadow, x1, y0, x1, y1);
    line(dc, kDarkShadow, x1, y1, x0, y1);
    line(dc, kShadow, x1 - 1, y0 + 1, x1 - 1, y1 - 1);
    line(dc, kShadow, x1 - 1, y1 - 1, x0 + 1, y1 - 1);
  } else if (drawBorder_ && hover_) {
    line(dc, kHighlight, x0, y1, x0, y0);
    line(dc, kHighlight, x0, y0, x1, y0);
    line(dc, kShadow, x1, y0, x1, y1);
    line(dc, kShadow, x1, y1, x0, y1);
  }
}

void CButtonST::DrawIcon(wxDC& dc, wxRect& text) {
  // Hover alone does not bring up the active image of a check box; that takes the checked state.
  const bool active = Pressed() || (!checkBox_ && hover_);
  const wxBitmap& image = active || !idle_.IsOk() ? image_ : idle_;
  // Without an image the text keeps the whole rectangle.
  if (!image.IsOk()) return;
  const int w = image.GetWidth(), h = image.GetHeight();
  const bool withText = !GetLabel().empty();
  wxPoint at;
  switch (align_) {
    case 1:  // above the text
      at.x = text.x + (text.width - w) / 2;
      at.y = withText ? text.y + marginY_ : text.y + (text.height - h) / 2;
      if (withText) {
        text.y = at.y + h;
        text.height = std::max(0, text.GetBottom() - text.y);
      }
      break;
    case 2:  // right of the text
      // Placed from the right edge: with a width of 90 and a 16 pixel icon, GetRight is 89, the
      // icon starts at 89 - 3 - 16 = 70, and the text gets the 70 pixels before it.
      at.x = text.GetRight() - marginX_ - w;
      at.y = text.y + (text.height - h) / 2;
      text.width = std::max(0, at.x - text.x);
      break;
    default:  // left of the text
      // Without a label the icon is centred. With one, a 16 pixel icon in a 90 pixel button starts
      // at 3 and the text at 3 + 16 + 3 = 22.
      at.x = withText ? text.x + marginX_ : text.x + (text.width - w) / 2;
      at.y = text.y + (text.height - h) / 2;
      if (withText) {
        // Taken before text.x moves, because GetRight is computed from x and width.
        int right = text.GetRight();
        text.x = at.x + w + marginX_;
        text.width = std::max(0, right - text.x);
      }
      break;
  }
  // Applied after the text rectangle is settled, so the shift moves only the image; DrawText adds
  // the same offset itself, and the two move together.
  if (down_ && !checkBox_) at += wxPoint(offsetX_, offsetY_);
  DrawBitmap(dc, image, at);
}

void CButtonST::DrawBitmap(wxDC& dc, const wxBitmap& image, const wxPoint& at) {
  // The disabled look is made at drawing time, so the stored images never need changing.
  dc.DrawBitmap(IsEnabled() ? image : image.ConvertToDisabled(), at, true);
}

void CButtonST::DrawText(wxDC& dc, const wxRect& text) {
  wxRect r = text;
  if (down_ && !checkBox_) r.Offset(offsetX_, offsetY_);
  dc.SetFont(GetFont());
  if (!IsEnabled()) {
    // Embossed: a highlight copy one pixel down and right, the shadow in place.
    dc.SetTextForeground(manager(kHighlight));
    dc.DrawLabel(GetLabel(), wxRect(r.x + 1, r.y + 1, r.width, r.height), wxALIGN_CENTER);
    dc.SetTextForeground(manager(kShadow));
  } else {
    // Hover or pressed wins over focus, and focus over idle; the number indexes text_.
    int state = Pressed() || hover_ ? 0 : HasFocus() ? 2 : 1;
    dc.SetTextForeground(colourOf(text_[state]));
  }
  dc.DrawLabel(GetLabel(), r, wxALIGN_CENTER);
}

// ---- the form-field check box ----

CCheckSK::CCheckSK(wxWindow* parent, wxWindowID id, const wxString& label, const wxSize& size)
    : CTrackedButton(parent, id, size) {
  Create(label, size);
}

void CCheckSK::PointerMoved(const wxPoint& screen) {
  // No field is attached until SetOwnerField is called, so the pointer has to be tested here and
  // in OnPress.
  if (owner_) owner_->OnControlMouseMove(screen, 0);
}

bool CCheckSK::Create(const wxString& label, const wxSize& size) {
  SetLabel(label);
  SetInitialSize(size);
  // During construction isCheckBox_ still has its default, so a radio button is announced as a
  // check box until SetMarkStyle is called.
  uiSetAccessible(this, std::string(label.utf8_str()), isCheckBox_ ? "check box" : "radio button");
  return true;
}

void CCheckSK::SetFaceColour(uint32_t colour) {
  face_ = colour;
  Refresh();
}

void CCheckSK::SetBorderColour(uint32_t colour) {
  border_ = colour;
  Refresh();
}

void CCheckSK::SetBorderWidth(double width) {
  borderWidth_ = width;
  Refresh();
}

void CCheckSK::SetMarkColour(uint32_t colour) {
  mark_ = colour;
  Refresh();
}

void CCheckSK::SetMarkStyle(bool isCheckBox, const std::u16string& character) {
  isCheckBox_ = isCheckBox;
  // Only the first character counts; an empty string is passed on as character 0.
  markStyle_ = taviCheckMarkStyle(isCheckBox, character.empty() ? u'\0' : character[0]);
  // Repeated because the kind may have changed since Create gave the role.
  uiSetAccessible(this, std::string(GetLabel().utf8_str()), isCheckBox_ ? "check box" : "radio button");
  Refresh();
}

void CCheckSK::SetCheck(int state) {
  // Any state other than 1 or 2 clears the mark. Neither the owner field nor the command handler
  // is told, so setting the state from code does not echo back.
  bool on = state == 1 || state == 2;
  if (on == checked_) return;
  checked_ = on;
  Refresh();
}

void CCheckSK::OnPress(int, int) {
  // A check box toggles; a radio button turns on (the others of its group go off) and stays on.
  bool redraw = true;
  if (isCheckBox_) {
    checked_ = !checked_;
  } else if (!checked_) {
    checked_ = true;
    // The siblings are cleared before WriteState below, so the field is written with the group
    // already settled.
    if (owner_) owner_->ClearCheckedSiblings();
  } else {
    redraw = false;
  }
  if (redraw) Refresh();
  // Runs on every press, even on a radio button that was already on and needs no redraw.
  if (owner_) owner_->WriteState();
  SendCommand();
}

void CCheckSK::DrawItem(wxDC& dc) {
  const wxSize s = GetClientSize();
  wxRect box(0, 0, s.x, s.y);
  // Hovering replaces the field's own face and border colours with the plain button face.
  if (hover_) {
    dc.SetPen(wxPen(manager(kFace)));
    dc.SetBrush(wxBrush(manager(kFace)));
    dc.DrawRoundedRectangle(box, 2);
  } else {
    // The width is cut to a whole number but kept at 1 or more: 2.7 draws as 2, and 0.5 as 1.
    dc.SetPen(wxPen(colourOf(border_), std::max(1, static_cast<int>(borderWidth_))));
    dc.SetBrush(wxBrush(colourOf(face_)));
    dc.DrawRectangle(box);
  }
  // The focus rectangle, label and mark all use the box reduced by one pixel on each side.
  box.Deflate(1);
  if (HasFocus()) wxRendererNative::Get().DrawFocusRect(this, dc, box);
  // Label and mark move one pixel right and down while the button is held; the frame stays still.
  const int shift = down_ ? 1 : 0;
  if (!GetLabel().empty()) {
    dc.SetTextForeground(IsEnabled() ? wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT) : manager(kShadow));
    dc.DrawLabel(GetLabel(), wxRect(box.x + shift, box.y + shift, box.width, box.height), wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
  }
  if (!checked_) return;
  const bool check = markStyle_ == 1;
  const int size = taviCheckMarkSize(box.width, box.height, check);
  // Centres the mark as a fraction of a pixel: in a box 20 wide starting at 1, a mark of size 12
  // has its left at 1 + 8 / 2.0 = 5, or 6 while held down.
  const double left = box.x + (box.width - size) / 2.0 + shift, top = box.y + (box.height - size) / 2.0 + shift;
  const wxColour fill = IsEnabled() ? colourOf(mark_) : manager(kShadow);
  auto polygon = [&dc](const std::vector<TaviPointF>& points) {
    std::vector<wxPoint> p;
    // Adding 0.5 before the cut rounds to the nearest pixel: 5.4 gives 5 and 5.5 gives 6.
    for (const TaviPointF& q : points) p.emplace_back(static_cast<int>(q.x + 0.5), static_cast<int>(q.y + 0.5));
    dc.DrawPolygon(static_cast<int>(p.size()), p.data());
  };
  if (check) {
    dc.SetPen(wxPen(colourOf(mark_)));
    dc.SetBrush(wxBrush(colourOf(mark_)));
    polygon(taviCheckOutline(left, top, size));
    return;
  }
  // Style 3 is a cross made of two bare lines, so it gets a thicker pen; the filled marks need
  // only a thin black outline.
  dc.SetPen(wxPen(*wxBLACK, markStyle_ == 3 ? 3 : 1));
  dc.SetBrush(wxBrush(fill));
  const wxRect mark(static_cast<int>(left), static_cast<int>(top), size, size);
  // Style 1 has already returned above, so the default draws a star for whatever is not 2 to 5.
  switch (markStyle_) {
    case 2: dc.DrawEllipse(mark); break;
    case 3:
      dc.DrawLine(mark.GetTopLeft(), mark.GetBottomRight());
      dc.DrawLine(mark.GetTopRight(), mark.GetBottomLeft());
      break;
    case 4:
      // A diamond through the midpoints of the four sides of the mark's square.
      polygon({{left + size / 2.0, top}, {left + size, top + size / 2.0}, {left + size / 2.0, top + size}, {left, top + size / 2.0}});
      break;
    case 5: dc.DrawRectangle(mark); break;
    default: polygon(taviStarOutline(left + size / 2.0, top + size / 2.0, size / 2.0)); break;
  }
}
