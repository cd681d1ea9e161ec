// Signing identities whose private key stays in a PKCS#11 token (a smart card, a hardware
// module, SoftHSM), through libp11. The library is loaded when the first such identity is
// made, so a system without it only loses this kind of identity. The PIN is used to log in
// and never kept.
#pragma once

#include "ipd/ipdigsig.h"

// A key of the token that the module serves: keyUri a "pkcs11:" URI naming it by its
// attributes (token, object, id; percent-encoded), certPem the signer's certificate followed
// by its chain. Status 0, or 5 (the library, the module or the certificate file cannot be
// opened), 3 (no such token or key), 61 (the token refused the PIN), 12 (no certificate in
// the file, a URI that is not pkcs11:), with the error set.
class ipDigitalSigPkcs11 : public ipDigitalSig {
 public:
  ipDigitalSigPkcs11(const char* module, const char* keyUri, const char* pin, const char* certPem);
  ~ipDigitalSigPkcs11() override;

 private:
  void* ctx_ = nullptr;    // PKCS11_CTX
  void* slots_ = nullptr;  // PKCS11_SLOT array
  unsigned int slotCount_ = 0;
};
