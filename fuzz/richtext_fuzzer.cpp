// fuzz-lib: tarvo_ipd
// Fuzz entry for rich-text flattening: the input parsed as an XML fragment, flattened into
// plain text and spans; every span must lie inside the text's 16-bit units, in order.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "global/ezxml.h"
#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "ipd/iptlrich.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* buf = static_cast<char*>(malloc(size ? size : 1));
  if (!buf) return 0;
  if (size) memcpy(buf, data, size);
  ezxml* x = ezxml_parse_str(buf, size);
  KVOBuffer* spans = kvoBufferCreateX();
  if (x && spans) {
    char* text = ipTLRichTextFromXml(x, spans);
    if (!text) abort();
    int32_t units = 0;
    for (const char* p = text; *p; p++) {
      auto b = static_cast<unsigned char>(*p);
      if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
    }
    const auto* s = reinterpret_cast<const IPRichSpan*>(kvoBufferGetData(spans));
    int32_t n = static_cast<int32_t>(kvoBufferGetLength(spans) / sizeof(IPRichSpan));
    int32_t previous = 0;
    for (int32_t i = 0; i < n; i++) {
      if (s[i].start < previous || s[i].end < s[i].start || s[i].end >= units) abort();
      if (strlen(s[i].family) >= sizeof s[i].family || strlen(s[i].link) > 200) abort();
      previous = s[i].end + 1;
    }
    free(text);
  }
  kvoBufferFree(spans);
  ezxml_free(x);
  free(buf);
  return 0;
}
