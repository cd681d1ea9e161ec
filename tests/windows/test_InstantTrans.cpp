// The instant translation's settings, key and usage report against the test's own https
// server on 127.0.0.1 (stubserver.h), with the machine settings in a profile of the test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "global/kvoError.h"
#include "ipd/iptransmt.h"
#include "support/testsupport.h"
#include "windows/source/tavi/InstantTrans.h"
#include "windows/source/utils/profile.h"
#include "stubserver.h"

namespace {

using stubserver::Listener;
using stubserver::StubServer;

// Both the profile path and the update facts outlive a single test, so each test points them at
// its own values and TearDown puts them back. TearDown runs before the fixture's members are
// destroyed, so the profile path is cleared while its temporary folder still exists.
class InstantTrans : public ::testing::Test {
 protected:
  void SetUp() override {
    stubserver::clearProxies();
    profileSetPath(dir.file("profile.ini").c_str());
    UpdateFacts f;
    f.major = 7;
    f.minor = 1;
    f.build = 4;
    // The spaces here and in the build text make the query test cover escaping.
    f.product = "Tarvo Pro";
    f.primaryLanguage = 9;
    f.subLanguage = 1;
    f.buildText = "b 9";
    f.machineId = "M-1";
    instantTransSetFacts(f);
    kvoClearError();
  }
  void TearDown() override {
    profileSetPath("");
    instantTransSetFacts(UpdateFacts());
    kvoClearError();
  }
  // Settings must be written before instantTransPrepare, which takes its addresses from them.
  static void set(const char* name, const std::string& value) { profileWriteString("Machine", name, value.c_str()); }
  tarvotest::TempDir dir;
};

// Type and platform are not set by the fixture, and the query reports them as Unknown; the three
// version numbers are joined as 7.1.4.
TEST_F(InstantTrans, QueryCarriesTheVersionFacts) {
  std::string q;
  instantTransQuery(&q);
  EXPECT_EQ(q, "?version=7.1.4&build=b%209&product=Tarvo%20Pro&plang=9&slang=1&type=Unknown&platform=Unknown&mac=M-1");
}

// Without a configured https address nothing is sent and the error names the setting.
TEST_F(InstantTrans, MissingOrPlainAddressesSendNothing) {
  // Listens on a real port, so a request sent to the plain address would be noticed at the end.
  Listener l;
  std::string plain = "http://127.0.0.1:" + std::to_string(l.port);
  // PLAIN stands for the listener's http address, known only at run time. With both settings empty
  // the error names MTServiceBase, so that one is checked first.
  struct Case {
    const char* service;
    const char* tracking;
    int code;
    const char* named;
  } cases[] = {
      {"", "", KVO_ERR_NOT_AVAILABLE, "MTServiceBase"},
      {"https://127.0.0.1:1/mt", "", KVO_ERR_NOT_AVAILABLE, "MTTrackingBase"},
      {"https://127.0.0.1:1/mt", "PLAIN", KVO_ERR_URL, "MTTrackingBase"},
      {"PLAIN", "", KVO_ERR_URL, "MTServiceBase"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.service) + " " + c.tracking);
    set("MTServiceBase", strcmp(c.service, "PLAIN") == 0 ? plain : c.service);
    set("MTTrackingBase", strcmp(c.tracking, "PLAIN") == 0 ? plain : c.tracking);
    // Clears the previous case's error, which could otherwise satisfy the checks below.
    kvoClearError();
    MTSettings s;
    EXPECT_FALSE(instantTransPrepare(&s));
    EXPECT_EQ(kvoErrorCode(), c.code);
    EXPECT_NE(std::string(kvoErrorMessage()).find(c.named), std::string::npos) << kvoErrorMessage();
  }
  EXPECT_FALSE(l.contacted());
}

TEST_F(InstantTrans, KeyFromTheTrackingServiceAndUsageReport) {
  ASSERT_TRUE(tarvotest::haveProgram("python3"));
  ASSERT_TRUE(tarvotest::haveProgram("openssl"));
  StubServer server;
  ASSERT_TRUE(server.up);
  set("MTServiceBase", "https://127.0.0.1:9/mt/");
  set("MTTrackingBase", server.url("/track/"));
  set("WebCAFile", server.dir.file("cert.pem"));
  // The key is the part before the colon and the usage id the number after it, without the line
  // end: K3Y-abc and 42.
  server.reply("track_auto_trans_apikey", "K3Y-abc:42\n");
  MTSettings s;
  ASSERT_TRUE(instantTransPrepare(&s)) << kvoErrorMessage();
  EXPECT_STREQ(s.key, "K3Y-abc");
  EXPECT_EQ(s.usageId, 42);
  // The scheme is dropped and the closing slash kept.
  EXPECT_STREQ(s.serviceBase, "127.0.0.1:9/mt/");
  EXPECT_EQ(s.querySeparator, '?');
  EXPECT_NE(std::string(s.templatePath).find("/translate/autotransXML.cfg"), std::string::npos);
  std::string query;
  instantTransQuery(&query);
  // The space and line end after the query make the match fail if anything more is appended to it.
  EXPECT_NE(server.requests().find("POST /track/auto_trans_apikey" + query + " \n"), std::string::npos)
      << server.requests();

  // The usage report: the usage id and both languages, escaped.
  server.reply("track_add_usage_info", "ok");
  EXPECT_EQ(instantTransReportUsage(&s, "en", "zh Hans"), 1);
  EXPECT_NE(server.requests().find("POST /track/add_usage_info?uid=42&info1=en&info2=zh%20Hans \n"), std::string::npos);

  // Failures give code 66 with the reason: an error status, a reply without a key, an
  // untrusted certificate.
  struct Case {
    const char* reply;
    bool trusted;
  } cases[] = {{nullptr, true}, {":7", true}, {"two words:7", true}, {"K:1", false}};
  // The last case has a well-formed reply but no CA file, so only the certificate can make it
  // fail.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply ? c.reply : "404");
    if (c.reply) server.reply("track_auto_trans_apikey", c.reply);
    else remove(server.dir.file("track_auto_trans_apikey").c_str());
    MTSettings t;
    ipMTSettingsInit(&t);
    snprintf(t.trackingBase, sizeof t.trackingBase, "%s", server.url("/track").c_str());
    if (c.trusted) snprintf(t.caFile, sizeof t.caFile, "%s", server.dir.file("cert.pem").c_str());
    kvoClearError();
    EXPECT_FALSE(instantTransFetchKey(&t));
    EXPECT_EQ(kvoErrorCode(), 66);
    // rfind from position 0 matches only at the start, so the message must begin with this line.
    EXPECT_EQ(std::string(kvoErrorMessage()).rfind("Cannot start auto-translate\n", 0), 0u) << kvoErrorMessage();
    // Even a reply that arrived, such as the one with a space in its key, leaves no partial key
    // behind.
    EXPECT_STREQ(t.key, "");
  }
}

}  // namespace
