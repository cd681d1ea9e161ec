// Task-dialog prompts (see TaskDialogs.h). Each prompt is one row of settings (flags, icons,
// texts by string number, buttons, suppression key) run through one routine; the few prompts
// with formatted texts adjust the configuration before it is shown.
//
// A prompt that cannot be shown answers 0 ("none of the buttons"), except where 0 would let
// a risky step through: the redaction-backup prompt then cancels the save and the
// signed-document prompt reverts to the unedited document.
#include "windows/source/tavi/TaskDialogs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/appshell.h"
#include "windows/source/utils/launch.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// Turns a Prompt row into a modal question and its outcome into a button id. A prompt function
// hands its row to run, which first consults the suppression flag, then has fill load the texts,
// lets an optional callback edit them, and shows the client through g_presenter.
// setTaskDialogPresenter has to run first: until then Show returns TD_ERR_NO_DIALOG and run gives
// the row's failAnswer. Suppression is kept in the profile, so it outlasts the process; the two
// reset functions clear it for one prompt each.
TaskDialogPresenter g_presenter;
TaskDialogMessage g_message;

constexpr const char* kSection = "TaskDialog";
constexpr int kStd = TDF_POSITION_RELATIVE_TO_WINDOW | TDF_NO_DEFAULT_RADIO_BUTTON;

// Number 0 stands for no text and is not looked up.
std::string text(int id) { return id ? getCorvanString(id) : std::string(); }

// The rows below are written by position, so a new member belongs at the end with a default, as
// writeAlways has; anywhere else it would shift the values of the existing rows.
struct Prompt {
  // A sum of TDF_ values: 0x5050 is 0x4000 + 0x1000 + 0x40 + 0x10, that is no default radio
  // button, placed relative to the window, details in the footer area and command links.
  int flags;
  int mainIcon;
  int heading, content, details, footer, footerIcon;
  std::vector<std::pair<int, int>> buttons;  // (result id, string number)
  bool commonOk;
  int defaultButton;
  const char* key;  // suppression flag under "TaskDialog", or null
  int box;          // check-box text
  // Callers get this without a dialog having been shown, so it has to be an answer they can act
  // on.
  int suppressed;   // result while suppressed
  int failAnswer;   // result when the dialog cannot be shown
  bool writeAlways = false;  // the flag is rewritten (1 ticked, 0 not) after every showing
};

// Details expand and collapse with texts 226 and 227.
constexpr int kSeeDetails = 226, kHideDetails = 227;

// The check-box text is loaded only for a row with a key; a row without one leaves it empty. The
// window title is not set here but in Show.
void fill(CXTaskDialogClient& client, const Prompt& p) {
  TaskDialogConfig& c = client.config;
  c.flags = p.flags;
  c.mainIcon = p.mainIcon;
  c.heading = text(p.heading);
  c.content = text(p.content);
  if (p.details) {
    c.details = text(p.details);
    c.expandLabel = text(kSeeDetails);
    c.collapseLabel = text(kHideDetails);
  }
  c.footer = text(p.footer);
  c.footerIcon = p.footerIcon;
  for (const auto& b : p.buttons) c.buttons.push_back({b.first, text(b.second)});
  c.commonOk = p.commonOk;
  c.defaultButton = p.defaultButton;
  if (p.key) c.verification = text(p.box);
}

// A showing that failed: the error in a message box.
void reportFailure(void* parent, int32_t status) {
  char message[96];
  // The status is printed as unsigned hex, so TD_ERR_NO_DIALOG appears as 80070002.
  snprintf(message, sizeof message, "The TaskDialog returned an error, Error Code:%X", static_cast<unsigned>(status));
  if (g_message) g_message(parent, message);
}

// Steps 2-5 of every prompt; adjust changes the configuration after the texts are loaded.
int run(void* parent, const Prompt& p, const std::function<void(TaskDialogConfig&)>& adjust = nullptr,
        bool force = false) {
  CTestTaskDialogClient2 client;
  // Any value but 0 suppresses the prompt. force skips this reading only; the flag can still be
  // written after the showing.
  if (p.key && !force && profileGetInt(kSection, p.key, 0) != 0) return p.suppressed;
  fill(client, p);
  if (adjust) adjust(client.config);
  // ticked stays false when the showing fails, so a writeAlways flag is then written as 0.
  int button = 0, radio = 0;
  bool ticked = false;
  int32_t status = client.Show(parent, &button, &radio, &ticked);
  // Such a flag is written as soon as the dialog returns, before its result is looked at.
  if (p.key && p.writeAlways) profileWriteInt(kSection, p.key, ticked ? 1 : 0);
  if (status < 0) {
    reportFailure(parent, status);
    return p.failAnswer;
  }
  // An unticked box writes nothing here; only a writeAlways row can set its flag back to 0.
  if (p.key && ticked && !p.writeAlways) profileWriteInt(kSection, p.key, 1);
  return button;
}

// The search resumes behind the inserted text, so a replacement that contains from is not replaced
// again. from must not be empty, or the loop would not end.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

}  // namespace

void setTaskDialogPresenter(TaskDialogPresenter presenter, TaskDialogMessage message) {
  g_presenter = std::move(presenter);
  g_message = std::move(message);
}

// ---- clients ----

CXTaskDialogClient::CXTaskDialogClient() = default;

// The return value counts for two codes only: 1 for a button click keeps the dialog open, and 1
// for a timer tick restarts its count. Unknown codes and a null client give 0.
int CXTaskDialogClient::TaskDialogCallbackProc(void* window, unsigned notification, uintptr_t wParam, intptr_t lParam,
                                               CXTaskDialogClient* client) {
  if (!client) return 0;
  switch (notification) {
    case 0: client->OnCreated(); return 0;
    case 1: client->OnNavigated(); return 0;
    case 2: return client->OnButtonClicked(static_cast<int>(wParam)) ? 1 : 0;
    case 3: client->OnHyperlinkClicked(lParam ? reinterpret_cast<const char*>(lParam) : ""); return 0;
    case 4: return client->OnTimer(static_cast<unsigned>(wParam)) ? 1 : 0;
    // The handler runs before window is cleared, so it can still use it; at construction the order
    // is reversed for the same reason.
    case 5:
      client->OnDestroyed();
      client->window = nullptr;
      return 0;
    case 6: client->OnRadioButtonClicked(static_cast<int>(wParam)); return 0;
    case 7:
      client->window = window;
      client->OnDialogConstructed();
      return 0;
    case 8: client->OnVerificationClicked(wParam != 0); return 0;
    case 9: client->OnHelp(); return 0;
    case 10: client->OnExpandoButtonClicked(wParam != 0); return 0;
    default: return 0;
  }
}

void CTestTaskDialogClient2::OnHyperlinkClicked(const std::string& target) { launchDesktopOpen(target); }

// Each out pointer may be null. The outputs are zeroed first and filled only on success, so a
// failure reads as no button and no tick. The presenter reports no radio button, so *radio stays
// 0. A window title set earlier in config is overwritten.
int32_t CTestTaskDialogClient2::Show(void* parent, int* button, int* radio, bool* ticked) {
  config.windowTitle = getCorvanString(2002);
  if (button) *button = 0;
  if (radio) *radio = 0;
  if (ticked) *ticked = false;
  if (!g_presenter) return TD_ERR_NO_DIALOG;
  int b = 0;
  bool t = false;
  int32_t status = g_presenter(parent, config, &b, &t);
  if (status >= 0) {
    if (button) *button = b;
    if (ticked) *ticked = t;
  }
  return status;
}

// "A\n\nB\nC" gives heading "A" and rest "B\nC": only the first run of line feeds is dropped. The
// limit counts bytes, and a null message empties both outputs.
void splitMessageLines(const char* message, std::string* heading, std::string* rest) {
  heading->clear();
  rest->clear();
  if (!message) return;
  const char* nl = strchr(message, '\n');
  size_t head = nl ? static_cast<size_t>(nl - message) : strlen(message);
  heading->assign(message, head < 199 ? head : 199);
  if (!nl) return;
  while (*nl == '\n') nl++;
  size_t n = strlen(nl);
  rest->assign(nl, n < 199 ? n : 199);
}

// Without this, showMissCharTaskDlg would go on answering 2 unasked.
void resetMissCharTaskDlg(void) { profileWriteInt(kSection, "missCharTaskDlg", 0); }

void resetDelTextClipTaskDlg(const std::string& documentPath) {
  static std::string lastPath;
  // lastPath starts empty, so without this flag a first call with an empty path would look like a
  // repeat and keep a suppression stored by an earlier run.
  static bool first = true;
  if (!first && documentPath == lastPath) return;
  first = false;
  lastPath = documentPath;
  if (profileGetInt(kSection, "delTextClipTaskDlg", 0) != 0) profileWriteInt(kSection, "delTextClipTaskDlg", 0);
}

// ---- the prompts ----

int showLiveCycleTaskDlg(void* parent) {
  return run(parent, {0x5050, TD_INFORMATION_ICON, 641, 642, 0, 164, TD_INFORMATION_ICON, {{1, 4695}, {10, 4696}},
                      false, 1, nullptr, 0, 0, 0});
}

int showSpellLanguageTaskDlg(void* parent, const char* language) {
  // 0x5051 adds links to the usual flags. The callback formats buttons[0], so the button whose
  // text takes the language has to stay first in the row.
  return run(parent,
             {0x5051, TD_INFORMATION_ICON, 165, 166, 0, 0, 0, {{1, 167}, {10, 222}, {11, 223}}, false, 1, nullptr, 0, 0, 0},
             [&](TaskDialogConfig& c) { c.buttons[0].text = strFormat(c.buttons[0].text, {language ? language : ""}); });
}

int showOcrCorrectionTaskDlg(void* parent) {
  return run(parent, {0x5050, TD_INFORMATION_ICON, 175, 177, 176, 0, 0, {{1, 178}, {10, 179}}, false, 1, nullptr, 0, 0, 0});
}

int showOcrKindTaskDlg(void* parent) {
  return run(parent, {0x5050, TD_INFORMATION_ICON, 938, 940, 939, 0, 0, {{1, 941}, {10, 942}, {40146, 544}}, false, 1,
                      nullptr, 0, 0, 0});
}

int showRedactTaskDlg(void* parent, const char* backupName) {
  // Not shown: the save is cancelled rather than letting a backup of redacted text be written.
  return run(parent,
             {0x5050, TD_WARNING_ICON, 653, 654, 0, 660, TD_INFORMATION_ICON, {{1, 655}, {10, 656}, {40146, 657}}, false,
              1, "redactTaskDlg", 659, 1, 40146},
             [&](TaskDialogConfig& c) { c.content = strFormat(c.content, {backupName ? backupName : ""}); });
}

int showExportXMLTaskDlg(void* parent) {
  // 0x5150 adds TDF_VERIFICATION_FLAG_CHECKED: the box starts ticked, so merely pressing OK
  // suppresses the prompt from then on, with 1 as its answer. Rows with 0x5050 start with the box
  // clear.
  return run(parent, {0x5150, 2888, 181, 182, 0, 0, 0, {}, true, 0, "exportXMLTaskDlg", 180, 1, 0});
}

int showOrderFieldsTaskDlg(void* parent) {
  return run(parent, {0x5050, 2888, 183, 184, 0, 0, 0, {}, true, 0, "orderFieldsTaskDlg", 180, 1, 0});
}

int showFormFillOnlyTaskDlg(void* parent) {
  return run(parent, {0x5050, 4626, 185, 186, 0, 0, 0, {}, true, 0, "formFillOnlyTaskDlg", 180, 1, 0});
}

int showSendToLayerTaskDlg(void* parent) {
  // With no key there is no check-box text and nothing is stored, so this one appears on each
  // call.
  return run(parent, {0x5150, 2888, 187, 188, 0, 0, 0, {}, true, 0, nullptr, 0, 0, 0});
}

int showCropTaskDlg(void* parent) {
  return run(parent, {0x5150, 2888, 189, 190, 0, 0, 0, {}, true, 0, "cropTaskDlg", 180, 1, 0});
}

int showNewVersionTaskDlg(void* parent, const char* offered, float versionOffset, const char* platform) {
  bool mac = platform && strcmp(platform, "Mac") == 0;
  return run(parent,
             {0x5050, 1, 191, 0, 192, 0, 0, {{601, mac ? 554 : 193}, {602, 194}, {603, 195}}, false, 601, nullptr, 0, 0, 0},
             [&](TaskDialogConfig& c) {
               std::string version = offered ? offered : "";
               // Only the part before a colon counts: "7.5:x" gives "7.5", and text without a
               // colon is kept whole.
               version = version.substr(0, version.find(':'));
               // A non-zero offset is subtracted and the result printed with two decimals: "7.5"
               // less 1.5 shows "6.00". With offset 0 the offered text is shown as it came.
               if (versionOffset != 0) {
                 char buffer[32];
                 snprintf(buffer, sizeof buffer, "%.02f", atof(version.c_str()) - versionOffset);
                 version = buffer;
               }
               int major = 0, minor = 0, build = 0;
               getProductVersion(&major, &minor, &build);
               // A %0.2f in text 224 is widened to three numbers, so that major, minor and build
               // can take its place; the offered version comes last in the argument list.
               std::string format = replaceAll(text(224), "%0.2f", "%d.%d.%d");
               c.content = strFormat(format, {std::to_string(major), std::to_string(minor), std::to_string(build), version});
             });
}

int showSaveFinalTaskDlg(void* parent) {
  return run(parent, {0x5150, 2888, 647, 648, 0, 0, 0, {}, true, 0, "saveFinalTaskDlg", 180, 1, 0});
}

int showSavePDFATaskDlg(void* parent) {
  return run(parent, {0x5150, 2888, 868, 869, 0, 0, 0, {}, true, 0, "savePDFATaskDlg", 180, 1, 0});
}

int showNewDocumentTaskDlg(void* parent) {
  // 0x5058 also allows cancelling, so callers must expect a result outside the three buttons. The
  // default is named by its result id, not its position.
  return run(parent, {0x5058, 4725, 688, 687, 0, 0, 0, {{57600, 689}, {4727, 684}, {40005, 686}}, false, 57600, nullptr,
                      0, 0, 0});
}

int showTranslatedViewTaskDlg(void* parent) {
  return run(parent,
             {0x5058, 1, 694, 693, 0, 0, 0, {{40146, 697}, {4807, 695}, {4808, 696}}, false, 0, nullptr, 0, 0, 0});
}

int showLineWidthTaskDlg(void* parent) {
  return run(parent, {0x5050, TD_INFORMATION_ICON, 698, 699, 0, 0, 0, {}, true, 1, "lineWidthTaskDlg", 180, 1, 0});
}

int showBookmarkDeleteTaskDlg(void* parent) {
  return run(parent, {0x5050, TD_INFORMATION_ICON, 2354, 0, 0, 0, 0, {{1, 361}, {40146, 544}}, true, 1,
                      "bookmarkDeleteTaskDlg", 180, 1, 0});
}

int showXliffExportTaskDlg(void* parent) {
  // The profile key differs from the function's name; changing it would forget choices already
  // stored. While suppressed the answer is 1, the same as the common OK button and none of the
  // three custom ids.
  return run(parent, {0x5110, 2888, 704, 709, 0, 0, 0, {{551, 706}, {552, 707}, {554, 708}}, true, 0,
                      "brevoltExportTaskDlg", 180, 1, 0});
}

int showTextProblemsTaskDlg(void* parent) {
  return run(parent, {0x5010, TD_WARNING_ICON, 731, 732, 0, 733, TD_INFORMATION_ICON, {{7, 2569}, {6, 730}}, false, 7,
                      nullptr, 0, 0, 0});
}

// The heading counts pages from 1, so index 0 shows as 1. A forced showing with the box left clear
// writes 0, which lets later unforced calls ask again.
int showOcrTaskDlg(void* parent, bool force, int pageIndex) {
  return run(parent,
             {0x5050, TD_INFORMATION_ICON, 769, 766, 0, 0, 0, {{7, 296}, {6, 295}, {40146, 544}}, false, 7, "ocrTaskDlg",
              180, 1, 0, true},
             [&](TaskDialogConfig& c) { c.heading = strFormat(c.heading, {std::to_string(pageIndex + 1)}); }, force);
}

int showLunvexErrorTaskDlg(void* parent, const char* message, const char* oldestFile) {
  std::string heading, rest;
  splitMessageLines(message, &heading, &rest);
  // The markers are sought only behind the first line feed, within the 199 bytes that
  // splitMessageLines keeps.
  bool storageFull = rest.find("[-TMF-]") != std::string::npos || rest.find("[-FTL-]") != std::string::npos;
  Prompt p{0x5010, TD_ERROR_ICON, 0, 0, 0, 0, 0, {}, false, 0, nullptr, 0, 0, 0};
  // This button has to be added first, because the callback below formats buttons[0]. Default
  // button 0 means the first one: 6 with full storage, otherwise 4.
  if (storageFull) p.buttons.push_back({6, 841});
  p.buttons.push_back({4, 840});
  p.buttons.push_back({7, 544});
  return run(parent, p, [&](TaskDialogConfig& c) {
    c.heading = heading;
    c.content = rest;
    if (storageFull) c.buttons[0].text = strFormat(c.buttons[0].text, {oldestFile ? oldestFile : ""});
  });
}

int showFontProblemsTaskDlg(void* parent) {
  return run(parent, {0x5010, 4749, 803, 768, 0, 0, 0, {{7, 762}, {6, 839}}, false, 7, nullptr, 0, 0, 0});
}

int showMissCharTaskDlg(void* parent) {
  // While suppressed the answer is 2, which neither button gives, so a caller can tell a silenced
  // prompt from a fresh choice.
  return run(parent, {0x5050, TD_WARNING_ICON, 746, 749, 0, 0, 0, {{7, 748}, {6, 765}}, false, 7, "missCharTaskDlg", 750,
                      2, 0, true});
}

int showDelTextClipTaskDlg(void* parent) {
  return run(parent, {0x5050, TD_WARNING_ICON, 775, 2455, 0, 0, 0, {{7, 777}, {6, 776}}, false, 7, "delTextClipTaskDlg",
                      774, 1, 0});
}

int showAutoCorrectTaskDlg(void* parent) {
  return run(parent, {0x5050, TD_INFORMATION_ICON, 844, 845, 0, 0, 0, {{1, 846}, {40146, 544}}, false, 1,
                      "autoCorrectTaskDlg", 180, 1, 0});
}

// The default button is 6 as well, so confirming with it and a failed showing give the same
// answer. There is no key, so the question cannot be silenced.
int showSignatureRevertTaskDlg(void* parent) {
  // Not shown: the unedited document is kept, so its signature stays valid.
  return run(parent, {0x5050, TD_WARNING_ICON, 886, 887, 0, 0, 0, {{6, 295}, {7, 296}}, false, 6, nullptr, 0, 0, 6});
}

int showAddSignatureSaveTaskDlg(void* parent) {
  return run(parent, {0x5150, 2888, 892, 893, 0, 0, 0, {}, true, 0, "addSignatureSaveTaskDlg", 180, 1, 0});
}

int showAddSignatureDragTaskDlg(void* parent) {
  return run(parent, {0x5150, 2888, 902, 903, 0, 0, 0, {}, true, 0, "addSignatureDragTaskDlg", 180, 1, 0});
}

int showCompareSaveTaskDlg(void* parent, const char* documentPath) {
  std::string path = documentPath ? documentPath : "";
  // "/docs/a.pdf" gives "a.pdf"; a path without a slash is used whole.
  std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  // %ls would call for a wide string, while name holds narrow characters, so the placeholder is
  // changed before formatting.
  return run(parent, {0, 0, 0, 911, 0, 0, 0, {{6, 295}, {7, 296}}, false, 6, nullptr, 0, 0, 0},
             [&](TaskDialogConfig& c) { c.content = strFormat(replaceAll(c.content, "%ls", "%s"), {name}); });
}

int showOversetTextTaskDlg(void) { return 557; }
