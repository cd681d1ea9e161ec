// Starting other programs (see launch.h).
#include "windows/source/utils/launch.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kStarted = 42;

int spawn(const char* program, bool searchPath, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = searchPath ? posix_spawnp(&pid, program, nullptr, nullptr, argv.data(), environ)
                      : posix_spawn(&pid, program, nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return rc <= 32 ? rc : 32;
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

int launchProgramInstance(const std::string& path) {
  std::string arg = !path.empty() && path[0] == '-' ? "./" + path : path;
  return launchProgramInstanceWith({arg});
}

int launchProgramInstanceWith(const std::vector<std::string>& args) {
  char exe[4096];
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
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  std::string folder = path.substr(0, path.find_last_of('/') + 1);
  std::thread([uri, folder] {
    std::vector<std::string> args = {"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1",
                                     "--object-path", "/org/freedesktop/FileManager1", "--method",
                                     "org.freedesktop.FileManager1.ShowItems", "['" + uri + "']", ""};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, "gdbus", nullptr, nullptr, argv.data(), environ) == 0)
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    if (status != 0) launchDesktopOpen(folder);
  }).detach();
  return kStarted;
}
