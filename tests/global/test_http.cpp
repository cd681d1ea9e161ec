// Every request of these tests goes to a server of the test's own on 127.0.0.1: a small socket
// server thread with canned replies, python3's http.server and a python3 TLS server with a
// self-signed certificate. Proxy settings of the environment are cleared so nothing leaves
// the machine.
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

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "global/http.h"
#include "global/kvoBuffer.h"
#include "global/kvoCurlWrite.h"
#include "global/kvoError.h"
#include "support/testsupport.h"

extern char** environ;

namespace {

void clearProxies() {
  for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY",
                        "all_proxy"})
    unsetenv(v);
  setenv("NO_PROXY", "*", 1);
}

// A port on 127.0.0.1 that nothing listens on (taken and given back).
int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

bool canConnect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// Canned replies by path: the raw bytes written back, then the connection is closed.
class CannedServer {
 public:
  explicit CannedServer(std::map<std::string, std::string> replies) : replies_(std::move(replies)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 8);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~CannedServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      size_t sp = request.find(' '), sp2 = request.find(' ', sp + 1);
      std::string path = sp == std::string::npos ? "" : request.substr(sp + 1, sp2 - sp - 1);
      auto it = replies_.find(path);
      std::string reply = it != replies_.end() ? it->second
                                               : "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found";
      for (size_t off = 0; off < reply.size();) {
        ssize_t n = write(c, reply.data() + off, reply.size() - off);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
      }
      shutdown(c, SHUT_WR);
      while (read(c, buf, sizeof buf) > 0) {}
      close(c);
    }
  }
  std::map<std::string, std::string> replies_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string ok(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

std::string content(const KVOBuffer* b) {
  return b->data ? std::string(reinterpret_cast<const char*>(b->data), b->length) : "";
}

// A program started with an argument vector and stopped at the end of the scope.
struct Spawned {
  pid_t pid = -1;
  explicit Spawned(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Spawned() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  // Waits until the server listens, or until it has exited. The bound is generous: a
  // loaded machine can take many seconds to start an interpreter under the sanitizers.
  bool waitForPort(int port) {
    for (int i = 0; i < 2400 && pid > 0; i++) {
      if (canConnect(port)) return true;
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

std::string binaryData(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (auto& ch : s) {
    x = x * 1103515245u + 12345u;
    ch = static_cast<char>(x >> 24);
  }
  return s;
}

}  // namespace

TEST(Http, DownloadsAndStatuses) {
  clearProxies();
  tarvotest::GlobalScope g;
  const std::string big = binaryData(3 << 20);
  CannedServer server({
      {"/file.bin", ok(big)},
      {"/empty", ok("")},
      {"/chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "5\r\nhello\r\n1\r\n \r\n5\r\nworld\r\n0\r\n\r\n"},
      {"/error", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 10\r\n\r\nerror page"},
      {"/moved", "HTTP/1.1 302 Found\r\nLocation: /file.bin\r\nContent-Length: 5\r\n\r\nmoved"},
      {"/short", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(100, 'x')},
  });
  KVOBuffer* b = kvoBufferCreateX();
  ASSERT_EQ(kvoHttpGet(server.url("/file.bin").c_str(), b), 0);
  EXPECT_TRUE(content(b) == big);
  kvoBufferClear(b);
  ASSERT_EQ(kvoHttpGet(server.url("/chunked").c_str(), b), 0);
  EXPECT_EQ(content(b), "hello world");
  // The body is appended to what the buffer holds.
  ASSERT_EQ(kvoHttpGet(server.url("/empty").c_str(), b), 0);
  EXPECT_EQ(content(b), "hello world");

  // A failing status is an error and leaves nothing of the error page in the buffer.
  for (const char* path : {"/missing", "/error", "/moved"}) {
    kvoClearError();
    EXPECT_EQ(kvoHttpGet(server.url(path).c_str(), b), 48) << path;
    EXPECT_STREQ(kvoErrorMessage(), "22") << path;
    EXPECT_EQ(content(b), "hello world") << path;
    EXPECT_EQ(b->data[b->length], 0);
  }
  // A transfer cut short keeps what arrived, and reports libcurl's code.
  kvoBufferClear(b);
  EXPECT_EQ(kvoHttpGet(server.url("/short").c_str(), b), 48);
  EXPECT_STREQ(kvoErrorMessage(), "18");
  EXPECT_EQ(content(b), std::string(100, 'x'));
  kvoBufferFree(b);
}

TEST(Http, UnreachableAndRefusedUrls) {
  clearProxies();
  tarvotest::GlobalScope g;
  KVOBuffer* b = kvoBufferCreateX();
  std::string url = "http://127.0.0.1:" + std::to_string(freePort()) + "/";
  EXPECT_EQ(kvoHttpGet(url.c_str(), b), 48);
  EXPECT_STREQ(kvoErrorMessage(), "7");  // could not connect
  // Only http and https: local files and other protocols are refused before any transfer.
  for (const char* u : {"file:///etc/hostname", "ftp://127.0.0.1:1/x", "gopher://127.0.0.1:1/"}) {
    EXPECT_EQ(kvoHttpGet(u, b), 48) << u;
    EXPECT_STREQ(kvoErrorMessage(), "1") << u;  // unsupported protocol
  }
  EXPECT_EQ(kvoHttpGet("not a url", b), 48);
  EXPECT_EQ(kvoBufferGetLength(b), 0u);
  kvoBufferFree(b);
}

TEST(Http, WriteCallbackAppendsOrRefuses) {
  tarvotest::GlobalScope g;
  KVOBuffer* b = kvoBufferCreateX();
  char data[10] = "abcdefghi";
  EXPECT_EQ(kvoCurlWriteToBuffer(data, 1, 9, b), 9u);
  EXPECT_EQ(kvoCurlWriteToBuffer(data, 3, 3, b), 9u);
  EXPECT_EQ(content(b), "abcdefghiabcdefghi");
  EXPECT_EQ(kvoCurlWriteToBuffer(data, SIZE_MAX / 2, 3, b), 0u);  // size overflow
  EXPECT_EQ(kvoErrorCode(), 4);
  EXPECT_EQ(content(b), "abcdefghiabcdefghi");
  kvoBufferFree(b);
}

// A real server: python3's http.server on 127.0.0.1 serving a corpus file.
TEST(Http, FileFromPythonServerIsByteIdentical) {
  clearProxies();
  ASSERT_TRUE(tarvotest::haveProgram("python3"));
  tarvotest::GlobalScope g;
  const std::string dir = tarvotest::corpusDir() + "/samples";
  const std::string name = "009-pdflatex-geotopo_GeoTopo-komprimiert.pdf";
  const std::string expected = tarvotest::readFile(dir + "/" + name);
  ASSERT_GT(expected.size(), 100000u);
  int port = freePort();
  Spawned server({"python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory", dir,
                  std::to_string(port)});
  ASSERT_TRUE(server.waitForPort(port));
  KVOBuffer* b = kvoBufferCreateX();
  std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
  ASSERT_EQ(kvoHttpGet((base + name).c_str(), b), 0) << kvoErrorMessage();
  EXPECT_TRUE(content(b) == expected);
  kvoBufferClear(b);
  EXPECT_EQ(kvoHttpGet((base + "no-such-file.pdf").c_str(), b), 48);
  EXPECT_EQ(kvoBufferGetLength(b), 0u);
  kvoBufferFree(b);
}

// Certificate checks stay on: a TLS server with a self-signed certificate is refused.
TEST(Http, SelfSignedCertificateIsRefused) {
  clearProxies();
  ASSERT_TRUE(tarvotest::haveProgram("python3"));
  ASSERT_TRUE(tarvotest::haveProgram("openssl"));
  tarvotest::GlobalScope g;
  tarvotest::TempDir d;
  tarvotest::RunResult cert = tarvotest::runProgram(
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
       "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", d.file("key.pem"),
       "-out", d.file("cert.pem")});
  ASSERT_EQ(cert.status, 0);
  tarvotest::writeFile(d.file("index.html"), "secret");
  int port = freePort();
  const char* script =
      "import http.server, ssl, sys, functools\n"
      "h = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])\n"
      "s = http.server.HTTPServer(('127.0.0.1', int(sys.argv[2])), h)\n"
      "c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
      "c.load_cert_chain(sys.argv[3], sys.argv[4])\n"
      "s.socket = c.wrap_socket(s.socket, server_side=True)\n"
      "s.serve_forever()\n";
  Spawned server({"python3", "-c", script, d.path, std::to_string(port), d.file("cert.pem"),
                  d.file("key.pem")});
  ASSERT_TRUE(server.waitForPort(port));
  KVOBuffer* b = kvoBufferCreateX();
  std::string url = "https://127.0.0.1:" + std::to_string(port) + "/index.html";
  EXPECT_EQ(kvoHttpGet(url.c_str(), b), 48);
  EXPECT_STREQ(kvoErrorMessage(), "60");  // peer certificate cannot be verified
  EXPECT_EQ(kvoBufferGetLength(b), 0u);
  kvoBufferFree(b);
}
