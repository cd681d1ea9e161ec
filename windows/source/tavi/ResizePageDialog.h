// The resize-pages dialog ("Resize Pages"): all pages or pages from..to given a standard size
// (portrait or landscape) or a custom width and height in a unit or in percent of the current
// page, the proportions kept when the constrain button is on, the contents scaled with the page
// when "&Apply to page contents" is ticked. Sizes outside 3 to 14,400 points are refused. The
// last choice is remembered in the profile ("ResizePageDialog").
#pragma once
#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class CMainFrame;
class TaviPageSizeControls;
class wxBitmapToggleButton;
class wxCheckBox;
class wxRadioButton;
class wxTextCtrl;
struct IPDoc;
struct IPPage;

class ResizePageDialog : public CBCGPDialogStyled {
 public:
  explicit ResizePageDialog(wxWindow* parent);
  ~ResizePageDialog() override;
  void SetView(CCorvanTaviView* view, CMainFrame* frame, CCorvanTaviView* sameView = nullptr);

 private:
  bool TransferDataToWindow() override;
  void OnOK(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnBoxChanged(bool widthBox);
  void ShowConstrain();
  void SavePosition();

  CCorvanTaviView* view_ = nullptr;
  CMainFrame* frame_ = nullptr;
  IPDoc* doc_ = nullptr;
  IPPage* page_ = nullptr;  // the current page (held by the view)
  int pageCount_ = 0, currentPage_ = 0;
  bool constrain_ = true;
  int lastEdited_ = 0;  // 0 width, 1 height
  float width_ = 100, height_ = 100;  // in the shown unit
  wxRadioButton* all_ = nullptr;    // 1015
  wxRadioButton* some_ = nullptr;   // 1016
  wxTextCtrl* from_ = nullptr;      // 1020
  wxTextCtrl* to_ = nullptr;        // 1021
  TaviPageSizeControls* size_ = nullptr;
  wxBitmapToggleButton* constrainButton_ = nullptr;  // 1701
  wxCheckBox* contents_ = nullptr;  // 1089
};
