// The frame's Help menu: help pages (online, else installed), the support, tutorials and
// questions pages, the update check, and the private exit without saving. Addresses come from
// the machine settings; an empty one falls back to the maker's built-in page. Every address is
// handed to the desktop's opener through the frame (OpenWithDesktop).
#include <cctype>
#include <cstring>
#include <string>

#include "global/appshell.h"
#include "global/file.h"
#include "corvan3/corvanExtract.h"
#include "windows/source/CWebAccess/CWebAccess.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanPrefsSheet.h"
#include "windows/source/tavi/KestuCustomise.h"
#include "windows/source/tavi/Shortcuts.h"
#include "windows/source/tavi/SuggestionsDHtmlDialog.h"
#include "windows/source/tavi/TarvoPrefsSheet.h"
#include "windows/source/tavi/TaviCommands.h"
#include "windows/source/tavi/CheckForUpgradeDlg.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"
#include "platform/ui/ui.h"

namespace {

// The maker's built-in pages, used when the installation leaves an address empty.
constexpr const char* kHelpSite = "https://www.tarvo.app";
constexpr const char* kSupportPage = "https://www.tarvo.app/support";
constexpr const char* kQuestionsPage = "https://www.tarvo.app/faq";
constexpr const char* kTutorialsPage = "https://www.tarvo.app/tutorials";

std::string addressSetting(const char* name, const char* builtIn) {
  std::string value = readProductRegValue(name, "");
  return value.empty() ? builtIn : value;
}

}  // namespace

std::string helpTopicAddress(const std::string& base, const std::string& product, int major, const char* topic) {
  if (product == "Tarvo") return base + "/help/" + product + "/" + std::to_string(major) + "/en/" + topic + ".html";
  std::string lower = base;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find(".htm") != std::string::npos) return lower + "?" + topic;
  return lower + "/" + topic + ".html";
}

void ShowHelpTopic(const char* topic) {
  if (!topic || !*topic) return;
  CMainFrame* frame = GetMainFrame();
  if (!frame) return;
  // The help pages are always those of language "en".
  const std::string language = "en";
  char folder[512] = "";
  getInstallFolder(folder, sizeof folder);
  int major = 0;
  getProductVersion(&major, nullptr, nullptr);
  const char* name = getProductName();
  std::string online = helpTopicAddress(addressSetting("HelpAddress", kHelpSite), name ? name : "", major, topic);
  if (checkUrlReachable(online.c_str())) {
    frame->OpenWithDesktop(online);
    return;
  }
  std::string local = std::string(folder) + "/help/" + language.substr(0, 19) + "/" + topic + ".html";
  frame->OpenWithDesktop(folder[0] && kvoFileExists(local.c_str()) ? local : online);
}

void CMainFrame::OnQuickStartGuide() { ShowHelpTopic("BasicTextEditing"); }

void CMainFrame::OnUserManual() { ShowHelpTopic("Introduction"); }

void CMainFrame::OnTechnicalSupport() {
  std::string address = addressSetting("SupportAddress", kSupportPage);
  if (OpenWithDesktop(address) <= 32) {
    std::string text = getCorvanString(526);
    if (text.empty()) text = "For technical support use:\n\n%s";
    std::string::size_type at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, address);
    uiMessageBox(this, text, "Tarvo", UI_MB_OK);
  }
}

void CMainFrame::OnTutorials() { OpenWithDesktop(addressSetting("TutorialsAddress", kTutorialsPage)); }

void CMainFrame::OnFrequentlyAskedQuestions() { OpenWithDesktop(addressSetting("FAQAddress", kQuestionsPage)); }

void CMainFrame::OnCheckForUpdatesCommand() {
  // The "Mac" platform word checks at once; any other shows the update notice, which asks the
  // update service (a newer version it names is then offered).
  if (strcmp(getPlatformName(), "Mac") != 0) {
    CCheckForUpgradeDHtmlDialog dialog(this);
    if (dialog.ShowModal() == wxID_OK && !dialog.GetVersion().empty()) wxGetApp().ShowUpdateNotice(dialog.GetVersion());
    return;
  }
  std::string version = wxGetApp().TCheckForUpdate();
  if (!version.empty()) {
    wxGetApp().ShowUpdateNotice(version);
    return;
  }
  std::string text = getCorvanString(553);
  if (text.empty()) text = "You have the latest version of the software.";
  uiEventLog("update-check latest");
  uiMessageBox(this, text, "Tarvo", UI_MB_OK | UI_MB_ICONINFORMATION);
}

void CMainFrame::OnCheckForUpdates(wxUpdateUIEvent& event) { event.Enable(wxGetApp().ShowsCheckForUpdates()); }

void CMainFrame::OnShortcuts() {
  CShortcuts dialog(this);
  uiEventLog("shortcuts rows=%d", dialog.RowCount());
  dialog.ShowModal();
}

void CMainFrame::OnUpdateShortcuts(wxUpdateUIEvent& event) { event.Enable(true); }

void CMainFrame::OnSuggestions() {
  CSuggestionsDHtmlDialog dialog(this);
  dialog.ShowModal();
}

void CMainFrame::OnCustomise() {
  // The window restores the table in force now when it is destroyed.
  auto* sheet = new KestuCustomise(this, SetAcceleratorMode(ACCEL_NORMAL));
  sheet->Show();
}

int CMainFrame::OnExitWithoutSaving() {
  CCorvanTaviDoc* doc = GetActiveDocument();
  if (doc && doc->GetKvoDoc()) doc->SetModifiedFlag(false);
  uiEventLog("exit-without-saving");
  PostCommand(ID_APP_EXIT, 0);
  return 0;
}

void CMainFrame::ShowPreferences(bool productSheet, bool articles, bool pages) {
  CorvanPreferences* prefs = getCorvanPreferences();
  if (productSheet) {
    CTarvoPrefsSheet sheet(this, prefs, view_);
    sheet.Run();
  } else {
    CCorvanPrefsSheet sheet(this, prefs, view_, articles, pages);
    sheet.Run();
    // EPUB keeps no layout, writes one file and always has bookmarks.
    // (as "Palm Doc", which the sheet no longer offers).
    int format = prefsGetExportInt(prefs, "Output Format");
    if (corvanIsEpubFormat(format) || format == 10) {
      prefs->exportValues["Retain Layout"] = "0";
      prefs->exportValues["File Per Page"] = "0";
      prefs->exportValues["Bookmarks"] = "1";
    }
    uiEventLog("export-prefs format=%d retain=%d perpage=%d bookmarks=%d", format, prefsGetExportInt(prefs, "Retain Layout"),
               prefsGetExportInt(prefs, "File Per Page"), prefsGetExportInt(prefs, "Bookmarks"));
  }
  UpdateSizePanes();
}

bool CMainFrame::RunHelpCommand(int id) {
  switch (id) {
    case 3199: OnQuickStartGuide(); return true;
    case 4682: OnUserManual(); return true;
    case 4680: OnTechnicalSupport(); return true;
    case 3310: OnTutorials(); return true;
    case 3129: OnFrequentlyAskedQuestions(); return true;
    case 3276:
      if (wxGetApp().ShowsCheckForUpdates()) OnCheckForUpdatesCommand();
      return true;
    case 3012: OnShortcuts(); return true;
    case 3120: OnSuggestions(); return true;
    case 3325: OnCustomise(); return true;
    case ID_EXIT_WITHOUT_SAVING: OnExitWithoutSaving(); return true;
    default: return false;
  }
}

bool CMainFrame::UpdateHelpCommand(int id, wxUpdateUIEvent& event) {
  switch (id) {
    case 3199:
    case 3310:
    case 3129:
    case 3120:
    case 3325:
    case 4680:
    case 4682: event.Enable(true); return true;
    case 3276: OnCheckForUpdates(event); return true;
    case 3012: OnUpdateShortcuts(event); return true;
    default: return false;
  }
}
