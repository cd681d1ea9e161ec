// The extract-pages dialog ("Extract Pages"): pages from..to copied into a new PDF file, or
// into one file per page ("Save each page as a separate PDF"); the document stays unchanged.
#pragma once
#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class wxCheckBox;
class wxTextCtrl;

class ExtractPageDialog : public CBCGPDialogStyled {
 public:
  explicit ExtractPageDialog(wxWindow* parent);
  void SetDocument(void* owner, CCorvanTaviView* view);

 private:
  bool TransferDataToWindow() override;
  void OnOK(wxCommandEvent& event);
  void SavePosition();

  void* owner_ = nullptr;
  CCorvanTaviView* view_ = nullptr;
  int pageCount_ = 0;
  wxTextCtrl* from_ = nullptr;       // 1020
  wxTextCtrl* to_ = nullptr;         // 1021
  wxCheckBox* perPage_ = nullptr;    // 1005
};
