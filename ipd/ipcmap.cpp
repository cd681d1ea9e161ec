// Character maps: records, codespace ranges and mapping entries.
#include "ipd/ipcmap.h"

#include <cstdlib>
#include <cstring>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/iperror.h"
#include "ipd/iplimits.h"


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

int ipCMapCodeLength(const CMap* cmap, int byte) {
  int links = 0;
  const uint32_t b = static_cast<uint32_t>(byte);
  for (const CMap* c = cmap; c && links <= IP_MAX_NESTING; c = c->parent, links++) {
    for (int32_t i = 0; i < c->rangeCount; i++) {
      const CMapRange& r = c->ranges[i];
      if (b >= r.low && b <= r.high) return r.high < 256 ? 1 : 2;
    }
  }
  return 2;
}

int ipCMapAddRange(CMap* cmap, uint32_t low, uint32_t high) {
  if (!cmap) return 0;
  if (cmap->rangeCount >= IP_CMAP_MAX_RANGES) {
    IP_ERR(KVO_ERR_LIMIT, "Too many codespace ranges");
    return KVO_ERR_LIMIT;
  }
  cmap->ranges[cmap->rangeCount++] = CMapRange{low, high};
  return 0;
}

int ipCMapAddEntry(CMap* cmap, const CMapEntry* entry) {
  if (!cmap || !entry) return 0;
  if (int rc = kvoBufferAppend(&cmap->buffer, entry, sizeof(*entry))) return rc;
  cmap->entries = reinterpret_cast<CMapEntry*>(cmap->buffer.data);
  cmap->entryCount++;
  memset(cmap->cache, 0, sizeof(cmap->cache));
  return 0;
}
