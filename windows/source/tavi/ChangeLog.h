// The Change Log dialog: who saved the document with this program and when, and the pages each
// saving changed, newest first as the log keeps them; the program and version that saved it
// last. The list never shows a selection. The document is borrowed. User-interface thread.
#pragma once
#include "windows/source/tavi/StyledBases.h"

struct IPDoc;

class CChangeLog : public CBCGPDialogStyled {
 public:
  CChangeLog(IPDoc* doc, wxWindow* parent);
  int RowCount() const;

 private:
  CBCGPListCtrlStyled* list_ = nullptr;  // 1207
};
