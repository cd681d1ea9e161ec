// The text-chain tool over the engine's galley links.
#include "windows/source/tavi/TaviSelect.h"

#include "ipd/iptlchain.h"

#include <cstdlib>
#include <functional>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipselect.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptllink.h"
#include "ipd/ipvisual.h"
#include "windows/source/tavi/TaviToolView.h"

// Keeps one chain of linked text boxes between clicks. A click links the box under it through the
// engine and stores the resulting chain; Disconnect and Split then work on that chain, each as one
// undo step.
TaviSelect::TaviSelect(TaviToolView* view) : view_(view) {}

void TaviSelect::Release() { chain_ = nullptr; }

tline* TaviSelect::OnLButtonDown(int flags, const KVOPoint& client) {
  (void)flags;
  IPDoc* doc = view_ ? view_->GetDocument() : nullptr;
  const int pageIndex = view_ ? view_->GetCurrentPage() : -1;
  if (!doc || pageIndex < 0 || !view_->ClientToPage(pageIndex, client, &press_)) return nullptr;
  if (view_->AnalysePage(pageIndex) != 0) {
    kvoClearError();
    view_->ShowMessage("Error starting edit");
    return nullptr;
  }
  IPPage* page = ipDocGetLoadedPage(doc, pageIndex);
  if (!page) {
    kvoClearError();
    view_->ShowMessage("Error starting edit");
    return nullptr;
  }
  IPSelect* select = ipDocGetSelect(doc);
  // Done while chain_ is still the old chain, before the link below can replace it.
  EraseNumbers();
  // Once the step is open, both outcomes of the link must run on to ipSelectUndoEnd, so there is
  // no early return after this.
  if (ipSelectUndoBegin(select, "Link Text") != 0) {
    kvoClearError();
    return nullptr;
  }
  tline* result = ipTLLinkGalleyAtPoint(chain_, page, press_.x, press_.y);
  // The code has to be read before kvoClearError wipes it. With any other outcome the result
  // replaces the chain, and a null result leaves none.
  if (kvoErrorCode() == 53) {
    // Boxes in different layers: the chain stays as it was.
    view_->ShowMessage(kLayerMessage);
    kvoClearError();
  } else {
    if (result) ipPageSetModified(page);
    chain_ = result;
    kvoClearError();
  }
  if (ipSelectUndoEnd(select) != 0) kvoClearError();
  if (chain_) view_->MarkModified();
  view_->Invalidate(pageIndex, KVORect{});
  DrawNumbers(1);
  return chain_;
}

// Delete only lets go of the chain and changes no text. Returns 1 when the key was used, 0 for
// other keys.
int TaviSelect::OnKeyDown(int key) {
  if (key != kDelete) return 0;
  Clear();
  return 1;
}

void TaviSelect::Clear() {
  // Needs chain_, so it comes before the pointer is cleared.
  if (chain_ && view_) view_->Invalidate(view_->GetCurrentPage(), KVORect{});
  EraseNumbers();
  chain_ = nullptr;
}

// Paints nothing itself: it invalidates the chain's boxes on the shown pages, each widened by 2
// units, so a box from 10 to 50 is redrawn from 8 to 52.
void TaviSelect::DrawNumbers(int erase) {
  (void)erase;
  if (!chain_ || !view_) return;
  for (int page : view_->ShownPages())
    for (const Box& b : ChainBoxes(page)) {
      KVORect r = ipRectNormalised(b.rect);
      r.left -= 2, r.bottom -= 2, r.right += 2, r.top += 2;
      view_->Invalidate(page, r);
    }
}

// Runs change on chain_ inside one undo step and passes its result on. Returns -1, without running
// it, when the step cannot be opened. Callers check chain_ first.
int TaviSelect::ChangeInStep(const char* label, const std::function<int(tline*)>& change) {
  IPDoc* doc = view_ ? view_->GetDocument() : nullptr;
  IPSelect* select = doc ? ipDocGetSelect(doc) : nullptr;
  if (!select || ipSelectUndoBegin(select, label) != 0) {
    kvoClearError();
    return -1;
  }
  int rc = change(chain_);
  if (IPPage* page = ipTLGetPage(chain_)) ipPageSetModified(page);
  if (ipSelectUndoEnd(select) != 0) kvoClearError();
  if (view_) view_->MarkModified();
  return rc;
}

int TaviSelect::Disconnect() {
  // The change itself returns 0, so a non-zero result here means the undo step did not open; the
  // chain is then kept.
  if (!chain_ || ChangeInStep("Disconnect text blocks", [](tline* chain) {
        ipTLUnlinkGalleys(chain);
        return 0;
      }) != 0)
    return 0;
  Clear();
  return 1;
}

int TaviSelect::Split() {
  if (!chain_) return 0;
  EraseNumbers();
  int rc = ChangeInStep("Split Text Blocks", ipTLChainSplitParagraphs);
  // A positive result is an error from the split and is reported. The -1 of an unopened undo step
  // shows no message, but also makes Split return 0.
  if (rc > 0) {
    kvoClearError();
    if (view_) view_->ShowMessage("Error splitting text blocks");
  }
  DrawNumbers(1);
  return rc == 0 ? 1 : 0;
}

std::vector<TaviSelect::Box> TaviSelect::ChainBoxes(int page) const {
  std::vector<Box> boxes;
  if (!chain_) return boxes;
  int number = 0;
  const galley* last = nullptr;
  for (tline* l = ipTLGetFirst(chain_); l; l = ipTLGetNext(l)) {
    const galley* g = ipTLGetGalley(l);
    // Successive lines of one galley count once, so each box gets a single number.
    if (!g || g == last) continue;
    last = g;
    number++;
    IPPage* p = ipTLGalleyGetPage(g);
    // Checked after counting, so numbers run through the whole chain: with boxes on pages 0, 0 and
    // 1, asking for page 1 gives one box numbered 3.
    if (!p || p->index != page) continue;
    Box b{number, KVORect{}};
    ipTLGalleyGetBBox(g, &b.rect);
    boxes.push_back(b);
  }
  kvoClearError();
  return boxes;
}
