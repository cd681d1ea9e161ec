// "Find and Replace in Comments": the contents of the document's comments, in the comments
// pane's order (each comment once, though the pane lists it by page, type and author). A hit
// selects its node and shows the comment on its page; a replacement goes through the pane's
// setter (the view's note when the page is on screen, else the annotation's record or its
// dictionary). Replace mode from the start; replacing needs the editing work mode.
#pragma once
#include <vector>

#include "windows/source/tavi/FindRepTreeDlg.h"

class CAnnotView;
struct IPDict;

class CFindRepAnnotDlg : public FindRepTreeDlg {
 public:
  explicit CFindRepAnnotDlg(CMainFrame* frame);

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
  IPDict* AnnotAt(const wxTreeItemId& item) const;
  CAnnotView* pane_ = nullptr;
  // The comments in the pane's order, each once, taken when a search starts (a change of a
  // comment may refill the pane's tree, so its items are not kept): item n + 1 stands for
  // comment n.
  std::vector<IPDict*> annots_;
};
