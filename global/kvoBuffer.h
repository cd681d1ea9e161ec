// KVOBuffer: growable byte array. It grows by doubling (at least to 800 bytes), keeps two
// zero bytes after its content after every block append (so the content reads as a narrow
// text or an istr without copying), and hands out detached copies. Failures are error 4
// (memory) or 5 (opening a file); the buffer stays valid and keeps its content.
#pragma once
#include <cstddef>
#include <cstdint>

struct KVOBuffer {
  uint8_t* data;  // null until the first growth
  uint32_t length;
  uint32_t capacity;
};

// New empty buffer, or null (error 4). Free with kvoBufferFree.
KVOBuffer* kvoBufferCreateX(void);
int kvoBufferAppend(KVOBuffer* buffer, const void* bytes, size_t n);
int kvoBufferAppendStr(KVOBuffer* buffer, const char* text);
int kvoBufferAppendIstr(KVOBuffer* buffer, const char16_t* text);
int kvoBufferAppendByte(KVOBuffer* buffer, uint8_t byte);
int kvoBufferAppendShort(KVOBuffer* buffer, uint16_t value);
int kvoBufferAppendInt(KVOBuffer* buffer, uint32_t value);
int kvoBufferAppendPtr(KVOBuffer* buffer, const void* pointer);
// Extends the length by n and returns the start of the n new bytes (uninitialised); null for
// a null buffer or when it cannot grow.
uint8_t* kvoBufferReserve(KVOBuffer* buffer, size_t n);
// The data with two zero bytes written after it (not counted). Null for a null buffer.
uint8_t* kvoBufferGetData(KVOBuffer* buffer);
uint32_t kvoBufferGetLength(const KVOBuffer* buffer);
void kvoBufferClear(KVOBuffer* buffer);
// Heap copy of the content plus two zero bytes under the caller's tag; *length gets the length.
uint8_t* kvoBufferCopyData(const KVOBuffer* buffer, uint32_t* length, const char* tag);
uint8_t* kvoBufferDup(const KVOBuffer* buffer, const char* tag);
// Appends a whole file. 0, 5 (open), 11 (read error) or 4.
int kvoBufferLoadFile(KVOBuffer* buffer, const char* path);
int kvoBufferExpand(KVOBuffer* buffer);
// Frees the buffer; null is ignored. Returns null.
KVOBuffer* kvoBufferFree(KVOBuffer* buffer);
