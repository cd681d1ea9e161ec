// "Line Dash" (dialog 4821): a dash pattern of up to five whole numbers of points in five
// boxes; a box takes typing only when every box before it is filled, and emptying one closes
// the boxes after it. OK reads the boxes up to the first empty one. The frame's Custom... item
// of the line dashes applies the pattern when it changed. Modal, one command long.
#pragma once
#include <cstdint>
#include <vector>

#include "windows/source/tavi/StyledBases.h"

class LineDashDlg : public CBCGPDialogStyled {
 public:
  static constexpr int kSlots = 5;
  // The starting pattern (values rounded; a sixth and later value left out).
  LineDashDlg(wxWindow* parent, const int32_t* dashes, int count);
  // The pattern read on OK; *changed when its count or a value differs from the start.
  std::vector<int32_t> GetDashes(bool* changed) const;

 private:
  void FollowFilled();
  void OnOK(wxCommandEvent& event);
  wxTextCtrl* boxes_[kSlots] = {};
  std::vector<int32_t> start_, dashes_;
};
