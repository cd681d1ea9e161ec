// fuzz-lib: tarvo_ipd
// Opening a PDF from outside bytes: header, startxref, the Prev chain, classic tables,
// cross-reference and object streams, encryption dictionaries, and the rebuild of damaged
// files. The bytes become a memory file opened through its /proc path; every object in use is
// loaded and every stream read through its filters up to a cap that keeps one run short.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzzsupport.h"
#include "global/global.h"
#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfilefeed.h"
#include "ipd/ipfstream.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipxref.h"

namespace {

constexpr int64_t kMaxStreamBytes = int64_t{1} << 20;
constexpr size_t kMaxObjects = 5000;

void drain(IPStream* s) {
  if (ipStreamReset(s) != 0) {
    ipStreamCloseFeeds(s);
    return;
  }
  uint8_t buffer[16384];
  int64_t total = 0;
  while (total < kMaxStreamBytes) {
    int got = ipStreamRead(s, buffer, sizeof buffer);
    if (got <= 0) break;
    total += got;
  }
  ipStreamCloseFeeds(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!tarvofuzz::engineReady()) return 0;
  tarvofuzz::MemFile mem("xref-fuzz", data, size);
  if (!mem.ok()) return 0;
  IPDoc* doc = ipDocOpen(mem.path());
  if (doc) {
    std::vector<uint32_t> refs;
    int32_t n = ipXRefGetCount(doc);
    for (int32_t i = 0; i < n && refs.size() < kMaxObjects; i++)
      if (uint32_t ref = ipXRefGetRefAt(doc, i)) refs.push_back(ref);
    for (uint32_t ref : refs) {
      IPObj* v = ipDocGetObj(doc, ref);
      if (v && v->type == IP_STREAM && v->u.stream) drain(v->u.stream);
    }
    ipDocFree(doc);
  }
  kvoClearError();
  return 0;
}
