// String table of the program (see strTable.h). One table per process: a map from id to UTF-8
// text, filled from the built-in English text and then from a language file. Lookups never
// hand out pointers into the table, so a later reload cannot leave a caller with a dangling
// text.
#include "windows/source/utils/strTable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "global/appshell.h"
#include "global/icharconv.h"
#include "global/kvoError.h"

// Maps numbers to texts for the program and converts them to the form a caller needs. Text files
// are parsed line by line into one shared map, where a later entry replaces an earlier one with
// the same number, so a language file can lie over the English base. Lookups copy the text out
// under the table's lock, and the UTF-8 and UTF-16 loaders build on that copy, cutting it to the
// caller's buffer.
extern const char kTarvoBuiltinStrings[];  // generated from resources/lang/en.txt

namespace {

// The lock guards texts. It is not recursive, so code that holds it must call parseLocked and not
// strTableParse.
struct Table {
  std::mutex lock;
  std::map<int, std::string> texts;
};

Table& table() {
  static Table t;
  return t;
}

// Decodes the escapes of one text.
std::string unescape(const char* s, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; i++) {
    // A backslash at the very end of the text has no partner and is copied as it is. An unknown
    // escape such as "\q" keeps its backslash.
    if (s[i] == '\\' && i + 1 < n) {
      char c = s[++i];
      switch (c) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        default: out += '\\'; out += c; break;
      }
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

namespace {

// Parses into the table; the caller holds its lock.
int parseLocked(Table& t, const char* text, size_t length) {
  int count = 0;
  size_t pos = 0;
  while (pos < length) {
    size_t end = pos;
    while (end < length && text[end] != '\n') end++;
    size_t lineEnd = end;
    if (lineEnd > pos && text[lineEnd - 1] == '\r') lineEnd--;
    if (lineEnd > pos && text[pos] != '#') {
      size_t p = pos;
      int id = 0;
      bool digits = false;
      // The bound stops the number at 99999999, which fits an int. Should more digits follow, the
      // next character is not a tab and the line is skipped.
      while (p < lineEnd && text[p] >= '0' && text[p] <= '9' && id < 10000000) {
        id = id * 10 + (text[p] - '0');
        p++;
        digits = true;
      }
      if (digits && p < lineEnd && text[p] == '\t') {
        t.texts[id] = unescape(text + p + 1, lineEnd - p - 1);
        count++;
      }
    }
    pos = end + 1;
  }
  return count;
}

}  // namespace

int strTableParse(const char* text, size_t length) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  return parseLocked(t, text, length);
}

void strTableInit(void) {
  {
    Table& t = table();
    // The inner block ends before strTableParse runs, since that takes the same lock and would
    // otherwise deadlock.
    std::lock_guard<std::mutex> guard(t.lock);
    t.texts.clear();
  }
  strTableParse(kTarvoBuiltinStrings, strlen(kTarvoBuiltinStrings));
}

int strTableLoadLanguage(const char* code) {
  if (!code || !*code) return 24;
  for (const char* c = code; *c; c++) {
    bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '-' ||
              *c == '_';
    // The index may reach 16, so codes of up to 17 characters pass.
    if (!ok || c - code > 16) return 24;
  }
  char folder[512];
  if (getInstallFolder(folder, sizeof folder) != 0) return 5;
  std::string path = std::string(folder) + "/lang/" + code + ".txt";
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return 5;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  fclose(f);
  // English entries with no counterpart in the file stay in the table, because nothing is cleared
  // here.
  strTableParse(text.data(), text.size());
  return 0;
}

std::string getCorvanString(int id, bool* found) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  // Fills an empty table on demand, so a lookup made before strTableInit still finds the English
  // texts.
  if (t.texts.empty()) parseLocked(t, kTarvoBuiltinStrings, strlen(kTarvoBuiltinStrings));
  auto it = t.texts.find(id);
  if (found) *found = it != t.texts.end();
  return it == t.texts.end() ? std::string() : it->second;
}

namespace {

// Copies UTF-16 into units (terminator included), cut to fit, always terminated.
size_t copyU16Bounded(char16_t* out, const std::u16string& wide, size_t units) {
  if (!out || units == 0) return 0;
  // With units 4 and a text of two letters plus a surrogate pair, n starts at 3, which ends on the
  // pair's first half, and drops to 2.
  size_t n = wide.size() < units - 1 ? wide.size() : units - 1;
  // A surrogate pair is not cut in two.
  if (n < wide.size() && n > 0 && wide[n - 1] >= 0xD800 && wide[n - 1] < 0xDC00) n--;
  memcpy(out, wide.data(), n * sizeof(char16_t));
  out[n] = 0;
  return n;
}

}  // namespace

size_t loadStringW(int id, char16_t* out, size_t units) { return copyU16Bounded(out, utf8ToU16(getCorvanString(id)), units); }

std::string loadEngineErrorTextC(int code) {
  bool found = false;
  // found is tested rather than the text, so an entry that is deliberately empty does not fall
  // back to the engine's text.
  std::string text = getCorvanString(code + 2087, &found);
  if (found) return text;
  const char* engine = kvoErrorText(code);
  return engine ? engine : "";
}

// "%%" gives one percent sign. Any other sequence, such as "%x" or a final "%", is copied as it
// stands, and surplus arguments are ignored.
std::string strFormat(const std::string& format, std::initializer_list<std::string> args) {
  std::string out;
  auto arg = args.begin();
  for (size_t i = 0; i < format.size(); i++) {
    if (format[i] == '%' && i + 1 < format.size()) {
      char c = format[i + 1];
      if (c == 's' || c == 'd') {
        if (arg != args.end()) out += *arg++;
        i++;
        continue;
      }
      if (c == '%') {
        out += '%';
        i++;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

std::u16string utf8ToU16(const std::string& text) {
  // One UTF-8 byte yields at most one UTF-16 unit, so the buffer is large enough before it is
  // shrunk to the length returned.
  std::u16string wide(text.size() + 1, u'\0');
  wide.resize(utf8ntoistr(wide.data(), text.data(), text.size(), 0));
  return wide;
}

size_t copyUTF8Bounded(char* to, const char* from, size_t size) {
  if (!to || size == 0) return 0;
  size_t n = from ? strlen(from) : 0;
  // For the bytes 61 C3 A9 and size 3, n becomes 2, where A9 is a continuation byte, so it drops
  // to 1 and only "a" is copied.
  if (n >= size) {
    n = size - 1;
    // Back off over continuation bytes so that no character is cut in two.
    while (n > 0 && (static_cast<unsigned char>(from[n]) & 0xC0) == 0x80) n--;
  }
  if (n) memcpy(to, from, n);
  to[n] = 0;
  return n;
}

const char* loadStringUTF8(char* buffer, int id, size_t size) {
  thread_local char own[512];
  if (!buffer) {
    buffer = own;
    // The caller's size describes its own buffer, so it is replaced along with the pointer.
    size = sizeof own;
  }
  copyUTF8Bounded(buffer, getCorvanString(id).c_str(), size);
  return buffer;
}

const char* getCorvanString(char* buffer, int n, size_t size) { return loadStringUTF8(buffer, n + 11, size); }

char16_t* loadStringIstr(char16_t* buffer, int id, size_t units) {
  loadStringW(id, buffer, units);
  return buffer;
}

char16_t* loadCopyProtectedText(char16_t* buffer, size_t units) { return loadStringIstr(buffer, 42, units); }

char16_t* loadEngineErrorTextW(char16_t* buffer, int code, size_t units) {
  copyU16Bounded(buffer, utf8ToU16(loadEngineErrorTextC(code)), units);
  return buffer;
}

// A missing text reads as 0 through atoi, which makes the result -1.
int maxOutputMapIndex(void) { return atoi(getCorvanString(2322).c_str()) - 1; }

int defaultOutputMapIndex(void) { return atoi(getCorvanString(2165).c_str()) - 1; }
