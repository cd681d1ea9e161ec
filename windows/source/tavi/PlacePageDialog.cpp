// The place-PDF dialog (see PlacePageDialog.h).
#include "windows/source/tavi/PlacePageDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>

#include "global/kvoError.h"
#include "global/utils.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/PageRangeDialog.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

// Lets the user choose one page of a source PDF and hands that choice to the view for placing.
// SetSource has to run before the dialog is shown, because showing it makes wxWidgets call
// TransferDataToWindow, which fills the controls from the stored path and page count. OnOK checks
// the typed number, closes the dialog and only then sends the request. The user counts pages from
// 1, while the request counts them from 0.
PlacePageDialog::PlacePageDialog(wxWindow* parent) : CBCGPDialogStyled(4068, parent, "Place PDF") {
  LogWhenShown("PlacePage");
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* fileRow = new wxBoxSizer(wxHORIZONTAL);
  fileRow->Add(new wxStaticText(this, 1545, "From file:"), 0, wxRIGHT, gap);
  fileName_ = new wxStaticText(this, 1509, "file.pdf");
  fileRow->Add(fileName_);
  top->Add(fileRow, 0, wxLEFT | wxRIGHT | wxTOP, 2 * gap);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "&Use page:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  page_ = taviPageBox(this, 1032, "1");
  row->Add(page_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(new wxStaticText(this, wxID_ANY, "of"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  of_ = new wxStaticText(this, 1504, "9999");
  row->Add(of_, 0, wxALIGN_CENTER_VERTICAL);
  top->Add(row, 0, wxALL, 2 * gap);
  top->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, gap);
  SetSizerAndFit(top);
  // OnOK does not skip the event, so the toolkit's own OK handling never closes the dialog and a
  // bad page number can keep it open.
  Bind(wxEVT_BUTTON, &PlacePageDialog::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
    SavePosition();
    // Skipping passes the click on to the dialog's own Cancel handling; without it the position
    // would be saved but the dialog would stay up.
    event.Skip();
  }, wxID_CANCEL);
}

// The pointers are kept, not owned, and must stay valid until OnOK has finished; the path is
// copied.
void PlacePageDialog::SetSource(void* owner, CCorvanTaviView* view, IPDoc* doc, const std::string& path,
                                int sourceCount, int currentPage) {
  owner_ = owner;
  view_ = view;
  doc_ = doc;
  path_ = path;
  sourceCount_ = sourceCount;
  currentPage_ = currentPage;
}

bool PlacePageDialog::TransferDataToWindow() {
  page_->ChangeValue("1");
  of_->SetLabel(wxString::Format("%d", sourceCount_));
  // Each buffer can hold the whole path and its terminator, whichever way the split falls:
  // "/tmp/a.pdf" has 10 bytes, so each gets 11.
  std::string folder(path_.size() + 1, '\0'), name(path_.size() + 1, '\0');
  kvoSplitPath(folder.data(), name.data(), path_.c_str());
  fileName_->SetLabel(wxString::FromUTF8(name.c_str()));
  Fit();
  page_->SetFocus();
  page_->SelectAll();
  return true;
}

void PlacePageDialog::SavePosition() {
  taviSavePosition(this, "PlacePageDialog");
}

void PlacePageDialog::OnOK(wxCommandEvent&) {
  const int number = taviPageNumberOf(taviToUtf16(page_->GetValue()));
  // With 12 source pages, 0 and 13 are refused and 12 is sent on as sourcePage 11. A refusal
  // leaves the dialog open with its position unsaved.
  if (number < 1 || number > sourceCount_) {
    taviRefusePageRange(this, page_->GetValue());
    page_->SetFocus();
    return;
  }
  SavePosition();
  // This only asks the modal loop to end; the rest of the handler still runs before ShowModal
  // returns, so the members read below are intact.
  EndModal(wxID_OK);
  if (!view_) return;
  CCorvanTaviView::PlacementRequest request;
  request.targetDoc = doc_;
  request.sourcePath = path_;
  request.sourcePage = number - 1;
  request.placementMode = 2;
  request.targetPage = currentPage_;
  view_->PlacePageAndSelect(request);
}
