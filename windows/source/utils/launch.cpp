// Starting other programs (see launch.h).
#include "windows/source/utils/launch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <cerrno>
#include <thread>
#include <vector>

// Starts other programs as child processes, each with an argument vector instead of a shell
// command line. Most launchers build a list of strings and pass it to spawn, which starts the
// child and leaves a detached thread to collect its exit status. The mail launcher that waits and
// the file manager launcher start their child themselves, because they need its result. Link
// targets take a separate path: they are first turned into a local file name and then judged by
// extension, mode bits and first bytes.
extern char** environ;

namespace {

constexpr int kStarted = 42;

// Returns kStarted or an error code of at most 32, so a failure can't be mistaken for 42. The argv
// pointers borrow the strings in args, which must outlive the spawn call.
int spawn(const char* program, bool searchPath, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = searchPath ? posix_spawnp(&pid, program, nullptr, nullptr, argv.data(), environ)
                      : posix_spawn(&pid, program, nullptr, nullptr, argv.data(), environ);
  // posix_spawn returns the error number itself and does not report through errno. Error 7 is
  // passed on as 7, while 40 becomes 32.
  if (rc != 0) return rc <= 32 ? rc : 32;
  // A child that has ended stays a zombie until someone waits for it. The thread captures pid by
  // value because spawn returns before the child ends.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return kStarted;
}

}  // namespace

int launchDesktopOpen(const std::string& target) {
  if (target.empty()) return 2;
  // A name starting with '-' would read as an option of the opener.
  std::string arg = target[0] == '-' ? "./" + target : target;
  return spawn("xdg-open", true, {"xdg-open", arg});
}

int launchProgramWithFile(const std::string& program, const std::string& file) {
  if (program.empty() || file.empty()) return 2;
  std::string arg = file[0] == '-' ? "./" + file : file;
  // Only a name without a slash is looked up on PATH, so "viewer" is searched for and "./viewer"
  // is taken as a path.
  return spawn(program.c_str(), program.find('/') == std::string::npos, {program, arg});
}

namespace {

// "scheme:" at the start (two letters at least, so a drive letter is no scheme).
size_t schemeLength(const std::string& t) {
  size_t i = 0;
  while (i < t.size() && (isalnum(static_cast<unsigned char>(t[i])) || t[i] == '+' || t[i] == '-' || t[i] == '.')) i++;
  // "mailto:x" stops at i = 6 and gives 7, colon included. "C:/a" stops at 1 and "12:30" starts
  // with a digit, so both give 0 and count as plain paths.
  if (i < 2 || i >= t.size() || t[i] != ':' || !isalpha(static_cast<unsigned char>(t[0]))) return 0;
  return i + 1;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Extensions the desktop runs or installs rather than shows.
bool hasProgramExtension(const std::string& path) {
  static const char* const kExtensions[] = {".exe", ".com", ".bat", ".cmd", ".scr", ".pif", ".msi", ".vbs",
                                            ".js", ".jse", ".wsf", ".ps1", ".lnk", ".sh", ".bash", ".csh",
                                            ".zsh", ".ksh", ".run", ".bin", ".out", ".desktop", ".appimage",
                                            ".jar", ".py", ".pl", ".rb", ".deb", ".rpm", ".apk", ".app",
                                            ".command", ".elf", ".so"};
  size_t slash = path.find_last_of('/');
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  for (const char* ext : kExtensions) {
    size_t n = strlen(ext);
    // The name must be longer than the extension, so a file called just ".sh" does not match,
    // while "Setup.EXE" does after lowering.
    if (name.size() > n && name.compare(name.size() - n, n, ext) == 0) return true;
  }
  return false;
}

// An existing regular file with an execute bit, or one that starts like a script or binary.
bool isExecutableFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  // On a directory the execute bits mean permission to enter it, so directories are ruled out
  // before the bits are tested.
  if (S_ISDIR(st.st_mode)) return false;
  if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return true;
  if (!S_ISREG(st.st_mode)) return false;
  // O_NONBLOCK keeps open from hanging should the path have become a FIFO since the stat call.
  // O_CLOEXEC keeps the descriptor out of children started meanwhile by another thread.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char head[4] = {};
  ssize_t n = read(fd, head, sizeof head);
  close(fd);
  // The literal is split after "\x7f" because the E that follows would otherwise be read as
  // another hex digit. A two-byte file can still match "#!".
  return (n >= 2 && head[0] == '#' && head[1] == '!') || (n == 4 && memcmp(head, "\x7f" "ELF", 4) == 0);
}

}  // namespace

std::string launchTargetLocalPath(const std::string& target, const std::string& baseFolder) {
  size_t scheme = schemeLength(target);
  std::string path;
  if (scheme) {
    std::string lower = target.substr(0, scheme);
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (lower != "file:") return std::string();
    std::string rest = target.substr(scheme);
    // file://host/path: only the local host's files.
    if (rest.compare(0, 2, "//") == 0) {
      size_t slash = rest.find('/', 2);
      rest = slash == std::string::npos ? std::string("/") : rest.substr(slash);
    }
    for (size_t i = 0; i < rest.size(); i++) {
      int hi = 0, lo = 0;
      // An incomplete or malformed escape such as "%4" or "%zz" fails this test and is copied
      // literally.
      if (rest[i] == '%' && i + 2 < rest.size() && (hi = hexValue(rest[i + 1])) >= 0 && (lo = hexValue(rest[i + 2])) >= 0) {
        path += static_cast<char>(hi * 16 + lo);
        i += 2;
      } else {
        path += rest[i];
      }
    }
  } else {
    path = target;
  }
  // This runs after decoding, so a backslash written as "%5C" becomes a slash too.
  for (char& c : path)
    if (c == '\\') c = '/';
  if (!path.empty() && path[0] != '/' && !baseFolder.empty()) path = baseFolder + "/" + path;
  return path;
}

bool launchTargetIsProgram(const std::string& target, const std::string& baseFolder) {
  if (target.empty()) return false;
  std::string path = launchTargetLocalPath(target, baseFolder);
  if (path.empty()) return false;
  // The extension is tested first and needs no existing file; only the second test touches the
  // disk.
  return hasProgramExtension(path) || isExecutableFile(path);
}

int launchProgramInstance(const std::string& path) {
  std::string arg = !path.empty() && path[0] == '-' ? "./" + path : path;
  return launchProgramInstanceWith({arg});
}

int launchProgramInstanceWith(const std::vector<std::string>& args) {
  char exe[4096];
  // readlink adds no terminator, so one byte of the buffer is held back for the zero written
  // below.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return errno ? errno : 2;
  exe[n] = 0;
  std::vector<std::string> all = {exe};
  all.insert(all.end(), args.begin(), args.end());
  return spawn(exe, false, all);
}

int launchMailWithAttachment(const std::string& path) {
  if (path.empty()) return 2;
  return spawn("xdg-email", true, {"xdg-email", "--attach", path});
}

int launchMailWithAttachmentWait(const std::string& path, const std::string& subject, int timeoutMs) {
  if (path.empty()) return 128 + ENOENT;
  std::vector<std::string> args = {"xdg-email", "--subject", subject, "--attach", path};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "xdg-email", nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return 128 + rc;
  // Polls about every 20 ms, checking the child before the limit. With timeoutMs 50 it polls at 0,
  // 20, 40 and 60 and then gives up; with 0 it still polls once.
  for (int waited = 0;; waited += 20) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    // A child ended by a signal gives 128 plus the signal number, for example 143 for signal 15.
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (done < 0 && errno != EINTR) return 128 + errno;
    if (waited >= timeoutMs) {
      // Still running: reaped in the background once it ends.
      std::thread([pid] {
        int st = 0;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
      }).detach();
      return -1;
    }
    usleep(20 * 1000);
  }
}

int launchShowInFileManager(const std::string& path) {
  if (path.empty() || path[0] != '/') return 2;
  // A file: address, every byte outside the plain set escaped (so no quote reaches the
  // D-Bus argument's text).
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (unsigned char c : path) {
    if (isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      // The high and low half of the byte each pick a digit, so an apostrophe (0x27) becomes
      // "%27".
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  std::string folder = path.substr(0, path.find_last_of('/') + 1);
  // The thread owns copies of both strings, since the function returns while gdbus may still be
  // running. The returned 42 therefore says nothing about whether the file manager answered.
  std::thread([uri, folder] {
    std::vector<std::string> args = {"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1",
                                     "--object-path", "/org/freedesktop/FileManager1", "--method",
                                     "org.freedesktop.FileManager1.ShowItems", "['" + uri + "']", ""};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Starting at -1 makes a failed start of gdbus count as a failure, so the folder is opened in
    // that case as well.
    int status = -1;
    if (posix_spawnp(&pid, "gdbus", nullptr, nullptr, argv.data(), environ) == 0)
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    if (status != 0) launchDesktopOpen(folder);
  }).detach();
  return kStarted;
}
