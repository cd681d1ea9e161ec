// The single dropped PDF's choice (see DropFileDialog.h).
#include "windows/source/tavi/DropFileDialog.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/StyledBases.h"

namespace {
constexpr int kDropFileTemplate = 4069;
}

DropFileDialog::DropFileDialog(wxWindow* parent, CCorvanTaviView* view, const std::string& path)
    : CBCGPDialogStyled(kDropFileTemplate, parent, "Dropped File"), view_(view), path_(path) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  top->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(("What should be done with " + name + "?").c_str())), 0,
           wxALL, 10);
  open_ = new wxRadioButton(this, wxID_ANY, "&Open it in place of the current document", wxDefaultPosition,
                            wxDefaultSize, wxRB_GROUP);
  insert_ = new wxRadioButton(this, wxID_ANY, "&Insert its pages into the current document");
  compare_ = new wxRadioButton(this, wxID_ANY, "Co&mpare the current document with it");
  for (wxRadioButton* r : {open_, insert_, compare_}) top->Add(r, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
  open_->SetValue(true);
  FinishWithOkCancel(top, "OK");
  logDialogFit(this);
}

int DropFileDialog::Run() {
  if (ShowModal() != wxID_OK) return 0;
  int choice = open_->GetValue() ? 1 : insert_->GetValue() ? 2 : 3;
  uiEventLog("drop-choice %d %s", choice, path_.c_str());
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviDoc* doc = view_->GetDocument();
  switch (choice) {
    case 1:
      if (frame && !frame->SaveModified()) return 0;
      if (doc->OnOpenDocument(path_.c_str()) && frame) {
        frame->UpdateFrameTitle();
        frame->RunPostedCommands();
      }
      view_->Refresh();
      break;
    case 2: view_->InsertPagesFromFile(path_); break;
    default: view_->CompareWithFile(path_); break;
  }
  return choice;
}
