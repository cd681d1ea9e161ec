// The (CID, glyph, Unicode) triples of a CID-keyed font that the editor gave new characters:
// kept in insertion order on the font, with the font's ToUnicode CMap kept in step.
#pragma once
#include <cstdint>

struct IPDoc;
struct IPFont;

struct IPUniGidEntry {
  uint16_t cid;
  uint16_t unicode;
  uint16_t glyph;
  uint8_t used;
};

// Records the triple: the CID of an existing entry with the same glyph and Unicode value (the
// given CID when that entry has it), else the number of entries before the new one. The
// ToUnicode CMap (when the font has one) is made to map the CID to the value and marked
// modified. -1 when the entries cannot grow; 0 for a null font.
int32_t ipUniGidMapAdd(IPFont* font, uint16_t cid, uint16_t glyph, uint16_t unicode);
// Records a CID whose ToUnicode text is any number of units (a ligature's letters; none for a
// glyph that stands for no character of its own): a one-unit text as ipUniGidMapAdd, other
// texts mapped as text in the ToUnicode CMap (marked modified) and kept as an entry of value 0.
// The entry's index, -1 when the entries cannot grow or the font has no ToUnicode CMap.
int32_t ipUniGidMapAddText(IPDoc* doc, IPFont* font, uint16_t cid, uint16_t glyph, const char16_t* text, int32_t count);
// The CID of an entry with the glyph whose ToUnicode text is the text, or -1.
int32_t ipUniGidMapCIDForText(IPDoc* doc, IPFont* font, uint16_t glyph, const char16_t* text, int32_t count);
// Whether the font's ToUnicode text of the code is the text (no text: the code is mapped to
// nothing).
bool ipFontCodeHasText(IPDoc* doc, IPFont* font, uint32_t code, const char16_t* text, int32_t count);
// The CID of the first entry with the glyph and value, or -1.
int32_t ipUniGidMapCIDFor(const IPFont* font, uint16_t glyph, uint16_t unicode);
// The first entry of the CID, or null.
IPUniGidEntry* ipUniGidMapFind(const IPFont* font, uint16_t cid);
int ipUniGidMapIsUsed(const IPFont* font, uint16_t cid);
void ipUniGidMapMarkUsed(IPFont* font, uint16_t cid);
IPUniGidEntry* ipUniGidMapEntries(const IPFont* font, int32_t* count);
// Sets the font's pending-CIDToGIDMap flag; the previous value.
int ipFontSetCIDMapPending(IPFont* font, int flag);
int ipFontCIDMapPending(const IPFont* font);
void ipFontMarkToUnicodeModified(IPFont* font);
