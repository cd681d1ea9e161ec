// Document > User Restrictions...: the restrictions a document carries for its editing here
// (own fonts or colours only, locked left edges, no text resizing, kept aspect ratio, a
// problem report on save, approval after editing), checked from the document and written
// back to it on OK.
#pragma once
#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class wxCheckBox;

class UserConfigDialog : public CBCGPDialogStyled {
 public:
  explicit UserConfigDialog(wxWindow* parent);
  // The view whose document the dialog edits.
  void SetView(CCorvanTaviView* view);

 private:
  bool TransferDataToWindow() override;
  void OnOK(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);

  int work_ = 0;
  CCorvanTaviView* view_ = nullptr;
  int templateId_ = 0;
  // The check boxes in the dialog's order, and their entries.
  static constexpr int kEntries = 7;
  wxCheckBox* boxes_[kEntries] = {};
};
