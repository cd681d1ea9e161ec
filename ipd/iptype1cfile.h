// CFF font records for rewriting: an embedded CFF program (FontFile3 of subtype Type1C or
// CIDFontType0C, or the "CFF " table of an OpenType file) read front to back as it is stored,
// so that a writer can build a new program from its parts: the INDEX offSizes, the raw
// charstrings, global and local subroutines, the String INDEX, the charset, the custom
// encoding, the font DICTs with their Private DICTs, and FDSelect. DICTs are kept decoded
// under their operator names (string operators as their SID). Every INDEX, offset, charset,
// encoding and FDSelect range is bounded by the program and the glyph count.
// Errors: 11 "Read failed" for a CharStrings / FDArray / Subrs INDEX offSize outside 1 to 4,
// 19 "OffsetArray values inconsistent" for CharStrings offsets running backwards, 36 for
// structures outside the program, 4 memory.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct IPDoc;
struct IPFont;
struct IPStream;

// One decoded DICT value: integer (kind 0), real (1), boolean (2) or array (3).
struct CFFDictValue {
  const char* key;
  uint8_t kind;
  std::vector<double> values;
};

struct CFFDict {
  std::vector<CFFDictValue> entries;
  const CFFDictValue* find(const char* key) const;
  bool has(const char* key) const { return find(key) != nullptr; }
  // The first value of the key, or def when absent or empty.
  double number(const char* key, double def) const;
  // Stores (replacing) a value.
  void set(const char* key, uint8_t kind, std::vector<double> values);
};

// A run of INDEX entries as stored (charstrings, subroutines) with the INDEX's offSize.
struct CFFIndexData {
  std::vector<std::string> items;
  int32_t offSize = 0;
};

struct CFFFontDictEntry {
  CFFDict dict;
  uint8_t used = 0;        // marked by the writer
  int32_t newIndex = -1;   // given by the writer when it renumbers
  uint8_t fromProgram = 0; // name-keyed source: stands for the program's own font dictionary
};

struct CFFFontRecord {
  int32_t headerOffSize = 0;
  std::vector<std::string> names;  // Name INDEX
  int32_t nameOffSize = 0;
  int32_t fontIndex = 0;           // the entry picked by BaseFont
  CFFDict top;
  int32_t topOffSize = 0;
  std::vector<std::string> strings;  // String INDEX (SID 391 up)
  int32_t stringOffSize = 0;
  CFFIndexData gsubrs;
  int32_t glyphCount = 0;
  int32_t encodingKind = 0;  // 0 Standard, 1 Expert, 2 custom
  int32_t encoding[256] = {};  // custom encoding: glyph index per code (0 none)
  std::vector<int32_t> charset;  // SID or CID per glyph index
  CFFIndexData charStrings;
  std::vector<CFFFontDictEntry> fontDicts;
  std::vector<CFFDict> privates;  // one per font DICT
  int32_t defaultWidth = -1;      // override set by the writer's caller
  std::vector<CFFIndexData> localSubrs;  // one per font DICT
  std::vector<uint8_t> fdSelect;         // font DICT per glyph (CID-keyed)
  float scale = 1.0f;
};

// Reads the CFF program of the font stream for the font (whose dictionary must name a
// BaseFont: the font of a multi-font CFF to take). The record or null with the error set.
CFFFontRecord* ipType1cLoadFontFile(IPDoc* doc, IPStream* stream, IPFont* font);
// Reads a CFF program held in memory (the same steps); wantedName may be null (first font);
// type1Kind tells that the font is a Type 1 / Type1C font (scale and the program's own font
// dictionary). The record or null with the error set.
CFFFontRecord* ipType1cLoadFontBytes(const uint8_t* data, size_t length, const char* wantedName, bool type1Kind);
// Frees the record; null does nothing.
void ipType1cFreeFontFile(CFFFontRecord* record);
// True when the font's raw program is Type 1 or Type1C (raw kinds 2 and 3).
bool ipType1cIsType1Kind(const IPFont* font);
// The string of a SID: the standard strings below 391, else the record's String INDEX; null
// outside both.
const char* ipType1cRecordString(const CFFFontRecord* record, int32_t sid);
