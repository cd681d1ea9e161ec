// Settings structure shared by the settings-file reader and writer: a header owner and
// version, the path of the last file read into it, and a list of named sections, each a list
// of key = value entries whose values are 16-bit strings (zero-terminated char16_t arrays).
// Invariants: names and keys are always terminated within their fields; within a section a
// key occurs once (compared ignoring ASCII case), except in the section named exactly
// "FILTER:", which keeps every entry in order; a section exists once something was set in it.
// The structure owns its sections, entries and values and is not locked: one thread at a time.
// What survives a write and a read unchanged: any value (every 16-bit unit except 0), owners
// without a line break or '^', section names without ']' or line breaks (and not
// "-- END --"), keys without '=', line breaks, blanks at either end, or a
// leading "[-- END --]" or "#include".
#pragma once
#include <cstddef>
#include <cstdint>

// Field sizes of the settings structure (characters, without the terminator).
constexpr int PREFS_OWNER_MAX = 49;    // owner text of the header
constexpr int PREFS_PATH_MAX = 513;    // path of the last file read
constexpr int PREFS_SECTION_MAX = 59;  // section name
constexpr int PREFS_KEY_MAX = 30;      // entry key

struct PrefsEntry {
  char key[PREFS_KEY_MAX + 1];
  char16_t* value;  // owned, never null
  PrefsEntry* next;
};

struct PrefsSection {
  char name[PREFS_SECTION_MAX + 1];
  PrefsEntry* entries;  // in the order they were set
  PrefsSection* next;
};

struct prefs {
  int32_t version;
  char owner[PREFS_OWNER_MAX + 1];
  char path[PREFS_PATH_MAX + 1];  // empty for a new structure
  PrefsSection* sections;         // newest section first
};

// Lookups of the reader and the writer (defined with the structure in prefsWrite.cpp).
// The section of that name (cut to 59 characters first) or null.
PrefsSection* prefsFindSection(const prefs* p, const char* name);
// The first entry of the key (cut to 30 characters, ASCII case ignored) or null.
PrefsEntry* prefsFindEntry(const PrefsSection* section, const char* key);
// New value (tag "Prefs Section Entry") decoded from n bytes of UTF-8; a sequence cut short
// by the end of the bytes is taken byte by byte. Null (error 4) when memory runs out.
char16_t* prefsUtf8ToValue(const char* bytes, size_t n);
