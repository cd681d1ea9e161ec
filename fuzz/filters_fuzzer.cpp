// fuzz-lib: tarvo_ipd
// Stream decoders on outside data. The first byte picks the decoder chain and how it is read;
// the rest is the encoded stream (for some chains a few parameter bytes come first). Every
// chain is read to its end, or to a cap that keeps one run short.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ipd/ipasci85.h"
#include "ipd/ipdctdecode.h"
#include "ipd/ipfax4feed.h"
#include "ipd/ipfaxfeed.h"
#include "ipd/ipfilefeed.h"
#include "ipd/ipflate.h"
#include "ipd/ipjp2000.h"
#include "ipd/iplzw.h"
#include "ipd/ipstring.h"

namespace {

constexpr int64_t kMaxOutput = int64_t{8} << 20;

struct Params {
  const uint8_t* p;
  size_t n;
  uint8_t next() {
    if (n == 0) return 0;
    n--;
    return *p++;
  }
};

void drain(IPFeed* f, bool byGetc, int chunk) {
  static thread_local uint8_t buf[65536];
  int64_t total = 0;
  while (total < kMaxOutput) {
    int got;
    if (byGetc) {
      got = ipFeedGetc(f) >= 0 ? 1 : -1;
    } else {
      got = ipFeedRead(f, buf, chunk);
    }
    if (got <= 0) break;
    total += got;
  }
  ipFeedEof(f);
  ipFeedIsTruncated(f);
}

// A file feed over the data through a memory file, decrypting as asked.
IPFeed* fileOver(Params& in, int mode, int* fdOut) {
  int fd = memfd_create("filters-fuzz", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  size_t at = 0;
  while (at < in.n) {
    ssize_t w = write(fd, in.p + at, in.n - at);
    if (w <= 0) break;
    at += static_cast<size_t>(w);
  }
  *fdOut = fd;
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  IPFeed* f = ipFileFeedCreate(path, 0, -1);
  if (!f) return nullptr;
  static const uint8_t key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                  17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  if (mode == 0) ipFileFeedSetAES128(f, key);
  else if (mode == 1) ipFileFeedSetAES256(f, key);
  else {
    RC4State s;
    rc4Init(&s, key, 5);
    ipFileFeedSetRC4(f, &s);
  }
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  Params in{data + 1, size - 1};
  const int which = control % 16;
  const bool byteAtATime = (control & 0x10) != 0;
  const bool byGetc = (control & 0x20) != 0;
  const int chunk = (control & 0x40) ? 7 : 4096;

  // Parameters some chains take from the bytes after the first.
  IPPredictorParms pred;
  ipPredictorParmsInit(&pred);
  int32_t columns = 1728;
  int blackIs1 = 0, eol = 0, align = 0;
  if (which == 1 || which == 3 || which == 7 || which == 8) {
    if (which == 1 || which == 3) {
      pred.predictor = in.next();
      pred.colors = in.next() % 5;
      pred.bitsPerComponent = 1 << (in.next() % 5);
      pred.columns = in.next() | in.next() << 8;
    } else {
      columns = (in.next() | in.next() << 8) + 1;
      uint8_t flags = in.next();
      blackIs1 = flags & 1;
      eol = flags & 2;
      align = flags & 4;
    }
  }

  IPSTRING string{0, static_cast<uint32_t>(in.n), const_cast<uint8_t*>(in.p)};
  int fd = -1;
  IPFeed* base = (which >= 12 && which <= 14) ? fileOver(in, which - 12, &fd) : ipStringFeedCreate(&string, nullptr);
  if (!base) {
    if (fd >= 0) close(fd);
    return 0;
  }
  const int64_t length = static_cast<int64_t>(in.n);
  IPFeed* head = nullptr;
  switch (which) {
    case 0: head = ipFlateFeed(base, length, nullptr); break;
    case 1: head = ipFlateFeed(base, length, &pred); break;
    case 2: head = ipLZWFeed(base); break;
    case 3: {
      IPFeed* lzw = ipLZWFeed(base);
      head = lzw ? ipFlateFeed(lzw, length, &pred) : nullptr;
      if (!head) head = lzw;
      break;
    }
    case 4: head = ipASCII85Feed(base, length); break;
    case 5: head = ipASCIIHexFeed(base, length); break;
    case 6: head = ipRunLengthFeed(base, length); break;
    case 7: head = ipFaxFeed(base, columns, eol, blackIs1, align); break;
    case 8: head = ipFax4Feed(base, columns, eol, blackIs1, align); break;
    case 9: head = ipDCTFeed(base, length); break;
    case 10: head = ipJPXFeed(base, length); break;
    case 11: {
      IPFeed* a85 = ipASCII85Feed(base, length);
      head = a85 ? ipFlateFeed(a85, length, nullptr) : nullptr;
      if (!head) head = a85;
      break;
    }
    default: head = base; break;  // 12-14: the decrypting file feed itself; 15: the string
  }
  if (!head) head = base;
  ipFeedSetByteAtATime(head, byteAtATime);
  if (which == 10 && byteAtATime) {
    IPJPXImageInfo info;
    ipFeedLoadImage(head, &info);
  }
  if (ipFeedReset(head) == 0) {
    drain(head, byGetc, chunk);
    // A second pass through a reset must behave the same.
    if (ipFeedReset(head) == 0) drain(head, false, 4096);
  }
  if (which == 15) {
    ipFeedReset(head);
    while (ipFeedReadLine(head)) {
    }
  }
  ipFeedFreeChain(head);
  if (fd >= 0) close(fd);
  return 0;
}
