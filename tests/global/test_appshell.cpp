/*
 * Checks how the install folder and the user's data folders are found from environment variables,
 * and from the running program's own path when TARVO_HOME is unset. Each case sits in its own
 * block, so its EnvScope objects restore the environment before the next case starts. The data
 * folder cases share one output buffer, which lets the last of them show that an old path is
 * cleared on failure.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "global/appshell.h"
#include "global/kvoError.h"
#include "support/testsupport.h"

using tarvotest::GlobalScope;
using tarvotest::TempDir;

namespace {

struct EnvScope {
  EnvScope(const char* name, const char* value) : name(name) {
    const char* old = getenv(name);
    // An unset variable differs from an empty one, so the destructor needs this flag to choose
    // between setting and unsetting.
    had = old != nullptr;
    // Copied because the text getenv points to may change once setenv runs.
    if (had) saved = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvScope() {
    if (had) setenv(name.c_str(), saved.c_str(), 1);
    else unsetenv(name.c_str());
  }
  std::string name, saved;
  bool had;
};

}  // namespace

TEST(AppShell, InstallFolder) {
  GlobalScope g;
  char out[512];
  {
    EnvScope home("TARVO_HOME", "/opt/tarvo-test/share");
    ASSERT_EQ(getInstallFolder(out), 0);
    EXPECT_STREQ(out, "/opt/tarvo-test/share");
    char16_t wide[512];
    ASSERT_EQ(getInstallFolderW(wide), 0);
    EXPECT_EQ(std::u16string(wide), u"/opt/tarvo-test/share");
    char small[8];
    // The 21-character path cannot fit in 8 bytes, and the buffer comes back empty rather than cut
    // short.
    EXPECT_EQ(getInstallFolder(small, sizeof small), KVO_ERR_BUFFER_TOO_SMALL);
    EXPECT_STREQ(small, "");
  }
  {
    // From the program's own place: <prefix>/bin/program gives <prefix>/share/tarvo.
    EnvScope home("TARVO_HOME", nullptr);
    char exe[PATH_MAX];
    // readlink adds no terminator, so the string below is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string prefix(exe, static_cast<size_t>(n));
    // Two cuts: /p/bin/program becomes /p/bin, then /p.
    prefix = prefix.substr(0, prefix.rfind('/'));
    prefix = prefix.substr(0, prefix.rfind('/'));
    ASSERT_EQ(getInstallFolder(out), 0);
    EXPECT_EQ(std::string(out), prefix + "/share/tarvo");
  }
}

TEST(AppShell, DataFolders) {
  GlobalScope g;
  TempDir d;
  char out[512];
  {
    EnvScope xdg("XDG_DATA_HOME", d.path.c_str());
    ASSERT_EQ(getLocalAppDataFolder(out), 0);
    EXPECT_EQ(std::string(out), d.path);
    ASSERT_EQ(getUserDataFolder(out), 0);
    EXPECT_EQ(std::string(out), d.path + "/tarvo");
    struct stat st;
    ASSERT_EQ(stat(out, &st), 0);  // made when missing
    EXPECT_TRUE(S_ISDIR(st.st_mode));
  }
  {
    EnvScope xdg("XDG_DATA_HOME", "relative/ignored");
    EnvScope home("HOME", d.path.c_str());
    ASSERT_EQ(getLocalAppDataFolder(out), 0);
    EXPECT_EQ(std::string(out), d.path + "/.local/share");
    ASSERT_EQ(getUserDataFolder(out), 0);
    EXPECT_EQ(std::string(out), d.path + "/.local/share/tarvo");
  }
  {
    EnvScope xdg("XDG_DATA_HOME", nullptr);
    EnvScope home("HOME", nullptr);
    EXPECT_EQ(getLocalAppDataFolder(out), KVO_ERR_NOT_AVAILABLE);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(getUserDataFolder(out), KVO_ERR_NOT_AVAILABLE);
  }
}
