// The toolkit's floor: an empty top-level window of the same widget library, shown for a
// second; prints its peak resident set (VmHWM, kB) and ends.
#include <wx/wx.h>

#include <fstream>
#include <iostream>
#include <string>

class EmptyWindowApp : public wxApp {
 public:
  bool OnInit() override {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "empty");
    frame->Show();
    auto* timer = new wxTimer(this);
    Bind(wxEVT_TIMER, [frame](wxTimerEvent&) {
      std::ifstream status("/proc/self/status");
      for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) std::cout << line.substr(6) << "\n";
      frame->Close();
    });
    timer->StartOnce(1000);
    return true;
  }
};
wxIMPLEMENT_APP(EmptyWindowApp);
