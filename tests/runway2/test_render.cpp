// Roman numerals with capital thousands, and the roman page labels that use them once a
// Runway is set up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "global/icharconv.h"
#include "ipd/dmtest.h"
#include "ipd/ippagelabel.h"
#include "runway2/render.h"
#include "runway2/runway.h"

// Checks integer to roman numeral conversion twice over, by direct calls on single values and
// through page labels read from a small PDF built in memory. The first test needs no engine, while
// the second creates a Runway before it opens the document and frees it last.
class RomanNumeral : public dmtest::DocTest {};

TEST_F(RomanNumeral, Numerals) {
  struct Case {
    int32_t n;
    const char* numeral;
  } cases[] = {{1, "i"},          {4, "iv"},         {9, "ix"},          {14, "xiv"},         {1999, "mcmxcix"},
               {3999, "mmmcmxcix"}, {4000, "mmmm"},  {4999, "mmmmcmxcix"}, {5000, "V"},        {6000, "VI"},
               {9000, "IX"},       {10000, "X"},      {14000, "Xmmmm"},     {40000, "XL"},       {400000, "CD"},
               {4000000, "MMMM"},  {4999999, "MMMMCMXCIXcmxcix"},         {0, ""},             {-5, "v"},
               {5000000, "5000000"}, {-2147483647 - 1, "-2147483648"}, {2147483647, "2147483647"}};
  // Thousands stay small letters up to 4999 and turn into capitals from 5000, so 14000 is X for
  // ten thousand and mmmm for the other four. The sign of -5 is dropped, and values from 5000000
  // fall back to decimal digits.
  for (const Case& c : cases) EXPECT_STREQ(romanNumeral(c.n), c.numeral) << c.n;
  char chunk[8];
  EXPECT_EQ(romanDigit('-', 0, chunk), 0);
  EXPECT_STREQ(chunk, "");
  EXPECT_EQ(romanDigit('4', 6, chunk), 4);
  EXPECT_STREQ(chunk, "MMMM");
}

TEST_F(RomanNumeral, LabelsBeyond3999) {
  Runway* r = runwayCreate(nullptr);
  ASSERT_NE(r, nullptr);
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(3, "/PageLabels << /Nums [0 << /S /r /St 3999 >> 2 << /S /R /St 6000 >>] >>")));
  ASSERT_NE(d, nullptr);
  // Pages 0 and 1 share the first range and count 3999, 4000; page 2 opens the second range at
  // 6000 in capitals.
  const char* expect[] = {"mmmcmxcix", "mmmm", "VI"};
  for (int32_t i = 0; i < 3; i++) {
    int32_t first = -1;
    IPDict* label = ipDocGetPageLabelDict(d, i, &first);
    ASSERT_NE(label, nullptr);
    char16_t* text = ipPageLabelGetStr(label, first, i);
    char* u = istrtoUTF8Alloc(text);
    EXPECT_STREQ(u, expect[i]) << i;
    free(u);
    free(text);
  }
  runwayFree(r);
}
