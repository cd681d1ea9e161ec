// Tagged allocator: the one entry to the heap for engine records. A failure records error 4
// whose whole message is the tag, so an out-of-memory alert names the record. The heap's
// process-wide settings are made once, by kvoMallocSetUp, when the engine's keys are made.
#include "global/kvoMalloc.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"

void* kvoMalloc(size_t size, const char* tag) {
  if (size == 0) return nullptr;
  void* p = malloc(size);
  if (!p) KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", tag ? tag : "");
  return p;
}

void* kvoCalloc(size_t size, const char* tag) {
  if (size == 0) return nullptr;
  void* p = calloc(1, size);
  if (!p) KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", tag ? tag : "");
  return p;
}

void* kvoRealloc(void* block, size_t size, const char* tag) {
  if (size == 0) return nullptr;
  void* p = realloc(block, size);
  if (!p) KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", tag ? tag : "");
  return p;
}

char* kvoStrdup(const char* text, const char* tag) {
  if (!text) return nullptr;
  size_t n = strlen(text) + 1;
  char* p = static_cast<char*>(kvoMalloc(n, tag));
  if (p) memcpy(p, text, n);
  return p;
}

void kvoMallocSetUp(void) {
#ifdef __GLIBC__
  // The C library maps each large block afresh and gives freed memory at the heap's top back
  // at once; a document's records are made and freed over and over (a join saves and reopens
  // its result every few hundred pages), so every round would fault in new zeroed pages.
  // Fixed values also stop the library from moving them on its own.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(KVO_MALLOC_MAP_FROM));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(KVO_MALLOC_KEEP));
#endif
}

void kvoMallocGiveBack(void) {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}
