// The problem report (see FlightCheckDialog.h).
#include "windows/source/tavi/FlightCheckDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <cstdlib>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipflightcheck.h"
#include "ipd/ippage.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlselect.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/strTable.h"

// Builds the window that steps through the problems found in a document, and does the stepping.
// SetRecords hands over the results and rewinds the walk, ShowReport sets the kind boxes and opens
// the window, and ShowNextProblem then moves to the next record whose box is ticked and has
// BringViewTo show it in the document. The walk's state is index_, the place in the results, and
// counter_, the number shown to the user. Closing hides the window and frees the results, so
// SetRecords has to come before each new ShowReport.
CFlightCheckDialog::CFlightCheckDialog(CMainFrame* frame)
    : CBCGPDialogStyled(4086, frame, "Problem Report Report"), frame_(frame) {
  LogWhenShown("ProblemReport");
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(this, wxID_ANY, "Problems have been found which may effect print quality:"), 0,
           wxLEFT | wxRIGHT | wxTOP, 2 * gap);
  auto* show = new wxBoxSizer(wxHORIZONTAL);
  show->Add(new wxStaticText(this, 1417, "Show: "), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  // The position in these arrays is the record's type: ShowNextProblem looks up kinds_ by
  // item->type, and ShowReport uses the same index for show_ and the counts. A reordering here has
  // to be matched there.
  const int ids[3] = {1283, 1096, 1102}, countIds[3] = {1377, 1371, 1384};
  const char* labels[3] = {"Non &CMYK objects", "&Low resolution images", "&Overflowing (overset) text"};
  auto* boxes = new wxFlexGridSizer(2, gap / 2, 2 * gap);
  for (int i = 0; i < 3; i++) {
    kinds_[i] = new wxCheckBox(this, ids[i], labels[i]);
    counts_[i] = new wxStaticText(this, countIds[i], "(0)");
    boxes->Add(kinds_[i], 0, wxALIGN_CENTER_VERTICAL);
    boxes->Add(counts_[i], 0, wxALIGN_CENTER_VERTICAL);
  }
  show->Add(boxes, 1);
  top->Add(show, 0, wxALL, 2 * gap);
  auto* record = new wxFlexGridSizer(2, gap, 2 * gap);
  record->AddGrowableCol(1, 1);
  number_ = new wxStaticText(this, 1351, "001:");
  problem_ = new wxStaticText(this, 1349, "");
  record->Add(number_);
  record->Add(problem_, 1, wxEXPAND);
  record->Add(new wxStaticText(this, wxID_ANY, "Object:"));
  type_ = new wxStaticText(this, 1346, "");
  record->Add(type_, 1, wxEXPAND);
  record->Add(new wxStaticText(this, wxID_ANY, "Page:"));
  page_ = new wxStaticText(this, 1508, "");
  record->Add(page_, 1, wxEXPAND);
  // The three labels are empty when the window is fitted to its contents, so the minimum width
  // keeps room for the texts that come later.
  for (wxStaticText* t : {problem_, type_, page_}) t->SetMinSize(wxSize(FromDIP(260), -1));
  top->Add(record, 0, wxEXPAND | wxLEFT | wxRIGHT, 2 * gap);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* help = new wxButton(this, wxID_HELP, "&Help");
  auto* next = new wxButton(this, 1343, "&Show Next Problem");
  saveAnyway_ = new wxButton(this, wxID_OK, "Sa&ve Anyway...");
  // This button carries the cancel id, so Escape, the window's close box and "&OK" all end with
  // the same answer.
  auto* close = new wxButton(this, wxID_CANCEL, "&OK");
  buttons->Add(help, 0, wxRIGHT, gap);
  buttons->AddStretchSpacer(1);
  for (wxButton* b : {saveAnyway_, close, next}) buttons->Add(b, 0, wxLEFT, gap);
  next->SetDefault();
  top->Add(buttons, 0, wxEXPAND | wxALL, 2 * gap);
  next->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ShowNextProblem(); });
  saveAnyway_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnClose(wxID_OK); });
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnClose(wxID_CANCEL); });
  help->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { ShowHelpTopic("ProblemReport"); });
  // The event is not skipped, so the default handling does not destroy the window; it is hidden
  // and can be filled again.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnClose(wxID_CANCEL); });
  SetEscapeId(wxID_CANCEL);
  SetSizerAndFit(top);
}

CFlightCheckDialog::~CFlightCheckDialog() { ipFlightCheckFree(records_); }

// The results held before are freed first, so the caller must not pass the same pointer again.
// Without flags every kind is shown.
void CFlightCheckDialog::SetRecords(IPFlightCheck* records, CCorvanTaviView* view, const uint8_t show[3]) {
  ipFlightCheckFree(records_);
  records_ = records;
  view_ = view;
  current_ = nullptr;
  // ShowNextProblem steps forward before it reads, so -1 makes record 0 the first one looked at.
  index_ = -1;
  counter_ = 0;
  for (int i = 0; i < 3; i++) show_[i] = show ? show[i] : 1;
  uiEventLog("problem-report %d", records ? records->count : 0);
}

void CFlightCheckDialog::ShowReport() {
  for (int i = 0; i < 3; i++) {
    kinds_[i]->SetValue(true);
    if (show_[i] != 255) kinds_[i]->SetValue(show_[i] != 0);
    int n = records_ ? ipFlightCheckGetKindCount(records_, i) : 0;
    counts_[i]->SetLabel(wxString::Format("(%d)", n < 0 ? 0 : n));
  }
  saveAnyway_->Show();
  Layout();
  Show();
  Raise();
  ShowNextProblem();
}

void CFlightCheckDialog::ShowNextProblem() {
  IPFlightCheckItem* item = nullptr;
  {
    wxBusyCursor wait;
    // Goes on after the record shown last. The boxes are read at each step, so a change of ticks
    // takes effect from the next record on.
    for (index_++; records_ && index_ < records_->count; index_++) {
      item = ipFlightCheckGetItem(records_, index_);
      // A type outside 0..2 has no box and is therefore shown whatever is ticked.
      if (item && item->type >= 0 && item->type <= 2 && !kinds_[item->type]->GetValue()) item = nullptr;
      if (item) break;
    }
  }
  if (!item) {
    uiMessageBox(this, getCorvanString(135), getCorvanString(2002), UI_MB_OK | UI_MB_ICONINFORMATION);
    index_ = -1;
    counter_ = 0;
    return;
  }
  current_ = item;
  const char* text = ipFlightCheckItemText(item);
  // Counts the problems shown, not the records passed: with record 1 hidden, records 0 and 2
  // appear as "001:" and "002:".
  counter_++;
  number_->SetLabel(wxString::Format("%03d:", counter_));
  problem_->SetLabel(wxString::FromUTF8(text ? text : ""));
  type_->SetLabel(wxString::FromUTF8(item->label));
  page_->SetLabel(wxString::Format("%d", item->page + 1));
  saveAnyway_->Hide();
  Layout();
  uiEventLog("problem-report-item %d %s page=%d", counter_, text ? text : "", item->page + 1);
  BringViewTo(item);
}

void CFlightCheckDialog::BringViewTo(const IPFlightCheckItem* item) {
  // The record's page is shown; a text box's problem is shown with the box's whole text
  // selected for editing.
  if (!view_ || !frame_) return;
  view_->GoToPage(item->page + 1, true);
  IPDoc* doc = frame_->GetActiveDocument()->GetPDDoc();
  IPPage* page = doc ? ipDocGetPage(doc, item->page) : nullptr;
  IPVis* object = page ? ipFlightCheckFindObject(page, item) : nullptr;
  galley* box = object ? ipTLGalleyFromVis(page, object) : nullptr;
  // A null at any step of this chain leaves text null, and the view then just stays on the page.
  IPTLSelection* text = box && box->first ? ipTLSelectGalley(box->first) : nullptr;
  if (text) view_->EnterTextEdit(text, true);
  // The selection belongs to this method and is freed once the view has been given it.
  free(text);
  if (page) ipPageRelease(page);
  kvoClearError();
}

// The answer goes no further than the log, as 1 for "Sa&ve Anyway..." and 2 for the rest.
void CFlightCheckDialog::OnClose(int answer) {
  taviSavePosition(this, "FlightCheckDialog");
  ipFlightCheckFree(records_);
  // Cleared so that neither the destructor nor the next SetRecords frees the same results twice.
  records_ = nullptr;
  current_ = nullptr;
  index_ = -1;
  counter_ = 0;
  uiEventLog("problem-report closed answer=%d", answer == wxID_OK ? 1 : 2);
  Hide();
}
