// The blank-pages dialog ("Insert New Page"): a number of new pages of a standard size (portrait
// or landscape), a custom size in a unit, or the size of the reference page, before or after
// the first, the last or a numbered page of the document. Its defaults follow the program's
// language (US Letter and inches for English, else A4 and cm); its last choice is remembered in
// the profile ("InsertNewPageDialog", the orientation shared with the new-document dialog).
#pragma once
#include "windows/source/tavi/InsertPagesDialog.h"

class TaviPageSizeControls;

class InsertNewPageDialog : public InsertPagesDialog {
 public:
  explicit InsertNewPageDialog(wxWindow* parent);
  ~InsertNewPageDialog() override;
  // The view (its document and current page) and the language defaults.
  void SetDefaults(CCorvanTaviView* view, void* owner = nullptr);

 private:
  bool TransferDataToWindow() override;
  void OnOK(wxCommandEvent& event);

  TaviPageSizeControls* size_ = nullptr;
  wxTextCtrl* count_ = nullptr;  // 1047
  int unitIndex_ = 1, sizeIndex_ = 1;
  float width_ = 595, height_ = 842;  // points
};
