// Tagged allocator: the one entry to the heap for engine records. A failure records error 4
// whose whole message is the tag, so an out-of-memory alert names the record.
#include "global/kvoMalloc.h"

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
