// The choice for several files dropped on the view (or named on the command line): join them
// into one new document in their order, or compare the first two (the first shown with the
// second beside it).
#pragma once
#include <string>
#include <vector>

#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class wxRadioButton;

class DropFileMultiDialog : public CBCGPDialogStyled {
 public:
  DropFileMultiDialog(wxWindow* parent, CCorvanTaviView* view, const std::vector<std::string>& names);
  // Shows the dialog and carries out the choice on OK; the choice made (0 cancelled, 1 join,
  // 3 compare).
  int Run();

 private:
  CCorvanTaviView* view_;
  std::vector<std::string> names_;
  wxRadioButton* join_ = nullptr;
  wxRadioButton* compare_ = nullptr;
};
