// Character input maps: the list of per-font rules (FontMap) that turn a font's raw
// character codes into real characters and state font properties, chosen by a font-name
// wildcard pattern, with loading from and saving to "FONT MAP:" settings sections. The
// InputMap owns its entries; each entry owns its glyph texts, pattern and OutputMap.
// Invariants: entries are singly linked, newest first; an entry always has a pattern and an
// OutputMap; at most one of glyph format and glyph start/end is set by the setters. The
// public setters find the font's entry by pattern matching and add one with the name as
// pattern when none matches; loading and merging instead look for the entry whose pattern
// is the section's own pattern, so that a catch-all "*" loaded earlier does not swallow a
// more specific rule. Settings sections come from outside files: keys are parsed with
// bounds and a malformed code key stops the load with error 36. Failures record the code for
// the calling thread (1, 3, 4, 24, 28, 36); getters never fail. One thread at a time.
#include "global/kvoInputMap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/gstr.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoOutputMap.h"
#include "global/prefs.h"
#include "global/prefsRead.h"
#include "global/prefsWrite.h"
#include "global/utils.h"

namespace {

// Name that is always ignored: text of the interface's own edit controls.
constexpr char kEditControl[] = "EditControl";
constexpr size_t kSectionPrefixLength = sizeof(KVO_FONT_MAP_SECTION) - 1;

// The engine's debug trace: writes nothing in this build.
inline void debugTrace(const char* format, ...) { (void)format; }

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool equalNoCase(const char* a, const char* b) {
  for (;; a++, b++) {
    if (asciiLower(*a) != asciiLower(*b)) return false;
    if (!*a) return true;
  }
}

int failArgument(const char* what) {
  KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "%s", ipGStrTranslate(what));
  return KVO_ERR_INVALID_ARG;
}

// Replaces *field by a copy of text (null clears it). 0 or 4; the field stays on failure.
int setText(istr* field, const ichar* text) {
  ichar* copy = nullptr;
  if (text) {
    copy = istrdup(text);
    if (!copy) return kvoErrorCode();
  }
  free(*field);
  *field = copy;
  return 0;
}

// The entry a setter works on: the matching one, or a new one for the name.
FontMap* entryFor(InputMap* map, const char* fontName, int* created) {
  if (created) *created = 0;
  if (!map || !fontName) {
    failArgument("Font Map");
    return nullptr;
  }
  FontMap* e = kvoInputMapFind(map, fontName);
  if (e) return e;
  e = kvoInputMapSetTable(map, fontName);
  if (e && created) *created = 1;
  return e;
}

// The entry whose pattern is exactly this pattern (ASCII case ignored), or a new one.
FontMap* entryOfPattern(InputMap* map, const char* pattern) {
  for (FontMap* e = map->fontMaps; e; e = e->next)
    if (equalNoCase(e->pattern, pattern)) return e;
  return kvoInputMapSetTable(map, pattern);
}

int setFlag(InputMap* map, const char* fontName, int8_t FontMap::*field, int8_t value) {
  FontMap* e = entryFor(map, fontName, nullptr);
  if (!e) return kvoErrorCode();
  e->*field = value;
  return 0;
}

int8_t getFlag(const InputMap* map, const char* fontName, int8_t FontMap::*field, int8_t none) {
  const FontMap* e = kvoInputMapFind(map, fontName);
  return e ? e->*field : none;
}

// With a format: the format, start and end cleared; without: start and end, format cleared.
int setGlyphTexts(FontMap* e, const ichar* start, const ichar* end, const ichar* format) {
  if (format) {
    if (int rc = setText(&e->glyphFormat, format)) return rc;
    (void)setText(&e->glyphStart, nullptr);
    (void)setText(&e->glyphEnd, nullptr);
    return 0;
  }
  if (int rc = setText(&e->glyphStart, start)) return rc;
  if (int rc = setText(&e->glyphEnd, end)) return rc;
  (void)setText(&e->glyphFormat, nullptr);
  return 0;
}

// The value of a key in a section's entries (borrowed), or null.
const ichar* entryValue(const PrefsEntry* entries, const char* key) {
  for (const PrefsEntry* e = entries; e; e = e->next)
    if (equalNoCase(e->key, key)) return e->value;
  return nullptr;
}

// A settings boolean as a stored flag: the default when missing, else 1 or 0.
int8_t readFlag(const prefs* p, const char* section, const char* key, int8_t def) {
  int v = prefsGetBoolDefault(p, section, key, def);
  if (v == def) return def;
  return v != 0 ? 1 : 0;
}

// Reads one "FONT MAP:" section into the entry of its pattern.
int loadSection(InputMap* map, const prefs* p, const PrefsSection* s) {
  const char* section = s->name;
  const char* pattern = section + kSectionPrefixLength;
  while (*pattern && static_cast<unsigned char>(*pattern) <= ' ') pattern++;
  FontMap* e = entryOfPattern(map, pattern);
  if (!e) return kvoErrorCode();

  e->symbol = readFlag(p, section, "Symbol", -1);
  e->monospace = readFlag(p, section, "Monospace", -1);
  e->serif = readFlag(p, section, "Serif", -1);
  e->preserveLineBreaks = readFlag(p, section, "Preserve Line Breaks", 0);
  e->superscript = readFlag(p, section, "Superscript", 0);
  e->subscript = readFlag(p, section, "Subscript", 0);
  e->ignore = readFlag(p, section, "Ignore", 0);
  e->glyphNames = readFlag(p, section, "Glyph Names", 0);

  int rc;
  if (const ichar* format = entryValue(s->entries, "Glyph Format")) {
    rc = setGlyphTexts(e, nullptr, nullptr, format);
  } else {
    const ichar* start = entryValue(s->entries, "Glyph Start");
    const ichar* end = entryValue(s->entries, "Glyph End");
    rc = setGlyphTexts(e, start ? start : u"[", end ? end : u"]", nullptr);
  }
  if (rc) return rc;

  // Codes below 256 are set as a whole afterwards; the values are borrowed from the section.
  const ichar* low[256] = {};
  for (const PrefsEntry* entry = s->entries; entry; entry = entry->next) {
    int32_t code = 0;
    KvoMapKeyKind kind = kvoOutputMapKeyCode(entry->key, 1, &code);
    if (kind == KVO_MAP_KEY_NONE) continue;
    if (kind == KVO_MAP_KEY_INVALID) {
      KVO_SET_ERROR(KVO_ERR_PARSE, ipGStrTranslate("Invalid character code '%s' in [%s]"), entry->key, section);
      return KVO_ERR_PARSE;
    }
    if (code < 256) {
      if (low[code]) debugTrace("*** Duplicate entry %d in Input map '%s'\n", code, pattern);
      low[code] = entry->value;
    } else if ((rc = kvoOutputMapSetChar(e->outputMap, static_cast<ichar>(code), entry->value))) {
      return rc;
    }
  }
  for (int32_t c = 0; c < 256; c++)
    if ((rc = kvoOutputMapSetChar(e->outputMap, static_cast<ichar>(c), low[c]))) return rc;

  e->hyphen = static_cast<ichar>(kvoOutputMapFindHyphen(e->outputMap));
  if (!e->hyphen) e->hyphen = u'-';
  debugTrace("Identified hyphen in '%s' fontmap : %04x\n", pattern, static_cast<unsigned>(e->hyphen));
  return 0;
}

int saveFlag(prefs* p, const char* section, const char* key, int8_t value) {
  return prefsSetBool(p, section, key, value != 0 ? 1 : 0);
}

int saveEntry(const FontMap* e, prefs* p) {
  char section[PREFS_SECTION_MAX + 1];
  snprintf(section, sizeof section, "%s%s", KVO_FONT_MAP_SECTION, e->pattern);
  struct Flag {
    const char* key;
    int8_t value;
    bool triState;
  };
  const Flag flags[] = {
      {"Ignore", e->ignore, false},
      {"Preserve Line Breaks", e->preserveLineBreaks, false},
      {"Symbol", e->symbol, true},
      {"Monospace", e->monospace, true},
      {"Serif", e->serif, true},
      {"Superscript", e->superscript, false},
      {"Subscript", e->subscript, false},
      {"Glyph Names", e->glyphNames, false},
  };
  for (const Flag& f : flags) {
    if (f.triState && f.value < 0) continue;  // unknown: left out so that it reads back unknown
    if (int rc = saveFlag(p, section, f.key, f.value)) return rc;
  }
  if (int rc = prefsSetIstr(p, section, "Glyph Start", e->glyphStart)) return rc;
  if (int rc = prefsSetIstr(p, section, "Glyph End", e->glyphEnd)) return rc;
  if (int rc = prefsSetIstr(p, section, "Glyph Format", e->glyphFormat)) return rc;

  ichar cut[KVO_INPUT_MAP_SAVE_UNITS + 1];
  for (int32_t c = 0; c < KVO_OUTPUT_MAP_CODES; c++) {
    if (kvoOutputMapGetChar(e->outputMap, static_cast<ichar>(c), cut, sizeof cut / sizeof cut[0]) < 0) continue;
    char key[16];
    snprintf(key, sizeof key, "d%03d", static_cast<int>(c));
    if (int rc = prefsSetIstr(p, section, key, cut)) return rc;
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Life cycle and entries

InputMap* kvoInputMapCreate(void) {
  InputMap* map = static_cast<InputMap*>(kvoCalloc(sizeof(InputMap), "InputMap"));
  if (!map) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", ipGStrTranslate("kvoInputMapCreate"));
    return nullptr;
  }
  map->defaultGlyphStart[0] = u'[';
  map->defaultGlyphEnd[0] = u']';
  return map;
}

void kvoFontMapFree(FontMap* entry) {
  if (!entry) return;
  free(entry->glyphStart);
  free(entry->glyphEnd);
  free(entry->glyphFormat);
  // Not kvoOutputMapFree: a font map's replacements are never what an exporter set the
  // thread's encoding from, so the converter stays open.
  kvoOutputMapRelease(entry->outputMap);
  free(entry->pattern);
  free(entry);
}

void kvoInputMapFree(InputMap* map) {
  if (!map) return;
  for (FontMap* e = map->fontMaps; e;) {
    FontMap* next = e->next;
    kvoFontMapFree(e);
    e = next;
  }
  free(map);
}

FontMap* kvoInputMapSetTable(InputMap* map, const char* fontName) {
  if (!map || !fontName) {
    failArgument("kvoInputMapSetTable");
    return nullptr;
  }
  FontMap* e = static_cast<FontMap*>(kvoCalloc(sizeof(FontMap), "FontMap"));
  if (e) {
    e->pattern = kvoStrdup(fontName, "FontMap");
    e->glyphStart = istrdup(u"[");
    e->glyphEnd = istrdup(u"]");
    e->outputMap = kvoOutputMapCreate();
  }
  if (!e || !e->pattern || !e->glyphStart || !e->glyphEnd || !e->outputMap) {
    kvoFontMapFree(e);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", ipGStrTranslate("kvoInputMapSetTable"));
    return nullptr;
  }
  e->next = map->fontMaps;
  map->fontMaps = e;
  return e;
}

FontMap* kvoInputMapFind(const InputMap* map, const char* fontName) {
  if (!map || !fontName) return nullptr;
  FontMap* best = nullptr;
  size_t bestLength = 0;
  for (FontMap* e = map->fontMaps; e; e = e->next) {
    size_t length = strlen(e->pattern);
    if ((!best || length > bestLength) && kvoWildMatch(fontName, e->pattern, 1)) {
      best = e;
      bestLength = length;
    }
  }
  return best;
}

bool kvoInputMapHasFont(const InputMap* map, const char* fontName) { return kvoInputMapFind(map, fontName); }

void kvoInputMapRemove(InputMap* map, const char* fontName) {
  FontMap* target = kvoInputMapFind(map, fontName);
  if (!target) return;
  for (FontMap** link = &map->fontMaps; *link; link = &(*link)->next) {
    if (*link == target) {
      *link = target->next;
      kvoFontMapFree(target);
      return;
    }
  }
}

int kvoInputMapMerge(InputMap* dest, const InputMap* source) {
  if (!dest) return failArgument("kvoInputMapMerge");
  if (!source) return 0;
  for (const FontMap* s = source->fontMaps; s; s = s->next) {
    FontMap* d = entryOfPattern(dest, s->pattern);
    if (!d) return kvoErrorCode();
    d->ignore = s->ignore;
    d->preserveLineBreaks = s->preserveLineBreaks;
    d->symbol = s->symbol;
    d->monospace = s->monospace;
    d->serif = s->serif;
    d->superscript = s->superscript;
    d->subscript = s->subscript;
    d->glyphNames = s->glyphNames;
    d->hyphen = s->hyphen;
    if (s->glyphStart)
      if (int rc = setText(&d->glyphStart, s->glyphStart)) return rc;
    if (s->glyphEnd)
      if (int rc = setText(&d->glyphEnd, s->glyphEnd)) return rc;
    if (int rc = kvoOutputMapMerge(d->outputMap, s->outputMap)) return rc;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// Replacements

int32_t kvoInputMapGetChar(const InputMap* map, const char* fontName, ichar code, ichar* buffer) {
  const FontMap* e = kvoInputMapFind(map, fontName);
  if (!e) return -1;
  return kvoOutputMapGetChar(e->outputMap, code, buffer, KVO_INPUT_MAP_CHAR_BUFFER);
}

int kvoInputMapSetChar(InputMap* map, const char* fontName, ichar code, const ichar* text, int* created) {
  FontMap* e = entryFor(map, fontName, created);
  if (!e) return kvoErrorCode();
  return kvoOutputMapSetChar(e->outputMap, code, text);
}

int kvoInputMapSetCodes(InputMap* map, const char* fontName, const ichar* const* texts) {
  if (!texts) return failArgument("kvoInputMapSetCodes");
  FontMap* e = entryFor(map, fontName, nullptr);
  if (!e) return kvoErrorCode();
  for (int32_t c = 0; c < 256; c++)
    if (int rc = kvoOutputMapSetChar(e->outputMap, static_cast<ichar>(c), texts[c])) return rc;
  return 0;
}

OutputMap* kvoInputMapGetOutputMap(const InputMap* map, const char* fontName) {
  const FontMap* e = kvoInputMapFind(map, fontName);
  return e ? e->outputMap : nullptr;
}

// ---------------------------------------------------------------------------------------
// Flags

int kvoInputMapSetIgnore(InputMap* map, const char* fontName, int8_t value) {
  return setFlag(map, fontName, &FontMap::ignore, value);
}
int kvoInputMapSetPreserveLineBreaks(InputMap* map, const char* fontName, int8_t value) {
  return setFlag(map, fontName, &FontMap::preserveLineBreaks, value);
}
int kvoInputMapSetSymbol(InputMap* map, const char* fontName, int8_t value) {
  return setFlag(map, fontName, &FontMap::symbol, value);
}
int kvoInputMapSetMonospace(InputMap* map, const char* fontName, int8_t value) {
  return setFlag(map, fontName, &FontMap::monospace, value);
}
int kvoInputMapSetSerif(InputMap* map, const char* fontName, int8_t value) {
  return setFlag(map, fontName, &FontMap::serif, value);
}
int kvoInputMapSetSuperscript(InputMap* map, const char* fontName, int8_t value) {
  return setFlag(map, fontName, &FontMap::superscript, value);
}
int kvoInputMapSetSubscript(InputMap* map, const char* fontName, int8_t value) {
  return setFlag(map, fontName, &FontMap::subscript, value);
}
int kvoInputMapSetGlyphNames(InputMap* map, const char* fontName, int8_t value) {
  return setFlag(map, fontName, &FontMap::glyphNames, value);
}

int8_t kvoInputMapGetPreserveLineBreaks(const InputMap* map, const char* fontName) {
  return getFlag(map, fontName, &FontMap::preserveLineBreaks, 0);
}
int8_t kvoInputMapGetSymbol(const InputMap* map, const char* fontName) {
  return getFlag(map, fontName, &FontMap::symbol, 0);
}
int8_t kvoInputMapGetSuperscript(const InputMap* map, const char* fontName) {
  return getFlag(map, fontName, &FontMap::superscript, 0);
}
int8_t kvoInputMapGetSubscript(const InputMap* map, const char* fontName) {
  return getFlag(map, fontName, &FontMap::subscript, 0);
}
int8_t kvoInputMapGetGlyphNames(const InputMap* map, const char* fontName) {
  return getFlag(map, fontName, &FontMap::glyphNames, 0);
}
int8_t kvoInputMapGetMonospace(const InputMap* map, const char* fontName) {
  return getFlag(map, fontName, &FontMap::monospace, -1);
}
int8_t kvoInputMapGetSerif(const InputMap* map, const char* fontName) {
  return getFlag(map, fontName, &FontMap::serif, -1);
}

bool kvoInputMapIgnore(const InputMap* map, const char* fontName) {
  if (!fontName) return false;
  if (strcmp(fontName, kEditControl) == 0) return true;
  const FontMap* e = kvoInputMapFind(map, fontName);
  return e && e->ignore;
}

// ---------------------------------------------------------------------------------------
// Glyph names and hyphen

int kvoInputMapSetGlyphFormat(InputMap* map, const char* fontName, const ichar* start, const ichar* end,
                              const ichar* format) {
  FontMap* e = entryFor(map, fontName, nullptr);
  if (!e) return kvoErrorCode();
  return setGlyphTexts(e, start, end, format);
}

void kvoInputMapGetGlyphFormat(const InputMap* map, const char* fontName, const ichar** start, const ichar** end,
                               const ichar** format) {
  const FontMap* e = kvoInputMapFind(map, fontName);
  const ichar* s = nullptr;
  const ichar* t = nullptr;
  const ichar* f = nullptr;
  if (!e) {
    if (map) {
      s = map->defaultGlyphStart;
      t = map->defaultGlyphEnd;
    }
  } else if (e->glyphFormat) {
    f = e->glyphFormat;
  } else {
    s = e->glyphStart;
    t = e->glyphEnd;
  }
  if (start) *start = s;
  if (end) *end = t;
  if (format) *format = f;
}

int kvoInputMapSetHyphen(InputMap* map, const char* fontName, ichar code) {
  FontMap* e = kvoInputMapFind(map, fontName);
  if (!e) {
    KVO_SET_ERROR(KVO_ERR_NO_SUCH_OBJECT, ipGStrTranslate("Font Map: '%s'"), fontName ? fontName : "");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  e->hyphen = code ? code : u'-';
  return 0;
}

ichar kvoInputMapGetHyphen(const InputMap* map, const char* fontName) {
  const FontMap* e = kvoInputMapFind(map, fontName);
  return e && e->hyphen ? e->hyphen : u'-';
}

// ---------------------------------------------------------------------------------------
// Running text and settings

int32_t kvoInputMapRun(InputMap* map, const char* fontName, ichar* out, ichar* end, const ichar* text) {
  FontMap* e = kvoInputMapFind(map, fontName);
  if (e) {
    if (e->ignore) {
      if (out && end && out < end) *out = 0;
      return 0;
    }
    return kvoOutputMapRun(e->outputMap, out, end, text);
  }
  size_t length = istrlen(text);
  if (out && end && out < end && static_cast<size_t>(end - out) >= length + 2) {
    if (length) memcpy(out, text, length * sizeof(ichar));
    out[length] = 0;
    return static_cast<int32_t>(length);
  }
  KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "%s", ipGStrTranslate("kvoInputMapRun"));
  return -1;
}

int kvoInputMapLoad(InputMap* map, const prefs* p) {
  if (!map || !p) return failArgument("kvoInputMapLoad");
  for (const PrefsSection* s = prefsFirstSection(p); s; s = s->next) {
    if (strncmp(s->name, KVO_FONT_MAP_SECTION, kSectionPrefixLength) != 0) continue;
    if (int rc = loadSection(map, p, s)) return rc;
  }
  return 0;
}

int kvoInputMapSave(const InputMap* map, prefs* p) {
  if (!map || !p) return failArgument("kvoInputMapSave");
  const char* tooLong = nullptr;
  for (const FontMap* e = map->fontMaps; e; e = e->next) {
    if (strlen(e->pattern) > KVO_FONT_MAP_PATTERN_MAX) {
      if (!tooLong) tooLong = e->pattern;
      continue;
    }
    if (int rc = saveEntry(e, p)) return rc;
  }
  if (tooLong) {
    KVO_SET_ERROR(KVO_ERR_LIMIT, ipGStrTranslate("Font map pattern too long to save: '%.60s...'"), tooLong);
    return KVO_ERR_LIMIT;
  }
  return 0;
}
