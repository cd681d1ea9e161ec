// The download dialog ("Downloading File..."): one file fetched over https into a local path
// while the dialog shows its name, its address and the percentage, with Stop (also Escape,
// Backspace and Delete) to end it. The caller sets the caption, runs it modally and reads the
// result: 0 success, 31 stopped by the user, else the download's error code. The part of a
// stopped or failed download is left for the caller to remove. User-interface thread only.
#pragma once
#include <string>

#include "windows/source/tavi/ProgressDialog.h"

struct ProgBar;

class CDownloadDialog : public CProgressDialog {
 public:
  // localPath (UTF-8) receives the file of address; progress is the record the download
  // reports to, whose callbacks hand the percentage and the stop question back here.
  CDownloadDialog(const std::string& localPath, const std::string& address, ProgBar* progress, wxWindow* parent);
  ~CDownloadDialog() override;

  std::string caption = "Downloading File...";
  int result = 0;

  // The download's percentage: kept, shown and the dialog's pending input handled now and
  // then (Stop).
  void SetPercent(int percent);
  // True once Stop, Escape, Backspace or Delete was pressed during the download.
  bool IsStopRequested() const { return stopRequested_ || IsStopped(); }
  // The dialog's pending input, handled when it was last handled long enough ago.
  void PumpWhenDue();
  // The name shown for a local path: its last part, without a trailing ".t".
  static std::string ShownName(const std::string& localPath);

  // Fills the lines, runs the download and closes.
  int RunModal();

 private:
  int Run() override;
  void OnUpdateProgress() override;

  std::string localPath_;
  std::string address_;
  ProgBar* progress_;
  int percent_ = 0;
  bool stopRequested_ = false;
  bool busy_ = false;
  bool updating_ = false;
  long long lastPump_ = 0;
};
