// Roman numerals: the subtractive pairs (cm, cd, xc, xl, ix, iv) are entries of the value table,
// so a greedy walk from the largest value writes the standard form. No state beyond the global
// record's result buffer.
#include "global/kvoRoman.h"

#include "global/global.h"

namespace {

struct RomanStep {
  int32_t value;
  const char* letters;
};

constexpr RomanStep kSteps[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
                                {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};

}  // namespace

int32_t kvoRomanNumeralTo(int32_t n, char* out) {
  int32_t len = 0;
  if (n >= 1 && n <= KVO_ROMAN_MAX) {
    for (const RomanStep& s : kSteps) {
      while (n >= s.value) {
        for (const char* p = s.letters; *p; p++) out[len++] = *p;
        n -= s.value;
      }
    }
  }
  out[len] = 0;
  return len;
}

const char* kvoRomanNumeralText(int32_t n) {
  KVOGlobal* g = kvoGlobalGet();
  if (!g) return "";
  kvoRomanNumeralTo(n, g->romanNumeral);
  return g->romanNumeral;
}
