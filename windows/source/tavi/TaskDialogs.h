// Task-dialog prompts: every decision or one-time hint of the program is asked through a task
// dialog (heading, content, optional details that expand, buttons that may be command links
// with a second line, an optional "don't tell me again" box and an optional footer). Each
// prompt is a free function that fills a client, shows it modally and returns the id of the
// button that closed it; a prompt with a suppression flag reads and writes it in the profile
// section "TaskDialog". The showing itself goes through a presenter that the window program
// installs (the prompt dialog of platform/ui); without one a prompt cannot show. User-interface
// thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Task-dialog flags.
constexpr int TDF_ENABLE_HYPERLINKS = 0x0001;
constexpr int TDF_ALLOW_DIALOG_CANCELLATION = 0x0008;
constexpr int TDF_USE_COMMAND_LINKS = 0x0010;
constexpr int TDF_EXPAND_FOOTER_AREA = 0x0040;
constexpr int TDF_VERIFICATION_FLAG_CHECKED = 0x0100;
constexpr int TDF_POSITION_RELATIVE_TO_WINDOW = 0x1000;
constexpr int TDF_NO_DEFAULT_RADIO_BUTTON = 0x4000;
// Stock icons; any other value is a program icon number.
constexpr int TD_WARNING_ICON = 0xFFFF;
constexpr int TD_ERROR_ICON = 0xFFFE;
constexpr int TD_INFORMATION_ICON = 0xFFFD;
// The common OK button's result.
constexpr int TD_IDOK = 1;
// Failure code of a showing that found no task dialog to show.
constexpr int32_t TD_ERR_NO_DIALOG = static_cast<int32_t>(0x80070000u | 2u);

struct TaskDialogButton {
  int id;
  std::string text;  // a line feed makes a command link: caption, then its note
};

// The configuration a prompt fills.
struct TaskDialogConfig {
  int flags = 0;
  int mainIcon = 0;    // 0 none
  int footerIcon = 0;
  std::string windowTitle, heading, content, details, expandLabel, collapseLabel, footer, verification;
  bool commonOk = false;  // the common OK button beside (or instead of) the custom ones
  std::vector<TaskDialogButton> buttons;
  int defaultButton = 0;  // 0: the first button
};

// Shows a configuration modally: the status (negative on failure), the button that closed it
// and whether the verification box was ticked.
using TaskDialogPresenter = std::function<int32_t(void* parent, const TaskDialogConfig&, int* button, bool* ticked)>;
// Shows a plain warning message (the error of a failed showing).
using TaskDialogMessage = std::function<void(void* parent, const std::string& text)>;
void setTaskDialogPresenter(TaskDialogPresenter presenter, TaskDialogMessage message);

// The client of one showing: the configuration and the dispatch of the dialog's
// notifications to its operations.
class CXTaskDialogClient {
 public:
  CXTaskDialogClient();
  virtual ~CXTaskDialogClient() = default;
  TaskDialogConfig config;
  void* window = nullptr;  // between the dialog-constructed and destroyed notifications

  virtual void OnDialogConstructed() {}
  virtual void OnCreated() {}
  virtual bool OnButtonClicked(int) { return false; }
  virtual void OnRadioButtonClicked(int) {}
  virtual void OnHyperlinkClicked(const std::string&) {}
  virtual void OnExpandoButtonClicked(bool) {}
  virtual void OnVerificationClicked(bool) {}
  virtual void OnHelp() {}
  virtual bool OnTimer(unsigned) { return false; }
  virtual void OnNavigated() {}
  virtual void OnDestroyed() {}
  // Notification codes 0-10 of a task dialog to the operations; the callback result.
  static int TaskDialogCallbackProc(void* window, unsigned notification, uintptr_t wParam, intptr_t lParam,
                                    CXTaskDialogClient* client);
};

class CTestTaskDialogClient2 : public CXTaskDialogClient {
 public:
  // A link in a text opens through the desktop.
  void OnHyperlinkClicked(const std::string& target) override;
  // Shows the dialog: the status, negative on failure.
  int32_t Show(void* parent, int* button, int* radio, bool* ticked);
};

// Splits a message at its first line feed: heading before it, the rest after the run of line
// feeds that follows; each at most 199 characters.
void splitMessageLines(const char* message, std::string* heading, std::string* rest);
// The missing-characters prompt's skip-all choice lasts one search: called at each replace run.
void resetMissCharTaskDlg(void);
// The clipped-text prompt's suppression lasts one document: the view calls this whenever it
// is set up for a document; the flag goes back to 0 when the path differs from the last call's
// (a reload of the same file after a save keeps it).
void resetDelTextClipTaskDlg(const std::string& documentPath);

// ---- the prompts (parent may be null) ----
int showLiveCycleTaskDlg(void* parent);
int showSpellLanguageTaskDlg(void* parent, const char* language);
int showOcrCorrectionTaskDlg(void* parent);
int showOcrKindTaskDlg(void* parent);
int showRedactTaskDlg(void* parent, const char* backupName);
int showExportXMLTaskDlg(void* parent);
int showOrderFieldsTaskDlg(void* parent);
int showFormFillOnlyTaskDlg(void* parent);
int showSendToLayerTaskDlg(void* parent);
int showCropTaskDlg(void* parent);
int showNewVersionTaskDlg(void* parent, const char* offered, float versionOffset, const char* platform);
int showSaveFinalTaskDlg(void* parent);
int showSavePDFATaskDlg(void* parent);
int showNewDocumentTaskDlg(void* parent);
int showTranslatedViewTaskDlg(void* parent);
int showLineWidthTaskDlg(void* parent);
int showBookmarkDeleteTaskDlg(void* parent);
int showXliffExportTaskDlg(void* parent);
int showTextProblemsTaskDlg(void* parent);
int showOcrTaskDlg(void* parent, bool force, int pageIndex);
int showLunvexErrorTaskDlg(void* parent, const char* message, const char* oldestFile);
int showFontProblemsTaskDlg(void* parent);
int showMissCharTaskDlg(void* parent);
int showDelTextClipTaskDlg(void* parent);
int showAutoCorrectTaskDlg(void* parent);
int showSignatureRevertTaskDlg(void* parent);
int showAddSignatureSaveTaskDlg(void* parent);
int showAddSignatureDragTaskDlg(void* parent);
int showCompareSaveTaskDlg(void* parent, const char* documentPath);
int showOversetTextTaskDlg(void);
