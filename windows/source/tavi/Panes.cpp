// The docking panes (see Panes.h). Outlines and Order arrays come from the file: the walks keep
// what they have met and stop at a fixed depth, so a cyclic or absurdly deep structure ends.
#include "windows/source/tavi/Panes.h"

#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/strconv.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "global/kvoError.h"
#include "ipd/ipannot.h"
#include "ipd/ippage.h"
#include "ipd/ipbookmarks.h"
#include "ipd/ipdigsig.h"
#include "ipd/ipdigsigtrust.h"
#include "ipd/ipdoccollection.h"
#include "ipd/ipfarray.h"
#include "ipd/viewDest.h"
#include "platform/ui/ui.h"
#include "runway2/kvoComparePDFs.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/PaneLists.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/SignatureTrustWin.h"
#include "windows/source/tavi/StyledBases.h"
#include "windows/source/tavi/TreeNodeTextDlg.h"
#include "windows/source/tavi/XHtmlTreeWnd.h"
#include "windows/source/utils/strTable.h"

namespace {

// Takes the engine's new 16-bit text (freed here).
wxString fromUtf16(char16_t* text) {
  if (!text) return wxString();
  size_t n = std::char_traits<char16_t>::length(text);
  // The converter takes its length in bytes, hence twice the number of 16-bit units. The wxString
  // holds its own converted text, so the source can be freed right after.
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

// The first item with that text below the root, depth first (invalid when none has it).
wxTreeItemId findTreeItem(wxTreeCtrl* tree, const wxString& text) {
  // A std::function is used because the lambda has to call itself. Each child is tested before its
  // own subtree, and the first hit ends the whole search.
  std::function<wxTreeItemId(wxTreeItemId)> find = [&](wxTreeItemId node) -> wxTreeItemId {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree->GetFirstChild(node, cookie); c.IsOk(); c = tree->GetNextChild(node, cookie)) {
      if (tree->GetItemText(c) == text) return c;
      wxTreeItemId below = find(c);
      if (below.IsOk()) return below;
    }
    return wxTreeItemId();
  };
  return tree->GetRootItem().IsOk() ? find(tree->GetRootItem()) : wxTreeItemId();
}

}  // namespace

// ---- lists in a tree ----

namespace {

// Shows the annotation's page (the hand tool chosen) with its rectangle in view at the zoom shown
// (at least 1.0 when asked); false when no page holds it.
bool goToAnnotation(CCorvanTaviDoc* tdoc, IPDict* annot, float minZoom) {
  // The checks and the page lookup come before anything visible changes, so a false result leaves
  // the mouse mode, page and zoom as they were.
  CMainFrame* frame = GetMainFrame();
  IPDoc* doc = tdoc ? tdoc->GetPDDoc() : nullptr;
  if (!frame || !doc || !annot) return false;
  int32_t page = ipDocFindAnnotPage(doc, annot);
  if (page < 0) return false;
  KVORect rect{};
  ipAnnotGetRect(annot, &rect);
  frame->SelectMouseMode(CCorvanTaviView::kModeHand);
  CCorvanTaviView* view = frame->GetTaviView();
  // The page is changed only when it differs, which avoids a needless jump when the annotation is
  // on the page already current.
  if (view->GetCurrentPage() != page) view->GoToPageIndex(page, true);
  float zoom = 1;
  int kind = 0;
  view->GetZoom(&zoom, &kind);
  // With a minimum of 1.0, a view at 0.5 is raised to 1.0 and one at 1.5 stays. A minimum of 0
  // switches this off. The local zoom is updated as well, since the scroll below is given it.
  if (minZoom > 0 && zoom < minZoom) {
    view->SetZoom(minZoom, 3, nullptr, true);
    zoom = minZoom;
  }
  // A rectangle larger than the window zooms out; a smaller one keeps the zoom.
  view->ScrollToUserRect(page, rect, zoom);
  uiEventLog("annot-goto page=%d", static_cast<int>(page + 1));
  return true;
}

}  // namespace

namespace {

// Tree items keep the index of their list item.
struct ListData : wxTreeItemData {
  explicit ListData(size_t i) : index(i) {}
  // Position in the pane's items_, valid until the next Clear. The tree owns and deletes this
  // object along with its row, whereas the list item itself belongs to the pane.
  size_t index;
};

}  // namespace

// Turns a selection in the tree into a call of the subclass's OnChosen. Program-made selections
// are told apart from the user's by filling_, which must be set around any change that should not
// navigate.
ListTreePane::ListTreePane(wxWindow* parent, CCorvanTaviDoc* doc) : TaviPane(parent, doc) {
  tree_ = new wxTreeCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                         wxTR_HAS_BUTTONS | wxTR_HIDE_ROOT | wxTR_LINES_AT_ROOT | wxTR_SINGLE);
  tree_->Bind(wxEVT_TREE_SEL_CHANGED, [this](wxTreeEvent& e) {
    if (filling_) return;
    if (const PaneListItem* item = ItemOf(e.GetItem())) {
      // The choice may refill panes: it runs once the tree's event is over.
      PaneListItem copy = *item;
      // The lambda carries its own copy because items_ may have been cleared or rebuilt by the
      // time it runs, which would leave a pointer dangling.
      CallAfter([this, copy] { OnChosen(copy); });
    }
    e.Skip();  // a splitter above may want it too
  });
  fill(this, tree_);
}

ListTreePane::~ListTreePane() = default;

void ListTreePane::Clear() {
  // Deleting rows can raise selection events; with the flag set the handler ignores them instead
  // of choosing rows that are on their way out.
  filling_ = true;
  tree_->DeleteAllItems();
  // Show hands its image list over with AssignImageList, so detaching it here also frees the
  // previous fill's markers.
  tree_->SetImageList(nullptr);
  items_.clear();
  filling_ = false;
}

// Rebuilds the tree from nothing. Rows are added depth first while items_ grows in step, so the
// first root has index 0, its first child 1 and that child's first child 2.
void ListTreePane::Show(const std::vector<PaneListItem>& roots, bool markers) {
  Clear();
  filling_ = true;
  // Marker squares: one image per colour met.
  auto* images = markers ? new wxImageList(10, 10, true) : nullptr;
  std::map<uint32_t, int> imageOf;
  auto imageFor = [&](const PaneListItem& item) -> int {
    // Group rows have no annotation and get -1, meaning no image; without markers there is no
    // image list and the same applies to each row.
    if (!images || !item.annot) return -1;
    auto found = imageOf.find(item.colour);
    if (found != imageOf.end()) return found->second;
    wxBitmap square(10, 10);
    {
      // The inner block ends the memory DC before the bitmap goes into the image list, because a
      // bitmap still selected into a DC must not be used elsewhere.
      wxMemoryDC dc(square);
      dc.SetBackground(*wxWHITE_BRUSH);
      dc.Clear();
      dc.SetPen(*wxBLACK_PEN);
      dc.SetBrush(wxBrush(wxColour((item.colour >> 16) & 0xFF, (item.colour >> 8) & 0xFF, item.colour & 0xFF)));
      dc.DrawRectangle(1, 1, 8, 8);
    }
    int n = images->Add(square);
    imageOf[item.colour] = n;
    return n;
  };
  if (images) tree_->AssignImageList(images);
  wxTreeItemId root = tree_->AddRoot("");
  std::function<void(const PaneListItem&, wxTreeItemId)> add = [&](const PaneListItem& item, wxTreeItemId parent) {
    // The stored item drops its children, since the tree already holds the nesting and each child
    // gets an entry of its own. The children are still walked from the original item below.
    PaneListItem own = item;
    own.children.clear();
    items_.push_back(std::make_unique<PaneListItem>(std::move(own)));
    int image = imageFor(item);
    // The index is read after the push, so it names the entry just added.
    wxTreeItemId id = tree_->AppendItem(parent, wxString::FromUTF8(item.text), image, image, new ListData(items_.size() - 1));
    for (const PaneListItem& c : item.children) add(c, id);
  };
  for (const PaneListItem& r : roots) add(r, root);
  tree_->ExpandAll();
  filling_ = false;
}

// Gives null for an invalid id, for the hidden root, which has no data, and for an index beyond
// the current items, so callers need just one test. The result lasts until the next Clear.
const PaneListItem* ListTreePane::ItemOf(const wxTreeItemId& id) const {
  auto* data = id.IsOk() ? static_cast<ListData*>(tree_->GetItemData(id)) : nullptr;
  return data && data->index < items_.size() ? items_[data->index].get() : nullptr;
}

void ListTreePane::LogFirstLeaf(const char* pane) {
  // Deferred so that the tree can settle its layout before rows are measured. The pane name is
  // captured as a bare pointer and has to live that long; a string literal does.
  CallAfter([this, pane] {
    std::function<wxTreeItemId(wxTreeItemId)> first = [&](wxTreeItemId node) -> wxTreeItemId {
      wxTreeItemIdValue cookie;
      for (wxTreeItemId c = tree_->GetFirstChild(node, cookie); c.IsOk(); c = tree_->GetNextChild(node, cookie)) {
        // Having no children is not enough: the row must also carry an annotation, a page or a
        // difference, which leaves out an empty root.
        if (!tree_->HasChildren(c) && ItemOf(c) && (ItemOf(c)->annot || ItemOf(c)->page > 0 || ItemOf(c)->difference))
          return c;
        wxTreeItemId below = first(c);
        if (below.IsOk()) return below;
      }
      return wxTreeItemId();
    };
    wxTreeItemId leaf = tree_->GetRootItem().IsOk() ? first(tree_->GetRootItem()) : wxTreeItemId();
    wxRect rect;
    // No rectangle is available for a row scrolled out of sight, and then nothing is logged.
    if (!leaf.IsOk() || !tree_->GetBoundingRect(leaf, rect, true)) return;
    wxPoint centre = tree_->ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));
    uiEventLog("pane %s first-leaf=%d,%d", pane, centre.x, centre.y);
  });
}

// Leaves filling_ unset on purpose of the event: the selection runs through OnChosen just as a
// click would. When several rows share the text, the first in tree order wins.
bool ListTreePane::ChooseItem(const wxString& text) {
  wxTreeItemId item = findTreeItem(tree_, text);
  if (!item.IsOk()) return false;
  tree_->SelectItem(item);
  return true;
}

// ---- comments ----

CAnnotView::CAnnotView(wxWindow* parent, CCorvanTaviDoc* doc) : ListTreePane(parent, doc) {
  // Enter or a double click on a comment opens its text; Delete and Backspace delete it.
  tree_->Bind(wxEVT_TREE_ITEM_ACTIVATED, [this](wxTreeEvent& e) {
    const PaneListItem* item = ItemOf(e.GetItem());
    CMainFrame* frame = GetMainFrame();
    if (!item || !item->annot || !frame) return;
    // The annotation pointer is taken out now because the list item behind it may be gone once the
    // deferred call runs.
    IPDict* annot = item->annot;
    CallAfter([frame, annot] { CAnnotView::OpenContentsDialog(frame->GetTaviView(), annot); });
  });
  tree_->Bind(wxEVT_TREE_KEY_DOWN, [this](wxTreeEvent& e) {
    int key = e.GetKeyCode();
    // Without a selected row the key is passed on. The deletion is deferred because it rebuilds
    // the tree, which must not happen inside the tree's own key event.
    if ((key == WXK_DELETE || key == WXK_BACK || key == WXK_NUMPAD_DELETE) && tree_->GetSelection().IsOk()) {
      CallAfter([this] { DeleteSelected(); });
      return;
    }
    e.Skip();
  });
}

void CAnnotView::LogRows(const std::vector<PaneListItem>& roots) {
  // The rows under "Pages", page by page in the order of each page's Annots.
  if (roots.empty()) return;
  for (const PaneListItem& pageItem : roots[0].children) {
    size_t space = pageItem.text.rfind(' ');
    // Reads the number after the last space, so "Page 12" gives 12; a text without a space gives
    // 0.
    int number = space == std::string::npos ? 0 : std::atoi(pageItem.text.c_str() + space + 1);
    for (const PaneListItem& leaf : pageItem.children)
      if (leaf.annot) uiEventLog("comments row %d %s", number, leaf.key.c_str());
  }
  CallAfter([this] {
    // Where the rows under "Pages" are on the screen (the window tests click them).
    wxTreeItemIdValue c1, c2, c3;
    wxTreeItemId root = tree_->GetRootItem();
    if (!root.IsOk()) return;
    wxTreeItemId pages = tree_->GetFirstChild(root, c1);
    if (!pages.IsOk()) return;
    for (wxTreeItemId p = tree_->GetFirstChild(pages, c2); p.IsOk(); p = tree_->GetNextChild(pages, c2))
      for (wxTreeItemId leaf = tree_->GetFirstChild(p, c3); leaf.IsOk(); leaf = tree_->GetNextChild(p, c3)) {
        const PaneListItem* item = ItemOf(leaf);
        wxRect rect;
        // Rows out of view have no rectangle and are passed over, so this log can hold fewer rows
        // than the one above.
        if (!item || !tree_->GetBoundingRect(leaf, rect, true)) continue;
        wxPoint centre = tree_->ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));
        uiEventLog("comments leaf %s at=%d,%d", item->key.c_str(), centre.x, centre.y);
      }
  });
}

void CAnnotView::OpenContentsDialog(CCorvanTaviView* view, IPDict* annot) {
  if (!view || !annot) return;
  char16_t* contents = ipAnnotGetContents(annot);
  wxString text = contents ? taviFromUtf16(contents) : wxString();
  // The engine's text is the caller's to free, and the wxString made from it no longer needs it;
  // freeing null does nothing.
  free(contents);
  // The pair must be replaced before the single carriage return, or each CR LF would turn into two
  // line breaks. "a", CR LF, "b" is edited as "a", LF, "b" and goes back with a lone CR.
  text.Replace("\r\n", "\n");
  text.Replace("\r", "\n");
  const char* subtype = ipAnnotGetSubtype(annot);
  kvoClearError();
  CDLG_TreeNodeText dialog(view, text, wxString::FromUTF8(subtype ? subtype : ""));
  int result = dialog.ShowModal();
  CMainFrame* frame = GetMainFrame();
  CAnnotView* pane = frame ? frame->GetAnnotationsPane() : nullptr;
  if (result == wxID_OK) {
    std::u16string typed = taviToUtf16(dialog.GetText());
    for (char16_t& ch : typed)
      if (ch == u'\n') ch = u'\r';
    // A filled pane takes the edit itself so that its rows follow the new text; with no list to
    // keep in step, the view is told directly.
    if (pane && pane->IsFilled()) pane->SetContents(annot, typed);
    else view->SetNoteText(typed, annot, false);
  } else if (result == CDLG_TreeNodeText::kProperties) {
    if (pane) pane->ShowProperties(view->GetDocument() ? view->GetDocument()->GetPDDoc() : nullptr, annot);
    else view->EditSelectedNoteColour(annot);
  }
}

// Moves the tree's selection to follow the page without navigating back to it. The search runs in
// tree order, so the row under the pages root is the one selected; an annotation that is not
// listed leaves the selection alone.
void CAnnotView::SelectAnnotation(IPDict* annot) {
  if (!annot) {
    filling_ = true;
    tree_->UnselectAll();
    filling_ = false;
    return;
  }
  std::function<wxTreeItemId(wxTreeItemId)> find = [&](wxTreeItemId node) -> wxTreeItemId {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree_->GetFirstChild(node, cookie); c.IsOk(); c = tree_->GetNextChild(node, cookie)) {
      const PaneListItem* item = ItemOf(c);
      if (item && item->annot == annot) return c;
      wxTreeItemId below = find(c);
      if (below.IsOk()) return below;
    }
    return wxTreeItemId();
  };
  wxTreeItemId root = tree_->GetRootItem();
  wxTreeItemId found = root.IsOk() ? find(root) : wxTreeItemId();
  if (!found.IsOk()) return;
  filling_ = true;  // the page's own selection: no going there again
  tree_->SelectItem(found);
  filling_ = false;
}

// Selects and shows the annotation first, then writes the text with navigation off, so that a
// GoToAnnotation arriving during the change does nothing. The final refresh rebuilds the tree, so
// row ids held from before are void afterwards.
void CAnnotView::SetContents(IPDict* annot, const std::u16string& text) {
  SelectAnnotation(annot);
  GoToAnnotation(annot);
  CMainFrame* frame = GetMainFrame();
  navigate_ = false;
  if (frame) frame->GetTaviView()->SetNoteText(text, annot, false);
  navigate_ = true;
  RefreshAnnotation(annot, doc_ ? doc_->GetPDDoc() : nullptr);
}

void CAnnotView::ShowProperties(IPDoc* doc, IPDict* annot) {
  SelectAnnotation(annot);
  GoToAnnotation(annot);
  if (CMainFrame* frame = GetMainFrame()) frame->GetTaviView()->EditSelectedNoteColour(annot);
  // Runs whether or not the colour was changed, since the result of the edit is not looked at.
  RefreshAnnotation(annot, doc);
}

// An annotation usually has three rows, one under each root. They are collected first and deleted
// afterwards, because deleting during the walk would upset the child iteration. Group rows left
// empty stay, and items_ is untouched, so the indices kept by the other rows still hold.
void CAnnotView::RemoveNodes(IPDict* annot) {
  if (!annot) return;
  std::vector<wxTreeItemId> found;
  std::function<void(wxTreeItemId)> walk = [&](wxTreeItemId node) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree_->GetFirstChild(node, cookie); c.IsOk(); c = tree_->GetNextChild(node, cookie)) {
      const PaneListItem* item = ItemOf(c);
      // At most 199 rows are collected; further matches stay in the tree.
      if (item && item->annot == annot && found.size() < 199) found.push_back(c);
      walk(c);
    }
  };
  wxTreeItemId root = tree_->GetRootItem();
  if (root.IsOk()) walk(root);
  filling_ = true;
  for (const wxTreeItemId& id : found) tree_->Delete(id);
  filling_ = false;
}

// The caller owns the returned text and frees it, as OpenContentsDialog does. Group rows give
// null.
char16_t* CAnnotView::GetContents(const wxTreeItemId& item) const {
  const PaneListItem* data = ItemOf(item);
  return data && data->annot ? ipAnnotGetContents(data->annot) : nullptr;
}

IPDict* CAnnotView::AnnotOf(const wxTreeItemId& item) const {
  const PaneListItem* data = ItemOf(item);
  return data ? data->annot : nullptr;
}

// Steps through the tree in display order without recursion: first child, else next sibling, else
// the next sibling of the nearest ancestor that has one. Reaching the root on the way up ends the
// walk with an invalid id.
wxTreeItemId CAnnotView::GetNextNode(const wxTreeItemId& item) const {
  if (!item.IsOk()) return wxTreeItemId();
  wxTreeItemIdValue cookie;
  wxTreeItemId child = tree_->GetFirstChild(item, cookie);
  if (child.IsOk()) return child;
  for (wxTreeItemId at = item; at.IsOk() && at != tree_->GetRootItem(); at = tree_->GetItemParent(at)) {
    wxTreeItemId next = tree_->GetNextSibling(at);
    if (next.IsOk()) return next;
  }
  return wxTreeItemId();
}

wxTreeItemId CAnnotView::FindNode(IPDict* annot) const {
  if (!annot || !tree_->GetRootItem().IsOk()) return wxTreeItemId();
  wxTreeItemId sel = tree_->GetSelection();
  wxTreeItemId from = sel.IsOk() && sel != tree_->GetRootItem() ? tree_->GetItemParent(sel) : wxTreeItemId();
  // The first pass starts at the selected row's parent, so a match near the selection is preferred
  // to the same annotation's row under an earlier root. The second pass covers the whole tree,
  // including the rows before that starting point.
  for (wxTreeItemId start : {from, tree_->GetRootItem()}) {
    for (wxTreeItemId at = start.IsOk() ? GetNextNode(start) : wxTreeItemId(); at.IsOk(); at = GetNextNode(at)) {
      const PaneListItem* data = ItemOf(at);
      if (data && data->annot == annot) return at;
    }
  }
  return wxTreeItemId();
}

void CAnnotView::ReplaceContents(IPDoc* doc, const wxTreeItemId& item, const std::u16string& text) {
  const PaneListItem* data = ItemOf(item);
  CMainFrame* frame = GetMainFrame();
  if (!data || !data->annot || !doc || !frame) return;
  // Kept separately because a refill during the edit destroys the list item that data points to.
  IPDict* annot = data->annot;
  // Keeps GoToAnnotation from moving the view while the text is replaced; it is switched back on
  // at the end, after whichever of the three routes below was taken.
  navigate_ = false;
  int32_t page = ipDocFindAnnotPage(doc, annot);
  CCorvanTaviView* view = frame->GetTaviView();
  std::vector<int> shown = view->RectVisiblePages();
  filling_ = true;
  tree_->SelectItem(item);
  filling_ = false;
  // The route depends on how far the page is in use: a visible page is edited through the view, a
  // loaded but hidden one through its page record, and otherwise the dictionary is written
  // directly and the list rebuilt here.
  if (page >= 0 && std::find(shown.begin(), shown.end(), page) != shown.end()) {
    view->SetNoteText(text, annot, false);
  } else if (IPPage* loaded = page >= 0 ? ipDocGetLoadedPage(doc, page) : nullptr) {
    if (AnnotItem* record = ipPageFindAnnotItem(loaded, annot)) {
      std::u16string copy = text;
      // Room for the terminator is included: a text of 3 units takes 4 times 2, or 8 bytes. When
      // the allocation fails the text is left unchanged.
      auto* owned = static_cast<char16_t*>(malloc((copy.size() + 1) * sizeof(char16_t)));
      if (owned) {
        memcpy(owned, copy.c_str(), (copy.size() + 1) * sizeof(char16_t));
        if (ipAnnotItemSetContents(loaded, record, owned)) kvoClearError();
      }
    }
  } else {
    kvoClearError();
    if (ipAnnotSetString(doc, annot, nullptr, text.c_str(), "Contents")) kvoClearError();
    RefreshAnnotation(annot, doc);
  }
  navigate_ = true;
}

// True for group rows as well, since any selected row other than the hidden root counts.
// DeleteSelected accepts the same range.
bool CAnnotView::HasSelectedComment() const {
  wxTreeItemId sel = tree_->GetSelection();
  return sel.IsOk() && sel != tree_->GetRootItem();
}

void CAnnotView::DeleteSelected() {
  CMainFrame* frame = GetMainFrame();
  wxTreeItemId sel = tree_->GetSelection();
  if (!frame || !sel.IsOk() || !doc_ || !doc_->GetPDDoc()) return;
  // Deleting is allowed in work mode 2 alone; in other modes the user gets a message and nothing
  // is touched.
  if (frame->GetWorkMode() != 2) {
    uiMessageBox(this, getCorvanString(602), getCorvanString(2002), UI_MB_OK | UI_MB_ICONERROR);
    return;
  }
  // A row with children stands for several comments, so it asks first; a single comment is deleted
  // without a question.
  if (tree_->HasChildren(sel) &&
      uiMessageBox(this, getCorvanString(90), getCorvanString(2002), UI_MB_OKCANCEL | UI_MB_ICONQUESTION) != UI_IDOK)
    return;
  // Every comment below the item, each once, in tree order.
  std::vector<IPDict*> annots;
  // Starts with the selected row itself, so the same code serves a leaf and a group. The pointers
  // are gathered before the deletion, which may change the tree.
  std::function<void(wxTreeItemId)> collect = [&](wxTreeItemId node) {
    const PaneListItem* item = ItemOf(node);
    if (item && item->annot && std::find(annots.begin(), annots.end(), item->annot) == annots.end())
      annots.push_back(item->annot);
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree_->GetFirstChild(node, cookie); c.IsOk(); c = tree_->GetNextChild(node, cookie)) collect(c);
  };
  collect(sel);
  if (annots.empty()) return;
  uiEventLog("comments delete n=%zu", annots.size());
  frame->GetTaviView()->DeleteAnnotations(annots);
  // The groups left without comments go with the rest: the list is made again.
  Refill(key_, doc_->GetPDDoc());
}

void CAnnotView::Load() { Refill(key_, doc_ ? doc_->GetPDDoc() : nullptr); }

void CAnnotView::Clear() {
  ListTreePane::Clear();
  // Without this reset the next Fill would return at once and leave the pane empty.
  filled_ = false;
}

// Clears even when Fill then declines, so a hidden pane ends up empty and unfilled and is built by
// a later Load once it is visible.
void CAnnotView::Refill(int key, IPDoc* doc) {
  Clear();
  Fill(doc, false);
  key_ = key;
}

// Unlike Refill this leaves key_ alone, and a value of exactly 1 builds the list even while the
// pane is hidden.
void CAnnotView::Refresh(IPDoc* doc, int forced) {
  Clear();
  Fill(doc, forced == 1);
}

void CAnnotView::Fill(IPDoc* doc, bool forced) {
  // A filled list is not built twice, so whoever wants fresh rows has to call Clear first, as
  // Refill and Refresh do.
  if (filled_ || !doc) return;
  CMainFrame* frame = GetMainFrame();
  if (!forced && !(frame && frame->IsPaneVisible(CMainFrame::kPaneComments))) return;
  std::vector<PaneListItem> roots = buildCommentList(doc);
  Show(roots, true);
  filled_ = true;
  // Counts under the pages root only; adding up the roots would count each comment three times.
  uiEventLog("pane comments items=%d", roots.empty() ? 0 : roots[0].CountLeaves());
  LogRows(roots);
  LogFirstLeaf("comments");
}

void CAnnotView::RefreshAnnotation(IPDict* annot, IPDoc* doc) {
  // Its items take their text and marker again: the list is made again (that reads only the
  // pages' dictionaries), which also catches an annotation the list did not have.
  (void)annot;
  if (doc) Refill(key_, doc);
}

// Returns false without moving anything while navigate_ is off. The minimum of 0 keeps the zoom
// the user has.
bool CAnnotView::GoToAnnotation(IPDict* annot) { return navigate_ && goToAnnotation(doc_, annot, 0); }

void CAnnotView::OnChosen(const PaneListItem& item) {
  // Group rows carry no annotation, so choosing one only selects it.
  if (item.annot) GoToAnnotation(item.annot);
}

// ---- differences ----

CDifferenceView::CDifferenceView(wxWindow* parent, CCorvanTaviDoc* doc) : ListTreePane(parent, doc) {}

void CDifferenceView::Clear() {
  ListTreePane::Clear();
  filled_ = false;
}

void CDifferenceView::Fill(const float* values, int count) {
  Clear();
  std::vector<PaneListItem> roots = buildAppearanceDiffList(values, count);
  Show(roots, false);
  filled_ = true;
  uiEventLog("pane differences items=%d", roots.empty() ? 0 : roots[0].CountLeaves());
}

// The rows keep pointers to the caller's records, and OnChosen reads them later, so the array must
// stay alive until the pane is cleared or filled again.
void CDifferenceView::FillText(const KVODifference* records, int count) {
  Clear();
  std::vector<PaneListItem> roots = buildTextDiffList(records, count);
  Show(roots, false);
  filled_ = true;
  uiEventLog("pane differences items=%d", roots.empty() ? 0 : roots[0].CountLeaves());
}

void CDifferenceView::OnChosen(const PaneListItem& item) {
  CMainFrame* frame = GetMainFrame();
  if (!frame || !doc_ || !doc_->GetPDDoc()) return;
  CCorvanTaviView* view = frame->GetTaviView();
  if (item.page > 0) {
    // Appearance items count pages from 1 and the view from 0, so item page 3 goes to index 2. The
    // page of a text record below is already zero-based and is used as it is.
    if (view->GetCurrentPage() != item.page - 1) view->GoToPageIndex(item.page - 1, true);
    uiEventLog("diff-goto page=%d", item.page);
  } else if (item.difference) {
    int page = item.difference->page;
    if (view->GetCurrentPage() != page) view->GoToPageIndex(page, true);
    float zoom = 1;
    int kind = 0;
    view->GetZoom(&zoom, &kind);
    // Passes the current zoom so that the scroll brings the changed text into view without
    // choosing a new scale.
    view->ScrollToUserRect(page, item.difference->rect, zoom);
    uiEventLog("diff-goto page=%d", page + 1);
  }
}

// ---- signatures ----

namespace {
// The tree's images, in this order.
enum SignatureImage { kStatusDot, kSignatureValid, kSignatureUntrusted, kSignatureChanged, kCertificate };
// The names must stay in the order of the enum above, because its values are used as positions in
// the image list filled from this array.
constexpr const char* kSignatureIcons[] = {"status-dot", "signature-valid", "signature-untrusted", "signature-changed",
                                           "certificate"};
constexpr int kSignatureIconSize = 16;
}  // namespace

CSignatureView::CSignatureView(wxWindow* parent, CCorvanTaviDoc* doc) : TaviPane(parent, doc) {
  // The tree above, the chosen signature's details below.
  splitter_ = new CPaneSplitter(this);
  tree_ = new CXHtmlTreeWnd(splitter_, 2);
  tree_->Setup(false);
  tree_->readOnly = true;
  int size = FromDIP(kSignatureIconSize);
  images_ = std::make_unique<wxImageList>(size, size, true, 5);
  for (const char* name : kSignatureIcons) {
    wxBitmap icon = taviOwnIcon(name, size);
    if (!icon.IsOk()) {
      // A missing icon file leaves a blank of the same size, so the other images keep their places.
      icon = wxBitmap(size, size, 32);
      icon.UseAlpha();
      wxMemoryDC dc(icon);
      dc.SetBackground(*wxTRANSPARENT_BRUSH);
      dc.Clear();
    }
    images_->Add(icon);
  }
  // The list stays owned by images_, so the tree merely borrows it; the destructor detaches it for
  // that reason.
  tree_->SetImageList(images_.get());
  splitter_->CreateTopPane(tree_, 0, 200, 220, nullptr);
  form_ = splitter_->CreateBottomPane(200, 180);
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) { tree_->SetFocus(); });
  fill(this, splitter_);
  Layout();
}

CSignatureView::~CSignatureView() {
  // The tree goes before the image list it draws from.
  if (tree_) tree_->SetImageList(nullptr);
}

void CSignatureView::OnTreeSelChange(XHtmlTreeItem* item) {
  auto* record = item ? static_cast<SignatureTreeItem*>(tree_->GetItemData(item)) : nullptr;
  // Rows being deleted still raise selection changes, and clearing_ keeps those from reaching
  // records that are about to go.
  if (clearing_ || !form_ || !record) return;
  IPDoc* doc = doc_ ? doc_->GetPDDoc() : nullptr;
  if (!doc) {
    form_->ShowSignature(nullptr);
    return;
  }
  ipDocDigitalSigs sigs(doc);
  int status = 2;
  if (sigs.getStatus(&status, wxGetApp().GetSignatureTrust()) != 0) kvoClearError();
  // The row stores an index, not a pointer, because the signatures are read again for each
  // selection. The check covers a document that now has fewer of them than when the tree was
  // built.
  ipDocDigitalSig* chosen = record->signature < sigs.getCount() ? sigs.getNth(record->signature) : nullptr;
  if (chosen && goToSignature_) GoToSignature(chosen->getField());
  // Level 1 marks a certificate row, whose chain index picks the certificate to show; the other
  // rows pass -1 and show the signature itself.
  form_->ShowSignature(chosen, record->level == 1 ? record->chain : -1);
}

void CSignatureView::Load() { ShowDocument(doc_ ? doc_->GetPDDoc() : nullptr); }

void CSignatureView::ClearSignatures() {
  clearing_ = true;
  // Rows go before records_, since each row holds a plain pointer to a record there.
  tree_->DeleteAllItems();
  records_.clear();
  clearing_ = false;
  filled_ = false;
  if (form_) form_->ShowSignature(nullptr);
}

void CSignatureView::ShowDocument(IPDoc* doc) {
  ClearSignatures();
  CMainFrame* frame = GetMainFrame();
  // Built lazily: a refresh while hidden only clears the pane.
  if (!doc || !(frame && frame->IsPaneVisible(CMainFrame::kPaneSignatures))) return;
  fillSignatureTree(doc);
}

void CSignatureView::fillSignatureTree(IPDoc* doc) {
  // A document without signatures returns here with filled_ still false, so a later call looks
  // again.
  if (filled_ || !doc || !ipDocHasSignatures(doc, nullptr)) return;
  ipDocDigitalSigs sigs(doc);
  int status = 2;
  SignatureTrust* trust = wxGetApp().GetSignatureTrust();
  if (sigs.getStatus(&status, trust) != 0) kvoClearError();
  auto owned = [](char* text) {
    std::string s = text ? text : "";
    free(text);
    return s;
  };
  // Every row keeps a record; the status lines share their signature's.
  auto row = [this](const std::string& text, int image, XHtmlTreeItem* parent, SignatureTreeItem* record) {
    // The tree draws its text as markup, so names are escaped; a signer called "A & B" has to
    // appear as written.
    XHtmlTreeItem* item = tree_->InsertItem(CXHtmlDraw::EscapeText(text), image, image, parent);
    tree_->SetItemData(item, record);
    return item;
  };
  auto record = [this](int signature, int level, int chain) {
    // Each record is allocated on its own, so the pointers already given to rows stay valid when
    // the vector grows.
    records_.push_back(std::make_unique<SignatureTreeItem>(SignatureTreeItem{signature, level, chain}));
    return records_.back().get();
  };
  for (int i = 0; i < sigs.getCount(); i++) {
    ipDocDigitalSig* sig = sigs.getNth(i);
    std::string name = sig->getSignerName();
    if (name.empty()) name = "Signature " + std::to_string(i + 1);
    const char* error = nullptr;
    bool trusted = sig->isTrusted(&error), intact = sig->contentsOk();
    // Changed contents outrank trust: a signature that is not intact is red even if trusted, an
    // intact one is green when trusted and orange when not.
    const char* colour = !intact ? "red" : trusted ? "green" : "orange";
    int image = !intact ? kSignatureChanged : trusted ? kSignatureValid : kSignatureUntrusted;
    SignatureTreeItem* own = record(i, 0, -1);
    XHtmlTreeItem* top = row(name, image, nullptr, own);
    XHtmlTreeItem* validity = row(trusted ? "Signature is valid" : "Signature is invalid", kStatusDot, top, own);
    if (!trusted && error && *error) {
      row(error, kStatusDot, validity, own);
      tree_->Expand(validity, TVE_EXPAND);
    }
    row(intact ? "Document has not been modified since this signature was applied"
               : "Document has been modified since this signature was applied",
        kStatusDot, top, own);
    // The chain from its root down to the signer, each certificate under the one before.
    XHtmlTreeItem* parent = row("Signature Details", kStatusDot, top, own);
    // Index 0 is the signer, so the walk goes downwards: a chain of three visits 2, 1, 0 and each
    // becomes the parent of the next. The index goes into the row's record for the details form.
    for (int c = sig->getChainCount() - 1; c >= 0; c--) {
      XHtmlTreeItem* cert = row(owned(ipCertGetDisplayName(sig->getChainCert(c))), kCertificate, parent, record(i, 1, c));
      tree_->Expand(parent, TVE_EXPAND);
      parent = cert;
    }
    tree_->Expand(top, TVE_EXPAND);
    uiEventLog("sigpane %d %s %s", i + 1, colour, name.c_str());
  }
  filled_ = true;
  uiEventLog("pane signatures items=%d", sigs.getCount());
  // The first signature's screen place, for the window tests.
  CallAfter([this] {
    HTREEITEM root = tree_->GetRoot();
    wxRect rect;
    if (!root || root->children.empty() || !tree_->GetItemRect(root->children.front().get(), &rect)) return;
    wxPoint centre = tree_->ClientToScreen(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));
    uiEventLog("sigpane at=%d,%d", centre.x, centre.y);
  });
}

bool CSignatureView::GoToSignature(IPDict* widget) {
  // A widget that is not shown leaves the view where it is.
  float flags = 0;
  // Either bit is enough to stop: flags of 6 include 2 and return false, while flags of 4 go on.
  // When the flags cannot be read, the widget is treated as shown.
  if (widget && ipAnnotGetFlags(widget, &flags) && (static_cast<int>(flags) & (2 | 32))) return false;
  // The minimum of 1.0 enlarges a reduced view so the signature can be read, but leaves a larger
  // zoom alone.
  return goToAnnotation(doc_, widget, 1.0f);
}
