// The timed message box (CMsgBox): a standard message box that, when asked, closes itself
// after a time, for notices that must not wait for the user (autosave and the like). Only the
// box it showed is closed, never another window of the same title.
#pragma once
#include <string>

class wxWindow;

class CMsgBox {
 public:
  explicit CMsgBox(wxWindow* parent);
  // Shows the box (text, caption, the UI_MB_* type) until the user answers or, when timed,
  // until timeoutMs have passed; the UI_ID* answer (the box's cancel answer when it timed out).
  int MessageBox(const std::string& text, const std::string& caption, int type, int timeoutMs, bool timed);

 private:
  wxWindow* parent_;
  std::string caption_;
};
