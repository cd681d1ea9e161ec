// fuzz-lib: tarvo_global
// Text parsers of the utility module fed with outside bytes: Base64 decoding, PDF dates,
// number tests and the whole-text wildcard match (pattern and text split at the first
// zero byte). Every function must stay within its input and never crash.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "global/global.h"
#include "global/utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool keys = kvoGlobalKeysCreate() == 0;
  (void)keys;
  std::string text(reinterpret_cast<const char*>(data), size);
  const char* c = text.c_str();

  uint8_t* bytes = nullptr;
  size_t count = 0;
  if (base64_decode(c, size, &bytes, &count) == 0) free(bytes);

  struct tm fields;
  kvoParsePDFDate(&fields, c, nullptr);
  kvoPDFDateToTime(c);
  kvoIsNumber(c);
  kvoLooksLikeURL(c);

  std::u16string units;
  for (size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  size_t zero = units.find(u'\0');
  std::u16string pattern = zero == std::u16string::npos ? units : units.substr(0, zero);
  std::u16string subject = zero == std::u16string::npos ? std::u16string() : units.substr(zero + 1);
  istrWildMatch(subject.c_str(), pattern.c_str(), size & 1);
  const char* nul = static_cast<const char*>(memchr(c, 0, size));
  if (nul) kvoWildMatch(nul + 1, c, 1);
  return 0;
}
