// TrueType glyph outlines: reads a glyph's data from the glyf table into its slot (points as
// steps in thousandths of an em) and emits the contours as move, line and quadratic nodes into
// a glyph record. Compound glyphs place their components (nested ones too, at most
// IP_TT_MAX_NESTING deep) by offsets or matched points; offsets go through the component's
// transformation only when the font asks for scaled offsets.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "global/kvoMalloc.h"
#include "ipd/ipfontbytes.h"

struct IPFontPath;
struct IPVis;
struct RawFontStruct;
struct TrueTypeTables;
struct TTGlyphSlot;

// Compound glyphs inside compound glyphs, at most.
constexpr int IP_TT_MAX_NESTING = 8;

// Absolute points of one or more contours (glyph units), with on-curve and contour-end flags.
struct TTPoints {
  float* x = nullptr;
  float* y = nullptr;
  uint8_t* on = nullptr;
  uint8_t* end = nullptr;
  int32_t n = 0, cap = 0;
  TTPoints() = default;
  TTPoints(const TTPoints&) = delete;
  TTPoints& operator=(const TTPoints&) = delete;
  ~TTPoints() { free(x), free(y), free(on), free(end); }
  // Room for `more` further points; false when memory runs out.
  bool grow(int32_t more) {
    if (n + more <= cap) return true;
    int32_t c = cap ? cap : 64;
    while (c < n + more) c *= 2;
    float* nx = static_cast<float*>(kvoRealloc(x, sizeof(float) * static_cast<size_t>(c), "temp truetype glyph data x"));
    if (!nx) return false;
    x = nx;
    float* ny = static_cast<float*>(kvoRealloc(y, sizeof(float) * static_cast<size_t>(c), "temp truetype glyph data y"));
    if (!ny) return false;
    y = ny;
    uint8_t* no = static_cast<uint8_t*>(kvoRealloc(on, static_cast<size_t>(c), "temp truetype glyph data curvept"));
    if (!no) return false;
    on = no;
    uint8_t* ne = static_cast<uint8_t*>(kvoRealloc(end, static_cast<size_t>(c), "temp truetype glyph data end"));
    if (!ne) return false;
    end = ne;
    cap = c;
    return true;
  }
};

// Reads the components of a compound glyph (its data in g) into the slot's component list:
// at most IP_TT_MAX_COMPONENTS, arguments as offsets (thousandths of an em) or point numbers,
// transformations as F2Dot14 values. The count read, or -1 when memory runs out.
int getCompoundGlyphData(IPByteView& g, TTGlyphSlot* slot, float scale);
// Emits the contours of the points into the record as relative move, line and quadratic nodes:
// a contour starts at its first on-curve point (else its last, else the midpoint of the two),
// runs of off-curve points become quadratic curves through implied midpoints, and a contour
// not back at its start closes with a line. A contour of one point is left out. The record.
IPFontPath* ipTTEmitContours(IPFontPath* rec, const TTPoints& pts);
// The outline of a loaded simple glyph slot (its points moved right by shiftX) emitted into the
// record and built into a path object for the text object (ipCharPathEnd; filled without one).
IPVis* ipTTSimpleGlyphPath(const IPVis* text, IPFontPath* rec, const TTGlyphSlot* slot, float shiftX);
// The outline of a loaded compound glyph slot: its components placed (nested ones too) and
// emitted, then built into a path object. Null without a usable component, or with 19
// "index into fonts loca table out of range" for a component outside the font.
IPVis* ipTTCompoundGlyphPath(const IPVis* text, struct RawFontStruct* raw, IPFontPath* rec, const TTGlyphSlot* slot);
// The path of a character code of the text object's font (a TrueType or CID-keyed TrueType
// program): the code's glyph (ipFontGlyphIndexForCode), its advance added to the record, its
// outline as a path object. Codes 222 and 223 of a simple font whose glyph has no outline draw
// "f" followed by "i" or "l". Null for glyph 0, empty glyphs and unreadable data.
IPVis* ipTTGetCharPath(const IPVis* text, struct RawFontStruct* raw, IPFontPath* rec, uint32_t code);
// Reads the slot's glyph data (simple: points; compound: components). The slot, or null when
// the data cannot be read (a slot never read again then).
TTGlyphSlot* ipTTReadGlyphData(TrueTypeTables* tt, int32_t slot);
// Empties the slot.
void ipTTFreeGlyphSlot(TTGlyphSlot* slot);
// The outline of glyph gid into the record (advance from the metrics). 0; 19 "index into fonts
// loca table out of range" for a component outside the font; a glyph without outline (glyph
// 0, empty or unreadable data) leaves no nodes and answers 0.
int ipTTGlyphPath(RawFontStruct* raw, IPFontPath* rec, int32_t gid);
// Whether glyph gid of a TrueType program (raw kinds 5 and 16) with glyf outlines is known to
// draw nothing: outside the font, or without data or contours in glyf (a subset keeps the full
// cmap of its program but empties the glyphs it dropped). False for glyph 0, for other programs,
// for programs with CFF outlines and for programs that carry bitmaps (EBDT, CBDT, sbix), whose
// glyphs may be drawn without an outline.
bool ipTTGlyphDrawsNothing(const RawFontStruct* raw, int32_t gid);

// ---- glyphs of character codes in TrueType programs ----
struct IPFont;
// The glyph a character code of a simple TrueType font shows: the cmap directly for symbol
// fonts, else through the code's character in the font's base encoding (Unicode or MacRoman
// cmaps), the post glyph names, and the code-table, format 4 and covered-code fallbacks. A
// glyph below numGlyphs (0 when nothing maps).
int32_t ipTTGlyphForCode(IPFont* font, RawFontStruct* raw, uint32_t code, const char* fontName);
// The glyph of a CID of a CIDFontType2 font (Identity: its CIDToGIDMap entry, 0 beyond the map,
// or the CID itself without map; else the encoding CMap's value; else as a simple code).
int32_t ipTTGlyphForCID(TrueTypeTables* tt, IPFont* font, uint32_t code);
// The glyph of a Unicode value (typed or replaced text); 0 when nothing maps.
int32_t ipTTGlyphForUnicode(IPFont* font, RawFontStruct* raw, uint32_t unicode);
// The Unicode value of a WinAnsi code for Unicode and MacRoman cmaps, else the code.
uint32_t ipTTUnicodeForCode(const TrueTypeTables* tt, uint32_t code);
// The glyph whose post name is exactly the name (search ends at the first unnamed glyph), -1.
int32_t ipTTGlyphForName(const TrueTypeTables* tt, const char* name);
