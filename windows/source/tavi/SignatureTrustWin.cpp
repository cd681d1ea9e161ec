// System roots for the signature trust store (see SignatureTrustWin.h).
#include "windows/source/tavi/SignatureTrustWin.h"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "windows/source/utils/profile.h"

SignatureTrustWin::SignatureTrustWin(const char* path, const std::string& roots)
    : SignatureTrust(path), roots_(roots.empty() ? kSystemRootBundle : roots) {
  // The servers of the published lists are settings of the product (no built-in host).
  setEndpoints(readProductRegValue("TrustListServer", "").c_str(), readProductRegValue("TrustCRLServer", "").c_str(),
               readProductRegValue("TrustCAFile", "").c_str());
}

int SignatureTrustWin::loadSystemStores() {
  if (!trusted_) return 0;
  BIO* bio = BIO_new_file(roots_.c_str(), "r");
  if (!bio) {
    ERR_clear_error();
    return 0;
  }
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    X509_NAME* subject = X509_get_subject_name(cert);
    char name[256];
    bool named = subject && (X509_NAME_get_text_by_NID(subject, NID_commonName, name, sizeof name) > 0 ||
                             X509_NAME_get_text_by_NID(subject, NID_pkcs9_emailAddress, name, sizeof name) > 0);
    if (named) {
      ipTrustSetSource(cert, kTrustSystemAnchor);
      X509_STORE_add_cert(trusted_, cert);
    }
    X509_free(cert);
  }
  // The end of the bundle shows as a "no start line" error on the queue.
  ERR_clear_error();
  BIO_free(bio);
  return 0;
}
