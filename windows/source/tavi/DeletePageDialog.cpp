// The delete-pages dialog (see DeletePageDialog.h).
#include "windows/source/tavi/DeletePageDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include <vector>

#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

// Deletes the current page or a range of pages once the choice is confirmed. The constructor only
// binds the buttons; SetView hands over the view and builds the range controls, so it must run
// before the dialog is shown. OnOK then collects the pages, refuses a choice that covers the
// document, and passes the rest to the view.
DeletePageDialog::DeletePageDialog(wxWindow* parent) : PageRangeDialog(parent, "Delete Pages") {
  LogWhenShown("DeletePages");
  Bind(wxEVT_BUTTON, &DeletePageDialog::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
    SavePosition();
    event.Skip();
  }, wxID_CANCEL);
}

void DeletePageDialog::SetView(CCorvanTaviView* view) {
  SetDocument(view);
  auto* top = new wxBoxSizer(wxVERTICAL);
  AddRangeControls(top, kRangeCurrent | kRangeFromTo | kRangeRestrict);
  FinishLayout(top);
}

bool DeletePageDialog::TransferDataToWindow() { return true; }

void DeletePageDialog::SavePosition() {
  taviSavePosition(this, "DeletePageDialog");
}

void DeletePageDialog::OnOK(wxCommandEvent&) {
  std::vector<int32_t> pages;
  if (!GetPages(&pages)) return;
  // The last page of a document cannot go.
  if (wholeDocument || static_cast<int>(pages.size()) >= pageCount_) {
    // With 5 pages, choosing 5 is refused and choosing 4 goes through.
    uiMessageBox(this, getCorvanString(2534), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    uiEventLog("delete-pages refused count=%d of=%d", static_cast<int>(pages.size()), pageCount_);
    return;
  }
  SavePosition();
  EndModal(wxID_OK);
  // Runs after EndModal, which leaves the object and its members alive for this call.
  if (view_) view_->DeletePages(pages.data(), static_cast<int32_t>(pages.size()));
}
