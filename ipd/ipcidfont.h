// CID-keyed fonts (Type 0 fonts with a CIDFontType0 or CIDFontType2 descendant): their program,
// the CIDToGIDMap, the character collection's ordering and Unicode map, and the identity tests.
#pragma once
#include <cstdint>

struct CMap;
struct IPDict;
struct IPDoc;
struct IPFont;
struct RawFontStruct;
struct FT_GlyphRec_;
struct FT_GlyphSlotRec_;
struct FT_Bitmap_;

// The FreeType glyph data of a thread: the glyph made by the last stroking, the glyph slot
// whose bitmap it stands in for, and that slot's own bitmap (given back when the glyph goes).
struct IPFtGlyphData {
  FT_GlyphRec_* glyph;
  FT_GlyphSlotRec_* slot;
  FT_Bitmap_* saved;
};
// The calling thread's glyph data record, zeroed on the thread's first use and kept for the
// thread's life.
IPFtGlyphData* ipFtGlyphDataCreate();

// The font of a Type 0 font dictionary: made from its descendant CIDFont (CIDFontType0 or
// CIDFontType2) with ipFontFromDict and then given the Type 0 dictionary; the ToUnicode map
// (taken over; the many-to-one test sets manyToOne), the encoding CMap of /Encoding (a
// predefined name or an embedded stream; Identity and missing or unreadable ones read two-byte
// codes as CIDs), the collection's Unicode map, and the raw font given when the font has none.
// Null without a CIDFont descendant; a dictionary without BaseFont is read all the same.
IPFont* ipType0FontFromDict(IPDoc* doc, IPDict* type0Dict, CMap* toUnicode, RawFontStruct* raw);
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
// A width by CID that lists the CID with width 0 (a glyph of no advance, such as a mark, which
// the default width would make wide).
constexpr int32_t IP_CID_ZERO_WIDTH = -1;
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

// ---- widths and glyphs added by the editor ----
// Reads W, DW and DW2 of the font's CIDFont dictionary (the descendant of a Type 0 font) into
// the font: the width groups in W order, the default width (1000 without DW) and the vertical
// defaults (880 and -1000 without DW2). A malformed W group ends the reading. 0, or 4.
int ipCIDFontReadWidths(IPDoc* doc, IPFont* font);
// The width of a character code in thousandths of an em: the CID the code stands for
// (ipCIDFontCIDOfCode) looked up in W, then in the widths added and not yet written; else the
// default width, with isDefault set. isZero is set for a width of 0. Both flags are optional.
float ipCIDFontCharWidth(IPFont* font, uint32_t code, int* isDefault, int* isZero);
// The width of a CID from W, else from the widths added and not yet written; -1 when neither
// lists it. zero (optional) is set for a width of 0.
float ipCIDFontWidthOfCID(IPFont* font, uint32_t cid, int* zero);
// Adds a width for a CID that has only the default width so far (others are left alone); a
// width of 0 marks the CID used in the font's CID/glyph/Unicode map.
void ipCIDFontAddWidth(IPFont* font, uint32_t cid, float width);
// The number of widths added and not yet written.
int32_t ipCIDFontPendingWidthCount(const IPFont* font);
// Appends the added widths to the descendant's W as "CID CID width" and takes them into the
// font's widths. 0, or the error of the descendant's W (the widths then stay pending).
int ipCIDFontFlushWidths(IPFont* font);
// Gives the CID (-1: the first free CID from 0xE003) the glyph: the map is saved once and
// extended to 0xF900 entries (an identity map for CIDs 0-0xE002 when the font had none). The
// CID used, or -1 (no free CID, or a CID outside the map).
int32_t ipCIDFontSetGlyph(IPFont* font, int32_t cid, uint16_t glyph);
// Keeps a copy of the CIDToGIDMap (once); puts it back (a font that had none keeps its new
// one) and drops the copy; drops the copy.
void ipCIDFontSaveCIDToGIDMap(IPFont* font);
void ipCIDFontRestoreCIDToGIDMap(IPFont* font);
void ipCIDFontDropSavedCIDToGIDMap(IPFont* font);
// The CID of a glyph: without a map the glyph itself; the hint when it maps to the glyph, else
// the first CID that does; -1 for none.
int32_t ipCIDFontCIDForGID(const IPFont* font, uint16_t glyph, int32_t hint);
// The code the ToUnicode map gives the Unicode value, when that code is also the CID of the
// glyph (ipCIDFontCIDForGID with the code as hint); else -1.
int32_t ipCIDFontCodeForGlyph(const IPFont* font, uint16_t glyph, uint32_t unicode);
// Writes a changed CIDToGIDMap (TrueType-based fonts with changes only; the added widths are
// written first) as a new stream the descendant's CIDToGIDMap names. 0 or the error code.
int ipFontRebuildCIDToGIDMap(IPDoc* doc, IPFont* font);
// Frees what the editing above keeps for the font.
void ipCIDFontFreeEdits(IPFont* font);
