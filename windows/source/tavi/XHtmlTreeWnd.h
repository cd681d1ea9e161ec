// The window of the HTML-text tree (CXHtmlTree, XHtmlTree.h): a self-drawn scrolled list of
// the visible items with expand buttons and check boxes drawn by the toolkit's renderer, the
// item texts drawn marked-up by CXHtmlDraw, a hand cursor over links (a click opens them
// through CXHtmlDrawLink), the keys of the tree, and label editing in a text box whose end the
// owner decides. User-interface thread.
#pragma once
#include <functional>

#include <wx/scrolwin.h>
#include <wx/timer.h>

#include "windows/source/tavi/XHtmlTree.h"

class wxImageList;
class wxTextCtrl;

class CXHtmlTreeWnd : public wxScrolledCanvas, public CXHtmlTree {
 public:
  CXHtmlTreeWnd(wxWindow* parent, wxWindowID id);
  ~CXHtmlTreeWnd() override;

  // Where a client point lies on a row.
  enum Hit { kNowhere = 0, kButton, kCheckBox, kLabel, kLink };
  HTREEITEM HitTestItem(const wxPoint& client, Hit* where);
  // The label's rectangle of a visible item in client pixels; false when it is not shown.
  bool GetItemRect(HTREEITEM item, wxRect* out) const;
  // Opens the text box over the item's label with its plain text (not for separators or a
  // read-only tree).
  void EditLabel(HTREEITEM item);
  bool IsEditingLabel() const { return editor_ != nullptr; }
  // The items' images (kept by the caller; null: none): an item's image, or its selected image
  // while it is selected, is drawn between its check box and its label.
  void SetImageList(wxImageList* list);

  // The owner: the tree's messages, and the end of a label edit (true: the text is taken; the
  // owner sets the item's text itself).
  std::function<void(int message, HTREEITEM item, intptr_t value)> onMessage;
  std::function<bool(HTREEITEM item, const wxString& text)> onEndLabelEdit;
  // The user's tick (a click on the check box, Space); without one the tree sets it itself.
  std::function<void(HTREEITEM item, bool checked)> onUserCheck;

 protected:
  intptr_t SendToParent(int message, HTREEITEM item, intptr_t value) override;
  void ItemChanged(HTREEITEM item) override;
  void ToggleCheck(HTREEITEM item) override;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftDClick(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void EndEdit(bool commit);
  void UpdateRows();
  int Depth(HTREEITEM item) const;
  wxRect RowRect(int row) const;
  int CheckLeft(HTREEITEM item) const;
  int ImageWidth(HTREEITEM item) const;
  int LabelLeft(HTREEITEM item) const;

  std::vector<HTREEITEM> rows_;
  int rowHeight_ = 20, indent_ = 16;
  wxImageList* imageList_ = nullptr;
  CXHtmlDraw drawer_;
  CXHtmlDrawLink link_;
  HTREEITEM linkItem_ = nullptr;  // the item whose link is under the mouse
  wxTextCtrl* editor_ = nullptr;
  HTREEITEM editing_ = nullptr;
  wxTimer editTimer_;
  HTREEITEM editCandidate_ = nullptr;
};
