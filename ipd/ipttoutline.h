// TrueType glyph outlines: reads a glyph's data from the glyf table into its slot (points as
// steps in thousandths of an em) and emits the contours as move, line and quadratic nodes into
// a glyph record. Compound glyphs place their components (nested ones too, at most
// IP_TT_MAX_NESTING deep) by offsets or matched points; offsets go through the component's
// transformation only when the font asks for scaled offsets.
#pragma once
#include <cstdint>

struct IPFontPath;
struct RawFontStruct;
struct TrueTypeTables;
struct TTGlyphSlot;

// Compound glyphs inside compound glyphs, at most.
constexpr int IP_TT_MAX_NESTING = 8;

// Reads the slot's glyph data (simple: points; compound: components). The slot, or null when
// the data cannot be read (a slot never read again then).
TTGlyphSlot* ipTTReadGlyphData(TrueTypeTables* tt, int32_t slot);
// Empties the slot.
void ipTTFreeGlyphSlot(TTGlyphSlot* slot);
// The outline of glyph gid into the record (advance from the metrics). 0; 19 "index into fonts
// loca table out of range" for a component outside the font; a glyph without outline (glyph
// 0, empty or unreadable data) leaves no nodes and answers 0.
int ipTTGlyphPath(RawFontStruct* raw, IPFontPath* rec, int32_t gid);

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
