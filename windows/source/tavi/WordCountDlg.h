// The word count dialog: the words and letters of the story being edited, or of every text
// chain on a range of pages (each chain once), with a progress bar and Stop for long counts.
// User-interface thread.
#pragma once
#include <cstdint>
#include <string>

#include "windows/source/tavi/PageRangeDialog.h"
#include "windows/source/tavi/RunPacing.h"

class CCorvanTaviDoc;
struct IPTLSelection;
class wxButton;
class wxGauge;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;

class WordCountDlg : public PageRangeDialog {
 public:
  explicit WordCountDlg(wxWindow* opener);
  // The view and document to count and the story (a selection the opener owns, or null);
  // textPlusOnly counts only typewriter text. Before the dialog is shown.
  void SetContext(wxWindow* opener, CCorvanTaviView* view, CCorvanTaviDoc* doc, IPTLSelection* story, bool textPlusOnly);
  // Counts the chosen pages or story and shows the result; false when the range was refused.
  bool Count();
  int32_t words = 0;
  int32_t chars = 0;

  // Progress record callbacks.
  void ShowMessage(const char* text);
  void ShowPercent(int percent);
  bool QueryCancel();

 private:
  void Build();
  void UsePages(wxTextCtrl* focus);
  void SetCounting(bool counting);
  void ShowRunning() override;

  wxWindow* opener_ = nullptr;
  CCorvanTaviDoc* doc_ = nullptr;
  IPTLSelection* story_ = nullptr;
  bool textPlusOnly_ = false;
  wxStaticText* heading_ = nullptr;  // 1514
  wxRadioButton* pages_ = nullptr;   // 1016
  wxTextCtrl* first_ = nullptr;      // 1020
  wxTextCtrl* last_ = nullptr;       // 1021
  wxStaticText* of_ = nullptr;       // 4412
  wxRadioButton* storyChoice_ = nullptr;  // 1643
  wxStaticText* result_ = nullptr;   // 4411
  wxGauge* gauge_ = nullptr;         // 1083
  wxButton* count_ = nullptr;        // 1645
  wxButton* stop_ = nullptr;         // 1130
  wxButton* close_ = nullptr;        // "&Close"
  RunPacing queryPacing_;            // the run's input looked at
  std::string running_;              // the running total reported
  std::string shown_;                // and drawn
  int percent_ = 0;                  // the bar's value reported
};
