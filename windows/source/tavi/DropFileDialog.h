// The choice for one PDF file dropped on the view while a document is open: open it in its
// place, insert its pages into the open document, or compare the open document with it.
#pragma once
#include <string>

#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class wxRadioButton;

class DropFileDialog : public CBCGPDialogStyled {
 public:
  DropFileDialog(wxWindow* parent, CCorvanTaviView* view, const std::string& path);
  // Shows the dialog and carries out the choice on OK; the choice made (0 cancelled, 1 open,
  // 2 insert, 3 compare).
  int Run();

 private:
  CCorvanTaviView* view_;
  std::string path_;
  wxRadioButton* open_ = nullptr;
  wxRadioButton* insert_ = nullptr;
  wxRadioButton* compare_ = nullptr;
};
