// The stamp properties dialog (4164, "Stamp Properties"): the stamp (one row of the stamp
// table), its opacity (slider and percent edit) and the note texts. OK applies what changed and
// makes the chosen stamp the stamp tool's. User-interface thread.
#pragma once
#include "windows/source/tavi/NoteDialog.h"

class wxSlider;

class StampDialog : public NoteDialog {
 public:
  StampDialog(CCorvanTaviView* view, CAnnotNote* note, CNotePopup* popup);
  void LoadIconCombo() override;

 private:
  void OnOK() override;
  void OnFirstShown() override;
  wxSlider* slider_ = nullptr;   // 4131
  wxTextCtrl* percent_ = nullptr;  // 4130
  int startOpacity_ = 100;
  int lastIndex_ = -1;
};
