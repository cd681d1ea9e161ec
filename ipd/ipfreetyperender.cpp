// Glyph bitmaps through FreeType, with stroking; the slot's own bitmap descriptor is kept per
// thread while a stroked bitmap stands in it.
#include "ipd/ipfreetyperender.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "ipd/ipfont.h"
#include "ipd/ipcidfont.h"
#include "ipd/ipfreetype.h"
#include "ipd/ipmatrix.h"
#include "ipd/iprawfont.h"

namespace {


// Three entry points lead to one renderer: a code or a glyph name is first turned into a glyph
// index, then the outline is loaded, filled or stroked, and its bitmap flipped in place. Size and
// transform are read from the face, so ipFTSetSize has to run before a render. A stroked bitmap is
// lent to the face's slot, and the per-thread record remembers what it displaced until
// ipFTDoneGlyph undoes the loan.
FT_Face faceOf(void* f) { return static_cast<FT_Face>(f); }

// Leaves left, bottom and xOffset as they were, so after a failure only the zero sizes are
// meaningful.
void clearSizes(IPFTBitmapRequest* r) { r->rows = r->width = r->pitch = 0; }

// To 16.16 fixed point, truncating: 1.5 becomes 98304.
FT_Fixed fixed(double v) { return static_cast<FT_Fixed>(v * 65536.0); }

// Bottom row first; grey and LCD coverage complemented.
bool turn(FT_Bitmap* bm, bool invert) {
  // The sign of the pitch gives only the row order, so its magnitude is the row stride.
  const int32_t pitch = bm->pitch < 0 ? -bm->pitch : bm->pitch;
  if (!bm->buffer || pitch == 0) return true;
  auto* row = static_cast<uint8_t*>(malloc(static_cast<size_t>(pitch)));
  if (!row) {
    kvoSetError(__FILE__, __LINE__, KVO_ERR_MEMORY, "%s", "invertbitmap");
    return false;
  }
  // Swaps rows from both ends inward: with 5 rows, 0 and 4, then 1 and 3, while row 2 stays. Zero
  // rows give top = bottom = 0 and no swap.
  for (uint32_t top = 0, bottom = bm->rows ? bm->rows - 1 : 0; top < bottom; top++, bottom--) {
    uint8_t* a = bm->buffer + static_cast<size_t>(top) * pitch;
    uint8_t* b = bm->buffer + static_cast<size_t>(bottom) * pitch;
    memcpy(row, a, pitch);
    memcpy(a, b, pitch);
    memcpy(b, row, pitch);
  }
  free(row);
  if (invert)
    for (size_t i = 0, n = static_cast<size_t>(bm->rows) * pitch; i < n; i++) bm->buffer[i] = static_cast<uint8_t>(~bm->buffer[i]);
  return true;
}

}  // namespace

int ipFTSetSize(void* f, const IPMatrix* m, float size, float scale) {
  FT_Face face = faceOf(f);
  if (!face || !m || size == 0) return 0;
  // Zero width and resolutions let FreeType use the height for both axes at 72 dpi, so a point is
  // a pixel: size 12 at scale 2 gives 1536, or 24 pixels.
  FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size * scale * 64), 0, 0);
  FT_Matrix t;
  // The size is already in the character size, so it is divided out here: a = 12 at size 12 gives
  // 1.0. c goes to xy and b to yx because FreeType multiplies column vectors.
  t.xx = fixed(m->a / size);
  t.xy = fixed(m->c / size);
  t.yx = fixed(m->b / size);
  t.yy = fixed(m->d / size);
  FT_Set_Transform(face, &t, nullptr);
  return 0;
}

uint8_t* ipFtDupCharmap(const uint8_t* buffer, int32_t rows, int32_t pitch) {
  if (!buffer || rows <= 0 || pitch == 0) return nullptr;
  const size_t n = static_cast<size_t>(rows) * static_cast<size_t>(pitch < 0 ? -pitch : pitch);
  auto* copy = static_cast<uint8_t*>(malloc(n));
  if (!copy) {
    kvoSetError(__FILE__, __LINE__, KVO_ERR_MEMORY, "%s", "ipFtDupCharmap");
    return nullptr;
  }
  memcpy(copy, buffer, n);
  return copy;
}

void ipFTDoneGlyph(void* f) {
  (void)f;  // the thread holds at most one stroked glyph, whatever its face
  IPFtGlyphData* g = ipFtGlyphDataCreate();
  // The descriptor goes back before the glyph is freed, since the slot's bitmap still points into
  // that glyph's buffer. Clearing the record afterwards makes a repeated call harmless.
  if (g->slot) g->slot->bitmap = *g->saved;
  if (g->glyph) FT_Done_Glyph(g->glyph);
  g->glyph = nullptr;
  g->slot = nullptr;
  *g->saved = FT_Bitmap{};
}

bool ipFTGlyphPendingOn(void* f) {
  const IPFtGlyphData* g = ipFtGlyphDataCreate();
  return f && g->slot && faceOf(f)->glyph == g->slot;
}

uint8_t* ipFTRenderGlyph(IPDoc* doc, void* f, IPFont* font, IPFTBitmapRequest* r, int copy) {
  (void)doc;
  FT_Face face = faceOf(f);
  if (!r) return nullptr;
  if (!face || r->glyph < 0) {
    clearSizes(r);
    return nullptr;
  }
  ipFTDoneGlyph(face);  // a stroked bitmap left standing in a slot goes first
  FT_Int32 flags = FT_LOAD_NO_BITMAP | (r->subPixel ? 0 : FT_LOAD_NO_HINTING);
  if (FT_Load_Glyph(face, static_cast<FT_UInt>(r->glyph), flags) != 0) {
    clearSizes(r);
    return nullptr;
  }
  FT_GlyphSlot slot = face->glyph;
  // Tested before rendering, which turns the slot's format from outline into bitmap.
  if (r->wantBlank) r->blank = slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points == 0;
  (void)font;
  // mono wins when subPixel is set too.
  const FT_Render_Mode mode = r->mono ? FT_RENDER_MODE_MONO : (r->subPixel ? FT_RENDER_MODE_LCD : FT_RENDER_MODE_NORMAL);
  int left = 0, top = 0;
  if (r->stroke) {
    FT_Stroker stroker = nullptr;
    FT_Glyph glyph = nullptr;
    if (FT_Stroker_New(slot->library, &stroker) != 0) {
      clearSizes(r);
      return nullptr;
    }
    FT_Stroker_Set(stroker, r->strokeRadius, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
    // Each conversion replaces the glyph and destroys its predecessor; when one fails, the glyph
    // still held is freed below.
    bool ok = FT_Get_Glyph(slot, &glyph) == 0 && FT_Glyph_Stroke(&glyph, stroker, 1) == 0 &&
              FT_Glyph_To_Bitmap(&glyph, mode, nullptr, 1) == 0;
    FT_Stroker_Done(stroker);
    if (!ok) {
      if (glyph) FT_Done_Glyph(glyph);
      clearSizes(r);
      return nullptr;
    }
    auto* bg = reinterpret_cast<FT_BitmapGlyph>(glyph);
    IPFtGlyphData* g = ipFtGlyphDataCreate();
    g->glyph = glyph;
    g->slot = slot;
    *g->saved = slot->bitmap;
    // With the stroked bitmap in the slot, the code below handles both branches alike.
    slot->bitmap = bg->bitmap;
    left = bg->left;
    top = bg->top;
  } else {
    if (FT_Render_Glyph(slot, mode) != 0) {
      clearSizes(r);
      return nullptr;
    }
    left = slot->bitmap_left;
    top = slot->bitmap_top;
  }
  FT_Bitmap* bm = &slot->bitmap;
  r->rows = static_cast<int32_t>(bm->rows);
  r->width = static_cast<int32_t>(bm->width);
  r->pitch = bm->pitch;
  r->xOffset += left;
  r->left = left;
  // A top of 10 with 12 rows gives -2, two pixels below the baseline.
  r->bottom = top - static_cast<int32_t>(bm->rows);
  if (!turn(bm, bm->pixel_mode != FT_PIXEL_MODE_MONO)) {
    clearSizes(r);
    return nullptr;
  }
  return copy ? ipFtDupCharmap(bm->buffer, r->rows, r->pitch) : bm->buffer;
}

uint8_t* ipFTRenderCode(IPDoc* doc, IPFont* font, void* face, IPFTBitmapRequest* r, int copy, int keepZero) {
  if (!r) return nullptr;
  int32_t g = ipFTGlyphIndex(font, face, r->code, keepZero);
  if (g < 0) {
    const RawFontStruct* raw = font ? font->rawFont : nullptr;
    if (raw && raw->kind == IP_RAW_TRUETYPE && ipFTHasSymbolCharmap(font)) {
      g = 0;
    } else {
      clearSizes(r);
      return nullptr;
    }
  }
  r->glyph = g;
  return ipFTRenderGlyph(doc, face, font, r, copy);
}

uint8_t* ipFTRenderByName(IPDoc* doc, IPFont* font, void* f, IPFTBitmapRequest* r, int copy) {
  FT_Face face = faceOf(f);
  const RawFontStruct* raw = font ? font->rawFont : nullptr;
  const bool type1 = raw && (raw->kind == IP_RAW_TYPE1 || raw->kind == IP_RAW_TYPE1C);
  // A name is found only when r is set, so the check below also covers a null request.
  const char* name = type1 && r && r->code < 256 ? ipFontGetGlyphName(font, static_cast<int>(r->code)) : nullptr;
  if (!face || !name) {
    if (r) clearSizes(r);
    return nullptr;
  }
  r->glyph = static_cast<int32_t>(FT_Get_Name_Index(face, const_cast<char*>(name)));
  return ipFTRenderGlyph(doc, face, font, r, copy);
}
