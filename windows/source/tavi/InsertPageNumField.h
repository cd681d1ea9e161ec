// Text > Insert Page Number...: the number of the current page typed at the text caret (plain,
// lower-case or upper-case Roman, with an offset) and marked as a "PageNum" text field that
// keeps the style and the offset, so that the number follows the page.
#pragma once
#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class wxRadioButton;
class wxTextCtrl;

class InsertPageNumField : public CBCGPDialogStyled {
 public:
  InsertPageNumField(wxWindow* parent, CCorvanTaviView* view);
  void OnOK(wxCommandEvent& event);

 private:
  int offset_ = 0;
  int style_ = 0;  // 0 simple, 1 lower-case Roman, 2 upper-case Roman
  CCorvanTaviView* view_;
  wxRadioButton* styles_[3] = {};
  wxTextCtrl* offsetBox_ = nullptr;
};
