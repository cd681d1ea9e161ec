/*
 * Checks ranges written as text such as 1-3,7,10-#, where numbers count from 1 and # is the last
 * one, against parts stored from 0. Parsing fills a KVORange, which the tests then read through
 * the part accessors, its fields, the conversion back to text and the containment check. Parsing,
 * adding and printing each have a limit of their own, and the parts handled before it is hit are
 * kept.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "global/range.h"
#include "support/testsupport.h"

namespace {
using Parts = std::vector<std::pair<int32_t, int32_t>>;
constexpr int32_t L = KVO_RANGE_LAST;

// Runs up to count, so the parts kept by a failed parse are compared too.
Parts partsOf(const KVORange& r) {
  Parts out;
  for (int i = 0; i < r.count; i++) out.push_back({kvoRangePartFirst(&r, i), kvoRangePartLast(&r, i)});
  return out;
}
}  // namespace

TEST(Range, ParseTable) {
  tarvotest::GlobalScope g;
  // Both ends move down by one, so 1-3 becomes 0 to 2. Empty parts are skipped, and -1 gives the
  // whole range while -5 is refused. An error keeps the parts before it: 1,2- leaves 0 to 0.
  struct Case {
    const char* text;
    int rc;
    Parts parts;
  } cases[] = {
      {"1-3,7,10-#", 0, {{0, 2}, {6, 6}, {9, L}}},
      {"-1", 0, {{0, L}}},
      {"#", 0, {{L, L}}},
      {" 2 - 4 ,\t5- #", 0, {{1, 3}, {4, L}}},
      {"", 0, {}},
      {"1,,3,", 0, {{0, 0}, {2, 2}}},
      {"1000000", 0, {{999999, 999999}}},
      {"3x", 12, {}},
      {"1,2-", 12, {{0, 0}}},
      {"1,2-3x", 12, {{0, 0}}},
      {"0", 12, {}},
      {"1000001", 12, {}},
      {"99999999999999999999", 12, {}},
      {"-5", 12, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    KVORange r;
    // Starting from garbage shows that parsing sets the count itself, even for empty text.
    memset(&r, 0x5A, sizeof r);
    EXPECT_EQ(kvoRangeParse(&r, c.text), c.rc);
    EXPECT_EQ(partsOf(r), c.parts);
    if (c.rc == 12) {
      EXPECT_NE(strstr(kvoErrorMessage(), "Invalid range component"), nullptr);
    }
  }
  KVORange r;
  ASSERT_EQ(kvoRangeParse(&r, "1-3,7,10-#"), 0);
  EXPECT_EQ(r.lowest, 0);
  EXPECT_EQ(r.highest, L);
  EXPECT_EQ(r.span, 0);
}

TEST(Range, ParseLimits) {
  tarvotest::GlobalScope g;
  KVORange r;
  std::string text;
  for (int i = 1; i <= 24; i++) text += (i > 1 ? "," : "") + std::to_string(i);
  EXPECT_EQ(kvoRangeParse(&r, text.c_str()), 0);
  EXPECT_EQ(r.count, 24);
  EXPECT_EQ(kvoRangeParse(&r, (text + ",25").c_str()), 1);
  EXPECT_EQ(r.count, 24);
  EXPECT_NE(strstr(kvoErrorMessage(), "Range too complex"), nullptr);
  // Blanks count towards the length of a part: 99 blanks and a digit are too long, while 98
  // characters in all still pass.
  std::string longPart(99, ' ');
  longPart += "1";
  EXPECT_EQ(kvoRangeParse(&r, longPart.c_str()), 1);
  EXPECT_EQ(kvoRangeParse(&r, (std::string(97, ' ') + "1").c_str()), 0);
}

TEST(Range, ToStrAndBudget) {
  tarvotest::GlobalScope g;
  KVORange r;
  // The extra bytes are a guard: the Z just past the text size must survive.
  char out[KVO_RANGE_TEXT_SIZE + 4];
  memset(out, 'Z', sizeof out);
  ASSERT_EQ(kvoRangeParse(&r, "1-3,7"), 0);
  EXPECT_EQ(kvoRangeToStr(out, &r), 0);
  EXPECT_STREQ(out, "1-3,7");
  ASSERT_EQ(kvoRangeParse(&r, "#"), 0);
  EXPECT_EQ(kvoRangeToStr(out, &r), 0);
  EXPECT_STREQ(out, "#");
  ASSERT_EQ(kvoRangeParse(&r, "1-3,7,10-#"), 0);
  EXPECT_EQ(kvoRangeToStr(out, &r), 0);
  EXPECT_STREQ(out, "1-3,7,10-#");
  // The next part does not fit the 12-byte budget: the parts so far stay, nothing overflows.
  ASSERT_EQ(kvoRangeParse(&r, "1-3,7,10-#,12"), 0);
  // The text so far takes 10 characters, and ,12 would make it 13.
  EXPECT_EQ(kvoRangeToStr(out, &r), 1);
  EXPECT_STREQ(out, "1-3,7,10-#");
  EXPECT_EQ(out[KVO_RANGE_TEXT_SIZE], 'Z');
  ASSERT_EQ(kvoRangeParse(&r, "100000-200000"), 0);  // 13 characters never fit
  EXPECT_EQ(kvoRangeToStr(out, &r), 1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(kvoRangeToStr(out, nullptr), 0);
  EXPECT_STREQ(out, "");
}

TEST(Range, AddContainsCount) {
  tarvotest::GlobalScope g;
  KVORange r;
  ASSERT_EQ(kvoRangeParse(&r, "10-#"), 0);
  // Counted from 0, 10-# starts at 9. The second argument closes the open end: with 12, position
  // 11 is inside and 12 is not.
  EXPECT_EQ(kvoRangeContains(9, 12, &r), 1);
  EXPECT_EQ(kvoRangeContains(11, 12, &r), 1);
  EXPECT_EQ(kvoRangeContains(12, 12, &r), 0);
  EXPECT_EQ(kvoRangeContains(8, 12, &r), 0);
  EXPECT_EQ(kvoRangeContains(0, 12, nullptr), 0);

  ASSERT_EQ(kvoRangeParse(&r, ""), 0);
  EXPECT_EQ(kvoRangeContains(0, 12, &r), 0);
  for (int i = 0; i < 49; i++) ASSERT_EQ(kvoRangeAdd(&r, 2 * i, 2 * i + 1), 0);
  // Adjacent parts such as 0-1 and 2-3 are not merged, so 49 are in use, and one more is refused
  // with the range unchanged.
  EXPECT_EQ(kvoRangeAdd(&r, 200, 201), 28);
  EXPECT_NE(strstr(kvoErrorMessage(), "Too many parts to range"), nullptr);
  EXPECT_EQ(r.count, 49);
  EXPECT_EQ(r.span, 49);
  EXPECT_EQ(r.lowest, 0);
  EXPECT_EQ(r.highest, 97);
  EXPECT_EQ(kvoRangeCount(&r), 98);
  EXPECT_EQ(kvoRangePartLength(&r, 48), 2);
  EXPECT_EQ(kvoRangeContains(97, 100, &r), 1);
  EXPECT_EQ(kvoRangeContains(98, 100, &r), 0);
  // Part indexes outside the parts in use are refused, never read.
  for (int bad : {-1, 49, 50, 1999999, 2000000})
    EXPECT_EQ(kvoRangePartFirst(&r, bad), -1) << bad;
  EXPECT_EQ(kvoRangePartLength(&r, 60), -1);
  // A null range answers 0, unlike the -1 for a bad index.
  EXPECT_EQ(kvoRangePartFirst(nullptr, 0), 0);
  EXPECT_EQ(kvoRangeCount(nullptr), 0);
}
