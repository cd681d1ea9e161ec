// The font substitutions dialog: the number of font replacements the active document records
// ("old -> new"), a substitution file read into them and the list written to a file.
// User-interface thread only.
#pragma once
#include "windows/source/tavi/StyledBases.h"

struct IPDoc;
class wxStaticText;

class CFontSubs : public CBCGPDialogStyled {
 public:
  CFontSubs(wxWindow* parent, IPDoc* doc);

 private:
  void ShowCount();
  IPDoc* doc_;
  wxStaticText* count_ = nullptr;
};

// The number of font replacements the document records (0 without a list; none is made).
int transFontSubstitutionCount(IPDoc* doc);
