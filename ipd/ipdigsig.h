// Digital signatures of an open document: finding them, verifying each against the bytes of
// the file it covers, checking each signer's certificate chain against the trust stores, and
// reducing the result to one status (0 every signature matches and is trusted, 1 every one
// matches but some signer is not trusted, 2 some signature does not match its bytes, covers
// them badly or leaves later changes uncovered, or the document was not verified). The
// signature fields as the signatures pane lists them (signed or not, with what their V
// dictionary says) are read without verifying anything by ipDocSignatureFields.
//
// Verification is checked, not trusted on the file's word: a ByteRange must start at 0, run
// in order without overlap, lie inside the file and leave out exactly the Contents string; a
// signature whose ranges stop before the end of the file is "partial" and counts as changed;
// adbe.pkcs7.sha1 verifies the signed attributes; chains are checked at the time of checking
// with the revocation lists the signature carries and the store's; signature fields are found
// through Kids as well. One thread per document.
#pragma once
#include <openssl/cms.h>
#include <openssl/types.h>

#include <cstdio>

#include <cstdint>
#include <string>
#include <vector>

struct IPDict;
struct IPDoc;
struct IPObj;
struct IPPage;
struct IPSerialise;
struct KVORect;
class SignatureTrust;

// The AcroForm's SigFlags has bit 1 (signatures exist) and its Fields array is not empty;
// *appendOnly (may be null) gets bit 2 whenever SigFlags is present.
bool ipDocHasSignatures(IPDoc* doc, int* appendOnly);

// ---- byte sources for OpenSSL ----
class BIORead {
 public:
  virtual ~BIORead() = default;
  // Up to size bytes into buffer; the buffer with *count set, or null at the end.
  virtual uint8_t* read(uint8_t* buffer, size_t size, size_t* count) = 0;
};

// The byte ranges of a signature, read from the document's file.
class readPDFByteRange : public BIORead {
 public:
  ~readPDFByteRange() override;
  // 0, or 12 for a missing document or file, a missing ByteRange or one badly formed (odd or
  // no element count, a negative number); the feed's error when the file cannot be opened.
  int init(IPDoc* doc, IPObj* byteRange);
  uint8_t* read(uint8_t* buffer, size_t size, size_t* count) override;
  const std::vector<std::pair<int64_t, int64_t>>& ranges() const { return ranges_; }
  int64_t fileSize() const { return fileSize_; }

 private:
  std::vector<std::pair<int64_t, int64_t>> ranges_;  // (start, end), end exclusive
  FILE* feed_ = nullptr;
  int current_ = -1;
  int64_t position_ = 0;
  int64_t fileSize_ = 0;
};

// A source reading through the reader (a null source with a read callback); null when the
// reader cannot be initialised with the dictionary's ByteRange (its error stays set).
BIO* ipSigByteRangeBIO(IPDoc* doc, IPDict* sigDict, readPDFByteRange* reader);
// Wraps an initialised reader as an OpenSSL source (the caller keeps the reader alive).
BIO* ipSigReaderBIO(BIORead* reader);

// The saved file read with the placeholder's bytes [O, O+S) replaced by a text: its head up to
// O, the text, then its tail after the placeholder. One pass.
class readPDFtoBeSigned : public BIORead {
 public:
  ~readPDFtoBeSigned() override;
  // 0; 12 "Byte Range missing!" without a text; 5 when the file cannot be opened.
  int init(const char* path, const char* text, size_t textLength, int64_t position, int32_t size);
  // Fails with 3 "readPDFtoBeSigned for digital signatures not initialised!" before init.
  uint8_t* read(uint8_t* buffer, size_t size, size_t* count) override;
  int64_t fileSize() const { return fileSize_; }

 private:
  FILE* feed_ = nullptr;
  const char* text_ = nullptr;
  size_t textLength_ = 0;
  size_t textDone_ = 0;
  int64_t position_ = 0;  // O
  int32_t size_ = 0;      // S
  int64_t fileSize_ = 0;  // F
  int state_ = -1;        // -1 before the first read, 0 head, 1 text, 2 tail, 3 end
  int64_t delivered_ = 0;
};

// ---- signing ----
// A signing identity: private key, certificate and certificate-authority chain, owned. Status 3
// while not loaded, 0 ready, otherwise the error code of the failed load. Every signature made
// with it carries its signing time (refreshed when a save signs).
class ipDigitalSig {
 public:
  ipDigitalSig();
  virtual ~ipDigitalSig();
  ipDigitalSig(const ipDigitalSig&) = delete;
  ipDigitalSig& operator=(const ipDigitalSig&) = delete;

  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* chain = nullptr;
  int status = 3;
  int64_t signingTime = 0;  // seconds since 1970, UTC
  IPPage* page = nullptr;   // the page of the signature field being signed (not owned)
  IPDict* value = nullptr;  // the signature dictionary made for it (the document's)
};

// An identity from a PKCS#12 file: status 0, or 5 (cannot open), 12 (not PKCS#12, cannot
// parse), 61 (wrong password), with the error set. The password is used, never kept.
class ipDigitalSigPfx : public ipDigitalSig {
 public:
  ipDigitalSigPfx(const char* path, const char* password);
};

// The document's signing identity (owned; at most one): set destroys the one held before.
void ipDocSetDigitalSig(IPDoc* doc, ipDigitalSig* sig);
ipDigitalSig* ipDocGetDigitalSig(IPDoc* doc);
void ipDocFreeDigitalSig(IPDoc* doc);

// Gives a new signature field its appearance (page 0 of the PDF at appearancePath scaled into
// the widget's rectangle; none without a path) and a new signature dictionary as its V, and
// sets the form's SigFlags to 3. 0, 3 "Digital Signature not supplied!" without an identity,
// or the failing step's error (steps done stay done).
int ipDocAddSignatureValue(IPDoc* doc, IPPage* page, IPDict* widget, const KVORect* rect, IPDict* acroForm,
                           const char* appearancePath);
// The characters the signature's hexadecimal string takes: twice the encoded length of a trial
// signature plus 64 bytes' slack (an ECDSA signature's length varies), plus the brackets.
// 0 or 16 "Could dummy sign the pdf".
int ipSigGetContentsSize(int32_t* size, ipDigitalSig* sig);
// Fills a signature dictionary: Filter, SubFilter, TransformMethod (not for an appended
// update), M and the ByteRange placeholder. 0, 10 "Digital signature not in ipdoc", or 16.
int ipSigFillDictionary(IPDoc* doc, IPDict* sigDict);
// A detached CMS signature over the source's bytes (an empty source when null) with the
// identity's signing time as a signed attribute; null on failure.
CMS_ContentInfo* ipSigMakeCMS(ipDigitalSig* sig, BIO* source);
// Refreshes the identity's signing time and the M of its signature dictionary, as a save
// that signs does before it writes. Nothing without an identity.
void ipSigStampTime(IPDoc* doc);
// The appended update of a signed document: the source file copied, then the changed
// objects (information dictionary when there is one, metadata, catalog, the signature's
// page, the form, the new field and every new object it reaches), cross-reference section
// and trailer with Prev; the signature is inserted when a placeholder was written. Frees
// the serialiser. 0 or the error.
int ipDocSaveAppendSignature(IPSerialise* s, IPDoc* doc);

// ---- one signature ----
class ipDocDigitalSig {
 public:
  ipDocDigitalSig(IPDoc* doc, int32_t index, IPDict* field, IPDict* value);
  virtual ~ipDocDigitalSig();
  ipDocDigitalSig(const ipDocDigitalSig&) = delete;
  ipDocDigitalSig& operator=(const ipDocDigitalSig&) = delete;

  // Checks the contents against the covered bytes; *contentsOk false when they do not match.
  // 0 or an error code.
  virtual int verify(bool* contentsOk) = 0;

  // Signing time from M, then the contents check; clears *allOk when this one does not match.
  int checkContents(bool* allOk);
  // Chain check against the trusted store, then the self-sign store; clears *allTrusted.
  int checkChain(bool* allTrusted, X509_STORE* trusted, X509_CRL* crl, X509_STORE* selfSign);

  // UTF-8 display name of the signer (cached), "" when unknown.
  const char* getSignerName();
  // The trusted flag; *error (may be null) gets OpenSSL's text for the last check's error when
  // not trusted, null when trusted.
  bool isTrusted(const char** error = nullptr) const;
  int getChainCount() const;
  X509* getChainCert(int index) const;

  bool contentsOk() const { return contentsOk_; }
  // The ranges cover the file to its end (set by the contents check).
  bool coversWholeFile() const { return whole_; }
  int64_t getSigningTime() const { return signingTime_; }
  X509* getSignerCert() const { return signer_; }
  IPDict* getField() const { return field_; }
  IPDict* getValue() const { return value_; }
  int32_t getIndex() const { return index_; }
  // The field's name (T, else the nearest T up the chain), UTF-8.
  std::string getFieldName() const;
  std::string getSubFilter() const;

  ipDocDigitalSig* next = nullptr;

 protected:
  // Digests the byte ranges with md into out; 0 or an error code (the reader's). Also checks
  // the ranges' coverage: false in *covered for ranges that leave out more than the Contents
  // string or overlap.
  int digestRanges(const EVP_MD* md, std::vector<uint8_t>* out, bool* covered);
  // Coverage of the ranges (start 0, in order, gap = the Contents string, inside the file).
  bool checkCoverage(const readPDFByteRange& reader);
  int verifyChain(X509_STORE_CTX** ctx, X509_STORE* store, X509_CRL* crl);

  IPDoc* doc_;
  int32_t index_;
  IPDict* field_;
  IPDict* value_;
  X509_STORE_CTX* ctx_ = nullptr;
  char* signerName_ = nullptr;
  bool contentsOk_ = false;
  bool trusted_ = false;
  bool whole_ = false;
  STACK_OF(X509)* certs_ = nullptr;
  STACK_OF(X509_CRL)* crls_ = nullptr;
  X509* signer_ = nullptr;
  int64_t signingTime_ = 0;
};

// CMS signatures: the decoded Contents, loaded on first use.
class ipDocDigitalSigCMS : public ipDocDigitalSig {
 public:
  using ipDocDigitalSig::ipDocDigitalSig;
  ~ipDocDigitalSigCMS() override;

 protected:
  // 0, 36 "Contents missing from Signature Dictionary", 4, 36 "Could not load CMS ...".
  int getCMS(CMS_ContentInfo** out);
  void readSignerInfo();
  CMS_ContentInfo* cms_ = nullptr;
};

// adbe.pkcs7.sha1: the signed content is the SHA-1 digest of the byte ranges.
class ipDocDigitalSigPkcs7Sha1 : public ipDocDigitalSigCMS {
 public:
  using ipDocDigitalSigCMS::ipDocDigitalSigCMS;
  int verify(bool* contentsOk) override;
};

// adbe.pkcs7.detached, ETSI.CAdES.detached.
class ipDocDigitalSigDetached : public ipDocDigitalSigCMS {
 public:
  using ipDocDigitalSigCMS::ipDocDigitalSigCMS;
  int verify(bool* contentsOk) override;
};

// adbe.x509.rsa_sha1: a PKCS#1 signature of the ranges' digest with the signer in Cert.
class ipDocDigitalSigX509RsaSha1 : public ipDocDigitalSig {
 public:
  using ipDocDigitalSig::ipDocDigitalSig;
  int verify(bool* contentsOk) override;
};

// ---- the signatures of one document ----
class ipDocDigitalSigs {
 public:
  explicit ipDocDigitalSigs(IPDoc* doc);
  ~ipDocDigitalSigs();
  ipDocDigitalSigs(const ipDocDigitalSigs&) = delete;
  ipDocDigitalSigs& operator=(const ipDocDigitalSigs&) = delete;

  // Empties the list and reads every signed signature field (Fields and their Kids, depth
  // first). 0, or 36 (no Filter, a SubFilter or Type that is not known, no signature fields).
  int load();
  // Loads, checks every signature's contents and then every chain. 0 or an error code; *status
  // gets 0, 1 or 2.
  int verify(int* status, X509_STORE* trusted, X509_CRL* crl, X509_STORE* selfSign);
  // The first call returning 0 verifies with the trust's stores; later calls give the cache.
  int getStatus(int* status, SignatureTrust* trust);
  int getCount() const;
  ipDocDigitalSig* getNth(int index) const;

  // Writes the document's signature into the saved file at path, whose placeholder of size
  // bytes starts at position: the byte-range text (74 characters) and the signature's
  // hexadecimal string, zero-padded to fill the placeholder. The file's size stays; it is
  // replaced only once the new one is complete (a failure leaves it with its placeholder).
  // 0, 10 "Digital signature not in ipdoc", 16 when the signature cannot be made or does not
  // fit, or the file's error.
  static int insertDigitalSignature(const char* path, IPDoc* doc, int64_t position, int32_t size);

 private:
  void freeEntries();
  IPDoc* doc_;
  ipDocDigitalSig* head_ = nullptr;
  uint8_t verified_ = 0;
  int status_ = 2;
};

// ---- certificate texts (new strings are the caller's to free) ----
char* ipCertGetDisplayName(X509* cert);
char* ipCertGetNameEntry(X509* cert, const char* oid);
char* ipCertGetCommonName(X509* cert);
char* ipCertGetOrganisation(X509* cert);
char* ipCertGetIssuerText(X509* cert);
int64_t ipCertGetNotBefore(X509* cert);
int64_t ipCertGetNotAfter(X509* cert);
int ipCertGetTrustSource(X509* cert);
char16_t* ipCertNameToIstr(char* utf8);

// ---- signature fields as read, signed or not (the signatures pane) ----
struct ipDocSignatureField {
  IPDict* field;    // the field dictionary (the widget itself for a merged field and widget)
  IPDict* widget;   // its (first) widget annotation; null when it has none
  int32_t page;     // 0-based page of the widget, -1 when no page holds it
  IPDict* value;    // the V signature dictionary, null while unsigned
  bool isSigned() const { return value != nullptr; }
  // The V entries as UTF-8 ("" when missing): Name, Reason, Location; the field's T.
  std::string getSignerName() const;
  std::string getReason() const;
  std::string getLocation() const;
  std::string getFieldName() const;
  // M as "YYYY-MM-DD HH:MM:SS" (as far as the date gives; "" when missing or not a date).
  std::string getSigningTime() const;
};

// The document's signature fields in Fields order (none without signatures), walked depth
// first, at most 32 levels deep, each dictionary once.
class ipDocSignatureFields {
 public:
  explicit ipDocSignatureFields(IPDoc* doc);
  int32_t getCount() const { return static_cast<int32_t>(sigs_.size()); }
  const ipDocSignatureField* getNth(int32_t n) const;

 private:
  std::vector<ipDocSignatureField> sigs_;
};
