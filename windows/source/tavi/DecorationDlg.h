// Underline or strike-through options of the selected characters (dialog 4050): the line's
// weight and offset from the baseline in points, each given or automatic (from the font
// size), its colour or the text's, and whether it is drawn. Values the selected characters
// differ in show empty or indeterminate and, left so, stay as each character has them. OK
// applies the record to the selection in one undo step. Without a selection or a word at the
// caret the controls are disabled and nothing changes. Modal.
#pragma once
#include "ipd/iptextdecoration.h"
#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class CColourButton;
class wxCheckBox;
class wxTextCtrl;
struct IPTLSelection;

class CDecorationDlg : public CBCGPDialogStyled {
 public:
  // kind 0 underline, 1 strike-through.
  CDecorationDlg(CCorvanTaviView* view, uint8_t kind);
  ~CDecorationDlg() override;
  // The record after OK (null without a selection).
  const IPTextDecoration* GetRecord() const { return record_; }

 private:
  void OnCheck(wxCommandEvent& event);
  void OnChoose(wxCommandEvent& event);
  void OnOK(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  // The value controls enabled as the drawn, automatic and same-colour boxes say.
  void UpdateEnabling();

  CCorvanTaviView* view_;
  uint8_t kind_;
  IPTextDecoration* record_ = nullptr;
  IPTLSelection* selection_ = nullptr;
  float size_ = 12;
  wxTextCtrl* weight_ = nullptr;
  wxTextCtrl* offset_ = nullptr;
  wxCheckBox* autoWeight_ = nullptr;
  wxCheckBox* autoOffset_ = nullptr;
  wxCheckBox* sameColour_ = nullptr;
  wxCheckBox* enable_ = nullptr;
  CColourButton* colour_ = nullptr;
  wxButton* choose_ = nullptr;
  int lastState_[4] = {};
};

// The automatic weight and offset the dialog shows for a font size: weight size x 0.0493,
// offset size x -0.0757 (underline) or size x 0.33333334 (strike-through).
float decorationAutoWeight(float size);
float decorationAutoOffset(int kind, float size);
