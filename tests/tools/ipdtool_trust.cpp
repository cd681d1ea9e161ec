// ipdtool trust: shows and changes a signature trust store, then lists it, one certificate a
// line: CODE<TAB>CN<TAB>NOTAFTER (the source code, the common name, the last day of validity
// as YYYY-MM-DD), trusted anchors first, then self-signing certificates. --reset removes the
// user's certificates, --add CERT trusts a certificate as an anchor, --self-sign CERT as a
// self-signing certificate (a .p7b/.p7c file, or a PEM or DER certificate). The store is saved
// when it changed. Exit 0; 2 with one line on stderr when the store or a certificate cannot be
// read (the store is left as it was).
// --update URL --crl URL fetches the published trust lists from the server at URL (their
// signatures must verify against the store) and the revocation list from the server at the
// --crl URL, checking https servers against --cafile PEM when given; a failed update leaves
// the store as it was and exits 2 naming the error.
//   ipdtool trust STORE [--add CERT] [--self-sign CERT] [--reset] [--update URL --crl URL [--cafile PEM]]
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipdigsig.h"
#include "ipd/ipdigsigtrust.h"
#include "tests/tools/ipdtool.h"

namespace {

std::u16string toIstr(const char* s) {
  std::vector<char16_t> buffer(utf8istrlen(s) + 1);
  utf8toistr(buffer.data(), s);
  return std::u16string(buffer.data());
}

void list(X509_STORE* store) {
  if (!store) return;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); i++) {
    X509_OBJECT* o = sk_X509_OBJECT_value(objects, i);
    if (X509_OBJECT_get_type(o) != X509_LU_X509) continue;
    X509* cert = X509_OBJECT_get0_X509(o);
    char* cn = ipCertGetCommonName(cert);
    time_t t = static_cast<time_t>(ipCertGetNotAfter(cert));
    struct tm tm;
    gmtime_r(&t, &tm);
    char day[16];
    strftime(day, sizeof day, "%Y-%m-%d", &tm);
    printf("%d\t%s\t%s\n", ipCertGetTrustSource(cert), cn ? cn : "", day);
    free(cn);
  }
}

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2, {{"add", 1}, {"self-sign", 1}, {"reset", 0}, {"update", 1}, {"crl", 1}, {"cafile", 1}}, &line)) return 2;
  if (line.operands.size() != 1 || line.has("update") != line.has("crl")) {
    fprintf(stderr,
            "ipdtool: trust: usage: ipdtool trust STORE [--add CERT] [--self-sign CERT] [--reset] [--update URL --crl URL "
            "[--cafile PEM]]\n");
    return 2;
  }
  const char* path = line.operands[0];
  if (!ipdtool::outputFolderExists("trust", path)) return 2;
  if (ipdtool::engineStart()) return 2;
  int status = 0;
  {
    SignatureTrust trust(path);
    if (!trust.getTrustedStore()) {
      ipdtool::printError((std::string("trust: ") + path).c_str());
      ipdtool::engineEnd();
      return 2;
    }
    std::vector<std::pair<const char*, bool>> adds;
    if (const char* a = line.value("add")) adds.emplace_back(a, false);
    if (const char* s = line.value("self-sign")) adds.emplace_back(s, true);
    std::vector<ipTrustedCert*> certs;
    for (const auto& [file, self] : adds) {
      auto* cert = new ipTrustedCert(toIstr(file).c_str());
      certs.push_back(cert);
      if (cert->getStatus() != 0) {
        ipdtool::printError((std::string("trust: ") + file).c_str());
        status = 2;
      }
    }
    // The update runs first: when it fails the store is unchanged and nothing is saved.
    if (status == 0 && line.has("update")) {
      trust.setEndpoints(line.value("update"), line.value("crl"), line.value("cafile"));
      if (trust.update() != 0) {
        ipdtool::printError("trust: update");
        status = 2;
      }
    }
    if (status == 0) {
      if (line.has("reset")) trust.resetUserCerts();
      for (size_t i = 0; i < certs.size(); i++) {
        if (adds[i].second) trust.addUserSelfSigned(certs[i]->getCert());
        else trust.addTrustedCert(certs[i]->getCert());
      }
      if (trust.save() != 0) {
        ipdtool::printError((std::string("trust: cannot save ") + path).c_str());
        status = 2;
      } else {
        list(trust.getTrustedStore());
        list(trust.getSelfSignStore());
      }
    }
    for (ipTrustedCert* c : certs) delete c;
  }
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("trust", run,
                "ipdtool trust STORE [--add CERT] [--self-sign CERT] [--reset] [--update URL --crl URL [--cafile PEM]]   "
                "trust store: CODE CN NOTAFTER");
