/*
 * Hands the "About" title to the styled base and stores the version text.
 */
#include "windows/source/tavi/AboutDialog.h"

CAboutDialog::CAboutDialog(const wxString& version, wxWindow* parent)
    : CBCGPDialogStyled(4753, parent, "About"), version_(version) {}
