// Digital signatures (see ipdigsig.h). Everything read from the file is outside input: the
// ByteRange, Contents and certificates are checked before they are trusted, every OpenSSL
// object is released with its entry, and a failure is an error code, never a crash.
#include "ipd/ipdigsig.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <openssl/pkcs12.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>

#include "global/file.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/utils.h"
#include "global/icharconv.h"
#include "ipd/ipacroform.h"
#include "ipd/ipannot.h"
#include "ipd/ipannoticon.h"
#include "ipd/ipdigsigtrust.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinfo.h"
#include "ipd/ipdocinsert.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipformadd.h"
#include "ipd/ipfstream.h"
#include "ipd/ipgstate.h"
#include "ipd/ipobjarray.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"
#include "ipd/ipserialise.h"
#include "ipd/ipvisualtransform.h"
#include "ipd/ipxref.h"
#include "ipd/ipstring.h"

// Checks the digital signatures of a PDF and makes new ones. For checking, ipDocDigitalSigs::load
// walks the form fields into a linked list, choosing an entry class by SubFilter; verify then
// tests the entries' contents against the file bytes, afterwards their certificate chains, and
// reduces both to one status. For signing, the document is first saved with a fixed-size
// placeholder, and insertDigitalSignature reads that file back, signs what surrounds the
// placeholder and writes the result. Both directions feed OpenSSL through a BIO whose callback
// pulls from a BIORead. The signer must be attached with ipDocSetDigitalSig before the signature
// value is filled in.
#define SIG_FAIL(code, ...) (KVO_SET_ERROR((code), __VA_ARGS__), (code))

namespace {

// Bounds the climb through Parent, the walks down Kids and the nesting inside one object, so a
// very deep structure in a file cannot exhaust the stack. Cycles are caught separately by sets of
// visited dictionaries or references.
constexpr int kMaxDepth = 32;

// Looks the form up without leaving an error behind, because a document with no form is a normal
// case here. The clear at the end also drops an error recorded before the call, so callers must
// not rely on an older one surviving.
IPDict* acroForm(IPDoc* doc) {
  IPDict* catalog = doc ? ipDocGetCatalog(doc) : nullptr;
  IPDict* form = catalog ? ipdm::probeQuietDict(catalog, "AcroForm") : nullptr;
  kvoClearError();
  return form;
}

// Gives an empty string for a null dictionary, a missing key or a value that is not a string, so
// callers cannot tell these apart from an empty text. The converted text is a heap block and is
// freed here after copying.
std::string utf8Entry(IPDict* dict, const char* key) {
  IPObj* v = dict ? ipdm::probeQuiet(dict, key) : nullptr;
  char* text = v && v->type == IP_STRING ? ipObjGetUTF8(v) : nullptr;
  kvoClearError();
  std::string out = text ? text : "";
  free(text);
  return out;
}

bool isWidget(IPDict* dict) {
  const char* subtype = ipAnnotGetSubtype(dict);
  return subtype && !strcmp(subtype, "Widget");
}

// A broken-down certificate or CMS time as seconds since 1970 (UTC), 0 when unusable.
int64_t asn1Time(const ASN1_TIME* t) {
  // The structure holds UTC fields, so timegm is used; mktime would shift the result by the local
  // time zone.
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return 0;
  return static_cast<int64_t>(timegm(&tm));
}

char* dupText(const std::string& s) { return kvoStrdup(s.c_str(), "ipCert text"); }

// The BIO read callback: after a read of the null source, fill OpenSSL's buffer from the reader.
long readCallback(BIO* bio, int op, const char* argp, size_t len, int argi, long argl, int ret, size_t* processed) {
  (void)argi;
  (void)argl;
  // OpenSSL calls this before and after each operation on the BIO. Operations other than a
  // finished read must hand back ret unchanged, since a result of 0 or less from the callback
  // would stop them, the release of the BIO included.
  if (op != (BIO_CB_READ | BIO_CB_RETURN)) return ret;
  auto* reader = reinterpret_cast<BIORead*>(BIO_get_callback_arg(bio));
  size_t count = 0;
  uint8_t* got = reader ? reader->read(reinterpret_cast<uint8_t*>(const_cast<char*>(argp)), len, &count) : nullptr;
  // A reader that has nothing more gives null; returning 0 with nothing processed is what
  // OpenSSL's read loops take as the end of the data.
  if (!got || count == 0) {
    if (processed) *processed = 0;
    return 0;
  }
  if (processed) *processed = count;
  // With the extended callback the return value only signals success, and the byte count travels
  // through processed.
  return 1;
}

}  // namespace

// ---------------------------------------------------------------- byte ranges

readPDFByteRange::~readPDFByteRange() {
  if (feed_) fclose(feed_);
}

// Turns the ByteRange array into half-open [start, end) pairs and opens the file. [0 1000 3000
// 500] becomes (0, 1000) and (3000, 3500). The document needs a path on disk, because the digest
// runs over the stored bytes and not over parsed objects.
int readPDFByteRange::init(IPDoc* doc, IPObj* byteRange) {
  if (!doc || !doc->path[0]) return SIG_FAIL(KVO_ERR_SYNTAX, "Invalid doc for signature validation!");
  if (!byteRange || byteRange->type != IP_ARRAY)
    return SIG_FAIL(KVO_ERR_SYNTAX, "Byte Range missing from Signatures Dictionary!");
  int32_t n = ipArrayGetCount(byteRange->u.array);
  // The numbers come in offset and length pairs, so an empty or odd-length array cannot be read as
  // ranges.
  if (n == 0 || n % 2) return SIG_FAIL(KVO_ERR_SYNTAX, "Byte Range badly formed in Signatures Dictionary!");
  ranges_.clear();
  for (int32_t i = 0; i < n; i += 2) {
    IPObj* a = ipArrayGet(byteRange->u.array, i);
    IPObj* b = ipArrayGet(byteRange->u.array, i + 1);
    if (!a || !b || a->type != IP_INT || b->type != IP_INT || a->u.i < 0 || b->u.i < 0)
      return SIG_FAIL(KVO_ERR_SYNTAX, "Byte Range badly formed in Signatures Dictionary!");
    // Both parts are widened to 64 bits before the addition, so an offset and length near the
    // integer limit cannot overflow. Whether the end lies inside the file is not tested here but
    // in checkCoverage.
    ranges_.emplace_back(static_cast<int64_t>(a->u.i), static_cast<int64_t>(a->u.i) + b->u.i);
  }
  if (feed_) fclose(feed_);
  feed_ = fopen(doc->path, "rb");
  if (!feed_) return SIG_FAIL(KVO_ERR_OPEN, "Open failed on '%s'; reason '%s'", doc->path, strerror(errno));
  fseeko(feed_, 0, SEEK_END);
  fileSize_ = ftello(feed_);
  // The size query left the file position at the end; -1 makes the first read seek to the start of
  // the first range.
  current_ = -1;
  position_ = 0;
  return 0;
}

// Delivers the ranges one after another as a single stream. One call never crosses a range
// boundary, so a result shorter than size does not mean the end: with (0, 1000) and (3000, 3500)
// and a 4096-byte buffer, the calls give 1000 bytes, 500 bytes and then null.
uint8_t* readPDFByteRange::read(uint8_t* buffer, size_t size, size_t* count) {
  *count = 0;
  if (!feed_) {
    KVO_SET_ERROR(KVO_ERR_NO_SUCH_OBJECT, "readPDFByteRange for digital signatures not initialised!");
    return nullptr;
  }
  if (current_ < 0) {
    current_ = 0;
    position_ = ranges_.empty() ? 0 : ranges_[0].first;
    fseeko(feed_, position_, SEEK_SET);
  }
  // A loop rather than a single test, so that ranges of length zero are stepped over and the read
  // does not end early on one of them.
  while (current_ < static_cast<int>(ranges_.size()) && position_ >= ranges_[current_].second) {
    current_++;
    if (current_ < static_cast<int>(ranges_.size())) {
      position_ = ranges_[current_].first;
      fseeko(feed_, position_, SEEK_SET);
    }
  }
  if (current_ >= static_cast<int>(ranges_.size())) return nullptr;
  int64_t left = ranges_[current_].second - position_;
  size_t want = size < static_cast<uint64_t>(left) ? size : static_cast<size_t>(left);
  size_t got = fread(buffer, 1, want, feed_);
  // Reached when the file ends before the range does; the stream just stops, with *count still 0.
  if (got == 0) return nullptr;
  position_ += static_cast<int64_t>(got);
  *count = got;
  return buffer;
}

// The null BIO supplies no data of its own; readCallback replaces each read's result with bytes
// from the reader. The BIO borrows the reader, which must therefore outlive it, and the caller
// frees the BIO.
BIO* ipSigReaderBIO(BIORead* reader) {
  BIO* bio = BIO_new(BIO_s_null());
  if (!bio) return nullptr;
  BIO_set_callback_arg(bio, reinterpret_cast<char*>(reader));
  BIO_set_callback_ex(bio, readCallback);
  return bio;
}

// The reader is passed in by the caller so that it stays alive as long as the BIO, and so that its
// ranges can be handed to checkCoverage afterwards. Null means that init failed and recorded the
// error, or that no BIO could be made.
BIO* ipSigByteRangeBIO(IPDoc* doc, IPDict* sigDict, readPDFByteRange* reader) {
  IPObj* range = sigDict ? ipdm::probeQuiet(sigDict, "ByteRange") : nullptr;
  if (reader->init(doc, range) != 0) return nullptr;
  return ipSigReaderBIO(reader);
}

// ---------------------------------------------------------------- one signature

ipDocDigitalSig::ipDocDigitalSig(IPDoc* doc, int32_t index, IPDict* field, IPDict* value)
    : doc_(doc), index_(index), field_(field), value_(value) {}

ipDocDigitalSig::~ipDocDigitalSig() {
  // The context goes first because it was set up with pointers to certs_ and signer_, which are
  // released below. signer_ carries a reference of its own, so freeing it after certs_ does not
  // release it twice.
  X509_STORE_CTX_free(ctx_);
  free(signerName_);
  sk_X509_pop_free(certs_, X509_free);
  sk_X509_CRL_pop_free(crls_, X509_CRL_free);
  X509_free(signer_);
}

// Climbs from the field through Parent to the nearest dictionary with a T and returns that partial
// name, not the dotted full name. A field without T, such as a widget kid, thus takes its parent's
// name. The visited set and the depth bound end the climb when parents form a loop.
std::string ipDocDigitalSig::getFieldName() const {
  IPDict* d = field_;
  std::set<IPDict*> seen;
  for (int depth = 0; d && depth < kMaxDepth && seen.insert(d).second; depth++) {
    if (ipdm::probeRaw(d, "T")) return utf8Entry(d, "T");
    d = ipdm::probeQuietDict(d, "Parent");
  }
  return "";
}

std::string ipDocDigitalSig::getSubFilter() const {
  const char* s = value_ ? ipdm::probeName(value_, "SubFilter") : nullptr;
  kvoClearError();
  return s ? s : "";
}

// Decides whether the ranges leave out exactly the Contents string of this signature. A valid
// digest over badly chosen ranges proves nothing about the skipped bytes, so the verify methods
// require this as well as the cryptographic result. Ranges (0, 1000) and (3000, 3500) leave a gap
// of 2000, which must be "<", 1998 digits and ">", and Contents must then be 999 bytes long.
bool ipDocDigitalSig::checkCoverage(const readPDFByteRange& reader) {
  const auto& r = reader.ranges();
  int64_t size = reader.fileSize();
  // Exactly two ranges, the first from the start of the file, leave a single gap; with more ranges
  // other bytes could be skipped unnoticed.
  if (r.size() != 2 || r[0].first != 0) return false;
  if (r[0].second > r[1].first || r[1].second > size) return false;
  // The gap holds the Contents string and nothing else: "<" hexadecimal digits ">".
  int64_t gap = r[1].first - r[0].second;
  // Two bytes are the brackets of an empty string. The upper limit of 64 MiB bounds the buffer
  // allocated below, since the gap comes from numbers in the file.
  if (gap < 2 || gap > (64 << 20)) return false;
  IPObj* contents = ipdm::probeQuiet(value_, "Contents");
  if (!contents || contents->type != IP_STRING) return false;
  std::vector<char> bytes(static_cast<size_t>(gap));
  // Uses a handle of its own, so the reader's file position is left alone and the check can run
  // before the ranges have been streamed.
  FILE* f = fopen(doc_->path, "rb");
  if (!f) return false;
  bool ok = fseeko(f, r[0].second, SEEK_SET) == 0 && fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  fclose(f);
  if (!ok || bytes.front() != '<' || bytes.back() != '>') return false;
  for (size_t i = 1; i + 1 < bytes.size(); i++)
    if (!isxdigit(static_cast<unsigned char>(bytes[i]))) return false;
  // Ties the gap to the Contents that was parsed. An odd number of digits rounds up, because PDF
  // treats a missing last digit as 0: five digits give (5 + 1) / 2 = 3 bytes.
  if (static_cast<uint32_t>((gap - 2 + 1) / 2) != contents->u.string->length) return false;
  // Records whether the second range runs to the end of the file. checkContents needs it, so this
  // is set only once the other conditions have passed.
  whole_ = r[1].second == size;
  return true;
}

// Hashes the byte ranges in blocks of 4096 and reports through covered whether they were
// acceptable. A failed coverage check is not an error code here: the digest is still computed, and
// the caller has to look at both.
int ipDocDigitalSig::digestRanges(const EVP_MD* md, std::vector<uint8_t>* out, bool* covered) {
  readPDFByteRange reader;
  if (int rc = reader.init(doc_, ipdm::probeQuiet(value_, "ByteRange"))) return rc;
  *covered = checkCoverage(reader);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx || EVP_DigestInit_ex(ctx, md, nullptr) != 1) {
    EVP_MD_CTX_free(ctx);
    return SIG_FAIL(KVO_ERR_MEMORY, "EVP_MD_CTX_new failed");
  }
  std::vector<uint8_t> block(4096);
  size_t n = 0;
  while (reader.read(block.data(), block.size(), &n)) EVP_DigestUpdate(ctx, block.data(), n);
  unsigned int length = 0;
  // Sized for the longest digest OpenSSL knows, then cut to the real length, for example 20 bytes
  // with SHA-1, because callers compare whole vectors and spare bytes would make them unequal.
  out->assign(EVP_MAX_MD_SIZE, 0);
  EVP_DigestFinal_ex(ctx, out->data(), &length);
  out->resize(length);
  EVP_MD_CTX_free(ctx);
  return 0;
}

// Runs the verify of the derived class and adds the rules common to the kinds. The code tells
// whether the signature could be examined; a wrong signature gives 0 with contentsOk_ false. allOk
// is only ever lowered, so one bad signature spoils the joint result.
int ipDocDigitalSig::checkContents(bool* allOk) {
  // The M entry is only the starting value for the signing time; readSignerInfo replaces it when
  // the CMS structure carries a signed one.
  IPObj* m = ipdm::probeQuiet(value_, "M");
  if (m && m->type == IP_STRING) {
    char* text = ipString2char(m->u.string);
    time_t t = text ? kvoPDFDateToTime(text) : 0;
    free(text);
    if (t > 0) signingTime_ = static_cast<int64_t>(t);
  }
  kvoClearError();
  contentsOk_ = true;
  whole_ = false;
  int rc = verify(&contentsOk_);
  // A signature that leaves later changes uncovered does not vouch for the document.
  if (!whole_) contentsOk_ = false;
  if (!contentsOk_) *allOk = false;
  return rc;
}

// Checks the signer against one store and returns X509_verify_cert's result, of which 1 alone
// means success. *out receives the context even when the check fails, because checkChain reads its
// error and chain; the caller owns it.
int ipDocDigitalSig::verifyChain(X509_STORE_CTX** out, X509_STORE* store, X509_CRL* crl) {
  *out = nullptr;
  // An empty store anchors nothing: no context, so the error shown stays the other store's.
  if (!signer_ || !store || sk_X509_OBJECT_num(X509_STORE_get0_objects(store)) == 0) return 0;
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  if (!ctx) return 0;
  *out = ctx;
  // A temporary list holds the lists carried in the signature plus the caller's one. The CRLs
  // themselves are borrowed without a new reference, so below the stack alone is freed and not its
  // elements.
  STACK_OF(X509_CRL)* crls = sk_X509_CRL_new_null();
  for (int i = 0; crls && i < sk_X509_CRL_num(crls_); i++) sk_X509_CRL_push(crls, sk_X509_CRL_value(crls_, i));
  if (crls && crl) sk_X509_CRL_push(crls, crl);
  if (X509_STORE_CTX_init(ctx, store, signer_, certs_) != 1) {
    sk_X509_CRL_free(crls);
    return 0;
  }
  X509_STORE_CTX_set_default(ctx, "smime_sign");
  X509_STORE_CTX_set0_crls(ctx, crls);
  X509_VERIFY_PARAM* param = X509_VERIFY_PARAM_new();
  // PARTIAL_CHAIN lets a certificate in the store end the chain even when it is not self-signed,
  // so a trusted intermediate or signer certificate suffices. CHECK_SS_SIGNATURE also verifies the
  // signature of a self-signed certificate at the end of the chain.
  unsigned long flags = X509_V_FLAG_CHECK_SS_SIGNATURE | X509_V_FLAG_PARTIAL_CHAIN;
  // Revocation: checked whenever a list of the signer's issuer is at hand.
  bool haveList = false;
  for (int i = 0; crls && i < sk_X509_CRL_num(crls); i++)
    haveList = haveList || X509_NAME_cmp(X509_CRL_get_issuer(sk_X509_CRL_value(crls, i)), X509_get_issuer_name(signer_)) == 0;
  // CRL_CHECK makes a missing list an error, so turning it on with no list from the signer's
  // issuer would fail signers for that reason alone. It covers the signer's certificate and not
  // its issuers.
  if (haveList) flags |= X509_V_FLAG_CRL_CHECK;
  if (param) {
    X509_VERIFY_PARAM_set_flags(param, flags);
    X509_VERIFY_PARAM_set_depth(param, 4);
    // The context takes ownership of param, so it is not freed here.
    X509_STORE_CTX_set0_param(ctx, param);
  }
  int result = X509_verify_cert(ctx);
  // The context outlives this method and does not own the list, so its pointer is removed before
  // the stack is freed.
  X509_STORE_CTX_set0_crls(ctx, nullptr);
  sk_X509_CRL_free(crls);
  return result;
}

// Tries the trusted store first and the self-signed store second; success in either one is enough.
// ctx_ keeps the context that explains the outcome, since isTrusted, getChainCount and
// getChainCert all read from it. The result is always 0: a lack of trust is reported through
// allTrusted.
int ipDocDigitalSig::checkChain(bool* allTrusted, X509_STORE* trusted, X509_CRL* crl, X509_STORE* selfSign) {
  X509_STORE_CTX_free(ctx_);
  ctx_ = nullptr;
  X509_STORE_CTX* first = nullptr;
  if (verifyChain(&first, trusted, crl) == 1) {
    ctx_ = first;
    trusted_ = true;
  } else {
    X509_STORE_CTX* second = nullptr;
    if (verifyChain(&second, selfSign, crl) == 1) {
      X509_STORE_CTX_free(first);
      ctx_ = second;
      trusted_ = true;
    } else {
      trusted_ = false;
      *allTrusted = false;
      // When both checks fail, the second context is kept if its error says more than that the
      // issuer is not in that store, for instance an expired certificate. Otherwise the first
      // store's error is the one to show. second is null when the self-signed store is missing or
      // empty.
      if (second && X509_STORE_CTX_get_error(second) != X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY) {
        X509_STORE_CTX_free(first);
        ctx_ = second;
      } else {
        X509_STORE_CTX_free(second);
        ctx_ = first;
      }
    }
  }
  ERR_clear_error();
  // The cached name may have been taken from the signer before a chain existed; dropping it makes
  // getSignerName look again.
  free(signerName_);
  signerName_ = nullptr;
  return 0;
}

// Chooses the name from the first certificate of the chain, then from signer_, and last from the
// dictionary's Name entry, which is plain text and not backed by a certificate. The text is cached
// and owned by this object, so callers must not free it or keep it past the next checkChain.
const char* ipDocDigitalSig::getSignerName() {
  if (!signerName_) {
    X509* cert = getChainCount() > 0 ? getChainCert(0) : signer_;
    signerName_ = cert ? ipCertGetDisplayName(cert) : nullptr;
    if (!signerName_) {
      std::string name = utf8Entry(value_, "Name");
      signerName_ = kvoStrdup(name.c_str(), "getSignerName");
    }
  }
  return signerName_ ? signerName_ : "";
}

// The text given through error is a static string and null when the signature is trusted. A null
// ctx_ means that no check could be started, as with no signer or two empty stores.
bool ipDocDigitalSig::isTrusted(const char** error) const {
  if (error) {
    *error = nullptr;
    if (!trusted_)
      *error = ctx_ ? X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx_)) : "no certificate to check";
  }
  return trusted_;
}

int ipDocDigitalSig::getChainCount() const {
  STACK_OF(X509)* chain = ctx_ ? X509_STORE_CTX_get0_chain(ctx_) : nullptr;
  return chain ? sk_X509_num(chain) : 0;
}

X509* ipDocDigitalSig::getChainCert(int index) const {
  STACK_OF(X509)* chain = ctx_ ? X509_STORE_CTX_get0_chain(ctx_) : nullptr;
  return chain && index >= 0 && index < sk_X509_num(chain) ? sk_X509_value(chain, index) : nullptr;
}

// ---------------------------------------------------------------- CMS signatures

ipDocDigitalSigCMS::~ipDocDigitalSigCMS() { CMS_ContentInfo_free(cms_); }

// Decodes Contents on the first call and keeps the structure, so the pointer given out is borrowed
// and lives until the object is destroyed. Decoding stops at the end of the outer DER element, so
// zero bytes padding the placeholder after the signature do no harm.
int ipDocDigitalSigCMS::getCMS(CMS_ContentInfo** out) {
  *out = cms_;
  if (cms_) return 0;
  IPObj* contents = ipdm::probeQuiet(value_, "Contents");
  if (!contents || contents->type != IP_STRING || !contents->u.string)
    return SIG_FAIL(KVO_ERR_PARSE, "Contents missing from Signature Dictionary");
  // The memory BIO reads the string's bytes in place without copying them, and is needed just for
  // the decoding.
  BIO* mem = BIO_new_mem_buf(contents->u.string->bytes, static_cast<int>(contents->u.string->length));
  if (!mem) return SIG_FAIL(KVO_ERR_MEMORY, "Could not allocate memory from CMS");
  cms_ = d2i_CMS_bio(mem, nullptr);
  BIO_free(mem);
  ERR_clear_error();
  if (!cms_) return SIG_FAIL(KVO_ERR_PARSE, "Could not load CMS from Contents Signature Dictionary");
  *out = cms_;
  return 0;
}

// Takes the certificates, revocation lists, signer and signing time out of the CMS structure for
// checkChain and the display methods. It runs after CMS_verify, also when that failed, so a signer
// can be shown for a broken signature. Only the first SignerInfo is looked at.
void ipDocDigitalSigCMS::readSignerInfo() {
  sk_X509_pop_free(certs_, X509_free);
  sk_X509_CRL_pop_free(crls_, X509_CRL_free);
  X509_free(signer_);
  signer_ = nullptr;
  // The get1 calls return stacks owned by the caller, which is why the old ones are freed with
  // their elements above.
  certs_ = CMS_get1_certs(cms_);
  crls_ = CMS_get1_crls(cms_);
  STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms_);
  CMS_SignerInfo* si = infos && sk_CMS_SignerInfo_num(infos) > 0 ? sk_CMS_SignerInfo_value(infos, 0) : nullptr;
  if (si) {
    X509* cert = nullptr;
    // This certificate pointer is borrowed and is set when CMS_verify has already matched the
    // signer; otherwise the search below looks for it.
    CMS_SignerInfo_get0_algs(si, nullptr, &cert, nullptr, nullptr);
    if (!cert) {
      // The signer named by issuer and serial among the carried certificates.
      for (int i = 0; i < sk_X509_num(certs_) && !cert; i++)
        if (CMS_SignerInfo_cert_cmp(si, sk_X509_value(certs_, i)) == 0) cert = sk_X509_value(certs_, i);
    }
    // certs_ or the CMS structure holds the same certificate, so signer_ needs its own reference
    // before the destructor may free both.
    if (cert && X509_up_ref(cert) == 1) signer_ = cert;
    int at = CMS_signed_get_attr_by_NID(si, NID_pkcs9_signingTime, -1);
    X509_ATTRIBUTE* attr = at >= 0 ? CMS_signed_get_attr(si, at) : nullptr;
    ASN1_TYPE* value = attr ? X509_ATTRIBUTE_get0_type(attr, 0) : nullptr;
    if (value && (value->type == V_ASN1_UTCTIME || value->type == V_ASN1_GENERALIZEDTIME)) {
      // UTCTime and GeneralizedTime share one string representation in this union, so the utctime
      // member serves for both types.
      int64_t t = asn1Time(value->value.utctime);
      if (t) signingTime_ = t;
    }
  }
  ERR_clear_error();
}

// For signatures whose CMS content is itself a digest of the file. Two steps must both hold: the
// CMS signature over its embedded content, and that content equal to the SHA-1 digest of the byte
// ranges. The first alone would say nothing about the file.
int ipDocDigitalSigPkcs7Sha1::verify(bool* ok) {
  CMS_ContentInfo* cms = nullptr;
  if (int rc = getCMS(&cms)) return rc;
  // The signature, its signed attributes included, over the encapsulated content.
  BIO* content = BIO_new(BIO_s_mem());
  // The signer's certificate is deliberately not verified here; checkChain does that later against
  // the caller's stores. With BINARY the content comes out without line end conversion.
  int good = content ? CMS_verify(cms, nullptr, nullptr, nullptr, content, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY) : 0;
  ERR_clear_error();
  if (good != 1) {
    *ok = false;
    BIO_free(content);
    readSignerInfo();
    return 0;
  }
  char* data = nullptr;
  long length = BIO_get_mem_data(content, &data);
  std::vector<uint8_t> signedDigest(reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + (length > 0 ? length : 0));
  BIO_free(content);
  // The content is an OCTET STRING holding the SHA-1 digest of the byte ranges (or the digest
  // bytes themselves).
  if (signedDigest.size() > 20 && signedDigest[0] == 0x04) {
    const unsigned char* p = signedDigest.data();
    ASN1_OCTET_STRING* os = d2i_ASN1_OCTET_STRING(nullptr, &p, static_cast<long>(signedDigest.size()));
    if (os) {
      signedDigest.assign(ASN1_STRING_get0_data(os), ASN1_STRING_get0_data(os) + ASN1_STRING_length(os));
      ASN1_OCTET_STRING_free(os);
    }
    ERR_clear_error();
  }
  std::vector<uint8_t> digest;
  bool covered = false;
  if (int rc = digestRanges(EVP_sha1(), &digest, &covered)) {
    *ok = false;
    return rc;
  }
  if (!covered || digest != signedDigest) *ok = false;
  readSignerInfo();
  return 0;
}

// For signatures made directly over the byte ranges: CMS_verify hashes the file through the
// reader's BIO, so no digest is compared here. Coverage is a separate condition, because the
// cryptographic check accepts whatever ranges it is fed.
int ipDocDigitalSigDetached::verify(bool* ok) {
  CMS_ContentInfo* cms = nullptr;
  if (int rc = getCMS(&cms)) return rc;
  readPDFByteRange reader;
  // reader is declared before the BIO that borrows it and is still alive when the BIO is freed
  // below.
  BIO* source = ipSigByteRangeBIO(doc_, value_, &reader);
  if (!source) {
    *ok = false;
    return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_SYNTAX;
  }
  bool covered = checkCoverage(reader);
  int good = CMS_verify(cms, nullptr, nullptr, source, nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY);
  ERR_clear_error();
  BIO_free(source);
  if (good != 1 || !covered) *ok = false;
  readSignerInfo();
  return 0;
}

// For signatures without CMS: the certificates are in Cert and Contents is a bare RSA signature.
// The method recovers the signed DigestInfo with the public key, takes the hash algorithm from it,
// digests the byte ranges with that algorithm and compares the two digests.
int ipDocDigitalSigX509RsaSha1::verify(bool* ok) {
  const char* badCert = "Signature type adbe.x509.rsa_sha1 missing or badly formed Cert in Signature Dict!";
  IPObj* cert = ipdm::probeQuiet(value_, "Cert");
  // Cert is either one string or an array whose first element is the signer and whose others help
  // to build the chain. That is why a bad first element is an error while bad later ones are
  // skipped.
  std::vector<IPObj*> ders;
  if (cert && cert->type == IP_STRING) {
    ders.push_back(cert);
  } else if (cert && cert->type == IP_ARRAY) {
    for (int32_t i = 0; i < ipArrayGetCount(cert->u.array); i++) ders.push_back(ipArrayGet(cert->u.array, i));
  }
  kvoClearError();
  if (ders.empty() || !ders[0] || ders[0]->type != IP_STRING) {
    *ok = false;
    return SIG_FAIL(KVO_ERR_PARSE, "%s", badCert);
  }
  sk_X509_pop_free(certs_, X509_free);
  certs_ = sk_X509_new_null();
  for (size_t i = 0; certs_ && i < ders.size(); i++) {
    if (!ders[i] || ders[i]->type != IP_STRING) continue;
    const unsigned char* p = ders[i]->u.string->bytes;
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(ders[i]->u.string->length));
    if (!x) {
      if (i == 0) {
        *ok = false;
        ERR_clear_error();
        return SIG_FAIL(KVO_ERR_PARSE, "%s", badCert);
      }
      continue;
    }
    sk_X509_push(certs_, x);
  }
  ERR_clear_error();
  if (sk_X509_num(certs_) < 1) {
    *ok = false;
    return SIG_FAIL(KVO_ERR_PARSE, "%s", badCert);
  }
  X509_free(signer_);
  signer_ = sk_X509_value(certs_, 0);
  // The stack and signer_ are freed separately, so the shared certificate needs a second
  // reference.
  X509_up_ref(signer_);
  IPObj* contents = ipdm::probeQuiet(value_, "Contents");
  if (!contents || contents->type != IP_STRING) {
    *ok = false;
    return SIG_FAIL(KVO_ERR_PARSE, "Signature type adbe.x509.rsa_sha1 contents missing from the signature dictionary!");
  }
  // Contents: an OCTET STRING holding the PKCS#1 signature; recover the DigestInfo.
  const char* noDigest = "Signature type adbe.x509.rsa_sha1 could not digest Contents";
  const unsigned char* p = contents->u.string->bytes;
  ASN1_OCTET_STRING* os = d2i_ASN1_OCTET_STRING(nullptr, &p, static_cast<long>(contents->u.string->length));
  EVP_PKEY* key = X509_get0_pubkey(signer_);
  std::vector<uint8_t> info;
  if (os && key && EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA && EVP_PKEY_get_size(key) >= 12) {
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new(key, nullptr);
    size_t length = static_cast<size_t>(EVP_PKEY_get_size(key));
    info.assign(length, 0);
    // length goes in as the buffer size and comes out as the recovered length. An empty vector
    // afterwards stands for any failure on the way, so one test further down covers them all.
    if (!pctx || EVP_PKEY_verify_recover_init(pctx) != 1 ||
        EVP_PKEY_verify_recover(pctx, info.data(), &length, ASN1_STRING_get0_data(os),
                                static_cast<size_t>(ASN1_STRING_length(os))) != 1)
      info.clear();
    else
      info.resize(length);
    EVP_PKEY_CTX_free(pctx);
  }
  ASN1_OCTET_STRING_free(os);
  const unsigned char* q = info.data();
  // X509_SIG has the DigestInfo layout: an algorithm identifier followed by the digest as an OCTET
  // STRING.
  X509_SIG* sig = info.empty() ? nullptr : d2i_X509_SIG(nullptr, &q, static_cast<long>(info.size()));
  ERR_clear_error();
  if (!sig) {
    *ok = false;
    return SIG_FAIL(KVO_ERR_PARSE, "%s", noDigest);
  }
  const X509_ALGOR* alg = nullptr;
  const ASN1_OCTET_STRING* value = nullptr;
  X509_SIG_get0(sig, &alg, &value);
  const ASN1_OBJECT* oid = nullptr;
  X509_ALGOR_get0(&oid, nullptr, nullptr, alg);
  // An algorithm OpenSSL does not know gives null here, and the null test below turns that into an
  // error before digestRanges is called.
  const EVP_MD* md = oid ? EVP_get_digestbyname(OBJ_nid2sn(OBJ_obj2nid(oid))) : nullptr;
  std::vector<uint8_t> signedDigest(ASN1_STRING_get0_data(value), ASN1_STRING_get0_data(value) + ASN1_STRING_length(value));
  X509_SIG_free(sig);
  std::vector<uint8_t> digest;
  bool covered = false;
  if (!md || digestRanges(md, &digest, &covered) != 0 || digest.empty()) {
    *ok = false;
    return SIG_FAIL(KVO_ERR_PARSE, "Signature type adbe.x509.rsa_sha1 could not digest PDF");
  }
  if (!covered || digest != signedDigest) *ok = false;
  return 0;
}

// ---------------------------------------------------------------- the document's signatures

ipDocDigitalSigs::ipDocDigitalSigs(IPDoc* doc) : doc_(doc) {}

ipDocDigitalSigs::~ipDocDigitalSigs() { freeEntries(); }

void ipDocDigitalSigs::freeEntries() {
  while (head_) {
    ipDocDigitalSig* next = head_->next;
    delete head_;
    head_ = next;
  }
}

// Rebuilds the list from the form's field tree. Entries are appended through tail, so they keep
// the order of the walk. An unusable signature dictionary ends the walk with an error, and so does
// finding no entry at all; entries linked before an error stay until the next load or the
// destructor.
int ipDocDigitalSigs::load() {
  freeEntries();
  IPArray* fields = ipDocGetAcroFormFields(doc_);
  ipDocDigitalSig** tail = &head_;
  std::set<IPDict*> seen;
  int32_t index = 0;
  int rc = 0;
  std::function<void(IPArray*, int)> walk = [&](IPArray* list, int depth) {
    for (int32_t i = 0; list && rc == 0 && depth <= kMaxDepth && i < ipArrayGetCount(list); i++) {
      IPObj* item = ipArrayGet(list, i);
      kvoClearError();
      // A dictionary already met is skipped, which ends loops in Kids and prevents a second entry
      // for the same field.
      if (!item || item->type != IP_DICT || !seen.insert(item->u.dict).second) continue;
      IPDict* field = item->u.dict;
      IPDict* value = ipdm::probeQuietDict(field, "V");
      int32_t at = depth == 0 ? i : index;
      // A signature field without a value dictionary is unsigned and gets no entry, but its Kids
      // are still visited below.
      if (value && ipFieldGetKind(field) == IP_FIELD_SIGNATURE) {
        if (!ipdm::probeRaw(value, "Filter")) {
          rc = SIG_FAIL(KVO_ERR_PARSE, "Filter missing from Signature Dict!\n");
          return;
        }
        const char* type = ipdm::probeName(value, "Type");
        const char* sub = ipdm::probeName(value, "SubFilter");
        kvoClearError();
        ipDocDigitalSig* entry = nullptr;
        // Type is optional in a signature dictionary; when it is missing the value is handled as
        // "Sig".
        if (!type || !strcmp(type, "Sig")) {
          if (sub && !strcmp(sub, "adbe.x509.rsa_sha1")) entry = new ipDocDigitalSigX509RsaSha1(doc_, at, field, value);
          else if (sub && !strcmp(sub, "adbe.pkcs7.sha1")) entry = new ipDocDigitalSigPkcs7Sha1(doc_, at, field, value);
          else if (sub && (!strcmp(sub, "adbe.pkcs7.detached") || !strcmp(sub, "ETSI.CAdES.detached")))
            entry = new ipDocDigitalSigDetached(doc_, at, field, value);
          else {
            rc = SIG_FAIL(KVO_ERR_PARSE, "Signature SubFilter %s is not valid for type 'Sig'", sub ? sub : "(none)");
            return;
          }
        } else if (!strcmp(type, "DocTimeStamp")) {
          if (!sub || strcmp(sub, "ETSI.RFC3161") != 0) {
            rc = SIG_FAIL(KVO_ERR_PARSE, "Signature SubFilter %s is not valid for type 'DocTimeStamp'", sub ? sub : "(none)");
            return;
          }
        } else {
          rc = SIG_FAIL(KVO_ERR_PARSE, "Signature Dict Type is %s which is unrecognised!", type);
          return;
        }
        // entry is still null for a DocTimeStamp that passed its SubFilter test, so such a value
        // adds nothing to the list.
        if (entry) {
          *tail = entry;
          tail = &entry->next;
        }
      }
      index++;
      if (IPArray* kids = ipdm::probeQuietArray(field, "Kids")) walk(kids, depth + 1);
    }
  };
  walk(fields, 0);
  if (rc) return rc;
  if (!head_) return SIG_FAIL(KVO_ERR_PARSE, "No signature fields in the PDF!\n");
  return 0;
}

// Gives 0 when the contents are right and trusted, 1 when they are right but some signer is not
// trusted, and 2 otherwise. Status 2 is set before anything else, so it also stands when an error
// ends the work early. Contents go before chains because readSignerInfo fills in the signer and
// certificates that checkChain uses.
int ipDocDigitalSigs::verify(int* status, X509_STORE* trusted, X509_CRL* crl, X509_STORE* selfSign) {
  *status = status_ = 2;
  if (int rc = load()) return rc;
  bool allOk = true, allTrusted = true;
  for (ipDocDigitalSig* s = head_; s; s = s->next)
    if (int rc = s->checkContents(&allOk)) return rc;
  for (ipDocDigitalSig* s = head_; s; s = s->next)
    if (int rc = s->checkChain(&allTrusted, trusted, crl, selfSign)) return rc;
  *status = status_ = allOk ? (allTrusted ? 0 : 1) : 2;
  return 0;
}

// Verifies once and then answers from status_. A verdict reached without an error is kept, so
// trust is not consulted again on later calls; after an error the next call tries again.
int ipDocDigitalSigs::getStatus(int* status, SignatureTrust* trust) {
  if (verified_) {
    *status = status_;
    return 0;
  }
  X509_STORE* selfSign = trust ? trust->getSelfSignStore() : nullptr;
  X509_CRL* crl = trust ? trust->getCRL() : nullptr;
  X509_STORE* trusted = trust ? trust->getTrustedStore() : nullptr;
  kvoClearError();
  int rc = verify(status, trusted, crl, selfSign);
  if (rc == 0) verified_ = 1;
  return rc;
}

int ipDocDigitalSigs::getCount() const {
  int n = 0;
  for (ipDocDigitalSig* s = head_; s; s = s->next) n++;
  return n;
}

ipDocDigitalSig* ipDocDigitalSigs::getNth(int index) const {
  ipDocDigitalSig* s = head_;
  for (int i = 0; s && i < index; i++) s = s->next;
  // A negative index skips the loop and would otherwise yield the first entry. An index past the
  // end has already become null.
  return index >= 0 ? s : nullptr;
}

// ---------------------------------------------------------------- certificate texts

char* ipCertGetNameEntry(X509* cert, const char* oid) {
  if (!cert || !oid) return nullptr;
  ASN1_OBJECT* obj = OBJ_txt2obj(oid, 1);
  X509_NAME* name = X509_get_subject_name(cert);
  int at = obj && name ? X509_NAME_get_index_by_OBJ(name, obj, -1) : -1;
  ASN1_OBJECT_free(obj);
  X509_NAME_ENTRY* entry = at >= 0 ? X509_NAME_get_entry(name, at) : nullptr;
  ASN1_STRING* data = entry ? X509_NAME_ENTRY_get_data(entry) : nullptr;
  char* out = nullptr;
  if (data) {
    BIO* mem = BIO_new(BIO_s_mem());
    // RFC 2253 printing converts the value to UTF-8, whatever string type the certificate uses.
    // Taking ESC_MSB out keeps letters beyond ASCII as UTF-8 bytes instead of backslash escapes.
    if (mem && ASN1_STRING_print_ex(mem, data, ASN1_STRFLGS_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) >= 0) {
      char* text = nullptr;
      long n = BIO_get_mem_data(mem, &text);
      // The data of a memory BIO has no terminating zero and disappears with the BIO, hence the
      // copy with one byte more.
      out = static_cast<char*>(kvoMalloc(static_cast<size_t>(n > 0 ? n : 0) + 1, "ipCertGetNameEntry"));
      if (out) {
        if (n > 0) memcpy(out, text, static_cast<size_t>(n));
        out[n > 0 ? n : 0] = 0;
      }
    }
    BIO_free(mem);
  }
  ERR_clear_error();
  return out;
}

char* ipCertGetDisplayName(X509* cert) {
  if (!cert) return nullptr;
  char* cn = ipCertGetNameEntry(cert, "2.5.4.3");
  STACK_OF(OPENSSL_STRING)* emails = X509_get1_email(cert);
  const char* email = emails && sk_OPENSSL_STRING_num(emails) > 0 ? sk_OPENSSL_STRING_value(emails, 0) : nullptr;
  char* out = nullptr;
  if (cn && email) out = dupText(std::string(cn) + " <" + email + ">");
  else if (cn) out = dupText(cn);
  else if (email) out = dupText(email);
  free(cn);
  X509_email_free(emails);
  return out;
}

char* ipCertGetCommonName(X509* cert) {
  char* cn = ipCertGetNameEntry(cert, "2.5.4.3");
  return cn ? cn : ipCertGetDisplayName(cert);
}

// Falls back to an empty heap string rather than null, so a certificate without an organisation
// still gives a text that the caller can show and must free.
char* ipCertGetOrganisation(X509* cert) {
  char* o = ipCertGetNameEntry(cert, "2.5.4.10");
  return o ? o : dupText("");
}

char* ipCertGetIssuerText(X509* cert) {
  char* i = ipCertGetNameEntry(cert, "2.5.29.29");
  return i ? i : ipCertGetDisplayName(cert);
}

int64_t ipCertGetNotBefore(X509* cert) { return cert ? asn1Time(X509_get0_notBefore(cert)) : 0; }
int64_t ipCertGetNotAfter(X509* cert) { return cert ? asn1Time(X509_get0_notAfter(cert)) : 0; }
int ipCertGetTrustSource(X509* cert) { return cert ? ipTrustGetSource(cert) : 0; }

// Takes over the argument: utf8 is freed here even when the new block cannot be allocated. It can
// therefore wrap a call such as ipCertGetCommonName directly, and a null from that call passes
// through.
char16_t* ipCertNameToIstr(char* utf8) {
  if (!utf8) return nullptr;
  size_t n = utf8istrlen(utf8);
  auto* out = static_cast<char16_t*>(kvoMalloc((n + 1) * sizeof(char16_t), "ipCertNameToIstr"));
  if (out) utf8toistr(out, utf8);
  free(utf8);
  return out;
}

// ---------------------------------------------------------------- fields as read

bool ipDocHasSignatures(IPDoc* doc, int* appendOnly) {
  if (appendOnly) *appendOnly = 0;
  IPDict* form = acroForm(doc);
  if (!form) return false;
  float flags = 0;
  bool hasFlags = ipdm::number(ipdm::probeQuiet(form, "SigFlags"), &flags);
  IPArray* fields = ipdm::probeQuietArray(form, "Fields");
  kvoClearError();
  int bits = hasFlags ? static_cast<int>(flags) : 0;
  if (appendOnly) *appendOnly = (bits & 2) ? 1 : 0;
  return (bits & 1) && fields && ipArrayGetCount(fields) > 0;
}

std::string ipDocSignatureField::getSignerName() const { return utf8Entry(value, "Name"); }
std::string ipDocSignatureField::getReason() const { return utf8Entry(value, "Reason"); }
std::string ipDocSignatureField::getLocation() const { return utf8Entry(value, "Location"); }
std::string ipDocSignatureField::getFieldName() const { return utf8Entry(field, "T"); }

std::string ipDocSignatureField::getSigningTime() const {
  // D:YYYYMMDDHHmmSS with any tail (offset) left out; the parts present are kept.
  std::string m = utf8Entry(value, "M");
  if (m.compare(0, 2, "D:") == 0) m.erase(0, 2);
  size_t digits = 0;
  while (digits < m.size() && digits < 14 && m[digits] >= '0' && m[digits] <= '9') digits++;
  // Without a full four-digit year there is nothing to show.
  if (digits < 4) return "";
  std::string out = m.substr(0, 4);
  const char seps[] = {'-', '-', ' ', ':', ':'};
  // Takes the digits in pairs after the year and stops before an incomplete pair: "D:20240315093"
  // has 11 digits and gives "2024-03-15 09".
  for (size_t i = 4, part = 0; i + 2 <= digits; i += 2, part++) out += seps[part] + m.substr(i, 2);
  return out;
}

// Lists signature fields whether signed or not; for an unsigned one value is null. The
// dictionaries are borrowed from the document. Nothing is listed when ipDocHasSignatures says no,
// which also guarantees that the form looked up next exists.
ipDocSignatureFields::ipDocSignatureFields(IPDoc* doc) {
  if (!ipDocHasSignatures(doc, nullptr)) return;
  IPArray* fields = ipdm::probeQuietArray(acroForm(doc), "Fields");
  std::set<const IPDict*> seen;
  // Depth first; FT is inherited from the parents.
  std::function<void(IPArray*, const std::string&, int)> walk = [&](IPArray* list, const std::string& ft, int depth) {
    if (!list || depth > kMaxDepth) return;
    for (int32_t i = 0; i < ipArrayGetCount(list); i++) {
      IPObj* item = ipArrayGet(list, i);
      kvoClearError();
      if (!item || item->type != IP_DICT || !seen.insert(item->u.dict).second) continue;
      IPDict* node = item->u.dict;
      const char* own = ipdm::probeName(node, "FT");
      // A kid without its own FT takes the type found further up; it is passed down as an argument
      // so that siblings do not affect one another.
      std::string type = own ? own : ft;
      IPArray* kids = ipdm::probeQuietArray(node, "Kids");
      kvoClearError();
      // A field whose kids are widgets (no T of their own) is one field with those widgets.
      IPDict* firstWidget = nullptr;
      bool kidFields = false;
      for (int32_t k = 0; kids && k < ipArrayGetCount(kids); k++) {
        IPObj* kid = ipArrayGet(kids, k);
        if (!kid || kid->type != IP_DICT) continue;
        if (ipdm::probeQuiet(kid->u.dict, "T")) kidFields = true;
        else if (!firstWidget && isWidget(kid->u.dict)) firstWidget = kid->u.dict;
      }
      kvoClearError();
      // One kid with a T is enough to treat the node as a mere group: it is not listed itself and
      // its kids are walked with the inherited type.
      if (kidFields) {
        walk(kids, type, depth + 1);
        continue;
      }
      if (type != "Sig") continue;
      ipDocSignatureField sig{};
      sig.field = node;
      // A field may be merged with its widget in one dictionary; otherwise its first widget kid
      // stands for it. With no widget the page is -1.
      sig.widget = isWidget(node) ? node : firstWidget;
      sig.page = sig.widget ? ipDocFindAnnotPage(doc, sig.widget) : -1;
      sig.value = ipdm::probeQuietDict(node, "V");
      kvoClearError();
      sigs_.push_back(sig);
    }
  };
  walk(fields, "", 0);
  kvoClearError();
}

const ipDocSignatureField* ipDocSignatureFields::getNth(int32_t n) const {
  return n >= 0 && n < getCount() ? &sigs_[static_cast<size_t>(n)] : nullptr;
}

// ---------------------------------------------------------------- signing

namespace {

// Characters of the byte-range text that opens the placeholder: "[0 a b c]", spaces, a line
// feed and "/Contents ".
constexpr int kByteRangeText = 74;
// Bytes reserved beyond the trial signature's length: an ECDSA signature is a pair of
// integers whose DER length varies from one signature to the next.
constexpr int kSignatureSlack = 64;

const char kHex[] = "0123456789abcdef";

// "[0 %zu %zu %zu]" with the three numbers, spaces up to 74 characters with the line feed and
// "/Contents ". Empty when the numbers do not fit.
std::string byteRangeText(int64_t position, int32_t size, int64_t fileSize) {
  // Offsets are counted from the start of the file. With position 10000, size 5000 and file size
  // 20000 the text is "[0 10074 15000 5000]": the first range ends where the "<" will stand, the
  // second starts right behind the ">". Those 20 characters, 43 spaces and the 11 of the tail make
  // 74.
  char head[96];
  int n = snprintf(head, sizeof head, "[0 %lld %lld %lld]", static_cast<long long>(position + kByteRangeText),
                   static_cast<long long>(position + size), static_cast<long long>(fileSize - (position + size)));
  const char tail[] = "\n/Contents ";
  int spaces = kByteRangeText - n - static_cast<int>(sizeof tail - 1);
  // Three numbers of 19 digits take 63 characters with brackets and blanks, which together with
  // the tail just fills the 74.
  if (n <= 0 || spaces < 0) return std::string();
  return std::string(head, static_cast<size_t>(n)) + std::string(static_cast<size_t>(spaces), ' ') + tail;
}

// The CMS structure's DER bytes, or empty.
std::vector<uint8_t> encodeCMS(CMS_ContentInfo* cms) {
  std::vector<uint8_t> out;
  BIO* mem = cms ? BIO_new(BIO_s_mem()) : nullptr;
  // A null structure or a failed encoding leaves the result empty, so callers test for an empty
  // vector instead of passing error codes along.
  if (mem && i2d_CMS_bio(mem, cms) == 1) {
    char* data = nullptr;
    long n = BIO_get_mem_data(mem, &data);
    if (n > 0 && data) out.assign(reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + n);
  }
  BIO_free(mem);
  return out;
}

// Gives text such as "D:20240315093000Z", where Z marks UTC. The length is the same for four-digit
// years, so renewing the time before a save does not change the size of the entry. A time that
// cannot be converted gives an empty text.
std::string signingTimeText(int64_t t) {
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  time_t tt = static_cast<time_t>(t);
  char text[128] = "";
  if (OPENSSL_gmtime(&tt, &tm)) strftime(text, sizeof text, "D:%Y%m%d%H%M%SZ", &tm);
  return text;
}

// The string object is created in the document's object arena, so it need not be freed here.
int putString(IPDoc* doc, IPDict* dict, const char* key, const std::string& text) {
  IPSTRING* s = ipStringCreate(ipDocGetObjArena(doc), text.data(), static_cast<uint32_t>(text.size()));
  if (!s) return ipdm::errOr(KVO_ERR_MEMORY);
  IPObj v;
  return ipdm::put(dict, key, ipObjSetString(s, &v));
}

}  // namespace

ipDigitalSig::ipDigitalSig() : signingTime(static_cast<int64_t>(time(nullptr))) {}

ipDigitalSig::~ipDigitalSig() {
  // Owns the key, the certificate and the chain; ipSigMakeCMS merely borrows them.
  sk_X509_pop_free(chain, X509_free);
  X509_free(cert);
  EVP_PKEY_free(key);
}

ipDigitalSigPfx::ipDigitalSigPfx(const char* path, const char* password) {
  status = 3;
  FILE* f = path ? fopen(path, "rb") : nullptr;
  if (!f) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "Could not open %s", path ? path : "");
    status = KVO_ERR_OPEN;
    return;
  }
  PKCS12* p12 = d2i_PKCS12_fp(f, nullptr);
  fclose(f);
  if (!p12) {
    ERR_clear_error();
    KVO_SET_ERROR(KVO_ERR_SYNTAX, "Could not decode %s", path);
    status = KVO_ERR_SYNTAX;
    return;
  }
  // Clears old entries from OpenSSL's queue, because ERR_get_error below returns the oldest one
  // and has to see the failure of PKCS12_parse.
  ERR_clear_error();
  if (PKCS12_parse(p12, password ? password : "", &key, &cert, &chain) == 1) {
    status = 0;
  } else {
    unsigned long e = ERR_get_error();
    // The file's integrity code is keyed by the password, so a mismatch is reported as a wrong
    // password with its own code, 61, and the caller can tell it from a damaged file.
    if (ERR_GET_REASON(e) == PKCS12_R_MAC_VERIFY_FAILURE) {
      KVO_SET_ERROR(61, "Could not open %s. Invalid Password", path);
      status = 61;
    } else {
      KVO_SET_ERROR(KVO_ERR_SYNTAX, "Could not parse %s", path);
      status = KVO_ERR_SYNTAX;
    }
  }
  ERR_clear_error();
  PKCS12_free(p12);
}

// The document takes ownership of sig and deletes the one it held. Without a document sig is
// deleted at once, so the caller must not use it after such a call. Setting the same object again
// is harmless, as the pointers are compared first.
void ipDocSetDigitalSig(IPDoc* doc, ipDigitalSig* sig) {
  if (!doc) {
    delete sig;
    return;
  }
  if (doc->signature != sig) delete static_cast<ipDigitalSig*>(doc->signature);
  doc->signature = sig;
}

ipDigitalSig* ipDocGetDigitalSig(IPDoc* doc) { return doc ? static_cast<ipDigitalSig*>(doc->signature) : nullptr; }

void ipDocFreeDigitalSig(IPDoc* doc) {
  if (!doc) return;
  delete static_cast<ipDigitalSig*>(doc->signature);
  // Cleared so that a second call, or ipDocGetDigitalSig, does not meet the deleted object.
  doc->signature = nullptr;
}

// Builds a detached signature over source, or over no content when source is null, which serves to
// measure the size. The caller frees the result and keeps ownership of source. Null for a missing
// key or certificate and for any OpenSSL failure.
CMS_ContentInfo* ipSigMakeCMS(ipDigitalSig* sig, BIO* source) {
  if (!sig || !sig->key || !sig->cert) return nullptr;
  // PARTIAL postpones the signing to CMS_final. The signing time is a signed attribute, so it has
  // to be added before the signature is computed.
  CMS_ContentInfo* cms = CMS_sign(sig->cert, sig->key, sig->chain, nullptr, CMS_PARTIAL | CMS_BINARY | CMS_DETACHED);
  if (!cms) return nullptr;
  bool ok = false;
  STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms);
  CMS_SignerInfo* si = infos && sk_CMS_SignerInfo_num(infos) > 0 ? sk_CMS_SignerInfo_value(infos, 0) : nullptr;
  ASN1_TIME* t = si ? ASN1_TIME_set(nullptr, static_cast<time_t>(sig->signingTime)) : nullptr;
  if (t && ASN1_TIME_normalize(t) == 1 &&
      CMS_signed_add1_attr_by_NID(si, NID_pkcs9_signingTime, t->type, t, -1) == 1) {
    BIO* empty = source ? nullptr : BIO_new_mem_buf("", 0);
    ok = CMS_final(cms, source ? source : empty, nullptr, CMS_BINARY | CMS_DETACHED) == 1;
    BIO_free(empty);
  }
  ASN1_TIME_free(t);
  if (!ok) {
    CMS_ContentInfo_free(cms);
    cms = nullptr;
  }
  ERR_clear_error();
  return cms;
}

// Makes a trial signature to learn how much room Contents needs, since the placeholder must be
// written before the file can be hashed. A DER length of 1500 gives 2 * (1500 + 64) + 2 = 3130
// characters: two hexadecimal digits per byte and the brackets.
int ipSigGetContentsSize(int32_t* size, ipDigitalSig* sig) {
  if (size) *size = 0;
  CMS_ContentInfo* cms = ipSigMakeCMS(sig, nullptr);
  std::vector<uint8_t> der = encodeCMS(cms);
  CMS_ContentInfo_free(cms);
  if (der.empty() || !size) return SIG_FAIL(KVO_ERR_CREATE, "Could dummy sign the pdf");
  *size = static_cast<int32_t>(2 * (der.size() + kSignatureSlack) + 2);
  return 0;
}

// Fills the dictionary for saving. A signer must already be attached to the document, because its
// certificates and key determine the size of the placeholder.
int ipSigFillDictionary(IPDoc* doc, IPDict* sigDict) {
  ipDigitalSig* sig = ipDocGetDigitalSig(doc);
  if (!sig || !sigDict) return SIG_FAIL(KVO_ERR_MISSING_ARGS, "Digital signature not in ipdoc");
  int32_t contents = 0;
  if (int rc = ipSigGetContentsSize(&contents, sig)) return rc;
  int rc = ipdm::putName(sigDict, "Filter", "Adobe.PPKLite");
  if (rc == 0) rc = ipdm::putName(sigDict, "SubFilter", "adbe.pkcs7.detached");
  if (rc == 0 && !ipDocIsSignedSave(doc)) rc = ipdm::putName(sigDict, "TransformMethod", "DocMDP");
  if (rc == 0) rc = putString(doc, sigDict, "M", signingTimeText(sig->signingTime));
  if (rc == 0) {
    IPObj v;
    memset(&v, 0, sizeof v);
    // Stands for the ByteRange array, the "/Contents " key and the hexadecimal string together,
    // which is why no Contents entry is put. With 3130 characters of contents the placeholder is
    // 74 + 3130 = 3204 bytes long.
    v.type = IP_SIGPOS;
    v.u.pos = kByteRangeText + contents;
    rc = ipdm::put(sigDict, "ByteRange", &v);
  }
  // Remembered only after all entries are in place. ipSigStampTime and ipDocSaveAppendSignature
  // find the dictionary through this pointer.
  if (rc == 0) sig->value = sigDict;
  return rc;
}

// Renews the signing time and M together, so the time in the dictionary agrees with the one
// ipSigMakeCMS signs. It has to run before the dictionary is written. Failing to store M is not
// fatal and its error is dropped.
void ipSigStampTime(IPDoc* doc) {
  ipDigitalSig* sig = ipDocGetDigitalSig(doc);
  if (!sig || !sig->value) return;
  sig->signingTime = static_cast<int64_t>(time(nullptr));
  if (putString(doc, sig->value, "M", signingTimeText(sig->signingTime))) kvoClearError();
}

namespace {

// Page 0 of the appearance file as a list in the widget's appearance space: scaled to fit the
// rectangle, its crop box's corner at the origin. Null without a page or a list.
IPVis* sigAppearanceFromPDF(IPDoc* doc, IPPage* page, const char* path, const KVORect* rect) {
  if (!path || !path[0]) return nullptr;
  IPPage* src = ipDocOpenSourceDoc(doc, path, 0, 0);
  if (!src) return nullptr;
  // The list is allocated in an arena belonging to the target page, so it lives on after this
  // function; the arena is made on first use.
  if (!page->stampArena) page->stampArena = kvoChainCreate(16 * 1024);
  if (!page->stampArena) return nullptr;
  IPVis* list = ipPageContentToVisList(src, page->stampArena, nullptr);
  if (!list) return nullptr;
  ipVisListComputeTransparency(list);
  KVORect crop;
  ipPageGetCropBox(src, &crop);
  // Box corners may come in any order, so the edges are sorted before the width and height are
  // taken.
  float cl = std::min(crop.left, crop.right), cr = std::max(crop.left, crop.right);
  float cb = std::min(crop.bottom, crop.top), ct = std::max(crop.bottom, crop.top);
  float w = std::fabs(rect->right - rect->left), h = std::fabs(rect->top - rect->bottom);
  if (cr - cl <= 0 || ct - cb <= 0) return nullptr;
  // One factor for both directions keeps the proportions. A 400 by 200 crop box in a 200 by 50
  // rectangle gives min(0.5, 0.25) = 0.25; with its corner at (10, 20) the shift is (-2.5, -5),
  // which brings that corner to the origin.
  float s = std::min(w / (cr - cl), h / (ct - cb));
  IPMatrix m{s, 0, 0, s, -cl * s, -cb * s};
  ipVisListTransform(src, list, nullptr, 1.0f, &m);
  kvoClearError();
  // Images multiply with what lies under them (a scanned signature on white paper leaves the
  // field's background showing): each gets a graphics state with blend mode Multiply at
  // opacity 1 on top of its own.
  uint8_t multiply = ipBlendModeFromName("Multiply");
  IPDict* gs = nullptr;
  for (IPVis* v = list; v; v = ipVisNextInOrder(v)) {
    if (v->type != IP_VIS_IMAGE && v->type != IP_VIS_INLINE_IMAGE) continue;
    // One graphics state is made at the first image and shared by the following ones. If it cannot
    // be made the loop ends and the list is still used, with the remaining images drawn as they
    // were.
    if (!gs && !(gs = ipDocNewTransparencyExtGState(page, multiply, 1.0f))) break;
    int16_t top = v->extGStates ? v->extGTop : -1;
    // extGTop is the index of the last entry, so the new stack needs top + 2 places: one for the
    // old count and one for the addition. An image without states has top -1 and gets a single
    // place.
    auto** stack = static_cast<IPDict**>(kvoChainAlloc(page->stampArena, sizeof(IPDict*) * static_cast<size_t>(top + 2)));
    if (!stack) break;
    for (int16_t i = 0; i <= top; i++) stack[i] = v->extGStates[i];
    stack[top + 1] = gs;
    v->extGStates = stack;
    v->extGTop = static_cast<int16_t>(top + 1);
    v->blendMode = multiply;
  }
  kvoClearError();
  return list;
}

}  // namespace

// Gives a signature widget its appearance and its value, then marks the form as signed. The steps
// stop at the first failure, and what was put before it stays in the dictionaries.
int ipDocAddSignatureValue(IPDoc* doc, IPPage* page, IPDict* widget, const KVORect* rect, IPDict* acroForm,
                           const char* appearancePath) {
  ipDigitalSig* sig = ipDocGetDigitalSig(doc);
  if (!sig) return SIG_FAIL(KVO_ERR_NO_SUCH_OBJECT, "Digital Signature not supplied!");
  if (!page || !widget || !rect || !acroForm) return SIG_FAIL(KVO_ERR_MISSING_ARGS, "Missing arguments");
  sig->page = page;
  AppearanceJob job{};
  job.doc = doc;
  job.page = page;
  job.widget = widget;
  job.rect = *rect;
  job.kind = 5;
  // A missing or unreadable appearance file gives a null list, and its error is cleared: the
  // signature is still made, without that artwork.
  job.list = sigAppearanceFromPDF(doc, page, appearancePath, rect);
  kvoClearError();
  if (int rc = ipAppearanceJobWrite(&job)) return rc;
  IPDict* oldAp = ipdm::probeQuietDict(widget, "AP");
  // Read raw to keep a reference as a reference. The new AP holds N alone, so other appearance
  // entries of the old dictionary are dropped.
  IPObj* n = oldAp ? ipdm::probeRaw(oldAp, "N") : nullptr;
  kvoClearError();
  IPDict* ap = ipDictCreate(doc);
  if (!ap || !n) return ipdm::errOr(KVO_ERR_MEMORY);
  if (int rc = ipdm::put(ap, "N", n)) return rc;
  if (int rc = ipdm::putDict(widget, "AP", ap)) return rc;
  IPDict* value = ipDocNewDictObj(doc);
  if (!value) return ipdm::errOr(KVO_ERR_MEMORY);
  // The value is an object of its own and is stored by reference; ipDocSaveAppendSignature
  // recognises the signed field by exactly this reference.
  if (int rc = ipdm::putRef(widget, "V", ipDictGetRef(value))) return rc;
  if (int rc = ipSigFillDictionary(doc, value)) return rc;
  // 3 sets both bits that ipDocHasSignatures reads: signatures exist, and the file may only be
  // appended to.
  return ipdm::putInt(acroForm, "SigFlags", 3);
}

// ---------------------------------------------------------------- the file to be signed

readPDFtoBeSigned::~readPDFtoBeSigned() {
  if (feed_) fclose(feed_);
}

// Prepares a view of the file in which the size bytes at position are replaced by text. The text
// is borrowed and must stay alive while reading. Its length may differ from size, which
// insertDigitalSignature uses to leave the hexadecimal string out of the signed data.
int readPDFtoBeSigned::init(const char* path, const char* text, size_t textLength, int64_t position, int32_t size) {
  if (!text) return SIG_FAIL(KVO_ERR_SYNTAX, "Byte Range missing!");
  if (feed_) fclose(feed_);
  feed_ = path ? fopen(path, "rb") : nullptr;
  if (!feed_) return SIG_FAIL(KVO_ERR_OPEN, "Open failed on '%s'; reason '%s'", path ? path : "", strerror(errno));
  fseeko(feed_, 0, SEEK_END);
  fileSize_ = ftello(feed_);
  text_ = text;
  textLength_ = textLength;
  position_ = position;
  size_ = size;
  state_ = -1;
  return 0;
}

// Delivers the file in stages held in state_: 0 the bytes before the placeholder, 1 the
// replacement text, 2 the rest of the file, 3 finished. A used-up stage falls through to the next
// within the same call, so null is returned when nothing is left and not at a stage boundary.
uint8_t* readPDFtoBeSigned::read(uint8_t* buffer, size_t size, size_t* count) {
  *count = 0;
  if (!feed_) {
    KVO_SET_ERROR(KVO_ERR_NO_SUCH_OBJECT, "readPDFtoBeSigned for digital signatures not initialised!");
    return nullptr;
  }
  if (state_ < 0) {
    fseeko(feed_, 0, SEEK_SET);
    delivered_ = 0;
    textDone_ = 0;
    state_ = 0;
  }
  if (state_ == 0) {
    int64_t left = position_ - delivered_;
    if (left > 0) {
      size_t want = size < static_cast<uint64_t>(left) ? size : static_cast<size_t>(left);
      size_t got = fread(buffer, 1, want, feed_);
      if (got == 0) return nullptr;
      delivered_ += static_cast<int64_t>(got);
      *count = got;
      return buffer;
    }
    // A relative seek works because exactly position_ bytes have been read by now, so the file
    // stands at the start of the placeholder.
    fseeko(feed_, size_, SEEK_CUR);
    state_ = 1;
  }
  if (state_ == 1) {
    if (textDone_ < textLength_) {
      size_t want = std::min(size, textLength_ - textDone_);
      memcpy(buffer, text_ + textDone_, want);
      textDone_ += want;
      *count = want;
      return buffer;
    }
    state_ = 2;
  }
  if (state_ == 2) {
    size_t got = fread(buffer, 1, size, feed_);
    if (got > 0) {
      *count = got;
      return buffer;
    }
    state_ = 3;
  }
  return nullptr;
}

// Signs a saved file in place of its placeholder, where position and size are what the serialiser
// recorded. The file is read twice: once with just the range text to compute the signature, and
// once with the complete replacement to write the result. The range text goes into both, since it
// is part of the signed bytes.
int ipDocDigitalSigs::insertDigitalSignature(const char* path, IPDoc* doc, int64_t position, int32_t size) {
  ipDigitalSig* sig = ipDocGetDigitalSig(doc);
  if (!sig || !path) return SIG_FAIL(KVO_ERR_MISSING_ARGS, "Digital signature not in ipdoc");
  struct stat st;
  if (stat(path, &st) != 0) return SIG_FAIL(KVO_ERR_OPEN, "Open failed on '%s'; reason '%s'", path, strerror(errno));
  int64_t fileSize = static_cast<int64_t>(st.st_size);
  // The two extra characters are the brackets around the hexadecimal string, without which a
  // placeholder cannot hold even an empty one.
  if (size < kByteRangeText + 2 || position <= 0 || position + size > fileSize)
    return SIG_FAIL(KVO_ERR_CREATE, "The signature placeholder lies outside '%s'", path);
  std::string range = byteRangeText(position, size, fileSize);
  if (range.size() != static_cast<size_t>(kByteRangeText))
    return SIG_FAIL(KVO_ERR_CREATE, "The signature placeholder lies outside '%s'", path);

  // The signature over everything but the hexadecimal string.
  std::vector<uint8_t> der;
  {
    readPDFtoBeSigned reader;
    if (int rc = reader.init(path, range.data(), range.size(), position, size)) return rc;
    BIO* source = ipSigReaderBIO(&reader);
    CMS_ContentInfo* cms = source ? ipSigMakeCMS(sig, source) : nullptr;
    der = encodeCMS(cms);
    CMS_ContentInfo_free(cms);
    BIO_free(source);
  }
  size_t hexChars = static_cast<size_t>(size - kByteRangeText);
  // The real signature can be longer than the trial one, so its room is checked again; writing
  // more would move all that follows and make the byte range wrong.
  if (der.empty() || 2 * der.size() + 2 > hexChars)
    return SIG_FAIL(KVO_ERR_CREATE, "The signature could not be made for '%s'", path);
  std::string extra = range;
  extra.reserve(static_cast<size_t>(size));
  extra += '<';
  for (uint8_t b : der) {
    extra += kHex[b >> 4];
    extra += kHex[b & 15];
  }
  // Fills the unused digits with zeros so that extra is exactly size characters and the offsets in
  // the file stay valid. With room for 3130 characters and 1500 bytes of DER, 3130 - 2 - 3000 =
  // 128 zeros follow.
  extra.append(hexChars - 2 - 2 * der.size(), '0');
  extra += '>';

  // The final file: written beside the saved one and renamed over it once complete.
  readPDFtoBeSigned output;
  if (int rc = output.init(path, extra.data(), extra.size(), position, size)) return rc;
  KVOSaveTarget save;
  if (int rc = kvoSaveOpen(&save, path, 0)) return rc;
  std::vector<uint8_t> block(1024);
  int rc = 0;
  for (;;) {
    size_t n = 0;
    if (!output.read(block.data(), block.size(), &n) || n == 0) break;
    if (fwrite(block.data(), 1, n, save.file) != n) {
      rc = SIG_FAIL(KVO_ERR_WRITE, "Write failed on '%s': %s", path, strerror(errno));
      break;
    }
  }
  if (rc) {
    // Gives the new file up, so the saved file keeps its unsigned placeholder.
    kvoSaveAbandon(&save);
    return rc;
  }
  return kvoSaveCommit(&save);
}

// ---------------------------------------------------------------- appended update

int ipDocSaveAppendSignature(IPSerialise* s, IPDoc* doc) {
  if (!s || !doc) {
    ipSerialiseFree(s);
    return SIG_FAIL(KVO_ERR_MISSING_ARGS, "Missing arguments");
  }
  // An appended update has no encryption of its own: its new objects would be written in the
  // clear inside an encrypted file. Such a document is signed by a full save only.
  if (doc->encrypted) {
    ipSerialiseFree(s);
    return SIG_FAIL(KVO_ERR_NOT_AVAILABLE, "An encrypted document cannot take an appended signature: save it in full");
  }
  s->incremental = 1;
  int rc = ipDocCommitWidgets(doc);
  if (rc == 0) {
    // Comes before any object is written, so that the signature dictionary goes out with the
    // current time.
    ipSigStampTime(doc);
    ipDocClearWrittenFlags(doc);
    rc = ipSerialiseCopySource(s, doc);
  }
  // The objects this update changes, each once: the information dictionary, the metadata, the
  // catalog, the signature's page, the form and the signature field (found by its reference).
  std::vector<uint32_t> roots;
  auto addRoot = [&](uint32_t ref) {
    // Reference 0 means there is no such object and is ignored, so callers can pass a lookup's
    // result without testing it.
    if (ref && std::find(roots.begin(), roots.end(), ref) == roots.end()) roots.push_back(ref);
  };
  if (rc == 0) {
    addRoot(ipXRefGetInfoRef(doc));
    IPDict* catalog = ipDocGetCatalog(doc);
    IPObj* meta = catalog ? ipdm::probeRaw(catalog, "Metadata") : nullptr;
    if (meta && meta->type == IP_REF) addRoot(meta->u.ref);
    addRoot(ipXRefGetRoot(doc));
    ipDigitalSig* sig = ipDocGetDigitalSig(doc);
    if (sig && sig->page) addRoot(ipDictGetRef(ipPageGetDict(sig->page)));
    // Pages changed since reading (a widget added, Annots replaced).
    for (int32_t i = 0; i < ipDocGetPageCount(doc); i++) {
      IPPage* page = ipDocGetLoadedPage(doc, i);
      if (page && ipPageIsModified(page)) addRoot(ipDictGetRef(ipPageGetDict(page)));
    }
    kvoClearError();
    IPObj* form = catalog ? ipdm::probeRaw(catalog, "AcroForm") : nullptr;
    // A form stored directly inside the catalog has no reference of its own and is written as part
    // of the catalog.
    if (form && form->type == IP_REF) addRoot(form->u.ref);
    // The field whose value is the signature dictionary being made, found by that reference
    // through Fields and their Kids.
    IPDict* formDict = acroForm(doc);
    IPArray* fields = formDict ? ipdm::probeQuietArray(formDict, "Fields") : nullptr;
    uint32_t valueRef = sig && sig->value ? ipDictGetRef(sig->value) : 0;
    std::set<uint32_t> visited;
    std::function<void(IPArray*, int)> findField = [&](IPArray* list, int depth) {
      for (int32_t i = 0; valueRef && list && depth < kMaxDepth && i < ipArrayGetCount(list); i++) {
        IPObj* raw = ipArrayGetRaw(list, i);
        // Just fields held by reference can be added as changed objects, so direct ones are passed
        // over. The visited set stops loops through Kids.
        if (!raw || raw->type != IP_REF || !visited.insert(raw->u.ref).second) continue;
        IPObj* f = ipDocGetObj(doc, raw->u.ref);
        if (!f || f->type != IP_DICT) continue;
        IPObj* v = ipdm::probeRaw(f->u.dict, "V");
        if (v && v->type == IP_REF && v->u.ref == valueRef) addRoot(raw->u.ref);
        findField(ipdm::probeQuietArray(f->u.dict, "Kids"), depth + 1);
      }
    };
    findField(fields, 0);
    kvoClearError();
  }
  // Then every object made since the file was read that those reach (old objects the walk
  // meets are unchanged and stay where they are).
  std::vector<uint32_t> order;
  // Starts with the roots in it, so an object that is both a root and reachable from another is
  // written once.
  std::set<uint32_t> seen(roots.begin(), roots.end());
  std::vector<uint32_t> stack;
  std::function<void(const IPObj*, int)> collect = [&](const IPObj* v, int depth) {
    if (!v || depth > kMaxDepth) return;
    switch (v->type) {
      case IP_REF:
        // Stops at objects that were in the source file, because an update may refer to them where
        // they are. New ones are queued and not entered here, so depth counts nesting inside one
        // object and a long chain of references does not reach the limit.
        if (v->u.ref && !seen.count(v->u.ref) && ipXRefIsMadeHere(doc, v->u.ref)) {
          seen.insert(v->u.ref);
          order.push_back(v->u.ref);
          stack.push_back(v->u.ref);
        }
        return;
      case IP_DICT:
        for (IPDictEntry* e = ipDictFirstEntry(v->u.dict); e; e = ipDictNextEntry(e)) collect(&e->value, depth + 1);
        return;
      case IP_ARRAY:
      case IP_PROC:
        for (int32_t i = 0; v->u.array && i < v->u.array->count; i++) collect(&v->u.array->items[i], depth + 1);
        return;
      case IP_STREAM: {
        // A stream's dictionary can hold references too, so it is wrapped as an object and walked
        // like any other.
        IPObj d;
        ipObjSetDict(ipStreamGetDict(v->u.stream), &d);
        collect(&d, depth + 1);
        return;
      }
      default:
        return;
    }
  };
  for (uint32_t ref : roots) {
    collect(ipDocGetObj(doc, ref), 0);
    while (!stack.empty()) {
      uint32_t r = stack.back();
      stack.pop_back();
      collect(ipDocGetObj(doc, r), 0);
    }
  }
  kvoClearError();
  for (size_t i = 0; rc == 0 && i < roots.size(); i++) rc = ipSerialiseObject(s, roots[i]);
  // The roots are written first, then the collected objects in the reverse of the order in which
  // they were found.
  for (size_t i = order.size(); rc == 0 && i > 0; i--) rc = ipSerialiseObject(s, order[i - 1]);
  if (rc) {
    char message[1024];
    // The message is copied before the serialiser is freed and recorded again afterwards, so the
    // caller sees the original cause whatever the release does to the recorded error.
    snprintf(message, sizeof message, "%s", kvoErrorMessage());
    ipSerialiseFree(s);
    kvoSetError(__FILE__, __LINE__, rc, "%s", message);
    return rc;
  }
  // Position, size and path are taken out before ipSerialiseFinish, since s is not touched after
  // that call.
  int64_t position = ipSerialiseGetSigPosition(s);
  int32_t size = ipSerialiseGetSigSize(s);
  char path[512];
  snprintf(path, sizeof path, "%s", ipSerialiseGetPath(s));
  rc = ipSerialiseFinish(s, 0);
  // A position of 0 means that no placeholder was written, so the update stays as an ordinary
  // save. Signing has to wait for the finished file, because its bytes and length go into the byte
  // range.
  if (rc == 0 && position && path[0]) rc = ipDocDigitalSigs::insertDigitalSignature(path, doc, position, size);
  if (rc == 0) kvoClearError();
  return rc;
}
