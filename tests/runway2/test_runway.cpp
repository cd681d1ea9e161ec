// The Runway engine instance: limits from settings, the word-list path, the nozzle stack,
// WordMap tables, display items and image names, the base folder, buffer doubling of
// runwayExpandMacros, and the macros that read the current style and document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/lookup.h"
#include "global/kvoMemNozzle.h"
#include "global/kvoOutputMap.h"
#include "global/prefsRead.h"
#include "global/prefsWrite.h"
#include "global/srep.h"
#include "ipd/ipd.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoStyle.h"
#include "runway2/macros.h"
#include "runway2/runway.h"
#include "runway2/valueMacro.h"
#include "support/testsupport.h"

namespace {

// Read when a test asks, so a test without the corpus is skipped.
std::string samplePath() { return tarvotest::corpusDir() + "/samples/004-pdflatex-4-pages_pdflatex-4-pages.pdf"; }

// Gives each test a fresh Runway without a word list. The library is initialised before the Runway
// is created and terminated after it is freed, and derived fixtures have to keep that nesting.
class RunwayTest : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  Runway* r = nullptr;
  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    r = runwayCreate(nullptr);
    ASSERT_NE(r, nullptr);
  }
  void TearDown() override {
    runwayFree(r);
    ipdTerminate();
  }
  // Expands and returns the text, or "error N: message".
  std::string expand(const std::string& text) {
    int32_t n = -1;
    // An old error would otherwise be reported as if this expansion had caused it.
    kvoClearError();
    char* out = runwayExpandMacros(r, text.c_str(), &n);
    if (!out) return "error " + std::to_string(kvoErrorCode()) + ": " + kvoErrorMessage();
    std::string s(out);
    // The length handed back counts UTF-8 bytes without the terminator, so it has to equal the
    // length of the C string.
    EXPECT_EQ(static_cast<size_t>(n), s.size());
    free(out);
    return s;
  }
};

TEST_F(RunwayTest, LimitsFromSettings) {
  prefs* p = nullptr;
  ASSERT_EQ(prefsParse(&p, "KESTU PREFS\nOWNER:T\nVERSION:3\n\n[LIMITS]\nPageComplexity =500;\n[-- END --]\n",
                       nullptr, nullptr, nullptr),
            0);
  runwayReadLimits(r, p);
  prefsFree(p);
  EXPECT_EQ(runwayGetLimit(r, RUNWAY_LIMIT_PAGE_COMPLEXITY), 500);
  EXPECT_EQ(runwayLimitIsSet(r, RUNWAY_LIMIT_PAGE_COMPLEXITY), 1);
  // Entry 13 holds the 500 read from the settings, and the others are what a Runway starts with.
  // The order follows the limit indices, so a new limit in the middle shifts this table.
  const int32_t defaults[RUNWAY_LIMIT_COUNT] = {30, 4096, 4, 6, 20, 18, 1, 85, 0, 1, 40, 0, 75, 500, 50};
  for (int32_t i = 0; i < RUNWAY_LIMIT_COUNT; i++) {
    EXPECT_EQ(runwayGetLimit(r, i), defaults[i]) << i;
    EXPECT_EQ(runwayLimitIsSet(r, i), i == RUNWAY_LIMIT_PAGE_COMPLEXITY) << i;
  }
  // One past the last limit is answered with 0 instead of a read beyond the table.
  EXPECT_EQ(runwayGetLimit(r, RUNWAY_LIMIT_COUNT), 0);
  EXPECT_EQ(runwayBigGapRatioSet(r), 0);
}

TEST_F(RunwayTest, WordListPath) {
  tarvotest::TempDir dir;
  tarvotest::writeFile(dir.file("ab.txt"), "words\n");
  // The path is expanded as macro text before the file is opened: the two REPEAT macros give "a"
  // and "b", hence ab.txt. The stored path is the expanded one.
  Runway* other = runwayCreate((dir.path + "/[REPEAT 1 a][REPEAT 1 b].txt").c_str());
  ASSERT_NE(other, nullptr) << kvoErrorMessage();
  EXPECT_EQ(std::string(other->wordListFile), dir.file("ab.txt"));
  runwayFree(other);
  // Here the expansion gives xx.txt, which does not exist, so creation itself fails and there is
  // nothing to free.
  EXPECT_EQ(runwayCreate((dir.path + "/[REPEAT 2 x].txt").c_str()), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_OPEN);
  // Searching with rfind from position 0 makes this a prefix test, which leaves the rest of the
  // message open.
  EXPECT_EQ(std::string(kvoErrorMessage()).rfind("Wordlist '" + dir.path + "/xx.txt'", 0), 0u);
}

TEST_F(RunwayTest, NozzleStack) {
  EXPECT_EQ(runwayPopNozzle(r), KVO_ERR_STACK_UNDERFLOW);
  EXPECT_STREQ(kvoErrorMessage(), "Nozzle stack");
  // A nozzle that was pushed belongs to the Runway from then on, so the test keeps no pointer to
  // it.
  for (int i = 0; i < RUNWAY_MAX_NOZZLES; i++) ASSERT_EQ(runwayPushNozzle(r, kvoMemNozzleCreate()), 0);
  nozzle* extra = kvoMemNozzleCreate();
  EXPECT_EQ(runwayPushNozzle(r, extra), KVO_ERR_STACK_OVERFLOW);
  EXPECT_STREQ(kvoErrorMessage(), "Too many nozzles");
  // The refused nozzle was not taken over, so closing it is still the caller's job.
  kvoNozzleClose(extra);
  EXPECT_EQ(runwayPopNozzle(r), 0);
  // nozzleTop is the index of the top entry, not a count: a full stack has RUNWAY_MAX_NOZZLES - 1,
  // and one pop leaves one less.
  EXPECT_EQ(r->nozzleTop, RUNWAY_MAX_NOZZLES - 2);
  // runwayFree pops and destroys the rest.
}

TEST_F(RunwayTest, WordMapReplaced) {
  tarvotest::TempDir dir;
  tarvotest::writeFile(dir.file("one.txt"), "a:1\n");
  tarvotest::writeFile(dir.file("two.txt"), "a:1\nb:2\n");
  ASSERT_EQ(runwayLoadWordMap(r, dir.file("one.txt").c_str()), 0);
  // The second load takes the place of the first table. One table with two entries shows this;
  // adding would give two tables, and merging is not what the count of tables alone could rule
  // out.
  ASSERT_EQ(runwayLoadWordMap(r, dir.file("two.txt").c_str()), 0);
  EXPECT_EQ(runwayGetTableCount(r), 1);
  ASSERT_NE(runwayFindWordMap(r, "WordMap"), nullptr);
  EXPECT_EQ(runwayFindWordMap(r, "WordMap")->count, 2);
  // Table names are compared with regard to case.
  EXPECT_EQ(runwayFindWordMap(r, "wordmap"), nullptr);
  // A failed load returns the open error and leaves the table count as it was.
  EXPECT_EQ(runwayLoadWordMap(r, dir.file("none.txt").c_str()), KVO_ERR_OPEN);
  EXPECT_EQ(runwayGetTableCount(r), 1);
  EXPECT_EQ(runwayLoadWordMap(r, ""), 0);
}

TEST_F(RunwayTest, ItemsNamesAndFolder) {
  int a = 0, b = 0;
  void* items[] = {&a, &b};
  ASSERT_EQ(runwayAddDisplayItems(r, items, 2), 0);
  // The second call appends to the first, and a pointer that is already listed is kept again: the
  // list becomes a, b, a.
  ASSERT_EQ(runwayAddDisplayItems(r, items, 1), 0);
  int32_t count = 0;
  void** got = runwayGetDisplayItems(r, &count);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(got[0], &a);
  EXPECT_EQ(got[2], &a);
  runwayResetDisplayItems(r);
  // After a reset the list is a null pointer with count 0, so callers have to go by the count
  // before they index it.
  EXPECT_EQ(runwayGetDisplayItems(r, &count), nullptr);
  EXPECT_EQ(count, 0);

  ASSERT_EQ(runwayAddImageName(r, "p1.png"), 0);
  ASSERT_EQ(runwayAddImageName(r, "p2.jpg"), 0);
  const char* names = runwayGetImageNames(r, &count);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(names, "p1.png");
  // The names lie one after another in a single block, each with its terminator. "p1.png" takes
  // six characters and a zero, so the next name starts at offset 7.
  EXPECT_STREQ(names + 7, "p2.jpg");
  runwayClearImageNames(r);
  EXPECT_EQ(runwayGetImageNames(r, &count), nullptr);

  ASSERT_EQ(runwaySetBaseDir(r, "/data"), 0);
  // The longest folder accepted is 511 characters. One of 512 is refused, and the folder set
  // before stays in force.
  EXPECT_EQ(runwaySetBaseDir(r, std::string(512, 'd').c_str()), KVO_ERR_INVALID_ARG);
  EXPECT_STREQ(runwayGetBaseDir(r), "/data");
  ASSERT_EQ(runwaySetBaseDir(r, std::string(511, 'd').c_str()), 0);
  // Ids start at 0 and go up by one with each call on the same Runway.
  EXPECT_EQ(runwayNextTargetId(r), 0);
  EXPECT_EQ(runwayNextTargetId(r), 1);
}

// BIG writes 10,000 units and notes the room of every buffer it was offered.
std::vector<long>* offered;
int matchBig(const ichar* n, void*) { return istrcmpc(n, "BIG") == 0; }
int big(ichar** c, ichar* e, void*) {
  // The room is noted before the write, so attempts that run out of space are recorded too. The
  // difference counts ichar units, not bytes.
  offered->push_back(e - *c);
  std::u16string s(10000, u'z');
  return srepWrite(c, e, s.c_str());
}

TEST_F(RunwayTest, ExpansionDoublesItsBuffer) {
  std::vector<long> rooms;
  offered = &rooms;
  ASSERT_EQ(macroAddRunwayTarget(r, matchBig, big, nullptr), 0);
  EXPECT_EQ(expand("[BIG]").size(), 10000u);
  // 10,000 units fit neither 4096 nor 8192, so the expansion starts over with twice the room until
  // 16384 suffices. A macro can therefore run several times for one expansion, and its side
  // effects are repeated with it.
  EXPECT_EQ(rooms, (std::vector<long>{4096, 8192, 16384}));
  // A result past the bound: code 1 and nothing returned.
  EXPECT_EQ(expand("[REPEAT 2100000 a]"), "error 1: REPEAT");
  // Two characters repeated 2147483647 times are more than an int32_t can count, and the answer
  // has to be the same error rather than a wrapped, small length.
  EXPECT_EQ(expand("[REPEAT 2147483647 ab]"), "error 1: REPEAT");
  runwaySetLimit(r, RUNWAY_LIMIT_MIN_BUFF_SIZE, 16);
  // With 16 units to start from, 15 letters and the terminator just fit.
  EXPECT_EQ(expand("[REPEAT 15 a]"), std::string(15, 'a'));
  // Each é is one UTF-16 unit but two UTF-8 bytes. The 17 units exceed the starting buffer of 16,
  // and the result has 34 bytes, so unit count and byte count must not be mixed up.
  EXPECT_EQ(expand("\xc3\xa9[REPEAT 16 \xc3\xa9]"), [] {
    std::string s;
    for (int i = 0; i < 17; i++) s += "\xc3\xa9";
    return s;
  }());
}

TEST_F(RunwayTest, MacroRegistration) {
  // Every core macro is known; names are case-sensitive.
  const char* names[] = {"[HEAD x/y]",        "[TAIL x/y]",   "[REPEAT 1 x]", "[FTRUNC x]",
                         "[CHCASE]",          "[HTTP_SAFE x]", "[VALUE x]",   "[MULT 1 2]",
                         "[PLUS 1 2]",        "[ADD 1 2]",    "[DIV 1 2]",    "[SUB 1 2]",
                         "[ISEQUAL a b]",     "[WIDGETINDEX]", "[WIDGETOPTION]", "[WIDGETEXPORTVALUE]",
                         "[WIDGETKEY a]",     "[HIGHLIGHT]",  "[CLEAN_FILENAME x]", "[TODAY]"};
  // Code 9 is the unknown macro error. Other errors are let through, since several of these macros
  // want a document, a style or a widget that is not there.
  for (const char* n : names) EXPECT_EQ(expand(n).rfind("error 9:", 0), std::string::npos) << n;
  EXPECT_EQ(expand("[repeat 1 x]"), "error 9: Unknown macro encountered: repeat");
  // Text that is already escaped is not escaped a second time, and a path this short passes
  // through FTRUNC unchanged.
  EXPECT_EQ(expand("[HTTP_SAFE a%20b]|[ADD 0.5 0.25]|[FTRUNC /a/b.c]"), "a%20b|0.75|/a/b.c");
}

// Adds what the style macros read from the Runway: a current document with its current page, and a
// current style. Tests take one of them away again to see how a macro behaves without it.
class StyleMacros : public RunwayTest {
 protected:
  KVODoc* doc = nullptr;
  KVOStyle* style = nullptr;
  void SetUp() override {
    RunwayTest::SetUp();
    doc = kvoDocOpen(r, samplePath().c_str(), 0);
    ASSERT_NE(doc, nullptr);
    style = kvoStyleCreate(r);
    runwaySetCurrentDoc(r, doc);
    runwaySetCurrentStyle(r, style);
    kvoDocSetCurrentPage(doc, 0);
  }
  void TearDown() override {
    // The style and the document were made with the Runway, so they go before the base class frees
    // it.
    kvoStyleFree(style);
    kvoDocFree(doc);
    RunwayTest::TearDown();
  }
};

TEST_F(StyleMacros, SwitchesAndScope) {
  EXPECT_EQ(expand("[SECTION off][MARKUP off]"), "");
  EXPECT_EQ(style->sectionSwitch, 0);
  EXPECT_EQ(style->markupSwitch, 0);
  EXPECT_EQ(expand("[SECTION on][MARKUP on]"), "");
  EXPECT_EQ(style->sectionSwitch, 1);
  EXPECT_EQ(style->markupSwitch, 1);
  // Without a style both macros fail with an error, unlike HIGHLIGHT, which stays silent when it
  // lacks a document.
  runwaySetCurrentStyle(r, nullptr);
  EXPECT_EQ(expand("[SECTION on]"), "error 3: No active style for SECTION");
  EXPECT_EQ(expand("[MARKUP on]"), "error 3: No active style for MARKUP");
}

TEST_F(StyleMacros, Highlight) {
  EXPECT_EQ(expand("[HIGHLIGHT]"), "");
  // Without an argument the count becomes 4.
  EXPECT_EQ(r->highlightCount, 4);
  EXPECT_EQ(expand("[HIGHLIGHT 7]"), "");
  EXPECT_EQ(r->highlightCount, 7);
  kvoStyleSetHighlightSwitch(style, 0);
  EXPECT_EQ(expand("[HIGHLIGHT 2]"), "");
  // With the switch off the macro still expands to nothing and reports no error, but the 7 set
  // before is kept.
  EXPECT_EQ(r->highlightCount, 7);
  runwaySetCurrentDoc(r, nullptr);
  // The switch goes on again so that the missing document alone explains why the count does not
  // change.
  kvoStyleSetHighlightSwitch(style, 1);
  EXPECT_EQ(expand("[HIGHLIGHT 2]"), "");
  EXPECT_EQ(r->highlightCount, 7);
}

TEST_F(StyleMacros, ChangeCase) {
  OutputMap* map = kvoOutputMapCreate();
  ASSERT_NE(map, nullptr);
  kvoStyleSetOutputMap(style, map);
  // "off" comes last because mode 0 then has to replace mode 3; tried first, it could pass on an
  // untouched map.
  const std::pair<const char*, int32_t> modes[] = {{"upper", 1}, {"lower", 2}, {"title", 3}, {"off", 0}};
  for (const auto& m : modes) {
    EXPECT_EQ(expand(std::string("[CHCASE ") + m.first + "]"), "");
    EXPECT_EQ(map->caseMode, m.second) << m.first;
  }
  // The argument is matched with regard to case, so UPPER is refused and not read as upper.
  EXPECT_EQ(expand("[CHCASE UPPER]"), "error 24: CHCASE requires upper, lower, title or off");
  kvoOutputMapFree(map);
}

TEST_F(StyleMacros, Value) {
  EXPECT_EQ(expand("[VALUE k]"), "error 34: VALUE macro - 'k'");
  ASSERT_EQ(valueTableSet(r, u"pi", u"3.14"), 0);
  // Setting a known key replaces its value, so the table still has one entry.
  ASSERT_EQ(valueTableSet(r, u"pi", u"3.1416"), 0);
  EXPECT_EQ(r->valueTable->count, 1);
  // With a document current the value's own macros are expanded; without one it is copied.
  ASSERT_EQ(valueTableSet(r, u"k", u"v=[MULT 2 3]"), 0);
  EXPECT_EQ(r->valueTable->count, 2);
  // The stored text of k is itself expanded: MULT turns 2 and 3 into 6.
  EXPECT_EQ(expand("[VALUE k]|[VALUE pi]"), "v=6|3.1416");
  runwaySetCurrentDoc(r, nullptr);
  EXPECT_EQ(expand("[VALUE k]"), "v=[MULT 2 3]");
}

}  // namespace
