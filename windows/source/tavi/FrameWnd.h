// The toolkit frame the program's main frame builds on: a command travels from the frame to
// the command targets in a fixed order (the active view, its document, the frame's own
// handlers, the application) and the first that takes it ends the walk; keys and the mouse
// wheel pass the frame before they reach the window they were sent to.
#pragma once
#include <wx/frame.h>

#include <vector>

#include "windows/source/tavi/CmdTarget.h"

class CBCGPFrameWnd : public wxFrame {
 public:
  CBCGPFrameWnd(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size)
      : wxFrame(parent, id, title, pos, size) {}

  // Routes the command to the targets in order (GetCommandTargets); false when none took it;
  // info (when given) names the target that did.
  virtual bool OnCmdMsg(int id, int code, int extra, wxUpdateUIEvent* state, TaviHandlerInfo* info);
  // A command from a menu, a button or a key (accelerator true): routed through OnCmdMsg.
  virtual bool OnCommand(int id, int extra, bool accelerator);
  // A mouse-wheel event before it reaches its window: true when the frame dealt with it.
  virtual bool PreTranslateMessage(wxMouseEvent& event);
  // The frame's close: it asks whether it may close (CanCloseFrame: the open document's save
  // question; a closing that may be vetoed stops at No), keeps its workspace (SaveWorkspace:
  // placement, bars, keys), closes its document (CloseDocuments) and goes.
  virtual void OnClose(wxCloseEvent& event);

 protected:
  // The targets offered a command before the frame's own handlers (the active view, then its
  // document), the frame's own handlers, and the target after them (the application); null
  // targets are passed over.
  virtual std::vector<CCmdTarget*> GetActiveCommandTargets() = 0;
  virtual bool OnFrameCmdMsg(int id, int code, int extra, wxUpdateUIEvent* state) = 0;
  virtual CCmdTarget* GetApplicationTarget() = 0;
  // The steps of OnClose; the defaults do nothing (and let the frame close).
  virtual bool CanCloseFrame() { return true; }
  virtual void SaveWorkspace() {}
  virtual void CloseDocuments() {}
};
