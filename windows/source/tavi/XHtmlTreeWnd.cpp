// The HTML-text tree's window and the drawing of marked-up text (see XHtmlTreeWnd.h and
// XHtmlMarkup.h).
#include "windows/source/tavi/XHtmlTreeWnd.h"

#include <wx/control.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/imaglist.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "platform/ui/ui.h"
#include "windows/source/tavi/StyledBases.h"

namespace {

// 0xBBGGRR, or -1 for the fallback.
wxColour colourOf(int32_t value, const wxColour& fallback) {
  // Red is in the lowest byte: 0x0000FF gives red 255, green 0 and blue 0.
  if (value < 0) return fallback;
  return wxColour(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

int32_t systemColour(int index) {
  uint32_t c = GetVisualManagerColour(index);
  return static_cast<int32_t>(c & 0xFFFFFF);
}

// The size change is applied first and the script reduction to that result, each with a floor of 4
// points. Example: a 12 point base with a change of 2 gives 14, and as script 14 * 3 / 4 = 10.
wxFont runFont(const wxFont& base, const XHtmlRun& run) {
  wxFont f = base;
  f.SetWeight(run.bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
  f.SetStyle(run.italic ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL);
  f.SetUnderlined(run.underline);
  f.SetStrikethrough(run.strikeOut);
  if (!run.face.empty()) f.SetFaceName(wxString::FromUTF8(run.face));
  if (run.sizeChange) f.SetPointSize(std::max(4, f.GetPointSize() + run.sizeChange));
  if (run.script) f.SetPointSize(std::max(4, f.GetPointSize() * 3 / 4));
  return f;
}

// Measures with the same runFont that Draw uses, so widths agree with what is drawn. The DC and
// the base font are held by reference and must outlive the measurer; measuring leaves the last
// run's font selected in the DC.
class DCMeasurer : public XHtmlMeasurer {
 public:
  DCMeasurer(wxDC& dc, const wxFont& base) : dc_(dc), base_(base) {}
  int RunWidth(const XHtmlRun& run) override {
    dc_.SetFont(runFont(base_, run));
    return dc_.GetTextExtent(wxString::FromUTF8(run.text)).x;
  }

 private:
  wxDC& dc_;
  const wxFont& base_;
};

bool drawing = false;  // nested draws return at once

}  // namespace

int CXHtmlDraw::Draw(wxDC* dc, const char* text, HtmlDrawState* state, const XHtmlRect& rect, bool linkUnderline) {
  (void)word0_, (void)word1_;
  // These returns come before the state is touched, so the record keeps the extents of its last
  // real drawing.
  if (drawing || !dc || !text || !state || rect.right <= rect.left || rect.bottom <= rect.top) return 0;
  // The flag is shared by every drawer, not kept per object. It must be cleared on the way out: a
  // return added between here and the end would stop all later drawing.
  drawing = true;
  wxRect box(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  wxDCClipper clip(*dc, box);
  wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  wxColour baseText = colourOf(state->textColour, wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
  wxColour baseBack = colourOf(state->backColour, window);
  if (!state->transparent) {
    dc->SetPen(*wxTRANSPARENT_PEN);
    dc->SetBrush(wxBrush(baseBack));
    dc->DrawRectangle(box);
  }
  // A copy, because the SetFont calls below change the DC's own font and the caller's has to be
  // put back at the end.
  const wxFont callerFont = dc->GetFont();
  wxFont base = callerFont.IsOk() ? callerFont : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  if (state->ownFont && state->fontHeight > 0)
    base = wxFont(wxFontInfo(state->fontHeight).FaceName(wxString::FromUTF8(state->faceName)));
  // Both link fields are set before the parse, which receives the state; a link seen in an earlier
  // drawing must not linger.
  state->linkUnderline = linkUnderline;
  state->linkSeen = false;
  std::vector<XHtmlRun> runs = xhtmlParseRuns(text, state);
  DCMeasurer measurer(*dc, base);
  // After the subtraction below, a text without a link ends up with 0 and 0, which HitTestItem
  // takes as no link.
  state->linkLeft = state->linkRight = rect.left;  // no link: an empty extent
  xhtmlLayoutRuns(&runs, &measurer, rect.left, state);
  // The record keeps its extents from the rectangle's left edge (for hit tests).
  state->rightEdge -= rect.left;
  state->linkLeft -= rect.left;
  state->linkRight -= rect.left;
  for (XHtmlRun& run : runs) {
    if (run.x >= rect.right) break;
    wxFont f = runFont(base, run);
    dc->SetFont(f);
    wxString piece = wxString::FromUTF8(run.text);
    int width = run.width;
    // Ellipsize and the new width both depend on the run's font, which is why it is selected in
    // the DC beforehand.
    if (state->endEllipsis && run.x + width > rect.right) {
      piece = wxControl::Ellipsize(piece, *dc, wxELLIPSIZE_END, rect.right - run.x);
      width = dc->GetTextExtent(piece).x;
    }
    wxCoord w = 0, h = 0, descent = 0;
    dc->GetTextExtent(piece, &w, &h, &descent);
    int y = rect.top + (box.height - h) / 2;
    // Moves the run by a quarter of its height above the baseline, up for a positive script and
    // down for a negative one. Example: height 20 and descent 4 give 16 / 4 = 4 pixels.
    if (run.script) y += run.script > 0 ? -(h - descent) / 4 : (h - descent) / 4;
    // A text background in the state takes precedence over the run's own. The filled box spans the
    // full row height, with one more pixel for italics, but not past the right edge.
    if (run.background >= 0 && state->textBackColour < 0) {
      dc->SetPen(*wxTRANSPARENT_PEN);
      dc->SetBrush(wxBrush(colourOf(run.background, baseBack)));
      dc->DrawRectangle(run.x, rect.top, std::min(width + (run.italic ? 1 : 0), rect.right - run.x), box.height);
    }
    if (state->textBackColour >= 0) {
      dc->SetBackgroundMode(wxBRUSHSTYLE_SOLID);
      dc->SetTextBackground(colourOf(state->textBackColour, baseBack));
    } else {
      dc->SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    }
    dc->SetTextForeground(colourOf(run.colour, baseText));
    dc->DrawText(piece, run.x, y);
  }
  if (callerFont.IsOk()) dc->SetFont(callerFont);
  dc->SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  drawing = false;
  return 0;
}

// ---- the window ----

CXHtmlTreeWnd::CXHtmlTreeWnd(wxWindow* parent, wxWindowID id)
    : wxScrolledCanvas(parent, id, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxHSCROLL | wxWANTS_CHARS),
      editTimer_(this) {
  // wxAutoBufferedPaintDC in OnPaint requires this style; OnPaint then has to fill the whole
  // background itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
  wxClientDC dc(this);
  dc.SetFont(GetFont());
  // Taken from the font in use at construction, with a floor of 20 DIP. The vertical scroll unit
  // below equals one row, so scrolling moves by whole rows.
  rowHeight_ = std::max(dc.GetCharHeight() + FromDIP(6), FromDIP(20));
  indent_ = FromDIP(16);
  SetScrollRate(FromDIP(8), rowHeight_);
  Bind(wxEVT_PAINT, &CXHtmlTreeWnd::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CXHtmlTreeWnd::OnLeftDown, this);
  Bind(wxEVT_LEFT_DCLICK, &CXHtmlTreeWnd::OnLeftDClick, this);
  Bind(wxEVT_MOTION, &CXHtmlTreeWnd::OnMotion, this);
  Bind(wxEVT_KEY_DOWN, &CXHtmlTreeWnd::OnKeyDown, this);
  // No motion event arrives once the mouse is outside, so the link's underline and the hand cursor
  // are taken back here.
  Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent&) {
    if (linkItem_) {
      linkItem_ = nullptr;
      SetCursor(wxNullCursor);
      Refresh();
    }
  });
  // The timer is started by OnLeftDown. The selection may have moved in the meantime, so the
  // candidate is compared with it again.
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    // A second click on the selected item's label starts editing it.
    if (editCandidate_ && editCandidate_ == GetSelectedItem() && !editCandidate_->data.separator) EditLabel(editCandidate_);
    editCandidate_ = nullptr;
  });
  Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent& e) {
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    Refresh();
    e.Skip();
  });
}

CXHtmlTreeWnd::~CXHtmlTreeWnd() {
  // No tick may reach the handler while the window is being taken down.
  editTimer_.Stop();
  onMessage = nullptr;
}

// The callback's outcome is not passed on: the answer is always 0, so OnToolTipText goes on to the
// tree's own tooltip text.
intptr_t CXHtmlTreeWnd::SendToParent(int message, HTREEITEM item, intptr_t value) {
  if (onMessage) onMessage(message, item, value);
  return 0;
}

// The row list is rebuilt on every change, which keeps pointers to deleted items out of rows_. The
// price is a walk over the visible items for each one, also for each item that ExpandBranch opens.
void CXHtmlTreeWnd::ItemChanged(HTREEITEM item) {
  (void)item;
  UpdateRows();
  Refresh();
}

// With onUserCheck set, nothing is stored here. The handler gets the wanted state and has to call
// SetCheck itself if the box is to change.
void CXHtmlTreeWnd::ToggleCheck(HTREEITEM item) {
  if (onUserCheck) onUserCheck(item, !item->data.checked);
  else CXHtmlTree::ToggleCheck(item);
}

void CXHtmlTreeWnd::UpdateRows() {
  rows_ = Items(true);
  // The width is fixed, while the height follows the rows: 30 rows of 20 pixels give 600.
  SetVirtualSize(FromDIP(200), static_cast<int>(rows_.size()) * rowHeight_);
}

// A top-level item has depth 0, since the hidden root is not counted.
int CXHtmlTreeWnd::Depth(HTREEITEM item) const {
  int depth = 0;
  for (HTREEITEM p = item ? item->parent : nullptr; p && p != GetRoot(); p = p->parent) depth++;
  return depth;
}

// The result is in client coordinates, so y is negative for rows scrolled off the top.
wxRect CXHtmlTreeWnd::RowRect(int row) const {
  wxPoint at = CalcScrolledPosition(wxPoint(0, row * rowHeight_));
  return wxRect(at.x, at.y, std::max(GetClientSize().x, GetVirtualSize().x), rowHeight_);
}

void CXHtmlTreeWnd::SetImageList(wxImageList* list) {
  imageList_ = list;
  UpdateRows();
  Refresh();
}

int CXHtmlTreeWnd::CheckLeft(HTREEITEM item) const {
  // In unscrolled coordinates. Example at 100% scaling: depth 2 gives 2 + 2 * 16 + 16 = 50.
  return FromDIP(2) + Depth(item) * indent_ + indent_;  // after the expand button's column
}

// The gap after the image is included. An item without a usable image takes no room, so its label
// moves left.
int CXHtmlTreeWnd::ImageWidth(HTREEITEM item) const {
  if (!images || !imageList_ || !item || item->image < 0 || item->image >= imageList_->GetImageCount()) return 0;
  int w = 0, h = 0;
  imageList_->GetSize(item->image, w, h);
  return w + FromDIP(4);
}

// Has to agree with the way OnPaint advances x, or clicks would miss what is drawn. Example at
// 100% scaling: from 50, a check box of 16 and an image 16 wide give 50 + 20 + 20 = 90.
int CXHtmlTreeWnd::LabelLeft(HTREEITEM item) const {
  int x = CheckLeft(item);
  if (checkBoxes) x += checkBoxSize + FromDIP(4);
  return x + ImageWidth(item);
}

bool CXHtmlTreeWnd::GetItemRect(HTREEITEM item, wxRect* out) const {
  // Only visible rows have a rectangle; an item below a collapsed one gives false.
  auto it = std::find(rows_.begin(), rows_.end(), item);
  if (it == rows_.end()) return false;
  wxRect row = RowRect(static_cast<int>(it - rows_.begin()));
  int left = row.x + LabelLeft(item);
  // textRight is set by OnPaint, so an item not painted yet gets the minimum width.
  int width = std::max(item->data.textRight, FromDIP(20)) + FromDIP(4);
  *out = wxRect(left, row.y, width, row.height);
  return true;
}

HTREEITEM CXHtmlTreeWnd::HitTestItem(const wxPoint& client, Hit* where) {
  *where = kNowhere;
  wxPoint doc = CalcUnscrolledPosition(client);
  int row = doc.y / rowHeight_;
  // The sign is tested as well because the division rounds towards zero: y = -5 with rows of 20
  // would give row 0.
  if (doc.y < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
  HTREEITEM item = rows_[row];
  int buttonLeft = FromDIP(2) + Depth(item) * indent_;
  int label = LabelLeft(item), check = CheckLeft(item), image = label - ImageWidth(item);
  // A leaf has no button, so its button column counts as kNowhere, but the item is still returned
  // and OnLeftDown can select it.
  if (doc.x >= buttonLeft && doc.x < buttonLeft + indent_) *where = item->children.empty() ? kNowhere : kButton;
  else if (checkBoxes && doc.x >= check && doc.x < check + checkBoxSize + FromDIP(4)) *where = kCheckBox;
  else if (doc.x >= image && doc.x < label) *where = kLabel;  // the item's image
  else if (doc.x >= label && doc.x < label + std::max(item->data.textRight, FromDIP(20)) + FromDIP(4)) {
    // Draw recorded the link's extents from the left edge of its rectangle. Example: label 90 and
    // a link from 30 to 60 put the link at 122 up to, but not including, 152.
    const HtmlDrawState& d = item->data.draw;
    // The text is drawn from two pixels into the label.
    int text = label + 2;
    bool onLink = d.linkSeen && d.linkRight > d.linkLeft && doc.x >= text + d.linkLeft && doc.x < text + d.linkRight;
    *where = onLink ? kLink : kLabel;
  }
  return item;
}

void CXHtmlTreeWnd::EditLabel(HTREEITEM item) {
  if (!item || readOnly || item->data.separator) return;
  // An editor still open is closed first and its text dropped, so at most one exists.
  EndEdit(false);
  wxRect r;
  if (!GetItemRect(item, &r)) return;
  // From the label to the right edge, one pixel larger on every side.
  r.x = std::max(0, r.x - 1);
  r.y -= 1;
  r.width = std::max(GetClientSize().x - r.x - 1, FromDIP(60));
  r.height += 2;
  editing_ = item;
  // The box holds the text without markup, so the owner receives plain text from EndEdit.
  editor_ = new wxTextCtrl(this, wxID_ANY, wxString::FromUTF8(CXHtmlDraw::StripMarkup(item->text)), r.GetPosition(),
                           r.GetSize(), wxTE_PROCESS_ENTER);
  editor_->SelectAll();
  editor_->SetFocus();
  uiEventLog("tree edit %s", CXHtmlDraw::StripMarkup(item->text).c_str());
  // EndEdit destroys the box, which must not happen inside the box's own event handler; CallAfter
  // puts it off until the handler has returned.
  editor_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { CallAfter([this] { EndEdit(true); }); });
  editor_->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE) CallAfter([this] { EndEdit(false); });
    else e.Skip();
  });
  // Leaving the box commits the text. When Enter or Escape has already closed it, editor_ is null
  // and the queued call returns at once.
  editor_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    CallAfter([this] { EndEdit(true); });
    e.Skip();
  });
}

void CXHtmlTreeWnd::EndEdit(bool commit) {
  if (!editor_) return;
  wxTextCtrl* box = editor_;
  HTREEITEM item = editing_;
  // Cleared before Destroy and the callback, so an EndEdit reached from either finds no editor and
  // does not run twice.
  editor_ = nullptr;
  editing_ = nullptr;
  // Has to be read before Destroy. The item's text is not changed here: a handler that accepts the
  // new one must store it itself.
  wxString text = box->GetValue();
  box->Destroy();
  // The owner decides whether the new text is taken.
  bool taken = commit && item && onEndLabelEdit && onEndLabelEdit(item, text);
  uiEventLog("tree edit-end commit=%d taken=%d", commit ? 1 : 0, taken ? 1 : 0);
  SetFocus();
  Refresh();
}

void CXHtmlTreeWnd::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  wxColour back = GetBackgroundColour();
  dc.SetBackground(wxBrush(back));
  dc.Clear();
  dc.SetFont(GetFont());
  wxRendererNative& renderer = wxRendererNative::Get();
  wxColour selBack = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
  wxColour selText = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
  wxColour grey = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
  wxSize box = renderer.GetCheckBoxSize(this);
  for (size_t i = 0; i < rows_.size(); i++) {
    HTREEITEM item = rows_[i];
    wxRect row = RowRect(static_cast<int>(i));
    // Rows outside the window are skipped and keep the extents of their last painting.
    if (row.GetBottom() < 0 || row.y > GetClientSize().y) continue;
    int x = row.x + FromDIP(2) + Depth(item) * indent_;
    if (!item->children.empty()) {
      wxRect button(x + (indent_ - FromDIP(10)) / 2, row.y + (row.height - FromDIP(10)) / 2, FromDIP(10), FromDIP(10));
      renderer.DrawTreeItemButton(this, dc, button, item->data.expanded ? wxCONTROL_EXPANDED : 0);
    }
    x += indent_;
    if (item->data.separator) {
      dc.SetPen(wxPen(grey));
      dc.DrawLine(x - 2, row.y + row.height / 2, row.GetRight() - 1, row.y + row.height / 2);
      continue;
    }
    if (checkBoxes) {
      int state = GetStateImage(item);
      // The low two bits give the state with or without the disabled offset: 6 & 3 = 2 is checked,
      // 7 & 3 = 3 is undetermined.
      int flags = (state & 3) == 2 ? wxCONTROL_CHECKED : (state & 3) == 3 ? wxCONTROL_UNDETERMINED : 0;
      if (state > 4) flags |= wxCONTROL_DISABLED;
      renderer.DrawCheckBox(this, dc, wxRect(x, row.y + (row.height - box.y) / 2, box.x, box.y), flags);
      x += checkBoxSize + FromDIP(4);
    }
    bool selected = item == GetSelectedItem();
    if (int width = ImageWidth(item)) {
      // The selected image is used only when its index is in the list. Either way x moves on by
      // the normal image's width, as LabelLeft assumes.
      int index = selected && item->selectedImage >= 0 && item->selectedImage < imageList_->GetImageCount()
                      ? item->selectedImage
                      : item->image;
      int w = 0, h = 0;
      imageList_->GetSize(index, w, h);
      imageList_->Draw(index, dc, x, row.y + (row.height - h) / 2, wxIMAGELIST_DRAW_TRANSPARENT);
      x += width;
    }
    // Measuring the previous row may have left another font in the DC.
    dc.SetFont(GetFont());
    HtmlDrawState& d = item->data.draw;
    d.ignoreColourAttributes = selected || !item->data.enabled;
    // Disabled takes precedence over selected for the text colour; -1 lets the drawing fall back
    // to the system's window text colour.
    d.textColour = !item->data.enabled ? static_cast<int32_t>(grey.GetRGB())
                   : selected          ? static_cast<int32_t>(selText.GetRGB())
                                       : -1;
    d.backColour = selected ? static_cast<int32_t>(selBack.GetRGB()) : static_cast<int32_t>(back.GetRGB());
    if (selected || !item->data.enabled) d.linkColour = d.textColour;
    const std::string& text = item->text;
    // Only a text with '<' or '&' needs the parser. With htmlDrawing off, the tags are stripped
    // and the rest is drawn plain.
    bool marked = htmlDrawing && text.find_first_of("<&") != std::string::npos;
    wxString plain = wxString::FromUTF8(marked ? text : CXHtmlDraw::StripMarkup(text));
    int width = 0;
    if (marked) {
      DCMeasurer measure(dc, dc.GetFont());
      // Parsing and layout write to the state, so this pass works on a copy and leaves the item's
      // record to Draw.
      HtmlDrawState probe = d;
      std::vector<XHtmlRun> runs = xhtmlParseRuns(text, &probe);
      width = xhtmlLayoutRuns(&runs, &measure, 0, &probe);
    } else {
      width = dc.GetTextExtent(plain).x;
    }
    XHtmlRect r{x, row.y + 1, x + width + FromDIP(4), row.y + row.height - 1};
    if (marked) {
      drawer_.Draw(&dc, text.c_str(), &d, XHtmlRect{r.left + 2, r.top, r.right, r.bottom}, item == linkItem_);
    } else {
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.SetBrush(wxBrush(colourOf(d.backColour, back)));
      dc.DrawRectangle(r.left, r.top, r.right - r.left, r.bottom - r.top);
      dc.SetTextForeground(colourOf(d.textColour, GetForegroundColour()));
      dc.DrawText(plain, r.left + 2, row.y + (row.height - dc.GetCharHeight()) / 2);
      d.rightEdge = width;
    }
    // GetItemRect, HitTestItem and the tooltip test all read this width, measured from the label's
    // left edge.
    item->data.textRight = width + FromDIP(4);
    if (selected && HasFocus()) {
      wxRect focus(r.left, r.top, r.right - r.left, r.bottom - r.top);
      renderer.DrawFocusRect(this, dc, focus);
    }
  }
}

void CXHtmlTreeWnd::OnLeftDown(wxMouseEvent& event) {
  SetFocus();
  // An open edit is committed before the hit test, since the owner's handler may change the rows.
  EndEdit(true);
  Hit where = kNowhere;
  HTREEITEM item = HitTestItem(event.GetPosition(), &where);
  if (!item || item->data.separator) return;
  switch (where) {
    case kButton:
      if (item->data.enabled) Expand(item, TVE_TOGGLE);
      return;
    case kCheckBox:
      ClickCheckBox(item);
      return;
    case kLink:
      link_.OpenLink(item->data.draw.linkTarget, item);
      return;
    case kLabel:
      if (item == GetSelectedItem()) {
        editCandidate_ = item;
        // Editing waits 100 ms, so a double click arriving in that time can still cancel it.
        editTimer_.StartOnce(100);
      } else {
        SelectItem(item);
      }
      return;
    // Reached for a leaf's button column and for the space to the right of the text.
    default: SelectItem(item); return;
  }
}

void CXHtmlTreeWnd::OnLeftDClick(wxMouseEvent& event) {
  // The first press of the double click may have started the timer.
  editTimer_.Stop();
  editCandidate_ = nullptr;
  Hit where = kNowhere;
  HTREEITEM item = HitTestItem(event.GetPosition(), &where);
  if (item && item->data.enabled && (where == kLabel || where == kLink) && !item->children.empty())
    Expand(item, TVE_TOGGLE);
}

void CXHtmlTreeWnd::OnMotion(wxMouseEvent& event) {
  Hit where = kNowhere;
  HTREEITEM item = HitTestItem(event.GetPosition(), &where);
  if (tooltips) {
    // The text is measured from its label's left edge.
    std::string tip;
    wxRect label;
    // The room left for the text. Example: a client width of 300 and a label at 100 give 200, so a
    // textRight of 204 exceeds 200 - 3 and the text counts as cut off.
    int right = item && GetItemRect(item, &label) ? GetClientSize().x - label.x : 0;
    if (item && OnToolTipText(item, right, &tip)) SetToolTip(wxString::FromUTF8(tip));
    else UnsetToolTip();
  }
  HTREEITEM over = where == kLink ? item : nullptr;
  // Repaints only when the link under the mouse changes, not on each motion event.
  if (over != linkItem_) {
    linkItem_ = over;
    SetCursor(over ? wxCursor(wxCURSOR_HAND) : wxNullCursor);
    Refresh();
  }
  event.Skip();
}

void CXHtmlTreeWnd::OnKeyDown(wxKeyEvent& event) {
  // While a label is being edited the keys are not the tree's.
  if (editor_) {
    event.Skip();
    return;
  }
  int key = 0;
  switch (event.GetKeyCode()) {
    case WXK_SPACE: key = ' '; break;
    case WXK_UP: key = 'U'; break;
    case WXK_DOWN: key = 'D'; break;
    case WXK_LEFT:
    case WXK_NUMPAD_SUBTRACT: key = 'L'; break;
    case WXK_RIGHT:
    case WXK_NUMPAD_ADD: key = 'R'; break;
    case WXK_NUMPAD_MULTIPLY: key = '*'; break;
    case WXK_F2:
      EditLabel(GetSelectedItem());
      return;
    default: break;
  }
  // A key that OnKey did not use is passed on to the default handling.
  if (!key || !OnKey(key)) event.Skip();
}
