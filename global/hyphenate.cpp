// Hyphenation with TeX pattern files. loadHyphenationDict reads a dictionary file (and the
// files it names with "\input"), gathers the text of its "\patterns{" and "\hyphenation{"
// blocks, and turns every token into a KVOHyphenEntry kept in the dictionary's arena; the
// tables are sorted so that kvoHyphenateWord finds patterns and exceptions by binary search.
// The process cache (KVOGlobal hyphDict/hyphPath/hyphUses) and every dictionary's use count
// are changed only under the "global" lock; a dictionary is freed when its count reaches 0,
// so a thread never loses a dictionary it holds. Invariants: every pattern has 1 to 255
// letters, every exception 2 to 255 (".", at most 253 letters, "."), values are 0 to 9 (0 or
// 1 for exceptions). Files are outside input: each read is bounded in size, nesting and
// count, and a malformed file fails with error 14 and frees whatever was made.
#include "global/hyphenate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/file.h"
#include "global/global.h"
#include "global/gstr.h"
#include "global/icharconv.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/utils.h"

namespace {

// Largest single dictionary file: the biggest TeX pattern files are under 2 MiB.
constexpr size_t kMaxFileBytes = 16u << 20;
// Largest sum of all files read for one dictionary, so that repeated "\input" stays bounded.
constexpr size_t kMaxTotalBytes = 32u << 20;
// Deepest "\input" nesting; a file that names itself stops here.
constexpr int kMaxInputDepth = 8;
// Most files read for one dictionary.
constexpr int kMaxInputFiles = 64;
// Longest "\input" name, in 16-bit units.
constexpr size_t kMaxInputName = 1024;
// Arena block size of a dictionary.
constexpr size_t kArenaBlock = 4096;

const char* kSectionsTag = "loadMergeRemoveComments";

// ---------------------------------------------------------------------------------------
// 16-bit text helpers

inline bool isBlank(char16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
inline bool isDigit(char16_t c) { return c >= '0' && c <= '9'; }

// Position of needle (zero-terminated) in text[0..n), or n when absent.
size_t u16Find(const char16_t* text, size_t n, const char16_t* needle) {
  size_t m = istrlen(needle);
  if (m > n) return n;
  for (size_t i = 0; i + m <= n; i++) {
    if (memcmp(text + i, needle, m * sizeof(char16_t)) == 0) return i;
  }
  return n;
}

size_t u16FindChar(const char16_t* text, size_t n, char16_t c) {
  for (size_t i = 0; i < n; i++)
    if (text[i] == c) return i;
  return n;
}

// ---------------------------------------------------------------------------------------
// Collecting the block texts

struct U16Text {
  char16_t* data;
  size_t length;
  size_t capacity;
};

int textAppend(U16Text* t, const char16_t* p, size_t n, bool blank) {
  size_t need;
  if (!kvoSizeAdd(t->length, n + 1, &need)) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", ipGStrTranslate("Hyphen file sections"));
    return KVO_ERR_MEMORY;
  }
  if (need > t->capacity) {
    size_t cap = t->capacity ? t->capacity : 4096;
    while (cap < need) cap *= 2;
    size_t bytes;
    char16_t* grown = nullptr;
    if (kvoSizeMul(cap, sizeof(char16_t), &bytes))
      grown = static_cast<char16_t*>(kvoRealloc(t->data, bytes, kSectionsTag));
    if (!grown) {
      KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", ipGStrTranslate("Hyphen file sections"));
      return KVO_ERR_MEMORY;
    }
    t->data = grown;
    t->capacity = cap;
  }
  if (n) memcpy(t->data + t->length, p, n * sizeof(char16_t));
  t->length += n;
  if (blank) t->data[t->length++] = ' ';
  return 0;
}

struct MergeState {
  U16Text blocks[2];  // 0: patterns, 1: exceptions
  int block;          // the open block, -1 outside
  bool sawBlock;      // some block was opened
  int depth;
  int files;
  size_t totalBytes;
};

// Reads a whole regular file of at most the remaining byte budget. shown names the file in
// messages. The caller frees *data (null for an empty file).
int readDictFile(MergeState* s, const char* path, const char* shown, uint8_t** data, size_t* length) {
  *data = nullptr;
  *length = 0;
  // Non-blocking open so that a FIFO in place of a dictionary cannot stall the loader.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    KVO_SET_ERROR(KVO_ERR_OPEN, ipGStrTranslate("Hyphenation dictionary '%s'"), shown);
    return KVO_ERR_OPEN;
  }
  size_t size = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  if (size > kMaxFileBytes || size > kMaxTotalBytes - s->totalBytes) {
    close(fd);
    KVO_SET_ERROR(KVO_ERR_LIMIT, ipGStrTranslate("Hyphenation dictionary '%s' is too large"), shown);
    return KVO_ERR_LIMIT;
  }
  if (size == 0) {
    close(fd);
    return 0;
  }
  uint8_t* buf = static_cast<uint8_t*>(kvoMalloc(size, kSectionsTag));
  if (!buf) {
    close(fd);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", ipGStrTranslate("Hyphen file sections"));
    return KVO_ERR_MEMORY;
  }
  // A file that shrank while being read keeps what was there.
  ssize_t r = kvoReadFull(fd, buf, size);
  close(fd);
  if (r < 0) {
    free(buf);
    KVO_SET_ERROR(KVO_ERR_READ, ipGStrTranslate("Hyphenation dictionary '%s'"), shown);
    return KVO_ERR_READ;
  }
  size_t got = static_cast<size_t>(r);
  s->totalBytes += got;
  *data = buf;
  *length = got;
  return 0;
}

int mergeFile(MergeState* s, const char* path, const char* shown);

// "\input NAME": reads NAME.tex from the dictionary's folder. The name may not leave that
// folder ("..") since it comes from the file itself.
int mergeInput(MergeState* s, const char* folder, const char16_t* name, size_t n) {
  char nameUtf8[kMaxInputName * 3 + 1];
  istrntoUTF8Strict(nameUtf8, sizeof nameUtf8, name, n);
  bool escapes = false;
  for (const char* c = nameUtf8; *c;) {
    const char* e = strchr(c, '/');
    size_t len = e ? static_cast<size_t>(e - c) : strlen(c);
    if (len == 2 && c[0] == '.' && c[1] == '.') escapes = true;
    c += len + (e ? 1 : 0);
  }
  if (escapes) {
    KVO_SET_ERROR(KVO_ERR_OPEN, ipGStrTranslate("Hyphenation dictionary '%s'"), nameUtf8);
    return KVO_ERR_OPEN;
  }
  if (s->depth >= kMaxInputDepth || s->files >= kMaxInputFiles) {
    KVO_SET_ERROR(KVO_ERR_LIMIT, ipGStrTranslate("Too many nested hyphenation files at '%s'"), nameUtf8);
    return KVO_ERR_LIMIT;
  }
  size_t pathLen = strlen(folder) + 1 + strlen(nameUtf8) + 4 + 1;
  char* path = static_cast<char*>(kvoMalloc(pathLen, kSectionsTag));
  if (!path) return KVO_ERR_MEMORY;
  snprintf(path, pathLen, "%s%s%s.tex", folder, "/", nameUtf8);
  s->depth++;
  int rc = mergeFile(s, path, nameUtf8);
  s->depth--;
  free(path);
  return rc;
}

// One line (comment removed, not empty) in the current state.
int mergeLine(MergeState* s, const char* folder, const char16_t* p, size_t n) {
  for (;;) {
    if (s->block >= 0) {
      size_t close = u16FindChar(p, n, '}');
      if (u16FindChar(p, n, '{') == n && close < n) {
        // The block ends at this brace; the rest of the line is dropped.
        int rc = textAppend(&s->blocks[s->block], p, close, true);
        s->block = -1;
        return rc;
      }
      return textAppend(&s->blocks[s->block], p, n, true);
    }
    size_t at = u16Find(p, n, u"\\input");
    if (at < n) {
      size_t i = at + 6;
      while (i < n && isBlank(p[i])) i++;
      size_t start = i;
      while (i < n && !isBlank(p[i])) i++;
      if (i == start || i - start > kMaxInputName) {
        KVO_SET_ERROR(KVO_ERR_FORMAT, "%s", ipGStrTranslate("/input - parse error"));
        return KVO_ERR_FORMAT;
      }
      int rc = mergeInput(s, folder, p + start, i - start);
      if (rc) return rc;
      p += i;
      n -= i;
      continue;
    }
    static constexpr const char16_t* kOpeners[2] = {u"\\patterns{", u"\\hyphenation{"};
    int opened = -1;
    for (int b = 0; b < 2 && opened < 0; b++) {
      at = u16Find(p, n, kOpeners[b]);
      if (at < n) {
        opened = b;
        size_t skip = at + istrlen(kOpeners[b]);
        p += skip;
        n -= skip;
      }
    }
    if (opened < 0) return 0;
    s->block = opened;
    s->sawBlock = true;
  }
}

// Reads one file and merges its lines into the block texts.
int mergeFile(MergeState* s, const char* path, const char* shown) {
  s->files++;
  uint8_t* bytes = nullptr;
  size_t size = 0;
  int rc = readDictFile(s, path, shown, &bytes, &size);
  if (rc) return rc;
  char16_t* text = nullptr;
  char* folder = nullptr;
  size_t units = 0;
  if (size) {
    // UTF-8 never needs more units than bytes; malformed bytes become U+FFFD.
    size_t textBytes;
    if (!kvoSizeAdd(size, 1, &textBytes) || !kvoSizeMul(textBytes, sizeof(char16_t), &textBytes) ||
        !(text = static_cast<char16_t*>(kvoMalloc(textBytes, kSectionsTag)))) {
      KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", ipGStrTranslate("Hyphen file sections"));
      rc = KVO_ERR_MEMORY;
      goto fail;
    }
    units = utf8ntoistrStrict(text, reinterpret_cast<const char*>(bytes), size);
  }
  free(bytes);
  bytes = nullptr;
  // The folder that "\input" names are read from: "." for a bare file name, "" for a file
  // in the root (so that the joined path is "/name.tex").
  {
    const char* slash = strrchr(path, '/');
    folder = slash ? static_cast<char*>(kvoMalloc(static_cast<size_t>(slash - path) + 1, kSectionsTag))
                   : kvoStrdup(".", kSectionsTag);
    if (!folder) {
      rc = KVO_ERR_MEMORY;
      goto fail;
    }
    if (slash) {
      memcpy(folder, path, static_cast<size_t>(slash - path));
      folder[slash - path] = 0;
    }
  }
  for (size_t pos = 0; pos < units;) {
    size_t end = pos + u16FindChar(text + pos, units - pos, '\n');
    size_t lineEnd = pos + u16FindChar(text + pos, end - pos, '%');  // a comment runs to the end
    if (lineEnd > pos) {
      rc = mergeLine(s, folder, text + pos, lineEnd - pos);
      if (rc) goto fail;
    }
    pos = end + 1;
  }
fail:
  free(folder);
  free(text);
  free(bytes);
  return rc;
}

void freeSections(MergeState* s) {
  for (U16Text& t : s->blocks) {
    free(t.data);
    t = U16Text{};
  }
}

// Gathers the pattern and exception block texts of the dictionary file and its "\input"
// files. On failure nothing is left allocated.
int loadMergeRemoveComments(const char* path, MergeState* s) {
  *s = MergeState{};
  s->block = -1;
  int rc = mergeFile(s, path, path);
  if (rc == 0 && s->block >= 0) {
    // A file cut short inside a block is damaged, not a smaller dictionary.
    KVO_SET_ERROR(KVO_ERR_FORMAT, ipGStrTranslate("Unterminated block in hyphenation dictionary '%s'"), path);
    rc = KVO_ERR_FORMAT;
  }
  if (rc == 0 && !s->sawBlock) {
    KVO_SET_ERROR(KVO_ERR_FORMAT, ipGStrTranslate("No patterns or exceptions in hyphenation dictionary '%s'"), path);
    rc = KVO_ERR_FORMAT;
  }
  if (rc) freeSections(s);
  return rc;
}

// ---------------------------------------------------------------------------------------
// Entries

struct AccentRow {
  const char16_t* text;
  char16_t code;  // 0: the text is removed
};

// TeX accent macros in pattern files, applied in this order. "\c{c}" and "\oeOT" come before
// the rows that would otherwise eat part of them ("}" and "\oe").
const AccentRow kAccents[] = {
    {u"\\c{c}", 0x00E7}, {u"\\oeOT", 0x0153}, {u"\\n{", 0},      {u"}", 0},
    {u"\\`a", 0x00E0},   {u"\\^a", 0x00E2},   {u"\\`e", 0x00E8}, {u"\\'e", 0x00E9},
    {u"\\^e", 0x00EA},   {u"\\\"e", 0x00EB},  {u"\\^i", 0x00EE}, {u"\\\"i", 0x00EF},
    {u"\\^o", 0x00F4},   {u"\\oe", 0x0153},   {u"\\`u", 0x00F9}, {u"\\^u", 0x00FB},
    {u"\\\"u", 0x00FC},  {u"\\\"y", 0x00FF},  {u"\"a", 0x00E4},  {u"\"o", 0x00F6},
    {u"\"u", 0x00FC},
};

// Applies the accent table in place; returns the new length (never longer).
size_t applyAccents(char16_t* t, size_t n) {
  for (const AccentRow& row : kAccents) {
    size_t m = istrlen(row.text);
    size_t o = 0;
    for (size_t i = 0; i < n;) {
      if (n - i >= m && memcmp(t + i, row.text, m * sizeof(char16_t)) == 0) {
        if (row.code) t[o++] = row.code;
        i += m;
      } else {
        t[o++] = t[i++];
      }
    }
    n = o;
  }
  return n;
}

// "^^xy" at i: the letter with hexadecimal code xy, else -1.
int caretLetter(const char16_t* t, size_t n, size_t i) {
  if (n - i < 4 || t[i] != '^' || t[i + 1] != '^') return -1;
  int hi = kvoHexDigit(t[i + 2]), lo = kvoHexDigit(t[i + 3]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

void badToken(const char* fmt, const char16_t* tok, size_t n) {
  char shown[200];
  istrntoUTF8Strict(shown, sizeof shown, tok, n < 60 ? n : 60);
  KVO_SET_ERROR(KVO_ERR_FORMAT, ipGStrTranslate(fmt), shown);
}

bool allocEntry(KVOChain* arena, KVOHyphenEntry* e, size_t n) {
  // n is at most 255, so the sizes cannot overflow.
  e->n = static_cast<int32_t>(n);
  e->letters = static_cast<char16_t*>(kvoChainAlloc(arena, (n + 1) * sizeof(char16_t)));
  e->values = static_cast<int32_t*>(kvoChainCalloc(arena, (n + 1) * sizeof(int32_t)));
  if (e->letters && e->values) return true;
  KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", ipGStrTranslate("Could not allocate memory for hyphens"));
  return false;
}

// One pattern token (changed in place by the accent table).
int readPattern(KVOChain* arena, char16_t* tok, size_t n, KVOHyphenEntry* e) {
  n = applyAccents(tok, n);
  size_t letters = 0;
  for (size_t i = 0; i < n;) {
    if (isDigit(tok[i])) {
      i++;
    } else {
      i += caretLetter(tok, n, i) >= 0 ? 4 : 1;
      letters++;
    }
  }
  if (letters == 0 || letters > KVO_HYPHEN_MAX_PATTERN) {
    badToken("Bad hyphenation pattern '%s'", tok, n);
    return KVO_ERR_FORMAT;
  }
  if (!allocEntry(arena, e, letters)) return KVO_ERR_MEMORY;
  size_t k = 0;
  for (size_t i = 0; i < n;) {
    if (isDigit(tok[i])) {
      e->values[k] = tok[i++] - '0';
      continue;
    }
    int code = caretLetter(tok, n, i);
    if (code >= 0) {
      e->letters[k++] = static_cast<char16_t>(code);
      i += 4;
    } else {
      e->letters[k++] = tok[i++];
    }
  }
  e->letters[k] = 0;
  return 0;
}

// One exception token: "." + the word without hyphens + ".", value 1 at each hyphen's gap.
int readException(KVOChain* arena, const char16_t* tok, size_t n, KVOHyphenEntry* e) {
  size_t i = 0;
  while (i < n && !iisalnum(tok[i]) && tok[i] != '-') i++;
  size_t start = i, letters = 0;
  for (; i < n; i++) {
    if (iisalnum(tok[i]))
      letters++;
    else if (tok[i] != '-')
      break;
  }
  if (letters > KVO_HYPHEN_MAX_WORD) {
    badToken("Hyphenation exception too long '%s'", tok, n);
    return KVO_ERR_FORMAT;
  }
  if (!allocEntry(arena, e, letters + 2)) return KVO_ERR_MEMORY;
  size_t k = 0;
  e->letters[k++] = '.';
  for (i = start; i < n; i++) {
    if (iisalnum(tok[i]))
      e->letters[k++] = tok[i];
    else if (tok[i] == '-')
      e->values[k] = 1;
    else
      break;
  }
  e->letters[k++] = '.';
  e->letters[k] = 0;
  return 0;
}

// Calls fn(token, length) for every blank-separated token; stops at the first non-zero result.
template <typename Fn>
int forEachToken(U16Text* t, Fn fn) {
  size_t i = 0;
  while (i < t->length) {
    while (i < t->length && isBlank(t->data[i])) i++;
    size_t start = i;
    while (i < t->length && !isBlank(t->data[i])) i++;
    if (i > start) {
      int rc = fn(t->data + start, i - start);
      if (rc) return rc;
    }
  }
  return 0;
}

int compareUnits(const char16_t* a, const char16_t* b, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

bool patternLess(const KVOHyphenEntry& a, const KVOHyphenEntry& b) {
  if (a.n != b.n) return a.n < b.n;
  return compareUnits(a.letters, b.letters, static_cast<size_t>(a.n)) < 0;
}

// Exception letters hold no zero unit, so comparing up to the shorter terminator orders them.
int compareText(const char16_t* a, const char16_t* b) {
  for (;; a++, b++) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (!*a) return 0;
  }
}

bool exceptionLess(const KVOHyphenEntry& a, const KVOHyphenEntry& b) {
  return compareText(a.letters, b.letters) < 0;
}

// Allocates a table for count entries (count is at most the text length).
KVOHyphenEntry* allocTable(KVOChain* arena, size_t count) {
  size_t bytes;
  KVOHyphenEntry* table = nullptr;
  if (kvoSizeMul(count, sizeof(KVOHyphenEntry), &bytes))
    table = static_cast<KVOHyphenEntry*>(kvoChainAlloc(arena, bytes));
  if (!table) KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", ipGStrTranslate("Could not allocate memory for hyphens"));
  return table;
}

// Reads every token of the text with readEntry into a new table in the dictionary's arena
// (*table stays null for a text without tokens). At most one token per two units of text, so
// the count fits the tables' 32-bit counts.
template <typename ReadEntry>
int readTable(KVOHyphenDict* d, U16Text* text, ReadEntry readEntry, KVOHyphenEntry** table, size_t* count) {
  *count = 0;
  forEachToken(text, [&](char16_t*, size_t) { return (*count)++, 0; });
  if (*count) {
    *table = allocTable(d->arena, *count);
    if (!*table) return KVO_ERR_MEMORY;
  }
  size_t k = 0;
  return forEachToken(text, [&](char16_t* tok, size_t n) { return readEntry(d->arena, tok, n, &(*table)[k++]); });
}

int readPatterns(KVOHyphenDict* d, U16Text* text) {
  for (int32_t& e : d->lengthIndex) e = -1;
  size_t count;
  if (int rc = readTable(d, text, readPattern, &d->patterns, &count)) return rc;
  // A pattern given twice counts with the larger value at each gap, as if both were applied.
  std::stable_sort(d->patterns, d->patterns + count, patternLess);
  size_t out = 0;
  for (size_t i = 0; i < count; i++) {
    KVOHyphenEntry& e = d->patterns[i];
    if (out > 0 && !patternLess(d->patterns[out - 1], e)) {
      KVOHyphenEntry& kept = d->patterns[out - 1];
      for (int32_t v = 0; v <= e.n; v++) kept.values[v] = std::max(kept.values[v], e.values[v]);
      continue;
    }
    d->patterns[out++] = e;
  }
  d->patternCount = static_cast<int32_t>(out);
  int32_t longest = 0;
  for (int32_t i = 0; i < d->patternCount; i++) {
    int32_t n = d->patterns[i].n;
    if (d->lengthIndex[n - 1] < 0) d->lengthIndex[n - 1] = i;
    longest = n;
  }
  d->lengthIndex[longest] = -2;  // longest <= 255
  return 0;
}

int readExceptions(KVOHyphenDict* d, U16Text* text) {
  size_t count;
  if (int rc = readTable(d, text, readException, &d->exceptions, &count)) return rc;
  // A word given twice keeps its last hyphenation, as a later exception replaces an earlier.
  std::stable_sort(d->exceptions, d->exceptions + count, exceptionLess);
  size_t out = 0;
  for (size_t i = 0; i < count; i++) {
    if (out > 0 && !exceptionLess(d->exceptions[out - 1], d->exceptions[i]))
      d->exceptions[out - 1] = d->exceptions[i];
    else
      d->exceptions[out++] = d->exceptions[i];
  }
  d->exceptionCount = static_cast<int32_t>(out);
  return 0;
}

// ---------------------------------------------------------------------------------------
// Process cache; callers hold the "global" lock.

void dropCache(KVOGlobal* g) {
  KVOHyphenDict* d = static_cast<KVOHyphenDict*>(g->hyphDict);
  g->hyphDict = nullptr;
  free(g->hyphPath);
  g->hyphPath = nullptr;
  g->hyphUses = 0;
  if (d && d->uses <= 0) freeHyphenationDict(d);
}

}  // namespace

KVOHyphenDict* loadHyphenationDict(const char* path) {
  if (!path) {
    KVO_SET_ERROR(KVO_ERR_OPEN, ipGStrTranslate("Hyphenation dictionary '%s'"), "");
    return nullptr;
  }
  MergeState s;
  int rc = loadMergeRemoveComments(path, &s);
  if (rc) return nullptr;
  KVOHyphenDict* d = static_cast<KVOHyphenDict*>(kvoCalloc(sizeof(KVOHyphenDict), "loadHyphenationDict"));
  if (d) d->arena = kvoChainCreate(kArenaBlock);
  if (!d || !d->arena) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", ipGStrTranslate("Could not allocate memory for hyphens"));
    rc = KVO_ERR_MEMORY;
    goto fail;
  }
  rc = readPatterns(d, &s.blocks[0]);
  if (rc) goto fail;
  rc = readExceptions(d, &s.blocks[1]);
  if (rc) goto fail;
  freeSections(&s);
  return d;
fail:
  freeSections(&s);
  freeHyphenationDict(d);
  return nullptr;
}

void freeHyphenationDict(KVOHyphenDict* dict) {
  if (!dict) return;
  kvoChainFree(dict->arena);
  free(dict);
}

int kvoHyphenateWord(const KVOHyphenDict* dict, const char16_t* word, int32_t* out) {
  if (!dict || !word || !out) return 0;
  size_t len = 0;
  while (len <= static_cast<size_t>(KVO_HYPHEN_MAX_WORD) && word[len]) len++;
  if (len > static_cast<size_t>(KVO_HYPHEN_MAX_WORD)) return 0;
  size_t w = 0;
  while (w < len && word[w] != ' ' && word[w] != '.' && word[w] != ',' && word[w] != ';' && word[w] != ':' &&
         word[w] != '-')
    w++;
  if (w < 2) return 0;
  size_t keyLen = w + 2;  // at most 255
  char16_t* key = static_cast<char16_t*>(kvoMalloc((keyLen + 1) * sizeof(char16_t), "kvoHyphenateWord patt"));
  int32_t* val = static_cast<int32_t*>(kvoCalloc((keyLen + 1) * sizeof(int32_t), "kvoHyphenateWord val"));
  int result = 0;
  if (!key || !val) goto done;
  key[0] = '.';
  for (size_t i = 0; i < w; i++) key[i + 1] = itolower(word[i]);
  key[keyLen - 1] = '.';
  key[keyLen] = 0;
  {
    // Exceptions first: an exact match replaces the patterns.
    const KVOHyphenEntry* ex = nullptr;
    int32_t lo = 0, hi = dict->exceptionCount;
    while (lo < hi && !ex) {
      int32_t mid = lo + (hi - lo) / 2;
      int c = compareText(key, dict->exceptions[mid].letters);
      if (c == 0)
        ex = &dict->exceptions[mid];
      else if (c < 0)
        hi = mid;
      else
        lo = mid + 1;
    }
    if (ex) {
      for (size_t i = 0; i <= keyLen && i <= static_cast<size_t>(ex->n); i++) val[i] = ex->values[i];
    } else {
      // End of each length's run of patterns.
      int32_t groupEnd[256];
      int32_t next = dict->patternCount;
      for (int i = 255; i >= 0; i--) {
        if (dict->lengthIndex[i] >= 0) {
          groupEnd[i] = next;
          next = dict->lengthIndex[i];
        }
      }
      for (size_t s = 0; s < keyLen; s++) {
        for (size_t L = 1; L <= 255 && s + L <= keyLen; L++) {
          int32_t first = dict->lengthIndex[L - 1];
          if (first == -2) break;
          if (first < 0) continue;
          int32_t lo2 = first, hi2 = groupEnd[L - 1];
          while (lo2 < hi2) {
            int32_t mid = lo2 + (hi2 - lo2) / 2;
            const KVOHyphenEntry& p = dict->patterns[mid];
            int c = compareUnits(key + s, p.letters, L);
            if (c == 0) {
              for (size_t k = 0; k <= L; k++)
                if (p.values[k] > val[s + k]) val[s + k] = p.values[k];
              break;
            }
            if (c < 0)
              hi2 = mid;
            else
              lo2 = mid + 1;
          }
        }
      }
    }
  }
  for (size_t i = 0; i + 1 < w; i++) {
    out[i] = val[i + 2];
    if (out[i] & 1) result = 1;
  }
done:
  free(key);
  free(val);
  return result;
}

KVOHyphenDict* kvoHyphenatorOpen(const char* path) {
  KVOGlobal* g = kvoGlobalGet();
  if (!g || !g->lock) {
    // No process cache on this thread: the dictionary is its caller's alone.
    KVOHyphenDict* d = loadHyphenationDict(path);
    if (d) d->uses = 1;
    return d;
  }
  if (KVO_LOCK_WRITE(g->lock) != 0) return nullptr;
  KVOHyphenDict* d = static_cast<KVOHyphenDict*>(g->hyphDict);
  if (d && path && g->hyphPath && strcmp(g->hyphPath, path) == 0) {
    d->uses++;
    g->hyphUses = d->uses;
    kvoLockUnlock(g->lock);
    return d;
  }
  // Loaded under the lock so that two threads asking for the same new path share one copy.
  d = loadHyphenationDict(path);
  char* copy = d ? kvoStrdup(path, "kvoHyphenatorOpen") : nullptr;
  if (!copy) {
    freeHyphenationDict(d);
    kvoLockUnlock(g->lock);
    return nullptr;
  }
  // The dictionary it replaces stays with its holders; it is freed here only when it has none.
  dropCache(g);
  d->uses = 1;
  g->hyphDict = d;
  g->hyphPath = copy;
  g->hyphUses = 1;
  kvoLockUnlock(g->lock);
  return d;
}

void kvoHyphenatorClose(KVOHyphenDict* dict) {
  if (!dict) return;
  KVOGlobal* g = kvoGlobalGet();
  if (!g || !g->lock) {
    if (--dict->uses <= 0) freeHyphenationDict(dict);
    return;
  }
  // Without the lock the count cannot be changed safely: keeping the dictionary is the lesser harm.
  if (KVO_LOCK_WRITE(g->lock) != 0) return;
  dict->uses--;
  if (dict == g->hyphDict) {
    g->hyphUses = dict->uses;
    if (dict->uses <= 0) dropCache(g);  // frees it
  } else if (dict->uses <= 0) {
    freeHyphenationDict(dict);
  }
  kvoLockUnlock(g->lock);
}

void kvoHyphenatorFree(void) {
  KVOGlobal* g = kvoGlobalGet();
  if (!g || !g->lock) return;
  if (KVO_LOCK_WRITE(g->lock) != 0) return;
  dropCache(g);
  kvoLockUnlock(g->lock);
}
