// The application's signature trust store: the engine's trust store with the system's trusted
// roots (the system certificate bundle) added as system anchors at each load. The user's own
// signing identities are password-protected PKCS#12 files, so no certificate of theirs is
// read here without the user: the self-signing store holds only what the user chose.
#pragma once
#include <string>

#include "ipd/ipdigsigtrust.h"

class SignatureTrustWin : public SignatureTrust {
 public:
  // path: the trust file; roots: a PEM file of trusted roots ("" for the system bundle). The
  // servers of the published lists come from the product settings "TrustListServer",
  // "TrustCRLServer" and "TrustCAFile" (an update without them fails with error 10).
  explicit SignatureTrustWin(const char* path, const std::string& roots = std::string());
  // Adds each root of the bundle that has a display name (common name or e-mail) to the
  // anchors with code 4. A missing bundle adds none. Gives 0.
  int loadSystemStores() override;

 private:
  std::string roots_;
};

// The system bundle of trusted roots.
constexpr const char* kSystemRootBundle = "/etc/ssl/certs/ca-certificates.crt";
