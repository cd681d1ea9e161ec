// Settings-file reader. Parses the settings text layout into a `prefs` structure: checks the
// "KESTU PREFS" header, reads every "#include" file of a text (recursively, before the text's
// own sections), then reads "[section]" blocks of "key = value;" entries up to "[-- END --]".
// Values are UTF-8 with backslash escapes and may run over several lines. Scrambled files
// (marker "<:KESTU ENCRYPTED:>") are unscrambled in memory first.
// Invariants: every read of the text is bounded by its length (the text need not be
// terminated and ends early at a zero byte); includes are bounded by PREFS_MAX_INCLUDE_DEPTH
// and PREFS_MAX_INCLUDES, and a file that is already being read is refused, so hostile include
// chains end with error 28. Failures record their code (4, 5, 12, 14, 28) and leave nothing
// behind: a structure made by the failing call is freed. Thread rules: a structure is used by
// one thread at a time; the reader keeps no other state.
#include "global/prefsRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/file.h"
#include "global/gstr.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/prefsWrite.h"
#include "global/utils.h"

namespace {

constexpr size_t kMarkerLength = sizeof(PREFS_SCRAMBLED_MARKER) - 1;
constexpr char kHeader[] = "KESTU PREFS";
constexpr char kEndMarker[] = "[-- END --]";
constexpr size_t kEndMarkerLength = sizeof(kEndMarker) - 1;
constexpr char kIncludeDirective[] = "#include";
constexpr size_t kIncludeLength = sizeof(kIncludeDirective) - 1;
// The owner line is examined through a line buffer of this many characters.
constexpr size_t kOwnerLineMax = 258;
// Include names are at most this long (longer names are cut).
constexpr size_t kIncludeNameMax = 511;
// A section opener's ']' must come within this many characters after its '['.
constexpr size_t kSectionBracketSpan = 61;
// Paths built while resolving includes: folder (recorded path size) + '/' + name.
constexpr size_t kPathBuffer = PREFS_PATH_MAX + kIncludeNameMax + 8;
// Seed of the scrambling keystream.
constexpr uint32_t kScrambleSeed = 0x4B455354u;

struct FileId {
  dev_t dev;
  ino_t ino;
};

struct ParseState {
  prefs* p;
  int includes;  // include files read by this parse
  int depth;     // nesting of the text being read; 0 for the top text
  FileId chain[PREFS_MAX_INCLUDE_DEPTH + 1];  // files being read, outermost first
  int chainLength;
};

bool isBreak(char c) { return c == '\n' || c == '\r'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isControl(char c) { return static_cast<unsigned char>(c) < 32; }

const char* findBytes(const char* text, size_t length, const char* needle) {
  return static_cast<const char*>(memmem(text, length, needle, strlen(needle)));
}

// The folder part of a path ("" when it has none); the root keeps its "/".
void folderOf(char* folder, size_t size, const char* path) {
  folder[0] = 0;
  if (!path) return;
  const char* slash = strrchr(path, '/');
  if (!slash) return;
  size_t n = slash == path ? 1 : static_cast<size_t>(slash - path);
  if (n < size) {
    memcpy(folder, path, n);
    folder[n] = 0;
  }
}

bool isRegularFile(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Joins folder and name into out; false when the folder is empty or the result does not fit.
bool joinPath(char* out, size_t size, const char* folder, const char* name) {
  if (!folder[0]) return false;
  size_t fl = strlen(folder);
  const char* sep = folder[fl - 1] == '/' ? "" : "/";
  int n = snprintf(out, size, "%s%s%s", folder, sep, name);
  return n > 0 && static_cast<size_t>(n) < size;
}

// Reads a whole file into a new terminated buffer, unscrambling it when it carries the marker.
// 0; 5 with *sysError set (nothing recorded); 4 recorded.
int readText(const char* path, char** text, size_t* length, FileId* id, int* sysError) {
  *text = nullptr;
  *length = 0;
  int fd = kvoOpenFd(path);
  if (fd < 0) {
    *sysError = errno;
    return KVO_ERR_OPEN;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *sysError = errno;
    close(fd);
    return KVO_ERR_OPEN;
  }
  id->dev = st.st_dev;
  id->ino = st.st_ino;
  size_t size = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0, alloc;
  if (!kvoSizeAdd(size, 1, &alloc)) {
    close(fd);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", ipGStrTranslate("load prefs buffer"));
    return KVO_ERR_MEMORY;
  }
  char* buf = static_cast<char*>(kvoMalloc(alloc, "Prefs text"));
  if (!buf) {
    close(fd);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", ipGStrTranslate("load prefs buffer"));
    return KVO_ERR_MEMORY;
  }
  // A file that shrank while being read keeps what was read.
  ssize_t r = kvoReadFull(fd, buf, size);
  if (r < 0) {
    *sysError = errno;
    close(fd);
    free(buf);
    return KVO_ERR_OPEN;
  }
  size_t got = static_cast<size_t>(r);
  close(fd);
  buf[got] = 0;
  if (got >= kMarkerLength && memcmp(buf, PREFS_SCRAMBLED_MARKER, kMarkerLength) == 0)
    got = prefsUnscramble(buf, got);
  *text = buf;
  *length = strnlen(buf, got);
  return 0;
}

// readText, recording a failure to open or read as error 5 with openFailed, a format of the
// name shown and the system's reason.
int loadText(const char* path, const char* shown, const char* openFailed, char** text, size_t* length,
             FileId* id) {
  int sysError = 0;
  int rc = readText(path, text, length, id, &sysError);
  if (rc == KVO_ERR_OPEN) KVO_SET_ERROR(KVO_ERR_OPEN, openFailed, shown, strerror(sysError));
  return rc;
}

// Header check: owner (cut to 49) and version. False for a bad header.
bool readHeader(const char* text, size_t length, char* owner, int* version) {
  if (length < sizeof(kHeader) - 1 || memcmp(text, kHeader, sizeof(kHeader) - 1) != 0) return false;
  const char* v = findBytes(text, length, "VERSION:");
  const char* o = findBytes(text, length, "OWNER:");
  if (!v || !o) return false;
  const char* end = text + length;
  const char* q = v + 8;
  bool negative = q < end && *q == '-';
  if (negative) q++;
  long long number = 0;
  for (; q < end && *q >= '0' && *q <= '9'; q++)
    if (number <= INT_MAX) number = number * 10 + (*q - '0');
  if (negative) number = -number;
  *version = number > INT_MAX ? INT_MAX : number < INT_MIN ? INT_MIN : static_cast<int>(number);
  q = o + 6;
  size_t n = 0;
  while (q + n < end && n < kOwnerLineMax && !isBreak(q[n]) && q[n] != '^') n++;
  kvoStrncpy(owner, q, n < PREFS_OWNER_MAX ? n : PREFS_OWNER_MAX);
  return true;
}

// Replaces the escapes of a value in place (see the settings-file format).
void unescapeValue(char16_t* v) {
  size_t r = 0, w = 0;
  while (v[r]) {
    char16_t c = v[r];
    if (c != '\\') {
      v[w++] = c;
      r++;
      continue;
    }
    char16_t next = v[r + 1];
    if (next == 0) {  // a backslash ending the value stays
      v[w++] = c;
      r++;
      continue;
    }
    if (next == '\n' || next == '\r') {  // continuation line
      r++;
      while (v[r] == '\n' || v[r] == '\r') r++;
      continue;
    }
    if (next == 'x') {
      r += 2;
      unsigned value = 0;
      for (int k = 0; k < 4 && kvoHexDigit(v[r]) >= 0; k++, r++) value = value * 16 + static_cast<unsigned>(kvoHexDigit(v[r]));
      if (value == 0) break;  // unit 0 ends the value
      v[w++] = static_cast<char16_t>(value);
      continue;
    }
    if (next >= '0' && next <= '7') {
      r++;
      unsigned value = 0;
      for (int k = 0; k < 3 && v[r] >= '0' && v[r] <= '7'; k++, r++) value = value * 8 + (v[r] - '0');
      value &= 0xFF;
      if (value == 0) break;
      v[w++] = static_cast<char16_t>(value);
      continue;
    }
    v[w++] = next == 'n' ? u'\n' : next == 'r' ? u'\r' : next == 't' ? u'\t' : next;
    r += 2;
  }
  v[w] = 0;
}

// Entries of one section, from *pos up to and including its end marker (or the end of text).
int readEntries(ParseState* st, const char* section, const char* text, size_t length, size_t* pos) {
  size_t i = *pos;
  int rc = 0;
  for (;;) {
    while (i < length && (isBlank(text[i]) || isBreak(text[i]))) i++;
    if (i >= length) break;
    if (length - i >= kEndMarkerLength && memcmp(text + i, kEndMarker, kEndMarkerLength) == 0) {
      i += kEndMarkerLength;
      if (i < length) i++;  // the character after the marker, normally the line break
      while (i < length && isWhite(text[i])) i++;
      break;
    }
    const char* eq = static_cast<const char*>(memchr(text + i, '=', length - i));
    if (!eq) {
      KVO_SET_ERROR(KVO_ERR_SYNTAX, "%s", ipGStrTranslate("Missing '=' in config"));
      rc = KVO_ERR_SYNTAX;
      break;
    }
    size_t keyLength = static_cast<size_t>(eq - (text + i));
    if (keyLength > PREFS_KEY_MAX) keyLength = PREFS_KEY_MAX;
    while (keyLength && isWhite(text[i + keyLength - 1])) keyLength--;
    char key[PREFS_KEY_MAX + 1];
    kvoStrncpy(key, text + i, keyLength);
    // The value ends at the first ';' after an even run of backslashes, or at the end of text.
    size_t start = static_cast<size_t>(eq - text) + 1, end = start;
    size_t run = 0;
    while (end < length) {
      char c = text[end];
      if (c == ';' && run % 2 == 0) break;
      run = c == '\\' ? run + 1 : 0;
      end++;
    }
    char16_t* value = prefsUtf8ToValue(text + start, end - start);
    if (!value) {
      rc = kvoErrorCode();
      break;
    }
    unescapeValue(value);
    rc = prefsSetValue(st->p, section, key, value);
    if (rc) break;
    i = end < length ? end + 1 : end;
    while (i < length && !isBreak(text[i])) i++;  // the rest of the line is a comment
  }
  *pos = i;
  return rc;
}

int readSections(ParseState* st, const char* text, size_t length) {
  size_t pos = 0;
  while (pos < length) {
    size_t eol = pos;
    while (eol < length && !isBreak(text[eol])) eol++;
    if (text[pos] == '[') {
      size_t from = pos + 1;
      size_t span = eol - from < kSectionBracketSpan ? eol - from : kSectionBracketSpan;
      const char* close = static_cast<const char*>(memchr(text + from, ']', span));
      if (close) {
        char name[PREFS_SECTION_MAX + 1];
        size_t n = static_cast<size_t>(close - (text + from));
        kvoStrncpy(name, text + from, n < PREFS_SECTION_MAX ? n : PREFS_SECTION_MAX);
        if (strcmp(name, "-- END --") != 0) {  // a stray end marker is not a section
          pos = eol;
          int rc = readEntries(st, name, text, length, &pos);
          if (rc) return rc;
          continue;
        }
      }
    }
    pos = eol;
    while (pos < length && isBreak(text[pos])) pos++;
  }
  return 0;
}

int parseText(ParseState* st, const char* text, size_t length, const char* folder);

int readInclude(ParseState* st, const char* name, const char* folder) {
  char path[kPathBuffer];
  if (!prefsResolveInclude(path, sizeof path, name, folder)) {
    KVO_SET_ERROR(KVO_ERR_OPEN, ipGStrTranslate("Cannot open include file '%s':%s"), name, strerror(ENOENT));
    return KVO_ERR_OPEN;
  }
  if (st->depth >= PREFS_MAX_INCLUDE_DEPTH || st->includes >= PREFS_MAX_INCLUDES) {
    KVO_SET_ERROR(KVO_ERR_LIMIT, ipGStrTranslate("Too many nested prefs include files at '%s'"), path);
    return KVO_ERR_LIMIT;
  }
  char* text;
  size_t length;
  FileId id;
  int rc = loadText(path, name, ipGStrTranslate("Cannot open include file '%s':%s"), &text, &length, &id);
  if (rc) return rc;
  for (int k = 0; k < st->chainLength; k++) {
    if (st->chain[k].dev == id.dev && st->chain[k].ino == id.ino) {
      free(text);
      KVO_SET_ERROR(KVO_ERR_LIMIT, ipGStrTranslate("Prefs include file '%s' includes itself"), path);
      return KVO_ERR_LIMIT;
    }
  }
  char includeFolder[kPathBuffer];
  folderOf(includeFolder, sizeof includeFolder, path);
  st->includes++;
  st->depth++;
  st->chain[st->chainLength++] = id;
  rc = parseText(st, text, length, includeFolder);
  st->chainLength--;
  st->depth--;
  free(text);
  return rc;
}

// Every line that begins with "#include" names a file, read in order before the sections.
int readIncludes(ParseState* st, const char* text, size_t length, const char* folder) {
  for (size_t i = 0; i + 1 < length; i++) {
    if (!isBreak(text[i])) continue;
    size_t d = i + 1;
    if (length - d < kIncludeLength || memcmp(text + d, kIncludeDirective, kIncludeLength) != 0) continue;
    size_t j = d + kIncludeLength;
    // The name stays on the directive's line: a line break is never skipped into the next line.
    if (j < length && !isBreak(text[j])) j++;
    while (j < length && (text[j] == ' ' || isControl(text[j])) && !isBreak(text[j])) j++;
    size_t n = 0;
    while (j + n < length && !isControl(text[j + n]) && n < kIncludeNameMax) n++;
    while (n && text[j + n - 1] == ' ') n--;
    char name[kIncludeNameMax + 1];
    kvoStrncpy(name, text + j, n < kIncludeNameMax ? n : kIncludeNameMax);
    for (char* c = name; *c; c++)
      if (*c == '\\') *c = '/';
    int rc = readInclude(st, name, folder);
    if (rc) return rc;
    i = j + n - 1;  // j is past the directive, so this moves forward
  }
  return 0;
}

int parseText(ParseState* st, const char* text, size_t length, const char* folder) {
  int rc = readIncludes(st, text, length, folder);
  return rc ? rc : readSections(st, text, length);
}

int parseTop(prefs** pp, const char* text, size_t length, char* owner, int* version, const char* name,
             const FileId* topFile) {
  if (!pp || !text) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "%s", "prefsParse");
    return KVO_ERR_INVALID_ARG;
  }
  length = strnlen(text, length);
  char headOwner[PREFS_OWNER_MAX + 1];
  int headVersion = 0;
  if (!readHeader(text, length, headOwner, &headVersion)) {
    KVO_SET_ERROR(KVO_ERR_FORMAT, ipGStrTranslate("'%s'"), name ? name : "");
    return KVO_ERR_FORMAT;
  }
  if (owner) memcpy(owner, headOwner, sizeof headOwner);
  if (version) *version = headVersion;
  bool created = false;
  if (!*pp) {
    *pp = prefsCreate(headOwner, headVersion);
    if (!*pp) return KVO_ERR_MEMORY;  // reported, not hidden as success
    created = true;
  }
  ParseState st{};
  st.p = *pp;
  if (topFile) st.chain[st.chainLength++] = *topFile;
  char folder[kPathBuffer];
  folderOf(folder, sizeof folder, name && *name ? name : (*pp)->path);
  int rc = parseText(&st, text, length, folder);
  if (rc) {
    if (created) prefsFree(*pp);
    *pp = nullptr;
  }
  return rc;
}

const char16_t* valueOf(const prefs* p, const char* section, const char* key) {
  PrefsEntry* e = prefsFindEntry(prefsFindSection(p, section), key);
  return e ? e->value : nullptr;
}

bool isDigit(char16_t c) { return c >= '0' && c <= '9'; }

// Reads digits of the base from *v on, saturating; false when there are none.
bool readDigits(const char16_t*& v, int base, long long* out) {
  long long n = 0;
  bool any = false;
  for (;; v++) {
    int d;
    char16_t c = *v;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    if (d >= base) break;
    any = true;
    if (n <= static_cast<long long>(INT_MAX) + 1) n = n * base + d;
  }
  *out = n;
  return any;
}

int saturate(long long n) { return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n); }

}  // namespace

// Finds the include file: the name, beside the including text, its file-name part, and its
// file-name part beside the including text; the first regular file wins.
bool prefsResolveInclude(char* out, size_t size, const char* name, const char* folder) {
  const char* slash = strrchr(name, '/');
  const char* base = slash ? slash + 1 : name;
  bool absolute = name[0] == '/';
  if (name[0] && isRegularFile(name)) {
    snprintf(out, size, "%s", name);
    return true;
  }
  if (!absolute && joinPath(out, size, folder, name) && isRegularFile(out)) return true;
  if (base != name && base[0] && isRegularFile(base)) {
    snprintf(out, size, "%s", base);
    return true;
  }
  if (base[0] && joinPath(out, size, folder, base) && isRegularFile(out)) return true;
  return false;
}


size_t prefsUnscramble(char* buffer, size_t length) {
  if (!buffer) return 0;
  if (length >= kMarkerLength && memcmp(buffer, PREFS_SCRAMBLED_MARKER, kMarkerLength) == 0) {
    memmove(buffer, buffer + kMarkerLength, length - kMarkerLength);
    length -= kMarkerLength;
  }
  uint32_t state = kScrambleSeed;
  for (size_t i = 0; i < length; i++) {
    state = state * 1103515245u + 12345u;
    buffer[i] = static_cast<char>(buffer[i] ^ static_cast<char>((state >> 16) & 0xFF));
  }
  buffer[length] = 0;
  return length;
}

int prefsParseBuffer(prefs** pp, const char* text, size_t length, char* owner, int* version, const char* name) {
  return parseTop(pp, text, length, owner, version, name, nullptr);
}

int prefsParse(prefs** pp, const char* text, char* owner, int* version, const char* name) {
  return parseTop(pp, text, text ? strlen(text) : 0, owner, version, name, nullptr);
}

int prefsReadFile(prefs** pp, const char* path, char* owner, int* version) {
  if (!pp || !path) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "%s", "prefsReadFile");
    return KVO_ERR_INVALID_ARG;
  }
  char* text;
  size_t length;
  FileId id;
  int rc = loadText(path, path, ipGStrTranslate("Cannot read prefs file '%s': %s"), &text, &length, &id);
  if (rc) return rc;
  rc = parseTop(pp, text, length, owner, version, path, &id);
  free(text);
  if (rc == 0 && *pp) kvoStrncpy((*pp)->path, path, PREFS_PATH_MAX);
  return rc;
}

char* prefsGetStr(const prefs* p, const char* section, const char* key) {
  // Units from 256 up become escapes in the thread's style.
  const char16_t* v = valueOf(p, section, key);
  return v ? istrtocAlloc(v) : nullptr;
}

char16_t* prefsGetIstr(const prefs* p, const char* section, const char* key) {
  const char16_t* v = valueOf(p, section, key);
  return v ? istrdupTag(v, "prefsGetIstr") : nullptr;
}

int prefsGetInt(const prefs* p, const char* section, const char* key) {
  const char16_t* v = valueOf(p, section, key);
  if (!v) return 0;
  while (*v == ' ' || (*v >= '\t' && *v <= '\r')) v++;
  bool negative = *v == '-';
  if (*v == '-' || *v == '+') v++;
  long long n = 0;
  if (v[0] == '0' && (v[1] == 'x' || v[1] == 'X') &&
      ((v[2] >= '0' && v[2] <= '9') || (v[2] >= 'a' && v[2] <= 'f') || (v[2] >= 'A' && v[2] <= 'F'))) {
    v += 2;
    readDigits(v, 16, &n);
  } else if (v[0] == '0') {
    readDigits(v, 8, &n);
  } else if (!readDigits(v, 10, &n)) {
    return 0;
  }
  return saturate(negative ? -n : n);
}

int prefsGetBool(const prefs* p, const char* section, const char* key) {
  const char16_t* v = valueOf(p, section, key);
  if (!v) return 0;
  while (*v == ' ' || *v == '\t') v++;
  if (isDigit(*v)) {
    long long n = 0;
    readDigits(v, 10, &n);
    return saturate(n);
  }
  const char* word = "true";
  for (; *word; word++, v++) {
    char16_t c = *v >= 'A' && *v <= 'Z' ? static_cast<char16_t>(*v + 32) : *v;
    if (c != static_cast<char16_t>(*word)) return 0;
  }
  return *v == 0;
}

int prefsGetBoolDefault(const prefs* p, const char* section, const char* key, int def) {
  return valueOf(p, section, key) ? prefsGetBool(p, section, key) : def;
}

char* prefsGetPath(const prefs* p, const char* section) {
  const char16_t* v = valueOf(p, section, "Path");
  if (!v) return nullptr;
  while (*v == ' ' || *v == '\t') v++;
  char16_t* path = istrdupTag(v, "prefsGetPath");
  if (!path) return nullptr;
  istrMapUnits(path, [](char16_t u) { return u == '\\' ? u'/' : u; });
  char* out = istrtoUTF8Alloc(path);
  free(path);
  return out;
}

int prefsCountEntries(const prefs* p, const char* section) {
  PrefsSection* s = prefsFindSection(p, section);
  int n = 0;
  for (PrefsEntry* e = s ? s->entries : nullptr; e; e = e->next) n++;
  return n;
}

bool prefsHasLimits(const prefs* p) { return prefsFindSection(p, "LIMITS") != nullptr; }

bool prefsHasOverrideOpenAction(const prefs* p) { return valueOf(p, "PREFS", "Override Open Action") != nullptr; }

PrefsSection* prefsFirstSection(const prefs* p) { return p ? p->sections : nullptr; }

bool prefsNextSection(PrefsSection** cursor, char* name) {
  if (!cursor || !*cursor) return false;
  if (name) memcpy(name, (*cursor)->name, sizeof((*cursor)->name));
  *cursor = (*cursor)->next;
  return true;
}

PrefsEntry* prefsFirstEntry(const prefs* p, const char* section) {
  PrefsSection* s = prefsFindSection(p, section);
  return s ? s->entries : nullptr;
}

bool prefsNextEntry(PrefsEntry** cursor, char* key, char16_t** value) {
  if (!cursor || !*cursor) return false;
  if (value) {
    *value = istrdupTag((*cursor)->value, "prefsNextEntry");
    if (!*value) return false;
  }
  if (key) memcpy(key, (*cursor)->key, sizeof((*cursor)->key));
  *cursor = (*cursor)->next;
  return true;
}
