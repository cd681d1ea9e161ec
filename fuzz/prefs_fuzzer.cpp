// fuzz-lib: tarvo_global
// Fuzzes the settings-file reader on exact-size buffers (no terminator, so any read past the
// input is a sanitizer report), then the getters, the iterators and the writer on what it
// read. Oracle: when no key holds a line break or starts with "#include" (keys are written as
// they are, so such a key reads back as a directive), writing the structure and reading it
// back must give the same sections (in reverse order), keys and values.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/prefsRead.h"
#include "global/prefsWrite.h"

namespace {

bool sameEntries(const PrefsSection* a, const PrefsSection* b) {
  const PrefsEntry* x = a->entries;
  const PrefsEntry* y = b->entries;
  for (; x && y; x = x->next, y = y->next) {
    if (strcmp(x->key, y->key) != 0) return false;
    size_t i = 0;
    for (; x->value[i] && x->value[i] == y->value[i]; i++) {
    }
    if (x->value[i] != y->value[i]) return false;
  }
  return !x && !y;
}

bool keysPlain(const prefs* p) {
  for (const PrefsSection* s = p->sections; s; s = s->next)
    for (const PrefsEntry* e = s->entries; e; e = e->next)
      if (strpbrk(e->key, "\r\n") || strncmp(e->key, "#include", 8) == 0) return false;
  return true;
}

void exercise(const prefs* p) {
  PrefsSection* cursor = prefsFirstSection(p);
  char name[PREFS_SECTION_MAX + 1];
  while (prefsNextSection(&cursor, name)) {
    PrefsEntry* entry = prefsFirstEntry(p, name);
    char key[PREFS_KEY_MAX + 1];
    char16_t* value;
    while (prefsNextEntry(&entry, key, &value)) {
      free(value);
      free(prefsGetStr(p, name, key));
      (void)prefsGetInt(p, name, key);
      (void)prefsGetBool(p, name, key);
    }
    free(prefsGetPath(p, name));
    (void)prefsCountEntries(p, name);
  }
}

void roundTrip(const prefs* p) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  if (!out) return;
  int rc = prefsWriteStream(p, out);
  fclose(out);
  if (rc == 0 && keysPlain(p)) {
    prefs* q = nullptr;
    if (prefsParseBuffer(&q, text, size, nullptr, nullptr, nullptr) != 0) abort();
    int n = 0, m = 0;
    for (const PrefsSection* s = p->sections; s; s = s->next) n++;
    for (const PrefsSection* s = q->sections; s; s = s->next) m++;
    if (n != m) abort();
    // q holds the sections in reverse order.
    for (int i = 0; i < n; i++) {
      const PrefsSection* s = p->sections;
      for (int k = 0; k < i; k++) s = s->next;
      const PrefsSection* t = q->sections;
      for (int k = 0; k < n - 1 - i; k++) t = t->next;
      if (strcmp(s->name, t->name) != 0 || !sameEntries(s, t)) abort();
    }
    prefsFree(q);
  }
  free(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* block = static_cast<char*>(malloc(size ? size : 1));
  if (!block) return 0;
  if (size) memcpy(block, data, size);
  prefs* p = nullptr;
  char owner[PREFS_OWNER_SIZE];
  int version = 0;
  if (prefsParseBuffer(&p, block, size, owner, &version, "fuzz.cfg") == 0 && p) {
    exercise(p);
    roundTrip(p);
  }
  prefsFree(p);
  free(block);

  // The scrambled form of the same bytes goes through the unscrambler and the reader.
  char* copy = static_cast<char*>(malloc(size + 1));
  if (!copy) return 0;
  if (size) memcpy(copy, data, size);
  size_t n = prefsUnscramble(copy, size);
  p = nullptr;
  if (prefsParseBuffer(&p, copy, n, nullptr, nullptr, nullptr) == 0) exercise(p);
  prefsFree(p);
  free(copy);
  return 0;
}
