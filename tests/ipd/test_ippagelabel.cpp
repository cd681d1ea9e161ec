// Page labels: label texts of every style over ranges (including a tree whose ranges span
// leaves, and a cyclic tree), the 99-unit bound of letter labels and prefixes, the page-number
// suffix, and editing of ranges on a document without labels, checked after a save and reopen.
#include <cstdlib>
#include <string>

#include "dmtest.h"
#include "global/icharconv.h"
#include "global/kvoRoman.h"
#include "ipd/ipdoc.h"
#include "ipd/ippagelabel.h"
#include "ipd/ipserialise.h"

using dmtest::DocTest;

namespace {

// Takes ownership of text and frees it along with the converted copy, so pass a heap string, never
// a literal. A null becomes "<null>", which keeps it distinct from an empty label.
std::string utf8(char16_t* text) {
  if (!text) return "<null>";
  char* u = istrtoUTF8Alloc(text);
  std::string s = u ? u : "<null>";
  free(u);
  free(text);
  return s;
}

// The labels of all pages, joined by "|".
std::string labels(IPDoc* d) {
  std::string s;
  for (int32_t i = 0; i < ipDocGetPageCount(d); i++) {
    int32_t first = -1;
    // first receives the page where the range begins. The number then follows from the distance:
    // St 1 in a range from page 4 gives page 6 the number 1 + 6 - 4 = 3.
    IPDict* label = ipDocGetPageLabelDict(d, i, &first);
    if (i) s += "|";
    // "-" means that no range covers the page; a range without style or prefix adds nothing
    // between the bars.
    s += label ? utf8(ipPageLabelGetStr(label, first, i)) : "-";
  }
  return s;
}

}  // namespace

class PageLabel : public DocTest {};

TEST_F(PageLabel, StylesPrefixesAndRanges) {
  // Letters repeat instead of counting in base 26: 28 is 26 + 2, so B appears twice, and the next
  // page gives CC. Roman numerals end at 3999, after which the label falls back to digits.
  struct Case {
    int pages;
    const char* labels;  // the PageLabels value
    const char* expect;
  } cases[] = {
      {8, "<< /Nums [0 << /S /r >> 4 << /S /D /St 1 >>] >>", "i|ii|iii|iv|1|2|3|4"},
      {2, "<< /Nums [0 << /S /D /P (A-) /St 5 >>] >>", "A-5|A-6"},
      {2, "<< /Nums [0 << /P (pre) >>] >>", "pre|pre"},
      {2, "<< /Nums [0 << /S /A /St 28 >>] >>", "BB|CC"},
      {3, "<< /Nums [0 << /S /a >> 2 << /S /R /St 1994 >>] >>", "a|b|MCMXCIV"},
      {2, "<< /Nums [0 << /S /r /St 3999 >>] >>", "mmmcmxcix|4000"},
      {1, "<< /Nums [0 << /P <FEFF00DC0062> /S /D >>] >>", "\xC3\x9C" "b1"},
      {3, "<< /Nums [1 << /S /D >>] >>", "-|1|2"},
      {2, "<< /Nums [0 (not a dictionary)] >>", "-|-"},
      // Kids: page 5 falls between the leaves and takes the range begun in the first.
      {7, "<< /Kids [<< /Limits [0 2] /Nums [0 << /S /D >> 2 << /S /a >>] >> << /Limits [6 6] /Nums [6 << /P (x) >>] >>] >>",
       "1|2|a|b|c|d|x"},
  };
  int n = 0;
  for (const Case& c : cases) {
    IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(c.pages, std::string("/PageLabels ") + c.labels)),
                    "l" + std::to_string(n++) + ".pdf");
    ASSERT_NE(d, nullptr) << kvoErrorMessage();
    EXPECT_EQ(labels(d), c.expect) << c.labels;
    // Uncovered pages and a value of the wrong type count as unlabelled, not as errors.
    EXPECT_EQ(kvoErrorCode(), 0);
  }
}

TEST_F(PageLabel, CyclicTreeEnds) {
  // The second kid of object 4 is object 4 itself.
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(2, "/PageLabels 5 0 R",
                                                    {"<< /Kids [6 0 R 5 0 R] >>", "<< /Nums [0 << /S /D /St 7 >>] >>"})));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(labels(d), "7|8");
}

TEST_F(PageLabel, TextsStopAt99Units) {
  // Letter labels past 2,574 need more than 99 letters; huge St and long prefixes are cut.
  std::string longPrefix(150, 'p');
  // 2574 is 99 * 26, hence 99 times Z; 2575 would need 100 times A and loses one. A prefix that
  // fills all 99 units leaves no room for its number.
  struct Case {
    std::string label;
    std::string expect;
  } cases[] = {
      {"<< /S /A /St 2574 >>", std::string(99, 'Z')},
      {"<< /S /A /St 2575 >>", std::string(99, 'A')},
      {"<< /S /a /St 2147483647 >>", std::string(99, 'w')},
      {"<< /S /A /St -3 >>", ""},
      {"<< /S /D /St 2147483647 >>", "2147483647"},
      {"<< /P (" + longPrefix + ") /S /D >>", std::string(99, 'p')},
  };
  int n = 0;
  for (const Case& c : cases) {
    IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(1, "/PageLabels << /Nums [0 " + c.label + "] >>")),
                    "c" + std::to_string(n++) + ".pdf");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(labels(d), c.expect) << c.label;
  }
  char* letters = alphaIndexStr(1000000);
  ASSERT_NE(letters, nullptr);
  EXPECT_EQ(std::string(letters).size(), 99u);
  free(letters);
  // 53 is 2 * 26 + 1, so the first letter appears three times.
  letters = alphaIndexStr(53);
  EXPECT_STREQ(letters, "AAA");
  free(letters);
  EXPECT_STREQ(kvoRomanNumeralText(1444), "mcdxliv");
  EXPECT_STREQ(kvoRomanNumeralText(0), "");
}

TEST_F(PageLabel, PageNumberSuffix) {
  EXPECT_EQ(utf8(ipPageLabelAddPageNumber(u"iii", 3)), "iii (3)");
  // The label already equals the page number, so no suffix is added. The result is still a new
  // heap string, since utf8 frees it.
  EXPECT_EQ(utf8(ipPageLabelAddPageNumber(u"3", 3)), "3");
  EXPECT_EQ(utf8(ipPageLabelAddPageNumber(u"03", 4)), "03 (4)");
  EXPECT_EQ(utf8(ipPageLabelAddPageNumber(u"", 1)), " (1)");
}

TEST_F(PageLabel, EditingRangesSurvivesASave) {
  IPDoc* d = open(dmtest::makePdf(dmtest::pagesDoc(6)));
  ASSERT_NE(d, nullptr);
  // The range starts at page index 3. A start number of 0 is read back below as 1.
  ASSERT_EQ(ipDocSetPageLabel(d, 3, 0, u"\u00DCb-", "D"), 0);
  ASSERT_EQ(ipDocSetPageLabel(d, 5, 2, nullptr, "r"), 0);
  ASSERT_EQ(ipDocSetPageLabel(d, 5, 4, nullptr, "R"), 0);  // edits the same range
  EXPECT_EQ(labels(d), "|||\xC3\x9C" "b-1|\xC3\x9C" "b-2|IV");
  int32_t start = -1, st = -1;
  char16_t* prefix = nullptr;
  const char* style = nullptr;
  // Entry 0 was not asked for: setting a label on page 3 also creates a plain range from page 0,
  // because a page label tree must cover the first page.
  ASSERT_EQ(ipDocGetPageLabelEntry(d, 0, &start, &st, &prefix, &style), 1);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(st, 1);
  EXPECT_EQ(prefix, nullptr);
  EXPECT_EQ(style, nullptr);
  ASSERT_EQ(ipDocGetPageLabelEntry(d, 1, &start, &st, &prefix, &style), 1);
  EXPECT_EQ(start, 3);
  EXPECT_EQ(st, 1);
  // The caller owns the returned prefix, and utf8 frees it here; the style is not freed.
  EXPECT_EQ(utf8(prefix), "\xC3\x9C" "b-");
  EXPECT_STREQ(style, "D");
  EXPECT_EQ(ipDocGetPageLabelEntry(d, 3, &start, &st, &prefix, &style), 0);

  std::string out = dir.file("saved.pdf");
  IPSerialise* s = ipSerialiseCreate(out.c_str(), d);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(ipSerialise(s), 0) << kvoErrorMessage();
  IPDoc* again = openPath(out);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(labels(again), "|||\xC3\x9C" "b-1|\xC3\x9C" "b-2|IV");
  // With this range gone, the plain one from page 0 runs on through page 4, while page 5 keeps its
  // own.
  ipDocRemovePageLabel(again, 3);
  // No range starts at 42, so this call must change nothing.
  ipDocRemovePageLabel(again, 42);
  EXPECT_EQ(labels(again), "|||||IV");
}
