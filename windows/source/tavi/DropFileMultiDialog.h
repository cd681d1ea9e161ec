// The choice for several files dropped on the view (or named on the command line): join them,
// make a portfolio of them, or, for two PDFs of one page count dropped on an empty window,
// compare them side by side. The last choice is kept in the profile
// ("DropFileMultiDialog"/"initRadio": 0 join, 1 portfolio, 2 comparison).
#pragma once
#include <string>
#include <vector>

#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class wxRadioButton;

class DropFileMultiDialog : public CBCGPDialogStyled {
 public:
  explicit DropFileMultiDialog(wxWindow* parent);
  // The view that took the drop, the view the choice works on, and the dropped paths (UTF-8).
  void SetDrop(CCorvanTaviView* view, CCorvanTaviView* target, int count, const std::vector<std::string>& paths);
  // Shows the dialog and, on OK, starts the checked choice after the dialog has ended; the
  // choice made (0 cancelled, 1 join, 2 portfolio, 3 compare).
  int Run();

 private:
  bool TransferDataToWindow() override;
  // Whether the two dropped files can be compared (see above).
  bool CanCompare() const;

  CCorvanTaviView* view_ = nullptr;
  CCorvanTaviView* target_ = nullptr;
  std::vector<std::string> names_;
  wxRadioButton* join_ = nullptr;
  wxRadioButton* portfolio_ = nullptr;
  wxRadioButton* compare_ = nullptr;
};
