// The small dialog in which the header and footer dialog edits the Bates numbers: the least
// number of digits and the number of the first page (prefix and suffix are kept but not
// shown). The caller reads the four values after OK.
#pragma once
#include <string>

#include "windows/source/tavi/StyledBases.h"

class CNumSpinCtrl;

class CBatesOptions : public CBCGPDialogStyled {
 public:
  CBatesOptions(const std::string& prefix, const std::string& suffix, int digits, int startNumber, wxWindow* parent);
  std::string prefix, suffix;
  int digits;
  int startNumber;

 private:
  void OnInitDialog();
  // A change of a number edit: a number's integer part goes into the field; other text
  // leaves it as it was.
  void OnNumberChanged(wxTextCtrl* edit, int* field);
  CNumSpinCtrl* digitsSpin_ = nullptr;
  CNumSpinCtrl* startSpin_ = nullptr;
  wxTextCtrl* digitsEdit_ = nullptr;
  wxTextCtrl* startEdit_ = nullptr;
  wxTextCtrl* prefixEdit_ = nullptr;
  wxTextCtrl* suffixEdit_ = nullptr;
};
