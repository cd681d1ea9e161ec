// Engine settings kept per thread in IPGlobal. Accessors fetch the calling thread's context;
// without one, setters do nothing and getters give zero values (the fixed switches give their
// fixed values). Texts are copied into fixed fields and cut at their limits; lists, colours and
// the user name are heap records owned by the settings and freed by ipSettingsFree. The font
// style words are read once from "fontFamilyNames.txt" (UTF-8, first three bytes skipped, three
// lists of at most 99-character words separated by empty lines); a failed read is not retried.
#include "ipd/ipsettings.h"
#include "ipd/ipdocapp.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/appshell.h"
#include "global/file.h"
#include "global/hyphenate.h"
#include "global/kvoMalloc.h"
#include "ipd/ipd.h"
#include "ipd/iperror.h"
#include "global/ichar.h"
#include "global/icharconv.h"

namespace {

constexpr const char* kLastFileName = "lastFileOpenned.txt";
constexpr const char* kStyleWordsFile = "fontFamilyNames.txt";
constexpr size_t kStyleFileMax = 1 << 20;  // the word lists are a few kilobytes

// New 16-bit text of n bytes of UTF-8 (caller frees); null on failure (4).
char16_t* utf8ToIstrCounted(const char* bytes, size_t n, const char* tag) {
  // units first counts characters, then holds their size in bytes. Valid UTF-8 gives at most one
  // 16-bit unit per byte (a four-byte sequence gives two), so n + 1 units hold the text and its
  // terminator.
  size_t units;
  if (!kvoSizeAdd(n, 1, &units) || !kvoSizeMul(units, sizeof(char16_t), &units)) {
    IP_ERR(KVO_ERR_MEMORY, tag);
    return nullptr;
  }
  char16_t* out = static_cast<char16_t*>(kvoMalloc(units, tag));
  if (out) utf8ntoistr(out, bytes, n, 0);
  return out;
}

// The record is embedded in the thread's IPGlobal, so the pointer is borrowed and must not be
// freed; it is null while the thread has no context, which the accessors below test.
IPSettings* cur() {
  IPGlobal* g = ipGetGlobal();
  return g ? &g->settings : nullptr;
}

// size is the whole field with its terminator and must be at least 1, since size - 1 is unsigned.
// Null is stored as an empty text. The cut counts bytes: a 512-byte folder field keeps 511. text
// must not overlap the field, because memcpy does the copying.
void copyText(char* field, size_t size, const char* text) {
  if (!text) text = "";
  size_t n = strnlen(text, size - 1);
  memcpy(field, text, n);
  field[n] = 0;
}

bool folderExists(const char* path) { return path && kvoIsDirectory(path); }

// Up to size bytes of a file (nothing recorded when it cannot be read); -1 on failure.
ssize_t readFileStart(const char* path, char* buffer, size_t size) {
  int fd = kvoOpenFd(path);
  if (fd < 0) return -1;
  // The buffer is not terminated here. Callers pass one byte less than they allocated and write
  // the zero at the returned count themselves.
  ssize_t n = kvoReadFull(fd, buffer, size);
  close(fd);
  return n;
}

// The caller owns the record and releases it with free. The components are stored as given,
// without a range check.
IPColour* newColour(const char* tag, float r, float g, float b) {
  IPColour* c = static_cast<IPColour*>(kvoCalloc(sizeof(IPColour), tag));
  if (!c) return nullptr;
  c->kind = IP_COLOUR_RGB;
  c->count = 3;
  c->c[0] = r;
  c->c[1] = g;
  c->c[2] = b;
  return c;
}

void freeStyleWords(IPSettings* s) {
  for (int i = 0; i < 3; i++) {
    // The walk stops at the entry whose length is 0, so a list handed to this loop has to end with
    // one.
    for (IPStyleWord* w = s->styleWords[i]; w && w->length; w++) free(w->word);
    free(s->styleWords[i]);
    s->styleWords[i] = nullptr;
  }
}

// The pointer and the count are reset together, so a second call finds nothing to free. Empty
// entries are null, which free accepts.
void freeStamps(IPSettings* s) {
  for (int32_t i = 0; s->userStamps && i < s->userStampCount; i++) free(s->userStamps[i]);
  free(s->userStamps);
  s->userStamps = nullptr;
  s->userStampCount = 0;
}

void freeFontPaths(IPSettings* s) {
  for (int32_t i = 0; s->systemFontPaths && i < s->systemFontPathCount; i++) free(s->systemFontPaths[i]);
  free(s->systemFontPaths);
  s->systemFontPaths = nullptr;
  s->systemFontPathCount = 0;
}

// Reads the three word lists; false when the file cannot be read.
bool readStyleWords(IPSettings* s) {
  // A folder of 511 bytes, the slash, the 19-character file name and the terminator need 532
  // bytes, so the path is not cut here.
  char path[2 * IP_FOLDER_MAX + 32];
  snprintf(path, sizeof(path), "%s/%s", s->resourceFolder, kStyleWordsFile);
  char* data = static_cast<char*>(kvoMalloc(kStyleFileMax + 1, "fontFamilyNames"));
  if (!data) return false;
  ssize_t got = readFileStart(path, data, kStyleFileMax);
  // Only an unreadable file fails. An empty one gives a count of 0, passes through the loop
  // untouched and ends as three empty lists.
  if (got < 0) {
    free(data);
    return false;
  }
  size_t n = static_cast<size_t>(got);
  data[n] = 0;
  // The three bytes are skipped without looking at them, so a file whose first word starts at byte
  // 0 loses the start of that word. With fewer than three bytes pos equals n and nothing is
  // parsed.
  size_t pos = n >= 3 ? 3 : n;
  int list = 0;
  int32_t counts[3] = {0, 0, 0};
  int32_t capacity[3] = {0, 0, 0};
  bool ok = true;
  bool sawWord = false;
  // After the skip, "Bold\r\nHeavy\r\n\r\nItalic\n" gives Bold and Heavy in list 0 and Italic in
  // list 1. The separator after the third list raises list to 3, which ends the loop, so later
  // text in the file is ignored.
  while (pos < n && list < 3 && ok) {
    size_t end = pos;
    while (end < n && data[end] != '\n') end++;
    size_t len = end - pos;
    // Without dropping the carriage return, an empty line of a CRLF file would have length 1 and
    // be taken for a word instead of a separator.
    if (len && data[pos + len - 1] == '\r') len--;
    if (len == 0) {
      // Only an empty line that follows a word moves to the next list. Leading empty lines are
      // ignored and several in a row count as one, so the file cannot leave the first or second
      // list empty and still fill a later one.
      if (sawWord) list++;
      sawWord = false;
    } else {
      // The limit is applied to the UTF-8 bytes before conversion, so a word with multi-byte
      // characters keeps fewer than 99 characters.
      if (len > static_cast<size_t>(IP_STYLE_WORD_MAX)) len = IP_STYLE_WORD_MAX;
      // The 2 stands for the new word and the terminator after it. A capacity of 16 therefore
      // holds 15 words; at the sixteenth, 15 + 2 exceeds 16 and the list grows to 32.
      if (counts[list] + 2 > capacity[list]) {
        int32_t c = capacity[list] ? capacity[list] * 2 : 16;
        IPStyleWord* grown = static_cast<IPStyleWord*>(
            kvoRealloc(s->styleWords[list], sizeof(IPStyleWord) * c, "fontFamilyNames list"));
        if (!grown) {
          ok = false;
          break;
        }
        // The new pointer goes into the record at once, because growing may have moved the block
        // and the old address is then no longer valid.
        s->styleWords[list] = grown;
        capacity[list] = c;
      }
      char16_t* word = utf8ToIstrCounted(data + pos, len, "fontFamilyNames word");
      if (!word) {
        ok = false;
        break;
      }
      s->styleWords[list][counts[list]].word = word;
      s->styleWords[list][counts[list]].length = static_cast<int32_t>(istrlen(word));
      counts[list]++;
      // The entry after the new word becomes the terminator straight away; freeStyleWords and
      // readers of the list rely on it to find the end.
      s->styleWords[list][counts[list]].word = nullptr;
      s->styleWords[list][counts[list]].length = 0;
      sawWord = true;
    }
    pos = end + 1;
  }
  free(data);
  // The lists are kept all or none: a failure in the third also drops the first two, so a caller
  // does not see half a file.
  if (!ok) {
    freeStyleWords(s);
    return false;
  }
  // A list that the file did not reach gets a single zeroed entry. Readers then find an empty
  // list, while null from ipGetFontStyleWords stays reserved for a failed read or a bad index.
  for (int i = 0; i < 3; i++) {
    if (s->styleWords[i]) continue;
    s->styleWords[i] = static_cast<IPStyleWord*>(kvoCalloc(sizeof(IPStyleWord), "fontFamilyNames list"));
    if (!s->styleWords[i]) {
      freeStyleWords(s);
      return false;
    }
  }
  return true;
}

// The length is kept beside the text and n is taken as given, with no search for a terminator, so
// text must hold at least n units or 127, whichever is less. The field has 128 units, which leaves
// room for the zero at n = 127.
void setPassword(char16_t* field, int32_t* length, const char16_t* text, int32_t n) {
  if (!text || n <= 0) {
    field[0] = 0;
    *length = 0;
    return;
  }
  if (n > IP_PASSWORD_MAX) n = IP_PASSWORD_MAX;
  memcpy(field, text, sizeof(char16_t) * static_cast<size_t>(n));
  field[n] = 0;
  *length = n;
}

// The buffer needs length + 1 units, so 128 covers every stored password. The count comes from the
// stored length, not from looking for a zero unit.
int32_t getPassword(const char16_t* field, int32_t length, char16_t* buffer) {
  if (!buffer) return 0;
  memcpy(buffer, field, sizeof(char16_t) * static_cast<size_t>(length));
  buffer[length] = 0;
  return length;
}

}  // namespace

// The record is wiped without freeing anything, so it must not own heap data when this is called.
// Settings not assigned below start at 0 or null. After a failure the remaining pointers are null,
// so ipSettingsFree can still be run on the record.
int ipSettingsInit(IPSettings* s) {
  memset(s, 0, sizeof(*s));
  s->invisiblesColour = newColour("invis col init", 1.0f, 0.6392f, 0.8824f);
  if (!s->invisiblesColour) return kvoErrorCode();
  s->formFieldColour = newColour("formfield col init", 0.8667f, 0.8941f, 1.0f);
  if (!s->formFieldColour) return kvoErrorCode();
  s->formFieldOpacity = 0.75f;
  s->showInvisibles = 1;
  s->redactStrings = 1;
  s->lazySwatches = 1;
  s->wrapSingleLineParas = 1;
  s->detectTabs = 1;
  s->includeCroppedText = 1;
  s->subsetFonts = 1;
  s->scaleLineWidth = 1;
  s->removeUnusedResources = 1;
  s->optimiseOnSave = 1;
  s->decorations = 1;
  s->smoothLines = 1;
  s->buildTextLines = 1;
  s->boldDetection = 1;
  s->assignUIDs = 1;
  s->stdFontMapping = 1;
  s->pageComplexityLimit = 4000000;
  s->placementChecks = 1;
  s->textTransformMode = 1;
  // This equals what ipSetDrawScale stores for a zoom of 1.6 (8 / 1.6 = 5), and ipGetDrawScale
  // gives the same value when there is no context.
  s->drawScale = 5.0f;
  s->clipDeletion = 1;
  s->openResetFlag = 1;
  return 0;
}

// Freed pointers are set to null, so a second call does nothing more. unicodeFont, inputMap,
// modifiedForm and collectionHF are not freed: they stay with whoever set them. styleWordsRead
// keeps its value, so the word lists are not read again until ipSettingsInit has reset the record.
void ipSettingsFree(IPSettings* s) {
  if (!s) return;
  if (s->hyphenator) kvoHyphenatorClose(s->hyphenator);
  s->hyphenator = nullptr;
  free(s->invisiblesColour);
  free(s->formFieldColour);
  free(s->changeColour);
  free(s->redactColour);
  s->invisiblesColour = s->formFieldColour = s->changeColour = s->redactColour = nullptr;
  freeFontPaths(s);
  freeStamps(s);
  freeStyleWords(s);
  free(s->ecnames);
  free(s->ecnamesData);
  s->ecnames = s->ecnamesData = nullptr;
  free(s->userName);
  s->userName = nullptr;
}

// ---- folders and files ----

void ipSetResourceFolder(const char* folder) {
  // Set the folder before the first call of ipGetFontStyleWords: word lists already read, or a
  // read that already failed, are not affected by a later change.
  IPSettings* s = cur();
  if (s && folder) copyText(s->resourceFolder, sizeof(s->resourceFolder), folder);
}

const char* ipGetResourceFolder(void) {
  IPSettings* s = cur();
  return s ? s->resourceFolder : "";
}

void ipGetResourcePath(const char* name, char* out, size_t size) {
  // With no room for even a terminator nothing is written; otherwise snprintf ends the result with
  // a zero even when it is cut.
  if (!out || size == 0) return;
  char folder[KVO_PATH_SIZE] = "";
  if (ipGetResourceFolder()[0]) snprintf(folder, sizeof folder, "%s", ipGetResourceFolder());
  else if (getInstallFolder(folder, sizeof folder)) folder[0] = 0;
  // A failed lookup of the installation folder is not an error here, as the bare name is used
  // instead. The clearing runs on every path past the size test, so an error recorded before the
  // call is dropped as well.
  kvoClearError();
  if (folder[0]) snprintf(out, size, "%s/%s", folder, name ? name : "");
  else snprintf(out, size, "%s", name ? name : "");
}

int ipSetCMapFolder(const char* folder) {
  IPSettings* s = cur();
  if (!s || !folder) return 0;
  // The comparison has to come before copyText overwrites the old folder. It covers 511 bytes, the
  // part that the field can hold, so a longer path is compared by what would be stored.
  bool changed = strncmp(s->cmapFolder, folder, IP_FOLDER_MAX) != 0;
  // The folder is stored before it is tested. If it is missing now and is set again with the same
  // text later, changed is false and the ecnames table is not read by that call.
  copyText(s->cmapFolder, sizeof(s->cmapFolder), folder);
  if (!folderExists(folder)) {
    IP_ERRF(KVO_ERR_NOT_EXIST, "'%s'", folder);
    return KVO_ERR_NOT_EXIST;
  }
  // A folder without "ecnames.txt" keeps the table as it was.
  if (changed && ipReadECNames() != 0) kvoClearError();
  return 0;
}

const char* ipGetCMapFolder(void) {
  IPSettings* s = cur();
  return s ? s->cmapFolder : "";
}

int ipSetUnicodeFontFolder(const char* folder) {
  IPSettings* s = cur();
  if (!s || !folder) return 0;
  // The text is kept even when the test below fails, so the getter can return a folder that does
  // not exist.
  copyText(s->unicodeFontFolder, sizeof(s->unicodeFontFolder), folder);
  if (!folderExists(folder)) {
    IP_ERRF(KVO_ERR_OPEN, "'%s'", folder);
    return KVO_ERR_OPEN;
  }
  return 0;
}

const char* ipGetUnicodeFontFolder(void) {
  IPSettings* s = cur();
  return s ? s->unicodeFontFolder : "";
}

int ipSetSystemFontPath(const char* const* folders, int32_t count) {
  IPSettings* s = cur();
  if (!s) return 0;
  // The old list goes first, whatever the outcome. The folders argument must therefore not be the
  // array that ipGetSystemFontPaths returned, and pointers taken from that array end here.
  freeFontPaths(s);
  if (!folders || count <= 0) return kvoErrorCode();
  // Every entry is checked before anything is allocated, so a null in the last place does not
  // leave a partly filled list.
  for (int32_t i = 0; i < count; i++) {
    if (!folders[i]) {
      IP_ERR(KVO_ERR_OPEN, "font path undefined");
      return KVO_ERR_OPEN;
    }
  }
  size_t bytes;
  // The extra entry stays null behind the last copy, so the array can also be walked up to a null
  // pointer.
  if (!kvoSizeMul(static_cast<size_t>(count) + 1, sizeof(char*), &bytes)) {
    IP_ERR(KVO_ERR_MEMORY, "ipSetSystemFontPath");
    return KVO_ERR_MEMORY;
  }
  s->systemFontPaths = static_cast<char**>(kvoCalloc(bytes, "ipSetSystemFontPath"));
  if (!s->systemFontPaths) return kvoErrorCode();
  for (int32_t i = 0; i < count; i++) {
    size_t len = strlen(folders[i]);
    // The minimum counts bytes: "/usr" with 4 is skipped, "/font" with 5 goes on to the folder
    // test. Skipped folders are only traced, so the function can return 0 with no path kept.
    if (len < 5) {
      IP_TRACE("Font path too short (%s) - %d chars min", folders[i], 5);
      continue;
    }
    if (!folderExists(folders[i])) {
      IP_TRACE("No such font path: %s", folders[i]);
      continue;
    }
    char* copy = kvoStrdup(folders[i], "ipSetSystemFontPath");
    if (!copy) return kvoErrorCode();
    // The count rises only after a successful copy. When a copy fails, the earlier ones stay in
    // the list, counted and owned by the settings.
    s->systemFontPaths[s->systemFontPathCount++] = copy;
  }
  return 0;
}

// When every folder was skipped the array exists but null is returned, with a count of 0. The
// array remains owned by the settings and is valid until the next ipSetSystemFontPath.
char** ipGetSystemFontPaths(int32_t* count) {
  IPSettings* s = cur();
  if (count) *count = s && s->systemFontPaths ? s->systemFontPathCount : 0;
  return s && s->systemFontPathCount ? s->systemFontPaths : nullptr;
}

void ipSetFontCachePath(const char* path) {
  IPSettings* s = cur();
  // A null path empties the setting, because copyText treats it as "". ipSetResourceFolder, by
  // contrast, ignores null.
  if (s) copyText(s->fontCachePath, sizeof(s->fontCachePath), path);
}

const char* ipGetFontCachePath(void) {
  IPSettings* s = cur();
  return s ? s->fontCachePath : "";
}

void ipSetDefaultFontName(const char* name) {
  IPSettings* s = cur();
  if (s) copyText(s->defaultFontName, sizeof(s->defaultFontName), name);
}

const char* ipGetDefaultFontName(void) {
  IPSettings* s = cur();
  return s && s->defaultFontName[0] ? s->defaultFontName : "Arial";
}

void ipSetLastFileFolder(const char* folder) {
  IPSettings* s = cur();
  if (!s) return;
  // Clearing the path does not delete the marker file that it named.
  if (!folder || !folder[0]) {
    s->lastFilePath[0] = 0;
    return;
  }
  size_t n = strlen(folder);
  // "/data" and "/data/" both give "/data/lastFileOpenned.txt". The index n - 1 is valid because
  // an empty folder has already returned.
  const char* sep = folder[n - 1] == '/' ? "" : "/";
  int w = snprintf(s->lastFilePath, sizeof(s->lastFilePath), "%s%s%s", folder, sep, kLastFileName);
  // snprintf returns the length the full path needs, so a value of 512 or more for this 512-byte
  // field means that it was cut.
  if (w < 0 || static_cast<size_t>(w) >= sizeof(s->lastFilePath)) {
    // A path cut at the field's limit would name another file: keep none.
    s->lastFilePath[0] = 0;
    return;
  }
  // Deleting the file now means that ipReadLastFile can find only what is written after this call.
  // To learn what an earlier session left, the file has to be read before the folder is set.
  kvoUnlink(s->lastFilePath);
}

const char* ipGetLastFilePath(void) {
  IPSettings* s = cur();
  return s ? s->lastFilePath : "";
}

char16_t* ipReadLastFile(void) {
  IPSettings* s = cur();
  if (!s || !s->lastFilePath[0]) return nullptr;
  char line[IP_FOLDER_MAX + 1];
  ssize_t got = readFileStart(s->lastFilePath, line, IP_FOLDER_MAX);
  if (got <= 0) return nullptr;
  size_t n = static_cast<size_t>(got);
  line[n] = 0;
  // Only the first line counts: a file that begins with a line break gives null even if text
  // follows it.
  size_t len = 0;
  while (len < n && line[len] != '\n' && line[len] != '\r' && line[len] != 0) len++;
  if (len == 0) return nullptr;
  return utf8ToIstrCounted(line, len, "ipReadLastFile");
}

int ipSetHyphenationDict(const char* path) {
  IPSettings* s = cur();
  if (!s) return 0;
  // The old dictionary is closed before the new one is opened, so a failed open leaves none, and a
  // pointer obtained earlier from ipGetHyphenationDict must not be used after this call.
  if (s->hyphenator) kvoHyphenatorClose(s->hyphenator);
  s->hyphenator = nullptr;
  if (!path || !path[0]) return 0;
  s->hyphenator = kvoHyphenatorOpen(path);
  return s->hyphenator ? 0 : kvoErrorCode();
}

KVOHyphenDict* ipGetHyphenationDict(void) {
  IPSettings* s = cur();
  return s ? s->hyphenator : nullptr;
}

int ipUserStampsCreate(int32_t n) {
  IPSettings* s = cur();
  if (!s) return 0;
  // The old names are freed even when n is 0 or negative, which makes such a call equal to
  // ipUserStampsFree.
  freeStamps(s);
  if (n <= 0) return 0;
  s->userStamps = static_cast<char16_t**>(kvoCalloc(sizeof(char16_t*) * static_cast<size_t>(n), "User Stamps array"));
  if (!s->userStamps) return kvoErrorCode();
  s->userStampCount = n;
  return 0;
}

void ipUserStampsFree(void) {
  IPSettings* s = cur();
  if (s) freeStamps(s);
}

char16_t** ipGetUserStamps(int32_t* count) {
  IPSettings* s = cur();
  if (count) *count = s ? s->userStampCount : 0;
  // This is the settings' own array, and the application writes its entries directly. freeStamps
  // releases them with free, so they must come from a matching allocator.
  return s ? s->userStamps : nullptr;
}

char* ipGetUserStampUTF8(int32_t i) {
  IPSettings* s = cur();
  // The range test also covers the state without an array, because the count is then 0 and no
  // index passes.
  if (!s || i < 0 || i >= s->userStampCount || !s->userStamps[i]) return nullptr;
  return istrtoUTF8Alloc(s->userStamps[i]);
}

void ipSetUserStampFolder(const char* folder) {
  IPSettings* s = cur();
  if (s) copyText(s->userStampFolder, sizeof(s->userStampFolder), folder);
}

const char* ipGetUserStampFolder(void) {
  IPSettings* s = cur();
  return s ? s->userStampFolder : "";
}

const IPStyleWord* ipGetFontStyleWords(int32_t which) {
  IPSettings* s = cur();
  if (!s || which < 0 || which > 2) return nullptr;
  // One read fills all three lists, so the first valid request settles the result for every index.
  // A value of -1 is non-zero and thus blocks another attempt.
  if (s->styleWordsRead == 0) s->styleWordsRead = readStyleWords(s) ? 1 : -1;
  return s->styleWordsRead > 0 ? s->styleWords[which] : nullptr;
}

void ipSetECNames(void* record, void* data) {
  IPSettings* s = cur();
  if (!s) return;
  // Each pointer is compared with the one held, so passing the current record with new data, or
  // the reverse, does not free what is kept. The settings take ownership and release both with
  // free. Without a context nothing is taken over, and the caller still owns them.
  if (s->ecnames != record) free(s->ecnames);
  if (s->ecnamesData != data) free(s->ecnamesData);
  s->ecnames = record;
  s->ecnamesData = data;
}

void* ipGetECNames(void** data) {
  IPSettings* s = cur();
  if (data) *data = s ? s->ecnamesData : nullptr;
  return s ? s->ecnames : nullptr;
}

void ipSetUnicodeFont(void* font) {
  IPSettings* s = cur();
  // The font is held as a plain pointer: the one it replaces is not freed, nor is it released by
  // ipSettingsFree.
  if (s) s->unicodeFont = font;
}

void* ipGetUnicodeFont(void) {
  IPSettings* s = cur();
  return s ? s->unicodeFont : nullptr;
}

// The map is borrowed. Returning the old one lets a caller install its own for a while and put the
// previous one back.
InputMap* ipSetInputMap(InputMap* map) {
  IPSettings* s = cur();
  if (!s) return nullptr;
  InputMap* old = s->inputMap;
  s->inputMap = map;
  return old;
}

InputMap* ipGetInputMap(void) {
  IPSettings* s = cur();
  return s ? s->inputMap : nullptr;
}

void ipSetFontEnumCallback(IPFontEnumCallback callback) {
  IPSettings* s = cur();
  if (s) s->fontEnum = callback;
}

IPFontEnumCallback ipGetFontEnumCallback(void) {
  IPSettings* s = cur();
  return s ? s->fontEnum : nullptr;
}

// The limit comes from sizeof the field, so it follows the array sizes in IPSettings. The field
// must be an array: with a pointer such as userName, sizeof would give the size of the pointer.
#define IP_TEXT_SETTING(setter, getter, field)          \
  void setter(const char* text) {                       \
    IPSettings* s = cur();                              \
    if (s) copyText(s->field, sizeof(s->field), text);  \
  }                                                     \
  const char* getter(void) {                            \
    IPSettings* s = cur();                              \
    return s ? s->field : "";                           \
  }

IP_TEXT_SETTING(ipSetAppVersion, ipGetAppVersion, appVersion)
IP_TEXT_SETTING(ipSetAppName, ipGetAppName, appName)
IP_TEXT_SETTING(ipSetAppPlatform, ipGetAppPlatform, appPlatform)

void ipSetUserName(const char16_t* name) {
  IPSettings* s = cur();
  if (!s) return;
  // The old name is freed before the conversion, so a failed conversion leaves no name and
  // ipGetUserName gives "". Pointers it returned earlier are invalid after this call.
  free(s->userName);
  s->userName = name ? istrtoUTF8Alloc(name) : nullptr;
}

const char* ipGetUserName(void) {
  IPSettings* s = cur();
  return s && s->userName ? s->userName : "";
}

// ---- passwords ----

void ipSetUserPassword(const char16_t* text, int32_t length) {
  IPSettings* s = cur();
  if (s) setPassword(s->userPassword, &s->userPasswordLength, text, length);
}

int32_t ipGetUserPassword(char16_t* buffer) {
  IPSettings* s = cur();
  // Without a context the result is 0 and the buffer is not written, not even terminated.
  return s ? getPassword(s->userPassword, s->userPasswordLength, buffer) : 0;
}

void ipSetOwnerPassword(const char16_t* text, int32_t length) {
  IPSettings* s = cur();
  if (s) setPassword(s->ownerPassword, &s->ownerPasswordLength, text, length);
}

int32_t ipGetOwnerPassword(char16_t* buffer) {
  IPSettings* s = cur();
  return s ? getPassword(s->ownerPassword, s->ownerPasswordLength, buffer) : 0;
}

// ---- colours ----

IPColour* ipGetInvisiblesColour(void) {
  IPSettings* s = cur();
  return s ? s->invisiblesColour : nullptr;
}

void ipSetInvisiblesColour(const IPColour* colour) {
  IPSettings* s = cur();
  // The colour is copied into the existing record, so pointers from ipGetInvisiblesColour stay
  // valid and show the new value.
  if (s && s->invisiblesColour && colour) *s->invisiblesColour = *colour;
}

void ipSetFormFieldColour(float r, float g, float b, float opacity) {
  IPSettings* s = cur();
  if (!s || !s->formFieldColour) return;
  s->formFieldColour->kind = IP_COLOUR_RGB;
  s->formFieldColour->count = 3;
  s->formFieldColour->c[0] = r;
  s->formFieldColour->c[1] = g;
  s->formFieldColour->c[2] = b;
  s->formFieldOpacity = opacity;
}

void ipGetFormFieldColour(IPColour* out, float* opacity) {
  IPSettings* s = cur();
  // Without a context neither output is written, so the caller should give both a value
  // beforehand.
  if (!s) return;
  if (out && s->formFieldColour) *out = *s->formFieldColour;
  if (opacity) *opacity = s->formFieldOpacity;
}

int ipSetChangeCol(float r, float g, float b) {
  IPSettings* s = cur();
  if (!s) return 0;
  // The new record is made before the old one is freed, so a failed allocation leaves the previous
  // colour in place.
  IPColour* c = newColour("ipSetChangeCol", r, g, b);
  if (!c) return kvoErrorCode();
  free(s->changeColour);
  s->changeColour = c;
  return 0;
}

int ipGetChangeCol(IPColour* out) {
  IPSettings* s = cur();
  if (!s || !s->changeColour) return 0;
  if (out) *out = *s->changeColour;
  return 1;
}

int ipSetRedactCol(int r, int g, int b) {
  IPSettings* s = cur();
  if (!s) return 0;
  // The float divisor avoids integer division: 255 becomes 1.0 and 51 becomes 0.2. Values outside
  // 0 to 255 are not clamped. The record is replaced, so a pointer from ipGetRedactCol does not
  // outlast the next successful call.
  IPColour* c = newColour("ipSetRedactCol", r / 255.0f, g / 255.0f, b / 255.0f);
  if (!c) return kvoErrorCode();
  free(s->redactColour);
  s->redactColour = c;
  return 0;
}

IPColour* ipGetRedactCol(void) {
  IPSettings* s = cur();
  return s ? s->redactColour : nullptr;
}

void ipSetRedactText(const char16_t* label) {
  IPSettings* s = cur();
  if (!s) return;
  size_t n = 0;
  // The field has 40 units, so n stops at 39 at the latest and the terminator goes into the last
  // unit. A null label ends the loop at once and leaves an empty text.
  for (; label && label[n] && n + 1 < sizeof s->redactText / sizeof s->redactText[0]; n++) s->redactText[n] = label[n];
  s->redactText[n] = 0;
}

const char16_t* ipGetRedactText(void) {
  IPSettings* s = cur();
  return s ? s->redactText : u"";
}

IPColour* ipColourFromIndex(IPColour* colour, int32_t index) {
  if (!colour) return nullptr;
  if (index < 0) index = -index;
  // The index selects the component that stands out (index / 2), whether it is the brighter or the
  // darker one (even or odd), and a brightness step (index / 6). Index 0 gives 255, 204, 204;
  // index 1 gives 204, 255, 255; index 2 gives 204, 255, 204; index 6 gives 212.5, 170, 170. The
  // colours repeat after 18 indexes, and a negative index gives the colour of its positive value.
  int main = (index / 2) % 3;
  float x = static_cast<float>(3 - (index / 6) % 3) / 6.0f + 0.5f;
  float mainValue = index % 2 == 0 ? x : 0.8f * x;
  float other = index % 2 == 0 ? 0.8f * x : x;
  // These components run to 255, while the colours that ipSettingsInit and ipSetRedactCol store
  // run to 1, so the two scales must not be mixed.
  for (int i = 0; i < 3; i++) colour->c[i] = 255.0f * (i == main ? mainValue : other);
  colour->kind = IP_COLOUR_RGB;
  colour->count = 3;
  return colour;
}

// ---- flags and numbers ----

#define IP_SETTING(type, setter, getter, field) \
  void setter(type value) {                     \
    IPSettings* s = cur();                      \
    if (s) s->field = value;                    \
  }                                             \
  type getter(void) {                           \
    IPSettings* s = cur();                      \
    return s ? s->field : 0;                    \
  }

// Any non-zero value is stored as 1, so a getter of this kind gives exactly 0 or 1.
#define IP_SETTING_01(setter, getter, field) \
  void setter(int32_t value) {               \
    IPSettings* s = cur();                   \
    if (s) s->field = value ? 1 : 0;         \
  }                                          \
  int32_t getter(void) {                     \
    IPSettings* s = cur();                   \
    return s ? s->field : 0;                 \
  }

// The value is stored as given and the old one returned, so an operation can write old =
// setter(1), do its work and call setter(old) to restore the exact state.
#define IP_SETTING_PREV(setter, getter, field) \
  int32_t setter(int32_t value) {              \
    IPSettings* s = cur();                     \
    if (!s) return 0;                          \
    int32_t old = s->field;                    \
    s->field = value;                          \
    return old;                                \
  }                                            \
  int32_t getter(void) {                       \
    IPSettings* s = cur();                     \
    return s ? s->field : 0;                   \
  }

// IP_SETTING stores the value unchanged. The 0 in its getter also serves the void* settings below
// as a null pointer, so it has to stay a literal constant.
IP_SETTING(int32_t, ipSetRedactOption, ipGetRedactOption, redactOption)

int32_t ipGetRedactStrings(void) {
  IPSettings* s = cur();
  return s ? s->redactStrings : 0;
}

int32_t ipSetRedactStrings(int32_t on) {
  IPSettings* s = cur();
  if (!s) return 0;
  int32_t old = s->redactStrings;
  // This setter both reduces the value to 0 or 1 and returns the old one, which none of the three
  // macros does.
  s->redactStrings = on ? 1 : 0;
  return old;
}
// Setter and getter names do not always match, so follow the field: ipSetDetectUnderlines goes
// with ipGetDecorations, ipSetMakeTextLines with ipGetBuildTextLines, and ipSetInsertedCount fills
// insertionCount.
IP_SETTING(int32_t, ipSetOutlinePreview, ipGetOutlinePreview, outlinePreview)
IP_SETTING(int32_t, ipSetShowFields, ipGetShowFields, showFields)
IP_SETTING(int32_t, ipSetShowWidgets, ipGetShowWidgets, showWidgets)
IP_SETTING(int32_t, ipSetShowInvisibles, ipGetShowInvisibles, showInvisibles)
IP_SETTING_PREV(ipSetSmartQuotes, ipGetSmartQuotes, smartQuotes)
IP_SETTING_01(ipSetWrapSingleLineParas, ipGetWrapSingleLineParas, wrapSingleLineParas)
IP_SETTING_PREV(ipSetDetectTabs, ipGetDetectTabs, detectTabs)
IP_SETTING_PREV(ipSetNoParaInference, ipGetNoParaInference, noParaInference)
IP_SETTING(int32_t, ipSetDetectLists, ipGetDetectLists, detectLists)
IP_SETTING_PREV(ipSetDetectTables, ipGetDetectTables, detectTables)
IP_SETTING(int32_t, ipSetIncludeCroppedText, ipGetIncludeCroppedText, includeCroppedText)
IP_SETTING_PREV(ipSetSubsetFonts, ipGetSubsetFonts, subsetFonts)
IP_SETTING(int32_t, ipSetScaleLineWidth, ipGetScaleLineWidth, scaleLineWidth)
IP_SETTING(int32_t, ipSetLayoutInfoLevel, ipGetLayoutInfoLevel, layoutInfoLevel)
IP_SETTING(int32_t, ipSetOversetRemedy, ipGetOversetRemedy, oversetRemedy)
IP_SETTING(int32_t, ipSetLayoutInProgress, ipGetLayoutInProgress, layoutInProgress)
IP_SETTING(int32_t, ipSetStrictFit, ipGetStrictFit, strictFit)
IP_SETTING(int32_t, ipSetScaleGalleyText, ipGetScaleGalleyText, scaleGalleyText)
IP_SETTING(int32_t, ipSetNoSystemFonts, ipGetNoSystemFonts, noSystemFonts)
IP_SETTING_PREV(ipSetSavePDF14, ipGetSavePDF14, savePDF14)
IP_SETTING(int32_t, ipSetSaveFinal, ipGetSaveFinal, saveFinal)
IP_SETTING(int32_t, ipSetPDFAMode, ipGetPDFAMode, pdfaMode)
IP_SETTING_01(ipSetBidi, ipGetBidi, bidi)
IP_SETTING(int32_t, ipSetSilentSave, ipIsSilentSave, silentSave)
IP_SETTING_PREV(ipSetRemoveUnusedResources, ipGetRemoveUnusedResources, removeUnusedResources)
IP_SETTING_PREV(ipSetOptimiseOnSave, ipGetOptimiseOnSave, optimiseOnSave)
IP_SETTING(int32_t, ipSetDetectUnderlines, ipGetDecorations, decorations)
IP_SETTING_01(ipSetSmoothLines, ipGetSmoothLines, smoothLines)
IP_SETTING(int32_t, ipSetMakeTextLines, ipGetBuildTextLines, buildTextLines)
IP_SETTING(int32_t, ipSetDetectBold, ipGetBoldDetection, boldDetection)
IP_SETTING_PREV(ipSetAssignUIDs, ipGetAssignUIDs, assignUIDs)
IP_SETTING(int32_t, ipSetKeepUIDs, ipGetKeepUIDs, keepUIDs)
IP_SETTING(int32_t, ipSetInsertedCount, ipGetInsertedCount, insertionCount)
IP_SETTING_PREV(ipSetKeepMissingGlyphs, ipGetKeepMissingGlyphs, keepMissingGlyphs)
IP_SETTING(int32_t, ipSetQuoteContextChar, ipGetQuoteContextChar, quoteContextChar)
IP_SETTING_PREV(ipSetRemoveTextClips, ipGetRemoveTextClips, removeTextClips)
IP_SETTING(int32_t, ipSetFontSubstMode, ipGetFontSubstMode, fontSubstMode)
IP_SETTING(int32_t, ipSetTranslationFontMode, ipGetTranslationFontMode, translationFontMode)
IP_SETTING_PREV(ipSetTranslationLayout, ipGetTranslationLayout, translationLayout)
IP_SETTING(int32_t, ipSetIgnoreOversetImport, ipGetIgnoreOversetImport, ignoreOversetImport)
IP_SETTING_PREV(ipSetPostReplaceFit, ipGetPostReplaceFit, postReplaceFit)
IP_SETTING(int32_t, ipSetPageComplexityLimit, ipGetPageComplexityLimit, pageComplexityLimit)
IP_SETTING(int32_t, ipSetPlacementChecks, ipGetPlacementChecks, placementChecks)
IP_SETTING_PREV(ipSetTextTransformMode, ipGetTextTransformMode, textTransformMode)
IP_SETTING(int32_t, ipSetCoarseCurves, ipGetCoarseCurves, coarseCurves)
IP_SETTING(int32_t, ipSetCombineThinImages, ipGetCombineThinImages, combineThinImages)
IP_SETTING_PREV(ipSetFormEditFlag, ipGetFormEditFlag, formEdit)
IP_SETTING_PREV(ipSetPageProcessing, ipGetPageProcessing, pageProcessing)
IP_SETTING(void*, ipSetModifiedForm, ipGetModifiedForm, modifiedForm)
IP_SETTING(int32_t, ipSetFontPreview, ipGetFontPreview, fontPreview)
IP_SETTING(int32_t, ipSetStampSwitch, ipGetStampSwitch, stampSwitch)
IP_SETTING_01(ipSetComboListSwitch1, ipGetComboListSwitch1, comboListSwitch1)
IP_SETTING_01(ipSetComboListSwitch2, ipGetComboListSwitch2, comboListSwitch2)
IP_SETTING_PREV(ipSetCompareSkipImages, ipGetCompareSkipImages, compareSkipImages)
IP_SETTING_PREV(ipSetCompareSkipText, ipGetCompareSkipText, compareSkipText)
IP_SETTING(char16_t, ipSetSpaceChar, ipGetSpaceChar, spaceChar)
IP_SETTING(void*, ipSetCollectionHF, ipGetCollectionHF, collectionHF)
IP_SETTING(int32_t, ipSetLazySwatches, ipGetLazySwatches, lazySwatches)
IP_SETTING(int32_t, ipSetFormParseFlag, ipGetFormParseFlag, formParse)

void ipSetGlyphsMissing(int32_t value) {
  IPSettings* s = cur();
  // The field holds the missing flag despite its name: storing 1 makes ipGetGlyphsComplete return
  // 0. A fresh record holds 0 and so reads as complete.
  if (s) s->glyphsComplete = value;
}

int32_t ipGetGlyphsComplete(void) {
  IPSettings* s = cur();
  return s ? (s->glyphsComplete == 0) : 1;
}

int32_t ipGetStdFontMapping(void) {
  IPSettings* s = cur();
  return s ? s->stdFontMapping : 1;
}

int32_t ipNextVisSerial(void) {
  IPSettings* s = cur();
  // The value before the increase is returned, so a fresh record gives 0, then 1.
  // ipBumpVisGeneration returns the value after it and starts with 1.
  return s ? s->visSerial++ : 0;
}

int32_t ipBumpVisGeneration(void) {
  IPSettings* s = cur();
  return s ? ++s->visGeneration : 0;
}

int32_t ipGetVisGeneration(void) {
  IPSettings* s = cur();
  return s ? s->visGeneration : 0;
}

int32_t ipGetDocSerial(void) {
  IPSettings* s = cur();
  return s ? s->docSerial : 0;
}

void ipSetDocSerial(int32_t value) {
  IPSettings* s = cur();
  if (s) s->docSerial = value;
}

void ipSetDrawScale(float zoom) {
  IPSettings* s = cur();
  // The test prevents a division by zero and also rejects NaN. The scale falls as the zoom grows:
  // zoom 2 gives 4, zoom 4 gives 2.
  if (s && zoom > 0) s->drawScale = 8.0f / zoom;
}

float ipGetDrawScale(void) {
  IPSettings* s = cur();
  return s ? s->drawScale : 5.0f;
}

int32_t ipGetClipDeletion(void) {
  IPSettings* s = cur();
  return s ? s->clipDeletion : 1;
}

void ipSetRemoveRedundantClips(int32_t flag) {
  IPSettings* s = cur();
  // This is the setter for the value that ipGetClipDeletion returns; it is 1 at the start and also
  // reads as 1 without a context.
  if (s) s->clipDeletion = flag ? 1 : 0;
}

// Per-thread switches of the program that no engine code reads yet: kept beside the settings
// record rather than in it.
namespace {
// Thread-local storage starts zeroed, so the path is empty and both flags are 0 in a new thread.
// These values work without an engine context, and ipSettingsInit and ipSettingsFree do not touch
// them.
thread_local char tObscureFile[IP_FOLDER_MAX + 1];
thread_local int32_t tShowGuides, tDocColourScan;
}  // namespace

void ipSetObscureFile(const char* path) { copyText(tObscureFile, sizeof tObscureFile, path); }
const char* ipGetObscureFile(void) { return tObscureFile; }
void ipSetShowGuides(int32_t flag) { tShowGuides = flag ? 1 : 0; }
int32_t ipGetShowGuides(void) { return tShowGuides; }
void ipSetDocColourScan(int32_t flag) { tDocColourScan = flag ? 1 : 0; }
int32_t ipGetDocColourScan(void) { return tDocColourScan; }

void ipSetOpenResetFlag(int32_t flag) {
  IPSettings* s = cur();
  if (s) s->openResetFlag = flag;
}

void ipSetBrandingToolbarFlag(int32_t flag) {
  IPSettings* s = cur();
  if (s) s->brandingToolbarFlag = flag ? 1 : 0;
}

void ipSetPrefsCopyValue(int32_t value) {
  IPSettings* s = cur();
  if (s) s->prefsCopyValue = value;
}

void* ipGetScratchRecord(void) {
  IPSettings* s = cur();
  // The bytes lie inside the settings record and share its lifetime. They are zeroed by
  // ipSettingsInit and not between uses, so users in one thread see what the previous one left.
  return s ? s->scratch : nullptr;
}

// These six do not consult the context and have no setter, so they give the same answer in every
// thread; changing one means changing its constant here.
int32_t ipGetTLineBuilderSwitch(void) { return 1; }
int32_t ipGetRenderSwitch(void) { return 1; }
int32_t ipGetAnalysisSwitch(void) { return 1; }
int32_t ipGetJustifySwitch(void) { return 0; }
int32_t ipGetSuppressParaBreak(void) { return 0; }
int32_t ipGetSuppressRawFont(void) { return 0; }
