// Glyph bitmaps through FreeType for the renderer: a glyph of a font's face rendered at the
// face's current size and transform (anti-aliased, mono or LCD), optionally stroked, returned
// bottom row first with grey and LCD coverage inverted (0 = full ink).
#pragma once
#include <cstdint>

struct IPDoc;
struct IPFont;
struct IPMatrix;

// What the renderer asks for and what it gets back.
struct IPFTBitmapRequest {
  uint32_t code;        // character code (ipFTRenderCode), or unused
  int32_t glyph;        // glyph index: given to ipFTRenderGlyph, found by the other two
  int32_t rows;         // bitmap size on return (0 on failure)
  int32_t width;
  int32_t pitch;
  int32_t xOffset;      // running x offset: the bitmap's left offset is added
  uint8_t stroke;       // stroke the outline with strokeRadius (26.6 units) instead of filling
  int32_t strokeRadius;
  uint8_t mono;         // one bit per pixel
  uint8_t subPixel;     // LCD (three samples per pixel), hinting kept
  uint8_t wantBlank;    // record whether the glyph draws nothing in blank
  uint8_t blank;
  int32_t left;         // bitmap left offset and bottom (top minus rows) on return
  int32_t bottom;
};

// Sets the face's size and transform for a text matrix (a b c d) at a font size: height
// size * scale points (26.6), transform the matrix divided by the size. 0.
int ipFTSetSize(void* face, const IPMatrix* matrix, float size, float scale);
// Renders the request's glyph index. The buffer belongs to the face's glyph slot (or to the
// stroked glyph) until the next render, unless copy is set (then the caller frees it with
// free()). Null with cleared sizes when the glyph cannot be loaded or rendered.
uint8_t* ipFTRenderGlyph(IPDoc* doc, void* face, IPFont* font, IPFTBitmapRequest* request, int copy);
// Renders the glyph of request->code through the font's glyph lookup; a symbol TrueType
// program draws glyph 0 for a missing glyph, other programs give null.
uint8_t* ipFTRenderCode(IPDoc* doc, IPFont* font, void* face, IPFTBitmapRequest* request, int copy, int keepZero);
// Type 1 and Type1C programs: renders the glyph named by the code's glyph name (codes below 256).
uint8_t* ipFTRenderByName(IPDoc* doc, IPFont* font, void* face, IPFTBitmapRequest* request, int copy);
// After a stroked glyph: puts the slot's own bitmap back and frees the stroked glyph (the
// thread's one pending stroked glyph, whichever face it came from). Closing a face does it
// for a glyph of that face.
void ipFTDoneGlyph(void* face);
// Whether the thread's pending stroked glyph stands in this face's slot.
bool ipFTGlyphPendingOn(void* face);
// A copy of a glyph bitmap (rows * |pitch| bytes, free()), null for none.
uint8_t* ipFtDupCharmap(const uint8_t* buffer, int32_t rows, int32_t pitch);
