// The font size replacement dialog (see FindRepFontSizeDlg.h).
#include "windows/source/tavi/FindRepFontSizeDlg.h"

#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/ui/ui.h"
#include "runway2/kvoReplace.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// Replaces one font size with another, in any font or in a chosen one. Show fills the two size
// boxes from the caller's selection or from the profile; SizeToFind and populateReplaceInfo parse
// their texts when a search or a replacement record is made. Both boxes accept typed text as well
// as the listed sizes, so each parser has a rule for text that is no number. BeforeClose stores
// the texts for the next Show.
constexpr const char* kSizes = "FindRepFontSizeDlg";
const char* const kLadder[] = {"2", "4", "6", "8", "9", "10", "12", "14", "16", "18", "20", "24", "28", "32", "36", "48", "72"};

// The same string 364 is the list entry, the profile's default and the value SizeToFind compares
// with, so the three must stay together.
wxString any() { return wxString::FromUTF8(getCorvanString(364).c_str()); }

}  // namespace

FindRepFontSizeDlg::FindRepFontSizeDlg(CMainFrame* frame)
    : FindRepFormatDlg(4760, frame, "FontSizeRep", "FindRepFontSizeDlg", "Find and Replace Font Size") {
  findSize_ = new wxComboBox(this, 1216, "", wxDefaultPosition, wxSize(FromDIP(90), -1));
  newSize_ = new wxComboBox(this, 1217, "", wxDefaultPosition, wxSize(FromDIP(90), -1));
  // Only the box to find offers this entry; a new size has to be a number.
  findSize_->Append(any());
  for (const char* size : kLadder) {
    findSize_->Append(size);
    newSize_->Append(size);
  }
  auto* rows = new wxFlexGridSizer(2, FromDIP(6), FromDIP(8));
  rows->AddGrowableCol(1, 1);
  rows->Add(new wxStaticText(this, wxID_ANY, "&Original Font:"), 0, wxALIGN_CENTER_VERTICAL);
  rows->Add(findFont_, 1, wxEXPAND);
  rows->Add(new wxStaticText(this, wxID_ANY, "&Original Size:"), 0, wxALIGN_CENTER_VERTICAL);
  rows->Add(findSize_, 0);
  rows->Add(new wxStaticText(this, wxID_ANY, "&New Size:"), 0, wxALIGN_CENTER_VERTICAL);
  rows->Add(newSize_, 0);
  FinishLayout(rows);
  LogWhenShown("FindRepFontSizeDlg");
}

// Whole sizes lose the decimals and others are rounded to one: 12 gives "12", 10.5 gives "10.5"
// and 10.26 gives "10.3".
wxString FindRepFontSizeDlg::SizeText(float size) {
  return size != std::floor(size) ? wxString::Format("%.1f", size) : wxString::Format("%.0f", size);
}

void FindRepFontSizeDlg::Show(const std::string& fontName, float size) {
  BeginShow();
  FillFindFonts(fontName);
  // A positive size from the caller wins over the remembered text; 0 falls back to the profile
  // and, with nothing stored there, to "any".
  findSize_->SetValue(size > 0 ? SizeText(size) : wxString::FromUTF8(profileGetString(kSizes, "initFindSize", getCorvanString(364).c_str())));
  newSize_->SetValue(wxString::FromUTF8(profileGetString(kSizes, "initRepSize", "12")));
  GetSizer()->SetSizeHints(this);
  FindRepBaseDlg::Show();
  Raise();
  newSize_->SetFocus();
  newSize_->SelectAll();
  uiEventLog("find-font-size shown font=%s find=%s new=%s", fontName.c_str(), findSize_->GetValue().utf8_str().data(),
             newSize_->GetValue().utf8_str().data());
}

// 0 stands for any size. atof also yields 0 for text that does not begin with a number, so such
// text searches every size, while "10.5 pt" gives 10.5.
float FindRepFontSizeDlg::SizeToFind() {
  const wxString value = findSize_->GetValue();
  if (value == any()) return 0;
  return static_cast<float>(atof(value.utf8_str().data()));
}

void FindRepFontSizeDlg::populateReplaceInfo(bool countCallback, bool noCollisionCallback) {
  (void)noCollisionCallback;
  NewFormatInfo();
  if (!replaceInfo_) return;
  if (countCallback) replaceInfo_->progressFn = [](void* user) { static_cast<FindRepBaseDlg*>(user)->ShowChangeCount(); };
  const float size = static_cast<float>(atof(newSize_->GetValue().utf8_str().data()));
  // A size below 1 changes nothing.
  replaceInfo_->size = size >= 1 ? size : 0;
}

// The texts are stored as typed, not as parsed numbers, so Show can put back the "any" entry as
// well.
void FindRepFontSizeDlg::BeforeClose() {
  profileWriteString(kSizes, "initFindSize", findSize_->GetValue().utf8_str().data());
  profileWriteString(kSizes, "initRepSize", newSize_->GetValue().utf8_str().data());
}
