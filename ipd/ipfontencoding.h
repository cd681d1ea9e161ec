// Encoding updates: when the thread's input map declares (through the output map of a font's
// name) what the codes of a font mean, the font is rewritten so that other readers see the same
// meaning: simple fonts get a new /Encoding with /Differences in standard glyph names, or a new
// ToUnicode CMap; CID-keyed fonts get a new ToUnicode CMap. The CMap program is written into a
// temporary file of the document that becomes the /ToUnicode stream.
#pragma once
#include <cstdint>

struct IPDoc;
struct IPFont;
struct OutputMap;

// The result of ipFontUpdateEncoding when nothing was done: not an error, and apart from
// KVO_ERR_CANCEL (31), which means that a user cancelled.
constexpr int IP_ENCODING_UNCHANGED = -31;

// Writes the font's remapping from the thread's input map into the font: 0,
// IP_ENCODING_UNCHANGED when there is nothing to do, without a message (no map for the font, no
// mappable code, glyph names outside the glyph list, a kind that is not handled), 42 "Bad Arguments to ipFontUpdateEncoding", 15
// "RawFont not loaded for font" (the program is not loaded here), 29 "unable to map char to
// pdfDocEncoding" or "no glyph name for character index" (a failure), or a file error.
int ipFontUpdateEncoding(IPDoc* doc, IPFont* font);
// Writes a ToUnicode CMap of the output map's pairs (the space added when the font has a code
// for it and the map none) into a new temporary file of the document, makes it the font's
// /ToUnicode stream and reads it into the font. simpleForm writes one-byte codes ("R" and the
// name as CMap name), else two-byte codes (the name and "-UCS"). 0 or the error code.
// The output map without its table: 15 "unable to get simple mappings lut".
int ipFontWriteToUnicode(IPDoc* doc, IPFont* font, OutputMap* outputMap, const char* fontName, int simpleForm);
// Writes back the ToUnicode of a font whose ToUnicode CMap was changed by editing: the current
// Unicode value of every code with a glyph (cidToGid) goes into a new input map that drives
// ipFontUpdateEncoding. 0 (also when nothing was changed) or the error code.
int ipFontWriteBackToUnicode(IPFont* font);
// Before a save: for every font of the document, its changed CIDToGIDMap is written
// (ipFontRebuildCIDToGIDMap), then its changed ToUnicode (ipFontWriteBackToUnicode). 0 or the
// first error.
int ipDocUpdateFontMaps(IPDoc* doc);
// A code of a simple font (Type 1, Type 1C or TrueType, embedded or not) for a character its
// encoding lacks but its program shows (glyphId 0: the glyph of the Unicode value hint, by its
// glyph-list or "uniXXXX" name, or a TrueType program's Unicode map; else that glyph and its
// name in the program): the code that already names the glyph, or a free code (no glyph name,
// no ToUnicode value, no width) that gets the glyph's name in a new /Encoding with
// /Differences, its width in /Widths (a font without /Widths takes standard metrics by the
// name, and the name must have one) and, when the font has a ToUnicode map, the character
// there (written back before a save). -1 when the font cannot take one: another kind, symbolic,
// numbered glyph names, no free code, or a program without the glyph.
int32_t ipFontAddGlyphCode(uint32_t hint, IPFont* font, uint32_t glyphId);
