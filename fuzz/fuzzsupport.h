// Set-up shared by the engine's fuzz targets: the thread keys and global record made once per
// process, the engine context made once (for targets that keep it over the whole run), and a
// memory file holding the input so that code reading files by path can open it through its
// /proc name. Everything here is for fuzzing and seed replay only.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <cstdlib>
#include <string>
#include <vector>

#include "global/global.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfilefeed.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfstream.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipxref.h"

namespace tarvofuzz {

// Thread keys and the global record of the fuzzing thread, made on the first call.
inline void globalOnce() {
  static const bool done = [] {
    kvoGlobalKeysCreate();
    kvoGlobalInit();
    ipdCreateKeys();
    return true;
  }();
  (void)done;
}

// The engine context, made on the first call and kept for the run; false when it failed.
inline bool engineReady() {
  static const bool ready = [] {
    globalOnce();
    return ipdInit() == 0;
  }();
  return ready;
}

// The bytes in a memory file, closed with the object; ok() is false when none could be made.
class MemFile {
 public:
  MemFile(const char* name, const uint8_t* data, size_t size) : fd_(memfd_create(name, MFD_CLOEXEC)) {
    if (fd_ < 0) return;
    size_t at = 0;
    while (at < size) {
      ssize_t w = write(fd_, data + at, size - at);
      if (w <= 0) break;
      at += static_cast<size_t>(w);
    }
    snprintf(path_, sizeof path_, "/proc/self/fd/%d", fd_);
  }
  ~MemFile() {
    if (fd_ >= 0) close(fd_);
  }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;
  bool ok() const { return fd_ >= 0; }
  const char* path() const { return path_; }

 private:
  int fd_;
  char path_[64] = {};
};

// Interprets the text as PDF object syntax with the document's parse context (going on past
// errors when keepGoing), renders the first 64 values it left on the stack when asked, and
// empties the stack.
inline void interpret(IPDoc* doc, IPSTRING* text, int keepGoing, bool renderStack) {
  IPStream* stream = ipStreamCreate(nullptr, nullptr);
  if (!stream) return;
  ipStreamSetFeed(stream, ipStringFeedCreate(text, nullptr));
  ipInterpretFeed(doc->parseContext, stream, keepGoing);
  IPParseContext* ctx = doc->parseContext;
  for (int32_t i = 0; renderStack && i < ipParseContextCount(ctx) && i < 64; i++)
    free(ipObjToString(ipParseContextPeek(ctx, i)));
  ipParseContextReset(ctx);
  ipStreamFreeFeeds(stream);
  ipStreamFree(stream);
}

// Reads a stream through its filters, at most maxBytes of it, and closes it again.
inline void drainStream(IPStream* s, int64_t maxBytes) {
  if (ipStreamReset(s) != 0) {
    ipStreamCloseFeeds(s);
    return;
  }
  uint8_t buffer[16384];
  int64_t total = 0;
  while (total < maxBytes) {
    int got = ipStreamRead(s, buffer, sizeof buffer);
    if (got <= 0) break;
    total += got;
  }
  ipStreamCloseFeeds(s);
}

// Loads the first maxObjects objects in use and reads every stream among them (each up to
// maxStreamBytes).
inline void loadObjects(IPDoc* doc, size_t maxObjects, int64_t maxStreamBytes) {
  std::vector<uint32_t> refs;
  int32_t n = ipXRefGetCount(doc);
  for (int32_t i = 0; i < n && refs.size() < maxObjects; i++)
    if (uint32_t ref = ipXRefGetRefAt(doc, i)) refs.push_back(ref);
  for (uint32_t ref : refs) {
    IPObj* v = ipDocGetObj(doc, ref);
    if (v && v->type == IP_STREAM && v->u.stream) drainStream(v->u.stream, maxStreamBytes);
  }
}

// A PDF file of the object bodies (object i + 1 is bodies[i]; object 1 the catalog) with its
// cross-reference table.
inline std::string pdfFromBodies(const std::vector<std::string>& bodies) {
  std::string out = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < bodies.size(); i++) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (size_t off : offsets) {
    snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// A one-page document around a content stream: Helvetica as /F1, Times-Bold as /F2 and a
// small grey image as /Im.
inline std::string onePageDocument(const std::string& content) {
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Resources << /Font << /F1 5 0 R "
      "/F2 6 0 R >> /XObject << /Im 7 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >>",
      "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray /Length 4 "
      ">>\nstream\n" + std::string("\x00\x40\x80\xff", 4) + "\nendstream",
  };
  return pdfFromBodies(bodies);
}

}  // namespace tarvofuzz
