// The docking panes (see Panes.h). Outlines and Order arrays come from the file: the walks keep
// what they have met and stop at a fixed depth, so a cyclic or absurdly deep structure ends.
#include "windows/source/tavi/Panes.h"

#include <wx/checklst.h>
#include <wx/strconv.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>

#include "global/kvoError.h"
#include "ipd/ipbookmarks.h"
#include "ipd/ipdoccollection.h"
#include "ipd/ipfarray.h"
#include "ipd/iplayers.h"
#include "ipd/viewDest.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/strTable.h"

namespace {

// Takes the engine's new 16-bit text (freed here).
wxString fromUtf16(char16_t* text) {
  if (!text) return wxString();
  size_t n = std::char_traits<char16_t>::length(text);
  wxString out(reinterpret_cast<const char*>(text), wxMBConvUTF16(), n * 2);
  free(text);
  return out;
}

// One control filling the pane.
void fill(wxPanel* pane, wxWindow* control) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(control, 1, wxEXPAND);
  pane->SetSizer(sizer);
}

// Tree items keep their outline item.
struct BookmarkData : wxTreeItemData {
  explicit BookmarkData(IPObj* o) : item(o) {}
  IPObj* item;
};

}  // namespace

// ---- bookmarks ----

CCorvanSplitterWnd::CCorvanSplitterWnd(wxWindow* parent, CCorvanTaviDoc* doc) : TaviPane(parent, doc) {
  tree_ = new wxTreeCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                         wxTR_HAS_BUTTONS | wxTR_HIDE_ROOT | wxTR_LINES_AT_ROOT | wxTR_SINGLE);
  tree_->Bind(wxEVT_TREE_ITEM_ACTIVATED, &CCorvanSplitterWnd::OnActivated, this);
  fill(this, tree_);
}

void CCorvanSplitterWnd::Empty() { tree_->DeleteAllItems(); }

void CCorvanSplitterWnd::RefreshBookmarks() {
  tree_->DeleteAllItems();
  wxTreeItemId root = tree_->AddRoot("");
  IPDoc* doc = doc_ ? doc_->GetPDDoc() : nullptr;
  IPObj* outlines = doc ? ipDocGetOutlines(doc) : nullptr;
  std::set<const void*> seen;
  std::function<void(IPObj*, wxTreeItemId, int)> add = [&](IPObj* parent, wxTreeItemId node, int depth) {
    if (depth > IP_BOOKMARK_MAX_DEPTH) return;
    for (IPObj* item = ipBookmarkGetFirst(parent); item && item->type == IP_DICT;
         item = ipBookmarkGetNext(item)) {
      if (!seen.insert(item->u.dict).second) break;  // a cycle in the chain
      char title[IP_BOOKMARK_TITLE_MAX + 1] = "";
      ipBookmarkGetTitle(item, title);
      wxTreeItemId child = tree_->AppendItem(node, wxString::FromUTF8(title), -1, -1, new BookmarkData(item));
      if (ipBookmarkHasChildren(item)) add(item, child, depth + 1);
    }
  };
  if (outlines && outlines->type != IP_NULL) add(outlines, root, 0);
  kvoClearError();
  uiEventLog("pane bookmarks items=%u", static_cast<unsigned>(tree_->GetCount()));
}

bool CCorvanSplitterWnd::ActivateItem(const wxString& label) {
  std::function<wxTreeItemId(wxTreeItemId)> find = [&](wxTreeItemId node) -> wxTreeItemId {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree_->GetFirstChild(node, cookie); c.IsOk(); c = tree_->GetNextChild(node, cookie)) {
      if (tree_->GetItemText(c) == label) return c;
      wxTreeItemId below = find(c);
      if (below.IsOk()) return below;
    }
    return wxTreeItemId();
  };
  wxTreeItemId item = tree_->GetRootItem().IsOk() ? find(tree_->GetRootItem()) : wxTreeItemId();
  if (!item.IsOk()) return false;
  tree_->SelectItem(item);
  wxTreeEvent event(wxEVT_TREE_ITEM_ACTIVATED, tree_, item);
  OnActivated(event);
  return true;
}

void CCorvanSplitterWnd::OnActivated(wxTreeEvent& event) {
  auto* data = static_cast<BookmarkData*>(tree_->GetItemData(event.GetItem()));
  IPDoc* doc = doc_ ? doc_->GetPDDoc() : nullptr;
  if (!data || !doc || !data->item || data->item->type != IP_DICT) return;
  ViewDest dest{};
  if (viewDestFromDict(doc, data->item->u.dict, &dest) == 0) doc_->DoLinkAction(&dest, nullptr, true);
  else kvoClearError();
}

// ---- layers ----

CClassViewBar::CClassViewBar(wxWindow* parent, CCorvanTaviDoc* doc) : TaviPane(parent, doc) {
  list_ = new wxCheckListBox(this, wxID_ANY);
  list_->Bind(wxEVT_CHECKLISTBOX, [this](wxCommandEvent& e) {
    int n = e.GetInt();
    SetLayerVisible(n, list_->IsChecked(static_cast<unsigned>(n)));
  });
  fill(this, list_);
}

void CClassViewBar::Empty() {
  list_->Clear();
  groups_.clear();
}

void CClassViewBar::Load() {
  Empty();
  IPDoc* doc = doc_ ? doc_->GetPDDoc() : nullptr;
  IPArray* order = doc ? ipDocGetOCOrder(doc) : nullptr;
  if (!order) {
    kvoClearError();
    return;
  }
  std::set<const void*> seen;
  std::function<void(IPArray*, int)> add = [&](IPArray* array, int depth) {
    if (!array || depth > IP_OC_ORDER_MAX_DEPTH || !seen.insert(array).second) return;
    for (int32_t i = 0; i < ipArrayGetCount(array); i++) {
      IPObj* item = ipArrayGet(array, i);
      if (!item) {
        kvoClearError();
        continue;
      }
      if (item->type == IP_DICT && seen.insert(item->u.dict).second) {
        wxString name = wxString(' ', static_cast<size_t>(depth) * 3) + fromUtf16(ipLayerGetName(item->u.dict));
        unsigned row = static_cast<unsigned>(list_->Append(name));
        list_->Check(row, ipOCIsVisible(item->u.dict) != 0);
        groups_.push_back(item->u.dict);
      } else if (item->type == IP_ARRAY) {
        add(item->u.array, depth + 1);
      }
    }
  };
  add(order, 0);
  kvoClearError();
  uiEventLog("pane layers items=%u", static_cast<unsigned>(groups_.size()));
}

IPDict* CClassViewBar::GetSelectedLayer() const {
  int n = list_->GetSelection();
  return n >= 0 && static_cast<size_t>(n) < groups_.size() ? groups_[static_cast<size_t>(n)] : nullptr;
}

bool CClassViewBar::SetLayerVisible(int n, bool visible) {
  if (n < 0 || static_cast<size_t>(n) >= groups_.size()) return false;
  ipOCSetState(groups_[static_cast<size_t>(n)], visible ? 1 : 0);
  list_->Check(static_cast<unsigned>(n), visible);
  uiEventLog("layer %d %s", n, visible ? "on" : "off");
  if (CMainFrame* frame = GetMainFrame()) frame->Repaint();
  return true;
}

// ---- thumbnails ----

ThumbnailPane::ThumbnailPane(wxWindow* parent, CCorvanTaviDoc* doc) : TaviPane(parent, doc) {
  list_ = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_EXTENDED);
  list_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& e) {
    CMainFrame* frame = GetMainFrame();
    if (frame && e.GetInt() >= 0 && doc_ && doc_->GetPDDoc()) frame->GetTaviView()->GoToPage(e.GetInt() + 1, true);
  });
  fill(this, list_);
}

void ThumbnailPane::Empty() { list_->Clear(); }

void ThumbnailPane::Load() {
  list_->Clear();
  int count = doc_ && doc_->GetPDDoc() ? doc_->GetPageCount() : 0;
  wxArrayString pages;
  for (int i = 1; i <= count; i++) pages.Add(wxString::Format("%d", i));
  if (!pages.IsEmpty()) list_->Append(pages);
  uiEventLog("pane thumbnails items=%d", count);
}

bool ThumbnailPane::GetSelection(int* first, int* last) const {
  wxArrayInt rows;
  list_->GetSelections(rows);
  *first = *last = -1;
  if (rows.IsEmpty()) return false;
  *first = *last = rows[0];
  for (int r : rows) {
    *first = std::min(*first, r);
    *last = std::max(*last, r);
  }
  return true;
}

// ---- portfolio ----

CollectionPane::CollectionPane(wxWindow* parent, CCorvanTaviDoc* doc) : TaviPane(parent, doc) {
  list_ = new wxListBox(this, wxID_ANY);
  list_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& e) {
    if (!filling_) ChooseMember(e.GetInt());
  });
  fill(this, list_);
}

void CollectionPane::Empty() {
  filling_ = true;
  list_->Clear();
  filling_ = false;
}

void CollectionPane::Load() {
  filling_ = true;
  list_->Clear();
  IPDoc* shown = doc_ ? doc_->GetPDDoc() : nullptr;
  IPDoc* portfolio = shown && ipDocGetCollectionParent(shown) ? ipDocGetCollectionParent(shown) : shown;
  int32_t count = 0;
  IPCollectionEntry* entries = portfolio ? ipDocGetCollectionEntries(portfolio, &count) : nullptr;
  for (int32_t i = 0; entries && i < count; i++) list_->Append(wxString::FromUTF8(entries[i].name));
  int32_t current = shown ? ipDocGetCollectionIndex(shown) : -1;
  if (current >= 0 && current < count) list_->SetSelection(current);
  kvoClearError();
  filling_ = false;
  uiEventLog("pane portfolio items=%d current=%d", static_cast<int>(count), static_cast<int>(current));
}

void CollectionPane::ChooseMember(int n) {
  if (!doc_ || n < 0) return;
  // The switch reloads the panes, this one among them: it runs once the list's event is over.
  CallAfter([this, n] {
    uiEventLog("portfolio-choose %d", n);
    doc_->OpenCollectionItem(n);
  });
}
