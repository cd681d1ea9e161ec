// The split dialog ("Split Document"): the number of pages of each new file (remembered in the
// profile, "SplitDocDialog" "splitNum"); the document stays unchanged. A number below 1 is
// refused and the dialog stays open.
#pragma once
#include "windows/source/tavi/StyledBases.h"

class wxTextCtrl;

class CSplitDoc : public CBCGPDialogStyled {
 public:
  explicit CSplitDoc(wxWindow* parent);
  int pagesPerFile = 2;

 private:
  bool TransferDataToWindow() override;
  void OnOK(wxCommandEvent& event);
  void OnText();

  wxTextCtrl* number_ = nullptr;  // 1047
};
