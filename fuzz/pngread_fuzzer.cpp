// fuzz-lib: tarvo_ipd
// The PNG reader on outside files: header, transformations, the alpha pass and every row.
#include <cstdint>
#include <cstdio>

#include "fuzz/fuzzsupport.h"
#include "global/kvoPNG.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvofuzz::globalOnce();
  tarvofuzz::MemFile input("png", data, size);
  if (!input.ok()) return 0;
  FILE* file = fopen(input.path(), "rb");
  if (!file) return 0;
  if (KVOImageStream* s = kvoPNGFileDecompress(file, nullptr)) {
    // Larger images only cost time here; their sizes are checked before anything is allocated.
    if (static_cast<int64_t>(s->width) * s->height <= (1 << 22)) (void)kvoPNGWriteDataToFile(s, "/dev/null");
    kvoPNGDecompressFree(s, 0);
  }
  fclose(file);
  return 0;
}
