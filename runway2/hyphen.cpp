// Dehyphenation word test and the word list it falls back on. The list is read whole, split
// in place at white space, and then copied in ascending byte order into one new buffer, so
// that the binary searches hold for any file (a word list in another order would otherwise
// make them miss words that are there) and the first pointer is still the buffer's start.
#include "runway2/hyphen.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "global/date_srep.h"
#include "global/file.h"
#include "global/gstr.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/prefsRead.h"
#include "global/spellcheck.h"
#include "runway2/kvoDoc.h"
#include "runway2/runway.h"

const char* const kHyphenEndings[HYPHEN_ENDING_COUNT] = {
    "able",    "al",      "alism",    "alize",   "ance",   "ant",     "ate",     "ation",    "ational",
    "ative",   "ator",    "ators",    "ble",     "ed",     "eds",     "eed",     "ement",    "ements",
    "ence",    "ent",     "er",       "fic",     "ful",    "fulness", "fully",   "ible",     "ic",
    "ical",    "icate",   "icates",   "ies",     "ing",    "ings",    "ion",     "ions",     "ism",
    "ive",     "ised",    "ity",      "ities",   "eration", "erations", "est",   "ives",     "ivity",
    "ivities", "iveness", "ization",  "izations", "ize",   "izer",    "lence",   "lences",   "less",
    "log",     "logs",    "ment",     "ments",   "ness",   "ous",     "ousness", "sses",     "ter",
    "ters",    "tion",    "tions",    "tional",  "tionals"};

namespace {

constexpr size_t kMarkerLength = sizeof(PREFS_SCRAMBLED_MARKER) - 1;

bool isHyphenUnit(ichar c) { return c == 0x2D || c == 0xAD; }

bool isSpaceByte(char c) { return iisspace(static_cast<ichar>(static_cast<unsigned char>(c))) != 0; }

// Copies at most HYPHEN_WORD_MAX bytes of word into out (HYPHEN_WORD_MAX + 1 bytes).
void copyWord(char* out, const char* word) {
  size_t n = strnlen(word, HYPHEN_WORD_MAX);
  memcpy(out, word, n);
  out[n] = 0;
}

// A part of the test: at most HYPHEN_PART_MAX units.
struct Part {
  ichar units[HYPHEN_PART_MAX + 1];
  int32_t length;

  void set(const ichar* from, int64_t n) {
    length = static_cast<int32_t>(std::min<int64_t>(n, HYPHEN_PART_MAX));
    if (length > 0) memcpy(units, from, static_cast<size_t>(length) * sizeof(ichar));
    units[length] = 0;
  }
  void append(const Part& other) {
    int32_t n = std::min(other.length, HYPHEN_PART_MAX - length);
    if (n > 0) memcpy(units + length, other.units, static_cast<size_t>(n) * sizeof(ichar));
    length += n;
    units[length] = 0;
  }
  // Lower case, then cut after the last letter; the first unit always stays.
  void normalise() {
    istrlwr(units);
    int32_t last = -1;
    for (int32_t i = 0; i < length; i++)
      if (iisalpha(units[i])) last = i;
    int32_t keep = last >= 0 ? last + 1 : std::min(length, 1);
    length = keep;
    units[length] = 0;
  }
};

// The narrow key of a part (istrtoc), or false when it needs more than HYPHEN_KEY_MAX bytes:
// such a word is in no list.
bool makeKey(const Part& part, char* key) {
  if (istrtocLength(part.units) > static_cast<size_t>(HYPHEN_KEY_MAX)) return false;
  return istrtoc(key, HYPHEN_KEY_MAX + 1, part.units) == 0;
}

bool inList(const Part& part, char* const* words, int32_t count) {
  char key[HYPHEN_KEY_MAX + 1];
  return makeKey(part, key) && wordListFind(key, words, count);
}

bool isEnding(const Part& part) {
  for (const char* ending : kHyphenEndings)
    if (istrcmpc(part.units, ending) == 0) return true;
  return false;
}

}  // namespace

char* wordListRead(const char* path) {
  int64_t size = path && *path ? kvoFileSize(path) : 0;
  if (size <= 0) {
    kvoClearError();
    KVO_SET_ERROR(KVO_ERR_OPEN, ipGStrTranslate("Problem opening word list '%s'"), path ? path : "");
    return nullptr;
  }
  char* buffer = static_cast<char*>(kvoMalloc(static_cast<size_t>(size) + 10, "Raw word list"));
  if (!buffer) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", ipGStrTranslate("Word list"));
    return nullptr;
  }
  int fd = kvoOpenFd(path);
  if (fd < 0) {
    free(buffer);
    KVO_SET_ERROR(KVO_ERR_OPEN, ipGStrTranslate("Problem reading '%s'"), path);
    return nullptr;
  }
  ssize_t got = kvoReadFull(fd, buffer, static_cast<size_t>(size));
  close(fd);
  if (got < 0) {
    free(buffer);
    KVO_SET_ERROR(KVO_ERR_OPEN, ipGStrTranslate("Problem reading '%s'"), path);
    return nullptr;
  }
  size_t length = static_cast<size_t>(got);
  buffer[length] = 0;
  // A plain word list stands in for the scrambled form; only a marked file is unscrambled.
  if (length >= kMarkerLength && memcmp(buffer, PREFS_SCRAMBLED_MARKER, kMarkerLength) == 0)
    length = prefsUnscramble(buffer, length);
  buffer[length] = 0;
  return buffer;
}

char** wordListLoad(const char* path, int32_t* count) {
  if (count) *count = 0;
  if (!path || !*path) return nullptr;
  char* text = wordListRead(path);
  if (!text) return nullptr;
  // The text ends at its first terminator; embedded zero bytes cut it like the file's end.
  size_t length = strlen(text);
  size_t n = 1;
  for (size_t i = 0; i < length; i++)
    if (isSpaceByte(text[i])) n++;
  char** words = static_cast<char**>(kvoMalloc(n * sizeof(char*), "Dictionary"));
  if (!words) {
    free(text);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", ipGStrTranslate("Word dictionary"));
    return nullptr;
  }
  size_t w = 0;
  words[w++] = text;
  for (size_t i = 0; i < length; i++) {
    if (!isSpaceByte(text[i])) continue;
    text[i] = 0;
    words[w++] = text + i + 1;
  }
  std::sort(words, words + w, [](const char* a, const char* b) { return strcmp(a, b) < 0; });
  // One new buffer in sorted order keeps the first pointer at the buffer's start.
  char* sorted = static_cast<char*>(kvoMalloc(length + 2, "Dictionary"));
  if (!sorted) {
    free(text);
    free(words);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", ipGStrTranslate("Word dictionary"));
    return nullptr;
  }
  char* at = sorted;
  for (size_t i = 0; i < w; i++) {
    size_t len = strlen(words[i]);
    memcpy(at, words[i], len + 1);
    words[i] = at;
    at += len + 1;
  }
  free(text);
  if (count) *count = static_cast<int32_t>(w);
  return words;
}

void wordListFree(char** words) {
  if (!words) return;
  free(words[0]);
  free(words);
}

int wordListFind(const char* key, char* const* words, int32_t count) {
  if (!key || !words || count <= 0) return 0;
  int32_t lo = 0, hi = count - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    int c = strcmp(key, words[mid]);
    if (c == 0) return 1;
    if (c < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  return 0;
}

int wordListFindStem(const char* key, char* const* words, int32_t count) {
  if (!key || !words || count <= 0) return 0;
  if (static_cast<signed char>(key[0]) < 0x61) return 0;
  const char* last = strrchr(key, ' ');
  char stem[HYPHEN_WORD_MAX + 1];
  copyWord(stem, last ? last + 1 : key);
  kvoPorterStem(stem);
  int32_t lo = 0, hi = count - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    char probe[HYPHEN_WORD_MAX + 1];
    copyWord(probe, words[mid]);
    kvoPorterStem(probe);
    if (strcmp(probe, stem) == 0) return 1;
    if (strcmp(stem, words[mid]) < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  return 0;
}

int dehyphenTest(const KVODoc* doc, const ichar* first, const ichar* second, const char* fontName) {
  (void)fontName;
  if (!first || !second) return 0;
  // 1. A hyphen that starts the next line is not part of the second text.
  if (isHyphenUnit(second[0])) second++;
  ichar c = second[0];
  // 2. A lone hyphen keeps itself.
  int64_t n = static_cast<int64_t>(istrlen(first));
  if (n == 0) return 0;
  if (n == 1 && isHyphenUnit(first[0])) return 0;
  // 3. The last unit before trailing spaces.
  int64_t q = n - 1;
  while (q > 0 && first[q] == 0x20) q--;
  // 4. The start of the last word: letters pass, and one hyphen.
  int64_t r = 0;
  bool hyphenMet = false;
  for (int64_t p = q; p >= 0; p--) {
    ichar u = first[p];
    if (iisalpha(u)) continue;
    if (isHyphenUnit(u) && !hyphenMet) {
      hyphenMet = true;
      continue;
    }
    r = p + 1;
    if (r < n && isHyphenUnit(first[r])) r++;
    break;
  }
  if (r > q) return 0;
  // 5. Digits and a change of case keep the hyphen.
  if (iisdigit(first[r]) || iisdigit(first[q]) || iisdigit(c)) return 0;
  if (iislower(first[q]) && !iislower(c)) return 0;
  if (iisupper(first[q]) && !iisupper(c)) return 0;
  // 6. The two parts.
  int64_t twoLength = 0;
  while (second[twoLength] && second[twoLength] != 0x20 && !isHyphenUnit(second[twoLength])) twoLength++;
  Part one, two;
  one.set(first + r, n - r);
  two.set(second, twoLength);
  one.normalise();
  two.normalise();
  // 7. A known ending joins.
  if (isEnding(two)) return 1;
  // 8. The joined word.
  Part joined = one;
  joined.append(two);
  const Runway* runway = doc ? doc->runway : nullptr;
  // 9. The installed word check.
  if (runway && runway->wordCheck) {
    void* context = runway->wordCheckContext;
    if (runway->wordCheck(joined.units, context)) return 1;
    if (one.length < 3 || !runway->wordCheck(one.units, context)) return 1;
    if (two.length < 3 || !runway->wordCheck(two.units, context)) return 1;
    return 0;
  }
  // 10. The word list.
  char* const* words = runway ? runway->wordList : nullptr;
  int32_t count = runway ? runway->wordCount : 0;
  char key[HYPHEN_KEY_MAX + 1];
  if (makeKey(joined, key) && (wordListFind(key, words, count) || wordListFindStem(key, words, count))) return 1;
  if (inList(one, words, count)) return 0;
  if (!inList(two, words, count)) return 1;
  return 0;
}

uint8_t hyphenSpellCheck(const ichar* word, void* context) {
  KVOSpellChecker* checker = context ? static_cast<KVOSpellChecker*>(context) : kvoSpellCheckerCached();
  if (!checker || !word || !*word) return 0;
  return kvoSpellCheckWord(checker, word, nullptr, nullptr, 0, 0, 0) == 1 ? 1 : 0;
}
