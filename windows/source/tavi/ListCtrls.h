// The report list with a tip per cell and a text colour per row, the list with a background
// colour per cell, and the delayed yellow tip window the view shows over annotations and
// text. On wxWidgets; what they decide lives in ControlModels.
#pragma once
#include <string>
#include <vector>

#include <wx/popupwin.h>
#include <wx/timer.h>

#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/StyledBases.h"

// The first selected row of a list, -1 without one.
long GetFirstSelectedItem(wxListCtrl* list);

class CKestuListCtrl : public CBCGPListCtrlStyled {
 public:
  using CBCGPListCtrlStyled::CBCGPListCtrlStyled;
  // Tips show a cell's full text (cut to 79 characters) while the pointer rests on it.
  void EnableTooltips();
  void SetNoTipColumn(int column) { noTipColumn_ = column; }
  // The tip of column `from` shows the text of column `to`.
  void SetTipRedirect(int from, int to) { redirectFrom_ = from, redirectTo_ = to; }
  // The row's text in the colour (0xBBGGRR) on white, drawn when the list is next painted (a
  // run of many rows repaints once, not once per row).
  void SetRowTextColour(int row, uint32_t colour);
  // The row and column under a client point; false outside the cells.
  bool CellAt(const wxPoint& point, long* row, int* column);

 private:
  void ApplyColours(long row);
  void OnMotion(wxMouseEvent& event);
  std::vector<TaviRowColour> rows_;
  bool tips_ = false;
  int noTipColumn_ = -1;
  int redirectFrom_ = -1, redirectTo_ = -1;
  int tipId_ = 0;
};

class CExListCtrl : public CBCGPListCtrlStyled {
 public:
  using CBCGPListCtrlStyled::CBCGPListCtrlStyled;
  // A background colour (0xBBGGRR) for a cell (column -1: the whole row), black text; later
  // entries win. A list colours whole rows: the row takes its first column's colours.
  void SetItemColour(int row, int column, uint32_t background);
  // Every column as wide as its contents and header, plus 15 pixels.
  void AutoSizeColumns();
  const std::vector<TaviCellColour>& GetCellColours() const { return cells_; }

 private:
  std::vector<TaviCellColour> cells_;
};

// The delayed tip: a request shows it after the delay, beside the pointer.
class CWindowTip : public wxPopupWindow {
 public:
  CWindowTip() = default;
  bool Create(wxWindow* ownerView);
  void SetDelay(int milliseconds) { state_.delay = milliseconds; }
  void SetMonospace(bool monospace) { monospace_ = monospace; }
  // The text for the item (-1: anonymous) at a point of the owner's client area.
  void ShowTip(const std::u16string& text, int item, const wxPoint& client);
  void HideTip();
  const TaviTipState& GetState() const { return state_; }
  const std::u16string& GetText() const { return text_; }

 private:
  void OnTimer(wxTimerEvent& event);
  void OnPaint(wxPaintEvent& event);
  // The lines as drawn and the window's size for them.
  std::vector<std::u16string> Lines(wxDC& dc, wxSize* size);
  wxFont Font() const;
  wxWindow* owner_ = nullptr;
  TaviTipState state_;
  bool monospace_ = false;
  std::u16string text_;
  wxTimer timer_;
};
