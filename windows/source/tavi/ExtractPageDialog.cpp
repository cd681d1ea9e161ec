// The extract-pages dialog (see ExtractPageDialog.h).
#include "windows/source/tavi/ExtractPageDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <string>

#include "global/kvoError.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/PageRangeDialog.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

// Asks for a page range and hands it to CCorvanTaviView::ExtractPages. SetDocument has to run
// before the dialog is shown, because TransferDataToWindow, which wxWidgets calls as the dialog
// opens, fills the boxes from the view and page count kept there. OnOK checks the typed range
// against that same count, and both OK and Cancel save the window position.
ExtractPageDialog::ExtractPageDialog(wxWindow* parent) : CBCGPDialogStyled(4063, parent, "Extract Pages") {
  LogWhenShown("ExtractPages");
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(this, wxID_ANY, "Extract pages to a new PDF.\n(The original PDF will be unchanged.)"), 0,
           wxLEFT | wxRIGHT | wxTOP, 2 * gap);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  from_ = taviPageBox(this, 1020);
  to_ = taviPageBox(this, 1021);

  row->Add(new wxStaticText(this, wxID_ANY, "&Page:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(from_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(new wxStaticText(this, wxID_ANY, "&to:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(to_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(new wxStaticText(this, wxID_ANY, "of"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  // The digits hold room for the count; TransferDataToWindow finds this label by its id and writes
  // the real number.
  row->Add(new wxStaticText(this, 1504, "9999"), 0, wxALIGN_CENTER_VERTICAL);
  top->Add(row, 0, wxALL, 2 * gap);
  perPage_ = new wxCheckBox(this, 1005, "&Save each page as a separate PDF");
  top->Add(perPage_, 0, wxLEFT | wxRIGHT | wxBOTTOM, 2 * gap);
  top->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, gap);
  SetSizerAndFit(top);
  Bind(wxEVT_BUTTON, &ExtractPageDialog::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
    SavePosition();
    // Skipping lets the toolkit's own Cancel handling go on and close the dialog.
    event.Skip();
  }, wxID_CANCEL);
}

void ExtractPageDialog::SetDocument(void* owner, CCorvanTaviView* view) {
  owner_ = owner;
  view_ = view;
  pageCount_ = view ? view->GetPageCount() : 0;
}

bool ExtractPageDialog::TransferDataToWindow() {
  int first = -1, last = -1;
  CMainFrame* frame = GetMainFrame();
  // Selected thumbnails win over the current page. Indexes are zero-based here and shown plus one,
  // so 2 and 4 appear as 3 and 5; a negative current page counts as 0.
  if (!frame || !frame->GetSelectedThumbnails(&first, &last)) first = last = view_ ? std::max(view_->GetCurrentPage(), 0) : 0;
  from_->ChangeValue(wxString::Format("%d", first + 1));
  to_->ChangeValue(wxString::Format("%d", last + 1));
  if (auto* count = dynamic_cast<wxStaticText*>(FindWindow(1504))) count->SetLabel(wxString::Format("%d", pageCount_));
  Fit();
  from_->SetFocus();
  from_->SelectAll();
  return true;
}

void ExtractPageDialog::SavePosition() {
  taviSavePosition(this, "ExtractPageDialog");
}

void ExtractPageDialog::OnOK(wxCommandEvent&) {
  int first = 0, last = 0;
  if (!taviReadPageRange(2, taviToUtf16(from_->GetValue()), taviToUtf16(to_->GetValue()), 0, pageCount_, &first, &last)) {
    taviRefusePageRange(this, from_->GetValue(), to_->GetValue());
    // A refused range leaves the dialog open with the typed text in place.
    return;
  }
  SavePosition();
  EndModal(wxID_OK);
  // The range is one-based here, but ExtractPages takes a zero-based start and a count: 3 to 5
  // becomes start 2, count 3.
  CCorvanTaviView::ExtractPages(first - 1, last - first + 1, perPage_->GetValue());
}
