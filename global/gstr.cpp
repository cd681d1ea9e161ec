// Message-translation table. Lines end at runs of LF/CR unless escaped by a backslash; the
// key ends at the first tab from the line's second character on; translations are
// unescaped (\n, \r, \t, and \x for any other x). Lookup is a binary search, no allocation.
#include "global/gstr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "global/diag.h"
#include "global/file.h"
#include "global/global.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"

namespace {

// Orders bytes as unsigned values after folding A-Z only, so UTF-8 bytes above 127 sort after
// ASCII letters. parseGStr sorts and gstrLookup searches with this same order; if the two
// differed, the binary search would miss keys.
int asciiCaseCmp(const char* a, const char* b) {
  for (;; a++, b++) {
    unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) return 0;
  }
}

// Works in place: out never gets ahead of s, because an escape of two characters becomes one. A
// lone backslash at the end of the text is kept.
void unescape(char* s) {
  char* out = s;
  for (; *s; s++) {
    if (*s == '\\' && s[1]) {
      s++;
      switch (*s) {
        case 'n': *out++ = '\n'; break;
        case 'r': *out++ = '\r'; break;
        case 't': *out++ = '\t'; break;
        default: *out++ = *s; break;
      }
    } else {
      *out++ = *s;
    }
  }
  *out = 0;
}

bool isBreak(char c) { return c == '\n' || c == '\r'; }

}  // namespace

int parseGStr(GStrTable* table) {
  char* text = table->text;
  // Count lines: runs of line breaks not preceded by a backslash.
  size_t lines = 0;
  // This pass sizes the array, so it must find line ends by the same rule as the splitting loop
  // below: "a\tb\n\nc\td" counts as 2 lines.
  for (char* p = text; *p;) {
    while (*p && isBreak(*p)) p++;
    if (!*p) break;
    lines++;
    while (*p && !(isBreak(*p) && !(p > text && p[-1] == '\\'))) p++;
  }
  table->entries = lines ? static_cast<GStrEntry*>(kvoMalloc(lines * sizeof(GStrEntry), "TransDefsArray")) : nullptr;
  if (lines && !table->entries) return KVO_ERR_MEMORY;
  size_t n = 0;
  bool reported = false;
  for (char* p = text; *p && n < lines;) {
    while (*p && isBreak(*p)) p++;
    if (!*p) break;
    char* start = p;
    while (*p && !(isBreak(*p) && p[-1] != '\\')) p++;
    // Stepping past the new terminator matters: the outer loop stops at a zero byte and would
    // otherwise end after the first line.
    if (*p) *p++ = 0;
    // Starting at the second character lets a key begin with a tab.
    char* tab = start[0] ? strchr(start + 1, '\t') : nullptr;
    if (tab) {
      *tab = 0;
      table->entries[n].key = start;
      table->entries[n].translation = tab + 1;
    } else {
      if (!reported) {
        KVO_DIAG("Missing tab in gstr file - %s", start);
        reported = true;
      }
      // A line without a tab stays in the table under an empty key, so only an empty message can
      // find it. Only the first such line is logged.
      table->entries[n].key = "";
      table->entries[n].translation = start;
    }
    n++;
  }
  table->count = n;
  std::stable_sort(table->entries, table->entries + n,
                   [](const GStrEntry& a, const GStrEntry& b) { return asciiCaseCmp(a.key, b.key) < 0; });
  // Runs after splitting, so that an escaped \n or \t cannot be taken for a line end or a key's
  // tab. The cast is sound because translations point into table->text; only keys can be the
  // literal "". Keys keep their backslashes.
  for (size_t i = 0; i < n; i++) unescape(const_cast<char*>(table->entries[i].translation));
  return 0;
}

GStrTable* ipGStrInit(const char* path) {
  if (!path) return nullptr;
  struct stat st;
  if (stat(path, &st) != 0 || st.st_size <= 0) {
    // The lookup key is the format text itself, before the path is filled in.
    KVO_SET_ERROR(KVO_ERR_OPEN, ipGStrTranslate("Cannot load '%s'"), path);
    return nullptr;
  }
  FILE* f = kvoFOpen(path, "rb");
  if (!f) return nullptr;
  GStrTable* table = static_cast<GStrTable*>(kvoCalloc(sizeof(GStrTable), "ipGStrInit"));
  size_t size = static_cast<size_t>(st.st_size);
  if (table) table->text = static_cast<char*>(kvoMalloc(size + 1, "ipGStrInit(2)"));
  if (!table || !table->text) {
    kvoFClose(f);
    gstrFree(table);
    return nullptr;
  }
  size_t got = fread(table->text, 1, size, f);
  kvoFClose(f);
  if (got != size) {
    KVO_SET_ERROR(KVO_ERR_READ, "%s", path);
    gstrFree(table);
    return nullptr;
  }
  table->text[size] = 0;
  if (parseGStr(table) != 0) {
    gstrFree(table);
    return nullptr;
  }
  return table;
}

void gstrFree(GStrTable* table) {
  if (!table) return;
  free(table->entries);
  free(table->text);
  free(table);
}

const char* gstrLookup(const GStrTable* table, const char* message) {
  if (!table || !message || table->count == 0) return nullptr;
  size_t lo = 0, hi = table->count;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    int c = asciiCaseCmp(message, table->entries[mid].key);
    // With duplicate keys, the entry probed first wins, not necessarily the first in the file. The
    // result points into the table's text and is valid until gstrFree.
    if (c == 0) return table->entries[mid].translation;
    if (c < 0) hi = mid;
    else lo = mid + 1;
  }
  return nullptr;
}

const char* ipGStrTranslate(const char* message) {
  if (!message) return message;
  KVOGlobal* g = kvoGlobalGet();
  if (!g || !g->messages) return message;
  const char* t = gstrLookup(g->messages, message);
  return t ? t : message;
}
