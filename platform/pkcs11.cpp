// PKCS#11 identities (see pkcs11.h). libp11 is opened by the versioned name found at build time
// and its functions looked up one by one; libcrypto, which it needs, is the process's own.
#include "platform/pkcs11.h"

#include <dlfcn.h>
#include <libp11.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "global/kvoError.h"

#ifndef KVO_SONAME_P11
// Used when the build defines no name of its own. The same string goes to dlopen and into the
// "Could not open" message, so the message shows the name that was really tried.
#define KVO_SONAME_P11 "libp11.so.3"
#endif

namespace {

// One pointer for each libp11 function used here. Taking the types from the header with decltype
// makes the compiler check every call through the table against the library's own declarations.
struct P11 {
  bool loaded = false;
  decltype(&PKCS11_CTX_new) ctxNew = nullptr;
  decltype(&PKCS11_CTX_load) ctxLoad = nullptr;
  decltype(&PKCS11_CTX_unload) ctxUnload = nullptr;
  decltype(&PKCS11_CTX_free) ctxFree = nullptr;
  decltype(&PKCS11_enumerate_slots) enumerateSlots = nullptr;
  decltype(&PKCS11_release_all_slots) releaseSlots = nullptr;
  decltype(&PKCS11_login) login = nullptr;
  decltype(&PKCS11_is_logged_in) isLoggedIn = nullptr;
  decltype(&PKCS11_enumerate_keys) enumerateKeys = nullptr;
  decltype(&PKCS11_get_private_key) privateKey = nullptr;
  decltype(&PKCS11_enumerate_certs) enumerateCerts = nullptr;
  decltype(&PKCS11_enumerate_public_keys) enumeratePublicKeys = nullptr;
  decltype(&PKCS11_get_public_key) publicKey = nullptr;
};

// The library's functions; null when it or one of them cannot be loaded.
const P11* p11() {
  static P11 lib;
  static bool tried = false;
  // The first attempt decides for the whole process. A failure is remembered as well as a success,
  // so a library installed later is not noticed until a restart.
  if (tried) return lib.loaded ? &lib : nullptr;
  tried = true;
  // RTLD_NOW resolves what the library needs at once, so a missing dependency fails here and not
  // at some later call. The handle is never closed, which keeps the pointers in the static table
  // valid until the process ends.
  void* h = dlopen(KVO_SONAME_P11, RTLD_NOW | RTLD_LOCAL);
  if (!h) return nullptr;
  bool ok = true;
  auto get = [&](auto& fn, const char* name) {
    // fn is a reference to the table's field, so its decltype is a reference type, which has to be
    // stripped to name the pointer type for the cast.
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(h, name));
    if (!fn) ok = false;
  };
  get(lib.ctxNew, "PKCS11_CTX_new");
  get(lib.ctxLoad, "PKCS11_CTX_load");
  get(lib.ctxUnload, "PKCS11_CTX_unload");
  get(lib.ctxFree, "PKCS11_CTX_free");
  get(lib.enumerateSlots, "PKCS11_enumerate_slots");
  get(lib.releaseSlots, "PKCS11_release_all_slots");
  get(lib.login, "PKCS11_login");
  get(lib.isLoggedIn, "PKCS11_is_logged_in");
  get(lib.enumerateKeys, "PKCS11_enumerate_keys");
  get(lib.privateKey, "PKCS11_get_private_key");
  get(lib.enumerateCerts, "PKCS11_enumerate_certs");
  get(lib.enumeratePublicKeys, "PKCS11_enumerate_public_keys");
  get(lib.publicKey, "PKCS11_get_public_key");
  // One missing function makes the whole table unusable, so callers that get a non-null table need
  // not test its single pointers.
  lib.loaded = ok;
  return ok ? &lib : nullptr;
}

// Gives 0 to 15 for a hex digit of either case and -1 for other characters, which lets
// percentDecode test and convert with the same function.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns each complete %XX into one byte: "My%20Token" becomes "My Token". An incomplete or non-hex
// sequence, such as a final "%2", is copied unchanged and is no error. The result may hold zero
// bytes (from %00), so binary values must be compared by length.
std::string percentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '%' && i + 2 < s.size() + 0 && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The token, object and id attributes of a "pkcs11:" URI (path part; a query is ignored).
bool parseUri(const char* uri, std::string* token, std::string* object, std::string* id, bool* hasId) {
  *hasId = false;
  if (!uri || strncmp(uri, "pkcs11:", 7) != 0) return false;
  std::string path = uri + 7;
  // The query is cut off before splitting, so that its attributes cannot be taken for part of the
  // last path attribute.
  if (size_t q = path.find('?'); q != std::string::npos) path.resize(q);
  size_t start = 0;
  // Splits at ";" and then at the first "=". With "token=A;id=%01%02" the token becomes "A" and
  // the id two bytes, 1 and 2. Parts without "=" and unknown names are skipped, and a repeated
  // name keeps its last value.
  while (start <= path.size()) {
    size_t end = path.find(';', start);
    if (end == std::string::npos) end = path.size();
    std::string attr = path.substr(start, end - start);
    size_t eq = attr.find('=');
    if (eq != std::string::npos) {
      std::string name = attr.substr(0, eq), value = percentDecode(attr.substr(eq + 1));
      if (name == "token") *token = value;
      else if (name == "object") *object = value;
      else if (name == "id") {
        *id = value;
        *hasId = true;
      }
    }
    start = end + 1;
  }
  // Success means only that the scheme matched. Attributes not given leave their outputs
  // untouched, and the constructor treats an empty label as matching everything.
  return true;
}

// Loads the library and the module and lists its slots: 0, or 5 "Could not open ..." with the
// error set. The outputs are set as far as it got; the caller releases them (unloading the
// module only when *loaded). A missing file never reaches libp11, whose failed load keeps what
// it allocated.
int loadModule(const char* module, const P11** lib, PKCS11_CTX** ctx, bool* loaded, PKCS11_SLOT** slots,
               unsigned int* count) {
  *lib = p11();
  if (!*lib) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "Could not open %s", KVO_SONAME_P11);
    return KVO_ERR_OPEN;
  }
  *ctx = (*lib)->ctxNew();
  // The order matters: the tests stop at the first that fails, so ctxLoad sees only a non-null
  // context and a readable path. On failure the context stays in *ctx for the caller to free.
  if (!*ctx || !module || access(module, R_OK) != 0 || (*lib)->ctxLoad(*ctx, module) != 0) {
    ERR_clear_error();
    KVO_SET_ERROR(KVO_ERR_OPEN, "Could not open %s", module ? module : "");
    return KVO_ERR_OPEN;
  }
  *loaded = true;
  // A failed slot listing is not reported as an error. It counts as no slots, and callers then
  // find no certificate, token or key.
  if ((*lib)->enumerateSlots(*ctx, slots, count) != 0) *count = 0;
  return 0;
}

// A module's context and slots, released on every path.
struct Module {
  const P11* lib = nullptr;
  PKCS11_CTX* ctx = nullptr;
  PKCS11_SLOT* slots = nullptr;
  unsigned int count = 0;
  bool loaded = false;
  ~Module() {
    if (!lib) return;
    // Released in reverse order of creation: the slots need the context and the loaded module, so
    // they go before the unloading, and the context itself goes last.
    if (slots) lib->releaseSlots(ctx, slots, count);
    // A module that failed to load must not be unloaded: libp11 would follow its null handle.
    if (ctx && loaded) lib->ctxUnload(ctx);
    if (ctx) lib->ctxFree(ctx);
  }
  // 0 or 5 with the error set.
  int open(const char* module) { return loadModule(module, &lib, &ctx, &loaded, &slots, &count); }
};

// True when the token holds a public key equal to the certificate's.
bool tokenHoldsPublicKey(const P11* lib, PKCS11_TOKEN* token, X509* cert) {
  // The key array stays libp11's and is not freed here. Only the EVP_PKEY obtained from each entry
  // is released, whether it matched or not.
  PKCS11_KEY* keys = nullptr;
  unsigned int n = 0;
  if (lib->enumeratePublicKeys(token, &keys, &n) != 0) return false;
  EVP_PKEY* mine = X509_get0_pubkey(cert);
  for (unsigned int i = 0; i < n; i++) {
    EVP_PKEY* k = lib->publicKey(&keys[i]);
    // EVP_PKEY_eq also answers 0 or negative values for different or incomparable keys, so only 1
    // counts as equal.
    bool same = k && mine && EVP_PKEY_eq(k, mine) == 1;
    EVP_PKEY_free(k);
    if (same) return true;
  }
  return false;
}

}  // namespace

// Walks every initialised token and appends to the list without emptying it first. There is no
// login, so it sees only the objects a token shows without a PIN. A token whose certificates
// cannot be listed is skipped and the rest are still searched.
int pkcs11ListCertificates(const char* module, std::vector<Pkcs11Certificate>* out) {
  Module m;
  if (int rc = m.open(module)) return rc;
  for (unsigned int i = 0; i < m.count; i++) {
    PKCS11_TOKEN* t = m.slots[i].token;
    if (!t || !t->initialized) continue;
    PKCS11_CERT* certs = nullptr;
    unsigned int n = 0;
    if (m.lib->enumerateCerts(t, &certs, &n) != 0) continue;
    for (unsigned int c = 0; c < n; c++) {
      // Only a certificate whose key pair is on the same token can sign.
      if (!certs[c].x509 || !tokenHoldsPublicKey(m.lib, t, certs[c].x509)) continue;
      Pkcs11Certificate entry;
      entry.module = module;
      entry.token = t->label ? t->label : "";
      // The certificate found belongs to the module's context, which ends with this function. The
      // copy outlives it and is released by pkcs11FreeCertificates.
      entry.cert = X509_dup(certs[c].x509);
      if (entry.cert) out->push_back(entry);
    }
  }
  ERR_clear_error();
  return 0;
}

void pkcs11FreeCertificates(std::vector<Pkcs11Certificate>* list) {
  if (!list) return;
  for (Pkcs11Certificate& c : *list) X509_free(c.cert);
  list->clear();
}

// Finds the private key for a known certificate by trying the keys of each matching token. The
// status becomes 0 only at the very end; every early return leaves an error there, and whatever
// was opened by then is released by the destructor.
ipDigitalSigPkcs11::ipDigitalSigPkcs11(const char* module, const char* token, X509* certificate, const char* pin) {
  status = 3;
  cert = certificate ? X509_dup(certificate) : nullptr;
  if (!cert) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "No certificate for the token key");
    status = KVO_ERR_INVALID_ARG;
    return;
  }
  if (int opened = openModule(module)) {
    status = opened;
    return;
  }
  const P11* lib = p11();
  auto* slots = static_cast<PKCS11_SLOT*>(slots_);
  char* name = ipCertGetDisplayName(cert);
  // The name is copied because the returned string is freed at once, while the message for a
  // missing key needs it after the search.
  std::string who = name ? name : "the certificate";
  free(name);
  for (unsigned int i = 0; i < slotCount_ && !key; i++) {
    PKCS11_SLOT* slot = &slots[i];
    PKCS11_TOKEN* t = slot->token;
    // A null or empty token name accepts every initialised token. A given name must equal the
    // label exactly, so a token without a label never matches it.
    if (!t || !t->initialized || (token && *token && !(t->label && strcmp(token, t->label) == 0))) continue;
    int loggedIn = 0;
    // The 0 asks about the normal user and not the security officer. If the query fails, the
    // session counts as not logged in and the PIN is tried.
    if (lib->isLoggedIn(slot, 0, &loggedIn) != 0) loggedIn = 0;
    if (!loggedIn && lib->login(slot, 0, pin ? pin : "") != 0) {
      ERR_clear_error();
      KVO_SET_ERROR(61, "The token %s refused the PIN", t->label ? t->label : "");
      status = 61;
      return;
    }
    // The key is the one whose public half is the certificate's, whatever it is called.
    PKCS11_KEY* keys = nullptr;
    unsigned int keyCount = 0;
    if (lib->enumerateKeys(t, &keys, &keyCount) != 0) keyCount = 0;
    for (unsigned int k = 0; k < keyCount && !key; k++) {
      EVP_PKEY* candidate = lib->privateKey(&keys[k]);
      // A matching key passes to the object and ends both loops through their !key conditions; the
      // others are freed at once. Failed comparisons leave entries in OpenSSL's error queue, which
      // is cleared after the search.
      if (candidate && X509_check_private_key(cert, candidate) == 1) key = candidate;
      else EVP_PKEY_free(candidate);
    }
  }
  ERR_clear_error();
  if (!key) {
    KVO_SET_ERROR(KVO_ERR_NO_SUCH_OBJECT, "No private key for %s in the token", who.c_str());
    status = KVO_ERR_NO_SUCH_OBJECT;
    return;
  }
  status = 0;
}

// Takes the key named by the URI and the certificate from a PEM file. The URI is parsed first,
// then the file read, the module opened, the token chosen, the PIN given and the key looked up, so
// that the cheap checks fail before the token is touched.
ipDigitalSigPkcs11::ipDigitalSigPkcs11(const char* module, const char* keyUri, const char* pin, const char* certPem) {
  status = 3;
  std::string tokenLabel, objectLabel, id;
  bool hasId = false;
  if (!parseUri(keyUri, &tokenLabel, &objectLabel, &id, &hasId)) {
    KVO_SET_ERROR(KVO_ERR_SYNTAX, "Not a pkcs11: key URI: %s", keyUri ? keyUri : "");
    status = KVO_ERR_SYNTAX;
    return;
  }
  // The certificate first: a missing file costs no token login.
  FILE* f = certPem ? fopen(certPem, "r") : nullptr;
  if (!f) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "Could not open %s", certPem ? certPem : "");
    status = KVO_ERR_OPEN;
    return;
  }
  cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
  if (cert) {
    chain = sk_X509_new_null();
    // The first certificate in the file is the signer's and all that follow go into the chain. A
    // successful push hands ownership to the stack, otherwise the certificate is freed here.
    // Reaching the end of the file also queues an OpenSSL error, cleared below.
    while (X509* c = PEM_read_X509(f, nullptr, nullptr, nullptr))
      if (!chain || !sk_X509_push(chain, c)) X509_free(c);
  }
  fclose(f);
  ERR_clear_error();
  if (!cert) {
    KVO_SET_ERROR(KVO_ERR_SYNTAX, "Could not parse %s", certPem);
    status = KVO_ERR_SYNTAX;
    return;
  }
  if (int opened = openModule(module)) {
    status = opened;
    return;
  }
  const P11* lib = p11();
  auto* slots = static_cast<PKCS11_SLOT*>(slots_);
  PKCS11_SLOT* slot = nullptr;
  // Only the first initialised token with a fitting label is used; an empty label takes the first
  // initialised one. The key is then looked for on that token alone.
  for (unsigned int i = 0; i < slotCount_ && !slot; i++) {
    PKCS11_TOKEN* t = slots[i].token;
    if (t && t->initialized && (tokenLabel.empty() || (t->label && tokenLabel == t->label))) slot = &slots[i];
  }
  if (!slot) {
    KVO_SET_ERROR(KVO_ERR_NO_SUCH_OBJECT, "No token %s in %s", tokenLabel.c_str(), module);
    status = KVO_ERR_NO_SUCH_OBJECT;
    return;
  }
  int loggedIn = 0;
  if (lib->isLoggedIn(slot, 0, &loggedIn) != 0) loggedIn = 0;
  if (!loggedIn && lib->login(slot, 0, pin ? pin : "") != 0) {
    ERR_clear_error();
    KVO_SET_ERROR(61, "The token %s refused the PIN", slot->token->label ? slot->token->label : "");
    status = 61;
    return;
  }
  PKCS11_KEY* keys = nullptr;
  unsigned int keyCount = 0;
  if (lib->enumerateKeys(slot->token, &keys, &keyCount) != 0) keyCount = 0;
  for (unsigned int i = 0; i < keyCount && !key; i++) {
    PKCS11_KEY* k = &keys[i];
    // Label and id must both match when both are given. With neither, the first key that yields a
    // private key handle is taken.
    if (!objectLabel.empty() && !(k->label && objectLabel == k->label)) continue;
    // The length is compared first, so memcmp never reads past the key's id. hasId keeps an absent
    // id, which matches any key, apart from an empty one, which matches only a key with an id of
    // length 0.
    if (hasId && !(k->id_len == id.size() && memcmp(k->id, id.data(), id.size()) == 0)) continue;
    key = lib->privateKey(k);
  }
  ERR_clear_error();
  if (!key) {
    KVO_SET_ERROR(KVO_ERR_NO_SUCH_OBJECT, "No private key %s in the token", keyUri);
    status = KVO_ERR_NO_SUCH_OBJECT;
    return;
  }
  status = 0;
}

// Stores the context and slots in the members even when loading failed, because the destructor
// releases them from there. Locals are needed as the members do not carry the libp11 pointer
// types.
int ipDigitalSigPkcs11::openModule(const char* module) {
  const P11* lib = nullptr;
  PKCS11_CTX* ctx = nullptr;
  PKCS11_SLOT* slots = nullptr;
  int rc = loadModule(module, &lib, &ctx, &loaded_, &slots, &slotCount_);
  ctx_ = ctx;
  slots_ = slots;
  return rc;
}

ipDigitalSigPkcs11::~ipDigitalSigPkcs11() {
  // The key refers to the module's session: it goes first.
  EVP_PKEY_free(key);
  // Cleared so that no later teardown can reach the freed key.
  key = nullptr;
  const P11* lib = p11();
  // Without the library no context or slots can have been made, so nothing is left to release.
  // Otherwise p11() returns the same table that opened them.
  if (!lib) return;
  auto* ctx = static_cast<PKCS11_CTX*>(ctx_);
  if (slots_) lib->releaseSlots(ctx, static_cast<PKCS11_SLOT*>(slots_), slotCount_);
  if (ctx && loaded_) lib->ctxUnload(ctx);
  if (ctx) lib->ctxFree(ctx);
}
