// The image-stream factory and the parts of KVOImageStream that every format shares: the
// zeroed record, its path, the JPEG quality and the 1-bit inversion switch, and the
// resolution conversion that PNG, BMP and the exporters use. The format modules own
// everything else. Errors: 14 for an unknown format code, 4 when the record cannot be made.
#include "global/kvoImageStream.h"

#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"

KVOImageStream* kvoImageStreamCreate(int format, const char* path) {
  KVOImageStream* stream = nullptr;
  switch (format & 0x35) {
    case KVO_IMAGE_JPEG: stream = kvoJPEGStreamCreate(); break;
    case KVO_IMAGE_TIFF: stream = kvoTIFFStreamCreate(); break;
    case KVO_IMAGE_PNG: stream = kvoPNGStreamCreate(); break;
    case KVO_IMAGE_BMP: stream = kvoBMPStreamCreate(); break;
    default:
      KVO_SET_ERROR(KVO_ERR_FORMAT, "Unknown output format");
      return nullptr;
  }
  if (!stream) return nullptr;
  stream->format = static_cast<uint8_t>(format & 0x35);
  if (path) {
    strncpy(stream->path, path, sizeof stream->path - 1);
    stream->path[sizeof stream->path - 1] = 0;
  }
  return stream;
}

void kvoImageStreamSetInvertBilevel(KVOImageStream* stream) {
  if (stream) stream->invertBits = 1;
}

void kvoImageStreamSetQuality(KVOImageStream* stream, int quality) {
  if (stream) stream->quality = quality;
}

int kvoImageStreamClose(KVOImageStream* stream) {
  if (!stream) return 0;
  return stream->close(stream);
}

int32_t kvoImagePixelsPerMetre(uint32_t dpi) {
  return static_cast<int32_t>(static_cast<double>(dpi) * 39.361111111111114 + 0.5);
}

KVOImageStream* kvoImageStreamAlloc(const char* message) {
  auto* stream = static_cast<KVOImageStream*>(kvoCalloc(sizeof(KVOImageStream), message));
  if (!stream) KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", message);
  return stream;
}

KVOImageStream* kvoImageStreamAllocWriter(const char* message, size_t partSize) {
  KVOImageStream* stream = kvoImageStreamAlloc(message);
  if (!stream) return nullptr;
  stream->part = kvoCalloc(partSize, message);
  if (!stream->part) {
    free(stream);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "%s", message);
    return nullptr;
  }
  return stream;
}

void kvoImageStreamFreeRecord(KVOImageStream* stream) {
  if (!stream) return;
  free(stream->alpha);
  free(stream);
}
