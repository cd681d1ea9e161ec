// HTTP access: downloads the body of one URL into a byte buffer with libcurl. Only http and
// https URLs are fetched, certificate checks stay on, and a reply whose status is not 2xx is a
// failure, never a document. libcurl's global state is set up and torn down on every call, so
// callers run one download at a time and not while another libcurl transfer is in progress.
#pragma once

#include "global/kvoBuffer.h"

// Appends the body at url to buffer. Returns 0, or 48 with libcurl's result code as the message
// ("%d"; a reply status outside 2xx is reported as libcurl reports a failing HTTP status, 22).
// After a transfer failure the buffer keeps what arrived; after a failing status it holds
// nothing of the reply.
// caFile (may be null: the system's anchors) names a PEM file of the anchors that https
// servers are checked against; checks stay on either way.
int kvoHttpGet(const char* url, KVOBuffer* buffer, const char* caFile = nullptr);

// One request to a web service: the method ("GET" or "POST"), an https URL (other schemes are
// refused, and redirects may only lead to https), header lines, an optional body and the anchor
// file as for kvoHttpGet. Redirects are followed when asked. The reply body is appended to
// reply whatever its status (a service's error object comes with an error status); status
// receives the HTTP status. Returns 0, or 11 with "curl_easy_perform() failed: %s\n" and
// libcurl's text (also copied into errorText, may be null) when the transfer failed, or 16
// "Cannot init curl lib". Header values (keys among them) are never logged or kept.
struct KVOHttpRequest {
  const char* method;
  const char* url;
  const char* const* headers;
  int headerCount;
  const char* body;
  size_t bodyLength;
  const char* caFile;
  int followRedirects;
};
int kvoHttpRequest(const KVOHttpRequest* request, KVOBuffer* reply, long* status, char* errorText, size_t errorSize);
