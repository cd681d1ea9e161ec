// The dialog that builds an ordered list of input files for a batch operation: files are
// added one by one, by folder (with its sub-folders) or by dropping them on the dialog, can
// be moved up and down and removed, and the list shows each file's page count and, when
// asked, the page range it will take in the result. Abstract: the join, Bates-numbering and
// portfolio-creation dialogs derive from it, say which files they accept, and run their batch
// from OK with the progress and cancel protocol here (RunBatch). Rows are keyed by the full
// path (hidden column 3); a path is listed once (exact comparison). Modal, user-interface
// thread only; the engine runs on the same thread during a batch, and the cancel query keeps
// the dialog alive by dispatching its events.
#pragma once
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "windows/source/tavi/StyledBases.h"

class CKestuListCtrl;
class wxButton;
class wxGauge;
class wxStaticText;
struct ProgBar;

// Folders searched below the one chosen, at most: deeper ones are left out (a link loop or a
// generated tree would otherwise never end).
constexpr int kMultiFileMaxDepth = 64;

class CMultiFileDialog : public CBCGPDialogStyled {
 public:
  explicit CMultiFileDialog(wxWindow* parent);
  ~CMultiFileDialog() override;

  // Paths given by the opener (files dropped on a view); processed at opening as a drop.
  void SetInitialFiles(const std::vector<std::string>& files) { initialFiles_ = files; }
  // The document a subclass's OK made, for the opener to open; empty when none.
  std::string resultPath;

  // Adds one file: 0 when added, already listed or refused with a message (string 156); 59
  // for a PDF whose permissions password was not given; the engine's code when it cannot
  // start.
  int AddFile(const std::string& path);
  // "%d" of number into the control id of window, only when the text differs.
  static void SetNumberText(wxWindow* window, int id, int number);
  // Add Files, Add Folder, Delete, Up, Down, Help and OK together.
  void EnableControls(bool enable);
  void UpdateButtons();
  // Counts, running page ranges ("multifile ranges=..." in the event log) and the totals.
  void UpdateTotals();
  // Whether a file that does not open as a PDF, or a file met in a folder, belongs in the
  // list (name: the file name, or the whole path for dropped and initial files; path: the
  // full path).
  virtual bool AcceptFile(const std::string& name, const std::string& path) = 0;
  // Stores the subclass's folder search pattern ("*.pdf" or "*.*").
  virtual void SetSearchPattern() = 0;

  // The listed paths in list order.
  std::vector<std::string> GetPaths() const;
  int GetFileCount() const { return fileCount_; }
  bool IsBusy() const { return busy_; }

  // Handlers of the buttons (also reached from the keyboard).
  void OnBnClickedAdd();
  void OnBnClickedAddFolder();
  void DeleteSelected();
  void MoveUp();
  void MoveDown();
  // Paths dropped on the dialog (or given by the opener): folders searched, files offered to
  // AcceptFile (with the path as name and path) and then added.
  void OnDropFilesArg(const std::vector<std::string>& paths);

  // Progress callbacks handed to the engine's progress record (user data: the dialog).
  friend void multiFileProgressMessage(void* dialog, int level, const char* text);
  friend void multiFileProgressPercent(void* dialog, int percent);
  friend int multiFileCancelQuery(void* dialog);

 protected:
  // The base's opening: columns, buttons, totals, stored position, initial files. Subclasses
  // run it first, then set their caption and OK label.
  virtual void OnInitDialog();
  virtual void OnOK() {}
  void OnCancel();
  // The batch protocol around work (which returns 0, 31 or the engine's code): the progress
  // record with the three callbacks as the thread's current one, the controls disabled and
  // the dialog busy while it runs; afterwards the totals and buttons again.
  int RunBatch(const std::function<int(ProgBar*)>& work);
  void SetProgressLine(int level, const std::string& text);
  // A message box over the dialog naming the file and the reason.
  void Warn(const std::string& text, int icon);
  // Makes the shared engine instance when there is none (with its hyphenation patterns). 0 or
  // the engine's code; with alert a failure shows "Unable to start processing" and the error.
  int StartEngine(bool alert);

  std::string searchPattern_ = "*.*";
  std::string placementKey_ = "MultiFileDialog";
  bool showRangeColumn_ = false;
  int minimumFileCount_ = 2;
  std::string helpTopic_;
  wxButton* okButton_ = nullptr;
  CKestuListCtrl* list_ = nullptr;

 private:
  void BuildControls();
  void OnInitDialogEvent(wxInitDialogEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnKey(wxKeyEvent& event);
  void AppendRow(const std::string& path, int pages);
  // Adds the folder's matching files and searches its sub-folders (each folder once, at most
  // kMultiFileMaxDepth below the first); the paths refused as encrypted, one a line.
  std::string addSubFolderContents(const std::string& folder, int depth, std::set<std::pair<unsigned long, unsigned long>>* seen);
  void ShowEncrypted(const std::string& paths);
  void MoveRow(long from, long to);

  bool cancelRequested_ = false;
  std::vector<std::string> initialFiles_;
  int lastProgressRow_ = -1;
  int fileCount_ = 0;
  bool busy_ = false;
  wxStaticText* fileTotal_ = nullptr;
  wxStaticText* pageTotal_ = nullptr;
  wxStaticText* progress1_ = nullptr;
  wxStaticText* progress2_ = nullptr;
  wxGauge* gauge_ = nullptr;
  wxButton* add_ = nullptr;
  wxButton* addFolder_ = nullptr;
  wxButton* delete_ = nullptr;
  wxButton* up_ = nullptr;
  wxButton* down_ = nullptr;
  wxButton* help_ = nullptr;
};

void multiFileProgressMessage(void* dialog, int level, const char* text);
void multiFileProgressPercent(void* dialog, int percent);
int multiFileCancelQuery(void* dialog);
