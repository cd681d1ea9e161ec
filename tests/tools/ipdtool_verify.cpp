// ipdtool verify: verifies the document's signatures, one line a signature:
//   N<TAB>FIELD<TAB>SUBFILTER<TAB>ok|changed<TAB>trusted|untrusted:REASON<TAB>SIGNER<TAB>TIME<TAB>whole|partial
// then "status: S" (0 all match and are trusted, 1 all match and some signer is not trusted, 2
// some signature does not match, covers its bytes badly or leaves later changes uncovered).
// TIME is the signing time in UTC (YYYY-MM-DDTHH:MM:SSZ, "-" when unknown). Anchors: the trust
// store STORE (its trusted and self-signing certificates and its revocation list) and the
// certificates of the PEM file given with --cafile. Exit 0 for status 0; 3 for status 1 or 2
// (also when the document has no signature, named on stderr); 2 with one line on stderr when
// the file cannot be read.
//   ipdtool verify [--password PW] [--trust STORE] [--cafile PEM] IN
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "global/kvoError.h"
#include "ipd/ipdigsig.h"
#include "ipd/ipdigsigtrust.h"
#include "ipd/ipdoc.h"
#include "tests/tools/ipdtool.h"
#include "tests/tools/ipdtool_forms.h"

namespace {

// Adds every certificate of the PEM file to the store; false when none could be read.
bool addPemFile(X509_STORE* store, const char* path) {
  BIO* bio = BIO_new_file(path, "r");
  if (!bio) return false;
  int added = 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    if (X509_STORE_add_cert(store, cert) == 1) added++;
    X509_free(cert);
  }
  BIO_free(bio);
  ERR_clear_error();
  return added > 0;
}

std::string timeText(int64_t t) {
  if (t <= 0) return "-";
  time_t tt = static_cast<time_t>(t);
  struct tm tm;
  gmtime_r(&tt, &tm);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2, {{"password", 1}, {"trust", 1}, {"cafile", 1}}, &line)) return 2;
  if (line.operands.size() != 1) {
    fprintf(stderr, "ipdtool: verify: usage: ipdtool verify [--password PW] [--trust STORE] [--cafile PEM] IN\n");
    return 2;
  }
  if (ipdtool::engineStart()) return 2;
  std::unique_ptr<SignatureTrust> trust;
  X509_STORE* trusted = nullptr;
  X509_STORE* own = nullptr;
  X509_STORE* selfSign = nullptr;
  X509_CRL* crl = nullptr;
  if (const char* store = line.value("trust")) {
    trust = std::make_unique<SignatureTrust>(store);
    trusted = trust->getTrustedStore();
    if (!trusted) {
      ipdtool::printError((std::string("verify: ") + store).c_str());
      ipdtool::engineEnd();
      return 2;
    }
    selfSign = trust->getSelfSignStore();
    crl = trust->getCRL();
  }
  if (const char* ca = line.value("cafile")) {
    if (!trusted) trusted = own = X509_STORE_new();
    if (!trusted || !addPemFile(trusted, ca)) {
      fprintf(stderr, "ipdtool: verify: %s: no certificate read\n", ca);
      X509_STORE_free(own);
      ipdtool::engineEnd();
      return 2;
    }
  }
  IPDoc* doc = ipdtool::openDocument(line.operands[0], line.value("password"));
  if (!doc) {
    X509_STORE_free(own);
    ipdtool::engineEnd();
    return 2;
  }
  int status = 2;
  int rc;
  {
    ipDocDigitalSigs sigs(doc);
    rc = sigs.verify(&status, trusted, crl, selfSign);
    if (rc) ipdtool::printError("verify");
    for (int i = 0; i < sigs.getCount(); i++) {
      ipDocDigitalSig* s = sigs.getNth(i);
      const char* reason = nullptr;
      bool isTrusted = s->isTrusted(&reason);
      std::string trustText = isTrusted ? "trusted" : std::string("untrusted:") + (reason ? reason : "");
      printf("%d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", i + 1, ipdtool::escapeField(s->getFieldName()).c_str(),
             s->getSubFilter().c_str(), s->contentsOk() ? "ok" : "changed", trustText.c_str(),
             ipdtool::escapeField(s->getSignerName()).c_str(), timeText(s->getSigningTime()).c_str(),
             s->coversWholeFile() ? "whole" : "partial");
    }
  }
  printf("status: %d\n", status);
  ipDocFree(doc);
  X509_STORE_free(own);
  trust.reset();
  ipdtool::engineEnd();
  return status == 0 && rc == 0 ? 0 : 3;
}

}  // namespace

IPDTOOL_COMMAND("verify", run,
                "ipdtool verify [--password PW] [--trust STORE] [--cafile PEM] IN   signatures and status: S");
