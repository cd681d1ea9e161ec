// Tagged allocation: every engine allocation names what it is for. The tag costs nothing and
// becomes the message of error 4 when the allocation fails. Blocks have no header and are
// released with the ordinary free(). New memory is not cleared.
#pragma once
#include <cstddef>

// Returns size bytes of heap memory, or null: size 0 gives null without recording anything;
// exhaustion records error 4 with the tag as the message. The caller frees with free().
void* kvoMalloc(size_t size, const char* tag);
// As kvoMalloc, cleared to zero.
void* kvoCalloc(size_t size, const char* tag);
// Resizes a block from kvoMalloc; on failure records error 4 and returns null, leaving the
// old block valid.
void* kvoRealloc(void* block, size_t size, const char* tag);
// Heap copy of a zero-terminated byte text (null for null).
char* kvoStrdup(const char* text, const char* tag);

// Blocks from this size up get a mapping of their own (freed straight back to the system);
// smaller ones come from the heap, where freed memory is used again without new page faults.
constexpr size_t KVO_MALLOC_MAP_FROM = size_t{32} << 20;
// Free memory at the heap's top kept for reuse before it is given back to the system.
constexpr size_t KVO_MALLOC_KEEP = size_t{64} << 20;
// Sets the heap's process-wide behaviour (the two sizes above). Called once per process,
// before the first document, by kvoGlobalKeysCreate; never fails.
void kvoMallocSetUp(void);
// Gives the heap's free memory back to the system. For a job that works through one document
// after another, each freed before the next is opened: freed memory otherwise stays resident
// for reuse, and the job's resident size climbs with every document's scattered free blocks.
void kvoMallocGiveBack(void);

// Overflow-checked size arithmetic for allocations computed from outside data. Returns
// false (and leaves *out alone) when the result does not fit.
inline bool kvoSizeMul(size_t a, size_t b, size_t* out) { return !__builtin_mul_overflow(a, b, out); }
inline bool kvoSizeAdd(size_t a, size_t b, size_t* out) { return !__builtin_add_overflow(a, b, out); }
