// The frame's signature commands: the trusted certificates used to check digital signatures,
// the stored signatures' delete dialog.
#include "windows/source/tavi/ContextMenus.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/DeleteSignaturesDialog.h"
#include "windows/source/tavi/DigitalSigTrustMan.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/SignatureTrustWin.h"

void CMainFrame::OnManageTrustedCertificates() {
  CDigitalSigTrustMan dialog(wxGetApp().GetSignatureTrust(), this);
  dialog.DoModal();
}

void CMainFrame::OnSignature() {
  CDeleteSignaturesDialog dialog(this);
  dialog.DoModal();
}

void CMainFrame::OnUpdateDeleteSignatures(wxUpdateUIEvent& event) {
  if (!signaturesLoaded_) LoadSignatureList();
  event.Enable(signatures_ && !signatures_->empty() && doc_ && doc_->GetPDDoc() && view_);
}
