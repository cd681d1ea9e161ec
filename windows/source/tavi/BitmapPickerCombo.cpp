// The picture list (see BitmapPickerCombo.h).
#include "windows/source/tavi/BitmapPickerCombo.h"

#include <wx/dcmemory.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include <algorithm>

namespace {
// Room around the tallest picture in an item, and the gap before a name.
constexpr int kItemExtra = 6, kMeasureExtra = 2, kPictureLeft = 2, kNameGap = 4;
const wxColour kDisabledGrey(0xC0, 0xC0, 0xC0);
}  // namespace

CBitmapPickerCombo::CBitmapPickerCombo(wxWindow* parent, wxWindowID id)
    : wxOwnerDrawnComboBox(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_READONLY) {}

int CBitmapPickerCombo::AddBitmap(const wxBitmap* bitmap, const char* name) {
  return InsertBitmap(static_cast<int>(GetCount()), bitmap, name);
}

int CBitmapPickerCombo::InsertBitmap(int index, const wxBitmap* bitmap, const char* name) {
  // An index equal to the count is accepted and appends, which is how AddBitmap gets its place:
  // with 3 items, 0 to 3 pass and 4 returns wxNOT_FOUND.
  if (index < 0 || index > static_cast<int>(GetCount())) return wxNOT_FOUND;
  int at = Insert(wxString::FromUTF8(name ? name : ""), static_cast<unsigned int>(index),
                  const_cast<void*>(static_cast<const void*>(bitmap)));
  if (at == wxNOT_FOUND) return wxNOT_FOUND;
  // A missing or invalid bitmap still makes an item but leaves the measures alone. The two maxima
  // are only ever raised here, and all drawing and measuring goes by them.
  if (bitmap && bitmap->IsOk()) {
    widest_ = std::max(widest_, bitmap->GetWidth());
    tallest_ = std::max(tallest_, bitmap->GetHeight());
  }
  // Every item and the selection field take the new height.
  int field = GetItemHeight() + 2 * FromDIP(2);
  wxSize best = GetBestSize();
  SetMinSize(wxSize(-1, std::max(best.y, field)));
  InvalidateBestSize();
  return at;
}

void CBitmapPickerCombo::MeasureItem(int* width, int* height) const {
  if (width) *width = widest_ + kMeasureExtra;
  if (height) *height = tallest_ + kMeasureExtra;
}

int CBitmapPickerCombo::GetItemHeight() const {
  // With a tallest picture of 16 the height is 22; before any picture it is the font's character
  // height plus 6.
  return tallest_ > 0 ? tallest_ + kItemExtra : GetCharHeight() + kItemExtra;
}

const wxBitmap* CBitmapPickerCombo::BitmapOf(int item) const {
  // Any index outside the list, such as wxNOT_FOUND for an empty selection field, gives null, and
  // DrawItem then draws nothing.
  if (item < 0 || item >= static_cast<int>(GetCount())) return nullptr;
  return static_cast<const wxBitmap*>(GetClientData(static_cast<unsigned int>(item)));
}

void CBitmapPickerCombo::DrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const {
  const wxBitmap* bitmap = BitmapOf(item);
  if (!bitmap || !bitmap->IsOk()) return;
  if (IsEnabled()) {
    bool selected = (flags & wxODCB_PAINTING_SELECTED) != 0;
    dc.SetTextForeground(wxSystemSettings::GetColour(selected ? wxSYS_COLOUR_HIGHLIGHTTEXT : wxSYS_COLOUR_WINDOWTEXT));
  } else {
    dc.SetPen(wxPen(kDisabledGrey));
    dc.SetBrush(wxBrush(kDisabledGrey));
    dc.SetTextForeground(kDisabledGrey);
  }
  // The picture is copied as it is (no transparency).
  wxMemoryDC source;
  source.SelectObjectAsSource(*bitmap);
  wxString name = GetString(static_cast<unsigned int>(item));
  if (!name.empty()) {
    // The offset uses the tallest picture, not this one, so named items have their pictures at the
    // same distance from the top. With a rect height of 22 and a tallest of 16, y is 11 - 8 = 3
    // below the top.
    int y = rect.y + rect.height / 2 - tallest_ / 2;
    dc.Blit(rect.x + kPictureLeft, y, bitmap->GetWidth(), bitmap->GetHeight(), &source, 0, 0, wxCOPY);
    // Names start after the widest picture, so they line up in a column. GetRight() is the last
    // pixel inside, hence the + 1: for x 0, width 100 and a widest of 30, the text starts at 34
    // and is 99 - 34 + 1 = 66 wide. A rect too narrow gives width 0, not a negative one.
    wxRect text(rect.x + widest_ + kNameGap, rect.y, std::max(0, rect.GetRight() - (rect.x + widest_ + kNameGap) + 1),
                rect.height);
    dc.DrawLabel(name, text, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
  } else {
    dc.Blit(rect.x + (rect.width - bitmap->GetWidth()) / 2, rect.y + (rect.height - bitmap->GetHeight()) / 2,
            bitmap->GetWidth(), bitmap->GetHeight(), &source, 0, 0, wxCOPY);
  }
  // The borrowed bitmap is released from the memory DC before the focus rectangle is drawn.
  source.SelectObject(wxNullBitmap);
  if ((flags & wxODCB_PAINTING_CONTROL) && HasFocus() && IsEnabled())
    wxRendererNative::Get().DrawFocusRect(const_cast<CBitmapPickerCombo*>(this), dc, rect);
}

void CBitmapPickerCombo::OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const {
  DrawItem(dc, rect, item, flags);
}

void CBitmapPickerCombo::OnDrawBackground(wxDC& dc, const wxRect& rect, int item, int flags) const {
  // A disabled control's items get no background fill.
  if (!IsEnabled()) return;
  if (flags & wxODCB_PAINTING_CONTROL) {
    wxOwnerDrawnComboBox::OnDrawBackground(dc, rect, item, flags);
    return;
  }
  bool selected = (flags & wxODCB_PAINTING_SELECTED) != 0;
  dc.SetPen(*wxTRANSPARENT_PEN);
  // These colours pair with the text colours DrawItem picks from the same flag, so both must
  // change together.
  dc.SetBrush(wxBrush(wxSystemSettings::GetColour(selected ? wxSYS_COLOUR_HIGHLIGHT : wxSYS_COLOUR_WINDOW)));
  dc.DrawRectangle(rect);
}

wxCoord CBitmapPickerCombo::OnMeasureItem(size_t) const { return GetItemHeight(); }

wxCoord CBitmapPickerCombo::OnMeasureItemWidth(size_t item) const {
  int width = 0;
  MeasureItem(&width, nullptr);
  wxString name = item < GetCount() ? GetString(static_cast<unsigned int>(item)) : wxString();
  // With a widest picture of 30 and a name 50 pixels wide this gives 30 + 4 + 50 + 4 = 88, against
  // 32 for the picture alone.
  if (!name.empty()) width = std::max(width, widest_ + kNameGap + GetTextExtent(name).x + kNameGap);
  return width;
}
