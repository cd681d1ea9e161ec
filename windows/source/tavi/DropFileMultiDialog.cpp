// The several dropped files' choice (see DropFileMultiDialog.h).
#include "windows/source/tavi/DropFileMultiDialog.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <algorithm>
#include <wx/stattext.h>

#include "global/appshell.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "platform/ui/ui.h"
#include "windows/source/utils/profile.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/StyledBases.h"

namespace {
// Offers to join several dropped PDFs, make a portfolio from them or compare two of them. SetDrop
// copies the paths, TransferDataToWindow uses CanCompare to decide whether comparing is possible
// and checks the choice kept in the profile, and Run shows the dialog, stores the new choice and
// passes the paths to the main frame.
constexpr int kDropMultiTemplate = 4723;
}

DropFileMultiDialog::DropFileMultiDialog(wxWindow* parent) : CBCGPDialogStyled(kDropMultiTemplate, parent, "Drag & Drop") {
  LogWhenShown("DropFileMulti");
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "What do you want to do?");
  wxWindow* group = box->GetStaticBox();
  join_ = new wxRadioButton(group, 4669, "&Join the PDFs", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  portfolio_ = new wxRadioButton(group, 1615, "&Create a portfolio from the PDFs");
  compare_ = new wxRadioButton(group, 1059, "&Side-by-side comparison");
  for (wxRadioButton* r : {join_, portfolio_, compare_}) box->Add(r, 0, wxALL, gap);
  top->Add(box, 1, wxEXPAND | wxALL, 2 * gap);
  top->Add(taviButtonRow(this, "OK", "Cancel", "&Help"), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 2 * gap);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { ShowHelpTopic("DragDrop"); }, wxID_HELP);
  SetSizerAndFit(top);
  CentreOnParent();
}

void DropFileMultiDialog::SetDrop(CCorvanTaviView* view, CCorvanTaviView* target, int count,
                                  const std::vector<std::string>& paths) {
  view_ = view;
  target_ = target;
  // Takes the smaller of count and the number of paths: a count of 2 with five paths keeps the
  // first two, 9 keeps all five, and a negative count keeps none.
  names_.assign(paths.begin(), paths.begin() + std::min<size_t>(paths.size(), count < 0 ? 0 : count));
}

bool DropFileMultiDialog::CanCompare() const {
  // Two PDFs of one page count dropped on a window that shows no document.
  if (!target_ || target_->GetDocument()->GetPDDoc() || names_.size() != 2) return false;
  // The starting values differ so that a failed open cannot look like a match: if the first file
  // fails, -1 is compared with -2.
  int pages[2] = {-1, -2};
  for (int i = 0; i < 2; i++) {
    IPDoc* doc = names_[i].size() <= 511 ? ipDocOpen(names_[i].c_str()) : nullptr;
    if (!doc) break;
    pages[i] = ipDocGetPageCount(doc);
    ipDocFree(doc);
  }
  kvoClearError();
  return pages[0] == pages[1];
}

bool DropFileMultiDialog::TransferDataToWindow() {
  bool comparable = CanCompare();
  compare_->Enable(comparable);
  int last = profileGetInt("DropFileMultiDialog", "initRadio", 0);
  // Stored values count from 0. Anything other than 0 or 1 means comparison, which falls back to
  // joining when it is not possible this time.
  wxRadioButton* checked = last == 0 ? join_ : last == 1 ? portfolio_ : comparable ? compare_ : join_;
  checked->SetValue(true);
  checked->SetFocus();
  uiEventLog("drop-multi-dialog compare=%d checked=%d", comparable ? 1 : 0, checked->GetId());
  return true;
}

int DropFileMultiDialog::Run() {
  int answer = ShowModal();
  taviSavePosition(this, "DropFileMultiDialog");
  if (answer != wxID_OK) return 0;
  int choice = join_->GetValue() ? 1 : portfolio_->GetValue() ? 2 : 3;
  // Choices 1 to 3 are stored as 0 to 2, the numbering TransferDataToWindow reads.
  profileWriteInt("DropFileMultiDialog", "initRadio", choice - 1);
  uiEventLog("drop-multi-choice %d count=%zu", choice, names_.size());
  CMainFrame* frame = GetMainFrame();
  if (!frame) return 0;
  // The dialog has ended: the join and portfolio dialogs open on their own.
  if (choice == 1) frame->RunJoinDialog(0, names_);
  else if (choice == 2) frame->RunCreateCollectionDialog(0, names_);
  else frame->RunComparison(names_[0], names_[1], compareOptionsFromProfile());
  return choice;
}
