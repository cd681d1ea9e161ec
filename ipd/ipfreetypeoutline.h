// Glyphs as page geometry: FreeType outlines of a text object's characters turned into path
// objects in page space, the test whether a character draws anything, and the page
// conversion of glyph outlines held as relative steps (ipd/iptype1.h records).
#pragma once
#include <cstdint>

struct CodeString;
struct IPFont;
struct IPFontPath;
struct IPVis;
struct KVOChain;

// One character's glyph request: the code, the glyph index (filled), the advance (filled), the
// glyph origin (x, y) and a scale (1 for every caller here).
struct IPGlyphRequest {
  uint16_t code;
  int32_t glyph;
  float advanceX, advanceY;
  float x, y;
  float scale;
};

// Statuses of the outline calls.
constexpr int IP_GLYPH_HAS_PATH = 0;
constexpr int IP_GLYPH_BLANK = 73;     // no contour (a space-like glyph) or no glyph name
constexpr int IP_GLYPH_MISSING = 15;   // the font has no glyph for the code
constexpr int IP_GLYPH_UNLOADABLE = 36;

// The FreeType glyph index of the font's code (keepZero off), -1 for none.
int32_t ipFTGlyphIndexForCode(IPFont* font, uint32_t code);
// The glyph of the request's code through the font's character map, loaded and (when out is
// given) turned into a path object from the chain: a move, line, cubic and quadratic node list
// in page space (the text matrix without translation after the font matrix, moved to the
// request's origin). Status as above.
int ipFTGetCharPathByCode(const IPVis* text, void* face, IPGlyphRequest* request, KVOChain* chain, IPVis** out);
// The same by the code's glyph name, for Type 1 and CFF programs and codes below 256.
int ipFTGetCharPathByName(const IPVis* text, void* face, IPGlyphRequest* request, KVOChain* chain, IPVis** out);
// The outline of the glyph loaded in the face's glyph slot as a path object from the chain (a
// move, line, cubic and quadratic node list in text space: each point divided by units per em
// / 1000, through the font matrix and the text matrix without translation, moved to the
// request's origin; a tricky face's points scaled by 1/64 / the request's scale). Contours of
// one point are left out. Null when no segment results or memory runs out.
IPVis* ipFTOutlineToPath(void* face, const IPVis* text, const IPGlyphRequest* request, IPFont* font, KVOChain* chain);
// Loads the request's glyph (unscaled, no bitmaps; tricky faces scaled) and builds the path.
int ipFTLoadGlyphPath(void* face, const IPVis* text, IPGlyphRequest* request, IPFont* font, KVOChain* chain,
                      IPVis** out);
// Whether the character at the index of the text object draws something (by code, then by
// name): the status; a Type 3 font answers whether the glyph has a procedure.
int ipCharHasPath(IPFont* font, const IPVis* text, IPVis** out, int32_t index, KVOChain* chain);
// ipCharHasPath with the text object's own font.
int ipTextCharHasPath(const IPVis* text, int32_t index, KVOChain* chain, IPVis** out);
// Whether the font's code (or the code of a Unicode value) draws something: 0 when it has a
// visible outline, 73 when it is blank; 15 when the font has no glyph, other codes on errors.
int ipFontGlyphHasOutline(IPFont* font, uint32_t code, int codeIsUnicode);
// Marks the characters of the code string whose glyph in the font draws nothing: their
// Unicode value becomes U+E001 (spaces and characters already marked stay). The number marked.
int32_t ipFontMarkBlankGlyphs(IPFont* font, struct CodeString* codes);
// Whether a character of the code string draws something: a Unicode value above 32, not
// U+E001, that is right-to-left or whose glyph in the font is not blank (the characters
// ipFontMarkBlankGlyphs would leave above 32); stops at the first.
bool ipFontDrawsAnyGlyph(IPFont* font, const struct CodeString* codes);
// Rewrites the glyph records' relative paths in page space in place (each glyph at its code
// string entry's origin; steps through the program's FontMatrix, else the font's, then the text
// matrix without translation; every step is taken from the last point drawn, a close
// included), closing every subpath. A new array of count paths (null where a
// glyph has none; the caller frees it), or null with 15 "RawFont pointer is NULL" without a
// program, or 4.
IPVis** ipFontPathArrayConvertToAbsolute(const IPVis* text, IPFont* font, const CodeString* codes,
                                         IPFontPath* const* glyphs, int32_t count);
