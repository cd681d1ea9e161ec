// PDF writer. ipSerialise prepares a document and writes it; the byte-level functions put
// the header, every indirect object, the cross-reference section and the trailer into the
// output. The serialiser owns its output file, memory buffer, arena, scratch area and offset
// table. Invariants: lineCount stays below IP_SERIALISE_LINE; position counts every byte
// handed to the output; once a write has failed (writeError) nothing more is written and the
// save fails with that error. A save to a path goes through the file layer's safe save
// (kvoSaveOpen: links followed, special files refused, hard links kept): the whole file is
// written to a temporary file beside the target and put in place only once it is flushed to
// disk; any failure or a cancel removes it and leaves the target as it was. Objects that
// are not loaded are read into the serialiser's arena, written and unloaded again (with
// anything their loading pulled into that arena), so a save holds one such object at a time.
// The serialiser and the document it writes belong to one thread; the switches the save
// changes are that thread's engine settings.
#include "ipd/ipserialise.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "global/file.h"
#include "global/icharconv.h"
#include "global/gstr.h"
#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "global/utils.h"
#include "ipd/ipcatalog.h"
#include "ipd/ipcrypt.h"
#include "ipd/ipd.h"
#include "ipd/ipdecrypt.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinfo.h"
#include "ipd/ipguides.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipform.h"
#include "ipd/ipfilefeed.h"
#include "ipd/ipfstream.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipfontencoding.h"
#include "ipd/ipfontpdfa.h"
#include "ipd/ipfontsubset.h"
#include "ipd/ippdfa.h"
#include "ipd/ipoptimise.h"
#include "ipd/ippage.h"
#include "ipd/ipannot.h"
#include "ipd/ipdigsig.h"
#include "ipd/ipsavesvc.h"
#include "ipd/ipformadd.h"
#include "ipd/ipsecurity.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstring.h"
#include "ipd/ipundo.h"
#include "ipd/ipxref.h"

namespace {

// ---- output primitives -------------------------------------------------------------------

int failWrite(IPSerialise* s, int err) {
  if (!s->writeError) {
    s->writeError = KVO_ERR_WRITE;
    KVO_SET_ERROR(KVO_ERR_WRITE, "Write failed on '%s': %s", s->path[0] ? s->path : "memory",
                  strerror(err));
  }
  return KVO_ERR_WRITE;
}

// Every byte of the output passes here.
int outBytes(IPSerialise* s, const void* bytes, size_t n) {
  if (s->writeError) return s->writeError;
  if (n == 0) return 0;
  if (s->file) {
    if (s->writeLimit >= 0 && s->position + static_cast<int64_t>(n) > s->writeLimit) {
      size_t room = s->position < s->writeLimit ? static_cast<size_t>(s->writeLimit - s->position) : 0;
      if (room) fwrite(bytes, 1, room, s->file);
      s->position += static_cast<int64_t>(room);
      return failWrite(s, ENOSPC);
    }
    if (fwrite(bytes, 1, n, s->file) != n) return failWrite(s, errno ? errno : EIO);
    kvoSaveWriteBehind(&s->save, static_cast<off_t>(s->position + static_cast<int64_t>(n)));
  } else {
    if (!s->memory || kvoBufferAppend(s->memory, bytes, n) != 0) {
      s->writeError = KVO_ERR_MEMORY;
      return KVO_ERR_MEMORY;
    }
  }
  s->position += static_cast<int64_t>(n);
  return 0;
}

// Writes the pending line (and a line feed when asked).
int flushPending(IPSerialise* s, int lineEnd) {
  int rc = 0;
  if (s->lineCount > 0) rc = outBytes(s, s->line, static_cast<size_t>(s->lineCount));
  s->lineCount = 0;
  if (rc == 0 && lineEnd) rc = outBytes(s, "\n", 1);
  return rc;
}

// One formatted piece through the line buffer (the two printf forms differ only in whether
// a wrap ends the pending line with a line feed).
int putPiece(IPSerialise* s, int wrapLineFeed, const char* piece, size_t n) {
  if (s->writeError) return s->writeError;
  if (s->lineCount > 0 && s->lineCount + n >= IP_SERIALISE_LINE) {
    int rc = flushPending(s, wrapLineFeed);
    if (rc) return rc;
  }
  if (s->lineCount + n >= IP_SERIALISE_LINE) return outBytes(s, piece, n);
  for (size_t i = 0; i < n; i++) {
    if (piece[i] == '\n') {
      int rc = flushPending(s, 1);
      if (rc) return rc;
    } else {
      s->line[s->lineCount++] = piece[i];
    }
  }
  return 0;
}

int vformatPiece(IPSerialise* s, int wrapLineFeed, const char* format, va_list ap) {
  // Taken on the first formatted piece: a serialiser writing one value into memory (a text
  // box's attributes, for every box a page writes) formats none.
  if (!s->scratch && !(s->scratch = static_cast<char*>(kvoMalloc(IP_SERIALISE_SCRATCH, "szCreate Scratch Memory"))))
    return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  int n = vsnprintf(s->scratch, IP_SERIALISE_SCRATCH, format, ap);
  if (n < 0) return 0;
  size_t len = static_cast<size_t>(n) < IP_SERIALISE_SCRATCH ? static_cast<size_t>(n) : IP_SERIALISE_SCRATCH - 1;
  return putPiece(s, wrapLineFeed, s->scratch, len);
}

int putText(IPSerialise* s, const char* text) { return putPiece(s, 1, text, strlen(text)); }

// Decimal digits of the value into out (at least 24 bytes); returns their count. As "%lld".
size_t intText(int64_t value, char* out) {
  return static_cast<size_t>(std::to_chars(out, out + 24, static_cast<long long>(value)).ptr - out);
}

// An integer as a piece, as ipSerialisePrintf(s, "%d", value) writes it.
int putInt(IPSerialise* s, int64_t value) {
  char text[24];
  return putPiece(s, 1, text, intText(value, text));
}

// ---- numbers -----------------------------------------------------------------------------

// The text of a real that reads back as the same value: the engine's number format first,
// then more decimals until the value survives (the default keeps only three).
const char* realText(float value) {
  const char* text = kvoFloatToStr(value);
  for (int decimals = 4;; decimals++) {
    double back = 0;
    size_t n = strlen(text);
    auto r = std::from_chars(text, text + n, back);
    if (r.ec == std::errc() && static_cast<float>(back) == value) return text;
    if (decimals > 30) return text;
    char format[16];
    snprintf(format, sizeof(format), "%%.%df", decimals);
    text = kvoFormatFloat(format, value);
  }
}

// ---- names -------------------------------------------------------------------------------

bool nameByteNeedsEscape(uint8_t c) {
  if (c <= 32 || c >= 127) return true;
  switch (c) {
    case '#': case '%': case '(': case ')': case '/': case '<': case '>':
    case '[': case ']': case '{': case '}':
      return true;
    default:
      return false;
  }
}

// "/" and the escaped bytes of text into out (3 * length + 2 bytes); returns the length.
size_t formatNameText(const char* text, size_t length, char* out) {
  static const char hex[] = "0123456789abcdef";
  size_t o = 0;
  out[o++] = '/';
  for (size_t i = 0; i < length; i++) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (nameByteNeedsEscape(c)) {
      out[o++] = '#';
      out[o++] = hex[c >> 4];
      out[o++] = hex[c & 15];
    } else {
      out[o++] = static_cast<char>(c);
    }
  }
  out[o] = 0;
  return o;
}

int putNameText(IPSerialise* s, const char* text) {
  char out[3 * 256 + 2];
  size_t len = strnlen(text, 255);
  size_t n = formatNameText(text, len, out);
  return putPiece(s, 1, out, n);
}

// ---- strings -----------------------------------------------------------------------------

// Whether the n bytes of what occur in the bytes (never for n == 0).
bool containsBytes(const uint8_t* bytes, uint32_t length, const uint8_t* what, uint32_t n) {
  for (uint32_t i = 0; n && i + n <= length; i++)
    if (memcmp(bytes + i, what, n) == 0) return true;
  return false;
}

// Applies the document's redactions to a copy of the bytes (heap; the caller frees). Null when
// nothing changes (also inside font dictionaries, and for a string that cannot be converted:
// it is written as it is).
uint8_t* redactBytes(IPSerialise* s, const uint8_t* bytes, uint32_t length, uint32_t* outLength) {
  if (!s->redactions || s->redactionCount <= 0 || s->suspendRedaction) return nullptr;
  IPSTRING in{0, length, const_cast<uint8_t*>(bytes)};
  IPSTRING* out = ipStringRedact(&in, s->redactions, s->redactionCount);
  if (!out) return nullptr;
  uint8_t* copy = static_cast<uint8_t*>(kvoMalloc(out->length ? out->length : 1, "redactBytes"));
  if (copy) {
    memcpy(copy, out->bytes, out->length);
    *outLength = out->length;
  }
  free(out);
  return copy;
}

int writeLiteral(IPSerialise* s, const uint8_t* bytes, uint32_t length) {
  int rc = flushPending(s, 0);
  if (rc) return rc;
  char buf[1024];
  size_t o = 0;
  buf[o++] = '(';
  for (uint32_t i = 0; i < length; i++) {
    if (o + 5 > sizeof(buf)) {
      if ((rc = outBytes(s, buf, o)) != 0) return rc;
      o = 0;
    }
    uint8_t c = bytes[i];
    if (c < 32 || c > 126) {
      buf[o++] = '\\';
      buf[o++] = static_cast<char>('0' + (c >> 6));
      buf[o++] = static_cast<char>('0' + ((c >> 3) & 7));
      buf[o++] = static_cast<char>('0' + (c & 7));
    } else if (c == '(' || c == ')' || c == '\\') {
      buf[o++] = '\\';
      buf[o++] = static_cast<char>(c);
    } else {
      buf[o++] = static_cast<char>(c);
    }
  }
  buf[o++] = ')';
  return outBytes(s, buf, o);
}

int writeHex(IPSerialise* s, const uint8_t* bytes, uint32_t length) {
  static const char digits[] = "0123456789abcdef";
  int rc = putPiece(s, 1, "<", 1);
  for (uint32_t i = 0; rc == 0 && i < length; i++) {
    char pair[2] = {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
    rc = putPiece(s, 0, pair, 2);
  }
  if (rc == 0) rc = putPiece(s, 0, ">", 1);
  return rc;
}

// ---- object being written ----------------------------------------------------------------

const IPSerialiseOffsetRecord* lastRecord(IPSerialise* s) {
  if (!s->offsets || s->offsetCount <= 0) return nullptr;
  return reinterpret_cast<const IPSerialiseOffsetRecord*>(kvoBufferGetData(s->offsets)) + (s->offsetCount - 1);
}

// True when strings and streams of this output are encrypted with the save settings.
bool outputEncrypted(IPSerialise* s) {
  if (!(s->file || s->memoryDocument) || s->encryptOff) return false;
  const IPSecurity* sec = ipDocSaveSettings(s->doc);
  return sec && sec->encrypted && sec->V != 0;
}

// ---- values --------------------------------------------------------------------------------

int writeMember(IPSerialise* s, const IPObj* value, int depth);

int writeArray(IPSerialise* s, const IPArray* array, int depth) {
  int rc = putPiece(s, 1, "[", 1);
  int32_t n = array ? array->count : 0;
  for (int32_t i = 0; rc == 0 && i < n; i++) {
    if (i > 0) rc = putPiece(s, 1, " ", 1);
    if (rc == 0) rc = writeMember(s, &array->items[i], depth + 1);
  }
  if (rc == 0) rc = putPiece(s, 1, "]", 1);
  return rc;
}

int writeDict(IPSerialise* s, IPDict* dict, int depth);

int writeValue(IPSerialise* s, const IPObj* value, int depth) {
  if (depth > IP_MAX_NESTING) {
    IP_ERR(KVO_ERR_LIMIT, "Object nesting too deep to save");
    return KVO_ERR_LIMIT;
  }
  switch (value ? value->type : static_cast<uint8_t>(IP_NULL)) {
    case IP_NULL:
    case IP_OPERATOR:
      return putText(s, "null");
    case IP_DICT:
      return writeDict(s, value->u.dict, depth);
    case IP_NAME:
      return ipSerialiseName(s, value->u.name);
    case IP_STRING: {
      const IPSTRING* str = value->u.string;
      if (!str) return putText(s, "()");
      return ipSerialiseEncryptString(s, str);
    }
    case IP_BOOL:
      return putText(s, value->u.i ? "true" : "false");
    case IP_INT:
      return putInt(s, value->u.i);
    case IP_REAL:
      return putText(s, realText(value->u.r));
    case IP_ARRAY:
    case IP_PROC:
      return writeArray(s, value->u.array, depth);
    case IP_REF:
      return ipSerialiseRef(s, value->u.ref);
    case IP_SIGPOS: {
      int rc = flushPending(s, 0);
      if (rc) return rc;
      int32_t width = static_cast<int32_t>(value->u.pos);
      if (width < 0) width = 0;
      s->sigPosition = s->position;
      s->sigSize = width;
      char text[32];
      int len = snprintf(text, sizeof(text), "%d", width);
      if ((rc = outBytes(s, text, static_cast<size_t>(len))) != 0) return rc;
      for (int32_t i = len; rc == 0 && i < width; i++) rc = outBytes(s, " ", 1);
      return rc;
    }
    case IP_STREAM:
      return ipSerialiseStream(s, value->u.stream);
    default:
      return 0;
  }
}

// A value inside a dictionary or array: an indirect dictionary or stream stands as its
// reference there (a stream can only ever be written as an indirect object).
int writeMember(IPSerialise* s, const IPObj* value, int depth) {
  if (value && value->type == IP_DICT) {
    if (!value->u.dict) return putText(s, "null");
    if (value->u.dict->ref) return ipSerialiseRef(s, value->u.dict->ref);
  }
  if (value && value->type == IP_STREAM && value->u.stream) {
    uint32_t ref = ipStreamGetRef(value->u.stream);
    if (ref) return ipSerialiseRef(s, ref);
  }
  return writeValue(s, value, depth);
}

// Dictionaries whose strings the redaction filter leaves alone: fonts, signatures (a byte
// range) and encryption dictionaries (owner and user keys).
bool keepsStrings(IPDict* dict) {
  if (ipDictFindEntry(dict, ipNameFind("ByteRange")) ||
      (ipDictFindEntry(dict, ipNameFind("O")) && ipDictFindEntry(dict, ipNameFind("U")) &&
       ipDictFindEntry(dict, ipNameFind("Filter"))))
    return true;
  IPDictEntry* e = ipDictFindEntry(dict, ipNameFind("Type"));
  if (!e || e->value.type != IP_NAME) return false;
  const char* t = ipNameGetStr(e->value.u.name);
  return strcmp(t, "Font") == 0 || strcmp(t, "FontDescriptor") == 0 || strcmp(t, "Sig") == 0 ||
         strcmp(t, "DocTimeStamp") == 0;
}

// A form field's value that the redactions change is counted (its widget's appearance may
// still show the old text).
void countRedactedFieldValue(IPSerialise* s, IPDict* dict, const IPDictEntry* e) {
  if (e->value.type != IP_STRING || !e->value.u.string || strcmp(e->key, "V") != 0) return;
  if (!ipDictFindEntry(dict, ipNameFind("FT")) && !ipDictFindEntry(dict, ipNameFind("T"))) return;
  uint32_t n = 0;
  if (uint8_t* changed = redactBytes(s, e->value.u.string->bytes, e->value.u.string->length, &n)) {
    free(changed);
    ipSetRedactedFieldValues(ipGetRedactedFieldValues() + 1);
  }
}

int writeDict(IPSerialise* s, IPDict* dict, int depth) {
  if (!dict) return putText(s, "null");
  if (ipGetPDFAMode() && ipDictGetCount(dict) > 4095) {
    kvoSetError(__FILE__, __LINE__, IP_ERR_SAVE_FATAL, "%s", "Cannot convert to PDF/A, dict contains > 4095 items");
    return IP_ERR_SAVE_FATAL;
  }
  int suspended = s->suspendRedaction;
  if (keepsStrings(dict)) s->suspendRedaction = 1;
  int rc = putPiece(s, 1, "<<", 2);
  for (IPDictEntry* e = ipDictFirstEntry(dict); rc == 0 && e; e = ipDictNextEntry(e)) {
    if (e->value.type == IP_OPERATOR) continue;  // in-memory markers are never written
    rc = putNameText(s, e->key);
    if (rc == 0) rc = putPiece(s, 1, " ", 1);
    if (rc == 0 && s->redactions && !s->suspendRedaction) countRedactedFieldValue(s, dict, e);
    if (rc == 0) rc = writeMember(s, &e->value, depth + 1);
  }
  if (rc == 0) rc = putPiece(s, 1, ">>", 2);
  s->suspendRedaction = suspended;
  return rc;
}

// ---- streams -------------------------------------------------------------------------------

// Reads the feed to its end (at most its length when it has one) into the buffer. A decoding
// feed's length is the stored data's: its output is read to its end (decoded).
int readFeedInto(IPFeed* feed, KVOBuffer* out, bool decoded = false) {
  int64_t limit = feed->length > 0 && !decoded ? feed->length : -1;
  int64_t total = 0;
  if (limit > 0 && limit < (int64_t{1} << 30)) {
    // The length is known: read straight into room made for it at once.
    uint32_t at = kvoBufferGetLength(out);
    uint8_t* into = kvoBufferReserve(out, static_cast<size_t>(limit));
    if (!into) return KVO_ERR_MEMORY;
    while (total < limit) {
      int want = static_cast<int>(std::min<int64_t>(limit - total, 1 << 20));
      int got = ipFeedRead(feed, into + total, want);
      if (got < 0) {
        out->length = at + static_cast<uint32_t>(total);
        int code = kvoErrorCode();
        if (code) return code;
        break;
      }
      if (got == 0) break;
      total += got;
    }
    out->length = at + static_cast<uint32_t>(total);
    return 0;
  }
  uint8_t piece[IP_SERIALISE_STREAM_PIECE];
  for (;;) {
    int want = IP_SERIALISE_STREAM_PIECE;
    if (limit >= 0) {
      if (total >= limit) break;
      if (limit - total < want) want = static_cast<int>(limit - total);
    }
    int got = ipFeedRead(feed, piece, want);
    if (got < 0) {
      int code = kvoErrorCode();
      if (code) return code;
      break;
    }
    if (got == 0) break;
    if (kvoBufferAppend(out, piece, static_cast<size_t>(got)) != 0) return KVO_ERR_MEMORY;
    total += got;
  }
  return 0;
}

void rc4Stream(const IPSecurity* sec, int32_t objNum, int32_t gen, KVOBuffer* data) {
  RC4State state;
  ipSecurityRC4ObjectKey(sec, objNum, gen, &state);
  rc4Crypt(&state, kvoBufferGetData(data), kvoBufferGetLength(data));
}

int encryptBufferAES(KVOBuffer* data, const uint8_t* key, int keyLength) {
  uint8_t iv[16];
  int rc = kvoRandomBytes(iv, sizeof(iv));
  if (rc) return rc;
  uint32_t n = kvoBufferGetLength(data);
  uint32_t pad = 16 - (n % 16);
  size_t total = 0;
  if (!kvoSizeAdd(static_cast<size_t>(n), pad + 16, &total) || total > UINT32_MAX) {
    KVO_SET_ERROR(KVO_ERR_LIMIT, "Stream too large to encrypt");
    return KVO_ERR_LIMIT;
  }
  uint8_t* out = static_cast<uint8_t*>(kvoMalloc(total, "ipSerialiseStreamAES"));
  if (!out) return KVO_ERR_MEMORY;
  CRijndael cipher;
  cipher.setKey(key, iv, keyLength);
  memcpy(out, iv, 16);
  const uint8_t* in = kvoBufferGetData(data);
  uint32_t full = n - (n % 16);
  cipher.encrypt(in, out + 16, full, CRijndael::CBC);
  uint8_t last[16];
  if (n > full) memcpy(last, in + full, n - full);
  memset(last + (n - full), static_cast<int>(pad), pad);
  cipher.encryptNext(last, out + 16 + full);
  kvoBufferClear(data);
  rc = kvoBufferAppend(data, out, total);
  free(out);
  return rc ? KVO_ERR_MEMORY : 0;
}

// ---- cross-reference sections --------------------------------------------------------------

IPSerialiseOffsetRecord* records(IPSerialise* s) {
  return reinterpret_cast<IPSerialiseOffsetRecord*>(kvoBufferGetData(s->offsets));
}

int compareRecords(const void* a, const void* b) {
  const IPSerialiseOffsetRecord* x = static_cast<const IPSerialiseOffsetRecord*>(a);
  const IPSerialiseOffsetRecord* y = static_cast<const IPSerialiseOffsetRecord*>(b);
  if (x->objNum != y->objNum) return x->objNum < y->objNum ? -1 : 1;
  return x->gen < y->gen ? -1 : (x->gen > y->gen ? 1 : 0);
}

void sortRecords(IPSerialise* s) {
  if (s->offsetCount > 1) qsort(records(s), static_cast<size_t>(s->offsetCount), sizeof(IPSerialiseOffsetRecord), compareRecords);
}

int32_t highestWritten(IPSerialise* s) {
  return s->offsetCount > 0 ? records(s)[s->offsetCount - 1].objNum : 0;
}

int putEntry(IPSerialise* s, int64_t offset, int gen, char kind) {
  char line[32];
  int n = snprintf(line, sizeof(line), "%010lld %05d %c \n", static_cast<long long>(offset), gen, kind);
  return outBytes(s, line, static_cast<size_t>(n));
}

void putEntry6(uint8_t* e, int type, uint32_t field2, int field3) {
  e[0] = static_cast<uint8_t>(type);
  e[1] = static_cast<uint8_t>(field2 >> 24);
  e[2] = static_cast<uint8_t>(field2 >> 16);
  e[3] = static_cast<uint8_t>(field2 >> 8);
  e[4] = static_cast<uint8_t>(field2);
  e[5] = static_cast<uint8_t>(field3);
}

}  // namespace

// ---- public byte-level interface -------------------------------------------------------------

int ipSerialisePrintf(IPSerialise* s, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int rc = vformatPiece(s, 1, format, ap);
  va_end(ap);
  return rc;
}

int ipSerialisePrintfRun(IPSerialise* s, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int rc = vformatPiece(s, 0, format, ap);
  va_end(ap);
  return rc;
}

int ipSerialiseFlushLine(IPSerialise* s, int lineEnd) { return flushPending(s, lineEnd); }

int ipSerialiseWrite(IPSerialise* s, const void* bytes, size_t n) { return outBytes(s, bytes, n); }

int ipSerialisePutc(IPSerialise* s, int byte) {
  uint8_t b = static_cast<uint8_t>(byte);
  return outBytes(s, &b, 1);
}

int ipSerialisePuts(IPSerialise* s, const char* text) { return outBytes(s, text, strlen(text)); }

int ipPutBE32(FILE* file, uint32_t value) {
  uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                  static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  if (fwrite(b, 1, 4, file) != 4) {
    KVO_SET_ERROR(KVO_ERR_WRITE, "Write failed: %s", strerror(errno));
    return KVO_ERR_WRITE;
  }
  return 0;
}

char* ipFormatName(const IPName* name, char* out) {
  const char* text = ipNameGetStr(name);
  formatNameText(text, name ? name->length : strlen(text), out);
  return out;
}

int ipSerialiseName(IPSerialise* s, const IPName* name) {
  char out[3 * 256 + 2];
  const char* text = ipNameGetStr(name);
  size_t n = formatNameText(text, name ? name->length : strlen(text), out);
  return putPiece(s, 1, out, n);
}

int ipSerialiseLiteral(IPSerialise* s, const uint8_t* bytes, uint32_t length) {
  uint32_t redactedLength = 0;
  uint8_t* redacted = redactBytes(s, bytes, length, &redactedLength);
  int rc = redacted ? writeLiteral(s, redacted, redactedLength) : writeLiteral(s, bytes, length);
  free(redacted);
  return rc;
}

int ipSerialiseHexString(IPSerialise* s, const uint8_t* bytes, uint32_t length) {
  return writeHex(s, bytes, length);
}

int ipSerialiseEncryptString(IPSerialise* s, const IPSTRING* string) {
  const uint8_t* bytes = string->bytes;
  uint32_t length = string->length;
  // Hex strings are redacted too (encrypted files often hold their text strings as hex).
  uint32_t n = 0;
  uint8_t* redacted = redactBytes(s, bytes, length, &n);
  if (redacted) {
    bytes = redacted;
    length = n;
  }
  uint8_t* encrypted = nullptr;
  IPSecurity* sec = ipDocSaveSettings(s->doc);
  const IPSerialiseOffsetRecord* rec = lastRecord(s);
  // Under crypt filters (V 4 and 5) strings go through the string filter: Identity leaves them.
  if (outputEncrypted(s) && length > 0 && rec && (sec->V < 4 || sec->filters[2].method != IP_CRYPT_NONE)) {
    uint32_t outLength = 0;
    IPSTRING plain = {string->hex, length, const_cast<uint8_t*>(bytes)};
    encrypted = encryptString(sec, &plain, rec->objNum, rec->gen, &outLength);
    if (!encrypted) {
      free(redacted);
      return ipdm::errOr(KVO_ERR_MEMORY);
    }
    bytes = encrypted;
    length = outLength;
  }
  int rc = string->hex ? writeHex(s, bytes, length) : writeLiteral(s, bytes, length);
  free(encrypted);
  free(redacted);
  return rc;
}

int ipSerialiseValue(IPSerialise* s, const IPObj* value) { return writeValue(s, value, 0); }

int ipSerialiseRef(IPSerialise* s, uint32_t ref) {
  IPDoc* doc = s->doc;
  bool live = ref != 0 && ipXRefIsInUse(doc, ref) && !ipXRefGetWritten(doc, ref) &&
              (ipXRefGetOffset(doc, ref) != 0 || ipXRefInObjStm(doc, ref));
  if (!live) return putText(s, "null");
  if (s->refList) kvoBufferAppendInt(s->refList, ref);
  char text[56];
  size_t n = intText(ipRefObjNum(ref), text);
  text[n++] = ' ';
  n += intText(ipRefGen(ref), text + n);
  memcpy(text + n, " R", 2);
  return putPiece(s, 1, text, n + 2);
}

int ipSerialiseDict(IPSerialise* s, IPDict* dict) { return writeDict(s, dict, 0); }

int ipSerialiseStreamIsAES(IPSerialise* s, IPStream* stream) {
  IPSecurity* sec = ipDocSaveSettings(s->doc);
  if (!sec) return 0;
  IPDict* dict = ipStreamGetDict(stream);
  const IPCryptFilter* filter = ipSecurityStreamFilter(sec, dict, ipStreamGetCryptFilter(dict));
  int method = filter ? filter->method : IP_CRYPT_NONE;
  return method == IP_CRYPT_AES128 || method == IP_CRYPT_AES256;
}

int ipSerialiseStreamAES(IPSerialise* s, KVOBuffer* data) {
  const IPSecurity* sec = ipDocSaveSettings(s->doc);
  const IPSerialiseOffsetRecord* rec = lastRecord(s);
  if (!sec || !rec) return 0;
  uint8_t key[32];
  int keyLength = 32;
  if (sec->V == 4) {
    ipSecurityAESObjectKey(sec, rec->objNum, rec->gen, key);
    keyLength = 16;
  } else {
    memcpy(key, sec->fileKey, 32);
  }
  return encryptBufferAES(data, key, keyLength);
}

int ipSerialiseStreamRC4(IPSerialise* s, KVOBuffer* data) {
  const IPSecurity* sec = ipDocSaveSettings(s->doc);
  const IPSerialiseOffsetRecord* rec = lastRecord(s);
  if (sec && rec) rc4Stream(sec, rec->objNum, rec->gen, data);
  return 0;
}

namespace {

// Whether the stream's dictionary says /Type /Metadata (an XMP packet).
bool isMetadataStream(IPDict* dict) {
  IPObj* type = ipDictGet(dict, "Type", IP_NAME);
  kvoClearError();
  IPName* name = type ? ipObjGetName(type) : nullptr;
  return name && strcmp(ipNameGetStr(name), "Metadata") == 0;
}

// Replaces in the UTF-8 bytes every occurrence of each redacted text (ASCII letters in any
// case; with the whole-word rule, not inside a longer word of ASCII letters and digits) by
// "XXXX". Whether anything was replaced.
bool redactUTF8(KVOBuffer* data, IPRedaction* const* records, int32_t count) {
  std::string text(reinterpret_cast<const char*>(kvoBufferGetData(data)), kvoBufferGetLength(data));
  bool changed = false;
  auto word = [](unsigned char c) { return isalnum(c) != 0; };
  for (int32_t r = 0; r < count; r++) {
    std::string needle;
    for (const char16_t* p = records[r]->text; p && *p; p++) {
      char buf[8];
      int n = iUTF8EncodePoint(*p, buf);
      needle.append(buf, n > 0 ? static_cast<size_t>(n) : 0);
    }
    if (needle.empty()) continue;
    std::string out;
    for (size_t i = 0; i < text.size();) {
      bool hit = i + needle.size() <= text.size() && strncasecmp(text.c_str() + i, needle.c_str(), needle.size()) == 0;
      if (hit && records[r]->wholeWord)
        hit = (i == 0 || !word(text[i - 1])) &&
              (i + needle.size() == text.size() || !word(text[i + needle.size()]));
      if (hit) {
        out += "XXXX";
        i += needle.size();
        changed = true;
      } else {
        out += text[i++];
      }
    }
    text.swap(out);
  }
  if (changed) {
    kvoBufferClear(data);
    if (kvoBufferAppend(data, text.data(), static_cast<uint32_t>(text.size())) != 0) return false;
  }
  return changed;
}

}  // namespace

int ipSerialiseStream(IPSerialise* s, IPStream* stream) {
  if (!stream) return 0;
  IPFeed* feed = ipStreamGetBaseFeed(stream);
  if (!feed) return 0;
  IPDict* dict = ipStreamGetDict(stream);
  if (!dict) {
    IP_ERR(KVO_ERR_MISSING_KEY, "Stream without a dictionary cannot be written");
    return KVO_ERR_MISSING_KEY;
  }
  // A Length that is missing or no integer (damaged files whose reader found the data's end
  // itself) is replaced below by the length of the data written.
  kvoClearError();
  int rc = ipFeedReset(feed);
  if (rc) return rc;
  if (!s->streamBuffer && !(s->streamBuffer = kvoBufferCreateX())) return KVO_ERR_MEMORY;
  KVOBuffer* data = s->streamBuffer;
  kvoBufferClear(data);
  rc = readFeedInto(feed, data);
  ipFeedClose(feed);
  if (rc) return rc;
  // Redacted texts leave the XMP packet too: it is read decoded, redacted and written
  // unfiltered when anything was replaced.
  if (s->redactions && s->redactionCount > 0 && !s->suspendRedaction && isMetadataStream(dict)) {
    // The bytes read above are the stored ones less any encryption; a filtered packet is read
    // again through its filters.
    bool filtered = ipDictFindEntry(dict, ipNameFind("Filter")) != nullptr;
    IPFeed* decoded = filtered ? ipStreamGetFeed(stream) : nullptr;
    KVOBuffer* plain = decoded ? kvoBufferCreateX() : nullptr;
    bool read = false;
    if (plain && ipFeedReset(decoded) == 0) {
      read = readFeedInto(decoded, plain, true) == 0;
      ipFeedClose(decoded);
    }
    KVOBuffer* text = !filtered ? data : read ? plain : nullptr;
    if (text && redactUTF8(text, s->redactions, s->redactionCount)) {
      if (text != data) {
        kvoBufferClear(data);
        if (kvoBufferAppend(data, kvoBufferGetData(text), kvoBufferGetLength(text)) != 0) rc = KVO_ERR_MEMORY;
      }
      ipDictRemove(dict, ipNameFromStr("Filter"));
      ipDictRemove(dict, ipNameFromStr("DecodeParms"));
    }
    kvoClearError();
    if (plain) kvoBufferFree(plain);
    if (rc) return rc;
  }

  if (outputEncrypted(s)) {
    IPSecurity* sec = ipDocSaveSettings(s->doc);
    const IPSerialiseOffsetRecord* rec = lastRecord(s);
    IPName* cryptName = ipStreamGetCryptFilter(dict);
    bool identity = cryptName && strcmp(ipNameGetStr(cryptName), "Identity") == 0;
    if (!identity && rec) {
      if (sec->V < 4) {
        rc = ipSerialiseStreamRC4(s, data);
      } else {
        // The filter a reader decrypts the stream with: the one its Crypt filter names (under
        // an Identity stream filter too), the embedded-file filter, or the stream filter.
        const IPCryptFilter* filter = ipSecurityStreamFilter(sec, dict, cryptName);
        int32_t method = filter ? filter->method : IP_CRYPT_NONE;
        if (method == IP_CRYPT_AES256) {
          rc = encryptBufferAES(data, sec->fileKey, 32);
        } else if (method == IP_CRYPT_AES128) {
          uint8_t key[16];
          ipSecurityAESObjectKey(sec, rec->objNum, rec->gen, key);
          rc = encryptBufferAES(data, key, 16);
        } else if (method == IP_CRYPT_RC4) {
          rc = ipSerialiseStreamRC4(s, data);
        }
      }
      if (rc) return rc;
    }
  }
  IPObj len;
  ipObjSetInt(static_cast<int32_t>(kvoBufferGetLength(data)), &len);
  if ((rc = ipDictPut(dict, ipNameFromStr("Length"), &len)) != 0) return rc;
  if ((rc = writeDict(s, dict, 0)) != 0) return rc;
  if ((rc = putText(s, "\nstream\n")) != 0) return rc;
  if ((rc = flushPending(s, 0)) != 0) return rc;
  if ((rc = outBytes(s, kvoBufferGetData(data), kvoBufferGetLength(data))) != 0) return rc;
  kvoBufferClear(data);
  return putText(s, "\nendstream\n");
}

// ---- objects -------------------------------------------------------------------------------

namespace {

int addOffsetRecordAt(IPSerialise* s, int32_t objNum, int32_t gen, int64_t position) {
  IPSerialiseOffsetRecord r = {objNum, gen, position};
  if (kvoBufferAppend(s->offsets, &r, sizeof(r)) != 0) return KVO_ERR_MEMORY;
  s->offsetCount++;
  if (gen >= 256) s->classic = 1;
  return 0;
}

int addOffsetRecord(IPSerialise* s, int32_t objNum, int32_t gen) {
  return addOffsetRecordAt(s, objNum, gen, s->position);
}

// Loads an object for writing into the serialiser's arena, recording every object the load
// defines (the object itself, a Length, Filter or DecodeParms object resolved while its stream
// was read, an object stream, or whatever a damaged offset led to).
IPObj* loadForWriting(IPSerialise* s, uint32_t ref) {
  if (!s->loadJournal && !(s->loadJournal = kvoBufferCreateX())) return nullptr;
  kvoBufferClear(s->loadJournal);
  KVOBuffer* before = ipDocRecordDefinitions(s->doc, s->loadJournal);
  IPObj* value = ipDocLoadObj(s->doc, ref, s->arena);
  ipDocRecordDefinitions(s->doc, before);
  return value;
}

// Unloads every object the last load defined whose value lives in the serialiser's arena,
// then resets the arena: no loaded value is left pointing into it.
void unloadForWriting(IPSerialise* s) {
  const uint32_t* refs = reinterpret_cast<const uint32_t*>(kvoBufferGetData(s->loadJournal));
  uint32_t count = kvoBufferGetLength(s->loadJournal) / sizeof(uint32_t);
  for (uint32_t i = 0; i < count; i++) {
    IPObjItem* item = ipDocFindLoadedItem(s->doc, refs[i]);
    if (item && ipObjValueInArena(item->value, s->arena)) ipDocUnloadObj(s->doc, refs[i]);
  }
  kvoBufferClear(s->loadJournal);
  kvoChainReset(s->arena);
}

// ---- objects copied byte for byte -------------------------------------------------------------

// Whether objects of the document's file may be copied as they stand: a file this engine's save
// wrote (one object after another, each "N G obj ... endobj", Length direct, nothing between),
// read without repair or decryption, into an output that changes no object's bytes (no
// encryption, redaction, PDF/A conversion, incremental update or clean-up marks that turn
// references to left-out objects into null).
bool rawCopyAllowed(IPSerialise* s) {
  IPDoc* doc = s->doc;
  return doc->selfWritten && !doc->rebuilt && !doc->encrypted && doc->headerOffset == 0 && !s->marked &&
         !s->incremental && !s->refList && !s->redactions && (s->file || s->memoryDocument) &&
         !outputEncrypted(s) && !ipGetPDFAMode();
}

// Opens the document's file and sorts the start offsets of its objects (taken when the save
// began, before the save changed what the document lists).
void rawSetUp(IPSerialise* s) {
  s->rawState = -1;
  const char* path = ipDocGetPath(s->doc);
  if (!path || !path[0] || (!s->rawOffsets && !(s->rawOffsets = ipDocObjectStarts(s->doc)))) return;
  int64_t* first = reinterpret_cast<int64_t*>(kvoBufferGetData(s->rawOffsets));
  std::sort(first, first + kvoBufferGetLength(s->rawOffsets) / sizeof(int64_t));
  s->rawFd = open(path, O_RDONLY | O_CLOEXEC);
  if (s->rawFd >= 0) s->rawState = 1;
}

// Copies the object from the document's file as it stands. 1 when written, 0 when it cannot be
// copied (the caller writes it from its value), or the write error negated. When the output
// goes on from the document's file the object's bytes are already in it: only its place is
// recorded.
int copyRawObject(IPSerialise* s, uint32_t ref) {
  if (s->baseLength > 0) {
    int64_t at = ipXRefInObjStm(s->doc, ref) ? 0 : ipXRefGetOffset(s->doc, ref);
    if (at <= 1 || at >= s->baseLength) return 0;
    int rc = flushPending(s, 0);
    if (rc == 0)
      rc = addOffsetRecordAt(s, static_cast<int32_t>(ipRefObjNum(ref)), static_cast<int32_t>(ipRefGen(ref)), at);
    return rc ? -rc : 1;
  }
  if (s->rawState == 0 && rawCopyAllowed(s)) rawSetUp(s);
  if (s->rawState != 1 || ipXRefInObjStm(s->doc, ref)) return 0;
  int64_t start = ipXRefGetOffset(s->doc, ref);
  if (start <= 1) return 0;
  const int64_t* first = reinterpret_cast<const int64_t*>(kvoBufferGetData(s->rawOffsets));
  const int64_t* last = first + kvoBufferGetLength(s->rawOffsets) / sizeof(int64_t);
  const int64_t* next = std::upper_bound(first, last, start);
  if (next == last || *next - start > (int64_t{1} << 30)) return 0;
  size_t length = static_cast<size_t>(*next - start);
  // Objects come in the order the file holds them: they are read in windows of many objects.
  if (start < s->rawWindowAt || *next > s->rawWindowAt + static_cast<int64_t>(kvoBufferGetLength(s->rawWindow))) {
    if (!s->rawWindow && !(s->rawWindow = kvoBufferCreateX())) return 0;
    kvoBufferClear(s->rawWindow);
    s->rawWindowAt = start;
    size_t want = std::max(length, IP_SERIALISE_COPY_PIECE / 4);
    uint8_t* into = kvoBufferReserve(s->rawWindow, want);
    if (!into) return 0;
    size_t got = 0;
    while (got < want) {
      ssize_t r = pread(s->rawFd, into + got, want - got, static_cast<off_t>(start + static_cast<int64_t>(got)));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    s->rawWindow->length = static_cast<uint32_t>(got);
    if (got < length) return 0;
  }
  uint8_t* bytes = kvoBufferGetData(s->rawWindow) + (start - s->rawWindowAt);
  // The object line must be this object's, and the piece must end with its "endobj".
  char head[48];
  size_t headLength = intText(ipRefObjNum(ref), head);
  head[headLength++] = ' ';
  headLength += intText(ipRefGen(ref), head + headLength);
  memcpy(head + headLength, " obj", 4);
  headLength += 4;
  while (length > 0 && (bytes[length - 1] == '\n' || bytes[length - 1] == '\r' || bytes[length - 1] == ' '))
    length--;
  if (length < headLength + 6 || memcmp(bytes, head, headLength) != 0 ||
      (bytes[headLength] != '\n' && bytes[headLength] != '\r' && bytes[headLength] != ' ') ||
      memcmp(bytes + length - 6, "endobj", 6) != 0)
    return 0;
  int rc = flushPending(s, 0);
  if (rc == 0 && (rc = addOffsetRecord(s, static_cast<int32_t>(ipRefObjNum(ref)), static_cast<int32_t>(ipRefGen(ref)))) == 0 &&
      (rc = outBytes(s, bytes, length)) == 0)
    rc = outBytes(s, "\n", 1);
  return rc ? -rc : 1;
}

}  // namespace

KVOBuffer* ipDocObjectStarts(IPDoc* doc) {
  if (!doc) return nullptr;
  KVOBuffer* starts = kvoBufferCreateX();
  if (!starts) return nullptr;
  bool ok = !doc->fileStarts ||
            kvoBufferAppend(starts, kvoBufferGetData(doc->fileStarts), kvoBufferGetLength(doc->fileStarts)) == 0;
  int32_t n = ipXRefGetCount(doc);
  for (int32_t i = 0; ok && i < n; i++) {
    uint32_t ref = ipXRefGetRefAt(doc, i);
    int64_t at = ref && !ipXRefInObjStm(doc, ref) ? ipXRefGetOffset(doc, ref) : 0;
    if (at > 1) ok = kvoBufferAppend(starts, &at, sizeof at) == 0;
  }
  // Where the cross-reference section starts closes the last object.
  int64_t end = doc->startXRef;
  if (ok && end > 0) ok = kvoBufferAppend(starts, &end, sizeof end) == 0;
  if (!ok || end <= 0) {
    kvoBufferFree(starts);
    return nullptr;
  }
  return starts;
}

int ipSerialiseObjHeader(IPSerialise* s, uint32_t ref) {
  int rc = flushPending(s, 0);
  if (rc) return rc;
  int32_t num = static_cast<int32_t>(ipRefObjNum(ref));
  int32_t gen = static_cast<int32_t>(ipRefGen(ref));
  if ((s->file || s->memoryDocument) && (rc = addOffsetRecord(s, num, gen)) != 0) return rc;
  char text[64];
  size_t n = intText(num, text);
  text[n++] = ' ';
  n += intText(gen, text + n);
  memcpy(text + n, " obj\n", 5);
  return putPiece(s, 1, text, n + 5);
}

int ipSerialiseObject(IPSerialise* s, uint32_t ref) {
  IPDoc* doc = s->doc;
  if (ipDocIsObjWritten(doc, ref)) {
    s->skipped++;
    return 0;
  }
  IPObj* value = nullptr;
  bool readForWriting = false;
  if (IPObjItem* item = ipDocFindLoadedItem(doc, ref)) {
    value = item->value;
  } else if (int copied = doc->selfWritten ? copyRawObject(s, ref) : 0) {
    if (copied < 0) return -copied;
    ipDocSetObjWritten(doc, ref, 1);
    return 0;
  } else {
    value = loadForWriting(s, ref);
    if (!value) {
      // An object the file does not hold (or no longer can give) is left out; references to
      // it then read as null. What a failed load defined on the way goes with the arena.
      int code = kvoErrorCode();
      if (s->loadJournal) unloadForWriting(s);
      if (code == KVO_ERR_MEMORY) return code;
      kvoClearError();
      s->skipped++;
      return 0;
    }
    readForWriting = true;
  }
  int rc = ipSerialiseObjHeader(s, ref);
  if (rc == 0) rc = writeValue(s, value, 0);
  if (rc == 0) rc = putText(s, "\nendobj\n");
  if (readForWriting) {
    ipDocUnloadObj(doc, ref);
    unloadForWriting(s);
  }
  ipDocSetObjWritten(doc, ref, 1);
  return rc;
}

int ipSerialiseObjectTree(IPSerialise* s, IPDoc* doc, const IPObj* value) {
  // Collect depth first into a list of references (each once), then write from the end.
  KVOBuffer* list = kvoBufferCreateX();
  KVOBuffer* stack = kvoBufferCreateX();
  if (!list || !stack) {
    kvoBufferFree(list);
    kvoBufferFree(stack);
    return KVO_ERR_MEMORY;
  }
  int rc = 0;
  auto pushRefs = [&](const IPObj* v, auto&& self, int depth) -> void {
    if (!v || depth > IP_MAX_NESTING) return;
    switch (v->type) {
      case IP_REF:
        kvoBufferAppendInt(stack, v->u.ref);
        return;
      case IP_DICT:
        for (IPDictEntry* e = ipDictFirstEntry(v->u.dict); e; e = ipDictNextEntry(e)) self(&e->value, self, depth + 1);
        return;
      case IP_ARRAY:
      case IP_PROC:
        for (int32_t i = 0; v->u.array && i < v->u.array->count; i++) self(&v->u.array->items[i], self, depth + 1);
        return;
      case IP_STREAM: {
        IPObj d;
        ipObjSetDict(ipStreamGetDict(v->u.stream), &d);
        self(&d, self, depth + 1);
        return;
      }
      default:
        return;
    }
  };
  pushRefs(value, pushRefs, 0);
  auto listed = [&](uint32_t ref) {
    const uint32_t* r = reinterpret_cast<const uint32_t*>(kvoBufferGetData(list));
    for (uint32_t i = 0; i < kvoBufferGetLength(list) / 4; i++)
      if (r[i] == ref) return true;
    return false;
  };
  while (kvoBufferGetLength(stack) >= 4) {
    uint32_t n = kvoBufferGetLength(stack) / 4;
    uint32_t ref = reinterpret_cast<const uint32_t*>(kvoBufferGetData(stack))[n - 1];
    stack->length -= 4;
    if (ref == 0 || ipDocIsObjWritten(doc, ref) || listed(ref)) continue;
    kvoBufferAppendInt(list, ref);
    IPObj* target = ipDocGetObj(doc, ref);
    if (target) pushRefs(target, pushRefs, 0);
  }
  const uint32_t* r = reinterpret_cast<const uint32_t*>(kvoBufferGetData(list));
  for (int64_t i = static_cast<int64_t>(kvoBufferGetLength(list) / 4) - 1; rc == 0 && i >= 0; i--)
    rc = ipSerialiseObject(s, r[i]);
  kvoBufferFree(list);
  kvoBufferFree(stack);
  return rc;
}

int ipSerialiseCopySource(IPSerialise* s, IPDoc* doc) {
  const char* source = ipDocGetPath(doc);
  if (!source || !source[0]) {
    KVO_SET_ERROR(KVO_ERR_BAD_FILENAME, "%s", "Source filename missing for szCopy");
    return KVO_ERR_BAD_FILENAME;
  }
  FILE* in = fopen(source, "rbe");
  if (!in) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "Open failed on '%s'; reason '%s'", source, strerror(errno));
    return KVO_ERR_OPEN;
  }
  uint8_t* piece = static_cast<uint8_t*>(kvoMalloc(IP_SERIALISE_COPY_PIECE, "szCopy"));
  if (!piece) {
    fclose(in);
    return KVO_ERR_MEMORY;
  }
  int rc = flushPending(s, 0);
  while (rc == 0) {
    size_t got = fread(piece, 1, IP_SERIALISE_COPY_PIECE, in);
    if (got > 0) rc = outBytes(s, piece, got);
    if (got < IP_SERIALISE_COPY_PIECE) {
      if (ferror(in)) {
        KVO_SET_ERROR(KVO_ERR_READ, "Read failed on '%s': %s", source, strerror(errno));
        rc = KVO_ERR_READ;
      }
      break;
    }
  }
  free(piece);
  fclose(in);
  return rc;
}

// ---- header --------------------------------------------------------------------------------

int ipSerialiseModDate(IPSerialise* s, IPDoc* doc) {
  IPDict* info = ipDocGetInfoDict(doc);
  if (!info) return ipdm::errOr(KVO_ERR_MEMORY);
  int rc = ipDictSetModDate(info);
  if (rc == 0) rc = addTarvoCreator(doc, info);
  return rc;
}

namespace {

bool containsNoCase(const uint8_t* bytes, uint32_t length, const char* word) {
  size_t w = strlen(word);
  for (uint32_t i = 0; i + w <= length; i++) {
    size_t k = 0;
    while (k < w) {
      uint8_t a = bytes[i + k];
      uint8_t b = static_cast<uint8_t>(word[k]);
      if (a >= 'A' && a <= 'Z') a = static_cast<uint8_t>(a + 32);
      if (b >= 'A' && b <= 'Z') b = static_cast<uint8_t>(b + 32);
      if (a != b) break;
      k++;
    }
    if (k == w) return true;
  }
  return false;
}

int putArenaString(IPDoc* doc, IPDict* dict, const char* key, const void* bytes, uint32_t length) {
  IPSTRING* str = ipStringCreate(doc->arena, bytes, length);
  if (!str) return ipdm::errOr(KVO_ERR_MEMORY);
  IPObj v;
  ipObjSetString(str, &v);
  return ipDictPut(dict, ipNameFromStr(key), &v);
}

}  // namespace

int addTarvoCreator(IPDoc* doc, IPDict* info) {
  if (!doc || !info) return 0;
  const char* version = ipGetAppVersion();
  const char* name = ipGetAppName();
  const char* platform = ipGetAppPlatform();
  // A setting left empty (a caller that never named the application) writes no key and adds
  // nothing to Creator: an empty value or "()" would only clutter the file.
  const struct {
    const char* key;
    const char* value;
  } keys[] = {{"KVOAppVersion", version}, {"KVOAppName", name}, {"KVOAppPlatform", platform}};
  for (const auto& k : keys) {
    if (!k.value || !k.value[0]) continue;
    if (int rc = putArenaString(doc, info, k.key, k.value, static_cast<uint32_t>(strlen(k.value)))) return rc;
  }
  if (!name || !name[0]) return 0;
  char pattern[IP_APP_NAME_MAX + 3];
  snprintf(pattern, sizeof(pattern), "(%s)", name);
  uint32_t patternLength = static_cast<uint32_t>(strlen(pattern));
  IPDictEntry* e = ipDictFindEntry(info, ipNameFromStr("Creator"));
  if (!e || e->value.type != IP_STRING || !e->value.u.string)
    return putArenaString(doc, info, "Creator", pattern, patternLength);
  const IPSTRING* creator = e->value.u.string;
  if (containsNoCase(creator->bytes, creator->length, "Tarvo")) return 0;
  bool utf16 = creator->length >= 2 && ((creator->bytes[0] == 0xFE && creator->bytes[1] == 0xFF) ||
                                        (creator->bytes[0] == 0xFF && creator->bytes[1] == 0xFE));
  if (utf16) {
    // UTF-16 text: the pattern is appended in the text's own byte order.
    bool big = creator->bytes[0] == 0xFE;
    uint32_t length = creator->length & ~1u;
    if (length > 1022) length = 1022;
    uint8_t copy[1024 + 2 * (IP_APP_NAME_MAX + 3)];
    memcpy(copy, creator->bytes, length);
    uint8_t wide[2 * (IP_APP_NAME_MAX + 3)];
    for (uint32_t i = 0; i < patternLength; i++) {
      wide[2 * i] = big ? 0 : static_cast<uint8_t>(pattern[i]);
      wide[2 * i + 1] = big ? static_cast<uint8_t>(pattern[i]) : 0;
    }
    if (containsBytes(copy + 2, length - 2, wide, 2 * patternLength)) return 0;
    memcpy(copy + length, wide, 2 * patternLength);
    return putArenaString(doc, info, "Creator", copy, length + 2 * patternLength);
  }
  uint32_t length = creator->length > 1023 ? 1023 : creator->length;
  if (containsBytes(creator->bytes, length, reinterpret_cast<const uint8_t*>(pattern), patternLength)) return 0;
  uint8_t copy[1024 + IP_APP_NAME_MAX + 3];
  memcpy(copy, creator->bytes, length);
  memcpy(copy + length, pattern, patternLength);
  return putArenaString(doc, info, "Creator", copy, length + patternLength);
}

namespace {

// The file's first line for the document's version.
void headerLine(IPDoc* doc, char* line, size_t size) {
  float version = ipDocGetVersion(doc);
  if (ipGetPDFAMode() && ipPDFAPart(ipGetPDFAMode()) == 1)
    snprintf(line, size, "%s", "%PDF-1.4\n");
  else if (version < 1.45f)
    snprintf(line, size, "%s", ipGetSavePDF14() ? "%PDF-1.4\n" : "%PDF-1.5\n");
  else
    snprintf(line, size, "%%PDF-%.1f\n", static_cast<double>(version));
}

}  // namespace

IPSerialise* ipSerialiseHeader(IPSerialise* s, const char* path, IPDoc* doc) {
  bool made = false;
  if (!s) {
    if (!(s = ipSerialiseCreate(path, doc))) return nullptr;
    made = true;
  }
  char line[32];
  headerLine(doc, line, sizeof line);
  // Output that goes on from the document's file has its header already.
  int rc = s->baseLength > 0 ? 0 : putText(s, line);
  if (rc == 0 && ipGetPDFAMode()) {
    rc = flushPending(s, 0);
    static const uint8_t marker[] = {'%', 0xE2, 0xE3, 0xCF, 0xD3, '\n'};
    if (rc == 0) rc = outBytes(s, marker, sizeof(marker));
  }
  if (rc == 0) rc = ipSerialiseModDate(s, doc);
  if (rc == 0 && ipDocIsModified(doc)) rc = ipDocAddChangeInfo(doc);
  if (rc == 0) rc = ipDocStoreLayoutInfo(doc);
  if (rc == 0 && ipGetPDFAMode()) rc = ipDocAddPDFAMetaData(doc);
  uint32_t encryptRef = ipXRefGetEncryptRef(doc);
  if (rc == 0 && encryptRef) {
    s->encryptOff = 1;
    rc = ipSerialiseObject(s, encryptRef);
    s->encryptOff = 0;
  }
  s->objectCount = ipXRefGetCount(doc);
  if (rc) {
    char message[1024];
    snprintf(message, sizeof(message), "%s", kvoErrorMessage());
    kvoSetError(__FILE__, __LINE__, rc, "%s", message);
    if (made) ipSerialiseFree(s);
    return nullptr;
  }
  return s;
}

// ---- cross-reference sections and trailer ----------------------------------------------------

namespace {

// Whether the newest section of the source file was a cross-reference stream.
bool sourceUsedStream(IPDoc* doc) {
  IPDict* trailer = ipXRefGetTrailer(doc);
  IPDictEntry* t = trailer ? ipDictFindEntry(trailer, ipNameFind("Type")) : nullptr;
  return t && t->value.type == IP_NAME && strcmp(ipNameGetStr(t->value.u.name), "XRef") == 0;
}

// A new stream object of the document holding the bytes deflated (FlateDecode), its data in
// the serialiser's arena. 0 and its reference, or the error. The fastest level: on the short
// repeating rows of a cross-reference stream it is several times quicker than the default and
// compresses as well.
int makeFlateStream(IPSerialise* s, const uint8_t* bytes, uint32_t length, uint32_t* ref) {
  *ref = 0;
  uLongf size = compressBound(length);
  IPSTRING* data = ipStringCreateEmpty(s->arena, static_cast<uint32_t>(size));
  if (!data) return ipdm::errOr(KVO_ERR_MEMORY);
  static const uint8_t empty = 0;
  if (compress2(data->bytes, &size, length ? bytes : &empty, length, Z_BEST_SPEED) != Z_OK) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", "Cross-reference stream could not be compressed");
    return KVO_ERR_MEMORY;
  }
  data->length = static_cast<uint32_t>(size);
  IPDict* dict = ipDictCreateInPool(s->doc, s->arena);
  IPStream* stream = ipStreamCreate(s->doc, s->arena);
  IPFeed* feed = ipStringFeedCreate(data, nullptr);
  if (!dict || !stream || !feed) {
    ipFeedFree(feed);
    return ipdm::errOr(KVO_ERR_MEMORY);
  }
  stream->dict = dict;
  stream->length = static_cast<int32_t>(size);
  ipStreamSetFeed(stream, feed);
  IPObj v;
  int rc = ipDictPut(dict, ipNameFromStr("Filter"), ipObjSetName("FlateDecode", &v));
  if (rc == 0) rc = ipDictPut(dict, ipNameFromStr("Length"), ipObjSetInt(static_cast<int32_t>(size), &v));
  if (rc == 0 && !ipDocAddObj(s->doc, ipObjSetStream(stream, &v), ref)) rc = ipdm::errOr(KVO_ERR_MEMORY);
  if (rc) {
    ipStreamFreeFeeds(stream);
    return rc;
  }
  return 0;
}

}  // namespace

int32_t ipSerialiseNextFree(IPSerialise* s, int32_t i) {
  const IPSerialiseOffsetRecord* r = records(s);
  for (int32_t k = i; k >= 0 && k < s->offsetCount; k++) {
    int32_t next = r[k].objNum + 1;
    if (k + 1 >= s->offsetCount) return 0;
    if (r[k + 1].objNum > next) return next;
  }
  return 0;
}

int ipSerialiseTrailerKeys(IPSerialise* s, IPDict* trailer) {
  IPDoc* doc = s->doc;
  IPObj v;
  int32_t size = highestWritten(s) + 1;
  if (s->incremental) {
    // An update never shrinks the table it continues.
    IPDict* previous = ipXRefGetTrailer(doc);
    IPObj* old = previous ? ipDictGet(previous, "Size", IP_INT) : nullptr;
    kvoClearError();
    if (old && old->u.i > size) size = old->u.i;
  }
  int rc = ipDictPut(trailer, ipNameFromStr("Size"), ipObjSetInt(size, &v));
  uint32_t info = ipXRefGetInfoRef(doc);
  if (rc == 0 && info) rc = ipDictPut(trailer, ipNameFromStr("Info"), ipObjSetRef(info, &v));
  if (rc == 0) rc = ipDictPut(trailer, ipNameFromStr("Root"), ipObjSetRef(ipXRefGetRoot(doc), &v));
  if (rc == 0 && s->incremental)
    rc = ipDictPut(trailer, ipNameFromStr("Prev"), ipObjSetInt(static_cast<int32_t>(ipXRefFindStartXRef(doc)), &v));
  if (rc) return rc;
  // ID: the first element stays across saves; the second is new for every file written.
  IPArray* id = ipArrayCreateInPool(doc, 2, s->arena);
  if (!id) return ipdm::errOr(KVO_ERR_MEMORY);
  IPDict* source = ipXRefGetTrailer(doc);
  IPObj* old = source ? ipDictGet(source, "ID", IP_ARRAY) : nullptr;
  kvoClearError();
  IPObj first, second;
  if (old && ipObjGetArrayLen(old) >= 1 && ipArrayGetRaw(old->u.array, 0)->type == IP_STRING)
    first = *ipArrayGetRaw(old->u.array, 0);
  else
    ipObjMakeFileID(s->arena, &first);
  kvoClearError();
  ipObjMakeFileID(s->arena, &second);
  if (first.type != IP_STRING || second.type != IP_STRING) return ipdm::errOr(KVO_ERR_MEMORY);
  if ((rc = ipArrayPut(id, 0, &first)) != 0 || (rc = ipArrayPut(id, 1, &second)) != 0) return rc;
  if ((rc = ipDictPut(trailer, ipNameFromStr("ID"), ipObjSetArray(id, &v))) != 0) return rc;
  uint32_t encrypt = ipXRefGetEncryptRef(doc);
  const IPSecurity* sec = ipDocSaveSettings(doc);
  if (encrypt && sec && sec->encrypted)
    rc = ipDictPut(trailer, ipNameFromStr("Encrypt"), ipObjSetRef(encrypt, &v));
  return rc;
}

int ipSerialiseTrailer(IPSerialise* s) {
  IPDict* trailer = ipDictCreateInPool(s->doc, s->arena);
  if (!trailer) return ipdm::errOr(KVO_ERR_MEMORY);
  int rc = ipSerialiseTrailerKeys(s, trailer);
  if (rc == 0) rc = putText(s, "trailer\n");
  s->encryptOff = 1;
  if (rc == 0) rc = writeDict(s, trailer, 0);
  s->encryptOff = 0;
  return rc;
}

int ipSerialiseXRefRuns(IPSerialise* s) {
  const IPSerialiseOffsetRecord* r = records(s);
  char line[64];
  int rc = ipSerialisePuts(s, "0 1\n0000000000 65535 f \n");
  for (int32_t i = 0; rc == 0 && i < s->offsetCount;) {
    int32_t j = i;
    while (j + 1 < s->offsetCount && r[j + 1].objNum == r[j].objNum + 1) j++;
    int n = snprintf(line, sizeof(line), "%d %d\n", r[i].objNum, j - i + 1);
    rc = outBytes(s, line, static_cast<size_t>(n));
    for (int32_t k = i; rc == 0 && k <= j; k++) rc = putEntry(s, r[k].position, r[k].gen, 'n');
    i = j + 1;
  }
  return rc;
}

int ipSerialiseXRefTable(IPSerialise* s) {
  int rc = flushPending(s, 0);
  if (rc) return rc;
  int64_t startxref = s->position;
  sortRecords(s);
  const IPSerialiseOffsetRecord* r = records(s);
  if ((rc = ipSerialisePuts(s, "xref\n")) != 0) return rc;
  char line[64];
  if (!s->incremental) {
    int n = snprintf(line, sizeof(line), "0 %d\n", highestWritten(s) + 1);
    if ((rc = outBytes(s, line, static_cast<size_t>(n))) != 0) return rc;
    if ((rc = putEntry(s, ipSerialiseNextFree(s, 0), 65535, 'f')) != 0) return rc;
    int32_t previous = 0;
    for (int32_t i = 0; rc == 0 && i < s->offsetCount; i++) {
      for (int32_t missing = previous + 1; rc == 0 && missing < r[i].objNum; missing++) {
        int32_t link = missing + 1 < r[i].objNum ? missing + 1 : ipSerialiseNextFree(s, i);
        rc = putEntry(s, link, 1, 'f');
      }
      if (rc == 0) rc = putEntry(s, r[i].position, r[i].gen, 'n');
      previous = r[i].objNum;
    }
  } else {
    rc = ipSerialiseXRefRuns(s);
  }
  if (rc == 0) rc = ipSerialiseTrailer(s);
  if (rc == 0) rc = ipSerialisePrintf(s, "\nstartxref\n%lld\n%%%%EOF\n", static_cast<long long>(startxref));
  if (rc == 0) rc = flushPending(s, 0);
  return rc;
}

int ipSerialiseXRefStreamRuns(IPSerialise* s, KVOBuffer* entries, IPArray* index) {
  const IPSerialiseOffsetRecord* r = records(s);
  uint8_t e[6];
  int rc = 0;
  for (int32_t i = 0; rc == 0 && i < s->offsetCount;) {
    int32_t j = i;
    while (j + 1 < s->offsetCount && r[j + 1].objNum == r[j].objNum + 1) j++;
    IPObj v;
    rc = ipArrayAppend(index, ipObjSetInt(r[i].objNum, &v));
    if (rc == 0) rc = ipArrayAppend(index, ipObjSetInt(j - i + 1, &v));
    for (int32_t k = i; rc == 0 && k <= j; k++) {
      putEntry6(e, 1, static_cast<uint32_t>(r[k].position), r[k].gen);
      rc = kvoBufferAppend(entries, e, 6) == 0 ? 0 : KVO_ERR_MEMORY;
    }
    i = j + 1;
  }
  return rc;
}

int ipSerialiseXRefStream(IPSerialise* s) {
  IPDoc* doc = s->doc;
  int rc = flushPending(s, 0);
  if (rc) return rc;
  int64_t startxref = s->position;
  if (startxref > static_cast<int64_t>(UINT32_MAX)) return ipSerialiseXRefTable(s);
  sortRecords(s);
  const IPSerialiseOffsetRecord* r = records(s);
  KVOBuffer* entries = kvoBufferCreateX();
  if (!entries) return KVO_ERR_MEMORY;
  uint8_t e[6];
  IPArray* index = nullptr;
  if (!s->incremental) {
    putEntry6(e, 0, static_cast<uint32_t>(ipSerialiseNextFree(s, 0)), 255);
    rc = kvoBufferAppend(entries, e, 6);
    int32_t previous = 0;
    for (int32_t i = 0; rc == 0 && i < s->offsetCount; i++) {
      for (int32_t missing = previous + 1; rc == 0 && missing < r[i].objNum; missing++) {
        int32_t link = missing + 1 < r[i].objNum ? missing + 1 : ipSerialiseNextFree(s, i);
        putEntry6(e, 0, static_cast<uint32_t>(link), r[i].gen + 1);
        rc = kvoBufferAppend(entries, e, 6);
      }
      putEntry6(e, 1, static_cast<uint32_t>(r[i].position), r[i].gen);
      if (rc == 0) rc = kvoBufferAppend(entries, e, 6);
      previous = r[i].objNum;
    }
  } else {
    index = ipArrayCreateInPool(doc, 0, s->arena);
    rc = index ? ipSerialiseXRefStreamRuns(s, entries, index) : KVO_ERR_MEMORY;
  }
  if (rc) {
    kvoBufferFree(entries);
    return rc;
  }
  uint32_t ref = 0;
  rc = makeFlateStream(s, kvoBufferGetData(entries), kvoBufferGetLength(entries), &ref);
  kvoBufferFree(entries);
  if (rc) return rc;
  IPObj* obj = ipDocGetObj(doc, ref);
  IPDict* dict = obj && obj->type == IP_STREAM ? ipStreamGetDict(obj->u.stream) : nullptr;
  if (!dict) return ipdm::errOr(KVO_ERR_INTERNAL);
  ipDictRemove(dict, ipNameFromStr("KSUID"));
  rc = ipSerialiseTrailerKeys(s, dict);
  IPObj v;
  if (rc == 0) rc = ipDictPut(dict, ipNameFromStr("Type"), ipObjSetName("XRef", &v));
  IPArray* w = rc == 0 ? ipArrayCreateInPool(doc, 3, s->arena) : nullptr;
  if (rc == 0 && !w) rc = KVO_ERR_MEMORY;
  if (rc == 0) {
    ipArrayPut(w, 0, ipObjSetInt(1, &v));
    ipArrayPut(w, 1, ipObjSetInt(4, &v));
    ipArrayPut(w, 2, ipObjSetInt(1, &v));
    rc = ipDictPut(dict, ipNameFromStr("W"), ipObjSetArray(w, &v));
  }
  if (rc == 0 && index) rc = ipDictPut(dict, ipNameFromStr("Index"), ipObjSetArray(index, &v));
  // The stream's own offset record is added after the section was made: it is not listed.
  int32_t counted = s->offsetCount;
  s->encryptOff = 1;
  if (rc == 0) rc = ipSerialiseObject(s, ref);
  s->encryptOff = 0;
  s->offsetCount = counted;
  s->offsets->length = static_cast<uint32_t>(counted * sizeof(IPSerialiseOffsetRecord));
  if (rc == 0) rc = ipSerialisePrintf(s, "\nstartxref\n%lld\n%%%%EOF\n", static_cast<long long>(startxref));
  if (rc == 0) rc = flushPending(s, 0);
  ipDocUnloadObj(doc, ref);
  ipXRefDeleteObj(doc, ref);
  return rc;
}

// ---- serialiser record and output file ------------------------------------------------------

namespace {

// Completes or abandons the output. With result 0 the file is put in place over the target;
// otherwise it is removed and the target stays as it was. Returns the final result.
int closeOutput(IPSerialise* s, int result) {
  if (!s->file) return result;
  s->file = nullptr;
  if (result == 0) return kvoSaveCommit(&s->save);
  kvoSaveAbandon(&s->save);
  return result;
}

}  // namespace

IPSerialise* ipSerialiseCreate(const char* path, IPDoc* doc) {
  IPSerialise* s = static_cast<IPSerialise*>(kvoCalloc(sizeof(IPSerialise), "Serialisation info"));
  if (!s) return nullptr;
  s->doc = doc;
  s->writeLimit = -1;
  s->offsets = kvoBufferCreateX();
  s->arena = kvoChainCreate(16 * 1024);
  // A value written to memory (a page's text attributes, thousands a page) lists no objects:
  // only a file's offsets get room up front.
  if (!s->offsets || !s->arena ||
      (path && !kvoBufferReserve(s->offsets, IP_SERIALISE_OFFSETS_INITIAL * sizeof(IPSerialiseOffsetRecord)))) {
    ipSerialiseFree(s);
    return nullptr;
  }
  kvoBufferClear(s->offsets);
  if (!path) {
    s->memory = kvoBufferCreateX();
    if (!s->memory) {
      ipSerialiseFree(s);
      return nullptr;
    }
    return s;
  }
  if (strlen(path) >= sizeof(s->path)) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "'%s', reason: %s", path, strerror(ENAMETOOLONG));
    ipSerialiseFree(s);
    return nullptr;
  }
  snprintf(s->path, sizeof(s->path), "%s", path);
  if (kvoSaveOpen(&s->save, path, 1) != 0) {
    ipSerialiseFree(s);
    return nullptr;
  }
  s->file = s->save.file;
  // Large blocks to the file: a save writes many small pieces.
  setvbuf(s->file, nullptr, _IOFBF, IP_SERIALISE_COPY_PIECE / 4);
  return s;
}

void ipSerialiseSetOptions(IPSerialise* s, int keepPages, int rawCopy, int noSubset, int subsetParam,
                           int standAlone) {
  if (!s) return;
  s->keepPages = keepPages;
  s->rawCopy = rawCopy;
  s->noSubset = noSubset;
  s->subsetParam = subsetParam;
  s->standAlone = standAlone;
}

void ipSerialiseSetCallbacks(IPSerialise* s, KVOEditHooks* hooks, IPPDFAHook pdfaHook,
                             IPPDFACallback pdfaCallback1, IPConvertImageColours pdfaCallback2, void* pdfaBuffer) {
  if (!s) return;
  s->editHooks = hooks;
  s->pdfaHook = pdfaHook;
  s->pdfaCallback1 = pdfaCallback1;
  s->pdfaCallback2 = pdfaCallback2;
  s->pdfaBuffer = pdfaBuffer;
}

void ipSerialiseSetScratch(IPSerialise* s) {
  if (s) s->save.scratch = 1;
}

void ipSerialiseSetWriteLimit(IPSerialise* s, int64_t limit) {
  if (s) s->writeLimit = limit;
}

void ipSerialiseSetMemoryOutput(IPSerialise* s, KVOBuffer* into) {
  if (!s || s->file || !into) return;
  if (!s->memoryDocument) kvoBufferFree(s->memory);
  s->memory = into;
  s->memoryDocument = 1;
}

int64_t ipSerialiseGetSigPosition(const IPSerialise* s) { return s ? s->sigPosition : 0; }
int32_t ipSerialiseGetSigSize(const IPSerialise* s) { return s ? s->sigSize : 0; }
const char* ipSerialiseGetPath(const IPSerialise* s) { return s ? s->path : nullptr; }

void ipSerialiseFree(IPSerialise* s) {
  if (!s) return;
  if (s->file) closeOutput(s, KVO_ERR_CANCEL);
  if (!s->memoryDocument) kvoBufferFree(s->memory);
  kvoBufferFree(s->offsets);
  kvoBufferFree(s->refList);
  kvoBufferFree(s->streamBuffer);
  kvoBufferFree(s->loadJournal);
  kvoChainFree(s->arena);
  free(s->redactions);
  kvoBufferFree(s->rawOffsets);
  kvoBufferFree(s->rawWindow);
  if (s->rawState == 1) close(s->rawFd);
  free(s->scratch);
  free(s);
}

int ipSerialiseFinish(IPSerialise* s, int rawCopy) {
  IPDoc* doc = s->doc;
  int rc = s->writeError;
  if (rc == 0) rc = flushPending(s, 0);
  if (rc == 0) {
    bool classic;
    if (s->incremental)
      classic = !sourceUsedStream(doc);
    else
      classic = !doc->fileStream || ipGetSavePDF14() || s->classic ||
                (ipGetPDFAMode() && ipPDFAPart(ipGetPDFAMode()) == 1);
    rc = classic ? ipSerialiseXRefTable(s) : ipSerialiseXRefStream(s);
  }
  if (!rawCopy) ipDocClearPagesModified(doc);
  ipDocRestoreCleanUp(doc);
  // A cancelled or failed save never replaces the target.
  int outcome = rc ? rc : (s->failCode ? s->failCode : (s->cancelled ? KVO_ERR_CANCEL : 0));
  int closed = closeOutput(s, outcome);
  if (rc == 0 && closed != outcome) rc = closed;
  ipSerialiseFree(s);
  return rc;
}

uint8_t* ipObjSerialiseToMem(IPDoc* doc, const IPObj* value, uint32_t* length) {
  if (length) *length = 0;
  IPSerialise* s = ipSerialiseCreate(nullptr, doc);
  if (!s) return nullptr;
  int rc = writeValue(s, value, 0);
  if (rc == 0) rc = flushPending(s, 0);
  uint8_t* out = nullptr;
  if (rc == 0) {
    uint32_t n = 0;
    out = kvoBufferCopyData(s->memory, &n, "ipObjSerialiseToMem");
    if (out && length) *length = n;
  }
  ipSerialiseFree(s);
  return out;
}

// ---- page preparation ------------------------------------------------------------------------

void ipSerialiseCheckPageCount(IPDoc* doc) {
  if (ipDocGetPageCount(doc) > 500) {
    ipSetRemoveUnusedResources(0);
    ipSetOptimiseOnSave(0);
  }
}

void ipDocSwapFontNames(IPDoc* doc) {
  int32_t count = 0;
  IPFontNamePair* pairs = ipDocGetFontNamePairs(doc, &count);
  IPName* baseFont = ipNameFromStr("BaseFont");
  IPName* fontName = ipNameFromStr("FontName");
  for (int32_t i = 0; pairs && i < count; i++) {
    IPDict* font = pairs[i].font;
    if (!font || !pairs[i].name) continue;
    IPDictEntry* e = ipDictFindEntry(font, baseFont);
    IPName* current = e && e->value.type == IP_NAME ? e->value.u.name : nullptr;
    IPObj v;
    ipObjSetName(ipNameGetStr(pairs[i].name), &v);
    ipDictPut(font, baseFont, &v);
    IPObj* fd = ipDictGet(font, "FontDescriptor", IP_DICT);
    if (fd && fd->u.dict) ipDictPut(fd->u.dict, fontName, &v);
    kvoClearError();
    pairs[i].name = current;
  }
}

namespace {

const char* const kResourceCategories[] = {"ExtGState", "Font", "XObject", "ColorSpace"};

// The dictionary of a resource category of the page, references resolved; null when none.
IPDict* categoryDict(IPDict* resources, const char* category) {
  if (!resources) return nullptr;
  IPObj* v = ipDictGet(resources, category, IP_DICT);
  kvoClearError();
  return v ? v->u.dict : nullptr;
}

struct DeadEntries {
  IPDoc* doc;
  const char* category;
  KVOBuffer* keys;  // names to remove (IPName pointers)
};

int collectDead(const char* key, IPObj* value, void* userData) {
  DeadEntries* d = static_cast<DeadEntries*>(userData);
  IPObj* target = value;
  if (value->type == IP_REF) {
    target = ipDocGetObj(d->doc, value->u.ref);
    kvoClearError();
  }
  bool dead = false;
  if (!target || target->type == IP_NULL) {
    dead = true;
  } else if (strcmp(d->category, "ExtGState") == 0 || strcmp(d->category, "Font") == 0) {
    dead = target->type != IP_DICT;
  } else if (strcmp(d->category, "XObject") == 0) {
    dead = target->type != IP_STREAM;
  }
  if (!dead && target->type == IP_DICT) {
    IPDictEntry* t = ipDictFindEntry(target->u.dict, ipNameFind("Type"));
    if (t && t->value.type == IP_NAME && strcmp(ipNameGetStr(t->value.u.name), d->category) != 0) dead = true;
  }
  if (dead) {
    IPName* name = ipNameFromStr(key);
    kvoBufferAppendPtr(d->keys, name);
  }
  return 0;
}

}  // namespace

void ipPageDropDeadResources(IPPage* page) {
  IPDoc* doc = ipPageGetDoc(page);
  IPDict* resources = ipPageGetResources(page);
  if (!doc || !resources) return;
  KVOBuffer* keys = kvoBufferCreateX();
  if (!keys) return;
  for (const char* category : kResourceCategories) {
    IPDict* dict = categoryDict(resources, category);
    if (!dict) continue;
    kvoBufferClear(keys);
    DeadEntries d = {doc, category, keys};
    ipDictEnumContents(dict, collectDead, &d);
    IPName** names = reinterpret_cast<IPName**>(kvoBufferGetData(keys));
    for (uint32_t i = 0; i < kvoBufferGetLength(keys) / sizeof(IPName*); i++) ipDictRemove(dict, names[i]);
  }
  kvoBufferFree(keys);
  kvoClearError();
}

void ipPageCleanAnnots(IPPage* page) {
  IPDict* dict = ipPageGetDict(page);
  if (!dict) return;
  IPName* key = ipNameFromStr("Annots");
  IPObj* annots = ipDictGet(dict, "Annots", IP_ARRAY);
  kvoClearError();
  if (!annots || !annots->u.array) return;
  IPArray* a = annots->u.array;
  bool changed = false;
  for (int32_t i = a->count - 1; i >= 0; i--) {
    const IPObj* item = ipArrayGetRaw(a, i);
    if (item && (item->type == IP_NULL || item->type == IP_OPERATOR)) {
      ipArrayDelete(a, i);
      changed = true;
    }
  }
  if (a->count == 0) {
    ipDictRemove(dict, key);
    changed = true;
  }
  // Only the page dictionary changed: its content is saved as it was read.
  if (changed) ipDocSetModified(page->doc);
  kvoClearError();
}

void ipDocMarkEditedPages(IPDoc* doc) {
  int32_t n = ipDocGetPageCount(doc);
  IPObj one;
  ipObjSetInt(1, &one);
  for (int32_t i = 0; i < n; i++) {
    IPPage* page = ipDocGetLoadedPage(doc, i);
    if (page && ipPageIsModified(page)) ipDictPut(ipPageGetDict(page), ipNameFromStr("EditedPage"), &one);
  }
  kvoClearError();
}

void ipDocClearPagesModified(IPDoc* doc) {
  int32_t n = ipDocGetPageCount(doc);
  for (int32_t i = 0; i < n; i++) {
    IPPage* page = ipDocGetLoadedPage(doc, i);
    if (page) ipPageClearModified(page);
  }
  kvoClearError();
}

void ipDocDropPDFAIntent(IPDoc* doc) {
  IPDict* catalog = ipDocGetCatalog(doc);
  if (!catalog) return;
  IPObj* intents = ipDictGet(catalog, "OutputIntents", IP_ARRAY);
  kvoClearError();
  if (!intents || !intents->u.array) return;
  bool pdfa = false;
  for (int32_t i = 0; !pdfa && i < intents->u.array->count; i++) {
    IPObj* item = ipArrayGet(intents->u.array, i);
    if (!item || item->type != IP_DICT) continue;
    IPDictEntry* sEntry = ipDictFindEntry(item->u.dict, ipNameFind("S"));
    pdfa = sEntry && sEntry->value.type == IP_NAME && strcmp(ipNameGetStr(sEntry->value.u.name), "GTS_PDFA1") == 0;
  }
  kvoClearError();
  if (!pdfa) return;
  ipDictRemove(catalog, ipNameFromStr("OutputIntents"));
  IPName* group = ipNameFromStr("Group");
  int32_t n = ipDocGetPageCount(doc);
  for (int32_t i = 0; i < n; i++) {
    IPDict* page = ipDocGetPageDict(doc, i);
    if (page) ipDictRemove(page, group);
  }
  kvoClearError();
}

namespace {

// Removes the fonts and XObjects of one resource dictionary (and of nested Resources) that
// the page does not use.
void removeUnusedIn(IPPage* page, IPDict* resources, int depth) {
  if (!resources || depth > 8) return;
  IPDoc* doc = ipPageGetDoc(page);
  IPDict* fonts = categoryDict(resources, "Font");
  if (fonts && ipPageResourcesArePrivate(page, "Font")) {
    KVOBuffer* drop = kvoBufferCreateX();
    for (IPDictEntry* e = ipDictFirstEntry(fonts); drop && e; e = ipDictNextEntry(e)) {
      IPDict* font = ipObjGetDictResolved(doc, &e->value);
      kvoClearError();
      if (font && !ipPageUsesFont(page, font)) kvoBufferAppendPtr(drop, ipNameFromStr(e->key));
    }
    IPName** names = drop ? reinterpret_cast<IPName**>(kvoBufferGetData(drop)) : nullptr;
    for (uint32_t i = 0; drop && i < kvoBufferGetLength(drop) / sizeof(IPName*); i++) {
      ipDictRemove(fonts, names[i]);
      ipPageSetModified(page);
    }
    kvoBufferFree(drop);
  }
  IPDict* xobjects = categoryDict(resources, "XObject");
  if (xobjects && ipPageResourcesArePrivate(page, "XObject")) {
    KVOBuffer* drop = kvoBufferCreateX();
    for (IPDictEntry* e = ipDictFirstEntry(xobjects); drop && e; e = ipDictNextEntry(e)) {
      IPObj* x = e->value.type == IP_REF ? ipDocGetObj(doc, e->value.u.ref) : &e->value;
      kvoClearError();
      if (!x || x->type != IP_STREAM) continue;
      IPDict* xd = ipStreamGetDict(x->u.stream);
      if (ipDictFindEntry(xd, ipNameFind("PDFAReplaceImage"))) continue;
      if (!ipPageUsesXObject(page, x->u.stream)) kvoBufferAppendPtr(drop, ipNameFromStr(e->key));
    }
    IPName** names = drop ? reinterpret_cast<IPName**>(kvoBufferGetData(drop)) : nullptr;
    for (uint32_t i = 0; drop && i < kvoBufferGetLength(drop) / sizeof(IPName*); i++) ipDictRemove(xobjects, names[i]);
    kvoBufferFree(drop);
  }
  IPDict* nested = categoryDict(resources, "Resources");
  if (nested && nested != resources) removeUnusedIn(page, nested, depth + 1);
}

// What the clean-up of unused resources does to one page.
void removeUnusedOnPage(IPPage* page) {
  if (ipGetLayoutInfoLevel() == 0) ipDictRemove(ipPageGetResources(page), ipNameFromStr("Para"));
  if (ipPageIsModified(page)) removeUnusedIn(page, ipPageGetResources(page), 0);
}

}  // namespace

int ipDocRemoveUnusedResources(IPDoc* doc) {
  int32_t n = ipDocGetPageCount(doc);
  ProgBar* progress = ipGetProgress();
  // The clean-up changes no page's Resources, Font or XObject dictionary but the one it is on.
  IPPageResourceScope sharing(doc);
  for (int32_t i = 0; i < n; i++) {
    kvoProgressMessagePercent(progress, 0, ipGStrTranslate("Removing unused resource..."), n, i);
    sharing.enter(i);
    IPPage* page = ipDocGetPage(doc, i);
    if (!page) {
      kvoClearError();
      sharing.leave();
      continue;
    }
    removeUnusedOnPage(page);
    ipPageRelease(page);
    sharing.leave();
  }
  kvoClearError();
  return 0;
}

namespace {

// Whether the document was last saved by this application under an older major version.
bool savedByOlderVersion(IPDoc* doc) {
  IPDict* info = ipDocGetInfoDict(doc);
  if (!info) {
    kvoClearError();
    return false;
  }
  char name[64], version[32];
  int32_t n = ipDictGetUTF8(info, "KVOAppName", name, sizeof(name));
  int32_t v = ipDictGetUTF8(info, "KVOAppVersion", version, sizeof(version));
  kvoClearError();
  const char* current = ipGetAppVersion();
  return n >= 0 && v > 0 && strcmp(name, ipGetAppName()) == 0 && current[0] && version[0] < current[0];
}

// Puts the page record's resources back under Resources when the entry does not already
// name that dictionary.
int storePageResources(IPPage* page) {
  IPDict* dict = ipPageGetDict(page);
  IPDict* resources = ipPageGetResources(page);
  if (!dict || !resources) return 0;
  IPObj* current = ipDictGet(dict, "Resources", IP_DICT);
  kvoClearError();
  if (current && current->u.dict == resources) return 0;
  return ipDictPutDict(dict, "Resources", resources);
}

// Writes the content of a page that changed, with its own resources, at the text-layout
// level the save uses for it (set for the thread: the save puts the level back at its end).
int writeModifiedPage(IPPage* page, int32_t index, int rawCopy, KVOEditHooks* hooks, bool* beganEdit) {
  ipDictRemove(ipPageGetDict(page), ipNameFromStr("TextIsUnicode"));
  int rc = ipPageMakeResourcesPrivate(page);
  if (rc == 0 && !ipPageIsParsed(page)) {
    ipPageParse(page);
    kvoClearError();
  }
  if (rc) return rc;
  int level = ipGetSaveFinal() || ipGetPDFAMode() ? 0 : (ipPageHasFields(page) ? 2 : ipGetLayoutInfoLevel());
  ipSetLayoutInfoLevel(level);
  if (level >= 2 && ipPageHasParaStyles(page) && !ipPageHasGalleys(page) && hooks && hooks->beginEdit) {
    hooks->beginEdit(hooks->doc, index);
    *beganEdit = true;
  }
  if (!rawCopy) ipSaveRemoveEmptyMarkedContent(page);
  return ipPageStreamModify(page);
}

}  // namespace

int ipPageSaveContentNow(IPPage* page) {
  if (!page || !ipPageIsModified(page) || !ipPageIsParsed(page) || !ipPageContentComplete(page) ||
      ipPageKeptFormChanged(page))
    return 0;
  IPDoc* doc = ipPageGetDoc(page);
  // Whether the page shares its Resources, its fonts or its XObjects is asked up to three
  // times below, and nothing here changes another page's: one reading of the pages answers
  // all three (unless the caller's walk over the pages keeps a reading already).
  std::optional<IPPageResourceScope> sharing;
  if (!IPPageResourceScope::isOn(doc, ipPageGetIndex(page))) {
    sharing.emplace(doc);
    sharing->enter(ipPageGetIndex(page));
  }
  // The settings the save would see: more than 500 pages turn the clean-up off.
  if (ipGetRemoveUnusedResources() && ipDocGetPageCount(doc) <= 500) removeUnusedOnPage(page);
  int level = ipGetLayoutInfoLevel();
  bool beganEdit = false;
  int rc = writeModifiedPage(page, ipPageGetIndex(page), 0, nullptr, &beganEdit);
  ipSetLayoutInfoLevel(level);
  if (rc == 0) rc = storePageResources(page);
  if (rc) return rc;
  // The page goes on counting as changed for the save's change record.
  uint32_t ref = ipDocGetPageRef(doc, ipPageGetIndex(page));
  if (ref && !doc->earlySavedPages && !(doc->earlySavedPages = kvoBufferCreateX())) return ipdm::errOr(KVO_ERR_MEMORY);
  if (ref && kvoBufferAppend(doc->earlySavedPages, &ref, sizeof ref)) return ipdm::errOr(KVO_ERR_MEMORY);
  ipPageClearModified(page);
  ipDocSetModified(doc);
  kvoClearError();
  return 0;
}

int ipSerialisePages(IPSerialise* s) {
  IPDoc* doc = s->doc;
  ProgBar* progress = ipGetProgress();
  int32_t n = ipDocGetPageCount(doc);
  bool olderVersion = savedByOlderVersion(doc);
  IPName* editedPage = ipNameFromStr("EditedPage");
  // Whether a page's Resources are shared, read once: each page changes its own, and the edit
  // hooks, which may change others, drop the reading.
  IPPageResourceScope sharing(doc);
  for (int32_t i = 0; i < n; i++) {
    if (kvoProgressCheckCancel(progress)) {
      KVO_SET_ERROR(KVO_ERR_CANCEL, "%s", "");
      return KVO_ERR_CANCEL;
    }
    sharing.enter(i);
    IPPage* page = ipDocGetPage(doc, i);
    if (!page) {
      kvoClearError();
      sharing.leave();
      continue;
    }
    if (ipGetOptimiseOnSave()) ipPageDropDeadResources(page);
    kvoProgressMessage(progress, 0, ipGStrTranslate("Processing page %d of %d"), i + 1, n);
    kvoProgressSetDone(progress, static_cast<float>(i));
    int wasModified = ipPageIsModified(page);
    ipPageResetSaveList(page);
    if (!ipGetSaveFinal()) ipPageStoreGuides(page);
    ipPageSetValidStructure(page, 1);
    if (!s->rawCopy) ipPageWriteAnnotAppearances(page);
    IPDict* dict = ipPageGetDict(page);
    bool hadEdited = false;
    IPDictEntry* ep = ipDictFindEntry(dict, editedPage);
    if (ep && ep->value.type == IP_INT) {
      ipDictRemove(dict, editedPage);
      hadEdited = true;
    }
    if (ipGetSaveFinal()) {
      ipPageParse(page);
      ipPageSetModified(page);
    } else if (olderVersion) {
      ipPageSetModified(page);
    }
    ipPageCleanAnnots(page);
    int rc = 0;
    bool beganEdit = false;
    if (ipPageIsModified(page) || hadEdited) rc = writeModifiedPage(page, i, s->rawCopy, s->editHooks, &beganEdit);
    if (rc == 0) rc = storePageResources(page);
    if (beganEdit && s->editHooks->releasePage) s->editHooks->releasePage(s->editHooks->doc, i);
    // Parsing the page's content resets its edit count: a page that was modified stays so.
    if (!wasModified)
      ipPageClearModified(page);
    else if (!ipPageIsModified(page))
      ipPageSetModCount(page, wasModified);
    ipPageRelease(page);
    sharing.leave();
    if (beganEdit) sharing.forget();
    if (rc) return rc;
  }
  kvoClearError();
  return 0;
}

// ---- the save ----------------------------------------------------------------------------

namespace {

// Settings and document state a save switches for its duration, put back on every path.
struct SaveState {
  int writing;
  int layoutLevel;
  int fontsSwapped;
  int rawCopyBefore;
};

void restoreState(IPDoc* doc, SaveState* st) {
  if (st->fontsSwapped) ipDocSwapFontNames(doc);
  st->fontsSwapped = 0;
  doc->writing = static_cast<uint8_t>(st->writing);
  ipDocRestoreHiddenGalleys(doc);
  ipSetLayoutInfoLevel(st->layoutLevel);
  ipDocSetRawCopy(doc, st->rawCopyBefore);
}

// Gives a document that is to be encrypted a file identifier before its keys are made: the
// keys of revisions 2 to 4 hash the first identifier, which the trailer then keeps.
int ensureFileID(IPSerialise* s) {
  // A document made in memory has no trailer until its first save: the identifier needs one.
  if (!s->doc->xref) return 0;
  IPDict* trailer = ipXRefMakeTrailer(s->doc);
  if (!trailer) return ipdm::errOr(KVO_ERR_MEMORY);
  IPObj* id = ipDictGet(trailer, "ID", IP_ARRAY);
  kvoClearError();
  if (id && ipObjGetArrayLen(id) >= 1 && ipArrayGetRaw(id->u.array, 0)->type == IP_STRING) return 0;
  kvoClearError();
  IPArray* array = ipArrayCreate(s->doc, 2);
  if (!array) return ipdm::errOr(KVO_ERR_MEMORY);
  IPObj first, second, v;
  ipObjMakeFileID(ipDocGetObjArena(s->doc), &first);
  ipObjMakeFileID(ipDocGetObjArena(s->doc), &second);
  if (first.type != IP_STRING || second.type != IP_STRING) return ipdm::errOr(KVO_ERR_MEMORY);
  ipArrayPut(array, 0, &first);
  ipArrayPut(array, 1, &second);
  return ipDictPut(trailer, ipNameFromStr("ID"), ipObjSetArray(array, &v));
}

int securitySetup(IPSerialise* s) {
  IPDoc* doc = s->doc;
  IPSecurity* sec = ipDocSaveSettings(doc);
  if (!sec || sec->V == 0 || !sec->encrypted) return 0;
  int rc = ensureFileID(s);
  if (rc == 0) rc = ipSecuritySetupSave(doc, sec);
  // An AES-256 document whose passwords were kept keeps its keys; a change of its
  // permissions (or of EncryptMetadata) must still reach the file.
  if (rc == 0) rc = ipSecurityUpdatePermsV5(doc, sec);
  return rc;
}

// The object loop: every entry in use, with progress and cancel. 0, or the error of an object
// that could not be written (90 among them).
int writeObjects(IPSerialise* s) {
  IPDoc* doc = s->doc;
  ProgBar* progress = ipGetProgress();
  double percent = 0, reported = 0;
  double step = s->objectCount > 0 ? 100.0 / s->objectCount : 100.0;
  for (int32_t i = 0; i < s->objectCount; i++) {
    uint32_t ref = ipXRefGetRefAt(doc, i);
    if (ref) {
      int rc = ipSerialiseObject(s, ref);
      if (rc) {
        // The file would lack this object (or be no PDF/A file): the save fails.
        s->failCode = rc;
        return rc;
      }
    }
    percent += step;
    if (percent - reported > 1) {
      reported = percent;
      kvoProgressMessage(progress, 0, ipGStrTranslate("Saving file %d%% complete"), static_cast<int>(percent));
      kvoProgressSetDone(progress, static_cast<float>(i));
      if (kvoProgressCheckCancel(progress)) {
        s->cancelled = 1;
        break;
      }
    }
  }
  return 0;
}

// Everything before the header: conversion, security, private data, page tree, pages and
// clean-up. 0 or the error that stops the save.
int prepare(IPSerialise* s, SaveState* st) {
  IPDoc* doc = s->doc;
  ProgBar* progress = ipGetProgress();
  int rc = 0;
  if (!ipGetPDFAMode()) ipDocDropPDFAIntent(doc);
  if ((rc = securitySetup(s)) != 0) return rc;
  if (ipGetSaveFinal()) {
    ipDocReadDocUid(doc);
    ipDocReadTargetLang(doc);
    IPDict* catalog = ipDocGetCatalog(doc);
    if (catalog) ipDictRemove(catalog, ipNameFromStr("Tarvo"));
  } else {
    ipDocSaveGridSettings(doc);
  }
  kvoClearError();
  ipDocSwapFontNames(doc);
  st->fontsSwapped = 1;
  if (ipDocIsPageTreeChanged(doc)) {
    if ((rc = ipDocFlattenPageTree(doc, 1)) != 0 || (rc = ipDocRebuildPageTree(doc)) != 0) return rc;
  }
  if ((rc = ipDocCommitWidgets(doc)) != 0) return rc;
  if (!s->keepPages) {
    if (!s->rawCopy) {
      kvoProgressMessage(progress, 0, "%hs", ipGStrTranslate("Tidying font resources..."));
      if (ipGetRemoveUnusedResources() && (rc = ipDocRemoveUnusedResources(doc)) != 0) return rc;
      if (!s->noSubset && ipGetSubsetFonts() && (rc = ipDocSubsetFonts(doc, nullptr)) != 0) return rc;
      if (ipGetPDFAMode() && (rc = ipDocMakeFontsPDFACompatible(doc)) != 0) return rc;
    }
    int showWidgets = ipGetShowWidgets();
    ipSetShowWidgets(0);
    rc = ipSerialisePages(s);
    ipSetShowWidgets(showWidgets);
    if (rc) return rc;
    if (!s->rawCopy && (rc = ipDocUpdateFontMaps(doc)) != 0) return rc;
  }
  if (s->rawCopy) ipDocMarkEditedPages(doc);
  ipDocRemovePerms(doc);
  kvoClearError();
  if (!s->keepPages && !s->rawCopy && ipGetOptimiseOnSave()) {
    doc->writing = 1;
    s->marked = 1;
    int suppressed = ipDocSetRepairSuppressed(doc, 1);
    rc = ipDocOptimiseForSave(doc);
    ipDocSetRepairSuppressed(doc, suppressed);
    doc->writing = static_cast<uint8_t>(st->writing);
  }
  return rc;
}

}  // namespace

namespace {

// A scratch save of a document read from a scratch file of this engine whose objects would all
// be copied as they stand (a join's flush): rather than copying them into a new file, the output
// goes on from the document's file, where they stay; the new file is that file with the changed
// and new objects and a whole new cross-reference section after its end. Not when the file
// begins with another header than the save would write.
void goOnFromOwnFile(IPSerialise* s) {
  IPDoc* doc = s->doc;
  const char* path = ipDocGetPath(doc);
  if (!s->file || !s->save.scratch || s->position != 0 || !path || !path[0] || !rawCopyAllowed(s)) return;
  char line[32], head[32] = "";
  headerLine(doc, line, sizeof line);
  FILE* f = fopen(path, "rb");
  size_t n = f ? fread(head, 1, strlen(line), f) : 0;
  if (f) fclose(f);
  if (n != strlen(line) || memcmp(head, line, n) != 0) return;
  off_t length = 0;
  if (kvoSaveStartFrom(&s->save, path, &length) == 0) s->baseLength = s->position = length;
}

}  // namespace

int ipSerialise(IPSerialise* s) {
  if (!s) return ipdm::errOr(KVO_ERR_INVALID_ARG);
  IPDoc* doc = s->doc;
  // The document's redacted texts, collected once per save.
  ipSetRedactedFieldValues(0);
  free(s->redactions);
  s->redactions = ipSelectUndoGetRedactions(ipDocGetSelect(doc), &s->redactionCount);
  if (ipDocIsSignedSave(doc)) {
    s->incremental = 1;
    return ipDocSaveAppendSignature(s, doc);
  }
  SaveState st = {};
  st.writing = doc->writing;
  st.layoutLevel = ipGetLayoutInfoLevel();
  st.rawCopyBefore = ipDocIsRawCopy(doc);
  int rc = 0;

  ipSerialiseCheckPageCount(doc);
  ipDocClearWrittenFlags(doc);
  // A signature made by this save carries the time of the save.
  ipSigStampTime(doc);
  if (ipGetPDFAMode()) {
    rc = ipDocConvertToPDFA(doc, s->pdfaCallback1, s->pdfaCallback2, s->pdfaBuffer);
    if (rc == 0 && s->pdfaHook && s->pdfaHook(doc) != 0) rc = ipdm::errOr(KVO_ERR_INTERNAL);
  }
  if (rc == 0 && !s->standAlone && (ipDocGetCollectionParent(doc) || ipDocIsCollection(doc))) {
    char path[512];
    snprintf(path, sizeof(path), "%s", s->path);
    IPSerialise copy = *s;
    ipSerialiseFree(s);
    return ipDocSaveCollection(path[0] ? path : nullptr, doc, copy.keepPages, copy.rawCopy, copy.noSubset,
                               copy.subsetParam, copy.standAlone);
  }
  if (rc == 0) {
    s->rawCopy = ipIsSilentSave() || s->rawCopy ? 1 : 0;
    ipDocSetRawCopy(doc, s->rawCopy);
    // Where the objects of a file this engine wrote begin, before preparing the save replaces
    // any of them (an earlier version left behind must not be copied with the object before it).
    if (doc->selfWritten && !s->rawOffsets) s->rawOffsets = ipDocObjectStarts(doc);
    rc = prepare(s, &st);
    if (rc) ipDocRestoreCleanUp(doc);
  }
  if (rc == 0) goOnFromOwnFile(s);
  if (rc == 0) {
    doc->writing = 1;
    if (!ipSerialiseHeader(s, s->path, doc)) {
      rc = ipdm::errOr(KVO_ERR_WRITE);
      ipDocRestoreCleanUp(doc);
    }
  }
  if (rc) {
    char message[1024];
    snprintf(message, sizeof(message), "%s", kvoErrorMessage());
    restoreState(doc, &st);
    ipSerialiseFree(s);
    kvoSetError(__FILE__, __LINE__, rc, "%s", message);
    return rc;
  }

  int loop = writeObjects(s);
  char loopMessage[1024] = "";
  if (loop) snprintf(loopMessage, sizeof(loopMessage), "%s", kvoErrorMessage());
  int rawCopy = s->rawCopy;
  int cancelled = s->cancelled;
  int64_t sigPosition = s->sigPosition;
  int32_t sigSize = s->sigSize;
  char path[512];
  snprintf(path, sizeof(path), "%s", s->path);
  int finish = ipSerialiseFinish(s, rawCopy);  // frees the serialiser
  s = nullptr;
  // What the write's failure said (a full disk) outlives the clean-up, which may clear it.
  char finishMessage[1024] = "";
  if (finish) snprintf(finishMessage, sizeof(finishMessage), "%s", kvoErrorMessage());

  kvoProgressMessage(ipGetProgress(), 0, "%hs", "");
  if (!rawCopy) ipDocFreeSaveFonts(doc);
  restoreState(doc, &st);
  int result = finish;
  if (finish && !loop && kvoErrorCode() != finish) kvoSetError(__FILE__, __LINE__, finish, "%s", finishMessage);
  if (loop) {
    kvoSetError(__FILE__, __LINE__, loop, "%s", loopMessage);
    return loop;
  }
  if (result == 0 && sigPosition && !rawCopy && path[0])
    result = ipDocDigitalSigs::insertDigitalSignature(path, doc, sigPosition, sigSize);
  if (result == 0 && cancelled) {
    KVO_SET_ERROR(KVO_ERR_CANCEL, "%s", kvoErrorText(KVO_ERR_CANCEL));
    result = KVO_ERR_CANCEL;
  }
  if (result == 0) kvoClearError();
  return result;
}

namespace {

int saveDoc(const char* path, IPDoc* doc, int keepPages, int rawCopy, int noSubset, int subsetParam,
            int standAlone, bool scratch) {
  IPSerialise* s = ipSerialiseCreate(path, doc);
  if (!s) return ipdm::errOr(KVO_ERR_OPEN);
  ipSerialiseSetOptions(s, keepPages, rawCopy, noSubset, subsetParam, standAlone);
  ipSerialiseSetCallbacks(s, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (scratch) ipSerialiseSetScratch(s);
  ipDocSetRawCopy(doc, rawCopy ? 1 : 0);
  int rc = ipSerialise(s);
  ipDocSetRawCopy(doc, 0);
  return rc;
}

}  // namespace

int ipDocSave(const char* path, IPDoc* doc, int keepPages, int rawCopy, int noSubset, int subsetParam,
              int standAlone) {
  return saveDoc(path, doc, keepPages, rawCopy, noSubset, subsetParam, standAlone, false);
}

int ipDocSaveScratch(const char* path, IPDoc* doc, int keepPages, int rawCopy, int noSubset, int subsetParam,
                     int standAlone) {
  return saveDoc(path, doc, keepPages, rawCopy, noSubset, subsetParam, standAlone, true);
}
