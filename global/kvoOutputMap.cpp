// Character output maps: a replacement text for each 16-bit code, applied when text is
// written out (to a unit buffer, a KVOBuffer, a nozzle or a code string), after an optional
// case change whose title-case word state carries over from one run to the next. The map
// record owns its 65,536-entry table of replacements (null = unchanged, empty = removed) and
// its escape and encoding texts, which are kept as Latin-1 bytes within their fixed fields.
// Invariants: every replacement is an owned, terminated istr; U+E002 reads the entry of code
// 0; the escape texts and the encoding name are always terminated within their fields. The
// "CHAR MAP" settings section comes from outside files, so every key is parsed with bounds
// and a malformed code key, an over-long or non-Latin-1 escape text and a duplicate code
// stop the load with an error rather than being guessed at. Failures record the code for the
// calling thread (1, 4, 24, 28, 36) and return it. A map is used by one thread at a time.
#include "global/kvoOutputMap.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/gstr.h"
#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/nozzle.h"
#include "global/prefs.h"
#include "global/prefsRead.h"
#include "global/prefsWrite.h"

namespace {

constexpr ichar kSpaceMarker = 0xE001;  // stands for a space in engine text
constexpr ichar kZeroMarker = 0xE002;   // stands for code 0, which an istr cannot hold
constexpr int32_t kMaxCaseMode = 3;
// Bytes of a value shown in a load message: enough to recognise the entry.
constexpr size_t kShownValueBytes = 200;

const char kNoRoom[] = "Output mapping ran out of space";

int failArgument(const char* what) {
  KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "%s", ipGStrTranslate(what));
  return KVO_ERR_INVALID_ARG;
}

int failNoRoom() {
  KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "%s", ipGStrTranslate(kNoRoom));
  return KVO_ERR_BUFFER_TOO_SMALL;
}

// The replacement a run uses for a unit, or null.
const ichar* lookup(const OutputMap* map, ichar c) {
  if (!map) return nullptr;
  return map->replacements[c == kZeroMarker ? 0 : c];
}

// The text a run maps: text itself, or a case-changed scratch copy (*scratch, to be freed).
// Without room for the scratch copy the text is mapped unchanged.
const ichar* caseChanged(OutputMap* map, const ichar* text, ichar** scratch) {
  *scratch = nullptr;
  if (!map || !text || map->caseMode == 0) return text;
  size_t units;
  if (!kvoSizeAdd(istrlen(text), 1, &units) || !kvoSizeMul(units, sizeof(ichar), &units)) return text;
  ichar* copy = static_cast<ichar*>(kvoMalloc(units, "chcase map buff"));
  if (!copy) return text;
  istrTitleCase(copy, text, map->caseMode, &map->titleState);
  *scratch = copy;
  return copy;
}

// New istr of a Latin-1 byte text; null with error 4.
ichar* latin1ToIstr(const char* text, const char* tag) {
  size_t n = strlen(text);
  size_t bytes;
  if (!kvoSizeAdd(n, 1, &bytes) || !kvoSizeMul(bytes, sizeof(ichar), &bytes)) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", ipGStrTranslate(tag));
    return nullptr;
  }
  ichar* out = static_cast<ichar*>(kvoMalloc(bytes, tag));
  if (!out) return nullptr;
  for (size_t i = 0; i < n; i++) out[i] = static_cast<unsigned char>(text[i]);
  out[n] = 0;
  return out;
}

// ASCII letters compared without case (settings keys are compared so).
bool keyEqual(const char* a, const char* b) {
  for (;; a++, b++) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
    if (!x) return true;
  }
}

// The value of a key in the section's entries (borrowed), or null.
const ichar* entryValue(const PrefsEntry* entries, const char* key) {
  for (const PrefsEntry* e = entries; e; e = e->next)
    if (keyEqual(e->key, key)) return e->value;
  return nullptr;
}

// Copies a settings value into a fixed Latin-1 field of max characters. A value longer than
// the field or holding a unit above 255 is refused (28 or 24), leaving the field unchanged.
int copyLatin1Field(char* field, size_t max, const ichar* value, const char* key) {
  size_t n = istrlen(value);
  if (n > max) {
    KVO_SET_ERROR(KVO_ERR_LIMIT, ipGStrTranslate("%s in [CHAR MAP] is longer than %u characters"), key,
                  static_cast<unsigned>(max));
    return KVO_ERR_LIMIT;
  }
  for (size_t i = 0; i < n; i++) {
    if (value[i] > 0xFF) {
      KVO_SET_ERROR(KVO_ERR_INVALID_ARG,
                    ipGStrTranslate("%s in [CHAR MAP] holds character %04x, which is not a single byte"), key,
                    static_cast<unsigned>(value[i]));
      return KVO_ERR_INVALID_ARG;
    }
  }
  for (size_t i = 0; i < n; i++) field[i] = static_cast<char>(value[i]);
  field[n] = 0;
  return 0;
}

// Units of text, counting at most max.
size_t unitsUpTo(const ichar* text, size_t max) {
  size_t n = 0;
  while (n < max && text[n]) n++;
  return n;
}

int digitValue(char c, int base) {
  int v;
  if (c >= '0' && c <= '9')
    v = c - '0';
  else if (c >= 'a' && c <= 'f')
    v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    v = c - 'A' + 10;
  else
    return -1;
  return v < base ? v : -1;
}

// Reads digits of the base to the end of text as a code of at most 0xFFFF.
KvoMapKeyKind readCode(const char* text, int base, int32_t* code) {
  if (!*text) return KVO_MAP_KEY_INVALID;
  int32_t v = 0;
  for (; *text; text++) {
    int d = digitValue(*text, base);
    if (d < 0) return KVO_MAP_KEY_INVALID;
    v = v * base + d;
    if (v > 0xFFFF) return KVO_MAP_KEY_INVALID;
  }
  *code = v;
  return KVO_MAP_KEY_CODE;
}

struct StandardEntry {
  ichar code;
  const char* text;
};

const StandardEntry kStandard[] = {
    {0xFB00, "ff"}, {0xFB01, "fi"}, {0xFB02, "fl"}, {0xFB03, "ffi"}, {0xFB04, "ffl"}, {0xFB05, "ft"},
    {0xFB06, "st"}, {0x0152, "OE"}, {0x0153, "oe"}, {0x01E2, "AE"},  {0x01E3, "ae"},  {0x2019, "'"},
    {0x02BC, "'"},  {0x2018, "'"},  {0x02BB, "'"},  {0x201C, "\""},  {0x275D, "\""},  {0x301D, "\""},
    {0x201D, "\""}, {0x275E, "\""}, {0x301E, "\""}, {0x2033, "\""},
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Life cycle and entries

OutputMap* kvoOutputMapCreate(void) {
  OutputMap* map = static_cast<OutputMap*>(kvoCalloc(sizeof(OutputMap), "OutputMap"));
  if (!map) return nullptr;
  if (kvoOutputMapSetChar(map, kSpaceMarker, u" ")) {
    kvoOutputMapRelease(map);
    return nullptr;
  }
  map->titleState = 1;
  return map;
}

void kvoOutputMapRelease(OutputMap* map) {
  if (!map) return;
  for (int32_t i = 0; i < KVO_OUTPUT_MAP_CODES; i++) free(map->replacements[i]);
  free(map);
}

void kvoOutputMapFree(OutputMap* map) {
  if (!map) return;
  kvoOutputMapRelease(map);
  // The map is what an exporter set the thread's encoding from; it goes with the map.
  istrCloseEncoding();
}

int kvoOutputMapSetChar(OutputMap* map, ichar code, const ichar* replacement) {
  if (!map) return failArgument("kvoOutputMapSetChar");
  ichar* copy = nullptr;
  if (replacement) {
    size_t bytes;
    if (!kvoSizeAdd(istrlen(replacement), 1, &bytes) || !kvoSizeMul(bytes, sizeof(ichar), &bytes)) {
      KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", ipGStrTranslate("kvoOutputMapSetChar"));
      return KVO_ERR_MEMORY;
    }
    copy = static_cast<ichar*>(kvoMalloc(bytes, "kvoOutputMapSetChar"));
    if (!copy) return kvoErrorCode();
    memcpy(copy, replacement, bytes);
  }
  free(map->replacements[code]);
  map->replacements[code] = copy;
  return 0;
}

int kvoOutputMapSetCharC(OutputMap* map, ichar code, const char* replacement) {
  if (!map) return failArgument("kvoOutputMapSetCharC");
  if (!replacement) return kvoOutputMapSetChar(map, code, nullptr);
  size_t n = strnlen(replacement, KVO_OUTPUT_MAP_CHARC_MAX + 1);
  if (n > KVO_OUTPUT_MAP_CHARC_MAX) {
    KVO_SET_ERROR(KVO_ERR_LIMIT, "%s", ipGStrTranslate("CHAR MAP entry too long"));
    return KVO_ERR_LIMIT;
  }
  ichar units[KVO_OUTPUT_MAP_CHARC_MAX + 1];
  for (size_t i = 0; i < n; i++) units[i] = static_cast<unsigned char>(replacement[i]);
  units[n] = 0;
  return kvoOutputMapSetChar(map, code, units);
}

int32_t kvoOutputMapGetChar(const OutputMap* map, ichar code, ichar* buffer, size_t size) {
  const ichar* rep = map ? map->replacements[code] : nullptr;
  if (!rep || !buffer || size == 0) return -1;
  size_t n = 0;
  while (rep[n] && n + 1 < size) {
    buffer[n] = rep[n];
    n++;
  }
  buffer[n] = 0;
  return static_cast<int32_t>(n);
}

int32_t kvoOutputMapFindStr(const OutputMap* map, const ichar* text) {
  if (!map || !text) return -1;
  for (int32_t c = 0; c < KVO_OUTPUT_MAP_CODES; c++)
    if (map->replacements[c] && istrcmp(map->replacements[c], text) == 0) return c;
  return -1;
}

int32_t kvoOutputMapFindHyphen(const OutputMap* map) {
  if (!map) return 0;
  for (int32_t c = 0; c < KVO_OUTPUT_MAP_CODES; c++)
    if (map->replacements[c] && map->replacements[c][0] == '-') return c;
  return 0;
}

int kvoOutputMapMerge(OutputMap* dest, const OutputMap* source) {
  if (!dest || !source) return 0;
  for (int32_t c = 0; c < KVO_OUTPUT_MAP_CODES; c++) {
    if (!source->replacements[c]) continue;
    if (int rc = kvoOutputMapSetChar(dest, static_cast<ichar>(c), source->replacements[c])) return rc;
  }
  return 0;
}

istr* kvoOutputMapGetTable(OutputMap* map) { return map ? map->replacements : nullptr; }

const OutputMapPair* kvoOutputMapGetPairs(const OutputMap* map, int32_t* count) {
  (void)map;
  if (count) *count = 0;
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// Case

int kvoOutputMapSetCaseMode(OutputMap* map, int32_t mode) {
  if (!map) return failArgument("kvoOutputMapSetCaseMode");
  if (mode < 0 || mode > kMaxCaseMode) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "%s", ipGStrTranslate("Case mode invalid"));
    return KVO_ERR_INVALID_ARG;
  }
  map->caseMode = mode;
  map->titleState = 1;
  return 0;
}

void kvoOutputMapResetCase(OutputMap* map) {
  if (map) map->titleState = 1;
}

// ---------------------------------------------------------------------------------------
// Settings

KvoMapKeyKind kvoOutputMapKeyCode(const char* key, int decimalNeedsDigit, int32_t* code) {
  if (!key || !code) return KVO_MAP_KEY_NONE;
  char first = key[0];
  if (first == 'd') {
    if (decimalNeedsDigit && !(key[1] >= '0' && key[1] <= '9')) return KVO_MAP_KEY_NONE;
    return readCode(key + 1, 10, code);
  }
  if (first >= '0' && first <= '9') return readCode(key, 8, code);
  if (first == 'x') return readCode(key + 1, 16, code);
  if (first == '\'') {
    if (!key[1]) return KVO_MAP_KEY_INVALID;
    *code = static_cast<unsigned char>(key[1]);
    return KVO_MAP_KEY_CODE;
  }
  return KVO_MAP_KEY_NONE;
}

int kvoOutputMapLoad(OutputMap* map, const prefs* p) {
  if (!map || !p) return failArgument("kvoOutputMapLoad");
  const PrefsEntry* entries = prefsFirstEntry(p, KVO_CHAR_MAP_SECTION);
  if (!entries) return 0;

  if (const ichar* v = entryValue(entries, "Dbl Byte Esc Start"))
    if (int rc = copyLatin1Field(map->escStart, KVO_OUTPUT_MAP_ESC_MAX, v, "Dbl Byte Esc Start")) return rc;
  if (const ichar* v = entryValue(entries, "Dbl Byte Esc End"))
    if (int rc = copyLatin1Field(map->escEnd, KVO_OUTPUT_MAP_ESC_MAX, v, "Dbl Byte Esc End")) return rc;
  const ichar* format = entryValue(entries, "Dbl Byte Format");
  map->flags = format && istricmpc(format, "dec") == 0 ? KVO_OUTPUT_MAP_DECIMAL : 0;
  if (prefsGetBool(p, KVO_CHAR_MAP_SECTION, "UTF-8 Output")) map->flags |= KVO_OUTPUT_MAP_UTF8;
  if (const ichar* v = entryValue(entries, "Encoding"))
    if (int rc = copyLatin1Field(map->encoding, KVO_OUTPUT_MAP_ENCODING_MAX, v, "Encoding")) return rc;

  for (int32_t c = 0; c < KVO_OUTPUT_MAP_CODES; c++) {
    free(map->replacements[c]);
    map->replacements[c] = nullptr;
  }

  for (const PrefsEntry* e = entries; e; e = e->next) {
    int32_t code = 0;
    KvoMapKeyKind kind = kvoOutputMapKeyCode(e->key, 0, &code);
    if (kind == KVO_MAP_KEY_NONE) continue;
    if (kind == KVO_MAP_KEY_INVALID) {
      KVO_SET_ERROR(KVO_ERR_PARSE, ipGStrTranslate("Invalid character code '%s' in [CHAR MAP]"), e->key);
      return KVO_ERR_PARSE;
    }
    if (code < 255 && map->replacements[code]) {
      char shown[kShownValueBytes];
      istrtoUTF8(shown, sizeof shown, e->value);
      KVO_SET_ERROR(KVO_ERR_PARSE, ipGStrTranslate("Duplicate definition in [CHAR MAP] of char %o (octal) - \"%s\""),
                    static_cast<unsigned>(code), shown);
      return KVO_ERR_PARSE;
    }
    if (int rc = kvoOutputMapSetChar(map, static_cast<ichar>(code), e->value)) return rc;
  }
  return 0;
}

int kvoOutputMapSave(const OutputMap* map, prefs* p) {
  if (!map || !p) return failArgument("kvoOutputMapSave");
  const char* section = KVO_CHAR_MAP_SECTION;
  struct Named {
    const char* key;
    const char* text;
  };
  const Named named[] = {{"Dbl Byte Esc Start", map->escStart},
                         {"Dbl Byte Esc End", map->escEnd},
                         {"Encoding", map->encoding}};
  for (const Named& n : named) {
    ichar* v = latin1ToIstr(n.text, "kvoOutputMapSave");
    if (!v) return kvoErrorCode();
    int rc = prefsSetIstr(p, section, n.key, v);
    free(v);
    if (rc) return rc;
  }
  if (int rc = prefsSetStr(p, section, "Dbl Byte Format", map->flags & KVO_OUTPUT_MAP_DECIMAL ? "dec" : "hex"))
    return rc;
  if (int rc = prefsSetBool(p, section, "UTF-8 Output", map->flags & KVO_OUTPUT_MAP_UTF8 ? 1 : 0)) return rc;

  for (int32_t c = 0; c < KVO_OUTPUT_MAP_CODES; c++) {
    if (!map->replacements[c]) continue;
    char key[16];
    bool asciiAlnum = c < 128 && iisalnum(static_cast<ichar>(c));
    // Keys are compared ignoring case: 'a' would replace the entry of 'A' written before it.
    bool clashes = c >= 'a' && c <= 'z' && map->replacements[c - 32];
    if (asciiAlnum && !clashes)
      snprintf(key, sizeof key, "'%c'", static_cast<char>(c));
    else
      snprintf(key, sizeof key, "%03o", static_cast<unsigned>(c));
    if (int rc = prefsSetIstr(p, section, key, map->replacements[c])) return rc;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// Running text through the map

int32_t kvoOutputMapRun(OutputMap* map, ichar* start, ichar* end, const ichar* text) {
  if (!start || !end || end <= start) {
    failNoRoom();
    return -1;
  }
  ichar* scratch;
  const ichar* src = caseChanged(map, text, &scratch);
  ichar* out = start;
  for (size_t i = 0; src && src[i] && out < end; i++) {
    const ichar* rep = lookup(map, src[i]);
    if (rep) {
      for (size_t k = 0; rep[k] && out < end; k++) *out++ = rep[k];
    } else {
      *out++ = src[i];
    }
  }
  free(scratch);
  if (out >= end) {
    failNoRoom();
    return -1;
  }
  *out = 0;
  return static_cast<int32_t>(out - start);
}

int kvoOutputMapRunToBuffer(OutputMap* map, KVOBuffer* buffer, const ichar* text) {
  if (!buffer) return failArgument("kvoOutputMapRunToBuffer");
  ichar* scratch;
  const ichar* src = caseChanged(map, text, &scratch);
  int rc = 0;
  for (size_t i = 0; src && src[i] && !rc; i++) {
    const ichar* rep = lookup(map, src[i]);
    rc = rep ? kvoBufferAppendIstr(buffer, rep) : kvoBufferAppendShort(buffer, src[i]);
  }
  free(scratch);
  return rc;
}

int kvoOutputMapRunFn(OutputMap* map, nozzle* sink, const ichar* text) {
  if (!sink || !sink->put || !sink->putC) return failArgument("kvoOutputMapRunFn");
  if (!text) return 0;
  if (!map) {
    if (sink->put(sink, text) < 0) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_WRITE;
    return 0;
  }
  ichar* scratch;
  const ichar* src = caseChanged(map, text, &scratch);
  int rc = 0;
  for (size_t i = 0; src[i]; i++) {
    const ichar* rep = lookup(map, src[i]);
    int n = rep ? sink->put(sink, rep) : sink->putC(sink, src[i]);
    if (n < 0) {
      rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_WRITE;
      break;
    }
  }
  free(scratch);
  return rc;
}

int kvoOutputMapRunCodes(OutputMap* map, CodeString* out, const CodeString* in, KvoOutputMapCodeFn callback,
                         void* userData) {
  if (!out || !in) {
    failArgument("kvoOutputMapRunCodes");
    return 1;
  }
  int32_t n = 0;
  for (int32_t i = 0; i < in->count; i++) {
    if (n >= out->capacity) {
      failNoRoom();
      return 1;
    }
    const CodeChar& rec = in->chars[i];
    const ichar* rep = lookup(map, rec.unicode);
    ichar* given = nullptr;
    if (!rep && callback) rep = given = callback(rec.unicode, userData);
    if (!rep) {
      // A code without a replacement passes unchanged, as everywhere in the map.
      out->chars[n++] = rec;
      continue;
    }
    for (size_t k = 0; rep[k] && n < out->capacity; k++) {
      out->chars[n] = rec;
      out->chars[n].unicode = rep[k];
      n++;
    }
    free(given);
  }
  out->count = n;
  return 0;
}

istr kvoOutputMapApply(const OutputMap* map, const ichar* text) {
  if (!text) return nullptr;
  size_t total = 0;
  for (size_t i = 0; text[i]; i++) {
    const ichar* rep = lookup(map, text[i]);
    size_t add = rep ? unitsUpTo(rep, KVO_OUTPUT_MAP_APPLY_MAX) : 1;
    if (!kvoSizeAdd(total, add, &total)) total = SIZE_MAX;
  }
  size_t bytes;
  if (!kvoSizeAdd(total, 1, &bytes) || !kvoSizeMul(bytes, sizeof(ichar), &bytes)) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", ipGStrTranslate("kvoOutputMapApply"));
    return nullptr;
  }
  ichar* result = static_cast<ichar*>(kvoMalloc(bytes, "kvoOutputMapApply"));
  if (!result) return nullptr;
  size_t n = 0;
  for (size_t i = 0; text[i]; i++) {
    const ichar* rep = lookup(map, text[i]);
    if (!rep) {
      result[n++] = text[i];
      continue;
    }
    for (size_t k = 0; k < KVO_OUTPUT_MAP_APPLY_MAX && rep[k]; k++) result[n++] = rep[k];
  }
  result[n] = 0;
  return result;
}

OutputMap* kvoOutputMapCreateStandard(void) {
  OutputMap* map = kvoOutputMapCreate();
  if (!map) return nullptr;
  for (const StandardEntry& e : kStandard) {
    if (kvoOutputMapSetCharC(map, e.code, e.text)) {
      kvoOutputMapRelease(map);
      return nullptr;
    }
  }
  return map;
}

istr istrSimplify(const ichar* text) {
  if (!text) return nullptr;
  // One standard map for every call: it is only read, and making one per text (a find's
  // results simplify a text per hit) cost more than the search. It is never freed (freeing
  // would also close the encoding converter an exporter on the thread may have open).
  static const OutputMap* const map = kvoOutputMapCreateStandard();
  if (!map) return nullptr;
  return kvoOutputMapApply(map, text);
}
