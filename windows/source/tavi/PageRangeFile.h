// Page Range of the header and footer dialog: all pages or a from-to range (1-based), and
// whether only even or odd pages are stamped.
#pragma once
#include "windows/source/tavi/StyledBases.h"

class wxChoice;
class wxRadioButton;

class CPageRangeFile : public CBCGPDialogStyled {
 public:
  CPageRangeFile(int rangeFlag, int fromPage, int toPage, int evenOdd, wxWindow* parent);
  int rangeFlag, fromPage, toPage, evenOdd;  // after OK

 private:
  void OnOK();
  wxRadioButton* all_ = nullptr;
  wxRadioButton* pages_ = nullptr;
  wxTextCtrl* from_ = nullptr;
  wxTextCtrl* to_ = nullptr;
  wxChoice* restrict_ = nullptr;
};
