// Arena memory made visible to AddressSanitizer. The engine's arenas and free lists hand out
// pieces of blocks they got from the heap, so the sanitizer sees a block as one live
// allocation; in the sanitizer build they mark what is not handed out as poisoned, and a read
// or write of it is then reported at once with the place that did it. Elsewhere the marks
// compile to nothing.
#pragma once
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(TARVO_ASAN_BUILD)  // the latter: uninstrumented test code
#define KVO_ARENA_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVO_ARENA_POISONING 1
#endif
#endif
#ifndef KVO_ARENA_POISONING
#define KVO_ARENA_POISONING 0
#endif

#if KVO_ARENA_POISONING
#include <sanitizer/asan_interface.h>
inline void kvoPoison(const volatile void* address, size_t size) { ASAN_POISON_MEMORY_REGION(address, size); }
inline void kvoUnpoison(const volatile void* address, size_t size) { ASAN_UNPOISON_MEMORY_REGION(address, size); }
#else
inline void kvoPoison(const volatile void*, size_t) {}
inline void kvoUnpoison(const volatile void*, size_t) {}
#endif
