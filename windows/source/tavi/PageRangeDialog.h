// The page-range dialog base: the range controls every page-range dialog shares (the current
// page, all pages, or pages from one number to another, and the even/odd restriction), the
// reading and checking of the chosen range (a range that is not one of the document is refused
// with "Please enter a valid page range" and the dialog stays open), and a progress line with
// Escape to stop and a bounded input pump for long operations run from the OK handler.
// User-interface thread.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "windows/source/tavi/RunPacing.h"
#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class wxButton;
class wxChoice;
class wxGauge;
class wxRadioButton;
class wxSizer;
class wxStaticText;
class wxTextCtrl;

// The refusal of page numbers that are no range of the document: engine error 19 "Page Range"
// recorded, "Please enter a valid page range" shown over parent and the error cleared; the
// event log names the texts refused.
void taviRefusePageRange(wxWindow* parent, const wxString& from, const wxString& to = wxString());

class PageRangeDialog : public CBCGPDialogStyled {
 public:
  PageRangeDialog(wxWindow* parent, const wxString& title);
  // The view whose document and current page the controls show; before the dialog is shown.
  void SetDocument(CCorvanTaviView* view);
  // First and last page (1-based) and, when asked, the restriction (0 every page, 1 even, 2
  // odd; 0 for the current page). False, with the refusal shown, when the range is not one of
  // the document.
  bool GetRange(int* first, int* last, int* restriction);
  // The pages (0-based) of the chosen range that its restriction keeps; false, with the
  // refusal shown, when the range is not one of the document or keeps no page.
  bool GetPages(std::vector<int32_t>* pages);
  // Enables the from-to and all-pages choices with their boxes and labels when count is above
  // 1 (10000 forces them on), disables them otherwise.
  void EnableRangeControls(int count);
  // The range controls and the current-page choice with the restriction, all on or all off.
  void EnableRangeChoice(bool enable);
  // The progress line of a long operation run from the OK handler: Escape taken as a stop at
  // every call; at most every 100 ms the text shown (ShowRunning's state too) and the dialog's
  // own input (a Stop or Close button) let in. True when the operation must stop; stays true
  // until cancelled is cleared.
  bool ShowProgress(const std::string& text);
  // Lets the dialog handle its pending input and repaint (a bounded pump: timers, idle work
  // and posted calls wait, as they could call into the busy engine).
  void PumpMessages();
  // Set by Escape during ShowProgress or by a subclass's Stop; subclasses clear it before a run.
  bool cancelled = false;
  // Set by subclasses while an operation runs (their Cancel then only sets cancelled).
  bool busy = false;
  // Set by GetRange: an explicit from-to range over every page, no restriction.
  bool wholeDocument = false;

 protected:
  // Which range controls a dialog has (the others are absent and GetRange does without them).
  enum RangeParts { kRangeCurrent = 1, kRangeAll = 2, kRangeFromTo = 4, kRangeRestrict = 8, kRangeEvery = 15 };
  // Puts the range controls into the sizer and fills them (call from the subclass's set-up);
  // allLabel and currentLabel, when given, are the all-pages and current-page radios' captions.
  void AddRangeControls(wxSizer* sizer, int parts = kRangeEvery, const char* allLabel = nullptr,
                        const char* currentLabel = nullptr);
  // Shows first..last (1-based) and picks the radio that names it.
  void ShowRange(int first, int last);
  // Ends the layout: OK and Cancel under the controls of top, the dialog fitted to them, and,
  // with showSelection, the range of the thumbnails pane's selection, else the current page,
  // shown.
  void FinishLayout(wxSizer* top, bool showSelection = true);
  // The page count the range is checked against (a source file's for the insert dialog).
  void SetRangePageCount(int count);
  // Puts the progress line ("Progress", 1083) into the sizer.
  void AddProgressLine(wxSizer* sizer);
  // The controls of a run from the dialog: the progress line and bar ("Progress" 1083, 4466) and,
  // in GTK order, "&Close" (Cancel), "&Stop" (1130, shown while running) and the run button (the
  // default, OK) with its caption.
  struct RunControls {
    wxGauge* gauge;
    wxButton *close, *stop, *run;
  };
  RunControls AddRunControls(wxSizer* sizer, const wxString& runCaption);
  // The range controls again as the chosen radio has them (after a run disabled them).
  void ReapplyRangeChoice();
  // Escape stops a run (cancelled) while busy, else calls close.
  void StopOrCloseOnEscape(std::function<void()> close);
  // Sets the controls that show a run's own state (a running total, a bar) from what the run
  // reported; ShowProgress calls it just before it lets the dialog draw.
  virtual void ShowRunning() {}

  CCorvanTaviView* view_ = nullptr;
  int pageCount_ = 0;
  int currentPage_ = 0;  // 0-based

 private:
  void ApplyChoice(int choice);
  void ApplyPageCount();
  // The progress line's text set (drawn by the next pump).
  void SetProgressLine(const std::string& text);

  wxRadioButton* current_ = nullptr;  // 1452
  wxRadioButton* all_ = nullptr;      // 1485
  wxRadioButton* range_ = nullptr;    // 1564
  wxTextCtrl* from_ = nullptr;        // 1573
  wxTextCtrl* to_ = nullptr;          // 1574
  wxStaticText* of_ = nullptr;        // 1504
  wxChoice* restriction_ = nullptr;   // 1153
  wxStaticText* restrictLabel_ = nullptr;  // 4127
  wxStaticText* progress_ = nullptr;       // 1083
  std::string progressText_;
  RunPacing pumpPacing_;  // the line set and the dialog's input let in
};
