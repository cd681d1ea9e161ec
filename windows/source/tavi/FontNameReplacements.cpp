// Font-name replacements (see FontNameReplacements.h).
#include "windows/source/tavi/FontNameReplacements.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>

#include "ipd/ipfontedit.h"

namespace {

// Turns a tab-separated text file into search and replacement pairs and applies them in place to a
// font name held in a fixed-size buffer. Installing publishes a kept copy through an atomic
// pointer, which the hook loads once per call, so one call works on one list throughout even when
// another is installed meanwhile.
constexpr size_t kLineLimit = 255;

// The list the hook applies. Replaced lists are kept: a hook call on another thread may still
// be reading the one before.
std::atomic<const FontNameReplacementList*> g_installed{nullptr};
// A deque's push_back leaves existing elements where they are, so pointers published earlier stay
// valid.
std::deque<FontNameReplacementList> g_kept;

int hook(char* name) {
  const FontNameReplacementList* list = g_installed.load();
  return list ? applyFontNameReplacements(*list, name, 128) : 0;
}

}  // namespace

bool readFontNameReplacements(const char* path, FontNameReplacementList* list) {
  list->clear();
  FILE* f = path ? fopen(path, "r") : nullptr;
  if (!f) return false;
  std::string line;
  for (int c = fgetc(f);; c = fgetc(f)) {
    if (c != EOF && c != '\n') {
      if (line.size() < kLineLimit) line += static_cast<char>(c);
      continue;
    }
    size_t tab = line.find('\t');
    if (tab != std::string::npos) {
      std::string first = line.substr(0, tab);
      size_t end = line.find('\t', tab + 1);
      // For A, tab, B, space, tab, note: tab is 1 and end is 4, so two characters are taken and
      // the trim leaves B.
      std::string second = line.substr(tab + 1, end == std::string::npos ? std::string::npos : end - tab - 1);
      while (!second.empty() && strchr(" \t\r\n\f\v", second.back())) second.pop_back();
      if (!first.empty() && !second.empty()) list->emplace_back(first, second);
    }
    line.clear();
    if (c == EOF) break;
  }
  fclose(f);
  return true;
}

int applyFontNameReplacements(const FontNameReplacementList& list, char* name, size_t size) {
  if (!name || size == 0) return 0;
  std::string s(name, strnlen(name, size));
  int count = 0;
  for (const auto& pair : list) {
    // The search resumes after the inserted text, so replacing a by aa does not match its own
    // output again and again.
    for (size_t at = s.find(pair.first); at != std::string::npos; at = s.find(pair.first, at + pair.second.size())) {
      s.replace(at, pair.first.size(), pair.second);
      count++;
    }
  }
  if (count == 0) return 0;
  size_t keep = s.size();
  if (keep > size - 1) {
    // keep indexes the first byte dropped. With size 4 and a, b and a two-byte é, it goes from 3
    // back to 2 and leaves ab.
    keep = size - 1;
    while (keep > 0 && (static_cast<unsigned char>(s[keep]) & 0xC0) == 0x80) keep--;  // no half character
  }
  memcpy(name, s.data(), keep);
  name[keep] = 0;
  return count;
}

void installFontNameReplacements(const FontNameReplacementList& list) {
  if (list.empty()) {
    ipFontNameHook.store(nullptr);
    g_installed.store(nullptr);
    return;
  }
  g_kept.push_back(list);
  g_installed.store(&g_kept.back());
  ipFontNameHook.store(hook);
}
