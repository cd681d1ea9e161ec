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
// The display name (PS/MT endings removed, at most 100 characters) of the font's base name
// (BaseFont, else Name) into out; empty for a font without one.
void ipFontGetDisplayName(const IPFont* font, char* out, size_t size);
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
// The same for a 16-bit local name (converted to UTF-8 first).
const char* ipECNamesGetEnglishW(const char16_t* local);
// Whether the name (after an ASCII subset tag before '+') is a local name of the table.
bool ipECNamesIsLocalName(const char* name);

// ---- Noto fonts for a language ----
struct FontListEntry;
// The entry's style bits of its name, computed on first use and kept in the entry.
uint32_t ipFontListEntryStyleBits(FontListEntry* entry);
// New arrays (free()) of the entries whose name contains "Noto" (any case), or whose style bits
// equal bits; *count receives the size (null for none).
FontListEntry** ipFontListFilterNoto(FontListEntry* const* entries, int32_t n, int32_t* count);
FontListEntry** ipFontListFilterStyleBits(FontListEntry* const* entries, int32_t n, uint32_t bits, int32_t* count);
// The name of the entry whose style bits best match the wanted bits (same mono bit; most bits
// shared, then fewest bits of its own; else the fewest bits), or null.
const char* ipFontListBestStyleMatch(FontListEntry* const* entries, int32_t n, uint32_t bits);
// The first entry whose display name contains the pattern's (lower-cased, no PS/MT stripping)
// and the length of the run of entries from it that also do; -1 when none does.
int32_t ipFontListFindNameRun(FontListEntry* const* entries, int32_t n, const char* pattern, int32_t* runLength);
// The runs of every language-table row whose code or language name is the language (any case);
// a new array (free()).
FontListEntry** ipFontListFontsForLanguage(FontListEntry* const* entries, int32_t n, const char* language,
                                           int32_t* count);
// The Noto entries outside the runs of the rows of a language code; a new array (free()).
FontListEntry** ipFontListGeneralNotoFonts(FontListEntry* const* entries, int32_t n, int32_t* count);
// The font for text of the language in a translation: among the language's fonts (else the
// general Noto fonts) the first whose style bits equal those of the source font's name, else
// the best style match. The chosen entry's name, or null when there is no candidate.
const char* ipFontListChooseForLanguage(FontListEntry* list, int32_t count, const char* sourceName,
                                        const char* language);
