// The "Manage Trusted Certificates" dialog (dialog 4843): the two lists of certificates the user
// trusts personally (trusted anchors, self-signing certificates) on two tabs, edited in copies
// of the dialog's own; certificates added from files (.cer in PEM or DER, .p7c), rows deleted,
// the published lists fetched. Only OK changes the trust store (its user certificates replaced
// by the two copies); "Update now" changes it at once. User-interface thread only.
#pragma once
#include <openssl/types.h>

#include <string>
#include <vector>

#include "windows/source/tavi/StyledBases.h"

class SignatureTrust;
class wxButton;
class wxListCtrl;
class wxNotebook;
class wxStaticText;

class CDigitalSigTrustMan : public CBCGPDialogStyled {
 public:
  CDigitalSigTrustMan(SignatureTrust* trust, wxWindow* parent);
  ~CDigitalSigTrustMan() override;
  int DoModal();

  // Adds a certificate read from path to the shown list: false with the reason shown when it
  // does not read or is in that list already.
  bool AddCertificate(const std::string& path);

 protected:
  void OnFirstShown() override;

 private:
  void LoadLists();
  void ApplyLists();
  void OnAdd();
  void OnDelete();
  void OnUpdateNow();
  void ShowUpdateTime();
  void AppendRow(int list, X509* cert);
  void UpdateDeleteButton();
  int Shown() const;

  SignatureTrust* trust_;
  std::vector<X509*> certs_[2];  // the dialog's copies: anchors (3), self-signing (5); owned references
  wxNotebook* tabs_ = nullptr;
  wxListCtrl* lists_[2] = {nullptr, nullptr};
  wxButton* delete_ = nullptr;
  wxStaticText* status_ = nullptr;
};
