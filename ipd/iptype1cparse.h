// CFF font programs (bare, or the "CFF " table of an OpenType font) read into the font program
// record that Type 1 programs fill as well: font matrix and box, names, global and local
// subroutines, the charstrings by glyph index with their names or CIDs, the Encoding of
// name-keyed fonts, and for CID-keyed fonts the font DICTs (their Private DICTs parsed on first
// use) and FDSelect. Charstrings and subroutines point into the program bytes, which the raw
// font owns; everything else lives in the record's chain. Every INDEX, offset and count is
// checked against the bytes. Errors: 11 for an INDEX offSize outside 1 to 4, 36 "corrupt type1
// font" for empty or backward charstrings, 36 for structures outside the program, 4 memory.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ipd/ipfontbytes.h"

struct KVOChain;
struct RawFontStruct;
struct TTTableEntry;

struct FontCharString {
  const char* name;  // glyph name (name-keyed and Type 1), null for CID-keyed
  int32_t cid;       // CID (CID-keyed), else -1
  const uint8_t* data;
  uint32_t length;
};

struct FontSubr {
  const uint8_t* data;
  uint32_t length;
};

constexpr int IP_FONT_MAX_BLUES = 14;
constexpr int IP_FONT_MAX_SNAPS = 12;

// The Private dictionary of a program (or of one font DICT).
struct FontPrivate {
  float blueValues[IP_FONT_MAX_BLUES];
  int32_t blueCount;
  float stdHW, stdVW;
  uint8_t hasStdHW, hasStdVW;
  float stemSnapH[IP_FONT_MAX_SNAPS], stemSnapV[IP_FONT_MAX_SNAPS];
  int32_t stemSnapHCount, stemSnapVCount;
  float blueScale, blueShift, blueFuzz;
  uint8_t forceBold;
  int32_t lenIV;  // Type 1: 4 unless given
  int32_t languageGroup;
  float expansionFactor;
  float defaultWidthX, nominalWidthX;
  FontSubr* subrs;
  int32_t subrCount;
  int32_t bias;
};

// One font DICT of a CID-keyed program.
struct FontDictEntry {
  uint32_t offset, length;  // of the DICT data in the program
  uint8_t parsed;           // 1 parsed, 2 unusable
  FontPrivate priv;
};

// The font program record: what a Type 1 program's dictionary or a CFF Top DICT holds.
struct FontProgram {
  KVOChain* chain;
  const uint8_t* data;  // the CFF bytes (Type 1: the decrypted private part)
  size_t length;
  char* fontName;
  char* fullName;
  char* familyName;
  char* weight;
  char* version;
  char* notice;
  char* registry;
  char* ordering;
  int32_t supplement;
  int32_t paintType;
  int32_t charStringType;
  float fontMatrix[6];
  float fontBBox[4];
  float strokeWidth;
  float italicAngle;
  float underlinePosition, underlineThickness;
  uint8_t isFixedPitch;
  uint8_t cidKeyed;
  FontSubr* gsubrs;
  int32_t gsubrCount;
  int32_t gbias;
  const char* encoding[256];  // name-keyed fonts: glyph name per code
  uint8_t encodingState;      // 0 not worked out, 1 empty (only .notdef), 2 not empty
  FontCharString* charStrings;  // by glyph index
  int32_t glyphCount;
  int32_t* byName;  // glyph indexes sorted by name (name-keyed)
  FontPrivate priv;  // the Top DICT's Private (Type 1: the Private dictionary)
  uint8_t hasTopPrivate;
  FontDictEntry* fds;
  int32_t fdCount;
  uint8_t* fdSelect;  // font DICT per glyph
  int32_t fdSelectCount;
};

// Reads the CFF program held by the raw font (for OpenType, the bytes of its "CFF " table at
// the given offset and length inside raw->data). wantedName picks the font of a multi-font CFF
// (null: the first). The raw font becomes kind 3 (8 is set by CID font callers). 0 or the code.
int ipType1cParseFont(RawFontStruct* raw, size_t offset, size_t length, const char* wantedName);
// Writes the "CFF " table of the OpenType font file at path to a new temporary file whose name
// goes to outPath. 0; 5 or 11 for a file that cannot be read, 36 "Cannot parse font file"
// without a CFF table, 16 or 22 when the temporary file cannot be made or written (nothing is
// left behind then), 4.
int ipOpenTypeExtractCFF(const char* path, char* outPath, size_t outSize);
// Reads the CFF program (or OpenType program with CFF outlines) that starts at offset of the
// raw font's bytes into the raw font (kind 3; the font of a multi-font CFF picked by
// wantedName). 0 or the error code of ipType1cParseFont.
int ipType1cLoadRawFont(RawFontStruct* raw, size_t offset, const char* wantedName);
// An OpenType program (sfnt version "OTTO" at offset of the raw font's bytes): its table
// directory is read (when the raw font has none yet) and the "CFF " table parsed with
// ipType1cParseFont. 0, or 36 "Cannot parse font file" without a usable CFF table.
int ipType1cParseOpenType(RawFontStruct* raw, size_t offset, const char* wantedName);
// The directory entry of the "CFF " table when its bytes lie inside the program (the first
// entry with that tag), else null.
const TTTableEntry* ipOpenTypeGetCFFTable(const uint8_t* data, size_t length, const TTTableEntry* tables,
                                          uint32_t count);

// What a Top DICT (or font DICT) names besides the values stored in the record: string ids
// (-1 when absent) and the offsets that steer the reading.
struct CFFTopDict {
  int32_t sidVersion = -1, sidNotice = -1, sidCopyright = -1, sidFullName = -1, sidFamilyName = -1;
  int32_t sidWeight = -1, sidPostScript = -1, sidBaseFontName = -1, sidRegistry = -1, sidOrdering = -1;
  int32_t sidFontName = -1;
  int32_t charset = 0, encoding = 0, charStrings = 0;
  int32_t privSize = 0, privOffset = 0;
  int32_t fdArray = 0, fdSelect = 0;
  bool ros = false;
};
// Decodes the DICT of length bytes at `at`: in Top mode (top given; also for the font DICTs of
// the FDArray) into the record and top, in Private mode (priv given) into priv with the local
// Subrs offset. False when 201 operands come without an operator.
bool ipType1cParseDict(IPByteView& v, size_t at, size_t length, FontProgram* prog, CFFTopDict* top,
                       FontPrivate* priv, int32_t* subrsOffset);
// The Private DICT at (offset, size) with the Private defaults set first (size 0: the defaults
// only), and its local subroutines (located, not copied) with their bias. 0, 36, or 4.
int ipType1cParsePrivate(IPByteView& v, FontProgram* prog, int32_t offset, int32_t size, FontPrivate* priv);
// The FDSelect at `at`: the font DICT index of each of `glyphs` glyphs (format 0, or format 3
// ranges), in the chain. Null for other formats, or with 4.
uint8_t* ipType1cReadFDSelect(IPByteView& v, size_t at, int32_t glyphs, KVOChain* chain);
// The Private dictionary of a font DICT of a CID-keyed program, parsed on first use (the entry
// remembers a font DICT that cannot be used). Null for such a font DICT or one without Private.
const FontPrivate* ipType1cLoadFontDictPrivate(FontProgram* prog, FontDictEntry* entry);
// The bytes and length of subroutine `index` of a subroutine table (the local Subrs of the
// Private dictionary in force), or null outside the table or for a subroutine that cannot be
// read.
const uint8_t* ipType1cLoadSubr(const FontSubr* subrs, int32_t count, int32_t index, uint32_t* length);

// Frees the record and its chain; null does nothing.
void ipFontProgramFree(FontProgram* prog);
// The Private dictionary in force for the glyph (CID-keyed: its font DICT's, parsed on first
// use). Null when the glyph's font DICT is missing or unusable.
const FontPrivate* ipType1cGlyphPrivate(FontProgram* prog, int32_t gid);
// Glyph index by name (name-keyed programs), or -1.
int32_t ipFontProgramGlyphByName(const FontProgram* prog, const char* name);
// Glyph index of a CID (CID-keyed programs), or -1.
int32_t ipFontProgramGlyphByCID(const FontProgram* prog, int32_t cid);
// Subroutine bias for a count of subroutines.
int32_t ipType1cBias(int32_t count);
// Standard string of a SID below 391, else null.
const char* ipType1cStdString(int32_t sid);
// Sorts the glyph indexes by name for ipFontProgramGlyphByName; 0 or 4.
int ipFontProgramIndexNames(FontProgram* prog);
// Sets the Private defaults.
void ipFontPrivateDefaults(FontPrivate* priv);
// Glyph name of a code in the Standard Encoding (".notdef" for unused codes; null outside 0-255).
const char* ipType1cStdEncodingName(int32_t code);
