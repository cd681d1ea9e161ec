// CID, glyph and Unicode triples of a font.
#include "ipd/ipUniGidMap.h"

#include "global/kvoBuffer.h"
#include "ipd/ipcmap.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfont.h"
#include "ipd/ipglyph.h"
#include "ipd/ipstring.h"

#include <string>

// Keeps a font's (CID, glyph, Unicode) triples as packed records in the font's own byte buffer and
// reads them back as a typed array. The lookups scan from the front, so the earliest matching
// entry wins. The two add functions update the ToUnicode CMap before they append the entry, so a
// CID has its text by the time it can be found here. Returned entry pointers point into the font's
// buffer and must not be kept across an add, which grows it.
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
  // The CMap is updated even when another CID already has this glyph and value. With an entry (CID
  // 5, glyph 9, 'A'), adding CID 7 for glyph 9 and 'A' maps 7 to 'A' too, appends nothing and
  // returns 5.
  if (CMap* tu = font->toUnicode) {
    char16_t text[2];
    const bool same = ipCMapLookupChain(tu, nullptr, text, 2, cid) == 1 && text[0] == unicode;
    // The latest definition of a code wins: a single mapping added last remaps it.
    if (!same && ipCMapAddChar(tu, cid, unicode) == 0) ipCMapSetModified(tu, 1);
  }
  if (existing >= 0) return existing;
  // The count before the append is also the index the new entry gets.
  int32_t n = 0;
  ipUniGidMapEntries(font, &n);
  const IPUniGidEntry entry{cid, unicode, glyph, 0};
  if (kvoBufferAppend(&font->uniGidBuffer, &entry, sizeof entry) != 0) return -1;
  return n;
}

bool ipFontCodeHasText(IPDoc* doc, IPFont* font, uint32_t code, const char16_t* text, int32_t count) {
  if (!font || count < 0) return false;
  if (count == 0) return font->toUnicode && ipCMapMapsToNothing(font->toUnicode, code);
  char16_t units[16];
  const int n = ipFontGetUnicode(doc, font, code, units, 16);
  // A code without text is an ordinary mismatch here, so the error of a failed lookup is dropped.
  kvoClearError();
  return n == count && std::char_traits<char16_t>::compare(units, text, static_cast<size_t>(n)) == 0;
}

int32_t ipUniGidMapCIDForText(IPDoc* doc, IPFont* font, uint16_t glyph, const char16_t* text, int32_t count) {
  int32_t n = 0;
  IPUniGidEntry* e = ipUniGidMapEntries(font, &n);
  for (int32_t i = 0; i < n; i++)
    if (e[i].glyph == glyph && ipFontCodeHasText(doc, font, e[i].cid, text, count)) return e[i].cid;
  return -1;
}

int32_t ipUniGidMapAddText(IPDoc* doc, IPFont* font, uint16_t cid, uint16_t glyph, const char16_t* text, int32_t count) {
  if (!font || !font->toUnicode || count < 0 || (count > 0 && !text)) return -1;
  if (count == 1) return ipUniGidMapAdd(font, cid, glyph, text[0]);
  // UTF-16BE, as a text read from a CMap program.
  std::string bytes;
  // Each unit is written high byte first: the two letters "fi" become 00 66 00 69. Surrogates need
  // no special case, as both halves are written as they come.
  for (int32_t i = 0; i < count; i++) {
    bytes += static_cast<char>(text[i] >> 8);
    bytes += static_cast<char>(text[i] & 0xFF);
  }
  CMapEntry entry{};
  entry.kind = IP_CMAP_TEXT;
  entry.low = entry.high = cid;
  entry.u.text = ipStringCreate(ipDocGetArena(doc), bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (!entry.u.text || ipCMapAddEntry(font->toUnicode, &entry) != 0) return -1;
  ipCMapSetModified(font->toUnicode, 1);
  int32_t n = 0;
  ipUniGidMapEntries(font, &n);
  // A single 16-bit field cannot hold several letters, so the value stays 0 and
  // ipUniGidMapCIDForText compares the text through the CMap instead.
  const IPUniGidEntry added{cid, 0, glyph, 0};
  if (kvoBufferAppend(&font->uniGidBuffer, &added, sizeof added) != 0) return -1;
  return n;
}

// Handing back the old flag lets a caller set it for a while and then restore it.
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
