// The HTTP client's address parsing, downloads, XML replies and reachability check against the
// stub https server of the test's own on 127.0.0.1 (stubserver.h).
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "global/kvoError.h"
#include "global/kvoProgress.h"
#include "support/testsupport.h"
#include "windows/source/CWebAccess/CWebAccess.h"
#include "windows/source/utils/profile.h"
#include "stubserver.h"

namespace {

using stubserver::Listener;
using stubserver::StubServer;

struct ParseCase {
  const char* url;
  const char* server;
  const char* object;
  bool secure;
  int port;
};

// What a download reported: its messages and whether it is to be cancelled.
struct ProgressLog {
  std::vector<std::string> messages;
  bool cancel = false;
};

void logMessage(void* user, int, const char* text) { static_cast<ProgressLog*>(user)->messages.push_back(text); }
void noPercent(void*, int) {}
int askCancel(void* user) { return static_cast<ProgressLog*>(user)->cancel ? 1 : 0; }

// The stub's certificate is the machine's "WebCAFile" for the objects made while this lives.
struct TrustStub {
  tarvotest::TempDir d;
  explicit TrustStub(const StubServer& server) {
    profileSetPath(d.file("profile.ini").c_str());
    profileWriteString("Machine", "WebCAFile", server.dir.file("cert.pem").c_str());
  }
  ~TrustStub() { profileSetPath(""); }
};

}  // namespace

TEST(CWebAccess, ParseHttpUrlTakesHostPortAndPath) {
  const ParseCase cases[] = {
      {"https://files.example:8443/a/b.pdf", "files.example", "a/b.pdf", true, 8443},
      {"http://files.example:abc/x", "files.example:abc", "x", false, 80},
      {"http://files.example:080/x", "files.example:080", "x", false, 80},  // reads back as 80
      {"https://files.example", "files.example", "kept", true, 443},       // no "/": the caller's path
      {"files.example/y", "files.example", "y", false, 80},
  };
  for (const ParseCase& c : cases) {
    std::string server, object = "kept";
    bool secure = !c.secure;
    uint16_t port = 0;
    parseHttpUrl(c.url, &server, &object, &secure, &port);
    EXPECT_EQ(server, c.server) << c.url;
    EXPECT_EQ(object, c.object) << c.url;
    EXPECT_EQ(secure, c.secure) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
  }
}

TEST(CWebAccess, DownloadsReportPercentFromBytesAndRefuseWhatTheyCannotSize) {
  stubserver::clearProxies();
  StubServer server;
  ASSERT_TRUE(server.up);
  TrustStub trust(server);
  tarvotest::TempDir out;
  ProgBar* bar = kvoProgressCreate(100);
  ProgressLog log;
  kvoProgressSetCallbacks(bar, logMessage, noPercent, askCancel, nullptr, &log);

  // Under 1 KiB with a progress record: the whole file and 100 %, no division by zero.
  std::string small(500, 'x');
  server.reply("small.bin", small);
  ASSERT_EQ(downloadUrlToFile(server.url("/small.bin").c_str(), out.file("small.bin").c_str(), bar), 0)
      << kvoErrorMessage();
  EXPECT_EQ(tarvotest::readFile(out.file("small.bin")), small);
  ASSERT_FALSE(log.messages.empty());
  EXPECT_EQ(log.messages.front(), "Downloading file small.bin...");
  EXPECT_EQ(log.messages.back(), "Downloading file small.bin... 100%");
  EXPECT_FLOAT_EQ(kvoProgressGetDone(bar), 100);

  // No Content-Length: with progress 11 and no file; without, the file.
  server.reply("open.bin", "open ended");
  server.reply("open.bin.nolength", "");
  kvoProgressReset(bar);
  EXPECT_EQ(downloadUrlToFile(server.url("/open.bin").c_str(), out.file("open1.bin").c_str(), bar), KVO_ERR_READ);
  EXPECT_EQ(std::string(kvoErrorMessage()).rfind("Unable to get size of file to download", 0), 0u);
  EXPECT_NE(access(out.file("open1.bin").c_str(), F_OK), 0);
  EXPECT_EQ(downloadUrlToFile(server.url("/open.bin").c_str(), out.file("open2.bin").c_str(), nullptr), 0);
  EXPECT_EQ(tarvotest::readFile(out.file("open2.bin")), "open ended");

  // A 404 page and a plain http address are no download; a cancel stops at the first block.
  EXPECT_EQ(downloadUrlToFile(server.url("/missing.bin").c_str(), out.file("missing.bin").c_str(), nullptr),
            KVO_ERR_OPEN);
  EXPECT_NE(access(out.file("missing.bin").c_str(), F_OK), 0);
  Listener plain;
  std::string http = "http://127.0.0.1:" + std::to_string(plain.port) + "/small.bin";
  EXPECT_EQ(downloadUrlToFile(http.c_str(), out.file("plain.bin").c_str(), nullptr), KVO_ERR_OPEN);
  EXPECT_FALSE(plain.contacted());
  server.reply("big.bin", std::string(200000, 'y'));
  kvoProgressReset(bar);
  log.cancel = true;
  EXPECT_EQ(downloadUrlToFile(server.url("/big.bin").c_str(), out.file("big.bin").c_str(), bar), KVO_ERR_CANCEL);
  EXPECT_LT(tarvotest::readFile(out.file("big.bin")).size(), 200000u);
  kvoProgressFree(bar);
}

TEST(CWebAccess, XmlRepliesAndReachability) {
  stubserver::clearProxies();
  StubServer server;
  ASSERT_TRUE(server.up);
  TrustStub trust(server);
  server.reply("ok", "<Reply><ResponseKey>K-42</ResponseKey></Reply>");
  server.reply("refused", "<Reply><ResponseKey>no<ErrorMessage>bad key</ErrorMessage></ResponseKey></Reply>");
  server.reply("garbage", "not <xml");
  std::string reply;
  EXPECT_EQ(httpGetXmlReply(server.url("/ok").c_str(), &reply), 1);
  EXPECT_EQ(reply, "K-42");
  EXPECT_EQ(httpGetXmlReply(server.url("/refused").c_str(), &reply), 0);
  EXPECT_NE(reply.find("no"), std::string::npos);
  for (const char* path : {"/garbage", "/none"}) {
    EXPECT_EQ(httpGetXmlReply(server.url(path).c_str(), &reply), 0) << path;
    EXPECT_EQ(reply, "") << path;
  }
  EXPECT_TRUE(checkUrlReachable(server.url("/ok").c_str()));
  EXPECT_FALSE(checkUrlReachable(server.url("/none").c_str()));
  EXPECT_NE(server.requests().find("POST /ok"), std::string::npos);
}

// Plain http is contacted only by an object that allows it.
TEST(CWebAccess, PlainHttpOnlyWhenAllowed) {
  stubserver::clearProxies();
  Listener plain;
  std::string url = "http://127.0.0.1:" + std::to_string(plain.port) + "/form";
  std::string reply;
  CWebAccess refused;
  EXPECT_EQ(refused.PostForm(url.c_str(), "a=1", &reply), WEB_NOT_SECURE);
  EXPECT_FALSE(plain.contacted());
  CWebAccess allowed;
  allowed.AllowPlainHttp(true);
  allowed.SetTimeout(1);
  EXPECT_EQ(allowed.PostForm(url.c_str(), "a=1", &reply), WEB_SEND_FAILED);  // nobody answers
  EXPECT_TRUE(plain.contacted());
}
