// Settings structure and settings-file writer: creating and freeing a `prefs`, setting
// entries, and writing the text layout that prefsRead reads back (see prefs.h for what
// survives the round trip). Errors: 4 out of memory, 5 the file cannot be opened, 22 the file
// cannot be written completely, 24 a null structure or section name.
#pragma once
#include <cstdio>

#include "global/prefs.h"

// New empty structure with the owner (cut to 49 characters; null reads as empty) and version.
// Null with error 4 when memory runs out. Free with prefsFree.
prefs* prefsCreate(const char* owner, int version);
// Frees the structure, its sections, entries and values. Null is ignored.
void prefsFree(prefs* p);

// Finds the section (name cut to 59 characters, compared exactly) or creates it at the front;
// with a null key it stops there. Otherwise adds the entry under the key (cut to 30
// characters): an existing entry of the same key (ignoring ASCII case) is removed and the new
// one appended, except in the section "FILTER:", which keeps duplicates. Always takes
// ownership of value (a heap block from kvoMalloc): it is freed when the call fails or the
// key is null. A null value with a key sets the empty value. 0, 4 or 24.
[[nodiscard]] int prefsSetValue(prefs* p, const char* section, const char* key, char16_t* value);
// Sets a copy of the value; 0 and nothing done when the key or value is null. 0, 4 or 24.
[[nodiscard]] int prefsSetIstr(prefs* p, const char* section, const char* key, const char16_t* value);
// Sets the UTF-8 text as a 16-bit value; 0 and nothing done when the text is null.
[[nodiscard]] int prefsSetStr(prefs* p, const char* section, const char* key, const char* text);
// Sets the decimal text of the value ("%d").
[[nodiscard]] int prefsSetInt(prefs* p, const char* section, const char* key, int value);
// Sets "true" or "false".
[[nodiscard]] int prefsSetBool(prefs* p, const char* section, const char* key, int flag);

// Writes the structure to the path (created or overwritten), or to standard output when the
// path is null or empty. 0; 5 when the file cannot be opened; 22 when writing fails; 24 for a
// null structure.
[[nodiscard]] int prefsWrite(const prefs* p, const char* path);
// The same layout into an open stream (not closed). 0, 22 or 24.
[[nodiscard]] int prefsWriteStream(const prefs* p, FILE* out);
