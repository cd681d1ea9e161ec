// The tree-item text dialog (4842): the text of a comment for editing, with its subtype as the
// caption, "Properties..." (ends the dialog with 4746), OK and Cancel. User-interface thread.
#pragma once
#include <string>

#include "windows/source/tavi/StyledBases.h"

class wxTextCtrl;

class CDLG_TreeNodeText : public CBCGPDialogStyled {
 public:
  static constexpr int kProperties = 4746;
  CDLG_TreeNodeText(wxWindow* parent, const wxString& text, const wxString& subtype);
  wxString GetText() const;

 private:
  void OnFirstShown() override;
  wxTextCtrl* edit_;
};
