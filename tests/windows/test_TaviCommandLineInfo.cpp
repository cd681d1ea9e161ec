// Command line: switches, joined file text, page actions and the view switch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/testsupport.h"
#include "windows/source/tavi/TaviCommandLineInfo.h"

namespace {
// Feeds argument lists to the command line parser and checks the fields it fills, then the small
// tables and helpers around it. Most tests go through parse, which builds an argc/argv pair as a
// program start would; the wide and narrow test calls ParseParam directly, one argument at a time.
// File arguments gather in joined, each followed by a blank unless it is the last argument, while
// switches set fields of their own. The last test closes the circle: arguments built for a new
// window are parsed back into the values they came from.
CTaviCommandLineInfo parse(std::vector<std::string> args) {
  // Parse skips the first entry as the program's name; without it the first real argument would be
  // lost.
  args.insert(args.begin(), "tarvo");
  std::vector<const char*> argv;
  // argv borrows the strings' memory, so args must not change between here and the end of Parse.
  for (const std::string& a : args) argv.push_back(a.c_str());
  CTaviCommandLineInfo info;
  info.Parse(static_cast<int>(argv.size()), argv.data());
  return info;
}
}  // namespace

TEST(CommandLine, Switches) {
  // Both prefixes work, and the switch name ignores case: "/PAGE=5" sets page to 5.
  CTaviCommandLineInfo a = parse({"/PAGE=5", "-view=Width", "/wleft=100", "/wtop=80", "/look=Office2007"});
  EXPECT_EQ(a.page, 5);
  EXPECT_EQ(a.view, "Width");
  EXPECT_TRUE(a.positionGiven);
  EXPECT_EQ(a.wleft + 50, 150);
  EXPECT_EQ(a.wtop + 50, 130);
  EXPECT_EQ(lookSwitchCommand(a.look.c_str()), 4407);
  // Empty values, unknown switches and bad numbers are ignored or read as their leading integer.
  CTaviCommandLineInfo b = parse({"/page=", "/bogus=1", "/width=12abc", "/height=x"});
  // An empty value leaves the field at -1, its value when no page was given.
  EXPECT_EQ(b.page, -1);
  // "12abc" is read as 12, and "x", which has no leading digits, as 0.
  EXPECT_EQ(b.width, 12);
  EXPECT_EQ(b.height, 0);
  // An unknown switch begins with a slash like an absolute path, yet must not land in the file
  // text.
  EXPECT_TRUE(b.joined.empty());
}

TEST(CommandLine, FilesAreJoinedAndCounted) {
  tarvotest::TempDir dir;
  std::string spaced = dir.file("my file.pdf");
  tarvotest::writeFile(spaced, "%PDF-1.4\n");
  std::string other = dir.file("other.pdf");
  tarvotest::writeFile(other, "%PDF-1.4\n");
  // A path with a blank arrives as two arguments and is joined back.
  std::string first = spaced.substr(0, spaced.find(' '));
  // The first piece ends just before the blank (".../my"), and joining adds that blank again. The
  // temporary directory's own path must hold no blank, or the cut would fall earlier.
  CTaviCommandLineInfo a = parse({first, "file.pdf"});
  EXPECT_EQ(a.joined, spaced);
  EXPECT_FALSE(a.shellNewFile);
  CTaviCommandLineInfo b = parse({spaced, other});
  // Two complete paths count as two files and set shellNewFile, unlike the two pieces of one path
  // above.
  EXPECT_EQ(b.files.size(), 2u);
  EXPECT_TRUE(b.shellNewFile);
  // An absolute path is a file, not a switch; a file that is not the last argument keeps the
  // blank that joins it (the open cuts trailing blanks).
  CTaviCommandLineInfo c = parse({other, "/view=Fit"});
  EXPECT_EQ(c.joined, other + " ");
  EXPECT_EQ(c.view, "Fit");
}

TEST(CommandLine, WideArgumentsCollectFilesNarrowOnesOnlySwitches) {
  tarvotest::TempDir dir;
  std::string named = dir.file("R\xC3\xA9sum\xC3\xA9 \xF0\x9F\x93\x84.pdf");  // two-byte and four-byte characters
  tarvotest::writeFile(named, "%PDF-1.4\n");
  std::u16string wide;
  for (size_t i = 0; i < named.size();) {
    unsigned char c = named[i];
    uint32_t cp;
    // The lead byte gives the sequence length. The loop has no bounds checks and relies on the
    // literal being well-formed UTF-8.
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // The mask drops the length bits: for two bytes 0xFF >> 3 is 0x1F, so C3 A9 becomes (3 << 6) |
    // 0x29 = 0xE9.
    cp = n == 1 ? c : c & (0xFF >> (n + 1));
    for (int k = 1; k < n; k++) cp = (cp << 6) | (named[i + k] & 0x3F);
    i += n;
    // Characters above 0xFFFF need a surrogate pair in UTF-16: 0x1F4C4 less 0x10000 is 0xF4C4,
    // which splits into D83D and DCC4.
    if (cp > 0xFFFF) {
      wide += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      wide += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      wide += static_cast<char16_t>(cp);
    }
  }
  CTaviCommandLineInfo a;
  // The two flags say whether the argument is a switch, passed without its prefix, and whether it
  // is the last one. Not being last gives the trailing blank expected in joined.
  a.ParseParam(wide.c_str(), false, false);
  a.ParseParam(u"page=7", true, true);
  ASSERT_EQ(a.files.size(), 1u);
  EXPECT_EQ(a.files[0], named);
  EXPECT_EQ(a.joined, named + " ");
  EXPECT_EQ(a.page, 7);
  CTaviCommandLineInfo b;
  // The same path in narrow characters is dropped, while the narrow switch after it still takes
  // effect.
  b.ParseParam(named.c_str(), false, true);
  b.ParseParam("view=Width", true, true);
  EXPECT_TRUE(b.files.empty());
  EXPECT_TRUE(b.joined.empty());
  EXPECT_EQ(b.view, "Width");
}

TEST(CommandLine, PrintSwitches) {
  tarvotest::TempDir dir;
  std::string file = dir.file("a.pdf");
  tarvotest::writeFile(file, "%PDF-1.4\n");
  // "/p" is the framework's print switch, not a file named "/p".
  CTaviCommandLineInfo p = parse({"/p", file});
  EXPECT_EQ(p.shellPrint, CTaviCommandLineInfo::kPrint);
  EXPECT_EQ(p.joined, file);
  // After the file come printer, driver and port, told apart by position only. The file is not the
  // last argument here, so joined ends in a blank.
  CTaviCommandLineInfo pt = parse({"-PT", file, "Office Laser", "driver", "lpt1"});
  EXPECT_EQ(pt.shellPrint, CTaviCommandLineInfo::kPrintTo);
  EXPECT_EQ(pt.joined, file + " ");
  EXPECT_EQ(pt.printerName, "Office Laser");
  EXPECT_EQ(pt.printerDriver, "driver");
  EXPECT_EQ(pt.printerPort, "lpt1");
  CTaviCommandLineInfo plain = parse({file, "/dde"});
  EXPECT_EQ(plain.shellPrint, CTaviCommandLineInfo::kNoPrint);
  EXPECT_EQ(plain.joined, file + " ");
}

TEST(CommandLine, PageActions) {
  // The text is split at the stars into file, page and action. The action ignores case but "page="
  // does not: "PAGE=3" yields no page, though the file is still cut off. An unknown action keeps
  // page 3 with command -1, and a page without an action gives 0 instead of its number.
  struct Case {
    const char* text;
    const char* file;
    int page;
    int command;
  } cases[] = {
      {"doc.pdf*page=3*crop", "doc.pdf", 3, 3157},
      {"doc.pdf*page=3*Crop", "doc.pdf", 3, 3157},
      {"doc.pdf*page=3*spin", "doc.pdf", 3, -1},
      {"doc.pdf*page=7", "doc.pdf", 0, -1},
      {"doc.pdf*PAGE=3*crop", "doc.pdf", -1, -1},
      {"doc.pdf*page=2*counterclockwise rotation", "doc.pdf", 2, 855},
      {"plain.pdf", "plain.pdf", -1, -1},
  };
  for (const Case& c : cases) {
    StartRequest r = splitStartRequest(c.text);
    EXPECT_EQ(r.file, c.file) << c.text;
    EXPECT_EQ(r.startPage, c.page) << c.text;
    EXPECT_EQ(r.startCommand, c.command) << c.text;
  }
}

TEST(CommandLine, ViewSwitchNames) {
  const std::pair<const char*, int> views[] = {{"Actual", 3394}, {"Fit", 3395}, {"Width", 3396},
                                               {"Visible", 3020}, {"CompareHoz", 4807}, {"CompareVert", 4808}};
  for (const auto& v : views) {
    EXPECT_EQ(viewSwitchCommand(v.first), v.second);
    EXPECT_STREQ(viewSwitchName(v.second), v.first);
  }
  // View names are matched with their case, unlike switch names; an unknown name gives 0 and an
  // unknown command a null name.
  EXPECT_EQ(viewSwitchCommand("width"), 0);
  EXPECT_EQ(viewSwitchName(1), nullptr);
}

// A second instance's arguments read back as the same requests.
TEST(CommandLine, SecondInstanceArgumentsParseBack) {
  tarvotest::TempDir dir;
  std::string path = dir.file("a b.pdf");
  tarvotest::writeFile(path, "%PDF-1.4\n");
  // Top comes before left in the parameters. The view goes in as command 3396 and must come back
  // as the name "Width".
  std::vector<std::string> args = newWindowArguments(path, 80, 100, 2, 1, 3396, 300, 400);
  CTaviCommandLineInfo info = parse(args);
  EXPECT_EQ(info.joined, path + " ");
  ASSERT_EQ(info.files.size(), 1u);
  EXPECT_EQ(info.wtop, 80);
  EXPECT_EQ(info.wleft, 100);
  EXPECT_EQ(info.numNewPages, 2);
  EXPECT_EQ(info.newDoc, 1);
  EXPECT_EQ(info.view, "Width");
  EXPECT_EQ(info.width, 300);
  EXPECT_EQ(info.height, 400);
  // Width 300 alone is not passed on: the size needs both values.
  std::vector<std::string> plain = newWindowArguments(path, 0, 0, 0, 0, 0, 300, 0);
  EXPECT_EQ(plain.size(), 5u);  // no view, no size with a zero height
}
