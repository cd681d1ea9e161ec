// The layers pane (CClassViewBar, Panes.h): an HTML-text tree (CXHtmlTreeWnd) of the
// document's optional-content groups filled from the default configuration's Order array.
// Each row of a layer keeps the group's dictionary; group labels of the Order keep none and
// change nothing in the document. Check boxes are smart: a tick takes the rows below along
// and ticks the rows above, a row above stays ticked while a row below it is; every row whose
// tick changed gives its layer the new state. The Order is outside input: its nesting is
// walked with a visited set and a depth bound, and the names go into the tree's markup
// escaped, so that they show literally (a name's markup never makes a link). User-interface
// thread only.
#include "windows/source/tavi/Panes.h"

#include <wx/sizer.h>
#include <wx/strconv.h>

#include <cstdlib>
#include <functional>
#include <set>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/iplayers.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfobject.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/StyledBases.h"
#include "windows/source/tavi/XHtmlTreeWnd.h"

namespace {

// The engine's new 16-bit text as UTF-8 (freed here).
std::string takeUtf16(char16_t* text) {
  if (!text) return std::string();
  std::string out = taviFromUtf16(std::u16string(text)).utf8_str().data();
  free(text);
  return out;
}

IPDict* layerOf(const CXHtmlTree* tree, HTREEITEM item) { return static_cast<IPDict*>(tree->GetItemData(item)); }

int depthOf(const CXHtmlTree* tree, HTREEITEM item) {
  int depth = 0;
  for (HTREEITEM p = item->parent; p && p != tree->GetRoot(); p = p->parent) depth++;
  return depth;
}

}  // namespace

CClassViewBar::CClassViewBar(wxWindow* parent, CCorvanTaviDoc* doc) : TaviPane(parent, doc) {
  tree_ = new CXHtmlTreeWnd(this, 2);
  tree_->Setup(true);
  tree_->smartCheck = true;
  tree_->onMessage = [this](int message, HTREEITEM item, intptr_t value) {
    if (message != WM_XHTMLTREE_CHECKBOX_CLICKED || filling_) return;
    if (IPDict* layer = layerOf(tree_, item)) ipOCSetState(layer, value ? 1 : 0);
    changed_++;
  };
  tree_->onEndLabelEdit = [this](HTREEITEM item, const wxString& text) { return Rename(item, text); };
  tree_->onUserCheck = [this](HTREEITEM item, bool checked) { SetCheck(item, checked); };
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) { tree_->SetFocus(); });
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(tree_, 1, wxEXPAND | wxALL, 1);
  SetSizer(sizer);
}

void CClassViewBar::Load() {
  CMainFrame* frame = GetMainFrame();
  ShowDocument(frame ? frame->GetTaviView() : nullptr, doc_);
}

void CClassViewBar::Empty() {
  Clear();
  view_ = nullptr;
}

void CClassViewBar::Clear() { tree_->DeleteAllItems(); }

void CClassViewBar::ShowDocument(CCorvanTaviView* view, CCorvanTaviDoc* doc) {
  IPDoc* pd = doc ? doc->GetPDDoc() : nullptr;
  IPArray* order = pd ? ipDocGetOCOrder(pd) : nullptr;
  Clear();
  view_ = view;
  if (pd) ipDocInitOCStates(pd);
  filling_ = true;
  if (order) {
    std::set<const void*> seen;
    std::function<void(IPArray*, HTREEITEM, int)> add = [&](IPArray* array, HTREEITEM parent, int depth) {
      if (!array || depth > IP_OC_ORDER_MAX_DEPTH || !seen.insert(array).second) return;
      int32_t first = 0;
      if (char16_t* label = ipOCOrderGetLabel(array)) {
        // A group label (bold italic): the array's other elements go under it.
        parent = tree_->InsertItem("<b><i>" + CXHtmlDraw::EscapeText(takeUtf16(label)) + "</i></b>", -1, -1, parent);
        tree_->SetCheck(parent, true);
        first = 1;
      }
      HTREEITEM last = nullptr;
      for (int32_t i = first; i < ipArrayGetCount(array); i++) {
        IPObj* item = ipArrayGet(array, i);
        if (!item) {
          kvoClearError();
          continue;
        }
        if (item->type == IP_DICT && seen.insert(item->u.dict).second) {
          last = tree_->InsertItem(CXHtmlDraw::EscapeText(takeUtf16(ipLayerGetName(item->u.dict))), -1, -1, parent);
          tree_->SetItemData(last, item->u.dict);
          tree_->SetCheck(last, ipOCIsVisible(item->u.dict) != 0);
        } else if (item->type == IP_ARRAY) {
          // A nested array lists the children of the layer before it.
          add(item->u.array, last ? last : parent, depth + 1);
        }
      }
    };
    add(order, nullptr, 0);
    for (HTREEITEM item : tree_->Items(false)) tree_->Expand(item, TVE_EXPAND);
  }
  filling_ = false;
  kvoClearError();
  LogRows();
  if (view_)
    if (CMainFrame* frame = GetMainFrame()) frame->Repaint();
}

void CClassViewBar::LogRows() {
  int n = 0;
  for (HTREEITEM item : tree_->Items(false))
    uiEventLog("layer %d %d %d %s", n++, depthOf(tree_, item), item->data.checked ? 1 : 0,
               CXHtmlDraw::StripMarkup(item->text).c_str());
  uiEventLog("pane layers items=%d", n);
  // Where the rows are on screen (for the window tests), once the tree is laid out.
  CallAfter([this] {
    int row = 0;
    for (HTREEITEM item : tree_->Items(false)) {
      wxRect r;
      if (tree_->GetItemRect(item, &r)) {
        wxPoint p = tree_->ClientToScreen(r.GetPosition());
        uiEventLog("layer row %d %d %d", row, p.x + r.width / 2, p.y + r.height / 2);
      }
      row++;
    }
    wxPoint p = ClientToScreen(wxPoint(0, 0));
    wxSize size = GetSize();
    uiEventLog("pane layers rect %d %d %d %d", p.x, p.y, size.x, size.y);
  });
}

void CClassViewBar::SelectLayer(IPDict* layer) {
  tree_->SelectItem(nullptr);
  if (!layer) return;
  // A single-selection tree: the last matching row in tree order stays selected.
  for (HTREEITEM item : tree_->Items(false)) {
    IPDict* mine = layerOf(tree_, item);
    if (mine && ipOCIsInGroup(mine, layer)) tree_->SelectItem(item);
  }
}

IPDict* CClassViewBar::GetSelectedLayer() const { return layerOf(tree_, tree_->GetSelectedItem()); }

bool CClassViewBar::SetLayerVisible(int n, bool visible) {
  std::vector<HTREEITEM> items = tree_->Items(false);
  if (n < 0 || n >= static_cast<int>(items.size())) return false;
  SetCheck(items[n], visible);
  return true;
}

void CClassViewBar::SetCheck(HTREEITEM item, bool checked) {
  changed_ = 0;
  if (item->data.checked != checked) tree_->SetCheck(item, checked);
  uiEventLog("layer check %s %d changed=%d", CXHtmlDraw::StripMarkup(item->text).c_str(), checked ? 1 : 0, changed_);
  if (changed_ && view_)
    if (CMainFrame* frame = GetMainFrame()) frame->Repaint();
}

bool CClassViewBar::Rename(HTREEITEM item, const wxString& text) {
  // An empty text keeps the old name.
  if (wxString(text).Trim().Trim(false).empty()) return false;
  if (IPDict* layer = layerOf(tree_, item)) {
    ipOCGSetName(layer, taviToUtf16(text).c_str());
    if (doc_) doc_->SetModifiedFlag(true);
  }
  std::string name = CXHtmlDraw::EscapeText(text.utf8_str().data());
  tree_->SetItemText(item, layerOf(tree_, item) ? name : "<b><i>" + name + "</i></b>");
  uiEventLog("layer renamed %s", text.utf8_str().data());
  return true;
}
