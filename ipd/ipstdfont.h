// Built-in metrics of the 14 standard fonts and of their 35 clone names: per font the widths
// and glyph names of the codes of its own encoding, and the widths of the Latin glyphs it has
// outside that encoding. Simple fonts without /Widths take their widths from here. Also the
// composite-glyph table of the Courier, Helvetica and Times fonts: the accented Latin letters
// each made of a base glyph and an accent glyph at offsets.
#pragma once
#include <cstdint>

struct IPFont;
struct IPFontWidth;

struct IPStdFontMetrics {
  const char* name;
  int32_t firstChar;  // 32 in every record
  int32_t lastChar;   // 251, or 254 for the symbol fonts
  int32_t count;      // entries covering firstChar..lastChar, one per code
  // count code entries (width 0 and no glyph where the encoding has none), then unencoded
  // glyphs with code -1, ended by an entry with code 0.
  const IPFontWidth* entries;
};

// The record of that exact font name, or null with 15 "Font '%s' description not found".
const IPStdFontMetrics* ipStdFontFindMetrics(const char* name);
// The number of records and the n-th one (null past the end).
int32_t ipStdFontCount(void);
const IPStdFontMetrics* ipStdFontGet(int32_t n);
// The width of a glyph by name in the record; -1 when the record has no such glyph (and for
// ".notdef").
float ipStdFontWidthOfName(const IPStdFontMetrics* metrics, const char* glyph);
// The glyph name of a code of the record's own encoding, or null.
const char* ipStdFontGlyphOfCode(const IPStdFontMetrics* metrics, int32_t code);
// Gives a simple font without /Widths its built-in metrics, chosen by name: "Symbol", the
// record of the exact name, else a Times, Courier or Helvetica style by the name's words
// (then the font is marked substituted). Sets widths, firstChar, lastChar, the kind's
// built-in-metrics bit and the default width. 0.
int ipFontUseStandardMetrics(IPFont* font, const char* name);
// Once the font's glyph names are known: the width of each code 0-255 by its glyph name (by
// code in the record's own encoding for codes without a name) into the font's width cache.
void ipFontFillStandardWidths(IPFont* font);
// The width of a code of a font with built-in metrics; -1 when the font has none of its own
// for that code (the caller uses the missing width).
float ipFontStandardWidth(const IPFont* font, int32_t code);

// A composite-glyph entry: {composite glyph, base glyph, base x, base y, accent glyph, accent x,
// accent y}, glyphs as glyph-list indexes (ipGlyphListIndex), offsets in 1/1000 em.
enum { IP_COMPOSITE_ENTRY_SIZE = 7 };
// The entry of the glyph in that exact font ("Courier" ... "Times-Roman", twelve fonts), or
// null when the font has no composite of that name.
const int32_t* ipStdFontFindComposite(const char* fontName, const char* glyphName);
// The standard font whose composites stand in for a font with these descriptor flags:
// FixedPitch and Serif give Courier, Serif alone Times-Roman, neither Helvetica; Italic gives
// the slanted style of each.
const char* ipFontBuiltinFontName(int32_t flags);
