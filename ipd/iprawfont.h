// A font's loaded program (the raw font): which kind of program it is, the program bytes held
// in memory, and the kind-specific record built from them (TrueType tables, or the font
// program record of Type 1 and CFF programs). The raw font owns its bytes and everything it
// builds; ipRawFontFree releases all of it. Raw fonts are used by one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ipd/iptruetype.h"

struct FontProgram;
struct IPDict;
struct IPStream;

enum RawFontKind : int32_t {
  IP_RAW_TYPE1 = 2,
  IP_RAW_TYPE1C = 3,
  IP_RAW_TYPE3 = 4,
  IP_RAW_TRUETYPE = 5,
  IP_RAW_CIDCFF = 8,
  IP_RAW_CIDTRUETYPE = 16,
  IP_RAW_UNIFONT = 32,
};

struct RawFontStruct {
  int32_t kind;
  uint8_t* data;  // the whole program (owned)
  size_t length;
  TrueTypeTables tt;        // kinds 5 and 16
  FontProgram* program;     // kinds 2, 3 and 8
  uint8_t filled;           // 0 for stroked (PaintType 2) programs
};

// Sniffed format of a font file's bytes.
enum IPFontFileFormat {
  IP_FONTFILE_UNKNOWN = 0,
  IP_FONTFILE_TRUETYPE,    // sfnt with TrueType outlines (or no outlines)
  IP_FONTFILE_OPENTYPE,    // sfnt "OTTO" with a CFF table
  IP_FONTFILE_COLLECTION,  // "ttcf"
  IP_FONTFILE_CFF,         // bare CFF
  IP_FONTFILE_TYPE1,       // cleartext Type 1 or PFB segments
};
IPFontFileFormat ipFontFileFormat(const uint8_t* data, size_t length);

// Makes a raw font from a copy of the bytes: TrueType and OpenType faces (face chooses the face
// of a collection), bare CFF and Type 1 programs. wantedName picks a font of a multi-font CFF
// (null: the first). Null with the thread's error set (36 for unreadable programs, 19 for a
// face index outside the collection, 4 for memory).
RawFontStruct* ipRawFontLoadBytes(const uint8_t* data, size_t length, int32_t face, const char* wantedName);
// Makes a raw font that takes over the bytes (allocated with kvoMalloc), else as
// ipRawFontLoadBytes; the bytes are freed on failure too.
RawFontStruct* ipRawFontTakeBytes(uint8_t* data, size_t length, int32_t face, const char* wantedName);
// The whole decoded stream in memory (kvoMalloc; the caller frees): the stream is rewound, read
// to its end and its feeds closed. Null for an empty or unreadable stream (11 "loadFontToBuffer"
// when it cannot be rewound, 4 for memory).
uint8_t* loadFontToBuffer(IPStream* stream, size_t* length);
// The raw font of a font descriptor's embedded program: FontFile2 (TrueType), FontFile3
// (CFF, CID-keyed CFF or OpenType) or FontFile (Type 1), in that order. wantedName is the
// font's BaseFont (picks the font of a multi-font CFF). Null without a program (no error) or
// when the program cannot be read (the reader's error).
RawFontStruct* ipRawFontLoadDescriptor(IPDict* descriptor, const char* wantedName);

// Frees the raw font and all it built; null does nothing.
void ipRawFontFree(RawFontStruct* raw);

// Offset of face `face` in a collection (or 0 for a single font). -1 with error 19 when the
// collection has no such face or its directory lies outside the bytes.
int64_t ipFontCollectionFaceOffset(const uint8_t* data, size_t length, int32_t face);
// Number of faces of the bytes: the collection's count, else 1.
int32_t ipFontCollectionFaceCount(const uint8_t* data, size_t length);
