// Date Options of the header and footer dialog: which of the fifteen date formats "[DATE]"
// takes.
#pragma once
#include "windows/source/tavi/StyledBases.h"

class wxChoice;

class CPageDateFormat : public CBCGPDialogStyled {
 public:
  CPageDateFormat(int dateIndex, wxWindow* parent);
  int dateIndex;  // after OK

 private:
  wxChoice* list_ = nullptr;
};
