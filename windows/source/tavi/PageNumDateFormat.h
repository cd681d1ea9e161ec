// Numbering Options of the header and footer dialog: the page-number format and the number
// given to the first page (the date list is kept but not shown).
#pragma once
#include "windows/source/tavi/StyledBases.h"

class CNumSpinCtrl;
class wxChoice;

class CPageNumDateFormat : public CBCGPDialogStyled {
 public:
  CPageNumDateFormat(int dateIndex, int formatIndex, int startNumber, wxWindow* parent);
  int dateIndex, formatIndex, startNumber;  // after OK

 private:
  CNumSpinCtrl* spin_ = nullptr;
  wxTextCtrl* start_ = nullptr;
  wxChoice* format_ = nullptr;
  wxChoice* date_ = nullptr;
};
