// Internal helpers of the utility, file and directory-search modules: UTF-8 <-> UTF-16
// conversion for file names and texts, joining surrogate pairs into one character (ICU), so
// names outside the basic plane survive the round trip. Not for other modules, which use the
// conversion functions of the text modules.
#pragma once
#include <cstddef>

// New 16-bit text from UTF-8 (malformed bytes become U+FFFD); null for null or on failure
// (error 4 with the tag). Free with free().
char16_t* kvoImpUtf8ToUnits(const char* text, const char* tag);
// New UTF-8 text from 16-bit units (surrogate pairs joined, lone surrogates U+FFFD); null for
// null or on failure (error 4 with the tag). Free with free().
char* kvoImpUnitsToUtf8(const char16_t* text, const char* tag);
size_t kvoImpUnitsLength(const char16_t* text);
