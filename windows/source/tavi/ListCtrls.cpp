// The shared list controls and the tip window (see ListCtrls.h).
#include "windows/source/tavi/ListCtrls.h"

#include <algorithm>

#include <wx/dcclient.h>
#include <wx/settings.h>

#include "windows/source/tavi/FindDialogs.h"

namespace {

// The lowest byte is red: 0x0000FF becomes pure red and 0xFF0000 pure blue.
wxColour fromBgr(uint32_t c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

constexpr int kTipTimer = 10001;
// Lines computes the window's height with this step and OnPaint advances by it; the two must agree
// or the last lines are cut off.
constexpr int kLineHeight = 15;

}  // namespace

long GetFirstSelectedItem(wxListCtrl* list) {
  // The search starts before row 0; a null list also answers -1.
  return list ? list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) : -1;
}

// ---- the report list ----

void CKestuListCtrl::EnableTooltips() {
  // A second Bind would run OnMotion twice for each move.
  if (tips_) return;
  tips_ = true;
  Bind(wxEVT_MOTION, &CKestuListCtrl::OnMotion, this);
}

void CKestuListCtrl::SetRowTextColour(int row, uint32_t colour) {
  // The colour is recorded even for a row the list does not have yet; ApplyColours then returns
  // without touching the list.
  taviSetRowTextColour(&rows_, row, colour);
  ApplyColours(row);
}

void CKestuListCtrl::ApplyColours(long row) {
  if (row < 0 || row >= GetItemCount()) return;
  const uint32_t text = GetVisualManagerColour(8), background = GetVisualManagerColour(5);
  TaviRowColour c = taviRowColours(rows_, static_cast<int>(row), text, background);
  // Each change measures the row again: only a colour that differs is set.
  if (GetItemTextColour(row) != fromBgr(c.text)) SetItemTextColour(row, fromBgr(c.text));
  if (GetItemBackgroundColour(row) != fromBgr(c.background)) SetItemBackgroundColour(row, fromBgr(c.background));
}

// Callers must go by the return value: *row is written even when the answer is false, as for a
// point right of the last column.
bool CKestuListCtrl::CellAt(const wxPoint& point, long* row, int* column) {
  int flags = 0;
  *row = HitTest(point, flags);
  if (*row < 0) return false;
  *column = 0;
  if (!InReportView()) return true;
  // Columns by their widths, from the list's horizontal scroll position.
  int x = point.x + GetScrollPos(wxHORIZONTAL);
  int left = 0;
  for (int c = 0; c < GetColumnCount(); c++) {
    int width = GetColumnWidth(c);
    // The right edge is excluded, so a boundary pixel belongs to the next column: with widths of
    // 50 and 30, x = 50 lies in column 1 and x = 80 in none.
    if (x >= left && x < left + width) {
      *column = c;
      return true;
    }
    left += width;
  }
  return false;
}

void CKestuListCtrl::OnMotion(wxMouseEvent& event) {
  event.Skip();
  long row;
  int column;
  if (!CellAt(event.GetPosition(), &row, &column)) {
    if (tipId_) UnsetToolTip();
    tipId_ = 0;
    return;
  }
  int id = taviCellTipId(static_cast<int>(row), column);
  // Moves within one cell end here, so the text is built once for each cell entered.
  if (id == tipId_) return;
  tipId_ = id;
  std::u16string text = taviCellTipText(static_cast<int>(row), column, noTipColumn_, redirectFrom_, redirectTo_,
                                        [this](int r, int c) { return taviToUtf16(GetItemText(r, c)); });
  if (text.empty()) UnsetToolTip();
  else SetToolTip(taviFromUtf16(text));
}

// ---- the colour list ----

void CExListCtrl::SetItemColour(int row, int column, uint32_t background) {
  // Stored before the row is tested, so GetCellColours also lists entries for rows not in the list
  // yet.
  cells_.push_back(TaviCellColour{row, column, 0, background});
  if (row < GetItemCount()) {
    TaviCellColour c = taviCellColours(cells_, row, 0);
    SetItemTextColour(row, fromBgr(c.text));
    SetItemBackgroundColour(row, fromBgr(c.background));
  }
}

void CExListCtrl::AutoSizeColumns() {
  Freeze();
  for (int c = 0; c < GetColumnCount(); c++) {
    // Each automatic width is measured by applying it and reading it back; contents of 80 and a
    // header of 60 give 95. Freeze hides the steps in between.
    SetColumnWidth(c, wxLIST_AUTOSIZE);
    int contents = GetColumnWidth(c);
    SetColumnWidth(c, wxLIST_AUTOSIZE_USEHEADER);
    SetColumnWidth(c, std::max(contents, GetColumnWidth(c)) + 15);
  }
  Thaw();
}

// ---- the tip window ----

bool CWindowTip::Create(wxWindow* ownerView) {
  // On failure owner_ stays unset, and ShowTip then only stores its text.
  if (!ownerView || !wxPopupWindow::Create(ownerView, wxBORDER_NONE)) return false;
  owner_ = ownerView;
  SetSize(0, 0, 10, 10);
  SetBackgroundColour(*wxWHITE);
  timer_.SetOwner(this, kTipTimer);
  Bind(wxEVT_TIMER, &CWindowTip::OnTimer, this, kTipTimer);
  Bind(wxEVT_PAINT, &CWindowTip::OnPaint, this);
  return true;
}

void CWindowTip::ShowTip(const std::u16string& text, int item, const wxPoint& client) {
  text_ = taviWrapTipText(text);
  if (!owner_) return;
  // The popup is placed in screen coordinates, so the point is converted before the state keeps
  // it.
  wxPoint screen = owner_->ClientToScreen(client);
  if (state_.Request(item, screen.x, screen.y)) timer_.StartOnce(state_.delay);
}

void CWindowTip::HideTip() {
  if (state_.Hide()) Hide();
  // Stopped even when no tip was showing, so that a waiting request cannot bring one up later.
  timer_.Stop();
}

void CWindowTip::OnTimer(wxTimerEvent&) {
  if (!state_.Elapsed()) return;
  // The size must be known before the window shows, so the lines are measured here and again in
  // OnPaint.
  wxClientDC dc(this);
  wxSize size;
  Lines(dc, &size);
  SetSize(state_.lastX + 6, state_.lastY + 16, size.x, size.y);
  Show();
  Refresh();
  Update();
}

wxFont CWindowTip::Font() const {
  wxFont font(wxFontInfo(wxSize(0, 15)).FaceName(monospace_ ? "Courier New" : "MS Sans Serif"));
  // A missing face falls back to any font of the same family, which keeps monospaced tips
  // monospaced.
  if (!font.IsOk()) font = wxFont(wxFontInfo(wxSize(0, 15)).Family(monospace_ ? wxFONTFAMILY_TELETYPE : wxFONTFAMILY_SWISS));
  return font;
}

std::vector<std::u16string> CWindowTip::Lines(wxDC& dc, wxSize* size) {
  // Set before measuring, since the line breaks depend on the font; OnPaint then draws with the
  // same DC.
  dc.SetFont(Font());
  std::vector<std::u16string> lines =
      taviTipLines(text_, 2000, [&dc](const std::u16string& s) { return dc.GetTextExtent(taviFromUtf16(s)).x; });
  // Three lines, the widest 120 pixels, give a window of 128 by 47; short texts still get a width
  // of 58.
  int widest = 50;
  for (const std::u16string& line : lines) widest = std::max(widest, dc.GetTextExtent(taviFromUtf16(line)).x);
  *size = wxSize(widest + 8, 2 + kLineHeight * static_cast<int>(lines.size()));
  return lines;
}

void CWindowTip::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  wxSize size;
  std::vector<std::u16string> lines = Lines(dc, &size);
  dc.SetPen(*wxBLACK_PEN);
  dc.SetBrush(wxBrush(wxColour(0xFF, 0xFF, 0xC8)));
  wxSize client = GetClientSize();
  dc.DrawRectangle(0, 0, client.x, client.y);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.SetTextForeground(*wxBLACK);
  // Starts at the 2 pixels that Lines adds to the height.
  int y = 2;
  for (const std::u16string& line : lines) {
    dc.DrawText(taviFromUtf16(line), 2, y);
    y += kLineHeight;
  }
}
