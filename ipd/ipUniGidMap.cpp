// CID, glyph and Unicode triples of a font.
#include "ipd/ipUniGidMap.h"

#include "global/kvoBuffer.h"
#include "ipd/ipcmap.h"
#include "ipd/ipfont.h"

IPUniGidEntry* ipUniGidMapEntries(const IPFont* font, int32_t* count) {
  if (count) *count = 0;
  if (!font || !font->uniGidBuffer.data) return nullptr;
  if (count) *count = static_cast<int32_t>(font->uniGidBuffer.length / sizeof(IPUniGidEntry));
  return reinterpret_cast<IPUniGidEntry*>(font->uniGidBuffer.data);
}

int32_t ipUniGidMapCIDFor(const IPFont* font, uint16_t glyph, uint16_t unicode) {
  int32_t n = 0;
  IPUniGidEntry* e = ipUniGidMapEntries(font, &n);
  for (int32_t i = 0; i < n; i++)
    if (e[i].glyph == glyph && e[i].unicode == unicode) return e[i].cid;
  return -1;
}

IPUniGidEntry* ipUniGidMapFind(const IPFont* font, uint16_t cid) {
  int32_t n = 0;
  IPUniGidEntry* e = ipUniGidMapEntries(font, &n);
  for (int32_t i = 0; i < n; i++)
    if (e[i].cid == cid) return &e[i];
  return nullptr;
}

int ipUniGidMapIsUsed(const IPFont* font, uint16_t cid) {
  IPUniGidEntry* e = ipUniGidMapFind(font, cid);
  return e ? e->used : 0;
}

void ipUniGidMapMarkUsed(IPFont* font, uint16_t cid) {
  if (IPUniGidEntry* e = ipUniGidMapFind(font, cid)) e->used = 1;
}

int32_t ipUniGidMapAdd(IPFont* font, uint16_t cid, uint16_t glyph, uint16_t unicode) {
  if (!font) return 0;
  const int32_t existing = ipUniGidMapCIDFor(font, glyph, unicode);
  if (existing == cid) return cid;
  if (CMap* tu = font->toUnicode) {
    char16_t text[2];
    const bool same = ipCMapLookupChain(tu, nullptr, text, 2, cid) == 1 && text[0] == unicode;
    // The latest definition of a code wins: a single mapping added last remaps it.
    if (!same && ipCMapAddChar(tu, cid, unicode) == 0) ipCMapSetModified(tu, 1);
  }
  if (existing >= 0) return existing;
  int32_t n = 0;
  ipUniGidMapEntries(font, &n);
  const IPUniGidEntry entry{cid, unicode, glyph, 0};
  if (kvoBufferAppend(&font->uniGidBuffer, &entry, sizeof entry) != 0) return -1;
  return n;
}

int ipFontSetCIDMapPending(IPFont* font, int flag) {
  if (!font) return 0;
  const int before = font->pendingUniGid;
  font->pendingUniGid = flag ? 1 : 0;
  return before;
}

int ipFontCIDMapPending(const IPFont* font) { return font ? font->pendingUniGid : 0; }

void ipFontMarkToUnicodeModified(IPFont* font) {
  if (font) ipCMapSetModified(font->toUnicode, 1);
}
