// Text drawn from glyph outlines: each character of a text object becomes the outline path
// the fonts code builds for its code (in page space, at the character's origin), painted as
// the render mode says: filled (modes 0, 2, 4, 6), stroked (1, 2, 5, 6), nothing for the
// invisible mode 3 and the pure clip mode 7. Text of the clipping modes 4 to 7 also adds its
// outlines to the clip being gathered for its run (Type 3 glyphs do not clip). Outlines are made in a scratch arena of the
// rendering that is emptied after every text object. Until the fonts code that builds the
// outlines is part of the tree, text draws nothing. Type 3 glyphs run their procedures into
// display lists of their own (glyph space through the FontMatrix and the text matrix to the
// character's origin), which are walked like a group, in the text's fill colour.
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "ipd/ippath.h"
#include "ipd/ipvisual.h"
#include "rip/ripimp.h"

#if __has_include("ipd/ipfreetypeoutline.h") && __has_include("ipd/iptype3.h")
#include "global/icharconv.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfont.h"
#include "ipd/ipfreetypeoutline.h"
#include "ipd/iprawfont.h"
#include "ipd/iptlshape.h"
#include "ipd/iptype3.h"
#define RIP_HAVE_GLYPH_OUTLINES 1
#endif

namespace {

// Scratch arena block size of glyph outlines.
constexpr size_t kGlyphArenaBlock = 16384;
// Characters of one text object drawn at most: a damaged run cannot take for ever.
constexpr int32_t kMaxGlyphs = 100000;

#ifdef RIP_HAVE_GLYPH_OUTLINES
// Type 3 text: each character's glyph procedure drawn as a display list.
int drawType3(RENDER* r, IPVis* text, RawFontStruct* raw, int32_t n) {
  IPFont* font = text->u.text.font;
  IPDict* procs = ipType3GetCharProcs(raw);
  IPMatrix fontMatrix = {0.001f, 0, 0, 0.001f, 0, 0};
  if (IPObj* fm = raw->programDict ? ipDictGet(raw->programDict, "FontMatrix", IP_ARRAY) : nullptr)
    (void)ipArrayGetMatrix(&fontMatrix, fm->u.array);
  kvoClearError();
  const CodeString* codes = text->u.text.codes;
  for (int32_t i = 0; i < n; i++) {
    const char* name = ipFontGetGlyphName(font, codes->chars[i].code);
    IPObj* proc = name && procs ? ipDictGet(procs, name, IP_STREAM) : nullptr;
    kvoClearError();
    if (!proc) continue;
    IPMatrix place = text->u.text.matrix;
    place.e = codes->chars[i].startX;
    place.f = codes->chars[i].startY;
    IPMatrix glyph;
    ipMatrixConcat(&glyph, &fontMatrix, &place);
    IPVis* list = ipType3RunCharProc(r->page, font, proc, r->glyphArena, &glyph, &text->fill);
    if (!list) {
      kvoClearError();
      continue;
    }
    ripSaveClip(r);
    int rc = kvoProcessDisplayListX(r, list, 1);
    ripRestoreClip(r);
    ipType3DoneCharProc();
    if (rc == 4) return rc;
  }
  return 0;
}

// Paints one glyph outline (page space) as the text's render mode says and adds it to the
// clip being gathered.
int paintGlyph(RENDER* r, const IPVis* text, IPVis* glyph, int paint, RipPolygon* clip) {
  glyph->paint = static_cast<uint8_t>(paint);
  glyph->fill = text->fill;
  glyph->stroke = text->stroke;
  glyph->lineWidth = text->lineWidth;
  glyph->guideFlags = 0;
  if (clip) {
    RipPolygon outline;
    if (enumPolysPath(r, glyph, &outline) == 0) {
      size_t base = clip->xy.size() / 2;
      clip->xy.insert(clip->xy.end(), outline.xy.begin(), outline.xy.end());
      for (int32_t end : outline.ends) clip->ends.push_back(static_cast<int32_t>(base) + end);
      clip->closed.insert(clip->closed.end(), outline.closed.begin(), outline.closed.end());
    }
  }
  if (paint == IP_PATH_NO_PAINT) return 0;
  return ripDrawPath(r, glyph);
}

// A filled glyph the cache does not keep, drawn from its outline.
int drawGlyphOutline(RENDER* r, IPVis* text, int32_t index) {
  IPVis* glyph = nullptr;
  int status = ipTextCharHasPath(text, index, r->glyphArena, &glyph);
  kvoClearError();
  if (status != IP_GLYPH_HAS_PATH || !glyph) return 0;
  return paintGlyph(r, text, glyph, IP_PATH_FILL, nullptr);
}
#endif

}  // namespace

int ripDrawText(RENDER* r, IPVis* text, RipPolygon* clip) {
#ifdef RIP_HAVE_GLYPH_OUTLINES
  // The view's modes change the text's render mode and colours for this drawing only: the
  // OCR-correction mode and the outline preview show invisible text filled (the preview in
  // black), and a view showing the lock fills the text that is not locked with grey 0.2.
  int ownMode = text->textRender & 0x0F;
  bool filledMode = ownMode == 0 || ownMode == 2 || ownMode == 4 || ownMode == 6;
  bool showHidden = r->textHidden || (r->outlinePreview && ownMode == IP_TEXT_RENDER_INVISIBLE);
  bool black = r->outlinePreview != 0;
  bool grey = !black && r->lockView && !ipVisIsLocked(text) && (filledMode || showHidden);
  if (showHidden || black || grey) {
    uint8_t savedMode = text->textRender;
    IPColour savedFill = text->fill, savedStroke = text->stroke;
    if (showHidden) text->textRender = static_cast<uint8_t>(text->textRender & 0xF0);
    if (black) {
      ipColourSetGray(&text->fill, 0);
      ipColourSetGray(&text->stroke, 0);
    } else if (grey) {
      ipColourSetGray(&text->fill, 0.2f);
    }
    // The glyphs are drawn as plain text: not faded, not turned into preview outlines.
    int lockView = r->lockView, textHidden = r->textHidden;
    int rc;
    {
      RipPreviewOff previewOff(r);
      r->lockView = 0;
      r->textHidden = 0;
      rc = ripDrawText(r, text, clip);
    }
    r->lockView = lockView;
    r->textHidden = textHidden;
    text->textRender = savedMode;
    text->fill = savedFill;
    text->stroke = savedStroke;
    return rc;
  }
  int mode = text->textRender & 0x0F;
  bool fill = mode == 0 || mode == 2 || mode == 4 || mode == 6;
  bool stroke = mode == 1 || mode == 2 || mode == 5 || mode == 6;
  if (mode < 4) clip = nullptr;
  if (!fill && !stroke && !clip) return 0;
  // A shaped char is drawn with its cluster glyphs, for this drawing only (as the modes above).
  if (CodeString* shaped = ipTextShownCodes(text)) {
    CodeString* own = text->u.text.codes;
    IPClusterGlyph* cluster = text->u.text.cluster;
    text->u.text.codes = shaped;
    text->u.text.cluster = nullptr;
    int rc = ripDrawText(r, text, clip);
    text->u.text.codes = own;
    text->u.text.cluster = cluster;
    free(shaped);
    return rc;
  }
  const CodeString* codes = text->u.text.codes;
  if (!codes || codes->count <= 0) return 0;
  if (!r->glyphArena) {
    r->glyphArena = kvoChainCreate(kGlyphArenaBlock);
    if (!r->glyphArena) return 4;
  }
  int paint = fill && stroke ? IP_PATH_FILL_STROKE : fill ? IP_PATH_FILL : stroke ? IP_PATH_STROKE : IP_PATH_NO_PAINT;
  int32_t n = codes->count < kMaxGlyphs ? codes->count : kMaxGlyphs;
  int rc = 0;
  RawFontStruct* raw = text->u.text.font ? ipFontGetRawFont(text->u.text.font) : nullptr;
  kvoClearError();
  if (!raw) return 0;  // no program: nothing to draw
  // Glyph lists of an outer Type 3 text live in the arena: only the outermost text empties it.
  r->textDepth++;
  if (ipRawFontGetKind(raw) == 4) {
    if (!fill && !stroke) {
      r->textDepth--;
      return 0;
    }
    rc = drawType3(r, text, raw, n);
    if (--r->textDepth == 0) {
      ripFreeTransientImages(r);
      kvoChainReset(r->glyphArena);
      r->transparencyMemo.stack = nullptr;
    }
    return rc;
  }
  // Filled text comes from the glyph cache where it can.
  int cached = mode == 0 ? ripDrawCachedText(r, text, n, drawGlyphOutline) : 0;
  if (cached == 4) rc = 4;
  if (cached) ripEvictGlyphCache(r);
  for (int32_t i = 0; i < n && !rc && !cached; i++) {
    IPVis* glyph = nullptr;
    int status = ipTextCharHasPath(text, i, r->glyphArena, &glyph);
    kvoClearError();
    if (status != IP_GLYPH_HAS_PATH || !glyph) continue;
    rc = paintGlyph(r, text, glyph, paint, clip);
  }
  if (--r->textDepth == 0) {
    kvoChainReset(r->glyphArena);
    r->transparencyMemo.stack = nullptr;
  }
  return rc == 4 ? rc : 0;
#else
  (void)text;
  (void)clip;
  r->textWarned = 1;
  return 0;
#endif
}
