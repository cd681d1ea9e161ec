// HTTP client of the application (see CWebAccess.h). Addresses are checked before anything is
// sent: a plain http address, or any other scheme, is refused without a connection, so the
// update and first-run texts never leave the machine unencrypted. libcurl is limited to https
// for the request and for redirects (which are not followed anyway), verifies the peer's
// certificate and host name, stops reading at the reply limit and gives up after the time-out.
#include "windows/source/CWebAccess/CWebAccess.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

namespace {

struct Transfer {
  std::string* reply;
  size_t limit;
  bool tooLong;
  const std::atomic<bool>* stop;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->reply->size() + n > t->limit) {
    t->tooLong = true;
    return 0;  // ends the transfer with a write error
  }
  t->reply->append(data, n);
  return n;
}

int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->stop && t->stop->load() ? 1 : 0;
}

void globalInit() {
  // Once per process and never undone: the state is shared by the worker threads, and
  // libcurl's own counting keeps it alive for other modules' init/cleanup pairs.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

bool webAccessIsSecureUrl(const char* url) {
  if (!url || strncasecmp(url, "https://", 8) != 0) return false;
  const char* host = url + 8;
  return *host && *host != '/' && *host != ':';
}

std::string webAccessEscape(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

const char* webAccessErrorText(int code) {
  switch (code) {
    case 79: return "Cannot create connection";
    case 80: return "Cannot create connection exception";
    case 81: return "Cannot open request";
    case 82: return "Cannot open request exception";
    case 83: return "Cannot send request";
    case 84: return "Cannot send request exception";
    case 85: return "Web access query info error";
    case 86: return "Http Status error";
    case 87: return "Only secure (https) addresses are contacted";
    case 88: return "Reply too long";
    default: return "Unknown Error";
  }
}

int CWebAccess::PostForm(const char* url, const char* form, std::string* reply) {
  return Perform(url, form ? form : "", true, reply);
}

int CWebAccess::Get(const char* url, std::string* reply) { return Perform(url, nullptr, false, reply); }

int CWebAccess::Perform(const char* url, const char* form, bool post, std::string* reply) {
  std::string sink;
  if (!reply) reply = &sink;
  reply->clear();
  status_ = 0;
  if (!webAccessIsSecureUrl(url)) return WEB_NOT_SECURE;
  globalInit();
  CURL* curl = curl_easy_init();
  if (!curl) return WEB_NO_CONNECTION;
  Transfer t{reply, replyLimit_, false, stop_};
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_URL, url);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caFile_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeoutSeconds_);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeoutSeconds_);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for time-outs
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  if (post) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(strlen(form)));
  }
  CURLcode rc = curl_easy_perform(curl);
  int result = WEB_OK;
  if (t.tooLong) {
    result = WEB_REPLY_TOO_LONG;
  } else if (rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_PROXY) {
    result = WEB_NO_CONNECTION;
  } else if (rc != CURLE_OK) {
    result = WEB_SEND_FAILED;
  } else if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status_) != CURLE_OK || status_ == 0) {
    result = WEB_NO_STATUS;
  } else if (status_ != 200) {
    result = WEB_STATUS_ERROR;
  }
  if (result != WEB_OK) {
    // What arrived belongs to no successful reply: the caller gets the reason instead.
    *reply = error[0] ? std::string(error).substr(0, 1023) : webAccessErrorText(result);
  }
  curl_easy_cleanup(curl);
  return result;
}
