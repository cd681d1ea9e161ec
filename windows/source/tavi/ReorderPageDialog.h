// The re-order dialog ("Re-order Pages"): pages from..to of the document moved before or after
// the first, the last or a numbered page. Moving every page changes nothing; a place inside
// the moved pages is refused ("Unable To reorder Page/s\nLocation is in the page ranges") and
// the dialog stays open.
#pragma once
#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class CMainFrame;
class TaviPlacementControls;
class wxTextCtrl;
struct IPDoc;

class ReorderPageDialog : public CBCGPDialogStyled {
 public:
  explicit ReorderPageDialog(wxWindow* parent);
  ~ReorderPageDialog() override;
  // currentPage 0-based.
  void SetDocument(CCorvanTaviView* view, CMainFrame* frame, IPDoc* doc, int pageCount, int currentPage);

 private:
  bool TransferDataToWindow() override;
  void OnOK(wxCommandEvent& event);
  void SavePosition();

  CCorvanTaviView* view_ = nullptr;
  CMainFrame* frame_ = nullptr;
  IPDoc* doc_ = nullptr;
  int pageCount_ = 0, currentPage_ = 0;
  wxTextCtrl* from_ = nullptr;  // 1020
  wxTextCtrl* to_ = nullptr;    // 1021
  TaviPlacementControls* placement_ = nullptr;
};
