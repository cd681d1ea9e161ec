// fuzz-lib: tarvo_ipd
// Font programs from outside bytes: TrueType and OpenType faces (the first two faces of a
// collection), bare CFF and Type 1 programs are read, every glyph's outline is built (at most
// kMaxGlyphs), codes are looked up through the chosen cmap and the naming table is read. Type 1
// programs are also run by the interpreter and the font they define is outlined.
#include <cstdint>
#include <cstdlib>

#include "fuzzsupport.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/iprawfont.h"
#include "ipd/ipfontembed.h"
#include "ipd/iptruetype.h"
#include "ipd/iptype1.h"

namespace {
// Glyphs outlined per face: enough to reach every structure, bounded for speed.
constexpr int32_t kMaxGlyphs = 3000;

void outlineAll(RawFontStruct* raw) {
  IPFontPath* rec = ipFontPathCreate(nullptr, nullptr);
  int32_t n = ipFontGlyphCount(raw);
  for (int32_t g = 0; rec && g < n && g < kMaxGlyphs; g++) {
    (void)ipFontGlyphOutline(raw, rec, g);
    float box[4];
    (void)ipFontPathControlBox(rec, box);
    (void)ipFontGlyphName(raw, g);
  }
  ipFontPathFree(rec);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvofuzz::globalOnce();
  int faces = ipFontCollectionFaceCount(data, size) > 1 ? 2 : 1;
  for (int face = 0; face < faces; face++) {
    RawFontStruct* raw = ipRawFontLoadBytes(data, size, face, nullptr);
    if (!raw) continue;
    outlineAll(raw);
    for (uint32_t c = 0; c < 0x300; c += 7) (void)ipTTCmapLookup(&raw->tt, c);
    (void)ipTTCmapLookup(&raw->tt, 0xF041);
    ipRawFontFree(raw);
    int64_t off = ipTTCSeekFace(data, size, face);
    if (off >= 0) {
      char *full = nullptr, *family = nullptr, *style = nullptr;
      int symbol = 0;
      (void)ipGetTTFontNameFromFile(data, size, static_cast<uint32_t>(off), "x.ttf", &full, &family, &style, &symbol);
      free(full), free(family), free(style);
    }
  }
  if (ipFontFileFormat(data, size) == IP_FONTFILE_TYPE1) {
    IPDoc* doc = ipDocNew();
    if (doc && ipType1RunProgram(doc, data, size, 2000000, "fuzz") == 0)
      if (RawFontStruct* raw = ipType1FontFromProgram(doc, "fuzz")) outlineAll(raw);
    ipDocFree(doc);
  }
  kvoClearError();
  return 0;
}
