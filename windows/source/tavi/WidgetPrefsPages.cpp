// The kind pages of the form-field properties sheet: a text field's options and a push
// button's action (see WidgetPrefs.h).
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <cstring>

#include "global/file.h"
#include "global/kvoError.h"
#include "ipd/ipacroform.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/AnnotWidget.h"
#include "windows/source/tavi/FileDialogs.h"
#include "windows/source/tavi/ResetOptions.h"
#include "windows/source/tavi/SubmitOptions.h"
#include "windows/source/tavi/WidgetPrefs.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {
constexpr const char* kSection = "WidgetPrefs";
constexpr uint32_t kTextBits = 0x1000 | 0x2000 | 0x100000 | 0x400000 | 0x800000;

std::vector<ResetFieldEntry> takeList(ResetFieldEntry* a, int32_t count) {
  std::vector<ResetFieldEntry> out;
  if (a) out.assign(a, a + count);
  free(a);
  return out;
}
}  // namespace

// ---- text options ----

CWidgetPrefsTextOptions::CWidgetPrefsTextOptions(wxWindow* parent, IPDoc* doc, CAnnotWidget* widget)
    : CWidgetPrefsPage(parent, doc, widget) {
  auto* grid = new wxFlexGridSizer(2, 6, 8);
  grid->AddGrowableCol(1);
  align_ = new wxChoice(this, 1220);
  align_->SetName("Alignment");
  for (const char* a : {"Left", "Center", "Right"}) align_->Append(a);
  grid->Add(new wxStaticText(this, wxID_ANY, "&Alignment:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(align_, 1, wxEXPAND);
  defaultValue_ = new wxTextCtrl(this, 4735);
  defaultValue_->SetName("Default Value");
  grid->Add(new wxStaticText(this, wxID_ANY, "&Default Value:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(defaultValue_, 1, wxEXPAND);
  multiLine_ = new wxCheckBox(this, 4736, "&Multi-line text field");
  scroll_ = new wxCheckBox(this, 4737, "&Scroll long text");
  limit_ = new wxCheckBox(this, 4738, "&Character limit:");
  maxLen_ = new wxSpinCtrl(this, 4739, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0, 100000, 0);
  maxLen_->SetName("Character limit");
  password_ = new wxCheckBox(this, 1490, "Field is a &password");
  fileSelect_ = new wxCheckBox(this, 1491, "&Field is used for file selection");
  spelling_ = new wxCheckBox(this, 1492, "Chec&k spelling");
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(grid, 0, wxEXPAND | wxALL, 10);
  for (wxCheckBox* b : {multiLine_, scroll_}) top->Add(b, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
  auto* limitRow = new wxBoxSizer(wxHORIZONTAL);
  limitRow->Add(limit_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  limitRow->Add(maxLen_, 0);
  top->Add(limitRow, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
  for (wxCheckBox* b : {password_, fileSelect_, spelling_}) top->Add(b, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
  SetSizer(top);

  int32_t h = 'L', v = 'M';
  ipAcroFormGetAlignment(record_, &h, &v);
  align_->SetSelection(h == 'L' ? 0 : h == 'C' ? 1 : 2);
  if (char* dv = ipAcroFormGetDefaultValueStr(record_)) {
    defaultValue_->SetValue(wxString::FromUTF8(dv));
    free(dv);
  }
  uint32_t ff = ipAcroFormGetFlags(record_);
  multiLine_->SetValue(ff & 0x1000);
  scroll_->SetValue(!(ff & 0x800000));
  int32_t maxLen = ipAcroFormGetTextMaxLen(record_);
  limit_->SetValue(maxLen > 0);
  maxLen_->SetValue(maxLen > 0 ? maxLen : 0);
  maxLen_->Enable(maxLen > 0);
  password_->SetValue(!(ff & 0x1000) && (ff & 0x2000));
  fileSelect_->SetValue(ff & 0x100000);
  spelling_->SetValue(!(ff & 0x400000));
  kvoClearError();
  limit_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { maxLen_->Enable(limit_->GetValue()); });
}

bool CWidgetPrefsTextOptions::Apply(bool* changed) {
  int c = 0;
  if (ipAcroFormSetQuadding(record_, std::max(0, align_->GetSelection()), multiLine_->GetValue(), &c) != 0)
    return Refused();
  *changed |= c != 0;
  profileWriteInt(kSection, "newAlign", std::max(0, align_->GetSelection()));
  c = 0;
  if (ipAcroFormSetDefaultText(doc_, record_, std::string(defaultValue_->GetValue().utf8_str()).c_str(), &c) != 0)
    return Refused();
  *changed |= c != 0;
  int maxLen = limit_->GetValue() ? maxLen_->GetValue() : 0;
  c = 0;
  if (ipAcroFormSetMaxLen(record_, maxLen, &c) != 0) return Refused();
  *changed |= c != 0;
  profileWriteInt(kSection, "maxLen", maxLen);
  // From the field's current word: a Read Only or Required change of the General page stays.
  uint32_t ff = ipAcroFormGetFlags(record_) & ~kTextBits;
  if (multiLine_->GetValue()) ff |= 0x1000;
  if (password_->GetValue()) ff |= 0x2000;
  if (fileSelect_->GetValue()) ff |= 0x100000;
  if (!spelling_->GetValue()) ff |= 0x400000;
  if (!scroll_->GetValue()) ff |= 0x800000;
  c = 0;
  if (ipAcroFormSetFlags(record_, ff, &c) != 0) return Refused();
  *changed |= c != 0;
  profileWriteInt(kSection, "textFf", static_cast<int>(ff));
  return true;
}

// ---- action ----

CWidgetPrefsAction::CWidgetPrefsAction(wxWindow* parent, IPDoc* doc, CAnnotWidget* widget)
    : CWidgetPrefsPage(parent, doc, widget) {
  action_ = new wxChoice(this, 4744);
  action_->SetName("Select Action");
  for (const char* a : {"None", "Submit form data", "Import form data", "Reset a form"}) action_->Append(a);
  properties_ = new wxButton(this, 4746, "Properties...");
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "Select Action:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  row->Add(action_, 1, wxRIGHT, 6);
  row->Add(properties_, 0);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(row, 0, wxEXPAND | wxALL, 10);
  SetSizer(top);
  kind_ = ipAcroFormGetActionType(record_);
  if (kind_ == IP_ACTION_JAVASCRIPT || kind_ == IP_ACTION_OTHER) {
    action_->Append("Unchanged");
    action_->SetSelection(4);
  } else {
    action_->SetSelection(kind_ >= 1 && kind_ <= 3 ? kind_ : 0);
  }
  if (kind_ == IP_ACTION_IMPORT) {
    if (char* f = ipAcroFormGetImportFile(record_)) {
      importFile_ = f;
      free(f);
    }
  }
  kvoClearError();
  auto update = [this] {
    int s = action_->GetSelection();
    properties_->Enable(s >= 1 && s <= 3);
  };
  update();
  action_->Bind(wxEVT_CHOICE, [update](wxCommandEvent&) { update(); });
  properties_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnProperties(); });
}

void CWidgetPrefsAction::OnProperties() {
  int s = action_->GetSelection();
  if (s == 1) {
    if (!submitConfirmed_ && kind_ == IP_ACTION_SUBMIT) {
      int32_t n = 0;
      int exclude = 0;
      ResetFieldEntry* list = ipAcroFormGetResetWidgetArray(record_, &n, &exclude, IP_ACTION_SUBMIT);
      submitFields_ = takeList(list, n);
      submitExclude_ = exclude != 0;
      kvoClearError();
    }
    SubmitOptions dialog(this, doc_, record_, submitFields_, submitExclude_);
    if (dialog.ShowModal() != wxID_OK) return;
    submitFields_ = dialog.GetFields();
    submitExclude_ = dialog.GetExclude();
    url_ = dialog.GetURL();
    format_ = dialog.GetFormat();
    submitConfirmed_ = true;
    uiEventLog("submit-options url=%s format=%d fields=%d", url_.c_str(), format_, static_cast<int>(submitFields_.size()));
  } else if (s == 2) {
    for (;;) {
      CBCGPFileDialogExFPath dialog(true, "fdf", "", OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, "FDF (*.FDF)|*.fdf||", this);
      dialog.SetTitle("Select FDF file to import");
      if (dialog.ShowModal() != wxID_OK) return;
      std::string path = dialog.GetPathName();
      if (!kvoFileExists(path.c_str())) {
        uiMessageBox(this, strFormat(getCorvanString(2422), {path}), "Select FDF file to import",
                     UI_MB_OK | UI_MB_ICONWARNING);
        continue;
      }
      size_t slash = path.rfind('/');
      importFile_ = slash == std::string::npos ? path : path.substr(slash + 1);
      break;
    }
  } else if (s == 3) {
    if (!resetChosen_ && kind_ == IP_ACTION_RESET) {
      int32_t n = 0;
      int exclude = 0;
      ResetFieldEntry* list = ipAcroFormGetResetWidgetArray(record_, &n, &exclude, IP_ACTION_RESET);
      resetFields_ = takeList(list, n);
      kvoClearError();
    }
    ResetOptions dialog(this, doc_, record_, resetFields_, false, 0);
    if (dialog.ShowModal() != wxID_OK) return;
    resetFields_ = dialog.GetFields();
    resetChosen_ = true;
  }
}

bool CWidgetPrefsAction::Apply(bool* changed) {
  int s = action_->GetSelection();
  int rc = 0;
  if (s == 0) {
    if (kind_ == IP_ACTION_NONE) return true;
    rc = ipAcroFormRemoveAction(doc_, record_);
  } else if (s == 1 || s == 4) {
    if (!submitConfirmed_) return true;
    rc = ipAcroFormAddSubmitAction(doc_, record_, format_, url_.c_str(), submitFields_.data(),
                                   static_cast<int32_t>(submitFields_.size()));
  } else if (s == 2) {
    if (importFile_.empty()) return true;  // no file chosen: nothing to write
    rc = ipAcroFormAddImportAction(doc_, record_, importFile_.c_str());
  } else if (s == 3) {
    // Without a choice this sheet, an existing reset keeps its fields.
    if (!resetChosen_ && kind_ == IP_ACTION_RESET) return true;
    rc = ipAcroFormAddResetAction(doc_, record_, resetFields_.data(), static_cast<int32_t>(resetFields_.size()));
  }
  if (rc) return Refused();
  *changed = true;
  return true;
}
