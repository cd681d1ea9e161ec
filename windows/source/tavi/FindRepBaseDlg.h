// The base of the modeless find-and-replace dialogs that search the open document through the
// document engine's search (KVOFind) and change it through a replacement record
// (KVOReplaceInfo): the run state every such dialog shares (the live search, the record, the
// busy, stop and replacing flags, the running total of changes), the four check-box options
// kept in the profile section the subclass names, status and stop polling during long runs,
// and Replace All over a page range in page batches. A run longer than the preference
// "Num Batch Pages" records no undo and saves after each batch that changed something under
// the next unused numbered name beside the document ("<base>-NN.pdf"); before each such save
// the live search and the edited text box are let go, since the save reloads the document.
// Controls are found by their ids in the subclass's window; one that a subclass lacks is
// passed over. While a run goes on the other windows of the program are disabled and the
// dialog's own input is handled at most every 500 ms for a moment, so Stop, Escape and the
// run button (captioned "&Stop") request a stop, which the engine sees as its cancel answer
// 31. User-interface thread only.
#pragma once
#include <initializer_list>
#include <string>
#include <utility>

#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class CMainFrame;
struct KVOFind;
struct KVOReplaceInfo;

// Control ids the base reads in its subclasses' windows.
enum : int {
  kFindRepFindBox = 1276,
  kFindRepReplaceBox = 1212,
  kFindRepHyperlinks = 1066,
  kFindRepMatchCase = 1108,
  kFindRepWholeWords = 1284,
  kFindRepWildcards = 1557,
  kFindRepStop = 1130,
  kFindRepFindAll = 1264,
  kFindRepFindNext = 1269,
  kFindRepReplaceAll = 1278,
  kFindRepReplace = 1247,
  kFindRepStatus = 1329,
  kFindRepChanges = 1341,
  kFindRepZoom = 1558,
  kFindRepShowResults = 1455,
};

// A redaction colour of the preference "Redact Colour" (index into eleven rows).
struct FindRepRedactColour {
  const char* name;
  int red, green, blue;
};
// The row of the index (the text tool's colour, taviRedactColour, with its name); row 0 (red)
// for an index outside the table.
FindRepRedactColour findRepRedactColour(int index);
constexpr int kFindRepRedactColours = 11;

class FindRepBaseDlg : public CBCGPDialogStyled {
 public:
  // section: the profile section of the four options ("FindRep", "FindRepFile", ...).
  FindRepBaseDlg(int templateId, CMainFrame* frame, const char* section, const wxString& title);
  ~FindRepBaseDlg() override;

  // ---- what each subclass gives ----
  // Puts a text at the top of the control's history (see findRepHistoryInsert).
  virtual void AddToHistory(int control, const wxString& text) = 0;
  // Whether the coming Replace All must run in page batches.
  virtual bool NeedsBackupWarning() = 0;
  // The 0-based page span of the coming run.
  virtual void GetPageSpan(int* first, int* last) = 0;
  // A new search from the controls and the search start kind (owned by the caller: the base
  // keeps it as the live search); null when none can be made (the reason was shown).
  virtual KVOFind* CreateSearch(bool fromSelectionStart, bool batched) = 0;
  // Rebuilds the replacement record from the controls (the old one is freed).
  virtual void populateReplaceInfo(bool countCallback, bool noCollisionCallback) = 0;
  // Points the live search at the document now open.
  virtual void RestartSearchOnDoc(bool fromSelectionStart, bool keepStart) = 0;

  // ---- shared run state ----
  bool IsBusy() const { return busy_; }
  // Stop enabled exactly while busy; the run buttons exactly while not.
  void SetBusy(bool busy);
  // The run button's caption is "&Stop": a stop is requested and true is answered.
  bool IsStopCaption();
  // Empties the status line, the frame's status text and the change count.
  void ClearStatus();
  // Status and stop service of long runs: shows a changed text, takes an Escape pressed in the
  // dialog as a stop and lets the dialog handle its input at most every 500 ms; true to stop.
  // A null text leaves the status line as it is.
  bool PollStatus(const char* text);
  // Handles the dialog's pending input for at most 250 ms (timers and idle work wait: they
  // could call into the busy engine).
  void PumpMessages();
  // Repaints the text the last pass changed on the page (the view, when it changed anything).
  void RedrawChangedGalleys(CCorvanTaviView* view, int page);
  // Replace All over GetPageSpan, batched when NeedsBackupWarning says so.
  void ReplaceAll();
  // The text dialog of the main frame is replacing (the text editor leaves its caret undrawn).
  static bool IsReplaceRunning();
  bool IsReplacing() const { return replacing_ != 0; }
  void RequestStop() { stopRequested_ = true; }
  // The count callback of a run: "Changed: N" (this run's changes so far, shown at the next
  // pump) and a poll.
  void ShowChangeCount();
  // Hands the preferences' redaction colour and label to the engine for this thread.
  static void ApplyRedactStyle();
  // The running total of the last Replace All.
  int RunningTotal() const { return runningTotal_; }

 protected:
  // Reads the four options from the profile into their check boxes (after the controls are
  // made); in redaction mode "Hyperlinks" and "Match case" start unchecked.
  void InitOptions();
  // Writes them back (not the first two in redaction mode); called when the window goes.
  void SaveOptions();
  // The live search is dropped (the next find starts afresh).
  void FreeSearch();
  // The replacement record's text is freed (the record does not own it).
  void FreeReplaceText();
  // " NAME=X,Y" for each shown control: the screen centres the tests click.
  std::string ControlPlaces(std::initializer_list<std::pair<const char*, int>> controls) const;
  bool Checked(int id) const;
  // A control's caption; empty when the window lacks it.
  wxString Caption(int id) const;
  void SetCaption(int id, const wxString& text);
  void EnableControl(int id, bool on);
  void ShowControl(int id, bool on);
  // The text of the change-count line (1341).
  void SetChangeText(const wxString& text);

  CMainFrame* frame_;
  std::string section_;
  int searchStartKind_ = 0;  // 0 from the caret, 1 a run from the current page, 2 the whole document
  int replacing_ = 0;
  KVOFind* search_ = nullptr;
  int hyperlinkMode_ = 0;
  int allPortfolioDocuments_ = 0;
  KVOReplaceInfo* replaceInfo_ = nullptr;
  bool stopRequested_ = false;
  int redactionMode_ = 0;
  int runningTotal_ = 0;
  int changesToShow_ = -1;  // the change count the line shows at the next pump; -1 none
  std::string lastStatus_;
  bool busy_ = false;
  long long lastPump_ = 0;  // milliseconds
  std::string lastSaved_;   // the batch file the last Replace All saved, "" for none

 private:
  // One pass over [first, last] (the whole span when not batched): 0 or the engine's error.
  int ReplacePass(CCorvanTaviView* view, bool batched, int first, int last);
  // Saves the document under name after the live search and edited text box are let go.
  bool SaveBatch(CCorvanTaviView* view, const std::string& name);
  void EndRun();
};

// Puts text at the top of the combo box's list: an equal item (exact) is removed first, the
// 20th goes when the list already holds 20, the text is inserted at 0 and selected.
class wxComboBox;
void findRepHistoryInsert(wxComboBox* box, const wxString& text);
