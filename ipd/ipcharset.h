// Character sets for font audits: the characters shown on the first page of a PDF file, as
// Unicode values taken through each text object's font.
#pragma once
#include <cstdint>

// Number of 16-bit values a character-set flags array covers.
constexpr int32_t IP_CHARSET_SIZE = 65536;

// The required characters of the PDF file at path: a new array of 65,536 flag bytes (kvoCalloc,
// tag "loadCharacterSetForFlightCheck"; the caller frees), nonzero for each Unicode value some
// text of the first page shows; 0xFFFF is skipped and U+2011 counts as U+002D. *count gets the
// number of distinct values. Null with the error of opening the file or its first page.
uint8_t* loadCharacterSetForFlightCheck(const char* path, int32_t* count);
// The distinct Unicode values of the first page, in order of first appearance: a new
// zero-terminated array (kvoMalloc, tag "loadCharacterSetFromPDF"), *count set. Null on error.
uint16_t* loadCharacterSetFromPDF(const char* path, int32_t* count);
