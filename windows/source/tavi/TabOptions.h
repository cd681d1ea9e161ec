// "Tab Options" (dialog 4005): a ruler tab stop's leader character (one character; empty for
// none), whether its leaders trail after the text ("TabTrailers") and whether it can be part of
// a text field ("TabInheritsFID"). OK writes the two switches into the stop and leaves the
// leader for the caller to apply through the view; Cancel changes nothing.
#pragma once
#include <cstdint>

#include "windows/source/tavi/StyledBases.h"

class wxCheckBox;
class wxTextCtrl;
struct IPDict;

class CTabOptions : public CBCGPDialogStyled {
 public:
  CTabOptions(wxWindow* parent, IPDict* tab);
  // The leader character after OK (0 for none).
  uint16_t GetLeader() const { return leader_; }

 private:
  void OnOK(wxCommandEvent& event);
  IPDict* tab_;
  uint16_t leader_;
  wxTextCtrl* leaderBox_ = nullptr;  // 1664
  wxCheckBox* trailing_ = nullptr;   // 1087
  wxCheckBox* inField_ = nullptr;    // 1099
};
