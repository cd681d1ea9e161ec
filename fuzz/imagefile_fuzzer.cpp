// fuzz-lib: tarvo_ipd
// Image files as insertion opens them: the reader chosen by the first bytes (JPEG, PNG, TIFF,
// BMP), the samples and alpha plane written to temporary files, an ICC profile kept.
#include <cstdint>

#include "fuzz/fuzzsupport.h"
#include "ipd/ipinsertimage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvofuzz::globalOnce();
  tarvofuzz::MemFile input("image", data, size);
  if (!input.ok()) return 0;
  IPImageFile file{};
  if (ipImageFileOpen(input.path(), &file) == 0) ipImageFileFree(&file);
  kvoClearError();
  return 0;
}
