// A branding library for the binder's tests: it exports the company name and nothing else.
#include <cstddef>

extern "C" __attribute__((visibility("default"))) int OEMCompanyName(char16_t* buffer, int size) {
  const char16_t name[] = u"Acme Branding";
  if (!buffer || size < static_cast<int>(sizeof name / sizeof name[0])) return 1;
  for (size_t i = 0; i < sizeof name / sizeof name[0]; i++) buffer[i] = name[i];
  return 2;
}
