// CID-keyed CFF programs made from CFF fonts (embedded Type1C / CIDFontType0C programs, or the
// CFF outlines of an OpenType file): the CIDs are the codes the document uses (or the Unicode
// values of a font file), each CID's charstring taken over from the source with its font DICT,
// Private DICT and subroutines. The program is written in one pass: every part is built with
// its size known, offsets are fixed 5-byte integers. Errors: 35 "Unable to parse font" (a CID
// without charstring), 35 "unable to generate font widths", 15 for a CID the source lacks and
// for a program without font DICT, 4 memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct CFFFontRecord;
struct IPDict;
struct IPDoc;
struct IPFont;
struct IPStream;
struct KVORect;
struct RawFontStruct;

// One CID of the new program.
struct IPCIDMapEntry {
  uint16_t cid;
  std::string charString;
  int32_t width;  // font units
  int32_t glyph;  // source glyph index
};

// Converts the source FontFile3 program of the font into a CID-keyed CFF program stream
// (compressed, Subtype CIDFontType0C). path: an OpenType file whose cmap and hmtx map codes
// (or null); cidFont: the descendant that gets W (when defaultWidth is -1; or null); box and
// scale receive the source's FontBBox and (name-keyed sources) its scale; codes: the CIDs to
// keep, ascending (null: all the font maps); defaultWidth: the width written as defaultWidthX
// (-1: the source's). The stream or null with the error set.
IPStream* ipFontConvertToType1CID(IPDoc* doc, IPFont* font, IPStream* source, const char* path, IPDict* cidFont,
                                  KVORect* box, float* scale, const uint16_t* codes, int32_t count,
                                  int32_t defaultWidth);
// The program bytes (kvoMalloc, caller frees) and their size, or null with the error set.
uint8_t* ipFontWriteCIDFontBuffer(IPDoc* doc, IPFont* font, CFFFontRecord* source, size_t* size, const char* path,
                                  IPDict* cidFont, const uint16_t* codes, int32_t count);
// The CID map (new[]; free with ipFontFreeCIDMap) and its entry count, or null with the error.
IPCIDMapEntry* ipFontBuildCIDMap(IPFont* font, RawFontStruct* raw, CFFFontRecord* source, int32_t* count, IPDoc* doc,
                                 const uint16_t* codes, int32_t codeCount);
void ipFontFreeCIDMap(IPCIDMapEntry* map);
