// The replace-page dialog (see ReplacePageDialog.h).
#include "windows/source/tavi/ReplacePageDialog.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <string>

#include "global/kvoError.h"
#include "global/utils.h"
#include "ipd/ipdoc.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/PageRangeDialog.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

// Replaces one page of the open document with one page of another PDF file, by inserting first and
// deleting afterwards. SetSource must run before the dialog is shown, as it supplies the view, the
// document and the file path. TransferDataToWindow then counts the pages of the file and fills the
// boxes. OnOK checks both page numbers against the two counts, closes the dialog and edits the
// document through the view.
ReplacePageDialog::ReplacePageDialog(wxWindow* parent) : CBCGPDialogStyled(4734, parent, "Replace Page") {
  LogWhenShown("ReplacePage");
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* insert = new wxStaticBoxSizer(wxVERTICAL, this, "Insert");
  auto* fileRow = new wxBoxSizer(wxHORIZONTAL);
  fileRow->Add(new wxStaticText(this, 1545, "From file:"), 0, wxRIGHT, gap);
  fileName_ = new wxStaticText(this, 1509, "file.pdf");
  fileRow->Add(fileName_);
  insert->Add(fileRow, 0, wxALL, gap);
  auto* sourceRow = new wxBoxSizer(wxHORIZONTAL);
  sourceRow->Add(new wxStaticText(this, 1546, "Pag&e:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  source_ = taviPageBox(this, 1573);
  sourceRow->Add(source_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  sourceRow->Add(new wxStaticText(this, 4120, "of"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  sourceOf_ = new wxStaticText(this, 1504, "9999");
  sourceRow->Add(sourceOf_, 0, wxALIGN_CENTER_VERTICAL);
  insert->Add(sourceRow, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);
  top->Add(insert, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 2 * gap);
  auto* replace = new wxStaticBoxSizer(wxVERTICAL, this, "Replace");
  // Starts the radio group that the numbered button below joins.
  current_ = new wxRadioButton(this, 4688, "C&urrent page", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  numbered_ = new wxRadioButton(this, 1508, "&Page:");
  target_ = taviPageBox(this, 1032);
  targetOf_ = new wxStaticText(this, 1529, "9999");
  replace->Add(current_, 0, wxALL, gap);
  auto* targetRow = new wxBoxSizer(wxHORIZONTAL);
  targetRow->Add(numbered_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  targetRow->Add(target_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  targetRow->Add(new wxStaticText(this, 1506, "of"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  targetRow->Add(targetOf_, 0, wxALIGN_CENTER_VERTICAL);
  replace->Add(targetRow, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);
  top->Add(replace, 0, wxEXPAND | wxALL, 2 * gap);
  top->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, gap);
  SetSizerAndFit(top);
  // The page box can be edited only while the numbered choice is on.
  current_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { target_->Disable(); });
  numbered_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { target_->Enable(); });
  Bind(wxEVT_BUTTON, &ReplacePageDialog::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
    SavePosition();
    event.Skip();
  }, wxID_CANCEL);
}

void ReplacePageDialog::SetSource(void* owner, CCorvanTaviView* view, IPDoc* doc, const std::string& path,
                                  int startPage) {
  owner_ = owner;
  view_ = view;
  // Uses the given document, else the view's, else none. With none the target count is 0, so OnOK
  // refuses every page number.
  doc_ = doc ? doc : view ? view->Doc() : nullptr;
  path_ = path;
  targetCount_ = doc_ ? ipDocGetPageCount(doc_) : 0;
  // A negative start page becomes 0, so the box never starts below page 1.
  startPage_ = std::max(startPage, 0);
}

bool ReplacePageDialog::TransferDataToWindow() {
  target_->ChangeValue(wxString::Format("%d", startPage_ + 1));
  targetOf_->SetLabel(wxString::Format("%d", targetCount_));
  // The file is opened only to count its pages and freed at once; the insertion later works from
  // the path. An empty path or a failed open gives a count of 0, and OnOK then refuses every
  // source page.
  IPDoc* source = path_.empty() ? nullptr : ipDocOpen(path_.c_str());
  sourceCount_ = source ? ipDocGetPageCount(source) : 0;
  if (source) ipDocFree(source);
  kvoClearError();
  source_->ChangeValue("1");
  sourceOf_->SetLabel(wxString::Format("%d", sourceCount_));
  // Neither part can be longer than the path, so its length plus one for the terminator is enough:
  // a 9-character path gets 10 bytes. Reading the name through c_str() drops the unused zeros at
  // the end.
  std::string folder(path_.size() + 1, '\0'), name(path_.size() + 1, '\0');
  kvoSplitPath(folder.data(), name.data(), path_.c_str());
  fileName_->SetLabel(wxString::FromUTF8(name.c_str()));
  Fit();
  numbered_->SetValue(true);
  target_->SetFocus();
  target_->SelectAll();
  return true;
}

void ReplacePageDialog::SavePosition() {
  taviSavePosition(this, "ReplacePageDialog");
}

// Reports the number in the box and puts the focus there for correction. The dialog stays open
// because OnOK returns right after calling this.
bool ReplacePageDialog::Refuse(wxTextCtrl* box) {
  taviRefusePageRange(this, box->GetValue());
  box->SetFocus();
  return false;
}

void ReplacePageDialog::OnOK(wxCommandEvent&) {
  // Holds for the current-page choice and is taken when OK is pressed, not when the dialog opened.
  // The numbered choice replaces it below.
  int index = view_ ? view_->GetCurrentPage() : 0;
  if (numbered_->GetValue()) {
    const int number = taviPageNumberOf(taviToUtf16(target_->GetValue()));
    // Numbers run from 1 to the page count: in a document of 4 pages, 0 and 5 are refused and 4
    // becomes index 3.
    if (number < 1 || number > targetCount_) {
      Refuse(target_);
      return;
    }
    index = number - 1;
  }
  const int page = taviPageNumberOf(taviToUtf16(source_->GetValue()));
  if (page < 1 || page > sourceCount_) {
    Refuse(source_);
    return;
  }
  // Reached only with both numbers accepted, so a refusal never closes the dialog.
  SavePosition();
  EndModal(wxID_OK);
  // With no view or no current page there is nothing to edit, and the dialog just closes.
  if (!view_ || index < 0) return;
  // The old page goes only once its replacement is in.
  const int before = view_->GetPageCount();
  // Success needs both a zero result and exactly one page more; otherwise the old page stays.
  if (view_->InsertPages(doc_, path_.c_str(), index, true, page - 1, page - 1) != 0 ||
      view_->GetPageCount() != before + 1) {
    uiEventLog("replace-page kept page=%d", index + 1);
    return;
  }
  const int32_t old = index;
  // The new page went in after the old one, so the old index still holds. Replacing page 3 of 10
  // inserts at index 3, making 11 pages; deleting index 2 then moves the new page into third
  // place.
  view_->DeletePages(&old, 1);
  uiEventLog("replace-page page=%d source=%d", index + 1, page);
}
