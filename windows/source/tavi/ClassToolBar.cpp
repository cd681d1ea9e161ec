// The panes' toolbar (see ClassToolBar.h).
#include "windows/source/tavi/ClassToolBar.h"

#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/strTable.h"

CClassToolBar::CClassToolBar(wxWindow* parent, wxWindowID id, const int* commands, size_t count)
    : CMFCKestuToolBar(parent, toWxCommand(static_cast<int>(id))) {  // ids above the toolkit's range move down
  for (size_t i = 0; i < count; i++) {
    const int command = commands[i];
    // The text is the status prompt, a line feed and the tooltip.
    wxString text = wxString::FromUTF8(getCorvanString(command));
    int nl = text.Find('\n');
    wxString tip = nl == wxNOT_FOUND ? text : text.Mid(static_cast<size_t>(nl) + 1);
    AddTool(command, tip, CMainFrame::ToolImage(command), tip);
  }
  Realize();
}
