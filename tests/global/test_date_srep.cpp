/*
 * Exercises the Porter stemmer, the date macros and the search of text runs for lookup-table keys.
 * The stemmer is compared with a table on disk and with a few words listed here. The date tests
 * first match a macro name to a day offset held in a caller-owned state, then turn that offset
 * into text through a moving output cursor. Calendar arithmetic is checked with fixed times under
 * UTC, while the generating tests compare with the current date. Sentinel values in buffers and
 * pointers show that failed calls leave them alone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "global/date_srep.h"
#include "global/kvoError.h"
#include "support/testsupport.h"

namespace {

// Keeps just the low byte of each unit, which is enough for the ASCII digits and slashes of dates.
// The length is passed in because the date output has no terminator.
std::string narrow(const char16_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) s += static_cast<char>(p[i]);
  return s;
}

// Runs the local time zone as UTC for one test.
struct UtcZone {
  std::string old;
  bool had;
  UtcZone() {
    const char* tz = getenv("TZ");
    had = tz != nullptr;
    if (had) old = tz;
    setenv("TZ", "UTC", 1);
    // The C library may go on using the old zone until tzset reads TZ again, so both the change
    // and its undoing end with this call.
    tzset();
  }
  ~UtcZone() {
    if (had) setenv("TZ", old.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
};

// The expected text comes from dateLocalTime itself, so callers test formatting and buffer
// handling with it; the day arithmetic is proved separately in CalendarOffsets.
std::string today(const char* format, int offset) {
  struct tm t;
  dateLocalTime(&t, offset);
  char buf[100];
  size_t n = strftime(buf, sizeof buf, format, &t);
  return std::string(buf, n);
}

}  // namespace

TEST(PorterStem, AgreesWithReferenceTable) {
  std::ifstream in(std::string(TARVO_SOURCE_DIR) + "/tests/global/data/porter_stems.tsv");
  ASSERT_TRUE(in.good());
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    std::string word = line.substr(0, tab), stem = line.substr(tab + 1);
    // The stemmer rewrites the word in place, so it gets a writable copy with its own terminator.
    std::vector<char> buf(word.begin(), word.end());
    buf.push_back(0);
    kvoPorterStem(buf.data());
    EXPECT_EQ(std::string(buf.data()), stem) << word;
    checked++;
  }
  // Guards against a cut or nearly empty table, with which the loop would pass after checking
  // little.
  EXPECT_GT(checked, 4000);
}

// One- and two-letter words come back unchanged, while the three-letter "ies" is already shortened
// to "i".
TEST(PorterStem, ShortWordsAndDepartures) {
  struct Case {
    const char* word;
    const char* stem;
  } cases[] = {
      {"", ""},          {"a", "a"},           {"is", "is"},        {"as", "as"},
      {"ies", "i"},      {"sss", "sss"},       {"sses", "ss"},     {"ied", "i"},        {"caresses", "caress"}, {"ponies", "poni"},
      {"relational", "relat"}, {"generalization", "gener"}, {"sensibility", "sensibl"},  // "bli" to "ble"
      {"archaeology", "archaeolog"},  // "logi" to "log"
  };
  for (const auto& c : cases) {
    char buf[64];
    strcpy(buf, c.word);
    kvoPorterStem(buf);
    EXPECT_STREQ(buf, c.stem) << c.word;
  }
  // A null word must simply return; there is no result to compare.
  kvoPorterStem(nullptr);
}

TEST(DateMacro, Names) {
  tarvotest::GlobalScope g;
  int32_t* state = kvoDateSrepCreate();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(*state, 0);
  struct Case {
    const char16_t* name;
    int match;
    int32_t offset;
  } cases[] = {
      {u"TOMORROW", 1, 1}, {u"YESTERDAY", 1, -1}, {u"TODAY", 1, 0}, {u"today", 0, 0},
      {u"TODAYS", 0, 0},   {u"TODA", 0, 0},       {u"", 0, 0},
  };
  // The state is set to 77 before each name, so a name that does not match must leave 77 there,
  // whereas "TODAY" must replace it with 0.
  for (const auto& c : cases) {
    *state = 77;
    EXPECT_EQ(dateMatch(c.name, state), c.match);
    EXPECT_EQ(*state, c.match ? c.offset : 77);
  }
  free(state);
}

TEST(DateMacro, CalendarOffsets) {
  UtcZone utc;
  struct Case {
    time_t now;
    int32_t offset;
    const char* want;
  } cases[] = {
      {1706702400, 1, "01/02/2024"},   // 2024-01-31 12:00: TOMORROW
      {1709164800, 1, "01/03/2024"},   // 2024-02-29 00:00, leap day
      {1704067200, -1, "31/12/2023"},  // 2024-01-01 00:00: YESTERDAY
      {1704153599, 0, "01/01/2024"},   // 2024-01-01 23:59:59
  };
  for (const auto& c : cases) {
    struct tm t;
    // The offset moves the calendar day: 31 January plus 1 gives 01/02/2024, and 1 January minus 1
    // crosses into 2023.
    dateLocalTimeAt(&t, c.now, c.offset);
    char buf[32];
    strftime(buf, sizeof buf, "%d/%m/%Y", &t);
    EXPECT_STREQ(buf, c.want) << c.now;
    EXPECT_EQ(t.tm_isdst, 0);
  }
}

TEST(DateMacro, GenerateFitsOrFails) {
  tarvotest::GlobalScope g;
  int32_t state = 1;
  // Ten units of room for a ten-character date: too small; eleven: written, no terminator.
  for (int room : {10, 11}) {
    char16_t out[16];
    for (auto& u : out) u = u'#';
    char16_t* cursor = out;
    kvoClearError();
    // Today's date is taken both before and after the call, because midnight may pass between
    // them; either text is accepted.
    std::string before = today("%d/%m/%Y", 1);
    int rc = dateGenerate(&cursor, out + room, &state);
    std::string after = today("%d/%m/%Y", 1);
    if (room == 10) {
      EXPECT_EQ(rc, KVO_ERR_BUFFER_TOO_SMALL);
      EXPECT_EQ(kvoErrorCode(), KVO_ERR_BUFFER_TOO_SMALL);
      EXPECT_STREQ(kvoErrorMessage(), "dateGenerate");
      // A failed call must not move the cursor or leave part of a date behind, so the caller can
      // go on from the same place.
      EXPECT_EQ(cursor, out);
      EXPECT_EQ(out[0], u'#');
    } else {
      EXPECT_EQ(rc, 0);
      ASSERT_EQ(cursor, out + 10);
      std::string got = narrow(out, 10);
      EXPECT_TRUE(got == before || got == after) << got;
      EXPECT_EQ(out[10], u'#');
    }
  }
}

TEST(DateMacro, GenerateWithFormat) {
  tarvotest::GlobalScope g;
  int32_t state = 0;
  char16_t out[64];
  char16_t* cursor = out;
  std::u16string year = u"%Y";
  // Two entries exist so that the later call with a count of 2 has a valid array; the first call
  // passes a count of 1.
  char16_t* params[2] = {year.data(), year.data()};
  std::string before = today("%Y", 0);
  ASSERT_EQ(dateGenerateFormat(&cursor, out + 64, 1, params, &state), 0);
  std::string got = narrow(out, static_cast<size_t>(cursor - out));
  EXPECT_EQ(got.size(), 4u);
  EXPECT_TRUE(got == before || got == today("%Y", 0)) << got;

  // Back to the start, so that the unchanged cursor after each of the following calls also means
  // nothing was added.
  cursor = out;
  EXPECT_EQ(dateGenerateFormat(&cursor, out + 64, 2, params, &state), KVO_ERR_TOO_MANY_ARGS);
  EXPECT_STREQ(kvoErrorMessage(), "Too many parameters for date macro");
  EXPECT_EQ(cursor, out);

  // A format whose escapes do not fit the 100-byte conversion.
  std::u16string wide(60, u'\u263A');
  char16_t* wideParam[1] = {wide.data()};
  EXPECT_EQ(dateGenerateFormat(&cursor, out + 64, 1, wideParam, &state), KVO_ERR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(kvoErrorMessage(), "istrtoc");
  EXPECT_EQ(cursor, out);

  // An empty result gives the current error code and writes nothing.
  kvoClearError();
  std::u16string empty;
  char16_t* emptyParam[1] = {empty.data()};
  // Zero is returned here because the error was cleared just above; otherwise the code left by the
  // failed conversion would still be current.
  EXPECT_EQ(dateGenerateFormat(&cursor, out + 64, 1, emptyParam, &state), 0);
  EXPECT_EQ(cursor, out);
}

TEST(LookupFindRun, FirstMatchingRun) {
  tarvotest::GlobalScope g;
  std::u16string e0 = u"by:Author", e1 = u"dr:Doctor", e2 = u"mr:Mister", e3 = u"staff";
  char16_t* entries[] = {e0.data(), e1.data(), e2.data(), e3.data()};
  // Four entries, with ':' between key and target; "staff" has no separator.
  LookupList table{4, u':', entries};

  std::u16string t1 = u"Photo\uE000credit", t2 = u"Story\uE000 B\uE000y Jane", t3 = u"mr Smith";
  WordRun r3{t3.c_str(), nullptr};
  WordRun r2{t2.c_str(), &r3};
  // The runs are chained from last to first, so the search meets r1, then r2, then r3.
  WordRun r1{t1.c_str(), &r2};
  const char16_t* target = u"untouched";
  // The second run matches only once its word-break markers are gone.
  EXPECT_EQ(kvoLookupFindRun(&r1, &table, &target), &r2);
  EXPECT_EQ(std::u16string(target), u"Author");

  struct Case {
    const char16_t* text;
    const char16_t* want;  // null: no match
  } cases[] = {
      {u"mr smith and DR jones", u"Doctor"},  // every position tried; two capitals win
      {u"Mrs Smith", u"Mister"},               // plural of the key
      {u"Dr. Who", u"Doctor"},                 // punctuation ends the word
      {u"Mrx Smith", nullptr},
      {u"the (staff) writer", u"staff"},       // an entry without a target gives itself
      {u"M", nullptr},                         // one unit: nothing searched
      {u"", nullptr},
  };
  for (const auto& c : cases) {
    WordRun r{c.text, nullptr};
    target = u"untouched";
    // A match returns the address of the run itself and sets the target; with no match the result
    // is null and the target pointer keeps its old value.
    WordRun* got = kvoLookupFindRun(&r, &table, &target);
    if (c.want) {
      EXPECT_EQ(got, &r);
      EXPECT_EQ(std::u16string(target), std::u16string(c.want));
    } else {
      EXPECT_EQ(got, nullptr);
      EXPECT_EQ(std::u16string(target), u"untouched");
    }
  }
  EXPECT_EQ(kvoLookupFindRun(nullptr, &table, &target), nullptr);
  EXPECT_EQ(std::u16string(target), u"untouched");

  // Markers at the start, inside a word and at the end all disappear, while the real space stays.
  // The caller frees the result.
  char16_t* plain = convertWordBreak(u"\uE000Story\uE000 B\uE000y\uE000");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(std::u16string(plain), u"Story By");
  free(plain);
  EXPECT_EQ(convertWordBreak(nullptr), nullptr);
}
