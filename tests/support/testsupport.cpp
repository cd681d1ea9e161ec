/*
 * Sets up and tears down what the tests share: the global record, temporary folders, a file size
 * limit, the corpus location and child programs. The scope types acquire in their constructor and
 * undo it in their destructor, so a test that ends early still cleans up. Every corpus path goes
 * through corpusDir(), which builds on sharedDir() and ends the running test as skipped when the
 * folder is missing. runProgram() feeds and drains a child from a single thread and hands back its
 * output and exit status.
 */
#include "support/testsupport.h"

#include <sys/resource.h>

#include <csignal>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "global/global.h"

extern char** environ;

namespace tarvotest {

GlobalScope::GlobalScope() {
  kvoGlobalKeysCreate();
  kvoGlobalInit();
}
GlobalScope::~GlobalScope() {
  kvoGlobalThreadEnd();
  kvoGlobalTerm();
}

// An empty TMPDIR counts as unset. mkdtemp() fills in the X characters in place, so it needs a
// writable, null-terminated copy; if it fails, path stays empty and the destructor removes
// nothing.
TempDir::TempDir() {
  const char* t = getenv("TMPDIR");
  std::string tmpl = std::string(t && *t ? t : "/tmp") + "/tarvotest-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (mkdtemp(buf.data())) path = buf.data();
}
TempDir::~TempDir() {
  std::error_code ec;
  if (!path.empty()) std::filesystem::remove_all(path, ec);
}

std::string sharedDir() {
  const char* env = getenv("TARVO_SHARED_DIR");
  return env && *env ? env : TARVO_SHARED_DIR;
}

namespace {

// The thread that runs the tests: a skip can only end a test on it.
const std::thread::id testThread = std::this_thread::get_id();

std::string corpusMissingMessage(const std::string& dir) {
  return "no test corpus at " + dir + ": point TARVO_SHARED_DIR at a folder holding corpus/";
}

// GTEST_SKIP() returns from the function it stands in, which must be void; corpusDir() returns a
// string, so the macro sits here.
void skipForCorpus(const std::string& dir) { GTEST_SKIP() << corpusMissingMessage(dir); }

// One line per test skipped for want of the corpus, for scripts/test's summary.
void logCorpusSkip(const std::string& what) {
  const char* log = getenv("TARVO_CORPUS_SKIP_LOG");
  if (!log || !*log) return;
  int fd = open(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  std::string line = "case\t" + what + "\n";
  ssize_t n = write(fd, line.data(), line.size());
  (void)n;
  close(fd);
}

}  // namespace

std::string corpusDir() {
  std::string dir = sharedDir() + "/corpus";
  // Looked up once per process: a corpus folder that appears later does not change the answer.
  static const bool present = std::filesystem::is_directory(dir);
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  if (present || !test || std::this_thread::get_id() != testThread) return dir;
  // The skip is recorded, then the test body, SetUp or fixture constructor that asked is left
  // through the exception GoogleTest takes as "reported already".
  skipForCorpus(dir);
  logCorpusSkip(std::string(test->test_suite_name()) + "." + test->name());
  throw testing::AssertionException(
      testing::TestPartResult(testing::TestPartResult::kSkip, __FILE__, __LINE__, corpusMissingMessage(dir).c_str()));
}

FileSizeLimit::FileSizeLimit(long bytes) {
  struct rlimit now;
  getrlimit(RLIMIT_FSIZE, &now);
  // An unlimited value has all bits set on Linux: it is stored as -1 and casts back to the same
  // limit in the destructor.
  saved[0] = static_cast<long>(now.rlim_cur);
  saved[1] = static_cast<long>(now.rlim_max);
  savedHandler = signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit drops. The hard limit stays, because an unprivileged process could not
  // raise it again afterwards.
  now.rlim_cur = static_cast<rlim_t>(bytes);
  setrlimit(RLIMIT_FSIZE, &now);
}

FileSizeLimit::~FileSizeLimit() {
  struct rlimit back;
  back.rlim_cur = static_cast<rlim_t>(saved[0]);
  back.rlim_max = static_cast<rlim_t>(saved[1]);
  setrlimit(RLIMIT_FSIZE, &back);
  signal(SIGXFSZ, savedHandler);
}

std::string resourcesDir() { return TARVO_RESOURCES_DIR; }
std::string binaryDir() { return TARVO_BINARY_DIR; }

// A file that cannot be opened reads as an empty string, which the zone render test uses to show
// that nothing was written.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

bool haveProgram(const std::string& name) {
  const char* p = getenv("PATH");
  std::stringstream ss(p ? p : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(ss, dir, ':'))
    if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

// argv must hold at least the program name, which is looked up on PATH. The child's stderr is not
// captured and goes where the caller's goes.
RunResult runProgram(const std::vector<std::string>& argv, const std::string& input) {
  RunResult r;
  int outPipe[2], inPipe[2];
  if (pipe(outPipe) != 0) return r;
  if (pipe(inPipe) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return r;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
  posix_spawn_file_actions_addclose(&fa, outPipe[0]);
  // Without this the child would itself hold the write end of its stdin and never see the end of
  // the input.
  posix_spawn_file_actions_addclose(&fa, inPipe[1]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent's copy must go too, or the read below would never return 0 after the child exits.
  close(outPipe[1]);
  close(inPipe[0]);
  if (rc != 0) {
    close(outPipe[0]);
    close(inPipe[1]);
    return r;
  }
  // Feed the input from a writer thread-free loop: small inputs fit the pipe; larger ones are
  // written in pieces while reading.
  size_t written = 0;
  // Neither end may block: a child stuck on a full stdout while the parent waits to write would
  // hang both. With room for 65536 bytes, an input of 100000 leaves 34464 for later rounds,
  // between reads.
  fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
  fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
  bool inOpen = true;
  char buf[65536];
  for (;;) {
    if (inOpen) {
      if (written < input.size()) {
        ssize_t w = write(inPipe[1], input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
      }
      if (written >= input.size()) {
        close(inPipe[1]);
        inOpen = false;
      }
    }
    ssize_t n = read(outPipe[0], buf, sizeof buf);
    if (n > 0) {
      r.out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) break;
    // Nothing to read yet: wait a millisecond, then try both directions again.
    usleep(1000);
  }
  if (inOpen) close(inPipe[1]);
  close(outPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal also reports -1.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace tarvotest
