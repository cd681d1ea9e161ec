// The font replacement dialog (see FindRepFontDlg.h).
#include "windows/source/tavi/FindRepFontDlg.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include <string>

#include "global/kvoError.h"
#include "global/utils.h"
#include "ipd/ipfont.h"
#include "platform/ui/ui.h"
#include "runway2/kvoReplace.h"
#include "windows/source/tavi/FontDlg.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/StyledBases.h"
#include "windows/source/utils/strTable.h"

// Replaces one document font with another. Show fills both font lists, the first through
// FillFindFonts and the second from the frame's FontDlg. populateReplaceInfo turns the second
// list's choice into a name and a loaded font in the replacement record, and the inherited button
// handler calls AfterReplaceAll once the run is over. newName_ links these steps: the record
// points into it, and Show empties it.
FindRepFontDlg::FindRepFontDlg(CMainFrame* frame)
    : FindRepFormatDlg(4106, frame, "FontRep", "FindRepFontDialog", "Find and Replace Font") {
  newFont_ = new CCustFontComboBox();
  newFont_->Create(this, 1150, "", wxDefaultPosition, wxSize(FromDIP(240), -1), 0, nullptr, wxCB_READONLY);
  auto* rows = new wxFlexGridSizer(2, FromDIP(6), FromDIP(8));
  rows->AddGrowableCol(1, 1);
  rows->Add(new wxStaticText(this, wxID_ANY, "&Replace document font:"), 0, wxALIGN_CENTER_VERTICAL);
  rows->Add(findFont_, 1, wxEXPAND);
  rows->Add(new wxStaticText(this, wxID_ANY, "&With document or system font:"), 0, wxALIGN_CENTER_VERTICAL);
  rows->Add(newFont_, 1, wxEXPAND);
  FinishLayout(rows);
  LogWhenShown("FindRepFontDlg");
}

void FindRepFontDlg::Show(const std::string& fontName) {
  BeginShow();
  newName_.clear();
  FillFindFonts(fontName);
  FontDlg* fonts = frame_->GetFontDlg();
  newFont_->Initialise(fonts ? fonts->documentFonts : nullptr, fonts ? fonts->documentCount : 0,
                       fonts ? fonts->installedFonts : nullptr, fonts ? fonts->installedCount : 0, u"", 0);
  // A given name is looked up in the replacement list too, so both lists open on the same font.
  // Without one the first entry is taken, provided the list has one.
  if (!fontName.empty()) newFont_->SelectFontByName(utf8ToU16(fontName));
  else if (newFont_->GetCount() > 0) newFont_->SetSelection(0);
  GetSizer()->SetSizeHints(this);
  FindRepBaseDlg::Show();
  Raise();
  run_->SetFocus();
  uiEventLog("find-font shown font=%s", fontName.c_str());
}

void FindRepFontDlg::populateReplaceInfo(bool countCallback, bool noCollisionCallback) {
  (void)noCollisionCallback;
  NewFormatInfo();
  if (!replaceInfo_) return;
  // The lambda captures nothing, so it fits a plain function pointer; user is the dialog pointer
  // that NewFormatInfo stored.
  if (countCallback) replaceInfo_->progressFn = [](void* user) { static_cast<FindRepBaseDlg*>(user)->ShowChangeCount(); };
  if (newName_.empty()) newName_ = SelectedName(newFont_);
  if (newName_.empty()) return;
  // The record borrows newName_'s buffer, so the string must not change while the record is in
  // use.
  replaceInfo_->fontName = newName_.c_str();
  // The font as the program loads one by name (installed first, then the document's).
  FontDlg* fonts = frame_->GetFontDlg();
  replaceInfo_->font = fonts ? fonts->LoadFontByName(utf8ToU16(newName_)) : nullptr;
  // An error left by the load is dropped, so that it is not taken for one of the run; a null font
  // in the record remains as the sign, and AfterReplaceAll tests it.
  kvoClearError();
}

void FindRepFontDlg::AfterReplaceAll() {
  uiEventLog("find-font done total=%d font=%s", RunningTotal(), newName_.c_str());
  if (RunningTotal() <= 0 || !replaceInfo_ || !replaceInfo_->font) return;
  // The replacement font's base name goes first in the replacement list.
  char name[256] = {0};
  // The buffer starts zeroed, so either a positive result or a first character is enough to go on.
  if (ipFontGetName(replaceInfo_->font, name, sizeof name) <= 0 && !name[0]) return;
  const std::u16string base = utf8ToU16(kvoSkipSubsetPrefix(name));
  FontDlg* fonts = frame_->GetFontDlg();
  // The lists are loaded again before Initialise, because the pointers and counts passed to it are
  // read from FontDlg at that moment.
  if (fonts) fonts->LoadFontLists();
  newFont_->Initialise(fonts ? fonts->documentFonts : nullptr, fonts ? fonts->documentCount : 0,
                       fonts ? fonts->installedFonts : nullptr, fonts ? fonts->installedCount : 0, base, 0);
}
