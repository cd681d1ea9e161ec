// Lookup lists: parsing (line ends, blank and non-ASCII lines), the word-aware search with its
// plural and capital rules, first-match positions, entries, files, and a generated list of
// 100,000 entries searched key by key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/lookup.h"
#include "support/testsupport.h"

namespace {

// Widens byte by byte without decoding, so the texts passed in should be ASCII; a byte E9 would
// become the unit 00E9.
std::u16string u(const char* s) {
  std::u16string r;
  for (; *s; s++) r += static_cast<unsigned char>(*s);
  return r;
}

// Returns the value found for text, narrowed to char, or (none) when nothing matches. The value is
// read in place and not freed. start and end are passed straight through and may be null.
std::string found(const LookupList* list, const char* text, int allWords = 1, int32_t* start = nullptr,
                  int32_t* end = nullptr) {
  std::u16string t = u(text);
  const ichar* v = lookupListFindEx(list, t.c_str(), allWords, start, end);
  if (!v) return "(none)";
  std::string r;
  for (; *v; v++) r += static_cast<char>(*v);
  return r;
}

struct ListDeleter {
  void operator()(LookupList* l) const { lookupListFree(l); }
};
using List = std::unique_ptr<LookupList, ListDeleter>;

// The list is sorted before it is searched. LargeGeneratedFile searches the result of
// lookupListLoad without this step.
List sorted(const char* text) {
  List l(lookupListParseColon(text));
  EXPECT_NE(l, nullptr);
  EXPECT_EQ(lookupListSort(l.get()), 0);
  return l;
}

TEST(Lookup, ParseLines) {
  tarvotest::GlobalScope g;
  struct Case {
    const char* text;
    int32_t count;
  } cases[] = {
      {"Mr:Mister\n\n\nDr:Doctor\n", 2},
      {"Mr:Mister\r\n\r\nDr:Doctor", 2},
      {"", 0},
      {"\n\r\n\t\n", 0},
      {"a:b\n\xc3\xa9\xc3\xa9\n\xe4\xb8\xad\r\nc", 4},  // lines of only non-ASCII bytes
      {"\xc3\xa9\n\n\xc3\xa9", 2},
  };
  for (const Case& c : cases) {
    List l(lookupListParseColon(c.text));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->count, c.count) << c.text;
    for (int32_t i = 0; i < l->count; i++) EXPECT_NE(l->entries[i], nullptr);
  }
}

// Matching ignores case and respects word ends: Mrs matches the key Mr through its plural s, Mrx
// does not, and a slash ends a word. A bracket before the word is accepted inside the text but not
// at its start. A line without a colon, such as plain, returns its own key.
TEST(Lookup, Find) {
  tarvotest::GlobalScope g;
  List l = sorted("Mr:Mister\nDr:Doctor\nSt Louis:Saint Louis\nplain\n");
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"mr smith", "Mister"},   {"Mrs Smith", "Mister"},   {"Mrx Smith", "(none)"},
      {"Dr. Who", "Doctor"},    {"see the dr", "Doctor"},  {"st louis blues", "Saint Louis"},
      {"the (Dr) Who", "Doctor"}, {"(Dr) Who", "(none)"},   {"M", "(none)"},           {"", "(none)"},
      {"a plain text", "plain"}, {"Mr/Dr", "Mister"},
  };
  for (const Case& c : cases) EXPECT_EQ(found(l.get(), c.text), c.want) << c.text;
  // A key that is a plural of the text.
  List plural = sorted("cats:felines\n");
  EXPECT_EQ(found(plural.get(), "cat"), "felines");
}

// With allWords set, a later hit in capitals beats an earlier one in lower or mixed case, so CD
// wins over ab and Ab. With 0 the first hit is returned.
TEST(Lookup, CapitalsWinInAllWordsMode) {
  tarvotest::GlobalScope g;
  List l = sorted("ab:lower\ncd:upper\n");
  EXPECT_EQ(found(l.get(), "ab then CD"), "upper");
  EXPECT_EQ(found(l.get(), "ab then CD", 0), "lower");
  EXPECT_EQ(found(l.get(), "Ab then CD"), "upper");
  EXPECT_EQ(found(l.get(), "AB then CD"), "lower");  // ties go to the first hit
}

TEST(Lookup, SlashInKeys) {
  tarvotest::GlobalScope g;
  List noSlash = sorted("and:plus\n");
  EXPECT_EQ(found(noSlash.get(), "and/or"), "plus");
  // One key with a slash changes the rule for the whole list: and/or is then treated as one word,
  // so the key "and" no longer matches inside it.
  List slash = sorted("and:plus\nw/o:without\n");
  EXPECT_EQ(found(slash.get(), "and/or"), "(none)");
  EXPECT_EQ(found(slash.get(), "w/o sugar"), "without");
}

TEST(Lookup, FirstMatchPositions) {
  tarvotest::GlobalScope g;
  List l = sorted("Mr:Mister\n");
  int32_t start = -1, end = -1;
  EXPECT_EQ(found(l.get(), "hello mrs x", 0, &start, &end), "Mister");
  // The match starts after the 6 units of "hello ". end is start plus the key's length, 6 + 2 = 8,
  // and so does not count the plural s.
  EXPECT_EQ(start, 6);
  EXPECT_EQ(end, 8);
}

TEST(Lookup, Entries) {
  tarvotest::GlobalScope g;
  List l(lookupListParseColon("k:v:w\nalone\n"));
  istr key = nullptr, value = nullptr;
  ASSERT_EQ(lookupListGetEntry(l.get(), 0, &key, &value), 0);
  // The line is split at its first colon, so later colons stay in the value. The caller frees both
  // strings.
  EXPECT_EQ(std::u16string(key), u"k");
  EXPECT_EQ(std::u16string(value), u"v:w");
  free(key);
  free(value);
  ASSERT_EQ(lookupListGetEntry(l.get(), 1, &key, &value), 0);
  EXPECT_EQ(std::u16string(key), u"alone");
  EXPECT_EQ(value, nullptr);
  free(key);
  EXPECT_EQ(lookupListGetEntry(l.get(), 2, &key, &value), KVO_ERR_RANGE);
  EXPECT_EQ(lookupListGetEntry(l.get(), -1, &key, &value), KVO_ERR_RANGE);
}

TEST(Lookup, MissingFile) {
  tarvotest::GlobalScope g;
  EXPECT_EQ(lookupListLoad("/nonexistent/list.txt"), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_OPEN);
  EXPECT_EQ(std::string(kvoErrorMessage()).rfind("Failed to open /nonexistent/list.txt - ", 0), 0u);
}

TEST(Lookup, LargeGeneratedFile) {
  tarvotest::GlobalScope g;
  tarvotest::TempDir dir;
  constexpr int kKeys = 100000;
  std::vector<std::string> lines;
  for (int i = 0; i < kKeys; i++) {
    char line[64];
    // Fixed width and the closing x give keys of 10 characters, none a prefix of another.
    snprintf(line, sizeof line, "key%06dx:value %d", i, i);
    lines.push_back(line);
  }
  for (int i = 0; i < 50; i++) lines.push_back("\xc3\xa9\xc3\xa0\xe4\xb8\xad");
  std::mt19937 rng(15);
  std::shuffle(lines.begin(), lines.end(), rng);
  std::string text;
  // One line in seven is followed by a blank one, which must not add an entry.
  for (size_t i = 0; i < lines.size(); i++) text += lines[i] + (i % 7 == 0 ? "\r\n\r\n" : "\r\n");
  tarvotest::writeFile(dir.file("list.txt"), text);
  List l(lookupListLoad(dir.file("list.txt").c_str()));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->count, kKeys + 50);
  for (int i = 0; i < kKeys; i++) {
    char key[32], want[32];
    snprintf(key, sizeof key, "key%06dx", i);
    snprintf(want, sizeof want, "value %d", i);
    int32_t start = -1, end = -1;
    ASSERT_EQ(found(l.get(), (std::string(key) + " and more").c_str(), 0, &start, &end), want) << key;
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 10);
    // An added s is taken as a plural and matches; an added q makes another word.
    ASSERT_EQ(found(l.get(), (std::string(key) + "s").c_str()), want) << key;
    ASSERT_EQ(found(l.get(), (std::string(key) + "q").c_str()), "(none)") << key;
  }
}

}  // namespace
