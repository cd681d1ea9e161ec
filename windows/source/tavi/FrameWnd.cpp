// The frame's command routing (see FrameWnd.h).
#include "windows/source/tavi/FrameWnd.h"

#include <wx/event.h>

// Routes a command along a chain of targets, where the first to answer true hides it from the rest
// and is named in info, and carries out the frame's closing steps.
bool CBCGPFrameWnd::OnCmdMsg(int id, int code, int extra, wxUpdateUIEvent* state, TaviHandlerInfo* info) {
  auto taken = [info](const char* name) {
    if (info) info->target = name;
    return true;
  };
  for (CCmdTarget* target : GetActiveCommandTargets())
    if (target && target->OnCmdMsg(id, code, extra, state)) return taken(target->CommandTargetName());
  if (OnFrameCmdMsg(id, code, extra, state)) return taken("frame");
  CCmdTarget* app = GetApplicationTarget();
  if (app && app->OnCmdMsg(id, code, extra, state)) return taken(app->CommandTargetName());
  return false;
}

bool CBCGPFrameWnd::OnCommand(int id, int extra, bool /*accelerator*/) {
  return OnCmdMsg(id, kCmdExecute, extra, nullptr, nullptr);
}

bool CBCGPFrameWnd::PreTranslateMessage(wxMouseEvent& /*event*/) { return false; }

void CBCGPFrameWnd::OnClose(wxCloseEvent& event) {
  // A close that cannot be vetoed skips the question; saving comes before the documents and the
  // window go.
  if (event.CanVeto() && !CanCloseFrame()) {
    event.Veto();
    return;
  }
  SaveWorkspace();
  CloseDocuments();
  Destroy();
}
