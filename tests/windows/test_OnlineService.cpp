// The online service's session, request frame and queries against the test's own https
// server on 127.0.0.1 (stubserver.h), with the machine settings in a profile of the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "global/kvoProgress.h"
#include "windows/source/CWebAccess/CWebAccess.h"
#include "support/testsupport.h"
#include "windows/source/tavi/OnlineService.h"
#include "windows/source/utils/profile.h"
#include "stubserver.h"

namespace {

using stubserver::Listener;
using stubserver::StubServer;

// Runs the online session and the document jobs built on it against a local https server, checking
// both the requests that go out and the results, error codes and messages left behind. The base
// fixture moves the profile to a temporary directory and replaces the session's login window and
// alerts with recorders. A test that wants answers calls serve() first, because the session reads
// the server address, API key and CA file from that profile. Replies are files named after the
// request path with slashes turned into underscores, so they are set before a call and the request
// log is read after it. The task fixture adds a progress record and a clock that moves when the
// session waits, so half an hour of polling takes no real time.
class Online : public ::testing::Test {
 protected:
  void SetUp() override {
    stubserver::clearProxies();
    profileSetPath(dir.file("profile.ini").c_str());
    kvoClearError();
    session.alert = [this](const std::string& text) { alerts.push_back(text); };
    // Returns the member as it is at the time of the call, so a test can assign remembered after
    // SetUp and still be heard.
    session.remembered = [this] { return remembered; };
    session.loginDialog = [this](OnlineCredentials* c, bool editable, std::string* id) {
      // Copied before the answer is decided, so a cancelled window is recorded as well.
      shown.push_back(*c);
      if (dialogSession.empty()) return false;
      *id = dialogSession;
      return true;
    };
  }
  void TearDown() override {
    // The profile path and the last error outlive a test, so both are reset before the temporary
    // directory is removed.
    profileSetPath("");
    kvoClearError();
  }
  // The stub server as the default server, its certificate trusted.
  void serve(StubServer& server, const char* suffix = "") {
    profileWriteString("Machine", "OnlineServer", (server.url("") + suffix).c_str());
    profileWriteString("Machine", "OnlineApiKey", "0123abcd-0000-0000-0000-000000000000");
    profileWriteString("Machine", "WebCAFile", server.dir.file("cert.pem").c_str());
  }
  // Counts by restarting one character past the start of the last hit. The request log keeps
  // growing during a test, so callers compare a count taken before a step with one taken after it.
  static int count(const std::string& log, const std::string& what) {
    int n = 0;
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) n++;
    return n;
  }
  tarvotest::TempDir dir;
  OnlineSession session;
  OnlineCredentials remembered;
  // One entry per opening of the login window, holding what it was offered; the size therefore
  // tells how often it was shown.
  std::vector<OnlineCredentials> shown;
  // The session id the login window hands back; empty means the user cancelled.
  std::string dialogSession;
  std::vector<std::string> alerts;
};

TEST_F(Online, ServerAddressComesFromTheAccountTheFrameTheRememberedOrTheDefault) {
  profileWriteString("Machine", "OnlineServer", "https://default.example//");
  profileWriteString("Machine", "AutoTransServer", "https://auto.example/ ");
  profileWriteString("Machine", "AutoTransUser", "robot");
  EXPECT_EQ(session.getOnlineServer(), "https://default.example");
  remembered = {"me", "pw", "https://mine.example/ "};
  // A server set in the session outranks the remembered one, as a later step shows, so it has to
  // be empty for the remembered account to be used.
  session.server.clear();
  EXPECT_EQ(session.getOnlineServer(), "https://mine.example");
  // Looking up the address also changes the session: the user name of the account that supplied
  // the server is taken over with it.
  EXPECT_EQ(session.userName, "me");
  session.server = "https://frame.example/";
  EXPECT_EQ(session.getOnlineServer(), "https://frame.example");
  // Automatic mode wins even though session.server is still set, and it switches the user name to
  // the account of that mode.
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
  // These characters have a meaning in a form body: & ends a field, = splits name from value, +
  // reads as a blank and % starts an escape. Sent unescaped, the password would arrive cut or
  // altered; escaped it is p%26w%3Dx%2B%25.
  remembered = {"a@b.c", "p&w=x+%", server.url("")};
  server.reply("accounts_remote_login", "S3SS10N");
  ASSERT_TRUE(session.loginOnline(nullptr));
  EXPECT_EQ(session.sessionId, "S3SS10N");
  // Remembered credentials were enough, so the window stayed closed.
  EXPECT_TRUE(shown.empty());
  std::string log = server.requests();
  EXPECT_NE(log.find("POST /accounts/remote_login/ username=a%40b.c&password=p%26w%3Dx%2B%25&api_key=0123abcd-0000-0000-"
                     "0000-000000000000&cat_tool=Tarvo%20v7\n"),
            std::string::npos)
      << log;
  // The same server again: the session is reused, nothing is sent.
  ASSERT_TRUE(session.loginOnline(nullptr));
  EXPECT_EQ(count(server.requests(), "remote_login"), 1);
  // Also when the login came from the window and nothing is remembered.
  {
    // This session has no remembered hook, so the first login has to go through the window. The
    // second call names the same server with a trailing slash; if the two spellings were taken for
    // different servers, the window would open again and shown would hold two entries.
    OnlineSession viaWindow;
    viaWindow.loginDialog = session.loginDialog;
    dialogSession = "W1";
    shown.clear();
    ASSERT_TRUE(viaWindow.loginOnline(nullptr));
    viaWindow.server = server.url("/");  // the server typed in the window
    ASSERT_TRUE(viaWindow.loginOnline(nullptr));
    EXPECT_EQ(shown.size(), 1u);
    // From here the window acts as cancelled, which the rejected replies below rely on.
    dialogSession.clear();
  }

  // A reply that is not one printable token is no session: the login window is shown (and
  // cancelled here).
  for (const char* reply : {"<html>\n<body>Server Error</body></html>", ""}) {
    // A new session for each reply, because the outer one already holds a session id and would
    // reuse it without sending a request.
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
  // The remembered password belongs to the user's own server; even filling it into the window
  // would offer it to a different host.
  EXPECT_EQ(shown[0].password, "");
  EXPECT_EQ(shown[0].server, "https://elsewhere.example");
  EXPECT_EQ(other.sessionId, "FROM-DIALOG");
}

TEST_F(Online, NoRequestWithoutASecureServer) {
  // Accepts connections on a plain http port and notes whether there was one, so the test can
  // prove that nothing was sent rather than just that the calls failed.
  Listener l;
  profileWriteString("Machine", "OnlineServer", ("http://127.0.0.1:" + std::to_string(l.port)).c_str());
  // The remembered server is left empty so that the http address from the profile is the one in
  // effect.
  remembered = {"me", "pw", ""};
  EXPECT_FALSE(session.loginOnline(nullptr));
  int32_t n = 0;
  EXPECT_EQ(session.GetTranslateOnlineLanguages(&n), nullptr);
  EXPECT_EQ(session.getOnlineUserDetails(), -1);
  // Checked last so that it covers the login and both queries.
  EXPECT_FALSE(l.contacted());
}

TEST_F(Online, QueriesReadTheirRepliesAndReportFailures) {
  ASSERT_TRUE(tarvotest::haveProgram("python3"));
  ASSERT_TRUE(tarvotest::haveProgram("openssl"));
  StubServer server;
  ASSERT_TRUE(server.up);
  serve(server);
  // With an id already set the queries go out without a login, which would fail here: the server
  // has no login reply and the window is cancelled.
  session.sessionId = "S1";

  // Languages: an array of rows, optional keys left empty; anything else gives none, and a
  // failed second call leaves no table behind.
  server.reply("segments_get_languages",
               R"([{"lang_name":"de","lang_id":7,"language":"German","variation":"","lang_code":"de","nativeName":"Deutsch"},)"
               R"( {"lang_name":"fr-CA","lang_id":9,"language":"French","variation":"Canada"}])");
  int32_t n = 0;
  // Read the rows before asking again: the table is reachable as session.languages, which a
  // failing call sets to null, so the old pointer cannot be relied on afterwards.
  OnlineLanguage* table = session.GetTranslateOnlineLanguages(&n);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(n, 2);
  EXPECT_STREQ(table[0].nativeName, "Deutsch");
  EXPECT_EQ(table[0].lang_id, 7);
  EXPECT_STREQ(table[1].variation, "Canada");
  EXPECT_STREQ(table[1].lang_code, "");
  EXPECT_NE(server.requests().find("POST /segments/get_languages/ session_id=S1&auto_trans=0\n"), std::string::npos);
  // An empty array, an object where an array is expected, and text that is not JSON are treated
  // alike: null table, count 0 and no alert.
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
  // A number in quotes is not taken as a number, so this reply counts as invalid although its
  // digits match the one before.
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
  // The reply leaves out details. Its output is then emptied instead of keeping "keep", unlike the
  // call with target 0, which leaves the outputs as they were.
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
  // Puts each output in its own decimal place, 1 + 20 + 300 + 4000 = 4321, so two swapped outputs
  // would give another sum.
  EXPECT_EQ(a + b * 10 + c * 100 + d * 1000, 4321);
  // Starts true so that a call that does not write the flag fails the first check.
  bool ok = true;
  std::string text;
  for (const char* flag : {"1", R"("true")", "null"}) {
    server.reply("segments_remote_get_oldest", std::string(R"({"doc":"old.pdf","success":)") + flag + "}");
    // A flag of the wrong type is no error: the call still returns 0 and the flag reads as false.
    EXPECT_EQ(session.getOnlineOldest(&ok, &text), 0);
    EXPECT_FALSE(ok) << flag;
  }
  server.reply("segments_remote_delete_oldest", R"({"msg":"deleted","success":true})");
  EXPECT_EQ(session.deleteOnlineOldest(&ok, &text), 0);
  EXPECT_TRUE(ok);
  EXPECT_EQ(text, "deleted");
  // A missing endpoint: request failures with their own codes (not shown for the oldest).
  alerts.clear();
  // Succeeds once more while the reply file exists, so the failure below can only come from
  // removing it.
  EXPECT_EQ(session.getOnlineOldest(&ok, &text), 0);
  remove(server.dir.file("segments_remote_get_oldest").c_str());
  EXPECT_EQ(session.getOnlineOldest(&ok, &text), ONLINE_ERR_PROCESS);
  EXPECT_TRUE(alerts.empty());
  kvoClearError();

  // Import history: the summary is replaced; an invalid reply answers 255.
  server.reply("segments_remote_get_target_history", R"({"msg":"12 segments imported"})");
  EXPECT_EQ(session.getOnlineTargetHistory(12), 1);
  EXPECT_STREQ(session.importSummary, "12 segments imported");
  // An array is valid JSON but not the object expected here, and that is enough for 255.
  server.reply("segments_remote_get_target_history", "[]");
  EXPECT_EQ(session.getOnlineTargetHistory(12), 255);
  EXPECT_EQ(session.getOnlineTargetHistory(-1), 255);
}

// A progress record that keeps its two status lines, and a session clock the test drives.
struct TaskRig {
  // Owned by the rig and freed in its destructor; jobs just borrow the pointer.
  ProgBar* bar = kvoProgressCreate(100);
  std::string lines[2];
  std::vector<std::string> messages;
  int64_t now = 0;
  int waits = 0;
  // How far the clock moves per wait. The default matches the poll interval; a test raises it to
  // let minutes or hours pass in a few polls.
  int64_t step = kOnlineTaskPollMs;
  // Static because the progress record takes a plain function and a user pointer, which here is
  // the rig. Kinds other than 0 and 1 are dropped, which keeps the index inside lines.
  static void onMessage(void* user, int kind, const char* text) {
    auto* rig = static_cast<TaskRig*>(user);
    if (kind >= 0 && kind < 2) rig->lines[kind] = text;
  }
  // The callbacks and the session's hooks keep this rig's address, so it must stay where it was
  // built for as long as the session or the bar is used.
  explicit TaskRig(OnlineSession* s) {
    kvoProgressSetCallbacks(bar, onMessage, nullptr, nullptr, nullptr, this);
    s->nowMs = [this] { return now; };
    // Takes the place of sleeping: it counts the wait, moves the clock by step and checks that the
    // session asked for the 2000 ms poll interval whatever step is.
    s->wait = [this](int ms, ProgBar*) {
      waits++;
      now += step;
      EXPECT_EQ(ms, 2000);
    };
    s->message = [this](const std::string& text, const std::string& title, OnlineMessageKind) {
      // Title and text are joined with a bar so that one string comparison checks both.
      messages.push_back(title + "|" + text);
      return false;
    };
  }
  ~TaskRig() { kvoProgressFree(bar); }
};

class OnlineTasks : public Online {
 protected:
  void SetUp() override {
    // Must come first: it points the profile at the temporary file that serve() then writes to.
    Online::SetUp();
    ASSERT_TRUE(tarvotest::haveProgram("python3"));
    ASSERT_TRUE(tarvotest::haveProgram("openssl"));
    ASSERT_TRUE(server.up);
    serve(server);
    session.sessionId = "S1";
    session.targetId = 40;
    job.session = &session;
    job.progress = rig.bar;
  }
  StubServer server;
  // The session belongs to the base class and so already exists when the rig hooks into it.
  TaskRig rig{&session};
  OnlineJob job;
};

TEST_F(OnlineTasks, UploadSendsSixFieldsAndTheFileThenFollowsTheExportAndXliffTasks) {
  // A file of several 64 KiB blocks holding CR LF, zero bytes and the boundary itself.
  std::string pdf = "%PDF-1.4\r\n";
  // Each round adds one byte, the boundary and a line break. Growing to at least 150000 bytes
  // passes two blocks of 65536 (131072 together), so the upload has to join a third block
  // correctly. The boundary copies follow a single byte and not the two dashes of a real
  // delimiter, so a correct reader must leave them in the file.
  for (int i = 0; pdf.size() < 150000; i++) pdf += std::string(1, static_cast<char>(i % 256)) + kWebBoundary + "\r\n";
  tarvotest::writeFile(dir.file("My doc.pdf"), pdf);
  job.path = dir.file("My doc.pdf");
  job.sourceLangId = 3;
  job.target = 7;
  job.targetLangCode = "de";
  job.targetLangText = "German - Deutsch";
  // No fee in this reply, so the upload goes on to the tasks without a purchase window. Its ids,
  // 77 and 5, differ from those the export yields, which makes visible which set a later request
  // uses.
  server.reply("segments_remote_upload", R"({"file_name":"My doc.pdf","target_lang":"de","target_lang_id":77,"doc_id":5})");
  server.reply("segments_remote_export2", R"({"task_id":9})");
  // A reply ending in .1 or .2 answers the first or second request for that path, and the one
  // without a number answers the later ones. The export task thus gets an active and then a
  // finished status, and the XLIFF task the plain "Done".
  server.reply("segments_remote_task_status.1",
               R"({"value":50,"msg":"Exporting","status":"no","timeLeft":"1 min","active":true})");
  server.reply("segments_remote_task_status.2", R"({"value":100,"status":"error","active":false})");
  server.reply("segments_get_ocr_doc_id", R"({"target_lang_id":78,"doc_id":6})");
  server.reply("segments_remote_build_xliff", R"({"task_id":10})");
  server.reply("segments_remote_task_status", R"({"value":100,"status":"Done","timeLeft":"","active":false})");
  EXPECT_EQ(uploadDocumentOnline(&job), 0) << kvoErrorMessage();
  EXPECT_EQ(job.error, 0);
  EXPECT_EQ(session.targetId, 78);  // the export task's ids
  EXPECT_EQ(job.docId, 6);
  EXPECT_EQ(session.docFileName, "My doc.pdf");
  // The short code, not the longer display text that was put in the job.
  EXPECT_EQ(session.targetLangText, "de");
  // Polling asks first and waits afterwards, so the XLIFF task, finished at its first poll, adds
  // no wait.
  EXPECT_EQ(rig.waits, 1);  // one wait between the export task's two polls
  std::string log = server.requests();
  // The export still uses the upload's target 77, while the XLIFF request below must use 78, the
  // id fetched after the export.
  EXPECT_NE(log.find("POST /segments/remote_export2/ session_id=S1&target_id=77&can_ocr=True\n"), std::string::npos);
  EXPECT_NE(log.find("POST /segments/remote_task_status/ session_id=S1&task_id=9\n"), std::string::npos);
  EXPECT_NE(log.find("POST /segments/remote_build_xliff/ session_id=S1&target_id=78\n"), std::string::npos);
  EXPECT_NE(log.find("POST /segments/remote_task_status/ session_id=S1&task_id=10\n"), std::string::npos);
  EXPECT_EQ(rig.lines[0], "Done");
  EXPECT_EQ(rig.lines[1], "");
  EXPECT_TRUE(rig.messages.empty());

  // The body as a mail parser reads it: the six fields in order, then the file unchanged.
  std::string header = tarvotest::readFile(server.dir.file("headers.log"));
  EXPECT_NE(header.find(std::string("segments_remote_upload multipart/form-data; boundary=") + kWebBoundary),
            std::string::npos);
  // The saved body has no header of its own, so the script puts a Content-Type line with the
  // boundary in front before parsing. It prints the plain fields and writes the file part to the
  // third argument, since its bytes cannot be compared as printed text.
  const char* script =
      "import email, email.policy, sys\n"
      "raw = open(sys.argv[1], 'rb').read()\n"
      "msg = email.message_from_bytes(b'Content-Type: multipart/form-data; boundary=' + sys.argv[2].encode() + "
      "b'\\r\\n\\r\\n' + raw, policy=email.policy.HTTP)\n"
      "for part in msg.iter_parts():\n"
      "    name = part.get_param('name', header='content-disposition')\n"
      "    data = part.get_payload(decode=True)\n"
      "    if name == 'filename':\n"
      "        open(sys.argv[3], 'wb').write(data)\n"
      "        print('file', part.get_filename(), part.get_content_type())\n"
      "    else:\n"
      "        print(name, data.decode())\n";
  tarvotest::RunResult parsed = tarvotest::runProgram(
      {"python3", "-c", script, server.dir.file("segments_remote_upload.body.1"), kWebBoundary, dir.file("got.pdf")});
  ASSERT_EQ(parsed.status, 0) << parsed.out;
  // print puts a blank between name and value, so the empty field that follows the file shows as
  // "submitted " with the blank at its end.
  EXPECT_EQ(parsed.out,
            "session_id S1\nauto_trans 0\nfinal 1\noriginal_lang 3\ntarget_lang de\ntarget_lang_name German - Deutsch\n"
            "file My doc.pdf application/pdf\nsubmitted \n");
  // Compared as a plain condition so that a mismatch does not print 150000 bytes of binary data.
  EXPECT_TRUE(tarvotest::readFile(dir.file("got.pdf")) == pdf);
}

TEST_F(OnlineTasks, UploadWithAFeeAsksTheBuyFinalWindowOrStopsForScans) {
  tarvotest::writeFile(dir.file("a.pdf"), "%PDF-1.4\n");
  job.path = dir.file("a.pdf");
  std::vector<std::string> asked;
  bool buy = false;
  session.buyFinal = [&](int credit, int cost, int target, int mode, int used, int ocrCredit, const std::string& d) {
    asked.push_back(std::to_string(credit) + " " + std::to_string(cost) + " " + std::to_string(target) + " " +
                    std::to_string(mode) + " " + std::to_string(used) + " " + std::to_string(ocrCredit) + " " + d);
    return buy;
  };
  const std::string ids = R"("file_name":"a.pdf","target_lang":"fr","target_lang_id":5,"doc_id":2)";
  // Declined: the upload is cancelled on the service, the worker stops quietly.
  server.reply("segments_remote_upload", "{" + ids +
                                             R"(,"fee_pages":4,"doc_needs_ocr":true,"ocr_available":true,"credit":9,)"
                                             R"("ocrs_used":1,"ocr_credit":2,"details":"why"})");
  EXPECT_EQ(uploadDocumentOnline(&job), ONLINE_TOLD_USER);
  ASSERT_EQ(asked.size(), 1u);
  // In the order of the parameters: credit 9, cost 4 from fee_pages, target 5 from target_lang_id,
  // mode 0, 1 OCR used, OCR credit 2 and the details.
  EXPECT_EQ(asked[0], "9 4 5 0 1 2 why");
  EXPECT_NE(server.requests().find("POST /segments/remote_cancel_uploaded_doc/ session_id=S1&target_id=5\n"),
            std::string::npos);
  // After a refusal no export may start.
  EXPECT_EQ(server.requests().find("remote_export2"), std::string::npos);
  kvoClearError();
  // A scan on a server without OCR: told, stopped, no window.
  kvoProgressReset(rig.bar);
  server.reply("segments_remote_upload", "{" + ids + R"(,"fee_pages":4,"doc_needs_ocr":true,"ocr_available":false})");
  EXPECT_EQ(uploadDocumentOnline(&job), ONLINE_TOLD_USER);
  // Still the one entry from the declined upload: without OCR the purchase is not offered,
  // although this reply has a fee too.
  EXPECT_EQ(asked.size(), 1u);
  ASSERT_EQ(rig.messages.size(), 1u);
  EXPECT_NE(rig.messages[0].find("Scanned Document Detected - OCR Required|This PDF has no editable text"),
            std::string::npos);
  // The message names the server by host and port, without the scheme.
  EXPECT_NE(rig.messages[0].find("(such as 127.0.0.1:" + std::to_string(server.port) + ")"), std::string::npos);
  kvoClearError();
  // No fee (or fee 0): straight to the tasks. A reply that is not JSON is shown and is code 62.
  kvoProgressReset(rig.bar);
  // The fee decides first: with fee 0 the scan flag neither opens the window nor stops the upload.
  server.reply("segments_remote_upload", "{" + ids + R"(,"fee_pages":0,"doc_needs_ocr":true})");
  server.reply("segments_remote_export2", R"({"task_id":1})");
  server.reply("segments_remote_build_xliff", R"({"task_id":2})");
  server.reply("segments_remote_task_status", R"({"value":100,"active":false})");
  EXPECT_EQ(uploadDocumentOnline(&job), 0);
  EXPECT_EQ(asked.size(), 1u);
  server.reply("segments_remote_upload", "Quota exceeded [-TMF-]");
  EXPECT_EQ(uploadDocumentOnline(&job), ONLINE_ERR_PROCESS);
  EXPECT_STREQ(kvoErrorMessage(), "Quota exceeded [-TMF-]");
  // The service's text is used twice: alone as the error message, and after a fixed sentence in
  // the message shown to the user.
  EXPECT_EQ(rig.messages.back(), "Unable to upload document|There was a problem processing your PDF.\n\nQuota exceeded [-TMF-]");
  kvoClearError();
}

TEST_F(OnlineTasks, PollingEndsOnErrorStopOrFailureAndGivesUpAfterHalfAnHourWithoutChange) {
  struct Case {
    const char* name;
    std::vector<std::string> replies;  // status replies in order ("" = no reply file: 404)
    int64_t step;                      // clock advance per wait
    // The return value and job.error can differ. A task that reports ERROR was still polled
    // properly, so the wait returns 0 and the failure is left in job.error as 32; a failed request
    // or giving up gives 32 in both.
    int result, jobError, polls;
    const char* message;
  } cases[] = {
      {"error status with detail", {R"({"value":3,"status":"ERROR","error_detail":"Bad font","active":true})"}, 2000, 0, 32, 1, "Tarvo|Bad font"},
      {"lower-case error is a status", {R"({"value":3,"status":"error","active":false})"}, 2000, 0, 0, 1, nullptr},
      {"failed status request", {""}, 2000, 32, 32, 1, nullptr},
      {"changing for an hour", {R"({"value":1,"active":true})", R"({"value":2,"active":true})", R"({"value":3,"active":true})",
                                R"({"value":4,"active":false})"}, 20 * 60 * 1000, 0, 0, 4, nullptr},
      {"no change for 30 minutes", {R"({"value":1,"msg":"Queued","active":true})"}, 10 * 60 * 1000, 32, 32, 4, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server numbers a path's requests: this case's replies follow those sent so far; the
    // last one repeats.
    int before = count(server.requests(), "remote_task_status");
    // With two status requests already logged, for example, this case's replies go into the files
    // numbered 3 to 10.
    auto numbered = [&](int i) { return server.dir.file("segments_remote_task_status." + std::to_string(before + 1 + i)); };
    for (int i = 0; i < 8; i++) {
      // Past the end of the list the last reply is repeated, so eight files cover more polls than
      // the longest case, which makes four.
      const std::string& r = c.replies[std::min<size_t>(static_cast<size_t>(i), c.replies.size() - 1)];
      if (!r.empty()) tarvotest::writeFile(numbered(i), r);
    }
    // Large steps test the limit in a few polls. Three waits of 20 minutes make an hour, but the
    // value changes at each poll and that restarts the limit. With 10 minutes and no change, polls
    // fall at 0, 10, 20 and 30 minutes, and the fourth gives up.
    rig.step = c.step;
    rig.messages.clear();
    kvoProgressReset(rig.bar);
    kvoClearError();
    job.taskId = 100;
    EXPECT_EQ(waitForTaskCompletionID(&job, false), c.result);
    EXPECT_EQ(job.error, c.jobError);
    EXPECT_EQ(count(server.requests(), "remote_task_status") - before, c.polls);
    if (c.message) {
      ASSERT_EQ(rig.messages.size(), 1u);
      EXPECT_EQ(rig.messages[0], c.message);
    }
    // Unused replies must go, because the next case's numbers overlap with these. Left in place,
    // they would answer the case that needs a missing file.
    for (int i = 0; i < 8; i++) remove(numbered(i).c_str());
  }
  // A reply without a task id: nothing polled.
  int before = count(server.requests(), "remote_task_status");
  kvoProgressReset(rig.bar);
  // A task id in quotes is not a number, so no task is followed, yet the call returns 0. A reply
  // that is not JSON is an error instead.
  EXPECT_EQ(startOnlineTask(R"({"task_id":"7"})", &job, false), 0);
  EXPECT_EQ(startOnlineTask("<html>", &job, false), ONLINE_ERR_DATA);
  EXPECT_EQ(count(server.requests(), "remote_task_status"), before);
  kvoClearError();
}

TEST(OnlineExport, LanguageListsSetVariantsApartWithEmptyItems) {
  auto row = [](const char* language, const char* variation, const char* native, int id) {
    // Zeroed first, so the fields not set here are empty strings.
    OnlineLanguage l{};
    snprintf(l.language, sizeof l.language, "%s", language);
    snprintf(l.variation, sizeof l.variation, "%s", variation);
    snprintf(l.nativeName, sizeof l.nativeName, "%s", native);
    l.lang_id = id;
    return l;
  };
  OnlineLanguage table[] = {row("Danish", "", "Dansk", 1),     row("Dutch", "", "", 2),
                            row("English", "", "", 3),         row("English", "UK", "", 4),
                            row("English", "US", "", 5),       row("French", "", "French", 6),
                            row("Portuguese", "Brazil", "", 7)};
  // Each pair is the text and the row it stands for, with -1 for an empty item. English has a row
  // without variation followed by UK and US, so the three form a group with an empty item on
  // either side. Portuguese has just the Brazil row, so its variation goes in brackets and it gets
  // no group.
  std::vector<std::pair<std::string, int>> expected = {
      {"Danish - Dansk", 0}, {"Dutch", 1}, {"", -1},     {"English", 2}, {"| English-UK", 3},
      {"| English-US", 4},   {"", -1},     {"French", 5}, {"Portuguese (Brazil)", 6}};
  EXPECT_EQ(onlineLanguageItems(table, 7), expected);
  // One row whose native name is its English name: the bare name.
  EXPECT_EQ(onlineLanguageItems(table + 5, 1), (std::vector<std::pair<std::string, int>>{{"French", 0}}));
}

TEST(OnlineXliff, TheServerMarkerIsReadFromTheFirstKilobyte) {
  tarvotest::TempDir dir;
  // Longer than 1024 characters, so the marker behind it lies beyond the part that is read.
  std::string pad(1100, ' ');
  // Either kind of quote opens the value and anything before it is skipped, even a line break and
  // other text. A value without a closing quote runs to the end of the text. With no quote at all,
  // or with a zero byte inside the value, the result is empty and not a shortened address.
  struct {
    std::string text, server;
  } cases[] = {
      {R"(<xliff server-url="https://a.example/x" version="1.2">)", "https://a.example/x"},
      {"<file server-url='https://b.example'/>", "https://b.example"},
      {"<file server-url=\n x 'https://c.example'/>", "https://c.example"},
      {"<file server-url=\"https://unclosed", "https://unclosed"},
      {"<file server-url=https://noquote>", ""},
      {"<file original='x'/>", ""},
      {pad + "<file server-url='https://late.example'/>", ""},
      {std::string("<file server-url='https://zero") + '\0' + "x'/>", ""},
  };
  for (const auto& c : cases) {
    tarvotest::writeFile(dir.file("t.xlf"), c.text);
    // The trace is cut to 60 characters so that the padded case does not flood the output.
    EXPECT_EQ(getServerFromXLIFF(dir.file("t.xlf").c_str()), c.server) << c.text.substr(0, 60);
  }
  // A file that cannot be read looks the same to the caller as one without a marker.
  EXPECT_EQ(getServerFromXLIFF(dir.file("missing.xlf").c_str()), "");
  EXPECT_EQ(onlineXliffName("doc", "de"), "doc_(de).xlf");
}

TEST_F(OnlineTasks, XliffImportUploadsStartsTheImportAndKeepsTheSummary) {
  tarvotest::writeFile(dir.file("doc_(de).xlf"), "<xliff server-url='x'>&amp;</xliff>");
  job.path = dir.file("doc_(de).xlf");
  // The existing file name contains & and =, which must come back escaped in the second request or
  // they would split its form body.
  server.reply("segments_remote_upload_xliff",
               R"({"success":true,"msg":"12 units","target_lang_id":88,"existing_xlf":"a&b=c.xlf"})");
  server.reply("segments_remote_upload_xliff2", R"({"task_id":5})");
  server.reply("segments_remote_task_status", R"({"value":100,"active":false})");
  EXPECT_EQ(TProcessXLF(&job), 0) << kvoErrorMessage();
  EXPECT_EQ(session.targetId, 88);
  // Built from the upload reply's message with "Added " in front; once the history request is
  // answered below, its text takes the place of this one.
  EXPECT_STREQ(session.importSummary, "Added 12 units");  // the history request failed (404)
  std::string log = server.requests();
  EXPECT_NE(log.find("POST /segments/remote_upload_xliff2/ session_id=S1&target_id=88&existing_xlf=a%26b%3Dc.xlf\n"),
            std::string::npos);
  std::string body = tarvotest::readFile(server.dir.file("segments_remote_upload_xliff.body.1"));
  // Position 0 means that the body begins with exactly these parts: two fields, then the header of
  // the file part.
  EXPECT_EQ(body.find(formDataField(kWebBoundary, "session_id", "S1") + formDataField(kWebBoundary, "target_lang_only", "1") +
                      "--" + kWebBoundary + "\r\nContent-Disposition: form-data; name=\"filename\"; filename=\"doc_(de).xlf\"\r\n"
                      "Content-Type: application/xlf\r\n"),
            0u);
  server.reply("segments_remote_get_target_history", R"({"msg":"12 segments imported"})");
  EXPECT_EQ(TProcessXLF(&job), 0);
  EXPECT_STREQ(session.importSummary, "12 segments imported");
  kvoClearError();

  // Failures: a refusal carries the service's text; a failed import request is a failure.
  struct {
    const char* upload;  // null: no reply file for remote_upload_xliff2
    bool importFails;
    int result;
    const char* message;
  } cases[] = {
      {R"({"success":false,"msg":"Not your file","target_lang_id":88})", false, ONLINE_ERR_DATA, "Not your file"},
      {"<html>", false, ONLINE_ERR_DATA, "Returned data from server invalid"},
      {R"({"success":true,"msg":"ok","target_lang_id":88,"existing_xlf":"e.xlf"})", true, ONLINE_ERR_PROCESS,
       "Unable to process XLIFF"},
  };
  // The first two cases stop at the upload reply. The last one passes it and fails at the import
  // request, whose reply file is removed for good, so a case that needs it has to come earlier.
  for (const auto& c : cases) {
    server.reply("segments_remote_upload_xliff", c.upload);
    if (c.importFails) remove(server.dir.file("segments_remote_upload_xliff2").c_str());
    EXPECT_EQ(TProcessXLF(&job), c.result) << c.upload;
    EXPECT_STREQ(kvoErrorMessage(), c.message);
    kvoClearError();
  }
  job.path = dir.file("gone.xlf");
  // A file that is not there has its own code, 15, apart from the service's errors.
  EXPECT_EQ(TProcessXLF(&job), 15);
  kvoClearError();
}

TEST_F(OnlineTasks, TranslatedPdfIsBuiltDownloadedAndSavedWhereTheUserChooses) {
  // Chosen without an extension; the job adds ".pdf" and stores the full path back in job.path.
  std::string chosen = dir.file("out");
  std::vector<std::string> proposals;
  session.chooseSavePath = [&](const std::string& title, const std::string& proposed, const std::string&) {
    proposals.push_back(title + "|" + proposed);
    return chosen;
  };
  session.docFileName = "doc.pdf";
  session.targetLangText = "de";
  server.reply("segments_remote_translate_pdf", R"({"task_id":3})");
  server.reply("segments_remote_task_status", R"({"value":100,"active":false})");
  std::string pdf = "%PDF-1.4\n" + std::string(3000, 'x') + "\n%%EOF\n";
  server.reply("segments_remote_download_pdf2", pdf);
  job.target = 21;
  // A non-zero flag is sent as final=1 even when it is 2, and it selects the final wording; 0,
  // used further down, selects the preview wording.
  job.finalFlag = 2;
  EXPECT_EQ(translateOnlinePdf(&job), 0) << kvoErrorMessage();
  EXPECT_EQ(job.path, chosen + ".pdf");
  EXPECT_TRUE(tarvotest::readFile(chosen + ".pdf") == pdf);
  ASSERT_EQ(proposals.size(), 1u);
  // The proposed name keeps the document's own extension and adds language and kind: doc.pdf, de
  // and final give doc.pdf-de-final.pdf.
  EXPECT_EQ(proposals[0], "Save final PDF from Lunvex|doc.pdf-de-final.pdf");
  EXPECT_NE(server.requests().find("POST /segments/remote_download_pdf2/ session_id=S1&target_id=21&final=1\n"),
            std::string::npos);

  // The download fails: told, 31, nothing chosen; a cancelled Save gives 31 too.
  remove(server.dir.file("segments_remote_download_pdf2").c_str());
  proposals.clear();
  EXPECT_EQ(translateOnlinePdf(&job), ONLINE_CANCELLED);
  // No proposal was made, which shows that the download is tried before the user is asked where to
  // save.
  EXPECT_TRUE(proposals.empty());
  EXPECT_EQ(rig.messages.back(), "Tarvo|A server problem means the download cannot be completed.");
  server.reply("segments_remote_download_pdf2", pdf);
  chosen.clear();
  job.finalFlag = 0;
  EXPECT_EQ(translateOnlinePdf(&job), ONLINE_CANCELLED);
  EXPECT_EQ(proposals.back(), "Save preview PDF from Lunvex|doc.pdf-de-preview.pdf");
  kvoClearError();
}

TEST_F(OnlineTasks, XliffDownloadWritesTheReplyBody) {
  server.reply("segments_remote_download_xliff2", "<xliff/>");
  EXPECT_EQ(downloadOnlineXliffTo(&session, 4, dir.file("x.xlf").c_str()), 0);
  EXPECT_EQ(tarvotest::readFile(dir.file("x.xlf")), "<xliff/>");
  remove(server.dir.file("segments_remote_download_xliff2").c_str());
  // With no reply file the request fails, and this call has its own download code for that.
  EXPECT_EQ(downloadOnlineXliffTo(&session, 4, dir.file("y.xlf").c_str()), ONLINE_ERR_DOWNLOAD);
  kvoClearError();
}

}  // namespace

// Remembered credentials: user name and server in the profile, the password never there. With
// no session bus there is no secret store: nothing is remembered and the caller is told.
// Against a real Secret Service (the entry windows_secret_store runs a private session bus and
// key ring and sets TARVO_TEST_SECRET_SERVICE) the password comes back for its own server and
// user only, and forgetting removes it.
// Unsets an environment variable for its lifetime.
struct WithoutEnv {
  explicit WithoutEnv(const char* name) : name_(name) {
    const char* v = getenv(name);
    had_ = v != nullptr;
    // Copied because the pointer from getenv may no longer be valid once the variable is unset.
    // had_ is kept apart so that a variable set to an empty value is restored and one that was
    // unset stays unset.
    if (v) value_ = v;
    unsetenv(name);
  }
  ~WithoutEnv() {
    if (had_) setenv(name_, value_.c_str(), 1);
  }
  const char* name_;
  bool had_;
  std::string value_;
};

TEST_F(Online, RememberedPasswordLivesOnlyInTheSecretStore) {
  // Reads the file again at each call, so the checks see what has been written by then.
  auto profileText = [this] { return tarvotest::readFile(dir.file("profile.ini")); };
  // Holds a blank, form characters and UTF-8 bytes outside ASCII, so a password that is cut or
  // recoded on its way would not compare equal.
  const std::string secret = "p&ss w=rd \xc3\xa9t\xc3\xa9";
  if (!getenv("TARVO_TEST_SECRET_SERVICE")) {
    // Both are removed because a session bus can be found through its address variable or through
    // a socket in the runtime directory.
    WithoutEnv bus("DBUS_SESSION_BUS_ADDRESS"), runtime("XDG_RUNTIME_DIR");
    // False although user and server are stored, as the next checks show: the result tells whether
    // the password was kept.
    EXPECT_FALSE(onlineRememberCredentials({"me@example.org", secret, "https://a.example"}));
    OnlineCredentials back = onlineRememberedCredentials();
    EXPECT_EQ(back.user, "me@example.org");
    EXPECT_EQ(back.server, "https://a.example");
    EXPECT_EQ(back.password, "");
    // Searches for the first few characters, so a partly written password would be found too.
    EXPECT_EQ(profileText().find("p&ss"), std::string::npos);
    EXPECT_TRUE(onlineRememberCredentials({}));
    // Leaves the test here; the checks above have already run and a failure among them still
    // counts.
    GTEST_SKIP() << "no private Secret Service (run by windows_secret_store)";
  }
  ASSERT_TRUE(onlineRememberCredentials({"me@example.org", secret, "https://a.example"}));
  EXPECT_EQ(profileText().find("p&ss"), std::string::npos);
  OnlineCredentials back = onlineRememberedCredentials();
  EXPECT_EQ(back.user, "me@example.org");
  EXPECT_EQ(back.server, "https://a.example");
  EXPECT_EQ(back.password, secret);
  // Another server or user named in the profile finds no password.
  profileWriteString("GeneralInfo", "TarvoUserName3", "https://b.example");
  EXPECT_EQ(onlineRememberedCredentials().password, "");
  profileWriteString("GeneralInfo", "TarvoUserName3", "https://a.example");
  profileWriteString("GeneralInfo", "TarvoUserName", "you@example.org");
  EXPECT_EQ(onlineRememberedCredentials().password, "");
  // A new login replaces the old one; forgetting leaves nothing.
  ASSERT_TRUE(onlineRememberCredentials({"you@example.org", "second", "https://b.example"}));
  EXPECT_EQ(onlineRememberedCredentials().password, "second");
  // Names the first account again to look for its password directly; an entry left over from
  // before the new login would turn up here.
  profileWriteString("GeneralInfo", "TarvoUserName3", "https://a.example");
  profileWriteString("GeneralInfo", "TarvoUserName", "me@example.org");
  EXPECT_EQ(onlineRememberedCredentials().password, "");
  EXPECT_TRUE(onlineRememberCredentials({}));
  // Written again because forgetting may also clear the names in the profile. With them back in
  // place, an empty password shows that the secret itself is gone.
  profileWriteString("GeneralInfo", "TarvoUserName3", "https://b.example");
  profileWriteString("GeneralInfo", "TarvoUserName", "you@example.org");
  EXPECT_EQ(onlineRememberedCredentials().password, "");
}
