// Character data shared by the TrueType glyph lookup and the encoding writers: the pairing of
// the built-in glyph names with Unicode values, and the transliteration of Unicode characters
// into PDFDocEncoding bytes.
#pragma once
#include <cstddef>
#include <cstdint>

// The Unicode value of the glyph-list name at the index (ipGlyphListName), or -1 when the name
// has no single Unicode value.
int32_t ipUnicodeForGlyphNameIndex(int32_t index);
// The lowest glyph-list index whose name stands for the Unicode value, or -1.
int32_t ipGlyphNameIndexForUnicode(uint32_t unicode);
// The PDFDocEncoding bytes of a Unicode value into out (size bytes), by the first stage that
// knows the value: byte ranges, single bytes, texts ("1" 0x87 "3" for U+2153, "TEL", "IJ" ...),
// and letters standing for accented ones. The count written: 1 for a byte; a text's length
// when it is shorter than size, else 0; 0 when no stage knows the value. Not terminated.
int ipUnicodeToPDFDocText(uint32_t unicode, uint8_t* out, size_t size);
