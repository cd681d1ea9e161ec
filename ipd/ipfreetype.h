// The engine's bridge to FreeType: each engine thread owns one FreeType library, made on its
// first use (most runs never load a face) and released with the engine context. Versions
// before 2.8 are refused.
#pragma once
#include <cstdint>

// Starts a FreeType library for the calling thread. Null with error 16 "Freetype library not
// 2.8 or greater" for an older library (or when none can be made).
void* ipFTInit(void);
// Releases a library made by ipFTInit; null does nothing.
void ipFTDone(void* library);
// The calling thread's library, started on the first call (null without an engine context or
// when it cannot be started).
void* ipGetFreeTypeLibrary(void);
// Whether the version is one the engine accepts (2.8 or later).
bool ipFTVersionAccepted(int major, int minor);

struct IPDoc;
struct IPFont;
struct RawFontStruct;

// ---- faces of fonts ----
// The font's FreeType face (an FT_Face), made on first use from its program in memory with the
// document's library, its character map chosen, and kept on the font. Null without a loaded
// program (the program is not loaded by this call), for Type 3 programs, or when FreeType
// cannot read the program.
void* ipFTGetFontFace(IPDoc* doc, IPFont* font);
// The cached face only.
void* ipFTFaceOf(const IPFont* font);
void ipFTDoneFace(void* face);
// Chooses the face's character map for a program of the raw kind. 0, or the thread's error
// code when one was recorded during the choice.
int ipFTSetCharmap(void* face, int rawKind, IPFont* font);
// FreeType glyph index of a character code (CID-keyed fonts: of the code through the encoding
// CMap and CIDToGIDMap). -1 when the font has no glyph for it; 0 only for code 0 (keepZero keeps
// an Identity CIDToGIDMap entry 0 as glyph 0).
int32_t ipFTGlyphIndex(IPFont* font, void* face, uint32_t code, int keepZero);
// FT_Get_Char_Index of the code, else of code | 0xF000 (face made on demand); 0 for none.
int32_t ipFTGlyphIndexPlain(IPFont* font, uint32_t code);
// Advance width of the code's glyph in font units (unscaled), or -1 when it has no glyph.
float ipFTAdvance(IPFont* font, uint32_t code);
// Whether the face's current character map is a Unicode one that the font's codes can be
// taken through (see the charmap rules of the font kinds).
bool ipFTUnicodeCharmapMatches(void* face, IPFont* font, int rawKind);
// Whether the face has a Microsoft symbol (3,0) character map.
bool ipFTHasSymbolCharmap(IPFont* font);
// A simple TrueType font, or a CID font with a TrueType program, whose program has a (3,0) map.
bool ipFTIsSymbolTrueType(IPFont* font);
// A symbol font: its symbolic mark is set, or its name (null: BaseFont, else Name) is a symbol
// name (ipFontIsSymbolName) and it is not a CIDFontType2 font, or its program is a symbol
// TrueType program (FreeType family with "Wingdings", or a (3,0) map). The name test is kept
// in the font (symbolNameState).
bool ipFontIsSymbolFont(IPFont* font, const char* name);
// Whether the font's family name (its display name's family) is a symbol name.
bool ipFontFamilyIsSymbol(IPFont* font);
bool ipFTIsSymbolCIDTrueType(IPFont* font);
// The font's base encoding is WinAnsiEncoding.
bool ipFontBaseIsWinAnsi(const IPFont* font);
// The font's codes run from 32 or below to 255.
bool ipFontCoversLatin(const IPFont* font);
// Whether the program is a symbol font: the descriptor's Symbolic flag without Nonsymbolic, or
// a symbol font name.
bool ipFontIsSymbolicProgram(const IPFont* font, int rawKind);

// ---- glyph keys and Differences ----
struct CodeString;
struct IPArray;
struct IPVis;
// One (code, glyph name) pair of a font's Differences.
struct IPFTDifference {
  int32_t code;
  const char* name;
};
// Makes the font's table of Differences pairs sorted by code (once; later calls keep it). 0, or
// the error code (4) when the table cannot be made.
int ipTrueTypeApplyDifferencesArray(IPFont* font, IPArray* differences);
// The codes with each record whose code has a Differences name replaced by that name's Unicode
// value ("uniXXXX" names accepted for fonts of "uni" names); a new heap CodeString (free()).
// The records come back unexpanded when a name has no known Unicode value or the font has no
// Differences.
CodeString* ipFTExpandDifferences(IPFont* font, const CodeString* codes);
// The Differences code of the glyph name standing for the Unicode value, else the value.
uint32_t ipFTCodeFromUnicode(IPFont* font, uint32_t unicode);
// The values that select the glyphs of a text object in the program's face: the text's codes,
// their Unicode values or the codes with Differences expanded, by program kind and charmap. A
// new heap CodeString (free()) with the text's records, each record's code replaced by its key;
// sameAsUnicode (optional) says whether the keys equal the Unicode values record by record.
CodeString* ipFTGlyphKeys(RawFontStruct* raw, IPFont* font, const IPVis* text, void* face, int* sameAsUnicode);
