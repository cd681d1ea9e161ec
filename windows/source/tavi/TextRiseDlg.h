// "Text Rise" (dialog 4457): the baseline shift of the edited text's selection (else of the
// word at the caret) in percent of the letter height; negative values go below the baseline.
// Modal; OK applies a changed value through the text editor (undo step "text rise"); an empty
// box acts as Cancel and a text that is no number is refused.
#pragma once
#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class TextEditor;
class wxTextCtrl;
struct IPTLSelection;

class CTextRiseDlg : public CBCGPDialogStyled {
 public:
  explicit CTextRiseDlg(CCorvanTaviView* view);
  ~CTextRiseDlg() override;
  float percent = -10000.0f;

 private:
  void OnOK(wxCommandEvent& event);
  TextEditor* editor_ = nullptr;
  IPTLSelection* selection_ = nullptr;
  bool ownSelection_ = false;
  wxTextCtrl* rise_ = nullptr;  // 4462
};
