// CID-keyed fonts (Type 0 fonts with a CIDFontType0 or CIDFontType2 descendant): their program,
// the CIDToGIDMap, the character collection's ordering and Unicode map, and the identity tests.
#pragma once
#include <cstdint>

struct CMap;
struct IPDict;
struct IPDoc;
struct IPFont;
struct RawFontStruct;

// Element 0 of DescendantFonts (references resolved), or null.
IPDict* ipFontGetDescendant(IPDict* type0Dict);
// The program of a Type 0 font: the descendant's FontFile3 read as CFF (kind 8) for
// CIDFontType0, else its FontFile2 or FontFile read as TrueType (kind 16, with the
// CIDToGIDMap and ordering). Without an embedded program: the built-in font of the name, an
// installed font of the name, else (unless it is the Unicode font) the CJK fallback; such a
// program is marked as a substitute. Null when nothing serves.
RawFontStruct* ipType0FontLoadRawFont(IPDoc* doc, IPFont* font, const char* baseFont, const char* resourceFolder);
// Reads the descendant's CIDToGIDMap stream (big-endian glyph indexes) into the font unless the
// font already has a map; a name (Identity) leaves none (CID = glyph index).
void loadCidToGidMap(IPFont* font, RawFontStruct* raw, IPDict* descendant);
// The program's ordering: the ToUnicode CMap's CIDSystemInfo Ordering unless it names
// Identity, else the descendant's.
void ipCIDFontSetOrdering(IPFont* font, RawFontStruct* raw, IPDict* descendant);
// Whether the Encoding name contains "Identity".
bool ipCIDFontHasIdentityEncoding(const IPFont* font);
// Identity-encoded: the Encoding name contains "Identity"; without an Encoding name, when the
// font has no encoding CMap or its name contains "Identity".
bool ipCIDFontIsIdentity(const IPFont* font);
// The glyph of a CID in a CFF program: the glyph whose charset entry is the CID (a name-keyed
// program: the CID as glyph index), or -1.
int32_t ipCFFGlyphForCID(const RawFontStruct* raw, int32_t cid);
// The CID a code stands for: the encoding CMap's value unless the font is Identity-encoded,
// else the code.
uint32_t ipCIDFontCIDOfCode(const IPFont* font, uint32_t code);
// The predefined "Registry-Ordering-UCS2" CMap named by the dictionary's CIDSystemInfo (its
// texts hold only letters, digits, '.', '_' and '-'). Null with 3 "CIDSystemInfo missing from
// CMAP", 12 "Registry missing from CIDSystemInfo" or 12 "Ordering missing from CIDSystemInfo".
CMap* ipCIDSystemInfoLoadUCS2CMap(IPDict* dict);
// Sets the font's Unicode map of its collection (fonts with an encoding CMap only): from the
// encoding CMap's CIDSystemInfo, else the descendant's; failures are cleared.
void ipCIDFontLoadUCS2CMap(IPFont* font);

// ---- writing CID font data ----
// Writes W and DW of the CIDFont dictionary from widths by CID (0: the CID is not listed):
// runs of five or more equal widths become ranges, the rest lists. Nothing is written when no
// CID is listed. 0 or the error code (neither key written then).
int ipCIDFontWriteWidths(IPDoc* doc, IPDict* cidFont, const int32_t* widths, int32_t count, int32_t defaultWidth);
// W of a CIDFontType2 font from the advances of its TrueType program (by the CIDToGIDMap when
// the font has one, else CID = glyph index). 0 or the error code.
int ipCIDType2FontAddWidthsArray(IPDoc* doc, IPDict* cidFont, IPFont* font);
// A CIDToGIDMap stream made from the program's cmap (CIDs below 256 of a Unicode cmap stand
// for WinAnsi codes), set in the CIDFont dictionary. 0, 14 for a program that is not
// TrueType, 26 "No glyphs found in font", 42 "No cmap table in truetype font".
int ipFontAddCidToGIDMap(IPDoc* doc, IPDict* cidFont, RawFontStruct* raw);
