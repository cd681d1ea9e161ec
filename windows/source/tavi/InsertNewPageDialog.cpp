// The blank-pages dialog (see InsertNewPageDialog.h).
#include "windows/source/tavi/InsertNewPageDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <string>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/PageSizeControls.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {
// Asks how many blank pages to make, their size and their place, then has the view insert them.
// The constructor builds the controls, SetDefaults chooses fallback values by language, and
// TransferDataToWindow lets values stored in the profile take precedence over them. SetDefaults
// therefore has to run before the dialog is shown. OnOK checks every input, stores the choices for
// next time, closes the dialog and inserts the pages.
constexpr const char* kSection = "InsertNewPageDialog";
}  // namespace

InsertNewPageDialog::InsertNewPageDialog(wxWindow* parent) : InsertPagesDialog(parent, false) {
  LogWhenShown("InsertNewPage");
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* countRow = new wxBoxSizer(wxHORIZONTAL);
  countRow->Add(new wxStaticText(this, wxID_ANY, "C&reate:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  count_ = new wxTextCtrl(this, 1047, "1");
  // Four digits limit the count to 9999; the field is made wide enough for five.
  count_->SetMaxLength(4);
  count_->Bind(wxEVT_CHAR, taviDigitsOnly);
  count_->SetMinSize(wxSize(count_->GetSizeFromTextSize(count_->GetTextExtent("00000").x).x, -1));
  countRow->Add(count_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  countRow->Add(new wxStaticText(this, wxID_ANY, "pa&ge(s)"), 0, wxALIGN_CENTER_VERTICAL);
  top->Add(countRow, 0, wxLEFT | wxRIGHT | wxTOP, 2 * gap);
  auto* sizeBox = new wxStaticBoxSizer(wxVERTICAL, this, "Page size");
  size_ = new TaviPageSizeControls(this, TaviPageSizeControls::kCurrentSize, "&Standard size:", "Cus&tom size:");
  sizeBox->Add(size_->GetSizer(), 0, wxEXPAND | wxALL, gap);
  top->Add(sizeBox, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 2 * gap);
  AddInsertControls(top);
  FinishLayout(top, false);
  Bind(wxEVT_BUTTON, &InsertNewPageDialog::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
    SavePosition(kSection);
    // Only the position is saved on Cancel; skipping the event lets the dialog's normal closing go
    // on.
    event.Skip();
  }, wxID_CANCEL);
}

InsertNewPageDialog::~InsertNewPageDialog() { delete size_; }

void InsertNewPageDialog::SetDefaults(CCorvanTaviView* view, void* owner) {
  SetSource(owner, view, nullptr, std::string(), 0);
  startPage_ = currentPage_;
  CorvanPreferences* prefs = getCorvanPreferences();
  // Tests for a prefix, so "en" and "en-GB" both count as English. Without preferences the other
  // defaults apply.
  const bool english = prefs && prefs->language.rfind("en", 0) == 0;
  sizeIndex_ = english ? 6 : 1;
  unitIndex_ = english ? 0 : 1;
  width_ = kTaviPageSizes[sizeIndex_].width;
  height_ = kTaviPageSizes[sizeIndex_].height;
}

bool InsertNewPageDialog::TransferDataToWindow() {
  InsertPagesDialog::TransferDataToWindow();
  const int unit = profileGetInt(kSection, "initUnitIndex", unitIndex_);
  // Sizes are stored as whole hundredths: 612.5 is kept as 61250 and read back as 612.5. The value
  // from SetDefaults is used only when none is stored.
  const float w = profileGetInt(kSection, "initWidth", static_cast<int>(width_ * 100)) / 100.0f;
  const float h = profileGetInt(kSection, "initHeight", static_cast<int>(height_ * 100)) / 100.0f;
  const int sizeIndex = profileGetInt(kSection, "initSizeIndex", sizeIndex_);
  const bool standard = profileGetInt(kSection, "initTemplateEnabled", 1) != 0;
  const bool custom = profileGetInt(kSection, "initCustomSize", 0) != 0;
  size_->SetUnit(unit);
  size_->SetSizeIndex(sizeIndex);
  size_->SetPortrait(profileGetInt("NewDocumentDialog", "initPortrait", 1) != 0);
  // Custom wins over standard, and standard over current; with nothing stored the dialog opens on
  // the standard size.
  size_->SetChoice(custom ? TaviPageSizeControls::kCustom
                          : standard ? TaviPageSizeControls::kStandard : TaviPageSizeControls::kCurrent);
  if (!custom && standard) {
    float sw, sh;
    // Asked only after the size index and the orientation have been set on the controls.
    size_->StandardSize(&sw, &sh);
    size_->ShowSizePoints(sw, sh);
  } else {
    size_->ShowSizePoints(w, h);
  }
  count_->ChangeValue("1");
  return true;
}

// Nothing is stored and the dialog stays open until the place, the count and the size have all
// been read successfully.
void InsertNewPageDialog::OnOK(wxCommandEvent&) {
  if (!doc_) return;
  int index = 0;
  bool after = true;
  if (!placement_->Read(&index, &after)) return;
  long count = 0;
  // An empty field fails the conversion and 0 fails the range test; both put 1 back and return the
  // focus to the field.
  if (!count_->GetValue().ToLong(&count) || count < 1) {
    count_->ChangeValue("1");
    KVO_SET_ERROR(KVO_ERR_RANGE, "%s", "");
    AlertMessage(getCorvanString(2560), false, false);
    kvoClearError();
    count_->SetFocus();
    return;
  }
  float w = -1, h = -1;
  if (!size_->ReadSize(&w, &h, true)) return;
  const int choice = size_->GetChoice();
  // The current-size choice leaves the stored width and height alone, so the last explicit size is
  // still there next time.
  if (choice != TaviPageSizeControls::kCurrent) {
    profileWriteInt(kSection, "initWidth", static_cast<int>(w * 100));
    profileWriteInt(kSection, "initHeight", static_cast<int>(h * 100));
  }
  profileWriteInt(kSection, "initUnitIndex", size_->GetUnit());
  profileWriteInt("NewDocumentDialog", "initPortrait", size_->IsPortrait() ? 1 : 0);
  profileWriteInt(kSection, "initSizeIndex", size_->GetSizeIndex());
  profileWriteInt(kSection, "initTemplateEnabled", choice == TaviPageSizeControls::kStandard ? 1 : 0);
  profileWriteInt(kSection, "initCustomSize", choice == TaviPageSizeControls::kCustom ? 1 : 0);
  profileWriteInt(kSection, "initNumPages", static_cast<int>(count));
  SavePosition(kSection);
  // Ends the modal loop but does not destroy the dialog, so its members can still be used below.
  EndModal(wxID_OK);
  // Each page at the same place: the later ones go before (or after) the earlier ones there.
  for (long i = 0; i < count && view_; i++)
    if (view_->InsertBlankPages(doc_, index, after, i + 1 < count, w, h)) break;
}
