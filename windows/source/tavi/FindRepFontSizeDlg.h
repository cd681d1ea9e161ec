// The font size dialog ("Find and Replace Font Size"): one font size, optionally only in one
// font, replaced by another size throughout the document. The two size boxes' texts are
// remembered in the profile ("initFindSize", "initRepSize" of section "FindRepFontSizeDlg").
// User-interface thread only.
#pragma once
#include <string>

#include "windows/source/tavi/FindRepFormatDlg.h"

class wxComboBox;

class FindRepFontSizeDlg : public FindRepFormatDlg {
 public:
  explicit FindRepFontSizeDlg(CMainFrame* frame);
  // Shows the dialog with the font (empty: "Any") and the size (0: the remembered text) of the
  // editor's selection as the ones to find.
  using FindRepFormatDlg::Show;
  void Show(const std::string& fontName, float size);
  void populateReplaceInfo(bool countCallback, bool noCollisionCallback) override;
  // A size as the boxes show it: "10.5", "12".
  static wxString SizeText(float size);

 protected:
  float SizeToFind() override;
  // The two size texts written to the profile.
  void BeforeClose() override;

 private:
  wxComboBox* findSize_ = nullptr;  // 1216
  wxComboBox* newSize_ = nullptr;   // 1217
};
