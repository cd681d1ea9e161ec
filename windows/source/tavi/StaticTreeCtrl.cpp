// The self-drawn text tree (see StaticTreeCtrl.h). Painting is double-buffered; each paint sets
// the items' rectangles and the content height, and the scroll bar follows the content height.
#include "windows/source/tavi/StaticTreeCtrl.h"

#include <wx/bitmap.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/fontdlg.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include <algorithm>

#include "windows/source/tavi/ColourButton.h"
#include "windows/source/tavi/FileDialogs.h"
#include "windows/source/tavi/StyledBases.h"
#include "windows/source/tavi/TreeNodeTextDlg.h"
#include "windows/source/utils/strTable.h"

// Keeps a tree of text nodes below an undrawn root_ and paints it without a native tree control.
// Drawing drives the geometry: DrawTree stores each reached item's rectangle and returns the
// content height, from which the scroll range is set, so HitTest and scrolling rely on the latest
// drawing. Clicks and commands change selected_, the expanded flags or the nodes and then ask for
// a repaint, while the parent hears of them through command events. The tree owns its nodes, and
// DeleteNode clears a selection inside a subtree before freeing it.
wxDEFINE_EVENT(wxEVT_STATICTREE_SEL_CHANGE, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_STATICTREE_CONTENTS_DICT, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_STATICTREE_PROPERTIES, wxCommandEvent);
wxDEFINE_EVENT(wxEVT_STATICTREE_USER_EDIT_TEXT, wxCommandEvent);

namespace {

// System colour numbers of the visual manager's lookup.
constexpr int kColourWindow = 5;
constexpr int kColourHighlight = 13;
constexpr int kColourHighlightText = 14;
// Context-menu ids (local to the popup).
enum { kPopupOpen = 1, kPopupProperties, kPopupDelete };

// The low byte is red: 0x0000FF gives pure red, 0xFF0000 pure blue.
wxColour toColour(uint32_t bgr) { return wxColour(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }


// A colour dialog starting at the colour (the tree's custom colours kept); false on Cancel.
bool askColour(wxWindow* parent, uint32_t* colour) {
  static CustomColours custom;
  return chooseSystemColour(parent, wxEmptyString, colour, &custom);
}

// Where the line that starts at `from` ends (one past its last character): the rest when it
// fits or the width is not positive, else after the last space before the first word that no
// longer fits, else the first character alone.
size_t lineEnd(wxDC& dc, const wxString& text, size_t from, int width) {
  size_t n = text.length();
  if (width <= 0 || dc.GetTextExtent(text.Mid(from)).GetWidth() <= width) return n;
  // With "one two three" and room for "one two", the space at 3 sets end to 4 and the space at 7
  // sets it to 8, so the next line starts at "three".
  size_t end = from;  // after the last space that still fits
  for (size_t i = from; i < n; i++) {
    if (text[i] != ' ') continue;
    // Measured without the space itself, so a trailing space may hang over the edge.
    if (dc.GetTextExtent(text.Mid(from, i - from)).GetWidth() > width) break;
    end = i + 1;
  }
  // When no space fits, one character is taken, so each line advances and DrawItem's loop comes to
  // an end.
  return end > from ? end : from + 1;
}

}  // namespace

CTreeNode::~CTreeNode() = default;

CStaticTreeCtrl::CStaticTreeCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, wxVSCROLL | wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE), root_(new CTreeNode) {
  // wxAutoBufferedPaintDC in OnPaint requires this background style.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  wxFont base = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  // Sets font_ and lineHeight_, which drawing and line scrolling depend on.
  SetTextFont(base.GetPointSize(), false, false, base.GetFaceName());
  Bind(wxEVT_PAINT, &CStaticTreeCtrl::OnPaint, this);
  Bind(wxEVT_SIZE, &CStaticTreeCtrl::OnSize, this);
  Bind(wxEVT_LEFT_UP, &CStaticTreeCtrl::OnLeftUp, this);
  Bind(wxEVT_LEFT_DCLICK, &CStaticTreeCtrl::OnLeftDouble, this);
  Bind(wxEVT_MOUSEWHEEL, &CStaticTreeCtrl::OnWheel, this);
  Bind(wxEVT_CONTEXT_MENU, &CStaticTreeCtrl::OnContextMenu, this);
  Bind(wxEVT_SCROLLWIN_TOP, &CStaticTreeCtrl::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_BOTTOM, &CStaticTreeCtrl::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_LINEUP, &CStaticTreeCtrl::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_LINEDOWN, &CStaticTreeCtrl::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_PAGEUP, &CStaticTreeCtrl::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_PAGEDOWN, &CStaticTreeCtrl::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_THUMBTRACK, &CStaticTreeCtrl::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_THUMBRELEASE, &CStaticTreeCtrl::OnScroll, this);
  ResetScrollBar();
}

CStaticTreeCtrl::~CStaticTreeCtrl() {
  DeleteSubtree(root_->firstChild);
  delete root_;
}

void CStaticTreeCtrl::DeleteSubtree(CTreeNode* node) {
  // Iterative over siblings, recursive over depth (bounded by the tree the program built).
  while (node) {
    // The link is read before the node that holds it is freed.
    CTreeNode* next = node->nextSibling;
    DeleteSubtree(node->firstChild);
    delete node;
    node = next;
  }
}

void CStaticTreeCtrl::SetTextFont(int pointSize, bool bold, bool italic, const wxString& face) {
  pointSize_ = pointSize > 0 ? pointSize : 9;
  bold_ = bold;
  italic_ = italic;
  faceName_ = face.Left(31);
  font_ = wxFont(wxFontInfo(static_cast<float>(pointSize_)).FaceName(faceName_).Bold(bold).Italic(italic));
  wxClientDC dc(this);
  dc.SetFont(font_);
  // The 4 extra pixels are split above and below the text by DrawItem: a text height of 16 gives
  // rows of 20.
  lineHeight_ = dc.GetTextExtent("X").GetHeight() + 4;
  Refresh();
}

void CStaticTreeCtrl::SetDefaultTextColor(uint32_t colour) {
  defaultTextColour_ = colour;
  Refresh();
}

// ---- building and reading ----

CTreeNode* CStaticTreeCtrl::InsertRootItem(const wxString& text) { return InsertChild(root_, text); }

// Appends after the last child by walking the sibling list, so filling a long list this way costs
// more with each item. It does not repaint; the caller has to.
CTreeNode* CStaticTreeCtrl::InsertChildItem(const wxString& text, CTreeNode* parent) {
  if (!parent) parent = root_;
  auto* node = new CTreeNode;
  node->text = text;
  node->parent = parent;
  CTreeNode** link = &parent->firstChild;
  while (*link) link = &(*link)->nextSibling;
  *link = node;
  return node;
}

// Puts the new node in front of its siblings: inserting A, B and C in turn leaves C, B, A.
// InsertRootItem goes through here and so has the same reversed order. No repaint is requested.
CTreeNode* CStaticTreeCtrl::InsertChild(CTreeNode* parent, const wxString& text) {
  if (!parent) parent = root_;
  auto* node = new CTreeNode;
  node->text = text;
  node->parent = parent;
  node->nextSibling = parent->firstChild;
  parent->firstChild = node;
  return node;
}

CTreeNode* CStaticTreeCtrl::InsertSibling(CTreeNode* node, const wxString& text) {
  // Without a parent there is no sibling list to join, so null is returned and nothing is created.
  if (!node || !node->parent) return nullptr;
  auto* sibling = new CTreeNode;
  sibling->text = text;
  sibling->parent = node->parent;
  sibling->nextSibling = node->nextSibling;
  node->nextSibling = sibling;
  return sibling;
}

void CStaticTreeCtrl::Unlink(CTreeNode* node) {
  if (!node || !node->parent) return;
  // Walking the links rather than the nodes lets the first child be removed in the same way as a
  // later one.
  for (CTreeNode** link = &node->parent->firstChild; *link; link = &(*link)->nextSibling)
    if (*link == node) {
      *link = node->nextSibling;
      break;
    }
  // The detached node must no longer lead to siblings that stay in the tree.
  node->nextSibling = nullptr;
}

// Frees the node with everything below it and sets the caller's pointer to null. The root is only
// emptied, never freed, because the other methods rely on root_ being there. The pointer comes by
// reference, so pass a local copy rather than selected_ or a link inside the tree, which change
// while this runs.
void CStaticTreeCtrl::DeleteNode(CTreeNode*& node, bool redraw) {
  if (!node) return;
  // The selection must not outlive its node.
  for (CTreeNode* at = selected_; at; at = at->parent)
    if (at == node) {
      selected_ = nullptr;
      break;
    }
  DeleteSubtree(node->firstChild);
  node->firstChild = nullptr;
  if (node != root_) {
    Unlink(node);
    delete node;
  }
  node = nullptr;
  if (redraw) Refresh();
}

void CStaticTreeCtrl::DeleteAllItems() {
  // DeleteNode nulls the pointer it is given, so it gets a copy and root_ stays set.
  CTreeNode* root = root_;
  DeleteNode(root, false);
  selected_ = nullptr;
  Refresh();
}

// Removes one item at a time and searches again from the top, so a parent that has just lost its
// last child is found too: with A holding only B and neither keyed, B goes first and then A.
void CStaticTreeCtrl::RemoveEmptyParents() {
  // The first item without key and children: an item's children before its later siblings; a
  // keyed item ends the search of its own sibling list.
  struct Finder {
    static CTreeNode* find(CTreeNode* first) {
      for (CTreeNode* n = first; n; n = n->nextSibling) {
        if (!n->key.empty()) return nullptr;
        if (!n->firstChild) return n;
        if (CTreeNode* below = find(n->firstChild)) return below;
      }
      return nullptr;
    }
  };
  while (CTreeNode* empty = Finder::find(root_->firstChild)) DeleteNode(empty, false);
  Refresh();
}

// Steps through the tree in reading order: first child, else next sibling, else the next sibling
// of the nearest ancestor that has one. Closed items are entered too, and null marks the end.
CTreeNode* CStaticTreeCtrl::GetNextItem(CTreeNode* node) const {
  if (!node) return nullptr;
  if (node->firstChild) return node->firstChild;
  for (CTreeNode* at = node; at; at = at->parent)
    if (at->nextSibling) return at->nextSibling;
  return nullptr;
}

void CStaticTreeCtrl::SetItemText(CTreeNode* node, const wxString& text) {
  if (!node) return;
  node->text = text;
  node->marks.reset();  // one entry per character: stale for another text
  Refresh();
}

void CStaticTreeCtrl::SetItemKey(CTreeNode* node, const std::string& key) {
  if (node) node->key = key;
}

void CStaticTreeCtrl::SetItemData(CTreeNode* node, void* data) {
  if (node) node->data = data;
}

// Takes ownership of the array, even for a null node, so it must come from new[]. DrawItem reads
// one entry for each character, so set the text first; SetItemText drops the marks.
void CStaticTreeCtrl::SetItemMarks(CTreeNode* node, int32_t* marks) {
  if (!node) {
    delete[] marks;
    return;
  }
  node->marks.reset(marks);
}

void CStaticTreeCtrl::SetItemTextColor(CTreeNode* node, uint32_t colour) {
  if (!node) return;
  node->textColour = colour;
  // From now on the item keeps its own colour, and SetDefaultTextColor no longer affects it.
  node->defaultTextColour = 0;
  Refresh();
}

void CStaticTreeCtrl::SetItemBoxColor(CTreeNode* node, uint32_t colour) {
  if (!node) return;
  node->markerColour = colour;
  // Makes DrawLines fill the marker with markerColour instead of the window colour. The change
  // shows at the next repaint, which is not requested here.
  node->defaultMarker = 0;
}

// Visits the node, its later siblings and everything below them, parents before children. Items
// without a key are passed over but their children are still visited. A false from the callback
// ends the whole walk. The callback must not delete the node, since its links are read afterwards.
bool CStaticTreeCtrl::VisitKeyedItems(CTreeNode* node, KeyedVisitor callback, void* user) {
  for (CTreeNode* n = node; n; n = n->nextSibling) {
    if (!n->key.empty() && !callback(n, user)) return false;
    if (n->firstChild && !VisitKeyedItems(n->firstChild, callback, user)) return false;
  }
  return true;
}

void CStaticTreeCtrl::SetShowBadges(bool on) {
  badges_ = on ? 1 : 0;
  Refresh();
}

// ---- selection ----

void CStaticTreeCtrl::SelectItem(CTreeNode* node, bool notify) {
  // A click on the item already selected ends here, which is what lets OnLeftUp close it; no event
  // is sent either.
  if (node == selected_ || !selectionEnabled_) return;
  selected_ = node;
  if (node) {
    node->expanded = 1;
    bool opened = false;
    // Every closed ancestor is opened, otherwise the item would have no place on screen to scroll
    // to.
    for (CTreeNode* at = node->parent; at && at != root_; at = at->parent)
      if (!at->expanded) {
        at->expanded = 1;
        opened = true;
      }
    if (opened) {
      // Places the items at once.
      wxBitmap scratch(std::max(1, GetClientSize().x), std::max(1, GetClientSize().y));
      // Items below a closed parent have stale rectangles or none, so the tree is laid out on a
      // throwaway bitmap before itemRect is used below.
      wxMemoryDC dc(scratch);
      contentHeight_ = DrawTree(dc, GetClientSize());
      ResetScrollBar();
    }
    // Only an item wholly out of view is scrolled, to about the middle. Rectangles are relative to
    // the window, so the position is added: at position 100 with the item's top at 900 and a
    // height of 400, the target is 800, which brings the top to 200.
    int height = GetClientSize().y;
    if (node->itemRect.GetBottom() < 0 || node->itemRect.GetTop() > height)
      ScrollTo(scrollPos_ + node->itemRect.GetTop() - height / 2);
  }
  if (notify) Notify(wxEVT_STATICTREE_SEL_CHANGE, node);
  Refresh();
}

// Takes a point in client coordinates. Closed branches are skipped because their rectangles date
// from when they were last open.
CTreeNode* CStaticTreeCtrl::HitTest(const wxPoint& point) const {
  struct Hit {
    static CTreeNode* find(CTreeNode* first, const wxPoint& p) {
      for (CTreeNode* n = first; n; n = n->nextSibling) {
        if (n->itemRect.Contains(p)) return n;
        if (n->expanded)
          if (CTreeNode* below = find(n->firstChild, p)) return below;
      }
      return nullptr;
    }
  };
  return Hit::find(root_->firstChild, point);
}

// Null while the parent is being destroyed, so that no event reaches a window in teardown.
wxEvtHandler* CStaticTreeCtrl::Receiver() const {
  wxWindow* parent = GetParent();
  if (!parent) parent = wxGetTopLevelParent(const_cast<CStaticTreeCtrl*>(this));
  return parent && !parent->IsBeingDeleted() ? parent->GetEventHandler() : nullptr;
}

// The handler has finished when this returns. The payload depends on the event: the node for
// selection changes and properties, null when the selection is cleared, but the node's data for
// the contents event.
void CStaticTreeCtrl::Notify(const wxEventType& type, void* payload) {
  wxEvtHandler* receiver = Receiver();
  if (!receiver) return;
  wxCommandEvent event(type, GetId());
  event.SetEventObject(this);
  event.SetClientData(payload);
  receiver->ProcessEvent(event);
}

// ---- painting ----

int CStaticTreeCtrl::DrawTree(wxDC& dc, const wxSize& client) {
  wxColour window = toColour(GetVisualManagerColour(kColourWindow));
  if (background_.IsOk()) {
    // The picture is stretched to the client area and does not scroll with the items.
    wxImage scaled = background_.ConvertToImage().Scale(std::max(1, client.x), std::max(1, client.y));
    dc.DrawBitmap(wxBitmap(scaled), 0, 0);
  } else {
    dc.SetBackground(wxBrush(window));
    dc.Clear();
  }
  dc.SetFont(font_);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  if (!root_->firstChild) return 0;
  // Starting above the window by the scroll position puts the rectangles in client coordinates,
  // ready for HitTest.
  int height = DrawItem(dc, root_->firstChild, indent_, margin_ - scrollPos_, client);
  if (lines_) DrawLines(dc, root_->firstChild);
  return height;
}

// Lays out and paints a sibling list and, through recursion, its open branches, and returns the
// height used. With rows of 20 and a gap of 3, two one-line items return 43. Rows out of view are
// measured but not painted, so the height covers the whole list.
int CStaticTreeCtrl::DrawItem(wxDC& dc, CTreeNode* node, int x, int y, const wxSize& client) {
  int start = y;
  wxColour window = toColour(GetVisualManagerColour(kColourWindow));
  for (CTreeNode* n = node; n; n = n->nextSibling) {
    bool selected = n == selected_;
    wxColour back = selected ? toColour(GetVisualManagerColour(kColourHighlight)) : window;
    wxColour fore = selected ? toColour(GetVisualManagerColour(kColourHighlightText))
                             : toColour(n->defaultTextColour ? defaultTextColour_ : n->textColour);
    // Deep indentation can make this zero or negative; lineEnd then puts the whole text on one
    // line.
    int width = client.x - x - margin_;
    wxRect itemRect;
    size_t from = 0;
    size_t length = n->text.length();
    int lastRight = x;
    bool drew = false;
    bool first = true;
    // The body runs at least once, so an item with empty text still gets a row that can be
    // clicked.
    do {
      size_t end = length ? lineEnd(dc, n->text, from, width) : 0;
      wxRect line(x, y, std::max(0, client.x - margin_ - x), lineHeight_);
      itemRect = first ? line : itemRect.Union(line);
      first = false;
      wxString part = n->text.Mid(from, end - from);
      if (line.GetBottom() >= 0 && line.GetTop() < client.y) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(back));
        dc.DrawRectangle(line);
        int textHeight = dc.GetTextExtent("X").GetHeight();
        int ty = y + (lineHeight_ - textHeight) / 2;
        if (n->marks) {
          // Marked text is drawn character by character, since the colour can change at each one.
          // A selected item ignores its marks and keeps the highlight colours throughout.
          int cx = x;
          for (size_t i = from; i < end; i++) {
            bool marked = n->marks[i] != 0 && !selected;
            dc.SetTextForeground(marked ? toColour(markedColour_) : fore);
            wxString ch(n->text[i]);
            dc.DrawText(ch, cx, ty);
            cx += dc.GetTextExtent(ch).GetWidth();
          }
        } else {
          dc.SetTextForeground(fore);
          dc.DrawText(part, x, ty);
        }
        drew = true;
      }
      lastRight = x + dc.GetTextExtent(part).GetWidth();
      y += lineHeight_;
      from = end;
    } while (from < length);
    n->itemRect = itemRect;
    // The badge counts direct children only and sits after the last line of the text; y has
    // already moved past that line, hence the step back by one row. Its colours are those of the
    // item swapped.
    if (badges_ && n->firstChild && drew) {
      int count = 0;
      for (CTreeNode* c = n->firstChild; c; c = c->nextSibling) count++;
      wxString number = wxString::Format("%d", count);
      wxSize size = dc.GetTextExtent(number);
      wxRect box(lastRight + 2 * gap_, y - lineHeight_ + 2, size.x + 4, lineHeight_ - 4);
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.SetBrush(wxBrush(fore));
      dc.DrawRectangle(box);
      dc.SetTextForeground(back);
      dc.DrawText(number, box.x + 2, box.y + (box.height - size.y) / 2);
    }
    // The open children's height is added before the gap, so the next sibling starts below the
    // whole branch.
    if (n->expanded && n->firstChild) y += DrawItem(dc, n->firstChild, x + indent_, y, client);
    if (n->nextSibling) y += gap_;
  }
  return y - start;
}

// Works from the rectangles DrawItem has just set, so it must run after it in the same drawing.
void CStaticTreeCtrl::DrawLines(wxDC& dc, CTreeNode* node) {
  wxColour window = toColour(GetVisualManagerColour(kColourWindow));
  for (CTreeNode* n = node; n; n = n->nextSibling) {
    if (n->expanded && n->firstChild) DrawLines(dc, n->firstChild);
    // With the text at 60 and an indent of 20, X is 33 and the 7-pixel box starts at 51, which
    // leaves 2 pixels before the text whatever the indent.
    int X = n->itemRect.GetLeft() - indent_ - 7;
    int Y = n->itemRect.GetTop() + lineHeight_ / 2;
    dc.SetPen(*wxTRANSPARENT_PEN);
    if (n->parent && n->parent != root_) {
      dc.SetBrush(wxBrush(toColour(lineColour_)));
      dc.DrawRectangle(X, Y, indent_, 1);
      // Each child draws its own upright from the parent's first row down to its own, so the
      // strokes of siblings overlap into one line.
      int parentY = n->parent->itemRect.GetTop() + lineHeight_ / 2;
      dc.DrawRectangle(X, parentY, 1, Y - parentY + 1);
    }
    dc.SetBrush(wxBrush(toColour(boxColour_)));
    if (n->firstChild) {
      // A closed branch shows a solid box; an open one is hollowed out by the smaller square
      // below.
      dc.DrawRectangle(X + indent_ - 2, Y - 2, 7, 7);
      if (n->expanded) {
        dc.SetBrush(wxBrush(window));
        dc.DrawRectangle(X + indent_ - 1, Y - 1, 5, 5);
      }
    } else {
      // An item without children gets a bar as tall as its text instead, framed by one pixel
      // around the marker colour.
      int top = n->itemRect.GetTop() + 1;
      int bottom = n->itemRect.GetBottom() - 1;
      dc.DrawRectangle(X + indent_ - 2, top, 7, std::max(1, bottom - top + 1));
      dc.SetBrush(wxBrush(n->defaultMarker ? window : toColour(n->markerColour)));
      dc.DrawRectangle(X + indent_ - 1, top + 1, 5, std::max(1, bottom - top - 1));
    }
  }
}

void CStaticTreeCtrl::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  wxSize client = GetClientSize();
  int height = DrawTree(dc, client);
  if (height != contentHeight_) {
    // The same margin of 8 as in ResetScrollBar, so both agree on when the bar disappears.
    bool fits = height + 8 < client.y;
    contentHeight_ = height;
    ResetScrollBar();
    // Showing or hiding the bar changes the width and thus the line breaks, so another paint is
    // needed. Asking only when the state flips keeps painting from triggering itself at each
    // height change.
    if (fits != fitted_) {
      fitted_ = fits;
      Refresh();
    }
  }
}

// ---- scrolling ----

void CStaticTreeCtrl::ResetScrollBar() {
  // Setting the bar can resize the client area and raise a size event; the flag stops OnSize from
  // entering here again.
  updatingScrollBar_ = 1;
  int client = GetClientSize().y;
  if (contentHeight_ + 8 < client) {
    scrollPos_ = 0;
    SetScrollbar(wxVERTICAL, 0, 0, 0);
  } else {
    // A position beyond content that has shrunk is pulled back. With a content height of 500 and a
    // window of 300, the range is 508 and the last position 208.
    scrollPos_ = std::clamp(scrollPos_, 0, std::max(0, contentHeight_ + 8 - client));
    SetScrollbar(wxVERTICAL, scrollPos_, client, contentHeight_ + 8);
  }
  updatingScrollBar_ = 0;
}

// Limits the position itself, so callers may pass targets outside the range, as OnScroll does with
// the full content height for the bottom.
void CStaticTreeCtrl::ScrollTo(int position) {
  int limit = std::max(0, contentHeight_ + 8 - GetClientSize().y);
  scrollPos_ = std::clamp(position, 0, limit);
  SetScrollPos(wxVERTICAL, scrollPos_);
  Refresh();
}

void CStaticTreeCtrl::OnSize(wxSizeEvent& event) {
  if (!updatingScrollBar_) ResetScrollBar();
  event.Skip();
}

void CStaticTreeCtrl::OnScroll(wxScrollWinEvent& event) {
  wxEventType type = event.GetEventType();
  int client = GetClientSize().y;
  if (type == wxEVT_SCROLLWIN_LINEUP) ScrollTo(scrollPos_ - lineHeight_);
  else if (type == wxEVT_SCROLLWIN_LINEDOWN) ScrollTo(scrollPos_ + lineHeight_);
  else if (type == wxEVT_SCROLLWIN_PAGEUP) ScrollTo(scrollPos_ - client);
  else if (type == wxEVT_SCROLLWIN_PAGEDOWN) ScrollTo(scrollPos_ + client);
  else if (type == wxEVT_SCROLLWIN_TOP) ScrollTo(0);
  else if (type == wxEVT_SCROLLWIN_BOTTOM) ScrollTo(contentHeight_);
  else ScrollTo(event.GetPosition());
}

void CStaticTreeCtrl::OnWheel(wxMouseEvent& event) {
  // Moves one row for each event and uses only the direction of the rotation, not its amount.
  ScrollTo(scrollPos_ + (event.GetWheelRotation() > 0 ? -lineHeight_ : lineHeight_));
}

// ---- mouse ----

void CStaticTreeCtrl::OnLeftUp(wxMouseEvent& event) {
  CTreeNode* node = HitTest(event.GetPosition());
  if (node) {
    node->expanded = node->expanded ? 0 : 1;
    Refresh();
    // Selecting marks it open: a click on an item not selected always leaves it open.
    SelectItem(node, true);
    return;
  }
  event.Skip();
  SelectItem(nullptr, true);
}

void CStaticTreeCtrl::OnLeftDouble(wxMouseEvent& event) {
  CTreeNode* node = HitTest(event.GetPosition());
  if (node && !node->firstChild) Notify(wxEVT_STATICTREE_CONTENTS_DICT, node->data);
}

void CStaticTreeCtrl::OnContextMenu(wxContextMenuEvent& event) {
  // A menu opened from the keyboard carries no position; the window's top left corner is used, and
  // the menu appears only if an item without children lies there.
  wxPoint at = event.GetPosition() == wxDefaultPosition ? wxPoint(0, 0) : ScreenToClient(event.GetPosition());
  CTreeNode* node = HitTest(at);
  if (!node || node->firstChild) return;
  // Selected before the menu opens, because the delete command below carries no node and its
  // receiver can only go by the selection.
  SelectItem(node, true);
  wxMenu menu;
  menu.Append(kPopupOpen, wxString::FromUTF8(getCorvanString(447)));
  menu.Append(kPopupProperties, wxString::FromUTF8(getCorvanString(452)));
  menu.AppendSeparator();
  menu.Append(kPopupDelete, wxString::FromUTF8(getCorvanString(366)));
  int choice = GetPopupMenuSelectionFromUser(menu, at);
  if (choice == kPopupOpen) {
    Notify(wxEVT_STATICTREE_CONTENTS_DICT, node->data);
  } else if (choice == kPopupProperties) {
    Notify(wxEVT_STATICTREE_PROPERTIES, node);
  } else if (choice == kPopupDelete) {
    if (wxEvtHandler* receiver = Receiver()) {
      // The tree removes nothing itself here; the parent gets the command and decides.
      wxCommandEvent command(wxEVT_MENU, kDeleteComment);
      command.SetEventObject(this);
      receiver->ProcessEvent(command);
    }
  }
}

// ---- the control's own commands ----

bool CStaticTreeCtrl::EditText(wxString& text) {
  CDLG_TreeNodeText dialog(nullptr, text, wxString());
  if (dialog.ShowModal() != wxID_OK) return false;
  text = dialog.GetText();
  return true;
}

// Returns true for each id it knows, even when a dialog is cancelled or nothing is selected, and
// false for the rest. Where a command drops the selection it does so directly, so the parent gets
// no selection event.
bool CStaticTreeCtrl::RunCommand(int id) {
  switch (id) {
    case kInsertChild:
    case kInsertSibling: {
      if (id == kInsertSibling && !selected_) return true;
      wxString text;
      if (!EditText(text)) return true;
      if (id == kInsertChild) InsertChild(selected_ ? selected_ : root_, text);
      else InsertSibling(selected_, text);
      selected_ = nullptr;
      Refresh();
      return true;
    }
    case kDeleteSelected:
      if (selected_) {
        // The copy is needed: DeleteNode clears selected_ while it works, and given selected_ by
        // reference it would lose the node it is deleting.
        CTreeNode* node = selected_;
        DeleteNode(node, true);
      }
      selected_ = nullptr;
      return true;
    case kEditText:
      if (selected_) {
        CDLG_TreeNodeText dialog(this, selected_->text, wxString());
        if (dialog.ShowModal() == wxID_OK) {
          SetItemText(selected_, dialog.GetText());
          selected_ = nullptr;
          Refresh();
        }
      }
      return true;
    case kTextColour:
      if (selected_) {
        // The dialog opens with the colour the item has when it is not selected.
        uint32_t colour = selected_->defaultTextColour ? defaultTextColour_ : selected_->textColour;
        if (askColour(this, &colour)) SetItemTextColor(selected_, colour);
        selected_ = nullptr;
        Refresh();
      }
      return true;
    case kToggleLines:
      lines_ = lines_ ? 0 : 1;
      Refresh();
      return true;
    case kLineColour:
      if (askColour(this, &lineColour_)) Refresh();
      return true;
    case kFont: {
      wxFontData data;
      data.SetInitialFont(font_);
      wxFontDialog dialog(this, data);
      if (dialog.ShowModal() == wxID_OK) {
        wxFont chosen = dialog.GetFontData().GetChosenFont();
        // Going through SetTextFont measures the row height again for the new font.
        SetTextFont(chosen.GetPointSize(), chosen.GetWeight() >= wxFONTWEIGHT_BOLD,
                    chosen.GetStyle() == wxFONTSTYLE_ITALIC, chosen.GetFaceName());
      }
      return true;
    }
    case kDefaultTextColour: {
      uint32_t colour = defaultTextColour_;
      if (askColour(this, &colour)) SetDefaultTextColor(colour);
      return true;
    }
    case kBackgroundBitmap: {
      CBCGPFileDialogExFPath dialog(true, "", "", OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, "Bitmap Files (*.bmp)|*.bmp||",
                                    this);
      if (dialog.ShowModal() == wxID_OK) {
        wxBitmap loaded(dialog.GetPath(), wxBITMAP_TYPE_BMP);
        // A file that does not load leaves the former background in place.
        if (loaded.IsOk()) background_ = loaded;
        Refresh();
      }
      return true;
    }
    case kToggleSpare:
      spareFlag_ = spareFlag_ ? 0 : 1;
      return true;
    default:
      return false;
  }
}
