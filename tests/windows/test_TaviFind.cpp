// Text search of the find dialogs on small crafted files: the page text joins runs that
// continue one another and separates the others by one space; matching by case and whole
// words, forwards and backwards; Find goes from match to match across pages, wraps round the
// document, and reports quads over the found glyphs.
#include <gtest/gtest.h>

#include <codecvt>
#include <locale>
#include <string>
#include <vector>

#include "ipd/docfixture.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "support/testsupport.h"
#include "windows/source/tavi/TaviFind.h"

namespace {

// Pages 300 x 300 points with Helvetica as /F1.
std::string pdf(const std::vector<std::string>& contents) { return doctest::textPagesPdf(contents, 300); }

class Find : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  IPDoc* doc = nullptr;
  void SetUp() override { ASSERT_EQ(ipdInit(), 0); }
  void TearDown() override {
    if (doc) ipDocFree(doc);
    ipdTerminate();
  }
  void open(const std::vector<std::string>& pages) {
    tarvotest::writeFile(dir.file("f.pdf"), pdf(pages));
    doc = ipDocOpen(dir.file("f.pdf").c_str());
    ASSERT_TRUE(doc);
  }
};

TEST(FindMatch, CaseWordsAndDirection) {
  struct Case {
    const char16_t* text;
    const char16_t* what;
    int from;
    bool matchCase, wholeWord, backwards;
    int expected;
  } cases[] = {
      {u"Hello hello", u"HELLO", 0, false, false, false, 0},
      {u"Hello hello", u"HELLO", 1, false, false, false, 6},
      {u"Hello hello", u"hello", 0, true, false, false, 6},
      {u"Hello hello", u"Hello", 1, true, false, false, -1},
      {u"othello hello", u"hello", 0, false, true, false, 8},
      {u"hello, world", u"hello", 0, false, true, false, 0},
      {u"helloworld", u"hello", 0, false, true, false, -1},
      {u"a, b", u", ", 0, false, true, false, 1},  // no word edges in the pattern: no test
      {u"ab ab ab", u"ab", 6, false, false, true, 3},
      {u"ab ab ab", u"ab", 3, false, false, true, 0},
      {u"ab ab ab", u"ab", 0, false, false, true, -1},
      {u"ab", u"abc", 0, false, false, false, -1},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    const Case& c = cases[i];
    TaviFindOptions o;
    o.matchCase = c.matchCase;
    o.wholeWord = c.wholeWord;
    o.backwards = c.backwards;
    EXPECT_EQ(TaviTextFinder::MatchIn(c.text, c.what, c.from, o), c.expected) << "case " << i;
  }
  EXPECT_EQ(TaviTextFinder::FoldSpaces(u"  a \t\n b  ", true), u"a b");
}

TEST_F(Find, PageTextJoinsContinuedRunsAndSeparatesOthers) {
  // "Hel" and "lo" (another size, so two objects) on one baseline, the second where the first
  // ends; "World" on a line below; "far" on the first line but well apart.
  open({"BT /F1 24 Tf 20 200 Td (Hel) Tj /F1 20 Tf (lo) Tj ET "
        "BT /F1 24 Tf 20 150 Td (World) Tj ET "
        "BT /F1 24 Tf 200 200 Td (far) Tj ET",
        ""});
  TaviTextFinder finder(doc);
  EXPECT_EQ(finder.PageText(0), u"Hello World far");
  EXPECT_EQ(finder.PageText(1), u"");
}

TEST_F(Find, SearchGoesRoundTheDocumentToItsStart) {
  open({"BT /F1 24 Tf 20 200 Td (Hello one) Tj ET",
        "BT /F1 24 Tf 20 200 Td (nothing) Tj ET",
        "BT /F1 24 Tf 20 200 Td (hello three) Tj 0 -40 Td (HELLO four) Tj ET"});
  TaviTextFinder finder(doc);
  TaviFindOptions o;
  TaviFindMatch m;
  auto run = [&](const char16_t* what, int fromPage) {
    std::vector<std::string> seen;
    for (int i = 0; i < 5; i++) {
      int r = finder.Find(what, o, fromPage, &m);
      seen.push_back(r == TaviTextFinder::kFound ? std::to_string(m.page + 1) + ":" + std::to_string(m.start)
                                                   : r == TaviTextFinder::kReachedStart ? "start" : "none");
      if (r != TaviTextFinder::kFound) break;
    }
    return seen;
  };
  // From page 2: page 3 twice, round to page 1, then back at the start; then a new search.
  EXPECT_EQ(run(u"hello", 1), (std::vector<std::string>{"3:0", "3:12", "1:0", "start"}));
  EXPECT_FALSE(finder.HasMatch());
  EXPECT_EQ(run(u"hello", 2), (std::vector<std::string>{"3:0", "3:12", "1:0", "start"}));
  o.backwards = true;
  EXPECT_EQ(run(u"hello", 0), (std::vector<std::string>{"1:0", "3:12", "3:0", "start"}));
  o.backwards = false;
  o.matchCase = true;
  EXPECT_EQ(run(u"HELLO", 0), (std::vector<std::string>{"3:12", "start"}));
  o.wholeWord = true;
  EXPECT_EQ(run(u"HELL", 0), (std::vector<std::string>{"none"}));
  EXPECT_EQ(run(u"   ", 0), (std::vector<std::string>{"none"}));
}

TEST_F(Find, QuadsCoverTheFoundGlyphs) {
  // Helvetica widths: H 722, e 556, l 222, o 556; "ell" starts after H.
  open({"BT /F1 20 Tf 30 100 Td (Hello) Tj ET", "BT /F1 10 Tf 0 1 -1 0 150 50 Tm (abc) Tj /F1 12 Tf ( def) Tj ET"});
  TaviTextFinder finder(doc);
  TaviFindMatch m;
  ASSERT_EQ(finder.Find(u"ell", TaviFindOptions(), 0, &m), TaviTextFinder::kFound);
  ASSERT_EQ(m.quads.size(), 1u);
  EXPECT_NEAR(m.box.left, 30 + 20 * 0.722, 0.1);
  EXPECT_NEAR(m.box.right, 30 + 20 * (0.722 + 0.556 + 0.444), 0.1);
  EXPECT_NEAR(m.box.bottom, 100 - 4, 0.1);
  EXPECT_NEAR(m.box.top, 100 + 16, 0.1);
  // Turned text: the run goes up the page; a match over two objects gets a quad for each.
  finder.EndSearch();
  ASSERT_EQ(finder.Find(u"c d", TaviFindOptions(), 1, &m), TaviTextFinder::kFound);
  EXPECT_EQ(m.page, 1);
  ASSERT_EQ(m.quads.size(), 2u);
  EXPECT_NEAR(m.box.left, 150 - 9.6, 0.1);
  EXPECT_NEAR(m.box.right, 150 + 2.4, 0.1);
  EXPECT_GT(m.box.top - m.box.bottom, 10);
}

}  // namespace

namespace {

// A real file: words drawn as several text objects ("y" and "ou" kerned apart) read as one,
// and the page reads as the reference tool reads it.
TEST_F(Find, SampleTextReadsAsTheReferenceToolReadsIt) {
  std::string path = tarvotest::corpusDir() + "/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf";
  if (!tarvotest::haveProgram("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  doc = ipDocOpen(path.c_str());
  ASSERT_TRUE(doc);
  TaviTextFinder finder(doc);
  tarvotest::RunResult ref = tarvotest::runProgram({"pdftotext", "-f", "2", "-l", "2", "-enc", "UTF-8", path, "-"});
  ASSERT_EQ(ref.status, 0);
  std::u16string expected;
  for (wchar_t c : std::wstring_convert<std::codecvt_utf8<wchar_t>>().from_bytes(ref.out))
    expected += static_cast<char16_t>(c);
  EXPECT_TRUE(finder.PageText(1) == TaviTextFinder::FoldSpaces(expected, true));
  TaviFindMatch m;
  EXPECT_EQ(finder.Find(u"if you read this", TaviFindOptions(), 0, &m), TaviTextFinder::kFound);
}

}  // namespace
