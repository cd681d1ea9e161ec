// The dehyphenation word test: the word-list loader (splitting, sorting, the scrambled form,
// missing files), the two binary searches over the system's american-english list in its own
// order, and the join-or-keep rules with the word list and with an installed word check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/prefsRead.h"
#include "runway2/hyphen.h"
#include "runway2/kvoDoc.h"
#include "runway2/runway.h"
#include "support/testsupport.h"

namespace {

const char kAmericanEnglish[] = "/usr/share/dict/american-english";

std::vector<std::string> load(const std::string& path, int32_t* count = nullptr) {
  int32_t n = -1;
  char** words = wordListLoad(path.c_str(), &n);
  std::vector<std::string> out;
  for (int32_t i = 0; words && i < n; i++) out.push_back(words[i]);
  if (count) *count = n;
  wordListFree(words);
  return out;
}

TEST(WordList, SplitsAtEveryWhiteSpaceAndSortsInByteOrder) {
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  struct Case {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"self sorted", {"self", "sorted"}},
      {"two  spaces", {"", "spaces", "two"}},  // the empty middle word stays
      {" lead", {"", "lead"}},
      {"zeta\nAlpha\tbeta\r\nalpha", {"", "Alpha", "alpha", "beta", "zeta"}},
      {"\xc3\xa9t\xc3\xa9 ete", {"ete", "\xc3\xa9t\xc3\xa9"}},  // bytes from 128 up sort last
  };
  for (const Case& c : cases) {
    tarvotest::writeFile(dir.file("w.txt"), c.text);
    int32_t n = 0;
    EXPECT_EQ(load(dir.file("w.txt"), &n), c.words) << c.text;
    EXPECT_EQ(n, static_cast<int32_t>(c.words.size()));
  }
}

TEST(WordList, ScrambledFileAndFailures) {
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  std::string plain = "beta alpha";
  std::string scrambled = plain;
  scrambled.push_back(0);
  prefsUnscramble(scrambled.data(), plain.size());  // its own inverse
  scrambled.resize(plain.size());
  tarvotest::writeFile(dir.file("s.txt"), std::string(PREFS_SCRAMBLED_MARKER) + scrambled);
  EXPECT_EQ(load(dir.file("s.txt")), (std::vector<std::string>{"alpha", "beta"}));

  int32_t n = 7;
  EXPECT_EQ(wordListLoad("", &n), nullptr);
  EXPECT_EQ(n, 0);
  kvoClearError();
  EXPECT_EQ(wordListLoad(dir.file("missing.txt").c_str(), &n), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_OPEN);
  EXPECT_NE(std::string(kvoErrorMessage()).find("Problem opening word list"), std::string::npos);
  tarvotest::writeFile(dir.file("empty.txt"), "");
  kvoClearError();
  EXPECT_EQ(wordListLoad(dir.file("empty.txt").c_str(), &n), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_OPEN);
}

// The system list is not in byte order ("AA's" follows "A's" case-blind); every word of it
// must be found all the same, and words that are not in it must not be. Bytes 0x80 to 0xA0
// are white space to the loader (the word-list format is Latin-1): the two UTF-8 lines with
// such a byte ("\xc3\x85ngstr\xc3\xb6m") are split there.
TEST(WordList, FindsEveryWordOfAnUnsortedList) {
  tarvotest::GlobalScope global;
  std::ifstream in(kAmericanEnglish);
  if (!in) GTEST_SKIP() << "wamerican is not installed";
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_FALSE(std::is_sorted(lines.begin(), lines.end()));
  int32_t n = 0;
  char** words = wordListLoad(kAmericanEnglish, &n);
  ASSERT_NE(words, nullptr);
  auto splitByte = [](const std::string& w) {
    return std::any_of(w.begin(), w.end(), [](char c) { return (c & 0xFF) >= 0x80 && (c & 0xFF) <= 0xA0; });
  };
  size_t split = std::count_if(lines.begin(), lines.end(), splitByte);
  EXPECT_EQ(split, 2u);
  // The final newline ends an empty word.
  EXPECT_EQ(n, static_cast<int32_t>(lines.size() + split) + 1);
  EXPECT_TRUE(std::is_sorted(words, words + n, [](const char* a, const char* b) { return strcmp(a, b) < 0; }));
  size_t missed = 0;
  for (const std::string& w : lines) missed += !splitByte(w) && !wordListFind(w.c_str(), words, n);
  EXPECT_EQ(missed, 0u);
  for (const char* absent : {"informationx", "zzzz", "Self"}) EXPECT_EQ(wordListFind(absent, words, n), 0) << absent;
  // Stems: "connections" stems like "connect"; capitals, digits and high bytes are refused.
  EXPECT_EQ(wordListFindStem("connections", words, n), 1);
  EXPECT_EQ(wordListFindStem("two connecting", words, n), 1);
  EXPECT_EQ(wordListFindStem("Connections", words, n), 0);
  EXPECT_EQ(wordListFindStem("\xe9t\xe9", words, n), 0);
  EXPECT_EQ(wordListFindStem("qqqqing", words, n), 0);
  wordListFree(words);
  EXPECT_EQ(wordListFind("a", nullptr, 3), 0);
  EXPECT_EQ(wordListFindStem("a", nullptr, 3), 0);
}

// A word check that knows a fixed set of words.
std::set<std::u16string>* gKnown = nullptr;
uint8_t knownCheck(const ichar* word, void*) { return gKnown->count(word) ? 1 : 0; }

class Dehyphen : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  Runway* runway = nullptr;
  KVODoc doc{};
  std::set<std::u16string> known;

  void makeRunway(const char* words) {
    std::string path;
    if (words) {
      path = dir.file("words.txt");
      tarvotest::writeFile(path, words);
    }
    runway = runwayCreate(words ? path.c_str() : nullptr);
    ASSERT_NE(runway, nullptr);
    doc.runway = runway;
    gKnown = &known;
  }
  void TearDown() override { runwayFree(runway); }
  int test(const std::u16string& a, const std::u16string& b) {
    return dehyphenTest(&doc, reinterpret_cast<const ichar*>(a.c_str()), reinterpret_cast<const ichar*>(b.c_str()),
                        "Times-Roman");
  }
};

TEST_F(Dehyphen, WordListRules) {
  makeRunway("contain self");
  EXPECT_GT(runway->wordCount, 0);
  struct Case {
    std::u16string first, second;
    int join;
  } cases[] = {
      {u"in\u00adfor-", u"mation", 1},  // neither part nor the join is known: join
      {u"self-", u"contained", 0},      // part one is a word of its own: keep
      {u"the self", u"-contained", 0},  // the hyphen may start the next line
      {u"con\u00ad", u"tain", 1},       // the joined word is in the list
      {u"self-", u"ment", 1},           // an ending joins whatever the list holds
      {u"-", u"word", 0},               // a lone hyphen stays
      {u"abc4-", u"def", 0},            // digits on either side keep the hyphen
      {u"abc-", u"4def", 0},
      {u"abc4", u"def", 0},
      {u"ABC", u"def", 0},              // capital before, small letter after
      {u"abc", u"DEF", 0},
      {u"abc  ", u"def", 1},            // trailing spaces are passed over
      {u"a--", u"def", 0},              // two hyphens: the word starts after them
      {u"", u"def", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(test(c.first, c.second), c.join) << std::string(c.first.begin(), c.first.end()) << "|"
                                               << std::string(c.second.begin(), c.second.end());
}

TEST_F(Dehyphen, EmptyListAndNullDocument) {
  makeRunway(nullptr);
  EXPECT_EQ(runway->wordList, nullptr);
  EXPECT_EQ(test(u"infor", u"mation"), 1);
  EXPECT_EQ(dehyphenTest(nullptr, u"infor", u"mation", nullptr), 1);
  EXPECT_EQ(dehyphenTest(&doc, nullptr, u"x", nullptr), 0);
}

TEST_F(Dehyphen, WordCheckRules) {
  makeRunway("well known wellknown");  // the list is not asked once a check is installed
  runway->wordCheck = knownCheck;
  known = {u"well", u"known", u"operate", u"sensa"};
  EXPECT_EQ(test(u"well-", u"known"), 0);
  EXPECT_EQ(test(u"co-", u"operate"), 1);   // a two-letter first part joins
  EXPECT_EQ(test(u"sensa-", u"tion"), 1);   // an ending
  known.insert(u"wellknown");
  EXPECT_EQ(test(u"Well-", u"Known,"), 1);  // lower-cased, cut after the last letter
  known = {u"well"};
  EXPECT_EQ(test(u"well-", u"known"), 1);   // the second part is not known

  runwaySetHyphenHook(runway);
  EXPECT_EQ(runway->wordCheck, hyphenSpellCheck);
  EXPECT_EQ(runway->wordCheckContext, nullptr);
}

TEST_F(Dehyphen, SystemWordList) {
  if (!std::ifstream(kAmericanEnglish)) GTEST_SKIP() << "wamerican is not installed";
  runway = runwayCreate(kAmericanEnglish);
  ASSERT_NE(runway, nullptr);
  doc.runway = runway;
  EXPECT_GT(runway->wordCount, 100000);
  EXPECT_EQ(test(u"exam-", u"ple"), 1);         // the joined word is known
  EXPECT_EQ(test(u"self-", u"contained"), 0);   // "self" is a word
  EXPECT_EQ(test(u"mother-", u"in-law"), 0);
  EXPECT_EQ(test(u"connec-", u"tions"), 1);     // ending
  // "connectings" is no word, but its stem is; without the stem "tings" would keep the hyphen.
  EXPECT_EQ(test(u"connec-", u"tings"), 1);
}

}  // namespace
