// The delete-pages dialog ("Delete Pages"): the current page or pages from..to, optionally only
// the even or the odd ones, deleted from the document; a choice that would leave no page is
// refused ("Please enter a valid page range") and the dialog stays open.
#pragma once
#include "windows/source/tavi/PageRangeDialog.h"

class DeletePageDialog : public PageRangeDialog {
 public:
  explicit DeletePageDialog(wxWindow* parent);
  // The view whose pages go.
  void SetView(CCorvanTaviView* view);

 private:
  bool TransferDataToWindow() override;
  void OnOK(wxCommandEvent& event);
  void SavePosition();
};
