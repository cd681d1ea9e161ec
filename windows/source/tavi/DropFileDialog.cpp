// The single dropped PDF's choice (see DropFileDialog.h).
#include "windows/source/tavi/DropFileDialog.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/StyledBases.h"

namespace {
// Asks what to do with one dropped PDF and then does it. SetDroppedFile supplies the path and the
// target view; wxWidgets calls TransferDataToWindow as the dialog is shown, which disables the
// choices that cannot work and checks the last one used; Run shows the dialog and acts on the
// answer. The choice numbers passed between them do not follow the order of the buttons, so the
// switch in each method must keep to the same numbering.
constexpr int kDropFileTemplate = 4069;
}

DropFileDialog::DropFileDialog(wxWindow* parent) : CBCGPDialogStyled(kDropFileTemplate, parent, "Drag & Drop Single PDF") {
  LogWhenShown("DropFile");
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "What do you want to do?");
  wxWindow* group = box->GetStaticBox();
  // wxRB_GROUP starts the group, and the four buttons created after it join it, so one is checked
  // at a time.
  open_ = new wxRadioButton(group, 1532, "&Open the PDF", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  newWindow_ = new wxRadioButton(group, 1533, "In a New &Window");
  insert_ = new wxRadioButton(group, 1534, "&Insert the PDF into the current document");
  place_ = new wxRadioButton(group, 1058, "&Place a page from the PDF onto the current page");
  compare_ = new wxRadioButton(group, 1059, "&Side-by-side comparison");
  box->Add(open_, 0, wxALL, gap);
  // "In a New Window" stands indented under "Open the PDF".
  box->Add(newWindow_, 0, wxLEFT | wxRIGHT, 5 * gap);
  for (wxRadioButton* r : {insert_, place_, compare_}) box->Add(r, 0, wxALL, gap);
  top->Add(box, 1, wxEXPAND | wxALL, 2 * gap);
  top->Add(taviButtonRow(this, "OK", "Cancel", "&Help"), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 2 * gap);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { ShowHelpTopic("DragDrop"); }, wxID_HELP);
  SetSizerAndFit(top);
  CentreOnParent();
}

void DropFileDialog::SetDroppedFile(CCorvanTaviView* view, CCorvanTaviView* target, const std::string& path,
                                    int lastChoice) {
  view_ = view;
  target_ = target;
  path_ = path;
  lastChoice_ = lastChoice;
}

bool DropFileDialog::TransferDataToWindow() {
  // Inserting and placing change the open document; comparing needs a PDF of its page count.
  CMainFrame* frame = GetMainFrame();
  bool changeable = frame && frame->CanChangeDocument();
  insert_->Enable(changeable);
  place_->Enable(changeable);
  bool comparable = false;
  IPDoc* active = target_ ? target_->GetDocument()->GetPDDoc() : nullptr;
  // The limit is in bytes, not characters. A longer path is not opened, and the comparison stays
  // disabled.
  if (active && path_.size() <= 511) {
    if (IPDoc* dropped = ipDocOpen(path_.c_str())) {
      // The file is opened just to count its pages and freed at once. If it cannot be opened,
      // comparable stays false.
      comparable = ipDocGetPageCount(dropped) == ipDocGetPageCount(active);
      ipDocFree(dropped);
    }
    // Clears the error a failed open may have left, since such a failure merely disables a choice
    // here.
    kvoClearError();
  }
  compare_->Enable(comparable);
  wxRadioButton* checked = open_;
  // A remembered choice that is disabled now gives way to "Open the PDF": 3 with a document that
  // may not be changed checks open_. A new window, 4, has no such condition, and 0 and 1 keep
  // open_.
  switch (lastChoice_) {
    case 2: checked = changeable ? insert_ : open_; break;
    case 3: checked = changeable ? place_ : open_; break;
    case 4: checked = newWindow_; break;
    case 5: checked = comparable ? compare_ : open_; break;
    default: break;
  }
  checked->SetValue(true);
  checked->SetFocus();
  uiEventLog("drop-dialog insert=%d place=%d compare=%d checked=%d", changeable ? 1 : 0, changeable ? 1 : 0,
             comparable ? 1 : 0, checked->GetId());
  return true;
}

int DropFileDialog::Run() {
  int answer = ShowModal();
  taviSavePosition(this, "DropFileDialog");
  if (answer != wxID_OK || !target_) return 0;
  // Comparison is the remaining case, 5, once the other four buttons are found unchecked.
  int choice = open_->GetValue() ? 1 : newWindow_->GetValue() ? 4 : insert_->GetValue() ? 2 : place_->GetValue() ? 3 : 5;
  // Remembered before the action runs, so the choice is kept even if the action is then given up
  // or fails.
  target_->SetDropChoice(choice);
  uiEventLog("drop-choice %d %s", choice, path_.c_str());
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviDoc* doc = target_->GetDocument();
  switch (choice) {
    case 1:
      // Opening replaces the current document, so its changes are dealt with first. If
      // SaveModified returns false, nothing is opened and the caller gets 0, as for Cancel.
      if (frame && !frame->SaveModified()) return 0;
      if (doc->OnOpenDocument(path_.c_str())) {
        target_->InvalidateAll();
        if (frame) {
          frame->UpdateFrameTitle();
          frame->RunPostedCommands();
        }
      }
      target_->Refresh();
      break;
    case 4: openInNewWindow(path_, 0, 0, 0, 0, 0); break;
    case 2: target_->InsertPagesFromFile(path_); break;
    case 3: target_->PlacePageFromFile(path_); break;
    default: target_->CompareWithFile(path_); break;
  }
  return choice;
}
