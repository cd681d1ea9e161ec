// Find and replace in comments (see FindRepAnnotDlg.h).
#include "windows/source/tavi/FindRepAnnotDlg.h"

#include <wx/treectrl.h>

#include <cstdint>
#include <cstdlib>
#include <set>

#include "global/kvoError.h"
#include "ipd/ipannot.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/Panes.h"
#include "windows/source/utils/strTable.h"

// Presents the document's comments to the tree-search base as a flat list. TakePane takes a
// snapshot of the pane's comments, and the other overrides translate between made-up tree items
// and entries of that list. An item's ID is a 1-based position, not a real tree node, so it must
// never be passed to the pane's tree.
CFindRepAnnotDlg::CFindRepAnnotDlg(CMainFrame* frame)
    : FindRepTreeDlg(frame, 4725, wxString::FromUTF8(getCorvanString(9668).c_str()), "FindRepAnnots", "Comments", 4704,
                     "annots-dialog") {}

bool CFindRepAnnotDlg::TakePane() {
  // Emptied first, so a failed start leaves no comments of an earlier document to walk.
  annots_.clear();
  CCorvanTaviDoc* doc = frame_->GetActiveDocument();
  IPDoc* pd = doc ? doc->GetPDDoc() : nullptr;
  if (!pd) return false;
  frame_->ShowPane(CMainFrame::kPaneComments, true);
  pane_ = frame_->GetAnnotationsPane();
  if (!pane_) return false;
  if (!pane_->IsFilled()) pane_->Fill(pd, true);
  wxTreeCtrl* tree = pane_->GetTree();
  std::set<IPDict*> seen;
  wxTreeItemId root = tree->GetRootItem();
  // The insert into seen succeeds only at a comment's first node, which fixes its place: nodes A,
  // B, A, B store just A, B.
  for (wxTreeItemId at = root.IsOk() ? pane_->GetNextNode(root) : wxTreeItemId(); at.IsOk(); at = pane_->GetNextNode(at))
    if (IPDict* annot = pane_->AnnotOf(at); annot && seen.insert(annot).second) annots_.push_back(annot);
  return true;
}

IPDict* CFindRepAnnotDlg::AnnotAt(const wxTreeItemId& item) const {
  auto n = reinterpret_cast<uintptr_t>(item.GetID());
  // Position 0 is the invalid item, hence the offset: ID 1 maps to annots_[0], and an ID past the
  // end gives null.
  return n >= 1 && n <= annots_.size() ? annots_[n - 1] : nullptr;
}

wxTreeItemId CFindRepAnnotDlg::FirstItem() {
  return annots_.empty() ? wxTreeItemId() : wxTreeItemId(reinterpret_cast<void*>(uintptr_t{1}));
}

wxTreeItemId CFindRepAnnotDlg::NextItem(const wxTreeItemId& item) {
  auto n = reinterpret_cast<uintptr_t>(item.GetID());
  // With 3 comments the walk goes 1, 2, 3 and then returns an invalid item, which ends it.
  return n >= 1 && n < annots_.size() ? wxTreeItemId(reinterpret_cast<void*>(n + 1)) : wxTreeItemId();
}

bool CFindRepAnnotDlg::ItemText(const wxTreeItemId& item, std::u16string* text) {
  IPDict* annot = AnnotAt(item);
  char16_t* contents = annot ? ipAnnotGetContents(annot) : nullptr;
  // Clears any error left by the read, so a comment without contents is skipped quietly.
  kvoClearError();
  if (!contents) return false;
  *text = contents;
  // The returned buffer belongs to the caller and is freed once copied.
  free(contents);
  return true;
}

const void* CFindRepAnnotDlg::ItemKey(const wxTreeItemId& item) { return AnnotAt(item); }

void CFindRepAnnotDlg::ShowItem(const wxTreeItemId& item) {
  IPDict* annot = AnnotAt(item);
  if (!annot || !pane_) return;
  frame_->ShowPane(CMainFrame::kPaneComments, true);
  pane_->SelectAnnotation(annot);
  pane_->GoToAnnotation(annot);
}

bool CFindRepAnnotDlg::StoreText(const wxTreeItemId& item, const std::u16string& text) {
  IPDict* annot = AnnotAt(item);
  CCorvanTaviDoc* doc = frame_->GetActiveDocument();
  if (!annot || !pane_ || !doc || !doc->GetPDDoc()) return false;
  // The node is looked up afresh for each replacement, since an earlier one may have refilled the
  // tree.
  wxTreeItemId node = pane_->FindNode(annot);
  if (!node.IsOk()) return false;
  pane_->ReplaceContents(doc->GetPDDoc(), node, text);
  // True means the text was handed to the pane; ReplaceContents reports nothing back here.
  return true;
}

bool CFindRepAnnotDlg::ReplaceAllowed() const { return true; }
