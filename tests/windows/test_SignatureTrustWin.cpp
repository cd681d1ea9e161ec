// The signature trust store file: loading, the source codes of its certificates, saving what
// the user trusted (and nothing of the system's), and the files it refuses. Certificates and
// the revocation list are made for each test with the openssl program.
#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <ctime>

#include "global/kvoError.h"
#include "ipd/ipdigsigtrust.h"
#include "support/testsupport.h"
#include "windows/source/tavi/SignatureTrustWin.h"

namespace {

struct Fixture {
  tarvotest::TempDir dir;
  bool ok = true;

  // A self-signed certificate with the subject; its PEM file's path.
  std::string cert(const std::string& name, const std::string& subject) {
    tarvotest::RunResult r = tarvotest::runProgram(
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days",
         "2", "-subj", subject, "-keyout", dir.file(name + ".key"), "-out", dir.file(name + ".pem")});
    ok = ok && r.status == 0;
    return dir.file(name + ".pem");
  }
  // A revocation list signed by the certificate "ca" (made by cert first).
  std::string crl() {
    tarvotest::writeFile(dir.file("index.txt"), "");
    tarvotest::writeFile(dir.file("ca.cnf"), "[ca]\ndefault_ca=d\n[d]\ndatabase=" + dir.file("index.txt") +
                                                 "\ndefault_md=sha256\ndefault_crl_days=30\n");
    tarvotest::RunResult r = tarvotest::runProgram({"openssl", "ca", "-gencrl", "-config", dir.file("ca.cnf"),
                                                    "-keyfile", dir.file("ca.key"), "-cert", dir.file("ca.pem"),
                                                    "-out", dir.file("crl.pem")});
    ok = ok && r.status == 0;
    return dir.file("crl.pem");
  }
};

// The base64 DER text of a PEM file's first block.
std::string body(const std::string& pemPath) {
  std::string pem = tarvotest::readFile(pemPath), out;
  size_t start = pem.find('\n', pem.find("-----BEGIN")) + 1, end = pem.find("-----END");
  for (char c : pem.substr(start, end - start))
    if (c != '\n' && c != '\r') out += c;
  return out;
}

X509* readCert(const std::string& pemPath) {
  BIO* b = BIO_new_file(pemPath.c_str(), "r");
  X509* x = b ? PEM_read_bio_X509(b, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(b);
  return x;
}

// The source codes of a store's certificates, by subject common name ("A=1 B=2 ...").
std::string codes(X509_STORE* store) {
  std::vector<std::string> items;
  STACK_OF(X509_OBJECT)* objects = store ? X509_STORE_get0_objects(store) : nullptr;
  for (int i = 0; objects && i < sk_X509_OBJECT_num(objects); i++) {
    X509* x = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    char cn[64] = "?";
    X509_NAME_get_text_by_NID(X509_get_subject_name(x), NID_commonName, cn, sizeof cn);
    items.push_back(std::string(cn) + "=" + std::to_string(ipTrustGetSource(x)));
  }
  std::sort(items.begin(), items.end());
  std::string out;
  for (const auto& s : items) out += (out.empty() ? "" : " ") + s;
  return out;
}

std::string trustFile(const std::string& general, const std::string& european, const std::string& crl,
                      const std::string& extra) {
  return "<SignatureTrust><TrustedCerts><Adobe>" + general + "</Adobe><European>" + european +
         "</European><CRL>" + crl + "</CRL>" + extra + "</TrustedCerts></SignatureTrust>";
}

}  // namespace

TEST(SignatureTrust, LoadsMarksTrustsAndSavesOnlyTheListsAndTheUsers) {
  ASSERT_TRUE(tarvotest::haveProgram("openssl"));
  tarvotest::GlobalScope g;
  Fixture f;
  std::string a = f.cert("a", "/CN=A"), b = f.cert("b", "/CN=B"), c = f.cert("c", "/CN=C");
  std::string ca = f.cert("ca", "/CN=Root"), unnamed = f.cert("o", "/O=Only an organisation");
  std::string crl = f.crl();
  ASSERT_TRUE(f.ok);
  tarvotest::writeFile(f.dir.file("roots.pem"), tarvotest::readFile(ca) + tarvotest::readFile(unnamed));
  std::string path = f.dir.file("signaturetrust.xml");
  // No User, no SelfSign, no UpdateTime.
  tarvotest::writeFile(path, trustFile("<Cert>" + body(a) + "</Cert>", "<Cert>" + body(b) + "</Cert>", body(crl), ""));

  time_t before = time(nullptr);
  {
    SignatureTrustWin trust(path.c_str(), f.dir.file("roots.pem"));
    ASSERT_NE(trust.getTrustedStore(), nullptr) << kvoErrorMessage();
    EXPECT_EQ(codes(trust.getTrustedStore()), "A=1 B=2 Root=4");  // the unnamed root is left out
    EXPECT_EQ(codes(trust.getSelfSignStore()), "");
    EXPECT_NE(trust.getCRL(), nullptr);
    EXPECT_GE(trust.getUpdateTime(), static_cast<int64_t>(before));
    EXPECT_FALSE(trust.isChanged());
    X509* user = readCert(c);
    X509* self = readCert(b);
    EXPECT_EQ(trust.addTrustedCert(user), 1);
    EXPECT_EQ(trust.addUserSelfSigned(self), 1);
    X509_free(user);
    X509_free(self);
    EXPECT_TRUE(trust.isChanged());
  }  // saved here

  std::string saved = tarvotest::readFile(path);
  EXPECT_NE(saved.find(body(c)), std::string::npos);
  EXPECT_EQ(saved.find(body(ca)), std::string::npos);  // system roots are never written
  EXPECT_NE(saved.find(body(crl)), std::string::npos);
  EXPECT_NE(saved.find("<UpdateTime>"), std::string::npos);
  {
    SignatureTrustWin trust(path.c_str(), f.dir.file("roots.pem"));
    EXPECT_EQ(codes(trust.getTrustedStore()), "A=1 B=2 C=3 Root=4");
    EXPECT_EQ(codes(trust.getSelfSignStore()), "B=5");
    X509_STORE* users = trust.getUserAnchors();
    EXPECT_EQ(codes(users), "C=3");
    X509_STORE_free(users);
    trust.resetUserCerts();
    EXPECT_EQ(codes(trust.getTrustedStore()), "A=1 B=2 Root=4");
    EXPECT_EQ(codes(trust.getSelfSignStore()), "");
    EXPECT_TRUE(trust.isChanged());
  }
  EXPECT_EQ(tarvotest::readFile(path).find(body(c)), std::string::npos);
}

// Files that are refused leave no store; a missing file is made from its template, and with
// neither the store starts empty (the system's roots only).
TEST(SignatureTrust, RefusedFilesAndFirstStart) {
  ASSERT_TRUE(tarvotest::haveProgram("openssl"));
  tarvotest::GlobalScope g;
  Fixture f;
  std::string a = f.cert("a", "/CN=A"), root = f.cert("r", "/CN=R");
  ASSERT_TRUE(f.ok);
  std::string good = "<Cert>" + body(a) + "</Cert>";
  const struct {
    const char* what;
    std::string text;
    const char* message;
  } cases[] = {
      {"not XML", "<SignatureTrust><TrustedCerts>", "Could not load and parse"},
      {"no CRL element", "<SignatureTrust><TrustedCerts><Adobe/><European/></TrustedCerts></SignatureTrust>",
       "Could not load and parse"},
      {"empty Cert", trustFile("<Cert></Cert>", "", "", ""), "Could not get a certificate from XML."},
      {"bad Cert", trustFile(good, "<Cert>AAAA</Cert>", "", ""), "Could not get a certificate from XML."},
      {"bad self-sign Cert", trustFile(good, "", "", "<SelfSign><Cert>QUJD</Cert></SelfSign>"),
       "Could not get a certificate from XML."},
      {"bad CRL", trustFile(good, "", "QUJDRA==", ""), "Could not get a CRL from XML."},
  };
  for (const auto& c : cases) {
    std::string path = f.dir.file("bad.xml");
    tarvotest::writeFile(path, c.text);
    SignatureTrust trust(path.c_str());
    EXPECT_EQ(trust.loadFromXML(), 36) << c.what;
    EXPECT_NE(std::string(kvoErrorMessage()).find(c.message), std::string::npos) << c.what << ": " << kvoErrorMessage();
    EXPECT_EQ(trust.getTrustedStore(), nullptr) << c.what;
    EXPECT_EQ(trust.getSelfSignStore(), nullptr) << c.what;
  }
  SignatureTrust none(nullptr);
  EXPECT_EQ(none.loadFromXML(), 10);

  // Template: copied to the file's place, then loaded; an update time that is a number is kept.
  std::string path = f.dir.file("t.xml");
  tarvotest::writeFile(path + ".template", trustFile(good, "", "", "<UpdateTime>1234</UpdateTime>"));
  {
    SignatureTrust trust(path.c_str());
    EXPECT_EQ(codes(trust.getTrustedStore()), "A=1");
    EXPECT_EQ(trust.getUpdateTime(), 1234);
  }
  EXPECT_EQ(tarvotest::readFile(path), tarvotest::readFile(path + ".template"));  // unchanged: not rewritten

  // Neither file nor template: empty stores with the system roots; trusting a certificate
  // then writes the first file, which loads again.
  std::string fresh = f.dir.file("fresh.xml");
  {
    SignatureTrustWin trust(fresh.c_str(), root);
    EXPECT_EQ(codes(trust.getTrustedStore()), "R=4");
    X509* x = readCert(a);
    trust.addTrustedCert(x);
    X509_free(x);
  }
  SignatureTrust again(fresh.c_str());
  EXPECT_EQ(again.loadFromXML(), 0) << kvoErrorMessage();
  EXPECT_EQ(codes(again.getTrustedStore()), "A=3");
}
