// PDF strings: creation in an arena or on the heap (record and bytes in one block), 16-bit
// and UTF-8 conversions, PDFDocEncoding decoding through the calling thread's table (in
// IPGlobal: 256 entries, each empty or a heap 16-bit text of at most four units), and the
// operators "string", "readstring", "true" and "false". Lengths are 32-bit; every size that
// is computed from a length is overflow-checked. Per thread: no locks.
#include "ipd/ipstring.h"

#include "ipd/ipcontentwriter.h"

#include <cstdlib>
#include <cstring>

#include "global/kvoChainBuff.h"
#include "global/kvoMalloc.h"
#include "ipd/ipd.h"
#include "ipd/iperror.h"
#include "ipd/ipfstream.h"
#include "ipd/ipservices.h"
#include "ipd/ipopsupport.h"
#include "global/ichar.h"
#include "global/icharconv.h"
#include "global/utils.h"

namespace {

// Limits what ipPDFDocSetEntry accepts and sizes its stack buffer. The unchecked size computation
// in ipICharFromPDFDoc also relies on it, so raising it means checking that arithmetic again.
constexpr int kPDFDocMaxUnits = 4;

// Two layouts: in an arena the record and its bytes are separate allocations that live as long as
// the arena; on the heap they share one block. The content is left uninitialised, so each caller
// must fill all length bytes or clear them.
IPSTRING* allocString(KVOChain* arena, uint32_t length) {
  if (arena) {
    IPSTRING* s = static_cast<IPSTRING*>(kvoChainAlloc(arena, sizeof(IPSTRING)));
    if (!s) return nullptr;
    s->bytes = static_cast<uint8_t*>(kvoChainAlloc(arena, length));
    if (!s->bytes) return nullptr;
    s->hex = 0;
    s->length = length;
    return s;
  }
  size_t total;
  // With a 32-bit size_t, a length close to the 32-bit maximum would wrap once the record size is
  // added and yield a block far too small.
  if (!kvoSizeAdd(sizeof(IPSTRING), length, &total)) {
    IP_ERR(KVO_ERR_MEMORY, "IPSTRING");
    return nullptr;
  }
  IPSTRING* s = static_cast<IPSTRING*>(kvoMalloc(total, "IPSTRING"));
  if (!s) return nullptr;
  // The bytes start right behind the record in the same block, so a single free() of the record
  // releases both and bytes must never be freed by itself.
  s->bytes = reinterpret_cast<uint8_t*>(s + 1);
  s->hex = 0;
  s->length = length;
  return s;
}

// Units a widened copy of n bytes needs, terminator included.
bool widenSize(size_t n, size_t* bytes) {
  size_t units;
  // The sum is checked before it is multiplied, and a failed sum skips the product. For 3 bytes: 4
  // units, 8 bytes.
  return kvoSizeAdd(n, 1, &units) && kvoSizeMul(units, sizeof(char16_t), bytes);
}

// One table override: a byte code and its text as four hexadecimal digits per 16-bit unit, the
// form ipPDFDocSetEntry parses. Codes without a row keep a null entry and decode to their own
// value, such as 65 to U+0041.
struct PDFDocRow {
  int code;
  const char* units;
};

// The codes of PDFDocEncoding that differ from Latin-1.
const PDFDocRow kPDFDocRows[] = {
    {24, "02D8"},  {25, "02C7"},  {26, "02C4"},  {27, "02D9"},  {28, "02DD"},  {29, "02DB"},
    {30, "02DA"},  {31, "007E"},  {128, "2022"}, {129, "2020"}, {130, "2021"}, {131, "2026"},
    {132, "2014"}, {133, "2013"}, {134, "0192"}, {135, "2044"}, {136, "2039"}, {137, "203A"},
    {138, "2212"}, {139, "2030"}, {140, "201E"}, {141, "201C"}, {142, "201D"}, {143, "2018"},
    {144, "2019"}, {145, "201A"}, {146, "2122"}, {147, "FB01"}, {148, "FB02"}, {149, "0141"},
    {150, "0152"}, {151, "0160"}, {152, "0178"}, {153, "017D"}, {154, "0131"}, {155, "0142"},
    {156, "0153"}, {157, "0161"}, {158, "017E"}, {160, "20AC"},
};

size_t entryLength(const char16_t* e) { return istrlen(e); }

}  // namespace

// ---- creation ----

IPSTRING* ipStringCreate(KVOChain* arena, const void* bytes, uint32_t length) {
  IPSTRING* s = allocString(arena, length);
  if (s && length) {
    // A null source is allowed and gives zeroed content, since allocString does not clear the
    // bytes.
    if (bytes)
      memcpy(s->bytes, bytes, length);
    else
      memset(s->bytes, 0, length);
  }
  return s;
}

// The content is zeroed, so a caller that fills only part of it leaves zeros and not stale memory
// behind.
IPSTRING* ipStringCreateEmpty(KVOChain* arena, uint32_t length) {
  IPSTRING* s = allocString(arena, length);
  if (s && length) memset(s->bytes, 0, length);
  return s;
}

namespace {

// Each byte's value as a hexadecimal digit; 0 for a byte that is none.
struct HexValues {
  uint8_t of[256];
  // The of() initialiser zeroes the whole table first; the loops then overwrite only the 22 digit
  // characters.
  constexpr HexValues() : of() {
    for (int c = '0'; c <= '9'; c++) of[c] = static_cast<uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; c++) of[c] = static_cast<uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; c++) of[c] = static_cast<uint8_t>(c - 'A' + 10);
  }
};
constexpr HexValues kHexValues;

}  // namespace

IPSTRING* ipStringFromHex(KVOChain* arena, const char* digits, uint32_t count) {
  // Rounds up without computing count + 1, which would wrap to 0 for the largest count.
  uint32_t n = count / 2 + (count & 1);
  IPSTRING* s = allocString(arena, n);
  if (!s) return nullptr;
  s->hex = 1;
  // The cast keeps the index within 0 to 255; where char is signed, a byte such as 0xE9 would
  // otherwise index before the table.
  auto digit = [&](uint32_t i) { return kHexValues.of[static_cast<uint8_t>(digits[i])]; };
  uint32_t i = 0;
  uint32_t o = 0;
  // An odd count is settled at the front, leaving an even number of digits for the pair loop.
  // "ABC" becomes 0A BC, not AB C0.
  if (count & 1) s->bytes[o++] = static_cast<uint8_t>(digit(i++));
  for (; i + 1 < count && o < n; i += 2) s->bytes[o++] = static_cast<uint8_t>((digit(i) << 4) | digit(i + 1));
  return s;
}

IPSTRING* ipStringCreateFromIChar(KVOChain* arena, const char16_t* units, uint32_t count) {
  // Keeps 2 * count + 2 within 32 bits: the largest accepted count, 2147483646, needs 4294967294
  // bytes.
  if (count > (UINT32_MAX - 2) / 2) {
    IP_ERR(KVO_ERR_MEMORY, "IPSTRING");
    return nullptr;
  }
  IPSTRING* s = allocString(arena, 2 * count + 2);
  if (!s) return nullptr;
  s->bytes[0] = 0xFE;
  s->bytes[1] = 0xFF;
  for (uint32_t i = 0; i < count; i++) {
    // High byte first, after the two mark bytes: unit 0x20AC at index 0 is stored as 20 AC at
    // offsets 2 and 3. Surrogates are copied like other units, without pairing checks.
    s->bytes[2 + 2 * i] = static_cast<uint8_t>(units[i] >> 8);
    s->bytes[3 + 2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
  }
  return s;
}

IPSTRING* ipStringCreateFromIChar2(KVOChain* arena, const char16_t* units, uint32_t count) {
  return ipStringCreateFromIChar(arena, units, count);
}

IPSTRING* ipStringCreateFromText(KVOChain* arena, const char16_t* units, uint32_t count) {
  if (!units) return nullptr;
  // A single unit of 128 or more switches the whole text to the 16-bit form. "AB" takes two bytes,
  // 41 42, whereas 'A' followed by 0x20AC takes six: FE FF 00 41 20 AC.
  for (uint32_t i = 0; i < count; i++)
    if (units[i] >= 128) return ipStringCreateFromIChar(arena, units, count);
  IPSTRING* s = allocString(arena, count);
  if (!s) return nullptr;
  for (uint32_t i = 0; i < count; i++) s->bytes[i] = static_cast<uint8_t>(units[i]);
  return s;
}

// ---- conversion ----

char16_t* ipString2ichar(const IPSTRING* string) {
  if (!string) return nullptr;
  size_t size;
  // One unit per byte plus the terminator is the worst case; UTF-16 content needs only about half
  // of it.
  if (!widenSize(string->length, &size)) {
    IP_ERR(KVO_ERR_MEMORY, "ipString2ichar");
    return nullptr;
  }
  char16_t* out = static_cast<char16_t*>(kvoMalloc(size, "istrdupc"));
  if (!out) {
    IP_ERR(KVO_ERR_MEMORY, "ipString2ichar");
    return nullptr;
  }
  ctoistrn(out, reinterpret_cast<const char*>(string->bytes), string->length);
  return out;
}

// The bytes are copied undecoded, including zero bytes, so code that treats the result as a C
// string stops at the first of them.
char* ipString2char(const IPSTRING* string) {
  if (!string) return nullptr;
  size_t size;
  if (!kvoSizeAdd(string->length, 1, &size)) {
    IP_ERR(KVO_ERR_MEMORY, "ipString2char");
    return nullptr;
  }
  char* out = static_cast<char*>(kvoMalloc(size, "ipString2char"));
  if (!out) return nullptr;
  if (string->length) memcpy(out, string->bytes, string->length);
  out[string->length] = 0;
  return out;
}

// Goes through a temporary 16-bit text. Bytes without a byte-order mark are widened as they are,
// not looked up in the PDFDocEncoding table as ipICharFromPDFDoc does.
char* ipObjGetUTF8(const IPObj* value) {
  if (!value || value->type != IP_STRING) return nullptr;
  char16_t* wide = ipString2ichar(value->u.string);
  if (!wide) return nullptr;
  char* out = istrtoUTF8Alloc(wide);
  free(wide);
  return out;
}

// Widens the bytes first, then replaces units by their table texts in two passes: one measures the
// result, the other writes it. The bytes 41 80 become 0041 2022 with the standard table.
char16_t* ipICharFromPDFDoc(const uint8_t* bytes, uint32_t count) {
  if (!bytes || count == 0) return nullptr;
  size_t size;
  if (!widenSize(count, &size)) {
    IP_ERR(KVO_ERR_MEMORY, "ICharFromPDFDoc");
    return nullptr;
  }
  char16_t* base = static_cast<char16_t*>(kvoMalloc(size, "base string for ICharFromPDFDoc"));
  if (!base) {
    IP_ERR(KVO_ERR_MEMORY, "ICharFromPDFDoc");
    return nullptr;
  }
  // n counts the units really produced, which can be fewer than count: a zero byte ends unmarked
  // text, and marked text uses two bytes per unit.
  size_t n = ctoistrn(base, reinterpret_cast<const char*>(bytes), count);
  if (n == 0) {
    free(base);
    return nullptr;
  }
  // With this mark, base already holds the decoded text, so it goes to the caller as it is; table
  // lookups would alter units that merely have small values.
  if (count >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return base;
  char16_t** table = ipPDFDocTable();
  size_t total = 0;
  for (size_t i = 0; i < n; i++) {
    // Without a table, or for a unit above 255, the unit stands for itself. The writing pass below
    // must choose entries by the same test, or the text would no longer fit the measured size.
    const char16_t* e = table && base[i] < 256 ? table[base[i]] : nullptr;
    total += e ? entryLength(e) : 1;
  }
  // Each entry has at most four units, so total is at most 4 n: no overflow for a 32-bit count.
  char16_t* out = static_cast<char16_t*>(kvoMalloc((total + 1) * sizeof(char16_t), "ipICharFromPDFDoc"));
  if (!out) {
    free(base);
    return nullptr;
  }
  size_t o = 0;
  for (size_t i = 0; i < n; i++) {
    const char16_t* e = table && base[i] < 256 ? table[base[i]] : nullptr;
    if (e) {
      for (size_t k = 0; e[k]; k++) out[o++] = e[k];
    } else {
      out[o++] = base[i];
    }
  }
  out[o] = 0;
  free(base);
  return out;
}

// Scans upwards, so the lowest matching code wins. Only filled entries are considered: 'A' gives
// -1 with the standard table although byte 65 decodes to it, so -1 does not mean that the unit
// cannot be encoded.
int ipPDFDocCodeFor(char16_t unit) {
  char16_t** table = ipPDFDocTable();
  if (!table) return -1;
  for (int code = 0; code < 256; code++)
    if (table[code] && table[code][0] == unit) return code;
  return -1;
}

// ---- PDFDocEncoding table ----

char16_t** ipPDFDocTable(void) {
  IPGlobal* g = ipGetGlobal();
  return g ? g->pdfDocTable : nullptr;
}

// Parses the whole text into a local buffer and allocates the copy before touching the table, so
// any failure leaves the previous entry in place.
int ipPDFDocSetEntry(int code, const char* hexUnits) {
  char16_t** table = ipPDFDocTable();
  if (!table) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "No engine context");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  size_t digits = hexUnits ? strlen(hexUnits) : 0;
  // A null text counts as zero digits and is refused here. Eight digits, for instance, make two
  // units; seventeen or more are too many.
  if (code < 0 || code > 255 || digits == 0 || digits % 4 != 0 || digits / 4 > kPDFDocMaxUnits) {
    IP_ERRF(KVO_ERR_INVALID_ARG, "Bad PDFDocEncoding entry %d", code);
    return KVO_ERR_INVALID_ARG;
  }
  char16_t units[kPDFDocMaxUnits + 1];
  size_t n = digits / 4;
  for (size_t i = 0; i < n; i++) {
    uint32_t u = 0;
    for (size_t k = 0; k < 4; k++) {
      int d = kvoHexDigit(static_cast<uint8_t>(hexUnits[4 * i + k]));
      if (d < 0) {
        IP_ERRF(KVO_ERR_INVALID_ARG, "Bad PDFDocEncoding entry %d", code);
        return KVO_ERR_INVALID_ARG;
      }
      // Each digit shifts the earlier ones up by four bits: "20AC" passes through 2, 0x20 and
      // 0x20A to 0x20AC.
      u = (u << 4) | static_cast<uint32_t>(d);
    }
    units[i] = static_cast<char16_t>(u);
  }
  units[n] = 0;
  char16_t* entry = static_cast<char16_t*>(kvoMalloc((n + 1) * sizeof(char16_t), "ipPDFDocSetEntry"));
  if (!entry) return kvoErrorCode();
  memcpy(entry, units, (n + 1) * sizeof(char16_t));
  // The table owns its entries, so the old text is released here; pointers to it obtained earlier
  // through ipPDFDocTable become invalid.
  free(table[code]);
  table[code] = entry;
  return 0;
}

void ipPDFDocTableFree(void) {
  char16_t** table = ipPDFDocTable();
  if (!table) return;
  for (int i = 0; i < 256; i++) {
    free(table[i]);
    // Cleared so that a second call, or a later ipPDFDocSetEntry, does not free the same text
    // again.
    table[i] = nullptr;
  }
}

int ipInitPDFDocEncoding(void) {
  // Emptying first also drops entries set for codes that have no row, which then stand for
  // themselves again.
  ipPDFDocTableFree();
  for (const PDFDocRow& row : kPDFDocRows)
    if (ipPDFDocSetEntry(row.code, row.units) != 0) break;
  return kvoErrorCode();
}

// ---- code strings ----

namespace {

// Allocates the record and its entries as one zeroed block. The count starts equal to the
// capacity, so a caller that fills fewer entries has to lower it.
CodeString* allocCodes(KVOChain* arena, int32_t n, const char* tag) {
  size_t bytes;
  // The sign test has to come first: a negative n cast to size_t would turn into an enormous
  // count.
  if (n < 0 || !kvoSizeMul(static_cast<size_t>(n), sizeof(CodeChar), &bytes) ||
      !kvoSizeAdd(bytes, sizeof(CodeString), &bytes)) {
    IP_ERR(KVO_ERR_MEMORY, tag);
    return nullptr;
  }
  CodeString* c = static_cast<CodeString*>(arena ? kvoChainCalloc(arena, bytes) : kvoCalloc(bytes, tag));
  if (!c) return nullptr;
  c->count = n;
  c->capacity = n;
  return c;
}

// Clears the remaining fields, so an entry that is reused keeps nothing of its former content.
void setCode(CodeChar* e, uint16_t code) {
  memset(e, 0, sizeof(*e));
  e->unicode = code;
  e->code = code;
}

}  // namespace

CodeString* ipCodeStringCreate(KVOChain* arena, int32_t n, const char* tag) {
  return allocCodes(arena, n, tag ? tag : "CodeString");
}

CodeString* ipCodeStringFromEntries(KVOChain* arena, const CodeChar* entries, int32_t n) {
  CodeString* c = allocCodes(arena, n, "ipCodeStringFromEntries");
  // With null entries the result is still returned, holding n zeroed ones.
  if (c && n > 0 && entries) memcpy(c->chars, entries, sizeof(CodeChar) * static_cast<size_t>(n));
  return c;
}

CodeString* ipCodeStringConcat(const CodeString* a, const CodeString* b) {
  int32_t na = a ? a->count : 0;
  int32_t nb = b ? b->count : 0;
  // Compared by subtraction because na + nb could itself overflow a signed 32-bit integer.
  if (na > INT32_MAX - nb) {
    IP_ERR(KVO_ERR_MEMORY, "ipCodeStringConcat");
    return nullptr;
  }
  CodeString* c = allocCodes(nullptr, na + nb, "ipCodeStringConcat");
  if (!c) return nullptr;
  if (na) memcpy(c->chars, a->chars, sizeof(CodeChar) * static_cast<size_t>(na));
  if (nb) memcpy(c->chars + na, b->chars, sizeof(CodeChar) * static_cast<size_t>(nb));
  return c;
}

CodeString* ipCodeStringFromBytes(const IPSTRING* string) {
  // Entry counts are signed 32-bit, so a longer string cannot be represented and gives null.
  if (!string || string->length > static_cast<uint32_t>(INT32_MAX)) return nullptr;
  CodeString* c = allocCodes(nullptr, static_cast<int32_t>(string->length), "ipCodeStringFromBytes");
  if (!c) return nullptr;
  for (uint32_t i = 0; i < string->length; i++) setCode(&c->chars[i], string->bytes[i]);
  return c;
}

// Works with or without a target: a null target only counts, so a caller can measure first and
// allocate after. The return value is the full number of codes even when the target holds fewer;
// comparing it with target->count reveals truncation.
int32_t ipCodeStringFromCMapBytes(CodeString* target, const IPSTRING* string, const CMap* cmap) {
  if (!string) return 0;
  int32_t n = 0;
  uint32_t i = 0;
  while (i < string->length) {
    uint16_t code = string->bytes[i];
    // The second test prevents a read past the end. If 81 starts a two-byte code and 41 does not,
    // 81 40 41 gives 0x8140 and 0x41, while a final 81 gives 0x81.
    if (ipCMapCodeBytes(cmap, string->bytes[i]) == 2 && i + 1 < string->length) {
      code = static_cast<uint16_t>((string->bytes[i] << 8) | string->bytes[i + 1]);
      i += 2;
    } else {
      i++;
    }
    if (target && n < target->capacity) setCode(&target->chars[n], code);
    if (n == INT32_MAX) break;
    n++;
  }
  if (target) target->count = n < target->capacity ? n : target->capacity;
  return n;
}

int32_t ipCodeStringFromTwoByteCodes(CodeString* target, const IPSTRING* string) {
  if (!string) return 0;
  int32_t n = 0;
  // The bound on n also stops i from wrapping: for the longest string it would step from
  // 4294967294 to 0 and start over.
  for (uint32_t i = 0; i < string->length && n < INT32_MAX; i += 2, n++) {
    // Three bytes 01 02 03 give the codes 0x0102 and 0x03.
    uint16_t code = i + 1 < string->length ? static_cast<uint16_t>((string->bytes[i] << 8) | string->bytes[i + 1])
                                            : string->bytes[i];
    if (target && n < target->capacity) setCode(&target->chars[n], code);
  }
  if (target) target->count = n < target->capacity ? n : target->capacity;
  return n;
}

CodeString* ipCodeStringFromPDFDoc(const CodeString* codes) {
  if (!codes) return nullptr;
  char16_t** table = ipPDFDocTable();
  // At least 1, because append grows by doubling and zero would never grow.
  int32_t capacity = codes->count > 0 ? codes->count : 1;
  CodeString* out = allocCodes(nullptr, capacity, "ipCodeStringFromPDFDoc");
  if (!out) return nullptr;
  int32_t n = 0;
  // May replace out by a larger copy, so no pointer into out survives a call. The source entries
  // belong to codes and stay valid.
  auto append = [&](const CodeChar& e) -> bool {
    // One input entry whose text has three units grows the capacity from 1 to 2 to 4.
    if (n == capacity) {
      if (capacity > INT32_MAX / 2) return false;
      CodeString* grown = allocCodes(nullptr, capacity * 2, "ipCodeStringFromPDFDoc");
      if (!grown) return false;
      memcpy(grown->chars, out->chars, sizeof(CodeChar) * static_cast<size_t>(n));
      free(out);
      out = grown;
      capacity *= 2;
    }
    out->chars[n++] = e;
    return true;
  };
  for (int32_t i = 0; i < codes->count; i++) {
    const CodeChar& e = codes->chars[i];
    const char16_t* text = table && e.unicode < 256 ? table[e.unicode] : nullptr;
    if (!text) {
      if (!append(e)) break;
      continue;
    }
    for (size_t k = 0; text[k]; k++) {
      // Starting from a copy of the source entry lets every unit of the text inherit its other
      // fields; only the Unicode value and the code change.
      CodeChar unit = e;
      unit.unicode = text[k];
      unit.code = text[k];
      if (!append(unit)) break;
    }
  }
  // allocCodes set the count to the full capacity, so it is reduced to the entries written; an
  // empty input ends with capacity 1 and count 0.
  out->count = n;
  return out;
}

// ---- operators ----

int ipOpString(IPParseContext* ctx) {
  IPObj n;
  if (int rc = ipPopInto(ctx, &n)) return rc;
  if (n.type != IP_INT) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Integer required for 'string'");
    return KVO_ERR_TYPE_CHECK;
  }
  // A negative count has no string; a huge one would zero gigabytes for a four-byte operand.
  if (n.u.i < 0) {
    IP_ERRF(KVO_ERR_RANGE, "Invalid length %d for 'string'", n.u.i);
    return KVO_ERR_RANGE;
  }
  if (n.u.i > IP_MAX_PS_COMPOSITE) {
    IP_ERRF(KVO_ERR_LIMIT, "Length %d too large for 'string'", n.u.i);
    return KVO_ERR_LIMIT;
  }
  // Charged before allocating, one unit per 16 bytes cleared: a length of 4096 costs 256, one
  // below 16 costs nothing.
  if (int rc = ipParseContextAddWork(ctx, n.u.i / 16)) return rc;
  IPSTRING* s = ipStringCreateEmpty(ctx->arena, static_cast<uint32_t>(n.u.i));
  // Falls back to the memory error so that a failed allocation is never reported as success when
  // no code was recorded.
  if (!s) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  IPObj v;
  return ipParseContextPush(ctx, ipObjSetString(s, &v));
}

// Takes the string from the top of the stack and the file below it, fills the string's own buffer
// in place, then pushes the string and, above it, whether it was filled completely.
int ipOpReadString(IPParseContext* ctx) {
  IPObj str, file;
  if (int rc = ipPopInto(ctx, &str)) return rc;
  if (str.type != IP_STRING || !str.u.string) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "String required for readstring");
    return KVO_ERR_TYPE_CHECK;
  }
  if (int rc = ipPopInto(ctx, &file)) return rc;
  if (file.type != IP_STREAM || !file.u.stream) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "File required for readstring");
    return KVO_ERR_TYPE_CHECK;
  }
  IPSTRING* s = str.u.string;
  uint8_t separator;
  // One byte is consumed ahead of the content, so the data begins after the separator that follows
  // the operator.
  ipStreamRead(file.u.stream, &separator, 1);
  uint32_t wanted = s->length;
  uint32_t got = 0;
  while (got < wanted) {
    uint32_t chunk = wanted - got;
    // The read takes a signed int, so a request is limited to 2^30 bytes and longer strings are
    // filled in several rounds.
    if (chunk > 0x40000000u) chunk = 0x40000000u;
    int n = ipStreamRead(file.u.stream, s->bytes + got, static_cast<int>(chunk));
    if (n <= 0) break;  // end of data (-1) or nothing more: keep what was read
    got += static_cast<uint32_t>(n);
  }
  // Shortens the record itself, not a copy, so other values that point to this string see the new
  // length too.
  s->length = got;
  if (int rc = ipParseContextPush(ctx, &str)) return rc;
  // True only for a full read; a string of length zero skips the loop and also yields true.
  return ipPushBool(ctx, got == wanted);
}

int ipOpTrue(IPParseContext* ctx) { return ipPushBool(ctx, 1); }

int ipOpFalse(IPParseContext* ctx) { return ipPushBool(ctx, 0); }
