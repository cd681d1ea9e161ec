// Lexical scanner. A token is built byte by byte in the parse context's scratch area from the
// head feed of the stream (with the feed's one-byte push-back for the byte that ends a token).
// Invariants: the collected length never exceeds the area's size less one (the terminator);
// ordinary tokens stop at IP_TOKEN_MAX bytes and the rest of the data becomes the following
// tokens; literal and hexadecimal strings grow the area (doubling) up to IP_STRING_TOKEN_MAX
// and fail with error 28 beyond it, so no string is ever silently replaced because it was long.
// A literal string cut off by the end of the data reads as "(bad string)". Numbers are parsed
// without the C library, so the process locale never changes them. Per context: no locks.
#include "ipd/ipscan.h"

#include <cfloat>
#include <cstdlib>
#include <cstring>

#include "global/kvoMalloc.h"
#include "ipd/ipd.h"
#include "ipd/ipdecrypt.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipjoinfeed.h"
#include "ipd/ipfstream.h"
#include "ipd/ipnametree.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipstring.h"
#include "global/utils.h"

namespace {

constexpr bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

inline bool isNameEnd(int c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '%':
    case '(':
    case ')':
    case '/':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

inline bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Bytes that go into the token being collected whatever stands before them: not white space,
// a control or zero byte, the binary-segment marker 128, a delimiter that starts or ends a
// token, or a minus sign (which ends a number).
struct RegularBytes {
  bool is[256];
  constexpr RegularBytes() : is() {
    for (int c = 33; c < 256; c++) is[c] = true;
    for (unsigned char c : {'%', '(', '/', '<', '>', '[', ']', '{', '}', '-'}) is[c] = false;
    is[128] = false;
  }
};
constexpr RegularBytes kRegular;

// Bytes that end a token of regular bytes and are left for the next one: white space and the
// delimiters that start a token. (Other control bytes are skipped inside a token, a minus sign
// may or may not end it.)
struct TokenEndBytes {
  bool is[256];
  constexpr TokenEndBytes() : is() {
    for (unsigned char c : {' ', '\t', '\n', '\r', '%', '(', '/', '<', '>', '[', ']', '{', '}'}) is[c] = true;
  }
};
constexpr TokenEndBytes kTokenEnd;

// Bytes a name takes as they are: not one that ends it, a control byte or the number sign.
struct NamePlainBytes {
  bool is[256];
  constexpr NamePlainBytes() : is() {
    for (int c = 32; c < 256; c++) is[c] = true;
    for (unsigned char c : {' ', '%', '(', ')', '/', '<', '>', '[', ']', '{', '}', '#'}) is[c] = false;
  }
};
constexpr NamePlainBytes kNamePlain;

// The token being collected in the context's scratch area.
struct Token {
  IPParseContext* ctx;
  size_t len = 0;
  size_t limit;  // most bytes this token may hold

  // Appends a byte; for strings the area grows up to IP_STRING_TOKEN_MAX. False when the token
  // is full (ordinary tokens) or cannot grow (strings: error recorded).
  // The area only grows when it is full: a string past the ordinary limit in an area an
  // earlier string grew already just goes on (growing it again for every such string doubled
  // it up to the string limit and copied it whole each time).
  bool put(int c, bool growable) {
    if (len + 1 >= ctx->scratchSize || len >= limit) {
      if (!growable) return false;
      if (len >= IP_STRING_TOKEN_MAX) {
        IP_ERRF(KVO_ERR_LIMIT, "String too long (more than %zu bytes)", static_cast<size_t>(IP_STRING_TOKEN_MAX));
        return false;
      }
      limit = IP_STRING_TOKEN_MAX;
      if (len + 1 >= ctx->scratchSize) {
        size_t size = ctx->scratchSize * 2;
        if (size > IP_STRING_TOKEN_MAX + 8) size = IP_STRING_TOKEN_MAX + 8;
        uint8_t* grown = static_cast<uint8_t*>(kvoRealloc(ctx->scratch, size, "Scratch Memory"));
        if (!grown) return false;
        ctx->scratch = grown;
        ctx->scratchSize = size;
      }
    }
    ctx->scratch[len++] = static_cast<uint8_t>(c);
    return true;
  }
};

// Bytes of a decoder's open window, read in place: a run of scanned bytes costs one update of
// the feed instead of a byte read each. Null when the next byte must come through a byte read
// (a pushed-back byte, a closed or empty window).
inline const uint8_t* windowBytes(const IPFeed* feed, const uint8_t** end) {
  if (feed->pushed || !feed->windowOpen || feed->windowLeft <= 0) return nullptr;
  *end = feed->window + feed->windowLeft;
  return feed->window;
}

// Marks the bytes up to p of the open window as read.
inline void windowTaken(IPFeed* feed, const uint8_t* p) {
  int32_t n = static_cast<int32_t>(p - feed->window);
  feed->window += n;
  feed->windowLeft -= n;
  feed->position += n;
}

// Bytes a literal string takes as they are: not an escape, a parenthesis or a line feed (which
// may stand where two streams of a page's contents were joined).
struct StringPlainBytes {
  bool is[256];
  constexpr StringPlainBytes() : is() {
    for (int c = 0; c < 256; c++) is[c] = true;
    for (unsigned char c : {'\\', '(', ')', '\n'}) is[c] = false;
  }
};
constexpr StringPlainBytes kStringPlain;

// Bytes a hexadecimal string takes as they are: not white space or its closing bracket.
struct HexPlainBytes {
  bool is[256];
  constexpr HexPlainBytes() : is() {
    for (int c = 0; c < 256; c++) is[c] = !isSpace(c) && c != '>';
  }
};
constexpr HexPlainBytes kHexPlain;

// Appends the run of plain bytes at the head of an open window to a string token, as long as
// the token has room without growing (growing is left to Token::put).
void copyPlainRun(IPFeed* feed, Token* tk, const auto& plain) {
  const uint8_t* end = nullptr;
  const uint8_t* p = windowBytes(feed, &end);
  if (!p) return;
  size_t full = tk->limit < tk->ctx->scratchSize - 1 ? tk->limit : tk->ctx->scratchSize - 1;
  if (tk->len >= full) return;
  if (static_cast<size_t>(end - p) > full - tk->len) end = p + (full - tk->len);
  const uint8_t* q = p;
  while (q < end && plain.is[*q]) q++;
  if (q == p) return;
  memcpy(tk->ctx->scratch + tk->len, p, static_cast<size_t>(q - p));
  tk->len += static_cast<size_t>(q - p);
  windowTaken(feed, q);
}

// Name body after the slash; zero bytes skip or end the name like any token byte.
size_t scanName(IPFeed* feed, char* out, size_t limit, bool stopAtZero, bool* stoppedAtZero) {
  size_t n = 0;
  *stoppedAtZero = false;
  for (;;) {
    const uint8_t* end = nullptr;
    if (const uint8_t* p = windowBytes(feed, &end)) {
      // The plain bytes of a name (not a delimiter, white space, control or number sign).
      const uint8_t* q = p;
      size_t room = limit - n;
      while (q < end && static_cast<size_t>(q - p) < room && kNamePlain.is[*q]) q++;
      if (q != p) {
        memcpy(out + n, p, static_cast<size_t>(q - p));
        n += static_cast<size_t>(q - p);
        windowTaken(feed, q);
      }
      // A byte that ends the name stays unread, as if read and given back.
      if (q < end && isNameEnd(*q)) break;
    }
    int c = ipFeedGetc(feed);
    if (c < 0) break;
    if (c == 0) {
      if (stopAtZero) {
        ipFeedUngetc(feed, c);
        *stoppedAtZero = true;
        break;
      }
      continue;
    }
    if (isNameEnd(c)) {
      ipFeedUngetc(feed, c);
      break;
    }
    if (c < 32) continue;
    if (n >= limit) {
      ipFeedUngetc(feed, c);
      break;
    }
    if (c == '#') {
      // A number sign that a delimiter, white space or the end of the data follows within two
      // characters is a stray one (names written before escapes existed: name-pound-images.pdf):
      // it stays in the name, and the delimiter is not swallowed but ends the name.
      int h = ipFeedGetc(feed);
      if (h < 0 || isNameEnd(h)) {
        if (h >= 0) ipFeedUngetc(feed, h);
        out[n++] = '#';
        continue;
      }
      int l = ipFeedGetc(feed);
      if (l < 0 || isNameEnd(l)) {
        if (l >= 0) ipFeedUngetc(feed, l);
        out[n++] = '#';
        if (n < limit) out[n++] = static_cast<char>(h);
        continue;
      }
      int hv = kvoHexDigit(h);
      int lv = kvoHexDigit(l);
      c = ((hv < 0 ? 0 : hv) << 4) | (lv < 0 ? 0 : lv);
    }
    out[n++] = static_cast<char>(c);
  }
  return n;
}

int scanEscape(IPFeed* feed) {
  int c = ipFeedGetc(feed);
  if (c < 0) return -1;
  switch (c) {
    case '\r': {
      int d = ipFeedGetc(feed);
      if (d >= 0 && d != '\n') ipFeedUngetc(feed, d);
      return -2;
    }
    case '\n':
      return -2;
    case 'n':
      return 10;
    case 'r':
      return 13;
    case 't':
      return 9;
    case 'b':
      return 8;
    case 'f':
      return 12;
    default:
      break;
  }
  if (c >= '0' && c <= '7') {
    int value = c - '0';
    for (int i = 0; i < 2; i++) {
      int d = ipFeedGetc(feed);
      if (d < '0' || d > '7') {
        if (d >= 0) ipFeedUngetc(feed, d);
        break;
      }
      value = value * 8 + (d - '0');
    }
    return value & 0xFF;
  }
  return c;
}

// Classifies numeric text: 1 integer, 2 real, 0 neither.
int numberKind(const char* t, size_t n) {
  size_t i = 0;
  if (i < n && (t[i] == '+' || t[i] == '-')) i++;
  size_t start = i;
  size_t digits = 0, points = 0;
  while (i < n && (isDigit(t[i]) || t[i] == '.')) {
    if (t[i] == '.')
      points++;
    else
      digits++;
    i++;
  }
  if (i == n) {
    if (points == 0) return 1;  // a sign alone is the integer 0
    return points == 1 ? 2 : 0;
  }
  if ((t[i] == 'E' || t[i] == 'e') && i > start) {
    i += 2;  // the letter and one further character (the exponent's sign)
    if (i > n) return 0;
    size_t j = i;
    if (j < n && (t[j] == '+' || t[j] == '-')) j++;
    if (j >= n) return 0;
    for (; j < n; j++)
      if (!isDigit(t[j])) return 0;
    return 2;
  }
  (void)digits;
  return 0;
}

int32_t parseInteger(const char* t, size_t n) {
  size_t i = 0;
  bool negative = false;
  if (i < n && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  int64_t v = 0;
  for (; i < n; i++) {
    v = v * 10 + (t[i] - '0');
    if (v > static_cast<int64_t>(UINT32_MAX) + 1) v = static_cast<int64_t>(UINT32_MAX) + 1;
  }
  // A positive number that fits 32 bits unsigned keeps its 32-bit pattern, as a 32-bit
  // accumulator gives it: writers print the permission bits P of an Encrypt dictionary as an
  // unsigned number (4294967292 for -4: encrypted-positive-P.pdf). Anything larger, and a
  // negative number below the 32-bit range, saturates rather than wrapping into another number.
  if (!negative && v <= static_cast<int64_t>(UINT32_MAX)) return static_cast<int32_t>(static_cast<uint32_t>(v));
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  return static_cast<int32_t>(v);
}

// Powers of ten a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

float parseReal(const char* t, size_t n) {
  size_t i = 0;
  bool negative = false;
  if (i < n && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  {
    // Up to 15 digits and no exponent, the common case: the digits as an integer are exact in
    // a double, and so is the power of ten, so one division gives what the general reading
    // below gives.
    uint64_t digits = 0;
    int count = 0, after = 0;
    bool point = false;
    size_t j = i;
    for (; j < n && count <= 15; j++) {
      char c = t[j];
      if (c == '.') {
        point = true;
        continue;
      }
      if (!isDigit(c)) break;
      digits = digits * 10 + static_cast<uint64_t>(c - '0');
      count++;
      if (point) after++;
    }
    if (j == n && count <= 15) {
      double v = static_cast<double>(digits) / kExactPowersOfTen[after];
      return static_cast<float>(negative ? -v : v);
    }
  }
  double mantissa = 0;
  int significant = 0;
  int scale = 0;  // power of ten to apply
  bool fraction = false;
  for (; i < n && (isDigit(t[i]) || t[i] == '.'); i++) {
    if (t[i] == '.') {
      fraction = true;
      continue;
    }
    if (significant < 18) {
      mantissa = mantissa * 10 + (t[i] - '0');
      if (mantissa > 0) significant++;
      if (fraction) scale--;
    } else if (!fraction) {
      scale++;
    }
  }
  if (i < n && (t[i] == 'E' || t[i] == 'e')) {
    i++;
    bool expNegative = false;
    if (i < n) {
      if (t[i] == '-' || t[i] == '+')
        expNegative = t[i++] == '-';
      else if (!isDigit(t[i]))
        i++;
    }
    if (i < n && (t[i] == '+' || t[i] == '-')) expNegative = t[i++] == '-';
    int e = 0;
    for (; i < n && isDigit(t[i]); i++)
      if (e < 10000) e = e * 10 + (t[i] - '0');
    scale += expNegative ? -e : e;
  }
  double v = mantissa;
  if (v != 0) {
    if (scale < -400) v = 0;
    else if (scale > 400) v = DBL_MAX;
    else {
      double p = 1;
      int s = scale < 0 ? -scale : scale;
      double base = 10;
      while (s) {
        if (s & 1) p *= base;
        base *= base;
        s >>= 1;
      }
      v = scale < 0 ? v / p : v * p;
    }
  }
  if (v > FLT_MAX) v = FLT_MAX;
  return static_cast<float>(negative ? -v : v);
}

// Numbers, operators and hexadecimal strings of page content read straight from an open
// window: the token must lie whole in the window with the byte that ends it, and its text is
// the one ipScanToken collects there (a minus sign or regular bytes ended by white space or a
// delimiter; a string: '<', bytes that are neither white space nor '>', then '>'). Its text
// still goes to the scratch area, where the interpreter compares names with the last token.
// A number of digits, at most one point and up to 15 digits gets its value here, by the same
// arithmetic as parseInteger and parseReal; anything else is left to them. Returns 2 with the
// value in *out, 1 with a token to classify in the scratch area (*length bytes), 0 having read
// nothing (white space before a token aside).
int scanWindowValue(IPParseContext* ctx, IPFeed* feed, IPObj* out, size_t* length) {
  const uint8_t* end = nullptr;
  const uint8_t* p = windowBytes(feed, &end);
  if (!p) return 0;
  while (p < end && isSpace(*p)) p++;
  // White space before a token is skipped wherever it is read: taken here once.
  windowTaken(feed, p);
  if (p == end) return 0;
  const uint8_t* start = p;
  uint8_t first = *p;
  if (first == '<') {
    const uint8_t* q = p + 1;
    if (q < end && (*q == '<' || *q == '>')) return 0;
    while (q < end && kHexPlain.is[*q]) q++;
    if (q == end || *q != '>') return 0;
    size_t n = static_cast<size_t>(q + 1 - start);
    if (n >= IP_TOKEN_MAX || n + 1 >= ctx->scratchSize) return 0;
    memcpy(ctx->scratch, start, n);
    ctx->scratch[n] = 0;
    windowTaken(feed, q + 1);
    *length = n;
    return 1;
  }
  if (first != '-' && !kRegular.is[first]) return 0;
  // A number's digits are taken as the token is cut: a sign, then digits and points; any other
  // byte makes it text for the classification after (as do a second point or a 16th digit).
  const bool sign = first == '-' || first == '+';
  const bool numeric = sign || isDigit(first) || first == '.';
  const uint8_t* q = sign ? p + 1 : p;
  uint64_t digits = 0;
  int count = 0, after = 0, points = 0;
  bool plain = numeric;
  if (numeric) {
    for (; q < end; q++) {
      const uint8_t c = *q;
      if (isDigit(c)) {
        if (++count <= 15) {
          digits = digits * 10 + static_cast<uint64_t>(c - '0');
          if (points) after++;
        }
      } else if (c == '.') {
        points++;
      } else {
        break;
      }
    }
    if (q < end && kRegular.is[*q]) plain = false;
  }
  while (q < end && kRegular.is[*q]) q++;
  size_t n = static_cast<size_t>(q - start);
  if (q == end || n == 0 || !kTokenEnd.is[*q] || n >= IP_TOKEN_MAX || n + 1 >= ctx->scratchSize) return 0;
  // Short tokens (nearly all) move as one 16-byte block: the window and the area hold it.
  if (n < 16 && end - start >= 16 && ctx->scratchSize >= 16)
    memcpy(ctx->scratch, start, 16);
  else
    memcpy(ctx->scratch, start, n);
  ctx->scratch[n] = 0;
  windowTaken(feed, q);
  *length = n;
  if (!plain || points > 1 || count > 15) return 1;
  const bool negative = first == '-';
  if (points == 0) {
    // Fifteen digits stay below the 32-bit saturation of parseInteger: its value unless too big.
    int64_t v = static_cast<int64_t>(digits);
    if (!negative && v <= static_cast<int64_t>(UINT32_MAX))
      ipObjSetInt(static_cast<int32_t>(static_cast<uint32_t>(v)), out);
    else
      ipObjSetInt(parseInteger(reinterpret_cast<const char*>(ctx->scratch), n), out);
    return 2;
  }
  double v = static_cast<double>(digits) / kExactPowersOfTen[after];
  ipObjSetReal(static_cast<float>(negative ? -v : v), out);
  return 2;
}

}  // namespace

size_t ipScanName(IPStream* stream, char* out, size_t limit) {
  bool zero = false;
  return scanName(ipStreamGetFeed(stream), out, limit, false, &zero);
}

int ipScanEscape(IPStream* stream) { return scanEscape(ipStreamGetFeed(stream)); }

const char* ipScanToken(IPParseContext* ctx, IPStream* stream, size_t* length) {
  if (length) *length = 0;
  IPFeed* feed = ipStreamGetFeed(stream);
  if (!ctx || !feed) return nullptr;
  Token tk{ctx, 0, IP_TOKEN_MAX};
  auto finish = [&]() -> const char* {
    ctx->scratch[tk.len] = 0;
    if (length) *length = tk.len;
    return reinterpret_cast<const char*>(ctx->scratch);
  };
  {
    // The commonest tokens, numbers and operators, lie whole in an open window with the byte
    // that ends them: read in place, the ending byte left unread for the next token.
    const uint8_t* end = nullptr;
    if (const uint8_t* p = windowBytes(feed, &end)) {
      while (p < end && isSpace(*p)) p++;
      const uint8_t* start = p;
      if (p < end && *p == '-') p++;
      while (p < end && kRegular.is[*p]) p++;
      size_t n = static_cast<size_t>(p - start);
      if (p < end && n > 0 && kTokenEnd.is[*p] && n < IP_TOKEN_MAX && n + 1 < ctx->scratchSize) {
        memcpy(ctx->scratch, start, n);
        tk.len = n;
        windowTaken(feed, p);
        return finish();
      }
    }
  }
  for (;;) {
    const uint8_t* end = nullptr;
    if (const uint8_t* p = windowBytes(feed, &end)) {
      // White space before the token, then the run of regular bytes, straight from the window;
      // whatever else comes is read below.
      if (tk.len == 0)
        while (p < end && isSpace(*p)) p++;
      size_t room = tk.limit < ctx->scratchSize - 1 ? tk.limit : ctx->scratchSize - 1;
      room = room > tk.len ? room - tk.len : 0;
      const uint8_t* stop = static_cast<size_t>(end - p) > room ? p + room : end;
      const uint8_t* q = p;
      while (q < stop && kRegular.is[*q]) q++;
      if (q != p) memcpy(ctx->scratch + tk.len, p, static_cast<size_t>(q - p));
      tk.len += static_cast<size_t>(q - p);
      windowTaken(feed, q);
      // A byte that ends the token stays unread, as if read and given back.
      if (tk.len > 0 && q < end && kTokenEnd.is[*q]) return finish();
    }
    int c = ipFeedGetc(feed);
    if (c < 0) break;
    if (kRegular.is[c]) {
      if (!tk.put(c, false)) {
        ipFeedUngetc(feed, c);
        break;
      }
      continue;
    }
    bool atStart = tk.len == 0;
    if (c == 0) {
      if (ctx->stopAtZero) {
        // A zero byte ends the token; at the start it ends the data the tokens are read from.
        if (!atStart) ipFeedUngetc(feed, c);
        break;
      }
      continue;
    }
    if (c == 128) {
      // Binary segment header of a Type 1 font file: the marker and five bytes after it.
      for (int i = 0; i < 5; i++)
        if (ipFeedGetc(feed) < 0) break;
      continue;
    }
    if (c < 32 && c != '\t' && c != '\n' && c != '\r') continue;
    if (isSpace(c)) {
      if (atStart) continue;
      ipFeedUngetc(feed, c);
      break;
    }
    if (!atStart && (c == '%' || c == '(' || c == '/' || c == '<' || c == '>' || c == '[' || c == ']' ||
                     c == '{' || c == '}')) {
      ipFeedUngetc(feed, c);
      break;
    }
    if (!atStart && c == '-') {
      int prev = ctx->scratch[tk.len - 1];
      if (isDigit(prev) || prev == '.') {
        ipFeedUngetc(feed, c);
        break;
      }
    }
    switch (atStart ? c : -1) {
      case '%':
        for (;;) {
          int d = ipFeedGetc(feed);
          if (d < 0 || d == '\r' || d == '\n') break;
        }
        continue;
      case '(': {
        tk.put('(', true);
        int depth = 1;
        bool bad = false;
        while (depth > 0) {
          copyPlainRun(feed, &tk, kStringPlain);
          int d = ipFeedGetc(feed);
          if (d < 0) {
            bad = true;
            break;
          }
          // A string running on into the next stream of a page's contents: no separator.
          if (d == '\n' && ipFeedAtJoin(feed)) continue;
          if (d == '\\') {
            int e = scanEscape(feed);
            if (e == -2) continue;
            if (e == -1) {
              bad = true;
              break;
            }
            d = e;
            if (!tk.put(d, true)) return nullptr;
            continue;
          }
          if (d == '(') depth++;
          if (d == ')') depth--;
          if (!tk.put(d, true)) return nullptr;
        }
        if (bad) {
          // The data ended inside the string: a damaged file's string reads as a placeholder.
          const char* text = ipGStrTranslate("(bad string)");
          size_t n = strlen(text);
          tk.len = 0;
          for (size_t i = 0; i < n; i++)
            if (!tk.put(static_cast<uint8_t>(text[i]), true)) return nullptr;
        }
        return finish();
      }
      case '/': {
        tk.put('/', false);
        bool zero = false;
        size_t room = IP_TOKEN_MAX - tk.len;
        tk.len += scanName(feed, reinterpret_cast<char*>(ctx->scratch) + tk.len, room, ctx->stopAtZero, &zero);
        return finish();
      }
      case '<': {
        tk.put('<', false);
        int d;
        do d = ipFeedGetc(feed);
        while (d >= 0 && isSpace(d));
        if (d == '<' || d == '>') {
          tk.put(d, false);
          return finish();
        }
        bool closed = false;
        while (d >= 0) {
          if (!isSpace(d)) {
            if (!tk.put(d, true)) break;
            if (d == '>') {
              closed = true;
              break;
            }
          }
          copyPlainRun(feed, &tk, kHexPlain);
          d = ipFeedGetc(feed);
        }
        if (!closed) {
          if (kvoErrorCode() != KVO_ERR_LIMIT && kvoErrorCode() != KVO_ERR_MEMORY)
            IP_ERR(KVO_ERR_SYNTAX, "Unterminated hex string <...>");
          return nullptr;
        }
        return finish();
      }
      case '>': {
        tk.put('>', false);
        int d = ipFeedGetc(feed);
        if (d < 0) return finish();
        tk.put(d, false);
        if (d == '>') return finish();
        continue;
      }
      case '[':
      case ']':
        tk.put(c, false);
        return finish();
      case '{':
        tk.put(c, false);
        if (ctx->procDepth > 0) ctx->procDepth++;
        return finish();
      case '}':
        tk.put(c, false);
        if (ctx->procDepth > 0) ctx->procDepth--;
        return finish();
      default:
        break;
    }
    if (!tk.put(c, false)) {
      ipFeedUngetc(feed, c);
      break;
    }
  }
  if (tk.len == 0) return nullptr;
  return finish();
}

IPObj* ipScanObject(IPParseContext* ctx, IPStream* stream, IPObj* out) {
  if (!ctx || !out) return nullptr;
  size_t n = 0;
  const char* t = nullptr;
  if (IPFeed* feed = ipStreamGetFeed(stream)) {
    out->type = IP_NULL;
    out->u.pos = 0;
    int quick = scanWindowValue(ctx, feed, out, &n);
    if (quick) t = reinterpret_cast<const char*>(ctx->scratch);
    if (quick == 2) {
      ctx->token = t;
      return out;
    }
  }
  if (!t) t = ipScanToken(ctx, stream, &n);
  if (!t) return nullptr;
  ctx->token = t;
  out->type = IP_NULL;
  out->u.pos = 0;
  if (t[0] == '/') {
    if (n - 1 > static_cast<size_t>(IP_NAME_MAX)) {
      IP_ERRF(KVO_ERR_SYNTAX, "Name too long '%s'", t);
      return nullptr;
    }
    IPName* name = ipNameFromStr(t + 1);
    if (!name) return nullptr;
    out->type = IP_NAME;
    out->u.name = name;
    return out;
  }
  IPSTRING* s = nullptr;
  if (t[0] == '(' && n >= 2 && t[n - 1] == ')') {
    s = ipStringCreate(ctx->arena, t + 1, static_cast<uint32_t>(n - 2));
    if (!s) return nullptr;
  } else if (t[0] == '<' && n >= 2 && t[n - 1] == '>' && !(n == 2 && t[1] == '<')) {
    s = ipStringFromHex(ctx->arena, t + 1, static_cast<uint32_t>(n - 2));
    if (!s) return nullptr;
  }
  if (s) {
    ipObjSetString(s, out);
    IPDoc* doc = ctx->doc;
    if (doc && doc->encrypted && doc->fileStream) {
      IPFeed* base = ipStreamGetBaseFeed(stream);
      if (ipFeedSameFile(base, ipStreamGetBaseFeed(doc->fileStream)) && !ipFileFeedIsDecrypting(base)) {
        if (ipSecurityDecryptString(doc, s, ctx->openObjNum, ctx->openObjGen) != 0) return nullptr;
      }
    }
    return out;
  }
  switch (numberKind(t, n)) {
    case 1:
      return ipObjSetInt(parseInteger(t, n), out);
    case 2:
      return ipObjSetReal(parseReal(t, n), out);
    default:
      break;
  }
  if (ipResolveExecName(ctx, t, out) != 0) return nullptr;
  return out;
}
