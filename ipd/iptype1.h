// Type 1 programs, the glyph record and the charstring interpreter. A Type 1 program (cleartext
// and eexec-encrypted parts, plain or in PFB segments) is read into the font program record of
// iptype1cparse.h; the interpreter runs Type 1 and Type 2 charstrings into the glyph record
// (IPFontPath): a list of relative path nodes in glyph units, the advance, the side-bearing
// point, stem hints and the vertical extent. Flex is drawn as one line to its end point and
// accented characters (seac) are left to the caller. Subroutine calls nest at most
// IP_CS_MAX_DEPTH deep, stems fill lists of IP_CS_MAX_STEMS values, and operators that find
// fewer operands than they take are skipped.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ipd/ippath.h"

struct KVOChain;
struct IPFeed;
struct IPVis;
struct FontProgram;
struct FontPrivate;
struct RawFontStruct;

// Glyph outlines are lists of path nodes (ipd/ippath.h) whose values are steps from the
// previous point: move and line (dx dy), curve (three steps, each from the point before),
// two-point quadratic curve IP_PATH_NODE_TWO (control minus start, end minus control), close.

constexpr int IP_CS_MAX_STACK = 201;   // operands held by the interpreter
constexpr int IP_CS_MAX_STEMS = 100;   // stem values kept per direction
constexpr int IP_CS_MAX_DEPTH = 10;    // subroutine nesting

// The glyph record.
struct IPFontPath {
  float width;
  float advX, advY;
  float sumX, sumY;  // running advance sums
  float sbX, sbY;
  float originX, originY;
  IPPathNode* head;
  IPPathNode* tail;
  int32_t* top;
  int32_t* bottom;
  float blueScale;
  float* hEdges;  // (x, y) pairs, edge in y
  int32_t hCount;
  float* vEdges;  // (x, y) pairs, edge in x
  int32_t vCount;
  float domVStem;  // -1 when unknown
  float domHStem;
  IPVis* path;      // the outline's display-list path (ipCharPathEnd), or null
  const int32_t* composite;  // composite-glyph entry (ipStdFontFindComposite) of a glyph without outline, or null
  int32_t seacArgs;    // operands endchar left (4 for an accented Type 2 glyph)
  float seac[4];
  void* owner;
  KVOChain* chain;
  int32_t nodeCount;
  uint8_t ownsChain;
  uint32_t notes;  // IP_GLYPH_NOTE_* bits: where the outline departs from the program on purpose
};

// Outline simplifications the engine makes on purpose, noted per glyph.
enum IPGlyphNote : uint32_t {
  IP_GLYPH_NOTE_FLEX = 1,      // a flex drawn as one line
  IP_GLYPH_NOTE_SEAC = 2,      // an accented character left for the caller to compose
  IP_GLYPH_NOTE_ONEPOINT = 4,  // a contour of a single point left out
};

// Makes an empty glyph record with its own chain. Null with error 4.
IPFontPath* ipFontPathCreate(void* owner, KVOChain* arena);
// Frees the record and its chain (when it made it); null does nothing.
void ipFontPathFree(IPFontPath* rec);
// Empties the record for the next glyph; the running advance sums carry over.
void ipFontPathReset(IPFontPath* rec);
// Appends a node (values copied, at most 6); null when the chain is exhausted.
IPPathNode* ipCharPathAddNode(IPFontPath* rec, uint32_t kind, const float* values, int count);
// The outline as a path object in the record's chain (kept in rec->path): null without nodes.
// With a text object (an IPVis of type text) the path takes the paint its render mode asks
// for (stroke 1 and 5, fill and stroke 2 and 6, clip 7, else fill), its line width, join, cap
// and colours; without one it is filled. Flatness 1.
IPVis* ipCharPathEnd(const IPVis* text, IPFontPath* rec);
// Control box of the outline (all points, on and off curve) in glyph units; false when the
// record has no nodes.
bool ipFontPathControlBox(const IPFontPath* rec, float box[4]);

// Type 1 charstring decryption (key 4330): a new buffer without the first lenIV plain bytes
// (lenIV -1: a plain copy). Null for a string shorter than lenIV, or with error 4.
uint8_t* ipCharStringDecrypt(const uint8_t* data, size_t length, int lenIV, size_t* outLength);
// A CFF (Type 2) charstring as it is used: a new copy (tag "charProc type1c", caller frees) and
// its length; null with error 4.
uint8_t* ipCharStringCopy(const uint8_t* data, size_t length, size_t* outLength);
// The interpreter's run context (one per glyph run).
struct CSRun;
// Pushes an operand; when IP_CS_MAX_STACK operands are held the value is dropped silently.
void ipCharStringPush(CSRun* context, float value);

// Runs the glyph's charstring (Type 1 when kind is 2, Type 2 otherwise) into the record.
// priv is the Private dictionary in force (for CID-keyed fonts, the glyph's font DICT's).
// 0, or 36 for a charstring that cannot be run at all.
int ipCharStringRun(IPFontPath* rec, const FontProgram* prog, const FontPrivate* priv, int kind,
                    const uint8_t* data, size_t length);

// Reads a Type 1 program (cleartext, optionally PFB segments) held by the raw font into its
// font program record; kind becomes 2. 0 or 36 / 4 with the error set.
int ipType1LoadProgram(RawFontStruct* raw);

// Fills the raw font's program record from the font dictionary a Type 1 program defined when
// the interpreter ran it: FontName, FontMatrix, FontBBox, PaintType, the Encoding array, the
// Private dictionary (lenIV, blue values, stems, BlueScale, Subrs) and the CharStrings, whose
// bytes are copied into the record. kind becomes 2 and ".notdef" glyph 0. 0, or 36 "Cannot
// parse font file" without CharStrings, 4 for memory.
struct IPDict;
int ipType1ProgramFromDict(RawFontStruct* raw, IPDict* fontDict);

// Outline of the glyph at index gid of the raw font's program (TrueType, Type 1 or CFF), into
// the record (reset first). Advance in the record. 0, or the error code when the glyph cannot
// be found; a glyph without outline leaves no nodes and answers 0.
int ipFontGlyphOutline(RawFontStruct* raw, IPFontPath* rec, int32_t gid);
// ---- glyphs of character codes ----
struct IPDoc;
struct IPFont;
// The glyph index of the font's code in the program: Type 1 and CFF programs by the code's
// glyph name (the program's own encoding for fonts without Encoding, numbered names such as
// "G41" or "c65" when the names are numbered, ".notdef" last), CID-keyed CFF by the code's CID
// in the charset, TrueType programs through the cmap rules of simple and CID fonts; a
// substitute program by the character the code stands for. -1 when the program has no glyph.
int32_t ipFontGlyphIndexForCode(IPFont* font, RawFontStruct* raw, uint32_t code);
// The outline of the code's glyph for a text object (an IPVis of type text whose font is the
// program's font): fills the record (advance, nodes in glyph units, stems) and returns its path
// object (ipCharPathEnd), or null for Type 3 programs, glyphs the program lacks and glyphs
// without outline. doc and encoding are not otherwise needed. A Type 1 or CFF glyph without
// outline whose name is an accented letter of the standard fonts' composite table (the font
// chosen by the font's descriptor flags, ipFontBuiltinFontName), or a Type 2 accented glyph
// (endchar with base and accent codes) whose parts the program lacks, gets the record's
// composite entry, from which the caller composes it.
IPVis* ipFontGetGlyphPath(IPDoc* doc, const IPVis* text, RawFontStruct* raw, IPFontPath* rec, uint32_t code,
                          uint8_t encoding);
// The same for a glyph name (Type 1 and CFF programs only; .notdef and unknown names give null).
IPVis* ipFontGetGlyphPathByName(IPDoc* doc, const IPVis* text, RawFontStruct* raw, IPFontPath* rec,
                                const char* name);
// The numbered glyph-name style of the program's names (worked out once): 0 when the names are
// not all "G"/"g"/"C"/"c" numbers, 1 hexadecimal, 2 decimal, 4 hexadecimal with a value below
// 24, 8 decimal with a value below 24 or above 255.
int ipFontNumberedNames(RawFontStruct* raw);

// The charstring of the code's glyph (found as ipFontGlyphIndexForCode finds it) as the
// interpreter runs it: decrypted for Type 1 programs, copied for CFF programs. A new buffer
// (caller frees) with its length, or null for programs without charstrings (TrueType, Type 3)
// and codes without a glyph.
uint8_t* ipFontGlyphCharString(IPFont* font, uint32_t code, RawFontStruct* raw, size_t* length);
// Whether the program's Encoding array is missing or holds only ".notdef" (1) or not (0);
// worked out once and kept in the program. 1 for a null program.
int ipFontEncodingIsEmpty(FontProgram* holder);
// The code under which the glyph name of the font's code stands in the program's Encoding:
// -1 for an empty Encoding, ".notdef", no name and codes above 255; a name not in the array is
// tried under its alias ("quoteright" as "apostrophemod", "quoteleft" as "commaturnedmod",
// "f_l" as "fl"); otherwise 0 (the program's encodings take code 0 as the fallback).
int32_t ipFontCodeOfGlyph(const IPFont* font, FontProgram* holder, uint32_t code);
// The code whose glyph-name entry in the font is that very pointer, else 0.
int32_t ipFontCodeOfNamePointer(const IPFont* font, const char* name);
// Number of glyphs of the raw font's program.
int32_t ipFontGlyphCount(const RawFontStruct* raw);
// Index of the glyph with the name (post names, CFF charset, Type 1 CharStrings), or -1.
int32_t ipFontGlyphByName(const RawFontStruct* raw, const char* name);
// Name of the glyph (null when the program has no names).
const char* ipFontGlyphName(const RawFontStruct* raw, int32_t gid);
// Size of the glyph units of the program in thousandths of an em (1 for 1000-unit programs).
float ipFontUnitScale(const RawFontStruct* raw);

// ---- eexec decryption ----
// A feed that decrypts the eexec section read from base: the four cipher bytes already taken
// from base seed the key, then at most length further bytes (0: until base ends) are
// delivered decrypted. The record lives in the arena (freeing it does nothing; base stays).
IPFeed* ipEExecFeedCreate(IPFeed* base, const uint8_t seed[4], int64_t length, KVOChain* arena);
