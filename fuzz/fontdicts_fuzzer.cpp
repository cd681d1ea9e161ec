// fuzz-lib: tarvo_ipd
// Font dictionaries and CMap programs from outside bytes: every dictionary among the file's
// first objects that has a Subtype becomes a font object (widths, CID widths, descriptor,
// encoding CMap, ToUnicode program run through the interpreter, predefined CMap names), and
// each font's maps are asked for codes across their ranges. Input: a PDF file (opened through
// a memory file's /proc path).
#include <cstdint>

#include "fuzzsupport.h"
#include "global/kvoError.h"
#include "ipd/ipcmap.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfont.h"
#include "ipd/ipobjarray.h"

namespace {

constexpr uint32_t kMaxObjects = 300;

void probeFont(IPFont* font) {
  const uint32_t codes[] = {0, 1, 32, 65, 255, 256, 0x3042, 0xFFFF, 0x10000, 0xFFFFFFFF};
  for (uint32_t c : codes) {
    char16_t out[16];
    (void)ipFontGetWidth(font, c);
    (void)ipCMapLookupChain(font->toUnicode, font, out, 16, c);
    (void)ipCMapLookup(font->encodingCMap, font, out, 16, c);
  }
  const uint8_t bytes[] = {0x81, 0x40, 0x00, 0x41};
  uint32_t code = 0;
  for (uint32_t at = 0; at < sizeof(bytes);) {
    int n = ipCMapNextCode(font->encodingCMap, bytes + at, sizeof(bytes) - at, &code);
    if (n <= 0) break;
    at += static_cast<uint32_t>(n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!tarvofuzz::engineReady()) return 0;
  tarvofuzz::MemFile mem("fonts-fuzz", data, size);
  if (!mem.ok()) return 0;
  IPDoc* doc = ipDocOpen(mem.path());
  if (doc) {
    for (uint32_t n = 1; n <= kMaxObjects; n++) {
      IPObj* v = ipDocGetObj(doc, ipRefPack(n, 0));
      kvoClearError();
      if (!v || v->type != IP_DICT) continue;
      if (IPFont* f = ipFontFromDict(doc, v->u.dict, nullptr)) probeFont(f);
      kvoClearError();
    }
    ipDocFree(doc);
  }
  kvoClearError();
  return 0;
}
