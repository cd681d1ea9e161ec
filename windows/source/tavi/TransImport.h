// Dialog 4104 "CAT Import": the translated file to import and the fitting options, with access
// to the document's text-fitting settings, the font substitutions and the spelling language.
// User-interface thread only.
#pragma once
#include <string>

#include "ipd/iptlautofit.h"
#include "windows/source/tavi/StyledBases.h"

class wxButton;
class wxCheckBox;
class wxStaticText;
class wxTextCtrl;

class CTransImport : public CBCGPDialogStyled {
 public:
  // The caller may preset translatedFile and autoFit before showing; the dialog sets itself
  // up when it is shown.
  CTransImport(const std::string& caption, wxWindow* parent);

  std::string caption;
  std::string translatedFile;  // UTF-8 path
  int autoFit = 0;
  int resetLetterSpacing = 1;
  IPAutoFit fitting{};  // the autofit defaults with DoShrink and ShrinkFonts set

 private:
  void OnInitDialog();
  void OnBrowse();
  void OnFitting();
  void OnOK();
  void ShowFontCount();
  wxTextCtrl* file_ = nullptr;
  wxCheckBox* autoFitBox_ = nullptr;
  wxCheckBox* resetBox_ = nullptr;
  wxButton* fittingButton_ = nullptr;
  wxStaticText* fonts_ = nullptr;
  wxStaticText* language_ = nullptr;
};
