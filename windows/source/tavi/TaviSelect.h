// The text-chain tool of the view's mode 9: each press on a text box adds it to the end of the
// tool's chain (or takes it out when it is in it already), so that text flows from one box into
// the next; a press on no box drops the chain (the boxes stay linked). Every press is one undo
// step "Link Text". Disconnect unlinks every box of the chain in one step. The boxes of the
// chain are shown numbered in chain order (ChainBoxes). Positions come as client points and are
// turned into page points through the view. GUI-free.
#pragma once
#include <functional>
#include <vector>

#include "global/kvoGeom.h"

class TaviToolView;
struct tline;

class TaviSelect {
 public:
  enum { kDelete = 46 };
  // Link refused because the boxes lie in different layers.
  static constexpr const char* kLayerMessage =
      "You cannot link text blocks from different layers.\n\nMove the blocks into the same layer first.\nSee "
      "Help->Topics->Layers... for more information.";

  explicit TaviSelect(TaviToolView* view);
  TaviSelect(const TaviSelect&) = delete;
  TaviSelect& operator=(const TaviSelect&) = delete;

  void Release();
  int HasChain() const { return chain_ ? 1 : 0; }
  // Adds the box under the point on the current page (flags: key flags, unused). The chain,
  // or null when no box is there or the page could not be read (the user was told).
  tline* OnLButtonDown(int flags, const KVOPoint& client);
  // Delete drops the chain; other keys are ignored. 1 when taken.
  int OnKeyDown(int key);
  // Drops the chain; the boxes stay linked.
  void Clear();
  // Unlinks every box of the chain in one undo step "Disconnect text blocks"; drops the chain.
  int Disconnect();
  // Splits the chain's boxes into one box per paragraph in one undo step "Split Text Blocks"
  // (the text stays linked; the view then disconnects them); 1 done, 0 without a chain or when
  // the split failed ("Error splitting text blocks" shown).
  int Split();
  // The chain's boxes on the page (page space) in chain order, with their numbers from 1.
  struct Box {
    int number;
    KVORect rect;
  };
  std::vector<Box> ChainBoxes(int page) const;
  // The numbered marks of the chain's boxes on every shown page repainted: the view paints
  // them while the tool holds a chain, so both draw (0) and erase (1) ask it to repaint the
  // boxes' areas (grown by 2); EraseNumbers is DrawNumbers(1), called before the chain
  // changes or is dropped.
  void DrawNumbers(int erase);
  void EraseNumbers() { DrawNumbers(1); }
  tline* GetChain() const { return chain_; }

 private:
  // The change made on the chain in one undo step of the label (the page and the view marked
  // modified): -1 when no step could open, else the change's result.
  int ChangeInStep(const char* label, const std::function<int(tline*)>& change);
  tline* chain_ = nullptr;
  TaviToolView* view_;
  KVORect rect1_{}, rect2_{};
  KVOPoint press_{};
};
