// Application profile: atomic round trip, machine settings, user name and window positions.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "support/testsupport.h"
#include "windows/source/utils/profile.h"

namespace {
struct ProfileScope {
  tarvotest::TempDir dir;
  ProfileScope() { profileSetPath(dir.file("config/profile.ini").c_str()); }
  ~ProfileScope() { profileSetPath(""); }
};
}  // namespace

TEST(Profile, WritesAreReadBackAfterReload) {
  ProfileScope scope;
  EXPECT_EQ(profileGetString("GUILang", "Name", "none"), "none");
  EXPECT_EQ(profileWriteString("GUILang", "Name", "deu"), 0);
  EXPECT_EQ(profileWriteInt("GUILang", "Changed", 1), 0);
  EXPECT_EQ(profileWriteString("TaskDialog", "Line", "two\nlines"), 0);
  profileSetPath(scope.dir.file("config/profile.ini").c_str());  // drop the in-memory copy
  EXPECT_EQ(profileGetString("guilang", "name"), "deu");
  EXPECT_EQ(profileGetInt("GUILang", "Changed", 0), 1);
  EXPECT_EQ(profileGetString("TaskDialog", "Line"), "two lines");
  // Only the profile itself is left in its folder: no temporary file stays behind.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(scope.dir.file("config"))) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST(Profile, UnwritableProfileReportsAndKeepsTheValue) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  ProfileScope scope;
  std::filesystem::create_directories(scope.dir.file("config"));
  chmod(scope.dir.file("config").c_str(), 0500);
  EXPECT_EQ(profileWriteString("GeneralInfo", "UserName", "Ann"), 22);
  EXPECT_EQ(getUserName(), "Ann");
  chmod(scope.dir.file("config").c_str(), 0700);
}

TEST(Profile, MachineSettingsUserFirstThenMachineFile) {
  ProfileScope scope;
  std::filesystem::create_directories(scope.dir.file("xdg/tarvo"));
  tarvotest::writeFile(scope.dir.file("xdg/tarvo/machine.ini"), "[Machine]\nCheckForUpdates=false\nQuickSave=true\n");
  setenv("XDG_CONFIG_DIRS", (scope.dir.file("xdg") + ":/etc/xdg").c_str(), 1);
  EXPECT_EQ(readProductRegValue("CheckForUpdates", "true"), "false");
  EXPECT_EQ(readProductRegValue("PDFPrinter", "false"), "false");
  ASSERT_EQ(profileWriteString("Machine", "QuickSave", "false"), 0);
  EXPECT_EQ(readProductRegValue("QuickSave", "x"), "false");
  unsetenv("XDG_CONFIG_DIRS");
}

TEST(Profile, UserNameAndWindowPositions) {
  ProfileScope scope;
  EXPECT_FALSE(hasUserName());
  ASSERT_EQ(setUserName("Ann Smith"), 0);
  EXPECT_TRUE(hasUserName());
  EXPECT_EQ(getUserName(), "Ann Smith");
  int l, t, w, h, state = 9;
  EXPECT_FALSE(readWindowPosition("Find", &l, &t, &w, &h, &state));
  EXPECT_EQ(state, 0);
  ASSERT_EQ(saveWindowPosition("Find", -5, -25, 300, 200, true), 0);
  ASSERT_TRUE(readWindowPosition("Find", &l, &t, &w, &h, &state));
  EXPECT_EQ(l, 0);    // edges just off the screen are stored as 0
  EXPECT_EQ(t, -25);  // farther ones are kept
  EXPECT_EQ(w, 295);  // the right edge stays where it was
  EXPECT_EQ(h, 200);
  EXPECT_EQ(state, 1);
}

TEST(Profile, WindowEdgesJustOffScreenAreStoredAtZero) {
  ProfileScope scope;
  struct Case {
    int left, top, width, height;
    const char* stored;
  } cases[] = {
      {-8, -8, 1016, 766, "0 0 1008 758"},  // a maximised window's frame offset; edges stay
      {-20, 5, 400, 300, "-20 5 400 300"},
      {10, -1, 400, 300, "10 0 400 299"},
  };
  for (const Case& c : cases) {
    saveWindowPosition("W", c.left, c.top, c.width, c.height, false);
    EXPECT_EQ(profileGetString("Window Positions", "W"), c.stored);
  }
}

TEST(Profile, StoredWindowsArePulledOntoAMonitor) {
  // Two monitors side by side; the second's work area leaves a 40-pixel panel at the top.
  std::vector<ProfileRect> monitors = {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};
  std::vector<ProfileRect> work = {{0, 0, 1920, 1040}, {1920, 40, 3200, 1024}};
  struct Case {
    int left, top, width, height;
    int wantLeft, wantTop;
  } cases[] = {
      {100, 100, 800, 600, 100, 100},      // inside the first: unchanged
      {2000, 10, 800, 600, 2000, 10},      // inside the second monitor (not its work area): unchanged
      {1500, 100, 800, 600, 1120, 100},    // across both, mostly on the first: clamped into it
      {5000, 300, 800, 600, 2400, 300},    // on a monitor that is gone: the closest one
      {2500, -500, 800, 600, 2400, 40},    // above the second: below its panel
      {-100, 50, 2500, 600, 0, 50},        // wider than the work area: at its left edge
  };
  for (const Case& c : cases) {
    int left = c.left, top = c.top;
    ASSERT_TRUE(placeOnMonitors(&left, &top, c.width, c.height, monitors, work));
    EXPECT_EQ(left, c.wantLeft) << c.left << "," << c.top;
    EXPECT_EQ(top, c.wantTop) << c.left << "," << c.top;
  }
  int left = 0, top = 0;
  EXPECT_FALSE(placeOnMonitors(&left, &top, 10, 10, {}, {}));
}

TEST(Profile, TranslationLanguagesKeepWhatAnEmptyTextLeaves) {
  ProfileScope scope;
  setTranslationLangs("en", "de", false);
  setTranslationLangs("fr", "", false);
  setTranslationLangs("", "ja", true);
  std::string source, target;
  getTranslationLangs(&source, &target, false);
  EXPECT_EQ(source + "|" + target, "fr|de");
  getTranslationLangs(&source, &target, true);
  EXPECT_EQ(source + "|" + target, "|ja");
}
