// The macro engine with test targets: the bracket syntax (table of snippets), argument
// expansion and its limits, target lookup through the hot list, output mapping of top-level
// results only, check-only mode, the 149-target table, buffer limits and NESTING.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "global/basic_srep.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoOutputMap.h"
#include "global/srep.h"
#include "support/testsupport.h"

namespace {

std::u16string u(const std::string& s) {
  ichar* p = utf8toistrAlloc(s.c_str());
  std::u16string r(p);
  free(p);
  return r;
}

std::string narrow(const ichar* s) {
  char* t = istrtoUTF8Alloc(s);
  std::string r = t ? t : "";
  free(t);
  return r;
}

// ARGS writes its arguments as <a|b|...>; PLAIN writes "plain" and takes none; CALLS counts
// its match calls (in its data) and writes nothing.
int matchArgs(const ichar* n, void*) { return istrcmpc(n, "ARGS") == 0; }
int argsNone(ichar** c, ichar* e, void*) { return srepWriteC(c, e, "<>"); }
int argsSome(ichar** c, ichar* e, int count, ichar** args, void*) {
  std::u16string s = u"<";
  for (int i = 0; i < count; i++) s += (i ? u"|" : u"") + std::u16string(args[i]);
  s += u">";
  return srepWrite(c, e, s.c_str());
}
int matchPlain(const ichar* n, void*) { return istrcmpc(n, "PLAIN") == 0; }
int plain(ichar** c, ichar* e, void*) { return srepWriteC(c, e, "plain"); }
int matchCount(const ichar* n, void* d) {
  if (istrcmpc(n, "CALLS") != 0) return 0;
  ++*static_cast<int*>(d);
  return 1;
}
int nothing(ichar**, ichar*, void*) { return 0; }

class SrepTest : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  Srep* e = nullptr;
  int calls = 0;
  void SetUp() override {
    e = srepCreate();
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(srepAddTarget(e, srepCreateTarget(matchArgs, argsNone, argsSome, nullptr)), 0);
    ASSERT_EQ(srepAddTarget(e, srepCreateTarget(matchPlain, plain, nullptr, nullptr)), 0);
    SrepTarget* t = srepCreateTarget(matchCount, nothing, nullptr, &calls);
    t->ownsData = 0;
    ASSERT_EQ(srepAddTarget(e, t), 0);
  }
  void TearDown() override { srepFree(e); }

  // Expands into a buffer of capacity units; returns the code, *out the text.
  int expand(const std::string& text, std::string* out, int32_t capacity = 4096, OutputMap* map = nullptr) {
    std::vector<ichar> buf(capacity + 1, u'#');
    int32_t n = capacity;
    std::u16string in = u(text);
    int rc = srepExpand(e, buf.data(), &n, in.c_str(), map);
    buf[e->checkOnly ? 0 : n] = 0;
    *out = narrow(buf.data());
    if (e->checkOnly) {
      EXPECT_EQ(n, 0);
    }
    return rc;
  }
};

TEST_F(SrepTest, Syntax) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"[[PLAIN] and ] stay", "[PLAIN] and ] stay"},
      {"[PLAIN][ARGS]", "plain<>"},
      {"[ARGS \"a b\" 'c [[d]' e]", "<a b|c [d]|e>"},
      {"[ARGS \"x\\\"y\"]", "<x\\\"y>"},
      {"[ARGS a\\ b]", "<a\\ b>"},
      {"[ARGS \"[[q]\" [[r]]", "<[q]|[r>]"},
      {"[ARGS [ARGS a b] [PLAIN]]", "<<a|b>|plain>"},
      {"[ARGS\ta\nb\x0b" "c\x0c" "d\re    f ]", "<a|b|c|d|e|f>"},
      {"[  ARGS 1 2 3 4 5 6 7 8 9]", "<1|2|3|4|5|6|7|8|9>"},
      {"[ARGS \"\" x]", "<|x>"},
      {"[ARGS 'it''s']", "<its>"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(expand(c.text, &out), 0) << c.text << ": " << kvoErrorMessage();
    EXPECT_EQ(out, c.want) << c.text;
  }
}

TEST_F(SrepTest, Errors) {
  struct Case {
    std::string text;
    int code;
    std::string message;
    std::string written;
  } cases[] = {
      {"ab[ARGS x", 2, "Missing ']' from 'ARGS' macro", "ab"},
      {"[", 2, "Missing ']' from '' macro", ""},
      {"[ARGS 'x]", 8, "Missing quotation mark in macro", ""},
      {"[NONE [PLAIN]]", 9, "Unknown macro encountered: NONE", ""},
      {"[PLAIN x]", 7, "Too many arguments for macro 'PLAIN'", ""},
      {"[ARGS 1 2 3 4 5 6 7 8 9 ]", 7, "Too many arguments in macro", ""},
      {"[" + std::string(101, 'N') + "]", 12, "Macro too long : '" + std::string(101, 'N') + "'", ""},
      {"[ARGS " + std::string(300, 'a') + " " + std::string(300, 'b') + "]", 1,
       "Macro arguments too large on expansion", ""},
      {"[NESTING 1 2]", 9, "Unknown macro encountered: NESTING", ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(expand(c.text, &out), c.code) << c.text;
    EXPECT_EQ(kvoErrorMessage(), c.message) << c.text;
    EXPECT_EQ(out, c.written) << c.text;
  }
  // A name of exactly 100 units is allowed (and unknown).
  std::string out;
  EXPECT_EQ(expand("[" + std::string(100, 'N') + "]", &out), 9);
}

TEST_F(SrepTest, ArgumentsUseAllOf512Units) {
  std::string out;
  // 511 units and the terminator fill the shared argument block exactly.
  EXPECT_EQ(expand("[ARGS " + std::string(511, 'a') + "]", &out), 0);
  EXPECT_EQ(out.size(), 513u);
  EXPECT_EQ(expand("[ARGS " + std::string(510, 'a') + " b]", &out), KVO_ERR_BUFFER_TOO_SMALL);
}

TEST_F(SrepTest, DeepNestingEndsInAnError) {
  std::string text;
  for (int i = 0; i < 5000; i++) text += "[ARGS ";
  text += std::string(5000, ']');
  std::string out;
  EXPECT_EQ(expand(text, &out), KVO_ERR_SYNTAX);
  EXPECT_EQ(e->depth, 0);
}

TEST_F(SrepTest, OutputLimit) {
  std::string out;
  // "plain" and the terminator need 6 units.
  EXPECT_EQ(expand("[PLAIN]", &out, 5), KVO_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(expand("[PLAIN]", &out, 6), 0);
  EXPECT_EQ(out, "plain");
  EXPECT_EQ(expand("abcdef", &out, 6), KVO_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(out, "abcde");
  EXPECT_EQ(expand("abcde", &out, 6), 0);
}

TEST_F(SrepTest, HotListCallsMatchOnEveryUse) {
  std::string out;
  ASSERT_EQ(expand("[CALLS][CALLS][PLAIN][CALLS]", &out), 0);
  EXPECT_EQ(calls, 3);
  ASSERT_NE(e->hot, nullptr);
  EXPECT_EQ(std::u16string(e->hot->name), u"CALLS");
  EXPECT_EQ(std::u16string(e->hot->next->name), u"PLAIN");
  EXPECT_EQ(e->hot->next->next, nullptr);
}

TEST_F(SrepTest, MapAppliesToTopLevelResultsOnly) {
  OutputMap* map = kvoOutputMapCreate();
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(kvoOutputMapSetCharC(map, 'a', "A"), 0);
  std::string out;
  // Literal text is the caller's to map; a mapped target's result is mapped at the top
  // level only, never inside another macro's arguments.
  e->targets[1]->mapOutput = 0;  // ARGS unmapped
  ASSERT_EQ(expand("a[PLAIN][ARGS [PLAIN]]", &out, 4096, map), 0);
  EXPECT_EQ(out, "aplAin<plain>");
  e->targets[2]->mapOutput = 0;  // PLAIN unmapped
  ASSERT_EQ(expand("[PLAIN]", &out, 4096, map), 0);
  EXPECT_EQ(out, "plain");
  EXPECT_EQ(e->map, nullptr);
  kvoOutputMapFree(map);
}

TEST_F(SrepTest, CheckOnly) {
  e->checkOnly = 1;
  std::string out;
  EXPECT_EQ(expand("text [PLAIN][ARGS a b]", &out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(expand("[ARGS a][MISSING]", &out), KVO_ERR_UNKNOWN_MACRO);
}

TEST_F(SrepTest, TargetTableHolds149) {
  while (e->count < SREP_MAX_TARGETS - 1)
    ASSERT_EQ(srepAddTarget(e, srepCreateTarget(matchPlain, plain, nullptr, nullptr)), 0);
  SrepTarget* extra = srepCreateTarget(matchPlain, plain, nullptr, nullptr);
  EXPECT_EQ(srepAddTarget(e, extra), KVO_ERR_MEMORY);
  EXPECT_STREQ(kvoErrorMessage(), "Too many macros defined");
  EXPECT_EQ(e->count, 149);
  srepFreeTarget(extra);
}

TEST_F(SrepTest, DateTargetIsFirst) {
  std::string out;
  ASSERT_EQ(expand("[TODAY %Y]", &out), 0);
  EXPECT_EQ(out.size(), 4u);
  EXPECT_EQ(expand("[today]", &out), KVO_ERR_UNKNOWN_MACRO);
}

TEST_F(SrepTest, Nesting) {
  int32_t level = 3;
  ASSERT_EQ(srepAddTarget(e, basicSrepCreateTarget(&level)), 0);
  std::string out;
  ASSERT_EQ(expand("[NESTING]|[NESTING 10]|[NESTING -5]", &out), 0);
  EXPECT_EQ(out, "03|13|-2");
  EXPECT_EQ(expand("[NESTING 1 2]", &out), KVO_ERR_SYNTAX);
  EXPECT_STREQ(kvoErrorMessage(), "NESTING requires 0 or 1 arguments");
  EXPECT_EQ(expand("[NESTING 1]", &out, 9), KVO_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(expand("[NESTING]", &out, 2), KVO_ERR_BUFFER_TOO_SMALL);
}

}  // namespace
