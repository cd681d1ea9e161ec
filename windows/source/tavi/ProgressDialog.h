// The progress dialog of long operations (loading, saving): a title, three status lines, a bar
// and a Stop button. It stays up beside an operation the caller runs itself, driven through a
// ProgBar whose callbacks this module supplies (the progress bridge). While it is up, every
// other window of the program is disabled; Stop, Escape and the close box set its stop flag,
// which the bridge's cancel query reports. Its window is made only when it is shown (a quick
// operation costs no window). User-interface thread only.
#pragma once
#include <wx/dialog.h>

#include <string>

class wxGauge;
class wxStaticText;
class wxWindowDisabler;
struct ProgBar;

class CProgressDialog : public wxDialog {
 public:
  CProgressDialog(wxWindow* parent, const std::string& title);
  ~CProgressDialog() override;

  // The title, cut to 99 characters; shown at once once the window is up. 0.
  int SetTitle(const std::string& text);
  // The Stop button's caption (the caller's text, which must outlive the window; null keeps
  // "&Stop"); shown at once once the window is up.
  void SetStopCaption(const char* caption);
  // Line 0 the main status line (detail line 1 is cleared, detail line 2 kept), 2 detail line
  // 2, -1 no text (only the update), any other detail line 1; then OnUpdateProgress and a
  // repaint.
  void SetStatusText(int line, const std::string& text);
  // The bar's range 0..n (step 1): 1, or 0 for n <= 0 (nothing changed).
  int SetRange(int n);
  // The bar at p percent of its range: 1, or 0 for p outside 0..100 (nothing changed). The
  // bar is stepped past the place and back so that it shows it at once.
  int SetPercent(int percent);
  // The Stop button is shown (true, the default) or hidden when the window opens.
  bool showStopButton = true;
  bool IsStopped() const { return stopped_; }
  void ClearStop() { stopped_ = false; }

  // Beside an operation: the dialog comes up (other windows disabled) once the operation has
  // taken longer than a moment, and stays until Finish; a quick operation shows nothing.
  void Begin();
  void Finish();
  // Lets the dialog handle its pending input and repaints (Stop, Escape); true when stopped.
  // Timers, idle work and posted calls wait: they could call into the busy engine.
  bool Pump();
  // Ends the dialog (its window, if made, is destroyed by the toolkit; else it is deleted).
  void End();
  // A modal run: the dialog shows at once (other windows disabled), runs its worker (Run)
  // once and closes; the worker's result, which stays readable as Result().
  int RunModal();
  // The worker of a modal run; by default the function given to SetWorker (0 without one).
  virtual int Run();
  void SetWorker(int (*worker)(void* data), void* data) {
    worker_ = worker;
    workerData_ = data;
  }
  int Result() const { return result_; }
  bool HasWorker() const { return worker_ != nullptr; }
  // Called whenever a status line or the percent changes.
  virtual void OnUpdateProgress() {}
  bool IsWindowMade() const { return created_; }

 private:
  void CreateWindow();
  void OnStop();
  wxWindow* parent_;
  std::string title_;
  std::string texts_[3];
  bool created_ = false;
  wxStaticText* lines_[3] = {};
  wxGauge* gauge_ = nullptr;
  int low_ = 0, high_ = 100, percent_ = 0;
  const char* stopCaption_ = nullptr;
  class wxButton* stop_ = nullptr;
  bool stopped_ = false;
  bool pending_ = false;   // begun, not shown yet
  long long begunAt_ = 0;  // milliseconds
  wxWindowDisabler* disabler_ = nullptr;
  int (*worker_)(void*) = nullptr;
  void* workerData_ = nullptr;

 protected:
  int result_ = 0;
  // The close box stops the operation (true) or is ignored while the dialog is up (false).
  bool closeStops_ = true;
  int percent() const { return percent_; }
  const std::string& statusText(int line) const { return texts_[line]; }
};

// The progress bridge: a new record of total steps whose messages, percentages, cancel
// queries and end drive the dialog (the end shows "Ready" in the status bar). Free it with
// kvoProgressFree.
ProgBar* progressCreateForDialog(CProgressDialog* dialog, int total);
// A new record of total steps whose messages go to the frame's status bar and whose cancel
// query is Escape (the box exports). Free it with kvoProgressFree.
ProgBar* progressCreateForStatusBar(int total);

// The bridge's callbacks; data is the dialog. A message goes to status line `line` (above 2:
// the main line); the percent moves the bar and lets the dialog handle its input.
void progressSetMessage(void* data, int line, const char* text);
void progressSetMessageW(void* data, int line, const char16_t* text);
void progressSetPercent(void* data, int percent);
// 1 when Stop or Escape asked to stop (the dialog's input handled first), else 0.
int progressCancelQuery(void* data);
// "Ready" in the status bar.
void progressFinished(void* data);
// The status bar's callbacks: the message shown, with keep after the status text that stood
// before it (up to its " :-"); 1 when Escape is down.
void statusBarMessage(void* data, int keep, const char* text);
int statusBarCancelQuery(void* data);
// The dialog of the content export that runs, with its range set to 1000 and its stop
// cleared; null when none runs. The export driver sets and clears it.
CProgressDialog* getRunningProgressDialog(void);
void setRunningProgressDialog(CProgressDialog* dialog);
