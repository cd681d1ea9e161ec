// "Paragraph Spacing" (dialog 4043): the space after the paragraphs in points, starting from
// the value the frame hands in (-10000: the paragraphs differ, an empty box). Modal: an empty
// box ends as Cancel; a text that is no number is refused and the dialog stays open. The frame
// applies a changed value in one undo step "Paragraph Spacing".
#pragma once
#include "windows/source/tavi/StyledBases.h"

class wxTextCtrl;

class CSpaceAfterDlg : public CBCGPDialogStyled {
 public:
  CSpaceAfterDlg(float spaceAfter, wxWindow* parent);
  float value;

 private:
  void OnOK(wxCommandEvent& event);
  wxTextCtrl* space_ = nullptr;  // 1223
};
