// AES-256 security handler, revisions 5 and 6. Owns no records: it fills the file key and P of
// an IPSecurity and the U, UE, O, OE and Perms strings of an Encrypt dictionary. Invariants:
// U and O are read only when they hold 48 bytes, UE and OE only with 32, Perms only with 16;
// a prepared password is at most 127 bytes, so the iterated hash's working buffer of
// 64 x (127 + 64 + 48) bytes always suffices. Passwords go through ICU's SASLprep profile,
// opened and closed on every call (printable ASCII, which the profile leaves as it is, is
// copied without it). Failures record the error and return its code; a failed
// check leaves the file key as it was unless it failed at the Perms check. All state is local
// to each call.
#include "ipd/ipdecryptv5.h"

#include <unicode/usprep.h>

#include <cstdlib>
#include <cstring>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/utils.h"
#include "ipd/ipdecrypt.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipstring.h"

namespace {

// The largest round has a 127-byte password, a 64-byte key and the 48 bytes of U: 239 bytes
// repeated 64 times, 15296 in all. Raising the password limit enlarges both working buffers with
// it.
constexpr size_t kHashBufferSize = 64 * (IP_V5_PASSWORD_MAX + 64 + 48);

// Returns the error already recorded when there is one, so the cause survives; the fallback keeps
// a failure from being reported as 0 when nothing was recorded.
int currentCode(int fallback) {
  int rc = kvoErrorCode();
  return rc ? rc : fallback;
}

// Looks a string entry up, following an indirect reference to its object. The result points into
// the string's own storage and is not a copy, so callers must not free it. A missing entry and one
// of another type both give null with length 0; callers check the length themselves before reading
// at fixed offsets.
const uint8_t* probeString(IPDict* dict, const char* key, uint32_t* length) {
  *length = 0;
  if (!dict) return nullptr;
  IPName* name = ipNameFind(key);
  if (!name) return nullptr;
  IPDictEntry* e = ipDictFindEntry(dict, name);
  if (!e) return nullptr;
  IPObj* v = &e->value;
  if (v->type == IP_REF) v = ipDocGetObj(dict->doc, v->u.ref);
  if (!v || v->type != IP_STRING || !v->u.string) return nullptr;
  *length = v->u.string->length;
  return v->u.string->bytes;
}

int fail(int code, const char* message) {
  kvoSetError(__FILE__, __LINE__, code, "%s", message);
  return code;
}

// AES-256 CBC with a zero IV and no padding over 32 bytes.
void aes256Cbc(const uint8_t key[32], const uint8_t* in, uint8_t* out, bool decrypt) {
  static const uint8_t kZeroIV[16] = {0};
  CRijndael aes;
  aes.setKey(key, kZeroIV, 32);
  if (decrypt)
    aes.decrypt(in, out, 32, CRijndael::CBC);
  else
    aes.encrypt(in, out, 32, CRijndael::CBC);
}

// The string is created in the document's object arena. A null string or name becomes a nonzero
// code here, so callers can chain puts and stop at the first failure.
int putString(IPDoc* doc, IPDict* d, const char* key, const uint8_t* bytes, uint32_t length) {
  IPSTRING* s = ipStringCreate(ipDocGetObjArena(doc), bytes, length);
  if (!s) return currentCode(KVO_ERR_MEMORY);
  IPObj v;
  IPName* k = ipNameFromStr(key);
  return k ? ipDictPut(d, k, ipObjSetString(s, &v)) : currentCode(KVO_ERR_LIMIT);
}

// O holds 32 bytes of hash, an 8-byte validation salt at offset 32 and an 8-byte key salt at
// offset 40. Both hashes also cover the 48 bytes of U, so an owner password can only be checked
// against the U it was made with. The first hash proves the password, the second gives the AES key
// that unwraps the file key from OE.
int ownerCheck(IPSecurity* sec, IPDict* encrypt, const char16_t* password, int32_t length, bool retried) {
  uint8_t pw[128];
  if (int rc = ipSecuritySASLprep(password, length, pw)) return rc;
  size_t pwLength = strlen(reinterpret_cast<const char*>(pw));
  uint32_t oLength = 0, uLength = 0;
  const uint8_t* o = probeString(encrypt, "O", &oLength);
  if (!o) {
    IP_ERR(KVO_ERR_MISSING_KEY, "No owner key in encrypt dict");
    return KVO_ERR_MISSING_KEY;
  }
  if (oLength < 48) return fail(KVO_ERR_SYNTAX, "Owner key not correct length");
  const uint8_t* u = probeString(encrypt, "U", &uLength);
  if (!u) return fail(KVO_ERR_MISSING_KEY, "No user key in encrypt dict");
  if (uLength < 48) return fail(KVO_ERR_SYNTAX, "User key not correct length");
  uint8_t hash[32];
  ipSecurityHashV5(pw, pwLength, o + 32, u, hash, sec->R);
  if (memcmp(hash, o, 32) != 0) {
    // An empty owner password stands for the user password.
    if (length == 0 && sec->userPasswordLength > 0 && !retried)
      return ownerCheck(sec, encrypt, sec->userPassword, sec->userPasswordLength, true);
    IP_ERR(KVO_ERR_MISMATCH, "Invalid owner password");
    return KVO_ERR_MISMATCH;
  }
  // The same password with the other salt gives an unrelated value, so the hash stored in O
  // doesn't reveal the key that opens OE.
  uint8_t key[32];
  ipSecurityHashV5(pw, pwLength, o + 40, u, key, sec->R);
  uint32_t oeLength = 0;
  const uint8_t* oe = probeString(encrypt, "OE", &oeLength);
  if (!oe) return fail(KVO_ERR_MISSING_KEY, "No OE key in encrypt dict");
  if (oeLength < 32) return fail(KVO_ERR_SYNTAX, "OE key not correct length");
  // The key goes straight into the record because the Perms check that follows reads it from
  // there.
  aes256Cbc(key, oe, sec->fileKey, true);
  CRijndael cipher;
  return ipSecurityCheckPerms(sec, &cipher, encrypt);
}

}  // namespace

// Leaves a zero-terminated byte string of at most 127 bytes in out; callers take its length with
// strlen. Making and checking keys both go through here, so a password is cut the same way in
// both.
int ipSecuritySASLprep(const char16_t* password, int32_t length, uint8_t out[128]) {
  out[0] = 0;
  // A negative length, or a null pointer with a positive one, counts as the empty password.
  if (length < 0 || (!password && length > 0)) length = 0;
  // Printable ASCII comes out of the profile as it went in (nothing of it is mapped, changed
  // by normalisation or prohibited): such a password, the empty one included, is copied
  // without loading ICU and its profile data. Longer ones take the profile's own path.
  bool printable = length <= 128;
  for (int32_t i = 0; printable && i < length; i++) printable = password[i] >= 0x20 && password[i] <= 0x7E;
  if (printable) {
    // A printable password of 128 units still gets here and loses its last one, leaving out[127]
    // for the terminator.
    const int32_t n = length > IP_V5_PASSWORD_MAX ? IP_V5_PASSWORD_MAX : length;
    for (int32_t i = 0; i < n; i++) out[i] = static_cast<uint8_t>(password[i]);
    out[n] = 0;
    return 0;
  }
  UErrorCode status = U_ZERO_ERROR;
  UStringPrepProfile* profile = usprep_openByType(USPREP_RFC4013_SASLPREP, &status);
  if (U_FAILURE(status) || !profile) {
    if (profile) usprep_close(profile);
    return fail(KVO_ERR_PASSWORD, "Could not convert password using RFC 3454");
  }
  UChar prepared[128];
  UParseError parseError;
  static const UChar kEmpty[1] = {0};
  int32_t n = usprep_prepare(profile, length ? reinterpret_cast<const UChar*>(password) : kEmpty, length, prepared,
                             128, USPREP_DEFAULT, &parseError, &status);
  usprep_close(profile);
  if (U_FAILURE(status) || n < 0) return fail(KVO_ERR_PASSWORD, "Could not convert password using RFC 3454");
  // ICU reports a result of exactly 128 units as a warning, not a failure. Cutting it to 127 makes
  // room for the terminator written next; anything longer has already failed as a buffer overflow.
  if (n > IP_V5_PASSWORD_MAX) n = IP_V5_PASSWORD_MAX;
  prepared[n] = 0;
  char* utf8 = istrtoUTF8Alloc(reinterpret_cast<const char16_t*>(prepared));
  if (!utf8) return currentCode(KVO_ERR_MEMORY);
  size_t bytes = strlen(utf8);
  // The limit counts bytes, not characters: 64 two-byte characters make 128 bytes, so the cut
  // drops the second byte of the last one.
  if (bytes > IP_V5_PASSWORD_MAX) bytes = IP_V5_PASSWORD_MAX;
  memcpy(out, utf8, bytes);
  out[bytes] = 0;
  free(utf8);
  return 0;
}

// The iterated hash of revision 6. On entry k holds the SHA-256 digest from ipSecurityHashV5, on
// return the final 32 bytes. Each round encrypts 64 copies of password, key and optional U, then
// hashes the ciphertext into the next key with a digest the ciphertext itself selects.
void ipSecurityHashR6(const uint8_t* password, size_t length, const uint8_t* u48, uint8_t k[32]) {
  if (length > IP_V5_PASSWORD_MAX) length = IP_V5_PASSWORD_MAX;
  uint8_t* k1 = static_cast<uint8_t*>(kvoMalloc(kHashBufferSize, "ipSecurityHashR6"));
  uint8_t* e = static_cast<uint8_t*>(kvoMalloc(kHashBufferSize, "ipSecurityHashR6"));
  if (!k1 || !e) {
    free(k1);
    free(e);
    return;
  }
  // Sized for SHA-512, the longest digest. keyLength tracks how much of it the last round filled,
  // and all of that goes into the next round's input.
  uint8_t key[64];
  memcpy(key, k, 32);
  size_t keyLength = 32;
  for (int n = 1;; n++) {
    size_t part = length + keyLength + (u48 ? 48 : 0);
    // 64 copies make the total a multiple of the 16-byte AES block whatever the password length,
    // so no padding is needed. An empty password with a 32-byte key and no U gives 64 x 32 = 2048
    // bytes.
    size_t total = 64 * part;
    uint8_t* p = k1;
    for (int r = 0; r < 64; r++) {
      memcpy(p, password, length);
      memcpy(p + length, key, keyLength);
      if (u48) memcpy(p + length + keyLength, u48, 48);
      p += part;
    }
    CRijndael aes;
    // AES-128: the first 16 bytes of the key are the cipher key, the next 16 the IV. Even the
    // shortest digest, 32 bytes, fills both.
    aes.setKey(key, key + 16, 16);
    aes.encrypt(k1, e, total, CRijndael::CBC);
    // The choice depends on the first 16 ciphertext bytes as one big-endian number modulo 3. Since
    // 256 leaves remainder 1, the byte sum has the same remainder: bytes 1 and 2 form 258, and
    // both 258 and 1 + 2 = 3 leave 0.
    int sum = 0;
    for (int i = 0; i < 16; i++) sum += e[i];
    switch (sum % 3) {
      case 0: {
        SHA256Context c;
        sha256Init(&c);
        sha256Update(&c, e, total);
        sha256Final(&c, key);
        keyLength = 32;
        break;
      }
      case 1: {
        // SHA-384 runs on the SHA-512 context and update; only its init and final differ.
        SHA512Context c;
        sha384Init(&c);
        sha512Update(&c, e, total);
        sha384Final(&c, key);
        keyLength = 48;
        break;
      }
      default: {
        SHA512Context c;
        sha512Init(&c);
        sha512Update(&c, e, total);
        sha512Final(&c, key);
        keyLength = 64;
        break;
      }
    }
    // At least 64 rounds run, then the last ciphertext byte decides. After round 64 it must be at
    // most 32, after round 65 at most 33. A byte can't exceed 255, so round 287 is the latest
    // possible end. n counts from 1, and shifting it would change every hash.
    if (n >= 64 && e[total - 1] <= n - 32) break;
  }
  // Only the first 32 bytes are the result, even when the last round made 48 or 64.
  memcpy(k, key, 32);
  free(k1);
  free(e);
}

// One SHA-256 over password, salt and, for owner hashes, U. Revision 5 ends there; above 5 the
// digest in out becomes the starting key of the iterated hash, which overwrites it. User hashes
// pass null for u48.
void ipSecurityHashV5(const uint8_t* password, size_t length, const uint8_t salt[8], const uint8_t* u48,
                      uint8_t out[32], int32_t R) {
  if (length > IP_V5_PASSWORD_MAX) length = IP_V5_PASSWORD_MAX;
  SHA256Context c;
  sha256Init(&c);
  sha256Update(&c, password, length);
  sha256Update(&c, salt, 8);
  if (u48) sha256Update(&c, u48, 48);
  sha256Final(&c, out);
  if (R > 5) ipSecurityHashR6(password, length, u48, out);
}

// Needs the file key already in the record. Decrypting Perms with it shows whether the key is
// right and whether P in the dictionary still matches the encrypted copy; P reaches the record
// only when both hold.
int ipSecurityCheckPerms(IPSecurity* security, CRijndael* cipher, IPDict* encrypt) {
  uint32_t length = 0;
  const uint8_t* perms = probeString(encrypt, "Perms", &length);
  if (!perms) return fail(KVO_ERR_MISSING_KEY, "No Perms key in encrypt dict");
  if (length < 16) return fail(KVO_ERR_SYNTAX, "Perms key not correct length");
  uint8_t block[16];
  // No IV is given because Perms is a single block handled without chaining.
  cipher->setKey(security->fileKey, nullptr, 32);
  cipher->decryptBlock(perms, block);
  if (memcmp(block + 9, "adb", 3) != 0) return fail(KVO_ERR_PARSE, "Decrypted Permissions validation Error");
  IPName* pName = ipNameFind("P");
  IPDictEntry* pe = pName ? ipDictFindEntry(encrypt, pName) : nullptr;
  if (!pe || (pe->value.type != IP_INT && pe->value.type != IP_REAL))
    return fail(KVO_ERR_MISSING_KEY, "No P key in encrypt dict");
  // A real goes through 64 bits first, so a P written as the unsigned 4294967292.0 keeps its low
  // 32 bits and becomes -4.
  int32_t p = pe->value.type == IP_INT ? pe->value.u.i : static_cast<int32_t>(static_cast<int64_t>(pe->value.u.r));
  // P is stored least significant byte first: -4 is FC FF FF FF.
  uint32_t decoded = static_cast<uint32_t>(block[0]) | static_cast<uint32_t>(block[1]) << 8 |
                     static_cast<uint32_t>(block[2]) << 16 | static_cast<uint32_t>(block[3]) << 24;
  if (static_cast<uint32_t>(p) != decoded) return fail(KVO_ERR_PARSE, "P key validation error");
  security->P = p;
  return 0;
}

int ipSecurityCheckUserV5(IPSecurity* security, IPDict* encrypt, const char16_t* password, int32_t length) {
  uint8_t pw[128];
  if (int rc = ipSecuritySASLprep(password, length, pw)) return rc;
  size_t pwLength = strlen(reinterpret_cast<const char*>(pw));
  uint32_t uLength = 0;
  const uint8_t* u = probeString(encrypt, "U", &uLength);
  if (!u) return fail(KVO_ERR_MISSING_KEY, "No user key in encrypt dict");
  if (uLength < 48) return fail(KVO_ERR_SYNTAX, "User key not correct length");
  uint8_t hash[32];
  // U is laid out like O, with the validation salt at 32 and the key salt at 40, but its hashes
  // cover only password and salt.
  ipSecurityHashV5(pw, pwLength, u + 32, nullptr, hash, security->R);
  if (memcmp(hash, u, 32) != 0) {
    IP_ERR(KVO_ERR_MISMATCH, "Invalid user password");
    return KVO_ERR_MISMATCH;
  }
  uint8_t key[32];
  ipSecurityHashV5(pw, pwLength, u + 40, nullptr, key, security->R);
  uint32_t ueLength = 0;
  const uint8_t* ue = probeString(encrypt, "UE", &ueLength);
  if (!ue) return fail(KVO_ERR_MISSING_KEY, "No UE key in encrypt dict");
  if (ueLength < 32) return fail(KVO_ERR_SYNTAX, "UE key not correct length");
  aes256Cbc(key, ue, security->fileKey, true);
  CRijndael cipher;
  return ipSecurityCheckPerms(security, &cipher, encrypt);
}

int ipSecurityCheckOwnerV5(IPSecurity* security, IPDict* encrypt, const char16_t* password, int32_t length) {
  return ownerCheck(security, encrypt, password, length, false);
}

// Must run before ipSecurityMakeOwnerKeysV5, which reads U back from the dictionary and wraps the
// file key left in the record here. Hashes are made with revision 6 whatever R the record holds.
int ipSecurityMakeUserKeysV5(IPDoc* doc, IPSecurity* security, IPDict* encrypt) {
  uint8_t pw[128];
  if (int rc = ipSecuritySASLprep(security->userPassword, security->userPasswordLength, pw)) return rc;
  size_t pwLength = strlen(reinterpret_cast<const char*>(pw));
  // The first 8 bytes are the validation salt, the last 8 the key salt; they follow the hash in U
  // in that order.
  uint8_t salts[16];
  if (int rc = kvoRandomBytes(salts, sizeof salts)) return rc;
  uint8_t u[48];
  ipSecurityHashV5(pw, pwLength, salts, nullptr, u, 6);
  memcpy(u + 32, salts, 16);
  uint8_t fileKey[32];
  // With unchanged settings the record's file key is kept, though the salts, U, UE and Perms are
  // still made afresh around it.
  if (security->changed) {
    if (int rc = kvoRandomBytes(fileKey, sizeof fileKey)) return rc;
  } else {
    memcpy(fileKey, security->fileKey, 32);
  }
  uint8_t key[32];
  ipSecurityHashV5(pw, pwLength, salts + 8, nullptr, key, 6);
  uint8_t ue[32];
  aes256Cbc(key, fileKey, ue, false);
  memcpy(security->fileKey, fileKey, 32);
  uint8_t block[16];
  uint32_t p = static_cast<uint32_t>(security->P);
  block[0] = static_cast<uint8_t>(p);
  block[1] = static_cast<uint8_t>(p >> 8);
  block[2] = static_cast<uint8_t>(p >> 16);
  block[3] = static_cast<uint8_t>(p >> 24);
  // Bytes 4 to 7 extend the permissions to 64 bits with the upper half all ones.
  memset(block + 4, 0xFF, 4);
  block[8] = security->encryptMetadata ? 'T' : 'F';
  memcpy(block + 9, "adb", 3);
  // The last four bytes are random filler, which ipSecurityCheckPerms doesn't look at.
  if (int rc = kvoRandomBytes(block + 12, 4)) return rc;
  uint8_t perms[16];
  CRijndael aes;
  aes.setKey(fileKey, nullptr, 32);
  aes.encryptBlock(block, perms);
  int rc = putString(doc, encrypt, "U", u, 48);
  if (!rc) rc = putString(doc, encrypt, "UE", ue, 32);
  if (!rc) rc = putString(doc, encrypt, "Perms", perms, 16);
  return rc;
}

int ipSecurityMakeOwnerKeysV5(IPDoc* doc, IPSecurity* security, IPDict* encrypt) {
  uint8_t pw[128];
  // Without an owner password the user password takes its place, the counterpart of the retry in
  // ownerCheck.
  int rc = security->ownerPasswordLength > 0
               ? ipSecuritySASLprep(security->ownerPassword, security->ownerPasswordLength, pw)
               : ipSecuritySASLprep(security->userPassword, security->userPasswordLength, pw);
  if (rc) return rc;
  size_t pwLength = strlen(reinterpret_cast<const char*>(pw));
  uint32_t uLength = 0;
  const uint8_t* uStored = probeString(encrypt, "U", &uLength);
  if (!uStored || uLength < 48) return fail(KVO_ERR_MISSING_KEY, "No user key in encrypt dict");
  uint8_t u[48];
  // A local copy, so both hashes use the same U independently of the dictionary's storage.
  memcpy(u, uStored, 48);
  uint8_t salts[16];
  if ((rc = kvoRandomBytes(salts, sizeof salts)) != 0) return rc;
  uint8_t o[48];
  ipSecurityHashV5(pw, pwLength, salts, u, o, 6);
  memcpy(o + 32, salts, 16);
  uint8_t key[32];
  ipSecurityHashV5(pw, pwLength, salts + 8, u, key, 6);
  uint8_t oe[32];
  // OE wraps the same file key as UE under a key from the owner password, so either password opens
  // the document.
  aes256Cbc(key, security->fileKey, oe, false);
  rc = putString(doc, encrypt, "O", o, 48);
  if (!rc) rc = putString(doc, encrypt, "OE", oe, 32);
  return rc;
}
