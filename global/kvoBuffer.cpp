// Growable byte buffer. Invariant: length <= capacity; after a block append
// data[length] == data[length+1] == 0. Sizes are 32-bit: growth past 4 GiB fails with error 4.
#include "global/kvoBuffer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/file.h"
#include "global/gstr.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"

namespace {
// Doubling starts from this figure, so an empty buffer grows to 800 bytes, then 1600, 3200 and so
// on.
constexpr uint32_t kMinGrowth = 400;
constexpr size_t kLoadBlock = 32768;

// Makes at least need bytes free past length, one doubling at a time. An empty buffer asked for
// 5000 goes through 800, 1600 and 3200 to 6400. The subtraction relies on length <= capacity;
// otherwise it would wrap to a huge free count.
int growUntil(KVOBuffer* b, size_t need) {
  while (static_cast<size_t>(b->capacity) - b->length < need) {
    int rc = kvoBufferExpand(b);
    if (rc) return rc;
  }
  return 0;
}
}  // namespace

KVOBuffer* kvoBufferCreateX(void) {
  return static_cast<KVOBuffer*>(kvoCalloc(sizeof(KVOBuffer), "kvoBufferCreateX"));
}

int kvoBufferExpand(KVOBuffer* b) {
  uint64_t base = b->capacity > kMinGrowth ? b->capacity : kMinGrowth;
  // Computed in 64 bits so that doubling a large capacity cannot wrap. Starting from 800, the last
  // size that passes is 3355443200.
  uint64_t cap = base * 2;
  if (cap > UINT32_MAX) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "KVOBuff memory");
    return KVO_ERR_MEMORY;
  }
  uint8_t* d = static_cast<uint8_t*>(kvoMalloc(static_cast<size_t>(cap), "KVOBuff memory"));
  if (!d) return KVO_ERR_MEMORY;
  // The old block is freed only once its content has been copied, so a failed allocation leaves
  // the buffer as it was. A successful growth makes earlier pointers into data stale.
  if (b->data) memcpy(d, b->data, b->length);
  d[b->length] = 0;
  free(b->data);
  b->data = d;
  b->capacity = static_cast<uint32_t>(cap);
  return 0;
}

int kvoBufferAppend(KVOBuffer* b, const void* bytes, size_t n) {
  size_t need;
  // Two bytes more than n, for the terminators; the checked sum keeps a huge n from wrapping to a
  // small need.
  if (!kvoSizeAdd(n, 2, &need)) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "KVOBuff memory");
    return KVO_ERR_MEMORY;
  }
  if (int rc = growUntil(b, need)) return rc;
  // With n == 0 the source is not touched, so it may be null.
  if (n == 1) b->data[b->length] = *static_cast<const uint8_t*>(bytes);
  else if (n) memcpy(b->data + b->length, bytes, n);
  // The cast loses nothing, because growUntil has already fitted n + 2 into a 32-bit capacity. The
  // zeros stay outside length, so the next append overwrites them.
  b->length += static_cast<uint32_t>(n);
  b->data[b->length] = 0;
  b->data[b->length + 1] = 0;
  return 0;
}

int kvoBufferAppendStr(KVOBuffer* b, const char* text) {
  return kvoBufferAppend(b, text, text ? strlen(text) : 0);
}

int kvoBufferAppendIstr(KVOBuffer* b, const char16_t* text) {
  size_t n = 0;
  if (text)
    while (text[n]) n++;
  return kvoBufferAppend(b, text, n * sizeof(char16_t));
}

template <typename T>
static int appendValue(KVOBuffer* b, T v) {
  // One growth is enough here, as it adds at least 400 bytes. No terminators are written on this
  // path; kvoBufferGetData adds them.
  if (b->capacity - b->length < sizeof(T)) {
    if (int rc = kvoBufferExpand(b)) return rc;
  }
  // memcpy because length may be at any alignment; the bytes land in the machine's own order.
  memcpy(b->data + b->length, &v, sizeof(T));
  b->length += sizeof(T);
  return 0;
}

int kvoBufferAppendByte(KVOBuffer* b, uint8_t byte) { return appendValue(b, byte); }
int kvoBufferAppendShort(KVOBuffer* b, uint16_t value) { return appendValue(b, value); }
int kvoBufferAppendInt(KVOBuffer* b, uint32_t value) { return appendValue(b, value); }

// Stores the address itself, not the bytes it points to.
int kvoBufferAppendPtr(KVOBuffer* b, const void* pointer) {
  int rc = appendValue(b, pointer);
  if (rc) KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", ipGStrTranslate("KVOBuffer expand"));
  return rc;
}

uint8_t* kvoBufferReserve(KVOBuffer* b, size_t n) {
  if (!b) return nullptr;
  size_t need;
  // Keeps one byte spare beyond the n handed out. The returned pointer holds only until the next
  // growth.
  if (!kvoSizeAdd(n, 1, &need) || growUntil(b, need)) return nullptr;
  uint8_t* p = b->data + b->length;
  b->length += static_cast<uint32_t>(n);
  return p;
}

uint8_t* kvoBufferGetData(KVOBuffer* b) {
  if (!b) return nullptr;
  if (growUntil(b, 2)) return b->data;
  b->data[b->length] = 0;
  b->data[b->length + 1] = 0;
  return b->data;
}

uint32_t kvoBufferGetLength(const KVOBuffer* b) { return b ? b->length : 0; }

// Keeps the block and its capacity for reuse.
void kvoBufferClear(KVOBuffer* b) {
  if (b) b->length = 0;
}

uint8_t* kvoBufferCopyData(const KVOBuffer* b, uint32_t* length, const char* tag) {
  // A null or never-grown buffer gives an empty two-byte copy, so a null result means that the
  // allocation failed.
  uint32_t n = b && b->data ? b->length : 0;
  uint8_t* p = static_cast<uint8_t*>(kvoMalloc(static_cast<size_t>(n) + 2, tag));
  if (!p) return nullptr;
  if (n) memcpy(p, b->data, n);
  p[n] = 0;
  p[n + 1] = 0;
  if (length) *length = n;
  return p;
}

uint8_t* kvoBufferDup(const KVOBuffer* b, const char* tag) { return kvoBufferCopyData(b, nullptr, tag); }

int kvoBufferLoadFile(KVOBuffer* b, const char* path) {
  FILE* f = path ? kvoFOpen(path, "rb") : nullptr;
  if (!f) {
    KVO_SET_ERROR(KVO_ERR_OPEN, ipGStrTranslate("Open failed on '%s'; reason '%s'"), path ? path : "", strerror(errno));
    return KVO_ERR_OPEN;
  }
  uint8_t* block = static_cast<uint8_t*>(kvoMalloc(kLoadBlock, "kvoBufferLoadFile"));
  if (!block) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "kvoBufferLoadFile");
    kvoFClose(f);
    return KVO_ERR_MEMORY;
  }
  int rc = 0;
  for (;;) {
    size_t got = fread(block, 1, kLoadBlock, f);
    if (got > 0 && (rc = kvoBufferAppend(b, block, got)) != 0) break;
    // A short read means end of file or an error. A file of exactly 32768 bytes takes a second
    // read, which returns 0.
    if (got < kLoadBlock) {
      // A read error is reported, not taken for the end of the file.
      if (ferror(f)) {
        KVO_SET_ERROR(KVO_ERR_READ, ipGStrTranslate("Read failed on '%s'; reason '%s'"), path, strerror(errno));
        rc = KVO_ERR_READ;
      }
      break;
    }
  }
  kvoFClose(f);
  free(block);
  return rc;
}

KVOBuffer* kvoBufferFree(KVOBuffer* b) {
  if (b) {
    free(b->data);
    free(b);
  }
  return nullptr;
}
