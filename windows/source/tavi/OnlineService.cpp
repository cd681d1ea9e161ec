// The online translation service's session and requests (see OnlineService.h).
#include "windows/source/tavi/OnlineService.h"

#include <rapidjson/document.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "ipd/ipcatalog.h"
#include "windows/source/CWebAccess/CWebAccess.h"
#include "windows/source/utils/profile.h"

namespace {

constexpr const char* kInvalid = "Returned data from server invalid";
constexpr size_t kSessionLimit = 199;
constexpr size_t kReplyLimit = 1024 * 1024;

std::string trimServer(std::string s) {
  while (!s.empty() && isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// A session id is one printable token.
bool isSessionToken(const std::string& s) {
  if (s.empty() || s.size() > kSessionLimit) return false;
  for (unsigned char c : s)
    if (c <= ' ' || c >= 0x7f) return false;
  return true;
}

std::string cut(const char* text, size_t limit) {
  std::string s = text ? text : "";
  if (s.size() > limit) {
    size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) n--;  // whole characters
    s.resize(n);
  }
  return s;
}

void copyField(char* dest, size_t size, const rapidjson::Value& object, const char* key) {
  auto it = object.FindMember(key);
  std::string v = it != object.MemberEnd() && it->value.IsString() ? cut(it->value.GetString(), size - 1) : "";
  memcpy(dest, v.c_str(), v.size() + 1);
}

// Reading values of a reply object: integers and texts of the right type, booleans only as
// the literal true. A missing or mistyped value that is not optional makes the reply invalid.
struct Reply {
  rapidjson::Document doc;
  bool valid = false;
  bool parse(const std::string& body, bool array = false) {
    doc.Parse(body.c_str(), body.size());
    valid = !doc.HasParseError() && (array ? doc.IsArray() : doc.IsObject());
    return valid;
  }
  bool has(const char* key) const { return doc.IsObject() && doc.HasMember(key); }
  bool integer(const char* key, int* out) {
    auto it = doc.FindMember(key);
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
    auto it = doc.FindMember(key);
    return it != doc.MemberEnd() && it->value.IsTrue();
  }
};

}  // namespace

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

bool isOnlineServiceDocument(IPDoc* doc) {
  const char* uid = doc ? ipDocReadDocUid(doc) : nullptr;
  return uid && *uid;
}

OnlineSession::~OnlineSession() {
  free(languages);
  free(importSummary);
}

void OnlineSession::showError() {
  std::string text = kvoErrorMessage() ? kvoErrorMessage() : "";
  if (alert) alert(text);
  kvoClearError();
}

void OnlineSession::fillCredentials(OnlineCredentials* local) {
  if (autoTransMode) {
    local->user = readProductRegValue("AutoTransUser", "");
    local->password = readProductRegValue("AutoTransPassword", "");
    local->server = readProductRegValue("AutoTransServer", "");
  } else if (remembered) {
    *local = remembered();
  }
}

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
    address = server;
  } else {
    OnlineCredentials r;
    if (remembered) r = remembered();
    userName = r.user;
    password = r.password;
    server = r.server;
    address = server;
  }
  if (trimServer(address).empty()) address = readProductRegValue("OnlineServer", "");
  return trimServer(address);
}

int OnlineSession::post(const std::string& path, const std::string& form, std::string* reply) {
  std::string address = getOnlineServer();
  reply->clear();
  if (address.empty()) {
    KVO_SET_ERROR(KVO_ERR_NOT_AVAILABLE, "The setting \"%s\" names no address", "OnlineServer");
    return WEB_NO_CONNECTION;
  }
  CWebAccess web;
  web.SetCAFile(readProductRegValue("WebCAFile", ""));
  web.SetReplyLimit(kReplyLimit);
  return web.PostForm((address + path).c_str(), form.c_str(), reply);
}

bool OnlineSession::remoteLogin(const OnlineCredentials& c, std::string* reply) {
  reply->clear();
  if (c.user.empty() || c.password.empty()) return false;
  std::string key = readProductRegValue("OnlineApiKey", "");
  std::string address = trimServer(c.server.empty() ? getOnlineServer() : c.server);
  std::string form = onlineForm({{"username", c.user}, {"password", c.password}, {"api_key", key}, {"cat_tool", "Tarvo v7"}});
  int rc = WEB_NO_CONNECTION;
  if (!address.empty()) {
    CWebAccess web;
    web.SetCAFile(readProductRegValue("WebCAFile", ""));
    web.SetReplyLimit(4096);
    rc = web.PostForm((address + "/accounts/remote_login/").c_str(), form.c_str(), reply);
  }
  // Only one printable token is a session: an error page with status 200 is not.
  if (rc == WEB_OK && isSessionToken(*reply)) return true;
  if (rc == WEB_OK) *reply = cut(reply->c_str(), 255);
  KVO_SET_ERROR(ONLINE_ERR_LOGIN, "Invalid Username or Password");
  return false;
}

bool OnlineSession::loginOnline(const char* serverOverride) {
  OnlineCredentials local;
  fillCredentials(&local);
  if (serverOverride && *serverOverride) {
    // Remembered credentials belong to their own server: another server gets none of them.
    if (trimServer(serverOverride) != trimServer(local.server)) local.password.clear();
    local.server = serverOverride;
  }
  if (!sessionId.empty()) {
    if (local.server == server) return true;
  }
  server = local.server;
  sessionId.clear();
  std::string reply;
  if (autoTransMode) {
    forceLoginDialog = 1;
    if (remoteLogin(local, &reply)) {
      sessionId = reply;
      return true;
    }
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
  kvoClearError();
  std::string id;
  if (!loginDialog || !loginDialog(&local, true, &id) || id.empty()) return false;
  sessionId = id;
  userName = local.user;
  password = local.password;
  server = local.server;
  forceLoginDialog = 0;
  return true;
}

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
  if (r.parse(body) && r.integer("fee_pages", feePages) && r.integer("credit", credit) && r.text("file_name", &name, 511)) {
    docFileName = name;
    if (fileName) *fileName = name;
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

bool OnlineSession::validateOnlineUid(IPDoc* doc, bool forComparison, bool showMessage) {
  const char* uid = doc ? ipDocReadDocUid(doc) : nullptr;
  if (!uid || !*uid) return false;
  std::string id = uid;
  const uint8_t oldMode = autoTransMode;
  if (ipDocIsAutoTranslated(doc) && !autoTransMode) autoTransMode = 1;
  (void)getOnlineServer();
  bool loggedIn = loginOnline(nullptr);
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
  if (!r.parse(body) || !r.text("msg", &msg, kReplyLimit)) {
    KVO_SET_ERROR(ONLINE_ERR_DATA, kInvalid);
    showError();
    return 255;
  }
  free(importSummary);
  importSummary = strdup(msg.c_str());
  return 1;
}
