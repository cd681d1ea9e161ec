// The replacement tag of one image: the base dialog's name and fit mode, with the image's
// vertical ("Top", "Middle", "Bottom") and horizontal ("Left", "Center", "Right") alignment,
// and "&Remove", which takes the tag off an image that has a name. OK sets the four values in
// order and stops at the first failure (message 2559, the dialog stays open).
#pragma once
#include "windows/source/tavi/ImgAttribsDialog.h"

class wxButton;

class ImageAttributesDialog : public ImgAttribsDialog {
 public:
  ImageAttributesDialog(wxWindow* parent, CCorvanTaviView* view, IPDoc* doc, IPPage* page, IPVis* image);

 private:
  bool TransferDataToWindow() override;
  void OnOK(wxCommandEvent& event) override;
  void OnRemove(wxCommandEvent& event);

  wxChoice* alignV_ = nullptr;
  wxChoice* alignH_ = nullptr;
  wxButton* remove_ = nullptr;
};

// The list rows of the alignment codes and back: vertical 84 'T', 77 'M', 66 'B' (any other
// code the middle row), horizontal 76 'L', 67 'C', 82 'R' (any other the centre row).
int imageAlignVRow(int code);
int imageAlignVCode(int row);
int imageAlignHRow(int code);
int imageAlignHCode(int row);
