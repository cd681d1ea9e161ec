// The place-PDF dialog ("Place PDF"): which page of another PDF file to place on the current
// page as an object (scaled to fit the page, then selected).
#pragma once
#include <string>

#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class wxStaticText;
class wxTextCtrl;
struct IPDoc;

class PlacePageDialog : public CBCGPDialogStyled {
 public:
  explicit PlacePageDialog(wxWindow* parent);
  // The view, the target document, the source file with its page count and the page (0-based)
  // that receives the placement.
  void SetSource(void* owner, CCorvanTaviView* view, IPDoc* doc, const std::string& path, int sourceCount,
                 int currentPage);

 private:
  bool TransferDataToWindow() override;
  void OnOK(wxCommandEvent& event);
  void SavePosition();

  void* owner_ = nullptr;
  CCorvanTaviView* view_ = nullptr;
  IPDoc* doc_ = nullptr;
  std::string path_;
  int sourceCount_ = 0, currentPage_ = 0;
  wxTextCtrl* page_ = nullptr;        // 1032
  wxStaticText* of_ = nullptr;        // 1504
  wxStaticText* fileName_ = nullptr;  // 1509
};
