// "Font Size" (dialog 4038): a font size in points, starting from the size the frame hands in
// (negative: the sizes differ, an empty box). Modal; after OK size holds the number typed, or
// -1 when the box held no number (the frame refuses sizes that are not above 0).
#pragma once
#include "windows/source/tavi/StyledBases.h"

class wxTextCtrl;

class CFontSizeDlg : public CBCGPDialogStyled {
 public:
  CFontSizeDlg(float startSize, wxWindow* parent);
  float size;

 private:
  wxTextCtrl* size_ = nullptr;  // 1138
};
