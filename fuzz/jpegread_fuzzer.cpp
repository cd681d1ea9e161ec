// fuzz-lib: tarvo_ipd
// The JPEG header reader on outside files.
#include <cstdint>
#include <cstdio>

#include "fuzz/fuzzsupport.h"
#include "global/kvoJPEG.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvofuzz::globalOnce();
  tarvofuzz::MemFile input("jpeg", data, size);
  if (!input.ok()) return 0;
  FILE* file = fopen(input.path(), "rb");
  if (!file) return 0;
  kvoJPEGDecodeFeedFree(kvoJPEGDecodeFeedCreate(file));
  fclose(file);
  return 0;
}
