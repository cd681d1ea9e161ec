// The rotate-pages dialog ("Rotate Pages"): the pages of a range turned a quarter clockwise
// ("&Clockwise 90", the default), a quarter anticlockwise ("&Anti-Clockwise 90") or a half turn
// ("1&80"); the current page's rotation is shown beside "Current Rotation:".
#pragma once
#include "windows/source/tavi/PageRangeDialog.h"

class CMainFrame;
class wxRadioButton;

class RotatePageDialog : public PageRangeDialog {
 public:
  explicit RotatePageDialog(wxWindow* parent);
  void SetView(CCorvanTaviView* view, CMainFrame* frame);
  // 0 anticlockwise, 1 clockwise, 2 half turn: the radio chosen before the dialog opens.
  void SetDirection(int direction);

 private:
  void OnOK(wxCommandEvent& event);
  void SavePosition();

  CMainFrame* frame_ = nullptr;
  wxRadioButton* clockwise_ = nullptr;      // 1480
  wxRadioButton* anticlockwise_ = nullptr;  // 1486
  wxRadioButton* half_ = nullptr;           // 1490
};
