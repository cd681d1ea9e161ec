// Settings structure and writer. Owns the `prefs` record, its sections (new ones at the front)
// and entries (in the order set), and writes them in the settings-file layout: a "KESTU PREFS"
// header, then per section "[name]", one "key =value;" line per entry and "[-- END --]".
// Values are written as UTF-8, character by character (a surrogate pair is one 4-byte
// sequence, a lone surrogate three bytes of its own), with "\" ";" and unit 1 escaped, line
// breaks kept as they are, a '#' that would start a line escaped (so no value reads back as an
// include), and lines longer than 77 value bytes continued with "\" and a line feed between
// characters (never inside an escape or a multi-byte sequence, never right before a line
// break). Every failure records its code; an entry that cannot be added is freed with its
// value. One thread at a time.
#include "global/prefsWrite.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "global/file.h"
#include "global/gstr.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/utils.h"

namespace {

// A value line holding this many bytes or more is continued before the next unit.
constexpr int kValueLineBytes = 77;
constexpr const char kFilterSection[] = "FILTER:";

int nullArgument(const char* what) {
  KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "%s", what);
  return KVO_ERR_INVALID_ARG;
}

void freeEntry(PrefsEntry* e) {
  free(e->value);
  free(e);
}

bool putBytes(FILE* out, const void* bytes, size_t n) { return fwrite(bytes, 1, n, out) == n; }
bool putText(FILE* out, const char* text) { return putBytes(out, text, strlen(text)); }

// Writes one value, escaped and continued as described in the module header.
bool writeValue(FILE* out, const char16_t* value) {
  int lineBytes = 0;
  bool lineStart = false;  // the next byte would begin an output line
  int units = 0;
  for (size_t i = 0; value[i]; i += static_cast<size_t>(units)) {
    // One character at a time: a surrogate pair is one 4-byte sequence.
    uint32_t u = istrCodePoint(value + i, &units);
    if (u == '\n' || u == '\r') {
      unsigned char c = static_cast<unsigned char>(u);
      if (!putBytes(out, &c, 1)) return false;
      lineBytes = 0;
      lineStart = true;
      continue;
    }
    if (lineBytes >= kValueLineBytes) {
      if (!putBytes(out, "\\\n", 2)) return false;
      lineBytes = 0;
      lineStart = true;
    }
    char buf[8];
    size_t n;
    if (u == '\\' || u == ';' || (u == '#' && lineStart)) {
      buf[0] = '\\';
      buf[1] = static_cast<char>(u);
      n = 2;
    } else if (u == 1) {
      // Four digits, so a hexadecimal digit after it is not taken into the escape.
      memcpy(buf, "\\x0001", 6);
      n = 6;
    } else {
      n = static_cast<size_t>(iUTF8EncodePoint(u, buf));
    }
    if (!putBytes(out, buf, n)) return false;
    lineBytes += static_cast<int>(n);
    lineStart = false;
  }
  return true;
}

PrefsSection* sectionFor(prefs* p, const char* name) {
  PrefsSection* s = prefsFindSection(p, name);
  if (s) return s;
  s = static_cast<PrefsSection*>(kvoCalloc(sizeof(PrefsSection), "Prefs Section"));
  if (!s) return nullptr;
  kvoStrncpy(s->name, name, PREFS_SECTION_MAX);
  s->next = p->sections;
  p->sections = s;
  return s;
}

}  // namespace

PrefsSection* prefsFindSection(const prefs* p, const char* name) {
  if (!p || !name) return nullptr;
  char cut[PREFS_SECTION_MAX + 1];
  kvoStrncpy(cut, name, PREFS_SECTION_MAX);
  for (PrefsSection* s = p->sections; s; s = s->next)
    if (strcmp(s->name, cut) == 0) return s;
  return nullptr;
}

char16_t* prefsUtf8ToValue(const char* bytes, size_t n) {
  // Never more units than bytes, and the terminator.
  char16_t* units = istrAlloc(n < SIZE_MAX ? n + 1 : SIZE_MAX, "Prefs Section Entry");
  if (units) utf8ntoistr(units, bytes, n, 1);
  return units;
}

PrefsEntry* prefsFindEntry(const PrefsSection* section, const char* key) {
  if (!section || !key) return nullptr;
  char cut[PREFS_KEY_MAX + 1];
  kvoStrncpy(cut, key, PREFS_KEY_MAX);
  for (PrefsEntry* e = section->entries; e; e = e->next)
    if (kvoStricmp(e->key, cut) == 0) return e;
  return nullptr;
}

prefs* prefsCreate(const char* owner, int version) {
  prefs* p = static_cast<prefs*>(kvoCalloc(sizeof(prefs), "Prefs structure"));
  if (!p) return nullptr;
  p->version = version;
  if (owner) kvoStrncpy(p->owner, owner, PREFS_OWNER_MAX);
  return p;
}

void prefsFree(prefs* p) {
  if (!p) return;
  PrefsSection* s = p->sections;
  while (s) {
    PrefsEntry* e = s->entries;
    while (e) {
      PrefsEntry* next = e->next;
      freeEntry(e);
      e = next;
    }
    PrefsSection* next = s->next;
    free(s);
    s = next;
  }
  free(p);
}

int prefsSetValue(prefs* p, const char* section, const char* key, char16_t* value) {
  if (!p || !section) {
    free(value);
    return nullArgument("prefsSetValue");
  }
  PrefsSection* s = sectionFor(p, section);
  if (!s || !key) {
    free(value);
    return s ? 0 : kvoErrorCode();
  }
  if (!value) {
    value = static_cast<char16_t*>(kvoCalloc(sizeof(char16_t), "Prefs Section Entry"));
    if (!value) return kvoErrorCode();
  }
  PrefsEntry* e = static_cast<PrefsEntry*>(kvoCalloc(sizeof(PrefsEntry), "Prefs Section Entry"));
  if (!e) {
    free(value);
    return kvoErrorCode();
  }
  kvoStrncpy(e->key, key, PREFS_KEY_MAX);
  e->value = value;
  // One pass: unlink an entry of the same key (unless duplicates are kept) and find the tail.
  bool keepAll = strcmp(s->name, kFilterSection) == 0;
  PrefsEntry** link = &s->entries;
  while (*link) {
    PrefsEntry* cur = *link;
    if (!keepAll && kvoStricmp(cur->key, e->key) == 0) {
      *link = cur->next;
      freeEntry(cur);
      continue;
    }
    link = &cur->next;
  }
  *link = e;
  return 0;
}

int prefsSetIstr(prefs* p, const char* section, const char* key, const char16_t* value) {
  if (!key || !value) return 0;
  char16_t* copy = istrdupTag(value, "Prefs Section Entry");
  if (!copy) return kvoErrorCode();
  return prefsSetValue(p, section, key, copy);
}

int prefsSetStr(prefs* p, const char* section, const char* key, const char* text) {
  if (!text) return 0;
  if (!key) return prefsSetValue(p, section, nullptr, nullptr);
  char16_t* units = prefsUtf8ToValue(text, strlen(text));
  if (!units) return kvoErrorCode();
  return prefsSetValue(p, section, key, units);
}

int prefsSetInt(prefs* p, const char* section, const char* key, int value) {
  char text[16];
  snprintf(text, sizeof text, "%d", value);
  return prefsSetStr(p, section, key, text);
}

int prefsSetBool(prefs* p, const char* section, const char* key, int flag) {
  return prefsSetStr(p, section, key, flag ? "true" : "false");
}

int prefsWriteStream(const prefs* p, FILE* out) {
  if (!p || !out) return nullArgument("prefsWrite");
  char head[PREFS_OWNER_MAX + 64];
  snprintf(head, sizeof head, "KESTU PREFS\nOWNER:%s\nVERSION:%d\n\n", p->owner, p->version);
  bool ok = putText(out, head);
  for (const PrefsSection* s = p->sections; ok && s; s = s->next) {
    ok = putText(out, "[") && putText(out, s->name) && putText(out, "]\n");
    for (const PrefsEntry* e = s->entries; ok && e; e = e->next)
      ok = putText(out, e->key) && putText(out, " =") && writeValue(out, e->value) && putText(out, ";\n");
    ok = ok && putText(out, "[-- END --]\n\n");
  }
  if (!ok || fflush(out) != 0 || ferror(out)) {
    KVO_SET_ERROR(KVO_ERR_WRITE, ipGStrTranslate("Cannot write prefs file: %s"), strerror(errno));
    return KVO_ERR_WRITE;
  }
  return 0;
}

int prefsWrite(const prefs* p, const char* path) {
  if (!p) return nullArgument("prefsWrite");
  if (!path || !*path) return prefsWriteStream(p, stdout);
  // The settings are replaced as a whole or not at all (the file layer's safe save).
  KVOSaveTarget save;
  if (int rc = kvoSaveOpen(&save, path, 0)) return rc;
  int rc = prefsWriteStream(p, save.file);
  if (rc) {
    kvoSaveAbandon(&save);
    return rc;
  }
  return kvoSaveCommit(&save);
}
