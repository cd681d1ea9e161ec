// fuzz-lib: tarvo_ipd
// The BMP reader on outside files: header checks and every row against the file's length.
#include <cstdint>
#include <cstdio>

#include "fuzz/fuzzsupport.h"
#include "global/kvoBmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvofuzz::globalOnce();
  tarvofuzz::MemFile input("bmp", data, size);
  if (!input.ok()) return 0;
  FILE* file = fopen(input.path(), "rb");
  if (!file) return 0;
  if (KVOImageStream* s = kvoBMPFileDecompress(file, input.path())) {
    (void)kvoBMPWriteDataToFile(s, "/dev/null");
    kvoBMPDecompressFree(s);  // closes the file
    return 0;
  }
  fclose(file);
  return 0;
}
