// The several dropped files' choice (see DropFileMultiDialog.h).
#include "windows/source/tavi/DropFileMultiDialog.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "global/appshell.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/StyledBases.h"

namespace {
constexpr int kDropMultiTemplate = 4723;
}

DropFileMultiDialog::DropFileMultiDialog(wxWindow* parent, CCorvanTaviView* view, const std::vector<std::string>& names)
    : CBCGPDialogStyled(kDropMultiTemplate, parent, "Dropped Files"), view_(view), names_(names) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(this, wxID_ANY, wxString::Format("What should be done with these %d files?",
                                                             static_cast<int>(names.size()))),
           0, wxALL, 10);
  join_ = new wxRadioButton(this, wxID_ANY, "&Join them into one new document", wxDefaultPosition, wxDefaultSize,
                            wxRB_GROUP);
  compare_ = new wxRadioButton(this, wxID_ANY, "Co&mpare the first two");
  for (wxRadioButton* r : {join_, compare_}) top->Add(r, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
  join_->SetValue(true);
  if (names.size() < 2) compare_->Disable();
  FinishWithOkCancel(top, "OK");
  logDialogFit(this);
}

int DropFileMultiDialog::Run() {
  if (ShowModal() != wxID_OK) return 0;
  int choice = compare_->GetValue() ? 3 : 1;
  uiEventLog("drop-multi-choice %d count=%zu", choice, names_.size());
  CMainFrame* frame = GetMainFrame();
  if (!frame) return 0;
  if (choice == 3) {
    frame->RunComparison(names_[0], names_[1], compareOptionsFromProfile());
    return choice;
  }
  if (!frame->SaveModified()) return 0;
  char folder[512];
  std::string base = getInstallFolder(folder, sizeof folder) == 0 ? std::string(folder) + "/fonts/New Document.pdt" : "";
  if (view_->GetDocument()->NewJoinedDocument(names_, base)) {
    frame->UpdateFrameTitle();
    frame->RunPostedCommands();
  }
  view_->Refresh();
  return choice;
}
