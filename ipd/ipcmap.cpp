// Character maps: records, codespace ranges and mapping entries.
#include "ipd/ipcmap.h"
#include "ipd/ipcontentwriter.h"

#include "ipd/ipfont.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipnametree.h"
#include "ipd/ipfilefeed.h"
#include "ipd/ipfstream.h"
#include "ipd/iplimits.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstring.h"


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

void ipCMapRelease(CMap* cmap) {
  // Walks the parent chain iteratively so that long usecmap chains cannot exhaust the stack.
  for (int links = 0; cmap && links <= IP_MAX_NESTING; links++) {
    if (--cmap->refs > 0) return;
    CMap* parent = cmap->parent;
    free(cmap->buffer.data);
    if (cmap->scratch) kvoChainFree(cmap->scratch);
    free(cmap->reverse);
    free(cmap);
    cmap = parent;
  }
}

IPDict* ipCMapGetDict(const CMap* cmap) { return cmap ? cmap->dict : nullptr; }

int ipCMapAddRange(CMap* cmap, uint32_t low, uint32_t high) {
  if (!cmap) return 0;
  if (cmap->rangeCount >= IP_CMAP_MAX_RANGES) {
    IP_ERR(KVO_ERR_LIMIT, "Too many codespace ranges");
    return KVO_ERR_LIMIT;
  }
  cmap->ranges[cmap->rangeCount] = CMapRange{low, high};
  ipCMapCountRange(cmap);
  return 0;
}

int ipCMapAddEntry(CMap* cmap, const CMapEntry* entry) {
  if (!cmap || !entry) return 0;
  if (int rc = kvoBufferAppend(&cmap->buffer, entry, sizeof(*entry))) return rc;
  cmap->entries = reinterpret_cast<CMapEntry*>(cmap->buffer.data);
  cmap->entryCount++;
  return 0;
}

int ipCMapAddRangeBytes(CMap* cmap, uint32_t low, uint32_t high, int bytes) {
  if (!cmap) return 0;
  const int32_t at = cmap->rangeCount;
  if (int rc = ipCMapAddRange(cmap, low, high)) return rc;
  cmap->rangeBytes[at] = static_cast<uint8_t>(bytes >= 1 && bytes <= 4 ? bytes : 0);
  return 0;
}

namespace {

// The entry that maps the code, latest definition first, in the CMap or its parents.
const CMapEntry* findEntry(const CMap* cmap, uint32_t code) {
  int links = 0;
  for (const CMap* c = cmap; c && links <= IP_MAX_NESTING; c = c->parent, links++) {
    for (int32_t i = c->entryCount - 1; i >= 0; i--) {
      const CMapEntry& e = c->entries[i];
      if (code >= e.low && code <= e.high) return &e;
    }
  }
  return nullptr;
}

int rangeLength(const CMap* c, int32_t i) {
  if (c->rangeBytes[i]) return c->rangeBytes[i];
  const uint32_t h = c->ranges[i].high;
  return h < 0x100 ? 1 : (h < 0x10000 ? 2 : (h < 0x1000000 ? 3 : 4));
}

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
  ctx->cmap = nullptr;
  ipInterpretFeed(ctx, stream, 1);
  CMap* cmap = static_cast<CMap*>(ctx->cmap);
  // Keys the program defined live in the context's arena: keep only what the CMap needs.
  if (cmap && cmap->dict) {
    // WMode as the program defined it (1: vertical writing).
    IPDictEntry* e = ipDictFindEntry(cmap->dict, ipNameFromStr("WMode"));
    if (e && e->value.type == IP_INT) cmap->wmode = e->value.u.i == 1 ? 1 : 0;
  }
  if (cmap) cmap->dict = nullptr;
  if (cmap && cmap->rangeCount == 0 && cmap->entryCount == 0 && !cmap->parent) {
    ipCMapRelease(cmap);
    cmap = nullptr;
  }
  ctx->cmap = nullptr;
  ipParseContextFree(ctx);
  kvoChainFree(arena);
  return cmap;
}

}  // namespace

CMap* ipCMapFromStream(IPDoc* doc, IPStream* stream) {
  if (!doc || !stream) return nullptr;
  if (ipStreamReset(stream)) return nullptr;
  CMap* cmap = runProgram(doc, stream);
  ipStreamCloseFeeds(stream);
  return cmap;
}

CMap* ipCMapLoadPredefined(IPDoc* doc, const char* name) {
  if (!doc || !safeName(name)) {
    IP_ERRF(KVO_ERR_NOT_EXIST, "CMap '%s' not found", name ? name : "");
    return nullptr;
  }
  for (CMap* c = static_cast<CMap*>(doc->cmapCache); c; c = c->nextCached) {
    if (strcmp(c->name, name) == 0) {
      ipCMapRetain(c);
      return c;
    }
  }
  std::string path;
  const char* folder = ipGetCMapFolder();
  if (folder && *folder) path = std::string(folder) + "/" + name;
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
    IP_ERRF(KVO_ERR_NOT_EXIST, "CMap '%s' not found", name);
    return nullptr;
  }
  std::string data;
  char buf[65536];
  for (size_t n; (n = fread(buf, 1, sizeof(buf), f)) > 0;) data.append(buf, n);
  fclose(f);
  IPSTRING text{0, static_cast<uint32_t>(data.size()), reinterpret_cast<uint8_t*>(&data[0])};
  IPStream* stream = ipStreamOverString(&text);
  if (!stream) return nullptr;
  CMap* cmap = runProgram(doc, stream);
  ipStreamFreeOverString(stream);
  if (!cmap) return nullptr;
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
  e.u.value = 0;
  if (ipCMapAddEntry(cmap, &e)) {
    ipCMapRelease(cmap);
    return nullptr;
  }
  return cmap;
}

int ipCMapLookup(const CMap* cmap, uint32_t code, uint32_t* value) {
  const CMapEntry* e = findEntry(cmap, code);
  if (!e) return 0;
  uint32_t v = 0;
  switch (e->kind) {
    case IP_CMAP_SINGLE: v = e->u.value; break;
    case IP_CMAP_RANGE: v = e->u.value + (code - e->low); break;
    case IP_CMAP_TEXT:
      if (!e->u.text || e->u.text->length < 2) return 0;
      v = (static_cast<uint32_t>(e->u.text->bytes[0]) << 8) | e->u.text->bytes[1];
      break;
    default: return 0;
  }
  if (value) *value = v;
  return 1;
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
      const uint32_t last = e.high - e.low > 0xFFFF ? e.low + 0xFFFF : e.high;
      for (uint32_t code = e.low;; code++) {
        char16_t got[3];
        if (ipCMapGetUnicode(cmap, code, got, 3) == wantLen && got[0] == want[0] && (wantLen == 1 || got[1] == want[1])) {
          if (!manyToOne || code == unicode) return static_cast<int32_t>(code);
          if (first < 0) first = static_cast<int32_t>(code);
        }
        if (code == last) break;
      }
    }
  }
  return first;
}

int ipCMapMapsToNothing(const CMap* cmap, uint32_t code) {
  const CMapEntry* e = findEntry(cmap, code);
  return e && e->kind == IP_CMAP_TEXT && e->u.text && e->u.text->length == 0 ? 1 : 0;
}

int ipCMapGetUnicode(const CMap* cmap, uint32_t code, char16_t* out, int capacity) {
  const CMapEntry* e = findEntry(cmap, code);
  if (!e || !out || capacity <= 0) return 0;
  if (e->kind == IP_CMAP_TEXT) {
    if (!e->u.text) return 0;
    int n = 0;
    for (uint32_t i = 0; i + 1 < e->u.text->length && n < capacity; i += 2)
      out[n++] = static_cast<char16_t>((e->u.text->bytes[i] << 8) | e->u.text->bytes[i + 1]);
    return n;
  }
  uint32_t v = 0;
  if (!ipCMapLookup(cmap, code, &v)) return 0;
  if (v > 0xFFFF) {
    if (capacity < 2 || v > 0x10FFFF) return 0;
    out[0] = static_cast<char16_t>(0xD800 + ((v - 0x10000) >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + ((v - 0x10000) & 0x3FF));
    return 2;
  }
  out[0] = static_cast<char16_t>(v);
  return 1;
}

int ipCMapNextCode(const CMap* cmap, const uint8_t* bytes, uint32_t length, uint32_t* code) {
  if (!bytes || length == 0) return 0;
  uint32_t v = 0;
  for (uint32_t n = 1; n <= 4 && n <= length; n++) {
    v = (v << 8) | bytes[n - 1];
    int links = 0;
    for (const CMap* c = cmap; c && links <= IP_MAX_NESTING; c = c->parent, links++) {
      for (int32_t i = 0; i < c->rangeCount; i++) {
        if (rangeLength(c, i) == static_cast<int>(n) && v >= c->ranges[i].low && v <= c->ranges[i].high) {
          if (code) *code = v;
          return static_cast<int>(n);
        }
      }
    }
  }
  int n = ipCMapCodeBytes(cmap, bytes[0]);
  if (static_cast<uint32_t>(n) > length) n = 1;
  if (code) *code = n == 1 ? bytes[0] : (static_cast<uint32_t>(bytes[0]) << 8) | bytes[1];
  return n;
}

void ipDocFreeCMaps(IPDoc* doc) {
  if (!doc) return;
  CMap* c = static_cast<CMap*>(doc->cmapCache);
  doc->cmapCache = nullptr;
  while (c) {
    CMap* next = c->nextCached;
    ipCMapRelease(c);
    c = next;
  }
}
