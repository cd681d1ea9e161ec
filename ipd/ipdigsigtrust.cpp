// Signature trust store (see ipdigsigtrust.h). The file is outside input: every certificate
// and the revocation list are decoded from base64 DER through OpenSSL, and a file that does
// not have the expected parts is a parse error, never a half-loaded store.
#include "ipd/ipdigsigtrust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "global/ezxml.h"
#include "global/http.h"
#include "global/kvoBuffer.h"
#include "global/icharconv.h"
#include "global/file.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/utils.h"
#include "ipd/ipdigsig.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfstream.h"

// Records the error for the thread and gives its code.
#define TRUST_FAIL(code, ...) (KVO_SET_ERROR((code), __VA_ARGS__), (code))

namespace {

// The application-data slot of a certificate (slot 0 needs no registration).
constexpr int kSourceSlot = 0;

int64_t now() { return static_cast<int64_t>(time(nullptr)); }

// A missing node and a node without text both give "", so callers can test the first character
// without a null check.
const char* textOf(ezxml* node) { return node && node->txt ? node->txt : ""; }

// The certificates of a store, in store order (borrowed).
std::vector<X509*> certsOf(X509_STORE* store) {
  // The pointers carry no reference of their own: they hold only while the store lives. Callers
  // that keep a certificate put it in another store, which takes its own reference. Objects of
  // other types, such as revocation lists, are passed over, and a null store gives an empty
  // vector.
  std::vector<X509*> out;
  if (!store) return out;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  int n = sk_X509_OBJECT_num(objects);
  for (int i = 0; i < n; i++) {
    X509_OBJECT* o = sk_X509_OBJECT_value(objects, i);
    if (X509_OBJECT_get_type(o) == X509_LU_X509) out.push_back(X509_OBJECT_get0_X509(o));
  }
  return out;
}

// Decodes one base64 DER certificate; null when it is empty or does not decode.
X509* decodeCert(const char* text) {
  uint8_t* der = nullptr;
  size_t count = 0;
  if (!text || !*text || base64_decode(text, strlen(text), &der, &count) != 0) return nullptr;
  // d2i_X509 moves the pointer it is given past the bytes it reads, so it gets a copy and der
  // still points at the start for free().
  const unsigned char* p = der;
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(count));
  free(der);
  return cert;
}

// Base64 of the DER form of a certificate or list (caller frees); null when it cannot be made.
template <typename T>
char* encodeDer(T* item, int (*toDer)(const T*, unsigned char**)) {
  // Two passes: with a null target i2d only reports the length, then the second call writes into
  // the buffer and moves p forward. That is why der is kept apart from p. A second length that
  // differs from the first leaves text null, which callers take as failure.
  int length = toDer(item, nullptr);
  if (length <= 0) return nullptr;
  auto* der = static_cast<unsigned char*>(kvoMalloc(static_cast<size_t>(length), "SignatureTrust der"));
  if (!der) return nullptr;
  unsigned char* p = der;
  char* text = nullptr;
  if (toDer(item, &p) == length) base64_encode(der, static_cast<size_t>(length), &text);
  free(der);
  return text;
}

// Adds the Cert children of a list element with the code; false at the first bad one.
bool addCerts(X509_STORE* store, ezxml* list, int code) {
  // A null list is no error and adds nothing, which makes the User and SelfSign elements optional
  // when loading. The next pointer leads to the following sibling of the same name, so other
  // children are not visited.
  for (ezxml* c = list ? ezxml_child(list, "Cert") : nullptr; c; c = c->next) {
    X509* cert = decodeCert(textOf(c));
    if (!cert) {
      KVO_SET_ERROR(KVO_ERR_PARSE, "Could not get a certificate from XML.");
      return false;
    }
    // The tag goes on before the store gets the certificate. The store takes its own reference, so
    // the free below drops only the local one. A certificate the store already holds is not added
    // twice: one listed under both the general and the European list keeps the general tag,
    // because that list is read first.
    ipTrustSetSource(cert, code);
    X509_STORE_add_cert(store, cert);
    X509_free(cert);
  }
  return true;
}

}  // namespace

int ipTrustGetSource(X509* cert) {
  // The code is kept in the pointer value itself, so there is nothing to allocate or free. A
  // certificate that was never tagged has a null slot and reads as 0, the same as a null
  // certificate.
  return cert ? static_cast<int>(reinterpret_cast<intptr_t>(X509_get_ex_data(cert, kSourceSlot))) : 0;
}

void ipTrustSetSource(X509* cert, int code) {
  // The tag belongs to the X509 object in memory and not to its DER form. All stores that share
  // the object see the same tag, and it is lost on encoding, so the saved file records it by the
  // element a certificate stands in.
  if (cert) X509_set_ex_data(cert, kSourceSlot, reinterpret_cast<void*>(static_cast<intptr_t>(code)));
}

X509_STORE* ipStoreSelect(X509_STORE* store, int code) {
  // The result is a new store that the caller frees; its certificates are shared with the source
  // store, tags included. A null source or a code without a match gives an empty store, and null
  // means only that allocation failed.
  X509_STORE* out = X509_STORE_new();
  if (!out) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "ipStoreSelect");
    return nullptr;
  }
  for (X509* cert : certsOf(store))
    if (ipTrustGetSource(cert) == code) X509_STORE_add_cert(out, cert);
  return out;
}

SignatureTrust::SignatureTrust(const char* path) {
  // Nothing is read here; the getters load the file when a store is first asked for.
  if (path) path_ = kvoStrdup(path, "SignatureTrust path");
}

SignatureTrust::~SignatureTrust() {
  (void)save();
  // Must come after save(), which encodes the certificates and the revocation list these stores
  // hold.
  freeStores();
  free(path_);
}

void SignatureTrust::freeStores() {
  X509_CRL_free(crl_);
  X509_STORE_free(trusted_);
  X509_STORE_free(selfSign_);
  // The null pointers make the getters load again and make a second call harmless.
  crl_ = nullptr;
  trusted_ = selfSign_ = nullptr;
}

int SignatureTrust::loadFromXML() {
  // Brings the stores up from the file, from a copy of its template, or from the system alone, in
  // that order of preference. Getters ignore the returned code and hand out whatever pointer is
  // left, so failures have to leave the stores null.
  if (!path_) return TRUST_FAIL(KVO_ERR_MISSING_ARGS, "XML path for SignatureTrust not supplied!");
  std::string path(path_);
  if (!kvoFileExists(path_)) {
    std::string templ = path + ".template";
    if (!kvoFileExists(templ.c_str())) {
      // A first start without a template: empty stores with the system's certificates, so
      // the user's first trusted certificate has somewhere to go. Nothing to save yet.
      freeStores();
      trusted_ = X509_STORE_new();
      selfSign_ = X509_STORE_new();
      if (!trusted_ || !selfSign_) {
        freeStores();
        return TRUST_FAIL(KVO_ERR_MEMORY, "Could not allocate memory for Trusted Store.");
      }
      updateTime_ = now();
      return loadSystemStores();
    }
    // The copy becomes the working file, which the code below then parses as usual; later saves go
    // to it and leave the template as it was.
    int rc = kvoCopyFile(templ.c_str(), path_, nullptr);
    if (rc != 0) return rc;
  }
  ezxml* root = ezxml_parse_file(path_);
  ezxml* certs = root ? ezxml_child(root, "TrustedCerts") : nullptr;
  ezxml* general = certs ? ezxml_child(certs, "Adobe") : nullptr;
  ezxml* european = certs ? ezxml_child(certs, "European") : nullptr;
  ezxml* crlNode = certs ? ezxml_child(certs, "CRL") : nullptr;
  // The root name, the two published lists and the CRL element are required, while User, SelfSign
  // and UpdateTime may be absent. The name is compared only after root is known to be non-null.
  if (!root || strcmp(root->name, "SignatureTrust") != 0 || !general || !european || !crlNode) {
    ezxml_free(root);
    return TRUST_FAIL(KVO_ERR_PARSE, "Could not load and parse %s file", path_);
  }
  // Held stores are dropped only once the new file has the expected shape, so a file that fails
  // the check above leaves them in place.
  freeStores();
  int rc = 0;
  // An empty list element is a store saved before any list was fetched: no list, no error.
  const char* crlText = textOf(crlNode);
  if (*crlText) {
    uint8_t* der = nullptr;
    size_t count = 0;
    if (base64_decode(crlText, strlen(crlText), &der, &count) == 0) {
      const unsigned char* p = der;
      crl_ = d2i_X509_CRL(nullptr, &p, static_cast<long>(count));
      free(der);
    }
    if (!crl_) rc = TRUST_FAIL(KVO_ERR_PARSE, "Could not get a CRL from XML.");
  }
  if (rc == 0) {
    trusted_ = X509_STORE_new();
    if (!trusted_) {
      rc = TRUST_FAIL(KVO_ERR_MEMORY, "Could not allocate memory for Trusted Store.");
    } else if (!addCerts(trusted_, general, kTrustGeneralList) ||
               !addCerts(trusted_, european, kTrustEuropeanList) ||
               !addCerts(trusted_, ezxml_child(certs, "User"), kTrustUserAnchor)) {
      // addCerts reports only true or false; the code it recorded for the thread is read back
      // here.
      rc = kvoErrorCode();
      X509_STORE_free(trusted_);
      trusted_ = nullptr;
    }
  }
  if (rc == 0) {
    selfSign_ = X509_STORE_new();
    if (!selfSign_) {
      rc = TRUST_FAIL(KVO_ERR_MEMORY, "Could not allocate memory for SelfSign Store.");
    } else if (!addCerts(selfSign_, ezxml_child(certs, "SelfSign"), kTrustUserSelfSign)) {
      rc = kvoErrorCode();
    }
    if (rc != 0) {
      // The trusted store goes too, so a failure in the self-signed part does not leave one store
      // loaded without the other.
      X509_STORE_free(trusted_);
      X509_STORE_free(selfSign_);
      trusted_ = selfSign_ = nullptr;
    } else {
      rc = loadSystemStores();
    }
  }
  // An update time that is not a whole decimal number counts as missing.
  ezxml* timeNode = ezxml_child(certs, "UpdateTime");
  char* end = nullptr;
  // strtoll sets errno on overflow but does not reset it on success, so an old value has to be
  // cleared first.
  errno = 0;
  long long t = timeNode ? strtoll(textOf(timeNode), &end, 10) : 0;
  // The text "1700000000" leaves end at the terminator and is taken; "1700000000x" leaves end at
  // the x and is not. Empty text also leaves end at a terminator, hence the separate test for a
  // first character. This has to run before the tree is freed, as the text belongs to it.
  bool valid = timeNode && *textOf(timeNode) && end && *end == 0 && errno == 0;
  updateTime_ = valid ? static_cast<int64_t>(t) : now();
  ezxml_free(root);
  return rc;
}

int SignatureTrust::save() {
  // With no path, nothing loaded or no change since the last save there is nothing to write, and
  // that counts as success. The destructor can therefore call this without a check.
  if (!path_ || (!crl_ && !trusted_ && !selfSign_) || !changed_) return 0;
  std::vector<char*> texts;  // the element texts, referenced by the tree until it is written
  ezxml* root = ezxml_new("SignatureTrust");
  ezxml* certs = root ? ezxml_add_child(root, "TrustedCerts", 0) : nullptr;
  ezxml* lists[6] = {};
  // The order matters: certificates go to lists[code - 1], so the first three names must follow
  // the source codes. A code of 3, for instance, picks index 2, "User". The later entries are
  // addressed by the fixed indexes 3, 4 and 5.
  static const char* const kNames[6] = {"Adobe", "European", "User", "CRL", "SelfSign", "UpdateTime"};
  bool ok = certs != nullptr;
  for (int i = 0; ok && i < 6; i++) ok = (lists[i] = ezxml_add_child(certs, kNames[i], static_cast<size_t>(i))) != nullptr;
  // Takes over the text and queues it for freeing. A null text means the encoding failed; it
  // clears ok, and the loops below then skip the remaining certificates and no XML is made.
  auto addText = [&](ezxml* node, char* text) {
    if (!text) {
      ok = false;
      return;
    }
    texts.push_back(text);
    ezxml_set_txt(node, text);
  };
  // The longest 64-bit value, -9223372036854775808, takes 20 characters and a terminator, so 24
  // bytes are enough. The tree refers to this array, so it has to stay in scope until the XML is
  // made, and it must not join the texts that are freed.
  char timeText[24];
  snprintf(timeText, sizeof timeText, "%" PRId64, updateTime_);
  if (ok) ezxml_set_txt(lists[5], timeText);
  // Without a revocation list the element stays empty, which loadFromXML reads as no list.
  if (ok && crl_) addText(lists[3], encodeDer<X509_CRL>(crl_, i2d_X509_CRL));
  for (X509* cert : certsOf(trusted_)) {
    int code = ipTrustGetSource(cert);
    // A certificate with a code outside this range has no element in the file and is left out; the
    // test also keeps the index into lists within bounds.
    if (!ok || code < kTrustGeneralList || code > kTrustUserAnchor) continue;
    ezxml* c = ezxml_add_child(lists[code - 1], "Cert", 0);
    if (!c) ok = false;
    else addText(c, encodeDer<X509>(cert, i2d_X509));
  }
  for (X509* cert : certsOf(selfSign_)) {
    if (!ok || ipTrustGetSource(cert) != kTrustUserSelfSign) continue;
    ezxml* c = ezxml_add_child(lists[4], "Cert", 0);
    if (!c) ok = false;
    else addText(c, encodeDer<X509>(cert, i2d_X509));
  }
  // The XML is a string of its own, so the tree and then the texts it points to can go once it is
  // made.
  char* xml = ok ? ezxml_toxml(root) : nullptr;
  ezxml_free(root);
  for (char* t : texts) free(t);
  if (!xml) return TRUST_FAIL(KVO_ERR_MEMORY, "Signature class could not allocate memory for xml!");

  // Written beside the file and renamed over it: a failed write leaves the old store.
  std::string temp = std::string(path_) + ".XXXXXX";
  // mkstemp replaces the X characters in place, so from here temp holds the real name. The file
  // lies in the same directory as the store, which keeps the rename within one file system.
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    free(xml);
    return TRUST_FAIL(KVO_ERR_CREATE, "Cannot create '%s': %s", temp.c_str(), strerror(errno));
  }
  size_t length = strlen(xml), done = 0;
  while (done < length) {
    // A write may take fewer bytes than asked: if 4096 of 10000 go out, the next round starts at
    // offset 4096. An error or a zero count ends the loop with done short of length, which is
    // treated as a failed write below.
    ssize_t n = write(fd, xml + done, length - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  free(xml);
  // The data is forced to disk before the rename; otherwise a crash could leave the store's name
  // on a file whose contents never arrived.
  bool written = done == length && fsync(fd) == 0;
  if (close(fd) != 0) written = false;
  if (!written) {
    unlink(temp.c_str());
    return TRUST_FAIL(KVO_ERR_WRITE, "Cannot write '%s'", path_);
  }
  // mkstemp creates the file readable by its owner only; this opens it for reading to others.
  chmod(temp.c_str(), 0644);
  // The target comes first and the source second.
  if (kvoRename(path_, temp.c_str()) != 0) {
    unlink(temp.c_str());
    return kvoErrorCode();
  }
  // Cleared only after the rename has worked, so a failed save is tried again by the next call or
  // by the destructor.
  changed_ = 0;
  return 0;
}

X509_CRL* SignatureTrust::getCRL() {
  // Having no revocation list is a valid loaded state, so the trusted store is tested as well.
  // Testing crl_ alone would read the file again on each call and, through freeStores, throw away
  // additions not yet saved.
  if (!crl_ && !trusted_) (void)loadFromXML();
  return crl_;
}

X509_STORE* SignatureTrust::getTrustedStore() {
  // The pointer is borrowed and stays valid until the store is replaced by a load, an update or a
  // reset. After a failed load it is null, and the next call tries again.
  if (!trusted_) (void)loadFromXML();
  return trusted_;
}

X509_STORE* SignatureTrust::getSelfSignStore() {
  if (!selfSign_) (void)loadFromXML();
  return selfSign_;
}

int SignatureTrust::addCert(X509_STORE* store, X509* cert, int code) {
  if (!store || !cert) return 0;
  // The tag is set on the caller's own object, so it also changes for any other store holding that
  // object. The store adds a reference and the caller keeps its own. The result follows OpenSSL, 1
  // for success and 0 for failure, unlike the methods here that return 0 for success.
  ipTrustSetSource(cert, code);
  changed_ = 1;
  return X509_STORE_add_cert(store, cert);
}

int SignatureTrust::addTrustedCert(X509* cert) {
  // A null certificate returns before the getter could start a load; a load that fails gives a
  // null store, which addCert turns into 0.
  return cert ? addCert(getTrustedStore(), cert, kTrustUserAnchor) : 0;
}

int SignatureTrust::addUserSelfSigned(X509* cert) {
  return cert ? addCert(getSelfSignStore(), cert, kTrustUserSelfSign) : 0;
}

void SignatureTrust::removeUserCerts(X509_STORE** store) {
  if (!*store) return;
  // OpenSSL offers no call to take a certificate out of a store, so those to keep are gathered in
  // a new one. If it cannot be allocated, the old store stays as it is.
  X509_STORE* kept = X509_STORE_new();
  if (!kept) return;
  for (X509* cert : certsOf(*store)) {
    int code = ipTrustGetSource(cert);
    if (code == kTrustUserAnchor || code == kTrustUserSelfSign) changed_ = 1;
    else X509_STORE_add_cert(kept, cert);
  }
  // changed_ may already be set by an earlier edit. The new store is then swapped in even when no
  // user certificate was found, holding the same certificates as before.
  if (changed_) {
    X509_STORE_free(*store);
    *store = kept;
  } else {
    X509_STORE_free(kept);
  }
}

void SignatureTrust::resetUserCerts() {
  removeUserCerts(&trusted_);
  removeUserCerts(&selfSign_);
}

// Unlike getTrustedStore, this returns a new store that the caller has to free; changes to it do
// not reach the trust store.
X509_STORE* SignatureTrust::getUserAnchors() { return ipStoreSelect(getTrustedStore(), kTrustUserAnchor); }

X509_STORE* SignatureTrust::getUserSelfSigned() { return ipStoreSelect(getSelfSignStore(), kTrustUserSelfSign); }

// ---------------------------------------------------------------- certificate files

ipTrustedCert::ipTrustedCert(const char16_t* path) {
  char* utf8 = path ? istrtoUTF8Alloc(path) : nullptr;
  if (!utf8) {
    status_ = TRUST_FAIL(KVO_ERR_MEMORY, "ipTrustedCert");
    return;
  }
  const char* dot = strrchr(utf8, '.');
  const char* slash = strrchr(utf8, '/');
  // The dot must come after the last slash to count as an extension: "/certs.p7/root" has none,
  // while "/certs/root.p7b" does. The single letter p also lets in ".pem", which the fallback
  // below deals with.
  bool p7 = dot && (!slash || dot > slash) && dot[1] == 'p';
  BIO* bio = BIO_new_file(utf8, "rb");
  if (bio && p7) {
    // PEM is tried first and then DER. The failed attempt has consumed input, so the file is
    // rewound before each further try.
    PKCS7* p = PEM_read_bio_PKCS7(bio, nullptr, nullptr, nullptr);
    if (!p) {
      (void)BIO_reset(bio);
      p = d2i_PKCS7_bio(bio, nullptr);
    }
    STACK_OF(X509)* certs = nullptr;
    if (p && PKCS7_type_is_signed(p)) certs = p->d.sign ? p->d.sign->cert : nullptr;
    else if (p && PKCS7_type_is_signedAndEnveloped(p)) certs = p->d.signed_and_enveloped ? p->d.signed_and_enveloped->cert : nullptr;
    if (certs && sk_X509_num(certs) > 0) {
      // Only the first certificate of the bundle is taken. It is borrowed from the PKCS7
      // structure, so it needs a reference of its own before that structure is freed.
      cert_ = sk_X509_value(certs, 0);
      X509_up_ref(cert_);
    }
    PKCS7_free(p);
    // A ".pem" (or any "p") file that holds a plain certificate is read as one.
    if (!cert_) (void)BIO_reset(bio);
  }
  if (bio && !cert_) {
    cert_ = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    if (!cert_) {
      (void)BIO_reset(bio);
      cert_ = d2i_X509_bio(bio, nullptr);
    }
  }
  BIO_free(bio);
  // Failed format attempts leave entries in OpenSSL's error queue for the thread, which later
  // calls could mistake for their own.
  ERR_clear_error();
  if (!cert_)
    status_ = p7 ? TRUST_FAIL(KVO_ERR_PARSE, "Could not parse %s as a P7 file", utf8)
                 : TRUST_FAIL(KVO_ERR_PARSE, "Could not parse %s as a cer file", utf8);
  free(utf8);
}

// The certificate is released with this object, so whoever keeps it longer needs a reference;
// adding it to a store provides one.
ipTrustedCert::~ipTrustedCert() { X509_free(cert_); }

// ---------------------------------------------------------------- published lists

void SignatureTrust::setEndpoints(const char* listServer, const char* crlServer, const char* caFile) {
  // A null address becomes an empty string, which update() rejects. An empty caFile_ is passed on
  // to the download as null.
  listServer_ = listServer ? listServer : "";
  crlServer_ = crlServer ? crlServer : "";
  caFile_ = caFile ? caFile : "";
}

int SignatureTrust::update() {
  if (listServer_.empty() || crlServer_.empty())
    return TRUST_FAIL(KVO_ERR_MISSING_ARGS, "Trust list servers for SignatureTrust not set!");
  // The lists name the anchors every signature is judged by: only from a server that proves
  // who it is. The revocation list is signed by its issuer and checked before it is taken.
  if (strncasecmp(listServer_.c_str(), "https://", 8) != 0)
    return TRUST_FAIL(KVO_ERR_URL, "Trust list server '%s' is not an https address", listServer_.c_str());
  if (strncasecmp(crlServer_.c_str(), "https://", 8) != 0 && strncasecmp(crlServer_.c_str(), "http://", 7) != 0)
    return TRUST_FAIL(KVO_ERR_URL, "Revocation list server '%s' is not a web address", crlServer_.c_str());
  // The trust lists come first because fetchCRL looks for the list's issuer in the new trusted
  // store. If the second step fails, the new anchors stay in place and are marked as changed, but
  // the update time keeps its old value.
  if (int rc = updateTrustLists()) return rc;
  if (int rc = fetchCRL()) return rc;
  changed_ = 1;
  updateTime_ = now();
  return 0;
}

int SignatureTrust::updateTrustLists() {
  // The getter loads the file if needed, which also fills crl_ before fetchTrustList checks
  // signatures with it.
  X509_STORE* current = getTrustedStore();
  X509_STORE* kept = X509_STORE_new();
  if (!kept) return TRUST_FAIL(KVO_ERR_MEMORY, "Could not allocate X509 trusted store");
  for (X509* cert : certsOf(current)) {
    int code = ipTrustGetSource(cert);
    // User and system anchors carry over, while published ones are dropped so that certificates
    // withdrawn from the lists disappear. As the kept ones go in first, an anchor that a list also
    // names keeps its user or system tag.
    if (code == kTrustUserAnchor || code == kTrustSystemAnchor) X509_STORE_add_cert(kept, cert);
  }
  // The lists are checked against the store as it was; the new store takes their certificates.
  X509_STORE* old = trusted_;
  int wasChanged = changed_;
  // fetchTrustList adds to trusted_, so the new store has to be in place before the calls, with
  // the previous one passed separately for verification.
  trusted_ = kept;
  changed_ = 1;
  int rc = fetchTrustList((listServer_ + "/tl12.acrobatsecuritysettings").c_str(), old, kTrustGeneralList);
  if (rc == 0) rc = fetchTrustList((listServer_ + "/eutl12.acrobatsecuritysettings").c_str(), old, kTrustEuropeanList);
  if (rc != 0) {
    // A list that cannot be had or does not verify changes nothing: the store as it was stays
    // (dropping the published lists' anchors would lose them from the saved file).
    X509_STORE_free(trusted_);
    trusted_ = old;
    changed_ = wasChanged;
    return rc;
  }
  // Certificates carried over have a reference from the new store and survive this.
  X509_STORE_free(old);
  return rc;
}

int SignatureTrust::fetchTrustList(const char* url, X509_STORE* old, int code) {
  KVOBuffer* body = kvoBufferCreateX();
  if (!body) return TRUST_FAIL(KVO_ERR_MEMORY, "For AATL SecuritySettings.xml");
  int rc = kvoHttpGet(url, body, caFile_.empty() ? nullptr : caFile_.c_str());
  // An empty path means no temporary file was named, and the cleanup at the end tests for that.
  // The download goes through a file because ipDocOpen takes a path.
  char path[512] = "";
  if (rc == 0 && kvoTmpName(path, sizeof path) != 0) rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_CREATE;
  if (rc == 0) {
    FILE* f = fopen(path, "wb");
    bool ok = f && fwrite(body->data, 1, body->length, f) == body->length;
    // Buffered data may reach the disk only at close, so a failing fclose counts as a failed
    // write.
    if (f && fclose(f) != 0) ok = false;
    if (!ok) rc = TRUST_FAIL(KVO_ERR_WRITE, "Cannot write '%s'", path);
  }
  kvoBufferFree(body);
  IPDoc* doc = rc == 0 ? ipDocOpen(path) : nullptr;
  // The fallback code keeps rc from staying 0 when the document did not open but no error was
  // recorded.
  if (rc == 0 && !doc) rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_OPEN;
  if (doc) {
    // Starts at a value other than 0, so a status that verify leaves untouched is not read as a
    // good signature.
    int status = 2;
    {
      // The inner block ends the life of sigs before the document it was built on is freed.
      ipDocDigitalSigs sigs(doc);
      rc = sigs.verify(&status, old, crl_, nullptr);
    }
    if (rc == 0 && status != 0) rc = TRUST_FAIL(KVO_ERR_SYSTEM, "Signature problem with %s!", url);
    std::string xml;
    if (rc == 0) {
      // The first embedded file: Names / EmbeddedFiles / Names [name spec ...], spec EF F.
      IPDict* names = ipdm::probeQuietDict(ipDocGetCatalog(doc), "Names");
      IPDict* files = names ? ipdm::probeQuietDict(names, "EmbeddedFiles") : nullptr;
      IPArray* list = files ? ipdm::probeQuietArray(files, "Names") : nullptr;
      // The array holds pairs, so index 0 is the first name and index 1 its file specification;
      // fewer than two entries means there is no embedded file.
      IPObj* spec = ipArrayGetCount(list) > 1 ? ipArrayGet(list, 1) : nullptr;
      IPDict* ef = spec && spec->type == IP_DICT ? ipdm::probeQuietDict(spec->u.dict, "EF") : nullptr;
      IPObj* stream = ef ? ipdm::probeQuiet(ef, "F") : nullptr;
      kvoClearError();
      if (!stream || stream->type != IP_STREAM || ipStreamReset(stream->u.stream) != 0) {
        rc = TRUST_FAIL(KVO_ERR_OPEN, "Could not get embedded file from PDF");
      } else {
        std::vector<char> block(32768);
        for (int n; (n = ipStreamRead(stream->u.stream, block.data(), static_cast<int>(block.size()))) > 0;)
          xml.append(block.data(), static_cast<size_t>(n));
        kvoClearError();
      }
    }
    if (rc == 0) {
      ezxml* root = ezxml_parse_str(xml.data(), xml.size());
      // The identities may be the root element itself or a child of it; both forms are accepted.
      ezxml* identities = root && !strcmp(root->name, "TrustedIdentities") ? root
                          : root ? ezxml_child(root, "TrustedIdentities") : nullptr;
      if (!root || !identities) {
        rc = TRUST_FAIL(KVO_ERR_PARSE, "Could not parse security.xml.");
      } else {
        for (ezxml* id = ezxml_child(identities, "Identity"); id && rc == 0; id = id->next) {
          ezxml* c = ezxml_child(id, "Certificate");
          if (!c) break;
          if (!*textOf(c)) continue;
          X509* cert = decodeCert(textOf(c));
          if (!cert) {
            // One bad certificate fails the whole list. Those already added do no harm, since
            // updateTrustLists discards the new store on error.
            rc = TRUST_FAIL(KVO_ERR_PARSE, "Could not get a certificate from XML.");
            break;
          }
          ipTrustSetSource(cert, code);
          X509_STORE_add_cert(trusted_, cert);
          X509_free(cert);
        }
      }
      ezxml_free(root);
    }
    ipDocFree(doc);
  }
  // Reached on success and on failure alike once a name was made, so the download does not stay on
  // disk.
  if (path[0]) unlink(path);
  return rc;
}

int SignatureTrust::fetchCRL() {
  KVOBuffer* body = kvoBufferCreateX();
  if (!body) return TRUST_FAIL(KVO_ERR_MEMORY, "fetchCRL");
  const std::string url = crlServer_ + "/cds.crl";
  int rc = kvoHttpGet(url.c_str(), body, caFile_.empty() ? nullptr : caFile_.c_str());
  if (rc == 0) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(body->data);
    X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(body->length));
    // Taken only when a trusted certificate of its issuer signed it; else the list held stays.
    bool signedByAnchor = false;
    // Several certificates can share a subject name, for example after a key change, so a failed
    // verification moves on to the next match. When the list did not decode, the loop runs over an
    // empty vector.
    for (X509* cert : crl ? certsOf(getTrustedStore()) : std::vector<X509*>())
      if (X509_NAME_cmp(X509_get_subject_name(cert), X509_CRL_get_issuer(crl)) == 0 &&
          X509_CRL_verify(crl, X509_get0_pubkey(cert)) == 1) {
        signedByAnchor = true;
        break;
      }
    ERR_clear_error();
    if (!crl) {
      rc = TRUST_FAIL(KVO_ERR_PARSE, "Could not read the revocation list from %s", url.c_str());
    } else if (!signedByAnchor) {
      X509_CRL_free(crl);
      rc = TRUST_FAIL(KVO_ERR_SYSTEM, "Signature problem with %s!", url.c_str());
    } else {
      // The held list is freed only now that its replacement has passed. The new one is owned by
      // this object from here on, so it is not freed locally.
      X509_CRL_free(crl_);
      crl_ = crl;
    }
  }
  kvoBufferFree(body);
  return rc;
}
