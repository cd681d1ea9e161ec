// The user's certificate store for signing (see DigitalSigWinCert.h): the token walk is the
// platform layer's (platform/pkcs11), the choice of certificate and the PIN step are here.
#include "windows/source/tavi/DigitalSigWinCert.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstring>
#include <ctime>

#include "global/kvoError.h"
#include "windows/source/utils/KestuWinUtils.h"
#include "windows/source/utils/profile.h"

namespace {

// Gives 0 to 15 for a hexadecimal digit of either case and -1 for other characters, which
// parseThumbprint recognises by testing for a value below 0.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The fingerprint bytes of a "THUMB:" selector (at most 255); false when a pair lacks its
// second digit.
bool parseThumbprint(const char* text, std::vector<unsigned char>* bytes) {
  // Keeps the byte before, so that a pair whose first character is no digit can borrow its high
  // half: after 9F the pair "x3" gives 93, and at the start of the text, with 0 here, it gives 03.
  unsigned char previous = 0;
  while (*text && bytes->size() < 255) {
    if (*text == ' ') {
      text++;
      continue;
    }
    int high = hexDigit(text[0]);
    // Blanks are skipped only where a pair would start, so "AB CD" gives two bytes while "A BCD"
    // fails at the blank taken as a second digit.
    if (!text[1]) return false;
    int low = hexDigit(text[1]);
    if (low < 0) return false;
    unsigned char b = static_cast<unsigned char>(((high < 0 ? previous >> 4 : high) << 4) | low);
    bytes->push_back(b);
    previous = b;
    text += 2;
  }
  return !bytes->empty();
}

// X509_cmp_time gives 0 for a time it cannot read, so a certificate with such a date counts as not
// valid; a start equal to now counts as begun.
bool validNow(X509* cert) {
  time_t now = time(nullptr);
  return X509_cmp_time(X509_get0_notBefore(cert), &now) < 0 && X509_cmp_time(X509_get0_notAfter(cert), &now) > 0;
}

bool matches(X509* cert, const char* selector) {
  if (strncmp(selector, "SUBJ:", 5) == 0) {
    // Given a null buffer, OpenSSL allocates the one-line text (such as /C=GB/CN=Name), so it is
    // freed here. The search in it is case-sensitive.
    char* subject = X509_NAME_oneline(X509_get_subject_name(cert), nullptr, 0);
    bool found = subject && strstr(subject, selector + 5) != nullptr;
    OPENSSL_free(subject);
    return found;
  }
  if (strncmp(selector, "THUMB:", 6) == 0) {
    std::vector<unsigned char> wanted;
    if (!parseThumbprint(selector + 6, &wanted)) return false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The lengths are compared first, so memcmp stays within wanted; a SHA-1 digest has 20 bytes,
    // and a shortened fingerprint therefore matches nothing.
    return X509_digest(cert, EVP_sha1(), digest, &length) == 1 && length == wanted.size() &&
           memcmp(digest, wanted.data(), length) == 0;
  }
  return false;
}

}  // namespace

std::vector<std::string> digitalSigStoreModules() {
  std::vector<std::string> modules;
  std::string setting = readProductRegValue("PKCS11Modules", "");
  size_t start = 0;
  // The last piece ends at the end of the text, after which start is size + 1 and the loop stops.
  // Pieces that are blank are dropped: "a.so; ;b.so" gives a.so and b.so.
  while (start <= setting.size()) {
    size_t end = setting.find(';', start);
    if (end == std::string::npos) end = setting.size();
    std::string m = setting.substr(start, end - start);
    size_t a = m.find_first_not_of(" \t"), b = m.find_last_not_of(" \t");
    if (a != std::string::npos) modules.push_back(m.substr(a, b - a + 1));
    start = end + 1;
  }
  return modules;
}

ipDigitalSigWinCert::ipDigitalSigWinCert() : walks_(true) {
  status = 3;
  bool opened = false;
  for (const std::string& module : digitalSigStoreModules())
    if (pkcs11ListCertificates(module.c_str(), &store_) == 0) opened = true;
  if (!opened) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "Could not open system certificate store");
    status = KVO_ERR_OPEN;
    return;
  }
  // One module that opens is enough; errors left by others that failed are cleared.
  kvoClearError();
  if (store_.empty()) {
    KVO_SET_ERROR(KVO_ERR_NO_SUCH_OBJECT, "No certificates in the system certificate store");
    status = KVO_ERR_NO_SUCH_OBJECT;
    return;
  }
  current_ = 0;
  // When the first certificate does not load, the walk moves on, and the status is then the one
  // NextCertificate leaves.
  if (!loadCert(&store_[0])) NextCertificate();
}

ipDigitalSigWinCert::ipDigitalSigWinCert(const Pkcs11Certificate* context) {
  status = 3;
  if (!context || !context->cert) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "Can not instantiate ipDigitalSigWinCert");
    status = KVO_ERR_INVALID_ARG;
    return;
  }
  // walks_ stays false here, so NextCertificate refuses and GetContext answers with this copy.
  context_.module = context->module;
  context_.token = context->token;
  context_.cert = X509_dup(context->cert);
  loadCert(&context_);
}

ipDigitalSigWinCert::~ipDigitalSigWinCert() {
  // The key belongs to the token's session: it goes with it, not with the base.
  if (token_) key = nullptr;
  delete token_;
  pkcs11FreeCertificates(&store_);
  X509_free(context_.cert);
}

bool ipDigitalSigWinCert::loadCert(const Pkcs11Certificate* context) {
  if (!walks_ && context && context != &context_ && context->cert) {
    // A certificate chosen from elsewhere becomes this identity's own context.
    X509_free(context_.cert);
    context_.module = context->module;
    context_.token = context->token;
    context_.cert = X509_dup(context->cert);
    context = &context_;
  }
  // cert is a duplicate apart from the one in the context, so each is freed on its own.
  X509_free(cert);
  cert = context && context->cert ? X509_dup(context->cert) : nullptr;
  if (!cert) {
    KVO_SET_ERROR(KVO_ERR_READ, "Could not get public cert");
    status = KVO_ERR_READ;
    return false;
  }
  // A key taken from a token is owned by that token: it is forgotten before the token is deleted,
  // so that EVP_PKEY_free below sees null and does not free it a second time.
  if (token_) key = nullptr;
  delete token_;
  token_ = nullptr;
  EVP_PKEY_free(key);
  key = exportWindowsPrivateKey(context);
  // The store lists only certificates whose key pair is on their token: the key is taken
  // there when the user gives the PIN.
  status = 0;
  return true;
}

bool ipDigitalSigWinCert::NextCertificate() {
  if (!walks_) return false;
  // Written as current_ + 1 because size() - 1 would wrap round for an empty store. At the end
  // current_ stays on the last entry.
  while (current_ + 1 < store_.size()) {
    current_++;
    if (loadCert(&store_[current_])) return true;
  }
  status = KVO_ERR_NO_SUCH_OBJECT;
  return false;
}

// The pointer leads into this object and is good only as long as the object lives.
const Pkcs11Certificate* ipDigitalSigWinCert::GetContext() const {
  if (walks_) return current_ < store_.size() ? &store_[current_] : nullptr;
  return context_.cert ? &context_ : nullptr;
}

std::string ipDigitalSigWinCert::GetTokenLabel() const {
  const Pkcs11Certificate* c = GetContext();
  return c ? c->token : std::string();
}

ipDigitalSigWinCert* ipDigitalSigWinCert::CloneCurrent() {
  const Pkcs11Certificate* c = GetContext();
  if (!c) return nullptr;
  // The copy starts without a key, even when this object has one; loadTokenCert must be called on
  // the copy.
  auto* copy = new ipDigitalSigWinCert(c);
  if (copy->status == 0) return copy;
  delete copy;
  return nullptr;
}

bool ipDigitalSigWinCert::loadTokenCert(const char* pin) {
  const Pkcs11Certificate* c = GetContext();
  if (!c || !cert) {
    KVO_SET_ERROR(KVO_ERR_READ, "Could not get private cert");
    status = KVO_ERR_READ;
    return false;
  }
  // The new session is opened before the old one is dropped, so a wrong PIN leaves the earlier
  // token and key in place and changes only the status.
  auto* token = new ipDigitalSigPkcs11(c->module.c_str(), c->token.c_str(), cert, pin);
  if (token->status != 0) {
    status = token->status;
    delete token;
    return false;
  }
  if (token_) key = nullptr;
  delete token_;
  EVP_PKEY_free(key);
  token_ = token;
  key = token->key;
  status = 0;
  return true;
}

EVP_PKEY* exportWindowsPrivateKey(const Pkcs11Certificate* context) {
  (void)context;
  return nullptr;
}

int cryptoapiUseCertificate(ipDigitalSigWinCert* identity, const char* selector) {
  if (!identity || !selector) return 0;
  ipDigitalSigWinCert walk;
  const Pkcs11Certificate* chosen = nullptr;
  // The loop's step runs once more after a match, moving the walk on; chosen stays good because
  // the walk does not change store_ after its constructor.
  for (bool more = walk.status == 0; more && !chosen; more = walk.NextCertificate()) {
    const Pkcs11Certificate* c = walk.GetContext();
    if (c && matches(c->cert, selector) && validNow(c->cert)) chosen = c;
  }
  if (!chosen) {
    KVO_SET_ERROR(KVO_ERR_NO_SUCH_OBJECT, "No certificate in the store matches %s", selector);
    return 0;
  }
  // loadCert must duplicate the certificate now, since chosen points into walk, which ends with
  // this function.
  return identity->loadCert(chosen) ? 1 : 0;
}

void formatDateTimeText(int64_t time, std::string* text) {
  text->clear();
  if (time == 0) return;
  time_t t = static_cast<time_t>(time);
  *text = formatShortTime(t) + " " + formatShortDate(t);
}
