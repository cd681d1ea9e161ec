// Shell services: date and time patterns, fields, form-field names, system errors, code
// pages, folders, the system font folder and the desktop opener.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "global/kvoQuad.h"
#include "support/testsupport.h"
#include "windows/source/utils/KestuWinUtils.h"
#include "windows/source/utils/launch.h"
#include "windows/source/utils/strTable.h"

namespace {

struct tm at(int year, int month, int day, int hour, int minute) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = 9;
  t.tm_isdst = -1;
  mktime(&t);  // fills the day of the week
  return t;
}

// Sets an environment variable for one scope.
struct EnvScope {
  std::string name, old;
  bool had;
  EnvScope(const char* n, const char* value) : name(n) {
    const char* o = getenv(n);
    had = o != nullptr;
    old = o ? o : "";
    if (value) setenv(n, value, 1);
    else unsetenv(n);
  }
  ~EnvScope() {
    if (had) setenv(name.c_str(), old.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

}  // namespace

TEST(KestuWinUtils, DateAndTimePatterns) {
  EnvScope lc("LC_ALL", "C");
  struct tm march = at(2026, 3, 5, 12, 7);
  struct {
    const char* pattern;
    bool timeOfDay;
    struct tm when;
    const char* expected;
  } cases[] = {
      {"dd.MM.yyyy", false, march, "05.03.2026"},
      {"d/M/yy", false, march, "5/3/26"},
      {"ddd d MMM y", false, march, "Thu 5 Mar 6"},
      {"dddd, MMMM", false, march, "Thursday, March"},
      {"yyy|ddddd|MMMMM|'x'", false, march, "|||'x'"},  // runs without meaning give nothing
      {"h:mm tt", true, march, "12:07 PM"},
      {"h:mm tt", true, at(2026, 3, 5, 0, 7), "12:07 AM"},
      {"hh:mm t", true, at(2026, 3, 5, 21, 7), "09:07 P"},
      {"HH:mm:ss", true, at(2026, 3, 5, 9, 5), "09:05:09"},
      {"H.m.s|HHH", true, at(2026, 3, 5, 9, 5), "9.5.9|"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(formatTimePattern(c.pattern, &c.when, c.timeOfDay), c.expected) << c.pattern;
  // A time that could not be made local: zeros in dates, -1 in times.
  EXPECT_EQ(formatTimePattern("d/MM/yyyy", nullptr, false), "0/00/0");
  EXPECT_EQ(formatTimePattern("H:m", nullptr, true), "-1:-1");
  // The user's patterns come from the locale (C: month/day/year and a 24-hour clock).
  EXPECT_EQ(userShortDatePattern(), "MM/dd/yy");
  EXPECT_EQ(userTimePattern(), "HH:mm:ss");
  time_t t = mktime(&march);
  EXPECT_EQ(formatShortDate(t), "03/05/26");
  EXPECT_EQ(formatShortTime(t), "12:07:09");
}

TEST(KestuWinUtils, Fields) {
  struct {
    const char* text;
    const char* sep;
    int n;
    const char* expected;
  } cases[] = {
      {"a,b,,d", ",", 0, "a"}, {"a,b,,d", ",", 2, ""},  {"a,b,,d", ",", 3, "d"},   {"a,b,,d", ",", 4, ""},
      {"a,b,", ",", 2, ""},    {"abc", ",", 0, "abc"},  {"", ",", 0, ""},          {"a,b", ",", -1, ""},
      // The next field starts one character after a longer separator's first character.
      {"a::b", "::", 1, ":b"},
  };
  for (const auto& c : cases) EXPECT_EQ(nthField(c.text, c.sep, c.n), c.expected) << c.text << " " << c.n;
}

TEST(KestuWinUtils, FormFieldTypeNamesInTheThreadsBuffer) {
  strTableInit();
  EXPECT_STREQ(formFieldTypeText("Check Box"), "Check Box");
  const char* unknown = "Signature";
  EXPECT_EQ(formFieldTypeText(unknown), unknown);
  // A translated name longer than the buffer is cut at 63 bytes on a character boundary.
  std::string longName = "825\t" + std::string(62, 'x') + "é\n";
  strTableParse(longName.data(), longName.size());
  const char* combo = formFieldTypeText("Combo");
  EXPECT_EQ(strlen(combo), 62u);
  std::string fromOther;
  std::thread([&] { fromOther = formFieldTypeText("Group"); }).join();
  EXPECT_EQ(strlen(combo), 62u);  // the other thread's call used its own buffer
  EXPECT_EQ(fromOther, "Group");
  strTableInit();
}

TEST(KestuWinUtils, SystemErrorTexts) {
  strTableInit();
  EXPECT_EQ(systemErrorText(ENOENT), "No such file or directory");
  EXPECT_EQ(systemErrorText(99999), "An unknown error has occurred.");
  errno = 0;
  EXPECT_EQ(lastSystemErrorText(), nullptr);
  errno = EACCES;
  char16_t* text = lastSystemErrorText();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"Permission denied");
  free(text);
  EXPECT_EQ(utf8ToWideString(nullptr), u"");
  EXPECT_EQ(utf8ToWideString("ä€"), u"ä€");
}

TEST(KestuWinUtils, CodePages) {
  EXPECT_EQ(ansiCodePageOfLocale("C.UTF-8"), 65001);
  EXPECT_EQ(ansiCodePageOfLocale("C"), 20127);
  EXPECT_EQ(ansiCodePageOfLocale("no_SUCH.locale"), 0);
  // Bytes of code page 1251 held one per character come back as Cyrillic.
  std::u16string bytes = {0xCF, 0xF0, 0xE8};
  EXPECT_EQ(recodeAsCodePage(bytes, 1251), u"При");
  EXPECT_EQ(recodeAsCodePage(bytes, 1252), bytes);   // a Western locale leaves them
  EXPECT_EQ(recodeAsCodePage(bytes, 65001), bytes);  // texts are Unicode already
  EXPECT_EQ(recodeAsCodePage(u"При", 1251), u"При"); // not a text of bytes
  EXPECT_EQ(recodeAsCodePage(bytes, 0), bytes);
}

TEST(KestuWinUtils, FoldersAndFiles) {
  tarvotest::TempDir dir;
  EnvScope data("XDG_DATA_HOME", dir.file("data").c_str());
  EnvScope config("XDG_CONFIG_HOME", dir.file("config").c_str());
  char folder[512];
  ASSERT_EQ(getSharedDataFolder(folder, sizeof folder), 0);
  EXPECT_EQ(std::string(folder), dir.file("data") + "/tarvo");
  EXPECT_FALSE(std::filesystem::exists(folder));  // not created
  char tiny[8];
  EXPECT_NE(getSharedDataFolder(tiny, sizeof tiny), 0);  // a cut path would name another folder
  EXPECT_TRUE(getSpecialFolder(folder, sizeof folder, 0x1C));
  EXPECT_EQ(std::string(folder), dir.file("data") + "/");
  strcpy(folder, "kept");
  EXPECT_FALSE(getSpecialFolder(folder, sizeof folder, 0x7777));
  EXPECT_STREQ(folder, "kept");
  char shared[512] = "unchanged", user[512] = "";
  getAspellFolders(shared, user, sizeof shared);
  EXPECT_EQ(std::string(user), dir.file("config") + "/Aspell");

  // Whole files, the file-name part and the system font folder.
  tarvotest::writeFile(dir.file("t.txt"), std::string(3000, 'a') + "\nend");
  char* text = loadFileStr(dir.file("t.txt").c_str());
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(strlen(text), 3004u);
  free(text);
  EXPECT_EQ(loadFileStr(dir.file("missing").c_str()), nullptr);
  char name[6];
  EXPECT_EQ(copyFileNamePart(name, sizeof name, "/a/b/report.pdf"), 5u);
  EXPECT_STREQ(name, "repor");
  EXPECT_EQ(copyFileNamePart(name, sizeof name, nullptr), 0u);
  EXPECT_STREQ(name, "");
  char* fonts = getSystemFontPath();
  ASSERT_NE(fonts, nullptr);
  EXPECT_TRUE(std::filesystem::is_directory(fonts));
  free(fonts);
  std::string os, version;
  int code = -1;
  EXPECT_TRUE(getWindowsVersionName(&os, &code, &version));
  EXPECT_EQ(os, "Linux");
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(getWindowsVersionName(nullptr, &code, &version));
}

TEST(KestuWinUtils, ViewMarksComeAndGoLikeInvertingDrawing) {
  ViewMarkList list;
  int rect[4] = {10, 20, 20, 50};
  KVOQuad quad{{{1.6f, 9.9f}, {1.4f, 2.5f}, {8.7f, 2.2f}, {8.2f, 9.5f}}};
  // Every inverting mark drawn twice at the same place leaves the list as it was.
  list.Draw(ViewMark{});  // a stranger that stays
  std::vector<std::function<void()>> draws = {
      [&] { drawInvertedQuad(&list, quad); },          [&] { drawXorQuadOutline(&list, quad); },
      [&] { drawXorHorizontalLine(&list, rect, 30.7f); }, [&] { drawXorVerticalLine(&list, rect, 12.2f); },
      [&] { drawInvertedLine(&list, 1, 2, 3, 4); },     [&] { drawInvertedArrow(&list, 8, 40, 40, 30, 40, 30); },
      [&] { drawXorDottedRect(&list, rect); },          [&] { drawXorMarkerBox(&list, rect); },
  };
  for (auto& draw : draws) {
    draw();
    ASSERT_EQ(list.Marks().size(), 2u);
    draw();
    EXPECT_EQ(list.Marks().size(), 1u);
  }
  // The hatched rectangle does not invert: drawn twice it is there once.
  drawHatchedRect(&list, rect);
  drawHatchedRect(&list, rect);
  EXPECT_EQ(list.Marks().size(), 2u);

  list.Clear();
  drawXorHorizontalLine(&list, rect, 30.7f);
  EXPECT_EQ(list.Marks()[0].points, (std::vector<MarkPoint>{{9, 30}, {21, 30}}));
  drawXorVerticalLine(&list, rect, 12.9f);
  EXPECT_EQ(list.Marks()[1].points, (std::vector<MarkPoint>{{12, 51}, {12, 19}}));
  // Quad outlines go 1, 2, 3, 0, 1, cut toward zero; the filled quad rounds.
  MarkPoint outline[5];
  quadToPolyline(quad, outline);
  EXPECT_EQ(std::vector<MarkPoint>(outline, outline + 5), (std::vector<MarkPoint>{{1, 2}, {8, 2}, {8, 9}, {1, 9}, {1, 2}}));
  list.Clear();
  drawInvertedQuad(&list, quad);
  EXPECT_EQ(list.Marks()[0].points, (std::vector<MarkPoint>{{1, 3}, {9, 2}, {8, 10}, {2, 10}}));
  // The marker box: 8 pixels about the right edge, a sixth of the height above the bottom.
  list.Clear();
  drawXorMarkerBox(&list, rect);
  EXPECT_EQ(list.Marks()[0].points, (std::vector<MarkPoint>{{16, 41}, {24, 41}, {24, 49}, {16, 49}, {16, 41}}));
  // The arrow unturned: tip, w back along the text, 6 across; a negative w starts a pixel on.
  list.Clear();
  drawInvertedArrow(&list, 8, 40, 40, 30, 40, 0);
  EXPECT_EQ(list.Marks()[0].points, (std::vector<MarkPoint>{{40, 40}, {32, 40}, {40, 46}}));
  drawInvertedArrow(&list, -8, 40, 40, 30, 40, 90);
  EXPECT_EQ(list.Marks()[1].points, (std::vector<MarkPoint>{{41, 40}, {40, 48}, {34, 40}}));
}

// The desktop opener gets a link's target as one argument, whatever it holds: blanks, quotes
// and a shell's separators reach it unchanged, and a target starting with '-' cannot read as
// an option.
TEST(LaunchDesktopOpen, TargetIsOneArgument) {
  tarvotest::TempDir dir;
  const std::string log = dir.file("opened.log");
  {
    std::ofstream stub(dir.file("xdg-open"));
    stub << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << log << "'\n";
  }
  ASSERT_EQ(chmod(dir.file("xdg-open").c_str(), 0755), 0);
  const char* path = getenv("PATH");
  std::string saved = path ? path : "";
  setenv("PATH", (dir.path + ":" + saved).c_str(), 1);
  const std::string targets[] = {"https://example.org/a b?x=1&y=2", "report \"final\"; touch x.htm", "-n.htm"};
  for (const std::string& t : targets) EXPECT_EQ(launchDesktopOpen(t), 42) << t;
  setenv("PATH", saved.c_str(), 1);
  // The opener runs in the background: wait for its three lines.
  std::string text;
  for (int i = 0; i < 100; i++) {
    text = tarvotest::readFile(log);
    if (std::count(text.begin(), text.end(), '\n') >= 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (const std::string& want : {"1|https://example.org/a b?x=1&y=2\n", "1|report \"final\"; touch x.htm\n", "1|./-n.htm\n"})
    EXPECT_NE(text.find(want), std::string::npos) << want << " in " << text;
  EXPECT_FALSE(std::filesystem::exists("x.htm"));
}
