// TrueType subset font programs: a TrueType (or CIDFontType2) program cut down to the glyphs of
// a list of character values, renumbered, with a new cmap, loca, glyf, hmtx, post, hhea, maxp
// and head and the font's cvt, fpgm, OS/2, name and prep copied, written as a font file.
// The source raw font and its TrueType record are not changed.
#pragma once
#include <cstddef>
#include <cstdint>

struct IPFont;
struct KVOBuffer;
struct RawFontStruct;
struct TrueTypeTables;
struct IPSubsetFontData;

// One kept glyph of a subset.
struct GlyphSubsetData {
  int32_t count;  // in entry 0: the number of entries; 0 in the others
  int32_t key;    // character value, or old glyph index of a component; -1: dropped
  uint8_t* data;  // a copy of the glyph's bytes (kvoMalloc)
  int32_t length;
  float advance, lsb;  // thousandths of an em
  struct {
    int32_t glyph;     // old glyph index of the component
    int32_t position;  // byte position of its glyphIndex field in data
  } components[25];
  int32_t componentCount;
  uint32_t isComponent;
  uint32_t changed;  // PDF/A: key changed to its Differences code
};

// Tables of a font file being written: slot 0 the offset table and directory, 1..13 cmap,
// "cvt ", fpgm, glyf, head, hhea, hmtx, loca, maxp, name, "OS/2", post, prep.
constexpr int IP_FONTFILE_SLOTS = 14;
struct IPFontFileData {
  KVOBuffer* buffer[IP_FONTFILE_SLOTS];
  uint32_t length[IP_FONTFILE_SLOTS];
};

// A format 4 subtable in the making.
struct IPFormat4Plan {
  uint16_t segCount;  // the final 0xFFFF segment included
  uint16_t* startCode;
  uint16_t* endCode;
  uint16_t* idDelta;
  uint16_t length;  // 16 + 8 * segCount
};

// Writes the subset of the values to the path and returns a copy of the raw font whose TrueType
// record describes it (free it with ipTrueTypeSubsetFree); null on failure, the error recorded:
// 42 "NULL raw font pointer" / "NULL char string pointer", or the errors of the steps below.
// convertCodes turns the entries' keys into Unicode values (ipTTUnicodeForCode) outside PDF/A
// mode; *largest gets the largest key, *wide is set when a key reached 256 or more.
RawFontStruct* ipTrueTypeFontLoadSubSetRf(IPFont* font, RawFontStruct* raw, const uint16_t* values, int32_t count,
                                          const char* outputPath, int32_t* largest, int convertCodes, int* wide,
                                          IPSubsetFontData* entry);
// Frees a copy made by ipTrueTypeFontLoadSubSetRf (its entries, code table, locations, metrics).
void ipTrueTypeSubsetFree(RawFontStruct* copy);
// Builds the glyph subset entries of the values into the copy (renumbered, components rewritten).
// 0, 42 "Font has no font file stream" / "Font has no loca table" / "invalid glyphsParsed
// pointer", 19 "local table index out of range", 4.
int ipLoadSubSettedFontCharStrings(IPFont* font, RawFontStruct* copy, const uint16_t* values, int32_t count,
                                   int32_t* entryCount, int convertCodes, IPSubsetFontData* entry);
// Replaces the copy's locations, glyph code table (largest + 1 entries, at least 256) and metrics
// by those of its entries. 0 or 4.
int ipLoadSubSetFontCmapTable(RawFontStruct* copy, int32_t largest);
// An empty font-file data record; ipFontFileDataFree frees it with its buffers.
IPFontFileData* ipFontFileDataCreate();
void ipFontFileDataFree(IPFontFileData* data);
// The format 4 plan of the copy's glyph code table up to largest; encoding 6 (font-specific)
// moves the codes to 0xF000 and up; codeZero lets code 0 start a segment with glyph 0. Null on
// failure (4). ipFontFileWriteFormat4 appends the subtable to the buffer.
IPFormat4Plan* ipFontFileWriteFormat4Table(const TrueTypeTables* tt, int32_t largest, int encoding, int codeZero);
void ipFontFileFreeFormat4Table(IPFormat4Plan* plan);
int ipFontFileWriteFormat4(const IPFormat4Plan* plan, KVOBuffer* buffer);
// Table makers: each fills its slot of the record from the copy. 0 or the error code.
int ipFontFileWriteCmap(IPFontFileData* file, const RawFontStruct* copy, int32_t largest, int encoding,
                        int codeZero, int pdfa);
int ipFontFileWriteLoca(IPFontFileData* file, const RawFontStruct* copy);
int ipFontFileWriteHmtx(IPFontFileData* file, const RawFontStruct* copy);
int ipFontFileWritePost(IPFontFileData* file, const RawFontStruct* copy);
int ipFontFileWriteGlyf(IPFontFileData* file, const RawFontStruct* copy);
int ipFontFileWriteHhea(IPFontFileData* file, const RawFontStruct* copy);
int ipFontFileWriteMaxp(IPFontFileData* file, const RawFontStruct* copy);
int ipFontFileWriteHead(IPFontFileData* file, const RawFontStruct* copy);
// Copies the source table of the tag into the slot; a table the font lacks leaves it empty (0).
int ipFontFileCopyTable(IPFontFileData* file, const RawFontStruct* copy, const char* tag, int slot);
// Slot 0 (offset table and directory sorted by tag) and every checksum, head's
// checkSumAdjustment last. 35 "head table buffer not allocated" without head.
int ipFontFileWriteDirectory(IPFontFileData* file);
// Writes slots 0..13, each padded to 4 bytes, to the path ("wb"). 0 or the error of kvoFOpen / 22.
int ipFontFileWriteToFile(IPFontFileData* file, const char* path);
