// The crop-pages dialog, on the page-range dialog base.
//
// CropPageDialog ("Crop Pages") removes the crop of the range's pages (kind 1, "Remove Crop")
// or crops them to their content (kind 2, "Auto Crop", optionally setting the media box too);
// the view's crop operation does the work. The range starts as the thumbnails pane's selection
// or the current page.
#pragma once
#include "windows/source/tavi/PageRangeDialog.h"

class CCorvanTaviView;
class wxCheckBox;

class CropPageDialog : public PageRangeDialog {
 public:
  // kind 1 remove crop, 2 automatic crop.
  CropPageDialog(wxWindow* parent, CCorvanTaviView* view, int kind);

 private:
  void OnOK(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void SavePosition();

  int kind_;
  wxCheckBox* setMedia_ = nullptr;  // 1114
};
