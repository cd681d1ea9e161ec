// Standard security handler, revisions 2 to 4, and the AES string and block operations. Owns
// no records of its own: it fills the two IPSecurity records embedded in every IPDoc (the file
// settings as read, with the file key once a password was accepted, and the save settings).
// Invariants: the file key never holds more than 32 bytes and only its first keyLength bytes
// are used (5 for R 2, 5 to 16 for R 3 and 4, 32 for V 5); every string taken from the Encrypt
// dictionary or the trailer is checked for the length an algorithm reads before it is read;
// AES data is decrypted in whole blocks only. Failures record the error and return its code;
// a wrong password is 29, and a trailer without /ID whose passwords fit no empty identifier
// either is 34. All state is local to each call.
#include "ipd/ipdecrypt.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "global/gstr.h"
#include "global/kvoMalloc.h"
#include "global/utils.h"
#include "ipd/ipd.h"
#include "ipd/ipdecryptv5.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstring.h"
#include "ipd/ipxref.h"

// Decides how a document's strings and streams are decrypted on reading and encrypted on saving.
// Opening turns the Encrypt dictionary into settings and a crypt filter table (slot 0 Identity, 1
// streams, 2 strings, 3 embedded files, the rest from 4 up), then tries the thread's password; for
// revisions 2 to 4 that check computes the file key as it goes. Stream and string decryption use
// this key directly or derive object keys from it, so they must follow opening. Saving writes the
// dictionary entries first, because the key is hashed from them, and strings can be encrypted once
// that key is stored.
const uint8_t kIPPasswordPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                        0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                        0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

namespace {

// The 16 bytes that follow the computed part of U for revisions 3 and 4 (readers compare only
// the first 16).
const uint8_t kUFiller[16] = {0};

// Gives the recorded error code, or the fallback when the failing call recorded nothing, so that a
// failure is not handed on as 0.
int currentCode(int fallback) {
  int rc = kvoErrorCode();
  return rc ? rc : fallback;
}

// A key's value, a reference resolved; records nothing for a missing key.
IPObj* probe(IPDict* dict, const char* key) {
  if (!dict) return nullptr;
  // A lookup is enough: a text that was never interned cannot be a key of a dictionary, so null
  // means the key is absent and no name is made just for asking.
  IPName* name = ipNameFind(key);
  if (!name) return nullptr;
  IPDictEntry* e = ipDictFindEntry(dict, name);
  if (!e) return nullptr;
  if (e->value.type == IP_REF) return ipDocGetObj(dict->doc, e->value.u.ref);
  return &e->value;
}

// The bytes still belong to the string in the dictionary, so callers copy or hash them and do not
// free them. A missing key or a value of another type gives null with length 0. The length is the
// one found in the file; callers must compare it with what they are about to read, as the readers
// of O do with 32.
const uint8_t* probeString(IPDict* dict, const char* key, uint32_t* length) {
  *length = 0;
  IPObj* v = probe(dict, key);
  if (!v || v->type != IP_STRING || !v->u.string) return nullptr;
  *length = v->u.string->length;
  return v->u.string->bytes;
}

bool nameIs(const IPName* name, const char* text) { return name && strcmp(ipNameGetStr(name), text) == 0; }

// One-shot MD5. The input is fully hashed before out is written, so both may be the same buffer;
// the 50-round loops of the key derivations rely on that. raw_digest hands over a heap block that
// is freed here, and a null one leaves 16 zero bytes.
void md5Of(const uint8_t* bytes, size_t n, uint8_t out[16]) {
  MD5 md;
  md.update(bytes, n);
  md.finalize();
  uint8_t* d = md.raw_digest();
  if (d) {
    memcpy(out, d, 16);
    free(d);
  } else {
    memset(out, 0, 16);
  }
}

// The counterpart of md5Of for a hash that was fed in pieces (password, O, P, identifier). It
// finalizes the caller's MD5, so all updates must come before it.
void md5Final(MD5* md, uint8_t out[16]) {
  md->finalize();
  uint8_t* d = md->raw_digest();
  if (d) {
    memcpy(out, d, 16);
    free(d);
  } else {
    memset(out, 0, 16);
  }
}

// RC4 XORs a key stream onto the bytes, so the same call encrypts and decrypts. The state is set
// up anew from the key on each call, which means that two calls with one key cancel out rather
// than continue one stream.
void rc4With(const uint8_t* key, int32_t keyLength, uint8_t* bytes, size_t n) {
  RC4State s;
  rc4Init(&s, key, keyLength);
  rc4Crypt(&s, bytes, n);
}

// The 20 RC4 passes of revisions 3 and 4: the key XORed with each i from `from` to `to`.
void rc4Passes(const uint8_t* key, int32_t keyLength, uint8_t* bytes, size_t n, int from, int to) {
  // Holds at most 16 key bytes, which is the limit keyBytes keeps for V 4 and below.
  uint8_t k[16];
  // Runs in either direction and includes both ends, as the end test comes after the pass. From 0
  // to 19 gives 20 passes, and the pass with i = 0 uses the key unchanged; 1 to 19 gives the 19
  // passes that follow a plain rc4With.
  int step = from <= to ? 1 : -1;
  for (int i = from;; i += step) {
    for (int32_t j = 0; j < keyLength; j++) k[j] = static_cast<uint8_t>(key[j] ^ i);
    rc4With(k, keyLength, bytes, n);
    if (i == to) break;
  }
}

// The one place that decides how many file key bytes take part in a computation. V is tested
// before R, so V 5 gives 32 whatever the revision; below that, R 2 gives 5 even if keyLength says
// 16, and later revisions are held to 5 to 16.
int32_t keyBytes(const IPSecurity* s) {
  if (s->V >= 5) return 32;
  if (s->R < 3) return 5;
  return s->keyLength < 5 ? 5 : (s->keyLength > 16 ? 16 : s->keyLength);
}

// The target needs room for IP_SECURITY_PASSWORD_MAX + 1 units, because the terminating zero is
// stored after the longest password. Longer passwords are cut and a negative length counts as
// empty; the stored length is the one after these corrections.
void copyPassword(char16_t* target, int32_t* targetLength, const char16_t* source, int32_t length) {
  if (length < 0) length = 0;
  if (length > IP_SECURITY_PASSWORD_MAX) length = IP_SECURITY_PASSWORD_MAX;
  if (length && source) memcpy(target, source, sizeof(char16_t) * static_cast<size_t>(length));
  target[length] = 0;
  *targetLength = length;
}

int ownerLengthError() {
  kvoSetError(__FILE__, __LINE__, KVO_ERR_SYNTAX, "%s", "Owner key not correct length");
  return KVO_ERR_SYNTAX;
}

int userLengthError() {
  kvoSetError(__FILE__, __LINE__, KVO_ERR_SYNTAX, "%s", "User key not correct length");
  return KVO_ERR_SYNTAX;
}

// Tries the thread's password as the user password, then as the owner password.
int authenticate(IPSecurity* sec, IPDict* trailer, IPDict* encrypt) {
  char16_t pw[IP_PASSWORD_MAX + 1];
  int32_t length = ipGetUserPassword(pw);
  // A user check that fails for whatever reason is followed by the owner check, whose code then
  // decides. A trailer without /ID still comes out as the missing-key error that ipSecurityOpen
  // looks for, since the revision 2 to 4 owner check ends in the user check again.
  if (ipSecurityCheckUserPassword(sec, trailer, encrypt, pw, length) == 0) {
    copyPassword(sec->userPassword, &sec->userPasswordLength, pw, length);
    return 0;
  }
  int rc = ipSecurityCheckOwnerPassword(sec, trailer, encrypt, pw, length);
  if (rc == KVO_ERR_MISMATCH) {
    // Neither password fits: the one an opener asks for is the user password, whatever the
    // owner check (revision 5 and 6) last said.
    IP_ERR(KVO_ERR_MISMATCH, "Invalid user password");
    return rc;
  }
  if (rc != 0) return rc;
  ipSetOwnerPassword(pw, length);
  if (sec->V >= 5) {
    copyPassword(sec->userPassword, &sec->userPasswordLength, pw, length);
  } else {
    // Here the owner check has recovered the user password and put it into the settings if none
    // was there. It becomes the thread's user password, next to the owner password set above.
    copyPassword(sec->ownerPassword, &sec->ownerPasswordLength, pw, length);
    ipSetUserPassword(sec->userPassword, sec->userPasswordLength);
  }
  return 0;
}

// A trailer without /ID under revisions 2 to 4 (invalid-id-xref.pdf): its producer hashed an
// empty identifier. The passwords are tried once more against a copy of the trailer whose first
// identifier is empty; when no password fits that way either, the missing /ID stays the error.
int authenticateWithoutID(IPDoc* doc, IPSecurity* sec, IPDict* trailer, IPDict* encrypt) {
  // The empty identifier goes into a duplicate, so the document's own trailer stays without /ID.
  // The array and its two strings are made in the duplicate's arena and share its lifetime.
  IPDict* copy = ipDictDup(trailer);
  IPArray* ids = copy ? ipArrayCreateInPool(doc, 2, copy->arena) : nullptr;
  IPName* key = ipNameFromStr("ID");
  IPObj v;
  bool made = ids && key;
  for (int32_t i = 0; made && i < 2; i++) {
    IPSTRING* empty = ipStringCreate(copy->arena, "", 0);
    made = empty && ipArrayPut(ids, i, ipObjSetString(empty, &v)) == 0;
  }
  if (made && ipDictPut(copy, key, ipObjSetArray(ids, &v)) == 0 && authenticate(sec, copy, encrypt) == 0) {
    kvoClearError();
    IP_TRACE("%s", "No /ID in the trailer: decrypted with an empty identifier");
    return 0;
  }
  // Another fault of the dictionary (a missing O) is reported as it is.
  int code = kvoErrorCode();
  if (made && code != KVO_ERR_MISMATCH && code != 0) return code;
  if (code == KVO_ERR_MEMORY || code == KVO_ERR_CANCEL) return code;
  IP_ERR(KVO_ERR_MISSING_KEY, "/ID missing from trailer. Cannot decrypt");
  return KVO_ERR_MISSING_KEY;
}

// Names are interned, so the code can recognise the Identity filter by comparing pointers with
// this one.
IPName* identityName() { return ipNameFromStr("Identity"); }

// State of the walk over the CF dictionary. The skip names are those already read into slots 1 to
// 3, so that they do not take up a second slot; an entry stays null when the dictionary does not
// name that filter.
struct CryptFilterWalk {
  IPSecurity* sec;
  IPDict* cf;
  IPName* skip[3];
};

int loadOtherFilter(const char* key, IPObj* value, void* userData) {
  CryptFilterWalk* w = static_cast<CryptFilterWalk*>(userData);
  IPSecurity* s = w->sec;
  IPName* name = ipNameFromStr(key);
  if (!name || name == w->skip[0] || name == w->skip[1] || name == w->skip[2]) return 0;
  // Four fixed entries; filters beyond the table's ten entries are not loaded (a stream that
  // names one is decrypted with the stream filter).
  int32_t slot = s->filterCount < 4 ? 4 : s->filterCount;
  if (slot >= IP_CRYPT_FILTER_MAX) return 0;
  (void)value;
  // Starts from the Identity entry because ipSecurityReadCryptFilter overwrites just the fields it
  // finds. Without the copy, a filter lacking CFM or Length would keep whatever the slot held
  // before.
  s->filters[slot] = s->filters[0];
  ipSecurityReadCryptFilter(&s->filters[slot], w->cf, name);
  s->filterCount = slot + 1;
  return 0;
}

bool isOfType(IPDict* dict, const char* type) {
  IPObj* t = probe(dict, "Type");
  return t && t->type == IP_NAME && nameIs(t->u.name, type);
}

}  // namespace

// ==== reading ====

int32_t ipSecurityReadP(IPDict* encrypt, int32_t R) {
  IPObj* p = probe(encrypt, "P");
  if (!p || (p->type != IP_INT && p->type != IP_REAL)) return -1;
  // A P written as an unsigned number can arrive as a real above the int32 range. Going through 64
  // bits keeps its low 32 bits: 4294967040 becomes -256.
  int32_t v = p->type == IP_INT ? p->u.i : static_cast<int32_t>(static_cast<int64_t>(p->u.r));
  // Sets bits by revision, so R must be known before this is called. With R 3, -256 (0xFFFFFF00)
  // becomes 0xFFFFFFC0, that is -64. The result is for the settings; the file key is hashed from
  // the P in the dictionary, without these bits.
  return v | (R == 3 || R == 4 ? 0xF0C0 : 0xC0);
}

// Changes just those fields of the entry for which the CF dictionary has a usable value, so the
// caller must fill in defaults first. When the name has no dictionary in CF, as is usual for
// Identity, the entry is left alone, its name included; ipSecurityOpen later recognises
// unencrypted strings and streams by that name.
void ipSecurityReadCryptFilter(IPCryptFilter* entry, IPDict* cf, IPName* name) {
  IPObj* d = probe(cf, ipNameGetStr(name));
  if (!d || d->type != IP_DICT) return;
  IPObj* cfm = probe(d->u.dict, "CFM");
  if (cfm && cfm->type == IP_NAME) {
    if (nameIs(cfm->u.name, "V2")) entry->method = IP_CRYPT_RC4;
    else if (nameIs(cfm->u.name, "AESV2")) entry->method = IP_CRYPT_AES128;
    else if (nameIs(cfm->u.name, "AESV3")) entry->method = IP_CRYPT_AES256;
  }
  IPObj* ev = probe(d->u.dict, "AuthEvent");
  if (ev && ev->type == IP_NAME) {
    if (nameIs(ev->u.name, "DocOpen")) entry->authEvent = 0;
    else if (nameIs(ev->u.name, "EFOpen")) entry->authEvent = 1;
  }
  IPObj* len = probe(d->u.dict, "Length");
  if (len && len->type == IP_INT) entry->keyLength = len->u.i;
  entry->name = name;
}

int ipSecurityReadCryptFilters(IPSecurity* sec, IPDict* encrypt) {
  IPObj* cf = probe(encrypt, "CF");
  if (!cf || cf->type != IP_DICT) {
    IP_ERR(KVO_ERR_MISSING_KEY, "/CF missing from Encrypt V4 dictionary");
    return KVO_ERR_MISSING_KEY;
  }
  int32_t count = ipDictGetCount(cf->u.dict);
  sec->filterCount = count < 3 ? 3 : (count > IP_CRYPT_FILTER_MAX ? IP_CRYPT_FILTER_MAX : count);
  // Slot 0 becomes the Identity filter and is then copied into the rest of the table, which gives
  // the later reads their defaults and leaves slot 3 named Identity when there is no EFF.
  memset(&sec->filters[0], 0, sizeof sec->filters[0]);
  sec->filters[0].name = identityName();
  for (int i = 1; i < IP_CRYPT_FILTER_MAX; i++) sec->filters[i] = sec->filters[0];
  CryptFilterWalk walk = {sec, cf->u.dict, {nullptr, nullptr, nullptr}};
  if (IPObj* stmf = probe(encrypt, "StmF"); stmf && stmf->type == IP_NAME) {
    ipSecurityReadCryptFilter(&sec->filters[1], cf->u.dict, stmf->u.name);
    // The stream and string filters take effect on opening the document, so the event read from
    // the file is overridden here and for slot 2. The embedded-file filter below keeps the event
    // it names.
    sec->filters[1].authEvent = 0;
    walk.skip[0] = stmf->u.name;
  }
  if (IPObj* strf = probe(encrypt, "StrF"); strf && strf->type == IP_NAME) {
    ipSecurityReadCryptFilter(&sec->filters[2], cf->u.dict, strf->u.name);
    sec->filters[2].authEvent = 0;
    walk.skip[1] = strf->u.name;
  }
  if (IPObj* eff = probe(encrypt, "EFF"); eff && eff->type == IP_NAME) {
    ipSecurityReadCryptFilter(&sec->filters[3], cf->u.dict, eff->u.name);
    walk.skip[2] = eff->u.name;
    // The embedded-file filter must be found by its name too.
    if (sec->filterCount < 4) sec->filterCount = 4;
  }
  if (count > 3) {
    int32_t fixed = sec->filterCount;
    // The count is set to 4 so that the walk fills the table from slot 4, and loadOtherFilter
    // raises it with each filter. Example: CF has 4 filters and one of them serves both StmF and
    // StrF; the other three go to slots 4, 5 and 6 and the count ends at 7. The earlier count is
    // restored if the walk ended below it.
    sec->filterCount = 4;
    ipDictEnumContents(cf->u.dict, loadOtherFilter, &walk);
    if (sec->filterCount < fixed) sec->filterCount = fixed;
  }
  return 0;
}

// The order of the reads matters: V decides whether there are crypt filters, R decides the key
// length and the bits forced in P, and EncryptMetadata goes into the file key, so all of them must
// be in the settings before a password is tried. A missing document or Encrypt dictionary counts
// as success with nothing to do.
int ipSecurityOpen(IPDoc* doc, IPDict* trailer, IPDict* encrypt) {
  if (!doc || !encrypt) return 0;
  IPSecurity* sec = &doc->fileSecurity;
  if (IPObj* filter = probe(encrypt, "Filter"); filter && filter->type == IP_NAME && !nameIs(filter->u.name, "Standard")) {
    IP_ERRF(KVO_ERR_INVALID_ARG, "Encryption filter '%s' not supported", ipNameGetStr(filter->u.name));
    return KVO_ERR_INVALID_ARG;
  }
  IPObj* v = probe(encrypt, "V");
  if (!v || v->type != IP_INT) {
    IP_ERR(KVO_ERR_MISSING_KEY, "/V (Version) missing from encryption");
    return KVO_ERR_MISSING_KEY;
  }
  sec->V = static_cast<uint8_t>(v->u.i & 0xff);
  // Cleared first because V 1 to 3 set just the methods of slots 1 and 2 and leave their names
  // null. Those null names keep such a file from being taken for one with Identity filters further
  // down.
  memset(sec->filters, 0, sizeof sec->filters);
  sec->filterCount = 0;
  if (sec->V == 4 || sec->V == 5) {
    if (int rc = ipSecurityReadCryptFilters(sec, encrypt)) return rc;
  } else if (sec->V != 0) {
    sec->filters[0].name = identityName();
    sec->filters[1].method = IP_CRYPT_RC4;
    sec->filters[2].method = IP_CRYPT_RC4;
    sec->filterCount = 3;
  }
  IPObj* r = probe(encrypt, "R");
  if (!r || r->type != IP_INT) {
    IP_ERR(KVO_ERR_MISSING_KEY, "/R (Revision) missing from encryption");
    return KVO_ERR_MISSING_KEY;
  }
  sec->R = static_cast<uint8_t>(r->u.i & 0xff);
  IPObj* len = probe(encrypt, "Length");
  // Length counts bits: 128 gives 16 bytes, 40 gives 5. Without the key the default follows the
  // revision, 5 bytes for R 2 and 16 for the others.
  int32_t keyLength = len && len->type == IP_INT ? len->u.i / 8 : (sec->R == 2 ? 5 : 16);
  // Key lengths the algorithms can use: R 2 keys are 5 bytes whatever Length says, revisions 3
  // and 4 take 5 to 16 bytes, V 5 always 32.
  if (sec->V >= 5) keyLength = 32;
  else if (sec->R < 3) keyLength = 5;
  else keyLength = keyLength < 5 ? 5 : (keyLength > 16 ? 16 : keyLength);
  sec->keyLength = static_cast<uint8_t>(keyLength);
  IPObj* em = probe(encrypt, "EncryptMetadata");
  sec->encryptMetadata = em && em->type == IP_BOOL ? (em->u.i ? 1 : 0) : 1;
  sec->P = ipSecurityReadP(encrypt, sec->R);

  int rc = 0;
  IPName* identity = identityName();
  // Both slots still carry the Identity name when StmF and StrF name it, are absent or name a
  // filter that CF does not define. Strings and streams are then plain, so a failed password check
  // need not stop the opening.
  bool nothingEncrypted = sec->V != 0 && sec->filters[1].name == identity && sec->filters[2].name == identity;
  if (sec->V == 0) {
    rc = 0;
  } else {
    rc = authenticate(sec, trailer, encrypt);
    IPObj* id = probe(trailer, "ID");
    if (rc == KVO_ERR_MISSING_KEY && sec->V <= 4 && (!id || id->type != IP_ARRAY))
      rc = authenticateWithoutID(doc, sec, trailer, encrypt);
    if (rc != 0 && nothingEncrypted) {
      // Nothing is encrypted, so the file opens without a password. The passwords stay
      // unknown (empty): O and U are hashes, never the passwords themselves.
      kvoClearError();
      rc = 0;
    }
  }
  // Taken after the password check, so that the save settings start with the same filters,
  // passwords and file key as the file settings. The early returns above leave the save settings
  // as they were.
  doc->saveSecurity = *sec;
  return rc;
}

// Compares name pointers. A name that is not in the table, or a null one, gives the stream filter
// in slot 1, so null comes back just for null settings. The count is capped because the table has
// no entries beyond IP_CRYPT_FILTER_MAX.
IPCryptFilter* ipSecurityFindCryptFilter(IPSecurity* security, const IPName* name) {
  if (!security) return nullptr;
  int32_t n = security->filterCount > IP_CRYPT_FILTER_MAX ? IP_CRYPT_FILTER_MAX : security->filterCount;
  for (int32_t i = 0; i < n && name; i++)
    if (security->filters[i].name == name) return &security->filters[i];
  return &security->filters[1];
}

// Null means that the stream is not encrypted, and ipSecuritySetupStream then switches decryption
// off. The tests go from strongest to weakest: the type of the stream, then the Crypt filter it
// names itself, then the embedded-file filter, then the default for streams.
IPCryptFilter* ipSecurityStreamFilter(IPSecurity* security, IPDict* dict, const IPName* cryptName) {
  if (!security) return nullptr;
  // Cross-reference streams are never encrypted, and neither is metadata when the dictionary
  // says EncryptMetadata false (the PDF standard's rules, which files rely on).
  if (isOfType(dict, "XRef") || (!security->encryptMetadata && isOfType(dict, "Metadata"))) return nullptr;
  if (cryptName) return ipSecurityFindCryptFilter(security, cryptName);
  // Embedded files without a crypt filter of their own use the embedded-file filter (EFF)
  // when the dictionary names one, as the PDF standard has it.
  IPCryptFilter* eff = &security->filters[3];
  // The name is null for V below 4 and Identity when the dictionary has no EFF. In both cases
  // embedded files fall through to the stream filter.
  if (eff->name && eff->name != identityName() && isOfType(dict, "EmbeddedFile")) return eff;
  return &security->filters[1];
}

// Hashes the file key together with the object's number and generation, so that equal data in two
// objects is encrypted differently. The numbers go in low byte first, three bytes and two: object
// 300, generation 0 adds 2C 01 00 00 00. A 5-byte file key thus makes 10 bytes to hash, and a
// 16-byte key with the AES salt makes 25.
void ipSecurityObjectKeyHash(const uint8_t* fileKey, int32_t n, int32_t objNum, int32_t gen, int salt,
                             uint8_t out[16]) {
  uint8_t buffer[32 + 5 + 4];
  if (n < 0) n = 0;
  if (n > 32) n = 32;
  memcpy(buffer, fileKey, static_cast<size_t>(n));
  buffer[n] = static_cast<uint8_t>(objNum);
  buffer[n + 1] = static_cast<uint8_t>(objNum >> 8);
  buffer[n + 2] = static_cast<uint8_t>(objNum >> 16);
  buffer[n + 3] = static_cast<uint8_t>(gen);
  buffer[n + 4] = static_cast<uint8_t>(gen >> 8);
  size_t total = static_cast<size_t>(n) + 5;
  if (salt) {
    memcpy(buffer + total, "sAlT", 4);
    total += 4;
  }
  md5Of(buffer, total, out);
}

void ipSecurityRC4ObjectKey(const IPSecurity* security, int32_t objNum, int32_t gen, RC4State* out) {
  uint8_t hash[16];
  int32_t n = keyBytes(security);
  ipSecurityObjectKeyHash(security->fileKey, n, objNum, gen, 0, hash);
  // The object key is five bytes longer than the file key, up to the 16 bytes an MD5 digest has: a
  // 5-byte file key gives 10, and from 11 bytes on it is 16.
  rc4Init(out, hash, n + 5 < 16 ? n + 5 : 16);
}

void ipSecurityAESObjectKey(const IPSecurity* security, int32_t objNum, int32_t gen, uint8_t out[16]) {
  uint8_t hash[16];
  int32_t n = keyBytes(security);
  ipSecurityObjectKeyHash(security->fileKey, n, objNum, gen, 1, hash);
  // AES-128 needs a 16-byte key, so the whole digest is taken even when the file key is shorter.
  memcpy(out, hash, 16);
}

int ipSecuritySetupStream(IPDoc* doc, IPStream* stream, int32_t objNum, int32_t gen) {
  if (!doc || !stream) return 0;
  IPSecurity* sec = &doc->fileSecurity;
  IPFeed* base = ipStreamGetBaseFeed(stream);
  // Decryption is set on the feed that reads the file. A stream whose base feed is of another kind
  // does not take its bytes from the file and is left as it is.
  if (!base || base->kind != IP_FEED_FILE) return 0;
  IPCryptFilter* entry = ipSecurityStreamFilter(sec, ipStreamGetDict(stream), ipStreamGetCryptName(stream));
  switch (entry ? entry->method : IP_CRYPT_NONE) {
    // AES-256 uses the file key for all objects; the object number and generation matter just to
    // the two older methods below.
    case IP_CRYPT_AES256:
      ipFileFeedSetAES256(base, sec->fileKey);
      break;
    case IP_CRYPT_AES128: {
      uint8_t key[16];
      ipSecurityAESObjectKey(sec, objNum, gen, key);
      ipFileFeedSetAES128(base, key);
      break;
    }
    case IP_CRYPT_RC4: {
      RC4State state;
      ipSecurityRC4ObjectKey(sec, objNum, gen, &state);
      ipFileFeedSetRC4(base, &state);
      break;
    }
    default:
      ipFileFeedNoDecrypt(base);
      break;
  }
  return 0;
}

// Decrypts in place with the string filter in slot 2, so the bytes stay where they are and just
// the length can shrink. Calling it twice on one string would spoil it. An empty string and a
// filter without encryption change nothing.
int ipSecurityDecryptString(IPDoc* doc, IPSTRING* string, int32_t objNum, int32_t gen) {
  if (!doc || !string || string->length == 0 || !string->bytes) return 0;
  IPSecurity* sec = &doc->fileSecurity;
  int32_t method = sec->filters[2].method;
  if (method == IP_CRYPT_NONE) return 0;
  if (method != IP_CRYPT_AES128 && method != IP_CRYPT_AES256) {
    RC4State state;
    ipSecurityRC4ObjectKey(sec, objNum, gen, &state);
    rc4Crypt(&state, string->bytes, string->length);
    return 0;
  }
  // AES data begins with a 16-byte initialization vector, so a string this short holds no data and
  // is left as read.
  if (string->length < 17) return 0;
  uint8_t key[32];
  int32_t keyLength = 16;
  if (method == IP_CRYPT_AES128) {
    ipSecurityAESObjectKey(sec, objNum, gen, key);
  } else {
    memcpy(key, sec->fileKey, 32);
    keyLength = 32;
  }
  uint32_t length = aesDecrypt(key, keyLength, string->bytes, string->length);
  if (length > 0) {
    // The last byte tells how many padding bytes to drop. Example: 48 bytes are 16 of vector and
    // 32 decrypted; a last byte of 5 leaves 27. A value outside 1 to 16 is no padding count, and
    // the decrypted length is then kept.
    uint32_t pad = string->bytes[length - 1];
    if (pad >= 1 && pad <= 16 && pad <= length) length -= pad;
  }
  string->length = length;
  return 0;
}

// ==== saving ====

IPDict* ipSecurityWriteCryptFilter(IPDoc* doc, IPCryptFilter* entry) {
  IPDict* d = ipDictCreate(doc);
  if (!d || !entry) return d;
  if (entry->keyLength == 0 && entry->method != IP_CRYPT_NONE) entry->keyLength = 16;
  IPObj v;
  if (IPName* k = ipNameFromStr("Length")) ipDictPut(d, k, ipObjSetInt(entry->keyLength, &v));
  const char* cfm = entry->method == IP_CRYPT_AES256   ? "AESV3"
                    : entry->method == IP_CRYPT_AES128 ? "AESV2"
                    : entry->method == IP_CRYPT_RC4    ? "V2"
                                                       : "None";
  if (IPName* k = ipNameFromStr("CFM")) ipDictPut(d, k, ipObjSetName(cfm, &v));
  if (IPName* k = ipNameFromStr("AuthEvent"))
    ipDictPut(d, k, ipObjSetName(entry->authEvent == 1 ? "EFOpen" : "DocOpen", &v));
  return d;
}

namespace {

int putInt(IPDict* d, const char* key, int32_t value) {
  IPObj v;
  IPName* k = ipNameFromStr(key);
  return k ? ipDictPut(d, k, ipObjSetInt(value, &v)) : currentCode(KVO_ERR_LIMIT);
}

// The string is made in the document's object arena, so it outlives the caller's local buffer from
// which O and U are written.
int putString(IPDoc* doc, IPDict* d, const char* key, const uint8_t* bytes, uint32_t length) {
  IPSTRING* s = ipStringCreate(ipDocGetObjArena(doc), bytes, length);
  if (!s) return currentCode(KVO_ERR_MEMORY);
  IPObj v;
  IPName* k = ipNameFromStr(key);
  return k ? ipDictPut(d, k, ipObjSetString(s, &v)) : currentCode(KVO_ERR_LIMIT);
}

int putName(IPDict* d, const char* key, const IPName* name) {
  IPObj v;
  v.type = IP_NAME;
  v.u.pos = 0;
  v.u.name = const_cast<IPName*>(name);
  IPName* k = ipNameFromStr(key);
  return k ? ipDictPut(d, k, &v) : currentCode(KVO_ERR_LIMIT);
}

// The Crypt filter of the catalogue's metadata stream: a leading Crypt filter is removed when
// the metadata is encrypted, and put in front of the stream's own filters when it is not, so
// that a compressed metadata stream keeps its decoders.
int markMetadata(IPDoc* doc, int encryptMetadata) {
  if (!doc->catalog) return 0;
  IPObj* m = probe(doc->catalog, "Metadata");
  if (!m || m->type != IP_STREAM) return 0;
  IPDict* d = ipStreamGetDict(m->u.stream);
  IPName* filterKey = ipNameFromStr("Filter");
  IPName* crypt = ipNameFromStr("Crypt");
  if (!d || !filterKey || !crypt) return 0;
  IPObj* f = probe(d, "Filter");
  IPArray* old = f && f->type == IP_ARRAY ? f->u.array : nullptr;
  int32_t n = old ? ipArrayGetCount(old) : (f && f->type == IP_NAME ? 1 : 0);
  IPObj first;
  first.type = IP_NULL;
  first.u.pos = 0;
  // Filter may be an array or a single name. The first filter is looked at in either form, and the
  // result below is built as a new array in both cases.
  if (old && n > 0) first = *ipArrayGet(old, 0);
  if (!old && n == 1) first = *f;
  bool hasCrypt = first.type == IP_NAME && first.u.name == crypt;
  IPArray* a = ipArrayCreateInPool(doc, 0, ipDocGetObjArena(doc));
  if (!a) return currentCode(KVO_ERR_MEMORY);
  IPObj v;
  // A leading Crypt filter without parameters stands for Identity in the PDF standard, which
  // leaves the stream unencrypted. Plain metadata thus turns [FlateDecode] into [Crypt
  // FlateDecode], and a list that already begins with Crypt is copied unchanged.
  if (!encryptMetadata && !hasCrypt) ipArrayAppend(a, ipObjSetName("Crypt", &v));
  for (int32_t i = (encryptMetadata && hasCrypt) ? 1 : 0; i < n; i++) {
    IPObj item = old ? *ipArrayGet(old, i) : *f;
    ipArrayAppend(a, &item);
  }
  // Reached with an empty list when Crypt was the sole filter of metadata that is now encrypted,
  // or when there was no filter at all. The key is removed instead of storing an empty array.
  if (ipArrayGetCount(a) == 0) {
    ipDictRemove(d, filterKey);
    return 0;
  }
  return ipDictPut(d, filterKey, ipObjSetArray(a, &v));
}

}  // namespace

// Brings the Encrypt dictionary in line with the save settings and computes the file key into them
// for revisions 2 to 4. It must therefore run before encryptString is used with these settings. V
// 0 means no encryption and leaves the document alone.
int ipSecuritySetupSave(IPDoc* doc, IPSecurity* save) {
  if (!doc || !save || save->V == 0) return 0;
  IPDict* encrypt = nullptr;
  uint32_t encRef = ipXRefGetEncryptRef(doc);
  if (encRef) {
    IPObj* e = ipDocGetObj(doc, encRef);
    if (e && e->type == IP_DICT) encrypt = e->u.dict;
  }
  if (!encrypt) {
    encrypt = ipDocNewDictObj(doc);
    if (!encrypt) return currentCode(KVO_ERR_MEMORY);
    ipXRefSetEncryptRef(doc, ipDictGetRef(encrypt));
    IPObj v;
    if (IPName* k = ipNameFromStr("Filter")) ipDictPut(encrypt, k, ipObjSetName("Standard", &v));
    save->encrypted = 1;
    // A new dictionary has no O yet, and the changed mark is what makes the code below compute
    // one.
    save->changed = 1;
  } else if (save->V == 5 && !save->changed) {
    // The V 5 entries already in the dictionary still belong to the settings, so no new keys are
    // made for them.
    return 0;
  }
  if (save->R < 3) {
    save->P |= 0xC0;
    save->keyLength = save->R == 2 ? 5 : 16;
  } else {
    save->P |= 0xF0C0;
    save->keyLength = save->R < 5 ? 16 : 32;
    if (save->R == 5) save->R = 6;
  }
  // Keys of the file's own scheme that the one written has not (the AES-256 keys, crypt
  // filters, an embedded-file filter) go, so that no reader takes them for this one's.
  const bool keys256 = save->R >= 5, filters = save->V >= 4;
  const bool keepEff = filters && save->filters[3].name && save->filters[3].name != identityName();
  const struct {
    const char* key;
    bool kept;
  } stale[] = {{"OE", keys256},   {"UE", keys256},   {"Perms", keys256}, {"CF", filters},
               {"StmF", filters}, {"StrF", filters}, {"EFF", keepEff}};
  for (const auto& entry : stale)
    if (IPName* k = entry.kept ? nullptr : ipNameFind(entry.key)) ipDictRemove(encrypt, k);
  // P and R go in before U is made, because ipSecurityComputeFileKey reads P back from this
  // dictionary. Length is written in bits: 16 bytes become 128.
  int rc = putInt(encrypt, "P", save->P);
  if (!rc) rc = putInt(encrypt, "R", save->R);
  if (!rc) rc = putInt(encrypt, "V", save->V);
  if (!rc) rc = putInt(encrypt, "Length", save->keyLength * 8);
  if (rc) return rc;
  if (save->R < 5) {
    IPDict* trailer = ipXRefGetTrailer(doc);
    if (save->changed) {
      uint8_t o[32];
      // O comes before U because the file key, and through it U, is hashed from the O in the
      // dictionary. With unchanged settings the O read from the file stays and just U is computed
      // again.
      ipSecurityComputeO(save, o);
      if ((rc = putString(doc, encrypt, "O", o, 32)) != 0) return rc;
    }
    uint8_t u[32];
    // Besides filling u, this stores the file key in the save settings. It needs the trailer's /ID
    // to be in place, and changing that identifier afterwards would make U and the key wrong.
    if ((rc = ipSecurityComputeU(u, save, trailer, encrypt, save->userPassword, save->userPasswordLength)) != 0)
      return rc;
    if ((rc = putString(doc, encrypt, "U", u, 32)) != 0) return rc;
  } else {
    // The user entries come first: in the PDF standard the owner hash takes in the finished U
    // string.
    if ((rc = ipSecurityMakeUserKeysV5(doc, save, encrypt)) != 0) return rc;
    if ((rc = ipSecurityMakeOwnerKeysV5(doc, save, encrypt)) != 0) return rc;
  }
  if (save->V <= 3) return 0;
  IPDict* cf = ipDictCreate(doc);
  if (!cf) return currentCode(KVO_ERR_MEMORY);
  IPName* identity = identityName();
  for (int i = 1; i <= 2; i++) {
    IPCryptFilter* e = &save->filters[i];
    // Identity is a name the PDF standard reserves and needs no entry in CF; StmF and StrF may
    // refer to it all the same.
    if (e->name && e->name != identity) {
      if ((rc = ipDictPutDict(cf, ipNameGetStr(e->name), ipSecurityWriteCryptFilter(doc, e))) != 0) return rc;
    }
  }
  IPCryptFilter* eff = &save->filters[3];
  if (eff->name && eff->name != identity) {
    if ((rc = ipDictPutDict(cf, ipNameGetStr(eff->name), ipSecurityWriteCryptFilter(doc, eff))) != 0) return rc;
    if ((rc = putName(encrypt, "EFF", eff->name)) != 0) return rc;
  }
  int32_t count = save->filterCount > IP_CRYPT_FILTER_MAX ? IP_CRYPT_FILTER_MAX : save->filterCount;
  for (int32_t i = 4; i < count; i++) {
    IPCryptFilter* e = &save->filters[i];
    if (!e->name) continue;
    if ((rc = ipDictPutDict(cf, ipNameGetStr(e->name), ipSecurityWriteCryptFilter(doc, e))) != 0) return rc;
  }
  if ((rc = ipDictPutDict(encrypt, "CF", cf)) != 0) return rc;
  if ((rc = putName(encrypt, "StrF", save->filters[2].name ? save->filters[2].name : identity)) != 0) return rc;
  if ((rc = putName(encrypt, "StmF", save->filters[1].name ? save->filters[1].name : identity)) != 0) return rc;
  IPObj v;
  if (IPName* k = ipNameFromStr("EncryptMetadata")) {
    if ((rc = ipDictPut(encrypt, k, ipObjSetBool(save->encryptMetadata, &v))) != 0) return rc;
  }
  return markMetadata(doc, save->encryptMetadata);
}

// Returns a new block that the caller frees, or null on failure, and leaves the string itself
// unchanged. AES results are longer than the input: 20 bytes become 48, a 16-byte vector and 32
// bytes of padded data. RC4 keeps the length.
uint8_t* encryptString(const IPSecurity* save, const IPSTRING* string, int32_t objNum, int32_t gen,
                       uint32_t* outLength) {
  if (outLength) *outLength = 0;
  if (!save || !string) return nullptr;
  uint32_t length = string->length;
  int32_t method = save->filters[2].method;
  if (method == IP_CRYPT_AES256) {
    uint8_t* out = aesEncrypt(save->fileKey, 32, string->bytes, &length);
    if (out && outLength) *outLength = length;
    return out;
  }
  if (method == IP_CRYPT_AES128) {
    uint8_t key[16];
    ipSecurityAESObjectKey(save, objNum, gen, key);
    uint8_t* out = aesEncrypt(key, 16, string->bytes, &length);
    if (out && outLength) *outLength = length;
    return out;
  }
  // At least one byte is requested, so that an empty string still gives a non-null result and null
  // keeps meaning failure.
  uint8_t* out = static_cast<uint8_t*>(kvoMalloc(length ? length : 1, "encryptString"));
  if (!out) return nullptr;
  if (length) memcpy(out, string->bytes, length);
  RC4State state;
  ipSecurityRC4ObjectKey(save, objNum, gen, &state);
  rc4Crypt(&state, out, length);
  if (outLength) *outLength = length;
  return out;
}

// ==== passwords, revisions 2 to 4 ====

int ipSecurityCheckUserPassword(IPSecurity* security, IPDict* trailer, IPDict* encrypt, const char16_t* password,
                                int32_t length) {
  if (security->V > 4) return ipSecurityCheckUserV5(security, encrypt, password, length);
  return ipSecurityCheckUserR4(security, trailer, encrypt, password, length);
}

int ipSecurityCheckOwnerPassword(IPSecurity* security, IPDict* trailer, IPDict* encrypt, const char16_t* password,
                                 int32_t length) {
  if (security->V > 4) return ipSecurityCheckOwnerV5(security, encrypt, password, length);
  return ipSecurityCheckOwnerR4(security, trailer, encrypt, password, length);
}

// Units up to 255 pass unchanged, and the owner check depends on it: it hands decrypted bytes over
// as units and needs the same bytes back. Above that the table decides, for example U+20AC gives
// 0xA0; a unit that is not in it gives 127.
uint8_t ipUnicodeToPDFDoc(char16_t unit) {
  if (unit <= 255) return static_cast<uint8_t>(unit);
  static const struct {
    char16_t unit;
    uint8_t code;
  } kTable[] = {
      {0x02D8, 0x18}, {0x02C7, 0x19}, {0x02C6, 0x1A}, {0x02D9, 0x1B}, {0x02DD, 0x1C}, {0x02DB, 0x1D},
      {0x02DA, 0x1E}, {0x02DC, 0x1F}, {0x2022, 0x80}, {0x2020, 0x81}, {0x2021, 0x82}, {0x2026, 0x83},
      {0x2014, 0x84}, {0x2013, 0x85}, {0x0192, 0x86}, {0x2044, 0x87}, {0x2039, 0x88}, {0x203A, 0x89},
      {0x2212, 0x8A}, {0x2030, 0x8B}, {0x201E, 0x8C}, {0x201C, 0x8D}, {0x201D, 0x8E}, {0x2018, 0x8F},
      {0x2019, 0x90}, {0x201A, 0x91}, {0x2122, 0x92}, {0xFB01, 0x93}, {0xFB02, 0x94}, {0x0141, 0x95},
      {0x0152, 0x96}, {0x0160, 0x97}, {0x0178, 0x98}, {0x017D, 0x99}, {0x0131, 0x9A}, {0x0142, 0x9B},
      {0x0153, 0x9C}, {0x0161, 0x9D}, {0x017E, 0x9E}, {0x20AC, 0xA0},
  };
  for (const auto& row : kTable)
    if (row.unit == unit) return row.code;
  return 127;
}

// The length goes in as units and comes back as the bytes used, at most 32, since the key
// algorithms of revisions 2 to 4 read no more. A null text gives an empty string, so null is
// returned just when memory runs out. The caller frees the result.
char* convertiPassword2PDFDocEnc(const char16_t* text, int32_t* length) {
  int32_t n = length ? *length : 0;
  if (n < 0 || !text) n = 0;
  if (n > 32) n = 32;
  if (length) *length = n;
  char* out = static_cast<char*>(kvoMalloc(static_cast<size_t>(n) + 1, "convertiPassword2PDFDocEnc"));
  if (!out) return nullptr;
  for (int32_t i = 0; i < n; i++) out[i] = static_cast<char>(ipUnicodeToPDFDoc(text[i]));
  out[n] = 0;
  return out;
}

// Fills up to 32 bytes from the start of the padding table: a 5-byte password is followed by its
// first 27 bytes, an empty one becomes the whole table. A password of 32 bytes is unchanged, so
// padding one that is already padded does no harm.
void ipSecurityPadPassword(uint8_t out[32], const uint8_t* bytes, int32_t length) {
  if (!bytes || length < 0) length = 0;
  if (length > 32) length = 32;
  if (length) memcpy(out, bytes, static_cast<size_t>(length));
  memcpy(out + length, kIPPasswordPadding, static_cast<size_t>(32 - length));
}

int ipSecurityHashID(IPDict* trailer, MD5* md5) {
  IPObj* id = probe(trailer, "ID");
  if (!id || id->type != IP_ARRAY) {
    IP_ERR(KVO_ERR_MISSING_KEY, "/ID missing from trailer. Cannot decrypt");
    return KVO_ERR_MISSING_KEY;
  }
  IPObj* first = ipArrayGetCount(id->u.array) > 0 ? ipArrayGet(id->u.array, 0) : nullptr;
  if (!first || first->type != IP_STRING || !first->u.string) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Expected string for ID[1]");
    return KVO_ERR_TYPE_CHECK;
  }
  md5->update(first->u.string->bytes, first->u.string->length);
  return 0;
}

// Hashes the padded password, O, P and the first identifier, in the order the PDF standard fixes.
// O and P come from the dictionary, so on saving they must already be written there. Needs V 4 or
// below: digest and key have 16 bytes, the most keyBytes gives for those versions.
int ipSecurityComputeFileKey(IPSecurity* security, IPDict* trailer, IPDict* encrypt, const uint8_t padded[32],
                             uint8_t key[16]) {
  uint32_t oLength = 0;
  const uint8_t* o = probeString(encrypt, "O", &oLength);
  if (!o) {
    IP_ERR(KVO_ERR_MISSING_KEY, "No owner key in encrypt dict");
    return KVO_ERR_MISSING_KEY;
  }
  if (oLength < 32) return ownerLengthError();
  IPObj* p = probe(encrypt, "P");
  if (!p || (p->type != IP_INT && p->type != IP_REAL)) {
    IP_ERR(KVO_ERR_MISSING_KEY, "No permissions key in encrypt dict");
    return KVO_ERR_MISSING_KEY;
  }
  int32_t pValue = p->type == IP_INT ? p->u.i : static_cast<int32_t>(static_cast<int64_t>(p->u.r));
  MD5 md;
  md.update(padded, 32);
  md.update(o, 32);
  // P goes in as four bytes, lowest first: -64 is hashed as C0 FF FF FF.
  uint8_t pBytes[4] = {static_cast<uint8_t>(pValue), static_cast<uint8_t>(pValue >> 8),
                       static_cast<uint8_t>(pValue >> 16), static_cast<uint8_t>(pValue >> 24)};
  md.update(pBytes, 4);
  if (int rc = ipSecurityHashID(trailer, &md)) return rc;
  if ((security->V == 3 || security->V == 4) && !security->encryptMetadata) {
    static const uint8_t kNoMetadata[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    md.update(kNoMetadata, 4);
  }
  uint8_t digest[16];
  md5Final(&md, digest);
  int32_t n = keyBytes(security);
  if (security->R == 3 || security->R == 4) {
    // The repeated hashing takes just the first n bytes of the digest, where n is the key length.
    // The owner key rounds in ipSecurityOwnerKey take all 16; mixing the two up gives wrong keys
    // for lengths below 16.
    for (int i = 0; i < 50; i++) md5Of(digest, static_cast<size_t>(n), digest);
  }
  memset(key, 0, 16);
  memcpy(key, digest, static_cast<size_t>(n));
  return 0;
}

int ipSecurityComputeUR3(uint8_t out[32], IPSecurity* security, IPDict* trailer, const uint8_t* key) {
  MD5 md;
  md.update(kIPPasswordPadding, 32);
  if (int rc = ipSecurityHashID(trailer, &md)) return rc;
  uint8_t digest[16];
  md5Final(&md, digest);
  rc4Passes(key, keyBytes(security), digest, 16, 0, 19);
  memcpy(out, digest, 16);
  memcpy(out + 16, kUFiller, 16);
  return 0;
}

int ipSecurityComputeU(uint8_t out[32], IPSecurity* security, IPDict* trailer, IPDict* encrypt,
                       const char16_t* password, int32_t length) {
  int32_t n = length;
  char* bytes = convertiPassword2PDFDocEnc(password, &n);
  if (!bytes) return currentCode(KVO_ERR_MEMORY);
  // Until the key is computed, out serves as the buffer for the padded password; the U value
  // replaces it at the end.
  ipSecurityPadPassword(out, reinterpret_cast<const uint8_t*>(bytes), n);
  free(bytes);
  uint8_t key[16];
  if (int rc = ipSecurityComputeFileKey(security, trailer, encrypt, out, key)) return rc;
  int32_t kb = keyBytes(security);
  // The file key is stored before anything is compared, so after a failed check the settings hold
  // the key of the rejected password until the next attempt replaces it. Whether the key is right
  // is told by the return code alone.
  memset(security->fileKey, 0, sizeof security->fileKey);
  memcpy(security->fileKey, key, static_cast<size_t>(kb));
  if (security->R != 3 && security->R != 4) {
    memcpy(out, kIPPasswordPadding, 32);
    rc4With(key, 5, out, 32);
    return 0;
  }
  return ipSecurityComputeUR3(out, security, trailer, key);
}

int ipSecurityCheckUserR4(IPSecurity* security, IPDict* trailer, IPDict* encrypt, const char16_t* password,
                          int32_t length) {
  uint8_t computed[32];
  if (int rc = ipSecurityComputeU(computed, security, trailer, encrypt, password, length)) return rc;
  IPObj* u = ipDictGet(encrypt, "U", IP_STRING);
  if (!u || !u->u.string) return currentCode(KVO_ERR_MISSING_KEY);
  // Revisions 3 and 4 define just the first 16 bytes of U; the rest is filler that differs between
  // producers. Revision 2 fills all 32.
  uint32_t compare = security->R == 3 || security->R == 4 ? 16 : 32;
  if (u->u.string->length < compare) return userLengthError();
  if (memcmp(u->u.string->bytes, computed, compare) != 0) {
    IP_ERR(KVO_ERR_MISMATCH, "Invalid user password");
    return KVO_ERR_MISMATCH;
  }
  return 0;
}

void ipSecurityPadOwnerPassword(IPSecurity* security, uint8_t out[32], const uint8_t* owner, int32_t length) {
  if (owner && length > 0) {
    ipSecurityPadPassword(out, owner, length);
    return;
  }
  // Without an owner password the user password takes its place, so O can be computed for a
  // document that has just one. If the conversion runs out of memory, the padding alone is used.
  int32_t n = security->userPasswordLength;
  char* user = convertiPassword2PDFDocEnc(security->userPassword, &n);
  ipSecurityPadPassword(out, reinterpret_cast<const uint8_t*>(user), user ? n : 0);
  free(user);
}

void ipSecurityOwnerKey(IPSecurity* security, uint8_t key[16], const uint8_t* owner, int32_t length) {
  uint8_t padded[32];
  ipSecurityPadOwnerPassword(security, padded, owner, length);
  uint8_t digest[16];
  md5Of(padded, 32, digest);
  if (security->R == 3 || security->R == 4) {
    for (int i = 0; i < 50; i++) md5Of(digest, 16, digest);
  }
  memset(key, 0, 16);
  memcpy(key, digest, static_cast<size_t>(keyBytes(security)));
}

// O is the padded user password encrypted with a key made from the owner password, so whoever
// knows the owner password can get the user password back. The plain pass counts as i = 0, and
// passes 1 to 19 complete the 20 of revisions 3 and up; ipSecurityCheckOwnerR4 undoes the same 20.
void ipSecurityComputeO(IPSecurity* security, uint8_t out[32]) {
  int32_t on = security->ownerPasswordLength;
  char* owner = convertiPassword2PDFDocEnc(security->ownerPassword, &on);
  int32_t un = security->userPasswordLength;
  char* user = convertiPassword2PDFDocEnc(security->userPassword, &un);
  uint8_t key[16];
  ipSecurityOwnerKey(security, key, reinterpret_cast<const uint8_t*>(owner), owner ? on : 0);
  ipSecurityPadPassword(out, reinterpret_cast<const uint8_t*>(user), user ? un : 0);
  int32_t kb = keyBytes(security);
  rc4With(key, kb, out, 32);
  if (security->R >= 3) rc4Passes(key, kb, out, 32, 1, 19);
  free(owner);
  free(user);
}

// Decrypts O with the key of the entered password and tries the result as the user password. O
// itself cannot show whether the owner password was right; the comparison with U does. On success
// the file key is in the settings as after a user check.
int ipSecurityCheckOwnerR4(IPSecurity* security, IPDict* trailer, IPDict* encrypt, const char16_t* password,
                           int32_t length) {
  int32_t n = length;
  char* bytes = convertiPassword2PDFDocEnc(password, &n);
  if (!bytes) return currentCode(KVO_ERR_MEMORY);
  uint8_t key[16];
  ipSecurityOwnerKey(security, key, reinterpret_cast<const uint8_t*>(bytes), n);
  free(bytes);
  uint32_t oLength = 0;
  const uint8_t* o = probeString(encrypt, "O", &oLength);
  if (!o) {
    IP_ERR(KVO_ERR_MISSING_KEY, "No owner key in encrypt dict");
    return KVO_ERR_MISSING_KEY;
  }
  if (oLength < 32) return ownerLengthError();
  uint8_t user[32];
  memcpy(user, o, 32);
  int32_t kb = keyBytes(security);
  if (security->R == 3 || security->R == 4)
    rc4Passes(key, kb, user, 32, 19, 0);
  else
    rc4With(key, kb, user, 32);
  char16_t units[32];
  // Each byte becomes one unit from 0 to 255, which the password conversion turns back into the
  // same byte. All 32 are passed on, the padding included, as the length of the real password is
  // not known.
  for (int i = 0; i < 32; i++) units[i] = user[i];
  int rc = ipSecurityCheckUserPassword(security, trailer, encrypt, units, 32);
  // Keeps a user password that is already known; otherwise the recovered one is stored in its
  // padded form, which gives the same key as the short one.
  if (rc == 0 && security->userPasswordLength == 0)
    copyPassword(security->userPassword, &security->userPasswordLength, units, 32);
  return rc;
}

// ==== AES ====

uint8_t* aesEncrypt(const uint8_t* key, int32_t keyLength, const uint8_t* bytes, uint32_t* length) {
  uint32_t n = length ? *length : 0;
  // Padding is added even to full blocks, so that the last byte always gives its length: 20 bytes
  // grow to 32 with 12 bytes of value 12, 16 bytes grow to 32 with 16 of value 16, and 0 to 16.
  // The sum is kept in 64 bits so that the limit test below cannot wrap.
  uint64_t padded = (static_cast<uint64_t>(n) / 16 + 1) * 16;
  if (padded + 16 > UINT32_MAX) {
    IP_ERR(KVO_ERR_LIMIT, "aesEncrypt");
    return nullptr;
  }
  uint8_t* out = static_cast<uint8_t*>(kvoMalloc(static_cast<size_t>(padded) + 16, "aesDecrypt"));
  if (!out) return nullptr;
  // The first 16 bytes of the result are a random initialization vector, which setKey takes from
  // here and aesDecrypt later reads from the same place. If no random bytes are to be had, the
  // encryption fails.
  if (kvoRandomBytes(out, 16) != 0) {
    free(out);
    return nullptr;
  }
  uint8_t* plain = static_cast<uint8_t*>(kvoMalloc(static_cast<size_t>(padded), "aesDecrypt"));
  if (!plain) {
    free(out);
    return nullptr;
  }
  if (n) memcpy(plain, bytes, n);
  memset(plain + n, static_cast<int>(padded - n), static_cast<size_t>(padded - n));
  CRijndael aes;
  aes.setKey(key, out, keyLength);
  aes.encrypt(plain, out + 16, static_cast<size_t>(padded), CRijndael::CBC);
  free(plain);
  *length = static_cast<uint32_t>(padded + 16);
  return out;
}

uint32_t aesDecrypt(const uint8_t* key, int32_t keyLength, uint8_t* bytes, uint32_t length) {
  if (!bytes || length < 17) return 0;
  // The vector is taken off and the rest cut down to whole blocks: 50 bytes leave 34, of which 32
  // are decrypted. Lengths from 17 to 31 leave no block and give 0. The padding is still part of
  // the returned length; ipSecurityDecryptString removes it.
  uint32_t m = (length - 16) & ~15u;
  if (m == 0) return 0;
  uint8_t* plain = static_cast<uint8_t*>(kvoMalloc(m, "aesDecrypt"));
  if (!plain) return 0;
  CRijndael aes;
  aes.setKey(key, bytes, keyLength);
  aes.decrypt(bytes + 16, plain, m, CRijndael::CBC);
  // The plain text moves to the start of the buffer, over the vector. It goes through a second
  // block so that the vector and the encrypted data stay intact while they are being read.
  memcpy(bytes, plain, m);
  free(plain);
  return m;
}

// The object is built in memory from kvoMalloc, so running out gives null instead of an exception.
// It has to be released with ipAESFree, which runs the destructor and then calls free; delete does
// not fit this memory.
CRijndael* ipAESCreate(void) {
  void* mem = kvoMalloc(sizeof(CRijndael), "CRijndael");
  return mem ? new (mem) CRijndael() : nullptr;
}

void ipAESSetKey(CRijndael* cipher, const uint8_t* key, int32_t keyLength, const uint8_t iv[16]) {
  if (cipher) cipher->setKey(key, iv, keyLength);
}

void ipAESEncryptBlock(CRijndael* cipher, const uint8_t in[16], uint8_t out[16]) {
  if (cipher) cipher->encryptNext(in, out);
}

void ipAESDecryptBlock(CRijndael* cipher, uint8_t block[16]) {
  if (cipher) cipher->decryptNext(block, block);
}

void ipAESFree(CRijndael* cipher) {
  if (!cipher) return;
  cipher->~CRijndael();
  free(cipher);
}
