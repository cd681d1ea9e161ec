// libcurl write callback into a KVOBuffer. Invariant: it reports a block as taken only when
// every byte of it was appended, so a short answer always ends the transfer as a failure.
#include "global/kvoCurlWrite.h"

#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"

size_t kvoCurlWriteToBuffer(char* data, size_t size, size_t count, void* userData) {
  size_t total;
  if (!kvoSizeMul(size, count, &total)) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "KVOBuff memory");
    return 0;
  }
  if (total == 0) return 0;
  KVOBuffer* buffer = static_cast<KVOBuffer*>(userData);
  return kvoBufferAppend(buffer, data, total) == 0 ? total : 0;
}
