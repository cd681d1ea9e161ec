// fuzz-lib: tarvo_tavicore
// Fuzzes the reader of a signature's info file (identifier and placement matrix) on
// exact-size buffers. Oracle: the identifier never exceeds 99 bytes and holds no line break;
// the matrix's e and f stay 0.
#include <cstdint>
#include <cstdlib>

#include "windows/source/tavi/ContextMenus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SignatureEntry entry{"fuzz", 1, 1, 1, 1, 1, 1, ""};
  taviParseSignatureInfo(reinterpret_cast<const char*>(data), size, &entry);
  if (entry.identifier.size() > 99 || entry.identifier.find('\n') != std::string::npos) abort();
  if (entry.e != 0 || entry.f != 0) abort();
  return 0;
}
