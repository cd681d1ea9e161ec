// The word count dialog (see WordCountDlg.h).
#include "windows/source/tavi/WordCountDlg.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/valtext.h>

#include <algorithm>

#include "global/kvoError.h"
#include "global/kvoProgress.h"
#include "global/utils.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/iptltranslate.h"
#include "platform/ui/ui.h"
#include "runway2/kvoDoc.h"
#include "runway2/runway.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/utils/strTable.h"

namespace {

// Negative counts show as 0: cast straight to unsigned, -1 would print as a huge number. The text
// is returned as a std::string, so it outlives the local buffer.
std::string thousands(int64_t n) {
  char buffer[40];
  return kvoFormatThousands(buffer, static_cast<uint64_t>(n < 0 ? 0 : n));
}

// These three adapt the progress record's plain function callbacks to the dialog. The data pointer
// is the "this" that Count hands to kvoProgressSetCallbacks, so it must stay a WordCountDlg.
void countMessage(void* data, int, const char* text) { static_cast<WordCountDlg*>(data)->ShowMessage(text); }
void countPercent(void* data, int percent) { static_cast<WordCountDlg*>(data)->ShowPercent(percent); }
int countCancel(void* data) { return static_cast<WordCountDlg*>(data)->QueryCancel() ? 1 : 0; }

}  // namespace

// No controls exist yet. SetContext makes them through Build, since they depend on the page count
// and the story, and Count uses them without a null check, so SetContext must come first.
WordCountDlg::WordCountDlg(wxWindow* opener) : PageRangeDialog(opener, "Word Count"), opener_(opener) {
  LogWhenShown("WordCount");
}

// Build comes last because it reads the page count, the story and textPlusOnly_. It adds a new set
// of controls at each call, so this is meant to be called once per dialog.
void WordCountDlg::SetContext(wxWindow* opener, CCorvanTaviView* view, CCorvanTaviDoc* doc, IPTLSelection* story,
                              bool textPlusOnly) {
  opener_ = opener;
  SetDocument(view);
  doc_ = doc;
  if (doc_ && doc_->GetPDDoc()) pageCount_ = static_cast<int>(ipDocGetPageCount(doc_->GetPDDoc()));
  story_ = story;
  textPlusOnly_ = textPlusOnly;
  Build();
}

void WordCountDlg::Build() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  heading_ = new wxStaticText(this, 1514, textPlusOnly_ ? wxString::FromUTF8(getCorvanString(111).c_str())
                                                       : wxString("Count words in:"));
  top->Add(heading_, 0, wxLEFT | wxRIGHT | wxTOP, 10);

  // wxRB_GROUP starts the radio group. The story button, made later without that style, joins it,
  // so the two exclude each other.
  pages_ = new wxRadioButton(this, 1016, "&Pages:", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  wxTextValidator digits(wxFILTER_DIGITS);
  first_ = new wxTextCtrl(this, 1020, "1", wxDefaultPosition, wxDefaultSize, 0, digits);
  last_ = new wxTextCtrl(this, 1021, wxString::Format("%d", pageCount_), wxDefaultPosition, wxDefaultSize, 0, digits);
  // Both boxes get the width of a number one digit longer than the page count: with 250 pages,
  // room for "2500".
  for (wxTextCtrl* box : {first_, last_})
    box->SetMinSize(wxSize(box->GetSizeFromTextSize(box->GetTextExtent(wxString::Format("%d", pageCount_ * 10)).x).x, -1));
  of_ = new wxStaticText(this, 4412, wxString::FromUTF8(thousands(pageCount_).c_str()));
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(pages_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  row->Add(first_, 0, wxRIGHT, 4);
  row->Add(new wxStaticText(this, wxID_ANY, "&to:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  row->Add(last_, 0, wxRIGHT, 4);
  row->Add(new wxStaticText(this, wxID_ANY, "of"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  row->Add(of_, 0, wxALIGN_CENTER_VERTICAL);
  top->Add(row, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  storyChoice_ = new wxRadioButton(this, 1643, "C&urrent story");
  top->Add(storyChoice_, 0, wxLEFT | wxRIGHT | wxTOP, 10);

  auto* totals = new wxBoxSizer(wxHORIZONTAL);
  totals->Add(new wxStaticText(this, wxID_ANY, "Total number of words:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  result_ = new wxStaticText(this, 4411, " ");
  totals->Add(result_, 1, wxALIGN_CENTER_VERTICAL);
  top->Add(totals, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
  gauge_ = new wxGauge(this, 1083, 100);
  top->Add(gauge_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);

  count_ = new wxButton(this, 1645, "Cou&nt");
  stop_ = new wxButton(this, 1130, "&Stop");
  close_ = new wxButton(this, wxID_CANCEL, "&Close");
  auto* buttons = new wxStdDialogButtonSizer();
  buttons->SetAffirmativeButton(count_);
  buttons->SetNegativeButton(stop_);
  buttons->SetCancelButton(close_);
  buttons->Realize();
  top->Add(buttons, 0, wxEXPAND | wxALL, 10);
  count_->SetDefault();
  SetSizerAndFit(top);

  // With a story the dialog opens on the story choice; without one that choice is greyed and pages
  // are preselected, so Count takes its page branch.
  if (story_) {
    storyChoice_->SetValue(true);
  } else {
    storyChoice_->Disable();
    pages_->SetValue(true);
  }
  stop_->Disable();
  cancelled = false;

  pages_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { UsePages(first_); });
  // Entering either page box also selects the Pages choice. Skip lets the text control do its own
  // focus handling. The test on pages_ ends the recursion: UsePages sets the button before it
  // moves the focus, so the focus event this causes finds it set.
  for (wxTextCtrl* box : {first_, last_})
    box->Bind(wxEVT_SET_FOCUS, [this, box](wxFocusEvent& event) {
      event.Skip();
      if (!pages_->GetValue()) UsePages(box);
    });
  count_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Count(); });
  // Stop only raises the flag. The running count learns of it at its next QueryCancel and ends
  // from within, after which Count tidies up.
  stop_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { cancelled = true; });
  // While a count runs, closing becomes a request to stop and the dialog stays up, because Count
  // is still on the stack and using its controls.
  close_->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
    if (busy) {
      cancelled = true;
      return;
    }
    event.Skip();
  });
  // The same rule for the window's own close, except when the close can't be vetoed; then it goes
  // through.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    if (busy && event.CanVeto()) {
      cancelled = true;
      event.Veto();
      return;
    }
    event.Skip();
  });
}

void WordCountDlg::UsePages(wxTextCtrl* focus) {
  pages_->SetValue(true);
  storyChoice_->SetValue(false);
  focus->SelectAll();
  if (FindFocus() != focus) focus->SetFocus();
}

// busy does more than grey buttons: it makes ShowMessage hold back its drawing and the close
// handlers turn into Stop. Afterwards the focus goes to Count, since the Stop button that may have
// held it is now disabled.
void WordCountDlg::SetCounting(bool counting) {
  busy = counting;
  count_->Enable(!counting);
  close_->Enable(!counting);
  stop_->Enable(counting);
  if (!counting) count_->SetFocus();
}

// A count meets thousands of text boxes a second: each box's total and each page's percent
// are only kept; the run's input (Escape, Stop, Close) is looked at at most every 20 ms, and
// the kept total and bar are drawn with the dialog's input let in, at most every 100 ms
// (ShowRunning). Drawing after each box, or on a clock of its own, took more time than the
// count.
void WordCountDlg::ShowMessage(const char* text) {
  running_ = text ? text : "";
  if (busy) return;
  shown_ = running_;
  result_->SetLabel(wxString::FromUTF8(shown_.c_str()));
}

// Clamped to the gauge's range of 0 to 100; a report of 130 is kept as 100.
void WordCountDlg::ShowPercent(int percent) { percent_ = std::max(0, std::min(100, percent)); }

// Each control is touched only when its value differs from what is drawn, so an unchanged total
// costs no repaint or log line.
void WordCountDlg::ShowRunning() {
  if (running_ != shown_) {
    shown_ = running_;
    uiEventLog("word-count-progress %s", shown_.c_str());
    result_->SetLabel(wxString::FromUTF8(shown_.c_str()));
  }
  if (gauge_->GetValue() != percent_) gauge_->SetValue(percent_);
}

// Asked from inside the count. A raised flag answers at once; otherwise ShowProgress runs only
// when 20 ms have passed, and in between the answer is to go on.
bool WordCountDlg::QueryCancel() {
  if (cancelled) return true;
  return queryPacing_.Due(20) && ShowProgress(std::string());
}

// Installs a progress record, counts, puts the former records back and then shows any refusal. A
// stopped count still returns true, with the numbers the counting calls gave back.
bool WordCountDlg::Count() {
  wxBusyCursor wait;
  ProgBar* bar = kvoProgressCreate(pageCount_ > 0 ? pageCount_ : 1);
  Runway* runway = getCorvanPreferences()->runway;
  ProgBar* previousRunway = runway ? runwayGetProgress(runway) : nullptr;
  ProgBar* previous = nullptr;
  if (bar) {
    kvoProgressSetCallbacks(bar, countMessage, countPercent, countCancel, nullptr, this);
    if (runway) runwaySetProgress(runway, bar);
    // ipSetProgress answers the record it installs: the one to put back is asked for first.
    previous = ipGetProgress();
    ipSetProgress(bar);
    kvoProgressReset(bar);
    kvoProgressSetDone(bar, 0);
    kvoProgressMessage(bar, 0, "%hs", "0");
  }
  // Cleared for each run, or a Stop from the last count would end this one at its first query.
  cancelled = false;
  queryPacing_.Reset();
  percent_ = 0;
  gauge_->SetValue(0);
  SetCounting(true);
  bool ok = true;
  std::string range;
  if (story_ && storyChoice_->GetValue()) {
    words = ipTLSelectCountWords(story_);
    chars = ipTLSelectCountChars(story_);
    range = "story";
  } else {
    int first = 0, last = 0;
    if (!taviReadPageRange(2, taviToUtf16(first_->GetValue()), taviToUtf16(last_->GetValue()), currentPage_, pageCount_, &first,
                           &last)) {
      KVO_SET_ERROR(KVO_ERR_RANGE, "Page Range");
      kvoClearError();
      words = chars = 0;
      ok = false;
      range = std::string((first_->GetValue() + "-" + last_->GetValue()).ToUTF8());
    } else {
      KVOEditHooks hooks{};
      // The document's hooks are fetched first and releasePage set after them, so that the fetch
      // can't overwrite it.
      if (doc_->GetKvoDoc()) kvoDocGetEditHooks(doc_->GetKvoDoc(), &hooks);
      // Pages counted go again unless the view works with them (a whole manual stays small).
      hooks.releasePage = taviReleasePageDone;
      // The boxes count pages from 1 and this call from 0: pages 3 to 5 are passed as 2 to 4.
      words = ipTranslateCountWords(doc_->GetPDDoc(), first - 1, last - 1, &hooks, textPlusOnly_ ? 1 : 0, &chars);
      kvoClearError();
      range = std::to_string(first) + "-" + std::to_string(last);
    }
  }
  bool stopped = cancelled;
  // The last percent may have arrived between two paced drawings, so the gauge is brought up to it
  // here.
  gauge_->SetValue(percent_);
  bool found = false;
  // The fallback is used when the string is absent or empty: 12 words and 60 letters then show as
  // "12 (60 chars)".
  std::string format = getCorvanString(864, &found);
  if (!found || format.empty()) format = "%s (%s chars)";
  result_->SetLabel(wxString::FromUTF8(
      strFormat(format, {thousands(words), thousands(chars)}).c_str()));
  // The former records go back before this one is freed; otherwise the library and the runway
  // would keep pointing at freed memory.
  if (bar) {
    ipSetProgress(previous);
    if (runway) runwaySetProgress(runway, previousRunway);
    kvoProgressFree(bar);
  }
  SetCounting(false);
  Layout();
  // The warning waits until the progress records are restored and the buttons are back, because
  // the message box runs its own event loop.
  if (!ok) {
    uiEventLog("word-count refused pages=%s", range.c_str());
    uiMessageBox(this, getCorvanString(2534), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    return false;
  }
  uiEventLog("word-count words=%d chars=%d pages=%s%s", words, chars, range.c_str(), stopped ? " stopped=1" : "");
  if (uiEventLogOn()) uiEventLog("word-count loaded=%d", taviLoadedPageCount(doc_->GetPDDoc()));
  return true;
}
