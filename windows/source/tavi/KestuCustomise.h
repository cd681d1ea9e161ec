// The toolbar customisation window (View > Customise...): a modeless window listing the
// frame's docked toolbars, each shown or hidden by its check box, with Reset putting the chosen
// toolbar's buttons back as the frame first made them. While it is open the normal accelerator
// table is in force; when it is destroyed the keyboard state is saved (when the normal table is
// still in force) and the table in force before it opened comes back.
#pragma once
#include <vector>

#include "windows/source/tavi/StyledBases.h"

class CMainFrame;
class wxButton;
class wxCheckListBox;
class wxCommandEvent;

class KestuCustomise : public CBCGPDialogStyled {
 public:
  // Made for the frame (not shown); previousTable is the accelerator table to restore.
  KestuCustomise(CMainFrame* frame, int previousTable);
  ~KestuCustomise() override;

 private:
  void OnToggle(wxCommandEvent& event);
  void OnSelect(wxCommandEvent& event);
  void OnReset(wxCommandEvent& event);
  void OnClose(wxCommandEvent& event);

  CMainFrame* frame_;
  int previousTable_;
  std::vector<int> bars_;  // index into the frame's toolbar table per list row
  wxCheckListBox* list_ = nullptr;
  wxButton* reset_ = nullptr;
};
