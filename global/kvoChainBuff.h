// KVOChain: a chained-block arena. Records that live and die together (a document, a page's
// display list, an interpreter context) are bump-allocated from it and given back as a whole
// by kvoChainReset or kvoChainFree; single allocations are never freed. Allocations are
// rounded up to 8 bytes so that pointer fields are aligned. A chain is used by one thread at
// a time and has no lock.
#pragma once
#include <cstddef>
#include <cstdint>

#include "global/kvoPoison.h"

struct KVOClearPtr {
  void** location;
  KVOClearPtr* next;
};

// Block header; the data area follows it directly. The chain is named by its first block.
struct KVOChain {
  KVOChain* current;     // first block only: where allocations are taken from
  uint8_t* freePos;      // next free byte of this block
  uint8_t* releaseMark;  // first block only: give back from here at the next allocation
  KVOClearPtr* clearPtrs;  // first block only: pointers set to null on reset and free
  size_t dataSize;       // bytes in this block's data area (a multiple of the alignment)
  size_t remaining;      // bytes still free in this block
  KVOChain* next;        // following block or null
  size_t mapped;         // bytes of the huge-page region this block is mapped as, 0 for a heap block
};

constexpr size_t KVO_CHAIN_ALIGN = 8;

// A chain whose blocks already hold KVO_CHAIN_HUGE_FROM bytes takes its further blocks as
// regions of their own, aligned to and a whole number of KVO_CHAIN_HUGE_PAGE bytes, and asks
// the kernel to back them with transparent huge pages: a large document's objects then cost
// one page fault per 2 MiB instead of one per 4 KiB page. Smaller chains never pay the
// coarser granule in resident memory.
constexpr size_t KVO_CHAIN_HUGE_PAGE = size_t{2} << 20;
constexpr size_t KVO_CHAIN_HUGE_FROM = size_t{8} << 20;

// In the AddressSanitizer build every block's free space is poisoned: an allocation unpoisons
// exactly the bytes asked for (the rounding after it stays poisoned) and is followed by a red
// zone of this many poisoned bytes, and a reset, a release or a free poisons again what it
// gives back, so a use of arena memory after its reset is reported where it happens. Other
// builds have no red zone.
constexpr size_t KVO_CHAIN_REDZONE = KVO_ARENA_POISONING ? 16 : 0;

// New chain with one block of (rounded) dataSize bytes; null with error 4 "Chain block".
KVOChain* kvoChainCreate(size_t dataSize);
// size bytes from the chain (rounded up to 8); size 0 gives the current free position; a null
// chain allocates from the heap with the tag "kvoChainAllocr(NULL)". Null on failure.
void* kvoChainAllocr(KVOChain* chain, size_t size);
void* kvoChainAlloc(KVOChain* chain, size_t size);
// As kvoChainAlloc, cleared to zero.
void* kvoChainCalloc(KVOChain* chain, size_t size);
void* kvoChainMemdup(KVOChain* chain, const void* source, size_t length);
char* kvoChainStrdup(KVOChain* chain, const char* text);
void kvoChainReset(KVOChain* chain);
// As kvoChainReset, but the blocks after the first are kept, emptied, for the allocations to
// come, as long as their data areas come to at most keep bytes; the rest are freed.
void kvoChainResetKeeping(KVOChain* chain, size_t keep);
void kvoChainFree(KVOChain* chain);
void kvoChainAddClearPtr(KVOChain* chain, void** location);
int kvoChainRelease(KVOChain* chain, void* address);
int kvoChainContains(KVOChain* chain, const void* address);
int kvoChainBlockIndex(KVOChain* chain, const void* address);
void kvoChainClearPtrs(KVOChain* chain);
void kvoChainFreeClearPtrs(KVOChain* chain);
