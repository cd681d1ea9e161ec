// The application's HTTP client for its own small web conversations (the update check, the
// first-run notice, the online help check, form submission, file downloads): one POST of a
// form or one GET, over libcurl's easy interface. Only https addresses are contacted, always
// with the certificate and host-name checks on (an owner that must reach a plain http address,
// a form's own submit address, allows it for its object alone); a reply
// longer than the object's reply limit, a transfer that outlasts its time-out and one that the
// owner's stop flag ends are failures. One object per conversation; nothing is shared between
// objects, so several threads may each hold their own. Proxies come from the environment as
// libcurl reads them.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

// Result codes of PostForm and Get (1 is success, HTTP status 200).
enum : int {
  WEB_OK = 1,
  WEB_NO_CONNECTION = 79,       // "Cannot create connection"
  WEB_NO_REQUEST = 81,          // "Cannot open request"
  WEB_SEND_FAILED = 83,         // "Cannot send request" (also a time-out or a stop)
  WEB_NO_STATUS = 85,           // "Web access query info error"
  WEB_STATUS_ERROR = 86,        // "Http Status error" (any status other than 200)
  WEB_NOT_SECURE = 87,          // "Only secure (https) addresses are contacted"
  WEB_REPLY_TOO_LONG = 88,      // "Reply too long"
  WEB_FILE_ERROR = -20,         // the local file could not be read or written
};

// The boundary of every multipart upload.
constexpr const char* kWebBoundary = "FFF3F395A90B452BB8BEDC878DDBD152";
struct ProgBar;
typedef void CURL;

class CWebAccess {
 public:
  // Takes the trusted-certificates file of the machine setting "WebCAFile" when there is one
  // (a test's own server); proxies are libcurl's, from the environment.
  CWebAccess();
  CWebAccess(const CWebAccess&) = delete;
  CWebAccess& operator=(const CWebAccess&) = delete;

  // POSTs form (an application/x-www-form-urlencoded text; null sends an empty body) to url
  // and puts the reply body into reply (on a failure: libcurl's message, at most 1,023
  // characters). The result is one of the codes above; the HTTP status is in LastStatus().
  int PostForm(const char* url, const char* form, std::string* reply);
  // GETs url into reply, as PostForm.
  int Get(const char* url, std::string* reply);
  // POSTs a multipart form: the preamble (UTF-8), the bytes of the file at path in 64 KiB
  // blocks, then the closing text (the empty "submitted" field and the closing boundary), under
  // "Content-Type: multipart/form-data; boundary=" kWebBoundary. progress (or null) gets
  // "Uploading..." and a step per block, string 734 at the end; once it is cancelled no more
  // blocks are sent. WEB_OK when the exchange completed, whatever the status (the reply body is
  // in reply); WEB_FILE_ERROR when the file cannot be read; else a code above.
  int uploadFileMultipart(const char* path, const char* url, const std::string& preamble, std::string* reply,
                    ProgBar* progress);
  // POSTs form and, on status 200, writes the reply body into the file at path, reporting
  // "Downloaded %s KBytes" on progress's second line (or null). WEB_OK (reply "Success"),
  // WEB_FILE_ERROR when the file cannot be written, else a code above.
  int DownloadToFile(const char* url, const char* form, const char* path, std::string* reply, ProgBar* progress);

  // Limits of the conversation: the longest reply taken (bytes) and the time for the whole
  // transfer (seconds).
  void SetReplyLimit(size_t bytes) { replyLimit_ = bytes; }
  void SetTimeout(long seconds) { timeoutSeconds_ = seconds; }
  // A file of trusted certificates used instead of the system's (a test's own server).
  void SetCAFile(const std::string& path) { caFile_ = path; }
  // Plain http:// addresses are contacted too (a form's own submit address, which the document
  // names); other schemes never, and https keeps its checks.
  void AllowPlainHttp(bool allow) { allowPlain_ = allow; }
  // A flag that, once set by another thread, ends the transfer (WEB_SEND_FAILED).
  void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }
  long LastStatus() const { return status_; }

 private:
  struct Body;
  int Perform(const char* url, const char* form, bool post, std::string* reply, Body* body = nullptr);

  size_t replyLimit_ = 64 * 1024;
  long timeoutSeconds_ = 20;
  std::string caFile_;
  bool allowPlain_ = false;
  const std::atomic<bool>* stop_ = nullptr;
  long status_ = 0;
  FILE* download_ = nullptr;  // DownloadToFile's file while it runs
  ProgBar* downloadProgress_ = nullptr;
};

// The text of a result code ("Unknown Error" for codes it does not know).
const char* webAccessErrorText(int code);
// True when url starts with "https://" (any case) and names a host.
bool webAccessIsSecureUrl(const char* url);
// The same for "http://".
bool webAccessIsPlainUrl(const char* url);
// True when an empty POST to url answers with status 200 (certificates checked, against caFile
// when one is given, else the "WebCAFile" setting), within timeoutSeconds.
bool checkUrlReachable(const char* url, const std::string& caFile = std::string(), long timeoutSeconds = 10);
// The text with every byte outside letters, digits and "-._~" written as %XX, for the values
// of a form or a query.
std::string webAccessEscape(const std::string& text);

// Splits an http or https address: secure and port 443 for "https://", else port 80 (the
// scheme removed); server is the text up to the first "/", object the text after it (left as
// the caller set it when there is no "/"); a server ending in ":N" where N reads back the same
// as a number gives port N and loses the ":N". Null outputs are skipped.
void parseHttpUrl(const char* url, std::string* server, std::string* object, bool* secure, uint16_t* port);
// GETs url into the file at path in 1,024-byte blocks. With progress (or null): "Downloading
// file NAME..." with the percent of the announced size, cancelled on request; without it the
// size is not asked for. 0; 5 "Unable to connect to the URL specified" (also for a status of
// 400 or more and an address that is not https); 11 when the reply has no "Content-Length"
// (with progress: nothing written); 31 when cancelled (the part written stays); the file's
// error when it cannot be created. Errors are recorded for the calling thread.
int downloadUrlToFile(const char* url, const char* path, ProgBar* progress);
// The reply's "Content-Length" once its headers arrived; -1 with error 11 "Unable to get size
// of file to download" when it has none.
long long getDownloadSize(CURL* request);
// GETs url and reads the reply as XML: the text of its "ResponseKey" element with 1, or with
// 0 when that element holds an "ErrorMessage" child; an empty text and 0 when the reply does
// not arrive, is not XML or has no "ResponseKey".
int httpGetXmlReply(const char* url, std::string* reply);
