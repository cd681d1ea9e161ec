// "Delete Signatures" (dialog 4720): the stored signatures of the main frame's list, several
// selectable; Delete (the button, or Delete or Backspace in the list) removes each selected
// signature's ".pdf" and ".txt" from the user's signatures folder and the frame reads its list
// again. A file that cannot be deleted is passed over.
#pragma once
#include <string>
#include <vector>

#include "windows/source/tavi/StyledBases.h"

class CMainFrame;
class wxButton;
class wxListCtrl;

class CDeleteSignaturesDialog : public CBCGPDialogStyled {
 public:
  explicit CDeleteSignaturesDialog(CMainFrame* frame);
  int DoModal();

 protected:
  void OnFirstShown() override;

 private:
  void Fill();
  void OnDelete();
  void UpdateDelete();
  CMainFrame* frame_;
  std::vector<std::string> names_;
  wxListCtrl* list_ = nullptr;
  wxButton* delete_ = nullptr;
};
