// The clone and delete-across-pages dialog: the object selection of the current page repeated
// on every page of a range ("Clone Across Pages": a copy pasted at the same place, what lies
// under it optionally deleted first), or the objects lying where the selected ones are deleted
// on every page of the range ("Delete Across Pages"). The run shows a progress line and bar with
// Stop (Escape too) and is one undo step; a clone over more pages than the preference "Num
// Batch Pages" cannot be undone and saves the document in batches under the next free part
// name (no existing file is overwritten). A stopped or failed run keeps the pages done.
// User-interface thread.
#pragma once
#include <string>

#include "windows/source/tavi/PageRangeDialog.h"

class wxButton;
class wxCheckBox;
class wxGauge;
struct IPDoc;
struct IPSelect;
struct KVORect;

class CDuplicateAcrossPagesDialog : public PageRangeDialog {
 public:
  // deleteMode: the delete dialog; otherwise the clone dialog. The view's selection is the
  // source.
  CDuplicateAcrossPagesDialog(wxWindow* parent, CCorvanTaviView* view, bool deleteMode);

 protected:
  void OnFirstShown() override;

 private:
  void OnRun();
  void OnClose();
  void SetRunning(bool running);
  // The run over the range; false when it ended before the range did.
  bool Run();
  // Asks about pages of the range whose size or rotation differs from the source page's; false
  // when the user stops.
  bool SizesAgreed(IPDoc* doc, int source, int first, int last, int restriction);

  bool deleteMode_;
  wxCheckBox* deleteExisting_ = nullptr;  // 1654
  wxGauge* gauge_ = nullptr;              // 4466
  wxButton* run_ = nullptr;               // 1
  wxButton* stop_ = nullptr;              // 1130
  wxButton* close_ = nullptr;             // 2
};
