// Roman numerals for the roman page-label styles, with capital letters for thousands above
// 3999 (5000 is "V", 10000 is "X"). Callers change the case of the whole numeral themselves.
#pragma once
#include <cstdint>

// The numeral of n in the calling thread's global record, valid until the thread's next call.
// 0 gives the empty text, a minus sign is ignored; numbers whose magnitude is 5,000,000 or more
// have no letters for their millions and are written in decimal.
const char* romanNumeral(int32_t n);

// Appends the letters of one decimal digit at a position (0 for units, 6 for millions) to
// chunk (room for 5 bytes); any other character appends nothing. Returns the letter count.
int32_t romanDigit(char digit, int32_t position, char* chunk);
