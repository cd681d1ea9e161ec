// The timed message box (see MsgBox.h).
#include "windows/source/tavi/MsgBox.h"

#include <memory>
#include <set>

#include <wx/timer.h>
#include <wx/toplevel.h>

#include "platform/ui/ui.h"

// Shows a modal message box and, when timed, arms a one-shot timer that finds the box by its title
// among the top-level windows and closes it.
CMsgBox::CMsgBox(wxWindow* parent) : parent_(parent) {}

int CMsgBox::MessageBox(const std::string& text, const std::string& caption, int type, int timeoutMs, bool timed) {
  caption_ = caption;
  // The windows already open: the box is the new one of the caption.
  std::set<wxWindow*> before(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
  // Destroyed when the modal call returns, which stops a timer still running: an answered box
  // leaves no late close behind.
  std::unique_ptr<wxTimer> timer;
  if (timed && timeoutMs > 0) {
    timer = std::make_unique<wxTimer>();
    timer->Bind(wxEVT_TIMER, [this, before](wxTimerEvent&) {
      for (wxWindow* w : wxTopLevelWindows) {
        auto* top = dynamic_cast<wxTopLevelWindow*>(w);
        if (top && !before.count(w) && top->IsShown() && std::string(top->GetTitle().utf8_str()) == caption_) {
          uiEventLog("timed-message closed %s", caption_.c_str());
          // One match ends the search, so a single window is closed.
          top->Close();
          return;
        }
      }
    });
    timer->StartOnce(timeoutMs);
  }
  return uiMessageBox(parent_, text, caption, type);
}
