// Signing identities from the user's certificate store: the certificates held by the tokens of
// the PKCS#11 modules that the machine setting "PKCS11Modules" names (paths separated by ";"),
// each with its key pair on the same token. One object walks the store (NextCertificate) and
// hands out copies for the certificate chosen (CloneCurrent); a copy takes its private key
// from the token only when the user gives the token's PIN (loadTokenCert), finding the key
// whose public half is the certificate's. The PIN is used to log in and never kept. Used on
// the user-interface thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ipd/ipdigsig.h"
#include "platform/pkcs11.h"

// A signing identity of the store. Status 0 when its certificate and key pair are on a token
// (its key is taken by loadTokenCert), 5 "Could not open system certificate store" when no
// module opens, 3 "No certificates in the system certificate store", 24 "Can not instantiate
// ipDigitalSigWinCert" for a null context, 11 "Could not get private cert" when the token
// gives no key for it; errors are recorded for the thread.
class ipDigitalSigWinCert : public ipDigitalSig {
 public:
  // Walks the store from its first certificate that loads.
  ipDigitalSigWinCert();
  // One certificate of the store (copied).
  explicit ipDigitalSigWinCert(const Pkcs11Certificate* context);
  ~ipDigitalSigWinCert() override;

  // Loads the context's certificate; the key pair must be on its token. True with status 0.
  bool loadCert(const Pkcs11Certificate* context);
  // Moves to the next certificate of the store that loads; false when none is left or when
  // this object does not walk the store.
  bool NextCertificate();
  // A new identity for the current certificate (the caller owns it), or null.
  ipDigitalSigWinCert* CloneCurrent();
  // Logs into the current certificate's token with pin and takes the private key that matches
  // the certificate. True when found; else status and error of the token (61 for the PIN).
  bool loadTokenCert(const char* pin);
  // The current certificate's context; null when there is none.
  const Pkcs11Certificate* GetContext() const;
  // The label of the current certificate's token ("" when none).
  std::string GetTokenLabel() const;

 private:
  std::vector<Pkcs11Certificate> store_;  // the walked store (owned)
  bool walks_ = false;
  size_t current_ = 0;
  Pkcs11Certificate context_;            // a single certificate's own copy
  ipDigitalSigPkcs11* token_ = nullptr;  // holds the token session the key belongs to
};

// The store's modules: the machine setting "PKCS11Modules", split at ";", blanks trimmed.
std::vector<std::string> digitalSigStoreModules();
// The private key of a store certificate as a software key: token keys never leave their
// token, so this gives null; the key is used in place through loadTokenCert.
EVP_PKEY* exportWindowsPrivateKey(const Pkcs11Certificate* context);
// Loads into identity the store's certificate that the selector names: "SUBJ:" followed by a
// text the subject contains, or "THUMB:" followed by the SHA-1 fingerprint as hexadecimal
// pairs (blanks between pairs allowed; a pair's non-hexadecimal first digit keeps the
// previous byte's high half; a missing second digit finds nothing). Among matches the first
// valid now is taken. 1, or 0 when nothing matches or it does not load.
int cryptoapiUseCertificate(ipDigitalSigWinCert* identity, const char* selector);
// "TIME DATE" of a moment in the user's local formats; "" for 0.
void formatDateTimeText(int64_t time, std::string* text);
