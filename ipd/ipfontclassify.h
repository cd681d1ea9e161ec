// Font names as the engine compares them: display names (no subset prefix, "*2" suffix,
// punctuation, "identityh" or PostScript "PS"/"MT" endings), sub-family names, style bits of a
// name, the replacement name of a font's style class, and the ECNames table that maps local
// (CJK) font names to English ones, read from "ecnames.txt" of the font data folder.
#pragma once
#include <cstddef>
#include <cstdint>

struct IPFont;

// Style bits of the words a name holds (ignoring case).
constexpr uint32_t IP_NAMESTYLE_MONO = 0x1, IP_NAMESTYLE_SERIF = 0x2, IP_NAMESTYLE_CONDENSED = 0x10, IP_NAMESTYLE_ITALIC = 0x40,
                   IP_NAMESTYLE_WIDE = 0x100, IP_NAMESTYLE_BOLD = 0x200, IP_NAMESTYLE_THIN = 0x400, IP_NAMESTYLE_LIGHT = 0x800,
                   IP_NAMESTYLE_MEDIUM = 0x1000, IP_NAMESTYLE_BLACK = 0x4000, IP_NAMESTYLE_EXTRA = 0x80000,
                   IP_NAMESTYLE_SEMI = 0x100000;

// The name without its subset prefix (seven characters when the seventh is '+', unless the
// rest is exactly "+FPEF").
const char* ipFontSkipSubsetPrefix(const char* name);
// The display name of a font name into out (size bytes) and its family into family (when
// given): see the rules above; strip removes the PostScript endings. givenFamily (may be null
// or empty) is used as the family.
void ipFontMakeDisplayName(const IPFont* font, char* out, size_t size, const char* name, char* family,
                           size_t familySize, int strip, const char* givenFamily);
// The sub-family of a name with its family ("BoldItalic" of Arial-BoldItalic), "Regular" when
// nothing follows the family; a new text (caller frees), null for a null family.
char* ipFontComputeFamilyName(const char* name, const char* family);
// Cuts out the first "identityh" (any case), in place.
void ipFontRemoveIdentityH(char* name);
// Removes a leading run of decimal digits followed by '+' (or a leading '+'), in place.
void ipFontStripNumericPrefix(char* name);
uint32_t ipFontNameStyleBits(const char* name);
// 0xFFFF when the mono bits differ, else the common bits.
uint32_t ipFontStyleBitsCompatible(uint32_t a, uint32_t b);
// The family of a name: the style words (Regular, Oblique, BoldIt, Italic, Roman, Bold, Book,
// -It, It) cut out, "*2" and a "+XXXX" ending removed, letters and digits kept, "MT"/"PSMT"
// dropped. Stored in the font when one is given.
void ipFontMakeFamilyName(IPFont* font, char* out, size_t size, const char* name);
// The standard family name standing in for the font's style class (Arial, Courier or Times
// New Roman families, bold and italic from the font and its name).
char* ipFontClassReplacementName(const IPFont* font, const char* name, char* out, size_t size);
// Bold and italic by descriptor flags and name words.
int ipFontIsBold(const IPFont* font, const int32_t* flags, const char* name);
int ipFontIsItalic(const IPFont* font, const int16_t* italicAngle, const char* name);

// ---- ECNames ----
// The English name of a local name (UTF-8, byte for byte), or null.
const char* ipECNamesGetEnglish(const char* local);
// Whether the name (after an ASCII subset tag before '+') is a local name of the table.
bool ipECNamesIsLocalName(const char* name);
