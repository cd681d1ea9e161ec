// Character codes, glyph names and Unicode: the built-in glyph list, the base encodings, a
// font's glyph names from its encoding and Differences, and the Unicode text of a code through
// the ToUnicode map, the CID collection's Unicode map or the glyph name.
#pragma once
#include <cstdint>

struct IPDoc;
struct IPFont;

// Unicode of a glyph name: the glyph list, "uniXXXX" and "uXXXX" to "uXXXXXX" forms, a suffixed
// name as its base; 0 when the name means nothing known.
uint32_t ipGlyphNameToUnicode(const char* name);
// Fills the font's glyph names and encoding byte from its Encoding (base encoding and
// Differences; codes outside 0-255 are skipped). 0.
int ipFontSetupEncoding(IPDoc* doc, IPFont* font);
// A simple Type 1 font whose embedded program names its codes (no /Encoding, or /Differences
// without /BaseEncoding) takes the program's own encoding into its glyph names, /Differences
// staying on top; the program is loaded for it. Done once; nothing for other fonts or when the
// program has numbered glyph names, no encoding or cannot be loaded.
void ipFontTakeProgramEncoding(IPFont* font);
// The Unicode text of a code as UTF-16 units (at most capacity): the count, 0 when the code
// maps to nothing known. ZapfDingbats fonts read their glyph names ("a1" ...) as Dingbats.
int ipFontGetUnicode(IPDoc* doc, IPFont* font, uint32_t code, char16_t* out, int capacity);
// Unicode of a code in a base encoding (IP_ENC_STANDARD, _MACROMAN, _WINANSI), 0 for none.
uint32_t ipEncodingUnicode(uint8_t encoding, uint32_t code);
// The MacRomanEncoding code (1-255) of the Unicode value, or 0 when it has none.
int ipMacRomanCodeOfUnicode(uint32_t unicode);

// ---- the standard single-byte encodings ----
// Encodings 0 StandardEncoding, 1 MacRomanEncoding, 2 WinAnsiEncoding, 3 PDFDocEncoding (the
// IP_ENC_* values), 4 the Symbol font's and 5 the ZapfDingbats font's built-in encodings.
// Fills the 256 names of the encoding: codes 24-255 of encodings 0-3 (".notdef" where the
// encoding has no glyph), the codes of the symbol fonts' own encodings; all null for others.
// Returns names.
const char** ipGetEncodingGlyphNames(const char* names[256], int encoding);
// The glyph name of a code in encoding 0-3 (".notdef" for codes without a glyph); null for
// another encoding or a code above 255.
const char* ipEncodingGlyphName(int code, int encoding);
// The glyph of a code in encoding 0-3 as an index into the glyph list (ipGlyphListName);
// 0 (".notdef") for no glyph, another encoding or a code above 255.
int32_t ipEncodingGlyphIndex(int code, int encoding);
// The name of a glyph-list index: ".notdef" for 0, null past the list.
const char* ipGlyphListName(int32_t index);
// The glyph-list index of a name; 0 for ".notdef", null and names the list lacks.
int32_t ipGlyphListIndex(const char* name);
// The glyph name of a PDFDocEncoding code; null above 255.
const char* ipPDFDocGlyphName(int code);
// The MacRomanEncoding code (0-254) of the glyph of code in encoding 0-3; 0 for none.
int ipEncodingCodeToMacRoman(int code, int encoding);
