// The online service's session, request frame and queries against the test's own https
// server on 127.0.0.1 (stubserver.h), with the machine settings in a profile of the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "global/kvoError.h"
#include "support/testsupport.h"
#include "windows/source/tavi/OnlineService.h"
#include "windows/source/utils/profile.h"
#include "stubserver.h"

namespace {

using stubserver::Listener;
using stubserver::StubServer;

class Online : public ::testing::Test {
 protected:
  void SetUp() override {
    stubserver::clearProxies();
    profileSetPath(dir.file("profile.ini").c_str());
    kvoClearError();
    session.alert = [this](const std::string& text) { alerts.push_back(text); };
    session.remembered = [this] { return remembered; };
    session.loginDialog = [this](OnlineCredentials* c, bool editable, std::string* id) {
      shown.push_back(*c);
      if (dialogSession.empty()) return false;
      *id = dialogSession;
      return true;
    };
  }
  void TearDown() override {
    profileSetPath("");
    kvoClearError();
  }
  // The stub server as the default server, its certificate trusted.
  void serve(StubServer& server, const char* suffix = "") {
    profileWriteString("Machine", "OnlineServer", (server.url("") + suffix).c_str());
    profileWriteString("Machine", "OnlineApiKey", "0123abcd-0000-0000-0000-000000000000");
    profileWriteString("Machine", "WebCAFile", server.dir.file("cert.pem").c_str());
  }
  static int count(const std::string& log, const std::string& what) {
    int n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) n++;
    return n;
  }
  tarvotest::TempDir dir;
  OnlineSession session;
  OnlineCredentials remembered;
  std::vector<OnlineCredentials> shown;
  std::string dialogSession;
  std::vector<std::string> alerts;
};

TEST_F(Online, ServerAddressComesFromTheAccountTheFrameTheRememberedOrTheDefault) {
  profileWriteString("Machine", "OnlineServer", "https://default.example//");
  profileWriteString("Machine", "AutoTransServer", "https://auto.example/ ");
  profileWriteString("Machine", "AutoTransUser", "robot");
  EXPECT_EQ(session.getOnlineServer(), "https://default.example");
  remembered = {"me", "pw", "https://mine.example/ "};
  session.server.clear();
  EXPECT_EQ(session.getOnlineServer(), "https://mine.example");
  EXPECT_EQ(session.userName, "me");
  session.server = "https://frame.example/";
  EXPECT_EQ(session.getOnlineServer(), "https://frame.example");
  session.autoTransMode = 1;
  EXPECT_EQ(session.getOnlineServer(), "https://auto.example");
  EXPECT_EQ(session.userName, "robot");
}

TEST_F(Online, LoginSendsEscapedCredentialsOnceAndTakesOnlyATokenAsSession) {
  ASSERT_TRUE(tarvotest::haveProgram("python3"));
  ASSERT_TRUE(tarvotest::haveProgram("openssl"));
  StubServer server;
  ASSERT_TRUE(server.up);
  serve(server, "/");
  remembered = {"a@b.c", "p&w=x+%", server.url("")};
  server.reply("accounts_remote_login", "S3SS10N");
  ASSERT_TRUE(session.loginOnline(nullptr));
  EXPECT_EQ(session.sessionId, "S3SS10N");
  EXPECT_TRUE(shown.empty());
  std::string log = server.requests();
  EXPECT_NE(log.find("POST /accounts/remote_login/ username=a%40b.c&password=p%26w%3Dx%2B%25&api_key=0123abcd-0000-0000-"
                     "0000-000000000000&cat_tool=Tarvo%20v7\n"),
            std::string::npos)
      << log;
  // The same server again: the session is reused, nothing is sent.
  ASSERT_TRUE(session.loginOnline(nullptr));
  EXPECT_EQ(count(server.requests(), "remote_login"), 1);

  // A reply that is not one printable token is no session: the login window is shown (and
  // cancelled here).
  for (const char* reply : {"<html>\n<body>Server Error</body></html>", ""}) {
    OnlineSession fresh;
    fresh.remembered = session.remembered;
    fresh.loginDialog = session.loginDialog;
    server.reply("accounts_remote_login", reply);
    shown.clear();
    EXPECT_FALSE(fresh.loginOnline(nullptr)) << reply;
    EXPECT_EQ(fresh.sessionId, "");
    EXPECT_EQ(shown.size(), 1u);
  }

  // A server a file names gets no remembered password: nothing is sent, the window shows the
  // other server with the user name only; the session it makes is kept.
  int before = count(server.requests(), "remote_login");
  OnlineSession other;
  other.remembered = session.remembered;
  other.loginDialog = session.loginDialog;
  shown.clear();
  dialogSession = "FROM-DIALOG";
  ASSERT_TRUE(other.loginOnline("https://elsewhere.example"));
  EXPECT_EQ(count(server.requests(), "remote_login"), before);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].user, "a@b.c");
  EXPECT_EQ(shown[0].password, "");
  EXPECT_EQ(shown[0].server, "https://elsewhere.example");
  EXPECT_EQ(other.sessionId, "FROM-DIALOG");
}

TEST_F(Online, NoRequestWithoutASecureServer) {
  Listener l;
  profileWriteString("Machine", "OnlineServer", ("http://127.0.0.1:" + std::to_string(l.port)).c_str());
  remembered = {"me", "pw", ""};
  EXPECT_FALSE(session.loginOnline(nullptr));
  int32_t n = 0;
  EXPECT_EQ(session.GetTranslateOnlineLanguages(&n), nullptr);
  EXPECT_EQ(session.getOnlineUserDetails(), -1);
  EXPECT_FALSE(l.contacted());
}

TEST_F(Online, QueriesReadTheirRepliesAndReportFailures) {
  ASSERT_TRUE(tarvotest::haveProgram("python3"));
  ASSERT_TRUE(tarvotest::haveProgram("openssl"));
  StubServer server;
  ASSERT_TRUE(server.up);
  serve(server);
  session.sessionId = "S1";

  // Languages: an array of rows, optional keys left empty; anything else gives none, and a
  // failed second call leaves no table behind.
  server.reply("segments_get_languages",
               R"([{"lang_name":"de","lang_id":7,"language":"German","variation":"","lang_code":"de","nativeName":"Deutsch"},)"
               R"( {"lang_name":"fr-CA","lang_id":9,"language":"French","variation":"Canada"}])");
  int32_t n = 0;
  OnlineLanguage* table = session.GetTranslateOnlineLanguages(&n);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(table[0].nativeName, "Deutsch");
  EXPECT_EQ(table[0].lang_id, 7);
  EXPECT_STREQ(table[1].variation, "Canada");
  EXPECT_STREQ(table[1].lang_code, "");
  EXPECT_NE(server.requests().find("POST /segments/get_languages/ session_id=S1&auto_trans=0\n"), std::string::npos);
  for (const char* reply : {"[]", R"({"lang_name":"de"})", "not json"}) {
    server.reply("segments_get_languages", reply);
    EXPECT_EQ(session.GetTranslateOnlineLanguages(&n), nullptr) << reply;
    EXPECT_EQ(n, 0);
    EXPECT_EQ(session.languages, nullptr);
  }
  EXPECT_TRUE(alerts.empty());

  // User details; an invalid reply is error 42, shown.
  server.reply("segments_remote_get_user_details", R"({"user_id": 31})");
  EXPECT_EQ(session.getOnlineUserDetails(), 31);
  server.reply("segments_remote_get_user_details", R"({"user_id": "31"})");
  EXPECT_EQ(session.getOnlineUserDetails(), -1);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "Returned data from server invalid");

  // Final fee: target 0 sends nothing and keeps the outputs; a reply fills them.
  int fee = -5, credit = -5, issues = -5;
  std::string name = "keep", details = "keep";
  int before = count(server.requests(), "final_fee");
  EXPECT_EQ(session.getOnlineFinalFee(&fee, &credit, 0, &name, &issues, &details), 0);
  EXPECT_EQ(fee, -5);
  EXPECT_EQ(name, "keep");
  EXPECT_EQ(count(server.requests(), "final_fee"), before);
  server.reply("segments_remote_get_final_fee", R"({"fee_pages":3,"credit":10,"file_name":"doc.pdf","num_issues":2})");
  EXPECT_EQ(session.getOnlineFinalFee(&fee, &credit, 12, &name, &issues, &details), 0);
  EXPECT_EQ(fee, 3);
  EXPECT_EQ(credit, 10);
  EXPECT_EQ(name, "doc.pdf");
  EXPECT_EQ(session.docFileName, "doc.pdf");
  EXPECT_EQ(issues, 2);
  EXPECT_EQ(details, "");
  EXPECT_NE(server.requests().find("session_id=S1&target_id=12\n"), std::string::npos);

  // OCR fee, oldest document, deleting it: booleans count only as the literal true.
  server.reply("segments_remote_get_ocr_fee", R"({"fee_pages":1,"credit":2,"ocrs_used":3,"ocr_credit":4})");
  int a = 0, b = 0, c = 0, d = 0;
  EXPECT_EQ(session.getOnlineOcrFee(&a, &b, &c, &d, 12), 0);
  EXPECT_EQ(a + b * 10 + c * 100 + d * 1000, 4321);
  bool ok = true;
  std::string text;
  for (const char* flag : {"1", R"("true")", "null"}) {
    server.reply("segments_remote_get_oldest", std::string(R"({"doc":"old.pdf","success":)") + flag + "}");
    EXPECT_EQ(session.getOnlineOldest(&ok, &text), 0);
    EXPECT_FALSE(ok) << flag;
  }
  server.reply("segments_remote_delete_oldest", R"({"msg":"deleted","success":true})");
  EXPECT_EQ(session.deleteOnlineOldest(&ok, &text), 0);
  EXPECT_TRUE(ok);
  EXPECT_EQ(text, "deleted");
  // A missing endpoint: request failures with their own codes (not shown for the oldest).
  alerts.clear();
  EXPECT_EQ(session.getOnlineOldest(&ok, &text), 0);
  remove(server.dir.file("segments_remote_get_oldest").c_str());
  EXPECT_EQ(session.getOnlineOldest(&ok, &text), ONLINE_ERR_PROCESS);
  EXPECT_TRUE(alerts.empty());
  kvoClearError();

  // Import history: the summary is replaced; an invalid reply answers 255.
  server.reply("segments_remote_get_target_history", R"({"msg":"12 segments imported"})");
  EXPECT_EQ(session.getOnlineTargetHistory(12), 1);
  EXPECT_STREQ(session.importSummary, "12 segments imported");
  server.reply("segments_remote_get_target_history", "[]");
  EXPECT_EQ(session.getOnlineTargetHistory(12), 255);
  EXPECT_EQ(session.getOnlineTargetHistory(-1), 255);
}

}  // namespace
