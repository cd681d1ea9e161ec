// IPPosIndex: an open-addressing index from a 32-bit key to a position in an array that its
// owner keeps (the cross-reference entries, the loaded-object table), so that a lookup by key
// takes constant time whatever order the array is in. Slots hold position + 1 (0 is empty);
// the slot count is a power of two kept at least twice the positions indexed. The owner gives
// the key of a position through keyAt(position); keys are unique. Without memory for the
// slots the index is empty (size 0) and its owner searches the array itself. Not thread-safe:
// it belongs to the record that holds it.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"

struct IPPosIndex {
  int32_t* slots;  // heap, or null
  int32_t size;    // slot count, 0 when there is no index
};

// Multiplicative hashing taking the product's top bits: keys that differ only in their high
// bits (packed references are multiples of 1,024) still spread over every slot.
inline uint32_t ipPosIndexSlot(const IPPosIndex* index, uint32_t key) {
  int bits = __builtin_ctz(static_cast<uint32_t>(index->size));
  return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

// The position of the key, or -1 (also when there is no index).
template <typename KeyAt>
int32_t ipPosIndexFind(const IPPosIndex* index, uint32_t key, KeyAt keyAt) {
  if (!index->size) return -1;
  uint32_t mask = static_cast<uint32_t>(index->size - 1);
  for (uint32_t i = ipPosIndexSlot(index, key); index->slots[i]; i = (i + 1) & mask)
    if (keyAt(index->slots[i] - 1) == key) return index->slots[i] - 1;
  return -1;
}

// Records the position under its key (replacing the position the key had).
template <typename KeyAt>
void ipPosIndexPut(IPPosIndex* index, int32_t pos, KeyAt keyAt) {
  uint32_t key = keyAt(pos);
  uint32_t mask = static_cast<uint32_t>(index->size - 1);
  uint32_t i = ipPosIndexSlot(index, key);
  while (index->slots[i] && keyAt(index->slots[i] - 1) != key) i = (i + 1) & mask;
  index->slots[i] = pos + 1;
}

// Indexes positions 0 to count - 1 afresh, resizing the slots to at least twice the count. On
// memory failure the index is dropped (size 0) and false returned, with no error left recorded.
template <typename KeyAt>
bool ipPosIndexRebuild(IPPosIndex* index, int32_t count, KeyAt keyAt) {
  int64_t want = 1024;
  while (want < 2 * (static_cast<int64_t>(count) + 1)) want *= 2;
  if (want != index->size) {
    free(index->slots);
    index->slots = static_cast<int32_t*>(kvoMalloc(sizeof(int32_t) * static_cast<size_t>(want), "Position index"));
    index->size = index->slots ? static_cast<int32_t>(want) : 0;
    if (!index->slots) {
      kvoClearError();
      return false;
    }
  }
  memset(index->slots, 0, sizeof(int32_t) * static_cast<size_t>(index->size));
  for (int32_t i = 0; i < count; i++) ipPosIndexPut(index, i, keyAt);
  return true;
}

// Position count - 1, just appended, goes into the index (rebuilt larger first when it would be
// more than half full). False when the index had to be dropped.
template <typename KeyAt>
bool ipPosIndexAppend(IPPosIndex* index, int32_t count, KeyAt keyAt) {
  if (2 * (static_cast<int64_t>(count) + 1) > index->size) return ipPosIndexRebuild(index, count, keyAt);
  ipPosIndexPut(index, count - 1, keyAt);
  return true;
}

inline void ipPosIndexFree(IPPosIndex* index) {
  free(index->slots);
  index->slots = nullptr;
  index->size = 0;
}
