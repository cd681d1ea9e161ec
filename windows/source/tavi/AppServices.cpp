// Application services without windows (see AppServices.h).
#include "windows/source/tavi/AppServices.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "global/file.h"
#include "global/kvoError.h"
#include "platform/ui/clipboard.h"
#include "ipd/ipclipboard.h"

namespace {

// Supplies helpers for the clipboard, combo-box histories and file names that work without a
// window. The token made here is kept by appClipboardOwnerToken for the whole run;
// markClipboardAsOwn writes it with a copy, and clipboardIsOwn compares what comes back through
// appClipboardIsOwnMark. The remaining functions share no state and work only on their arguments
// and the file system.
std::string makeToken() {
  unsigned char bytes[16] = {};
  size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may deliver fewer bytes than asked for, so the loop goes on behind those already
    // received. An error or a zero ends it.
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < sizeof bytes) {
    // No random source: the clock and the process id still differ between instances.
    unsigned long long t = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    unsigned long long p = static_cast<unsigned long long>(getpid());
    memcpy(bytes, &t, 8);
    memcpy(bytes + 8, &p, 8);
  }
  std::string token;
  char hex[3];
  for (unsigned char b : bytes) {
    // Two digits and the terminator fill the three characters. The zero padding, 0x0a as "0a",
    // keeps the token at exactly 32 digits.
    snprintf(hex, sizeof hex, "%02x", b);
    token += hex;
  }
  return token;
}

}  // namespace

const std::string& appClipboardOwnerToken(void) {
  // A local static is initialised once even when several threads call at the same time. A second
  // token would make this process's earlier copies look foreign.
  static const std::string token = makeToken();
  return token;
}

void markClipboardAsOwn(std::vector<std::pair<std::string, std::string>>* formats) {
  if (formats) formats->emplace_back(TAVI_CLIPBOARD_OWNER_FORMAT, appClipboardOwnerToken());
}

bool clipboardIsOwn(UiClipboard* clipboard) {
  if (!clipboard) return true;
  std::string mark;
  return clipboard->Get(TAVI_CLIPBOARD_OWNER_FORMAT, &mark) && appClipboardIsOwnMark(mark.data(), mark.size());
}

bool appClipboardIsOwnMark(const void* data, size_t size) {
  const std::string& token = appClipboardOwnerToken();
  if (!data) return false;
  // The mark may come back with a terminating zero.
  const char* p = static_cast<const char*>(data);
  // Stops at the terminator or at size, whichever comes first, so 32 digits give n = 32 with or
  // without a trailing zero. A shorter or longer mark fails the length test before memcmp runs.
  size_t n = strnlen(p, size);
  return n == token.size() && memcmp(p, token.data(), n) == 0;
}

bool appClipboardFileUsable(const void* data, size_t size) {
  if (!data || size == 0) return false;
  std::string path(static_cast<const char*>(data), strnlen(static_cast<const char*>(data), size));
  // Any program may put a path there: only our own clipboard file is opened, a regular file
  // (not a link to one).
  char own[KVO_PATH_SIZE] = "";
  struct stat st {};
  if (path.empty() || ipClipboardFileName(own, sizeof own) != 0) {
    kvoClearError();
    return false;
  }
  // The texts must be identical; another spelling of the same path is refused. lstat looks at the
  // entry itself, so a link fails the regular-file test.
  return path == own && lstat(own, &st) == 0 && S_ISREG(st.st_mode);
}

const char* comboHistorySection(int dialogId) {
  switch (dialogId) {
    case 4034: return "Find Replace";
    case 4108: return "Find Replace File";
    case 4834: return "DigitalSig";
    default: return "Watermark dialog";
  }
}

std::string comboHistoryJoin(const std::vector<std::string>& items) {
  std::string text;
  // A tab: the profile keeps a value to one line, so a line feed would join the items.
  for (const std::string& item : items) text += item + "\t";
  return text;
}

std::vector<std::string> comboHistorySplit(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  // "a\t\tb\n" gives "a" and "b": the empty piece between the tabs and the one after the last
  // separator are skipped. Reaching the end sets start to size + 1, which ends the loop.
  while (start <= text.size()) {
    size_t end = text.find_first_of("\t\n", start);
    if (end == std::string::npos) end = text.size();
    if (end > start) items.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

bool fileExists(const char16_t* path) {
  if (!path || !path[0]) return false;
  // UTF-16 to UTF-8; a lone surrogate makes the path unusable.
  std::string utf8;
  for (const char16_t* p = path; *p; p++) {
    uint32_t c = *p;
    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Reading p[1] stays inside the
    // text, since after the last unit it is the terminator.
    if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      p++;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return false;
    }
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // 0x20AC becomes E2 82 AC: four bits in the first byte, then six in each of the others.
      utf8 += static_cast<char>(0xE0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | (c >> 18));
      utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  struct stat st;
  return !utf8.empty() && stat(utf8.c_str(), &st) == 0;
}

std::string emailCopyPath(const std::string& folder, const std::string& name,
                          bool (*exists)(const std::string& path)) {
  std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  std::string first = dir + name;
  if (!exists(first)) return first;
  // "a.pdf" gives base "a" and extension ".pdf", hence "a (1).pdf". A dot at position 0 belongs to
  // the name, so ".notes" becomes ".notes (1)".
  size_t dot = name.rfind('.');
  std::string base = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
  for (int n = 1; n <= 999; n++) {
    std::string path = dir + base + " (" + std::to_string(n) + ")" + ext;
    if (!exists(path)) return path;
  }
  return std::string();
}

std::string proposeSaveName(const std::string& name, bool hasRedactions, const std::string& word) {
  if (!hasRedactions || word.empty() || name.find(word) != std::string::npos) return name;
  size_t slash = name.rfind('/');
  size_t dot = name.rfind('.');
  // A dot before the last slash belongs to a folder: "/v1.2/plan" gets the word at its end.
  // "plan.pdf" with the word "X" becomes "plan - X.pdf".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0) return name + " - " + word;
  return name.substr(0, dot) + " - " + word + name.substr(dot);
}
