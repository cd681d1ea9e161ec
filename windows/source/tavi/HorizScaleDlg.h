// "Text Scale" (dialog 4089): the horizontal scale of the edited text's selection (else of the
// word at the caret) in whole percent. Modal; OK applies a changed value through the text
// editor (undo step "Horizontal Scale"); an empty box acts as Cancel; 0 is refused.
#pragma once
#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class TextEditor;
class wxTextCtrl;
struct IPTLSelection;

class CHorizScaleDlg : public CBCGPDialogStyled {
 public:
  explicit CHorizScaleDlg(CCorvanTaviView* view);
  ~CHorizScaleDlg() override;
  int percent = -10000;

 private:
  void OnOK(wxCommandEvent& event);
  TextEditor* editor_ = nullptr;
  IPTLSelection* selection_ = nullptr;
  bool ownSelection_ = false;
  wxTextCtrl* scale_ = nullptr;  // 1437
};
