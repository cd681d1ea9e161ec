// Character maps: records, codespace ranges and mapping entries.
#include "ipd/ipcmap.h"
#include "ipd/ipcontentwriter.h"

#include "ipd/ipfont.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <array>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipnametree.h"
#include "ipd/ipfilefeed.h"
#include "ipd/ipfreetype.h"
#include "ipd/ipfstream.h"
#include "ipd/iplimits.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstring.h"


// Builds character maps and answers two questions about them: which Unicode text a code stands
// for, and which codes lead to a Unicode value. Maps come from running a CMap program, from a
// named file cached per document, or from the identity range. A lookup takes the latest matching
// entry of a map and turns to the parent only when there is none. Marks per code, remembered entry
// positions, a sorted index and a reverse table spare repeated searches, so new entries must go
// through ipCMapAddEntry, which resets the first three. Maps are reference counted, and a map
// holds one reference to its parent.
CMap* ipCMapCreate(IPDoc* doc) {
  CMap* cmap = static_cast<CMap*>(kvoCalloc(sizeof(CMap), "CMap"));
  if (!cmap) return nullptr;
  cmap->doc = doc;
  cmap->refs = 1;
  return cmap;
}

void ipCMapRetain(CMap* cmap) {
  if (cmap) cmap->refs++;
}

// The reverse table: per Unicode value the codes found for it (-2 a free slot).
struct CMapReverse {
  // A slot may also hold -1, the note that a search found no code. The first real code takes its
  // place.
  std::map<uint16_t, std::array<int32_t, IP_CMAP_REVERSE_SLOTS>> nodes;
};

void ipCMapFree(CMap* cmap) {
  // Walks the parent chain iteratively so that long usecmap chains cannot exhaust the stack.
  for (int links = 0; cmap && links <= IP_MAX_NESTING; links++) {
    // A map that is still referenced keeps its parent, so the walk ends here. Otherwise the
    // reference this map held on its parent is dropped in the next round.
    if (--cmap->refs > 0) return;
    CMap* parent = cmap->parent;
    free(cmap->buffer.data);
    free(cmap->sortedEntries);
    if (cmap->scratch) kvoChainFree(cmap->scratch);
    delete cmap->reverse;
    for (uint8_t* block : cmap->cache) free(block);
    free(cmap);
    cmap = parent;
  }
}

IPDict* ipCMapGetDict(const CMap* cmap) { return cmap ? cmap->dict : nullptr; }

int ipCMapAddRange(CMap* cmap, uint32_t low, uint32_t high) {
  if (!cmap) return 0;
  // The ranges sit in an array of fixed size inside the CMap, so the count has to be checked
  // before the write below.
  if (cmap->rangeCount >= IP_CMAP_MAX_RANGES) {
    IP_ERR(KVO_ERR_LIMIT, "Too many codespace ranges");
    return KVO_ERR_LIMIT;
  }
  cmap->ranges[cmap->rangeCount] = CMapRange{low, high};
  ipFontNoteCharMapEdit();
  ipCMapCountRange(cmap);
  return 0;
}

namespace {

// The cache's mark of a 16-bit code (0 unknown).
uint8_t cachedMark(const CMap* cmap, uint32_t code) {
  // The high byte picks a block and the low byte the mark: 0x1234 is mark 0x34 of block 0x12. Mark
  // 1 means not mapped, 2 mapped, by this CMap or a parent. Higher bits are masked off, so callers
  // must pass 16-bit codes only.
  const uint8_t* block = cmap->cache[(code >> 8) & 0xFF];
  return block ? block[code & 0xFF] : 0;
}

// Marks a 16-bit code in the cache; its block is made now if need be (without memory the code
// stays unknown, which only costs a lookup later).
void markCode(CMap* cmap, uint32_t code, uint8_t mark) {
  uint8_t*& block = cmap->cache[(code >> 8) & 0xFF];
  if (!block) block = static_cast<uint8_t*>(calloc(256, 1));
  if (block) block[code & 0xFF] = mark;
}

// The cache forgets the codes low..high (16-bit codes only); blocks never made hold nothing.
void forgetCodes(CMap* cmap, uint32_t low, uint32_t high) {
  if (low > 0xFFFF || high < low) return;
  const uint32_t last = high > 0xFFFF ? 0xFFFF : high;
  for (uint32_t b = low >> 8; b <= last >> 8; b++) {
    if (!cmap->cache[b]) continue;
    // Only the first and last block are cleared in part. For 0x12F0..0x1405 these are marks F0..FF
    // of block 0x12, all of block 0x13 and 00..05 of block 0x14.
    const uint32_t from = b == (low >> 8) ? (low & 0xFF) : 0;
    const uint32_t to = b == (last >> 8) ? (last & 0xFF) : 0xFF;
    memset(cmap->cache[b] + from, 0, to - from + 1);
  }
}

}  // namespace

// The entry is copied byte for byte, so a text entry shares its string with the caller, and that
// string must live as long as the CMap is used.
int ipCMapAddEntry(CMap* cmap, const CMapEntry* entry) {
  if (!cmap || !entry) return 0;
  if (int rc = kvoBufferAppend(&cmap->buffer, entry, sizeof(*entry))) return rc;
  ipFontNoteCharMapEdit();
  // The append may have moved the buffer, so the pointer is taken anew; entry pointers obtained
  // before this call must not be used after it.
  cmap->entries = reinterpret_cast<CMapEntry*>(cmap->buffer.data);
  cmap->entryCount++;
  // The byte slots and the sorted index were built for the former set of entries, in which the new
  // one, now the latest, may change the answer.
  cmap->byteEntryValid = 0;
  cmap->sortedState = 0;
  forgetCodes(cmap, entry->low, entry->high);
  return 0;
}

int ipCMapAddChar(CMap* cmap, uint32_t code, uint32_t value) {
  if (!cmap) return 0;
  CMapEntry e{};
  e.kind = IP_CMAP_SINGLE;
  e.low = e.high = code;
  e.u.value = value;
  if (int rc = ipCMapAddEntry(cmap, &e)) return rc;
  // Has to follow the add, which has just wiped the mark of this code. The code 0xFFFF is left out
  // of the cache throughout.
  if (code < 0xFFFF) markCode(cmap, code, 2);
  return 0;
}

int ipCMapRemapCode(CMap* cmap, uint32_t code, uint32_t value) {
  // A code that neither this CMap nor a parent maps is left unmapped, and the call still returns
  // 0.
  if (!cmap || !ipCMapIsCodeMapped(cmap, code)) return 0;
  ipFontNoteCharMapEdit();
  // The entry that answers for the code now: the latest definition of the CMap.
  for (int32_t i = cmap->entryCount - 1; i >= 0; i--) {
    CMapEntry& e = cmap->entries[i];
    if (code < e.low || code > e.high) continue;
    if (e.kind == IP_CMAP_SINGLE) {
      e.u.value = value;
      return 0;
    }
    // An entry of another kind, such as a text, is left as it is, and the result is 0 as well.
    if (e.kind != IP_CMAP_RANGE) return 0;
    if (e.low == e.high) {
      e.kind = IP_CMAP_SINGLE;
      e.u.value = value;
      return 0;
    }
    // The value belongs to the first code, so both step together: taking 0x41 out of 0x41..0x5A
    // from U+0041 leaves 0x42..0x5A from U+0042. At the upper end only the bound changes.
    if (code == e.low) {
      e.low++;
      e.u.value++;
    } else if (code == e.high) {
      e.high--;
    } else {
      // Split: the second part follows the first, so that it keeps the first's precedence.
      CMapEntry tail = e;
      tail.low = code + 1;
      // For 0x20..0x7E from U+0020 with 0x41 taken out, the first part ends at 0x40 and the tail
      // runs from 0x42 with the value 0x20 + 0x22 = 0x42.
      tail.u.value = e.u.value + (code + 1 - e.low);
      // Written before the append, which may move the array and leave e pointing into freed
      // memory.
      e.high = code - 1;
      if (int rc = kvoBufferAppend(&cmap->buffer, &tail, sizeof tail)) return rc;
      cmap->entries = reinterpret_cast<CMapEntry*>(cmap->buffer.data);
      // The append only made room at the end. The later entries move up by one, and the tail then
      // goes directly behind its first part.
      memmove(&cmap->entries[i + 2], &cmap->entries[i + 1], sizeof(CMapEntry) * (cmap->entryCount - i - 1));
      cmap->entries[i + 1] = tail;
      cmap->entryCount++;
      cmap->byteEntryValid = 0;
      cmap->sortedState = 0;
    }
    break;
  }
  // Reached with the code cut out of its range, or with no own entry for it because a parent maps
  // it. The new entry is the latest, so it wins over both.
  return ipCMapAddChar(cmap, code, value);
}

// Returns the former flag, so that a caller can set it back afterwards.
int ipCMapSetModified(CMap* cmap, int flag) {
  if (!cmap) return 0;
  const int before = cmap->modified;
  cmap->modified = flag ? 1 : 0;
  return before;
}

int ipCMapIsModified(const CMap* cmap) { return cmap ? cmap->modified : 0; }

// Takes over the caller's reference to the parent, since none is added here, and drops the one
// held on the old parent.
void ipCMapSetParent(CMap* cmap, CMap* parent) {
  if (!cmap || cmap == parent) return;
  ipFontNoteCharMapEdit();
  CMap* old = cmap->parent;
  cmap->parent = parent;
  // Marks cover the parents' answers too, so all of them are void. The byte slots and the sorted
  // index speak of own entries only and stay valid.
  forgetCodes(cmap, 0, 0xFFFF);
  if (old && old != parent) ipCMapFree(old);
}

bool ipCMapIsUnicodeOrdering(const CMap* cmap) {
  if (!cmap || !cmap->systemInfo) return false;
  IPObj* o = ipDictGet(cmap->systemInfo, "Ordering", IP_STRING);
  if (!o || !o->u.string) {
    // A missing or unreadable ordering is an ordinary answer here, so no error may stay pending.
    kvoClearError();
    return false;
  }
  const IPSTRING* t = o->u.string;
  return t->length == 3 && (memcmp(t->bytes, "UCS", 3) == 0 || memcmp(t->bytes, "XXX", 3) == 0);
}

const CMapRange* ipCMapCodeSpaceRanges(const CMap* cmap, int32_t* count) {
  if (count) *count = cmap ? cmap->rangeCount : 0;
  return cmap ? cmap->ranges : nullptr;
}

uint32_t ipCMapCodeValue(const IPSTRING* code) {
  if (!code) return 0;
  uint32_t v = 0;
  // The first byte is the highest: 01 02 gives 0x0102. With more than four bytes only the last
  // four remain.
  for (uint32_t i = 0; i < code->length; i++) v = (v << 8) | code->bytes[i];
  return v;
}

int ipCMapAddRangeBytes(CMap* cmap, uint32_t low, uint32_t high, int bytes) {
  if (!cmap) return 0;
  const int32_t at = cmap->rangeCount;
  if (int rc = ipCMapAddRange(cmap, low, high)) return rc;
  // A width outside 1..4 is stored as 0, which makes rangeLength derive it from the upper bound. A
  // given width matters for a range like 0000..00FF, whose bound alone would look like one byte.
  cmap->rangeBytes[at] = static_cast<uint8_t>(bytes >= 1 && bytes <= 4 ? bytes : 0);
  return 0;
}

namespace {

// The entry that maps the code, latest definition first, in the CMap or its parents.
// The latest of the CMap's own entries holding the code, or -1.
int32_t ownEntryScan(const CMap* c, uint32_t code) {
  for (int32_t i = c->entryCount - 1; i >= 0; i--) {
    const CMapEntry& e = c->entries[i];
    if (code >= e.low && code <= e.high) return i;
  }
  return -1;
}

// The entries in the order of their first code; whether no two overlap (then the one entry
// holding a code is the latest holding it, as the scan from the end finds).
void sortEntries(const CMap* c) {
  free(c->sortedEntries);
  c->sortedEntries = nullptr;
  // State 0 means not tried since the last change, 1 a usable index, 2 keep scanning. It is set to
  // 2 first, so every early return below leaves the scan in charge, and sorting is not tried again
  // until an entry is added.
  c->sortedState = 2;
  if (c->entryCount < 16) return;
  auto* order = static_cast<int32_t*>(kvoMalloc(sizeof(int32_t) * static_cast<size_t>(c->entryCount), "CMap order"));
  if (!order) {
    kvoClearError();
    return;
  }
  for (int32_t i = 0; i < c->entryCount; i++) order[i] = i;
  std::sort(order, order + c->entryCount, [c](int32_t a, int32_t b) {
    return c->entries[a].low != c->entries[b].low ? c->entries[a].low < c->entries[b].low : a < b;
  });
  // In this order it is enough to compare neighbours. Ranges 0x20..0x40 and 0x40..0x50 share 0x40,
  // where only the scan knows which was defined later, so the index is given up.
  for (int32_t k = 1; k < c->entryCount; k++)
    if (c->entries[order[k]].low <= c->entries[order[k - 1]].high || c->entries[order[k - 1]].high < c->entries[order[k - 1]].low) {
      free(order);
      return;
    }
  c->sortedEntries = order;
  c->sortedState = 1;
}

// The latest own entry holding the code, or -1: a CID font's map answers every two-byte code
// of a search over the whole code space, hundreds of entries each.
int32_t ownEntry(const CMap* c, uint32_t code) {
  if (c->sortedState == 0) sortEntries(c);
  if (c->sortedState != 1) return ownEntryScan(c, code);
  const int32_t* order = c->sortedEntries;
  const int32_t* end = order + c->entryCount;
  // Finds the first entry that starts beyond the code; the one before it is the only one that can
  // hold it. With starts 0x20, 0x41 and 0x61, code 0x50 stops at 0x61 and tests the entry from
  // 0x41.
  const int32_t* at = std::upper_bound(order, end, code, [c](uint32_t v, int32_t i) { return v < c->entries[i].low; });
  if (at == order) return -1;
  const CMapEntry& e = c->entries[*(at - 1)];
  return code >= e.low && code <= e.high ? *(at - 1) : -1;
}

// The same, remembered per one-byte code: a simple font's text asks for the same few codes
// over and over, and a ToUnicode map holds hundreds of single-code entries.
int32_t ownEntryCached(const CMap* c, uint32_t code) {
  if (code > 0xFF) return ownEntry(c, code);
  if (!c->byteEntryValid) {
    memset(c->byteEntry, 0, sizeof c->byteEntry);
    c->byteEntryValid = 1;
  }
  int32_t& slot = c->byteEntry[code];
  if (slot == 0) {
    int32_t i = ownEntry(c, code);
    // Stored as position plus one, so that the 0 left by the memset means not asked yet: entry 0
    // is kept as 1, and -1 records that no entry holds the code.
    slot = i < 0 ? -1 : i + 1;
  }
  return slot < 0 ? -1 : slot - 1;
}

// An own entry hides whatever the parents say about the code. The pointer leads into the entry
// array and is good only until the next entry is added.
const CMapEntry* findEntry(const CMap* cmap, uint32_t code) {
  int links = 0;
  for (const CMap* c = cmap; c && links <= IP_MAX_NESTING; c = c->parent, links++) {
    int32_t i = ownEntryCached(c, code);
    if (i >= 0) return &c->entries[i];
  }
  return nullptr;
}

int rangeLength(const CMap* c, int32_t i) {
  // A recorded width wins; the upper bound is only a guess at it. A bound of 0xFF gives 1 byte,
  // 0xFFFF gives 2.
  if (c->rangeBytes[i]) return c->rangeBytes[i];
  const uint32_t h = c->ranges[i].high;
  return h < 0x100 ? 1 : (h < 0x10000 ? 2 : (h < 0x1000000 ? 3 : 4));
}

// The name becomes the last part of a path. Without a slash and without \"..\" it cannot point
// above the folder it is joined to.
bool safeName(const char* name) {
  if (!name || !*name || strlen(name) >= 64 || strstr(name, "..")) return false;
  for (const char* p = name; *p; p++) {
    const char ch = *p;
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '.' ||
          ch == '_' || ch == '-'))
      return false;
  }
  return true;
}

CMap* runProgram(IPDoc* doc, IPStream* stream) {
  KVOChain* arena = kvoChainCreate(8192);
  if (!arena) return nullptr;
  IPParseContext* ctx = ipParseContextCreate(doc, nullptr, arena);
  if (!ctx) {
    kvoChainFree(arena);
    return nullptr;
  }
  ctx->cmapState = -1;
  ipInterpretFeed(ctx, stream, 1);
  // The CMap the program defined last is the one it is; it leaves the stack here, the rest go
  // with the context.
  CMap* cmap = ipCMapStackTop(ctx);
  // Clearing the stack slot keeps the context from releasing this CMap when it is freed below; its
  // reference passes to the caller.
  if (cmap) ctx->cmapStack[ctx->cmapTop--] = nullptr;
  // Keys the program defined live in the context's arena: keep only what the CMap needs, its
  // system info copied into the document.
  if (cmap && cmap->dict) {
    // WMode as the program defined it (1: vertical writing).
    IPDictEntry* e = ipDictFindEntry(cmap->dict, ipNameFromStr("WMode"));
    // Has to be read before the dictionary is let go, as nothing else carries the writing mode
    // over.
    if (e && e->value.type == IP_INT) cmap->wmode = e->value.u.i == 1 ? 1 : 0;
  }
  if (cmap) {
    // The dictionary lies in the arena that is freed at the end, so the pointer must not outlive
    // this function.
    cmap->dict = nullptr;
    IPDict* info = cmap->systemInfo ? ipDictCreate(doc) : nullptr;
    if (info && ipDictCopyEntriesToDoc(doc, info, cmap->systemInfo) != 0) info = nullptr;
    cmap->systemInfo = info;
    // A system info that could not be copied leaves the pointer null; the CMap is still good for
    // lookups, so the error is dropped.
    kvoClearError();
  }
  // A program that yielded no range, no entry and no parent counts as no CMap at all.
  if (cmap && cmap->rangeCount == 0 && cmap->entryCount == 0 && !cmap->parent) {
    ipCMapFree(cmap);
    cmap = nullptr;
  }
  ipParseContextFree(ctx);
  kvoChainFree(arena);
  return cmap;
}

}  // namespace

// The result is not put in the document's cache; the caller holds its reference and gives it back
// with ipCMapFree.
CMap* ipCMapFromStream(IPDoc* doc, IPStream* stream) {
  if (!doc || !stream) return nullptr;
  if (ipStreamReset(stream)) return nullptr;
  CMap* cmap = runProgram(doc, stream);
  ipStreamCloseFeeds(stream);
  return cmap;
}

namespace {

// Whether the key is on the document's list of CMaps not found.
bool cmapMissed(IPDoc* doc, const std::string& key) {
  const KVOBuffer* misses = doc->cmapMisses;
  const uint32_t n = misses ? kvoBufferGetLength(misses) : 0;
  const char* p = n ? reinterpret_cast<const char*>(kvoBufferGetData(doc->cmapMisses)) : nullptr;
  // The keys lie back to back, each closed by a zero byte, as ipCMapLoadByName appends them. An
  // empty list skips the loop, so the null pointer is never read.
  for (uint32_t at = 0; at < n;) {
    const size_t len = strlen(p + at);
    if (len == key.size() && memcmp(p + at, key.data(), len) == 0) return true;
    at += static_cast<uint32_t>(len) + 1;
  }
  return false;
}

}  // namespace

CMap* ipCMapLoadByName(IPDoc* doc, const char* name) {
  if (!doc || !safeName(name)) {
    IP_ERRF(KVO_ERR_NOT_EXIST, "CMap '%s' not found", name ? name : "");
    return nullptr;
  }
  for (CMap* c = static_cast<CMap*>(doc->cmapCache); c; c = c->nextCached) {
    if (strcmp(c->name, name) == 0) {
      // Each successful call hands out a reference of its own, whether the map was cached or has
      // just been read.
      ipCMapRetain(c);
      return c;
    }
  }
  std::string path;
  const char* folder = ipGetCMapFolder();
  if (folder && *folder) path = std::string(folder) + "/" + name;
  // A name looked for in vain is not looked for again (fonts ask per char); the key holds the
  // folder setting of that search.
  const std::string missKey = path + '\n' + name;
  if (cmapMissed(doc, missKey)) {
    IP_ERRF(KVO_ERR_NOT_EXIST, "CMap '%s' not found", name);
    return nullptr;
  }
  // The configured folder comes first, then the system's collections in the order listed; the
  // first file that opens is taken.
  FILE* f = path.empty() ? nullptr : fopen(path.c_str(), "rb");
  if (!f) {
    // The system's CMap collections keep one folder per character collection.
    for (const char* coll : {"Adobe-Japan1", "Adobe-GB1", "Adobe-CNS1", "Adobe-Korea1", "Adobe-KR",
                             "Adobe-Japan2", "Adobe-Identity"}) {
      path = std::string("/usr/share/poppler/cMap/") + coll + "/" + name;
      if ((f = fopen(path.c_str(), "rb")) != nullptr) break;
    }
  }
  if (!f) {
    if (!doc->cmapMisses) doc->cmapMisses = kvoBufferCreateX();
    if (doc->cmapMisses) (void)kvoBufferAppend(doc->cmapMisses, missKey.c_str(), missKey.size() + 1);
    IP_ERRF(KVO_ERR_NOT_EXIST, "CMap '%s' not found", name);
    return nullptr;
  }
  std::string data;
  char buf[65536];
  for (size_t n; (n = fread(buf, 1, sizeof(buf), f)) > 0;) data.append(buf, n);
  fclose(f);
  // This only points into data, so the stream over it has to be freed before data goes out of
  // scope.
  IPSTRING text{0, static_cast<uint32_t>(data.size()), reinterpret_cast<uint8_t*>(&data[0])};
  IPStream* stream = ipStreamOverString(&text);
  if (!stream) return nullptr;
  CMap* cmap = runProgram(doc, stream);
  ipStreamFreeOverString(stream);
  // A file that was found but gave no CMap is not added to the misses, so the next request reads
  // it again.
  if (!cmap) return nullptr;
  // The cache search compares this name, so it is set before the map joins the list.
  snprintf(cmap->name, sizeof(cmap->name), "%s", name);
  cmap->nextCached = static_cast<CMap*>(doc->cmapCache);
  doc->cmapCache = cmap;
  ipCMapRetain(cmap);  // one reference stays with the cache
  return cmap;
}

CMap* ipCMapCreateIdentity(IPDoc* doc) {
  CMap* cmap = ipCMapCreate(doc);
  if (!cmap) return nullptr;
  ipCMapAddRangeBytes(cmap, 0, 0xFFFF, 2);
  CMapEntry e{};
  e.kind = IP_CMAP_RANGE;
  e.low = 0;
  e.high = 0xFFFF;
  // A code's value is this one plus its distance from the low end, so starting at 0 each code
  // stands for itself: 0x0041 gives U+0041.
  e.u.value = 0;
  if (ipCMapAddEntry(cmap, &e)) {
    ipCMapFree(cmap);
    return nullptr;
  }
  return cmap;
}

// Returns the number of UTF-16 units written, without a closing zero, or 0 when there is no entry,
// no text or no room for a surrogate pair.
int ipCMapLookupChain(const CMap* cmap, const IPFont* font, char16_t* out, int capacity, uint32_t code) {
  const CMapEntry* e = findEntry(cmap, code);
  if (!e || !out || capacity <= 0) return 0;
  int n = 0;
  if (e->kind == IP_CMAP_TEXT) {
    if (!e->u.text) return 0;
    const uint32_t units = e->u.text->length / 2;
    for (uint32_t i = 0; i < units && n < capacity; i++) {
      // The text is UTF-16 with the high byte first: 00 66 00 69 gives f and i. An odd last byte
      // is ignored, and what exceeds the capacity is cut.
      const char16_t u = static_cast<char16_t>((e->u.text->bytes[2 * i] << 8) | e->u.text->bytes[2 * i + 1]);
      // In a text of more than three units a control character ends the result; shorter texts keep
      // theirs.
      if (units > 3 && u < 0x20) break;
      out[n++] = u;
    }
    if (n == 0) return 0;
  } else {
    uint32_t v = 0x20;
    if (e->kind == IP_CMAP_SINGLE) v = e->u.value;
    else if (e->kind == IP_CMAP_RANGE) v = e->u.value + (code - e->low);
    if (v > 0xFFFF) {
      if (capacity < 2 || v > 0x10FFFF) return 0;
      // Values beyond 16 bits become a surrogate pair. For U+1F600 the rest 0xF600 splits into
      // 0x3D and 0x200, giving D83D and DE00.
      out[0] = static_cast<char16_t>(0xD800 + ((v - 0x10000) >> 10));
      out[1] = static_cast<char16_t>(0xDC00 + ((v - 0x10000) & 0x3FF));
      return 2;
    }
    out[n++] = static_cast<char16_t>(v);
  }
  if (n == 1) {
    // The replacement character says nothing about the text, so the code itself is returned in its
    // place.
    if (out[0] == 0xFFFD) out[0] = static_cast<char16_t>(code);
    // For such fonts the top four bits are dropped: 0xF041 becomes 0x0041.
    if (font && ipFTIsSymbolCIDTrueType(const_cast<IPFont*>(font))) out[0] = static_cast<char16_t>(out[0] & 0x0FFF);
  }
  return n;
}

int ipCMapLookup(const CMap* cmap, const IPFont* font, char16_t* out, int capacity, uint32_t code) {
  if (!out || capacity <= 0) return 0;
  if (int n = ipCMapLookupChain(cmap, font, out, capacity, code)) return n;
  // The fallback returns the code as its own text, cut to 16 bits, and closes it with a zero,
  // hence the room for two units. It also serves codes mapped to an empty text, which
  // ipCMapMapsToNothing can tell apart.
  if (capacity < 2) return 0;
  out[0] = static_cast<char16_t>(code);
  out[1] = 0;
  return 1;
}

bool ipCMapIsCodeMapped(CMap* cmap, uint32_t code) {
  if (!cmap) return false;
  if (code < 0xFFFF) {
    // The mark already includes the parents' answer, so no further search is needed. Unknown codes
    // are searched, and each map on the way marks its own result.
    if (const uint8_t mark = cachedMark(cmap, code)) return mark == 2;
  }
  bool mapped = ownEntryCached(cmap, code) >= 0;
  if (!mapped && cmap->parent) mapped = ipCMapIsCodeMapped(cmap->parent, code);
  if (code < 0xFFFF) markCode(cmap, code, mapped ? 2 : 1);
  return mapped;
}

bool ipCMapAnyCodeMapped(CMap* cmap, const CodeString* codes) {
  if (!cmap || !codes) return false;
  for (int32_t i = 0; i < codes->count; i++)
    if (ipCMapIsCodeMapped(cmap, codes->chars[i].code)) return true;
  return false;
}

bool ipCMapHasManyToOne(CMap* cmap, IPFont* font) {
  std::vector<std::u16string> texts(256);
  for (uint32_t code = 0; code < 256; code++) {
    char16_t units[100];
    // Codes without an entry come back as themselves and take part too: if 0x80 maps to A and 0x41
    // is unmapped, both give A and the answer is yes.
    const int n = ipCMapLookup(cmap, font, units, 100, code);
    if (n <= 0) continue;
    texts[code].assign(units, static_cast<size_t>(n));
    if (n == 1 && units[0] > 0x00FF && font) font->manyToOneDetail = 1;
  }
  // Sorting puts equal texts next to each other. Only those starting with a unit from 0x41 to 0x7A
  // count, so duplicate spaces or digits do not matter.
  std::sort(texts.begin(), texts.end());
  int count = 0;
  for (size_t i = 1; i < texts.size(); i++)
    if (!texts[i].empty() && texts[i] == texts[i - 1] && texts[i][0] >= 0x41 && texts[i][0] <= 0x7A) count++;
  return count > 0;
}

int revLutSet(CMapReverse** table, uint16_t unicode, int32_t code) {
  if (!table) return 0;
  if (!*table) {
    *table = new (std::nothrow) CMapReverse;
    if (!*table) {
      IP_ERR(KVO_ERR_MEMORY, "revLutSet");
      return KVO_ERR_MEMORY;
    }
  }
  auto [it, made] = (*table)->nodes.try_emplace(unicode);
  // A new node starts with zeros, and 0 is a valid code, so the slots have to be marked free
  // before the first use.
  if (made) it->second.fill(-2);
  for (int32_t& slot : it->second) {
    if (slot == code) return 0;
    if (slot == -2 || (slot == -1 && code >= 0)) {
      slot = code;
      return 0;
    }
  }
  // All slots are taken: the code is dropped, and the call still succeeds.
  return 0;
}

int ipCMapCacheReverse(CMap* cmap, uint16_t unicode, int32_t code) {
  return cmap ? revLutSet(&cmap->reverse, unicode, code) : 0;
}

namespace {

// The codes recorded for the value in the CMap's reverse table (-1: a search found none), or
// false when the table does not know the value.
bool recordedCodes(const CMap* cmap, uint16_t unicode, std::vector<int32_t>* codes) {
  if (!cmap->reverse) return false;
  auto it = cmap->reverse->nodes.find(unicode);
  if (it == cmap->reverse->nodes.end()) return false;
  for (int32_t c : it->second)
    if (c != -2) codes->push_back(c);
  // True with a lone -1 in the list means that the value was searched for and not found, which
  // spares the caller another walk.
  return !codes->empty();
}

// Every code of the CMap (not its parents) that maps to the value, recorded in its reverse
// table; walks the codespace ranges (those of 16-bit codes) code by code.
void collectCodes(CMap* cmap, const IPFont* font, uint16_t unicode, std::vector<int32_t>* codes) {
  if (recordedCodes(cmap, unicode, codes)) {
    codes->erase(std::remove(codes->begin(), codes->end(), -1), codes->end());
    return;
  }
  for (int32_t r = 0; r < cmap->rangeCount; r++) {
    const CMapRange& range = cmap->ranges[r];
    if (range.low > 0xFFFF || range.high < range.low) continue;
    const uint32_t last = range.high > 0xFFFF ? 0xFFFF : range.high;
    for (uint32_t code = range.low; code <= last; code++) {
      // Codes known to be unmapped are passed over; this keeps repeated walks over a wide range
      // cheap.
      if (code < 0xFFFF && cachedMark(cmap, code) == 1) continue;
      char16_t units[10];
      const int n = ipCMapLookupChain(cmap, font, units, 10, code);
      if (n == 1) {
        // Every single-unit result is recorded, not just the wanted one, so one walk also answers
        // later questions about other values. Codes that give several units are left out.
        ipCMapCacheReverse(cmap, units[0], static_cast<int32_t>(code));
        if (units[0] == unicode && codes->size() < IP_CMAP_REVERSE_SLOTS)
          codes->push_back(static_cast<int32_t>(code));
      }
    }
  }
  if (codes->empty()) ipCMapCacheReverse(cmap, unicode, -1);
}

}  // namespace

// The list is both input and output and ends with -1 both ways. It needs room for
// IP_CMAP_REVERSE_SLOTS + 1 numbers, even if fewer values are passed in.
void ipCMapReverseMapArray(CMap* cmap, const IPFont* font, int32_t* list) {
  if (!list) return;
  std::vector<int32_t> found;
  for (int32_t i = 0; i < IP_CMAP_REVERSE_SLOTS + 1 && list[i] != -1; i++) {
    if (list[i] < 0 || list[i] > 0xFFFF) continue;
    std::vector<int32_t> codes;
    int links = 0;
    // Stops at the first map of the chain that has a code for the value, so a parent is asked only
    // when its child has none.
    for (CMap* c = cmap; c && codes.empty() && links <= IP_MAX_NESTING; c = c->parent, links++)
      collectCodes(c, font, static_cast<uint16_t>(list[i]), &codes);
    for (int32_t code : codes)
      if (found.size() < IP_CMAP_REVERSE_SLOTS && std::find(found.begin(), found.end(), code) == found.end())
        found.push_back(code);
  }
  size_t k = 0;
  // Written only after all values have been read, since the codes overwrite them.
  for (; k < found.size(); k++) list[k] = found[k];
  list[k] = -1;
}

int32_t ipCMapFindCode(const CMap* cmap, const IPFont* font, uint32_t unicode) {
  const bool manyToOne = font && font->manyToOne;
  int32_t first = -1;
  char16_t want[2] = {0, 0};
  int wantLen = 1;
  if (unicode > 0xFFFF) {
    if (unicode > 0x10FFFF) return -1;
    want[0] = static_cast<char16_t>(0xD800 + ((unicode - 0x10000) >> 10));
    want[1] = static_cast<char16_t>(0xDC00 + ((unicode - 0x10000) & 0x3FF));
    wantLen = 2;
  } else {
    want[0] = static_cast<char16_t>(unicode);
  }
  for (const CMap* m = cmap; m; m = m->parent) {
    for (int32_t k = 0; k < m->entryCount; k++) {
      const CMapEntry& e = m->entries[k];
      if (e.high < e.low) continue;
      // At most 0x10000 codes of an entry are tried, which bounds the walk for very wide ranges.
      const uint32_t last = e.high - e.low > 0xFFFF ? e.low + 0xFFFF : e.high;
      for (uint32_t code = e.low;; code++) {
        // One unit more than the longest value wanted: a longer text then returns 3 and fails the
        // length test instead of matching by its beginning.
        char16_t got[3];
        // The entries only supply candidates; the lookup starts at the outermost map, so a code
        // redefined later or by a child is judged by the mapping that counts now.
        if (ipCMapLookupChain(cmap, nullptr, got, 3, code) == wantLen && got[0] == want[0] && (wantLen == 1 || got[1] == want[1])) {
          // With manyToOne set, a code equal to the value is preferred, and the first match is
          // kept in case none turns up.
          if (!manyToOne || code == unicode) return static_cast<int32_t>(code);
          if (first < 0) first = static_cast<int32_t>(code);
        }
        // Tested after the body, because with a last code of 0xFFFFFFFF the counter would wrap to
        // 0 and a plain bound would never end the loop.
        if (code == last) break;
      }
    }
  }
  return first;
}

// Tells a code mapped to an empty text from one without an entry; ipCMapLookupChain returns 0 for
// both.
int ipCMapMapsToNothing(const CMap* cmap, uint32_t code) {
  const CMapEntry* e = findEntry(cmap, code);
  return e && e->kind == IP_CMAP_TEXT && e->u.text && e->u.text->length == 0 ? 1 : 0;
}

int ipCMapNextCode(const CMap* cmap, const uint8_t* bytes, uint32_t length, uint32_t* code) {
  if (!bytes || length == 0) return 0;
  uint32_t v = 0;
  for (uint32_t n = 1; n <= 4 && n <= length; n++) {
    v = (v << 8) | bytes[n - 1];
    int links = 0;
    for (const CMap* c = cmap; c && links <= IP_MAX_NESTING; c = c->parent, links++) {
      for (int32_t i = 0; i < c->rangeCount; i++) {
        // The shortest width is tried first, and the width must match as well as the value. With
        // 00..80 in one byte and 8140..9FFC in two, the bytes 81 40 fail as 0x81 and match as
        // 0x8140.
        if (rangeLength(c, i) == static_cast<int>(n) && v >= c->ranges[i].low && v <= c->ranges[i].high) {
          if (code) *code = v;
          return static_cast<int>(n);
        }
      }
    }
  }
  // No range matched, so the first byte alone decides the length. If fewer bytes are left than
  // that, a single one is taken.
  int n = ipCMapCodeBytes(cmap, bytes[0]);
  if (static_cast<uint32_t>(n) > length) n = 1;
  if (code) *code = n == 1 ? bytes[0] : (static_cast<uint32_t>(bytes[0]) << 8) | bytes[1];
  return n;
}

void ipDocFreeCMaps(IPDoc* doc) {
  if (!doc) return;
  doc->cmapMisses = kvoBufferFree(doc->cmapMisses);
  CMap* c = static_cast<CMap*>(doc->cmapCache);
  doc->cmapCache = nullptr;
  while (c) {
    CMap* next = c->nextCached;
    // Drops the cache's reference only; a map that is retained elsewhere lives on until that
    // reference is released.
    ipCMapFree(c);
    c = next;
  }
}
