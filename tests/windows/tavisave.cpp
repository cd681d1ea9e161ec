// Test driver: opens a PDF through the program's document and saves it under a new name, as
// Save As does (user name preset, no window). Usage: tavisave IN OUT [PASSWORD]
// Exit: 0 saved, 2 not opened, 3 not saved, 1 bad arguments. Messages go to standard error.
#include <cstdio>
#include <string>

#include "global/global.h"
#include "ipd/ipd.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/utils/profile.h"

namespace {
struct HeadlessUi : TaviDocUi {
  std::u16string password;
  bool asked = false;
  int MessageBox(const std::string& text, int flags) override {
    fprintf(stderr, "message: %s\n", text.c_str());
    return (flags & 0xF) == TAVI_MB_YESNO ? TAVI_IDNO : TAVI_IDOK;
  }
  bool AskPassword(int, std::u16string* out) override {
    if (asked || password.empty()) return false;
    asked = true;
    *out = password;
    return true;
  }
  bool AskUserName(std::string* name) override {
    *name = "Tester";
    return true;
  }
  std::string ChooseSavePath(const std::string&, const std::string&, const std::string&) override { return ""; }
  void SetStatusText(const std::string&) override {}
  void DocumentLoaded() override {}
  void DocumentClosing() override {}
  void PostCommand(int, int) override {}
  TaviViewState GetViewState() override { return {}; }
  void SetViewState(const TaviViewState&) override {}
  void Repaint() override {}
};
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: tavisave IN OUT [PASSWORD]\n");
    return 1;
  }
  kvoGlobalKeysCreate();
  kvoGlobalInit();
  ipdInit();
  std::string work = std::string(argv[2]) + ".profile";
  profileSetPath(work.c_str());
  setUserName("Tester");
  initCorvanPreferencesAt((std::string(argv[2]) + ".cfg").c_str(), "");
  int rc;
  {
    HeadlessUi ui;
    if (argc > 3)
      for (const char* p = argv[3]; *p; p++) ui.password += static_cast<char16_t>(static_cast<unsigned char>(*p));
    CCorvanTaviDoc doc(&ui);
    if (!doc.OnOpenDocument(argv[1])) rc = 2;
    else rc = doc.DoSave(argv[2]) ? 0 : 3;
  }
  remove(work.c_str());
  remove((std::string(argv[2]) + ".cfg").c_str());
  ipdTerminate();
  kvoGlobalThreadEnd();
  kvoGlobalTerm();
  return rc;
}
