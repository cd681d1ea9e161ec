// Signature trust store: the certificates that signature verification trusts, in two OpenSSL
// certificate stores (anchors, and self-signing certificates) with one revocation list, kept
// in the XML file "signaturetrust.xml". Every certificate carries its source code (below) in
// its application-data slot; only the published lists' and the user's certificates are
// written to the file, the system's are added at each load and never saved. Stores and the
// list are loaded lazily by the first accessor that needs them (a failed load is retried by
// the next); additions and removals mark the store changed and the destructor saves a changed
// store. The file holds certificates and a revocation list only (public data), and is
// replaced whole through a temporary file beside it, so a failed save leaves the old file.
// One object per process, used on one thread at a time.
#pragma once
#include <openssl/types.h>

#include <cstdint>
#include <string>

// Source codes of trusted certificates.
enum : int {
  kTrustGeneralList = 1,     // general published trust list, anchors, saved under "Adobe"
  kTrustEuropeanList = 2,    // European published trust list, anchors, saved under "European"
  kTrustUserAnchor = 3,      // chosen by the user, anchors, saved under "User"
  kTrustSystemAnchor = 4,    // the system's roots, anchors, not saved
  kTrustUserSelfSign = 5,    // chosen by the user, self-signing, saved under "SelfSign"
  kTrustSystemSelfSign = 6,  // the user's own system certificates, self-signing, not saved
};

// The source code kept with a certificate (0 when none).
int ipTrustGetSource(X509* cert);
void ipTrustSetSource(X509* cert, int code);
// A new store holding the certificates of store whose source is code (null store: empty
// store). Null only when memory runs out. The caller frees it.
X509_STORE* ipStoreSelect(X509_STORE* store, int code);

class SignatureTrust {
 public:
  // Keeps a copy of path (may be null: nothing is loaded or saved).
  explicit SignatureTrust(const char* path);
  // Saves a changed store, then frees it all.
  virtual ~SignatureTrust();
  SignatureTrust(const SignatureTrust&) = delete;
  SignatureTrust& operator=(const SignatureTrust&) = delete;

  // Adds the system's certificates to the stores after a load; the base adds none. 0 or an
  // error code.
  virtual int loadSystemStores() { return 0; }

  // Reads the file (made from path + ".template" when missing). 0, or 10 without a path, 36
  // for a file that does not parse or lacks its parts, 4, or the template copy's error.
  int loadFromXML();
  // Writes the file when the store changed. 0, or 16/22 when it cannot be written, 4.
  int save();

  // The members, loading the file first when needed (null when the load fails).
  X509_CRL* getCRL();
  X509_STORE* getTrustedStore();
  X509_STORE* getSelfSignStore();
  // Marks cert with code and adds it to store (which takes its own reference); sets the
  // changed flag. 1 when added, 0 when the store refused it (a duplicate).
  int addCert(X509_STORE* store, X509* cert, int code);
  // A user anchor (code 3) or a user self-signing certificate (code 5); null does nothing.
  int addTrustedCert(X509* cert);
  int addUserSelfSigned(X509* cert);
  // Removes every user certificate (codes 3 and 5) from both stores.
  void resetUserCerts();
  // New stores with the user anchors (code 3) or the user self-signing certificates (code 5);
  // the caller frees them.
  X509_STORE* getUserAnchors();
  X509_STORE* getUserSelfSigned();

  // The servers of the published lists (configuration): the trust-list server's base URL
  // (https; the lists are at "/tl12.acrobatsecuritysettings" and
  // "/eutl12.acrobatsecuritysettings"), the revocation server's base URL (its list at
  // "/cds.crl") and a PEM file of the anchors https servers are checked against (null: the
  // system's). Null or empty URLs leave update() with error 10.
  void setEndpoints(const char* listServer, const char* crlServer, const char* caFile);
  // Fetches both published lists (each must be signed and verify with status 0 against the
  // current trusted store) and the revocation list (taken only when signed by a trusted
  // certificate of its issuer; else the one held stays); on success marks the store changed
  // and the update time now. 0, 10, 48 (download; also a list server that is not https, or a
  // revocation server that is not http or https), 32 "Signature problem with %s!", 5, 36, 4.
  int update();

  bool isChanged() const { return changed_ != 0; }
  int64_t getUpdateTime() const { return updateTime_; }
  const char* getPath() const { return path_; }

 protected:
  void removeUserCerts(X509_STORE** store);
  void freeStores();
  int updateTrustLists();
  int fetchTrustList(const char* url, X509_STORE* old, int code);
  int fetchCRL();

  X509_CRL* crl_ = nullptr;
  char* path_ = nullptr;
  int changed_ = 0;
  int64_t updateTime_ = 0;
  X509_STORE* trusted_ = nullptr;
  X509_STORE* selfSign_ = nullptr;
  std::string listServer_, crlServer_, caFile_;
};

// One certificate loaded from a file the user picked: a PKCS#7 file when the character after
// the extension's dot is a lowercase "p" (PEM, else DER; its first certificate), else an X.509
// certificate (PEM, else DER). The status is 0 when loaded, else 4, or 36 "Could not parse %s
// as a P7 file" / "Could not parse %s as a cer file".
class ipTrustedCert {
 public:
  explicit ipTrustedCert(const char16_t* path);
  ~ipTrustedCert();
  ipTrustedCert(const ipTrustedCert&) = delete;
  ipTrustedCert& operator=(const ipTrustedCert&) = delete;
  X509* getCert() const { return cert_; }
  int getStatus() const { return status_; }

 private:
  X509* cert_ = nullptr;
  int status_ = 0;
};
