// Hyphenation dictionaries: break points against TeX's US English patterns (checked by an
// independent Liang implementation in Python), the file rules, malformed files, and the
// shared cache with its use counts across threads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "global/global.h"
#include "global/hyphenate.h"
#include "global/kvoError.h"
#include "support/testsupport.h"

namespace {

const std::string kTexDir = "/usr/share/texlive/texmf-dist/tex/generic";
const std::string kHyphenTex = kTexDir + "/hyphen/hyphen.tex";
const std::string kUsExceptions = kTexDir + "/hyphenex/ushyphex.tex";
const std::string kDataDir = std::string(TARVO_SOURCE_DIR) + "/tests/global/hyphenate";

std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The values kvoHyphenateWord gives, as digits ("" when it gives none), and its result.
std::string hyphenate(const KVOHyphenDict* d, const std::u16string& word, int* result = nullptr) {
  int32_t out[KVO_HYPHEN_MAX_WORD + 8];
  for (int32_t& v : out) v = -1;
  int r = kvoHyphenateWord(d, word.c_str(), out);
  if (result) *result = r;
  std::string s;
  for (int i = 0; i < KVO_HYPHEN_MAX_WORD + 8 && out[i] >= 0; i++) s += static_cast<char>('0' + out[i]);
  return s;
}

// Writes text to a dictionary file in dir and loads it.
KVOHyphenDict* loadText(const tarvotest::TempDir& dir, const std::string& text, const std::string& name = "d.tex") {
  tarvotest::writeFile(dir.file(name), text);
  return loadHyphenationDict(dir.file(name).c_str());
}

std::vector<std::string> readWords() {
  std::vector<std::string> words;
  std::istringstream in(tarvotest::readFile(kDataDir + "/words.txt"));
  for (std::string w; std::getline(in, w);)
    if (!w.empty()) words.push_back(w);
  return words;
}

// Checks every word of the list against the reference run over the same pattern files.
void compareWithReference(const KVOHyphenDict* d, const std::vector<std::string>& files) {
  std::vector<std::string> words = readWords();
  ASSERT_GT(words.size(), 300u);
  std::string input;
  for (const std::string& w : words) input += w + "\n";
  std::vector<std::string> argv = {"python3", kDataDir + "/liang.py"};
  argv.insert(argv.end(), files.begin(), files.end());
  tarvotest::RunResult ref = tarvotest::runProgram(argv, input);
  ASSERT_EQ(ref.status, 0);
  std::istringstream lines(ref.out);
  size_t checked = 0, breakable = 0;
  for (std::string line; std::getline(lines, line);) {
    size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    std::string word = line.substr(0, space), values = line.substr(space + 1);
    int result = -1;
    EXPECT_EQ(hyphenate(d, u16(word), &result), values) << word;
    bool odd = values.find_first_of("13579") != std::string::npos;
    EXPECT_EQ(result, odd ? 1 : 0) << word;
    checked++;
    breakable += odd;
  }
  EXPECT_EQ(checked, words.size());
  EXPECT_GT(breakable, words.size() / 2);
}

TEST(Hyphenate, UsEnglishPatternsMatchLiangReference) {
  ASSERT_EQ(access(kHyphenTex.c_str(), R_OK), 0) << "texlive-base is not installed";
  tarvotest::GlobalScope g;
  KVOHyphenDict* d = loadHyphenationDict(kHyphenTex.c_str());
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  EXPECT_EQ(d->patternCount, 4447);
  EXPECT_EQ(d->exceptionCount, 14);
  // Known results of the plain TeX tables: h-y3p-h-e2n5a4t2i-o2n, and the exceptions.
  EXPECT_EQ(hyphenate(d, u"hyphenation"), "0300254202");
  EXPECT_EQ(hyphenate(d, u"table"), "0100");
  int result = -1;
  EXPECT_EQ(hyphenate(d, u"present", &result), "000000");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(hyphenate(d, u"Hyphenation"), "0300254202");
  compareWithReference(d, {kHyphenTex});
  freeHyphenationDict(d);
}

TEST(Hyphenate, InputJoinsPatternsAndExceptionLog) {
  ASSERT_EQ(access(kUsExceptions.c_str(), R_OK), 0) << "texlive-base is not installed";
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  ASSERT_EQ(symlink(kHyphenTex.c_str(), dir.file("hyphen.tex").c_str()), 0);
  ASSERT_EQ(symlink(kUsExceptions.c_str(), dir.file("ushyphex.tex").c_str()), 0);
  KVOHyphenDict* d = loadText(dir, "% US English\n\\input hyphen\n\\input   ushyphex  \n", "en.tex");
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  EXPECT_GT(d->exceptionCount, 1000);
  EXPECT_EQ(hyphenate(d, u"academy"), "000110");  // acad-e-my from the exception log
  compareWithReference(d, {kHyphenTex, kUsExceptions});
  freeHyphenationDict(d);
}

struct WordCase {
  const char* dict;
  std::u16string word;
  const char* values;
  int result;
};

TEST(Hyphenate, PatternAndExceptionRules) {
  tarvotest::GlobalScope g;
  const WordCase cases[] = {
      {"\\patterns{\nb1a\n}\n", u"abab", "010", 1},
      {"\\patterns{\nb1a\n}\n", u"ABAB", "010", 1},  // lower-cased before lookup
      {"\\patterns{\nb1a\n}\n", u"abab,cd", "010", 1},
      {"\\patterns{\nb1a\n}\n", u"abab;ba", "010", 1},
      {"\\patterns{\nb1a\n}\n", u"aa ba", "0", 0},
      {"\\patterns{\nb1a\n}\n", u"aa-ba", "0", 0},
      {"\\patterns{\nb1a\n}\n", u"aa.ba", "0", 0},
      {"\\patterns{\nb1a\n}\n", u"aa:ba", "0", 0},
      {"\\patterns{\nb1a\n}\n", u"a", "", 0},
      {"\\patterns{\nb1a\n}\n", u"", "", 0},
      {"\\patterns{\nb1a\n}\n", u"xyz", "00", 0},
      // Larger value wins at each gap; even values forbid; dots anchor at the word's ends.
      {"\\patterns{\nb1a\nb2ab\n.a3b\nb4.\n}\n", u"abab", "320", 1},
      {"\\patterns{\nb1a\nb1a2\n}\n", u"abab", "012", 1},  // a duplicate applies both
      // An exception decides alone, whatever the patterns say.
      {"\\patterns{\na1b\nc1d\n}\n\\hyphenation{\nab-cd-e\n}\n", u"abcde", "0101", 1},
      {"\\patterns{\na1b\n}\n\\hyphenation{\nab\n}\n", u"ab", "0", 0},
      {"\\hyphenation{ x-y x-yz }\n", u"XYZ", "10", 1},
      {"\\hyphenation{\n(ab-c).\n}\n", u"abc", "01", 1},  // leading marks skipped, ends at ')'
      {"\\hyphenation{\nab-c\nab-c\na-bc\n}\n", u"abc", "10", 1},  // the last one counts
      // Accents and ^^ codes name letters.
      {"\\patterns{\n\\'e1t\n}\n", u"\u00e9t\u00e9", "10", 1},
      {"\\patterns{\n^^e91t\n}\n", u"\u00c9T\u00c9", "10", 1},
      {"\\patterns{\n\"a1b\n\\oe1c\n}\n", u"\u00e4b\u0153c", "101", 1},
      {"\\patterns{\n\\c{c}1a\n}\n", u"\u00e7a", "1", 1},
      {"\\patterns{\n\\oeOT1a\n}\n", u"\u0153a", "1", 1},
      {"\\patterns{\n\\n{x}1y\n}\n", u"xy", "1", 1},
      {"\\patterns{\n^^g11a\n}\n", u"^^ga", "001", 1},  // not hex: plain letters
      // File rules: comments, one-line blocks, text after a closing brace.
      {"\\patterns{ % c1d\nb1a % c1d\n}\n", u"cdcd", "000", 0},
      {"\\patterns{b1a}\n", u"abab", "010", 1},
      {"\\patterns{\nb1a} c1d\n}\n", u"cdcd", "000", 0},
      {"junk \\patterns{b1a\nc1d\n}\n\\hyphenation{ a-a }\n", u"cdcd", "101", 1},
      {"junk \\patterns{b1a\nc1d\n}\n\\hyphenation{ a-a }\n", u"aa", "1", 1},
      {"\\patterns{\nb1a\n}\n\\patterns{\nc1d\n}\n", u"cdba", "101", 1},
      {"\\patterns{\r\nb1a\r\n}\r\n", u"abab", "010", 1},
  };
  tarvotest::TempDir dir;
  for (const WordCase& c : cases) {
    SCOPED_TRACE(c.dict);
    KVOHyphenDict* d = loadText(dir, c.dict);
    ASSERT_NE(d, nullptr) << kvoErrorMessage();
    int result = -1;
    EXPECT_EQ(hyphenate(d, c.word, &result), c.values);
    EXPECT_EQ(result, c.result);
    freeHyphenationDict(d);
  }
}

TEST(Hyphenate, TableLayout) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  KVOHyphenDict* d = loadText(dir, "\\patterns{\nzz1y\n1b\na1a\n.c4\n}\n\\hyphenation{ b-b a-a }\n");
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->patternCount, 4);
  EXPECT_EQ(d->lengthIndex[0], 0);  // "b"
  EXPECT_EQ(d->lengthIndex[1], 1);  // ".c", "aa"
  EXPECT_EQ(d->lengthIndex[2], 3);  // "zzy"
  EXPECT_EQ(d->lengthIndex[3], -2);
  EXPECT_EQ(std::u16string(d->patterns[1].letters), u".c");
  EXPECT_EQ(d->patterns[1].values[2], 4);
  EXPECT_EQ(std::u16string(d->patterns[3].letters), u"zzy");
  EXPECT_EQ(d->patterns[3].values[2], 1);
  ASSERT_EQ(d->exceptionCount, 2);
  EXPECT_EQ(std::u16string(d->exceptions[0].letters), u".aa.");
  EXPECT_EQ(d->exceptions[0].n, 4);
  EXPECT_EQ(d->exceptions[0].values[2], 1);
  freeHyphenationDict(d);

  // No patterns at all: only the end mark.
  d = loadText(dir, "\\patterns{\n}\n");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->patternCount, 0);
  EXPECT_EQ(d->lengthIndex[0], -2);
  EXPECT_EQ(hyphenate(d, u"word"), "000");
  freeHyphenationDict(d);
}

TEST(Hyphenate, WordAndPatternLimits) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  std::string longest(KVO_HYPHEN_MAX_PATTERN, 'a');
  KVOHyphenDict* d = loadText(dir, "\\patterns{\nb1a\n" + longest + "9\n}\n");
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  std::u16string word;
  for (int i = 0; i < KVO_HYPHEN_MAX_WORD; i++) word += (i % 2) ? u'a' : u'b';
  int result = -1;
  std::string values = hyphenate(d, word, &result);
  EXPECT_EQ(values.size(), static_cast<size_t>(KVO_HYPHEN_MAX_WORD - 1));
  EXPECT_EQ(values.substr(0, 4), "1010");
  EXPECT_EQ(result, 1);
  word += u'b';  // one unit too long: nothing at all
  EXPECT_EQ(hyphenate(d, word, &result), "");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(kvoHyphenateWord(nullptr, u"abab", nullptr), 0);
  freeHyphenationDict(d);

  // The longest pattern matches a word of 253 letters with its dots.
  d = loadText(dir, "\\patterns{\n." + std::string(253, 'a') + "1.\n}\n");
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  EXPECT_EQ(hyphenate(d, std::u16string(253, u'a')), std::string(252, '0'));  // the last gap is outside
  freeHyphenationDict(d);
}

TEST(Hyphenate, MalformedFilesFail) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  std::string hyphen = tarvotest::readFile(kHyphenTex);
  struct Case {
    std::string text;
    int code;
    const char* message;
  } cases[] = {
      {"", 14, "No patterns"},
      {"hello world\n\\relax\n", 14, "No patterns"},
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe{}}{", 22), 14, "No patterns"},
      {"\\patterns{\na1b\nb1c\n", 14, "Unterminated block"},
      {hyphen.substr(0, hyphen.size() / 2), 14, "Unterminated block"},
      {"\\hyphenation{ab-c", 14, "Unterminated block"},
      {"\\input\n", 14, "/input - parse error"},
      {"\\input   % name in a comment\n", 14, "/input - parse error"},
      {"\\input nothere\n", 5, "Hyphenation dictionary 'nothere'"},
      {"\\input ../outside\n", 5, "Hyphenation dictionary '../outside'"},
      {"\\input self\n\\patterns{a1b}\n", 28, "nested"},
      {"\\patterns{\n5\n}\n", 14, "Bad hyphenation pattern '5'"},
      {"\\patterns{\n\\n{}\n}\n", 14, "Bad hyphenation pattern"},
      {"\\patterns{\n" + std::string(KVO_HYPHEN_MAX_PATTERN + 1, 'a') + "\n}\n", 14, "Bad hyphenation pattern"},
      {"\\hyphenation{\n" + std::string(KVO_HYPHEN_MAX_WORD + 1, 'a') + "\n}\n", 14, "exception too long"},
  };
  // A file beside the dictionary folder that "\input ../outside" must not reach.
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
  tarvotest::writeFile(dir.file("outside.tex"), "\\patterns{a1b}\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    tarvotest::writeFile(dir.file("sub/self.tex"), c.text);
    kvoClearError();
    EXPECT_EQ(loadHyphenationDict(dir.file("sub/self.tex").c_str()), nullptr);
    EXPECT_EQ(kvoErrorCode(), c.code);
    EXPECT_NE(strstr(kvoErrorMessage(), c.message), nullptr) << kvoErrorMessage();
  }
  kvoClearError();
  EXPECT_EQ(loadHyphenationDict(dir.file("none.tex").c_str()), nullptr);
  EXPECT_EQ(kvoErrorCode(), 5);
  EXPECT_NE(strstr(kvoErrorMessage(), "Hyphenation dictionary '"), nullptr);
  EXPECT_EQ(loadHyphenationDict(dir.path.c_str()), nullptr);  // a folder
  EXPECT_EQ(kvoErrorCode(), 5);
  EXPECT_EQ(loadHyphenationDict(nullptr), nullptr);
  EXPECT_EQ(kvoErrorCode(), 5);
  EXPECT_EQ(kvoHyphenatorOpen(dir.file("none.tex").c_str()), nullptr);
  EXPECT_EQ(kvoGlobalGet()->hyphDict, nullptr);
}

TEST(Hyphenate, InputSharesBlockState) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  // The included file opens the block, the including file goes on inside it and closes it.
  tarvotest::writeFile(dir.file("head.tex"), "\\patterns{\nb1a\n");
  KVOHyphenDict* d = loadText(dir, "\\input head c1d\n}\n");
  ASSERT_NE(d, nullptr) << kvoErrorMessage();
  EXPECT_EQ(hyphenate(d, u"abab"), "010");
  EXPECT_EQ(hyphenate(d, u"cdcd"), "101");
  freeHyphenationDict(d);
}

TEST(Hyphenate, CacheCountsUses) {
  tarvotest::GlobalScope g;
  KVOGlobal* rec = kvoGlobalGet();
  tarvotest::TempDir dir;
  tarvotest::writeFile(dir.file("a.tex"), "\\patterns{b1a}\n");
  tarvotest::writeFile(dir.file("b.tex"), "\\patterns{a1b}\n");
  std::string a = dir.file("a.tex"), b = dir.file("b.tex");

  KVOHyphenDict* d1 = kvoHyphenatorOpen(a.c_str());
  ASSERT_NE(d1, nullptr);
  EXPECT_EQ(kvoHyphenatorOpen(a.c_str()), d1);
  EXPECT_EQ(rec->hyphDict, d1);
  EXPECT_STREQ(rec->hyphPath, a.c_str());
  EXPECT_EQ(rec->hyphUses, 2);
  kvoHyphenatorClose(d1);
  EXPECT_EQ(rec->hyphUses, 1);
  kvoHyphenatorClose(d1);  // last use: freed and the cache is empty
  EXPECT_EQ(rec->hyphDict, nullptr);
  EXPECT_EQ(rec->hyphPath, nullptr);

  // Opening another path while the first is held leaves the first usable until its close.
  d1 = kvoHyphenatorOpen(a.c_str());
  KVOHyphenDict* d2 = kvoHyphenatorOpen(b.c_str());
  ASSERT_NE(d2, nullptr);
  EXPECT_NE(d1, d2);
  EXPECT_EQ(rec->hyphDict, d2);
  EXPECT_EQ(hyphenate(d1, u"abab"), "010");
  EXPECT_EQ(hyphenate(d2, u"abab"), "101");
  kvoHyphenatorClose(d1);  // not cached any more: freed now
  EXPECT_EQ(rec->hyphDict, d2);

  // Clearing the cache keeps a held dictionary alive; its close frees it.
  kvoHyphenatorFree();
  EXPECT_EQ(rec->hyphDict, nullptr);
  EXPECT_EQ(rec->hyphPath, nullptr);
  EXPECT_EQ(hyphenate(d2, u"abab"), "101");
  kvoHyphenatorClose(d2);

  // An unheld cached dictionary goes with the cache.
  d1 = kvoHyphenatorOpen(a.c_str());
  kvoHyphenatorClose(d1);
  kvoHyphenatorFree();
  kvoHyphenatorFree();
  kvoHyphenatorClose(nullptr);
}

TEST(Hyphenate, ThreadsSwitchingDictionariesKeepTheirOwn) {
  tarvotest::GlobalScope g;
  KVOGlobal* rec = kvoGlobalGet();
  tarvotest::TempDir dir;
  const std::string paths[2] = {dir.file("a.tex"), dir.file("b.tex")};
  tarvotest::writeFile(paths[0], "\\patterns{b1a}\n");
  tarvotest::writeFile(paths[1], "\\patterns{a1b}\n");
  const char* expect[2] = {"010", "101"};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      kvoGlobalAttach(rec);
      for (int i = 0; i < 60; i++) {
        int which = (i + t) % 2;
        KVOHyphenDict* d = kvoHyphenatorOpen(paths[which].c_str());
        if (!d) {
          failures++;
          continue;
        }
        // Other threads open the other path meanwhile; this one must still be whole.
        for (int k = 0; k < 5; k++) {
          std::this_thread::yield();
          if (hyphenate(d, u"abab") != expect[which]) failures++;
        }
        kvoHyphenatorClose(d);
      }
      kvoGlobalThreadDetach();
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  kvoHyphenatorFree();
  EXPECT_EQ(rec->hyphDict, nullptr);
}

}  // namespace
