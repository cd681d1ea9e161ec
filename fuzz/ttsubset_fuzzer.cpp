// fuzz-lib: tarvo_ipd
// The TrueType subsetter over outside font files: the file is loaded into a new document as a
// Type 0 font (its cmap turned into a CIDToGIDMap), then cut down to a spread of its codes and
// to every code the font maps; the subset file is written to a temporary file and read back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzzsupport.h"
#include "global/file.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontedit.h"
#include "ipd/iprawfont.h"
#include "ipd/ipttsubset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!tarvofuzz::engineReady() || size > (1u << 20)) return 0;
  tarvofuzz::MemFile file("ttsubset", data, size);
  IPDoc* doc = file.ok() ? ipDocNew() : nullptr;
  if (!doc) return 0;
  IPFontLoadRequest req{};
  req.doc = doc;
  req.path = file.path();
  req.markOffDisc = 1;
  IPFont* font = ipLoadFontFileFont(&req);
  RawFontStruct* raw = font ? ipFontGetRawFont(font) : nullptr;
  char out[512];
  if (raw && kvoTmpName(out, sizeof out) == 0) {
    std::vector<uint16_t> values = {'A', 'e', 0xE9, 32, 300, 0xFFFF, 0};
    int32_t n = 0;
    uint16_t* codes = ipFontGetMappableChars(font, &n);
    for (int32_t i = 0; i < n && i < 4000; i++) values.push_back(codes[i]);
    free(codes);
    for (int convert = 0; convert < 2; convert++) {
      int32_t largest = 0;
      int wide = 0;
      RawFontStruct* copy = ipTrueTypeFontLoadSubSetRf(font, raw, values.data(), static_cast<int32_t>(values.size()),
                                                       out, &largest, convert, &wide, nullptr);
      ipTrueTypeSubsetFree(copy);
      if (copy) {
        size_t length = 0;
        uint8_t* back = ipTTLoadFileToMemory(out, nullptr, &length);
        if (back) ipRawFontFree(ipRawFontTakeBytes(back, length, 0, nullptr));
      }
    }
    remove(out);
  }
  ipDocFree(doc);
  kvoClearError();
  return 0;
}
