// Internal helpers of the utility, file and directory-search modules: 16-bit unit classes
// and case mappings (ICU) and UTF-8 <-> UTF-16 conversion for file names. Not for other
// modules, which use the character and conversion functions of the text modules.
#pragma once
#include <cstddef>

// Simple case mappings and the white-space and letter-or-digit classes of one unit.
char16_t kvoImpLower(char16_t unit);
char16_t kvoImpUpper(char16_t unit);
bool kvoImpIsSpace(char16_t unit);
bool kvoImpIsAlnum(char16_t unit);
// New 16-bit text from UTF-8 (malformed bytes become U+FFFD); null for null or on failure
// (error 4 with the tag). Free with free().
char16_t* kvoImpUtf8ToUnits(const char* text, const char* tag);
// New UTF-8 text from 16-bit units (surrogate pairs joined, lone surrogates U+FFFD); null for
// null or on failure (error 4 with the tag). Free with free().
char* kvoImpUnitsToUtf8(const char16_t* text, const char* tag);
size_t kvoImpUnitsLength(const char16_t* text);
