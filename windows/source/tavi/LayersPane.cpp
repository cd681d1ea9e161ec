// The layers pane (CClassViewBar, Panes.h): a tree of the document's optional-content groups
// filled from the default configuration's Order array. Each row of a layer keeps the group's
// dictionary; group labels of the Order keep none and change nothing in the document. Check
// boxes are the tree's state images (0 clear, 1 checked), drawn by the toolkit's renderer; a
// click on one or Space on the selected row switches it. The Order is outside input: its
// nesting is walked with a visited set and a depth bound, and the names are shown as plain
// text. User-interface thread only.
#include "windows/source/tavi/Panes.h"

#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/renderer.h>
#include <wx/sizer.h>
#include <wx/strconv.h>
#include <wx/treectrl.h>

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
#include "windows/source/tavi/StyledBases.h"
#include "windows/source/tavi/FindDialogs.h"

namespace {

constexpr int kUnchecked = 0, kChecked = 1;

// The layer a row stands for (none for group labels).
class LayerData : public wxTreeItemData {
 public:
  explicit LayerData(IPDict* layer) : layer(layer) {}
  IPDict* layer;
};

// The engine's new 16-bit text as a window text (freed here).
wxString takeUtf16(char16_t* text) {
  if (!text) return wxString();
  wxString out = taviFromUtf16(std::u16string(text));
  free(text);
  return out;
}

// The two check-box pictures of the state image list, at the tree's row size.
wxImageList* makeCheckImages(wxWindow* window) {
  wxSize size = wxRendererNative::Get().GetCheckBoxSize(window);
  auto* images = new wxImageList(size.x, size.y, true);
  for (int state : {kUnchecked, kChecked}) {
    wxBitmap bitmap(size.x, size.y);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(window->GetBackgroundColour()));
    dc.Clear();
    wxRendererNative::Get().DrawCheckBox(window, dc, wxRect(size), state == kChecked ? wxCONTROL_CHECKED : 0);
    dc.SelectObject(wxNullBitmap);
    images->Add(bitmap);
  }
  return images;
}

IPDict* layerOf(wxTreeCtrl* tree, const wxTreeItemId& item) {
  auto* data = item.IsOk() ? static_cast<LayerData*>(tree->GetItemData(item)) : nullptr;
  return data ? data->layer : nullptr;
}

// Every item below the root in tree order (depth first), with its depth.
void forEachItem(wxTreeCtrl* tree, const std::function<void(const wxTreeItemId&, int)>& fn) {
  std::function<void(const wxTreeItemId&, int)> walk = [&](const wxTreeItemId& node, int depth) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree->GetFirstChild(node, cookie); c.IsOk(); c = tree->GetNextChild(node, cookie)) {
      fn(c, depth);
      walk(c, depth + 1);
    }
  };
  if (tree->GetRootItem().IsOk()) walk(tree->GetRootItem(), 0);
}

}  // namespace

CClassViewBar::CClassViewBar(wxWindow* parent, CCorvanTaviDoc* doc) : TaviPane(parent, doc) {
  tree_ = new wxTreeCtrl(this, 2, wxDefaultPosition, wxDefaultSize,
                         wxTR_EDIT_LABELS | wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxTR_SINGLE |
                             wxCLIP_CHILDREN);
  tree_->AssignStateImageList(makeCheckImages(tree_));
  tree_->Bind(wxEVT_LEFT_DOWN, &CClassViewBar::OnStateClick, this);
  tree_->Bind(wxEVT_KEY_DOWN, &CClassViewBar::OnKey, this);
  tree_->Bind(wxEVT_TREE_END_LABEL_EDIT, &CClassViewBar::OnEndLabelEdit, this);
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
  wxTreeItemId root = tree_->AddRoot(wxString());
  if (order) {
    std::set<const void*> seen;
    std::function<void(IPArray*, wxTreeItemId, int)> add = [&](IPArray* array, wxTreeItemId parent, int depth) {
      if (!array || depth > IP_OC_ORDER_MAX_DEPTH || !seen.insert(array).second) return;
      int32_t first = 0;
      if (char16_t* label = ipOCOrderGetLabel(array)) {
        // A group label: the array's other elements go under it.
        parent = tree_->AppendItem(parent, takeUtf16(label));
        wxFont font = tree_->GetFont();
        font.MakeBold().MakeItalic();
        tree_->SetItemFont(parent, font);
        tree_->SetItemState(parent, kChecked);
        first = 1;
      }
      wxTreeItemId last;
      for (int32_t i = first; i < ipArrayGetCount(array); i++) {
        IPObj* item = ipArrayGet(array, i);
        if (!item) {
          kvoClearError();
          continue;
        }
        if (item->type == IP_DICT && seen.insert(item->u.dict).second) {
          last = tree_->AppendItem(parent, takeUtf16(ipLayerGetName(item->u.dict)), -1, -1,
                                   new LayerData(item->u.dict));
          tree_->SetItemState(last, ipOCIsVisible(item->u.dict) ? kChecked : kUnchecked);
        } else if (item->type == IP_ARRAY) {
          // A nested array lists the children of the layer before it.
          add(item->u.array, last.IsOk() ? last : parent, depth + 1);
        }
      }
    };
    add(order, root, 0);
    tree_->ExpandAll();
  }
  kvoClearError();
  LogRows();
  if (view_)
    if (CMainFrame* frame = GetMainFrame()) frame->Repaint();
}

void CClassViewBar::LogRows() {
  int n = 0;
  forEachItem(tree_, [&](const wxTreeItemId& item, int depth) {
    uiEventLog("layer %d %d %d %s", n++, depth, tree_->GetItemState(item) == kChecked ? 1 : 0,
               tree_->GetItemText(item).utf8_str().data());
  });
  uiEventLog("pane layers items=%d", n);
  // Where the rows are on screen (for the window tests), once the tree is laid out.
  CallAfter([this] {
    int row = 0;
    forEachItem(tree_, [&](const wxTreeItemId& item, int) {
      wxRect r;
      if (tree_->GetBoundingRect(item, r, true)) {
        wxPoint p = tree_->ClientToScreen(r.GetPosition());
        uiEventLog("layer row %d %d %d", row, p.x + r.width / 2, p.y + r.height / 2);
      }
      row++;
    });
    wxPoint p = ClientToScreen(wxPoint(0, 0));
    wxSize size = GetSize();
    uiEventLog("pane layers rect %d %d %d %d", p.x, p.y, size.x, size.y);
  });
}

void CClassViewBar::SelectLayer(IPDict* layer) {
  tree_->UnselectAll();
  if (!layer) return;
  // A single-selection tree: the last matching row in tree order stays selected.
  forEachItem(tree_, [&](const wxTreeItemId& item, int) {
    IPDict* mine = layerOf(tree_, item);
    if (mine && ipLayerMatches(mine, layer)) tree_->SelectItem(item);
  });
}

IPDict* CClassViewBar::GetSelectedLayer() const { return layerOf(tree_, tree_->GetSelection()); }

bool CClassViewBar::SetLayerVisible(int n, bool visible) {
  wxTreeItemId found;
  int i = 0;
  forEachItem(tree_, [&](const wxTreeItemId& item, int) {
    if (i++ == n) found = item;
  });
  if (!found.IsOk()) return false;
  SetCheck(found, visible);
  return true;
}

void CClassViewBar::SetCheck(const wxTreeItemId& item, bool checked) {
  int changed = 0;
  auto mark = [&](const wxTreeItemId& row) {
    int state = checked ? kChecked : kUnchecked;
    if (tree_->GetItemState(row) == state) return;
    tree_->SetItemState(row, state);
    if (IPDict* layer = layerOf(tree_, row)) ipOCSetState(layer, checked ? 1 : 0);
    changed++;
  };
  std::function<void(const wxTreeItemId&)> down = [&](const wxTreeItemId& row) {
    mark(row);
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree_->GetFirstChild(row, cookie); c.IsOk(); c = tree_->GetNextChild(row, cookie)) down(c);
  };
  down(item);
  // A shown layer needs the rows above it shown too; unchecking leaves them.
  if (checked)
    for (wxTreeItemId p = tree_->GetItemParent(item); p.IsOk() && p != tree_->GetRootItem(); p = tree_->GetItemParent(p))
      mark(p);
  uiEventLog("layer check %s %d changed=%d", tree_->GetItemText(item).utf8_str().data(), checked ? 1 : 0, changed);
  if (changed && view_)
    if (CMainFrame* frame = GetMainFrame()) frame->Repaint();
}

void CClassViewBar::OnStateClick(wxMouseEvent& event) {
  int flags = 0;
  wxTreeItemId item = tree_->HitTest(event.GetPosition(), flags);
  if (item.IsOk() && (flags & wxTREE_HITTEST_ONITEMSTATEICON)) {
    SetCheck(item, tree_->GetItemState(item) != kChecked);
    return;
  }
  event.Skip();
}

void CClassViewBar::OnKey(wxKeyEvent& event) {
  wxTreeItemId item = tree_->GetSelection();
  if (event.GetKeyCode() == WXK_SPACE && item.IsOk()) {
    SetCheck(item, tree_->GetItemState(item) != kChecked);
    return;
  }
  if (event.GetKeyCode() == WXK_F2 && item.IsOk()) {
    tree_->EditLabel(item);
    return;
  }
  event.Skip();
}

void CClassViewBar::OnEndLabelEdit(wxTreeEvent& event) {
  // An empty or cancelled text keeps the old name.
  const wxString text = event.GetLabel();
  if (event.IsEditCancelled() || wxString(text).Trim().Trim(false).empty()) {
    event.Veto();
    return;
  }
  if (IPDict* layer = layerOf(tree_, event.GetItem())) {
    ipOCGSetName(layer, taviToUtf16(text).c_str());
    if (doc_) doc_->SetModifiedFlag(true);
  }
  uiEventLog("layer renamed %s", text.utf8_str().data());
}
