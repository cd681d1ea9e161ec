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
// Returns the string stored under the id, or the fallback when the lookup gives empty text, so a
// title is not left blank. Either one is read as UTF-8.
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
  // The box is created for both kinds, so the pointer is set whichever one is open; OnOK reads its
  // value only for kind 2.
  if (kind_ == 1) setMedia_->Hide();
  FinishLayout(top);
  Bind(wxEVT_BUTTON, &CropPageDialog::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, &CropPageDialog::OnCancel, this, wxID_CANCEL);
  restoreWindowPosition("CropPageDialog", this);
  LogWhenShown(kind_ == 1 ? "RemoveCrop" : "AutoCrop");
  uiEventLog("crop-pages-dialog kind=%d", kind_);
}

// When several modes are asked for at once, remove wins over automatic, automatic over margins,
// and margins over rect. A removal thus reaches the view with a null rect, no media box, no
// automatic crop and null margins. A null view or a range that keeps no page returns false before
// anything is touched.
bool cropPageRange(CCorvanTaviView* view, const KVORect* rect, int first, int last, int restriction, bool automatic,
                   bool setMedia, bool remove, const float* margins) {
  if (!view) return false;
  std::vector<int32_t> pages = getPages(first, last, restriction);
  if (pages.empty()) {
    AlertStringId(436, false, true);
    return false;
  }
  bool changed;
  {
    wxBusyCursor wait;
    // An active crop tool is cancelled first, so its box does not outlast the page boxes it was
    // drawn against.
    if (CropBoxTracker* tool = view->GetCropTool()) tool->Cancel();
    // No box and no automatic crop is the removal.
    changed = view->CropPages(pages, automatic || remove || margins ? nullptr : rect, remove ? false : setMedia,
                              automatic && !remove, margins && !automatic && !remove ? margins : nullptr);
  }
  return changed;
}

void CropPageDialog::SavePosition() {
  wxRect r = GetRect();
  saveWindowPosition("CropPageDialog", r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight(), false);
}

void CropPageDialog::OnOK(wxCommandEvent&) {
  int first = 0, last = 0, restriction = 0;
  // A range that is not accepted leaves the dialog open.
  if (!GetRange(&first, &last, &restriction)) return;
  SavePosition();
  // EndModal only ends the modal loop and this handler runs on, so view_ and the check box can
  // still be read below.
  EndModal(wxID_OK);
  // Automatic crop to the content, or removal (the media box is never set then).
  cropPageRange(view_, nullptr, first, last, restriction, kind_ == 2, kind_ == 2 && setMedia_->GetValue(), kind_ == 1);
}

void CropPageDialog::OnCancel(wxCommandEvent& event) {
  SavePosition();
  // Skipping passes the event to the standard dialog handling, which closes the dialog.
  event.Skip();
}
