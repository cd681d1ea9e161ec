// The toolkit's floor without a window: the widget library started on the display and ended
// at once; prints its peak resident set (VmHWM, kB).
#include <wx/wx.h>

#include <fstream>
#include <iostream>
#include <string>

class NoWindowApp : public wxApp {
 public:
  bool OnInit() override {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) std::cout << line.substr(6) << "\n";
    return false;
  }
};
wxIMPLEMENT_APP(NoWindowApp);
