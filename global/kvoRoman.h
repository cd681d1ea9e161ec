// Roman numerals for page labels and numbering fields: the number in lower-case roman numerals
// (standard subtractive forms, 1 to 3999). The text is returned in the global record's scratch
// buffer, valid until the next call on any thread: callers copy it at once. Numbers outside
// 1..3999 have no roman form and give the empty text.
#pragma once
#include <cstdint>

// Largest number that has a roman numeral (no overlined thousands).
constexpr int32_t KVO_ROMAN_MAX = 3999;

// The lower-case numeral of n ("" outside 1..KVO_ROMAN_MAX or without a global record).
const char* kvoRomanNumeralText(int32_t n);
// The same into a caller's buffer of at least 16 bytes (the longest numeral, 3888, has 15
// letters); returns the letter count.
int32_t kvoRomanNumeralTo(int32_t n, char* out);
