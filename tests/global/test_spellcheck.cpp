#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "global/spellcheck.h"
#include "global/icharconv.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;

namespace {

const char* kAspellDir = "/usr/lib/aspell";  // Debian's dictionaries and language data

std::u16string u16(const std::string& utf8) {
  char16_t* w = utf8toistrAlloc(utf8.c_str());
  std::u16string s(w);
  free(w);
  return s;
}

std::string u8(const char16_t* w) {
  char* s = istrtoUTF8Alloc(w);
  std::string r(s ? s : "");
  free(s);
  return r;
}

// A program folder whose Data and Dictionaries are the system's Aspell folder, and a personal
// folder with its "personal" folder; the checker is destroyed at the end.
struct SpellFixture : ::testing::Test {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  std::string program, personal;
  void SetUp() override {
    program = dir.file("program");
    personal = dir.file("user");
    fs::create_directories(program);
    fs::create_directories(personal + "/personal");
    fs::create_directory_symlink(kAspellDir, program + "/Data");
    fs::create_directory_symlink(kAspellDir, program + "/Dictionaries");
  }
  void TearDown() override { kvoSpellCheckerDestroy(); }
  KVOSpellChecker* create(int64_t key = -1) {
    return kvoSpellCheckerCreate(program.c_str(), personal.c_str(), "en_US", key);
  }
  std::vector<std::string> aspellArgs() const {
    return {"aspell", "-a", "--lang=en_US", "--encoding=utf-8", "--data-dir=" + program + "/Data",
            "--dict-dir=" + program + "/Dictionaries", "--home-dir=" + personal + "/personal"};
  }
};

int check(KVOSpellChecker* c, const std::string& word, int caps = 0, int digits = 0, int latin = 0) {
  std::u16string w = u16(word);
  return kvoSpellCheckWord(c, w.c_str(), nullptr, nullptr, caps, digits, latin);
}

std::vector<std::string> suggestions(KVOSpellChecker* c, const std::string& word) {
  std::u16string w = u16(word);
  AspellStringEnumeration* list = nullptr;
  std::vector<std::string> out;
  if (kvoSpellCheckWord(c, w.c_str(), &list, nullptr, 0, 0, 0) == 0) {
    while (char16_t* s = kvoSpellNextSuggestion(list)) {
      out.push_back(u8(s));
      free(s);
    }
  }
  kvoSpellEndSuggestions(list);
  return out;
}

// A misspelling made from a dictionary word: a letter swapped, doubled or changed.
std::string mangle(const std::string& word, size_t n) {
  std::string w = word;
  size_t i = (n * 7) % w.size();
  switch (n % 3) {
    case 0:
      if (i + 1 < w.size()) std::swap(w[i], w[i + 1]);
      else w += 'q';
      break;
    case 1: w.insert(i, 1, w[i]); break;
    default: w[i] = static_cast<char>('a' + (w[i] - 'a' + 11 + n) % 26); break;
  }
  return w;
}

}  // namespace

// Accept and reject of a few thousand words agree with the aspell program on the same
// dictionary, and the suggestions are Aspell's, in Aspell's order.
TEST_F(SpellFixture, AgreesWithAspellProgram) {
  ASSERT_TRUE(tarvotest::haveProgram("aspell"));
  KVOSpellChecker* c = create();
  ASSERT_NE(c, nullptr) << kvoErrorMessage();

  tarvotest::RunResult dump = tarvotest::runProgram(
      {"aspell", "--lang=en_US", "--dict-dir=" + program + "/Dictionaries",
       "--data-dir=" + program + "/Data", "dump", "master"});
  ASSERT_EQ(dump.status, 0);
  std::vector<std::string> words;
  std::istringstream in(dump.out);
  size_t n = 0;
  for (std::string w; std::getline(in, w); n++) {
    if (n % 60 != 0 || w.size() < 3) continue;
    words.push_back(w);
    bool ascii = true;
    for (char ch : w) ascii = ascii && ch >= 'a' && ch <= 'z';
    if (ascii) words.push_back(mangle(w, n));
  }
  words.push_back("naïve");
  words.push_back("naïv");
  ASSERT_GT(words.size(), 2000u);

  std::string input;
  for (const auto& w : words) input += "^" + w + "\n";
  tarvotest::RunResult ref = tarvotest::runProgram(aspellArgs(), input);
  ASSERT_EQ(ref.status, 0);
  // One result line per word ('*' known, '&' or '#' not), then an empty line.
  std::istringstream out(ref.out);
  std::string line;
  std::getline(out, line);  // the version line
  size_t compared = 0, rejected = 0, suggestionsCompared = 0;
  for (const auto& w : words) {
    std::vector<std::string> results;
    while (std::getline(out, line) && !line.empty()) results.push_back(line);
    if (results.size() != 1) continue;  // split into several words by aspell: not comparable
    const std::string& r = results[0];
    int want = r[0] == '*' ? 1 : 0;
    EXPECT_EQ(check(c, w), want) << w;
    compared++;
    if (want) continue;
    rejected++;
    if (r[0] == '&' && suggestionsCompared < 40) {
      // "& word count offset: s1, s2, ..."
      std::vector<std::string> expected;
      std::string list = r.substr(r.find(": ") + 2);
      for (size_t p = 0; p != std::string::npos;) {
        size_t q = list.find(", ", p);
        expected.push_back(list.substr(p, q == std::string::npos ? q : q - p));
        p = q == std::string::npos ? q : q + 2;
      }
      EXPECT_EQ(suggestions(c, w), expected) << w;
      suggestionsCompared++;
    }
  }
  EXPECT_GT(compared, 2000u);
  EXPECT_GT(rejected, 800u);
  EXPECT_EQ(suggestionsCompared, 40u);
  EXPECT_EQ(kvoSpellCheckerRelease(), 0);
}

TEST_F(SpellFixture, WordsAcceptedWithoutAspell) {
  KVOSpellChecker* c = create();
  ASSERT_NE(c, nullptr);
  struct {
    const char* word;
    int caps, digits, latin;
    int expected;
  } cases[] = {
      {"", 0, 0, 0, 1},
      {"12345", 0, 0, 0, 1},           // no letter at all
      {"\xd9\xa1\xd9\xa2", 0, 0, 0, 1},  // Arabic-Indic digits are digits too
      {"12.5", 0, 1, 0, 1},            // digits and punctuation, digits skipped
      {"xq7zt", 0, 1, 0, 1},
      {"xq7zt", 0, 0, 0, 0},
      {"QXZRT", 1, 0, 0, 1},           // capitals skipped
      {"QXZRT", 0, 0, 0, 0},
      {"QXZRt", 1, 0, 0, 0},           // not all capitals
      {"Q.X.Z.", 1, 0, 0, 0},          // punctuation is not a capital
      {"\xd0\xa4\xd0\xb2\xd1\x8b", 0, 0, 1, 1},  // Cyrillic: not Latin, skipped
      {"\xd0\xa4\xd0\xb2\xd1\x8b", 0, 0, 0, 0},
      {"h\xc3\xa9llo", 0, 0, 1, 0},  // Latin-1 letters are Latin: Aspell is asked
      {"house", 1, 1, 1, 1},
  };
  for (const auto& k : cases)
    EXPECT_EQ(check(c, k.word, k.caps, k.digits, k.latin), k.expected) << k.word;
}

TEST_F(SpellFixture, IgnoreListFollowsTheDocument) {
  KVOSpellChecker* c = create(1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(check(c, "qzxvw"), 0);
  EXPECT_EQ(kvoSpellIgnoreWord(c, u16("qzxvw").c_str()), 0);
  EXPECT_EQ(kvoSpellIgnoreWord(c, u16("brrrt").c_str()), 0);
  EXPECT_EQ(check(c, "qzxvw"), 1);
  EXPECT_EQ(check(c, "brrrt"), 1);
  EXPECT_EQ(check(c, "qzxv"), 0);  // a prefix of an ignored word is not ignored
  // Same folders and language: the same checker, with its list, for key -1 and the same key.
  EXPECT_EQ(create(-1), c);
  EXPECT_EQ(create(1), c);
  EXPECT_EQ(check(c, "qzxvw"), 1);
  // Another document empties the list.
  EXPECT_EQ(create(2), c);
  EXPECT_EQ(check(c, "qzxvw"), 0);
  EXPECT_EQ(check(c, "brrrt"), 0);
}

TEST_F(SpellFixture, RememberedAndStoredReplacements) {
  KVOSpellChecker* c = create();
  ASSERT_NE(c, nullptr);
  // A remembered pair answers without Aspell, even for a word Aspell knows.
  ASSERT_EQ(kvoSpellRememberReplacement(c, u16("house").c_str(), u16("home").c_str()), 0);
  const char16_t* rep = nullptr;
  std::u16string house = u16("house");
  EXPECT_EQ(kvoSpellCheckWord(c, house.c_str(), nullptr, &rep, 0, 0, 0), 0);
  ASSERT_NE(rep, nullptr);
  EXPECT_EQ(u8(rep), "home");
  // Without a replacement request Aspell decides.
  EXPECT_EQ(kvoSpellCheckWord(c, house.c_str(), nullptr, nullptr, 0, 0, 0), 1);
  // At most 256 pairs are kept.
  for (int i = 1; i < 300; i++)
    ASSERT_EQ(kvoSpellRememberReplacement(c, u16("w" + std::to_string(i) + "x").c_str(),
                                          u16("r").c_str()), 0);
  EXPECT_EQ(c->rememberedCount, 256);
  std::u16string kept = u16("w255x"), dropped = u16("w256x");
  EXPECT_EQ(kvoSpellCheckWord(c, kept.c_str(), nullptr, &rep, 0, 0, 0), 0);
  EXPECT_NE(rep, nullptr);
  kvoSpellCheckWord(c, dropped.c_str(), nullptr, &rep, 0, 0, 0);
  EXPECT_EQ(rep, nullptr);

  // A stored replacement is ranked first by Aspell.
  std::vector<std::string> before = suggestions(c, "wrold");
  ASSERT_FALSE(before.empty());
  ASSERT_NE(before[0], "wold");
  ASSERT_EQ(kvoSpellStoreReplacement(c, u16("wrold").c_str(), u16("wold").c_str()), 0);
  std::vector<std::string> after = suggestions(c, "wrold");
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after[0], "wold");
}

TEST_F(SpellFixture, PersonalWordsAreSavedAtOnce) {
  KVOSpellChecker* c = create();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(check(c, "zorblax"), 0);
  ASSERT_EQ(kvoSpellAddToPersonal(c, u16("zorblax").c_str()), 0);
  EXPECT_EQ(check(c, "zorblax"), 1);
  // On disk at once, before the checker goes (a program may end without destroying it).
  EXPECT_NE(tarvotest::readFile(personal + "/personal/.aspell.en.pws").find("zorblax"), std::string::npos);
  EXPECT_EQ(kvoSpellCheckerDestroy(), 0);
  EXPECT_NE(tarvotest::readFile(personal + "/personal/.aspell.en.pws").find("zorblax"),
            std::string::npos);
  EXPECT_EQ(kvoSpellCheckerDestroy(), 0);  // nothing cached any more
  c = create();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(check(c, "zorblax"), 1);
}

TEST_F(SpellFixture, FailedSaveIsReported) {
  // The personal folder cannot be written: saving fails at destroy, which also stops the
  // creation of a checker for another language from replacing it.
  fs::remove_all(personal + "/personal");
  KVOSpellChecker* c = create();
  ASSERT_NE(c, nullptr);
  // The add itself reports that its word could not be kept.
  EXPECT_EQ(kvoSpellAddToPersonal(c, u16("zorblax").c_str()), 22);
  EXPECT_EQ(std::string(kvoErrorMessage()).rfind("Save of Word List Failed - ", 0), 0u);
  kvoClearError();
  EXPECT_EQ(kvoSpellCheckerCreate(program.c_str(), personal.c_str(), "en_GB", -1), nullptr);
  EXPECT_EQ(kvoErrorCode(), 22);
  EXPECT_EQ(std::string(kvoErrorMessage()).rfind("Save of Word List Failed - ", 0), 0u);
  EXPECT_EQ(kvoSpellCheckerDestroy(), 0);  // the old checker went all the same
}

TEST_F(SpellFixture, DictionariesFromThePersonalFolder) {
  // The program folder has the language data but no dictionaries; the personal folder has them.
  fs::remove(program + "/Data");
  fs::remove(program + "/Dictionaries");
  fs::create_directories(program + "/Data");
  fs::create_directories(personal + "/Dictionaries");
  for (const auto& e : fs::directory_iterator(kAspellDir)) {
    std::string ext = e.path().extension();
    bool language = ext == ".dat" || ext == ".cmap" || ext == ".cset" || ext == ".kbd";
    fs::create_symlink(e.path(), (language ? program + "/Data/" : personal + "/Dictionaries/") +
                                     e.path().filename().string());
  }
  KVOSpellChecker* c = kvoSpellCheckerCreate(program.c_str(), personal.c_str(), "en_GB", -1);
  ASSERT_NE(c, nullptr) << kvoErrorMessage();
  EXPECT_EQ(check(c, "colour"), 1);
  // Without dictionaries anywhere the creation fails with Aspell's reason, and the checker
  // cached before stays.
  fs::remove_all(personal + "/Dictionaries");
  EXPECT_EQ(kvoSpellCheckerCreate(program.c_str(), personal.c_str(), "en_US", -1), nullptr);
  EXPECT_EQ(kvoErrorCode(), 16);
  EXPECT_EQ(std::string(kvoErrorMessage()).rfind("Spell Checker Create Failed - ", 0), 0u);
  EXPECT_EQ(kvoSpellCheckerCreate(program.c_str(), personal.c_str(), "en_GB", -1), c);
}
