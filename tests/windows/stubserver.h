// Servers of a test's own on 127.0.0.1 for the program's web conversations: a stub https
// server (stub_https_server.py) with a certificate made for the test, and a bare listening
// socket that shows whether anything connected at all.
#pragma once
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/testsupport.h"
#include "windows/source/tavi/UpdateCheck.h"

extern char** environ;

namespace stubserver {

// A socket listening on 127.0.0.1 that nobody accepts from: a connection attempt shows as a
// pending accept.
struct Listener {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  Listener() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 4);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Listener() { close(fd); }
  bool contacted() {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 200) > 0;
  }
};

// The stub https server with a fresh certificate for 127.0.0.1, stopped at the end.
struct StubServer {
  tarvotest::TempDir dir;
  pid_t pid = -1;
  int port = 0;
  bool up = false;
  StubServer() {
    tarvotest::RunResult cert = tarvotest::runProgram(
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days",
         "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", dir.file("key.pem"),
         "-out", dir.file("cert.pem")});
    if (cert.status != 0) return;
    {
      Listener l;  // a free port, given back
      port = l.port;
    }
    std::string script = std::string(TEST_SOURCE_DIR) + "/stub_https_server.py";
    std::vector<std::string> argv = {"python3", script, dir.path, std::to_string(port), dir.file("cert.pem"),
                                     dir.file("key.pem")};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid, "python3", nullptr, nullptr, args.data(), environ) != 0) pid = -1;
    for (int i = 0; i < 2400 && pid > 0 && !up; i++) {
      int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      up = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(fd);
      if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~StubServer() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port) + path; }
  void reply(const std::string& name, const std::string& body) { tarvotest::writeFile(dir.file(name), body); }
  std::string requests() const { return tarvotest::readFile(dir.file("requests.log")); }
  WebJob job(const std::string& path) const {
    WebJob j;
    j.address = url(path);
    j.caFile = dir.file("cert.pem");
    j.timeoutSeconds = 60;
    return j;
  }
};

inline void clearProxies() {
  for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
    unsetenv(v);
  setenv("NO_PROXY", "*", 1);
}

}  // namespace stubserver
