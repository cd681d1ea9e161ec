// The bookmarks pane and its tree (see BookmarkPane.h).
#include "windows/source/tavi/BookmarkPane.h"

#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <iterator>
#include <functional>

#include "global/kvoError.h"
#include "ipd/ipbookmarks.h"
#include "ipd/ipdoc.h"
#include "ipd/viewDest.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/ClassToolBar.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/StyledBases.h"
#include "windows/source/tavi/TaskDialogs.h"
#include "windows/source/utils/strTable.h"

namespace {

// The pane's toolbar (resource 40324), in order.
const int kBookmarkCommands[] = {3424, 3425, 4650, 3064, 40008};
constexpr int kNewBookmark = 3424;
constexpr int kDeleteBookmark = 3425;
// The tree's own menu item (string 473).
constexpr int kMenuInsertBookmark = 473;

// Tree items keep their bookmark.
struct BookmarkData : wxTreeItemData {
  // The tree deletes this object together with its item, but the bookmark it points to belongs to
  // the document and stays.
  explicit BookmarkData(IPObj* o) : item(o) {}
  IPObj* item;
};

wxString stringOr(int id, const char* fallback) {
  bool found = false;
  std::string text = getCorvanString(id, &found);
  return wxString::FromUTF8(found && !text.empty() ? text.c_str() : fallback);
}

// The engine's last message after a text of the string table.
void alertFailure(int id, const char* fallback) {
  AlertMessage(std::string(stringOr(id, fallback).utf8_str()), false, true);
  // Cleared only after the alert, which shows the engine's message.
  kvoClearError();
}

}  // namespace

// ---- the tree ----

CCorvanTaviBookMrkView::CCorvanTaviBookMrkView(wxWindow* parent, wxWindowID id)
    : wxTreeCtrl(parent, id, wxDefaultPosition, wxDefaultSize,
                 wxTR_HAS_BUTTONS | wxTR_HIDE_ROOT | wxTR_LINES_AT_ROOT | wxTR_MULTIPLE | wxTR_EDIT_LABELS) {
  Bind(wxEVT_TREE_SEL_CHANGED, &CCorvanTaviBookMrkView::OnSelChanged, this);
  Bind(wxEVT_TREE_BEGIN_DRAG, &CCorvanTaviBookMrkView::OnBeginDrag, this);
  Bind(wxEVT_TREE_END_DRAG, &CCorvanTaviBookMrkView::OnEndDrag, this);
  Bind(wxEVT_TREE_END_LABEL_EDIT, &CCorvanTaviBookMrkView::OnEndLabelEdit, this);
  Bind(wxEVT_TREE_KEY_DOWN, &CCorvanTaviBookMrkView::OnKeyDown, this);
  Bind(wxEVT_TREE_ITEM_ACTIVATED, [this](wxTreeEvent& e) { GoToBookmark(e.GetItem()); });
  Bind(wxEVT_CONTEXT_MENU, &CCorvanTaviBookMrkView::OnContextMenu, this);
  Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
    // The insertion waits until the menu event has been handled, so it does not change the tree
    // while the popup menu is still at work.
    if (e.GetId() == kMenuInsertBookmark) CallAfter([this] { InsertBookmark(); });
    else e.Skip();
  }, kMenuInsertBookmark);
}

IPObj* CCorvanTaviBookMrkView::BookmarkOf(const wxTreeItemId& item) const {
  // The hidden root is added without data, so it gives null just as an invalid item does; callers
  // use this to tell real bookmarks from the rest.
  auto* data = item.IsOk() ? static_cast<BookmarkData*>(GetItemData(item)) : nullptr;
  return data ? data->item : nullptr;
}

void CCorvanTaviBookMrkView::Fill(CCorvanTaviView* view) { LoadBookmarks(view); }

void CCorvanTaviBookMrkView::Clear() {
  // filling_ makes OnSelChanged ignore selection events that come from the tree's own changes;
  // without it, removing items could send the view to some bookmark.
  filling_ = true;
  loaded_ = false;
  view_ = nullptr;
  DeleteAllItems();
  filling_ = false;
}

void CCorvanTaviBookMrkView::LoadBookmarks(CCorvanTaviView* view) {
  CCorvanTaviDoc* tdoc = view ? view->GetDocument() : nullptr;
  IPDoc* doc = tdoc ? tdoc->GetPDDoc() : nullptr;
  filling_ = true;
  DeleteAllItems();
  view_ = view;
  AddRoot("");
  int rc = 0;
  IPObj* outlines = doc ? ipDocGetOutlines(doc) : nullptr;
  if (outlines && outlines->type != IP_NULL) {
    loaded_ = true;
    IPObj* first = ipBookmarkGetFirst(outlines);
    // The pass number is one above the first bookmark's mark from an earlier walk. If that mark is
    // 4, this load runs as pass 5 and the next one as 6, so old marks do not stop a new load while
    // marks of the same load do.
    if (first && first->type == IP_DICT) rc = InsertBookmarkTree(GetRootItem(), first, ipBookmarkGetVisited(first) + 1, 0);
  }
  filling_ = false;
  if (rc) {
    // The engine's message is read before kvoClearError below. Items inserted before the error
    // stay in the tree.
    const char* message = kvoErrorMessage();
    std::string text = strFormat(getCorvanString(2420).empty() ? "Error loading bookmarks: %d, %s: %s" : getCorvanString(2420),
                                 {std::to_string(rc), "bookmarks", message ? message : ""});
    uiMessageBox(this, text, getCorvanString(2002), UI_MB_OK | UI_MB_ICONERROR);
  }
  kvoClearError();
  uiEventLog("pane bookmarks items=%u", static_cast<unsigned>(GetCount()));
  LogItems();
}

// Inserts a chain of siblings and, through recursion, their children. It returns 0 or the error
// code that ended the walk, which LoadBookmarks reports.
int CCorvanTaviBookMrkView::InsertBookmarkTree(const wxTreeItemId& parent, IPObj* first, int32_t pass, int depth) {
  // Levels below the limit are left out without an error, which also bounds the recursion when a
  // file nests its outline very deeply.
  if (depth > IP_BOOKMARK_MAX_DEPTH) return 0;
  wxTreeItemId previous;
  // The mark ends a chain that loops: if A's next is B and B's next is A, the walk adds A and B,
  // then finds A already marked with this pass and stops.
  for (IPObj* b = first; b && b->type == IP_DICT && ipBookmarkGetVisited(b) < pass; b = ipBookmarkGetNext(b)) {
    wxTreeItemId item = InsertBookmarkItem(parent, previous, b);
    if (!item.IsOk()) return kvoErrorCode() ? kvoErrorCode() : 16;
    // Marked before its children are walked, so a child that points back to this bookmark ends its
    // chain instead of recursing again.
    ipBookmarkSetVisited(b, pass);
    previous = item;
    if (ipBookmarkHasChildren(b)) {
      IPObj* child = ipBookmarkGetFirst(b);
      if (int rc = child && child->type == IP_DICT ? InsertBookmarkTree(item, child, pass, depth + 1) : 0) return rc;
    }
  }
  return 0;
}

wxTreeItemId CCorvanTaviBookMrkView::InsertBookmarkItem(const wxTreeItemId& parent, const wxTreeItemId& after,
                                                        IPObj* bookmark) {
  char16_t* title = bookmark ? ipBookmarkGetiTitle(bookmark) : nullptr;
  wxString text = title ? taviFromUtf16(title) : wxString();
  // The title is a buffer this method must free; a bookmark without a title gives null, which free
  // accepts, and an item with empty text.
  free(title);
  // An error left by reading the title is dropped here, so it is not taken for a failed insertion
  // by InsertBookmarkTree.
  kvoClearError();
  wxTreeItemId at = parent.IsOk() ? parent : GetRootItem();
  // Without a previous sibling the item goes in front of the parent's children, so the first one
  // of a chain comes first.
  wxTreeItemId item = after.IsOk() ? InsertItem(at, after, text, -1, -1, new BookmarkData(bookmark))
                                   : PrependItem(at, text, -1, -1, new BookmarkData(bookmark));
  if (!item.IsOk()) KVO_SET_ERROR(16, "Cannot insert new item");
  return item;
}

void CCorvanTaviBookMrkView::LogItems() {
  // Where the items are on the screen (the window tests click them), once laid out.
  CallAfter([this] {
    for (wxTreeItemId at = GetRootItem().IsOk() ? GetFirstVisibleItem() : wxTreeItemId(); at.IsOk();
         at = GetNextVisible(at)) {
      wxRect rect;
      // An item with no rectangle on the screen has no place to log.
      if (!GetBoundingRect(at, rect, true)) continue;
      wxPoint centre = ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));
      uiEventLog("bookmark item %s at=%d,%d", GetItemText(at).utf8_str().data(), centre.x, centre.y);
    }
  });
}

wxTreeItemId CCorvanTaviBookMrkView::FindItem(const wxString& title) const {
  std::function<wxTreeItemId(wxTreeItemId)> find = [&](wxTreeItemId node) -> wxTreeItemId {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = GetFirstChild(node, cookie); c.IsOk(); c = GetNextChild(node, cookie)) {
      if (GetItemText(c) == title) return c;
      wxTreeItemId below = find(c);
      if (below.IsOk()) return below;
    }
    return wxTreeItemId();
  };
  return GetRootItem().IsOk() ? find(GetRootItem()) : wxTreeItemId();
}

void CCorvanTaviBookMrkView::GoToBookmark(const wxTreeItemId& item) {
  IPObj* bookmark = BookmarkOf(item);
  CCorvanTaviDoc* tdoc = view_ ? view_->GetDocument() : nullptr;
  IPDoc* doc = tdoc ? tdoc->GetPDDoc() : nullptr;
  if (!bookmark || !doc || bookmark->type != IP_DICT) return;
  ViewDest dest{};
  // A bookmark without a usable destination is passed over quietly: no message, and the view stays
  // where it is.
  if (viewDestFromDict(doc, bookmark->u.dict, &dest) != 0) {
    kvoClearError();
    return;
  }
  // The present place is recorded before DoLinkAction leaves it, and only when the destination is
  // a known page other than the current one. A jump within the same page adds nothing to the
  // history.
  if (dest.pageIndex != VIEWDEST_PAGE_UNKNOWN && static_cast<int>(dest.pageIndex) != view_->GetCurrentPage())
    tdoc->PushViewHistory();
  tdoc->DoLinkAction(&dest, nullptr, true);
  uiEventLog("bookmark goto %s", GetItemText(item).utf8_str().data());
}

bool CCorvanTaviBookMrkView::RenameBookmark(const wxTreeItemId& item, const wxString& text) {
  IPObj* bookmark = BookmarkOf(item);
  CCorvanTaviDoc* tdoc = view_ ? view_->GetDocument() : nullptr;
  IPDoc* doc = tdoc ? tdoc->GetPDDoc() : nullptr;
  if (!bookmark || !doc) return false;
  std::u16string title = taviToUtf16(text);
  // The outline is changed first. If that fails, the item keeps its old text, and the false result
  // makes OnEndLabelEdit veto the edit.
  if (ipBookmarkSetTitle(doc, bookmark, title.c_str()) != 0) {
    alertFailure(622, "Unable to edit bookmark");
    return false;
  }
  SetItemText(item, text);
  tdoc->SetModifiedFlag(true);
  uiEventLog("bookmark renamed %s", text.utf8_str().data());
  LogItems();
  return true;
}

// Puts a bare item into the tree first and then adds the bookmark to the outline. The item gets
// its bookmark data only when the engine has made one, and is taken out again when it has not.
void CCorvanTaviBookMrkView::InsertBookmark() {
  CCorvanTaviDoc* tdoc = view_ ? view_->GetDocument() : nullptr;
  IPDoc* doc = tdoc ? tdoc->GetPDDoc() : nullptr;
  if (!doc) return;
  if (!GetRootItem().IsOk()) AddRoot("");
  wxString title = stringOr(549, "New Bookmark");
  wxTreeItemId caret = GetFocusedItem();
  // The hidden root has no parent and cannot have a sibling, so it counts as no current item and
  // the new one goes to the end of the top level.
  if (caret.IsOk() && caret == GetRootItem()) caret = wxTreeItemId();
  IPObj* after = BookmarkOf(caret);
  filling_ = true;
  wxTreeItemId item = caret.IsOk() ? InsertItem(GetItemParent(caret), caret, title)
                                   : AppendItem(GetRootItem(), title);
  filling_ = false;
  if (!item.IsOk()) {
    AlertMessage(std::string(stringOr(2355, "Unable to insert new bookmark").utf8_str()), false, false);
    return;
  }
  // The view's place: its client area on the page, at its zoom.
  wxRect client(wxPoint(0, 0), view_->GetClientSize());
  KVORect rect{};
  // When the view cannot turn its client area into page coordinates, the bookmark is added with an
  // all-zero rectangle instead of being given up.
  if (!view_->DocRectToPDF(view_->ClientToDocRect(client), &rect)) rect = KVORect{};
  std::u16string text = taviToUtf16(title);
  // A negative current page is raised to 0, the first page.
  IPObj* added = ipBookmarkAdd(doc, text.c_str(), std::max(view_->GetCurrentPage(), 0), rect, view_->GetDisplayZoom());
  if (!added) {
    alertFailure(2353, "Unable to insert new bookmark");
    filling_ = true;
    Delete(item);
    filling_ = false;
    return;
  }
  if (after && ipBookmarkMove(doc, added, after, 1) != 0) kvoClearError();
  SetItemData(item, new BookmarkData(added));
  // Selecting the new item must not count as the user choosing it, or OnSelChanged would go to its
  // destination.
  filling_ = true;
  UnselectAll();
  SelectItem(item);
  SetFocusedItem(item);
  filling_ = false;
  EnsureVisible(item);
  SetFocus();  // ready for F2
  tdoc->SetModifiedFlag(true);
  loaded_ = true;
  uiEventLog("bookmark new %s page=%d", title.utf8_str().data(), view_->GetCurrentPage() + 1);
  LogItems();
}

// Walks the tree in order from the root. With A and its child B selected, and C after them, false
// gives A and C, while true gives A, B and C. Deleting and moving use false, since removing A's
// item takes B's with it and would leave a dead id in the list.
std::vector<wxTreeItemId> CCorvanTaviBookMrkView::CollectSelected(bool descendAll) const {
  std::vector<wxTreeItemId> out;
  std::function<void(wxTreeItemId)> walk = [&](wxTreeItemId node) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = GetFirstChild(node, cookie); c.IsOk(); c = GetNextChild(node, cookie)) {
      bool selected = IsSelected(c);
      if (selected) out.push_back(c);
      if (!selected || descendAll) walk(c);
    }
  };
  if (GetRootItem().IsOk()) walk(GetRootItem());
  return out;
}

bool CCorvanTaviBookMrkView::IsDescendant(const wxTreeItemId& ancestor, const wxTreeItemId& item) const {
  if (!ancestor.IsOk() || !item.IsOk()) return false;
  // Starts at the parent, so an item is not its own descendant.
  for (wxTreeItemId at = GetItemParent(item); at.IsOk(); at = GetItemParent(at))
    if (at == ancestor) return true;
  return false;
}

// The two ends may come in either order, since whichever is met first opens the range. With items
// 1 to 5 shown, anchor 4 and item 2: 1 is deselected, 2 opens the range, 3 and 4 are selected, 4
// closes it and 5 is deselected.
bool CCorvanTaviBookMrkView::SelectRange(const wxTreeItemId& anchor, const wxTreeItemId& item) {
  if (!GetRootItem().IsOk() || !anchor.IsOk() || !item.IsOk()) return false;
  bool inside = false;
  filling_ = true;
  for (wxTreeItemId at = GetFirstVisibleItem(); at.IsOk(); at = GetNextVisible(at)) {
    bool edge = at == anchor || at == item;
    if (edge && !inside) {
      inside = true;
      SelectItem(at, true);
      // When both ends are the same item, the range closes at once and only that item is selected.
      if (anchor == item) inside = false;
      continue;
    }
    // At the closing end inside is still true, so that item is selected before the flag is
    // cleared.
    SelectItem(at, inside);
    if (edge) inside = false;
  }
  SetFocusedItem(item);
  filling_ = false;
  return true;
}

wxTreeItemId CCorvanTaviBookMrkView::NextItemInOrder(const wxTreeItemId& item) const {
  if (!item.IsOk()) return wxTreeItemId();
  wxTreeItemIdValue cookie;
  wxTreeItemId child = GetFirstChild(item, cookie);
  if (child.IsOk()) return child;
  // Climbs until some level has a next sibling and stops at the hidden root. For A with the child
  // A1, followed by B: A gives A1, A1 gives B, and B gives an invalid item.
  for (wxTreeItemId at = item; at.IsOk() && at != GetRootItem(); at = GetItemParent(at)) {
    wxTreeItemId next = GetNextSibling(at);
    if (next.IsOk()) return next;
  }
  return wxTreeItemId();
}

bool CCorvanTaviBookMrkView::DeleteBookmark(const wxTreeItemId& item) {
  IPObj* bookmark = BookmarkOf(item);
  CCorvanTaviDoc* tdoc = view_ ? view_->GetDocument() : nullptr;
  IPDoc* doc = tdoc ? tdoc->GetPDDoc() : nullptr;
  if (!bookmark || !doc) return false;
  // The outline goes first: if the engine refuses, the item stays in the tree and still matches
  // its bookmark.
  if (ipBookmarkDelete(doc, bookmark) != 0) {
    const char* message = kvoErrorMessage();
    AlertMessage(message ? message : "", false, false);
    kvoClearError();
    return false;
  }
  // The title is logged before Delete, after which the item id can no longer be used.
  uiEventLog("bookmark deleted %s", GetItemText(item).utf8_str().data());
  filling_ = true;
  Delete(item);
  filling_ = false;
  tdoc->SetModifiedFlag(true);
  return true;
}

void CCorvanTaviBookMrkView::DeleteSelectedBookmarks() {
  std::vector<wxTreeItemId> items = CollectSelected(false);
  if (items.empty()) return;
  if (showBookmarkDeleteTaskDlg(this) != 1) return;
  // The list holds no item below another one, so deleting one leaves the ids after it valid. The
  // first failure ends the loop, and the bookmarks already deleted stay deleted.
  for (const wxTreeItemId& item : items)
    if (!DeleteBookmark(item)) break;
  LogItems();
}

// The tree control cannot move an item, so MoveItems copies the subtree and then deletes the old
// one. Each copy needs a BookmarkData of its own, because the old item's data is deleted with it;
// both point to the same bookmark.
wxTreeItemId CCorvanTaviBookMrkView::CopySubtree(const wxTreeItemId& target, const wxTreeItemId& item, bool asSibling) {
  wxTreeItemId copy = asSibling ? InsertItem(GetItemParent(target), target, GetItemText(item), -1, -1,
                                             new BookmarkData(BookmarkOf(item)))
                                : AppendItem(target, GetItemText(item), -1, -1, new BookmarkData(BookmarkOf(item)));
  if (!copy.IsOk()) return copy;
  wxTreeItemIdValue cookie;
  // Children are always appended, whatever the top item used, so they keep their order under the
  // copy.
  for (wxTreeItemId c = GetFirstChild(item, cookie); c.IsOk(); c = GetNextChild(item, cookie)) CopySubtree(copy, c, false);
  return copy;
}

// The items must not lie inside one another, because deleting the outer one also removes the inner
// one's item. OnBeginDrag ensures this by collecting without descendants.
bool CCorvanTaviBookMrkView::MoveItems(std::vector<wxTreeItemId> items, const wxTreeItemId& target, bool asChild) {
  CCorvanTaviDoc* tdoc = view_ ? view_->GetDocument() : nullptr;
  IPDoc* doc = tdoc ? tdoc->GetPDDoc() : nullptr;
  IPObj* targetMark = BookmarkOf(target);
  if (!doc || !targetMark || items.empty()) return false;
  // A bookmark never goes into its own subtree: the whole move is refused before anything
  // changes.
  for (const wxTreeItemId& item : items)
    if (item == target ? false : IsDescendant(item, target)) {
      uiEventLog("bookmark move refused");
      return false;
    }
  bool moved = false;
  wxTreeItemId place = target;
  filling_ = true;
  for (const wxTreeItemId& item : items) {
    // The target itself, and an item that is already a child of the target when moving into it,
    // stay where they are and do not count as moved.
    if (item == target || (asChild && GetItemParent(item) == target)) continue;
    IPObj* bookmark = BookmarkOf(item);
    // The last argument 0 puts the bookmark into the target, 1 puts it after the given one.
    if (ipBookmarkMove(doc, bookmark, asChild ? targetMark : BookmarkOf(place), asChild ? 0 : 1) != 0) {
      filling_ = false;
      alertFailure(2356, "Unable to move bookmark");
      return moved;
    }
    wxTreeItemId copy = CopySubtree(asChild ? target : place, item, !asChild);
    Delete(item);
    // Moving X and Y after T gives T, X, Y; placing each one straight after T would give T, Y, X.
    if (!asChild) place = copy;  // the next one follows it
    moved = true;
    uiEventLog("bookmark moved %s %s %s", GetItemText(copy).utf8_str().data(), asChild ? "into" : "after",
               GetItemText(target).utf8_str().data());
  }
  filling_ = false;
  if (moved) {
    if (asChild) Expand(target);
    tdoc->SetModifiedFlag(true);
  }
  LogItems();
  return moved;
}

// ---- events ----

void CCorvanTaviBookMrkView::OnSelChanged(wxTreeEvent& event) {
  // A click or a key on an item goes to its bookmark at once.
  if (filling_ || !event.GetItem().IsOk() || !IsSelected(event.GetItem())) return;
  wxTreeItemId item = event.GetItem();
  // Runs after the selection event has been handled, so that the jump does not happen inside the
  // tree's own processing.
  CallAfter([this, item] {
    if (item.IsOk() && GetRootItem().IsOk()) GoToBookmark(item);
  });
}

void CCorvanTaviBookMrkView::OnBeginDrag(wxTreeEvent& event) {
  if (!event.GetItem().IsOk()) return;
  dragged_ = CollectSelected(false);
  // Dragging an item that is not covered by the selection takes that item alone and leaves the
  // selected ones out.
  if (std::find(dragged_.begin(), dragged_.end(), event.GetItem()) == dragged_.end()) dragged_ = {event.GetItem()};
  uiEventLog("bookmark drag count=%zu", dragged_.size());
  // The tree control does not start a drag unless the handler allows it.
  event.Allow();
}

void CCorvanTaviBookMrkView::OnEndDrag(wxTreeEvent& event) {
  wxTreeItemId target = event.GetItem();
  std::vector<wxTreeItemId> items;
  // The swap empties dragged_ even when the drop is refused below, so no list is left over for a
  // later drag.
  items.swap(dragged_);
  if (!target.IsOk() || items.empty()) return;
  int flags = 0;
  HitTest(event.GetPoint(), flags);
  // On the label: the items become its children; beside it: they follow it.
  bool asChild = (flags & wxTREE_HITTEST_ONITEMLABEL) != 0;
  // The move deletes tree items, so it waits until the tree has finished with the drag event.
  CallAfter([this, items, target, asChild] { MoveItems(items, target, asChild); });
}

void CCorvanTaviBookMrkView::OnEndLabelEdit(wxTreeEvent& event) {
  if (event.IsEditCancelled() || event.GetLabel().empty()) return;
  // The veto puts the old label back when the outline did not take the new title.
  if (!RenameBookmark(event.GetItem(), event.GetLabel())) event.Veto();
}

void CCorvanTaviBookMrkView::OnKeyDown(wxTreeEvent& event) {
  const int key = event.GetKeyCode();
  wxTreeItemId caret = GetFocusedItem();
  if (key == WXK_DELETE || key == WXK_NUMPAD_DELETE) {
    // Deferred because deleting opens a question and removes items. The work mode is checked when
    // the call runs; outside mode 2 the key does nothing.
    CallAfter([this] {
      CMainFrame* frame = GetMainFrame();
      if (frame && frame->GetWorkMode() == 2) DeleteSelectedBookmarks();
    });
    return;
  }
  if (key == WXK_F2 && caret.IsOk()) {
    EditLabel(caret);
    return;
  }
  if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && caret.IsOk()) {
    GoToBookmark(caret);
    return;
  }
  // All other keys go on to the tree control, which needs them for moving about.
  event.Skip();
}

void CCorvanTaviBookMrkView::OnContextMenu(wxContextMenuEvent& event) {
  CCorvanTaviDoc* tdoc = view_ ? view_->GetDocument() : nullptr;
  if (!tdoc || !tdoc->GetPDDoc()) return;
  // A menu opened from the keyboard has no mouse position and appears at the tree's top left
  // corner.
  wxPoint at = event.GetPosition() == wxDefaultPosition ? wxPoint(0, 0) : ScreenToClient(event.GetPosition());
  wxMenu menu;
  menu.Append(kMenuInsertBookmark, stringOr(473, "Insert Bookmark"));
  uiEventLog("bookmark menu");
  PopupMenu(&menu, at);
}

// ---- the pane ----

CCorvanSplitterWnd::CCorvanSplitterWnd(wxWindow* parent, CCorvanTaviDoc* doc) : TaviPane(parent, doc) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  toolbar_ = new CClassToolBar(this, 40324, kBookmarkCommands, std::size(kBookmarkCommands));
  sizer->Add(toolbar_, 0, wxEXPAND);
  tree_ = new CCorvanTaviBookMrkView(this, 2);
  sizer->Add(tree_, 1, wxEXPAND | wxALL, 1);
  SetSizer(sizer);
  Bind(wxEVT_MENU, &CCorvanSplitterWnd::OnCommand, this);
  // Sets the state of the toolbar buttons: the main frame decides for 40008, CanRun for the pane's
  // other commands, and any other id is passed on.
  Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) {
    int id = e.GetId();
    if (id == 40008) {
      if (CMainFrame* frame = GetMainFrame()) frame->OnUpdateFindRepBookmarks(e);
    } else if (std::find(std::begin(kBookmarkCommands), std::end(kBookmarkCommands), id) != std::end(kBookmarkCommands)) {
      e.Enable(CanRun(id));
    } else {
      e.Skip();
    }
  });
}

bool CCorvanSplitterWnd::CanRun(int id) const {
  CMainFrame* frame = GetMainFrame();
  bool on = tree_->HasView() && frame && frame->GetWorkMode() == 2 && doc_ && doc_->GetPDDoc();
  // Delete is the only command that also depends on the selection.
  if (id == kDeleteBookmark) on = on && !tree_->CollectSelected(false).empty();
  return on;
}

void CCorvanSplitterWnd::OnCommand(wxCommandEvent& event) {
  const int id = event.GetId();
  CMainFrame* frame = GetMainFrame();
  if (id == kNewBookmark) {
    // Checked again here, because a command can arrive without its button having been updated; it
    // is then dropped silently.
    if (CanRun(id)) tree_->NewBookmark();
  } else if (id == kDeleteBookmark) {
    // Unlike New, Delete tells the user when the work mode is wrong. With nothing selected,
    // DeleteSelectedBookmarks returns without asking.
    if (frame && frame->GetWorkMode() != 2) {
      uiMessageBox(this, getCorvanString(602), getCorvanString(2002), UI_MB_OK | UI_MB_ICONERROR);
      return;
    }
    tree_->DeleteSelectedBookmarks();
  } else if (frame && std::find(std::begin(kBookmarkCommands), std::end(kBookmarkCommands), id) != std::end(kBookmarkCommands)) {
    // The pane's remaining commands are carried out by the main frame; ids that are not on the
    // toolbar are skipped.
    frame->GetEventHandler()->ProcessEvent(event);
  } else {
    event.Skip();
  }
}

void CCorvanSplitterWnd::Load() {
  CMainFrame* frame = GetMainFrame();
  // Without a frame or an open document the view is null, and ShowDocument then clears the tree.
  ShowDocument(frame && doc_ && doc_->GetPDDoc() ? frame->GetTaviView() : nullptr);
}

void CCorvanSplitterWnd::ShowDocument(CCorvanTaviView* view) {
  if (view) tree_->Fill(view);
  else Clear();
}

void CCorvanSplitterWnd::Clear() { tree_->Clear(); }

bool CCorvanSplitterWnd::ActivateItem(const wxString& label) {
  wxTreeItemId item = tree_->FindItem(label);
  if (!item.IsOk()) return false;
  tree_->SelectItem(item);
  // Called directly as well, since selecting an item that is already selected need not raise a
  // selection event.
  tree_->GoToBookmark(item);
  return true;
}
