// Security settings and permissions for the application. The setters change only the save
// settings of the document (the file settings change only when an owner password is
// accepted, or a check writes the file key, which is then put back); nothing reaches the file
// before the next save. The owner-rights answer is cached in the document and, once true,
// stays true. The engine itself refuses no operation on account of P. Key checks run in
// storage owned by the call; a document is used by one thread at a time.
#include "ipd/ipsecurity.h"

#include <cstring>

#include "global/kvoError.h"
#include "global/utils.h"
#include "ipd/ipcrypt.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipxref.h"
#include "ipd/ipdecrypt.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipnametree.h"
#include "ipd/ipstring.h"

namespace {

constexpr int32_t kEditBits = IP_PERM_MODIFY | IP_PERM_ANNOTATE | IP_PERM_FILL_FORMS | IP_PERM_ASSEMBLE;

IPSecurity* saveSettings(IPDoc* doc) { return ipDocSaveSettings(doc); }
IPSecurity* fileSettings(IPDoc* doc) { return ipDocFileSettings(doc); }

bool samePassword(const char16_t* a, int32_t la, const char16_t* b, int32_t lb) {
  return la == lb && (la == 0 || memcmp(a, b, static_cast<size_t>(la) * sizeof(char16_t)) == 0);
}

int unitsLength(const char16_t* text) {
  int n = 0;
  while (text && text[n] && n < IP_SECURITY_PASSWORD_MAX) n++;
  return n;
}

void storePassword(char16_t* field, int32_t* fieldLength, const char16_t* text, int length) {
  if (!text || length < 0) length = 0;
  if (length > IP_SECURITY_PASSWORD_MAX) length = IP_SECURITY_PASSWORD_MAX;
  if (length) memcpy(field, text, static_cast<size_t>(length) * sizeof(char16_t));
  field[length] = 0;
  *fieldLength = length;
}

// The document's owner rights: proved once they stay (1); a refusal (2) holds only while the
// passwords and the encryption it was found for stay as they are (an R6 owner check costs
// dozens of hash rounds, and the command states ask on every idle update).
constexpr uint8_t kOwnerRightsProved = 1, kOwnerRightsRefused = 2;
void forgetRefusedOwnerRights(IPDoc* doc) {
  if (doc && doc->ownerRights == kOwnerRightsRefused) doc->ownerRights = 0;
}

// Stores a password of the document's save settings sec; with mark, the settings and the
// document count as changed.
void setSavePassword(IPDoc* doc, IPSecurity* sec, char16_t* field, int32_t* fieldLength, const char16_t* text,
                     int length, int mark) {
  storePassword(field, fieldLength, text, length);
  forgetRefusedOwnerRights(doc);
  if (mark) {
    sec->changed = 1;
    ipDocSetModified(doc);
  }
}

void setBits(IPDoc* doc, int32_t bits, bool on) {
  IPSecurity* sec = saveSettings(doc);
  if (!sec) return;
  if (on)
    sec->P |= bits;
  else
    sec->P &= ~bits;
  ipDocSetModified(doc);
}

}  // namespace

IPSecurity* ipDocSaveSettings(IPDoc* doc) { return doc ? &doc->saveSecurity : nullptr; }
IPSecurity* ipDocFileSettings(IPDoc* doc) { return doc ? &doc->fileSecurity : nullptr; }

int ipDocGetEncryption(IPDoc* doc, int* revision) {
  IPSecurity* sec = saveSettings(doc);
  if (revision) *revision = sec ? sec->R : 0;
  return sec ? sec->V : 0;
}

namespace {

// A scheme chosen anew gets crypt filters of its own: the stream and string filters under the
// scheme's method (named StdCF from V 4 on) and Identity. The file's others (an embedded-file
// filter, Identity for streams or strings, filters streams name, an AES-256 filter under V 4)
// would leave streams and strings written under one method and read under another.
void useSchemeFilters(IPSecurity* sec, int kind) {
  bool aes = sec->filters[2].method == IP_CRYPT_AES128 || sec->filters[2].method == IP_CRYPT_AES256;
  int32_t method = kind >= 5 ? IP_CRYPT_AES256 : kind == 4 && aes ? IP_CRYPT_AES128 : IP_CRYPT_RC4;
  IPName* name = kind >= 4 ? ipNameFromStr("StdCF") : nullptr;
  memset(sec->filters, 0, sizeof sec->filters);
  sec->filters[0].name = ipNameFromStr("Identity");
  for (int i = 1; i <= 2; i++) {
    sec->filters[i].method = method;
    sec->filters[i].name = name;
    // The crypt filters state the 32-byte key of AES-256; readers take the key length from them.
    sec->filters[i].keyLength = kind >= 5 ? 32 : 16;
  }
  sec->filterCount = 3;
}

}  // namespace

void ipDocSetEncryption(IPDoc* doc, int kind) {
  IPSecurity* sec = saveSettings(doc);
  if (!sec || kind < 0) return;
  forgetRefusedOwnerRights(doc);
  // The scheme the document has already keeps its crypt filters (and the file's dictionary
  // that names them).
  bool sameScheme = sec->encrypted && sec->V == kind;
  sec->V = static_cast<uint8_t>(kind);
  if (kind == 0) {
    sec->encrypted = 0;
  } else {
    // A document that was not encrypted has no EncryptMetadata of its own: it takes the
    // default (the metadata is encrypted with everything else).
    if (!sec->encrypted) sec->encryptMetadata = 1;
    sec->encrypted = 1;
    switch (kind) {
      case 1: sec->R = 2; break;
      case 2:
      case 3: sec->R = 3; break;
      case 4: sec->R = 4; break;
      default: sec->R = 6; break;
    }
    if (!sameScheme) useSchemeFilters(sec, kind);
  }
  ipDocSetModified(doc);
}

int ipDocUsesAES(IPDoc* doc) {
  IPSecurity* sec = saveSettings(doc);
  return sec && sec->encrypted && sec->filters[2].method == 2;
}

void ipDocSetAES(IPDoc* doc, int flag) {
  IPSecurity* sec = saveSettings(doc);
  if (!sec) return;
  int method = flag ? 2 : 1;
  sec->filters[1].method = method;
  sec->filters[2].method = method;
  sec->filters[1].keyLength = 16;
  sec->filters[2].keyLength = 16;
}

int ipDocGetEncryptMetadata(IPDoc* doc) {
  IPSecurity* sec = saveSettings(doc);
  return sec && sec->encrypted ? sec->encryptMetadata : 0;
}

void ipDocSetEncryptMetadata(IPDoc* doc, int flag) {
  IPSecurity* sec = saveSettings(doc);
  if (sec) sec->encryptMetadata = flag ? 1 : 0;
}

int ipDocGetUserPassword(IPDoc* doc, char16_t* out) {
  IPSecurity* sec = saveSettings(doc);
  if (out) out[0] = 0;
  if (!sec || !out || ipDocUserPasswordEmpty(doc)) return 0;
  int n = sec->userPasswordLength > IP_SECURITY_PASSWORD_MAX ? IP_SECURITY_PASSWORD_MAX : sec->userPasswordLength;
  memcpy(out, sec->userPassword, static_cast<size_t>(n) * sizeof(char16_t));
  out[n] = 0;
  return n;
}

void ipDocSetUserPassword(IPDoc* doc, const char16_t* text, int length, int mark) {
  IPSecurity* sec = saveSettings(doc);
  if (sec) setSavePassword(doc, sec, sec->userPassword, &sec->userPasswordLength, text, length, mark);
}

int ipDocGetOwnerPassword(IPDoc* doc, char16_t* out) {
  IPSecurity* sec = saveSettings(doc);
  if (out) out[0] = 0;
  if (!sec || !out) return 0;
  const char16_t empty[1] = {0};
  if (ipDocCheckOwnerPassword(doc, empty, 0)) return 0;
  int n = sec->ownerPasswordLength > IP_SECURITY_PASSWORD_MAX ? IP_SECURITY_PASSWORD_MAX : sec->ownerPasswordLength;
  memcpy(out, sec->ownerPassword, static_cast<size_t>(n) * sizeof(char16_t));
  out[n] = 0;
  return n;
}

void ipDocSetOwnerPassword(IPDoc* doc, const char16_t* text, int length, int mark) {
  IPSecurity* sec = saveSettings(doc);
  if (sec) setSavePassword(doc, sec, sec->ownerPassword, &sec->ownerPasswordLength, text, length, mark);
}

int ipDocUserPasswordEmpty(IPDoc* doc) {
  IPSecurity* save = saveSettings(doc);
  IPSecurity* file = fileSettings(doc);
  if (!save || !file) return 0;
  if (!samePassword(save->userPassword, save->userPasswordLength, file->userPassword, file->userPasswordLength))
    return save->userPasswordLength == 0;
  IPDict* encrypt = ipDocGetEncryptDict(doc);
  if (!encrypt) {
    kvoClearError();
    return 1;
  }
  IPDict* trailer = ipXRefGetTrailer(doc);
  const char16_t empty[1] = {0};
  uint8_t fileKey[32], saveKey[32];
  memcpy(fileKey, file->fileKey, sizeof(fileKey));
  memcpy(saveKey, save->fileKey, sizeof(saveKey));
  bool ok = ipSecurityCheckUserPassword(file, trailer, encrypt, empty, 0) == 0;
  if (!ok) ok = ipSecurityCheckUserPassword(save, trailer, encrypt, empty, 0) == 0;
  memcpy(file->fileKey, fileKey, sizeof(fileKey));
  memcpy(save->fileKey, saveKey, sizeof(saveKey));
  kvoClearError();
  return ok ? 1 : 0;
}

int ipDocCheckOwnerPassword(IPDoc* doc, const char16_t* candidate, int length) {
  IPSecurity* save = saveSettings(doc);
  IPSecurity* file = fileSettings(doc);
  if (!save || !file) return 0;
  if (!candidate) length = 0;
  if (length > IP_SECURITY_PASSWORD_MAX) length = IP_SECURITY_PASSWORD_MAX;
  if (!samePassword(save->ownerPassword, save->ownerPasswordLength, file->ownerPassword, file->ownerPasswordLength))
    return samePassword(candidate, length, save->ownerPassword, save->ownerPasswordLength) ? 1 : 0;
  IPDict* encrypt = ipDocGetEncryptDict(doc);
  kvoClearError();
  if (!encrypt || !save->encrypted) return 1;
  uint8_t fileKey[32];
  memcpy(fileKey, file->fileKey, sizeof(fileKey));
  int rc = ipSecurityCheckOwnerPassword(file, ipXRefGetTrailer(doc), encrypt, candidate, length);
  memcpy(file->fileKey, fileKey, sizeof(fileKey));
  kvoClearError();
  if (rc != 0) return 0;
  int n = unitsLength(candidate);
  if (n > length) n = length;
  storePassword(file->ownerPassword, &file->ownerPasswordLength, candidate, n);
  storePassword(save->ownerPassword, &save->ownerPasswordLength, candidate, n);
  forgetRefusedOwnerRights(doc);
  return 1;
}

int ipDocHasOwnerRights(IPDoc* doc) {
  if (!doc) return 0;
  if (doc->ownerRights == kOwnerRightsProved) return 1;
  if (doc->ownerRights == kOwnerRightsRefused) return 0;
  char16_t owner[IP_SECURITY_PASSWORD_MAX + 1];
  int n = ipDocGetOwnerPassword(doc, owner);
  const bool proved = ipDocCheckOwnerPassword(doc, owner, n) != 0;
  doc->ownerRights = proved ? kOwnerRightsProved : kOwnerRightsRefused;
  return proved ? 1 : 0;
}

int ipDocGetPrintPermission(IPDoc* doc, int* highQuality) {
  IPSecurity* sec = saveSettings(doc);
  if (highQuality) *highQuality = 0;
  if (!sec) return 0;
  if (highQuality) *highQuality = sec->R < 3 || (sec->P & IP_PERM_PRINT_HIGH) ? 1 : 0;
  return sec->P & IP_PERM_PRINT ? 1 : 0;
}

void ipDocSetPrintPermission(IPDoc* doc, int allow, int highQuality) {
  IPSecurity* sec = saveSettings(doc);
  if (!sec) return;
  if (!allow) {
    sec->P &= ~IP_PERM_PRINT;
  } else if (highQuality) {
    sec->P |= IP_PERM_PRINT | IP_PERM_PRINT_HIGH;
  } else {
    sec->P |= IP_PERM_PRINT;
    sec->P &= ~IP_PERM_PRINT_HIGH;
  }
  ipDocSetModified(doc);
}

int ipDocGetAccessibilityPermission(IPDoc* doc) {
  IPSecurity* sec = saveSettings(doc);
  if (!sec) return 0;
  return sec->P & (sec->R < 3 ? IP_PERM_COPY : IP_PERM_ACCESSIBILITY) ? 1 : 0;
}

void ipDocSetAccessibilityPermission(IPDoc* doc, int flag) {
  IPSecurity* sec = saveSettings(doc);
  if (!sec) return;
  setBits(doc, sec->R >= 3 ? IP_PERM_ACCESSIBILITY : IP_PERM_COPY, flag != 0);
}

int ipDocGetCopyPermission(IPDoc* doc) {
  IPSecurity* sec = saveSettings(doc);
  return sec && (sec->P & IP_PERM_COPY) ? 1 : 0;
}

void ipDocSetCopyPermission(IPDoc* doc, int flag) { setBits(doc, IP_PERM_COPY, flag != 0); }

int ipDocGetEditLevel(IPDoc* doc) {
  IPSecurity* sec = saveSettings(doc);
  if (!sec) return 0;
  int32_t bits = sec->P & kEditBits;
  if (sec->R >= 3) {
    if (bits == IP_PERM_ASSEMBLE) return 2;
    if (bits == IP_PERM_FILL_FORMS) return 3;
  }
  bool modify = sec->P & IP_PERM_MODIFY;
  bool annotate = sec->P & IP_PERM_ANNOTATE;
  if (modify && annotate) return 5;
  if (annotate) return 4;
  if (modify) return 1;
  return 0;
}

void ipDocSetEditLevel(IPDoc* doc, int level) {
  IPSecurity* sec = saveSettings(doc);
  if (!sec) return;
  sec->P &= ~kEditBits;
  if (sec->R >= 3 && level == 2) {
    sec->P |= IP_PERM_ASSEMBLE;
  } else if (sec->R >= 3 && level == 3) {
    sec->P |= IP_PERM_FILL_FORMS;
  } else if (level == 5) {
    sec->P |= IP_PERM_MODIFY | IP_PERM_ANNOTATE | IP_PERM_FILL_FORMS;
  } else if (level == 4) {
    sec->P |= IP_PERM_ANNOTATE;
  } else if (level == 1) {
    sec->P |= IP_PERM_MODIFY;
  }
  ipDocSetModified(doc);
}

int ipDocCanEditContent(IPDoc* doc) {
  int level = ipDocGetEditLevel(doc);
  return level == 1 || level == 5;
}

int ipDocCanModify(IPDoc* doc) {
  IPSecurity* sec = saveSettings(doc);
  if (!sec) return 0;
  bool v2 = sec->V == 2;
  switch (ipDocGetEditLevel(doc)) {
    case 1: return v2 ? 0 : 1;
    case 2: return 1;
    case 3: return v2 ? 1 : 0;
    case 5: return 1;
    default: return 0;
  }
}

int ipDocCanComment(IPDoc* doc) {
  IPSecurity* sec = saveSettings(doc);
  if (!sec) return 0;
  bool v2 = sec->V == 2;
  switch (ipDocGetEditLevel(doc)) {
    case 1: return v2 ? 0 : 1;
    case 4:
    case 5: return 1;
    default: return 0;
  }
}

int ipDocUserMayChangePages(IPDoc* doc) { return ipDocCanModify(doc); }

int ipDocUserMayAnnotate(IPDoc* doc) {
  IPSecurity* sec = saveSettings(doc);
  if (!sec) return 0;
  int level = ipDocGetEditLevel(doc);
  if (sec->V == 2) return level == 4 || level == 5 ? 1 : 0;
  return level != 2 && level != 3 ? 1 : 0;
}

int ipDocCanExtract(IPDoc* doc) {
  IPSecurity* sec = saveSettings(doc);
  if (!sec) return 0;
  return !sec->encrypted || (sec->P & IP_PERM_COPY) ? 1 : 0;
}

int ipSecurityUpdatePermsV5(IPDoc* doc, IPSecurity* sec) {
  if (!doc || !sec || sec->V < 5 || !sec->encrypted || sec->changed) return 0;
  IPDict* encrypt = ipDocGetEncryptDict(doc);
  kvoClearError();
  if (!encrypt) return 0;
  IPObj* p = ipDictGet(encrypt, "P", IP_INT);
  IPObj* em = ipDictGet(encrypt, "EncryptMetadata", IP_BOOL);
  kvoClearError();
  IPSecurity* file = fileSettings(doc);
  if (p && file && file->P == sec->P) return 0;
  int32_t wanted = sec->P | 0xF0C0;
  IPObj v;
  int rc = ipDictPut(encrypt, ipNameFromStr("P"), ipObjSetInt(wanted, &v));
  if (rc) return rc;
  sec->P = wanted;
  // Perms: P little-endian, four 0xFF, T or F (the file's EncryptMetadata, which stays), "adb",
  // four random bytes; AES-256 ECB under the kept file key.
  uint8_t block[16];
  for (int i = 0; i < 4; i++) block[i] = static_cast<uint8_t>(static_cast<uint32_t>(wanted) >> (8 * i));
  memset(block + 4, 0xFF, 4);
  block[8] = !em || em->u.i ? 'T' : 'F';
  memcpy(block + 9, "adb", 3);
  if ((rc = kvoRandomBytes(block + 12, 4)) != 0) return rc;
  uint8_t out[16];
  CRijndael cipher;
  cipher.setKey(sec->fileKey, nullptr, 32);
  cipher.encryptBlock(block, out);
  IPSTRING* perms = ipStringCreate(ipDocGetObjArena(doc), out, sizeof(out));
  if (!perms) return ipdm::errOr(4);
  return ipDictPut(encrypt, ipNameFromStr("Perms"), ipObjSetString(perms, &v));
}
