// The Go to Page dialog: a page number between 1 and the document's page count ("of N" beside
// it), the number selected for typing over at opening; a number outside the range keeps the
// dialog open with the range message. User-interface thread.
#pragma once
#include "windows/source/tavi/StyledBases.h"

class wxTextCtrl;
class wxStaticText;

class CJuxGoToPage : public CBCGPDialogStyled {
 public:
  CJuxGoToPage(int pageCount, wxWindow* parent);
  // Before the dialog is shown: the number offered (the current page's).
  void SetPage(int page);
  // After OK: the page chosen, 1-based.
  int GetPage() const { return page_; }

 private:
  bool Validate() override;
  int page_ = 1;
  int pageCount_ = 1;
  wxTextCtrl* number_ = nullptr;  // 1032
};
