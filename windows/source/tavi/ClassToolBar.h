// The toolbars of the docking panes. CMFCKestuToolBar is the program's toolbar base: buttons
// from a table of command ids with themed pictures. CClassToolBar is the small toolbar a pane
// puts above its list or tree: one button per command, each with the command's icon (the
// desktop's or the program's own) and the tooltip of its string-table text; it is not offered
// for customising, and the buttons' states come from the update handlers the pane (and through
// it the frame) has for those commands, as the frame's own toolbars do. User-interface thread.
#pragma once
#include <wx/aui/auibar.h>

#include <cstddef>
#include <vector>

class CMFCKestuToolBar : public wxAuiToolBar {
 public:
  struct Button {
    int command;        // the program's command id
    const char* art;    // themed icon name (wxArtProvider)
    const char* fallbackArt;
    int stringId;       // "prompt\ntooltip"
  };
  CMFCKestuToolBar(wxWindow* parent, int id);
  // Adds the buttons (16 x 16 pictures) and realises the bar; false when a picture is missing.
  bool LoadToolBar(int resourceId, const std::vector<Button>& buttons);
};

class CClassToolBar : public CMFCKestuToolBar {
 public:
  using CMFCKestuToolBar::CMFCKestuToolBar;
  // The buttons of the count commands, in order, with the frame's pictures of those commands.
  CClassToolBar(wxWindow* parent, wxWindowID id, const int* commands, size_t count);
  // The pane toolbars are not offered for customising.
  bool AllowShowOnList() const { return false; }
  // Asks the update handlers of the owner (the parent pane) for every button's state.
  void OnUpdateCmdUI() { UpdateWindowUI(wxUPDATE_UI_FROMIDLE); }
};
