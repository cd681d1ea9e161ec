// HTTP GET into a KVOBuffer over libcurl's easy interface. Owns nothing between calls: each
// call initialises libcurl's global state, makes one easy handle, performs the transfer and
// cleans both up on every path. libcurl's defaults stand for redirects (not followed), time-outs,
// proxies and certificate checks (on); two things are set beyond the URL and the write
// callback: the protocols are limited to http and https, because the URLs come from documents
// and certificates and must not reach local files or other services, and the reply status is
// checked, so an error page is never handed out as the downloaded data. Failures are error 48.
#include "global/http.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstring>

#include "global/kvoCurlWrite.h"
#include "global/kvoError.h"

int kvoHttpGet(const char* url, KVOBuffer* buffer, const char* caFile) {
  curl_global_init(CURL_GLOBAL_ALL);
  CURL* curl = curl_easy_init();
  if (!curl) {
    KVO_SET_ERROR(KVO_ERR_URL, "unable to create curl library");
    curl_global_cleanup();
    return kvoErrorCode();
  }
  uint32_t startLength = buffer ? buffer->length : 0;
  curl_easy_setopt(curl, CURLOPT_URL, url);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, buffer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, kvoCurlWriteToBuffer);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  if (caFile && *caFile) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile);
  // A status of 400 and up ends the transfer before any of the error page is delivered.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  CURLcode rc = buffer ? curl_easy_perform(curl) : CURLE_BAD_FUNCTION_ARGUMENT;
  if (rc == CURLE_OK) {
    // Statuses below 400 that are not success (a redirect, which is not followed) are failures
    // too; whatever body came with them is taken back out.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
      rc = CURLE_HTTP_RETURNED_ERROR;
      if (buffer->length > startLength) {
        // The appends left room for two terminators after the longer content.
        buffer->length = startLength;
        buffer->data[startLength] = 0;
        buffer->data[startLength + 1] = 0;
      }
    }
  }
  curl_easy_cleanup(curl);
  curl_global_cleanup();
  if (rc == CURLE_OK) return 0;
  KVO_SET_ERROR(KVO_ERR_URL, "%d", static_cast<int>(rc));
  return kvoErrorCode();
}

int kvoHttpRequest(const KVOHttpRequest* rq, KVOBuffer* reply, long* status, char* errorText, size_t errorSize) {
  if (status) *status = 0;
  if (errorText && errorSize) *errorText = 0;
  auto fail = [&](int code, const char* text) {
    if (errorText && errorSize) snprintf(errorText, errorSize, "%s", text);
    return code;
  };
  if (!rq || !rq->url || strncmp(rq->url, "https://", 8) != 0 || !reply) {
    KVO_SET_ERROR(11, "curl_easy_perform() failed: %s\n", "only https addresses are used");
    return fail(11, "only https addresses are used");
  }
  curl_global_init(CURL_GLOBAL_ALL);
  CURL* curl = curl_easy_init();
  if (!curl) {
    curl_global_cleanup();
    KVO_SET_ERROR(16, "Cannot init curl lib");
    return fail(16, "Cannot init curl lib");
  }
  struct curl_slist* headers = nullptr;
  for (int i = 0; i < rq->headerCount; i++) headers = curl_slist_append(headers, rq->headers[i]);
  char curlError[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_URL, rq->url);
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, rq->method ? rq->method : "GET");
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, reply);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, kvoCurlWriteToBuffer);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, rq->followRedirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlError);
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (rq->caFile && *rq->caFile) curl_easy_setopt(curl, CURLOPT_CAINFO, rq->caFile);
  if (rq->body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, rq->body);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(rq->bodyLength));
  }
  CURLcode rc = curl_easy_perform(curl);
  if (rc == CURLE_OK && status) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, status);
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  curl_global_cleanup();
  if (rc == CURLE_OK) return 0;
  const char* text = curlError[0] ? curlError : curl_easy_strerror(rc);
  KVO_SET_ERROR(11, "curl_easy_perform() failed: %s\n", text);
  return fail(11, text);
}
