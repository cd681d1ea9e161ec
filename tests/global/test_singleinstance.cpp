// One program per session: a later start's request reaches the listening program whole; a
// second listener on the same socket is refused while the first lives; the socket goes with
// its listener; a runtime folder others may enter is not used.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/singleinstance.h"
#include "support/testsupport.h"

namespace {
struct RuntimeDir {
  tarvotest::TempDir dir;
  std::string saved;
  bool had;
  explicit RuntimeDir(mode_t mode) {
    const char* old = getenv("XDG_RUNTIME_DIR");
    had = old != nullptr;
    saved = old ? old : "";
    chmod(dir.path.c_str(), mode);
    setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
  }
  ~RuntimeDir() {
    if (had) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
  }
};
}  // namespace

TEST(SingleInstance, RequestReachesTheRunningProgram) {
  RuntimeDir runtime(0700);
  std::string path = platformInstanceSocketPath(":99\n/home/someone/.config");
  ASSERT_EQ(path.rfind(runtime.dir.path + "/tarvo-", 0), 0u) << path;
  EXPECT_NE(path, platformInstanceSocketPath(":98\n/home/someone/.config"));
  EXPECT_FALSE(platformInstanceForward(path, {"tarvo", "x.pdf"}));  // nobody listens

  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> got;
  auto listener = PlatformInstanceListener::Start(path, [&](std::vector<std::string> texts) {
    std::lock_guard<std::mutex> lock(m);
    got = std::move(texts);
    cv.notify_all();
  });
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(PlatformInstanceListener::Start(path, [](std::vector<std::string>) {}), nullptr);
  std::vector<std::string> sent = {"tarvo", "/tmp/my file \xC3\xA9.pdf", "/page=3", std::string(10000, 'a')};
  EXPECT_TRUE(platformInstanceForward(path, sent));
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return !got.empty(); });
  }
  EXPECT_EQ(got, sent);
  listener.reset();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(platformInstanceForward(path, sent));
  // A socket left behind by a program that ended is replaced.
  auto again = PlatformInstanceListener::Start(path, [](std::vector<std::string>) {});
  EXPECT_NE(again, nullptr);
}

TEST(SingleInstance, RuntimeFolderOthersMayEnterIsNotUsed) {
  RuntimeDir runtime(0777);
  std::string path = platformInstanceSocketPath("key");
  EXPECT_EQ(path.find(runtime.dir.path), std::string::npos) << path;
}
