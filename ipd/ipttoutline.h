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
