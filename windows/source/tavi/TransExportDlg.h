// Dialog 4469 "CAT Export": what the translation export takes (the story being edited, the
// current page, all pages or a page range; optionally only text marked for export) and in
// which form (simple XML or plain text with markup). It also shows the spelling language with
// a button to change it and opens the folder of translation-tool filters. User-interface
// thread only.
#pragma once
#include <string>

#include "windows/source/tavi/StyledBases.h"

class wxCheckBox;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;

// The English name of the spelling language the preferences choose ("" when none is chosen).
std::string transCurrentLanguageName();
// "&Language...": the spelling and hyphenation language chosen from the language table and
// saved in the preferences. True when the choice changed.
bool transChooseLanguage(wxWindow* parent);

class TransExportDlg : public CBCGPDialogStyled {
 public:
  // story 0, format -1, markedOnly 0, currentPage -1; the caller sets story before showing,
  // and the dialog sets itself up when it is shown.
  explicit TransExportDlg(wxWindow* parent);

  // Checks one of the range radios (1570, 1452, 1485, 1564), unchecks the others and the
  // marked-only box; story becomes 1 for "Current &Story", else 0.
  void SelectRange(int controlId);
  // The range the radios choose (0-based pages); false after an invalid "&Page:" range, with
  // error 19 recorded and the message shown.
  bool GetRange(int* first, int* last);

  int story = 0;
  int format = -1;  // after OK: 1 simple XML, 2 plain text
  int markedOnly = 0;
  int firstPage = 0, lastPage = 0;
  int currentPage = -1;
  int pageCount = 0;

 private:
  void OnInitDialog();
  void OnOK();
  void ShowLanguage();
  wxRadioButton* Radio(int id) const;
  wxCheckBox* marked_ = nullptr;
  wxRadioButton* plain_ = nullptr;
  wxRadioButton* xml_ = nullptr;
  wxTextCtrl* first_ = nullptr;
  wxTextCtrl* last_ = nullptr;
  wxStaticText* count_ = nullptr;
  wxStaticText* language_ = nullptr;
  bool settingUp_ = false;
};
