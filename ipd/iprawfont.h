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
struct IPDoc;
struct IPFont;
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
  int32_t face;             // face index inside a collection file
  uint8_t substitute;       // the program came from the machine, not from the document
  uint8_t builtIn;          // one of the built-in (on-disk) fonts
  int32_t uniqueID;         // -1 when the program has none
  IPStream* source;         // the document's program stream it was read from, or null
  IPDict* charProcs;        // Type 3: the glyph procedures
  IPDict* programDict;      // Type 3: FontName and FontMatrix; Type 1 run by the interpreter: its font dictionary
  char ordering[64];        // CID-keyed: the character collection's ordering, or empty
  uint8_t cidUse;           // read for a CID-keyed font (kept apart from simple-font readings)
  uint8_t numberedNames;    // numbered glyph-name style (0 none, 1 hex, 2 decimal, 4 hex low, 8 decimal odd)
  uint8_t numberedKnown;    // numberedNames has been worked out
  RawFontStruct* nextOfDoc; // the document's list of programs, freed with the document
  struct GlyphSubsetData* subsetGlyphs;  // a subset copy (ipTrueTypeFontLoadSubSetRf): its kept glyphs
  int32_t subsetGlyphCount;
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

// ---- programs of a document's fonts ----
// The loaded program of the font, loading it on first use (the font's program stream is shared
// with every font that names the same stream). Null for the Unicode font, while the thread's
// no-font-programs setting is on, or when no program can be found: the embedded FontFile2,
// FontFile3 or FontFile first, then a substitute from the machine by name (installed fonts, the
// built-in fonts of the folder, by default the Unicode-font folder setting; CID-keyed fonts
// also the large CJK fallback). Type 3 fonts get their glyph procedures.
RawFontStruct* ipFontLoadRawFont(IPFont* font, const char* resourceFolder);
// The font's program stream: the FontDescriptor's FontFile2, else FontFile3, else FontFile,
// else the same in the one descendant's descriptor; null otherwise.
IPStream* ipFontProgramStream(IPDoc* doc, IPDict* fontDict);
// The program kind a font dictionary announces (0, 2, 3, 4, 5, 8 or 16) without loading it.
int ipFontDictGetRawType(IPDict* fontDict);
// The program cache on a font-program stream: its dictionary's private entries /RawFont and
// /RawFont2 (type 139, never written to files) point at the programs read from it. Get takes
// /RawFont when its kind is the one the font dictionary announces (ipFontDictGetRawType), else
// /RawFont2; a program read for CID-keyed use (cidUse) is only given to that use. Set stores
// under /RawFont, or /RawFont2 when /RawFont is taken; Clear removes both.
RawFontStruct* ipRawFontCacheGet(IPStream* stream, IPDict* fontDict, bool cidUse);
void ipRawFontCacheSet(IPStream* stream, RawFontStruct* raw);
void ipRawFontCacheClear(IPStream* stream);
// Takes the program out of the document's list and its stream's cache, and frees it.
void ipDocDropRawFont(IPDoc* doc, RawFontStruct* raw);
// Frees every table array, glyph slot and name store of the TrueType record (not the program
// bytes) and clears it.
void ipRawFontFreeTables(TrueTypeTables* tt);
// Address of the TrueType record's bounds (yMax, xMin, yMin, xMax, in that order); null for null.
const float* ipRawFontGetBounds(const RawFontStruct* raw);
// A new indirect stream object of the document holding the bytes Flate-compressed (through a
// temporary file the document deletes when it is freed). Null with the error recorded.
IPStream* ipDocStreamFromBytes(IPDoc* doc, const void* data, size_t length, const char* caller);
// The program read from the stream (once per stream and use) and kept by the document.
RawFontStruct* ipDocLoadProgram(IPDoc* doc, IPStream* stream, IPDict* fontDict, const char* name, bool cidUse);
// Hands the program to the document, which frees it when it is freed.
void ipDocAdoptRawFont(IPDoc* doc, RawFontStruct* raw);
// Frees every program of the document and the FreeType faces of its fonts.
void ipDocFreeRawFonts(IPDoc* doc);
int32_t ipRawFontGetKind(const RawFontStruct* raw);      // -1 for null
int32_t ipRawFontGetUniqueID(const RawFontStruct* raw);  // 0 for null
int ipRawFontIsBuiltIn(const RawFontStruct* raw);
int ipRawFontIsSubstitute(const RawFontStruct* raw);

// ---- Type 1 programs run by the interpreter ----
// Every document keeps a Type 1 font directory: a dictionary of the fonts its Type 1 programs
// defined, each under the key its program was run for ("%d %d R" of an embedded FontFile
// stream, the font name of a built-in program).
// Runs the Type 1 program (cleartext, then the eexec section of at most length2 bytes, plain
// or behind a PFB segment header; bytes before the first "%" are skipped) in a parse context
// of its own whose current dictionary is the directory; the font the program defined last
// with "definefont" is stored in the directory under key. 0, or the run's error (35 "No font
// defined by '%s'" when the run defined none).
int ipType1RunProgram(IPDoc* doc, const uint8_t* bytes, size_t length, int64_t length2, const char* key);
// The raw font of the font dictionary the directory holds under key (made once; the dictionary
// keeps it as /RawFontStruct): kind 2, the program record from the dictionary
// (ipType1ProgramFromDict), UniqueID, PaintType. Null with 35 "Expected Dictionary for /'%s'
// %s" when the key names no dictionary, or the program's error.
RawFontStruct* ipType1FontFromProgram(IPDoc* doc, const char* key);
// The Type 1 program of a descriptor's FontFile stream, run by the interpreter under the key
// "%d %d R" of the stream (once per stream: a later call finds the font in the directory).
// The raw font keeps the program's bytes (for FreeType) and the stream as its source. Null
// without a FontFile stream or when the run or the font fails (the error is kept).
RawFontStruct* ipType1LoadFontFile(IPDoc* doc, IPDict* descriptor);

// Frees the raw font and all it built; null does nothing.
void ipRawFontFree(RawFontStruct* raw);

// Number of faces of the bytes: the collection's count, else 1.
int32_t ipFontCollectionFaceCount(const uint8_t* data, size_t length);
