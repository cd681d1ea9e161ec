// The replace-page dialog ("Replace Page"): one page of the open document (the current one or a
// numbered one) replaced by one page of another PDF file. The new page goes in right after the
// target first; the target is deleted only when that insertion succeeded, so a failed insertion
// leaves the document as it was.
#pragma once
#include <string>

#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;
struct IPDoc;

class ReplacePageDialog : public CBCGPDialogStyled {
 public:
  explicit ReplacePageDialog(wxWindow* parent);
  // The view, the target document (the view's when null), the source file and the page
  // (0-based) the target box starts on.
  void SetSource(void* owner, CCorvanTaviView* view, IPDoc* doc, const std::string& path, int startPage);

 private:
  bool TransferDataToWindow() override;
  void OnOK(wxCommandEvent& event);
  void SavePosition();
  bool Refuse(wxTextCtrl* box);

  void* owner_ = nullptr;
  CCorvanTaviView* view_ = nullptr;
  IPDoc* doc_ = nullptr;
  std::string path_;
  int targetCount_ = 0, sourceCount_ = 0, startPage_ = 0;
  wxTextCtrl* source_ = nullptr;      // 1573
  wxStaticText* sourceOf_ = nullptr;  // 1504
  wxStaticText* fileName_ = nullptr;  // 1509
  wxRadioButton* current_ = nullptr;  // 4688
  wxRadioButton* numbered_ = nullptr; // 1508
  wxTextCtrl* target_ = nullptr;      // 1032
  wxStaticText* targetOf_ = nullptr;  // 1529
};
