// Character codes, glyph names and Unicode: the built-in glyph list, the base encodings, a
// font's glyph names from its encoding and Differences, and the Unicode text of a code through
// the ToUnicode map, the CID collection's Unicode map or the glyph name.
#pragma once
#include <cstdint>

struct IPDoc;
struct IPFont;

// Unicode of a glyph name: the glyph list, "uniXXXX" and "uXXXX" to "uXXXXXX" forms; 0 when
// the name means nothing known.
uint32_t ipGlyphNameToUnicode(const char* name);
// Fills the font's glyph names and encoding byte from its Encoding (base encoding and
// Differences; codes outside 0-255 are skipped). 0.
int ipFontSetupEncoding(IPDoc* doc, IPFont* font);
// The Unicode text of a code as UTF-16 units (at most capacity): the count, 0 when the code
// maps to nothing known.
int ipFontGetUnicode(IPDoc* doc, IPFont* font, uint32_t code, char16_t* out, int capacity);
// Unicode of a code in a base encoding (IP_ENC_STANDARD, _MACROMAN, _WINANSI), 0 for none.
uint32_t ipEncodingUnicode(uint8_t encoding, uint32_t code);
// The MacRomanEncoding code (1-255) of the Unicode value, or 0 when it has none.
int ipMacRomanCodeOfUnicode(uint32_t unicode);
