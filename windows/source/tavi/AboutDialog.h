// The base of the About box: the version text its opener gives (the program's
// "major.minor.build"), shown after "Version:", with the box's OK.
#pragma once
#include "windows/source/tavi/StyledBases.h"

class CAboutDialog : public CBCGPDialogStyled {
 public:
  CAboutDialog(const wxString& version, wxWindow* parent);
  const wxString& GetVersionText() const { return version_; }

 protected:
  wxString version_;
};
