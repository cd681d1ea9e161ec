// IPSTRING: a PDF byte string with a flag saying whether it is written in hexadecimal form.
// Lives in the arena given at creation, or on the heap (tag "IPSTRING", freed by its owner
// with free(), the record and its bytes in one block) when none is given. This module also
// converts strings to and from 16-bit text and UTF-8, decodes PDFDocEncoding text through the
// thread's 256-entry table (in IPGlobal), and holds the operators "string", "readstring",
// "true" and "false". Allocation failures record 4.
#pragma once
#include <cstddef>
#include <cstdint>

struct KVOChain;
struct IPParseContext;
struct IPObj;
struct CMap;
struct CodeString;
struct CodeChar;

struct IPSTRING {
  uint8_t hex;      // nonzero: written back as <...>
  uint32_t length;  // byte count
  uint8_t* bytes;   // the content, not terminated
};

// ---- creation (null on failure) ----
// A copy of the bytes (length 0 allowed), flag 0.
IPSTRING* ipStringCreate(KVOChain* arena, const void* bytes, uint32_t length);
// A string of length zero bytes for the caller to fill, flag 0.
IPSTRING* ipStringCreateEmpty(KVOChain* arena, uint32_t length);
// From hexadecimal digits as the scanner delivers them: (count + 1) / 2 bytes, an odd count
// making the first digit alone the first byte; flag 1. Non-digits count as 0.
IPSTRING* ipStringFromHex(KVOChain* arena, const char* digits, uint32_t count);
// UTF-16BE with the byte-order mark FE FF: 2 count + 2 bytes, flag 0.
IPSTRING* ipStringCreateFromIChar(KVOChain* arena, const char16_t* units, uint32_t count);
IPSTRING* ipStringCreateFromIChar2(KVOChain* arena, const char16_t* units, uint32_t count);
// One byte per unit when every unit is below 128, else the UTF-16BE form; null text gives null.
IPSTRING* ipStringCreateFromText(KVOChain* arena, const char16_t* units, uint32_t count);

// ---- conversion ----
// New 16-bit text (tag "istrdupc"; caller frees): UTF-16BE after FE FF, UTF-16LE after FF FE,
// else one unit per byte up to a zero byte. 4 "ipString2ichar" on failure.
char16_t* ipString2ichar(const IPSTRING* string);
// New terminated copy of the bytes (tag "ipString2char"); null for null.
char* ipString2char(const IPSTRING* string);
// A string value's text as new UTF-8 (caller frees); null for other types or on failure.
char* ipObjGetUTF8(const IPObj* value);
// A PDF text string as a new 16-bit text (caller frees): UTF-16BE after FE FF as it is,
// otherwise PDFDocEncoding through the thread's table. Null for no bytes.
char16_t* ipICharFromPDFDoc(const uint8_t* bytes, uint32_t count);
// The first code whose table text begins with the unit, or -1.
int ipPDFDocCodeFor(char16_t unit);

// ---- PDFDocEncoding table (the calling thread's, in IPGlobal) ----
// Clears the table and sets the codes that differ from Latin-1. Returns the current error
// code (0 on success).
int ipInitPDFDocEncoding(void);
// Sets one entry from groups of four hexadecimal digits (at most four units). 0, 4, or 24
// for a code outside 0-255 or a malformed text.
int ipPDFDocSetEntry(int code, const char* hexUnits);
void ipPDFDocTableFree(void);
// The thread's 256 entries (null entries stand for themselves), or null without a context.
char16_t** ipPDFDocTable(void);

// ---- code strings (records of the character module; one entry per code) ----
// n zeroed entries with count and capacity n, in the arena or on the heap with the tag; null
// on failure (4) or for a negative n.
CodeString* ipCodeStringCreate(KVOChain* arena, int32_t n, const char* tag);
// A copy of n entries.
CodeString* ipCodeStringFromEntries(KVOChain* arena, const CodeChar* entries, int32_t n);
// New heap code string of a's entries then b's (either may be null).
CodeString* ipCodeStringConcat(const CodeString* a, const CodeString* b);
// New heap code string, one entry per byte (Unicode value and code both the byte).
CodeString* ipCodeStringFromBytes(const IPSTRING* string);
// Cuts the bytes into codes by the CMap's code lengths (a two-byte code on the last byte takes
// the byte alone). With a target, each code goes to the next entry as Unicode value and code
// (at most the target's capacity; its count is set). Returns the number of codes.
int32_t ipCodeStringFromCMapBytes(CodeString* target, const IPSTRING* string, const CMap* cmap);
// The bytes as big-endian pairs (an odd last byte alone) into the target's entries, at most its
// capacity; its count is set. Returns the number of codes.
int32_t ipCodeStringFromTwoByteCodes(CodeString* target, const IPSTRING* string);
// New heap code string in which every entry whose Unicode value has a PDFDocEncoding text
// becomes one entry per unit of that text; other entries are copied.
CodeString* ipCodeStringFromPDFDoc(const CodeString* codes);

// ---- operators ----
int ipOpString(IPParseContext* ctx);
int ipOpReadString(IPParseContext* ctx);
int ipOpTrue(IPParseContext* ctx);
int ipOpFalse(IPParseContext* ctx);
