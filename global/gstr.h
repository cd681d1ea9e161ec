// Message translation: every user-visible engine text is looked up in the message table of
// the interface language ("gstr-%s.txt" files: key TAB translation, one a line) and falls
// back to itself. The table is loaded once and read by every thread without a lock.
#pragma once
#include <cstddef>

struct GStrEntry {
  const char* key;
  const char* translation;
};

struct GStrTable {
  char* text;          // the file's text; keys and translations are terminated in place
  GStrEntry* entries;  // sorted by key, ASCII case-insensitively
  size_t count;
};

// Loads and parses a message file. Null for a null path; error 5 "Cannot load '%s'" for a
// missing or empty file; error 11 for a short read. The caller frees with gstrFree.
GStrTable* ipGStrInit(const char* path);
// The translation of message in the calling thread's table, or message itself. Never null
// for a non-null message; not to be freed.
const char* ipGStrTranslate(const char* message);
// Splits the loaded text into sorted, unescaped entries. 0 or 4.
int parseGStr(GStrTable* table);
void gstrFree(GStrTable* table);
// Case-insensitive binary search; the translation or null.
const char* gstrLookup(const GStrTable* table, const char* message);
