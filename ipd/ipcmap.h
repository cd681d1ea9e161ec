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
  uint8_t cache[65536];      // per 16-bit code: 0 unknown, 1 unmapped, 2 mapped
  CMapReverse* reverse;
  CMap* parent;
};

// A new empty CMap of the document (one reference); null with error 4.
CMap* ipCMapCreate(IPDoc* doc);
void ipCMapRetain(CMap* cmap);
// Drops a reference; the last frees the CMap and its reference on the parent.
void ipCMapRelease(CMap* cmap);
IPDict* ipCMapGetDict(const CMap* cmap);
// Length of a code starting with the byte: 1 when a codespace range of the CMap or of a parent
// holds the byte and that range's high bound is below 256, else 2 (also for a null CMap).
int ipCMapCodeLength(const CMap* cmap, int byte);
// Adds a codespace range; 0, or 28 when all slots are taken.
int ipCMapAddRange(CMap* cmap, uint32_t low, uint32_t high);
// Appends a mapping; 0, or 4.
int ipCMapAddEntry(CMap* cmap, const CMapEntry* entry);
