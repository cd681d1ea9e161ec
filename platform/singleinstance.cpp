// One program per session over a Unix-domain socket (see singleinstance.h). A request is the
// texts each followed by a zero byte, ended by an empty text; the listener answers one byte
// "1" once it has taken the request.
#include "platform/singleinstance.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

namespace {

// A folder of this user's alone: it exists (made here when missing), is no link, belongs to
// the user and no one else may enter it.
bool privateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

bool makeAddress(const std::string& path, sockaddr_un* address) {
  memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address->sun_path) return false;
  memcpy(address->sun_path, path.c_str(), path.size());
  return true;
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string platformInstanceSocketPath(const std::string& key) {
  std::string folder;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/' && privateFolder(runtime)) {
    folder = runtime;
  } else {
    folder = "/tmp/tarvo-" + std::to_string(getuid());
    if (!privateFolder(folder)) return std::string();
  }
  // FNV-1a of the key keeps the name short whatever the key holds.
  uint64_t hash = 1469598103934665603ULL;
  for (unsigned char c : key) hash = (hash ^ c) * 1099511628211ULL;
  char name[40];
  snprintf(name, sizeof name, "/tarvo-%016llx.sock", static_cast<unsigned long long>(hash));
  std::string path = folder + name;
  sockaddr_un address;
  return makeAddress(path, &address) ? path : std::string();
}

bool platformInstanceForward(const std::string& path, const std::vector<std::string>& texts) {
  sockaddr_un address;
  if (!makeAddress(path, &address)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool taken = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    std::string request;
    for (const std::string& t : texts) {
      request += t;
      request += '\0';
    }
    request += '\0';
    char answer = 0;
    // The running program answers once it has the request: 10 s at most.
    pollfd p = {fd, POLLIN, 0};
    taken = writeAll(fd, request.data(), request.size()) && poll(&p, 1, 10000) == 1 && recv(fd, &answer, 1, 0) == 1 &&
            answer == '1';
  }
  close(fd);
  return taken;
}

struct PlatformInstanceListener::State {
  std::string path;
  Handler handler;
  int fd = -1;
  int wake[2] = {-1, -1};
  std::thread thread;
};

std::unique_ptr<PlatformInstanceListener> PlatformInstanceListener::Start(const std::string& path, Handler onRequest) {
  sockaddr_un address;
  if (!makeAddress(path, &address)) return nullptr;
  // A program that answers there already keeps the socket; a socket left by one that ended
  // is replaced.
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return nullptr;
  bool live = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(probe);
  if (live) return nullptr;
  unlink(path.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return nullptr;
  }
  std::unique_ptr<PlatformInstanceListener> listener(new PlatformInstanceListener());
  listener->state_ = std::make_unique<State>();
  State& s = *listener->state_;
  s.path = path;
  s.handler = std::move(onRequest);
  s.fd = fd;
  if (pipe2(s.wake, O_CLOEXEC) != 0) {
    close(fd);
    unlink(path.c_str());
    return nullptr;
  }
  s.thread = std::thread([l = listener.get()] { l->Run(); });
  return listener;
}

void PlatformInstanceListener::Run() {
  State& s = *state_;
  for (;;) {
    pollfd p[2] = {{s.fd, POLLIN, 0}, {s.wake[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    int peer = accept4(s.fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    ucred cred;
    socklen_t length = sizeof cred;
    bool sameUser = getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == getuid();
    std::vector<std::string> texts;
    bool whole = false;
    if (sameUser) {
      std::string current;
      char buffer[4096];
      size_t total = 0;
      // A request is small: 1 MiB and 5 s at most.
      while (!whole && total < (1u << 20)) {
        pollfd q = {peer, POLLIN, 0};
        if (poll(&q, 1, 5000) != 1) break;
        ssize_t n = recv(peer, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        total += static_cast<size_t>(n);
        for (ssize_t i = 0; i < n && !whole; i++) {
          if (buffer[i] != '\0') {
            current += buffer[i];
          } else if (current.empty()) {
            whole = true;
          } else {
            texts.push_back(current);
            current.clear();
          }
        }
      }
    }
    if (whole) {
      s.handler(texts);
      (void)writeAll(peer, "1", 1);
    }
    close(peer);
  }
}

PlatformInstanceListener::~PlatformInstanceListener() {
  if (!state_) return;
  if (state_->wake[1] >= 0) (void)!write(state_->wake[1], "x", 1);
  if (state_->thread.joinable()) state_->thread.join();
  close(state_->fd);
  close(state_->wake[0]);
  close(state_->wake[1]);
  unlink(state_->path.c_str());
}
