// The simple text-fitting settings dialog: whether overflowing text shrinks (by font size
// and/or leading) and whether text with room stretches (the same two ways), on an autofit
// record the caller owns. User-interface thread only.
#pragma once
#include "ipd/iptlautofit.h"
#include "windows/source/tavi/StyledBases.h"

class wxCheckBox;

class CGalleyFittingSimple : public CBCGPDialogStyled {
 public:
  // Shows the record's settings; OK writes the check boxes back into it.
  CGalleyFittingSimple(wxWindow* parent, IPAutoFit* settings);

 private:
  IPAutoFit* settings_;
  wxCheckBox* boxes_[6] = {};
};
