// The certificate store for signing over a SoftHSM2 token made for the test
// (signing_fixture.sh): the walk, the PIN step, the key found by matching the certificate
// (not by its name), selectors and the time text.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "global/kvoError.h"
#include "support/testsupport.h"
#include "windows/source/tavi/DigitalSigWinCert.h"
#include "windows/source/utils/profile.h"

namespace {

constexpr const char* kModule = "/usr/lib/softhsm/libsofthsm2.so";

// The fixture and a profile naming the token's module; skipped without SoftHSM2.
struct TokenStore {
  tarvotest::TempDir dir;
  bool made = false;
  X509* signer = nullptr;
  TokenStore() {
    tarvotest::RunResult r =
        tarvotest::runProgram({"bash", std::string(TEST_SOURCE_DIR) + "/signing_fixture.sh", dir.path});
    made = r.status == 0 && r.out.find("token") != std::string::npos;
    if (!made) return;
    setenv("SOFTHSM2_CONF", dir.file("hsm/softhsm2.conf").c_str(), 1);
    profileSetPath(dir.file("profile.ini").c_str());
    profileWriteString("Machine", "PKCS11Modules", (std::string(" /nonexistent/module.so ; ") + kModule).c_str());
    FILE* f = fopen(dir.file("signer.pem").c_str(), "r");
    if (f) {
      signer = PEM_read_X509(f, nullptr, nullptr, nullptr);
      fclose(f);
    }
  }
  ~TokenStore() {
    X509_free(signer);
    profileSetPath("");
    unsetenv("SOFTHSM2_CONF");
  }
};

// The key signs and the certificate's public key verifies it.
bool keyMatches(EVP_PKEY* key, X509* cert) {
  const unsigned char data[] = "to be signed";
  unsigned char sig[1024];
  size_t length = sizeof sig;
  EVP_MD_CTX* s = EVP_MD_CTX_new();
  bool ok = EVP_DigestSignInit(s, nullptr, EVP_sha256(), nullptr, key) == 1 &&
            EVP_DigestSign(s, sig, &length, data, sizeof data) == 1;
  EVP_MD_CTX_free(s);
  if (!ok) return false;
  EVP_MD_CTX* v = EVP_MD_CTX_new();
  ok = EVP_DigestVerifyInit(v, nullptr, EVP_sha256(), nullptr, X509_get0_pubkey(cert)) == 1 &&
       EVP_DigestVerify(v, sig, length, data, sizeof data) == 1;
  EVP_MD_CTX_free(v);
  return ok;
}

std::string fingerprint(X509* cert, const char* separator) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  X509_digest(cert, EVP_sha1(), digest, &length);
  std::string text;
  char pair[3];
  for (unsigned int i = 0; i < length; i++) {
    snprintf(pair, sizeof pair, "%02x", digest[i]);
    text += pair;
    text += separator;
  }
  return text;
}

}  // namespace

// libp11 0.4.12 keeps key records its key lookups allocate after the slots are released: not
// ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libp11.so\n"; }

TEST(DigitalSigWinCert, TokenKeyIsTheOneMatchingTheCertificate) {
  TokenStore store;
  if (!store.made) GTEST_SKIP() << "SoftHSM2 or pkcs11-tool is not installed";
  ASSERT_NE(store.signer, nullptr);
  ipDigitalSigWinCert walk;
  ASSERT_EQ(walk.status, 0) << kvoErrorMessage();
  // Only the signer: the other key pair has no certificate.
  EXPECT_EQ(X509_cmp(walk.cert, store.signer), 0);
  EXPECT_EQ(walk.GetTokenLabel(), "tarvo");
  ipDigitalSigWinCert* chosen = walk.CloneCurrent();
  EXPECT_FALSE(walk.NextCertificate());
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->key, nullptr);  // no key before the PIN
  EXPECT_FALSE(chosen->loadTokenCert("0000"));
  EXPECT_EQ(chosen->status, 61);
  // The key "signer" does not start with "te"; the key "testkey" does, but is another pair's.
  ASSERT_TRUE(chosen->loadTokenCert("4711")) << kvoErrorMessage();
  EXPECT_EQ(chosen->status, 0);
  ASSERT_NE(chosen->key, nullptr);
  EXPECT_TRUE(keyMatches(chosen->key, store.signer));
  delete chosen;
}

TEST(DigitalSigWinCert, SelectorsAndAStoreWithoutModules) {
  TokenStore store;
  if (!store.made) GTEST_SKIP() << "SoftHSM2 or pkcs11-tool is not installed";
  ASSERT_NE(store.signer, nullptr);
  Pkcs11Certificate none;
  ipDigitalSigWinCert empty(&none);
  EXPECT_EQ(empty.status, KVO_ERR_INVALID_ARG);
  for (std::string selector : {"THUMB:" + fingerprint(store.signer, ""), "THUMB:" + fingerprint(store.signer, " "),
                               std::string("SUBJ:Fixture Signer")}) {
    ipDigitalSigWinCert identity(&none);
    EXPECT_EQ(cryptoapiUseCertificate(&identity, selector.c_str()), 1) << selector;
    EXPECT_EQ(identity.status, 0) << selector;
    if (identity.cert) EXPECT_EQ(X509_cmp(identity.cert, store.signer), 0) << selector;
  }
  std::string odd = "THUMB:" + fingerprint(store.signer, "");
  odd.pop_back();
  for (std::string selector : {odd, std::string("SUBJ:Nobody"), std::string("CN=x")}) {
    ipDigitalSigWinCert identity(&none);
    EXPECT_EQ(cryptoapiUseCertificate(&identity, selector.c_str()), 0) << selector;
  }
  profileWriteString("Machine", "PKCS11Modules", "/nonexistent/module.so");
  ipDigitalSigWinCert unopened;
  EXPECT_EQ(unopened.status, KVO_ERR_OPEN);
  EXPECT_EQ(std::string(kvoErrorMessage()).rfind("Could not open system certificate store", 0), 0u);

  std::string text = "x";
  formatDateTimeText(0, &text);
  EXPECT_EQ(text, "");
  formatDateTimeText(86400 * 365, &text);
  EXPECT_NE(text.find(' '), std::string::npos);
}
