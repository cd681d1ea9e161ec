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
  uint8_t cache[65536];      // per 16-bit code: 0 unknown, 1 unmapped, 2 mapped
  CMapReverse* reverse;
  CMap* parent;
  // Predefined CMaps: the name and the document's cache chain.
  char name[64];
  CMap* nextCached;
  // Bytes of the codes of each codespace range (parallel to ranges).
  uint8_t rangeBytes[IP_CMAP_MAX_RANGES];
};

// A new empty CMap of the document (one reference); null with error 4.
CMap* ipCMapCreate(IPDoc* doc);
void ipCMapRetain(CMap* cmap);
// Drops a reference; the last frees the CMap and its reference on the parent.
void ipCMapRelease(CMap* cmap);
IPDict* ipCMapGetDict(const CMap* cmap);
// Adds a codespace range; 0, or 28 when all slots are taken.
int ipCMapAddRange(CMap* cmap, uint32_t low, uint32_t high);
// The same with the byte length of the range's codes (1 to 4).
int ipCMapAddRangeBytes(CMap* cmap, uint32_t low, uint32_t high, int bytes);
// Appends a mapping; 0, or 4.
int ipCMapAddEntry(CMap* cmap, const CMapEntry* entry);

// Reads a CMap program from a stream (a ToUnicode map or an embedded encoding CMap): a new CMap
// (one reference), or null when the program defines none.
CMap* ipCMapFromStream(IPDoc* doc, IPStream* stream);
// A predefined CMap by name from the CMap folder, loaded once per document and shared (one
// more reference for the caller). Names may hold only letters, digits, '.', '_' and '-' and
// no "..". Null with 15 when there is no such file.
CMap* ipCMapLoadPredefined(IPDoc* doc, const char* name);
// A CMap of two-byte codes mapped to themselves (Identity-H and Identity-V).
CMap* ipCMapCreateIdentity(IPDoc* doc);
// The value (CID or single Unicode unit) a code maps to through the CMap or its parents:
// 1 when mapped, with *value set; text entries give their first unit.
int ipCMapLookup(const CMap* cmap, uint32_t code, uint32_t* value);
// Whether the code is mapped to an empty text (it stands for no character).
int ipCMapMapsToNothing(const CMap* cmap, uint32_t code);
// The Unicode text of a code as UTF-16 units (at most capacity); the count, 0 when unmapped.
int ipCMapGetUnicode(const CMap* cmap, uint32_t code, char16_t* out, int capacity);
// One code whose Unicode text is the value (a single character), or -1. With the font marked
// as having a many-to-one map, the code equal to the value is preferred among the matches.
int32_t ipCMapFindCode(const CMap* cmap, const struct IPFont* font, uint32_t unicode);
// Splits bytes into codes by the CMap's codespace ranges (the shortest range that holds the
// leading bytes, else one byte for a one-byte space or two); the length of the first code.
int ipCMapNextCode(const CMap* cmap, const uint8_t* bytes, uint32_t length, uint32_t* code);
// Frees the document's cache of predefined CMaps.
void ipDocFreeCMaps(IPDoc* doc);
