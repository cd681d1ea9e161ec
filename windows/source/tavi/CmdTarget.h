// What a command is offered to on its way from the frame: the view, the document, the frame
// and the application each answer the commands they carry out (see FrameWnd.h).
#pragma once

class wxUpdateUIEvent;

// What a command target is asked: carry out the command, or say how its menu item and button
// look (the update event given).
enum TaviCommandCode : int { kCmdExecute = 0, kCmdUpdateUI = -1 };

// Filled by the routing: the target that took the command.
struct TaviHandlerInfo {
  const char* target = nullptr;
};

class CCmdTarget {
 public:
  virtual ~CCmdTarget() = default;
  // True when the command was taken (carried out, or its update event answered: given with
  // kCmdUpdateUI); extra is the command's argument.
  virtual bool OnCmdMsg(int id, int code, int extra, wxUpdateUIEvent* state) = 0;
  // The target's name in the event log.
  virtual const char* CommandTargetName() const = 0;
};
