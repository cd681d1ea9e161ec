// Utility functions of the engine (see utils.h). Most are pure functions over the caller's
// memory. Shared state: the global record's result buffers, and the ring of 100 number
// buffers whose index advances under the "global" lock, so two threads formatting at once
// get different buffers (a text is overwritten after 100 further calls). Numbers are
// formatted in the C locale (a per-call switch of the thread's locale), so output is
// byte-for-byte the same whatever the process locale. Random bytes come only from
// getrandom(2); when it fails the caller gets error 32, never weaker numbers. Programs are
// started with posix_spawn from an argument vector, never through a shell.
#include "global/utils.h"

#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/appshell.h"
#include "global/global.h"
#include "global/gstr.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipstring.h"

// Supplies the engine's shared low-level helpers: splitting texts and paths, formatting numbers
// and dates, encodings, random names, sorting, wildcard matching and running programs. The path
// and extension splitters find a split index in their own ways and leave the copying to splitText.
// A number goes from kvoFormatFloat through a format check to fixedText, with kvoSnprintfC as the
// fallback, and is trimmed before it lands in a ring buffer. PDF dates pass through parsePdfDate
// and, where a time is wanted, fieldsToTime. Narrow wildcard matching and the UTF-8 edits convert
// to 16-bit units first and reuse the 16-bit code.
extern char** environ;

namespace {

// Longest pattern istrWildMatch takes; longer ones are cut.
constexpr size_t kMaxPatternUnits = 255;
// Number buffers in the global record: 100 of 50 bytes (49 characters and a terminator).
constexpr int kFloatRingSize = 100;
// The buffer size follows the declaration of floatRing, but the number of buffers above is written
// by hand: nextRingBuffer wraps on kFloatRingSize alone, so the two must change together.
constexpr size_t kFloatBufferSize = sizeof(KVOGlobal::floatRing[0]);
// Width and precision accepted in a number format; keeps every result within the work buffer.
constexpr int kMaxFormatField = 99;
// Together with the field limit this bounds the output: FLT_MAX has 39 integer digits, so sign,
// digits, point and 99 decimals make 140 characters, and 64 more of literal text still fit the
// 512-byte work buffer of formatNumber.
constexpr size_t kMaxFormatLength = 64;
// PDF dates are read from at most this many characters.
constexpr size_t kMaxPdfDate = 199;
// kvoRunCommand waits this long for the program.
constexpr int kRunCommandTimeoutMs = 8000;

// kvoIsRandomName tests against this same string, so changing it also changes which existing names
// are recognised.
const char kRandomAlphabet[] = "_abcdefghjijklmnopqrstuvwxyABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr unsigned kRandomAlphabetSize = sizeof(kRandomAlphabet) - 1;  // 53
const char kBase62Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// The position of a letter is its 6-bit value: base64_encode indexes the string and base64_decode
// turns the strchr position back into the value, so the order must not change.
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Two letters for each decimal position, the "one" and the "five"; the "ten" of a position is the
// "one" of the next. For the tens (position 1) these are x, l and c.
const char kRomanLetters[] = "ivxlcdmVXLCDM_";
const char* const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};

inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isSep(char c) { return c == '/' || c == '\\'; }
inline bool isSep16(char16_t c) { return c == u'/' || c == u'\\'; }

// Index of the last separator at index `from` or later, or -1.
long lastSeparator(const char* path, size_t from) {
  // Stays -1 when there is no separator at or after the start index, which splitText takes as "no
  // split".
  long found = -1;
  for (size_t i = from; path[i]; i++)
    if (isSep(path[i])) found = static_cast<long>(i);
  return found;
}

// Splits a narrow or 16-bit text at index at, dropping the unit there: the part after it goes
// to tail, then the first keep units to head, so that either may be the text itself. Without
// a split (at < 0) the whole text goes to head (wholeToHead) or tail and the other is
// cleared; a null text clears both. Outs may be null.
template <typename C>
void splitText(C* head, C* tail, const C* text, long at, long keep, bool wholeToHead) {
  auto length = [](const C* t) {
    size_t n = 0;
    while (t[n]) n++;
    return n;
  };
  if (!text || at < 0) {
    C* whole = wholeToHead ? head : tail;
    C* other = wholeToHead ? tail : head;
    if (whole) {
      // memmove, because the destination may be the very text being split.
      if (text) memmove(whole, text, (length(text) + 1) * sizeof(C));
      else whole[0] = 0;
    }
    if (other) other[0] = 0;
    return;
  }
  const C* rest = text + at + 1;
  // The tail must be copied before the head is terminated. When head is the text itself and keep
  // is 1, as for "/name" in istrSplitPath, the terminator written to head[1] would otherwise wipe
  // the first unit of the tail.
  if (tail) memmove(tail, rest, (length(rest) + 1) * sizeof(C));
  if (head) {
    memmove(head, text, static_cast<size_t>(keep) * sizeof(C));
    head[keep] = 0;
  }
}

// The C locale, made once and never changed: number texts must not follow the process locale.
locale_t cLocale() {
  // A function-local static is initialised once even when several threads arrive together. If
  // newlocale fails, the null result is kept too, and vformatC then returns -1 on every call.
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

int vformatC(char* out, size_t size, const char* format, va_list ap) {
  locale_t loc = cLocale();
  if (!loc) return -1;
  // uselocale changes the calling thread only, so other threads keep their locale. The old one
  // must be put back before returning, or the caller's later formatting would silently run in the
  // C locale.
  locale_t old = uselocale(loc);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int n = vsnprintf(out, size, format, ap);
#pragma GCC diagnostic pop
  uselocale(old);
  return n;
}

// A number format holds literal text, "%%", and exactly one conversion of a double:
// flags "-+ #0", a width and a precision of at most 99, then one of f F e E g G a A.
bool validFloatFormat(const char* format) {
  // The format is handed to vsnprintf with a single double behind it, so anything that would
  // consume another argument or another type, such as "%s", "%*f" or a second conversion, has to
  // be refused here.
  if (strlen(format) > kMaxFormatLength) return false;
  int conversions = 0;
  for (const char* p = format; *p; p++) {
    if (*p != '%') continue;
    p++;
    // "%%" prints a literal percent sign and takes no argument, so it does not count as a
    // conversion.
    if (*p == '%') continue;
    while (*p && strchr("-+ #0", *p)) p++;
    int width = 0;
    while (isDigit(*p)) {
      width = width * 10 + (*p++ - '0');
      if (width > kMaxFormatField) return false;
    }
    if (*p == '.') {
      p++;
      int precision = 0;
      while (isDigit(*p)) {
        precision = precision * 10 + (*p++ - '0');
        if (precision > kMaxFormatField) return false;
      }
    }
    // The test for the terminator is needed because strchr also finds the closing zero of its own
    // string. Without it a format ending in a bare "%" would be accepted and the loop would step
    // past the end.
    if (!*p || !strchr("fFeEgGaA", *p)) return false;
    conversions++;
  }
  return conversions == 1;
}

// Integer value of a text as atoi would read it, but only whether it is zero matters.
bool integerValueIsZero(const char* s) {
  while (*s == ' ') s++;
  // One sign is skipped, so "-0" counts as zero just like "0"; a text without digits counts as
  // zero as well.
  if (*s == '-' || *s == '+') s++;
  for (; isDigit(*s); s++)
    if (*s != '0') return false;
  return true;
}

// Trailing zeros of the fraction, then the point. Returns true when the point went.
bool trimFraction(char* text) {
  char* dot = strrchr(text, '.');
  // Without a point the zeros belong to the integer, and trimming would turn "100" into "1". With
  // one, "12.500" becomes "12.5" and returns false, while "12.000" becomes "12" and returns true.
  if (!dot) return false;
  for (const char* p = dot + 1; *p; p++)
    if (!isDigit(*p)) return false;  // an exponent or literal text follows: leave the digits
  size_t n = strlen(text);
  while (n > 0 && text[n - 1] == '0') text[--n] = 0;
  if (n > 0 && text[n - 1] == '.') {
    text[--n] = 0;
    return true;
  }
  return false;
}

// The ring's next buffer; threads take turns through a compare-and-swap on the index.
char* nextRingBuffer(KVOGlobal* g) {
  // On failure the compare-and-swap writes the index it found back into index, so the next round
  // computes its successor from the fresh value. The weak form may also fail for no reason, which
  // the loop absorbs. Index 99 is followed by 0.
  int32_t index = __atomic_load_n(&g->floatIndex, __ATOMIC_RELAXED);
  int32_t next;
  do {
    next = index >= kFloatRingSize - 1 ? 0 : index + 1;
  } while (!__atomic_compare_exchange_n(&g->floatIndex, &index, next, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED));
  return g->floatRing[next];
}

// The precision of a format that is exactly "%.<d>f" with one digit d; -1 for any other.
int fixedPrecision(const char* format) {
  if (format[0] == '%' && format[1] == '.' && isDigit(format[2]) && format[3] == 'f' && format[4] == 0)
    return format[2] - '0';
  return -1;
}

// What snprintf writes for "%.<decimals>f" (decimals 0 to 9), made without it where that is
// certain: the value times 10^decimals must stay below 2^31, where the product's rounding
// error is far below 1e-6, and must not lie within 1e-6 of a rounding tie, where only the exact
// decimal expansion of the binary value decides. False when the caller must use snprintf.
bool fixedText(char* text, size_t size, int decimals, double x) {
  static const uint64_t kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
  double scaled = std::fabs(x) * static_cast<double>(kPowers[decimals]);
  // Written as a negated comparison so that a NaN, for which every comparison is false, is refused
  // as well.
  if (!(scaled < 2147483648.0)) return false;
  double whole = std::floor(scaled);
  double fraction = scaled - whole;
  // For example 1.005 with two decimals scales to about 100.5. Whether that rounds to 1.00 or 1.01
  // depends on digits the product no longer shows, so the caller falls back to snprintf.
  if (std::fabs(fraction - 0.5) < 1e-6) return false;
  // Rounds to the nearest unit of the last decimal. For -2.346 with two decimals, scaled is about
  // 234.6, so units becomes 235, which splits into integer 2 and decimals 35 and gives "-2.35".
  uint64_t units = static_cast<uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
  uint64_t integer = units / kPowers[decimals];
  uint64_t decimalsValue = units % kPowers[decimals];
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + integer % 10);
    integer /= 10;
  } while (integer);
  size_t o = 0;
  // The 3 stands for the sign, the point and the terminator.
  if (o + static_cast<size_t>(n) + static_cast<size_t>(decimals) + 3 > size) return false;
  // signbit rather than x < 0, so a negative zero or a tiny negative value gives "-0.00" as
  // snprintf would; formatNumber clears that up afterwards.
  if (std::signbit(x)) text[o++] = '-';
  while (n) text[o++] = digits[--n];
  if (decimals > 0) {
    text[o++] = '.';
    // Filled from the right so that leading zeros of the fraction survive: 5 units with two
    // decimals become "05", not "5".
    for (int i = decimals - 1; i >= 0; i--) {
      text[o + static_cast<size_t>(i)] = static_cast<char>('0' + decimalsValue % 10);
      decimalsValue /= 10;
    }
    o += static_cast<size_t>(decimals);
  }
  text[o] = 0;
  return true;
}

// Number formatting into out (kFloatBufferSize bytes): the rules of kvoFormatFloat.
void formatNumber(char* out, const char* format, double x) {
  // The result is emptied first, so every early return below leaves an empty text, never the
  // number that last used this ring buffer.
  out[0] = 0;
  if (!format || !validFloatFormat(format)) return;
  // The engine's reals are 32-bit floats: beyond that range nothing valid can be written.
  if (std::isnan(x)) x = 0;
  else if (x > FLT_MAX) x = FLT_MAX;
  else if (x < -FLT_MAX) x = -FLT_MAX;
  char text[512];
  int decimals = fixedPrecision(format);
  if (decimals < 0 || !fixedText(text, sizeof text, decimals, x)) {
    int n = kvoSnprintfC(text, sizeof text, format, x);
    if (n < 0 || static_cast<size_t>(n) >= sizeof text) return;
  }
  // "0.00" trims to "0", and with a width " 0.00" trims to " 0"; both become a plain "0". The next
  // line does the same for "-0".
  if (trimFraction(text) && integerValueIsZero(text)) strcpy(text, "0");
  if (strcmp(text, "-0") == 0) strcpy(text, "0");
  // A value that is not zero must not be written as zero. With "%.2f", 0.001 formats as "0.00", is
  // trimmed to "0" and comes out as "0.0001", whatever its real size.
  if (strcmp(text, "0") == 0 && x != 0) strcpy(text, x < 0 ? "-0.0001" : "0.0001");
  size_t len = strlen(text);
  if (len >= kFloatBufferSize) {
    // Only decimals may go: cut them, then trim again.
    char* dot = strrchr(text, '.');
    // If the point itself lies at or beyond the last usable position, cutting would remove integer
    // digits and change the magnitude, so the result stays empty instead.
    if (!dot || static_cast<size_t>(dot - text) >= kFloatBufferSize - 1) return;
    text[kFloatBufferSize - 1] = 0;
    trimFraction(text);
  }
  memcpy(out, text, strlen(text) + 1);
}

// UTF-8 -> 16-bit for narrow wildcard matching and the in-place UTF-8 edits.
template <typename Edit>
char* editUtf8(char* text, Edit edit) {
  // Each failure path returns the text unchanged: a null, a failed conversion to 16-bit units, or
  // a failed conversion back.
  if (!text) return text;
  char16_t* units = utf8toistrStrictAlloc(text, "editUtf8");
  if (!units) return text;
  edit(units);
  char* back = istrtoUTF8StrictAlloc(units, "editUtf8");
  free(units);
  if (!back) return text;
  size_t n = strlen(back);
  // The edit runs in the caller's memory, whose size is known only from the old text, so a result
  // with more bytes is dropped rather than written past the end.
  if (n <= strlen(text)) memcpy(text, back, n + 1);
  free(back);
  return text;
}

// Keeps the units for which keep() is true; returns the new length.
template <typename Keep>
void filterUnits(char16_t* text, Keep keep) {
  // The write position never gets ahead of the read position, so the text can be filtered in
  // place.
  char16_t* out = text;
  for (char16_t* p = text; *p; p++)
    if (keep(*p)) *out++ = *p;
  *out = 0;
}

// One step of a parsed wildcard pattern. The unit has a meaning only for Literal; the other two
// kinds store 0. Parsing beforehand lets an escaped '*' be told apart from a real one during
// matching.
struct PatternItem {
  enum Kind : uint8_t { Literal, Any, Star } kind;
  char16_t unit;
};

// Pattern to items; at most kMaxPatternUnits units are read.
size_t parsePattern(const char16_t* pattern, PatternItem* items) {
  // Each item uses up at least one unit of the pattern, so an array of kMaxPatternUnits items
  // cannot overflow.
  size_t n = 0;
  size_t used = 0;
  for (const char16_t* p = pattern; *p && used < kMaxPatternUnits; p++, used++) {
    char16_t c = *p;
    // The backslash makes the next unit literal, so "\*" gives one Literal '*'. A backslash at the
    // end of the pattern, or one whose partner would fall beyond the limit, stands for itself.
    if (c == u'\\' && p[1] && used + 1 < kMaxPatternUnits) {
      p++;
      used++;
      items[n++] = {PatternItem::Literal, *p};
    } else if (c == u'*') {
      items[n++] = {PatternItem::Star, 0};
    } else if (c == u'?') {
      items[n++] = {PatternItem::Any, 0};
    } else if (c == u'^') {
      items[n++] = {PatternItem::Literal, u'\n'};
    } else if (c == u'$') {
      items[n++] = {PatternItem::Literal, u'\r'};
    } else {
      items[n++] = {PatternItem::Literal, c};
    }
  }
  return n;
}

// Only meant for Literal and Any items: istrWildMatch consumes a Star before it compares a unit.
bool itemMatches(const PatternItem& item, char16_t unit, bool ignoreCase) {
  if (item.kind == PatternItem::Any) return true;
  if (item.unit == unit) return true;
  return ignoreCase && itolower(item.unit) == itolower(unit);
}

// The monotonic clock keeps a time-out from stretching or shrinking when the wall clock is set
// while a program runs.
int64_t monotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Parses a PDF date; *zone is set when the date named its time zone (an offset or 'Z'), so
// that the fields are universal time.
int parsePdfDate(struct tm* f, const char* text, bool* zone) {
  *zone = false;
  if (!f || !text) return -1;
  char copy[kMaxPdfDate + 1];
  size_t len = strnlen(text, kMaxPdfDate);
  memcpy(copy, text, len);
  copy[len] = 0;
  const char* p = copy;
  if (p[0] == 'D' && p[1] == ':') p += 2;
  size_t n = strlen(p);
  // All fourteen digits from year to second are required; shorter dates are refused. This length
  // also makes p[14] below readable, being the terminator at worst.
  if (n < 14) return -1;
  for (int i = 0; i < 14; i++)
    if (!isDigit(p[i])) return -1;
  auto num = [p](int at, int count) {
    int v = 0;
    for (int i = 0; i < count; i++) v = v * 10 + (p[at + i] - '0');
    return v;
  };
  memset(f, 0, sizeof *f);
  f->tm_year = num(0, 4) - 1900;
  f->tm_mon = num(4, 2) - 1;
  f->tm_mday = num(6, 2);
  f->tm_hour = num(8, 2);
  f->tm_min = num(10, 2);
  f->tm_sec = num(12, 2);
  f->tm_isdst = 0;
  if (p[14] == 'Z') {
    *zone = true;
  } else if ((p[14] == '+' || p[14] == '-') && n > 16 && isDigit(p[15]) && isDigit(p[16])) {
    int hours = num(15, 2), minutes = 0;
    if (n >= 20 && p[17] == '\'' && isDigit(p[18]) && isDigit(p[19])) minutes = num(18, 2);
    // The offset says how far local time is ahead of universal time, so '+' is subtracted: 12:00
    // with +02'00' becomes 10:00. The hour may turn negative here, and timegm then carries it into
    // the previous day.
    int sign = p[14] == '-' ? 1 : -1;
    f->tm_hour += sign * hours;
    f->tm_min += sign * minutes;
    // Normalise without any time-zone or daylight-saving rule.
    time_t t = timegm(f);
    struct tm norm;
    if (t == static_cast<time_t>(-1) || !gmtime_r(&t, &norm)) return -1;
    *f = norm;
    f->tm_isdst = 0;
    *zone = true;
  }
  return 0;
}

// Calendar time of parsed fields: universal when the date named its zone, else local.
time_t fieldsToTime(const struct tm* fields, bool zone) {
  // A copy, because timegm and mktime rewrite the fields they are given.
  struct tm f = *fields;
  if (zone) return timegm(&f);
  f.tm_isdst = -1;  // let the zone rules decide whether daylight saving applies
  return mktime(&f);
}

}  // namespace

int kvoSnprintfC(char* out, size_t size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vformatC(out, size, format, ap);
  va_end(ap);
  return n;
}

// ---- narrow texts -------------------------------------------------------------------------

char* kvoStrdup(const char* text) {
  if (!text) return nullptr;
  size_t n = strlen(text) + 1;
  char* p = static_cast<char*>(kvoMalloc(n, "kvoStrdup"));
  if (!p) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", ipGStrTranslate("No memory for string dup"));
    return nullptr;
  }
  memcpy(p, text, n);
  return p;
}

// Does no size check: the caller must provide room for the source and its terminator. The length
// returned excludes the terminator, so it can serve as the offset for appending; null arguments
// copy nothing and return 0.
size_t kvoStrcpy(char* destination, const char* source) {
  if (!destination || !source) return 0;
  size_t n = strlen(source);
  memcpy(destination, source, n + 1);
  return n;
}

// Unlike strncpy this always terminates and never pads. The destination therefore needs n + 1
// bytes when the source has n or more characters.
size_t kvoStrncpy(char* destination, const char* source, size_t n) {
  if (!destination || !source) return 0;
  size_t len = strnlen(source, n);
  memcpy(destination, source, len);
  destination[len] = 0;
  return len;
}

// Copies all or nothing. A size of 5 takes "abcd", while "abcde" leaves the destination empty and
// records an error, so a cut-off text can't be mistaken for the full one.
int kvoStrcpyWhole(char* destination, size_t size, const char* text) {
  if (!destination || size == 0 || !text) return KVO_ERR_INVALID_ARG;
  size_t n = strlen(text);
  if (n >= size) {
    destination[0] = 0;
    KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "%s", text);
    return KVO_ERR_BUFFER_TOO_SMALL;
  }
  memcpy(destination, text, n + 1);
  return 0;
}

// Folds ASCII letters only and compares the rest as unsigned bytes. A null on either side returns
// 0, the same as equal, so callers that must tell them apart have to test first.
int kvoStricmp(const char* a, const char* b) {
  if (!a || !b) return 0;
  for (;; a++, b++) {
    unsigned char ca = static_cast<unsigned char>(asciiLower(*a));
    unsigned char cb = static_cast<unsigned char>(asciiLower(*b));
    if (ca != cb || !ca) return ca - cb;
  }
}

int kvoStrnicmp(const char* a, const char* b, size_t n) {
  if (!a || !b) return 0;
  for (size_t i = 0; i < n; i++) {
    unsigned char ca = static_cast<unsigned char>(asciiLower(a[i]));
    unsigned char cb = static_cast<unsigned char>(asciiLower(b[i]));
    if (ca != cb || !ca) return ca - cb;
  }
  return 0;
}

long kvoStrFindNoCase(const char* pattern, const char* text) {
  if (!pattern || !text) return -1;
  size_t m = strlen(pattern);
  // An empty pattern is found at index 0, even in an empty text.
  if (m == 0) return 0;
  for (size_t i = 0; text[i]; i++) {
    size_t j = 0;
    while (j < m && text[i + j] && asciiLower(text[i + j]) == asciiLower(pattern[j])) j++;
    if (j == m) return static_cast<long>(i);
    if (!text[i + j]) break;  // the rest of the text is shorter than the pattern
  }
  return -1;
}

// Takes its arguments in the opposite order to kvoStrFindNoCase. The pointer returned lies inside
// the caller's text.
const char* kvoStristr(const char* text, const char* pattern) {
  long at = kvoStrFindNoCase(pattern, text);
  return at < 0 ? nullptr : text + at;
}

char* kvoStrlwr(char* text) {
  if (text)
    for (char* p = text; *p; p++) *p = asciiLower(*p);
  return text;
}

char* kvoStrupr(char* text) {
  if (text)
    for (char* p = text; *p; p++) *p = asciiUpper(*p);
  return text;
}

char* kvoStrlwrCopy(const char* text) {
  if (!text) return nullptr;
  char* copy = kvoStrdup(text, "kvoStrlwrCopy");
  return kvoStrlwr(copy);
}

char* kvoSpacesToUnderscores(char* text) {
  if (text)
    for (char* p = text; *p; p++)
      if (*p == ' ') *p = '_';
  return text;
}

char* kvoRemoveSpaces(char* text) {
  if (!text) return text;
  char* out = text;
  for (char* p = text; *p; p++)
    if (*p != ' ') *out++ = *p;
  *out = 0;
  return text;
}

// Without a space the result points to the terminator, so it is null only for a null text.
const char* kvoSkipToSpace(const char* text) {
  if (!text) return nullptr;
  while (*text && *text != ' ') text++;
  return text;
}

// Drops leading spaces as well as unprintable bytes, then keeps 32 to 126 and packs them to the
// front: " \tA\nB C" becomes "AB C" with length 4. No terminator is written, so only the returned
// length marks the end.
size_t kvoKeepPrintable(char* bytes, size_t length) {
  if (!bytes) return 0;
  size_t start = 0;
  while (start < length && !(static_cast<unsigned char>(bytes[start]) >= 33 && static_cast<unsigned char>(bytes[start]) <= 126))
    start++;
  size_t n = 0;
  for (size_t i = start; i < length; i++) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 32 && c <= 126) bytes[n++] = static_cast<char>(c);
  }
  return n;
}

int kvoIsAscii(const char* text) {
  if (!text) return 0;
  for (const char* p = text; *p; p++)
    if (static_cast<unsigned char>(*p) > 126) return 0;
  return 1;
}

const char* kvoSkipSubsetPrefix(const char* fontName) {
  if (!fontName) return nullptr;
  // The bounded length proves that index 6 exists before it is read. "ABCDEF+Name" yields "Name";
  // the six characters before the '+' are not examined. A name whose remainder is exactly "+FPEF"
  // is returned whole.
  if (strnlen(fontName, 7) > 6 && fontName[6] == '+' && strcmp(fontName + 6, "+FPEF") != 0) return fontName + 7;
  return fontName;
}

const char* kvoSplitFontName(const char* name) {
  KVOGlobal* g = kvoGlobalGet();
  if (!g) return "";
  // The result lives in the global record, so a later use of narrowResult overwrites it; copy the
  // text if it must last.
  char* out = g->narrowResult;
  const size_t cap = sizeof g->narrowResult - 1;
  size_t n = 0;
  if (name) {
    char prev = 0;
    for (const char* p = name; *p && *p != ',' && n < cap; p++) {
      bool upper = *p >= 'A' && *p <= 'Z';
      bool prevUpper = prev >= 'A' && prev <= 'Z';
      // No space after a space: names that already have spaces keep single ones.
      if (upper && p != name && !prevUpper && prev != '-' && prev != ' ') {
        // Space and letter go in together or not at all, so a name cut at the buffer's end has no
        // inserted space left dangling.
        if (n + 1 >= cap) break;
        out[n++] = ' ';
      }
      out[n++] = *p;
      prev = *p;
    }
  }
  out[n] = 0;
  return out;
}

char* kvoTrimControlUTF8(const char* text) {
  if (!text) return nullptr;
  char* copy = kvoStrdup(text, "kvoTrimControlUTF8");
  if (!copy) return nullptr;
  // Cutting bytewise cannot split a character, since the bytes of a multi-byte UTF-8 sequence are
  // all 128 or more. The unsigned cast matters: as negative chars they would look like control
  // bytes.
  size_t n = strlen(copy);
  while (n > 0 && static_cast<unsigned char>(copy[n - 1]) < 32) copy[--n] = 0;
  return copy;
}

char* kvoRemoveSpacesUTF8(char* text) {
  return editUtf8(text, [](char16_t* u) { filterUnits(u, [](char16_t c) { return !iisspace(c); }); });
}

char* kvoKeepAlnumUTF8(char* text) {
  return editUtf8(text, [](char16_t* u) { filterUnits(u, iisalnum); });
}

char* kvoSkipToAlnumUTF8(char* text) {
  return editUtf8(text, [](char16_t* u) {
    size_t i = 0;
    while (u[i] && !iisalnum(u[i])) i++;
    // With no alphanumeric unit at all, u + i is the terminator and the text becomes empty. The +
    // 1 carries the terminator along.
    memmove(u, u + i, (istrlen(u + i) + 1) * sizeof(char16_t));
  });
}

long kvoIpStringFindNoCase(const IPSTRING* string, const char* text) {
  // The string is counted, not terminated, and may hold zero bytes, so the search is bounded by
  // its length alone. Null bytes are accepted only together with length 0.
  if (!string || !text || (!string->bytes && string->length)) return -1;
  size_t m = strlen(text);
  if (m == 0) return 0;
  if (m > string->length) return -1;
  for (size_t i = 0; i + m <= string->length; i++) {
    size_t j = 0;
    while (j < m && asciiLower(static_cast<char>(string->bytes[i + j])) == asciiLower(text[j])) j++;
    if (j == m) return static_cast<long>(i);
  }
  return -1;
}

// ---- 16-bit texts -------------------------------------------------------------------------

char16_t* istrToLower(char16_t* text) {
  if (text)
    for (char16_t* p = text; *p; p++) *p = itolower(*p);
  return text;
}

char16_t* istrCapitaliseWords(char16_t* text) {
  if (!text) return text;
  bool start = true;
  for (char16_t* p = text; *p; p++) {
    // Only the first unit of a word changes; "hello wORLD" becomes "Hello WORLD".
    if (start) *p = itoupper(*p);
    start = iisspace(*p);
  }
  return text;
}

char16_t* istrRemoveSpaces(char16_t* text) {
  if (text) filterUnits(text, [](char16_t c) { return !iisspace(c); });
  return text;
}

const char16_t* istrSkipWord(const char16_t* text) {
  if (!text) return nullptr;
  while (*text && *text != u' ') text++;
  while (*text == u' ') text++;
  // Skips a single opening bracket, so "Td (abc" ends up at "abc", with further brackets left in
  // place.
  if (*text == u'(') text++;
  return text;
}

char16_t* istrNormaliseLineEnds(char16_t* text) {
  if (!text) return text;
  char16_t* out = text;
  for (char16_t* p = text; *p; p++) {
    // CR LF and a lone LF both become one CR and a lone CR stays: "a\r\nb\nc" turns into
    // "a\rb\rc". The text never grows, which is what allows the edit in place.
    if (*p == u'\r' && p[1] == u'\n') {
      *out++ = u'\r';
      p++;
    } else if (*p == u'\n') {
      *out++ = u'\r';
    } else {
      *out++ = *p;
    }
  }
  *out = 0;
  return text;
}

// ---- paths ----------------------------------------------------------------------------------

void kvoSplitPath(char* folder, char* name, const char* path) {
  // The search starts at index 1, so a separator at the very start is no split: "/file" goes whole
  // to name and folder is empty. "a/b/c.pdf" gives "a/b" and "c.pdf".
  long at = path && path[0] ? lastSeparator(path, 1) : -1;
  splitText(folder, name, path, at, at, false);
}

void istrSplitPath(char16_t* folder, char16_t* name, const char16_t* path) {
  long at = -1;
  for (size_t i = 0; path && path[i]; i++)
    if (isSep16(path[i])) at = static_cast<long>(i);
  // A separator at the start is the root folder itself.
  splitText(folder, name, path, at, at == 0 ? 1 : at, false);
}

const char* kvoFileNamePart(const char* path) {
  if (!path) return nullptr;
  // A backslash takes precedence wherever it stands, so "a\b/c" yields "b/c". Without a separator
  // the result is null, not the path itself.
  const char* back = strrchr(path, '\\');
  if (back) return back + 1;
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : nullptr;
}

void kvoSplitExtension(char* name, char* extension, const char* text) {
  // Starting at text + 1 keeps a leading dot from counting, so ".profile" has no extension, and
  // "a.tar.gz" splits into "a.tar" and "gz". Folders are not recognised here, so pass a bare file
  // name, as kvoBaseName does.
  const char* dot = text && text[0] ? strrchr(text + 1, '.') : nullptr;
  long at = dot ? dot - text : -1;
  splitText(name, extension, text, at, at, true);
}

void istrSplitExtension(char16_t* name, char16_t* extension, const char16_t* text) {
  long at = -1;
  for (size_t i = 1; text && text[0] && text[i]; i++)
    if (text[i] == u'.') at = static_cast<long>(i);
  splitText(name, extension, text, at, at, true);
}

char* kvoBaseName(char* destination, const char* path) {
  if (!destination) return destination;
  if (!path) {
    destination[0] = 0;
    return destination;
  }
  const char* start = path;
  for (const char* p = path; *p; p++)
    if (isSep(*p)) start = p + 1;
  kvoSplitExtension(destination, nullptr, start);
  return destination;
}

char* kvoLimitFileName(char* path) {
  if (!path) return path;
  long at = path[0] ? lastSeparator(path, 1) : -1;
  size_t folderLen = at < 0 ? 0 : static_cast<size_t>(at);
  char* name = at < 0 ? path : path + at + 1;
  size_t len = strlen(name);
  if (len <= 511) return path;
  while (len > 511) {
    // Takes out one byte near the middle in each round, which preserves both the start of the name
    // and its extension.
    size_t drop = len / 2 - 1;
    memmove(name + drop, name + drop + 1, len - drop);  // includes the terminator
    len--;
  }
  // Folder, one '/', name: the name only moves left, so this stays within the old text.
  if (at >= 0) {
    // The folder part ends in a separator of its own when the path had two in a row, as in
    // "a//name". That one is then reused; otherwise a '/' is written, which also replaces a
    // backslash.
    bool endsWithSep = folderLen > 0 && isSep(path[folderLen - 1]);
    size_t nameStart = endsWithSep ? folderLen : folderLen + 1;
    memmove(path + nameStart, name, len + 1);
    if (!endsWithSep) path[folderLen] = '/';
  }
  return path;
}

// ---- numbers and encodings ------------------------------------------------------------------

int kvoHexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint32_t kvoHexToInt(const char* text) {
  uint32_t v = 0;
  if (!text) return 0;
  // Stops at the first character that is not a hex digit: "1F4g" gives 500. Beyond eight digits
  // the high ones are shifted out and the low 32 bits remain.
  for (const char* p = text; kvoHexDigit(static_cast<unsigned char>(*p)) >= 0; p++)
    v = (v << 4) | static_cast<uint32_t>(kvoHexDigit(static_cast<unsigned char>(*p)));
  return v;
}

int iisxdigit(char16_t unit) { return unit < 128 && kvoHexDigit(unit) >= 0 ? 1 : 0; }

int kvoIsInteger(const char* text) {
  if (!text) return 0;
  const char* p = text;
  if (*p == '+' || *p == '-') p++;
  if (!isDigit(*p)) return 0;
  while (isDigit(*p)) p++;
  return *p == 0 ? 1 : 0;
}

int kvoIsDecimal(const char* text) {
  if (!text) return 0;
  const char* p = text;
  if (*p == '+' || *p == '-') p++;
  int digits = 0, dots = 0;
  for (; *p; p++) {
    if (isDigit(*p)) digits++;
    else if (*p == '.') dots++;
    else break;
  }
  // A plain decimal needs exactly one point, so "12" fails here and is recognised by kvoIsInteger
  // when kvoIsNumber asks both.
  if (*p == 0) return digits > 0 && dots == 1 ? 1 : 0;
  if ((*p == 'E' || *p == 'e') && digits > 0 && p[1]) return kvoIsInteger(p + 2);
  return 0;
}

int kvoIsNumber(const char* text) { return kvoIsDecimal(text) || kvoIsInteger(text) ? 1 : 0; }

char* kvoFormatThousands(char* destination, uint64_t number) {
  if (!destination) return destination;
  char digits[24];
  int n = snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(number));
  char* out = destination;
  for (int i = 0; i < n; i++) {
    // A comma goes in wherever the number of digits left is a multiple of three: for 1234567 at i
    // = 1 and i = 4. The largest value has 20 digits and 6 commas, so the destination needs 27
    // bytes.
    if (i > 0 && (n - i) % 3 == 0) *out++ = ',';
    *out++ = digits[i];
  }
  *out = 0;
  return destination;
}

int kvoToBase62(char* destination, uint64_t number) {
  if (!destination) return 0;
  char tmp[12];
  int n = 0;
  // The do loop lets 0 produce one digit, "A". Digits come out lowest first and are reversed
  // below, so 62 gives "BA". A 64-bit value takes at most 11 digits, hence 12 bytes in the
  // destination.
  do {
    tmp[n++] = kBase62Digits[number % 62];
    number /= 62;
  } while (number);
  for (int i = 0; i < n; i++) destination[i] = tmp[n - 1 - i];
  destination[n] = 0;
  return n;
}

int base64_encode(const uint8_t* bytes, size_t count, char** text) {
  if (!text) return KVO_ERR_INVALID_ARG;
  *text = nullptr;
  if (!bytes && count) return KVO_ERR_INVALID_ARG;
  // Divides before rounding up; the usual (count + 2) / 3 could wrap for a huge count.
  size_t groups = count / 3 + (count % 3 ? 1 : 0), size;
  if (!kvoSizeMul(groups, 4, &size) || !kvoSizeAdd(size, 1, &size)) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "unable to decode string");
    return KVO_ERR_MEMORY;
  }
  char* out = static_cast<char*>(kvoMalloc(size, "base64_encode"));
  if (!out) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "unable to decode string");
    return KVO_ERR_MEMORY;
  }
  char* o = out;
  size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    *o++ = kBase64Alphabet[(v >> 18) & 63];
    *o++ = kBase64Alphabet[(v >> 12) & 63];
    *o++ = kBase64Alphabet[(v >> 6) & 63];
    *o++ = kBase64Alphabet[v & 63];
  }
  // A single leftover byte fills two letters, the second padded with zero bits: "A" gives "QQ==".
  // Two leftover bytes fill three letters and take one '='.
  if (count - i == 1) {
    uint32_t v = uint32_t{bytes[i]} << 16;
    *o++ = kBase64Alphabet[(v >> 18) & 63];
    *o++ = kBase64Alphabet[(v >> 12) & 63];
    *o++ = '=';
    *o++ = '=';
  } else if (count - i == 2) {
    uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8);
    *o++ = kBase64Alphabet[(v >> 18) & 63];
    *o++ = kBase64Alphabet[(v >> 12) & 63];
    *o++ = kBase64Alphabet[(v >> 6) & 63];
    *o++ = '=';
  }
  *o = 0;
  *text = out;
  return 0;
}

int base64_decode(const char* text, size_t length, uint8_t** bytes, size_t* count) {
  if (!bytes) return KVO_ERR_INVALID_ARG;
  *bytes = nullptr;
  if (count) *count = 0;
  if (!text && length) return KVO_ERR_INVALID_ARG;
  size_t size;
  if (!kvoSizeMul(length, 2, &size) || !kvoSizeAdd(size, 1, &size)) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "unable to decode string");
    return KVO_ERR_MEMORY;
  }
  uint8_t* out = static_cast<uint8_t*>(kvoMalloc(size, "base64_decode"));
  if (!out) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "unable to decode string");
    return KVO_ERR_MEMORY;
  }
  size_t n = 0;
  uint32_t group = 0;
  int values = 0, pads = 0;
  bool bad = false;
  for (size_t i = 0; i < length && !bad; i++) {
    char c = text[i];
    int v;
    if (c == '=') {
      v = 0;
      if (++pads > 3) bad = true;
    } else {
      // The check for zero is needed because strchr would match the alphabet's terminator and
      // yield the value 64.
      const char* at = c ? strchr(kBase64Alphabet, c) : nullptr;
      if (!at) continue;  // not in the alphabet: skipped
      if (pads) {
        bad = true;  // data after the padding
        break;
      }
      v = static_cast<int>(at - kBase64Alphabet);
    }
    group = (group << 6) | static_cast<uint32_t>(v);
    if (++values == 4) {
      // Padding entered the group as zeros, so it only decides how many bytes are real. "QUI=" has
      // one pad, so data is 3 and two bytes come out, "AB".
      int data = 4 - pads;
      if (data < 2) {
        bad = true;  // a single value cannot make a byte
        break;
      }
      out[n++] = static_cast<uint8_t>(group >> 16);
      if (data > 2) out[n++] = static_cast<uint8_t>(group >> 8);
      if (data > 3) out[n++] = static_cast<uint8_t>(group);
      values = 0;
      group = 0;
    }
  }
  // Leftover values mean an incomplete group, so base64 text without its padding is refused.
  // Nothing partial is returned: the block is freed and *bytes stays null.
  if (bad || values != 0) {
    free(out);
    KVO_SET_ERROR(KVO_ERR_INVALID_DATA, "unable to decode string");
    return KVO_ERR_INVALID_DATA;
  }
  // The extra zero lets decoded text be used as a C string; it is not part of the count.
  out[n] = 0;
  *bytes = out;
  if (count) *count = n;
  return 0;
}

char* kvoRomanNumeral(long number, char buffer[32]) {
  if (!buffer || number < 0 || number > 3999999) return nullptr;
  // Digits are taken from the right, so the text is built backwards from the end and the result
  // usually starts inside the buffer. Use the returned pointer, not buffer. Zero gives an empty
  // text.
  char* p = buffer + 31;
  *p = 0;
  for (int position = 0; number > 0; position++, number /= 10) {
    int d = static_cast<int>(number % 10);
    char one = kRomanLetters[2 * position];
    char five = kRomanLetters[2 * position + 1];
    char ten = 2 * position + 2 < static_cast<int>(sizeof kRomanLetters) - 1 ? kRomanLetters[2 * position + 2] : 0;
    char digit[5];
    int k = 0;
    // For 1994 the digits 4, 9, 9 and 1 give "iv", "xc", "cm" and "m", which together read
    // "mcmxciv".
    if (d == 9) {
      digit[k++] = one;
      digit[k++] = ten;
    } else if (d == 4) {
      digit[k++] = one;
      digit[k++] = five;
    } else {
      if (d >= 5) digit[k++] = five;
      for (int i = 0; i < d % 5; i++) digit[k++] = one;
    }
    if (p - buffer < k) return nullptr;
    p -= k;
    memcpy(p, digit, static_cast<size_t>(k));
  }
  return p;
}

uint32_t kvoReadBE32(const uint8_t* b) {
  if (!b) return 0;
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

double kvoVectorLength(double x, double y) { return sqrt(x * x + y * y); }

void kvoFillRGBWhite(uint32_t* words, size_t byteCount) {
  if (!words) return;
  // Rounds up to whole words: a byteCount of 5 writes 8 bytes, so the block must be a multiple of
  // four bytes long.
  size_t n = byteCount / 4 + (byteCount % 4 ? 1 : 0);
  for (size_t i = 0; i < n; i++) words[i] = 0x00FFFFFF;
}

const char* kvoFormatFloat(const char* format, double x) {
  KVOGlobal* g = kvoGlobalGet();
  if (!g) return "";
  char* out = nextRingBuffer(g);
  formatNumber(out, format, x);
  return out;
}

const char* kvoFloatToStr(double x) { return kvoFormatFloat(kvoGlobalGetNumberFormat(), x); }

const char* kvoFloatToStrExact(double x) {
  const char* s = kvoFloatToStr(x);
  if (x != 0 && strcmp(s, "0") == 0) return kvoFormatFloat("%f", x);
  return s;
}

// ---- dates ---------------------------------------------------------------------------------

const char* kvoPDFDateNow(void) {
  KVOGlobal* g = kvoGlobalGet();
  if (!g) return "";
  time_t now = time(nullptr);
  struct tm local;
  // Written as local time without a zone, which is how parsePdfDate and fieldsToTime read it back.
  // The text is overwritten by the next call.
  if (!localtime_r(&now, &local) || strftime(g->pdfDate, sizeof g->pdfDate, "D:%Y%m%d%H%M%S", &local) == 0)
    g->pdfDate[0] = 0;
  return g->pdfDate;
}

int kvoParsePDFDate(struct tm* fields, const char* text, char* work) {
  bool zone;
  return parsePdfDate(fields, text, &zone);
}

int pdDate2Str(char* destination, size_t size, const char* format, const char* pdfDate) {
  if (!destination || !format || !pdfDate || size == 0) {
    KVO_SET_ERROR(KVO_ERR_MISSING_ARGS, "pdDate2Str");
    return KVO_ERR_MISSING_ARGS;
  }
  destination[0] = 0;
  struct tm fields, local;
  bool zone;
  time_t t;
  // strftime returns 0 both for an overflow and for an empty result, so an empty format is let
  // through before the call and yields an empty text. All other failures end in the same error and
  // an empty destination.
  if (parsePdfDate(&fields, pdfDate, &zone) != 0 || (t = fieldsToTime(&fields, zone)) == static_cast<time_t>(-1) ||
      !localtime_r(&t, &local) || (format[0] && strftime(destination, size, format, &local) == 0)) {
    destination[0] = 0;
    KVO_SET_ERROR(KVO_ERR_BAD_DATE, "pdDate2Str");
    return KVO_ERR_BAD_DATE;
  }
  return 0;
}

time_t kvoPDFDateToTime(const char* pdfDate) {
  if (!pdfDate) return -1;
  struct tm fields;
  bool zone;
  // A null date gives -1 and an unreadable one gives 0, so 0 may mean a failure as well as the
  // start of the epoch.
  if (parsePdfDate(&fields, pdfDate, &zone) != 0) return 0;
  return fieldsToTime(&fields, zone);
}

char* kvoDateToWords(char* destination, const char* text) {
  if (!destination) return destination;
  int year = 0, month = 0, day = 0;
  if (text) {
    size_t n = strnlen(text, 8);
    auto num = [&](size_t at, size_t count) {
      int v = 0;
      // Stops at the first non-digit or at the end of the text, so missing parts count as 0:
      // "2019" alone gives "January 0 2019".
      for (size_t i = at; i < at + count && i < n && isDigit(text[i]); i++) v = v * 10 + (text[i] - '0');
      return v;
    };
    year = num(0, 4);
    month = num(4, 2);
    day = num(6, 2);
  }
  // A month outside 1 to 12 falls back to January, which keeps the table index in range.
  const char* name = month >= 2 && month <= 12 ? kMonthNames[month - 1] : kMonthNames[0];
  snprintf(destination, 32, "%s %d %d", name, day, year);
  return destination;
}

// ---- random names ------------------------------------------------------------------------

int kvoRandomBytes(void* buffer, size_t n) {
  if (!buffer && n) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoRandomBytes");
    return KVO_ERR_INVALID_ARG;
  }
  uint8_t* p = static_cast<uint8_t*>(buffer);
  while (n > 0) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, hence the loop;
    // the pointer and the count move on only by what really arrived.
    ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      KVO_SET_ERROR(KVO_ERR_SYSTEM, "Random source failed: %s", strerror(errno));
      return KVO_ERR_SYSTEM;
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
  return 0;
}

int kvoRandom(uint32_t* value) {
  if (!value) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoRandom");
    return KVO_ERR_INVALID_ARG;
  }
  return kvoRandomBytes(value, sizeof *value);
}

int kvoRandomName(char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = 0;
  uint32_t values[64];
  size_t done = 0, want = size - 1;
  while (done < want) {
    size_t chunk = want - done < 64 ? want - done : 64;
    if (int rc = kvoRandomBytes(values, chunk * sizeof values[0])) {
      // Earlier chunks may already be in the buffer; clearing it keeps a half-made name from being
      // used. On success size - 1 letters and a terminator are written.
      buffer[0] = 0;
      return rc;
    }
    // A full 32-bit value for each letter keeps the unevenness of the remainder negligible: 2^32
    // is about 81 million times 53.
    for (size_t i = 0; i < chunk; i++) buffer[done + i] = kRandomAlphabet[values[i] % kRandomAlphabetSize];
    done += chunk;
  }
  buffer[want] = 0;
  return 0;
}

int kvoIsRandomName(const char* text) {
  if (!text) return 0;
  for (const char* p = text; *p; p++)
    if (!memchr(kRandomAlphabet, *p, kRandomAlphabetSize)) return 0;
  return 1;
}

// ---- lists, sorting, matching, versions, programs -------------------------------------------

char** makeStringArray(const char* block, size_t length, int* count) {
  if (count) *count = 0;
  if (!block || length == 0) return nullptr;
  size_t n = 0;
  // Each zero byte ends one entry, so bytes after the last zero are left out. "a\0bc\0" with
  // length 5 gives two entries.
  for (size_t i = 0; i < length; i++)
    if (block[i] == 0) n++;
  if (n == 0 || n > INT32_MAX) return nullptr;
  size_t bytes;
  if (!kvoSizeMul(n, sizeof(char*), &bytes)) return nullptr;
  char** array = static_cast<char**>(kvoMalloc(bytes, "makeStringArray"));
  if (!array) return nullptr;
  size_t k = 0, start = 0;
  for (size_t i = 0; i < length; i++) {
    if (block[i] == 0) {
      // Entries point into the block, nothing is copied. The block must outlive the array, and
      // only the array itself is to be freed.
      array[k++] = const_cast<char*>(block + start);
      start = i + 1;
    }
  }
  if (count) *count = static_cast<int>(n);
  return array;
}

namespace {

// Shell sort over elements of any size. Elements are moved bytewise, so they must tolerate memcpy.
// Equal elements may change order, because they can be moved in different gap chains. The held
// buffer needs room for one element.
template <typename Compare>
void shellSortWith(uint8_t* base, size_t count, size_t size, uint8_t* held, Compare compare) {
  size_t gap = count;
  while (gap > 1) {
    // From 20 elements the gaps run 9, 4, 1. Every sequence ends with 1, and that last pass is a
    // plain insertion sort, which guarantees the order.
    gap = gap > 4 ? (5 * gap - 1) / 11 : 1;
    for (size_t i = gap; i < count; i++) {
      memcpy(held, base + i * size, size);
      size_t j = i;
      while (j >= gap && compare(base + (j - gap) * size, held) > 0) {
        memcpy(base + j * size, base + (j - gap) * size, size);
        j -= gap;
      }
      memcpy(base + j * size, held, size);
    }
  }
}

constexpr size_t kSortHeldSize = 128;

}  // namespace

int shell_sort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*)) {
  if (!base || !compare || size == 0 || count < 2) return 0;
  size_t total;
  if (!kvoSizeMul(count, size, &total)) return KVO_ERR_INVALID_ARG;
  // Aligned because the comparison receives this buffer as if it were an element of the array.
  alignas(16) uint8_t local[kSortHeldSize];
  uint8_t* held = local;
  if (size > kSortHeldSize) {
    held = static_cast<uint8_t*>(kvoMalloc(size, "shell_sort"));
    if (!held) return KVO_ERR_MEMORY;
  }
  shellSortWith(static_cast<uint8_t*>(base), count, size, held, compare);
  if (held != local) free(held);
  return 0;
}

int shell_sort_ctx(void* base, size_t count, size_t size, int (*compare)(const void*, const void*, void*),
                   void* context) {
  if (!base || !compare || size == 0 || count < 2) return 0;
  size_t total;
  // There is no heap fallback here as in shell_sort: elements above 128 bytes are refused, and the
  // array is left untouched.
  if (size > kSortHeldSize || !kvoSizeMul(count, size, &total)) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "shell_sort_ctx: elements of %zu bytes", size);
    return KVO_ERR_INVALID_ARG;
  }
  alignas(16) uint8_t held[kSortHeldSize];
  shellSortWith(static_cast<uint8_t*>(base), count, size, held,
                [&](const void* a, const void* b) { return compare(a, b, context); });
  return 0;
}

int compareFirstByteDesc(const void* a, const void* b) {
  // The array elements are themselves pointers to texts, hence the double indirection. Null and
  // empty texts rank as 0 and so sort last.
  const unsigned char* ta = *static_cast<const unsigned char* const*>(a);
  const unsigned char* tb = *static_cast<const unsigned char* const*>(b);
  int ca = ta ? ta[0] : 0, cb = tb ? tb[0] : 0;
  return cb - ca;
}

int istrWildMatch(const char16_t* text, const char16_t* pattern, int ignoreCase) {
  if (!text || !pattern) return 0;
  PatternItem items[kMaxPatternUnits];
  size_t np = parsePattern(pattern, items);
  bool fold = ignoreCase != 0;
  size_t i = 0, j = 0;
  size_t starItem = SIZE_MAX, starText = 0;
  for (;;) {
    if (j < np && items[j].kind == PatternItem::Star) {
      // Remembers the item after the '*' and where in the text it began; at first the '*' takes
      // nothing. Only the latest one is kept, since letting an earlier '*' take more could not
      // help.
      starItem = ++j;
      starText = i;
      continue;
    }
    if (!text[i]) break;
    if (j < np && itemMatches(items[j], text[i], fold)) {
      i++;
      j++;
      continue;
    }
    if (text[i] == u'\n' || text[i] == u'\r') {
      i++;  // a line end the pattern does not name is skipped
      continue;
    }
    if (starItem != SIZE_MAX) {
      // Let the last '*' take one more unit and try again from there.
      i = ++starText;
      // Example: "a*bd" on "abcbd" first tries "bd" at index 1 and fails at 'c', retries at 2, and
      // succeeds at 3.
      j = starItem;
      continue;
    }
    return 0;
  }
  while (j < np && items[j].kind == PatternItem::Star) j++;
  // The whole pattern must be used up and the whole text covered, apart from skipped line ends;
  // trailing stars may match nothing.
  return j == np ? 1 : 0;
}

int kvoWildMatch(const char* text, const char* pattern, int ignoreCase) {
  if (!text || !pattern) return 0;
  char16_t* t = utf8toistrStrictAlloc(text, "kvoWildMatch");
  char16_t* p = utf8toistrStrictAlloc(pattern, "kvoWildMatch");
  // A failed conversion counts as no match. free accepts the null that it leaves behind.
  int r = t && p ? istrWildMatch(t, p, ignoreCase) : 0;
  free(t);
  free(p);
  return r;
}

int kvoLooksLikeURL(const char* text) {
  if (!text) return 0;
  size_t n = strnlen(text, 512);
  // strnlen stops at 512, so a longer text reports 512 and is refused, while 511 characters plus
  // the terminator just fit the array.
  if (n < 10 || n > 511) return 0;
  char lower[512];
  for (size_t i = 0; i <= n; i++) lower[i] = asciiLower(text[i]);
  const char* p = lower;
  if (strncmp(p, "http://", 7) == 0) p += 7;
  if (strncmp(p, "www", 3) != 0) return 0;
  int dots = 0;
  for (p += 3; *p; p++) {
    char c = *p;
    if (c == '.') dots++;
    else if (!((c >= 'a' && c <= 'z') || isDigit(c) || c == '-' || c == '_' || c == '/')) return 0;
  }
  return dots >= 2 ? 1 : 0;
}

char* kvoVersionString(char* destination) {
  if (!destination) return destination;
  int major = 0, minor = 0, build = 0;
  getProductVersion(&major, &minor, &build);
  // 36 bytes hold the widest case: three ints of 11 characters each, two points and the
  // terminator.
  snprintf(destination, 36, "%d.%d.%d", major, minor, build);
  return destination;
}

int kvoRunCommand(const char* const argv[]) { return kvoRunCommandTimeout(argv, kRunCommandTimeoutMs); }

int kvoRunCommandTimeout(const char* const argv[], int timeoutMs) {
  // The vector must end with a null pointer, as for execv; its first entry names the program.
  if (!argv || !argv[0] || !argv[0][0]) {
    KVO_SET_ERROR(KVO_ERR_MISSING_ARGS, "kvoRunCommand");
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "kvoRunCommand");
    return -1;
  }
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "kvoRunCommand");
    return -1;
  }
  // The program reads end of file at once instead of waiting on the engine's standard input.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Own process group (so a time-out ends the program's children too), no blocked signals,
  // and default actions for the signals the engine may ignore.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  char* const* args = const_cast<char* const*>(argv);
  // A name with a slash is run as that path; a bare name is looked up in PATH by posix_spawnp.
  int rc = strchr(argv[0], '/') ? posix_spawn(&pid, argv[0], &actions, &attr, args, environ)
                                : posix_spawnp(&pid, argv[0], &actions, &attr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself and need not set errno, hence strerror(rc).
  if (rc != 0) {
    KVO_SET_ERROR(KVO_ERR_OPEN, ipGStrTranslate("Cannot run '%s': %s"), argv[0], strerror(rc));
    return -1;
  }
  // A time-out of 0 or less makes the deadline now, so a program still running at the first check
  // is killed.
  int64_t deadline = monotonicMs() + (timeoutMs > 0 ? timeoutMs : 0);
  int status = 0;
  long pauseUs = 500;
  for (;;) {
    pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) break;
    if (got < 0 && errno != EINTR) {
      KVO_SET_ERROR(KVO_ERR_SYSTEM, "waitpid '%s': %s", argv[0], strerror(errno));
      return -1;
    }
    if (got == 0 && monotonicMs() >= deadline) {
      // The group is killed first to reach the program's children, then the process itself. The
      // blocking waitpid afterwards reaps it, so no zombie remains.
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      KVO_SET_ERROR(KVO_ERR_TIMEOUT, ipGStrTranslate("'%s' did not finish within %d ms"), argv[0], timeoutMs);
      return -1;
    }
    struct timespec pause = {0, pauseUs * 1000};
    nanosleep(&pause, nullptr);
    // The pauses double from 0.5 ms up to 32 ms, so short programs are noticed quickly and long
    // ones cost little polling.
    if (pauseUs < 20000) pauseUs *= 2;
  }
  // A normal end returns the program's own exit status, 0 to 255; -1 therefore always means a
  // failure recorded as an error.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  KVO_SET_ERROR(KVO_ERR_SYSTEM, ipGStrTranslate("'%s' ended by signal %d"), argv[0],
                WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return -1;
}
