// The re-order dialog (see ReorderPageDialog.h).
#include "windows/source/tavi/ReorderPageDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <string>

#include "global/kvoError.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/InsertPagesDialog.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/PageRangeDialog.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

// Asks for a range of pages and a new place for them, then has the view move them. SetDocument
// must run before the dialog is shown, because TransferDataToWindow fills the boxes from the
// stored page count and current page. OnOK checks the range and then the place; a refusal returns
// early and leaves the dialog open. The boxes show page numbers from 1, while the view gets
// indexes from 0.
ReorderPageDialog::ReorderPageDialog(wxWindow* parent) : CBCGPDialogStyled(4066, parent, "Re-order Pages") {
  LogWhenShown("ReorderPages");
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* current = new wxStaticBoxSizer(wxVERTICAL, this, "Current Location:");
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  from_ = taviPageBox(this, 1020);
  to_ = taviPageBox(this, 1021);
  row->Add(new wxStaticText(this, wxID_ANY, "&Page:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(from_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(new wxStaticText(this, wxID_ANY, "&to"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(to_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(new wxStaticText(this, wxID_ANY, "of"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(new wxStaticText(this, 1504, "9999"), 0, wxALIGN_CENTER_VERTICAL);
  current->Add(row, 0, wxALL, gap);
  top->Add(current, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 2 * gap);
  placement_ = new TaviPlacementControls(this, "Pa&ge:");
  // The cast relies on the placement controls using a wxStaticBoxSizer; with another sizer type
  // there it would be invalid.
  static_cast<wxStaticBoxSizer*>(placement_->GetSizer())->GetStaticBox()->SetLabel("&New Location:");
  top->Add(placement_->GetSizer(), 0, wxEXPAND | wxALL, 2 * gap);
  top->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, gap);
  SetSizerAndFit(top);
  Bind(wxEVT_BUTTON, &ReorderPageDialog::OnOK, this, wxID_OK);
  // Skip passes the event on to wxDialog, which does the actual cancelling after the position is
  // stored.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
    SavePosition();
    event.Skip();
  }, wxID_CANCEL);
}

// The placement controls are deleted by hand here, so the dialog must stay their only owner.
ReorderPageDialog::~ReorderPageDialog() { delete placement_; }

void ReorderPageDialog::SetDocument(CCorvanTaviView* view, CMainFrame* frame, IPDoc* doc, int pageCount,
                                    int currentPage) {
  view_ = view;
  frame_ = frame;
  doc_ = doc;
  pageCount_ = pageCount;
  currentPage_ = currentPage;
}

bool ReorderPageDialog::TransferDataToWindow() {
  int first = -1, last = -1;
  // Without a thumbnail selection the range is just the current page. Selected indexes 2 to 4
  // appear as 3 and 5.
  if (!frame_ || !frame_->GetSelectedThumbnails(&first, &last)) first = last = currentPage_;
  from_->ChangeValue(wxString::Format("%d", first + 1));
  to_->ChangeValue(wxString::Format("%d", last + 1));
  if (auto* count = dynamic_cast<wxStaticText*>(FindWindow(1504))) count->SetLabel(wxString::Format("%d", pageCount_));
  placement_->Show(currentPage_, pageCount_);
  Fit();
  from_->SetFocus();
  from_->SelectAll();
  return true;
}

void ReorderPageDialog::SavePosition() {
  taviSavePosition(this, "ReorderPageDialog");
}

void ReorderPageDialog::OnOK(wxCommandEvent&) {
  int first = 0, last = 0;
  if (!taviReadPageRange(2, taviToUtf16(from_->GetValue()), taviToUtf16(to_->GetValue()), currentPage_, pageCount_, &first, &last)) {
    taviRefusePageRange(this, from_->GetValue(), to_->GetValue());
    return;
  }
  const int count = last - first + 1;
  // Tested before the placement is read, so the new location does not matter in this case.
  if (count == pageCount_) {
    // Every page moves: the order stays.
    SavePosition();
    EndModal(wxID_OK);
    return;
  }
  int target = 0;
  bool after = true;
  if (!placement_->Read(&target, &after)) return;
  // Refuses a target inside the moved block. For pages 3 to 5, first is 3 and count is 3, so
  // targets 2 to 4 are refused, while 1 (page 2) and 5 (page 6) pass.
  if (target >= first - 1 && target <= first - 1 + count - 1) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "Page Range Invalid");
    AlertMessage(getCorvanString(2553), false, true);
    kvoClearError();
    uiEventLog("reorder refused target=%d", target + 1);
    return;
  }
  SavePosition();
  // EndModal does not leave this function: the move below still runs before ShowModal returns to
  // the caller.
  EndModal(wxID_OK);
  wxBusyCursor wait;
  // The start is an index from 0: pages 3 to 5 are passed as start 2, count 3.
  if (view_) view_->ReorderPages(doc_, first - 1, count, target, after);
}
