// The language of spell-checking, reflow and hyphenation: the program's language table in a
// drop-down list. A language whose hyphenation patterns are not installed is offered for
// download (from the machine setting "LanguageServer", over https) into the user's folder
// "<data>/tarvo/hyphenation"; the downloaded file takes its name only once it loads as
// patterns.
#pragma once
#include <string>

#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class CMainFrame;
class wxChoice;
struct CorvanPreferences;

class LanguageDialog : public CBCGPDialogStyled {
 public:
  explicit LanguageDialog(wxWindow* parent);
  // The view that downloads, the frame, and the preferences whose "Language" OK sets.
  void SetTargets(CCorvanTaviView* view, CMainFrame* frame, CorvanPreferences* prefs);
  // The selection change: the row is chosen when its patterns are there or were downloaded;
  // else the list returns to the previous choice.
  void OnSelectLanguage();
  int GetChosenRow() const { return chosen_; }

 private:
  bool TransferDataToWindow() override;
  void OnOK(wxCommandEvent& event);

  int chosen_ = 0;
  CMainFrame* frame_ = nullptr;
  CCorvanTaviView* view_ = nullptr;
  CorvanPreferences* prefs_ = nullptr;
  wxChoice* list_ = nullptr;
};

// The user's folder of hyphenation patterns ("<data>/tarvo/hyphenation"); "" without one.
std::string taviUserHyphenationFolder();
// The path of the row's patterns: the user's copy, else the installed one, else (neither
// exists) the user's path; "" for a row without patterns.
std::string taviHyphenationPath(const char* patternFile);
