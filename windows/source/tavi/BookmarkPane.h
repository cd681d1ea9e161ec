// The bookmarks pane: the document's outline as a tree (CCorvanTaviBookMrkView) under a toolbar
// of the bookmark commands (CCorvanSplitterWnd). Choosing an item goes to its destination;
// labels are renamed in place (F2 or a second click); a new bookmark takes the view's page and
// place after the current item; the selected bookmarks (several with Control or Shift) are
// deleted after a question; items are dragged onto another item's label (they become its last
// children) or beside it (they follow it), never into their own subtree. Every change is made in
// the document's outline first and then mirrored in the tree; the tree items keep the bookmark
// objects. The outline comes from the file: the walk marks each bookmark with a pass number and
// stops at one met before. User-interface thread only.
#pragma once
#include <wx/treectrl.h>

#include <vector>

#include "windows/source/tavi/Panes.h"

class CCorvanTaviView;
class CClassToolBar;
struct IPObj;

class CCorvanTaviBookMrkView : public wxTreeCtrl {
 public:
  explicit CCorvanTaviBookMrkView(wxWindow* parent, wxWindowID id);
  // Fills the tree from the view's document (shown by the pane).
  void Fill(CCorvanTaviView* view);
  void LoadBookmarks(CCorvanTaviView* view);
  void Clear();
  // The bookmark's item after `after` (first when invalid) under the parent; invalid with error
  // 16 "Cannot insert new item" when it cannot be made.
  wxTreeItemId InsertBookmarkItem(const wxTreeItemId& parent, const wxTreeItemId& after, IPObj* bookmark);
  void GoToBookmark(const wxTreeItemId& item);
  // The bookmark's title becomes the text (the item's too); false after telling the failure.
  bool RenameBookmark(const wxTreeItemId& item, const wxString& text);
  // "New Bookmark" for the view's page and place, after the current item.
  void InsertBookmark();
  void NewBookmark() { InsertBookmark(); }
  // After the question, every selected item (not below another selected one) is deleted.
  void DeleteSelectedBookmarks();
  bool DeleteBookmark(const wxTreeItemId& item);
  // The selected items in tree order; the children of a selected item only with descendAll.
  std::vector<wxTreeItemId> CollectSelected(bool descendAll) const;
  bool IsDescendant(const wxTreeItemId& ancestor, const wxTreeItemId& item) const;
  // No item selected any more.
  void ClearSelectedStates() { UnselectAll(); }
  // The shown items from the first of the two to the second selected, the others not; the item
  // becomes the current one. False without items.
  bool SelectRange(const wxTreeItemId& anchor, const wxTreeItemId& item);
  // Depth first: the first child, else the next sibling, else the nearest ancestor's next one.
  wxTreeItemId NextItemInOrder(const wxTreeItemId& item) const;
  // Moves the items (with their subtrees) after the target or into it as its last children;
  // refused for an item whose subtree holds the target. False when nothing moved.
  bool MoveItems(std::vector<wxTreeItemId> items, const wxTreeItemId& target, bool asChild);
  // The first item with that title, depth first (invalid when none).
  wxTreeItemId FindItem(const wxString& title) const;
  bool IsLoaded() const { return loaded_; }
  bool HasView() const { return view_ != nullptr; }

 private:
  int InsertBookmarkTree(const wxTreeItemId& parent, IPObj* first, int32_t pass, int depth);
  // A copy of the item's subtree after the target (or as its last child); the copy's id.
  wxTreeItemId CopySubtree(const wxTreeItemId& target, const wxTreeItemId& item, bool asSibling);
  IPObj* BookmarkOf(const wxTreeItemId& item) const;
  void LogItems();
  void OnSelChanged(wxTreeEvent& event);
  void OnBeginDrag(wxTreeEvent& event);
  void OnEndDrag(wxTreeEvent& event);
  void OnEndLabelEdit(wxTreeEvent& event);
  void OnKeyDown(wxTreeEvent& event);
  void OnContextMenu(wxContextMenuEvent& event);

  CCorvanTaviView* view_ = nullptr;
  bool loaded_ = false;
  bool filling_ = false;
  std::vector<wxTreeItemId> dragged_;
};

class CCorvanSplitterWnd : public TaviPane {
 public:
  CCorvanSplitterWnd(wxWindow* parent, CCorvanTaviDoc* doc);
  // Load: ShowDocument with the frame's view; Empty: Clear.
  void Load() override;
  void Empty() override { Clear(); }
  void ShowDocument(CCorvanTaviView* view);
  void Clear();
  CCorvanTaviBookMrkView* GetTree() const { return tree_; }
  // Shows the destination of the item with that label (first match, depth first); false when
  // there is none.
  bool ActivateItem(const wxString& label);
  // Whether a bookmark command can run (a shown document in the editing work mode; Delete also
  // needs a selected bookmark).
  bool CanRun(int id) const;

 private:
  void OnCommand(wxCommandEvent& event);
  CCorvanTaviBookMrkView* tree_;
  CClassToolBar* toolbar_;
};
