// Roman numerals: each decimal digit is written with the three letters of its position; the
// thousands switch to capitals from 4000 on, so large page numbers stay short.
#include "runway2/render.h"

#include <cstdio>
#include <cstdlib>

#include "global/global.h"

namespace {

struct RomanLetters {
  char one, five, ten;
};

// Positions 0 to 6 (units to millions); 0 marks a letter the position lacks.
constexpr RomanLetters kLetters[7] = {{'i', 'v', 'x'}, {'x', 'l', 'c'}, {'c', 'd', 'm'}, {'m', 'V', 'X'},
                                      {'X', 'L', 'C'}, {'C', 'D', 'M'}, {'M', 0, 0}};

constexpr int64_t kRomanLimit = 5000000;

}  // namespace

int32_t romanDigit(char digit, int32_t position, char* chunk) {
  int32_t len = 0;
  if (digit < '1' || digit > '9' || position < 0 || position > 6) {
    chunk[0] = 0;
    return 0;
  }
  const RomanLetters& l = kLetters[position];
  // The thousands digits 6 to 9 take a capital I as their "one".
  char one = position == 3 && digit >= '6' ? 'I' : l.one;
  auto put = [&](char c, int times) {
    for (int i = 0; i < times; i++)
      if (c) chunk[len++] = c;
  };
  int d = digit - '0';
  if (d <= 3) {
    put(one, d);
  } else if (d == 4) {
    if (position == 3 || position == 6) {
      put(one, 4);
    } else {
      put(one, 1);
      put(l.five, 1);
    }
  } else if (d == 5) {
    put(l.five, 1);
  } else if (d <= 8) {
    put(l.five, 1);
    put(one, d - 5);
  } else {
    put(one, 1);
    put(l.ten, 1);
  }
  chunk[len] = 0;
  return len;
}

const char* romanNumeral(int32_t n) {
  KVOGlobal* g = kvoGlobalGet();
  if (!g) return "";
  char* out = g->romanNumeral;
  int64_t magnitude = n < 0 ? -static_cast<int64_t>(n) : n;
  if (magnitude >= kRomanLimit) {
    snprintf(out, sizeof g->romanNumeral, "%d", n);
    return out;
  }
  char digits[16];
  int len = snprintf(digits, sizeof digits, "%d", n);
  int32_t used = 0;
  for (int i = 0; i < len; i++) {
    char chunk[8];
    int32_t c = romanDigit(digits[i], len - 1 - i, chunk);
    for (int32_t k = 0; k < c; k++) out[used++] = chunk[k];
  }
  out[used] = 0;
  return out;
}
