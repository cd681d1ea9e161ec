// The update check and the first-run notice against servers of the test's own on 127.0.0.1
// (stubserver.h).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/testsupport.h"
#include "windows/source/CWebAccess/CWebAccess.h"
#include "windows/source/tavi/UpdateCheck.h"
#include "windows/source/utils/profile.h"
#include "stubserver.h"

namespace {

using stubserver::Listener;
using stubserver::StubServer;
using stubserver::clearProxies;

UpdateFacts facts() {
  UpdateFacts f;
  f.major = 3;
  f.minor = 0;
  f.build = 5;
  f.product = "Tarvo Pro";
  f.primaryLanguage = 9;
  f.subLanguage = 2;
  f.buildText = "b 12";
  f.language = "en";
  f.machineId = "ABC-1";
  return f;
}

}  // namespace

TEST(UpdateCheck, FormAndQueryCarryTheFactsEscaped) {
  EXPECT_EQ(updateCheckForm(facts()),
            "major=3&minor=0&build=5&product=Tarvo%20Pro&plang=9&slang=2&type=Unknown&featureLevel=-1"
            "&buildTxt=b%2012&lang=en&platform=Unknown");
  EXPECT_EQ(firstRunQuery(facts()),
            "version=3.0.5&build=b%2012&product=Tarvo%20Pro&plang=9&slang=2&type=Unknown&platform=Unknown&mac=ABC-1");
}

// No address, a switched-off one or one that is not https: nothing is sent anywhere.
TEST(UpdateCheck, NothingIsSentWithoutASecureConfiguredAddress) {
  tarvotest::TempDir d;
  profileSetPath(d.file("profile.ini").c_str());
  for (const char* setting : {"", "None", "disable"}) {
    profileWriteString("Machine", "UpdateAddress", setting);
    profileWriteString("Machine", "InstallNoticeAddress", setting);
    EXPECT_EQ(updateCheckAddress(), "") << setting;
    EXPECT_EQ(firstRunAddress(), "") << setting;
  }
  profileWriteString("Machine", "UpdateAddress", "https://updates.example/upgrade_available/");
  EXPECT_EQ(updateCheckAddress(), "https://updates.example/upgrade_available/");
  profileSetPath("");

  std::string notice = "x";
  EXPECT_EQ(updateCheckRun(WebJob{}, "major=1", nullptr, &notice), 0);
  EXPECT_EQ(notice, "");

  Listener plain;
  for (std::string scheme : {"http://", "ftp://", "file://", "HTTP://"}) {
    WebJob job;
    job.address = scheme + "127.0.0.1:" + std::to_string(plain.port) + "/upgrade_available/";
    EXPECT_EQ(updateCheckRun(job, "major=1", nullptr, &notice), WEB_NOT_SECURE) << scheme;
    EXPECT_EQ(firstRunNoticeRun(job, "version=1", nullptr), WEB_NOT_SECURE) << scheme;
  }
  EXPECT_FALSE(plain.contacted());
}

TEST(UpdateCheck, StubServerRepliesBecomeTheNotice) {
  clearProxies();
  ASSERT_TRUE(tarvotest::haveProgram("python3"));
  ASSERT_TRUE(tarvotest::haveProgram("openssl"));
  StubServer server;
  ASSERT_TRUE(server.up);
  std::string form = updateCheckForm(facts());

  // A newer version: the first line, trimmed and without control characters.
  server.reply("upgrade_available", "  4.1.0 Tarvo\x07 4.1 \r\nsecond line\n");
  std::string notice;
  EXPECT_EQ(updateCheckRun(server.job("/upgrade_available/"), form, nullptr, &notice), WEB_OK);
  EXPECT_EQ(notice, "4.1.0 Tarvo 4.1");
  EXPECT_NE(server.requests().find("POST /upgrade_available/ " + form + "\n"), std::string::npos);

  // "OK": up to date. A reply over the limit, an error status and a certificate that is not
  // trusted give no notice.
  server.reply("upgrade_available", "OK");
  EXPECT_EQ(updateCheckRun(server.job("/upgrade_available/"), form, nullptr, &notice), WEB_OK);
  EXPECT_EQ(notice, "");
  server.reply("big", std::string(20000, '9'));
  EXPECT_EQ(updateCheckRun(server.job("/big"), form, nullptr, &notice), WEB_REPLY_TOO_LONG);
  EXPECT_EQ(notice, "");
  EXPECT_EQ(updateCheckRun(server.job("/missing"), form, nullptr, &notice), WEB_STATUS_ERROR);
  EXPECT_EQ(notice, "");
  WebJob untrusted = server.job("/upgrade_available/");
  untrusted.caFile.clear();
  server.reply("upgrade_available", "9.9.9");
  EXPECT_EQ(updateCheckRun(untrusted, form, nullptr, &notice), WEB_SEND_FAILED);
  EXPECT_EQ(notice, "");

  // A long line is cut to 63 bytes without splitting a character.
  server.reply("upgrade_available", std::string(62, 'v') + "\xc3\xa9tail");
  EXPECT_EQ(updateCheckRun(server.job("/upgrade_available/"), form, nullptr, &notice), WEB_OK);
  EXPECT_EQ(notice, std::string(62, 'v'));

  // The first-run notice: one GET with the query under the fixed path of the base address.
  server.reply("php_tarvoInstalled.php", "thanks");
  std::string query = firstRunQuery(facts());
  EXPECT_EQ(firstRunNoticeRun(server.job("/"), query, nullptr), WEB_OK);
  EXPECT_NE(server.requests().find("GET /php/tarvoInstalled.php?" + query + " \n"), std::string::npos);
}

// The worker threads leave the notice for the user-interface thread, once.
TEST(UpdateCheck, BackgroundThreadsHandTheNoticeOver) {
  clearProxies();
  ASSERT_TRUE(tarvotest::haveProgram("python3"));
  ASSERT_TRUE(tarvotest::haveProgram("openssl"));
  tarvotest::GlobalScope g;
  StubServer server;
  ASSERT_TRUE(server.up);
  server.reply("upgrade_available", "5.0.0");
  server.reply("php_tarvoInstalled.php", "");
  TaviBackgroundChecks checks;
  checks.StartUpdateCheck(nullptr, server.job("/upgrade_available/"), "major=1");
  checks.StartFirstRunNotice(nullptr, server.job(""), "version=1");
  checks.StartUpdateCheck(nullptr, WebJob{}, "major=1");  // no address: no thread
  checks.Wait();
  EXPECT_EQ(checks.TakeNotice(), "5.0.0");
  EXPECT_EQ(checks.TakeNotice(), "");
  std::string log = server.requests();
  EXPECT_NE(log.find("POST /upgrade_available/ major=1"), std::string::npos);
  EXPECT_NE(log.find("GET /php/tarvoInstalled.php?version=1"), std::string::npos);
}

// A server that never answers does not hold the program's exit: Stop ends the conversation
// (with a time-out far beyond the test's own limit, only the stop can end it).
TEST(UpdateCheck, StopEndsAConversationThatNeverAnswers) {
  clearProxies();
  tarvotest::GlobalScope g;
  Listener silent;
  WebJob job;
  job.address = "https://127.0.0.1:" + std::to_string(silent.port) + "/upgrade_available/";
  job.timeoutSeconds = 3600;
  TaviBackgroundChecks checks;
  checks.StartUpdateCheck(nullptr, job, "major=1");
  EXPECT_TRUE(silent.contacted());
  checks.Stop();
  EXPECT_EQ(checks.TakeNotice(), "");
}
