// The small toolbar the docking panes put above their list or tree: one button per command,
// each with the command's icon (the desktop's or the program's own) and the tooltip of its
// string-table text. The buttons' states come from the update handlers the pane (and through it
// the frame) has for those commands, as the frame's own toolbars do. User-interface thread.
#pragma once
#include <wx/toolbar.h>

#include <cstddef>

class CClassToolBar : public wxToolBar {
 public:
  // The buttons of the count commands, in order.
  CClassToolBar(wxWindow* parent, wxWindowID id, const int* commands, size_t count);
  // The pane toolbars are not offered for customising.
  bool AllowShowOnList() const { return false; }
  // Asks the update handlers of the owner (the parent pane) for every button's state.
  void OnUpdateCmdUI() { UpdateWindowUI(wxUPDATE_UI_FROMIDLE); }
};
