/*
 * Follows the diagnostic log from unset path to deleted file. Setting a path only fixes the name
 * tarvo_<number>.txt; the file appears with the first line written, and closing deletes it and
 * clears the path. Tests that inspect the text must therefore read it before calling kvoDiagClose.
 * The helpers split the text into lines and take each prefixed line apart, so that file, line
 * number, function and message can be checked separately. The last test has several threads share
 * one log.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "global/diag.h"
#include "global/file.h"
#include "global/gstr.h"
#include "global/kvoError.h"
#include "support/testsupport.h"

using tarvotest::GlobalScope;
using tarvotest::readFile;
using tarvotest::TempDir;

namespace {

bool exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// A final line feed adds no empty entry, and a last line without one still counts: "a\nb\n" and
// "a\nb" both give two lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

struct Line {
  std::string file, function, message;
  int line = -1;
};

// "MM:SS [file:line:function] message"; false when the line has another shape.
bool parseLine(const std::string& s, Line* out) {
  // The bounds check lets short lines fail here instead of reading past their end.
  auto digit = [&s](size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
  if (!digit(0) || !digit(1) || s.size() < 8 || s[2] != ':' || !digit(3) || !digit(4) || s.compare(5, 2, " [") != 0)
    return false;
  // For "01:02 [a.cpp:7:run] hi" the search starts after the opening bracket, so the text between
  // the brackets is "a.cpp:7:run". The space after the closing bracket is required even when the
  // message is empty.
  size_t close = s.find("] ", 7);
  if (close == std::string::npos) return false;
  std::string inside = s.substr(7, close - 7);
  // When there is no first colon the second search is skipped, since adding 1 to npos would wrap
  // to 0 and start again at the beginning.
  size_t c1 = inside.find(':'), c2 = c1 == std::string::npos ? c1 : inside.find(':', c1 + 1);
  // An empty number is refused here because std::stoi would throw on it.
  if (c2 == std::string::npos || c2 == c1 + 1) return false;
  for (size_t i = c1 + 1; i < c2; i++)
    if (inside[i] < '0' || inside[i] > '9') return false;
  out->file = inside.substr(0, c1);
  out->line = std::stoi(inside.substr(c1 + 1, c2 - c1 - 1));
  // Everything after the second colon is kept, so a function name containing colons stays whole.
  out->function = inside.substr(c2 + 1);
  out->message = s.substr(close + 2);
  return true;
}

}  // namespace

TEST(Diag, OffUntilPathThenCreatedOnFirstLineAndDeletedAtClose) {
  GlobalScope g;
  TempDir d;
  EXPECT_STREQ(kvoDiagGetPath(), "");
  KVO_DIAG("nobody sees this %d", 1);
  kvoDiagWrite("nor this");

  kvoDiagSetPath(d.path.c_str(), 1234);
  std::string log = d.path + "/tarvo_1234.txt";
  EXPECT_EQ(std::string(kvoDiagGetPath()), log);
  // A path alone must not create the file; the macro call below does.
  EXPECT_FALSE(exists(log));  // nothing written yet
  KVO_DIAG("hello %d", 5);
  ASSERT_TRUE(exists(log));
  kvoDiagWrite("plain");
  kvoDiagWriteRaw("raw\ntext");
  std::vector<std::string> got = lines(readFile(log));
  // Three calls give five lines: one from the macro, one plain, and three from the raw call, which
  // puts a prefixed line with an empty message before its two lines of text.
  ASSERT_EQ(got.size(), 5u);
  Line l;
  ASSERT_TRUE(parseLine(got[0], &l)) << got[0];
  EXPECT_EQ(l.file, "test_diag.cpp");
  EXPECT_GT(l.line, 0);
  EXPECT_EQ(l.function, "TestBody");
  EXPECT_EQ(l.message, "hello 5");
  EXPECT_EQ(got[1], "plain");
  ASSERT_TRUE(parseLine(got[2], &l)) << got[2];
  EXPECT_EQ(l.file, "diag.cpp");
  EXPECT_EQ(l.function, "OnInit");
  EXPECT_EQ(l.message, "");
  EXPECT_EQ(got[3], "raw");
  EXPECT_EQ(got[4], "text");

  kvoDiagClose();
  EXPECT_FALSE(exists(log));
  EXPECT_STREQ(kvoDiagGetPath(), "");
  KVO_DIAG("after close");
  EXPECT_FALSE(exists(log));
}

TEST(Diag, PathRulesAndSilentFailures) {
  GlobalScope g;
  TempDir d;
  kvoDiagSetPath(d.path.c_str(), 1);
  KVO_DIAG("first");
  // Changing the path moves later lines to the new file; the first log keeps what it has and can
  // still be read.
  kvoDiagSetPath(d.path.c_str(), 2);
  KVO_DIAG("second");
  EXPECT_NE(readFile(d.path + "/tarvo_1.txt").find("first"), std::string::npos);
  EXPECT_NE(readFile(d.path + "/tarvo_2.txt").find("second"), std::string::npos);
  kvoDiagClose();
  EXPECT_FALSE(exists(d.path + "/tarvo_2.txt"));
  // Closing is checked to delete the second log only, so the first is removed by hand.
  unlink((d.path + "/tarvo_1.txt").c_str());

  // Folder and name must stay below 510 characters.
  std::string folder = "/" + std::string(497, 'f');  // + "/tarvo_7.txt" = 510
  // The slash and 497 letters make 498 characters, and the 12 of "/tarvo_7.txt" bring them to 510,
  // one too many. Dropping one letter gives 509, which is accepted although the folder does not
  // exist, as nothing is opened yet.
  kvoDiagSetPath(folder.c_str(), 7);
  EXPECT_STREQ(kvoDiagGetPath(), "");
  folder.pop_back();
  kvoDiagSetPath(folder.c_str(), 7);
  EXPECT_EQ(std::string(kvoDiagGetPath()), folder + "/tarvo_7.txt");

  // A log that cannot be opened stays silent and reports nothing.
  kvoDiagSetPath((d.path + "/missing-folder").c_str(), 3);
  kvoClearError();
  KVO_DIAG("lost");
  kvoDiagWrite("lost too");
  // Lost lines must not disturb the error state that callers rely on for their own failures.
  EXPECT_EQ(kvoErrorCode(), 0);
  EXPECT_FALSE(exists(d.path + "/missing-folder"));
  kvoDiagClose();  // never opened: stays as it is
  kvoDiagSetPath(nullptr, 0);
  EXPECT_STREQ(kvoDiagGetPath(), "");
}

TEST(Diag, FileLayerAndMessageFileLines) {
  GlobalScope g;
  // The log gets a folder of its own, apart from the files whose handling is being logged.
  TempDir d, logs;
  kvoDiagSetPath(logs.path.c_str(), 42);
  std::string log = logs.path + "/tarvo_42.txt";

  std::string written = d.file("out.pdf");
  FILE* f = kvoFOpen(written.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  kvoFClose(f);
  f = kvoFOpen(written.c_str(), "rb");  // reading is not logged
  kvoFClose(f);
  EXPECT_EQ(kvoFOpen(d.file("none").c_str(), "rb"), nullptr);
  EXPECT_EQ(kvoUnlink(written.c_str()), 0);
  char tmp[KVO_PATH_SIZE];
  {
    setenv("TMPDIR", d.path.c_str(), 1);
    ASSERT_EQ(kvoTmpName(tmp, sizeof tmp), 0);
    unsetenv("TMPDIR");
  }
  tarvotest::writeFile(d.file("gstr-XX.txt"), "Key\tValue\nno tab here\n");
  GStrTable* table = ipGStrInit(d.file("gstr-XX.txt").c_str());
  ASSERT_NE(table, nullptr);
  gstrFree(table);

  // Read before closing, because closing deletes the log.
  std::string text = readFile(log);
  kvoDiagClose();
  EXPECT_NE(text.find("] (\"" + written + "\", \"wb\")\n"), std::string::npos) << text;
  // The failed open also mentions "rb", but its line continues with the reason, so this pattern
  // would match only a logged successful read.
  EXPECT_EQ(text.find("\"rb\")\n"), std::string::npos) << text;
  EXPECT_NE(text.find("] (\"" + d.file("none") + "\", \"rb\") = No such file or directory\n"), std::string::npos) << text;
  EXPECT_NE(text.find("] (" + written + ")\n"), std::string::npos) << text;
  EXPECT_NE(text.find("] " + std::string(tmp) + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("] Missing tab in gstr file - no tab here\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("tarvo_42"), std::string::npos);  // the log does not log itself
}

TEST(Diag, ThreadsWriteWholeLines) {
  GlobalScope g;
  TempDir d;
  kvoDiagSetPath(d.path.c_str(), 9);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([t] {
      // The thread's number is passed as the line number and repeated in the message, so each log
      // line carries two copies that must agree.
      for (int i = 0; i < 200; i++) kvoDiagPrintf("worker.cpp", t, "run", "thread %d line %d %s", t, i, "payload");
    });
  for (auto& th : threads) th.join();
  std::vector<std::string> got = lines(readFile(d.path + "/tarvo_9.txt"));
  kvoDiagClose();
  // Four threads with 200 lines each; a lost or split line would change the count.
  ASSERT_EQ(got.size(), 800u);
  for (const std::string& text : got) {
    Line l;
    ASSERT_TRUE(parseLine(text, &l)) << text;
    EXPECT_EQ(l.file, "worker.cpp");
    EXPECT_EQ(l.function, "run");
    int thread = -1, line = -1;
    char tail[16] = "";
    // The width of 15 leaves room for the terminator in the 16-byte buffer. Mixed output from two
    // threads would break the line's shape or make the two thread numbers differ.
    ASSERT_EQ(sscanf(l.message.c_str(), "thread %d line %d %15s", &thread, &line, tail), 3) << text;
    EXPECT_EQ(thread, l.line);
    EXPECT_STREQ(tail, "payload");
  }
}
