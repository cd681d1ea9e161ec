// Memory nozzle and value histogram (see kvoMemNozzle.h). The nozzle owns its KVOBuffer of
// 16-bit units (no terminator stored; the buffer keeps two zero bytes after its content).
// Invariant: the buffer's length is even. Failures are error 4 from the buffer, reported
// as -1 by the put operations. The histogram owns its entry buffer.
#include "global/kvoMemNozzle.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/gstr.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"

namespace {

int memPut(nozzle* n, const ichar* text) {
  size_t units = istrlen(text);
  size_t bytes;
  // The count is returned as an int, so a text of more than INT32_MAX units is refused before
  // anything is appended.
  if (units > INT32_MAX || !kvoSizeMul(units, sizeof(ichar), &bytes)) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Mem Nozzle");
    return -1;
  }
  // An empty text appends nothing and returns 0, which callers must not take for the failure value
  // -1.
  if (units && kvoBufferAppend(n->data.buffer, text, bytes) != 0) return -1;
  n->total += static_cast<int64_t>(units);
  return static_cast<int>(units);
}

int memPutC(nozzle* n, ichar c) {
  if (kvoBufferAppend(n->data.buffer, &c, sizeof(c)) != 0) return -1;
  // Single units go to charCount and not to total: putting "ab" and then 'c' leaves total 2,
  // charCount 1 and 6 bytes in the buffer.
  n->charCount++;
  return 1;
}

int memDestroy(nozzle* n) {
  kvoBufferFree(n->data.buffer);
  free(n);
  return 0;
}

}  // namespace

nozzle* kvoMemNozzleCreate(void) {
  nozzle* n = static_cast<nozzle*>(kvoCalloc(sizeof(nozzle), "Mem Nozzle"));
  if (!n) return nullptr;
  n->data.buffer = kvoBufferCreateX();
  if (!n->data.buffer) {
    free(n);
    return nullptr;
  }
  kvoNozzleInit(n, KVO_NOZZLE_MEM, memPut, memPutC, memDestroy);
  return n;
}

ichar* kvoMemNozzleGetText(nozzle* n, int32_t* units) {
  if (!n || n->kind != KVO_NOZZLE_MEM) {
    KVO_SET_ERROR(KVO_ERR_BAD_NOZZLE, "%s", ipGStrTranslate("Not a memory nozzle"));
    return nullptr;
  }
  // The length comes from the buffer because total leaves out units written one at a time. The
  // content stays in place, so the text can be fetched again or added to.
  uint32_t len = kvoBufferGetLength(n->data.buffer);
  size_t count = len / sizeof(ichar);
  ichar* d = static_cast<ichar*>(kvoMalloc((count + 1) * sizeof(ichar), "NozzleGetText"));
  if (!d) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "kvoMemNozzleGetText");
    return nullptr;
  }
  if (count) memcpy(d, n->data.buffer->data, count * sizeof(ichar));
  d[count] = 0;
  if (units) *units = static_cast<int32_t>(count);
  return d;
}

void kvoMemNozzleReset(nozzle* n) {
  if (!n || n->kind != KVO_NOZZLE_MEM) return;
  KVOBuffer* b = n->data.buffer;
  kvoBufferClear(b);
  // Puts the two zero bytes back at the start, so the data reads as an empty istr.
  if (b->data) b->data[0] = b->data[1] = 0;
  n->total = 0;
  n->charCount = 0;
}

KVOHistogram kvoHistogramCreate(float tolerance) { return KVOHistogram{nullptr, tolerance}; }

// Each entry counts itself plus the later values near it. With tolerance 0.1, adding 5.0, 5.05 and
// 5.0 leaves counts 3, 2 and 1. The comparison is strict, so a tolerance of 0 matches nothing, not
// even equal values.
int kvoHistogramAdd(KVOHistogram* h, float value) {
  if (!h) return KVO_ERR_INVALID_ARG;
  if (!h->entries) {
    h->entries = kvoBufferCreateX();
    if (!h->entries) return KVO_ERR_MEMORY;
  }
  size_t count = h->entries->length / sizeof(KVOHistogramEntry);
  KVOHistogramEntry* e = reinterpret_cast<KVOHistogramEntry*>(h->entries->data);
  for (size_t i = 0; i < count; i++)
    if (std::fabs(e[i].value - value) < h->tolerance) e[i].count++;
  KVOHistogramEntry added{value, 1};
  return kvoBufferAppend(h->entries, &added, sizeof(added)) == 0 ? 0 : KVO_ERR_MEMORY;
}

float kvoHistogramMode(const KVOHistogram* h) {
  if (!h || !h->entries) return 0;
  size_t count = h->entries->length / sizeof(KVOHistogramEntry);
  const KVOHistogramEntry* e = reinterpret_cast<const KVOHistogramEntry*>(h->entries->data);
  const KVOHistogramEntry* best = nullptr;
  // The strict comparison keeps the earliest entry on a tie.
  for (size_t i = 0; i < count; i++)
    if (!best || e[i].count > best->count) best = &e[i];
  // Every entry starts at 1, so a best count of 1 means no two values came within the tolerance.
  return best && best->count > 1 ? best->value : 0.0f;
}

void kvoHistogramFree(KVOHistogram* h) {
  if (!h) return;
  h->entries = kvoBufferFree(h->entries);
}
