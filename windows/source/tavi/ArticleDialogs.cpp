// The article dialogs (see ArticleDialogs.h) and the article rectangle's calls of them.
#include "windows/source/tavi/ArticleDialogs.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipthread.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/CorvanRect.h"
#include "windows/source/utils/strTable.h"

namespace {

// Shows and edits the entries of an article thread and asks which part of a thread to delete.
// CArticleRect creates each dialog for one use and must call Load or SetThread before ShowModal,
// which fills the fields from what they stored. CJuxArticlePrefs writes to the thread itself when
// OK is pressed, whereas CArticleDeleteDialog only leaves a choice and a range that
// DeleteWithDialog passes to DeleteByChoice. Users see page and bead numbers counted from 1, while
// the code keeps them from 0.
const char* const kEntries[4] = {"Title", "Subject", "Author", "Keywords"};

std::string threadEntry(IPDict* thread, const char* key) {
  char16_t buffer[201] = {};
  // A missing or unreadable entry is treated as empty text, so its error is cleared and does not
  // show up in a later alert.
  if (ipThreadGetiInfo(thread, key, buffer, 201) <= 0) {
    kvoClearError();
    return std::string();
  }
  char* utf8 = istrtoUTF8Alloc(buffer);
  std::string out = utf8 ? utf8 : "";
  free(utf8);
  return out;
}

// A whole number typed into a field (at most 50 characters); -1 when there is none.
int numberOf(wxTextCtrl* edit) {
  std::string text = std::string(edit->GetValue().utf8_str()).substr(0, 50);
  char* end = nullptr;
  long v = strtol(text.c_str(), &end, 10);
  // "12abc" gives 12, since digits at the start are enough. Empty text, text without leading
  // digits, negative numbers and numbers above 1000000 all give -1, which the callers can test as
  // one case.
  return end == text.c_str() || v < 0 || v > 1000000 ? -1 : static_cast<int>(v);
}

wxTextCtrl* numberField(wxWindow* parent, int value) {
  return new wxTextCtrl(parent, wxID_ANY, wxString::Format("%d", value), wxDefaultPosition, wxSize(60, -1));
}

wxWindow* topWindow() { return wxTheApp ? wxTheApp->GetTopWindow() : nullptr; }

}  // namespace

// ---- properties ----

CJuxArticlePrefs::CJuxArticlePrefs(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Article Properties") {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, 6, 8);
  const char* labels[4] = {"&Title:", "&Subject:", "&Author:", "&Keywords:"};
  for (int i = 0; i < 4; i++) {
    grid->Add(new wxStaticText(this, wxID_ANY, labels[i]), 0, wxALIGN_CENTER_VERTICAL);
    edits_[i] = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(260, -1));
    grid->Add(edits_[i], 1, wxEXPAND);
  }
  duplicate_ = new wxCheckBox(this, wxID_ANY, "&Duplicate:");
  toPage_ = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxSize(60, -1));
  grid->Add(duplicate_, 0, wxALIGN_CENTER_VERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "to &page:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  row->Add(toPage_);
  grid->Add(row);
  top->Add(grid, 0, wxALL | wxEXPAND, 10);
  top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 10);
  SetSizerAndFit(top);
  duplicate_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    // The page field can be used only while the box is ticked; ShowModal starts with it disabled.
    toPage_->Enable(duplicate_->GetValue());
    if (duplicate_->GetValue()) {
      toPage_->SetFocus();
      toPage_->SelectAll();
    }
  });
  // OnOK does not pass the event on, so the dialog stays open until OnOK itself calls EndModal.
  // This is what lets it reject a page number.
  Bind(wxEVT_BUTTON, &CJuxArticlePrefs::OnOK, this, wxID_OK);
  CentreOnParent();
}

int CJuxArticlePrefs::Load(IPDoc* doc, IPDict* thread, IPDict* bead) {
  if (!thread) {
    KVO_SET_ERROR(15, "No thread provided to load data from.");
    return 15;
  }
  doc_ = doc;
  thread_ = thread;
  bead_ = bead;
  // Without a bead the page is -1. ShowModal then shows 0 in the page field and disables the
  // duplicate box.
  beadPage_ = bead ? ipBeadGetPageIndex(doc, bead) : -1;
  // Drops an error left by the page lookup, so the dialog opens with a clean state.
  kvoClearError();
  title = threadEntry(thread, "Title");
  // The substitute is shown in the title field and is stored as the title if the user presses OK
  // without changing it.
  if (title.empty()) title = "Untitled";
  subject = threadEntry(thread, "Subject");
  author = threadEntry(thread, "Author");
  keywords = threadEntry(thread, "Keywords");
  return 0;
}

int CJuxArticlePrefs::ShowModal() {
  const std::string* values[4] = {&title, &subject, &author, &keywords};
  for (int i = 0; i < 4; i++) edits_[i]->SetValue(wxString::FromUTF8(values[i]->c_str()));
  duplicate_->Enable(bead_ != nullptr);
  toPage_->SetValue(wxString::Format("%d", beadPage_ + 1));
  toPage_->Enable(false);
  edits_[0]->SetFocus();
  edits_[0]->SelectAll();
  uiEventLog("article-properties-dialog title=%s", title.c_str());
  return wxDialog::ShowModal();
}

void CJuxArticlePrefs::OnOK(wxCommandEvent&) {
  int target = beadPage_;
  if (duplicate_->GetValue()) {
    int typed = numberOf(toPage_);
    // For a bead on page 3 of 10 (beadPage_ 2) the numbers 3 to 10 are accepted. Typing 3 gives
    // target 2, the bead's own page, and so no extension below.
    if (typed < 0 || typed > ipDocGetPageCount(doc_) || typed < beadPage_ + 1) {
      uiMessageBox(this, getCorvanString(2534), "Tarvo", UI_MB_OK | UI_MB_ICONWARNING);
      return;
    }
    target = typed - 1;
  }
  std::string* values[4] = {&title, &subject, &author, &keywords};
  for (int i = 0; i < 4; i++) *values[i] = std::string(edits_[i]->GetValue().utf8_str());
  // Stored as the thread's entries: subject, author, keywords, then the title.
  const int order[4] = {1, 2, 3, 0};
  for (int i : order) {
    // A failure is reported and the dialog stays open, so the user can try again or cancel.
    if (ipThreadSetiInfo(thread_, kEntries[i], utf8ToU16(*values[i]).c_str()) != 0) {
      AlertLastError();
      return;
    }
  }
  if (bead_ && target > beadPage_ && ipThreadExtendToPage(doc_, thread_, bead_, target) != 0) {
    AlertLastError();
    return;
  }
  ipDocSetModified(doc_);
  EndModal(wxID_OK);
}

// ---- deletion ----

CArticleDeleteDialog::CArticleDeleteDialog(wxWindow* parent) : wxDialog(parent, wxID_ANY, "Delete Article Thread") {
  auto* top = new wxBoxSizer(wxVERTICAL);
  const char* labels[4] = {"&This bead", "&Beads with IDs:", "Beads on &pages:", "&Entire thread"};
  for (int i = 0; i < 4; i++) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // wxRB_GROUP on the first button starts the group; the other three join it, so only one can be
    // chosen.
    radios_[i] = new wxRadioButton(this, wxID_ANY, labels[i], wxDefaultPosition, wxDefaultSize, i == 0 ? wxRB_GROUP : 0);
    row->Add(radios_[i], 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    if (i == 1 || i == 2) {
      // Points at the pair of fields this row fills: bead numbers in row 1, page numbers in row 2.
      wxTextCtrl** pair = i == 1 ? beads_ : pages_;
      pair[0] = numberField(this, 1);
      pair[1] = numberField(this, 1);
      row->Add(pair[0]);
      row->Add(new wxStaticText(this, wxID_ANY, "to"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 6);
      row->Add(pair[1]);
    }
    top->Add(row, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    radios_[i]->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { Follow(); });
  }
  top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 10);
  SetSizerAndFit(top);
  Bind(wxEVT_BUTTON, &CArticleDeleteDialog::OnOK, this, wxID_OK);
  CentreOnParent();
}

void CArticleDeleteDialog::SetThread(IPDoc* doc, IPDict* thread, IPDict* bead) {
  doc_ = doc;
  thread_ = thread;
  bead_ = bead;
}

int CArticleDeleteDialog::ShowModal() {
  // The counts are taken at each showing, for OnOK to check the typed ranges against.
  beadCount_ = thread_ ? ipThreadGetBeadCount(thread_) : 0;
  pageCount_ = doc_ ? ipDocGetPageCount(doc_) : 0;
  int number = bead_ ? ipBeadGetIndex(bead_) + 1 : 1;
  int page = bead_ ? ipBeadGetPageIndex(doc_, bead_) + 1 : 1;
  kvoClearError();
  radios_[0]->SetLabel(wxString::Format("Bead %d only", number));
  // Both ends of each range start at the current bead or its page, so an unchanged range covers
  // just that one.
  for (wxTextCtrl* e : beads_) e->SetValue(wxString::Format("%d", number));
  for (wxTextCtrl* e : pages_) e->SetValue(wxString::Format("%d", page));
  // A thread of one bead can only go whole.
  bool single = beadCount_ == 1;
  for (int i = 0; i < 3; i++) radios_[i]->Enable(!single);
  // SetValue sends no event, so Follow is called below to bring choice and the fields into line
  // with the button.
  radios_[single ? 3 : 0]->SetValue(true);
  // In a document of one page a page range could only mean all the beads, so that choice is
  // switched off.
  if (pageCount_ == 1) radios_[2]->Enable(false);
  Follow();
  uiEventLog("article-delete-dialog beads=%d", beadCount_);
  return wxDialog::ShowModal();
}

// choice is the button's index plus 1, from 1 for the single bead to 4 for the whole thread. Only
// the fields of the chosen range can be edited.
void CArticleDeleteDialog::Follow() {
  for (int i = 0; i < 4; i++)
    if (radios_[i]->GetValue()) choice = i + 1;
  for (wxTextCtrl* e : beads_) e->Enable(choice == 2);
  for (wxTextCtrl* e : pages_) e->Enable(choice == 3 && pageCount_ > 1);
}

void CArticleDeleteDialog::OnOK(wxCommandEvent&) {
  Follow();
  int first = choice == 2 ? numberOf(beads_[0]) : numberOf(pages_[0]);
  int last = choice == 2 ? numberOf(beads_[1]) : numberOf(pages_[1]);
  // A result other than 0 is the string id of the message to show. The check gets choice by
  // address, so the tests below use the value it leaves there.
  if (int message = articleDeleteCheck(&choice, first, last, beadCount_, pageCount_)) {
    uiMessageBox(this, getCorvanString(message), "Tarvo", UI_MB_OK | UI_MB_ICONWARNING);
    return;
  }
  // Typed beads 2 to 4 become 1 to 3. For choices 1 and 4 neither range is set.
  if (choice == 2) firstBead = first - 1, lastBead = last - 1;
  if (choice == 3) firstPage = first - 1, lastPage = last - 1;
  EndModal(wxID_OK);
}

// ---- the article rectangle's dialogs ----

int CArticleRect::EditProperties() {
  CJuxArticlePrefs dialog(topWindow());
  // A failed Load returns its code before any dialog appears.
  if (int rc = dialog.Load(Document(), thread_, bead_)) return rc;
  if (dialog.ShowModal() != wxID_OK) {
    KVO_SET_ERROR(31, "%s", "");
    return 31;
  }
  if (view_) {
    // Every visible page is redrawn, not just the one with this bead, because the edit may have
    // added a bead on another page.
    for (int page : view_->RectVisiblePages()) {
      CorvanEdges r;
      if (view_->RectPageLayout(page, &r)) view_->RectInvalidate(view_->RectDocToClient(r));
    }
  }
  // The view leaves continuing mode (the bead is let go).
  if (continuing_) SetBead(nullptr);
  return 0;
}

int CArticleRect::DeleteWithDialog() {
  CArticleDeleteDialog dialog(topWindow());
  dialog.SetThread(Document(), thread_, bead_);
  if (dialog.ShowModal() != wxID_OK) return 31;
  // Bead numbers go along with choice 2; every other choice passes the page pair.
  int first = dialog.choice == 2 ? dialog.firstBead : dialog.firstPage;
  int last = dialog.choice == 2 ? dialog.lastBead : dialog.lastPage;
  return DeleteByChoice(dialog.choice, first, last);
}
