// The crop-pages dialog, on the page-range dialog base.
//
// CropPageDialog ("Crop Pages") removes the crop of the range's pages (kind 1, "Remove Crop")
// or crops them to their content (kind 2, "Auto Crop", optionally setting the media box too);
// the view's crop operation does the work. The range starts as the thumbnails pane's selection
// or the current page.
#pragma once
#include "windows/source/tavi/PageRangeDialog.h"

#include "global/kvoGeom.h"

class CCorvanTaviView;
class wxCheckBox;

// The crop step of the crop and margin dialogs over pages first..last (1-based) that the
// restriction keeps: automatic (to each page's content, setMedia the media box too), remove
// (each crop box back to its media box), with margins (left, bottom, right, top points) each
// page to its own media box made smaller by them, else with rect each page to that rectangle.
// One undo step; the view tells a failure. True when a page changed.
bool cropPageRange(CCorvanTaviView* view, const KVORect* rect, int first, int last, int restriction, bool automatic,
                   bool setMedia, bool remove, const float* margins = nullptr);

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
