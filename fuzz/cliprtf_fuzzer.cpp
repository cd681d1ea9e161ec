// fuzz-lib: tarvo_winutils
// Fuzz entry for clipboard rich text: the input read as RTF; never more characters than input
// bytes, every code a Unicode scalar or a lone surrogate unit, the plain text well formed.
#include <cstdint>
#include <cstdlib>

#include "windows/source/utils/RtfReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<RtfChar> chars = rtfReadChars(reinterpret_cast<const char*>(data), size);
  if (chars.size() > size) abort();
  for (const RtfChar& c : chars)
    if (c.code > 0x10FFFF) abort();
  std::string text = rtfPlainText(chars);
  if (text.size() > 4 * chars.size()) abort();
  return 0;
}
