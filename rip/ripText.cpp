// Text drawn from glyph outlines: each character of a text object becomes the outline path
// the fonts code builds for its code (in page space, at the character's origin), painted as
// the render mode says: filled (modes 0, 2, 4, 6), stroked (1, 2, 5, 6), nothing for the
// invisible mode 3 and the pure clip mode 7. Outlines are made in a scratch arena of the
// rendering that is emptied after every text object. Until the fonts code that builds the
// outlines is part of the tree, text draws nothing.
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "ipd/ippath.h"
#include "ipd/ipvisual.h"
#include "rip/ripimp.h"

#if __has_include("ipd/ipfreetypeoutline.h")
#include "ipd/ipfreetypeoutline.h"
#include "global/icharconv.h"
#define RIP_HAVE_GLYPH_OUTLINES 1
#endif

namespace {

// Scratch arena block size of glyph outlines.
constexpr size_t kGlyphArenaBlock = 16384;
// Characters of one text object drawn at most: a damaged run cannot take for ever.
constexpr int32_t kMaxGlyphs = 100000;

}  // namespace

int ripDrawText(RENDER* r, IPVis* text) {
#ifdef RIP_HAVE_GLYPH_OUTLINES
  int mode = text->textRender;
  bool fill = mode == 0 || mode == 2 || mode == 4 || mode == 6;
  bool stroke = mode == 1 || mode == 2 || mode == 5 || mode == 6;
  if (!fill && !stroke) return 0;
  const CodeString* codes = text->u.text.codes;
  if (!codes || codes->count <= 0) return 0;
  if (!r->glyphArena) {
    r->glyphArena = kvoChainCreate(kGlyphArenaBlock);
    if (!r->glyphArena) return 4;
  }
  int paint = fill && stroke ? IP_PATH_FILL_STROKE : fill ? IP_PATH_FILL : IP_PATH_STROKE;
  int32_t n = codes->count < kMaxGlyphs ? codes->count : kMaxGlyphs;
  int rc = 0;
  for (int32_t i = 0; i < n && !rc; i++) {
    IPVis* glyph = nullptr;
    int status = ipTextCharHasPath(text, i, r->glyphArena, &glyph);
    kvoClearError();
    if (status != IP_GLYPH_HAS_PATH || !glyph) continue;
    glyph->paint = static_cast<uint8_t>(paint);
    glyph->fill = text->fill;
    glyph->stroke = text->stroke;
    glyph->lineWidth = text->lineWidth;
    glyph->guideFlags = 0;
    rc = ripDrawPath(r, glyph);
  }
  kvoChainReset(r->glyphArena);
  return rc == 4 ? rc : 0;
#else
  (void)text;
  r->textWarned = 1;
  return 0;
#endif
}
