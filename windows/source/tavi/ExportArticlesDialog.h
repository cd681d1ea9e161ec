// The export articles dialog ("Export Articles"): every article thread of the document, or only
// those that start on the current page (offered only when some do), with the summary of the
// export settings and "&Format..." to change them in the export preferences.
#pragma once
#include <string>

#include "windows/source/tavi/StyledBases.h"

class wxRadioButton;
class wxStaticText;

// The export dialogs' summary of the settings: the text into the label, wrapped to the
// dialog's width, the dialog fitted to it once laid out.
void showExportSummary(wxWindow* dialog, wxStaticText* label, const std::u16string& text);

class CExportArticlesDialog : public CBCGPDialogStyled {
 public:
  explicit CExportArticlesDialog(wxWindow* parent);
  // Set before the dialog runs: some thread starts on the current page; the summary text.
  void SetStartsOnPage(bool starts);
  void SetDescription(const std::u16string& text);
  // After OK: 1 every article, 0 those starting on the current page.
  int choice = 1;

 private:
  wxRadioButton* all_ = nullptr;   // 1015
  wxRadioButton* page_ = nullptr;  // 1017
  wxStaticText* description_ = nullptr;  // 1068
};
