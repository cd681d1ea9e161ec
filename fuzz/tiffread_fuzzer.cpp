// fuzz-lib: tarvo_ipd
// The TIFF reader on outside files: header, palette conversion, strips, tiles, planes, alpha.
#include <unistd.h>

#include <cstdint>

#include "fuzz/fuzzsupport.h"
#include "global/kvoTiff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvofuzz::globalOnce();
  tarvofuzz::MemFile input("tiff", data, size);
  if (!input.ok()) return 0;
  char converted[KVO_PATH_SIZE] = "";
  if (KVOImageStream* s = kvoTIFFFileDecompress(input.path(), converted)) {
    if (static_cast<int64_t>(s->width) * s->height <= (1 << 22)) (void)kvoTIFFWriteDataToFile(s, "/dev/null");
    kvoTIFFDecompressFree(s);
  }
  if (converted[0]) unlink(converted);
  return 0;
}
