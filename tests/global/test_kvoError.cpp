/*
 * Checks the last-error record: the fixed text for a code, the formatted message and its size
 * limit, the working-folder suffix, and the separation between threads. KVO_SET_ERROR stores a
 * code and text that kvoErrorCode and kvoErrorMessage read back, while kvoClearError resets the
 * code alone. Tests that record errors first create a GlobalScope, and worker threads attach to
 * its record before they set anything.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "global/global.h"
#include "global/kvoError.h"
#include "support/testsupport.h"

TEST(Error, FixedTexts) {
  struct {
    int code;
    const char* text;
  } cases[] = {{0, ""},           {4, "Out of memory"}, {38, "(Unknown)"},        {-1, "(Unknown)"},
               {58, "Would Block"}, {67, "TIFF export Error"}, {68, "TIFF export Error"}, {31, "Cancel"}};
  for (auto& c : cases) EXPECT_STREQ(kvoErrorText(c.code), c.text) << c.code;
}

TEST(Error, RecordClearAndLongMessages) {
  tarvotest::GlobalScope g;
  EXPECT_EQ(kvoErrorCode(), 0);
  // Twice the message limit: 2000 characters go in and 1023 come back, so long text is cut and not
  // refused.
  std::string big(2000, 'x');
  KVO_SET_ERROR(24, "%s", big.c_str());
  EXPECT_EQ(kvoErrorCode(), 24);
  EXPECT_EQ(strlen(kvoErrorMessage()), 1023u);
  KVO_SET_ERROR(24, "hello %d", 7);
  EXPECT_STREQ(kvoErrorMessage(), "hello 7");
  EXPECT_EQ(kvoClearError(), 0);
  EXPECT_EQ(kvoErrorCode(), 0);
  EXPECT_STREQ(kvoErrorMessage(), "hello 7");  // the text stays after a clear
  KVO_SET_ERROR(24, nullptr);
  EXPECT_STREQ(kvoErrorMessage(), "");
}

TEST(Error, WorkingFolderSuffixOnlyWhenItFits) {
  tarvotest::GlobalScope g;
  char cwd[512];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  KVO_SET_ERROR(5, "short");
  EXPECT_EQ(std::string(kvoErrorMessage()), std::string("short [CWD:") + cwd + "]");
  // Goes over the limit by exactly one: a 20-character folder gives a 994-character message, 1014
  // together.
  std::string longMsg(1014 - strlen(cwd), 'm');  // message + folder > 1013
  KVO_SET_ERROR(5, "%s", longMsg.c_str());
  EXPECT_EQ(std::string(kvoErrorMessage()), longMsg);
  KVO_SET_ERROR(24, "plain");
  EXPECT_STREQ(kvoErrorMessage(), "plain");
  kvoClearError();
}

// More threads than shared slots: every thread still reads back its own failure.
TEST(Error, NinthThreadStillSeesItsError) {
  tarvotest::GlobalScope g;
  KVOGlobal* rec = kvoGlobalGet();
  constexpr int kThreads = 12;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<int> seen(kThreads, -1);
  std::vector<std::thread> ts;
  for (int i = 0; i < kThreads; i++) {
    ts.emplace_back([&, i] {
      kvoGlobalAttach(rec);
      KVO_SET_ERROR(100 + i, "thread %d", i);
      // The counter serves as two barriers. The first, at 12, makes each read happen after all
      // threads have set an error; the second, at 24, keeps a thread from detaching while another
      // is still reading.
      ready++;
      while (!go) std::this_thread::yield();
      seen[i] = kvoErrorCode();
      EXPECT_EQ(std::string(kvoErrorMessage()), "thread " + std::to_string(i));
      ready++;
      while (ready < 2 * kThreads) std::this_thread::yield();
      kvoGlobalThreadDetach();
    });
  }
  while (ready < kThreads) std::this_thread::yield();
  go = true;
  for (auto& t : ts) t.join();
  for (int i = 0; i < kThreads; i++) EXPECT_EQ(seen[i], 100 + i);
}
