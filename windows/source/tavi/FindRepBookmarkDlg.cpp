// Find and replace in bookmarks (see FindRepBookmarkDlg.h).
#include "windows/source/tavi/FindRepBookmarkDlg.h"

#include "windows/source/tavi/BookmarkPane.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/strTable.h"

// Offers the bookmarks tree to the shared find dialog as a run of titles. TakePane shows the pane
// and keeps its tree, FirstItem and NextItem walk it, ItemText reads a title and StoreText writes
// one back. The walking, reading, showing and storing methods use the tree pointer left by
// TakePane; while it is null they give an invalid item, return false or do nothing.
CFindRepBookmarkDlg::CFindRepBookmarkDlg(CMainFrame* frame)
    : FindRepTreeDlg(frame, 4724, wxString::FromUTF8(getCorvanString(9669).c_str()), "FindRepBookmarks", "Bookmarks",
                     4706, "bookmarks-dialog") {
  ShowReplace();
}

bool CFindRepBookmarkDlg::TakePane() {
  frame_->ShowPane(CMainFrame::kPaneBookmarks, true);
  // The cast gives null for a missing tree or one of another class, and the false answer then
  // tells the caller that there is nothing to search.
  tree_ = dynamic_cast<CCorvanTaviBookMrkView*>(frame_->GetBookmarkTree());
  return tree_ != nullptr;
}

wxTreeItemId CFindRepBookmarkDlg::FirstItem() {
  if (!tree_) return wxTreeItemId();
  wxTreeItemId root = tree_->GetRootItem();
  if (!root.IsOk()) return wxTreeItemId();
  // A hidden root stands above the bookmarks of the first level.
  if (tree_->HasFlag(wxTR_HIDE_ROOT)) {
    wxTreeItemIdValue cookie;
    return tree_->GetFirstChild(root, cookie);
  }
  return root;
}

wxTreeItemId CFindRepBookmarkDlg::NextItem(const wxTreeItemId& item) {
  return tree_ && item.IsOk() ? tree_->NextItemInOrder(item) : wxTreeItemId();
}

bool CFindRepBookmarkDlg::ItemText(const wxTreeItemId& item, std::u16string* text) {
  if (!tree_ || !item.IsOk()) return false;
  *text = taviToUtf16(tree_->GetItemText(item));
  return true;
}

const void* CFindRepBookmarkDlg::ItemKey(const wxTreeItemId& item) { return item.GetID(); }

void CFindRepBookmarkDlg::ShowItem(const wxTreeItemId& item) {
  if (!tree_) return;
  frame_->ShowPane(CMainFrame::kPaneBookmarks, true);
  tree_->UnselectAll();
  tree_->SelectItem(item);
  tree_->EnsureVisible(item);
  tree_->GoToBookmark(item);
}

bool CFindRepBookmarkDlg::StoreText(const wxTreeItemId& item, const std::u16string& text) {
  // The work mode is asked again at the moment of storing, so a rename is refused even if the mode
  // changed after the replace controls were shown.
  if (!tree_ || !ReplaceAllowed()) return false;
  return tree_->RenameBookmark(item, taviFromUtf16(text));
}

bool CFindRepBookmarkDlg::ReplaceAllowed() const { return frame_->GetWorkMode() == 2; }
