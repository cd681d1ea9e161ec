// Lookup lists. The parse splits the text in two passes that share one rule for where an
// entry starts (after a line break and any control units below a space), so the count pass
// and the entry pass always agree and the entries never outnumber the slots counted; bytes
// of 128 and above are text, including a line made only of them. Lookups bisect the sorted
// entries with a comparison that is not a strict order (the plural rule), exactly as the
// lists have always been searched; a miss costs about log2(count) comparisons per word.
#include "global/lookup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "global/file.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/utils.h"

namespace {

bool lineBreak(char c) { return c == '\r' || c == '\n'; }
bool belowSpace(char c) { return static_cast<unsigned char>(c) < ' '; }

// Start of the next entry at or after p (past control units, line breaks among them), or
// null at the end. Both passes of the parse find entries with it.
const char* nextEntry(const char* p) {
  while (*p && belowSpace(*p)) p++;
  return *p ? p : nullptr;
}

// The line break or terminator that ends the entry at p.
const char* entryEnd(const char* p) {
  while (*p && !lineBreak(*p)) p++;
  return p;
}

// The end of a word of the text: its end, white space, punctuation; '/' only when no key of
// the list holds one (otherwise it is an ordinary character of keys and texts).
bool endsWord(ichar c, bool slashEndsWords) {
  if (c == '/') return slashEndsWords;
  return c == 0 || iisspace(c) || iispunct(c);
}

// Compares the text at t with an entry's key: 0 for a match (the key matches up to a word
// boundary, or one of them is the other's plural with 's'), else the order of the two.
int compareEntry(const ichar* t, const ichar* key, ichar sep, bool slashEndsWords) {
  for (size_t i = 0;; i++) {
    ichar k = key[i] == sep ? 0 : itolower(key[i]);
    ichar c = itolower(t[i]);
    if (k == 0) {
      if (endsWord(t[i], slashEndsWords)) return 0;
      if (c == 's' && endsWord(t[i + 1], slashEndsWords)) return 0;
      return c;
    }
    if (c == 0) {
      if (k == 's' && (key[i + 1] == 0 || key[i + 1] == sep)) return 0;
      return -static_cast<int>(k);
    }
    if (c != k) return static_cast<int>(c) - static_cast<int>(k);
  }
}

int capitals(const ichar* t) {
  if (!iisupper(t[0])) return 0;
  return iisupper(t[1]) ? 2 : 1;
}

const ichar* findAt(const ichar* t, const LookupList* list, bool slashEndsWords) {
  int32_t lo = 0, hi = list->count - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    const ichar* entry = list->entries[mid];
    int r = compareEntry(t, entry, list->separator, slashEndsWords);
    if (r == 0) return entry;
    if (r < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  return nullptr;
}

bool keysHoldSlash(const LookupList* list) {
  for (int32_t i = 0; i < list->count; i++)
    for (const ichar* p = list->entries[i]; *p && *p != list->separator; p++)
      if (*p == '/') return true;
  return false;
}

size_t keyLength(const ichar* entry, ichar sep) {
  size_t n = 0;
  while (entry[n] && entry[n] != sep) n++;
  return n;
}

// Sort order of two entries: their keys compared without case, a key's end (or separator)
// below every unit.
int compareKeys(const void* a, const void* b, void* context) {
  const ichar* x = *static_cast<ichar* const*>(a);
  const ichar* y = *static_cast<ichar* const*>(b);
  ichar sep = *static_cast<const ichar*>(context);
  for (;; x++, y++) {
    ichar cx = *x == sep ? 0 : itolower(*x);
    ichar cy = *y == sep ? 0 : itolower(*y);
    if (cx != cy || !cx) return static_cast<int>(cx) - static_cast<int>(cy);
  }
}

}  // namespace

LookupList* lookupListParse(const char* text, char16_t separator) {
  if (!text) text = "";
  int32_t count = 0;
  for (const char* p = nextEntry(text); p; p = nextEntry(entryEnd(p))) count++;
  LookupList* list = static_cast<LookupList*>(kvoCalloc(sizeof(LookupList), "Lookup struct"));
  ichar** entries = count ? static_cast<ichar**>(kvoCalloc(sizeof(ichar*) * count, "Lookup struct")) : nullptr;
  char* copy = kvoStrdup(text, "Lookup text");
  if (!list || (count && !entries) || !copy) {
    free(list);
    free(entries);
    free(copy);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Not enough memory for lookup list");
    return nullptr;
  }
  list->separator = separator;
  list->entries = entries;
  for (const char* p = nextEntry(copy); p && list->count < count; p = nextEntry(p)) {
    char* line = copy + (p - copy);
    char* end = copy + (entryEnd(p) - copy);
    bool more = *end != 0;
    *end = 0;
    ichar* entry = istrdupc(line);
    if (!entry) {
      free(copy);
      lookupListFree(list);
      KVO_SET_ERROR(KVO_ERR_MEMORY, "Not enough memory for lookup list");
      return nullptr;
    }
    list->entries[list->count++] = entry;
    p = more ? end + 1 : end;
  }
  free(copy);
  list->slashInKeys = keysHoldSlash(list) ? 2 : 1;
  return list;
}

LookupList* lookupListParseColon(const char* text) { return lookupListParse(text, ':'); }

LookupList* lookupListRead(const char* path) {
  int64_t size = path ? kvoFileSize(path) : -1;
  int fd = size >= 0 ? kvoOpenFd(path) : -1;
  if (fd < 0) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "Failed to open %s - %s", path ? path : "", strerror(errno));
    return nullptr;
  }
  char* text = static_cast<char*>(kvoMalloc(static_cast<size_t>(size) + 1, "Lookup file"));
  if (!text) {
    close(fd);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Not enough memory for lookup list %s", path);
    return nullptr;
  }
  size_t got = 0;
  while (got < static_cast<size_t>(size)) {
    ssize_t n = read(fd, text + got, static_cast<size_t>(size) - got);
    if (n <= 0) break;  // a file that shrank is read as far as it goes
    got += static_cast<size_t>(n);
  }
  close(fd);
  text[got] = 0;
  LookupList* list = lookupListParse(text, ':');
  free(text);
  return list;
}

int lookupListSort(LookupList* list) {
  if (!list || list->count < 2) return 0;
  ichar sep = list->separator;
  return shell_sort_ctx(list->entries, static_cast<size_t>(list->count), sizeof(ichar*), compareKeys, &sep);
}

LookupList* lookupListLoad(const char* path) {
  LookupList* list = lookupListRead(path);
  if (list && lookupListSort(list)) {
    lookupListFree(list);
    return nullptr;
  }
  return list;
}

const ichar* lookupListFind(const LookupList* list, const ichar* text) {
  return lookupListFindEx(list, text, 1, nullptr, nullptr);
}

const ichar* lookupListFindEx(const LookupList* list, const ichar* text, int allWords, int32_t* start,
                              int32_t* end) {
  if (!list || list->count <= 0 || !text || !text[0] || !text[1]) return nullptr;
  bool slashEndsWords = list->slashInKeys ? list->slashInKeys == 1 : !keysHoldSlash(list);
  const ichar* best = nullptr;
  const ichar* bestAt = nullptr;
  int bestWeight = -1;
  for (const ichar* p = text; *p;) {
    const ichar* hit = findAt(p, list, slashEndsWords);
    if (hit && capitals(p) > bestWeight) {
      best = hit;
      bestAt = p;
      bestWeight = capitals(p);
    }
    if (hit && !allWords) break;
    while (*p && !iisspace(*p)) p++;
    while (*p && iisspace(*p)) p++;
    if (*p == '(') p++;
  }
  if (!best) return nullptr;
  if (!allWords) {
    size_t rest = istrlen(bestAt);
    size_t key = keyLength(best, list->separator);
    if (start) *start = static_cast<int32_t>(bestAt - text);
    if (end) *end = static_cast<int32_t>((bestAt - text) + (key < rest ? key : rest));
  }
  for (const ichar* p = best; *p; p++)
    if (*p == list->separator) return p + 1;
  return best;
}

int lookupListGetEntry(const LookupList* list, int32_t index, istr* key, istr* value) {
  if (!list || index < 0 || index >= list->count) return KVO_ERR_RANGE;
  const ichar* entry = list->entries[index];
  size_t n = keyLength(entry, list->separator);
  if (!entry[n]) {
    if (key && !(*key = istrdupTag(entry, "Lookup get source"))) return KVO_ERR_MEMORY;
    if (value) *value = nullptr;
    return 0;
  }
  istr k = istrAlloc(n + 1, "Lookup get source");
  if (!k) return KVO_ERR_MEMORY;
  memcpy(k, entry, n * sizeof(ichar));
  k[n] = 0;
  istr v = istrdupTag(entry + n + 1, "Lookup get target");
  if (!v) {
    free(k);
    return KVO_ERR_MEMORY;
  }
  if (key) *key = k;
  else free(k);
  if (value) *value = v;
  else free(v);
  return 0;
}

void lookupListFree(LookupList* list) {
  if (!list) return;
  for (int32_t i = 0; i < list->count; i++) free(list->entries[i]);
  free(list->entries);
  free(list);
}
