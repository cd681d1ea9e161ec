// The page-range dialog base and the crop-pages dialog (see CropPageDialog.h).
#include "windows/source/tavi/CropPageDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/valtext.h>

#include <algorithm>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/TaviTrackers.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {
wxString text(int id, const char* fallback) {
  std::string t = getCorvanString(id);
  return wxString::FromUTF8(t.empty() ? fallback : t.c_str());
}
}  // namespace

// ---- the crop-pages dialog ----

CropPageDialog::CropPageDialog(wxWindow* parent, CCorvanTaviView* view, int kind)
    : PageRangeDialog(parent, kind == 1 ? text(521, "Remove Crop") : text(639, "Auto Crop")), kind_(kind) {
  SetDocument(view);
  auto* top = new wxBoxSizer(wxVERTICAL);
  AddRangeControls(top);
  setMedia_ = new wxCheckBox(this, 1114, "&Set Page Media Box");
  top->Add(setMedia_, 0, wxALL, 10);
  if (kind_ == 1) setMedia_->Hide();
  FinishLayout(top);
  Bind(wxEVT_BUTTON, &CropPageDialog::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, &CropPageDialog::OnCancel, this, wxID_CANCEL);
  restoreWindowPosition("CropPageDialog", this);
  uiEventLog("crop-pages-dialog kind=%d", kind_);
}

void CropPageDialog::SavePosition() {
  wxRect r = GetRect();
  saveWindowPosition("CropPageDialog", r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight(), false);
}

void CropPageDialog::OnOK(wxCommandEvent&) {
  std::vector<int32_t> pages;
  if (!GetPages(&pages)) return;
  SavePosition();
  EndModal(wxID_OK);
  // Automatic crop to the content, or removal (the media box is never set then).
  if (view_) {
    wxBusyCursor wait;
    view_->CropPages(pages, nullptr, kind_ == 2 && setMedia_->GetValue(), kind_ == 2);
  }
}

void CropPageDialog::OnCancel(wxCommandEvent& event) {
  SavePosition();
  event.Skip();
}
