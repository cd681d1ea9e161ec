// fuzz-lib: tarvo_ipd
// CFF programs from outside: read into the rewriting record (name-keyed and CID-keyed), then
// written as a CID-keyed program over a spread of codes; what the writer makes must read back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzzsupport.h"
#include "global/kvoError.h"
#include "ipd/ipfont.h"
#include "ipd/iprawfont.h"
#include "ipd/iptype1cfile.h"
#include "ipd/iptype1ccid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!tarvofuzz::engineReady() || size > (1u << 20)) return 0;
  for (int type1 = 0; type1 < 2; type1++) {
    CFFFontRecord* rec = ipType1cLoadFontBytes(data, size, "ABCDEF+Font", type1 != 0);
    kvoClearError();
    if (!rec) continue;
    RawFontStruct* raw = type1 ? ipRawFontLoadBytes(data, size, 0, nullptr) : nullptr;
    kvoClearError();
    IPFont font{};
    font.rawFont = raw;
    if (raw) raw->kind = IP_RAW_TYPE1C;
    std::vector<uint16_t> codes;
    if (!type1) {
      for (size_t g = 1; g < rec->charset.size() && codes.size() < 64; g++)
        if (rec->charset[g] > 0 && rec->charset[g] <= 0xFFFF) codes.push_back(static_cast<uint16_t>(rec->charset[g]));
    } else {
      for (uint16_t c = 32; c < 127; c += 3) codes.push_back(c);
    }
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    size_t outSize = 0;
    uint8_t* out = ipFontWriteCIDFontBuffer(nullptr, &font, rec, &outSize, nullptr, nullptr, codes.data(),
                                            static_cast<int32_t>(codes.size()));
    kvoClearError();
    if (out) {
      CFFFontRecord* back = ipType1cLoadFontBytes(out, outSize, nullptr, false);
      if (!back || back->glyphCount < 1) abort();  // the writer's own program must read back
      ipType1cFreeFontFile(back);
      free(out);
    }
    if (raw) ipRawFontFree(raw);
    ipType1cFreeFontFile(rec);
    kvoClearError();
  }
  return 0;
}
