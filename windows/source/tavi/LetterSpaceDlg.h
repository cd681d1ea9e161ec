// "Letter Spacing" (dialog 4042): the letter and word spacing of the edited text's selection
// (else of the word at the caret) in thousandths of an em. Modal; after OK the frame applies
// each value whose changed flag is set, in one undo step "Letter Spacing". A mixed value shows
// as an empty box and an empty box changes nothing; a text that is no number is refused.
#pragma once
#include <wx/string.h>

#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class wxTextCtrl;

class CLetterSpaceDlg : public CBCGPDialogStyled {
 public:
  explicit CLetterSpaceDlg(CCorvanTaviView* view);
  wxString letterText, wordText;
  float letterValue = 1000000.0f, wordValue = 1000000.0f;
  bool letterChanged = false, wordChanged = false;

 private:
  void OnOK(wxCommandEvent& event);
  wxTextCtrl* letter_ = nullptr;  // 1331
  wxTextCtrl* word_ = nullptr;    // 1336
};
