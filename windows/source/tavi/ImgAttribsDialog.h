// Tag (for dynamic image replacement): a selected image's name and fit mode, kept in the
// image's own dictionary ("KestuName", "KestuScale") for automated replacement later. The
// keys go into the image's dictionary as it stands: its data is neither decoded nor written
// again.
#pragma once
#include <wx/string.h>

#include <string>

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
  // OK (a derived dialog sets more values).
  virtual void OnOK(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  // The name as at most 100 bytes of UTF-8, cut at a character's start.
  static std::string cutName(const wxString& text);

  int result_ = 0;
  CCorvanTaviView* view_;
  IPDoc* doc_;
  IPPage* page_;
  IPVis* image_;
  int templateId_ = 4053;
  wxTextCtrl* name_ = nullptr;
  wxChoice* fit_ = nullptr;
};
