// The standard security handler (filter Standard): reading a document's Encrypt dictionary,
// authenticating the thread's password, choosing the crypt method and key of every stream and
// string read from the file, and making a new Encrypt dictionary and file key before a save.
// Also the password algorithms of revisions 2 to 4 (RC4 and AES-128 with MD5-derived keys)
// and the AES operations on strings and blocks; revisions 5 and 6 are in ipdecryptv5.
// Every computation keeps its state in storage owned by the call, so threads may open and
// save different documents at the same time; a document and its settings are used by one
// thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ipd/ipcrypt.h"

struct IPDoc;
struct IPDict;
struct IPName;
struct IPStream;
struct IPSTRING;

// Crypt methods of a crypt filter.
enum IPCryptMethod : int32_t {
  IP_CRYPT_NONE = 0,
  IP_CRYPT_RC4 = 1,     // V2
  IP_CRYPT_AES128 = 2,  // AESV2
  IP_CRYPT_AES256 = 3,  // AESV3
};

struct IPCryptFilter {
  int32_t method;     // IPCryptMethod
  int32_t authEvent;  // 0 DocOpen, 1 EFOpen
  int32_t keyLength;  // Length of the crypt filter dictionary as read (written back as is)
  IPName* name;       // null when unset
};

// Entries of the crypt-filter table: 0 Identity, 1 stream filter, 2 string filter, 3
// embedded-file filter, 4-9 further filters named in CF.
constexpr int IP_CRYPT_FILTER_MAX = 10;
// Longest password kept (UTF-16 units, terminator not counted).
constexpr int IP_SECURITY_PASSWORD_MAX = 127;

struct IPSecurity {
  uint8_t fileKey[32];  // the first keyLength bytes are used
  uint8_t encrypted;
  uint8_t R;
  uint8_t keyLength;    // bytes: 5 to 16, 32 for V 5
  uint8_t V;
  uint8_t encryptMetadata;
  char16_t ownerPassword[IP_SECURITY_PASSWORD_MAX + 1];
  int32_t ownerPasswordLength;
  char16_t userPassword[IP_SECURITY_PASSWORD_MAX + 1];
  int32_t userPasswordLength;
  int32_t P;
  IPCryptFilter filters[IP_CRYPT_FILTER_MAX];
  int32_t filterCount;
  int32_t changed;  // passwords or kind changed: the next save makes new O and U (and keys)
};

// ---- reading ----
// Reads the Encrypt dictionary into the document's file settings and authenticates the
// thread's password; then copies the file settings over the save settings. 0, 24 "Encryption
// filter '%s' not supported", 34 for a missing V, R or CF, 29 for a wrong password, or the
// error of the key algorithms.
int ipSecurityOpen(IPDoc* doc, IPDict* trailer, IPDict* encrypt);
// Makes the file feed at the bottom of a stream just read decrypt with the method and key of
// its crypt filter (object number and generation of its object). 0.
int ipSecuritySetupStream(IPDoc* doc, IPStream* stream, int32_t objNum, int32_t gen);
// Decrypts a string read from the document's file in place. 0.
int ipSecurityDecryptString(IPDoc* doc, IPSTRING* string, int32_t objNum, int32_t gen);
// The entry named `name` among the first filterCount entries, else entry 1 (the stream filter).
IPCryptFilter* ipSecurityFindCryptFilter(IPSecurity* security, const IPName* name);
// The crypt filter of a stream with dictionary `dict` under V 4 or 5 settings, for reading and
// for writing alike: null for none (a cross-reference stream, or metadata when EncryptMetadata
// is false), the entry cryptName names when the stream's filters start with a Crypt filter
// (Identity: entry 0), the embedded-file filter for an embedded file without one when the
// dictionary names one, else entry 1 (the stream filter).
IPCryptFilter* ipSecurityStreamFilter(IPSecurity* security, IPDict* dict, const IPName* cryptName);
// P of the Encrypt dictionary ORed with 0xF0C0 (R 3, 4) or 0xC0; -1 without one.
int32_t ipSecurityReadP(IPDict* encrypt, int32_t R);
// The crypt filters of a V 4 or 5 dictionary. 0 or 34 "/CF missing from Encrypt V4 dictionary".
int ipSecurityReadCryptFilters(IPSecurity* security, IPDict* encrypt);
// Fills the entry from CF[name] when that is a dictionary.
void ipSecurityReadCryptFilter(IPCryptFilter* entry, IPDict* cf, IPName* name);

// ---- object keys ----
// MD5 over the first n bytes of the file key, the low 3 bytes of the object number and the low
// 2 of the generation (least significant first) and, with salt, "sAlT".
void ipSecurityObjectKeyHash(const uint8_t* fileKey, int32_t n, int32_t objNum, int32_t gen, int salt,
                             uint8_t out[16]);
// An RC4 state keyed with the first min(n + 5, 16) bytes of the unsalted hash.
void ipSecurityRC4ObjectKey(const IPSecurity* security, int32_t objNum, int32_t gen, RC4State* out);
// The first min(n + 5, 16) bytes of the salted hash (16 for AES-128).
void ipSecurityAESObjectKey(const IPSecurity* security, int32_t objNum, int32_t gen, uint8_t out[16]);

// ---- saving ----
// Builds the Encrypt dictionary and file key of the save settings (nothing for V 0). 0 or the
// error.
int ipSecuritySetupSave(IPDoc* doc, IPSecurity* save);
// A new heap buffer with the string encrypted under the save settings (the caller frees it),
// its length in *outLength; null when memory runs out.
uint8_t* encryptString(const IPSecurity* save, const IPSTRING* string, int32_t objNum, int32_t gen,
                       uint32_t* outLength);
// A new direct dictionary {Length, CFM, AuthEvent} of a crypt filter entry.
IPDict* ipSecurityWriteCryptFilter(IPDoc* doc, IPCryptFilter* entry);

// ---- passwords, revisions 2 to 4 ----
// Dispatch by V: above 4 the revision 5/6 checks, else the checks below. 0 or the error.
int ipSecurityCheckUserPassword(IPSecurity* security, IPDict* trailer, IPDict* encrypt, const char16_t* password,
                                int32_t length);
int ipSecurityCheckOwnerPassword(IPSecurity* security, IPDict* trailer, IPDict* encrypt, const char16_t* password,
                                 int32_t length);
// 0, 29 "Invalid user password", 12 for U or O shorter than the comparison needs, or the
// errors of the key computation. Success leaves the file key in the record.
int ipSecurityCheckUserR4(IPSecurity* security, IPDict* trailer, IPDict* encrypt, const char16_t* password,
                          int32_t length);
// Decrypts O with the key of the password and checks the result as the user password; when
// the record had no user password it keeps that one (32 units).
int ipSecurityCheckOwnerR4(IPSecurity* security, IPDict* trailer, IPDict* encrypt, const char16_t* password,
                           int32_t length);
// Derives the file key into the record and writes U (32 bytes).
int ipSecurityComputeU(uint8_t out[32], IPSecurity* security, IPDict* trailer, IPDict* encrypt,
                       const char16_t* password, int32_t length);
// O from the record's owner and user passwords.
void ipSecurityComputeO(IPSecurity* security, uint8_t out[32]);
// The file key of a padded password into key (16 bytes of storage). 0, 34 "No owner key in
// encrypt dict", 34 "No permissions key in encrypt dict", 34 "/ID missing from trailer. Cannot
// decrypt", 35 "Expected string for ID[1]", 12 "Owner key not correct length".
int ipSecurityComputeFileKey(IPSecurity* security, IPDict* trailer, IPDict* encrypt, const uint8_t padded[32],
                             uint8_t key[16]);
// U of revisions 3 and 4 from the file key: 16 computed bytes and 16 filler bytes.
int ipSecurityComputeUR3(uint8_t out[32], IPSecurity* security, IPDict* trailer, const uint8_t* key);
// The RC4 key of an owner password (null or empty: the record's user password).
void ipSecurityOwnerKey(IPSecurity* security, uint8_t key[16], const uint8_t* owner, int32_t length);
void ipSecurityPadOwnerPassword(IPSecurity* security, uint8_t out[32], const uint8_t* owner, int32_t length);
// The password bytes (at most 32; null counts as empty) followed by the padding string.
void ipSecurityPadPassword(uint8_t out[32], const uint8_t* bytes, int32_t length);
// Adds the first /ID string of the trailer to the digest. 0, 34 or 35.
int ipSecurityHashID(IPDict* trailer, MD5* md5);
// A new zero-terminated byte string (tag "convertiPassword2PDFDocEnc"; the caller frees it)
// of at most 32 PDFDocEncoding bytes; *length is cut to 32. Null when memory runs out.
char* convertiPassword2PDFDocEnc(const char16_t* text, int32_t* length);
// The PDFDocEncoding byte of a 16-bit unit (127 for units it cannot encode).
uint8_t ipUnicodeToPDFDoc(char16_t unit);

// ---- AES on strings and blocks ----
// A new buffer (tag "aesDecrypt"; the caller frees it): a random IV and the CBC ciphertext of
// the bytes padded to whole blocks; *length becomes its size. Null on failure.
uint8_t* aesEncrypt(const uint8_t* key, int32_t keyLength, const uint8_t* bytes, uint32_t* length);
// Decrypts the whole blocks after the 16-byte IV in place and moves them to the front; returns
// the bytes of plaintext (a trailing part block is dropped). length must be at least 17.
uint32_t aesDecrypt(const uint8_t* key, int32_t keyLength, uint8_t* bytes, uint32_t length);
CRijndael* ipAESCreate(void);
void ipAESSetKey(CRijndael* cipher, const uint8_t* key, int32_t keyLength, const uint8_t iv[16]);
// One CBC step: XOR with the chain, encrypt, the output becomes the chain.
void ipAESEncryptBlock(CRijndael* cipher, const uint8_t in[16], uint8_t out[16]);
// One CBC step in place: decrypt, XOR with the chain, the ciphertext becomes the chain.
void ipAESDecryptBlock(CRijndael* cipher, uint8_t block[16]);
void ipAESFree(CRijndael* cipher);

// The 32-byte padding string of the password algorithms.
extern const uint8_t kIPPasswordPadding[32];
