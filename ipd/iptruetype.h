// TrueType and OpenType table reader: reads the offset table of one face and the tables the
// engine uses (head, maxp, cmap, loca, glyf, hhea, post, hmtx) into the TrueType record of a
// raw font, maps character codes to glyphs through the chosen cmap subtable, and reads the
// naming table for the font lists. The program is held in memory; every read is checked
// against the program's length and against the table it belongs to. Values are big-endian.
// Errors: 36 "Cannot parse font file" (and its numbered forms) for unreadable structures, 42
// for a font without outlines, 4 for memory. No checksums are verified.
#pragma once
#include <cstddef>
#include <cstdint>

struct KVOChain;
struct RawFontStruct;

struct TTTableEntry {
  char tag[5];
  uint32_t checkSum;
  uint32_t offset;  // from the start of the font program
  uint32_t length;
};

// One component of a compound glyph.
struct TTComponent {
  int32_t glyphIndex;
  uint8_t xyValues;      // the arguments are offsets, not point numbers
  uint8_t scaledOffset;  // offsets go through the component's transformation
  int32_t arg1, arg2;    // offsets in whole thousandths of an em, or point numbers
  float offX, offY;      // the offsets unrounded (thousandths of an em)
  float xscale, scale01, scale10, yscale;
};

// One glyph slot: a glyph's points as read, filled on first use.
struct TTGlyphSlot {
  uint8_t loaded;
  uint8_t unreadable;      // data could not be read; never retried
  uint8_t componentCount;  // 0 for a simple glyph
  uint16_t pointCount;
  float* xs;  // steps from the previous point, thousandths of an em
  float* ys;
  uint8_t* onCurve;
  uint8_t* contourEnd;
  TTComponent* components;  // up to IP_TT_MAX_COMPONENTS
};

struct TTSubHeader {
  uint16_t firstCode, entryCount;
  int16_t idDelta;
  uint16_t idRangeOffset;
};

struct TTCmapEntry {
  uint8_t platform, encoding;
  uint32_t offset;
  int32_t tried;
};

// Components of one compound glyph read at most (further ones are not read).
constexpr int IP_TT_MAX_COMPONENTS = 25;
// Subtables of a cmap considered at most.
constexpr int IP_TT_MAX_CMAPS = 100;
// Character codes one cmap subtable may map (16-bit codes and the first plane above them
// are not needed by simple or Identity-H fonts; the cap bounds hostile ranges).
constexpr int32_t IP_TT_MAX_CODES = 65536;

struct TrueTypeTables {
  float version, fontRevision, yMax, xMin, yMin, xMax;
  TTTableEntry* tables;
  uint32_t tableCount;
  const uint8_t* data;  // the font program (owned by the raw font)
  size_t dataLength;
  uint8_t standardOrder;  // post version 1.0
  char** glyphNames;      // post version 2.0: numGlyphs entries and a null
  int32_t numGlyphs;
  KVOChain* nameStore;
  int32_t slotCount;
  TTGlyphSlot* slots;
  float* hMetrics;          // numGlyphs pairs {advance, lsb}, thousandths of an em
  uint32_t* glyphOffsets;   // per slot: absolute offset of its glyph data
  uint32_t* glyphLengths;   // per slot: bytes of glyph data
  int32_t* loca;            // see ipTTLoadTables
  int32_t* locaCopy;
  uint16_t* codeTable;  // formats 0, 6, 12
  int32_t codeCount;
  int32_t segCount;  // format 4
  uint16_t* endCount;
  int16_t* idDelta;
  uint16_t* startCount;
  uint16_t* rangeAndGlyphs;  // idRangeOffset then glyphIdArray
  int32_t rangeCount;
  uint16_t cmapFormat;
  float scale;  // unitsPerEm / 1000
  int32_t unitsPerEm;
  uint8_t indexToLocFormat;
  uint16_t numberOfHMetrics;
  uint32_t* coveredCodes;
  int32_t coveredCount;
  uint16_t subHeaderKeys[256];  // format 2
  TTSubHeader* subHeaders;
  int32_t subHeaderCount;
  uint16_t* glyphIndexArray;
  int32_t glyphIndexCount;
  int32_t cmapCount;
  TTCmapEntry cmaps[IP_TT_MAX_CMAPS];
  uint8_t platform, encoding;  // of the subtable in use
  uint8_t hasCmapTable;        // a subtable was read
};

// Makes the raw font (its program bytes already held, face `face` of a collection) a TrueType
// raw font (kind 5): the face's offset table and tables are read. 0, 19 for a face the
// collection lacks, or the error of the reading.
int ipTrueTypeRawFontLoad(RawFontStruct* raw, int32_t face);
// Reads the offset table at `offset` (the sfnt version's position) of the program held by the
// raw font into its TrueType record (numTables 0: 36 "Cannot parse font file"; an entry cut
// short: 36 "Cannot parse font file1" to "4" for tag, checkSum, offset and length) and loads
// the tables with ipTTLoadTables. 0 or the error code; the record is left for ipRawFontFreeTables.
int ipTTReadOffsetTable(RawFontStruct* raw, uint32_t offset);
// Loads the tables of the directory in the record, in this order: head (its first 52 bytes;
// scale = unitsPerEm / 1000), maxp, cmap (an unusable cmap leaves no code table and does not
// fail the load), loca and glyf (glyph slots; not needed for CFF outlines, sfnt version
// "OTTO"), hhea (numberOfHMetrics 0 fails), post (version 2.0 names) and hmtx. 0 or the error
// code.
int ipTTLoadTables(RawFontStruct* raw, uint32_t sfntVersion);
// The whole file read into memory: from the chain when one is given, else allocated (caller
// frees). Null, with 5 for a file that cannot be opened or 11, when it cannot be read or is
// empty.
uint8_t* ipTTLoadFileToMemory(const char* path, KVOChain* chain, size_t* length);
// Directory entry with the tag (exact, first match), or null.
const TTTableEntry* ipTTFindTable(const TrueTypeTables* tt, const char* tag);

// Glyph of a character code through the subtable in use: -1 when the record has no table for
// the code (formats 0, 6, 12 beyond their table, or no cmap at all); 0 for none.
int32_t ipTTCmapLookup(const TrueTypeTables* tt, uint32_t code);
int32_t ipTTFormat4Lookup(const TrueTypeTables* tt, uint32_t code);
int32_t ipTTFormat2Lookup(const TrueTypeTables* tt, uint32_t code);
// Position of the code among the codes covered by the format 4 segments (0 when absent).
int32_t ipTTCodeListIndex(const TrueTypeTables* tt, uint32_t code);
// Glyph whose post-table name is `name`, or -1.
int32_t ipTTGlyphByName(const TrueTypeTables* tt, const char* name);
// Advance width of the glyph in thousandths of an em (0 outside the font).
float ipTTAdvance(const TrueTypeTables* tt, int32_t glyph);
// The 258 standard Macintosh glyph names.
const char* ipTTMacGlyphName(int32_t index);

// Sets the flag to 1 when the cmap table at offset (tableLength bytes) of the program has a
// (3,0) subtable among its first IP_TT_MAX_CMAPS; the flag is left as it is otherwise. 0, or
// 36 "Cannot parse font file" when the header or an entry cannot be read.
int ipTTHasSymbolCmap(const uint8_t* data, size_t length, uint32_t offset, uint32_t tableLength, int* flag);
// Names of a face for the font lists: full name, family and style (UTF-8, allocated with
// kvoMalloc, null when none), and whether the cmap has a (3,0) subtable. The face starts at
// `offset`. 0, 36 for an unreadable or malformed naming table, 42 "TrueType font has no glyf
// table" for a face with neither glyf nor CFF outlines.
int ipGetTTFontNameFromFile(const uint8_t* data, size_t length, uint32_t offset, const char* path, char** full,
                 char** family, char** style, int* symbol);
