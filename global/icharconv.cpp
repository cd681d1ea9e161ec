// Character classes, text conversions and code strings (see icharconv.h). Classes and case
// mappings are ICU's; the per-thread text-output state is the KVOLocal record that the
// global module hangs on the thread's "global" lock record, and this module closes its
// converter through kvoLocalCloseHook when that record is freed. Invariants: the UTF-8
// decoder never reads past a text's terminator; every conversion into a caller's buffer
// stops before the buffer's end and terminates. Failures are recorded with KVO_SET_ERROR
// and returned as codes or null; bad input is never an error (see kvoUTF8Check).
#include "global/icharconv.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "global/global.h"
#include "global/gstr.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"

namespace {

// Units in a thread's converter buffer (the decoded text and its terminator).
constexpr size_t kConvBufUnits = 65536;
// Room for one escape: prefix, five digits, suffix and a terminator.
constexpr size_t kEscapeMax = 2 * KVO_ESC_MAX + 8;
// Bytes gathered before a file write.
constexpr size_t kWriteChunk = 4096;
constexpr ichar kReplacement = 0xFFFD;
constexpr uint32_t kMaxCodePoint = 0x10FFFF;

// ---- text-output state ----

void closeConverter(KVOLocal* st) {
  if (st->converter) {
    ucnv_close(static_cast<UConverter*>(st->converter));
    st->converter = nullptr;
  }
}

// Registered with the global module: a thread's local record is going away.
void localClose(KVOLocal* st) {
  if (!st) return;
  closeConverter(st);
  free(st->converterBuf);
  st->converterBuf = nullptr;
}

// The hook is the design's one process-wide slot; it is set once before main runs.
[[maybe_unused]] const bool kHookInstalled = (kvoLocalCloseHook = localClose, true);

// Formats the escape of unit c in the style of st (defaults when st is null) into out
// (kEscapeMax bytes); returns its length.
size_t formatEscape(const KVOLocal* st, ichar c, char* out) {
  const char* prefix = st ? st->escPrefix : "";
  const char* suffix = st ? st->escSuffix : "";
  int32_t mode = st ? st->mode : 2;
  int n = snprintf(out, kEscapeMax, (mode & KVO_ESC_DECIMAL) ? "%.19s%u%.19s" : "%.19s%04x%.19s", prefix,
                   static_cast<unsigned>(c), suffix);
  return n < 0 ? 0 : static_cast<size_t>(n);
}

inline bool isHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool isLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The escape of the unit at p (of at most avail units) into out; returns the units it stands
// for. A numeric character reference ("&#" prefix) stands for a whole surrogate pair, as
// references name code points; other styles escape every unit.
int formatEscapeAt(const KVOLocal* st, const ichar* p, int32_t avail, char* out, size_t* length) {
  const char* prefix = st ? st->escPrefix : "";
  if (avail >= 2 && prefix[0] == '&' && prefix[1] == '#' && isHighSurrogate(p[0]) && isLowSurrogate(p[1])) {
    uint32_t point = 0x10000 + ((static_cast<uint32_t>(p[0]) - 0xD800) << 10) + (static_cast<uint32_t>(p[1]) - 0xDC00);
    int32_t mode = st ? st->mode : 2;
    int n = snprintf(out, kEscapeMax, (mode & KVO_ESC_DECIMAL) ? "%.19s%u%.19s" : "%.19s%04x%.19s", prefix, point,
                     st ? st->escSuffix : "");
    *length = n < 0 ? 0 : static_cast<size_t>(n);
    return 2;
  }
  *length = formatEscape(st, p[0], out);
  return 1;
}

// ICU from-Unicode callback: a unit the target encoding cannot hold is written as an
// escape in the thread's style and the conversion goes on without an error.
void escapeCallback(const void* context, UConverterFromUnicodeArgs* args, const UChar* codeUnits, int32_t length,
                    UChar32, UConverterCallbackReason reason, UErrorCode* err) {
  if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
  const KVOLocal* st = static_cast<const KVOLocal*>(context);
  *err = U_ZERO_ERROR;
  for (int32_t i = 0; i < length && U_SUCCESS(*err);) {
    char esc[kEscapeMax];
    size_t n = 0;
    i += formatEscapeAt(st, reinterpret_cast<const ichar*>(codeUnits + i), length - i, esc, &n);
    ucnv_cbFromUWriteBytes(args, esc, static_cast<int32_t>(n), 0, err);
  }
}

int writeFailed() {
  KVO_SET_ERROR(KVO_ERR_WRITE, "%s", strerror(errno));
  return KVO_ERR_WRITE;
}

// Collects output bytes and writes them in chunks; a failed write is recorded once.
struct ChunkWriter {
  FILE* file;
  char data[kWriteChunk];
  size_t used = 0;
  size_t total = 0;
  bool failed = false;

  explicit ChunkWriter(FILE* f) : file(f) {}
  void flush() {
    if (failed || used == 0) return;
    if (fwrite(data, 1, used, file) != used) {
      writeFailed();
      failed = true;
    } else {
      total += used;
    }
    used = 0;
  }
  void put(const char* bytes, size_t n) {
    if (kWriteChunk - used < n) flush();
    memcpy(data + used, bytes, n);
    used += n;
  }
};

// Writes the character at p in the thread's 8-bit style (no converter path): in UTF-8 mode a
// surrogate pair is one character, otherwise every unit is one. Returns the units used.
int putChar(ChunkWriter& w, const KVOLocal* st, const ichar* p) {
  char tmp[kEscapeMax];
  size_t n;
  int units = 1;
  ichar c = *p;
  if (st && (st->mode & KVO_ESC_UTF8)) {
    n = static_cast<size_t>(iUTF8EncodePoint(istrCodePoint(p, &units), tmp));
  } else if (c < 256) {
    tmp[0] = static_cast<char>(c);
    n = 1;
  } else {
    units = formatEscapeAt(st, p, p[1] ? 2 : 1, tmp, &n);
  }
  w.put(tmp, n);
  return units;
}

inline bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Decodes one sequence from at most avail bytes; a zero byte ends the text as well. A lead
// below 0xC0 is one byte taken as its value; a well-formed 4-byte sequence gives its code
// point; otherwise a lead below 0xE0 takes two bytes and any other lead three, without
// looking at them further, the value cut to 16 bits. A sequence cut short by the end gives
// U+FFFD with *cut set and consumes the bytes before the end. *length (may be null) gets
// the bytes consumed, 0 at the end.
uint32_t decodeSequence(const uint8_t* p, size_t avail, int* length, bool* cut) {
  *cut = false;
  int n = 0;
  uint32_t cp = 0;
  if (p && avail > 0 && p[0]) {
    uint8_t b0 = p[0];
    if (b0 < 0xC0) {
      n = 1;
      cp = b0;
    } else if (b0 >= 0xF0 && b0 <= 0xF4 && avail >= 4 && isContinuation(p[1]) && isContinuation(p[2]) &&
               isContinuation(p[3]) &&
               (cp = (static_cast<uint32_t>(b0 & 0x07) << 18) | (static_cast<uint32_t>(p[1] & 0x3F) << 12) |
                     (static_cast<uint32_t>(p[2] & 0x3F) << 6) | (p[3] & 0x3F)) >= 0x10000 &&
               cp <= kMaxCodePoint) {
      n = 4;
    } else {
      int need = b0 < 0xE0 ? 2 : 3;
      n = need;
      // A sequence cut short by the end of the text stops there instead of reading past it.
      for (int i = 1; i < need; i++) {
        if (static_cast<size_t>(i) >= avail || !p[i]) {
          n = i;
          *cut = true;
          break;
        }
      }
      if (*cut) cp = kReplacement;
      else if (need == 2) cp = (static_cast<uint32_t>(b0 & 0x1F) << 6) | (p[1] & 0x3F);
      else cp = (static_cast<uint32_t>(b0 & 0x0F) << 12) | (static_cast<uint32_t>(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    }
  }
  if (length) *length = n;
  return cp;
}

// Result of decodeWellFormed for an ill-formed sequence.
constexpr uint32_t kIllFormed = 0xFFFFFFFFu;

// Decodes one sequence by Unicode's table of well-formed UTF-8 from at most avail bytes (a
// zero byte is a character here; a terminator is never taken as a continuation byte). An
// ill-formed sequence gives kIllFormed and consumes its maximal subpart: the longest start
// of a well-formed sequence, at least one byte (Unicode's recommended practice, as in
// Python's and ICU's replacing decoders). *length gets the bytes consumed (0 for avail 0).
uint32_t decodeWellFormed(const uint8_t* p, size_t avail, int* length) {
  if (avail == 0) {
    *length = 0;
    return 0;
  }
  uint8_t b0 = p[0];
  *length = 1;
  if (b0 < 0x80) return b0;
  int need;
  uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
  uint32_t cp;
  if (b0 < 0xC2) {
    return kIllFormed;  // stray continuation byte or overlong two-byte form
  } else if (b0 < 0xE0) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 < 0xF0) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 < 0xF5) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return kIllFormed;
  }
  for (int i = 1; i <= need; i++) {
    uint8_t b = static_cast<size_t>(i) < avail ? p[i] : 0;
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) {
      *length = i;
      return kIllFormed;
    }
    cp = cp << 6 | (b & 0x3F);
  }
  *length = need + 1;
  return cp;
}

// Bullet code points; repeated entries (FE0E, the text-presentation selector) are harmless.
const uint16_t kBullets[] = {
    0x002D, 0x00AD, 0x2010, 0x2011, 0x2027, 0x2043, 0xFE63, 0xFF0D, 0x2022, 0x2219, 0x30FB, 0x25E6, 0x25CF, 0x25CB,
    0x25CE, 0x25C9, 0x29BF, 0x204C, 0x204D, 0x2043, 0x25A0, 0x25A1, 0x2610, 0x2611, 0xFE0E, 0x2612, 0x25AA, 0xFE0E,
    0x25AB, 0xFE0E, 0x25FB, 0xFE0E, 0x25FC, 0xFE0E, 0x25D8, 0x25C6, 0x25C7, 0x2756, 0x25B6, 0xFE0E, 0x25B7, 0x2023,
    0x25B8, 0x25B9, 0x25BA, 0x25BB, 0x25C0, 0xFE0E, 0x25C1, 0x25BC, 0x25BD, 0x25BE, 0x25BF, 0x25B4, 0x25B5, 0x25B2,
    0x25B3, 0x261E, 0x261B, 0x27A2, 0x27A3, 0x27A4, 0x2722, 0x2723, 0x2724, 0x2725, 0x2726, 0x2727, 0x2605, 0x2606,
    0x2B50, 0xFE0E, 0x272F, 0x2721, 0x2729, 0x272A, 0x272B, 0x272C, 0x272D, 0x272E, 0x2736, 0x2737, 0x2735, 0x2738,
    0x2739, 0x273A, 0x274A, 0x273B, 0x273D, 0x273C, 0x2749, 0x2731, 0x2732, 0x273E, 0x2743, 0x274B, 0x2733, 0xFE0E,
    0x2734, 0xFE0E, 0x2747, 0xFE0E, 0x2748, 0x203B, 0x2745, 0x2746, 0x2744, 0xFE0E, 0x273F, 0x2740, 0x2741, 0x2742,
    0x2713, 0x2714, 0xFE0E, 0x2715, 0x2716, 0xFE0E, 0x2717, 0x2718, 0x274D, 0x274F, 0x2750, 0x2751, 0x2752, 0x2730,
    0x2764, 0xFE0E, 0x2765, 0x2619, 0x2767, 0x2766, 0x2761};
static_assert(sizeof(kBullets) / sizeof(kBullets[0]) == 133, "bullet table");

struct HtmlEntity {
  const char* name;
  uint16_t code;
};

// The HTML 4.01 character entities other than quot, amp, lt and gt, sorted by name bytes.
const HtmlEntity kHtmlEntities[] = {
    {"AElig", 0x00C6}, {"Aacute", 0x00C1}, {"Acirc", 0x00C2}, {"Agrave", 0x00C0}, {"Alpha", 0x0391},
    {"Aring", 0x00C5}, {"Atilde", 0x00C3}, {"Auml", 0x00C4}, {"Beta", 0x0392}, {"Ccedil", 0x00C7},
    {"Chi", 0x03A7}, {"Dagger", 0x2021}, {"Delta", 0x0394}, {"ETH", 0x00D0}, {"Eacute", 0x00C9},
    {"Ecirc", 0x00CA}, {"Egrave", 0x00C8}, {"Epsilon", 0x0395}, {"Eta", 0x0397}, {"Euml", 0x00CB},
    {"Gamma", 0x0393}, {"Iacute", 0x00CD}, {"Icirc", 0x00CE}, {"Igrave", 0x00CC}, {"Iota", 0x0399},
    {"Iuml", 0x00CF}, {"Kappa", 0x039A}, {"Lambda", 0x039B}, {"Mu", 0x039C}, {"Ntilde", 0x00D1},
    {"Nu", 0x039D}, {"OElig", 0x0152}, {"Oacute", 0x00D3}, {"Ocirc", 0x00D4}, {"Ograve", 0x00D2},
    {"Omega", 0x03A9}, {"Omicron", 0x039F}, {"Oslash", 0x00D8}, {"Otilde", 0x00D5}, {"Ouml", 0x00D6},
    {"Phi", 0x03A6}, {"Pi", 0x03A0}, {"Prime", 0x2033}, {"Psi", 0x03A8}, {"Rho", 0x03A1},
    {"Scaron", 0x0160}, {"Sigma", 0x03A3}, {"THORN", 0x00DE}, {"Tau", 0x03A4}, {"Theta", 0x0398},
    {"Uacute", 0x00DA}, {"Ucirc", 0x00DB}, {"Ugrave", 0x00D9}, {"Upsilon", 0x03A5}, {"Uuml", 0x00DC},
    {"Xi", 0x039E}, {"Yacute", 0x00DD}, {"Yuml", 0x0178}, {"Zeta", 0x0396}, {"aacute", 0x00E1},
    {"acirc", 0x00E2}, {"acute", 0x00B4}, {"aelig", 0x00E6}, {"agrave", 0x00E0}, {"alefsym", 0x2135},
    {"alpha", 0x03B1}, {"and", 0x2227}, {"ang", 0x2220}, {"aring", 0x00E5}, {"asymp", 0x2248},
    {"atilde", 0x00E3}, {"auml", 0x00E4}, {"bdquo", 0x201E}, {"beta", 0x03B2}, {"brvbar", 0x00A6},
    {"bull", 0x2022}, {"cap", 0x2229}, {"ccedil", 0x00E7}, {"cedil", 0x00B8}, {"cent", 0x00A2},
    {"chi", 0x03C7}, {"circ", 0x02C6}, {"clubs", 0x2663}, {"cong", 0x2245}, {"copy", 0x00A9},
    {"crarr", 0x21B5}, {"cup", 0x222A}, {"curren", 0x00A4}, {"dArr", 0x21D3}, {"dagger", 0x2020},
    {"darr", 0x2193}, {"deg", 0x00B0}, {"delta", 0x03B4}, {"diams", 0x2666}, {"divide", 0x00F7},
    {"eacute", 0x00E9}, {"ecirc", 0x00EA}, {"egrave", 0x00E8}, {"empty", 0x2205}, {"emsp", 0x2003},
    {"ensp", 0x2002}, {"epsilon", 0x03B5}, {"equiv", 0x2261}, {"eta", 0x03B7}, {"eth", 0x00F0},
    {"euml", 0x00EB}, {"euro", 0x20AC}, {"exist", 0x2203}, {"fnof", 0x0192}, {"forall", 0x2200},
    {"frac12", 0x00BD}, {"frac14", 0x00BC}, {"frac34", 0x00BE}, {"frasl", 0x2044}, {"gamma", 0x03B3},
    {"ge", 0x2265}, {"hArr", 0x21D4}, {"harr", 0x2194}, {"hearts", 0x2665}, {"hellip", 0x2026},
    {"iacute", 0x00ED}, {"icirc", 0x00EE}, {"iexcl", 0x00A1}, {"igrave", 0x00EC}, {"image", 0x2111},
    {"infin", 0x221E}, {"int", 0x222B}, {"iota", 0x03B9}, {"iquest", 0x00BF}, {"isin", 0x2208},
    {"iuml", 0x00EF}, {"kappa", 0x03BA}, {"lArr", 0x21D0}, {"lambda", 0x03BB}, {"lang", 0x2329},
    {"laquo", 0x00AB}, {"larr", 0x2190}, {"lceil", 0x2308}, {"ldquo", 0x201C}, {"le", 0x2264},
    {"lfloor", 0x230A}, {"lowast", 0x2217}, {"loz", 0x25CA}, {"lrm", 0x200E}, {"lsaquo", 0x2039},
    {"lsquo", 0x2018}, {"macr", 0x00AF}, {"mdash", 0x2014}, {"micro", 0x00B5}, {"middot", 0x00B7},
    {"minus", 0x2212}, {"mu", 0x03BC}, {"nabla", 0x2207}, {"nbsp", 0x00A0}, {"ndash", 0x2013},
    {"ne", 0x2260}, {"ni", 0x220B}, {"not", 0x00AC}, {"notin", 0x2209}, {"nsub", 0x2284},
    {"ntilde", 0x00F1}, {"nu", 0x03BD}, {"oacute", 0x00F3}, {"ocirc", 0x00F4}, {"oelig", 0x0153},
    {"ograve", 0x00F2}, {"oline", 0x203E}, {"omega", 0x03C9}, {"omicron", 0x03BF}, {"oplus", 0x2295},
    {"or", 0x2228}, {"ordf", 0x00AA}, {"ordm", 0x00BA}, {"oslash", 0x00F8}, {"otilde", 0x00F5},
    {"otimes", 0x2297}, {"ouml", 0x00F6}, {"para", 0x00B6}, {"part", 0x2202}, {"permil", 0x2030},
    {"perp", 0x22A5}, {"phi", 0x03C6}, {"pi", 0x03C0}, {"piv", 0x03D6}, {"plusmn", 0x00B1},
    {"pound", 0x00A3}, {"prime", 0x2032}, {"prod", 0x220F}, {"prop", 0x221D}, {"psi", 0x03C8},
    {"rArr", 0x21D2}, {"radic", 0x221A}, {"rang", 0x232A}, {"raquo", 0x00BB}, {"rarr", 0x2192},
    {"rceil", 0x2309}, {"rdquo", 0x201D}, {"real", 0x211C}, {"reg", 0x00AE}, {"rfloor", 0x230B},
    {"rho", 0x03C1}, {"rlm", 0x200F}, {"rsaquo", 0x203A}, {"rsquo", 0x2019}, {"sbquo", 0x201A},
    {"scaron", 0x0161}, {"sdot", 0x22C5}, {"sect", 0x00A7}, {"shy", 0x00AD}, {"sigma", 0x03C3},
    {"sigmaf", 0x03C2}, {"sim", 0x223C}, {"spades", 0x2660}, {"sub", 0x2282}, {"sube", 0x2286},
    {"sum", 0x2211}, {"sup", 0x2283}, {"sup1", 0x00B9}, {"sup2", 0x00B2}, {"sup3", 0x00B3},
    {"supe", 0x2287}, {"szlig", 0x00DF}, {"tau", 0x03C4}, {"there4", 0x2234}, {"theta", 0x03B8},
    {"thetasym", 0x03D1}, {"thinsp", 0x2009}, {"thorn", 0x00FE}, {"tilde", 0x02DC}, {"times", 0x00D7},
    {"trade", 0x2122}, {"uArr", 0x21D1}, {"uacute", 0x00FA}, {"uarr", 0x2191}, {"ucirc", 0x00FB},
    {"ugrave", 0x00F9}, {"uml", 0x00A8}, {"upsih", 0x03D2}, {"upsilon", 0x03C5}, {"uuml", 0x00FC},
    {"weierp", 0x2118}, {"xi", 0x03BE}, {"yacute", 0x00FD}, {"yen", 0x00A5}, {"yuml", 0x00FF},
    {"zeta", 0x03B6}, {"zwj", 0x200D}, {"zwnj", 0x200C},
};
static_assert(sizeof(kHtmlEntities) / sizeof(kHtmlEntities[0]) == 248, "HTML 4.01 entity table");
// Longest entity name ("thetasym").
constexpr size_t kEntityNameMax = 8;

}  // namespace

// ---------------------------------------------------------------------------------------
// Character classes

// ASCII is answered here, as ICU answers it, so that a page of plain text never loads ICU.
int iisalpha(ichar c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ? 1 : 0;
  return u_isalpha(c) ? 1 : 0;
}

int iisdigit(ichar c) {
  if (c < 0x80) return c >= '0' && c <= '9' ? 1 : 0;
  return u_isdigit(c) ? 1 : 0;
}

ichar itolower(ichar c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? static_cast<ichar>(c + 32) : c;
  UChar32 r = u_tolower(c);
  return r >= 0 && r <= 0xFFFF ? static_cast<ichar>(r) : c;
}

ichar itoupper(ichar c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? static_cast<ichar>(c - 32) : c;
  UChar32 r = u_toupper(c);
  return r >= 0 && r <= 0xFFFF ? static_cast<ichar>(r) : c;
}

int iisupper(ichar c) { return iisalpha(c) && itoupper(c) == c ? 1 : 0; }
int iislower(ichar c) { return iisalpha(c) && itolower(c) == c ? 1 : 0; }
int iisalnum(ichar c) { return iisalpha(c) || iisdigit(c) ? 1 : 0; }

int iisbullet(ichar c) {
  static const ichar kSigns[] = {0x2D,   0xAD,   0xB7,   0x2010, 0x2011, 0x2012, 0x2013, 0x2014, 0x2015, 0x2022,
                                 0x2023, 0x2027, 0x2043, 0x204C, 0x204D, 0x2212, 0x2219, 0x25A0, 0x25A1, 0x25AA,
                                 0x25AB, 0x25B2, 0x25B6, 0x25BA, 0x25C6, 0x25C7, 0x25CB, 0x25CF, 0x25E6, 0x2605,
                                 0x2606, 0x2610, 0x2611, 0x2612, 0x2666, 0x2713, 0x2714, 0x2717, 0x2756, 0x27A2,
                                 0x27A4, 0x2B1B, 0x2B24, 0xF0A7, 0xF0B7, 0xF0D8, 0xF0FC};
  for (ichar s : kSigns)
    if (c == s) return 1;
  return 0;
}

int iisspace(ichar c) {
  if (c == 9 || c == 10 || c == 13 || c == 32) return 1;
  if ((c >= 0x80 && c <= 0xA0) || (c >= 0x2000 && c <= 0x200D) || c == 0xE001) return 1;
  if (c < 0x80) return (c >= 9 && c <= 13) || (c >= 0x1C && c <= 0x1F) ? 1 : 0;
  return u_isWhitespace(c) ? 1 : 0;
}

int iispunct(ichar c) { return !iisspace(c) && !iisalnum(c) ? 1 : 0; }
int iishyphen(ichar c) { return c == '-' || c == 0x00AD || (c >= 0x2010 && c <= 0x2015) ? 1 : 0; }
int iisapostrophe(ichar c) { return c == 0x0027 || c == 0x00B4 || c == 0x2019 || c == 0x2032 ? 1 : 0; }

int iisRTL(ichar c) {
  return (c >= 0x0590 && c <= 0x07FF) || (c >= 0x0840 && c <= 0x0900) || (c >= 0xFB50 && c <= 0xFDFF) ||
                 (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0xFFF0 && c <= 0xFFFE)
             ? 1
             : 0;
}

int iisLatin(ichar c) { return (c >= 0x0020 && c <= 0x024F) || (c >= 0x1E02 && c <= 0x1EF3) ? 1 : 0; }
int iismirrored(ichar c) {
  if (c < 0x80) return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}';
  return u_charMirror(c) != static_cast<UChar32>(c) ? 1 : 0;
}

int iisdiacritic(ichar c) {
  if (c < 0x80) return c == '^' || c == '`' ? 1 : 0;
  return u_hasBinaryProperty(c, UCHAR_DIACRITIC) ? 1 : 0;
}

int iisBullet(ichar c) {
  for (uint16_t b : kBullets)
    if (b == c) return 1;
  return 0;
}

const char* icharName(ichar c) {
  KVOGlobal* g = kvoGlobalGet();
  if (!g) return "";
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = u_charName(c, U_UNICODE_CHAR_NAME, g->charName, sizeof(g->charName), &err);
  if (U_FAILURE(err) || n < 0 || static_cast<size_t>(n) >= sizeof(g->charName)) g->charName[0] = 0;
  g->charName[sizeof(g->charName) - 1] = 0;
  return g->charName;
}

// ---------------------------------------------------------------------------------------
// Text-output state

int istrSetEscape(int32_t mode, const char* prefix, const char* suffix) {
  KVOLocal* st = kvoGlobalGetLocal();
  if (!st) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "istrSetEscape");
    return KVO_ERR_MEMORY;
  }
  if (!prefix) prefix = "";
  if (!suffix) suffix = "";
  st->mode = mode;
  if (strlen(prefix) > KVO_ESC_MAX) {
    KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "%s", ipGStrTranslate("Escape start sequence too long"));
    return KVO_ERR_BUFFER_TOO_SMALL;
  }
  memcpy(st->escPrefix, prefix, strlen(prefix) + 1);
  if (strlen(suffix) > KVO_ESC_MAX) {
    KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "%s", ipGStrTranslate("Escape start sequence too long"));
    return KVO_ERR_BUFFER_TOO_SMALL;
  }
  memcpy(st->escSuffix, suffix, strlen(suffix) + 1);
  return 0;
}

int istrGetEscape(int32_t* mode, char* prefix, char* suffix) {
  const KVOLocal* st = kvoGlobalGetLocal();
  if (mode) *mode = st ? st->mode : 2;
  if (prefix) snprintf(prefix, KVO_ESC_MAX + 1, "%s", st ? st->escPrefix : "");
  if (suffix) snprintf(suffix, KVO_ESC_MAX + 1, "%s", st ? st->escSuffix : "");
  return 0;
}

int istrSetEncoding(const char* name) {
  KVOLocal* st = kvoGlobalGetLocal();
  if (!st) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "istrSetEncoding");
    return KVO_ERR_MEMORY;
  }
  closeConverter(st);
  if (!name || !*name) return 0;
  UErrorCode err = U_ZERO_ERROR;
  UConverter* cv = ucnv_open(name, &err);
  if (U_SUCCESS(err) && cv) {
    if (!st->converterBuf) {
      st->converterBuf = istrAlloc(kConvBufUnits, "ICU Conv buffer");
      if (!st->converterBuf) {
        ucnv_close(cv);
        return kvoErrorCode();
      }
    }
    err = U_ZERO_ERROR;
    ucnv_setFromUCallBack(cv, escapeCallback, st, nullptr, nullptr, &err);
    if (U_FAILURE(err)) {
      ucnv_close(cv);
      KVO_SET_ERROR(KVO_ERR_SYSTEM, "Error setting encoding callback, ICU_ERRCODE %d", static_cast<int>(err));
      return KVO_ERR_SYSTEM;
    }
    st->converter = cv;
    return 0;
  }
  if (cv) ucnv_close(cv);
  if (strcmp(name, "UTF8") == 0) return istrSetEscape(KVO_ESC_UTF8, "", "");
  KVO_SET_ERROR(KVO_ERR_NO_SUCH_OBJECT, ipGStrTranslate("Encoding converter '%s' ICU_ERRCODE %d"), name,
                static_cast<int>(err));
  return KVO_ERR_NO_SUCH_OBJECT;
}

int istrCloseEncoding(void) {
  KVOGlobal* g = kvoGlobalGet();
  if (!g) return 0;
  KVOLocal* st = kvoGlobalGetLocal();
  if (!st) return 0;
  int wasOpen = st->converter ? 1 : 0;
  localClose(st);
  return wasOpen;
}

const ichar* istrFromEncoding(const char* bytes, int32_t count) {
  KVOLocal* st = kvoGlobalGetLocal();
  if (!st || !st->converter || !st->converterBuf || !bytes || count <= 0) return nullptr;
  UConverter* cv = static_cast<UConverter*>(st->converter);
  ucnv_resetToUnicode(cv);
  UChar* target = st->converterBuf;
  const char* src = bytes;
  UErrorCode err = U_ZERO_ERROR;
  // One unit is kept for the terminator; text beyond the buffer is dropped.
  ucnv_toUnicode(cv, &target, st->converterBuf + kConvBufUnits - 1, &src, bytes + count, nullptr, true, &err);
  size_t n = static_cast<size_t>(target - st->converterBuf);
  st->converterBuf[n] = 0;
  return n ? st->converterBuf : nullptr;
}

// ---------------------------------------------------------------------------------------
// istr and narrow texts

size_t ctoistrn(ichar* dest, const char* bytes, size_t n) {
  if (!dest) return 0;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes);
  size_t out = 0;
  if (!b || n == 0) {
    dest[0] = 0;
    return 0;
  }
  if (n == 1) {
    dest[0] = b[0];
    dest[1] = 0;
    return 1;
  }
  if ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE)) {
    bool big = b[0] == 0xFE;
    // A final odd byte is ignored.
    for (size_t i = 2; i + 1 < n; i += 2)
      dest[out++] = big ? static_cast<ichar>(b[i] << 8 | b[i + 1]) : static_cast<ichar>(b[i + 1] << 8 | b[i]);
  } else {
    while (out < n && b[out]) {
      dest[out] = b[out];
      out++;
    }
  }
  dest[out] = 0;
  return out;
}

size_t ctoistr(ichar* dest, const char* text) { return ctoistrn(dest, text, text ? strlen(text) : 0); }

ichar* istrdupc(const char* text) {
  if (!text) return nullptr;
  size_t n = strlen(text);
  ichar* d = istrAlloc(n + 1, "istrdupc");
  if (!d) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "istrFromC");
    return nullptr;
  }
  ctoistrn(d, text, n);
  return d;
}

int istrtoc(char* dest, size_t size, const ichar* text) {
  if (!dest || size == 0) {
    KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "istrtoc");
    return KVO_ERR_BUFFER_TOO_SMALL;
  }
  const KVOLocal* st = kvoGlobalGetLocal();
  size_t pos = 0;
  for (const ichar* p = text; p && *p; p++) {
    if (*p < 256) {
      if (pos + 1 >= size) break;  // destination full: the text is cut here
      dest[pos++] = static_cast<char>(*p);
      continue;
    }
    char esc[kEscapeMax];
    size_t n = 0;
    int units = formatEscapeAt(st, p, p[1] ? 2 : 1, esc, &n);
    if (pos + n >= size) {
      dest[pos] = 0;
      KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "istrtoc");
      return KVO_ERR_BUFFER_TOO_SMALL;
    }
    memcpy(dest + pos, esc, n);
    pos += n;
    p += units - 1;
  }
  dest[pos] = 0;
  return 0;
}

size_t istrtocLength(const ichar* text) {
  const KVOLocal* st = kvoGlobalGetLocal();
  size_t total = 0;
  for (const ichar* p = text; p && *p; p++) {
    if (*p < 256) {
      total++;
    } else {
      char esc[kEscapeMax];
      size_t n = 0;
      p += formatEscapeAt(st, p, p[1] ? 2 : 1, esc, &n) - 1;
      total += n;
    }
  }
  return total;
}

char* istrtocAlloc(const ichar* text) {
  if (!text) return nullptr;
  size_t need;
  if (!kvoSizeAdd(istrtocLength(text), 2, &need)) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "istrtocAlloc");
    return nullptr;
  }
  char* d = static_cast<char*>(kvoMalloc(need, "istrtocAlloc"));
  if (!d) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "istrtocAlloc");
    return nullptr;
  }
  if (istrtoc(d, need, text) != 0) {
    free(d);
    return nullptr;
  }
  return d;
}

ichar* istrdupcs(const CodeString* codes, KVOChain* chain) {
  if (!codes) return nullptr;
  size_t n = codes->count > 0 ? static_cast<size_t>(codes->count) : 0;
  size_t bytes;
  if (!kvoSizeAdd(n, 1, &bytes) || !kvoSizeMul(bytes, sizeof(ichar), &bytes)) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "istrdupcs");
    return nullptr;
  }
  ichar* d = static_cast<ichar*>(chain ? kvoChainAlloc(chain, bytes) : kvoMalloc(bytes, "istrdupcs"));
  if (!d) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "istrdupcs");
    return nullptr;
  }
  for (size_t i = 0; i < n; i++) d[i] = codes->chars[i].unicode ? codes->chars[i].unicode : u' ';
  d[n] = 0;
  return d;
}

// ---------------------------------------------------------------------------------------
// UTF-8

int iUTF8Encode(ichar c, char* out) { return iUTF8EncodePoint(c, out); }

int iUTF8EncodePoint(uint32_t cp, char* out) {
  if (cp > kMaxCodePoint) cp = kReplacement;
  int n;
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  out[n] = 0;
  return n;
}

uint32_t iUTF8DecodePoint(const char* bytes, int* length) {
  bool cut;
  return decodeSequence(reinterpret_cast<const uint8_t*>(bytes), SIZE_MAX, length, &cut);
}

ichar iUTF8Decode(const char* bytes, int* length) {
  uint32_t cp = iUTF8DecodePoint(bytes, length);
  return cp > 0xFFFF ? kReplacement : static_cast<ichar>(cp);
}

int iUTF8Width(ichar c) { return iUTF8PointWidth(c); }
int iUTF8PointWidth(uint32_t cp) {
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 || cp > kMaxCodePoint ? 3 : 4;  // U+FFFD above the range
}
int cUTF8Width(char c) { return static_cast<uint8_t>(c) < 0x80 ? 1 : 2; }

uint32_t istrCodePoint(const ichar* text, int* units) {
  int n = 0;
  uint32_t cp = 0;
  if (text && text[0]) {
    cp = text[0];
    n = 1;
    if (isHighSurrogate(text[0]) && isLowSurrogate(text[1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(text[1]) - 0xDC00);
      n = 2;
    }
  }
  if (units) *units = n;
  return cp;
}

int istrPutCodePoint(ichar* out, uint32_t cp) {
  if (cp > kMaxCodePoint) cp = kReplacement;
  if (cp < 0x10000) {
    out[0] = static_cast<ichar>(cp);
    return 1;
  }
  cp -= 0x10000;
  out[0] = static_cast<ichar>(0xD800 + (cp >> 10));
  out[1] = static_cast<ichar>(0xDC00 + (cp & 0x3FF));
  return 2;
}

size_t istrUTF8Length(const ichar* text) {
  if (!text) return 0;
  size_t n = 1;
  int units = 0;
  for (const ichar* p = text; *p; p += units) {
    if (*p < 0x80) {
      n++;
      units = 1;
      continue;
    }
    n += static_cast<size_t>(iUTF8PointWidth(istrCodePoint(p, &units)));
  }
  return n;
}

size_t ctoUTF8Length(const char* text) {
  if (!text) return 0;
  size_t n = 1;
  for (const char* p = text; *p; p++) n += static_cast<size_t>(cUTF8Width(*p));
  return n;
}

size_t utf8istrlen(const char* text) {
  if (!text) return 0;
  size_t n = 1;
  int len = 0;
  for (const char* p = text; *p; p += len) n += iUTF8DecodePoint(p, &len) > 0xFFFF ? 2 : 1;
  return n;
}

size_t istrtoUTF8(char* dest, size_t size, const ichar* text) {
  if (!dest || size == 0) return 0;
  size_t pos = 0;
  int units = 0;
  for (const ichar* p = text; p && *p; p += units) {
    if (*p < 0x80) {  // ASCII: one byte
      if (pos + 2 > size) break;
      dest[pos++] = static_cast<char>(*p);
      units = 1;
      continue;
    }
    char tmp[5];
    size_t w = static_cast<size_t>(iUTF8EncodePoint(istrCodePoint(p, &units), tmp));
    if (pos + w + 1 > size) break;
    memcpy(dest + pos, tmp, w);
    pos += w;
  }
  dest[pos] = 0;
  return pos;
}

char* istrtoUTF8Alloc(const ichar* text) {
  if (!text) return nullptr;
  size_t n = istrUTF8Length(text);
  char* d = static_cast<char*>(kvoMalloc(n, "istrtoUTF8Alloc"));
  if (!d) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "istrtoUTF8Alloc");
    return nullptr;
  }
  istrtoUTF8(d, n, text);
  return d;
}

char* istrtoUTF8Dup(const ichar* text) { return istrtoUTF8Alloc(text); }

int istrtoUTF8Small(const ichar* text, char* buffer) {
  if (!text || !buffer) return -1;
  return static_cast<int>(istrtoUTF8(buffer, 99, text));
}

size_t ctoUTF8(char* dest, const char* text) {
  if (!dest) return 0;
  size_t pos = 0;
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); p && *p; p++) {
    if (*p < 0x80) {
      dest[pos++] = static_cast<char>(*p);
    } else {
      dest[pos++] = static_cast<char>(0xC0 | (*p >> 6));
      dest[pos++] = static_cast<char>(0x80 | (*p & 0x3F));
    }
  }
  dest[pos] = 0;
  return pos;
}

char* ctoUTF8Alloc(const char* text) {
  if (!text) return nullptr;
  char* d = static_cast<char*>(kvoMalloc(ctoUTF8Length(text), "istrtoUTF8Alloc"));
  if (!d) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "istrtoUTF8Alloc");
    return nullptr;
  }
  ctoUTF8(d, text);
  return d;
}

size_t utf8toistr(ichar* dest, const char* text) {
  if (!dest) return 0;
  size_t out = 0;
  int len = 0;
  for (const char* p = text; p && *p; p += len)
    out += static_cast<size_t>(istrPutCodePoint(dest + out, iUTF8DecodePoint(p, &len)));
  dest[out] = 0;
  return out;
}

size_t utf8ntoistr(ichar* dest, const char* bytes, size_t n, int cutAsBytes) {
  if (!dest) return 0;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes);
  size_t out = 0;
  for (size_t i = 0; b && i < n && b[i];) {
    int len = 0;
    bool cut = false;
    uint32_t cp = decodeSequence(b + i, n - i, &len, &cut);
    if (cut && cutAsBytes) {
      cp = b[i];
      len = 1;
    }
    // Never more units than bytes: a pair comes from four bytes.
    out += static_cast<size_t>(istrPutCodePoint(dest + out, cp));
    i += static_cast<size_t>(len);
  }
  dest[out] = 0;
  return out;
}

static ichar* utf8Alloc(const char* text, const char* tag) {
  if (!text) return nullptr;
  ichar* d = istrAlloc(utf8istrlen(text), tag);
  if (!d) return nullptr;
  utf8toistr(d, text);
  return d;
}

ichar* utf8toistrAlloc(const char* text) { return utf8Alloc(text, "utf8toistrAlloc"); }
ichar* utf8towcharAlloc(const char* text) { return utf8Alloc(text, "utf8towcharAlloc"); }

ichar* utf8inWideToistrAlloc(const ichar* text) {
  if (!text) return nullptr;
  size_t n = istrlen(text);
  size_t bytes;
  if (!kvoSizeAdd(n, 1, &bytes)) return nullptr;
  char* narrow = static_cast<char*>(kvoMalloc(bytes, "utf8inWideToistrAlloc"));
  if (!narrow) return nullptr;
  for (size_t i = 0; i < n; i++) narrow[i] = static_cast<char>(text[i] & 0xFF);
  narrow[n] = 0;
  ichar* d = utf8toistrAlloc(narrow);
  free(narrow);
  return d;
}

int kvoUTF8Check(const char* text) {
  if (!text) return 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  int len = 0;
  for (; *p; p += len)
    if (decodeWellFormed(p, SIZE_MAX, &len) == kIllFormed) return 0;
  return 1;
}

uint32_t iUTF8DecodeStrict(const char* bytes, size_t avail, int* length) {
  int len = 0;
  uint32_t cp = bytes ? decodeWellFormed(reinterpret_cast<const uint8_t*>(bytes), avail, &len) : 0;
  if (length) *length = len;
  return cp == kIllFormed ? kReplacement : cp;
}

size_t utf8ntoistrStrict(ichar* dest, const char* bytes, size_t n) {
  if (!dest) return 0;
  size_t out = 0;
  int len = 0;
  // Never more units than bytes: a pair comes from four bytes, U+FFFD from one at least.
  for (size_t i = 0; bytes && i < n; i += static_cast<size_t>(len))
    out += static_cast<size_t>(istrPutCodePoint(dest + out, iUTF8DecodeStrict(bytes + i, n - i, &len)));
  dest[out] = 0;
  return out;
}

ichar* utf8toistrStrictAlloc(const char* text, const char* tag) {
  if (!text) return nullptr;
  size_t n = strlen(text), units;
  if (!kvoSizeAdd(n, 1, &units)) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", tag);
    return nullptr;
  }
  ichar* d = istrAlloc(units, tag);
  if (d) utf8ntoistrStrict(d, text, n);
  return d;
}

size_t istrntoUTF8Strict(char* dest, size_t size, const ichar* text, size_t n) {
  if (!dest || size == 0) return 0;
  size_t pos = 0;
  for (size_t i = 0; text && i < n;) {
    uint32_t cp = text[i];
    size_t units = 1;
    if (isHighSurrogate(cp) && i + 1 < n && isLowSurrogate(text[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
      units = 2;
    } else if (isHighSurrogate(cp) || isLowSurrogate(cp)) {
      cp = kReplacement;
    }
    char tmp[5];
    size_t w = static_cast<size_t>(iUTF8EncodePoint(cp, tmp));
    if (pos + w + 1 > size) break;
    memcpy(dest + pos, tmp, w);
    pos += w;
    i += units;
  }
  dest[pos] = 0;
  return pos;
}

char* istrtoUTF8StrictAlloc(const ichar* text, const char* tag) {
  if (!text) return nullptr;
  size_t n = istrlen(text), size;
  // At most three bytes a unit (a pair: four bytes for two units), and the terminator.
  if (!kvoSizeMul(n, 3, &size) || !kvoSizeAdd(size, 1, &size)) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", tag);
    return nullptr;
  }
  char* d = static_cast<char*>(kvoMalloc(size, tag));
  if (d) istrntoUTF8Strict(d, size, text, n);
  return d;
}

// ---------------------------------------------------------------------------------------
// Writing to files

int istrfputs(const ichar* text, FILE* file) {
  if (!file) return -1;
  const KVOLocal* st = kvoGlobalGetLocal();
  if (st && st->converter) return istrfputsUTF8(text, file);
  ChunkWriter w(file);
  for (const ichar* p = text; p && *p && !w.failed;) p += putChar(w, st, p);
  w.flush();
  if (w.failed) return -1;
  return w.total > INT_MAX ? INT_MAX : static_cast<int>(w.total);
}

int istrfputc(ichar c, FILE* file) {
  const ichar text[2] = {c, 0};
  return istrfputs(text, file);
}

int iUTF8Put(ichar c, FILE* file) {
  if (!file) return 0;
  char tmp[4];
  size_t n = static_cast<size_t>(iUTF8Encode(c, tmp));
  return fwrite(tmp, 1, n, file) == n ? static_cast<int>(n) : 0;
}

int istrfputsUTF8(const ichar* text, FILE* file) {
  if (!text || !file) return 0;
  char* utf8 = istrtoUTF8Alloc(text);
  if (!utf8) return 0;
  size_t n = strlen(utf8);
  int rc = 0;
  if (fwrite(utf8, 1, n, file) != n) {
    writeFailed();
  } else {
    rc = n > INT_MAX ? INT_MAX : static_cast<int>(n);
  }
  free(utf8);
  return rc;
}

// ---------------------------------------------------------------------------------------
// HTML character references

uint32_t htmlEntityCode(const char* name) {
  if (!name) return 0;
  size_t lo = 0, hi = sizeof(kHtmlEntities) / sizeof(kHtmlEntities[0]);
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    int c = strcmp(name, kHtmlEntities[mid].name);
    if (c == 0) return kHtmlEntities[mid].code;
    if (c < 0) hi = mid;
    else lo = mid + 1;
  }
  return 0;
}

void kvoDecodeHtmlEntities(char* text) {
  if (!text) return;
  auto isNameByte = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  char* out = text;
  const char* p = text;
  while (*p) {
    if (*p == '&') {
      size_t n = 0;
      while (isNameByte(p[1 + n])) n++;
      if (n > 0 && n <= kEntityNameMax && p[1 + n] == ';') {
        char name[kEntityNameMax + 1];
        memcpy(name, p + 1, n);
        name[n] = 0;
        if (uint32_t code = htmlEntityCode(name)) {
          // Every entity is in the BMP and its UTF-8 form is shorter than "&name;".
          char tmp[4];
          int w = iUTF8Encode(static_cast<ichar>(code), tmp);
          memcpy(out, tmp, static_cast<size_t>(w));
          out += w;
          p += n + 2;
          continue;
        }
      }
    }
    *out++ = *p++;
  }
  *out = 0;
}

// ---------------------------------------------------------------------------------------
// Code strings

CodeString* codeStringCreate(int32_t capacity, KVOChain* chain) {
  if (capacity < 0) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "codeStringCreate");
    return nullptr;
  }
  size_t bytes;
  if (!kvoSizeMul(static_cast<size_t>(capacity), sizeof(CodeChar), &bytes) ||
      !kvoSizeAdd(bytes, sizeof(CodeString), &bytes)) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "CodeString");
    return nullptr;
  }
  CodeString* cs = static_cast<CodeString*>(chain ? kvoChainAlloc(chain, bytes) : kvoMalloc(bytes, "CodeString"));
  if (!cs) return nullptr;
  cs->count = 0;
  cs->capacity = capacity;
  return cs;
}

CodeString* codeStringFromIstr(const ichar* text, KVOChain* chain) {
  size_t n = istrlen(text);
  if (n > INT32_MAX) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "CodeString");
    return nullptr;
  }
  CodeString* cs = codeStringCreate(static_cast<int32_t>(n), chain);
  if (!cs) return nullptr;
  for (size_t i = 0; i < n; i++) {
    cs->chars[i] = CodeChar{};
    cs->chars[i].unicode = text[i];
    cs->chars[i].code = text[i];
  }
  cs->count = static_cast<int32_t>(n);
  return cs;
}

CodeString* codeStringDup(const CodeString* codes, KVOChain* chain) {
  if (!codes) return nullptr;
  int32_t n = codes->count > 0 ? codes->count : 0;
  CodeString* cs = codeStringCreate(n, chain);
  if (!cs) return nullptr;
  codeStringMemcpy(cs->chars, codes->chars, static_cast<size_t>(n));
  cs->count = n;
  return cs;
}

int codeStringCopy(CodeString* dest, const CodeString* src) {
  if (!dest || !src) return 0;
  int32_t n = src->count > 0 ? src->count : 0;
  if (n > dest->capacity) {
    KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "codeStringCopy");
    return KVO_ERR_BUFFER_TOO_SMALL;
  }
  codeStringMemcpy(dest->chars, src->chars, static_cast<size_t>(n));
  dest->count = n;
  return 0;
}

void codeStringMemcpy(CodeChar* dest, const CodeChar* src, size_t n) {
  if (dest && src && n) memmove(dest, src, n * sizeof(CodeChar));
}

// ---------------------------------------------------------------------------------------
// Narrow-text helpers

size_t kvoStrlenSafe(const char* text) { return text ? strlen(text) : 0; }

int kvoStrStartsNoCase(const char* text, const char* prefix) {
  if (!text || !prefix) return 0;
  for (; *prefix; prefix++, text++) {
    if (!*text) return 0;
    if (itolower(static_cast<uint8_t>(*text)) != itolower(static_cast<uint8_t>(*prefix))) return 0;
  }
  return 1;
}

size_t kvoStripControlChars(char* bytes, size_t length, int noLineFeeds) {
  if (!bytes) return 0;
  size_t out = 0;
  for (size_t i = 0; i < length; i++) {
    uint8_t b = static_cast<uint8_t>(bytes[i]);
    if (b < 32 && b != 9 && (b != 10 || noLineFeeds)) continue;
    bytes[out++] = bytes[i];
  }
  if (out < length) bytes[out] = 0;
  return out;
}
