// fuzz-lib: tarvo_ipd
// Page sequence edits over a document from outside bytes: the page tree of the file (odd
// node types, null kids, cycles, shared nodes, Count against the leaves) is read at open,
// pages are fetched and released, deleted, moved and inserted as the leading bytes say, and
// the tree is flattened and rebuilt as a save would do it. Input: one byte n, then n
// operations of four bytes each, then the PDF file (opened through a memory file's /proc
// path).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "fuzzsupport.h"
#include "global/global.h"
#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"

namespace {

constexpr size_t kMaxOps = 16;

// A page index from a byte: mostly inside the document, sometimes just outside it.
int32_t indexOf(IPDoc* doc, uint8_t b) {
  int32_t n = ipDocGetPageCount(doc);
  if (b >= 250) return b == 255 ? -1 : n + (b - 250);
  return n > 0 ? b % n : 0;
}

void apply(IPDoc* doc, const uint8_t* op) {
  switch (op[0] % 5) {
    case 0:
      (void)ipDocDeletePage(doc, indexOf(doc, op[1]));
      break;
    case 1:
      (void)ipDocMovePages(doc, indexOf(doc, op[1]), 1 + op[2] % 4, indexOf(doc, op[3]), op[0] & 8);
      break;
    case 2:
      (void)ipDocInsertNewPage(doc, indexOf(doc, op[1]), op[0] & 8, indexOf(doc, op[2]),
                               op[3] & 1 ? -1.0f : 10.0f + op[3], 20.0f + op[3]);
      break;
    case 3: {
      IPPage* page = ipDocGetPage(doc, indexOf(doc, op[1]));
      if (page && (op[2] & 1)) ipPageSetModified(page);
      if (page && (op[2] & 2)) (void)ipPageSetRotate(page, (op[3] % 8) * 90 - 270);
      ipPageRelease(page);
      break;
    }
    default: {
      IPPage* page = ipDocGetPage(doc, indexOf(doc, op[1]));
      KVORect box = {500.0f + op[2], 0, 0, 400.0f + op[3]};
      if (page) (void)ipPageSetCropBox(page, &box);
      ipPageRelease(page);
      break;
    }
  }
  kvoClearError();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!tarvofuzz::engineReady() || size < 1) return 0;
  size_t ops = data[0] % (kMaxOps + 1);
  if (size < 1 + 4 * ops) return 0;
  const uint8_t* file = data + 1 + 4 * ops;
  size_t fileSize = size - 1 - 4 * ops;
  tarvofuzz::MemFile mem("pages-fuzz", file, fileSize);
  if (!mem.ok()) return 0;
  IPDoc* doc = ipDocOpen(mem.path());
  if (doc) {
    for (size_t i = 0; i < ops; i++) apply(doc, data + 1 + 4 * i);
    if (ipDocIsPageTreeChanged(doc) && ipDocFlattenPageTree(doc, 1) == 0) (void)ipDocRebuildPageTree(doc);
    kvoClearError();
    for (int32_t i = 0; i < ipDocGetPageCount(doc) && i < 64; i++) ipPageRelease(ipDocGetPage(doc, i));
    ipDocFree(doc);
  }
  kvoClearError();
  return 0;
}
