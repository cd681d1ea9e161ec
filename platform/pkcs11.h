// Signing identities whose private key stays in a PKCS#11 token (a smart card, a hardware
// module, SoftHSM), through libp11. The library is loaded when the first such identity is
// made, so a system without it only loses this kind of identity. The PIN is used to log in
// and never kept.
#pragma once

#include <string>
#include <vector>

#include "ipd/ipdigsig.h"

// A key of the token that the module serves: keyUri a "pkcs11:" URI naming it by its
// attributes (token, object, id; percent-encoded), certPem the signer's certificate followed
// by its chain. Status 0, or 5 (the library, the module or the certificate file cannot be
// opened), 3 (no such token or key), 61 (the token refused the PIN), 12 (no certificate in
// the file, a URI that is not pkcs11:), with the error set.
class ipDigitalSigPkcs11 : public ipDigitalSig {
 public:
  ipDigitalSigPkcs11(const char* module, const char* keyUri, const char* pin, const char* certPem);
  // The private key of token (its label) in module whose public half is certificate's (a copy
  // of certificate is kept): found after logging in with pin, whatever the key's name. Status
  // 0, 5, 61, or 3 "No private key for CERT in the token" when no key matches.
  ipDigitalSigPkcs11(const char* module, const char* token, X509* certificate, const char* pin);
  ~ipDigitalSigPkcs11() override;

 private:
  // Loads the module into ctx_, slots_ and slotCount_: 0, or 5 with the error set.
  int openModule(const char* module);
  void* ctx_ = nullptr;    // PKCS11_CTX
  void* slots_ = nullptr;  // PKCS11_SLOT array
  unsigned int slotCount_ = 0;
  bool loaded_ = false;  // the module was loaded (only then is it unloaded)
};

// A certificate that a token of a PKCS#11 module holds together with the public half of its
// key pair (both public objects, read without logging in).
struct Pkcs11Certificate {
  std::string module;  // the module's path
  std::string token;   // the token's label
  X509* cert = nullptr;  // owned; freed by pkcs11FreeCertificates
};
// Appends the certificates of every initialised token of the module whose public key the same
// token holds (a certificate without its key pair is passed over). 0, or 5 "Could not open
// MODULE" with the error set when the library or the module does not open.
int pkcs11ListCertificates(const char* module, std::vector<Pkcs11Certificate>* out);
// Frees the certificates of the list and empties it.
void pkcs11FreeCertificates(std::vector<Pkcs11Certificate>* list);
