// The frame's signature commands: the trusted certificates used to check digital signatures.
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/DigitalSigTrustMan.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/SignatureTrustWin.h"

void CMainFrame::OnManageTrustedCertificates() {
  CDigitalSigTrustMan dialog(wxGetApp().GetSignatureTrust(), this);
  dialog.DoModal();
}
