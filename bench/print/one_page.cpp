// The toolkit's floor for printing: the widget library started on the display, one page with
// one small rectangle printed without a dialog to the default print queue through its print
// system, and ended; prints its peak resident set (VmHWM, kB).
#include <wx/print.h>
#include <wx/wx.h>

#include <fstream>
#include <iostream>
#include <string>

namespace {

class OnePage : public wxPrintout {
 public:
  OnePage() : wxPrintout("one page") {}
  bool HasPage(int page) override { return page == 1; }
  void GetPageInfo(int* minPage, int* maxPage, int* from, int* to) override { *minPage = *maxPage = *from = *to = 1; }
  bool OnPrintPage(int) override {
    wxDC* dc = GetDC();
    dc->SetBrush(*wxBLACK_BRUSH);
    dc->DrawRectangle(100, 100, 300, 200);
    return true;
  }
};

}  // namespace

class OnePageApp : public wxApp {
 public:
  bool OnInit() override {
    wxPrintDialogData data;
    data.GetPrintData().SetQuality(300);
    wxPrinter printer(&data);
    OnePage page;
    bool printed = printer.Print(nullptr, &page, false);
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) std::cout << line.substr(6) << (printed ? "" : " (not printed)") << "\n";
    return false;
  }
};
wxIMPLEMENT_APP(OnePageApp);
