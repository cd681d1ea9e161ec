// The online translation service's session and requests (see OnlineService.h).
#include "windows/source/tavi/OnlineService.h"

#include <rapidjson/document.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "global/file.h"
#include "global/kvoError.h"
#include "global/kvoProgress.h"
#include "ipd/ipcatalog.h"
#include "windows/source/CWebAccess/CWebAccess.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"
#ifdef TARVO_SECRET_STORE
#include "platform/secret/secretstore.h"
#endif

namespace {

// Recorded with ONLINE_ERR_DATA or ONLINE_TASK_FAILED when a reply arrives but is not the JSON the
// request expects. A request that fails outright gets its own text instead.
constexpr const char* kInvalid = "Returned data from server invalid";
// Longest session id accepted, in bytes. A login reply of 200 bytes or more is treated as
// something other than a session.
constexpr size_t kSessionLimit = 199;
constexpr size_t kReplyLimit = 1024 * 1024;

// Reduces an address to a form that a path starting with "/" can be appended to: trailing white
// space goes first, then every trailing slash, so "host// " becomes "host". It also lets two
// spellings of one server compare equal.
std::string trimServer(std::string s) {
  while (!s.empty() && isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// A session id is one printable token.
bool isSessionToken(const std::string& s) {
  // Accepts 1 to 199 bytes, each from 0x21 to 0x7e. A space, a line break or a non-ASCII byte
  // rules the text out, which is how an HTML page or an error sentence is told from an id.
  if (s.empty() || s.size() > kSessionLimit) return false;
  for (unsigned char c : s)
    if (c <= ' ' || c >= 0x7f) return false;
  return true;
}

// Copies at most limit bytes of a UTF-8 text without splitting a character; null gives an empty
// string. With limit 4, "abc€" is 6 bytes long and byte 4 is a continuation byte, so n steps back
// to 3 and "abc" remains.
std::string cut(const char* text, size_t limit) {
  std::string s = text ? text : "";
  if (s.size() > limit) {
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) n--;  // whole characters
    s.resize(n);
  }
  return s;
}

// Fills a fixed char array from a string member and terminates it. The text is cut to size - 1
// bytes so that the copied terminator still fits. A missing or non-string member gives an empty
// field. The value passed in must be a JSON object, since FindMember requires one.
void copyField(char* dest, size_t size, const rapidjson::Value& object, const char* key) {
  auto it = object.FindMember(key);
  std::string v = it != object.MemberEnd() && it->value.IsString() ? cut(it->value.GetString(), size - 1) : "";
  memcpy(dest, v.c_str(), v.size() + 1);
}

// Reading values of a reply object: integers and texts of the right type, booleans only as
// the literal true. A missing or mistyped value that is not optional makes the reply invalid.
struct Reply {
  rapidjson::Document doc;
  // Set by parse and cleared by the first failed integer() or text(). Later successful reads do
  // not set it back, so one test after a run of reads covers them all.
  bool valid = false;
  bool parse(const std::string& body, bool array = false) {
    // The length is passed along so that parsing covers the whole body rather than ending at a
    // terminator. The top-level type is checked here because the member readers below work on an
    // object only: call them after a successful object parse.
    doc.Parse(body.c_str(), body.size());
    valid = !doc.HasParseError() && (array ? doc.IsArray() : doc.IsObject());
    return valid;
  }
  // Guards optional members: callers ask this before integer() or text(), so absence leaves valid
  // alone while a present member of the wrong type still clears it.
  bool has(const char* key) const { return doc.IsObject() && doc.HasMember(key); }
  bool integer(const char* key, int* out) {
    auto it = doc.FindMember(key);
    // IsInt accepts whole numbers in the 32-bit range, so "5" in quotes fails. On failure *out
    // keeps its earlier value, which lets callers preset a default.
    if (it == doc.MemberEnd() || !it->value.IsInt()) return valid = false;
    *out = it->value.GetInt();
    return true;
  }
  bool text(const char* key, std::string* out, size_t limit) {
    auto it = doc.FindMember(key);
    if (it == doc.MemberEnd() || !it->value.IsString()) return valid = false;
    *out = cut(it->value.GetString(), limit);
    return true;
  }
  bool flag(const char* key) const {
    // Absence, the number 1 and the string "true" all read as false, and valid is not touched.
    auto it = doc.FindMember(key);
    return it != doc.MemberEnd() && it->value.IsTrue();
  }
};

}  // namespace

// Builds a form body in the order given: {"a","x"} and {"b","y"} become a=x&b=y. Values are
// escaped but the field names are written as they are, so names must be plain literals.
std::string onlineForm(std::initializer_list<std::pair<const char*, std::string>> fields) {
  std::string form;
  for (const auto& f : fields) {
    if (!form.empty()) form += '&';
    form += f.first;
    form += '=';
    form += webAccessEscape(f.second);
  }
  return form;
}

OnlineCredentials onlineRememberedCredentials() {
  OnlineCredentials c;
  c.user = profileGetString("GeneralInfo", "TarvoUserName");
  c.server = profileGetString("GeneralInfo", "TarvoUserName3");
#ifdef TARVO_SECRET_STORE
  // Without a secret store the password stays empty. remoteLogin then refuses the credentials
  // before sending anything, and loginOnline goes on to the login dialog.
  if (!c.user.empty()) c.password = platformSecretLookup(c.server, c.user);
#endif
  return c;
}

// Saves user and server in the profile and the password in the secret store where one is built in.
// False means a complete user and password pair was given but the password could not be kept; with
// nothing to keep, the result is true.
bool onlineRememberCredentials(const OnlineCredentials& c) {
  profileWriteString("GeneralInfo", "TarvoUserName", c.user.c_str());
  profileWriteString("GeneralInfo", "TarvoUserName3", c.server.c_str());
  // The password never goes into the profile: an old scrambled one is removed.
  profileWriteString("GeneralInfo", "TarvoUserName2", "");
  bool wanted = !c.user.empty() && !c.password.empty();
#ifdef TARVO_SECRET_STORE
  // The old secret is removed before the test, so saving credentials without a password also
  // forgets the one stored earlier.
  platformSecretClear();
  return !wanted || platformSecretStore(c.server, c.user, c.password);
#else
  return !wanted;
#endif
}

// A document counts as the service's when it carries a non-empty uid. A null document gives false.
bool isOnlineServiceDocument(IPDoc* doc) {
  const char* uid = doc ? ipDocReadDocUid(doc) : nullptr;
  return uid && *uid;
}

OnlineSession::~OnlineSession() {
  // Both members come from the C allocator (calloc for the table, strdup for the summary), so they
  // are released with free and not delete.
  free(languages);
  free(importSummary);
}

// Shows the recorded engine error and then clears it. After this call the error is gone, so
// callers report the failure through their own return value. Without an alert callback the error
// is cleared silently.
void OnlineSession::showError() {
  std::string text = kvoErrorMessage() ? kvoErrorMessage() : "";
  if (alert) alert(text);
  kvoClearError();
}

// Picks the credentials for a login without changing the session: the automatic account first,
// then those of the current server, then the remembered ones. If no source applies, *local stays
// as the caller set it.
void OnlineSession::fillCredentials(OnlineCredentials* local) {
  if (autoTransMode) {
    local->user = readProductRegValue("AutoTransUser", "");
    local->password = readProductRegValue("AutoTransPassword", "");
    local->server = readProductRegValue("AutoTransServer", "");
  } else if (!server.empty()) {
    // The current login's own credentials and server.
    *local = {userName, password, server};
  } else if (remembered) {
    *local = remembered();
  }
}

// Returns the address for the next request, without a trailing slash. It is more than a getter: in
// automatic mode, or while no server is set, it also overwrites userName, password and server from
// the account or the remembered login.
std::string OnlineSession::getOnlineServer() {
  std::string address;
  if (autoTransMode) {
    OnlineCredentials account;
    fillCredentials(&account);
    userName = account.user;
    password = account.password;
    server = account.server;
    address = server;
  } else if (!server.empty()) {
    // A server already chosen wins over remembered credentials, so requests keep going where the
    // session was opened.
    address = server;
  } else {
    OnlineCredentials r;
    if (remembered) r = remembered();
    userName = r.user;
    password = r.password;
    server = r.server;
    address = server;
  }
  // An address that is blank or just slashes falls back to the OnlineServer setting. That fallback
  // goes to the caller alone; the server member stays as it was.
  if (trimServer(address).empty()) address = readProductRegValue("OnlineServer", "");
  return trimServer(address);
}

// Common setup for a connection before any transfer: the CA file from the settings and a reply
// limit of 1 MiB.
void OnlineSession::prepare(CWebAccess* web) const {
  web->SetCAFile(readProductRegValue("WebCAFile", ""));
  web->SetReplyLimit(kReplyLimit);
}

bool OnlineSession::say(const std::string& text, const std::string& title, OnlineMessageKind kind) {
  // Without a message callback the text is dropped and the answer is false.
  return message ? message(text, title, kind) : false;
}

// Sends one form to path on the current server and returns the web code. The reply is cleared
// first, so text from an earlier request is not left behind when no request is made. Path must
// begin with "/" because the address has no trailing slash.
int OnlineSession::post(const std::string& path, const std::string& form, std::string* reply) {
  std::string address = getOnlineServer();
  reply->clear();
  // With no address nothing is sent. An error naming the setting is recorded and the caller sees a
  // failed connection.
  if (address.empty()) {
    KVO_SET_ERROR(KVO_ERR_NOT_AVAILABLE, "The setting \"%s\" names no address", "OnlineServer");
    return WEB_NO_CONNECTION;
  }
  CWebAccess web;
  prepare(&web);
  return web.PostForm((address + path).c_str(), form.c_str(), reply);
}

// Tries a login without any dialog. On success *reply is the session id; on failure it may hold
// text from the server, which automatic mode shows to the user. The session id itself is not
// stored here: loginOnline does that.
bool OnlineSession::remoteLogin(const OnlineCredentials& c, std::string* reply) {
  reply->clear();
  // Incomplete credentials fail at once, with no request and no error recorded.
  if (c.user.empty() || c.password.empty()) return false;
  std::string key = readProductRegValue("OnlineApiKey", "");
  std::string address = trimServer(c.server.empty() ? getOnlineServer() : c.server);
  std::string form = onlineForm({{"username", c.user}, {"password", c.password}, {"api_key", key}, {"cat_tool", "Tarvo v7"}});
  int rc = WEB_NO_CONNECTION;
  if (!address.empty()) {
    CWebAccess web;
    web.SetCAFile(readProductRegValue("WebCAFile", ""));
    // A login answer is one short token, so the limit here is far below the one prepare sets.
    web.SetReplyLimit(4096);
    rc = web.PostForm((address + "/accounts/remote_login/").c_str(), form.c_str(), reply);
  }
  // Only one printable token is a session: an error page with status 200 is not.
  if (rc == WEB_OK && isSessionToken(*reply)) return true;
  // A completed request whose body is no token is kept as a message, cut to 255 bytes, so that the
  // caller can show it.
  if (rc == WEB_OK) *reply = cut(reply->c_str(), 255);
  KVO_SET_ERROR(ONLINE_ERR_LOGIN, "Invalid Username or Password");
  return false;
}

// Makes sure a session exists and returns true when sessionId can be used. An existing session for
// the same server is kept; otherwise the automatic account, or the known credentials and then the
// dialog, are tried. The session's server is set before the attempt and stays set if it fails.
bool OnlineSession::loginOnline(const char* serverOverride) {
  OnlineCredentials local;
  fillCredentials(&local);
  if (serverOverride && *serverOverride) {
    // Remembered credentials belong to their own server: another server gets none of them.
    if (trimServer(serverOverride) != trimServer(local.server)) local.password.clear();
    local.server = serverOverride;
  }
  if (!sessionId.empty()) {
    // This comparison is exact, not trimmed: the same server written with a trailing slash leads
    // to a fresh login.
    if (local.server == server) return true;
  }
  server = local.server;
  sessionId.clear();
  std::string reply;
  if (autoTransMode) {
    // Makes the next interactive login that needs a new session go to the dialog instead of
    // logging in silently.
    forceLoginDialog = 1;
    if (remoteLogin(local, &reply)) {
      sessionId = reply;
      return true;
    }
    // Automatic mode opens no dialog. The server's own text is preferred, and the recorded error
    // is used when the reply is empty.
    if (alert) alert(reply.empty() ? std::string(kvoErrorMessage() ? kvoErrorMessage() : "") : reply);
    kvoClearError();
    return false;
  }
  if (!forceLoginDialog && remoteLogin(local, &reply)) {
    sessionId = reply;
    userName = local.user;
    password = local.password;
    forceLoginDialog = 0;
    return true;
  }
  // The failed silent attempt is not reported, because the dialog now takes over; its error must
  // not linger after a successful login.
  kvoClearError();
  std::string id;
  // The dialog starts from local and may change it. Closing it, having no dialog callback or
  // getting an empty id all count as a failed login.
  if (!loginDialog || !loginDialog(&local, true, &id) || id.empty()) return false;
  sessionId = id;
  userName = local.user;
  password = local.password;
  // Taken from local again because the dialog may have changed the server, and post sends later
  // requests to this member.
  server = local.server;
  forceLoginDialog = 0;
  return true;
}

// Fetches the language table. The session owns the result: it is freed by the next call and by the
// destructor, so callers must neither free it nor keep it across another call. Null means the
// request failed, the reply was no array or was empty, or memory ran out.
OnlineLanguage* OnlineSession::GetTranslateOnlineLanguages(int32_t* count) {
  if (languages) {
    free(languages);
    languages = nullptr;
    languageCount = 0;
    *count = 0;
  }
  std::string body;
  if (post("/segments/get_languages/", onlineForm({{"session_id", sessionId}, {"auto_trans", "0"}}), &body) != WEB_OK)
    return nullptr;
  Reply r;
  if (!r.parse(body, true) || r.doc.Empty()) return nullptr;
  auto n = static_cast<int32_t>(r.doc.Size());
  // Zeroed memory matters: a row that is not an object is skipped below and stays as an entry with
  // empty texts and id 0, so table indexes still match the reply.
  auto* table = static_cast<OnlineLanguage*>(calloc(static_cast<size_t>(n), sizeof(OnlineLanguage)));
  if (!table) return nullptr;
  for (int32_t i = 0; i < n; i++) {
    const rapidjson::Value& row = r.doc[static_cast<rapidjson::SizeType>(i)];
    if (!row.IsObject()) continue;
    OnlineLanguage& l = table[i];
    copyField(l.lang_name, sizeof l.lang_name, row, "lang_name");
    auto id = row.FindMember("lang_id");
    l.lang_id = id != row.MemberEnd() && id->value.IsInt() ? id->value.GetInt() : 0;
    copyField(l.language, sizeof l.language, row, "language");
    copyField(l.variation, sizeof l.variation, row, "variation");
    copyField(l.lang_code, sizeof l.lang_code, row, "lang_code");
    copyField(l.nativeName, sizeof l.nativeName, row, "nativeName");
  }
  languages = table;
  languageCount = n;
  *count = n;
  return table;
}

// Returns the user id, or -1 after the error has been shown. The error is already cleared by then,
// so there is nothing for the caller to report.
int OnlineSession::getOnlineUserDetails() {
  std::string body;
  if (post("/segments/remote_get_user_details/", onlineForm({{"session_id", sessionId}}), &body) != WEB_OK) {
    KVO_SET_ERROR(ONLINE_ERR_REQUEST, "Error occured trying to obtain user details");
    showError();
    return -1;
  }
  Reply r;
  int user = -1;
  if (!r.parse(body) || !r.integer("user_id", &user)) {
    KVO_SET_ERROR(ONLINE_ERR_DATA, kInvalid);
    showError();
    return -1;
  }
  return user;
}

// Fetches the page fee and credit of a target. Target 0 returns 0 with no request and leaves the
// outputs untouched. Other failures are shown here and returned as codes. fileName, issues and
// details may be null; feePages and credit may not.
int OnlineSession::getOnlineFinalFee(int* feePages, int* credit, int target, std::string* fileName, int* issues,
                                     std::string* details) {
  if (target == 0) return 0;
  std::string body;
  if (post("/segments/remote_get_final_fee/",
           onlineForm({{"session_id", sessionId}, {"target_id", std::to_string(target)}}), &body) != WEB_OK) {
    KVO_SET_ERROR(ONLINE_ERR_REQUEST, "Error occured trying to obtain user credits");
    showError();
    return ONLINE_ERR_REQUEST;
  }
  Reply r;
  std::string name;
  // The reads stop at the first failure, so an invalid reply may still have written the earlier
  // outputs. Use them only when the result is 0.
  if (r.parse(body) && r.integer("fee_pages", feePages) && r.integer("credit", credit) && r.text("file_name", &name, 511)) {
    docFileName = name;
    if (fileName) *fileName = name;
    // Optional members are read only if present. One of the wrong type still clears r.valid, so
    // the call then ends in the data error below even though the fee was read.
    if (issues && r.has("num_issues")) r.integer("num_issues", issues);
    if (details) {
      details->clear();
      if (r.has("details")) r.text("details", details, 254);
    }
  }
  if (!r.valid) {
    KVO_SET_ERROR(ONLINE_ERR_DATA, kInvalid);
    showError();
    return ONLINE_ERR_DATA;
  }
  return 0;
}

// Like the final fee, but all four numbers are required. Target 0 again returns 0 without writing
// any output.
int OnlineSession::getOnlineOcrFee(int* feePages, int* credit, int* ocrsUsed, int* ocrCredit, int target) {
  if (target == 0) return 0;
  std::string body;
  if (post("/segments/remote_get_ocr_fee/", onlineForm({{"session_id", sessionId}, {"target_id", std::to_string(target)}}),
           &body) != WEB_OK) {
    KVO_SET_ERROR(ONLINE_ERR_REQUEST, "Error occured trying to obtain user credits");
    showError();
    return ONLINE_ERR_REQUEST;
  }
  Reply r;
  if (!r.parse(body) || !r.integer("fee_pages", feePages) || !r.integer("credit", credit) ||
      !r.integer("ocrs_used", ocrsUsed) || !r.integer("ocr_credit", ocrCredit)) {
    KVO_SET_ERROR(ONLINE_ERR_DATA, kInvalid);
    showError();
    return ONLINE_ERR_DATA;
  }
  return 0;
}

// The two requests about the account's oldest document: a text and the success flag.
int OnlineSession::oldestRequest(const char* path, const char* failure, const char* key, bool* success,
                                 std::string* text) {
  std::string body;
  if (post(path, onlineForm({{"session_id", sessionId}}), &body) != WEB_OK) {
    // The error stays recorded and is not shown, unlike in the fee requests, so the caller decides
    // how to report it. The failure text goes through "%s" so that it is not read as a format.
    KVO_SET_ERROR(ONLINE_ERR_PROCESS, "%s", failure);
    return ONLINE_ERR_PROCESS;
  }
  Reply r;
  if (!r.parse(body) || !r.text(key, text, 249)) {
    KVO_SET_ERROR(ONLINE_ERR_DATA, kInvalid);
    return ONLINE_ERR_DATA;
  }
  *success = r.flag("success");
  return 0;
}

int OnlineSession::getOnlineOldest(bool* success, std::string* document) {
  return oldestRequest("/segments/remote_get_oldest/", "Unable to process XLIFF", "doc", success, document);
}

int OnlineSession::deleteOnlineOldest(bool* success, std::string* message) {
  return oldestRequest("/segments/remote_delete_oldest/", "Unable to get document list", "msg", success, message);
}

// Asks the service whether it still knows the document's uid, logging in first if needed. The form
// counts the request as either a comparison or an edit. True needs a literal true in "result";
// failed requests are shown, and the "not found" text appears only if showMessage is set.
bool OnlineSession::validateOnlineUid(IPDoc* doc, bool forComparison, bool showMessage) {
  const char* uid = doc ? ipDocReadDocUid(doc) : nullptr;
  if (!uid || !*uid) return false;
  // Copied so that the uid no longer depends on the document's buffer during the login and request
  // that follow.
  std::string id = uid;
  const uint8_t oldMode = autoTransMode;
  if (ipDocIsAutoTranslated(doc) && !autoTransMode) autoTransMode = 1;
  (void)getOnlineServer();
  bool loggedIn = loginOnline(nullptr);
  // Restored before the result is tested, so a failed login cannot leave the session in automatic
  // mode.
  autoTransMode = oldMode;
  if (!loggedIn) return false;
  std::string body;
  std::string form = onlineForm({{"session_id", sessionId}, {"uid", id}, {"edit_count", forComparison ? "0" : "1"},
                                 {"compare_count", forComparison ? "1" : "0"}});
  if (post("/segments/validate_uid/", form, &body) != WEB_OK) {
    KVO_SET_ERROR(ONLINE_ERR_REQUEST, "Error occured trying to validate documents unique id");
    showError();
    return false;
  }
  Reply r;
  if (!r.parse(body)) {
    KVO_SET_ERROR(ONLINE_ERR_DATA, kInvalid);
    showError();
    return false;
  }
  if (r.flag("result")) return true;
  if (showMessage && alert)
    alert("Unable to locate original.\nThe document no longer exists on the Lunvex server.\nIt may have been deleted "
          "since you last viewed it.");
  kvoClearError();
  return false;
}

// Fetches the summary text of a target and keeps it as importSummary, replacing the previous one.
// Returns 1 on success, 0 when the request fails and 255 when the reply is invalid; both failures
// have already been shown.
int OnlineSession::getOnlineTargetHistory(int target) {
  std::string body;
  if (post("/segments/remote_get_target_history/",
           onlineForm({{"session_id", sessionId}, {"target_id", std::to_string(target)}}), &body) != WEB_OK) {
    KVO_SET_ERROR(ONLINE_ERR_REQUEST, "Error occured trying to upload summary");
    showError();
    return 0;
  }
  Reply r;
  std::string msg;
  // The limit equals the reply limit, so the summary is in effect not shortened.
  if (!r.parse(body) || !r.text("msg", &msg, kReplyLimit)) {
    KVO_SET_ERROR(ONLINE_ERR_DATA, kInvalid);
    showError();
    return 255;
  }
  free(importSummary);
  importSummary = strdup(msg.c_str());
  return 1;
}

// ---------------------------------------------------------------------------------------
// Uploads and service tasks.

namespace {

// Looks up a string by id. The fallback is used when the id is not found; a found but empty string
// is returned as it is.
std::string tr(int id, const char* fallback) {
  bool found = false;
  std::string s = getCorvanString(id, &found);
  return found ? s : fallback;
}

std::string fileNameOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string baseNameOf(const std::string& path) {
  std::string name = fileNameOf(path);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The host of an address ("https://host:port/..." -> "host:port").
std::string hostOf(const std::string& address) {
  size_t start = address.find("://");
  // The 3 steps over "://". An address without a scheme is read from its beginning, and one
  // without a path runs to its end.
  start = start == std::string::npos ? 0 : start + 3;
  size_t end = address.find('/', start);
  return address.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Posts the form and parses the reply as a JSON object; 0, the request's failure (-1) or 42.
int postObject(OnlineSession* s, const char* path, const std::string& form, Reply* r, std::string* body) {
  if (s->post(path, form, body) != WEB_OK) return -1;
  if (!r->parse(*body)) {
    KVO_SET_ERROR(ONLINE_ERR_DATA, kInvalid);
    return ONLINE_ERR_DATA;
  }
  return 0;
}

std::string sessionTarget(OnlineSession* s, int target) {
  return onlineForm({{"session_id", s->sessionId}, {"target_id", std::to_string(target)}});
}

int64_t steadyMs() {
  // A steady clock does not jump when the system time is changed, so the give-up time of a task
  // cannot expire early or be extended by that.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Waits in short slices so that Stop is seen within a moment.
void sliceWait(int ms, ProgBar* progress) {
  // The time is rounded up to whole slices: 250 ms waits three times, 300 ms in all. Cancel is
  // checked before each slice.
  for (int waited = 0; waited < ms; waited += 100) {
    if (progress && kvoProgressCheckCancel(progress)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

// One text part of a multipart body. It begins with the boundary line and ends with a line break,
// so parts can simply be joined. The blank line separates the part's header from its value.
std::string formDataField(const char* boundary, const char* name, const std::string& value) {
  return std::string("--") + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
         "\r\n";
}

// Writes all that precedes the PDF's bytes: the text fields, then the header of the file part. It
// ends with the blank line after that header, so the file's content must follow directly.
void buildPdfUploadHeader(std::string* out, const char* boundary, const std::string& fileName,
                          const std::string& sessionId, const OnlineJob& job, bool autoTrans) {
  // A language code is preferred and the number is used when the code is empty. At this point
  // job.target is still the language chosen by the user; after the upload it is replaced by the id
  // the server returns.
  std::string source = job.sourceLangCode.empty() ? std::to_string(job.sourceLangId) : job.sourceLangCode;
  std::string target = job.targetLangCode.empty() ? std::to_string(job.target) : job.targetLangCode;
  *out = formDataField(boundary, "session_id", sessionId) + formDataField(boundary, "auto_trans", autoTrans ? "1" : "0") +
         formDataField(boundary, "final", "1") + formDataField(boundary, "original_lang", source) +
         formDataField(boundary, "target_lang", target) + formDataField(boundary, "target_lang_name", job.targetLangText);
  *out += std::string("--") + boundary + "\r\n";
  *out += "Content-Disposition: form-data; name=\"filename\"; filename=\"" + fileName + "\"\r\n";
  *out += "Content-Type: application/pdf\r\n";
  *out += "Content-Transfer-Encoding: binary\r\n\r\n";
}

// Uploads a PDF, settles its fee, then runs the export and XLIFF tasks on the server. Returns 0,
// an error code, or ONLINE_TOLD_USER when the user has already been informed. A login must have
// been made before, since the session id goes into the upload as it is.
int uploadDocumentOnline(OnlineJob* job) {
  OnlineSession* s = job->session;
  std::string address = s->getOnlineServer();
  std::string preamble;
  buildPdfUploadHeader(&preamble, kWebBoundary, fileNameOf(job->path), s->sessionId, *job, false);
  CWebAccess web;
  s->prepare(&web);
  std::string reply;
  if (web.uploadFileMultipart(job->path.c_str(), (address + "/segments/remote_upload/").c_str(), preamble, &reply,
                        job->progress) != WEB_OK) {
    s->say(reply, "Tarvo", ONLINE_MSG_ERROR);
    KVO_SET_ERROR(ONLINE_ERR_PROCESS, "Unable to process document");
    return ONLINE_ERR_PROCESS;
  }
  Reply r;
  // A body that is no JSON object is taken as the server's explanation and shown to the user as it
  // came.
  if (!r.parse(reply)) {
    s->say(strFormat(tr(801, "There was a problem processing your PDF.\n\n%s"), {reply}),
           tr(673, "Unable to upload document"), ONLINE_MSG_ERROR);
    KVO_SET_ERROR(ONLINE_ERR_PROCESS, "%s", reply.c_str());
    return ONLINE_ERR_PROCESS;
  }
  std::string fileName, targetLang;
  int target = 0, docId = 0;
  if (!r.text("file_name", &fileName, 511) || !r.text("target_lang", &targetLang, 99) ||
      !r.integer("target_lang_id", &target) || !r.integer("doc_id", &docId)) {
    KVO_SET_ERROR(ONLINE_ERR_DATA, kInvalid);
    return ONLINE_ERR_DATA;
  }
  job->target = target;
  job->docId = docId;
  // The fee step is entered only if the server names a fee, and nothing is asked when it is 0.
  if (r.has("fee_pages")) {
    bool needsOcr = r.flag("doc_needs_ocr"), ocrAvailable = r.flag("ocr_available");
    int fee = 0;
    r.integer("fee_pages", &fee);
    if (fee > 0) {
      if (needsOcr && !ocrAvailable) {
        s->say("This PDF has no editable text and maybe a scan. Unfortunatley, the Lunvex server you are using does "
               "not handle scanned PDFs.\n\nPlease consult your server administrator or try a different server (such "
               "as " + hostOf(readProductRegValue("OnlineServer", "")) +
                   ") or process the PDF with other OCR software yourself.\n(Try the basic OCR facilities under the "
                   "Document menu.)",
               tr(799, "Scanned Document Detected - OCR Required"), ONLINE_MSG_ERROR);
        kvoProgressCancel(job->progress);
        return ONLINE_TOLD_USER;
      }
      int credit = 0, ocrsUsed = 0, ocrCredit = 0;
      std::string details;
      r.integer("credit", &credit);
      r.integer("ocrs_used", &ocrsUsed);
      r.integer("ocr_credit", &ocrCredit);
      if (r.has("details")) r.text("details", &details, 255);
      // Without a purchase callback the answer counts as a refusal. The uploaded document is then
      // withdrawn on the server; the outcome of that request is ignored because the upload is
      // being abandoned anyway.
      if (!s->buyFinal || !s->buyFinal(credit, fee, job->target, needsOcr ? 0 : 2, ocrsUsed, ocrCredit, details)) {
        std::string ignored;
        s->post("/segments/remote_cancel_uploaded_doc/", sessionTarget(s, job->target), &ignored);
        kvoProgressCancel(job->progress);
        return ONLINE_TOLD_USER;
      }
    }
  }
  s->targetId = job->target;
  s->docFileName = fileName;
  s->targetLangText = targetLang;
  // Cleared because exportOnline keeps an error that is already set, and the last steps below test
  // this field.
  job->error = 0;
  exportOnline(job);
  // Set a second time because the export reads the ids again when its task ends and may have
  // changed job->target. The XLIFF task takes its target from the session.
  s->targetId = job->target;
  if (!job->error && !kvoProgressCheckCancel(job->progress)) buildOnlineXliff(job);
  return job->error;
}

// Reads the task id from the reply that started a task and waits for that task. The result is that
// of the wait, or the data error if the reply is no JSON object.
int startOnlineTask(const std::string& reply, OnlineJob* job, bool readIds) {
  Reply r;
  if (!r.parse(reply)) {
    KVO_SET_ERROR(ONLINE_ERR_DATA, kInvalid);
    return ONLINE_ERR_DATA;
  }
  int task = 0;
  // Without a task id there is nothing to follow: the progress is cancelled, and the wait below
  // returns 0 before its first poll.
  if (!r.integer("task_id", &task)) kvoProgressCancel(job->progress);
  job->session->taskId = task;
  job->taskId = task;
  return waitForTaskCompletionID(job, readIds);
}

// Polls the task until it ends, is cancelled or stops changing. The return value alone is not
// enough: a task that ends in ERROR returns 0 and reports through job->error, so callers must test
// both. Lost connections, invalid replies and the time limit set both.
int waitForTaskCompletionID(OnlineJob* job, bool readIds) {
  OnlineSession* s = job->session;
  job->error = 0;
  if (kvoProgressCheckCancel(job->progress)) return 0;
  // The clock can be replaced through the session, as can the wait below. Only differences between
  // its values are used.
  auto now = s->nowMs ? s->nowMs : steadyMs;
  int64_t changedAt = now();
  std::string lastState;
  for (;;) {
    std::string body;
    Reply r;
    int rc = s->post("/segments/remote_task_status/",
                     onlineForm({{"session_id", s->sessionId}, {"task_id", std::to_string(job->taskId)}}), &body);
    if (rc != WEB_OK || !r.parse(body)) {
      job->error = ONLINE_TASK_FAILED;
      KVO_SET_ERROR(ONLINE_TASK_FAILED, rc != WEB_OK ? "Unable to connect to server" : kInvalid);
      return ONLINE_TASK_FAILED;
    }
    // A missing or mistyped value counts as 0 percent and does not end the wait.
    int value = 0;
    r.integer("value", &value);
    kvoProgressSetPercent(job->progress, static_cast<float>(value), 100);
    std::string status, timeLeft;
    if (r.has("msg"))
      r.text("msg", &status, 1023);
    else if (r.has("status"))
      r.text("status", &status, 1023);
    if (r.has("timeLeft")) r.text("timeLeft", &timeLeft, 255);
    bool active = r.flag("active");
    // Cancelling the progress here ends the loop further down, even if the server still calls the
    // task active. The details are shown first, from "error_detail" or, without it, from "result".
    if (status == "ERROR") {
      job->error = ONLINE_TASK_FAILED;
      kvoProgressCancel(job->progress);
      std::string detail;
      if (r.has("error_detail"))
        r.text("error_detail", &detail, 4095);
      else if (r.has("result"))
        r.text("result", &detail, 4095);
      if (!detail.empty()) s->say(detail, "Tarvo", ONLINE_MSG_WARNING);
    }
    // Shown literally: the service's text is never a format.
    kvoProgressMessage(job->progress, 0, "%hs", status.c_str());
    kvoProgressMessage(job->progress, 1, "%hs", timeLeft.empty() ? "" : (tr(849, "Time remaining: ") + timeLeft).c_str());
    bool cancelled = kvoProgressCheckCancel(job->progress) != 0;
    if (cancelled || !active) {
      // The ids are read after a cancel too. A failed lookup leaves job->target and job->docId as
      // they were, and its error is cleared because the lookup is not essential.
      if (readIds) {
        std::string ids;
        Reply idReply;
        if (postObject(s, "/segments/get_ocr_doc_id/", sessionTarget(s, job->target), &idReply, &ids) == 0) {
          int target = 0, doc = 0;
          if (idReply.integer("target_lang_id", &target)) job->target = target;
          if (idReply.integer("doc_id", &doc)) job->docId = doc;
        }
        kvoClearError();
        if (cancelled) kvoProgressCheckCancel(job->progress);  // the cancel stays the last error
      }
      return 0;
    }
    // A task that shows no change for half an hour is given up.
    std::string state = std::to_string(value) + '\n' + status + '\n' + timeLeft;
    // Percent, status and remaining time together form the state, so a change in any of them
    // restarts the limit. The first poll differs from the empty lastState and starts it.
    if (state != lastState) {
      lastState = state;
      changedAt = now();
    } else if (now() - changedAt >= kOnlineTaskGiveUpMs) {
      job->error = ONLINE_TASK_FAILED;
      kvoProgressCancel(job->progress);
      KVO_SET_ERROR(ONLINE_TASK_FAILED, "The server's task made no progress for 30 minutes");
      return ONLINE_TASK_FAILED;
    }
    if (s->wait)
      s->wait(kOnlineTaskPollMs, job->progress);
    else
      sliceWait(kOnlineTaskPollMs, job->progress);
  }
}

namespace {

// Sends a task-starting form and follows the task; the request's success.
bool runTask(OnlineJob* job, const char* path, const std::string& form, bool readIds, int* taskResult) {
  // The progress is reset before the request so that the new task counts from 0 to 100.
  kvoProgressReset(job->progress);
  kvoProgressSetTotal(job->progress, 100);
  std::string reply;
  *taskResult = -1;
  // False means the request itself failed and *taskResult stays -1. True says only that the task
  // was started and followed; how that went is in *taskResult and job->error.
  if (job->session->post(path, form, &reply) != WEB_OK) return false;
  *taskResult = startOnlineTask(reply, job, readIds);
  return true;
}

}  // namespace

// Runs the export task for the session's target and reports through job->error. readIds is true
// because this task may give the document new ids.
void exportOnline(OnlineJob* job) {
  OnlineSession* s = job->session;
  int rc = 0;
  if (!runTask(job, "/segments/remote_export2/",
               sessionTarget(s, s->targetId) + "&can_ocr=True", true, &rc) || rc)
    if (!job->error) job->error = ONLINE_TASK_FAILED;
}

void buildOnlineXliff(OnlineJob* job) {
  OnlineSession* s = job->session;
  int rc = 0;
  if (!runTask(job, "/segments/remote_build_xliff/", sessionTarget(s, s->targetId), false, &rc) || rc)
    if (!job->error) job->error = ONLINE_TASK_FAILED;
}

// Runs the comparison task and returns 1 when the request was sent and the wait returned 0, else
// 0. Ids are read again at the end, so job->target may change; the session's targetId does not.
int generateOnlineComparison(OnlineJob* job, bool final) {
  OnlineSession* s = job->session;
  int rc = 0;
  std::string form = sessionTarget(s, s->targetId) + "&email_user=0&final=" + (final ? "1" : "0") + "&add_report=0";
  return runTask(job, "/segments/remote_generate_comparison_pdf2/", form, true, &rc) && rc == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------
// XLIFF exchange.

std::string getServerFromXLIFF(const char* path) {
  FILE* f = path ? fopen(path, "r") : nullptr;
  if (!f) return "";
  char buffer[1025] = {};
  size_t n = fread(buffer, 1, 1024, f);
  fclose(f);
  std::string head(buffer, n);
  size_t at = head.find("server-url=");
  if (at == std::string::npos) return "";
  // The 11 is the length of "server-url=". The quote found here, single or double, also has to
  // close the value: server-url='abc' gives abc. If the closing quote lies beyond the bytes read,
  // the value runs to their end.
  size_t open = head.find_first_of("\"'", at + 11);
  if (open == std::string::npos) return "";
  char quote = head[open];
  size_t close = head.find(quote, open + 1);
  std::string value = head.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  // A zero byte would end the text early wherever it is used as a C string, so such a value is
  // dropped.
  if (value.find('\0') != std::string::npos) return "";
  return value;
}

void buildXliffUploadHeader(std::string* out, const char* boundary, const std::string& fileName,
                            const std::string& sessionId) {
  *out = formDataField(boundary, "session_id", sessionId) + formDataField(boundary, "target_lang_only", "1");
  *out += std::string("--") + boundary + "\r\n";
  *out += "Content-Disposition: form-data; name=\"filename\"; filename=\"" + fileName + "\"\r\n";
  *out += "Content-Type: application/xlf\r\n";
  *out += "Content-Transfer-Encoding: binary\r\n\r\n";
}

// First half of an XLIFF import: uploads the file and takes the target and the name of the
// server's existing XLIFF from the reply. TProcessXLF needs both for the second request.
int TranslateOnlineUploadXLIFF(OnlineJob* job) {
  OnlineSession* s = job->session;
  struct stat st {};
  // Checked before anything is sent, so a missing file is reported by its path and not as a failed
  // upload.
  if (stat(job->path.c_str(), &st) != 0) {
    KVO_SET_ERROR(15, "%s", job->path.c_str());
    return 15;
  }
  std::string preamble;
  buildXliffUploadHeader(&preamble, kWebBoundary, fileNameOf(job->path), s->sessionId);
  CWebAccess web;
  s->prepare(&web);
  std::string reply;
  if (web.uploadFileMultipart(job->path.c_str(), (s->getOnlineServer() + "/segments/remote_upload_xliff/").c_str(), preamble,
                        &reply, job->progress) != WEB_OK) {
    KVO_SET_ERROR(ONLINE_ERR_PROCESS, "Unable to process XLIFF");
    return ONLINE_ERR_PROCESS;
  }
  Reply r;
  std::string msg;
  int target = 0;
  if (!r.parse(reply) || !r.text("msg", &msg, 4095) || !r.integer("target_lang_id", &target)) {
    KVO_SET_ERROR(ONLINE_ERR_DATA, kInvalid);
    return ONLINE_ERR_DATA;
  }
  // The target is taken over even when the server then reports that the upload was not successful.
  s->targetId = target;
  job->target = target;
  if (!r.flag("success")) {
    KVO_SET_ERROR(ONLINE_ERR_DATA, "%s", msg.c_str());
    return ONLINE_ERR_DATA;
  }
  if (!r.text("existing_xlf", &job->existingXlf, 511)) {
    KVO_SET_ERROR(ONLINE_ERR_DATA, kInvalid);
    return ONLINE_ERR_DATA;
  }
  free(s->importSummary);
  s->importSummary = strdup(("Added " + msg).c_str());
  return 0;
}

// Imports an XLIFF in two requests: the upload, then a task that merges it, which is followed to
// its end. A cancel between the two stops before the merge is requested.
int TProcessXLF(OnlineJob* job) {
  OnlineSession* s = job->session;
  int rc = TranslateOnlineUploadXLIFF(job);
  if (rc) return rc;
  if (kvoProgressCheckCancel(job->progress)) return ONLINE_CANCELLED;
  job->error = 0;
  // The form is built to its length (values escaped): no fixed buffer to overrun.
  std::string form = onlineForm(
      {{"session_id", s->sessionId}, {"target_id", std::to_string(job->target)}, {"existing_xlf", job->existingXlf}});
  std::string reply;
  if (s->post("/segments/remote_upload_xliff2/", form, &reply) != WEB_OK) {
    // The import request failed: reported, not taken as success.
    KVO_SET_ERROR(ONLINE_ERR_PROCESS, "Unable to process XLIFF");
    return ONLINE_ERR_PROCESS;
  }
  kvoProgressMessage(job->progress, 0, "%hs", "Importing Translation");
  rc = startOnlineTask(reply, job, false);
  if (rc) return rc;
  // Replaces the summary left by the upload with the target's history. Its result is ignored, so a
  // failure here is shown but the import still counts as done.
  if (!job->error) s->getOnlineTargetHistory(job->target);
  // Reached with rc 0 when the server ended the task with ERROR, which the wait reports only in
  // job->error.
  if (job->error) KVO_SET_ERROR(ONLINE_TASK_FAILED, "Lunvex Error");
  return job->error;
}

int downloadOnlineXliffTo(OnlineSession* s, int targetId, const char* path) {
  CWebAccess web;
  s->prepare(&web);
  std::string reply;
  std::string address = s->getOnlineServer() + "/segments/remote_download_xliff2/";
  if (web.DownloadToFile(address.c_str(), sessionTarget(s, targetId).c_str(), path, &reply, nullptr) != WEB_OK) {
    KVO_SET_ERROR(ONLINE_ERR_DOWNLOAD, "Unable to download XLIFF");
    return ONLINE_ERR_DOWNLOAD;
  }
  return 0;
}

// For example, "report" and "French" give "report_(French).xlf".
std::string onlineXliffName(const std::string& baseName, const std::string& targetLang) {
  return baseName + "_(" + targetLang + ").xlf";
}

// ---------------------------------------------------------------------------------------
// Translated PDFs.

int chooseTranslatedPdfName(OnlineSession* s, std::string* path, bool automatic, bool final,
                            const std::string& docFileName, const std::string& targetLang) {
  (void)automatic;
  // For example, "report" and "French" give "report-French-final.pdf", or
  // "report-French-preview.pdf" when final is false.
  std::string proposed = docFileName + "-" + targetLang + "-" + (final ? "final.pdf" : "preview.pdf");
  std::string title = final ? tr(809, "Save final PDF from Lunvex") : tr(692, "Save preview PDF from Lunvex");
  std::string chosen =
      s->chooseSavePath ? s->chooseSavePath(title, proposed, tr(317, "All Files (*.*)|*.*|PDF (*.pdf)|*.pdf||")) : "";
  if (chosen.empty()) return ONLINE_CANCELLED;
  // The length is tested first because the comparison looks at the last four characters, which a
  // shorter name does not have. Case is ignored, so "A.PDF" is left as it is and "a" becomes
  // "a.pdf".
  if (chosen.size() < 4 || strcasecmp(chosen.c_str() + chosen.size() - 4, ".pdf") != 0) chosen += ".pdf";
  *path = cut(chosen.c_str(), 511);
  return 0;
}

// Has the server translate the PDF, downloads the result to a temporary file, asks for a name and
// copies it there. The user is asked only after a complete download, so a failed one leaves no
// partial file under the chosen name. On success job->path is the saved file.
int translateOnlinePdf(OnlineJob* job) {
  OnlineSession* s = job->session;
  s->targetId = job->target;
  kvoProgressReset(job->progress);
  kvoProgressSetTotal(job->progress, 100);
  std::string form = sessionTarget(s, s->targetId) + "&final=" + (job->finalFlag ? "1" : "0");
  std::string reply;
  if (s->post("/segments/remote_translate_pdf/", form, &reply) != WEB_OK) {
    s->say(reply, "Tarvo", ONLINE_MSG_ERROR);
    KVO_SET_ERROR(ONLINE_ERR_DOWNLOAD, "Unable to process XLIFF");
    return ONLINE_ERR_DOWNLOAD;
  }
  int rc = startOnlineTask(reply, job, false);
  if (rc) return rc;
  // A task that ended in ERROR returns 0 from the wait, so the job's own error needs this second
  // test.
  if (job->error) {
    KVO_SET_ERROR(job->error, "Lunvex Error");
    return job->error;
  }
  kvoProgressReset(job->progress);
  kvoProgressMessage(job->progress, 0, "%hs", "Reading PDF data...");
  bool ok = true;
  std::string path = "/segments/remote_download_pdf2/";
  if (job->sideBySide) {
    // A side-by-side PDF is a separate document: it must first be generated by its own task, then
    // it is fetched from another path with the same form.
    ok = generateOnlineComparison(job, job->finalFlag != 0) == 1;
    path = "/segments/download_comparison_pdf2/";
  }
  char temp[1024] = "";
  if (kvoTmpName(temp, sizeof temp)) return kvoErrorCode();
  if (ok) {
    CWebAccess web;
    s->prepare(&web);
    ok = web.DownloadToFile((s->getOnlineServer() + path).c_str(), form.c_str(), temp, &reply, job->progress) == WEB_OK;
  }
  if (!ok) {
    unlink(temp);
    s->say(tr(832, "A server problem means the download cannot be completed."), "Tarvo", ONLINE_MSG_ERROR);
    return ONLINE_CANCELLED;
  }
  // Cancel is checked again after the download so that the user is not asked for a name after
  // pressing Stop.
  if (kvoProgressCheckCancel(job->progress)) {
    unlink(temp);
    return ONLINE_CANCELLED;
  }
  std::string chosen;
  if (chooseTranslatedPdfName(s, &chosen, false, job->finalFlag != 0, s->docFileName, s->targetLangText)) {
    unlink(temp);
    return ONLINE_CANCELLED;
  }
  rc = kvoCopyFile(temp, chosen.c_str(), nullptr);
  if (rc) {
    std::string why = kvoErrorMessage() ? kvoErrorMessage() : "";
    s->say(tr(808, "Unable to download PDF") + (why.empty() ? "" : "\n" + why), "Tarvo", ONLINE_MSG_ERROR);
    return rc;
  }
  unlink(temp);
  job->path = chosen;
  return 0;
}

// Turns the language table into list items, each with its row index; separators are empty texts
// with index -1. Rows of one language must be adjacent, since a row is compared only with the one
// before it.
std::vector<std::pair<std::string, int>> onlineLanguageItems(const OnlineLanguage* table, int count) {
  std::vector<std::pair<std::string, int>> items;
  bool group = false;
  int lastPlain = -1;
  for (int i = 0; i < count; i++) {
    const OnlineLanguage& l = table[i];
    if (i > 0 && strcmp(l.language, table[i - 1].language) == 0) {
      items.push_back({std::string("| ") + l.language + "-" + l.variation, i});
      group = true;
    } else if (*l.nativeName && strcmp(l.nativeName, l.language) != 0) {
      items.push_back({std::string(l.language) + " - " + l.nativeName, i});
    } else if (*l.variation) {
      items.push_back({std::string(l.language) + " (" + l.variation + ")", i});
    } else {
      if (group) {
        // Encloses a finished group in separators, one before its first row and one after its
        // last. Rows A, B, B-x, C give A, "", B, "| B-x", "", C: B was at position 1, so the empty
        // item goes there. Position 0 gets none, as the list should not open with a separator.
        if (lastPlain > 0) items.insert(items.begin() + lastPlain, {"", -1});
        items.push_back({"", -1});
        group = false;
      }
      items.push_back({l.language, i});
      lastPlain = static_cast<int>(items.size()) - 1;
    }
  }
  // Empty items only separate: never two in a row.
  for (size_t i = 1; i < items.size();) {
    // Two groups in a row produce a separator after the first and another before the second. The
    // index is not advanced after an erase, so a longer run also shrinks to one.
    if (items[i].second < 0 && items[i - 1].second < 0)
      items.erase(items.begin() + static_cast<long>(i));
    else
      i++;
  }
  return items;
}
