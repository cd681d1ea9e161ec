// Crash guard: a child process installs the guard and faults; the report and the reporter's
// arguments are checked from outside. The reporter is a recording script.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "global/appshell.h"
#include "support/testsupport.h"
#include "windows/source/utils/crashReport.h"

namespace {

// Forks child processes that install the crash guard and then take a signal, and judges the guard
// from the parent by what each child leaves behind. crashChild runs one child, waits for it and
// for the reporter script, and gathers exit status, report, dump, recovery mark and recorded
// arguments into an Outcome while its temporary folder still exists. Most crash tests compare
// those fields; one forks its own child to block the report folder. The remaining tests call the
// dump, version and summary functions directly in the test process.
struct Outcome {
  int status = -1;
  std::string report, recorded, dump;
  bool recovered = false;
};

// Recovery steps of the child: one that leaves a mark, one that faults itself.
std::string g_recoveryMark;
void markRecovery() { tarvotest::writeFile(g_recoveryMark, "saved"); }
// pause returns once a signal handler has run, so the loop sends the step back to waiting and it
// never ends by itself.
void hangInRecovery() {
  for (;;) pause();
}
// Address 24 differs from the 16 of the first fault, so the two can be told apart; volatile keeps
// the store from being optimised away.
void faultInRecovery() {
  volatile int* bad = reinterpret_cast<int*>(24);
  *bad = 1;
}

// Runs a child that installs the guard and then dies by the signal.
Outcome crashChild(int sig, const char* pendingVersion, bool withReporter, bool inThread = false,
                   void (*recovery)(void) = nullptr) {
  tarvotest::TempDir dir;
  std::string reporter = dir.file("reporter.sh");
  // The recording appears whole (written aside, then renamed), so a reader never sees it half made.
  tarvotest::writeFile(reporter, "#!/bin/sh\nprintf '%s|%s\\n' \"$1\" \"$2\" > \"" + dir.file("args.tmp") +
                                     "\" && mv \"" + dir.file("args.tmp") + "\" \"" + dir.file("args.txt") + "\"\n");
  // The script needs execute permission to be started as a program through its #! line.
  chmod(reporter.c_str(), 0755);
  std::string folder = dir.file("reports");
  // Set before the fork, so that the child's recovery step and the parent's later check use the
  // same path.
  g_recoveryMark = dir.file("recovered");
  pid_t pid = fork();
  if (pid == 0) {
    // _exit leaves without running exit handlers or flushing the stdio buffers copied from the
    // test program. Code 90 means the guard was not installed, 91 that the signal did not end the
    // child.
    if (crashGuardInstall("tarvo-test", folder.c_str(), withReporter ? reporter.c_str() : nullptr) != 0) _exit(90);
    crashSetRecovery(recovery);
    crashSetCommand(3395);
    // The line break is deliberate: the report must show only "/tmp/last.pdf" on its line.
    crashSetLastOpened("/tmp/last.pdf\nsecond line");
    if (pendingVersion) crashSetPendingVersion(pendingVersion);
    // Only this combination makes a real bad write, with a fault address and a faulting
    // instruction; the other cases send the signal with kill. inThread therefore has no effect
    // outside this branch.
    if (sig == SIGSEGV && !pendingVersion && withReporter) {
      auto fault = [] {
        // Address 16 is the 0x0000000000000010 that the tests look for in the report and the dump.
        volatile int* bad = reinterpret_cast<int*>(16);
        *bad = 1;  // a real fault: write to an unmapped page
      };
      if (inThread) std::thread(fault).join();
      fault();
    }
    kill(getpid(), sig);
    _exit(91);
  }
  Outcome out;
  waitpid(pid, &out.status, 0);
  // The reporter can outlive the child, so its recording is polled for: 3000 tries of 10 ms, about
  // 30 seconds at most. If it never appears, recorded stays empty.
  for (int i = 0; i < 3000 && withReporter && !std::filesystem::exists(dir.file("args.txt")); i++) usleep(10000);
  if (std::filesystem::exists(folder + "/ERRORLOG.TXT")) out.report = tarvotest::readFile(folder + "/ERRORLOG.TXT");
  if (std::filesystem::exists(folder + "/CRASH.DMP")) out.dump = tarvotest::readFile(folder + "/CRASH.DMP");
  out.recovered = std::filesystem::exists(g_recoveryMark);
  if (std::filesystem::exists(dir.file("args.txt"))) out.recorded = tarvotest::readFile(dir.file("args.txt"));
  // Drops the newline that the script's printf puts at the end.
  out.recorded = out.recorded.empty() ? out.recorded : out.recorded.substr(0, out.recorded.size() - 1);
  // Folder names differ per run: replace it.
  size_t at = out.recorded.find(folder);
  // With a pending version the arguments hold no folder, and the text stays as it is.
  if (at != std::string::npos) out.recorded.replace(at, folder.size(), "FOLDER");
  return out;
}

}  // namespace

TEST(CrashReport, FaultWritesTheReportAndStartsTheReporter) {
  Outcome o = crashChild(SIGSEGV, nullptr, true);
  ASSERT_TRUE(WIFEXITED(o.status)) << o.status;
  EXPECT_EQ(WEXITSTATUS(o.status), 0);
  EXPECT_EQ(o.recorded, "tarvo-test|FOLDER");
  // rfind with position 0 can match only at the start, so this is a "starts with" check.
  EXPECT_EQ(o.report.rfind("tarvo-test caused an Access Violation (signal 11)", 0), 0u) << o.report.substr(0, 200);
  for (const char* part : {"Write to location 0x0000000000000010 caused an access violation.", "Context:",
                           "RIP: 0x", "RSP: 0x", "Bytes at RIP:", "\r\n\r\nStack:\r\n0x", "Backtrace:",
                           "Modules:", "Last PDF Opened - /tmp/last.pdf\r\n", "[end of ERRORLOG.TXT]"})
    EXPECT_NE(o.report.find(part), std::string::npos) << part;
  // The test program itself is among the modules read from /proc/self/maps, with its size
  // and file facts, and it is named as the faulting module.
  char exe[1024];
  // readlink writes no terminator; one byte is held back for the zero set below.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = 0;
  // The later searches start from this position, so an entry listed earlier cannot satisfy them.
  size_t module = o.report.find(std::string("\r\n") + exe + "\r\nImage Base: 0x");
  ASSERT_NE(module, std::string::npos);
  EXPECT_NE(o.report.find("  Image Size: 0x", module), std::string::npos);
  EXPECT_NE(o.report.find("\r\nFile Size:  " + std::to_string(std::filesystem::file_size(exe)) + "  File Time:  ",
                          module),
            std::string::npos);
  std::string name = std::filesystem::path(exe).filename();
  EXPECT_NE(o.report.find("\r\nin module " + name + " at 0x"), std::string::npos) << o.report.substr(0, 200);
}

TEST(CrashReport, DumpNamesSignalCommandBacktraceAndModules) {
  Outcome o = crashChild(SIGSEGV, nullptr, true, false, markRecovery);
  ASSERT_TRUE(WIFEXITED(o.status)) << o.status;
  EXPECT_NE(o.report.find("\r\nCommand being carried out: 3395\r\n"), std::string::npos);
  EXPECT_EQ(o.dump.rfind("TARVO CRASH DUMP 1\r\nProgram: tarvo-test\r\n", 0), 0u) << o.dump.substr(0, 100);
  for (const char* part : {"Signal: 11 (an Access Violation)\r\n", "Fault address: 0x0000000000000010\r\n",
                           "Command being carried out: 3395\r\n", "RIP: 0x", "Backtrace:\r\n", "Modules:\r\n",
                           "[end of CRASH.DMP]"})
    EXPECT_NE(o.dump.find(part), std::string::npos) << part;
  // The recovery step ran after the report.
  EXPECT_TRUE(o.recovered);
}

TEST(CrashReport, AFaultOrAHangWhileRecoveringStillStartsTheReporter) {
  // crashChild waits for the child without a time limit, so the hanging step passes only if the
  // guard itself cuts it short.
  for (void (*step)(void) : {faultInRecovery, hangInRecovery}) {
    Outcome o = crashChild(SIGSEGV, nullptr, true, false, step);
    ASSERT_TRUE(WIFEXITED(o.status)) << o.status;
    EXPECT_EQ(WEXITSTATUS(o.status), 0);
    EXPECT_EQ(o.recorded, "tarvo-test|FOLDER");
    EXPECT_NE(o.report.find("[end of ERRORLOG.TXT]"), std::string::npos);
  }
}

TEST(CrashReport, DumpWithoutACrashIsOfTheCallingPlace) {
  tarvotest::TempDir dir;
  std::string path = dir.file("here.dmp");
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // With both pointers null there is no signal to describe: the dump gives signal 0 and still
  // lists at least one backtrace address. The descriptor stays the caller's to close.
  crashWriteMiniDump(fd, nullptr, nullptr);
  close(fd);
  std::string dump = tarvotest::readFile(path);
  EXPECT_NE(dump.find("Signal: 0 (a Breakpoint)"), std::string::npos);
  EXPECT_NE(dump.find("Backtrace:\r\n  0x"), std::string::npos);
  EXPECT_NE(dump.find("[end of CRASH.DMP]"), std::string::npos);
}

TEST(CrashReport, VersionRecordOfTheProgram) {
  FileVersionInfo info;
  ASSERT_TRUE(info.Open(""));
  int major = 0, minor = 0, build = 0;
  getProductVersion(&major, &minor, &build);
  uint16_t v[4];
  info.GetProductVersion(v);
  EXPECT_EQ(v[0], major);
  EXPECT_EQ(v[1], minor);
  EXPECT_EQ(v[2], build);
  char name[398];
  EXPECT_EQ(info.GetProductName(name), 1);
  EXPECT_STREQ(name, "Tarvo PDF Editor");
  EXPECT_EQ(info.GetCompanyName(nullptr), 0);
  // Another module has no record here.
  EXPECT_FALSE(info.Open("/bin/sh"));
  // The name call still returns 1 after the failed Open, so only the empty text shows that no
  // record is held.
  EXPECT_EQ(info.GetProductName(name), 1);
  EXPECT_STREQ(name, "");
}

TEST(CrashReport, SignalsByKillAreReportedToo) {
  // These go through kill in crashChild, as only SIGSEGV is raised by a real write.
  for (int sig : {SIGBUS, SIGFPE, SIGABRT}) {
    Outcome o = crashChild(sig, nullptr, true);
    EXPECT_TRUE(WIFEXITED(o.status)) << sig;
    EXPECT_NE(o.report.find("(signal " + std::to_string(sig) + ")"), std::string::npos) << sig;
  }
}

TEST(CrashReport, PendingVersionSkipsTheReport) {
  Outcome o = crashChild(SIGSEGV, "2.5.1", true);
  EXPECT_TRUE(WIFEXITED(o.status));
  EXPECT_TRUE(o.report.empty());
  // The second argument is now "NewVersion" plus the version, in place of the report folder.
  EXPECT_EQ(o.recorded, "tarvo-test|NewVersion2.5.1");
}

TEST(CrashReport, NoReportNoReporter) {
  // The report folder cannot be made (a file stands in its way): no report, the reporter is
  // not started, the signal ends the process.
  tarvotest::TempDir dir;
  tarvotest::writeFile(dir.file("blocked"), "x");
  pid_t pid = fork();
  if (pid == 0) {
    std::string reporter = dir.file("reporter.sh");
    tarvotest::writeFile(reporter, "#!/bin/sh\ntouch " + dir.file("started") + "\n");
    chmod(reporter.c_str(), 0755);
    // Installing must succeed even though the folder cannot be made; exit code 90 would fail the
    // WIFSIGNALED check below.
    if (crashGuardInstall("tarvo-test", dir.file("blocked/reports").c_str(), reporter.c_str()) != 0) _exit(90);
    kill(getpid(), SIGSEGV);
    _exit(91);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  // An absent file cannot be waited for, so a wrongly started reporter gets 200 ms to leave its
  // mark.
  usleep(200000);
  EXPECT_FALSE(std::filesystem::exists(dir.file("started")));
}

TEST(CrashReport, WithoutReporterTheSignalEndsTheProcess) {
  Outcome o = crashChild(SIGSEGV, nullptr, false);
  ASSERT_TRUE(WIFSIGNALED(o.status));
  EXPECT_EQ(WTERMSIG(o.status), SIGSEGV);
  EXPECT_FALSE(o.report.empty());  // the report is still written
}

TEST(CrashReport, SystemSummary) {
  char text[4096];
  size_t n = crashSystemSummary(text, sizeof text);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(std::string(text).rfind("Error occurred at ", 0), 0u);
  EXPECT_NE(std::string(text).find("processor(s)"), std::string::npos);
  char tiny[8];
  // The result counts the characters without the terminator: 8 bytes hold 7 and the zero.
  EXPECT_EQ(crashSystemSummary(tiny, sizeof tiny), 7u);
  EXPECT_EQ(tiny[7], 0);
}

TEST(CrashReport, SummaryLinesAndBuildText) {
  tarvotest::TempDir dir;
  // A "build.txt" of 200 bytes gives its first 127.
  tarvotest::writeFile(dir.file("build.txt"), std::string(127, 'b') + std::string(73, 'c'));
  // Takes the folder, not the file. The line end expected right after the 127 b's fails the test
  // if a single c gets through.
  crashLoadBuildText(dir.path.c_str());
  char text[4096];
  crashSystemSummary(text, sizeof text);
  std::string summary = text;
  EXPECT_NE(summary.find("\r\nBuild:  " + std::string(127, 'b') + "\r\n"), std::string::npos) << summary;
  // The time line: month/day/year hh:mm:ss of the local clock.
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  char date[32];
  // tm_mon counts from 0 and tm_year from 1900; nothing is padded, so tm_mon 2 and tm_mday 7 give
  // "3/7/".
  snprintf(date, sizeof date, "%d/%d/%d ", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
  EXPECT_EQ(summary.rfind(std::string("Error occurred at ") + date, 0), 0u) << summary.substr(0, 40);
  // Loading from a folder without the file must also clear the text loaded before, or the Build
  // line would remain.
  crashLoadBuildText(dir.file("none").c_str());
  crashSystemSummary(text, sizeof text);
  EXPECT_EQ(std::string(text).find("Build:"), std::string::npos);
  char* info = getSystemInfoText();
  ASSERT_NE(info, nullptr);
  EXPECT_NE(std::string(info).find("processor(s)"), std::string::npos);
  // The text is handed over to the caller, who releases it with free.
  free(info);
}

TEST(CrashReport, AWorkerThreadsFaultDumpsItsOwnStack) {
  Outcome o = crashChild(SIGSEGV, nullptr, true, true);
  ASSERT_TRUE(WIFEXITED(o.status)) << o.status;
  EXPECT_EQ(o.recorded, "tarvo-test|FOLDER");
  size_t from = o.report.find("\r\nStack:\r\n"), to = o.report.find("Backtrace:");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  // The thread's stack reaches well beyond a fixed window: the dump runs to its limit of
  // 3,072 words (768 lines).
  std::string dump = o.report.substr(from, to - from);
  size_t lines = 0;
  // Each stack line starts with a line break and 0x; searching on from at + 1 steps past the match
  // just counted. At four words a line, more than 100 lines means over 400 words.
  for (size_t at = dump.find("\r\n0x"); at != std::string::npos; at = dump.find("\r\n0x", at + 1)) lines++;
  EXPECT_GT(lines, 100u);
  EXPECT_EQ(dump.find("Exception encountered"), std::string::npos);
}
