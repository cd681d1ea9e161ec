// Dialog 4856 "Auto Translation": the target language of an instant page translation, chosen
// from the languages the translation service offers, and whether the page is flipped for a
// language written the other way. The last choice is kept in the profile ("GeneralInfo"/
// "TargetLang_Auto", "AutoTrans"/"FlipHoz"). User-interface thread only.
#pragma once
#include "ipd/iptransmt.h"
#include "windows/source/tavi/StyledBases.h"

class wxCheckBox;
class wxChoice;
class CProgressDialog;

class TargetLangDlg : public CBCGPDialogStyled {
 public:
  explicit TargetLangDlg(wxWindow* parent);
  ~TargetLangDlg() override;

  MTSettings settings{};  // filled by the command before the dialog is shown
  MTLanguage chosen{};    // after OK: the chosen language
  int flip = 0;           // after OK: flip the page horizontally

  void OnInitDialog();
  void OnOK();
  void OnUsage();
  void OnLanguageChange();

 private:
  wxChoice* languages_ = nullptr;
  wxCheckBox* flip_ = nullptr;
  MTLanguage* list_ = nullptr;
  int32_t count_ = 0;
};

