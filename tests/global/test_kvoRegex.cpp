#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "global/kvoError.h"
#include "global/kvoRegex.h"
#include "global/icharconv.h"
#include "support/testsupport.h"

namespace {

std::u16string u16(const std::string& utf8) {
  char16_t* w = utf8toistrAlloc(utf8.c_str());
  std::u16string s(w);
  free(w);
  return s;
}

// The replace result as UTF-8, or "<null>".
std::string replace(const std::string& text, const std::string& pattern, const std::string& rep) {
  std::u16string t = u16(text), p = u16(pattern), r = u16(rep);
  char16_t* out = kvoRegexReplace(t.c_str(), p.c_str(), r.c_str());
  if (!out) return "<null>";
  char* s = istrtoUTF8Alloc(out);
  std::string result(s);
  free(s);
  free(out);
  return result;
}

const std::string kText =
    "Call 555-1234 or mail bob@example.com, ann@test.com.\n"
    "Na\xc3\xafve caf\xc3\xa9 \xe2\x80\x94 d\xc3\xa9j\xc3\xa0 vu \xf0\x9f\x98\x80 ab a aab xyz\n"
    "  last   line 42 \\ end";

}  // namespace

// Every pattern of the table replaces exactly as perl's s///g does on the same text (ASCII
// character classes, as PCRE has them without Unicode properties).
TEST(Regex, AgreesWithPerl) {
  ASSERT_TRUE(tarvotest::haveProgram("perl"));
  tarvotest::GlobalScope g;
  struct {
    const char* pattern;
    const char* replacement;  // \0..\9 and \\ as the wrapper takes them
    const char* perl;         // the same for perl
  } cases[] = {
      {"\\d+", "[\\0]", "[$&]"},
      {"(\\w+)@(\\w+)\\.com", "\\2 at \\1", "$2 at $1"},
      {"\xc3\xa9", "e", "e"},
      {"\\s+", " ", " "},
      {"^", "> ", "> "},
      {"(?m)^", "> ", "> "},
      {"(?m)\\s+$", "", ""},
      {"x*", "-", "-"},
      {"(a)(b)?", "<\\1\\2>", "<$1$2>"},
      {"\\bl(\\w)", "L\\1", "L$1"},
      {"\\\\", "\\\\\\\\", "\\\\\\\\"},
      {"\xf0\x9f\x98\x80", ":)", ":)"},
      {"[\xc3\xa0-\xc3\xbf]", "\\0\\0", "$&$&"},
      {"v.\\s*(.)", "(\\1)", "($1)"},
      {"(?<=a)b", "B", "B"},
      {"(?i)NA\xc3\x8f", "\\0!", "$&!"},
      {"a+?", "_", "_"},
      {".", "", ""},
  };
  for (const auto& c : cases) {
    std::string program = std::string("s/") + c.pattern + "/" + c.perl + "/ga";
    tarvotest::RunResult r =
        tarvotest::runProgram({"perl", "-0777", "-CSD", "-Mutf8", "-pe", program}, kText);
    ASSERT_EQ(r.status, 0) << program;
    // Nothing replaced gives null; perl then prints the text as it was.
    std::string ours = replace(kText, c.pattern, c.replacement);
    EXPECT_EQ(ours == "<null>" ? kText : ours, r.out) << c.pattern;
  }
}

TEST(Regex, NothingReplacedGivesNull) {
  tarvotest::GlobalScope g;
  EXPECT_EQ(replace("ab 12 c3", "\\d+", "[\\0]"), "ab [12] c[3]");
  EXPECT_EQ(replace("abc", "\\d+", "[\\0]"), "<null>");  // no match: null, not a copy
  EXPECT_EQ(replace("a(b", "(b", "x"), "<null>");        // does not compile
  EXPECT_EQ(replace("", "x*", "y"), "y");
  // Runaway backtracking stops at PCRE's limits: nothing replaced, nothing crashes.
  EXPECT_EQ(replace(std::string(40, 'a') + "!", "(a*)*b", "x"), "<null>");
  // A lone surrogate is no Unicode text for PCRE.
  std::u16string lone = u"a\xD800" u"b";
  EXPECT_EQ(kvoRegexReplace(lone.c_str(), u"a", u"x"), nullptr);
  EXPECT_EQ(kvoRegexReplace(nullptr, u"a", u"x"), nullptr);
  EXPECT_EQ(kvoErrorCode(), 0);
}

// Cases a replace loop easily gets wrong: empty matches before multi-byte characters, groups
// that took no part in a match, and the replacement's own escapes.
TEST(Regex, EmptyMatchesGroupsAndEscapes) {
  tarvotest::GlobalScope g;
  EXPECT_EQ(replace("\xc3\xa9t\xc3\xa9\n\xc3\xa0 la", "(?m)^", "> "), "> \xc3\xa9t\xc3\xa9\n> \xc3\xa0 la");
  EXPECT_EQ(replace("\xc3\xa9\xf0\x9f\x98\x80z", "q*", "."), ".\xc3\xa9.\xf0\x9f\x98\x80.z.");
  EXPECT_EQ(replace("ab a", "(a)(b)?", "<\\1\\2>"), "<ab> <a>");
  EXPECT_EQ(replace("ab", "(a)", "[\\7]"), "[]b");      // no such group: empty
  EXPECT_EQ(replace("ab", "a", "\\n\\\\\\"), "\\n\\\\b");  // unknown escape and a final backslash stay
}
