// Chained-block arena. Invariants: freePos = data + dataSize - remaining for every block;
// blocks after the current one are empty except while a release mark is pending.
// Space left at the end of a block that could not hold a request is used again only after a
// reset. A release mark outside the chain fails the next allocation with error 19. In the
// sanitizer build the free part of every block is poisoned (see kvoPoison.h): what is handed
// out is unpoisoned to the byte, and every allocation is followed by a poisoned red zone.
#include "global/kvoChainBuff.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"

namespace {

inline uint8_t* dataOf(KVOChain* b) { return reinterpret_cast<uint8_t*>(b + 1); }

inline bool roundUp(size_t n, size_t* out) {
  return kvoSizeAdd(n, KVO_CHAIN_ALIGN - 1, out) && ((*out &= ~(KVO_CHAIN_ALIGN - 1)), true);
}

// A region of size bytes (a multiple of the huge page) at a huge-page boundary, advised for
// transparent huge pages; null when the system has no such mapping to give.
void* mapHugeRegion(size_t size) {
  size_t span;
  if (!kvoSizeAdd(size, KVO_CHAIN_HUGE_PAGE, &span)) return nullptr;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  uintptr_t aligned = (start + KVO_CHAIN_HUGE_PAGE - 1) & ~(uintptr_t{KVO_CHAIN_HUGE_PAGE} - 1);
  if (aligned > start) munmap(raw, aligned - start);
  size_t tail = span - (aligned - start) - size;
  if (tail) munmap(reinterpret_cast<void*>(aligned + size), tail);
  void* region = reinterpret_cast<void*>(aligned);
  madvise(region, size, MADV_HUGEPAGE);  // advice only: without it the region has small pages
  return region;
}

// Bytes in the data areas of the chain's blocks.
size_t chainSize(const KVOChain* chain) {
  size_t total = 0;
  for (const KVOChain* b = chain; b; b = b->next) total += b->dataSize;
  return total;
}

// A new block of at least dataSize bytes: from the heap, or for a chain (the chain the block
// joins) already past KVO_CHAIN_HUGE_FROM a huge-page region, its data area stretched to the
// region's end.
KVOChain* newBlock(size_t dataSize, const KVOChain* chain = nullptr) {
  size_t total;
  if (!kvoSizeAdd(sizeof(KVOChain), dataSize, &total)) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Chain block");
    return nullptr;
  }
  KVOChain* b = nullptr;
  size_t mapped = 0;
  if (chain && chainSize(chain) >= KVO_CHAIN_HUGE_FROM && kvoSizeAdd(total, KVO_CHAIN_HUGE_PAGE - 1, &mapped)) {
    mapped &= ~(KVO_CHAIN_HUGE_PAGE - 1);
    b = static_cast<KVOChain*>(mapHugeRegion(mapped));
    if (b) dataSize = mapped - sizeof(KVOChain);
  }
  if (!b) {
    mapped = 0;
    b = static_cast<KVOChain*>(kvoMalloc(total, "KVOChain"));
  }
  if (!b) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Chain block");
    return nullptr;
  }
  b->mapped = mapped;
  b->current = b;
  b->freePos = dataOf(b);
  b->releaseMark = nullptr;
  b->clearPtrs = nullptr;
  b->dataSize = dataSize;
  b->remaining = dataSize;
  b->next = nullptr;
  kvoPoison(dataOf(b), dataSize);
  return b;
}

// Gives a block back to the heap (the sanitizer's own bookkeeping takes over).
void freeBlock(KVOChain* b) {
  kvoUnpoison(dataOf(b), b->dataSize);
  if (b->mapped) munmap(b, b->mapped);
  else free(b);
}

// Block whose data area holds the address (its end included), with its index.
KVOChain* blockOf(KVOChain* chain, const void* address, int* index) {
  const uint8_t* a = static_cast<const uint8_t*>(address);
  int i = 0;
  for (KVOChain* b = chain; b; b = b->next, i++) {
    if (a >= dataOf(b) && a <= dataOf(b) + b->dataSize) {
      if (index) *index = i;
      return b;
    }
  }
  if (index) *index = -1;
  return nullptr;
}

bool applyRelease(KVOChain* chain) {
  uint8_t* mark = chain->releaseMark;
  chain->releaseMark = nullptr;
  KVOChain* b = blockOf(chain, mark, nullptr);
  if (!b) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "data not in chain");
    return false;
  }
  if (mark > b->freePos) return true;
  b->freePos = mark;
  b->remaining = b->dataSize - static_cast<size_t>(mark - dataOf(b));
  kvoPoison(mark, b->remaining);
  chain->current = b;
  for (KVOChain* n = b->next; n; n = n->next) {
    n->freePos = dataOf(n);
    n->remaining = n->dataSize;
    kvoPoison(dataOf(n), n->dataSize);
  }
  return true;
}

}  // namespace

KVOChain* kvoChainCreate(size_t dataSize) {
  size_t n;
  if (!roundUp(dataSize, &n)) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Chain block");
    return nullptr;
  }
  return newBlock(n);
}

void* kvoChainAllocr(KVOChain* chain, size_t size) {
  if (!chain) return kvoMalloc(size, "kvoChainAllocr(NULL)");
  if (chain->releaseMark && !applyRelease(chain)) return nullptr;
  size_t n;
  if (!roundUp(size, &n) || (size && !kvoSizeAdd(n, KVO_CHAIN_REDZONE, &n))) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Chain block");
    return nullptr;
  }
  KVOChain* b = chain->current;
  while (b->remaining < n && b->next) b = b->next;
  if (b->remaining < n) {
    KVOChain* nb = newBlock(n > b->dataSize ? n : b->dataSize, chain);
    if (!nb) return nullptr;
    b->next = nb;
    b = nb;
  }
  uint8_t* p = b->freePos;
  b->freePos += n;
  b->remaining -= n;
  chain->current = b;
  kvoUnpoison(p, size);
  return p;
}

void* kvoChainAlloc(KVOChain* chain, size_t size) { return kvoChainAllocr(chain, size); }

void* kvoChainCalloc(KVOChain* chain, size_t size) {
  void* p = kvoChainAllocr(chain, size);
  if (p && size) memset(p, 0, size);
  return p;
}

void* kvoChainMemdup(KVOChain* chain, const void* source, size_t length) {
  if (!source) return nullptr;
  void* p = kvoChainAllocr(chain, length);
  if (p && length) memcpy(p, source, length);
  return p;
}

char* kvoChainStrdup(KVOChain* chain, const char* text) {
  if (!text || !chain) return nullptr;
  return static_cast<char*>(kvoChainMemdup(chain, text, strlen(text) + 1));
}

void kvoChainClearPtrs(KVOChain* chain) {
  if (!chain) return;
  for (KVOClearPtr* c = chain->clearPtrs; c; c = c->next) *c->location = nullptr;
}

void kvoChainFreeClearPtrs(KVOChain* chain) {
  if (!chain) return;
  KVOClearPtr* c = chain->clearPtrs;
  while (c) {
    KVOClearPtr* n = c->next;
    free(c);
    c = n;
  }
  chain->clearPtrs = nullptr;
}

void kvoChainReset(KVOChain* chain) { kvoChainResetKeeping(chain, 0); }

void kvoChainResetKeeping(KVOChain* chain, size_t keep) {
  if (!chain) return;
  chain->releaseMark = nullptr;
  chain->current = chain;
  kvoChainClearPtrs(chain);
  chain->freePos = dataOf(chain);
  chain->remaining = chain->dataSize;
  kvoPoison(dataOf(chain), chain->dataSize);
  KVOChain* last = chain;
  size_t kept = 0;
  for (KVOChain* b = chain->next; b; b = b->next) {
    if (b->dataSize > keep - kept) break;
    kept += b->dataSize;
    b->freePos = dataOf(b);
    b->remaining = b->dataSize;
    kvoPoison(dataOf(b), b->dataSize);
    last = b;
  }
  KVOChain* b = last->next;
  last->next = nullptr;
  while (b) {
    KVOChain* n = b->next;
    freeBlock(b);
    b = n;
  }
}

void kvoChainFree(KVOChain* chain) {
  if (!chain) return;
  kvoChainClearPtrs(chain);
  kvoChainFreeClearPtrs(chain);
  KVOChain* b = chain;
  while (b) {
    KVOChain* n = b->next;
    freeBlock(b);
    b = n;
  }
}

void kvoChainAddClearPtr(KVOChain* chain, void** location) {
  if (!chain || !location) return;
  KVOClearPtr* c = static_cast<KVOClearPtr*>(kvoMalloc(sizeof(KVOClearPtr), "ClearPtr"));
  if (!c) return;
  c->location = location;
  c->next = chain->clearPtrs;
  chain->clearPtrs = c;
}

int kvoChainRelease(KVOChain* chain, void* address) {
  if (!chain || !address) return 0;
  uint8_t* a = static_cast<uint8_t*>(address);
  int newIndex = -1;
  blockOf(chain, a, &newIndex);
  if (!chain->releaseMark) {
    chain->releaseMark = a;
    return 0;
  }
  int oldIndex = -1;
  blockOf(chain, chain->releaseMark, &oldIndex);
  if (newIndex >= 0 && newIndex == oldIndex) {
    if (a < chain->releaseMark) chain->releaseMark = a;
  } else if (newIndex >= 0 && oldIndex >= 0 && newIndex > oldIndex) {
    // a later block than the pending mark: the earlier mark stays
  } else {
    chain->releaseMark = a;
  }
  return newIndex;
}

int kvoChainContains(KVOChain* chain, const void* address) {
  if (!chain || !address) return 0;
  int index = -1;
  KVOChain* b = blockOf(chain, address, &index);
  if (!b) return 0;
  const uint8_t* a = static_cast<const uint8_t*>(address);
  if (chain->releaseMark) {
    int markIndex = -1;
    blockOf(chain, chain->releaseMark, &markIndex);
    if (markIndex >= 0 && markIndex < index) return 0;
    if (markIndex == index && chain->releaseMark <= a) return 0;
  }
  return a < b->freePos ? 1 : 0;
}

int kvoChainBlockIndex(KVOChain* chain, const void* address) {
  int index = -1;
  if (chain && address) blockOf(chain, address, &index);
  return index;
}
