// The frame's docking panes over the open document: bookmarks (the outline as a tree;
// activating an item shows its destination), layers (the optional-content groups of the
// document's Order with their visibility, which a tick switches), page thumbnails (the pages by
// number; choosing one shows it) and the portfolio (the members; choosing one shows it).
// Each pane is refilled from the document by Load and emptied without one. The thumbnails are
// listed, not drawn: no page images are rendered for them. User-interface thread only.
#pragma once
#include <wx/panel.h>

#include <vector>

class CCorvanTaviDoc;
class wxCheckListBox;
class wxListBox;
class wxTreeCtrl;
class wxTreeEvent;
struct IPDict;

class TaviPane : public wxPanel {
 public:
  TaviPane(wxWindow* parent, CCorvanTaviDoc* doc) : wxPanel(parent), doc_(doc) {}
  // Refills the pane from the document (empties it without one).
  virtual void Load() = 0;
  // Forgets the document (before it is closed: nothing of it may stay in the pane).
  virtual void Empty() = 0;

 protected:
  CCorvanTaviDoc* doc_;
};

class CCorvanSplitterWnd : public TaviPane {
 public:
  CCorvanSplitterWnd(wxWindow* parent, CCorvanTaviDoc* doc);
  void Load() override { RefreshBookmarks(); }
  void Empty() override;
  void RefreshBookmarks();
  wxTreeCtrl* GetTree() const { return tree_; }
  // Shows the destination of the item with that label (first match, depth first); false when
  // there is none.
  bool ActivateItem(const wxString& label);

 private:
  void OnActivated(wxTreeEvent& event);
  wxTreeCtrl* tree_;
};

class CClassViewBar : public TaviPane {
 public:
  CClassViewBar(wxWindow* parent, CCorvanTaviDoc* doc);
  void Load() override;
  void Empty() override;
  // The group of the selected row, or null.
  IPDict* GetSelectedLayer() const;
  // Switches the visibility of row n as the tick does; false outside the list.
  bool SetLayerVisible(int n, bool visible);

 private:
  wxCheckListBox* list_;
  std::vector<IPDict*> groups_;
};

class ThumbnailPane : public TaviPane {
 public:
  ThumbnailPane(wxWindow* parent, CCorvanTaviDoc* doc);
  void Load() override;
  void Empty() override;
  // The selected page range (0-based); false and -1, -1 without a selection.
  bool GetSelection(int* first, int* last) const;

 private:
  wxListBox* list_;
};

class CollectionPane : public TaviPane {
 public:
  CollectionPane(wxWindow* parent, CCorvanTaviDoc* doc);
  void Load() override;
  void Empty() override;
  // Shows member n (as choosing it does).
  void ChooseMember(int n);

 private:
  wxListBox* list_;
  bool filling_ = false;
};
