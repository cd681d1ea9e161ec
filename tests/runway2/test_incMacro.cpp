// Include macros over real files: whole-file and line-mode inserts, optional includes, long
// lines, the line macros outside an include, and the errors the macro engine passes on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "global/ichar.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/srep.h"
#include "runway2/runway.h"
#include "support/testsupport.h"

namespace {

// Each test writes its input files into a temporary directory, names them by path in a template
// and compares the expansion with exact text. The table and long-line tests go through expand(),
// which turns success and failure alike into one string; the buffer test calls srepExpand directly
// because it has to fix the capacity.
class IncludeMacros : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  Runway* r = nullptr;
  void SetUp() override {
    r = runwayCreate(nullptr);
    ASSERT_NE(r, nullptr);
  }
  void TearDown() override { runwayFree(r); }
  // The expansion, or "error N" when it failed.
  std::string expand(const std::string& tpl) {
    int32_t n = 0;
    char* out = runwayExpandMacros(r, tpl.c_str(), &n);
    if (!out) return "error " + std::to_string(kvoErrorCode());
    // The expansion is a heap buffer owned by the caller, so it is copied before being freed.
    std::string s(out);
    free(out);
    return s;
  }
};

TEST_F(IncludeMacros, InsertsAndExpandsPerLine) {
  // "a:1" splits at the colon into a and 1; "b" has no colon, so its [INCLUDETO] is empty and the
  // line gives "b=".
  tarvotest::writeFile(dir.file("list.txt"), "a:1\nb\n");
  tarvotest::writeFile(dir.file("plain.txt"), "first\nsecond [PAGENUM]\n");
  tarvotest::writeFile(dir.file("empty.txt"), "");
  // names.txt is never written: with "true" it expands to nothing, without it the result is error
  // 5.
  const std::string list = dir.file("list.txt"), missing = dir.file("names.txt");
  struct Case {
    std::string tpl, want;
  } cases[] = {
      {"<[INCLUDE " + list + " true [INCLUDEFROM]=[INCLUDETO]]>", "<a=1\r\nb=\r\n>"},
      {"[INCLUDE " + list + " false [INCLUDELINE]|]", "a:1|\r\nb|\r\n"},
      {"[INCLUDE " + dir.file("plain.txt") + "]", "first\nsecond [PAGENUM]\n"},  // inserted, not expanded
      {"x[INCLUDE " + missing + " true]y", "xy"},
      {"x[INCLUDE " + dir.file("empty.txt") + " true]y", "xy"},
      {"x[INCLUDE " + dir.file("empty.txt") + " true [INCLUDELINE]]y", "xy"},
      {"[INCLUDELINE] [INCLUDEFROM] [INCLUDETO]", "[INCLUDELINE] [INCLUDEFROM] [INCLUDETO]"},
      {"[INCLUDE " + missing + "]", "error 5"},
      {"[INCLUDE " + dir.file("empty.txt") + "]", "error 11"},
      {"[INCLUDE " + list + " true a b]", "error 7"},
      {"[INCLUDE]", "error 10"},
      {"[INCLUDELINE x]", "error 7"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand(c.tpl), c.want) << c.tpl;
}

TEST_F(IncludeMacros, LongLineIsReadInTwoPieces) {
  // 1500 = 1023 + 477: each piece is expanded as a line of its own, with its own brackets and line
  // end.
  std::string line(1500, 'x');
  tarvotest::writeFile(dir.file("long.txt"), line + "\n");
  std::string out = expand("[INCLUDE " + dir.file("long.txt") + " true <[INCLUDELINE]>]");
  EXPECT_EQ(out, "<" + std::string(1023, 'x') + ">\r\n<" + std::string(477, 'x') + ">\r\n");
}

// A text that does not fit reports code 1 (the caller then retries with a larger buffer).
TEST_F(IncludeMacros, TooSmallBufferAsksForMore) {
  tarvotest::writeFile(dir.file("big.txt"), std::string(200, 'y'));
  // In line mode this gives "a:1\r\nb\r\n", 8 characters, so the terminating zero no longer fits
  // in 8 units.
  tarvotest::writeFile(dir.file("list.txt"), "a:1\nb\n");
  for (std::string tpl : {"[INCLUDE " + dir.file("big.txt") + "]",
                          "[INCLUDE " + dir.file("list.txt") + " true [INCLUDELINE]]"}) {
    ichar* text = istrdupc(tpl.c_str());
    ichar buf[8];
    int32_t n = 8;
    EXPECT_EQ(srepExpand(runwayGetSrep(r), buf, &n, text, nullptr), 1) << tpl;
    free(text);
  }
  // A line-mode include that gives up part way must still leave no current line behind.
  EXPECT_EQ(r->includeLine, nullptr);
}

}  // namespace
