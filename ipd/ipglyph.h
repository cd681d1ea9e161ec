// Character codes, glyph names and Unicode: the built-in glyph list, the base encodings, a
// font's glyph names from its encoding and Differences, and the Unicode text of a code through
// the ToUnicode map, the CID collection's Unicode map or the glyph name.
#pragma once
#include <cstddef>
#include <cstdint>

struct IPDoc;
struct IPFont;
struct CodeString;
struct IPSTRING;

// Unicode of a glyph name: the glyph list, "uniXXXX" and "uXXXX" to "uXXXXXX" forms, a suffixed
// name as its base; 0 when the name means nothing known.
uint32_t ipGlyphNameToUnicode(const char* name);
// Fills the font's glyph names and encoding byte from its Encoding (base encoding and
// Differences; codes outside 0-255 are skipped). Unless widthsFromElsewhere is set (the widths
// did not come from /Widths), codes from 32 below FirstChar and above LastChar keep no
// base-encoding name when the Encoding names no base encoding. 0.
int ipFontReadEncoding(IPDoc* doc, IPFont* font, int widthsFromElsewhere);
// 0 for StandardEncoding, AdobeStandardEncoding and PDFDocEncoding, 1 MacRomanEncoding, 2
// WinAnsiEncoding, 6 for any other name.
uint8_t ipEncodingFromName(const char* name);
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

// ---- a font's encoding, codes and Unicode ----
// A new table of 256 names (kvoCalloc, the caller frees): the /Differences names of the font's
// /Encoding by code (listed names as the glyph list's copy), null elsewhere. Null without memory.
const char** ipFontGetDifferences(const IPFont* font);
// The Unicode text of a code (new zero-terminated 16-bit text, caller frees): 0xE001 gives " ",
// the Unicode font the code itself; else the thread's input map for the font, then the font's
// own mapping. An empty text when the code maps to nothing known.
char16_t* ipFontGetUnicodeStr(IPFont* font, uint32_t code);
// The same text into the caller's buffer (null-ended); its length in units.
constexpr int IP_FONT_UNICODE_UNITS = 32;
int ipFontGetUnicodeUnits(IPFont* font, uint32_t code, char16_t out[IP_FONT_UNICODE_UNITS + 1]);
// A new heap code string (free()) with the codes' Unicode values (codes and metrics kept): a
// code standing for several characters gives the composed character when the table has one
// ("fi" U+FB01), else one record per character sharing the glyph's extent evenly. A code
// nothing maps keeps its own value.
CodeString* ipFontMapCodes(IPFont* font, const CodeString* codes);
// One code through ipFontMapCodes, as a new code string.
CodeString* ipFontCodeToUnicodeString(IPFont* font, uint32_t code);
// The glyph name of a code 0-255, null when unset or ".notdef" (and for other codes).
const char* ipFontGetCodeGlyphName(const IPFont* font, uint32_t code);
// The font's character code for a Unicode character: the output map's code, the ToUnicode
// map's, a code whose glyph name stands for it, else any code the font maps to it; the first
// candidate whose glyph the program has (a font without embedded program: any; a glyf glyph
// without outline only for a character that needs none), or a space that advances. Results
// (also -1) are kept in the font's table. -1 with error 26 "No such character in font". With
// unchecked the first candidate is taken unvalidated (0 when none).
int32_t ipFontMapCharToGlyph(IPFont* font, uint32_t unicode, int unchecked);
// Whether the character draws nothing of its own, so a glyph without outline shows it: spaces,
// control characters and the invisible format characters (soft hyphen, zero-width marks,
// direction marks, word joiners, variation selectors, byte order mark).
bool ipCharNeedsNoOutline(uint32_t unicode);
// Whether the font can show the character: 0, or 26 ("No such character in font", or "Font has
// no raw Font" when the program cannot be loaded). Tabs, line ends, spaces other than U+0020
// and U+2008, 0xE001 and characters the font's output map gives pass unchecked. With a glyph
// name the code carrying that name (or the program's glyph of that name) decides. visible (may
// be null) is set to 0 for a character shown as a blank.
int ipFontCheckChar(IPFont* font, uint32_t character, const char* glyphName, int* visible, int unchecked);
// The glyph name of a code (0xE002 standing for code 0) into buffer, "notdef" when unset;
// "space" for 0xE001.
void ipFontCopyGlyphName(const IPFont* font, uint32_t code, char* buffer, size_t size);
// A new text (caller frees) with the code's first numbered-name pattern ("G%02X" for
// hexadecimal name styles, else "G%02d"), not checked against the program.
char* ipFontNumberedGlyphName(const IPFont* font, uint32_t code);
// The string's codes: one byte each for simple fonts; CID-keyed fonts split by the encoding
// CMap, else by the ToUnicode CMap, else two bytes for CID-keyed programs and an even length.
// A new heap code string (free()), Unicode values set to the codes.
CodeString* ipFontStringToCodes(const IPFont* font, const IPSTRING* string);
// The writing mode (1 vertical) of a CID-keyed font's encoding CMap; 0 otherwise.
int ipFontGetWMode(const IPFont* font);
// The Unicode font, or a font with a ToUnicode or collection Unicode map.
int ipFontHasUnicodeSource(const IPFont* font);
// Glyph names outside the glyph list and no ToUnicode map.
int ipFontNamesNeedMap(const IPFont* font);
// /Encoding is the name "NULL".
int ipFontEncodingIsNull(const IPFont* font);
int ipFontHasDifferences(const IPFont* font);
// The code of a glyph name: listed names by the symbol encodings (encodings 4 and 5) or
// PDFDocEncoding; numbered names ("G41", hexadecimal for name style 1) and plain numbers up to
// 255 by their number; -1 otherwise and for ".notdef".
int32_t ipGlyphCodeInEncoding(const IPFont* font, const char* name);
int ipGlyphListHas(const char* name);
// The first code of column 0-3 of the base encodings whose glyph is the name; 0 otherwise.
int ipEncodingCodeOfName(const char* name, int column);
// Letters, digits, '#', '.', ';' and '_'.
int ipGlyphIsNameChar(int c);
// Through the ToUnicode map: the code maps to the single value 32; without: a code below 256
// whose glyph name is "space".
int ipFontCodeIsSpace(const IPFont* font, uint32_t code);
// The program is loaded, its numbered-name style is neither 4 nor 8, and the font's name style
// is 1 or 2.
int ipFontHasNumberedNames(IPFont* font);
