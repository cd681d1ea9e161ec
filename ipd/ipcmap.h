// Character maps: codespace ranges and mappings from byte codes to CIDs, Unicode text or glyph
// names, read from CMap programs (embedded streams and the predefined files of the CMap
// folder), with a parent through usecmap, a per-code cache and reverse lookups. A CMap is
// reference-counted.
#pragma once
#include <cstddef>
#include <cstdint>

#include "global/kvoBuffer.h"

struct IPDict;
struct IPDoc;
struct IPName;
struct KVOChain;
struct IPSTRING;
struct IPParseContext;
struct IPStream;

constexpr int IP_CMAP_MAX_RANGES = 512;
// Entry kinds.
constexpr uint8_t IP_CMAP_SINGLE = 1;
constexpr uint8_t IP_CMAP_RANGE = 2;
constexpr uint8_t IP_CMAP_TEXT = 3;
constexpr uint8_t IP_CMAP_NAME = 4;

struct CMapRange {
  uint32_t low;
  uint32_t high;
};

struct CMapEntry {
  uint8_t kind;
  uint32_t low;
  uint32_t high;             // inclusive
  union {
    uint32_t value;          // single and range: value of the first code
    IPSTRING* text;          // UTF-16BE text
    IPName* name;            // glyph name
  } u;
};

struct CMapReverse;

struct CMap {
  CMapRange ranges[IP_CMAP_MAX_RANGES];
  int32_t rangeCount;
  CMapEntry* entries;        // the entry buffer's data
  int32_t entryCount;
  KVOBuffer buffer;
  IPDict* dict;              // the dictionary the program defined its keys in
  IPDict* systemInfo;
  KVOChain* scratch;
  IPDoc* doc;
  int32_t refs;
  uint8_t modified;
  uint8_t wmode;             // writing mode from the program's WMode (1 vertical)
  // Per 16-bit code: 0 unknown, 1 unmapped, 2 mapped; in blocks of 256 codes by the code's high
  // byte, each made on its first mark (null: all unknown), so that a CMap holds only the blocks
  // its codes use.
  uint8_t* cache[256];
  CMapReverse* reverse;
  CMap* parent;
  // Predefined CMaps: the name and the document's cache chain.
  char name[64];
  CMap* nextCached;
  // Bytes of the codes of each codespace range (parallel to ranges).
  uint8_t rangeBytes[IP_CMAP_MAX_RANGES];
  // The entry answering each one-byte code among this CMap's own entries: 0 not looked up,
  // -1 none, else the index + 1. Valid while byteEntryValid is set; any added entry clears it.
  mutable int32_t byteEntry[256];
  mutable uint8_t byteEntryValid;
  // For longer codes: the own entries' indices in the order of their first code (kvoMalloc'd),
  // searched by halves when no two entries overlap. sortedState 0 not made (any added entry
  // clears it), 1 made, 2 entries overlap (searched from the latest entry back).
  mutable int32_t* sortedEntries;
  mutable uint8_t sortedState;
};

// A new empty CMap of the document (one reference); null with error 4.
CMap* ipCMapCreate(IPDoc* doc);
void ipCMapRetain(CMap* cmap);
// Drops a reference; the last frees the CMap and its reference on the parent. Null does nothing.
void ipCMapFree(CMap* cmap);
IPDict* ipCMapGetDict(const CMap* cmap);
// Adds a codespace range; 0, or 28 when all slots are taken.
int ipCMapAddRange(CMap* cmap, uint32_t low, uint32_t high);
// The same with the byte length of the range's codes (1 to 4).
int ipCMapAddRangeBytes(CMap* cmap, uint32_t low, uint32_t high, int bytes);
// Appends a mapping (the code cache forgets the codes it covers); 0, or 4.
int ipCMapAddEntry(CMap* cmap, const CMapEntry* entry);
// Appends a single-value mapping of the code and marks the code mapped in the cache; 0, or 4.
int ipCMapAddChar(CMap* cmap, uint32_t code, uint32_t value);
// Makes an already mapped code map to a new single value: a single-value entry that covers it
// takes the value; otherwise a range that covers it is cut around the code (its other codes keep
// their values) and a single-value entry is appended. Text and name entries are left as they
// are. Nothing happens to an unmapped code. 0, or 4.
int ipCMapRemapCode(CMap* cmap, uint32_t code, uint32_t value);
// Sets or clears the modified flag (mappings added or changed since the map was last written);
// whether it was set before. ipCMapIsModified reads it (0 for a null CMap).
int ipCMapSetModified(CMap* cmap, int flag);
int ipCMapIsModified(const CMap* cmap);
// Makes parent the CMap's parent (taking over the caller's reference; a former parent is
// freed).
void ipCMapSetParent(CMap* cmap, CMap* parent);
// Whether the CMap's CIDSystemInfo Ordering is exactly "UCS" or "XXX".
bool ipCMapIsUnicodeOrdering(const CMap* cmap);
// The codespace ranges and their count (null and 0 for a null CMap).
const CMapRange* ipCMapCodeSpaceRanges(const CMap* cmap, int32_t* count);
// The numeric value of a code string, its bytes big-endian (beyond four bytes only the last
// four count); 0 for null.
uint32_t ipCMapCodeValue(const IPSTRING* code);

// Reads a CMap program from a stream (a ToUnicode map or an embedded encoding CMap): a new CMap
// (one reference), or null when the program defines none.
CMap* ipCMapFromStream(IPDoc* doc, IPStream* stream);
// A predefined CMap by name from the CMap folder, loaded once per document and shared (one
// more reference for the caller). Names may hold only letters, digits, '.', '_' and '-' and
// no "..". Null with 15 when there is no such file.
CMap* ipCMapLoadByName(IPDoc* doc, const char* name);
// A CMap of two-byte codes mapped to themselves (Identity-H and Identity-V).
CMap* ipCMapCreateIdentity(IPDoc* doc);
struct IPFont;
// The 16-bit units a code maps to through the CMap and then its parents (the latest definition
// in a CMap wins): a CID or Unicode value is one unit (a value above 0xFFFF two, a surrogate
// pair), a text its units (at most capacity; of a text of more than three units, those before
// the first unit below 0x20), a glyph name a space. A single unit 0xFFFD gives the code itself;
// with a font whose symbol test holds (a CIDFontType2 font named Wingdings or with the Windows
// symbol cmap), a single unit keeps its low 12 bits. The count, 0 when nothing maps the code.
int ipCMapLookupChain(const CMap* cmap, const IPFont* font, char16_t* out, int capacity, uint32_t code);
// ipCMapLookupChain, and when nothing maps the code and capacity is at least 2, the code itself
// (one unit, then a zero unit).
int ipCMapLookup(const CMap* cmap, const IPFont* font, char16_t* out, int capacity, uint32_t code);
// Whether the CMap or a parent maps the code (remembered per 16-bit code).
bool ipCMapIsCodeMapped(CMap* cmap, uint32_t code);
struct CodeString;
// Whether any raw code of the records is mapped.
bool ipCMapAnyCodeMapped(CMap* cmap, const CodeString* codes);
// The many-to-one test of a ToUnicode map: codes 0 to 255 looked up (an unmapped code gives
// itself); true when two of them give the same text starting with a unit from 0x41 to 0x7A.
// A code that gives a single unit above 0xFF sets the font's manyToOneDetail.
bool ipCMapHasManyToOne(CMap* cmap, IPFont* font);
// Whether the code is mapped to an empty text (it stands for no character).
int ipCMapMapsToNothing(const CMap* cmap, uint32_t code);
// Reverse table: per Unicode value up to IP_CMAP_REVERSE_SLOTS codes (a further one is
// dropped); -1 records that a search found no code. revLutSet adds a code to a table (made on
// first use); ipCMapCacheReverse records it in the CMap's table.
constexpr int IP_CMAP_REVERSE_SLOTS = 20;
int revLutSet(CMapReverse** table, uint16_t unicode, int32_t code);
int ipCMapCacheReverse(CMap* cmap, uint16_t unicode, int32_t code);
// Replaces a -1-terminated list of Unicode values (room for IP_CMAP_REVERSE_SLOTS + 1
// entries) by the -1-terminated list of the distinct codes (at most IP_CMAP_REVERSE_SLOTS)
// that map to any of them, through the CMap and its parents; the answers are remembered in
// the reverse tables.
void ipCMapReverseMapArray(CMap* cmap, const IPFont* font, int32_t* list);
// One code whose Unicode text is the value (a single character), or -1. With the font marked
// as having a many-to-one map, the code equal to the value is preferred among the matches.
int32_t ipCMapFindCode(const CMap* cmap, const struct IPFont* font, uint32_t unicode);
// Splits bytes into codes by the CMap's codespace ranges (the shortest range that holds the
// leading bytes, else one byte for a one-byte space or two); the length of the first code.
int ipCMapNextCode(const CMap* cmap, const uint8_t* bytes, uint32_t length, uint32_t* code);
// Frees the document's cache of predefined CMaps.
void ipDocFreeCMaps(IPDoc* doc);
