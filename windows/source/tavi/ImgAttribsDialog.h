// Tag (for dynamic image replacement): a selected image's name and fit mode, kept in the
// image's own dictionary ("KestuName", "KestuScale") for automated replacement later. The
// keys go into the image's dictionary as it stands: its data is neither decoded nor written
// again.
#pragma once
#include <wx/string.h>

#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class wxChoice;
class wxTextCtrl;
struct IPDoc;
struct IPPage;
struct IPVis;

class ImgAttribsDialog : public CBCGPDialogStyled {
 public:
  ImgAttribsDialog(wxWindow* parent, CCorvanTaviView* view, IPDoc* doc, IPPage* page, IPVis* image);

 protected:
  bool TransferDataToWindow() override;
  void OnOK(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);

  int result_ = 0;
  CCorvanTaviView* view_;
  IPDoc* doc_;
  IPPage* page_;
  IPVis* image_;
  int templateId_ = 4053;
  wxTextCtrl* name_ = nullptr;
  wxChoice* fit_ = nullptr;
};
