// The HTML-text tree: items whose texts carry a small subset of HTML markup (drawn by
// CXHtmlDraw), with optional three-state check boxes whose states can propagate to children
// and parents ("smart check"), enabled and separator items, expansion, selection, search and
// tooltips. This is the tree's logic, without window code: the window that draws it and
// takes the mouse and keys is CXHtmlTreeWnd (XHtmlTreeWnd.h), which calls these operations.
// Notifications go to the owner through SendToParent.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "windows/source/tavi/XHtmlMarkup.h"

class CXHtmlTree;
struct XHtmlTreeItem;

// The record of one item.
struct XHTMLTREEDATA {
  bool checked = false;
  bool enabled = true;
  bool separator = false;
  void* userData = nullptr;
  CXHtmlTree* tree = nullptr;
  bool expanded = false;
  bool expandedOnce = false;
  int childCount = 0;         // descendants counted at insertion
  int checkedChildren = 0;    // checked descendants
  int separatorChildren = 0;  // separator descendants
  std::string tooltip;
  int tooltipWidth = 0;
  HtmlDrawState draw;
  int textRight = 0;          // right edge of the drawn text, for tooltips
};

struct XHtmlTreeItem {
  std::string text;
  int image = -1, selectedImage = -1;
  XHtmlTreeItem* parent = nullptr;
  std::vector<std::unique_ptr<XHtmlTreeItem>> children;
  XHTMLTREEDATA data;
};
typedef XHtmlTreeItem* HTREEITEM;

// Messages to the owner (SendToParent): the check state changed (value: the new state), an
// item expanded or collapsed (value: the new state), a tooltip is to be shown (a non-zero
// answer keeps the tree's own text back), the tooltip regions were rebuilt, the selection is
// about to change (the notification code -451).
enum : int {
  WM_XHTMLTREE_CHECKBOX_CLICKED = 1,
  WM_XHTMLTREE_ITEM_EXPANDED = 2,
  WM_XHTMLTREE_DISPLAY_TOOLTIP = 3,
  WM_XHTMLTREE_INIT_TOOLTIP = 4,
  XHTMLTREE_SELCHANGED = -451,
};
// Expand actions.
enum : int { TVE_COLLAPSE = 1, TVE_EXPAND = 2, TVE_TOGGLE = 3, TVE_COLLAPSERESET = 0x8001 };

class CXHtmlTree {
 public:
  CXHtmlTree();
  virtual ~CXHtmlTree();
  CXHtmlTree(const CXHtmlTree&) = delete;
  CXHtmlTree& operator=(const CXHtmlTree&) = delete;

  // Resets the settings (smart check off) with check boxes on or off.
  void Setup(bool checkBoxes);
  // A new item last under the parent (top level for null), with its record; with smart check
  // the ancestors count it (and its check state).
  HTREEITEM InsertItem(const std::string& text, int image = -1, int selectedImage = -1, HTREEITEM parent = nullptr);
  // The selection cleared, everything collapsed, every item and record deleted.
  void DeleteAllItems();
  void* GetItemData(HTREEITEM item) const;
  void SetItemData(HTREEITEM item, void* data);
  // With check boxes, on an enabled item that is no separator: the state stored (with smart
  // check carried to the descendants and counted up the ancestors, each changed item told to
  // the owner, the item itself last).
  void SetCheck(HTREEITEM item, bool checked);
  // Without check boxes false; with smart check and children whether every non-separator
  // descendant is checked; else the item's own state.
  bool GetCheck(HTREEITEM item) const;
  // Collapse, expand, toggle or collapse-reset an enabled item with children; a change is
  // told to the owner. False when nothing applies.
  bool Expand(HTREEITEM item, int action);
  void ExpandBranch(HTREEITEM item);
  // Every top-level item and its descendants collapsed, the first top-level item selected.
  void CollapseAllItems();
  // An enabled item other than the selected one: the owner is told first, then it becomes
  // the selection. A disabled item leaves the selection where it is.
  bool SelectItem(HTREEITEM item);
  bool IsItemSeparator(HTREEITEM item) const;
  bool IsItemEnabled(HTREEITEM item) const;
  void EnableItem(HTREEITEM item, bool enabled);
  void SetItemText(HTREEITEM item, const std::string& text);
  void SetItemSeparator(HTREEITEM item, bool separator);

  // The next item whose plain text (at most 199 characters, lower-cased unless matchCase)
  // holds the text, searched in tree order from the one after start (the selection when null)
  // downwards or upwards; with wholeWord a match next to a letter or '_' does not count; an
  // item counts only when AcceptFoundItem takes it; at the end the search goes on from the
  // other end when wrap is set. Null when none (also when it comes back to start).
  virtual HTREEITEM FindItem(const std::string& text, bool matchCase, bool down, bool wholeWord, bool wrap,
                             HTREEITEM start);
  virtual int AcceptFoundItem(HTREEITEM item);
  // Fills the tooltip request of the item under the mouse: *text := its tooltip, else its
  // plain text, at most 78 characters; false (and "") when it needs none: tooltips off, a text
  // that is not cut off (its right edge within clientRight - 3) without a tooltip of its own,
  // or the owner answered.
  virtual bool OnToolTipText(HTREEITEM item, int clientRight, std::string* text);

  // The state image of the item: 1 unchecked, 2 checked, 3 three-state (smart check with
  // children), plus 4 when disabled; 0 without check boxes.
  int GetStateImage(HTREEITEM item) const;
  // Keys of the window: Space toggles the selected item's check, Up and Down go to the
  // previous or next visible enabled item, Left and Right collapse and expand (the parent
  // when the item has no children); true when the key was used. key: ' ', 'U', 'D', 'L', 'R',
  // '*' (expand the branch).
  bool OnKey(int key);
  // A click on an item's check box (toggles it, selects the item unless that is off).
  void ClickCheckBox(HTREEITEM item);

  HTREEITEM GetRoot() const { return root_.get(); }
  HTREEITEM GetSelectedItem() const { return selected_; }
  HTREEITEM GetParentItem(HTREEITEM item) const { return item ? item->parent : nullptr; }
  // The items in tree order; visibleOnly: only those whose ancestors are all expanded.
  std::vector<HTREEITEM> Items(bool visibleOnly) const;
  static int LiveRecords();  // records alive in the process

  // Settings.
  bool checkBoxes = false;
  bool tooltips = false;
  bool smartCheck = false;
  bool htmlDrawing = true;
  int checkBoxSize = 16;
  bool selectOnCheck = true;
  bool stripTags = false;
  bool readOnly = false;
  bool images = true;

 protected:
  // The owner's answer to a message (0 when it has none).
  virtual intptr_t SendToParent(int message, HTREEITEM item, intptr_t value) {
    (void)message, (void)item, (void)value;
    return 0;
  }
  // The user ticked or unticked the item (a click on its check box, Space): SetCheck.
  virtual void ToggleCheck(HTREEITEM item) { SetCheck(item, !item->data.checked); }
  // The window shows the change (nothing without one).
  virtual void ItemChanged(HTREEITEM item) { (void)item; }

 private:
  void CountUp(HTREEITEM item, int delta);
  std::unique_ptr<XHtmlTreeItem> root_;
  HTREEITEM selected_ = nullptr;
};
