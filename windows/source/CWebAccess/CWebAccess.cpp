// HTTP client of the application (see CWebAccess.h). Addresses are checked before anything is
// sent: a plain http address (unless its owner allowed it), or any other scheme, is refused
// without a connection, so the update and first-run texts never leave the machine unencrypted. libcurl is limited to https
// for the request and for redirects (which are not followed anyway), verifies the peer's
// certificate and host name, stops reading at the reply limit and gives up after the time-out.
#include "windows/source/CWebAccess/CWebAccess.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <vector>

#include "global/ezxml.h"
#include "global/kvoError.h"
#include "global/kvoProgress.h"
#include "platform/urlescape.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// Carries one request's state from Perform into the libcurl callbacks: collect stores the reply
// and records why it ended a transfer, progress watches the stop flag, and Perform reads the flags
// afterwards. It lives on Perform's stack and owns nothing; the string, the stop flag, the file
// and the handle must all outlast curl_easy_perform.
struct Transfer {
  std::string* reply;
  size_t limit;
  bool tooLong;
  const std::atomic<bool>* stop;
  FILE* out = nullptr;  // a download: the reply body goes here once the status is 200
  CURL* curl = nullptr;
  bool writeFailed = false;
  long long written = 0;
  ProgBar* progress = nullptr;
};

// Returning fewer bytes than offered makes libcurl end the transfer with a write error. The code
// does so on purpose and first sets writeFailed or tooLong, so that Perform can tell the two
// causes apart.
size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (t->out) {
    long status = 0;
    // The status is already known when body data arrives. Only a 200 body goes to the file; the
    // body of another status falls through to the reply string, so an error page never ends up in
    // the download.
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status == 200) {
      if (fwrite(data, 1, n, t->out) != n) {
        t->writeFailed = true;
        return 0;
      }
      // Reports only when the count of whole KiB changes: going from 1000 to 1100 bytes moves it
      // from 0 to 1 and sends a message, while going on to 1200 sends none.
      long long before = t->written / 1024;
      t->written += static_cast<long long>(n);
      if (t->progress && t->written / 1024 != before)
        kvoProgressMessage(t->progress, 1, "Downloaded %hs KBytes", std::to_string(t->written / 1024).c_str());
      return n;
    }
  }
  // A reply of exactly the limit is accepted. The block that would pass it is dropped whole, and
  // file downloads do not count against this limit.
  if (t->reply->size() + n > t->limit) {
    t->tooLong = true;
    return 0;  // ends the transfer with a write error
  }
  t->reply->append(data, n);
  return n;
}

// A result other than zero makes libcurl abort, which Perform reports as WEB_SEND_FAILED. The flag
// is optional and is read atomically, so another thread may set it during the transfer.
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

CWebAccess::CWebAccess() : caFile_(readProductRegValue("WebCAFile", "")) {}

// Posts an empty form and counts only status 200 as reachable. A redirect, which is not followed,
// an error page or a reply over the object's limit therefore gives false.
bool checkUrlReachable(const char* url, const std::string& caFile, long timeoutSeconds) {
  if (!url || !*url) return false;
  CWebAccess web;
  if (!caFile.empty()) web.SetCAFile(caFile);  // else the machine setting the object reads
  web.SetTimeout(timeoutSeconds);
  std::string reply;
  return web.PostForm(url, nullptr, &reply) == WEB_OK;
}

// The scheme is compared without regard to case, and at least one host character must follow it:
// an address with a slash or a port colon right after the scheme is refused. Null gives false,
// which lets Perform and the downloads test their argument here before using it.
bool webAccessIsSecureUrl(const char* url) {
  if (!url || strncasecmp(url, "https://", 8) != 0) return false;
  const char* host = url + 8;
  return *host && *host != '/' && *host != ':';
}

bool webAccessIsPlainUrl(const char* url) {
  if (!url || strncasecmp(url, "http://", 7) != 0) return false;
  const char* host = url + 7;
  return *host && *host != '/' && *host != ':';
}

std::string webAccessEscape(const std::string& text) { return percentEncode(text); }

// Gives Perform its reason text when libcurl has left none in the error buffer, as with a
// completed exchange whose status is not 200.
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
  // Null becomes an empty form because Perform takes the length of the form text.
  return Perform(url, form ? form : "", true, reply);
}

int CWebAccess::Get(const char* url, std::string* reply) { return Perform(url, nullptr, false, reply); }

// The body of a multipart upload, read by libcurl in pieces: the preamble, the file in 64 KiB
// blocks, the closing text.
struct CWebAccess::Body {
  std::string preamble, closing;
  FILE* file = nullptr;
  // Goes into the length that Perform declares before sending, so it has to agree with what read
  // later takes from the file.
  long long fileSize = 0;
  int stage = 0;  // 0 preamble, 1 file, 2 closing, 3 done
  // Position in whichever text or block is being sent. It has to return to 0 at each change of
  // source, or the start of the next one would be skipped.
  size_t offset = 0;
  ProgBar* progress = nullptr;
  bool stopped = false;
  std::string block;

  // Each call hands over bytes from one source only and at most the room offered; the loop goes on
  // only when a source is used up. Stage and offset keep the place between calls, so a small
  // buffer merely takes more calls.
  static size_t read(char* buffer, size_t size, size_t count, void* user) {
    auto* b = static_cast<Body*>(user);
    size_t room = size * count;
    for (;;) {
      if (b->stage == 0 || b->stage == 2) {
        const std::string& text = b->stage == 0 ? b->preamble : b->closing;
        if (b->offset < text.size()) {
          size_t n = std::min(room, text.size() - b->offset);
          memcpy(buffer, text.data() + b->offset, n);
          b->offset += n;
          return n;
        }
        // After the preamble the block is still empty, so the next pass goes straight on to read
        // the file. After the closing text the stage becomes 3, and returning 0 tells libcurl that
        // the body is complete.
        b->offset = 0;
        b->stage++;
        if (b->stage == 3) return 0;
        continue;
      }
      // The file, one 64 KiB block at a time.
      if (b->offset < b->block.size()) {
        size_t n = std::min(room, b->block.size() - b->offset);
        memcpy(buffer, b->block.data() + b->offset, n);
        b->offset += n;
        return n;
      }
      // Asked once per block, before the next disk read. The abort value makes curl_easy_perform
      // fail, so the caller gets WEB_SEND_FAILED and not a completed upload.
      if (b->progress && kvoProgressCheckCancel(b->progress)) {
        b->stopped = true;
        return CURL_READFUNC_ABORT;
      }
      b->block.resize(64 * 1024);
      size_t got = fread(&b->block[0], 1, b->block.size(), b->file);
      b->block.resize(got);
      b->offset = 0;
      if (got == 0) {
        if (b->progress) {
          bool found = false;
          std::string done = getCorvanString(734, &found);
          kvoProgressSetPercent(b->progress, 100, 100);
          kvoProgressMessage(b->progress, 0, "%hs", found ? done.c_str() : "Uploading PDF to Lunvex");
        }
        b->stage = 2;
        continue;
      }
      // One step per block read matches the total that uploadFileMultipart sets in units of 64
      // KiB.
      if (b->progress) kvoProgressStep(b->progress, 1);
    }
  }
};

// Sends the preamble, the file's bytes and a closing text as one form. The preamble must use
// kWebBoundary and end right before the file's first byte, since the closing text starts with the
// line break that ends the file part.
int CWebAccess::uploadFileMultipart(const char* path, const char* url, const std::string& preamble, std::string* reply,
                              ProgBar* progress) {
  std::string sink;
  if (!reply) reply = &sink;
  reply->clear();
  Body body;
  body.file = path ? fopen(path, "rb") : nullptr;
  if (!body.file) return WEB_FILE_ERROR;
  struct stat st {};
  if (fstat(fileno(body.file), &st) == 0) body.fileSize = st.st_size;
  body.preamble = preamble;
  body.closing = std::string("\r\n--") + kWebBoundary +
                 "\r\nContent-Disposition: form-data; name=\"submitted\"\r\n\r\n\r\n--" + kWebBoundary + "--\r\n";
  body.progress = progress;
  if (progress) {
    kvoProgressReset(progress);
    // Rounds up to whole blocks: 100000 bytes give 165535 / 65536 = 2. An empty file would give 0
    // and is counted as one block, so the total is never zero.
    long long blocks = (body.fileSize + 65535) / 65536;
    kvoProgressSetTotal(progress, static_cast<int>(blocks < 1 ? 1 : blocks));
    kvoProgressMessage(progress, 0, "%hs", "Uploading...");
  }
  // Body::read uses the open file during this call, so the file may be closed only afterwards.
  int rc = Perform(url, nullptr, true, reply, &body);
  fclose(body.file);
  // Any completed exchange counts: the caller reads the reply.
  if (rc == WEB_STATUS_ERROR) rc = WEB_OK;
  return rc;
}

int CWebAccess::DownloadToFile(const char* url, const char* form, const char* path, std::string* reply,
                             ProgBar* progress) {
  std::string sink;
  if (!reply) reply = &sink;
  reply->clear();
  // Perform checks the address again, but the test has to come before fopen as well: opening with
  // "wb" empties an existing file, which a refused address must leave untouched.
  if (!webAccessIsSecureUrl(url) && !(allowPlain_ && webAccessIsPlainUrl(url))) return WEB_NOT_SECURE;
  FILE* out = path ? fopen(path, "wb") : nullptr;
  if (!out) return WEB_FILE_ERROR;
  // Perform takes the target from these members. They are cleared right after the call, or the
  // next request on this object would write its reply to a closed file.
  download_ = out;
  downloadProgress_ = progress;
  int rc = Perform(url, form ? form : "", true, reply);
  download_ = nullptr;
  downloadProgress_ = nullptr;
  // Buffered data may reach the disk only at fclose, so a failure here turns an otherwise good
  // download into a file error. An earlier error code is kept.
  bool closed = fclose(out) == 0;
  if (rc == WEB_OK && !closed) rc = WEB_FILE_ERROR;
  if (rc == WEB_OK) *reply = "Success";
  return rc;
}

// The one path for forms, plain requests, uploads and downloads. A body takes precedence over the
// form; with post set and no body, form must not be null. A refused address returns with an empty
// reply and status 0, before libcurl is touched.
int CWebAccess::Perform(const char* url, const char* form, bool post, std::string* reply, Body* body) {
  std::string sink;
  if (!reply) reply = &sink;
  reply->clear();
  status_ = 0;
  // Plain http needs both the owner's permission and a matching address. The protocol lists below
  // then allow just the scheme in use, so a request that began with https cannot move to http.
  bool plain = allowPlain_ && webAccessIsPlainUrl(url);
  if (!webAccessIsSecureUrl(url) && !plain) return WEB_NOT_SECURE;
  globalInit();
  CURL* curl = curl_easy_init();
  if (!curl) return WEB_NO_CONNECTION;
  Transfer t{reply, replyLimit_, false, stop_};
  t.out = download_;
  t.curl = curl;
  t.progress = downloadProgress_;
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_URL, url);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, plain ? "http" : "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, plain ? "http" : "https");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Replaces libcurl's default certificate file; an empty setting leaves that default in place.
  if (!caFile_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.c_str());
  // Covers the whole exchange including the body, so a long upload or download has to finish
  // within it too.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeoutSeconds_);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeoutSeconds_);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for time-outs
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  // libcurl calls the progress function only when this is switched off; without it the stop flag
  // would have no effect.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_slist* headers = nullptr;
  if (body) {
    // Length declared up front: preamble, file and closing text.
    curl_off_t length = static_cast<curl_off_t>(body->preamble.size() + body->closing.size()) + body->fileSize;
    headers = curl_slist_append(headers, (std::string("Content-Type: multipart/form-data; boundary=") + kWebBoundary).c_str());
    // An empty value removes the header that libcurl may add to larger posts, so the body is sent
    // without first waiting for the server's go-ahead.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, Body::read);
    curl_easy_setopt(curl, CURLOPT_READDATA, body);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, length);
  } else if (post) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl keeps the pointer and makes no copy, so form has to stay valid until
    // curl_easy_perform returns.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(strlen(form)));
  }
  CURLcode rc = curl_easy_perform(curl);
  int result = WEB_OK;
  // The two flags are tested before rc because both cases reach libcurl as the same write error;
  // the other way round they would be reported as WEB_SEND_FAILED.
  if (t.writeFailed) {
    result = WEB_FILE_ERROR;
  } else if (t.tooLong) {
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
  // An upload answered with another status keeps the server's text, because uploadFileMultipart
  // turns that result into WEB_OK and its caller reads the reply.
  if (result != WEB_OK && !(body && result == WEB_STATUS_ERROR)) {
    // What arrived belongs to no successful reply: the caller gets the reason instead.
    *reply = error[0] ? std::string(error).substr(0, 1023) : webAccessErrorText(result);
  }
  curl_easy_cleanup(curl);
  // The handle refers to this list without owning it, so it is freed after the request is over;
  // null is accepted when no headers were built.
  curl_slist_free_all(headers);
  return result;
}

// Splits an address by text alone and validates nothing. After the scheme, "host:8443/a/b" gives
// server "host", port 8443 and object "a/b", without the leading slash. Text without a scheme
// counts as plain http with port 80. Output pointers may be null, and *object is left unchanged
// when there is no slash.
void parseHttpUrl(const char* url, std::string* server, std::string* object, bool* secure, uint16_t* port) {
  std::string rest = url ? url : "";
  bool isSecure = strncasecmp(rest.c_str(), "https://", 8) == 0;
  uint16_t number = isSecure ? 443 : 80;
  if (isSecure) rest.erase(0, 8);
  else if (strncasecmp(rest.c_str(), "http://", 7) == 0) rest.erase(0, 7);
  std::string host = rest;
  if (size_t slash = rest.find('/'); slash != std::string::npos) {
    host = rest.substr(0, slash);
    if (object) *object = rest.substr(slash + 1);
  }
  // A port only when the text after the last colon is exactly a number written plainly.
  if (size_t colon = host.rfind(':'); colon != std::string::npos) {
    std::string digits = host.substr(colon + 1);
    char* end = nullptr;
    errno = 0;
    long value = strtol(digits.c_str(), &end, 10);
    // Comparing with the number written back refuses forms that strtol accepts: "080" reads as 80
    // but does not match "80". Such text stays part of the server name and the default port is
    // kept. A bracketed "[::1]" also stays whole, because strtol stops at the bracket.
    if (!digits.empty() && errno == 0 && *end == '\0' && value >= 0 && value <= 65535 &&
        std::to_string(value) == digits) {
      number = static_cast<uint16_t>(value);
      host.resize(colon);
    }
  }
  if (server) *server = host;
  if (secure) *secure = isSecure;
  if (port) *port = number;
}

// Works only once the reply's headers have arrived and while the handle still exists. libcurl
// gives -1 when the server stated no length; that sets the program's error and returns -1, while a
// stated length of 0 is a valid result.
long long getDownloadSize(CURL* request) {
  curl_off_t length = -1;
  if (!request || curl_easy_getinfo(request, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0) {
    KVO_SET_ERROR(KVO_ERR_READ, "Unable to get size of file to download");
    return -1;
  }
  return static_cast<long long>(length);
}

namespace {

// One downloadUrlToFile: the target is created only once the reply's size is known (with a
// progress record) and the first block arrives.
struct UrlDownload {
  CURL* curl = nullptr;
  const char* path = nullptr;
  std::string name;
  FILE* out = nullptr;
  ProgBar* progress = nullptr;
  // Filled in by openTarget, and only with a progress record; otherwise it stays -1 and no
  // percentage is worked out.
  long long size = -1;
  long long received = 0;
  int percent = 0;
  int error = 0;  // set by the write callback when it ends the transfer
};

// Opens the target once: 0, or the error that ends the download.
int openTarget(UrlDownload* d) {
  // Called for every block, so an open file means there is nothing left to do.
  if (d->out) return 0;
  if (d->progress) {
    d->size = getDownloadSize(d->curl);
    // getDownloadSize has just set the program's error, and its code is passed on to end the
    // download.
    if (d->size <= 0) return d->size < 0 ? kvoErrorCode() : -1;  // -1: an empty reply, nothing written
  }
  // Opening this late leaves an existing file as it was when the connection fails or the size is
  // unknown, since "wb" would empty it.
  d->out = fopen(d->path, "wb");
  if (!d->out) {
    KVO_SET_ERROR(KVO_ERR_CREATE, "Unable to create file %s: %s", d->path, strerror(errno));
    return KVO_ERR_CREATE;
  }
  return 0;
}

// Every failure stores its code in error before returning 0. libcurl itself sees just a write
// error, and downloadUrlToFile prefers the stored code.
size_t downloadBlock(char* data, size_t size, size_t count, void* user) {
  auto* d = static_cast<UrlDownload*>(user);
  size_t n = size * count;
  if (int rc = openTarget(d)) {
    d->error = rc;
    return 0;
  }
  if (fwrite(data, 1, n, d->out) != n) {
    KVO_SET_ERROR(KVO_ERR_WRITE, "Unable to write %s: %s", d->path, strerror(errno));
    d->error = KVO_ERR_WRITE;
    return 0;
  }
  d->received += static_cast<long long>(n);
  if (d->progress) {
    if (kvoProgressCheckCancel(d->progress)) {
      d->error = KVO_ERR_CANCEL;
      return 0;
    }
    // The percent comes from the bytes, so a reply under 1 KiB counts as well.
    long long whole = d->size > 0 ? d->received * 100 / d->size : 100;
    // Capped at 100 in case more arrives than was announced. With a size of 5000, the first 1024
    // bytes give 20 and 2048 give 40.
    int now = static_cast<int>(whole > 100 ? 100 : whole);
    if (now > d->percent) {
      kvoProgressMessage(d->progress, 0, "Downloading file %hs... %d%%", d->name.c_str(), now);
      // The step is the difference from the last percentage shown, so 20 followed by 40 adds 20
      // each time and the steps never add up to more than 100.
      kvoProgressStep(d->progress, static_cast<float>(now - d->percent));
      d->percent = now;
    }
  }
  return n;
}

}  // namespace

// Returns 0 or one of the program's error codes, with the message set through KVO_SET_ERROR.
// Unlike CWebAccess it has no option for plain http, and it streams to the file without a reply
// limit.
int downloadUrlToFile(const char* url, const char* path, ProgBar* progress) {
  kvoClearError();
  UrlDownload d;
  d.path = path;
  d.progress = progress;
  std::string target = path ? path : "";
  d.name = target.substr(target.find_last_of('/') == std::string::npos ? 0 : target.find_last_of('/') + 1);
  if (!path || !*path) {
    KVO_SET_ERROR(KVO_ERR_BAD_FILENAME, "No file to download to");
    return KVO_ERR_BAD_FILENAME;
  }
  if (progress) {
    kvoProgressMessage(progress, 0, "Downloading file %hs...", d.name.c_str());
    kvoProgressSetPercent(progress, 0, 100);
  }
  // Tested before any file or connection is opened; a null address fails here too and is shown as
  // empty text.
  if (!webAccessIsSecureUrl(url)) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "Unable to connect to the URL specified\n%s: %s", url ? url : "",
                  webAccessErrorText(WEB_NOT_SECURE));
    return KVO_ERR_OPEN;
  }
  globalInit();
  CURL* curl = curl_easy_init();
  if (!curl) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "Unable to create a connection to the internet");
    return KVO_ERR_OPEN;
  }
  d.curl = curl;
  char error[CURL_ERROR_SIZE] = "";
  std::string caFile = readProductRegValue("WebCAFile", "");
  curl_easy_setopt(curl, CURLOPT_URL, url);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Bounds connecting only. No limit is set for the transfer itself, whose duration depends on the
  // file.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);  // an error page is no download
  // Asks for small blocks, so that downloadBlock runs often enough for cancelling and the
  // percentage to respond quickly.
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 1024L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, downloadBlock);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &d);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  CURLcode rc = curl_easy_perform(curl);
  int result = 0;
  // Looked at before rc, because a callback that returned 0 also leaves a libcurl error that would
  // hide the real cause. The value -1 stands for an empty reply and counts as success.
  if (d.error) {
    result = d.error == -1 ? 0 : d.error;
  } else if (rc != CURLE_OK) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "Unable to connect to the URL specified\n%s: %s", url,
                  error[0] ? error : curl_easy_strerror(rc));
    result = KVO_ERR_OPEN;
  } else if (!d.out) {
    // An empty reply: no block ever came. With progress its size decides (none: 11).
    result = openTarget(&d);
    // With a progress record, a stated size of 0 succeeds without creating a file. Without one,
    // openTarget has just created an empty file.
    if (result == -1) result = 0;
  }
  // fclose comes before the test of result so that the file is closed after a failure too, while
  // its own error never replaces an earlier one.
  if (d.out && fclose(d.out) != 0 && result == 0) {
    KVO_SET_ERROR(KVO_ERR_WRITE, "Unable to write %s: %s", path, strerror(errno));
    result = KVO_ERR_WRITE;
  }
  if (result == 0 && progress) {
    kvoProgressSetPercent(progress, 100, 100);
    // Adds what the blocks left over, so the steps total 100 even for an empty reply, where
    // percent is still 0.
    kvoProgressStep(progress, static_cast<float>(100 - d.percent));
  }
  curl_easy_cleanup(curl);
  return result;
}

// Gives 1 only when a ResponseKey element is found that has no ErrorMessage child. A failed
// request, an empty reply or malformed XML gives 0 with *reply empty. When ErrorMessage is present
// the result is 0 as well, but *reply still receives the element's text.
int httpGetXmlReply(const char* url, std::string* reply) {
  std::string text;
  if (reply) reply->clear();
  CWebAccess web;
  web.SetReplyLimit(1024 * 1024);
  if (web.Get(url, &text) != WEB_OK || text.empty()) return 0;
  // The parser works inside this buffer and the tree points into it, so text must stay unchanged
  // until ezxml_free.
  ezxml* root = ezxml_parse_str(text.data(), text.size());
  if (!root) return 0;
  int result = 0;
  if (!*ezxml_error(root)) {
    // The element is the root itself or anywhere below it, first in document order.
    ezxml* key = nullptr;
    std::vector<ezxml*> stack{root};
    while (!stack.empty() && !key) {
      ezxml* node = stack.back();
      stack.pop_back();
      if (node->name && strcmp(node->name, "ResponseKey") == 0) {
        key = node;
        break;
      }
      std::vector<ezxml*> children;
      for (ezxml* c = node->child; c; c = c->ordered) children.push_back(c);
      // Pushed in reverse because the stack gives back the last one first: children a, b, c go in
      // as c, b, a, so a and everything below it are searched before b.
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    if (key) {
      // Copied into the caller's string before the tree is freed.
      if (reply) *reply = key->txt ? key->txt : "";
      result = ezxml_child(key, "ErrorMessage") ? 0 : 1;
    }
  }
  ezxml_free(root);
  return result;
}
