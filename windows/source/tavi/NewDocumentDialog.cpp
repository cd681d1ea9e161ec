// The New Document dialog (see NewDocumentDialog.h).
#include "windows/source/tavi/NewDocumentDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uilocale.h>

#include <langinfo.h>

#include <cstdlib>
#include <string>

#include "global/kvoError.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/PageSizeControls.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {
// Builds a modal form for the size and number of pages of a new document and hands the choice back
// through public fields. The constructor makes the controls and fills the fields from the locale;
// as the dialog opens, TransferDataToWindow lays the profile's stored values over them and copies
// the result into the controls. OnOK goes the other way, from controls to fields to profile, and
// stops before changing either if the page count or the size is refused. All profile keys share
// the section named here.
constexpr const char* kSection = "NewDocumentDialog";

// The locale's language and country in English, and whether it measures in metric.
void localeFacts(std::string* language, std::string* country, bool* metric) {
  const wxUILocale& locale = wxUILocale::GetCurrent();
  const wxString name = locale.GetName();  // "en_US", "en-CA", "de_DE" ...
  const wxLanguageInfo* info = wxUILocale::FindLanguageInfo(name);
  // An unknown locale leaves the description empty, so language and country both come out empty.
  // For "English (United States)", 23 characters, the bracket is found at 7: the language is the
  // first 7 characters and the country the 23 - 7 - 3 = 13 from position 9, without the closing
  // bracket.
  std::string description = info ? std::string(info->Description.utf8_str()) : std::string();
  // "English (United States)": the language, then the country in brackets.
  size_t open = description.find(" (");
  *language = description.substr(0, open);
  *country = open == std::string::npos ? std::string() : description.substr(open + 2, description.size() - open - 3);
#ifdef _NL_MEASUREMENT_MEASUREMENT
  // glibc: 1 metric, 2 US customary.
  *metric = nl_langinfo(_NL_MEASUREMENT_MEASUREMENT)[0] != 2;
#else
  *metric = *country != "United States";
#endif
}
}  // namespace

NewDocumentDialog::NewDocumentDialog(wxWindow* parent) : CBCGPDialogStyled(4054, parent, "New Document") {
  LogWhenShown("NewDocument");
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* pagesRow = new wxBoxSizer(wxHORIZONTAL);
  pagesRow->Add(new wxStaticText(this, wxID_ANY, "&Number of new pages:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  pagesBox_ = new wxTextCtrl(this, 1047, "1");
  pagesBox_->SetMaxLength(5);
  // This event brings keystrokes, not pasted text, so the number is still parsed and checked on
  // leaving the box and on OK.
  pagesBox_->Bind(wxEVT_CHAR, taviDigitsOnly);
  pagesBox_->SetMinSize(wxSize(pagesBox_->GetSizeFromTextSize(pagesBox_->GetTextExtent("000000").x).x, -1));
  pagesBox_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
    // Lets the text control do its own focus handling as well.
    event.Skip();
    OnLeavePages();
  });
  pagesRow->Add(pagesBox_);
  top->Add(pagesRow, 0, wxALL, 2 * gap);
  size_ = new TaviPageSizeControls(this, 0, "&Built in:", "Cus&tom:");
  top->Add(size_->GetSizer(), 0, wxEXPAND | wxLEFT | wxRIGHT, 2 * gap);
  newWindowBox_ = new wxCheckBox(this, 1601, "Open in new window");
  top->Add(newWindowBox_, 0, wxALL, 2 * gap);
  top->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, gap);
  SetSizerAndFit(top);
  Bind(wxEVT_BUTTON, &NewDocumentDialog::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, &NewDocumentDialog::OnCancel, this, wxID_CANCEL);
  SetDefaults();
  restoreWindowPosition(kSection, this);
}

// The size helper is deleted by hand; the controls created with the dialog as parent are destroyed
// with the window.
NewDocumentDialog::~NewDocumentDialog() { delete size_; }

// Resets every choice, so a call that passes owners has to come before the dialog is shown; the
// constructor's own call leaves both owners null.
void NewDocumentDialog::SetDefaults(void* owner, void* secondOwner) {
  owner_ = owner;
  secondOwner_ = secondOwner;
  std::string language, country;
  bool metric = true;
  localeFacts(&language, &country, &metric);
  sizeIndex = taviDefaultSizeIndex(language, country);
  width = kTaviPageSizes[sizeIndex].width;
  height = kTaviPageSizes[sizeIndex].height;
  unitIndex = metric ? 1 : 0;
  portrait = true;
  builtIn = true;
  newWindow = false;
  pages = 1;
}

bool NewDocumentDialog::TransferDataToWindow() {
  // The profile's last choice over the defaults.
  unitIndex = profileGetInt(kSection, "initUnitIndex", unitIndex);
  // Sizes are stored as whole hundredths of a point: 419.5 is kept as 41950 and read back as
  // 419.5.
  width = profileGetInt(kSection, "initWidth", static_cast<int>(width * 100)) / 100.0f;
  height = profileGetInt(kSection, "initHeight", static_cast<int>(height * 100)) / 100.0f;
  portrait = profileGetInt(kSection, "initPortrait", portrait ? 1 : 0) != 0;
  sizeIndex = profileGetInt(kSection, "initSizeIndex", sizeIndex);
  builtIn = profileGetInt(kSection, "initTemplateEnabled", builtIn ? 1 : 0) != 0;
  newWindow = profileGetInt(kSection, "initNewWindow", newWindow ? 1 : 0) != 0;
  newWindowBox_->SetValue(newWindow);
  size_->SetUnit(unitIndex);
  size_->SetSizeIndex(sizeIndex);
  size_->SetPortrait(portrait);
  size_->SetChoice(builtIn ? TaviPageSizeControls::kStandard : TaviPageSizeControls::kCustom);
  // A standard size is asked of the controls, after index and orientation are set, so the stored
  // width and height show only for a custom size.
  if (builtIn) {
    float w, h;
    size_->StandardSize(&w, &h);
    size_->ShowSizePoints(w, h);
  } else {
    size_->ShowSizePoints(width, height);
  }
  // The page count is not kept in the profile, so it starts from the field's default.
  pagesBox_->ChangeValue(wxString::Format("%d", pages));
  return true;
}

// Empty text, zero or a number that does not parse is replaced by 1 before the alert; the error is
// set for the alert's duration and then cleared.
void NewDocumentDialog::OnLeavePages() {
  long value = 0;
  if (pagesBox_->GetValue().ToLong(&value) && value >= 1) return;
  pagesBox_->ChangeValue("1");
  KVO_SET_ERROR(KVO_ERR_RANGE, "%s", "");
  AlertMessage(getCorvanString(2560), false, false);
  kvoClearError();
}

// Ends the dialog itself and does not skip the event, so the default wxWidgets OK handling does
// not run as well.
void NewDocumentDialog::OnOK(wxCommandEvent&) {
  long count = 0;
  // Checked again because Enter can trigger OK while the focus is still in the box.
  if (!pagesBox_->GetValue().ToLong(&count) || count < 1) {
    OnLeavePages();
    return;
  }
  float w = 0, h = 0;
  // A refused size leaves the dialog open with fields and profile untouched.
  if (!size_->ReadSize(&w, &h, true)) return;
  portrait = size_->IsPortrait();
  newWindow = newWindowBox_->GetValue();
  builtIn = size_->GetChoice() == TaviPageSizeControls::kStandard;
  unitIndex = size_->GetUnit();
  sizeIndex = size_->GetSizeIndex();
  width = w;
  height = h;
  // The box takes five digits, but the result is capped: 25000 becomes 9999.
  pages = static_cast<int>(std::min(count, 9999L));
  profileWriteInt(kSection, "initUnitIndex", unitIndex);
  profileWriteInt(kSection, "initWidth", static_cast<int>(width * 100));
  profileWriteInt(kSection, "initHeight", static_cast<int>(height * 100));
  profileWriteInt(kSection, "initPortrait", portrait ? 1 : 0);
  profileWriteInt(kSection, "initSizeIndex", sizeIndex);
  profileWriteInt(kSection, "initTemplateEnabled", builtIn ? 1 : 0);
  profileWriteInt(kSection, "initNewWindow", newWindow ? 1 : 0);
  taviSavePosition(this, kSection);
  uiEventLog("new-document size=%.2fx%.2f pages=%d window=%d", width, height, pages, newWindow ? 1 : 0);
  EndModal(wxID_OK);
}

// Saves only the position, not the choices; skipping the event lets the default handler close the
// dialog.
void NewDocumentDialog::OnCancel(wxCommandEvent& event) {
  taviSavePosition(this, kSection);
  event.Skip();
}
