// Private helpers shared by the settings reader and writer (defined in prefsWrite.cpp): small
// 16-bit string and UTF-8 routines, and the section and entry lookups. Not for other modules;
// every function bounds its reads by the lengths it is given.
#pragma once
#include <cstddef>

#include "global/prefs.h"

namespace prefsdetail {

// Units before the terminator; 0 for null.
size_t unitLength(const char16_t* text);
// Heap copy of a 16-bit text under the tag; null (error 4) when memory runs out.
char16_t* unitDup(const char16_t* text, const char* tag);
// Decodes n bytes of UTF-8 into a new 16-bit text (one unit per sequence: a lead byte below
// 0xC0 is taken as its own value, below 0xE0 starts two bytes, otherwise three, cut to 16
// bits; a sequence cut short by the end is taken byte by byte). Null (error 4) on exhaustion.
char16_t* utf8ToUnits(const char* bytes, size_t n, const char* tag);
// UTF-8 bytes of one unit (each unit on its own, so a surrogate gives three bytes); returns 1-3.
int utf8Encode(char16_t unit, unsigned char out[3]);
// Case-insensitive comparison of ASCII letters only; true when equal.
bool asciiEqualNoCase(const char* a, const char* b);
// Copies at most max bytes of src (n bytes available) into dst and terminates it.
void copyCut(char* dst, size_t max, const char* src, size_t n);
// The section of that name (cut to 59 characters first) or null.
PrefsSection* findSection(const prefs* p, const char* name);
// The first entry of the key (cut to 30 characters, ASCII case ignored) or null.
PrefsEntry* findEntry(const PrefsSection* section, const char* key);

}  // namespace prefsdetail
