// Settings, key and usage report of the instant translation (see InstantTrans.h).
#include "windows/source/tavi/InstantTrans.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "global/appshell.h"
#include "global/kvoError.h"
#include "global/kvoMachineId.h"
#include "ipd/iptransmt.h"
#include "windows/source/CWebAccess/CWebAccess.h"
#include "windows/source/tavi/Plumex.h"
#include "windows/source/utils/profile.h"

namespace {

// Fills the settings block of the translation client and sends two kinds of request to the
// tracking service. instantTransPrepare comes first: it resets the block, copies in the checked
// settings and takes the key from Plumex or, failing that, through instantTransFetchKey. That
// fetch also stores the usage number which instantTransReportUsage sends back later, so the same
// block has to be kept between the two. The version facts are shared by all callers and sit in one
// static object set by instantTransSetFacts.
constexpr int kStartFailed = 66;
constexpr size_t kKeyReplyLimit = 512;

UpdateFacts& facts() {
  // Made on first use, so it does not depend on the order in which other static objects are set
  // up.
  static UpdateFacts f;
  return f;
}

// Applied to both tracking requests, so caFile must already be filled in when either is sent.
void configure(CWebAccess* web, const MTSettings* s) {
  web->SetCAFile(s->caFile);
  web->SetReplyLimit(kKeyReplyLimit);
}

// The https address of a machine setting into out (without trailing slashes); false with the
// error naming the setting when it is missing or not https.
bool secureSetting(const char* name, std::string* out) {
  // Trailing spaces and slashes are cut off because callers append paths that begin with a slash.
  // The output is written only on success.
  std::string v = readProductRegValue(name, "");
  while (!v.empty() && (isspace(static_cast<unsigned char>(v.back())) || v.back() == '/')) v.pop_back();
  if (v.empty()) {
    KVO_SET_ERROR(KVO_ERR_NOT_AVAILABLE, "The setting \"%s\" names no address", name);
    return false;
  }
  if (!webAccessIsSecureUrl(v.c_str())) {
    KVO_SET_ERROR(KVO_ERR_URL, "The setting \"%s\" is not an https address", name);
    return false;
  }
  *out = v;
  return true;
}

bool copyText(char* dest, size_t size, const std::string& text) {
  // The size includes the ending zero: a 16-byte field takes 15 characters, and 16 are refused
  // with the field left untouched.
  if (text.size() >= size) return false;
  memcpy(dest, text.c_str(), text.size() + 1);
  return true;
}

// A key is one printable token without spaces.
bool isToken(const std::string& text) {
  if (text.empty()) return false;
  for (unsigned char c : text)
    if (c <= ' ' || c >= 0x7f) return false;
  return true;
}

}  // namespace

void instantTransSetFacts(const UpdateFacts& f) { facts() = f; }

void instantTransQuery(std::string* out) {
  // Works on a copy, so a machine id looked up here is not stored in the shared facts.
  UpdateFacts f = facts();
  if (f.machineId.empty()) {
    char id[KVO_MACHINE_ID_SIZE] = "";
    kvoMachineId(id);
    f.machineId = id;
  }
  *out = "?" + firstRunQuery(f);
}

// Needs trackingBase and caFile filled in; without a tracking address it fails before any request
// is made.
bool instantTransFetchKey(MTSettings* s) {
  if (!s->trackingBase[0]) {
    KVO_SET_ERROR(KVO_ERR_NOT_AVAILABLE, "The setting \"%s\" names no address", "MTTrackingBase");
    return false;
  }
  std::string query;
  instantTransQuery(&query);
  std::string url = std::string(s->trackingBase) + "/auto_trans_apikey" + query;
  CWebAccess web;
  configure(&web, s);
  std::string reply;
  int rc = web.PostForm(url.c_str(), "", &reply);
  if (rc != WEB_OK) {
    // Text sent back with a failure is shown in place of the general error text.
    KVO_SET_ERROR(kStartFailed, "Cannot start auto-translate\n%s", reply.empty() ? webAccessErrorText(rc) : reply.c_str());
    return false;
  }
  // "abc:42" gives the key "abc" and usage number 42. Without a colon the whole reply is the key
  // and the number is 0.
  size_t colon = reply.find(':');
  std::string key = reply.substr(0, colon);
  while (!key.empty() && isspace(static_cast<unsigned char>(key.back()))) key.pop_back();
  if (!isToken(key) || !copyText(s->key, sizeof s->key, key)) {
    KVO_SET_ERROR(kStartFailed, "Cannot start auto-translate\n%s", "The reply holds no key");
    return false;
  }
  s->usageId = colon == std::string::npos ? 0 : atoi(reply.c_str() + colon + 1);
  return true;
}

int instantTransReportUsage(MTSettings* s, const char* sourceLanguage, const char* targetLanguage) {
  if (!s->trackingBase[0]) return 0;
  char uid[16];
  // A 32-bit number needs at most 11 characters with its sign, so 16 bytes are enough.
  snprintf(uid, sizeof uid, "%d", s->usageId);
  std::string url = std::string(s->trackingBase) + "/add_usage_info?uid=" + uid +
                    "&info1=" + webAccessEscape(sourceLanguage ? sourceLanguage : "") +
                    "&info2=" + webAccessEscape(targetLanguage ? targetLanguage : "");
  CWebAccess web;
  configure(&web, s);
  std::string reply;
  return web.PostForm(url.c_str(), "", &reply);
}

bool instantTransPrepare(MTSettings* s, Plumex* plumex) {
  ipMTSettingsInit(s);
  std::string service, tracking;
  if (!secureSetting("MTServiceBase", &service)) return false;
  // The client adds the scheme itself and appends its paths to the base.
  if (!copyText(s->serviceBase, sizeof s->serviceBase, service.substr(strlen("https://")) + "/")) {
    KVO_SET_ERROR(KVO_ERR_NAME_TOO_LONG, "The setting \"%s\" is too long", "MTServiceBase");
    return false;
  }
  ipMTSetQuerySeparator(s);
  std::string ca = readProductRegValue("WebCAFile", "");
  // Must come before the key is fetched, as that request already uses this certificate file.
  if (!copyText(s->caFile, sizeof s->caFile, ca)) {
    KVO_SET_ERROR(KVO_ERR_NAME_TOO_LONG, "The setting \"%s\" is too long", "WebCAFile");
    return false;
  }
  char16_t key[512] = {};
  // A key from Plumex is preferred; the tracking address is then neither read nor required.
  if (plumex && plumex->GetTranslationKey(key, 512) > 0 && key[0]) {
    size_t n = 0;
    // The bound keeps one byte free for the ending zero written after the loop.
    for (const char16_t* p = key; *p && n + 1 < sizeof s->key; p++) s->key[n++] = static_cast<char>(*p < 0x80 ? *p : '?');
    s->key[n] = 0;
  } else {
    if (!secureSetting("MTTrackingBase", &tracking)) return false;
    copyText(s->trackingBase, sizeof s->trackingBase, tracking.substr(0, sizeof s->trackingBase - 1));
    if (!instantTransFetchKey(s)) return false;
  }
  char folder[1024] = "";
  getInstallFolder(folder, sizeof folder);
  // A path that does not fit is refused, since a shortened one would name a different file.
  if (!copyText(s->templatePath, sizeof s->templatePath, std::string(folder) + "/translate/autotransXML.cfg")) {
    KVO_SET_ERROR(KVO_ERR_NAME_TOO_LONG, "The installation folder's name is too long");
    return false;
  }
  return true;
}
