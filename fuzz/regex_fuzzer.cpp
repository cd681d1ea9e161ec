// fuzz-lib: tarvo_global
// Regular-expression replace on arbitrary texts, patterns and replacements: the input is split
// at its first two zero bytes into text, pattern and replacement, each decoded from UTF-8 as
// the engine decodes library output (malformed bytes included). Also feeds the text to the
// colour-text parser.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/kvoColor.h"
#include "global/kvoRegex.h"
#include "global/icharconv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  size_t a = in.find('\0');
  size_t b = a == std::string::npos ? a : in.find('\0', a + 1);
  if (b == std::string::npos) return 0;
  std::string parts[3] = {in.substr(0, a), in.substr(a + 1, b - a - 1), in.substr(b + 1)};
  char16_t* w[3];
  for (int i = 0; i < 3; i++) {
    w[i] = static_cast<char16_t*>(malloc((parts[i].size() + 1) * sizeof(char16_t)));
    if (w[i]) utf8ntoistr(w[i], parts[i].data(), parts[i].size(), 0);
  }
  if (w[0] && w[1] && w[2]) free(kvoRegexReplace(w[0], w[1], w[2]));
  for (auto* p : w) free(p);
  kvoColorFromHexStr(parts[0].c_str());
  return 0;
}
