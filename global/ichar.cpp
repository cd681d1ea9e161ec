// String functions on istr, the engine's zero-terminated UTF-16 text (see ichar.h). Texts
// are handled unit by unit; character classes and case come from icharconv. New texts are
// allocated with kvoMalloc under the creating function's tag and owned by the caller.
// Invariants: no function reads past a text's terminator (escape sequences and counted
// forms stop there), and every allocation size is computed with overflow checks. The
// wildcard matcher keeps, per wildcard of the pattern, the first text position from which
// the rest of the pattern is known not to match, so its work is bounded by pattern length
// times text length (no exponential backtracking). Failures: error 4 from kvoMalloc,
// returned as null. Snippets use the global record's scratch buffer and so must not be
// used by two threads at once; everything else is reentrant.
#include "global/ichar.h"

#include <unicode/uchar.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/global.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"

namespace {

constexpr size_t kNoMatch = SIZE_MAX;
// istrIsNumber looks only at texts shorter than this (page-number-like labels).
constexpr size_t kNumberTextMax = 100;

const char* const kRoman[50] = {
    "i",     "ii",     "iii",   "iv",   "v",     "vi",     "vii",     "viii",  "ix",    "x",
    "xi",    "xii",    "xiii",  "xiv",  "xv",    "xvi",    "xvii",    "xviii", "xix",   "xx",
    "xxi",   "xxii",   "xxiii", "xxiv", "xxv",   "xxvi",   "xxvii",   "xxviii", "xxix", "xxx",
    "xxxi",  "xxxii",  "xxxiii", "xxxiv", "xxxv", "xxxvi", "xxxvii", "xxxviii", "xxxix", "xl",
    "xli",   "xlii",   "xliii", "xliv", "xlv",   "xlvi",   "xlvii",   "xlviii", "xlix", "l"};

// Words that stay lower case inside a small-words title.
const char* const kSmallWords[] = {"the", "of", "and", "for", "in", "position", "or", "tenured"};

struct Ligature {
  uint16_t unit;
  const char* expansion;  // each byte is one unit ("\xB0" is the degree sign)
};

const Ligature kLigatures[] = {
    {0xFB00, "ff"},     {0xFB01, "fi"},     {0xFB02, "fl"},    {0xFB03, "ffi"},    {0xFB04, "ffl"},
    {0xFB05, "ft"},     {0xFB06, "st"},     {0x0132, "IJ"},    {0x0133, "ij"},     {0x01C4, "DZ"},
    {0x01C7, "LJ"},     {0x01C8, "Lj"},     {0x01C9, "lj"},    {0x01CA, "NJ"},     {0x01CB, "Nj"},
    {0x01CC, "nj"},     {0x01F1, "DZ"},     {0x01F2, "Dz"},    {0x01F3, "dz"},     {0x2024, "."},
    {0x2025, ".."},     {0x2026, "..."},    {0x203C, "!!"},    {0x203D, "?!"},     {0x203E, "-"},
    {0x2070, "0"},      {0x2071, "1"},      {0x2072, "2"},     {0x2073, "3"},      {0x2074, "4"},
    {0x2075, "5"},      {0x2076, "6"},      {0x2077, "7"},     {0x2078, "8"},      {0x2079, "9"},
    {0x2080, "0"},      {0x2081, "1"},      {0x2082, "2"},     {0x2083, "3"},      {0x2084, "4"},
    {0x2085, "5"},      {0x2086, "6"},      {0x2087, "7"},     {0x2088, "8"},      {0x2089, "9"},
    {0x2100, "a/c"},    {0x2101, "a/s"},    {0x2102, "C"},     {0x2103, "\xB0" "C"}, {0x2105, "c/o"},
    {0x2106, "c/u"},    {0x2109, "\xB0" "F"}, {0x2114, "lb"},  {0x2115, "'N'"},    {0x2116, "No"},
    {0x2117, "(p)"},    {0x2120, "SM"},     {0x2121, "TEL"},   {0x2153, "1/3"},    {0x2154, "2/3"},
    {0x2155, "1/5"},    {0x2156, "2/5"},    {0x2157, "3/5"},   {0x2158, "4/5"},    {0x2159, "1/6"},
    {0x215A, "5/6"},    {0x215B, "1/8"},    {0x215C, "3/8"},   {0x215D, "5/8"},    {0x215E, "7/8"},
    {0x215F, "1/"},     {0x2160, "I"},      {0x2161, "II"},    {0x2162, "III"},    {0x2163, "IV"},
    {0x2164, "V"},      {0x2165, "VI"},     {0x2166, "VII"},   {0x2167, "VIII"},   {0x2168, "IX"},
    {0x2169, "X"},      {0x216A, "XI"},     {0x216B, "XII"},   {0x2171, "ii"},     {0x2172, "iii"},
    {0x2173, "iv"},     {0x2174, "v"},      {0x2175, "vi"},    {0x2176, "vii"},    {0x2177, "viii"},
    {0x2178, "ix"},     {0x2179, "x"},      {0x217A, "xi"},    {0x217B, "xii"},    {0x2212, "-"},
    {0x02BB, "'"},      {0x02BC, "'"},      {0x02BD, "`"},     {0x02C4, "^"},
};

// New copy of n units plus a terminator.
ichar* dupUnits(const ichar* text, size_t n, const char* tag) {
  size_t units;
  if (!kvoSizeAdd(n, 1, &units)) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", tag);
    return nullptr;
  }
  ichar* d = istrAlloc(units, tag);
  if (!d) return nullptr;
  if (n) memcpy(d, text, n * sizeof(ichar));
  d[n] = 0;
  return d;
}

// The first place in text where every unit of the (non-empty) pattern is equal by eq; null
// when there is none or for a null or empty argument.
template <typename C, typename Eq>
C* findFirst(const C* text, const C* pattern, Eq eq) {
  if (!text || !pattern || !*pattern) return nullptr;
  for (const C* t = text; *t; t++) {
    size_t i = 0;
    while (pattern[i] && t[i] && eq(t[i], pattern[i])) i++;
    if (!pattern[i]) return const_cast<C*>(t);
  }
  return nullptr;
}

bool unitsEqual(ichar a, ichar b, bool exact) { return exact ? a == b : itolower(a) == itolower(b); }

// ---- wildcard matcher ----

// Backtracking is iterative (one frame per wildcard on the current path), so a long
// pattern cannot exhaust the stack.
struct WildFrame {
  size_t pi;     // the wildcard's position in the pattern
  size_t first;  // the first text position the rest of the pattern was tried at
  size_t at;     // the position being tried now
};

struct WildMatcher {
  const ichar* text;
  size_t textLen;
  const ichar* pat;
  size_t patLen;
  bool exact;
  // failFrom[pi]: for the wildcard at pi, the smallest text position t known such that the
  // rest of the pattern after pi matches from no position >= t (kNoMatch: none known).
  // Failure from t implies failure from every later position, so one number suffices.
  size_t* failFrom;
  WildFrame* frames;  // room for one frame per pattern unit

  bool knownToFail(size_t pi, size_t t) const { return failFrom[pi] != kNoMatch && t >= failFrom[pi]; }

  // End of the leftmost-earliest match of the pattern starting at text position ti, or
  // kNoMatch. Wildcards try the rest of the pattern at the earliest position first.
  size_t match(size_t ti) {
    size_t depth = 0;
    size_t pi = 0;
    for (;;) {
      // Walk forward until the pattern is used up or a unit fails to match.
      bool failed = false;
      while (!failed) {
        if (pi == patLen) return ti;
        ichar p = pat[pi];
        if (p == '*' || p == '+') {
          if (p == '*' && pi + 1 == patLen) return textLen;  // a trailing '*' takes the rest
          if (p == '+' && ti >= textLen) {
            failed = true;
            break;
          }
          size_t t = p == '+' ? ti + 1 : ti;
          if (knownToFail(pi, t)) {
            failed = true;
            break;
          }
          frames[depth++] = WildFrame{pi, t, t};
          pi++;
          ti = t;
          continue;
        }
        if (ti >= textLen || (p != '?' && !unitsEqual(text[ti], p, exact))) {
          failed = true;
          break;
        }
        pi++;
        ti++;
      }
      // Backtrack: the innermost wildcard takes one more unit, or is exhausted.
      bool resumed = false;
      while (depth > 0 && !resumed) {
        WildFrame& f = frames[depth - 1];
        f.at++;
        if (f.at <= textLen && !knownToFail(f.pi, f.at)) {
          pi = f.pi + 1;
          ti = f.at;
          resumed = true;
        } else {
          if (failFrom[f.pi] == kNoMatch || f.first < failFrom[f.pi]) failFrom[f.pi] = f.first;
          depth--;
        }
      }
      if (!resumed) return kNoMatch;
    }
  }
};

enum class FindStep { None, Rejected, Found };

bool wordBoundary(ichar u) { return iisspace(u) || iispunct(u); }

// One search of istrFindReplace on text (length len) from start: the match's index and length.
FindStep findStep(const ichar* text, size_t len, size_t start, const ichar* pattern, int exact, int wildcard,
                  int wholeWord, size_t* index, size_t* mlen) {
  if (start > len) return FindStep::None;
  const ichar* m;
  if (wildcard) {
    ichar* end = nullptr;
    m = istrWildFind(text + start, pattern, &end, exact);
    if (!m) return FindStep::None;
    *mlen = static_cast<size_t>(end - m);
  } else {
    m = exact ? istrstr(text + start, pattern) : istristr(text + start, pattern);
    if (!m) return FindStep::None;
    *mlen = istrlen(pattern);
  }
  *index = static_cast<size_t>(m - text);
  if (wholeWord) {
    size_t after = *index + *mlen;
    if ((*index > 0 && !wordBoundary(text[*index - 1])) || (after < len && !wordBoundary(text[after])))
      return FindStep::Rejected;
  }
  return FindStep::Found;
}

// Text with [index, index + mlen) replaced by replacement (tag "istrFindReplace").
ichar* spliceText(const ichar* text, size_t len, size_t index, size_t mlen, const ichar* replacement) {
  size_t rlen = istrlen(replacement);
  size_t n, units;
  if (!kvoSizeAdd(len - mlen, rlen, &n) || !kvoSizeAdd(n, 1, &units)) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "istrFindReplace");
    return nullptr;
  }
  ichar* d = istrAlloc(units, "istrFindReplace");
  if (!d) return nullptr;
  memcpy(d, text, index * sizeof(ichar));
  if (rlen) memcpy(d + index, replacement, rlen * sizeof(ichar));
  memcpy(d + index + rlen, text + index + mlen, (len - index - mlen) * sizeof(ichar));
  d[n] = 0;
  return d;
}

bool isTitleSeparator(ichar u, bool slash) {
  return iisspace(u) || u == '!' || u == '&' || u == ',' || u == '.' || u == ':' || u == ';' || u == '?' ||
         (slash && u == '/');
}

bool isSmallWord(const ichar* word, size_t n) {
  for (const char* w : kSmallWords)
    if (strlen(w) == n && istrnicmpc(word, w, n) == 0) return true;
  return false;
}

// Position of the first roman numeral that the n units start with (see istrRomanIndex).
int romanIndex(const ichar* t, size_t n) {
  for (int k = 0; k < 50; k++) {
    const char* r = kRoman[k];
    size_t rl = strlen(r);
    if (rl > n) continue;
    size_t i = 0;
    while (i < rl && itolower(t[i]) == static_cast<ichar>(r[i])) i++;
    if (i == rl && (rl == n || !iisalpha(t[rl]))) return k;
  }
  return 0;
}

// Writes a snippet of at most n units of text (units 32..126 as bytes, U+E000 dropped,
// others "<%04x>") into the global record's scratch buffer.
const char* snippetOf(const ichar* text, size_t n, bool codes, const CodeString* cs) {
  KVOGlobal* g = kvoGlobalGet();
  if (!g) return "";
  char* buf = g->snippet;
  const size_t cap = sizeof(g->snippet);
  size_t pos = 0;
  for (size_t i = 0; i < n; i++) {
    ichar u;
    if (codes) {
      u = cs->chars[i].unicode;
    } else {
      u = text[i];
      if (!u) break;
    }
    if (u == 0xE000) continue;
    if (u >= 32 && u <= 126) {
      if (pos + 1 >= cap) break;
      buf[pos++] = static_cast<char>(u);
    } else {
      if (pos + 7 > cap) break;  // "<%04x>" and the terminator
      snprintf(buf + pos, 7, "<%04x>", static_cast<unsigned>(u));
      pos += 6;
    }
  }
  buf[pos] = 0;
  return buf;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Basics

ichar* istrAlloc(size_t units, const char* tag) {
  size_t bytes;
  if (!kvoSizeMul(units, sizeof(ichar), &bytes)) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", tag);
    return nullptr;
  }
  return static_cast<ichar*>(kvoMalloc(bytes, tag));
}

size_t istrlen(const ichar* text) {
  if (!text) return 0;
  size_t n = 0;
  while (text[n]) n++;
  return n;
}

size_t istrcpy(ichar* dest, const ichar* src) {
  size_t n = 0;
  if (src)
    for (; src[n]; n++) dest[n] = src[n];
  dest[n] = 0;
  return n;
}

ichar* istrncpy(ichar* dest, const ichar* src, size_t n) {
  if (!dest || n == 0) return dest;
  size_t i = 0;
  if (src)
    for (; i < n && src[i]; i++) dest[i] = src[i];
  if (i < n) dest[i] = 0;
  return dest;
}

ichar* istrcat(ichar* dest, const ichar* src) {
  istrcpy(dest + istrlen(dest), src);
  return dest;
}

ichar* istrdup(const ichar* text) { return text ? dupUnits(text, istrlen(text), "istrdup") : nullptr; }
ichar* istrdupNoTag(const ichar* text) { return text ? dupUnits(text, istrlen(text), "") : nullptr; }
ichar* istrdupTag(const ichar* text, const char* tag) { return text ? dupUnits(text, istrlen(text), tag) : nullptr; }
ichar* kvoWcsdup(const ichar* text) { return istrdupNoTag(text); }

ichar* istrchr(const ichar* text, int c) {
  if (!text) return nullptr;
  ichar want = static_cast<ichar>(c & 0xFF);
  for (const ichar* p = text;; p++) {
    if (*p == want) return const_cast<ichar*>(p);
    if (!*p) return nullptr;
  }
}

ichar* istrFindExtension(const ichar* text) {
  size_t n = istrlen(text);
  for (size_t i = n; i > 1; i--)
    if (text[i - 1] == '.') return const_cast<ichar*>(text + i - 1);
  return nullptr;
}

uint32_t istrHash(const ichar* text) {
  uint32_t h = 12345;
  for (const ichar* p = text; p && *p; p++) h = *p ^ ((h << 3) | (h >> 1));
  return h;
}

// ---------------------------------------------------------------------------------------
// Comparisons

int istrcmp(const ichar* a, const ichar* b) { return a && b ? istrncmp(a, b, SIZE_MAX) : 1; }
int istricmp(const ichar* a, const ichar* b) { return a && b ? istrnicmp(a, b, SIZE_MAX) : 1; }

int istrncmp(const ichar* a, const ichar* b, size_t n) {
  if (n == 0) return 0;
  if (!a || !b) return 1;
  for (size_t i = 0; i < n; i++) {
    if (a[i] != b[i] || !a[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
  }
  return 0;
}

int istrnicmp(const ichar* a, const ichar* b, size_t n) {
  if (n == 0) return 0;
  if (!a || !b) return 1;
  for (size_t i = 0; i < n; i++) {
    ichar x = itolower(a[i]), y = itolower(b[i]);
    if (x != y || !x) return static_cast<int>(x) - static_cast<int>(y);
  }
  return 0;
}

int istrcmpc(const ichar* a, const char* b) {
  if (!a || !b) return 1;
  for (;; a++, b++) {
    int x = *a;
    int y = static_cast<signed char>(*b);
    if (x != y || !x) return x - y;
  }
}

int istricmpc(const ichar* a, const char* b) { return a && b ? istrnicmpc(a, b, SIZE_MAX) : 1; }

int istrnicmpc(const ichar* a, const char* b, size_t n) {
  if (n == 0) return 0;
  if (!a || !b) return 1;
  for (size_t i = 0; i < n; i++) {
    ichar x = itolower(a[i]);
    ichar y = itolower(static_cast<uint8_t>(b[i]));
    if (x != y || !x) return static_cast<int>(x) - static_cast<int>(y);
  }
  return 0;
}

int istrcmpFirstExact(const ichar* a, const ichar* b) {
  if (!a || !b) return 1;
  if (*a != *b || !*a) return static_cast<int>(*a) - static_cast<int>(*b);
  return istricmp(a + 1, b + 1);
}

int istrcmpSkipDigits(const ichar* a, const ichar* b) {
  if (!a || !b) return 1;
  while (*a && *b) {
    while (iisdigit(*a)) a++;
    while (iisdigit(*b)) b++;
    if (!*a || !*b) return 0;
    if (*a != *b) return static_cast<int>(*a) - static_cast<int>(*b);
    a++;
    b++;
  }
  return 0;
}

int istrStartsAmp(const ichar* text) {
  if (!text) return 1;
  return istrncmp(text, u"&amp;", 5) == 0 ? 0 : 1;
}

// ---------------------------------------------------------------------------------------
// Searching and replacing

ichar* istrstr(const ichar* text, const ichar* pattern) {
  return findFirst(text, pattern, [](ichar a, ichar b) { return a == b; });
}

ichar* istristr(const ichar* text, const ichar* pattern) {
  return findFirst(text, pattern, [](ichar a, ichar b) { return itolower(a) == itolower(b); });
}

char* cstristr(const char* text, const char* pattern) {
  return findFirst(text, pattern, [](char a, char b) {
    return itolower(static_cast<uint8_t>(a)) == itolower(static_cast<uint8_t>(b));
  });
}

ichar* istrWildFind(const ichar* text, const ichar* pattern, ichar** end, int exact) {
  if (!text || !pattern) return nullptr;
  size_t patLen = istrlen(pattern);
  size_t textLen = istrlen(text);
  size_t slots, bytes;
  if (!kvoSizeAdd(patLen, 1, &slots) || !kvoSizeMul(slots, sizeof(size_t) + sizeof(WildFrame), &bytes)) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "istrWildFind");
    return nullptr;
  }
  void* work = kvoMalloc(bytes, "istrWildFind");
  if (!work) return nullptr;
  size_t* failFrom = static_cast<size_t*>(work);
  WildFrame* frames = reinterpret_cast<WildFrame*>(failFrom + slots);
  for (size_t i = 0; i < slots; i++) failFrom[i] = kNoMatch;
  WildMatcher m{text, textLen, pattern, patLen, exact != 0, failFrom, frames};
  ichar* found = nullptr;
  for (size_t s = 0; s <= textLen; s++) {
    size_t r = m.match(s);
    if (r != kNoMatch) {
      found = const_cast<ichar*>(text + s);
      if (end) *end = const_cast<ichar*>(text + r);
      break;
    }
  }
  free(work);
  return found;
}

ichar* istrFindReplace(const ichar* text, int32_t start, const ichar* pattern, const ichar* replacement,
                       int exact, int wildcard, int wholeWord, int32_t* pos) {
  if (!text || !pattern || !*pattern || start < 0) return nullptr;
  size_t len = istrlen(text);
  size_t index = 0, mlen = 0;
  int32_t dummy = 0;
  if (!pos) pos = &dummy;
  FindStep step = findStep(text, len, static_cast<size_t>(start), pattern, exact, wildcard, wholeWord, &index, &mlen);
  if (step == FindStep::None) return nullptr;
  if (step == FindStep::Rejected) {
    *pos = static_cast<int32_t>(index + mlen);
    return nullptr;
  }
  if (!replacement) {
    *pos = static_cast<int32_t>(len - index);
    return const_cast<ichar*>(text + index);
  }
  ichar* d = spliceText(text, len, index, mlen, replacement);
  if (d) *pos = static_cast<int32_t>(index + istrlen(replacement));
  return d;
}

ichar* istrFindReplaceAll(const ichar* text, const ichar* pattern, const ichar* replacement, int exact,
                          int wildcard, int wholeWord) {
  if (!text || !pattern || !*pattern) return nullptr;
  const ichar* cur = text;
  ichar* owned = nullptr;  // the latest new text; never the caller's
  size_t len = istrlen(text);
  size_t pos = 0;
  for (;;) {
    size_t index = 0, mlen = 0;
    FindStep step = findStep(cur, len, pos, pattern, exact, wildcard, wholeWord, &index, &mlen);
    if (step == FindStep::None) break;
    if (step == FindStep::Rejected) {
      // Resume after the rejected match; an empty one still moves on by a unit.
      size_t next = index + mlen;
      pos = next > pos ? next : pos + 1;
      if (pos > len) break;
      continue;
    }
    if (!replacement) return const_cast<ichar*>(cur + index);
    ichar* d = spliceText(cur, len, index, mlen, replacement);
    if (!d) {
      free(owned);
      return nullptr;
    }
    free(owned);
    owned = d;
    cur = d;
    pos = index + istrlen(replacement);
    len = istrlen(d);
    if (pos >= len) break;
  }
  return owned;
}

// ---------------------------------------------------------------------------------------
// Case

void istrlwr(ichar* text) { istrMapUnits(text, itolower); }
void istrupr(ichar* text) { istrMapUnits(text, itoupper); }

void istrMapUnits(ichar* text, ichar (*fn)(ichar)) {
  if (!text || !fn) return;
  for (; *text; text++) *text = fn(*text);
}

void istrChangeCase(ichar* dest, const ichar* src, int mode) {
  if (!dest || !src || mode < 1 || mode > 3) return;
  bool atStart = true;
  size_t i = 0;
  for (; src[i]; i++) {
    ichar u = src[i];
    if (mode == 1) {
      dest[i] = itoupper(u);
    } else if (mode == 2) {
      dest[i] = itolower(u);
    } else if (isTitleSeparator(u, false)) {
      dest[i] = u;
      atStart = true;
    } else if (atStart) {
      dest[i] = itoupper(u);
      if (iisalpha(u)) atStart = false;  // the first letter of the word is the one raised
    } else {
      dest[i] = itolower(u);
    }
  }
  dest[i] = 0;
}

void istrTitleCase(ichar* dest, const ichar* src, int mode, int* wordState) {
  if (!dest || !src || mode < 1 || mode > 3) return;
  if (mode != 3) {
    istrChangeCase(dest, src, mode);
    return;
  }
  int localState = 1;
  int* state = wordState ? wordState : &localState;
  if (*state != 2) *state = 1;
  // Words are counted in this call; a word carried over from the previous piece is the
  // first, and only words begun in this call are checked against the small words.
  int words = *state == 2 ? 1 : 0;
  size_t wordStart = kNoMatch;
  size_t i = 0;
  for (; src[i]; i++) {
    ichar u = src[i];
    if (*state == 1) {
      if (iisspace(u) || !iisalpha(u)) {
        dest[i] = u;
        continue;
      }
      if (iisupper(u) && iislower(src[i + 1])) {
        // Already in title case: this word and the rest are kept as they are.
        size_t n = istrlen(src + i);
        memmove(dest + i, src + i, (n + 1) * sizeof(ichar));
        *state = iisalpha(src[i + n - 1]) ? 2 : 1;
        return;
      }
      dest[i] = itoupper(u);
      wordStart = i;
      words++;
      *state = 2;
    } else if (isTitleSeparator(u, true)) {
      if (wordStart != kNoMatch && words > 1 && isSmallWord(dest + wordStart, i - wordStart))
        dest[wordStart] = itolower(dest[wordStart]);
      wordStart = kNoMatch;
      dest[i] = u;
      *state = 1;
    } else {
      dest[i] = itolower(u);
    }
  }
  dest[i] = 0;
}

// ---------------------------------------------------------------------------------------
// White space, lines and escapes

size_t istrCollapseSpaces(ichar* text) {
  if (!text) return 0;
  size_t w = 0;
  for (size_t r = 0; text[r]; r++) {
    // A space that follows a unit and is followed by another space goes.
    if (r > 0 && iisspace(text[r]) && iisspace(text[r + 1])) continue;
    text[w++] = text[r];
  }
  text[w] = 0;
  return w;
}

size_t istrRemoveUnit(ichar* text, ichar unit) {
  if (!text) return 0;
  ichar* out = text;
  for (const ichar* p = text; *p; p++)
    if (*p != unit) *out++ = *p;
  *out = 0;
  return static_cast<size_t>(out - text);
}

int istrLFtoSpace(ichar* text) {
  int n = 0;
  for (ichar* p = text; p && *p; p++)
    if (*p == 10) {
      *p = ' ';
      n++;
    }
  return n;
}

ichar* istrCRtoCRLF(const ichar* text) {
  size_t len = istrlen(text);
  if (len == 0) return nullptr;
  size_t crs = 0;
  for (size_t i = 0; i < len; i++)
    if (text[i] == 13) crs++;
  size_t n, units;
  if (!kvoSizeAdd(len, crs, &n) || !kvoSizeAdd(n, 1, &units)) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "escape015");
    return nullptr;
  }
  ichar* d = istrAlloc(units, "escape015");
  if (!d) return nullptr;
  size_t o = 0;
  for (size_t i = 0; i < len; i++) {
    d[o++] = text[i];
    if (text[i] == 13) d[o++] = 10;
  }
  d[o] = 0;
  return d;
}

ichar* istrdupUnescape(const ichar* text) {
  if (!text) return nullptr;
  ichar* d = dupUnits(text, istrlen(text), "istrdup");
  if (!d) return nullptr;
  size_t o = 0;
  for (size_t i = 0; text[i]; i++) {
    if (text[i] == '\\') {
      ichar n = text[i + 1];
      if (n == '\\' || n == 'r' || n == 'n') {
        d[o++] = n == '\\' ? u'\\' : n == 'r' ? u'\r' : u'\n';
        i++;
        continue;
      }
    }
    d[o++] = text[i];
  }
  d[o] = 0;
  return d;
}

static int hexValue(ichar u) {
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

void istrUnescape(ichar* text) {
  if (!text) return;
  size_t r = 0, w = 0;
  while (text[r]) {
    if (text[r] != '\\') {
      text[w++] = text[r++];
      continue;
    }
    r++;  // past the backslash
    ichar n = text[r];
    if (n >= '0' && n <= '9') {
      // Up to three digits taken as octal; the run stops at a non-digit or the end.
      unsigned v = 0;
      for (int k = 0; k < 3 && text[r] >= '0' && text[r] <= '9'; k++, r++) v = v * 8 + (text[r] - '0');
      text[w++] = static_cast<ichar>(v % 256);
    } else if (n == 10 || n == 13) {
      while (text[r] == 10 || text[r] == 13) r++;  // a continued line
    } else if (n == '\\' || n == 'n' || n == 'r' || n == 't') {
      text[w++] = n == '\\' ? u'\\' : n == 'n' ? u'\n' : n == 'r' ? u'\r' : u'\t';
      r++;
    } else if (n == 'x') {
      r++;
      unsigned v = 0;
      for (int k = 0; k < 4 && hexValue(text[r]) >= 0; k++, r++) v = v * 16 + static_cast<unsigned>(hexValue(text[r]));
      text[w++] = static_cast<ichar>(v);
      if (v == 0) break;  // the value 0 ends the text
    } else if (n) {
      text[w++] = n;  // the backslash is dropped
      r++;
    }
  }
  text[w] = 0;
}

void istrUnescapeSpaces(ichar* text) {
  if (!text) return;
  size_t r = 0, w = 0;
  while (text[r]) {
    if (text[r] == '%') {
      if (text[r + 1] == '2' && text[r + 2] == '0') {
        text[w++] = ' ';
        r += 3;
      } else {
        r++;
      }
      continue;
    }
    text[w++] = text[r++];
  }
  text[w] = 0;
}

char* escapeHtmlSpaces(const char* text) {
  if (!text) return nullptr;
  size_t len = strlen(text), spaces = 0;
  for (size_t i = 0; i < len; i++)
    if (text[i] == ' ') spaces++;
  size_t n;
  if (!kvoSizeMul(spaces, 2, &n) || !kvoSizeAdd(n, len, &n) || !kvoSizeAdd(n, 1, &n)) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "escapeHtmlSpaces");
    return nullptr;
  }
  char* d = static_cast<char*>(kvoMalloc(n, "escapeHtmlSpaces"));
  if (!d) return nullptr;
  size_t o = 0;
  for (size_t i = 0; i < len; i++) {
    if (text[i] == ' ') {
      memcpy(d + o, "%20", 3);
      o += 3;
    } else {
      d[o++] = text[i];
    }
  }
  d[o] = 0;
  return d;
}

// ---------------------------------------------------------------------------------------
// Predicates and other functions

int istrRomanIndex(const ichar* text) { return text ? romanIndex(text, istrlen(text)) : 0; }

int istrIsNumber(const ichar* text) {
  size_t len = istrlen(text);
  if (len >= kNumberTextMax) return 0;
  size_t s = 0;
  while (s < len && iisspace(text[s])) s++;
  size_t e = len;  // one past the last unit looked at
  if (s < len && (text[s] == '(' || text[s] == '[' || text[s] == '{')) {
    ichar close = text[s] == '(' ? u')' : text[s] == '[' ? u']' : u'}';
    while (e > s && iisspace(text[e - 1])) e--;
    if (e < s + 3 || text[e - 1] != close) return 0;  // nothing enclosed, or unclosed
    s++;
    e--;
  }
  if (romanIndex(text + s, e - s) != 0) return 1;
  for (size_t i = s; i < e; i++)
    if (iisdigit(text[i])) return 1;
  return 0;
}

int istrEndsWithStop(const ichar* text) {
  size_t n = istrlen(text);
  while (n > 0 && (iisspace(text[n - 1]) || text[n - 1] == 0xE000)) n--;
  if (n == 0) return 0;
  ichar u = text[n - 1];
  if (iisalnum(u) || u == 0x00AD) return 0;
  if (u < 128 && strchr("#$&(*+,-<[{~@", static_cast<char>(u))) return 0;
  if (u == '.' && n >= 5 && text[n - 2] == '.' && text[n - 3] == '.') return 0;
  return 1;
}

int istrFirstNotLower(const ichar* text) {
  if (!text) return 1;
  while (*text && iisspace(*text)) text++;
  ichar u = *text;
  if (u && u_hasBinaryProperty(u, UCHAR_CASED) && itolower(u) == u) return 0;
  return 1;
}

const char* istrsnippet(const ichar* text) { return istrSnippetN(text, SIZE_MAX); }

const char* istrSnippetN(const ichar* text, size_t n) {
  if (!text) n = 0;
  return snippetOf(text, n, false, nullptr);
}

const char* icsnippet(const CodeString* codes) {
  size_t n = codes && codes->count > 0 ? static_cast<size_t>(codes->count) : 0;
  return snippetOf(nullptr, n, true, codes);
}

const char* getLigatureExpansion(ichar unit) {
  // The table starts at U+0132: Latin-1 text, nearly every char asked for, has no expansion.
  if (unit < 0x0132) return nullptr;
  for (const Ligature& l : kLigatures)
    if (l.unit == unit) return l.expansion;
  return nullptr;
}

ichar* expandLigatures(const ichar* text) {
  if (!text) return nullptr;
  // The exact size: an expansion can be longer than three units (U+2167 is "VIII").
  size_t n = 0;
  for (const ichar* p = text; *p; p++) {
    const char* e = getLigatureExpansion(*p);
    if (!kvoSizeAdd(n, e ? strlen(e) : 1, &n)) {
      KVO_SET_ERROR(KVO_ERR_MEMORY, "expandLigatures");
      return nullptr;
    }
  }
  size_t units;
  if (!kvoSizeAdd(n, 1, &units)) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "expandLigatures");
    return nullptr;
  }
  ichar* d = istrAlloc(units, "expandLigatures");
  if (!d) return nullptr;
  size_t o = 0;
  for (const ichar* p = text; *p; p++) {
    if (const char* e = getLigatureExpansion(*p)) {
      for (; *e; e++) d[o++] = static_cast<uint8_t>(*e);
    } else {
      d[o++] = *p;
    }
  }
  d[o] = 0;
  return d;
}

ichar* getXMLKeyVal(const ichar* text, const ichar* key) {
  const ichar* k = istrstr(text, key);
  if (!k) return nullptr;
  const ichar* p = k + istrlen(key);
  if (!*p) return nullptr;
  p++;  // the unit that closes the key (usually '>')
  const ichar* q = p;
  while (*q && *q != '<') q++;
  if (!*q) return nullptr;
  ichar* d = dupUnits(p, static_cast<size_t>(q - p), "getXMLKeyVal");
  if (!d) return nullptr;
  size_t r = 0, w = 0;
  while (d[r]) {
    if (istrncmp(d + r, u"&amp;", 5) == 0) {
      d[w++] = '&';
      r += 5;
    } else {
      d[w++] = d[r++];
    }
  }
  d[w] = 0;
  return d;
}

size_t istrStripControlChars(ichar* text, size_t count) {
  if (!text) return 0;
  size_t w = 0;
  for (size_t r = 0; r < count; r++) {
    ichar u = text[r];
    if (u < 32 && u != 9 && u != 13) continue;
    text[w++] = u == 0x2011 ? u'-' : u;
  }
  if (w < count) text[w] = 0;
  return w;
}
