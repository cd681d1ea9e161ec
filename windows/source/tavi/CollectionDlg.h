// "Save Portfolio" (4722): the members of a portfolio with a check box each. In save mode it
// lists the opened, modified members and asks which are to be saved with the portfolio; in
// export mode ("Export from Portfolio") it lists every member and asks which are to be written
// out as files. Its only result is each entry's save flag: 1 for a checked listed member, 0 for
// every other; Cancel leaves the flags as they were. User-interface thread.
#pragma once
#include <vector>

#include "windows/source/tavi/StyledBases.h"

class wxCheckListBox;
struct IPDoc;

class CollectionDlg : public CBCGPDialogStyled {
 public:
  // portfolio: the document owning the entries; exportMode 1 for export, 0 for save; the
  // caller's document is not used.
  CollectionDlg(wxWindow* parent, IPDoc* portfolio, int exportMode, IPDoc* current);
  // The rows' members (entry indexes).
  const std::vector<int>& GetRows() const { return rows_; }
  wxCheckListBox* GetList() const { return list_; }

 private:
  bool Qualifies(int index) const;
  void OnOK();
  wxCheckListBox* list_;  // 1201
  int exportMode_;
  IPDoc* portfolio_;
  std::vector<int> rows_;
};
