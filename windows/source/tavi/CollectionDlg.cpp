// The portfolio save and export dialog (see CollectionDlg.h).
#include "windows/source/tavi/CollectionDlg.h"

#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "ipd/ipdoc.h"
#include "ipd/ipdoccollection.h"
#include "platform/ui/ui.h"
#include "windows/source/utils/strTable.h"

// Lets the user tick members of a portfolio and stores the answer in the writeBack flags of the
// portfolio's own entries. The constructor lists the entries that Qualifies accepts, ticked to
// begin with. OnOK walks the entries again with the same test and pairs the nth accepted entry
// with the nth check box, so the entries and their modified state must not change while the dialog
// is open.
CollectionDlg::CollectionDlg(wxWindow* parent, IPDoc* portfolio, int exportMode, IPDoc*)
    : CBCGPDialogStyled(4722, parent, "Save Portfolio"), exportMode_(exportMode), portfolio_(portfolio) {
  LogWhenShown(exportMode ? "ExportPortfolio" : "SavePortfolio");
  if (exportMode_) SetTitle(wxString::FromUTF8(getCorvanString(628).c_str()));
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* heading = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(getCorvanString(exportMode_ ? 626 : 627).c_str()));
  top->Add(heading, 0, wxLEFT | wxRIGHT | wxTOP, gap * 2);
  list_ = new wxCheckListBox(this, 1201);
  list_->SetMinSize(wxSize(FromDIP(380), FromDIP(160)));
  int32_t count = 0;
  IPCollectionEntry* entries = portfolio_ ? ipDocGetCollectionEntries(portfolio_, &count) : nullptr;
  for (int32_t i = 0; entries && i < count; i++) {
    if (!Qualifies(i)) continue;
    // Maps a list row to its entry: if entries 1 and 4 qualify, rows_ is {1, 4}.
    rows_.push_back(i);
    int row = list_->Append(wxString::FromUTF8(entries[i].name));
    list_->Check(row, true);
  }
  top->Add(list_, 1, wxEXPAND | wxALL, gap * 2);
  FinishWithOkCancel(top, "OK");
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
  list_->SetFocus();
}

bool CollectionDlg::Qualifies(int index) const {
  if (exportMode_) return true;
  int32_t count = 0;
  IPCollectionEntry* entries = ipDocGetCollectionEntries(portfolio_, &count);
  // A member that has not been opened has a null document here, so it has no changes to save.
  return entries && index < count && entries[index].member && ipDocIsModified(entries[index].member);
}

void CollectionDlg::OnOK() {
  int32_t count = 0;
  IPCollectionEntry* entries = portfolio_ ? ipDocGetCollectionEntries(portfolio_, &count) : nullptr;
  int row = 0, chosen = 0;
  for (int32_t i = 0; entries && i < count; i++) {
    // Cleared before the test, so entries that are not listed lose an old flag too.
    entries[i].writeBack = 0;
    if (!Qualifies(i)) continue;
    if (row < static_cast<int>(list_->GetCount()) && list_->IsChecked(row)) {
      entries[i].writeBack = 1;
      chosen++;
    }
    // Counts listed entries whether ticked or not; skipping unticked ones would shift the later
    // check boxes.
    row++;
  }
  uiEventLog("collection-dialog export=%d chosen=%d", exportMode_, chosen);
  EndModal(wxID_OK);
}
