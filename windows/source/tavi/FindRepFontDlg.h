// The font dialog ("Find and Replace Font"): one document font replaced by another document or
// installed font wherever it is used, the text kept. User-interface thread only.
#pragma once
#include <string>

#include "windows/source/tavi/FindRepFormatDlg.h"

class FindRepFontDlg : public FindRepFormatDlg {
 public:
  explicit FindRepFontDlg(CMainFrame* frame);
  // Shows the dialog for the text-editor context; fontName (may be empty) is selected in both
  // lists.
  using FindRepFormatDlg::Show;
  void Show(const std::string& fontName);
  void populateReplaceInfo(bool countCallback, bool noCollisionCallback) override;

 protected:
  void AfterReplaceAll() override;

 private:
  CCustFontComboBox* newFont_ = nullptr;  // 1150
  std::string newName_;
};
