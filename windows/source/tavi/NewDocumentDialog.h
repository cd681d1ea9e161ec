// The New Document dialog: the page size (a standard size in portrait or landscape, or a custom
// width and height in a unit), the number of pages and whether the new document opens in a
// new window. Its defaults come from the locale (US Letter and inches for English in the United
// States or Canada, else A4 and cm when the locale measures in metric); its last choice is
// remembered in the profile ("NewDocumentDialog"). The opener reads the fields after OK.
#pragma once
#include "windows/source/tavi/StyledBases.h"

class TaviPageSizeControls;
class wxCheckBox;
class wxTextCtrl;

class NewDocumentDialog : public CBCGPDialogStyled {
 public:
  explicit NewDocumentDialog(wxWindow* parent);
  ~NewDocumentDialog() override;
  // The defaults from the user's locale; the owners are kept for the opener.
  void SetDefaults(void* owner = nullptr, void* secondOwner = nullptr);

  bool newWindow = false;
  float width = 595, height = 842;  // points
  int pages = 1;
  int unitIndex = 1;  // inches, cm, mm, points, picas
  int sizeIndex = 1;
  bool portrait = true;
  bool builtIn = true;

 private:
  bool TransferDataToWindow() override;
  void OnOK(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnLeavePages();

  void* owner_ = nullptr;
  void* secondOwner_ = nullptr;
  TaviPageSizeControls* size_ = nullptr;
  wxTextCtrl* pagesBox_ = nullptr;   // 1047
  wxCheckBox* newWindowBox_ = nullptr;  // 1601
};
