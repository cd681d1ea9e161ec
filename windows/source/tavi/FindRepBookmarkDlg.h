// "Find and Replace in Bookmarks": the titles of the document's bookmarks, depth first in the
// bookmarks pane's tree. A hit selects its item and shows its destination; a replacement
// renames the bookmark in the document and in the tree. Replacing only in the editing work
// mode (the replace controls are hidden outside it).
#pragma once
#include "windows/source/tavi/FindRepTreeDlg.h"

class CCorvanTaviBookMrkView;

class CFindRepBookmarkDlg : public FindRepTreeDlg {
 public:
  explicit CFindRepBookmarkDlg(CMainFrame* frame);

 protected:
  bool TakePane() override;
  wxTreeItemId FirstItem() override;
  wxTreeItemId NextItem(const wxTreeItemId& item) override;
  bool ItemText(const wxTreeItemId& item, std::u16string* text) override;
  const void* ItemKey(const wxTreeItemId& item) override;
  void ShowItem(const wxTreeItemId& item) override;
  bool StoreText(const wxTreeItemId& item, const std::u16string& text) override;
  bool ReplaceAllowed() const override;

 private:
  CCorvanTaviBookMrkView* tree_ = nullptr;
};
