// A self-drawn tree of word-wrapped text items: connecting lines, expander boxes (hollow while
// open, solid while closed), a coloured marker per leaf, optional child-count badges and
// per-character marks drawn in the marked colour. One item is selected at a time; the tree tells
// its parent (else its top-level owner) through the events below, sent synchronously. Items are
// CTreeNode records (first child, next sibling) under a hidden root the tree owns: deleting a node
// deletes its subtree, the destructor all of them. Item rectangles are set by each paint and are
// valid only after one; collapsed subtrees are not hit-tested. A null node given to an accessor
// answers null, 0 or false. User-interface thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include <wx/bitmap.h>
#include <wx/event.h>
#include <wx/font.h>
#include <wx/window.h>

class CTreeNode;

// The selection changed (the event's client data is the new node, possibly null).
wxDECLARE_EVENT(wxEVT_STATICTREE_SEL_CHANGE, wxCommandEvent);
// A leaf was double-clicked or "Open Note" chosen (client data: the node's data).
wxDECLARE_EVENT(wxEVT_STATICTREE_CONTENTS_DICT, wxCommandEvent);
// "Properties..." was chosen (client data: the node).
wxDECLARE_EVENT(wxEVT_STATICTREE_PROPERTIES, wxCommandEvent);
// Registered with the others and never sent by the control.
wxDECLARE_EVENT(wxEVT_STATICTREE_USER_EDIT_TEXT, wxCommandEvent);

class CTreeNode {
 public:
  virtual ~CTreeNode();

  wxString text;
  wxRect itemRect;                 // union of the drawn lines' rectangles (client coordinates)
  uint32_t markerColour = 0;       // 0xBBGGRR
  int32_t defaultMarker = 1;       // 1: the marker takes the window colour
  uint32_t textColour = 0;         // 0xBBGGRR
  int32_t defaultTextColour = 1;   // 1: the tree's default text colour
  int32_t expanded = 0;
  CTreeNode* parent = nullptr;
  CTreeNode* nextSibling = nullptr;
  CTreeNode* firstChild = nullptr;
  std::string key;                 // empty for grouping items
  int32_t spare = 0;
  void* data = nullptr;            // the caller's object for the item
  std::unique_ptr<int32_t[]> marks;  // one entry per character of the text, or null
};

class CStaticTreeCtrl : public wxWindow {
 public:
  // Commands the control handles itself when sent to it (they act on the selected item).
  enum Command {
    kInsertChild = 42768,
    kInsertSibling = 42769,
    kDeleteSelected = 42770,
    kEditText = 42771,
    kTextColour = 42772,
    kToggleLines = 42778,
    kLineColour = 42779,
    kFont = 42788,
    kDefaultTextColour = 42789,
    kBackgroundBitmap = 42790,
    kToggleSpare = 42798,
  };
  // The context menu's Delete goes to the parent as this command.
  static constexpr int kDeleteComment = 40015;

  CStaticTreeCtrl(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                  const wxSize& size = wxDefaultSize);
  ~CStaticTreeCtrl() override;

  // Point size, bold, italic, face name (at most 31 characters): rebuilds the font and the line
  // height (the height of "X" plus 4).
  virtual void SetTextFont(int pointSize, bool bold, bool italic, const wxString& face);
  virtual void SetDefaultTextColor(uint32_t colour);

  // New first top-level item.
  CTreeNode* InsertRootItem(const wxString& text);
  // New last child of the parent (null: the root).
  CTreeNode* InsertChildItem(const wxString& text, CTreeNode* parent);
  // New first child of the parent (null: the root).
  CTreeNode* InsertChild(CTreeNode* parent, const wxString& text);
  // New item right after node under its parent (null when node is null or the root).
  CTreeNode* InsertSibling(CTreeNode* node, const wxString& text);
  // Deletes node's subtree and unlinks it (the root: only its children go); clears the
  // reference; redraws when asked.
  void DeleteNode(CTreeNode*& node, bool redraw);
  void DeleteAllItems();
  // Deletes items without key and children until none is left (the root excluded).
  void RemoveEmptyParents();

  CTreeNode* GetRootItem() const { return root_; }
  CTreeNode* GetChildItem(CTreeNode* node) const { return node ? node->firstChild : nullptr; }
  CTreeNode* GetNextSiblingItem(CTreeNode* node) const { return node ? node->nextSibling : nullptr; }
  CTreeNode* GetParentItem(CTreeNode* node) const { return node ? node->parent : nullptr; }
  bool ItemHasChildren(CTreeNode* node) const { return node && node->firstChild; }
  // Depth first: the first child, else the next sibling, else the nearest ancestor's next
  // sibling; null at the end.
  CTreeNode* GetNextItem(CTreeNode* node) const;
  wxString GetItemText(CTreeNode* node) const { return node ? node->text : wxString(); }
  void SetItemText(CTreeNode* node, const wxString& text);
  void SetItemKey(CTreeNode* node, const std::string& key);
  void SetItemData(CTreeNode* node, void* data);
  void* GetItemData(CTreeNode* node) const { return node ? node->data : nullptr; }
  // Takes the array (one entry per character of the node's text).
  void SetItemMarks(CTreeNode* node, int32_t* marks);
  void SetItemTextColor(CTreeNode* node, uint32_t colour);
  void SetItemBoxColor(CTreeNode* node, uint32_t colour);
  uint32_t GetItemBoxColor(CTreeNode* node) const { return node ? node->markerColour : 0; }
  // Calls back for node, its subtree and its following siblings' items that have a key; false
  // as soon as a callback answers false.
  using KeyedVisitor = bool (*)(CTreeNode* node, void* user);
  bool VisitKeyedItems(CTreeNode* node, KeyedVisitor callback, void* user);

  CTreeNode* GetSelectedItem() const { return selected_; }
  // Selects, expands and scrolls to the node (null: no selection); with notify the parent hears
  // of it. Nothing when it is selected already or selection is off.
  void SelectItem(CTreeNode* node, bool notify);
  void EnableSelection(bool on) { selectionEnabled_ = on ? 1 : 0; }
  void UseRedText() { markedColour_ = 0x0000FF; }
  void SetShowBadges(bool on);
  // The item at the client point (depth first, expanded subtrees only), or null.
  CTreeNode* HitTest(const wxPoint& point) const;
  // Runs one of the control's own commands (see Command); false for another id.
  bool RunCommand(int id);
  // Asks for a text in the tree-item text dialog; on OK replaces it and answers true.
  static bool EditText(wxString& text);
  int GetContentHeight() const { return contentHeight_; }
  int GetLineHeight() const { return lineHeight_; }
  int GetScrollPosition() const { return scrollPos_; }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnLeftDouble(wxMouseEvent& event);
  void OnWheel(wxMouseEvent& event);
  void OnScroll(wxScrollWinEvent& event);
  void OnContextMenu(wxContextMenuEvent& event);
  // Draws the tree into dc; answers the content height.
  int DrawTree(wxDC& dc, const wxSize& client);
  int DrawItem(wxDC& dc, CTreeNode* node, int x, int y, const wxSize& client);
  void DrawLines(wxDC& dc, CTreeNode* node);
  void ResetScrollBar();
  void ScrollTo(int position);
  void Notify(const wxEventType& type, void* payload);
  wxEvtHandler* Receiver() const;
  // Unlinks node from its parent's child list.
  void Unlink(CTreeNode* node);
  static void DeleteSubtree(CTreeNode* node);

  wxString faceName_;
  int pointSize_ = 9;
  bool bold_ = false;
  bool italic_ = false;
  wxFont font_;
  uint32_t defaultTextColour_ = 0x3A3A3A;
  uint32_t lineColour_ = 0xC6C6C6;
  uint32_t boxColour_ = 0x808080;
  uint32_t spareColour_ = 0xFFFFFF;
  uint32_t markedColour_ = 0x3A3A3A;
  int32_t badges_ = 0;
  int32_t lines_ = 1;
  int32_t spareFlag2_ = 1;
  wxBitmap background_;
  int contentHeight_ = 0;
  int32_t updatingScrollBar_ = 0;
  int lineHeight_ = 0;
  int indent_ = 16;
  int margin_ = 4;
  int gap_ = 2;
  CTreeNode* root_;
  CTreeNode* selected_ = nullptr;
  int32_t selectionEnabled_ = 1;
  int32_t spareFlag_ = 1;
  int scrollPos_ = 0;
  bool fitted_ = true;  // the content fitted the client height at the last paint
};
