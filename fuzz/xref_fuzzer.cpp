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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!tarvofuzz::engineReady()) return 0;
  tarvofuzz::MemFile mem("xref-fuzz", data, size);
  if (!mem.ok()) return 0;
  IPDoc* doc = ipDocOpen(mem.path());
  if (doc) {
    tarvofuzz::loadObjects(doc, kMaxObjects, kMaxStreamBytes);
    ipDocFree(doc);
  }
  kvoClearError();
  return 0;
}
