// HTTP GET into a KVOBuffer over libcurl's easy interface. Owns nothing between calls: each
// call initialises libcurl's global state, makes one easy handle, performs the transfer and
// cleans both up on every path. libcurl's defaults stand for redirects (not followed), time-outs,
// proxies and certificate checks (on); two things are set beyond the URL and the write
// callback: the protocols are limited to http and https, because the URLs come from documents
// and certificates and must not reach local files or other services, and the reply status is
// checked, so an error page is never handed out as the downloaded data. Failures are error 48.
#include "global/http.h"

#include <curl/curl.h>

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
