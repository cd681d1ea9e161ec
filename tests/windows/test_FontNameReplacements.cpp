// Font-name replacements: the file's lines as pairs, replacements in file order, the result
// bounded by the caller's buffer, and the engine's hook applying the installed list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ipd/ipfontedit.h"
#include "support/testsupport.h"
#include "windows/source/tavi/FontNameReplacements.h"

TEST(FontNameReplacements, LinesBecomePairs) {
  tarvotest::TempDir dir;
  std::string path = dir.file("fontnames.txt");
  std::string longLine = "Long\t" + std::string(300, 'x') + "\n";
  tarvotest::writeFile(path,
                       "Arial\tHelvetica\tthird field\n"  // the third field is ignored
                       "Arial\t\n"                         // empty replacement: skipped
                       "\tTimes\n"                         // empty name: skipped
                       "no tab at all\n"
                       "Courier New\tCourier  \r\n"        // trailing white space removed
                       + longLine +                        // cut to 255 bytes
                       "Last\tLine");                      // no line end
  FontNameReplacementList list;
  ASSERT_TRUE(readFontNameReplacements(path.c_str(), &list));
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], std::make_pair(std::string("Arial"), std::string("Helvetica")));
  EXPECT_EQ(list[1], std::make_pair(std::string("Courier New"), std::string("Courier")));
  EXPECT_EQ(list[2].second, std::string(255 - 5, 'x'));
  EXPECT_EQ(list[3], std::make_pair(std::string("Last"), std::string("Line")));
  EXPECT_FALSE(readFontNameReplacements(dir.file("missing.txt").c_str(), &list));
  EXPECT_TRUE(list.empty());
}

TEST(FontNameReplacements, AppliedInFileOrderWithinTheBuffer) {
  FontNameReplacementList list = {{"A", "B"}, {"B", "C"}, {"ss", "s"}};
  struct Case {
    const char* name;
    const char* result;
    int count;
  } cases[] = {
      {"A", "C", 2},            // the second pair sees the first one's result
      {"ABA", "CCC", 5},
      {"Gross", "Gros", 1},
      {"xyz", "xyz", 0},
  };
  for (const Case& c : cases) {
    char buffer[128];
    snprintf(buffer, sizeof buffer, "%s", c.name);
    EXPECT_EQ(applyFontNameReplacements(list, buffer), c.count) << c.name;
    EXPECT_STREQ(buffer, c.result) << c.name;
  }
  // A replacement that contains what it replaces is not applied again inside itself.
  char widened[128] = "Sans Sans";
  EXPECT_EQ(applyFontNameReplacements({{"Sans", "Sans Serif"}}, widened), 2);
  EXPECT_STREQ(widened, "Sans Serif Sans Serif");
  // Too long for the buffer: cut before a two-byte character that does not fit whole.
  char small[8] = "ab";
  EXPECT_EQ(applyFontNameReplacements({{"b", "cdefg\xC3\xA9"}}, small, sizeof small), 1);
  EXPECT_STREQ(small, "acdefg");
}

TEST(FontNameReplacements, TheEngineHookAppliesTheInstalledList) {
  installFontNameReplacements({{"Arial", "Liberation Sans"}});
  IPFontNameHook hook = ipFontNameHook.load();
  ASSERT_NE(hook, nullptr);
  char name[128] = "Arial-BoldMT";
  EXPECT_EQ(hook(name), 1);
  EXPECT_STREQ(name, "Liberation Sans-BoldMT");
  installFontNameReplacements({});
  EXPECT_EQ(ipFontNameHook.load(), nullptr);
}
