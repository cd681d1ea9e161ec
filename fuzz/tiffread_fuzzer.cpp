// fuzz-lib: tarvo_ipd
// The TIFF reader on outside files: header, palette conversion, strips, tiles, planes, alpha.
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "fuzz/fuzzsupport.h"
#include "global/kvoTiff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvofuzz::globalOnce();
  tarvofuzz::MemFile input("tiff", data, size);
  if (!input.ok()) return 0;
  char converted[KVO_PATH_SIZE] = "";
  if (KVOImageStream* s = kvoTIFFFileDecompress(input.path(), converted)) {
    // Larger images only cost time here (a few bytes can declare 65535 samples a pixel); their
    // sizes are checked before anything is allocated.
    int64_t samples = static_cast<int64_t>(s->width) * s->height * (s->components + s->hasAlpha);
    if (samples * std::max(s->bits, 1) <= (int64_t{1} << 28)) (void)kvoTIFFWriteDataToFile(s, "/dev/null");
    kvoTIFFDecompressFree(s);
  }
  if (converted[0]) unlink(converted);
  return 0;
}
