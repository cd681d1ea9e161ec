// The choice for one PDF file dropped on a view that shows a document: open it in place of
// the current document or in a new window, insert its pages, place one of its pages on the
// current page, or compare the current document with it side by side. The choice is
// remembered by the target view and checked first the next time.
#pragma once
#include <string>

#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class wxRadioButton;

class DropFileDialog : public CBCGPDialogStyled {
 public:
  explicit DropFileDialog(wxWindow* parent);
  // The view that took the drop, the view whose document the choice works on, the dropped
  // PDF (UTF-8) and that view's last choice (1 open, 2 insert, 3 place, 4 new window,
  // 5 compare; 0 none).
  void SetDroppedFile(CCorvanTaviView* view, CCorvanTaviView* target, const std::string& path, int lastChoice);
  // Shows the dialog and, on OK, carries out the checked choice after the dialog has ended;
  // the choice made (0 cancelled).
  int Run();

 private:
  bool TransferDataToWindow() override;

  CCorvanTaviView* view_ = nullptr;
  CCorvanTaviView* target_ = nullptr;
  std::string path_;
  int lastChoice_ = 0;
  wxRadioButton* open_ = nullptr;
  wxRadioButton* newWindow_ = nullptr;
  wxRadioButton* insert_ = nullptr;
  wxRadioButton* place_ = nullptr;
  wxRadioButton* compare_ = nullptr;
};
