// The language dialog (see LanguageDialog.h).
#include "windows/source/tavi/LanguageDialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cstdio>

#include "global/appshell.h"
#include "global/file.h"
#include "global/hyphenate.h"
#include "global/kvoError.h"
#include "platform/ui/ui.h"
#include "platform/urlescape.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/KestuWinUtils.h"
#include "windows/source/utils/strTable.h"

// Having no user folder is an ordinary case here: the error is cleared and callers test for the
// empty string.
std::string taviUserHyphenationFolder() {
  char folder[512] = "";
  if (getUserDataFolder(folder, sizeof folder) != 0 || !folder[0]) {
    kvoClearError();
    return std::string();
  }
  return std::string(folder) + "/hyphenation";
}

// The returned path need not exist. OnSelectLanguage relies on that: it tests the file itself and,
// when it is missing, uses the same path as the place to download to. The user's copy is looked
// for first and so wins over an installed one. Without a user folder the bare file name comes
// back.
std::string taviHyphenationPath(const char* patternFile) {
  if (!patternFile || !*patternFile) return std::string();
  std::string user = taviUserHyphenationFolder();
  std::string mine = user.empty() ? std::string() : user + "/" + patternFile;
  if (!mine.empty() && kvoFileExists(mine.c_str())) return mine;
  char install[512] = "";
  if (getInstallFolder(install, sizeof install) == 0) {
    std::string installed = std::string(install) + "/hyphenation/" + patternFile;
    if (kvoFileExists(installed.c_str())) return installed;
  }
  kvoClearError();
  return mine.empty() ? std::string(patternFile) : mine;
}

namespace {
// The table ends at the row whose code is null; that row is not counted, so valid rows run from 0
// to the count less one.
int rowCount() {
  int n = 0;
  while (kSpellLanguages[n].code) n++;
  return n;
}
}  // namespace

LanguageDialog::LanguageDialog(wxWindow* parent) : CBCGPDialogStyled(4099, parent, "Select Language") {
  LogWhenShown("SelectLanguage");
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* first = new wxStaticText(this, wxID_ANY, "Please select a language to use for spell-checking, reflow and hyphenation:");
  first->Wrap(FromDIP(340));
  top->Add(first, 0, wxALL, 2 * gap);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "&Language:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  list_ = new wxChoice(this, 1275);
  for (int i = 0; kSpellLanguages[i].code; i++) list_->Append(wxString::FromUTF8(kSpellLanguages[i].englishName));
  row->Add(list_, 1);
  top->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, 2 * gap);
  auto* second = new wxStaticText(this, wxID_ANY,
                                  "For best results during text editing, please ensure this language setting matches "
                                  "the language used in your PDFs.");
  second->Wrap(FromDIP(340));
  top->Add(second, 0, wxALL, 2 * gap);
  top->Add(taviButtonRow(this, "OK", "", ""), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 2 * gap);
  list_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnSelectLanguage(); });
  Bind(wxEVT_BUTTON, &LanguageDialog::OnOK, this, wxID_OK);
  SetSizerAndFit(top);
  CentreOnParent();
}

void LanguageDialog::SetTargets(CCorvanTaviView* view, CMainFrame* frame, CorvanPreferences* prefs) {
  view_ = view;
  frame_ = frame;
  prefs_ = prefs;
}

// The list and chosen_ are set to the same row, since OnSelectLanguage falls back to chosen_
// whenever a choice does not go through.
bool LanguageDialog::TransferDataToWindow() {
  chosen_ = 0;
  list_->SetSelection(0);
  list_->SetFocus();
  uiEventLog("language-dialog shown count=%d", rowCount());
  return true;
}

// chosen_ moves to the new row in two cases alone: nothing has to be fetched, or the download went
// through to the rename. On every other way out the last line puts the list back, so the row shown
// and chosen_ agree again.
void LanguageDialog::OnSelectLanguage() {
  int row = list_->GetSelection();
  if (row < 0 || row >= rowCount()) return;
  const LanguageRow& language = kSpellLanguages[row];
  std::string path = taviHyphenationPath(language.patternFile);
  // An empty path means the language has no pattern file, so there is nothing to look for and the
  // row is taken at once.
  if (path.empty() || kvoFileExists(path.c_str())) {
    chosen_ = row;
  } else {
    char question[512];
    // String 2408 serves as the format and is given one argument, the language name; a changed
    // text must keep to a single %s.
    snprintf(question, sizeof question, getCorvanString(2408).c_str(), language.englishName);
    uiEventLog("language-dialog ask %s", language.englishName);
    if (uiMessageBox(this, question, getCorvanString(2002), UI_MB_YESNO | UI_MB_ICONQUESTION) == UI_IDYES && view_) {
      std::string server = readProductRegValue("LanguageServer", "");
      while (!server.empty() && server.back() == '/') server.pop_back();
      // The trailing slashes were removed above so that the joined path has just one. The name is
      // encoded because a space or an ampersand in it would spoil the query.
      std::string url = server + "/site/langDownload3.php?lang=" + percentEncode(language.englishName);
      // Into the user's own folder; the file takes its name once it loads as patterns.
      std::string folder = path.substr(0, path.find_last_of('/'));
      // The download goes to a neighbouring name, so a half-written file is never found by
      // taviHyphenationPath, and the rename stays within one folder.
      std::string part = path + ".part";
      // rc runs through the whole chain: folder, download, trial load and rename each go ahead
      // only while it is 0, and the first failure is the one reported.
      int rc = kvoMkdirs(folder.c_str());
      if (rc == 0) rc = view_->DownloadFile(part.c_str(), url.c_str(), "Downloading hyphenation patterns...");
      list_->SetFocus();  // the keyboard comes back from the progress window
      if (rc == 0) {
        // The dictionary is loaded only to prove that the file parses, and is freed at once.
        KVOHyphenDict* loaded = loadHyphenationDict(part.c_str());
        if (loaded) freeHyphenationDict(loaded);
        else KVO_SET_ERROR(KVO_ERR_INVALID_DATA, "'%s' holds no hyphenation patterns", language.englishName);
        // kvoRename takes the new name first and the existing file second.
        rc = loaded ? kvoRename(path.c_str(), part.c_str()) : KVO_ERR_INVALID_DATA;
      }
      // After a successful rename the part file is gone, so this clears up after a failed or
      // stopped attempt.
      if (kvoFileExists(part.c_str())) kvoUnlink(part.c_str());
      uiEventLog("language-download %s rc=%d", language.englishName, rc);
      if (rc == 0) {
        chosen_ = row;
      } else if (rc != 31) {  // a stop is the user's own: nothing to tell
        std::string text = std::string("The ") + language.englishName + " language support could not be downloaded:\n" +
                           kvoErrorMessage();
        uiMessageBox(this, text, getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
      }
      kvoClearError();
    }
  }
  // Setting the selection from code sends no choice event, so this does not call the method again.
  list_->SetSelection(chosen_);
}

// The preferences are written here alone, so cancelling leaves the language as it was, though
// patterns already downloaded stay on disk. With no valid row in the list, the last accepted one
// is used.
void LanguageDialog::OnOK(wxCommandEvent&) {
  int row = list_->GetSelection();
  if (row < 0 || row >= rowCount()) row = chosen_;
  if (prefs_) prefs_->language = kSpellLanguages[row].code;
  uiEventLog("language-dialog chosen=%s", kSpellLanguages[row].code);
  taviSavePosition(this, "TarvoLanguageDialog");
  EndModal(wxID_OK);
}
