// Text operators of the page parse (BT ET Tc Tw Tz TL Tf Tr Ts Td TD Tm T* Tj TJ ' " d0 d1)
// and character widths.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"
#include "ipd/ipfobject.h"

struct IPFont;
struct IPVis;
struct IPPage;
struct IPMatrix;

// Letter-spacing markers make a string at most this many entries long.
constexpr int32_t IP_TEXT_MAX_MARKED = 9356;

struct IPContentKeyword {
  const char* text;
  IPOperator handler;
};

// Width of the code in glyph units: CID widths, the Widths entry, else the missing width;
// 0 for code -1. *fromProgram (may be null) is cleared.
float ipFontGetCharWidth(const IPFont* font, int32_t code, int* fromProgram);
// The width of a code from the font's metrics (CID widths, Widths, the standard fonts' tables,
// the missing width); *blank (may be null) becomes 1 for a glyph that may draw nothing (Type 3
// fonts, the program's own Unicode font, TrueType control codes below 32 and FirstChar).
float ipFontLookupCharWidth(const IPFont* font, int32_t code, int* blank);
// The width through the font's cache of the widths of codes below 256 (simple fonts): a cached
// width above 0 is returned, else it is looked up (ipFontLookupCharWidth) and kept.
float ipFontGetCachedCharWidth(IPFont* font, int32_t code, int* blank);
// Whether every width of the font is the same (the non-zero Widths entries of a simple font,
// the W entries of a CID font).
int ipFontHasUniformWidths(const IPFont* font);
// A TrueType (or CID TrueType) font whose descriptor says FixedPitch or whose widths are uniform.
int ipFontIsMonospacedTrueType(const IPFont* font);
// One table of widths: a simple font's Widths, a CID font with at most one W entry.
int ipFontHasSingleWidthTable(const IPFont* font);
const IPContentKeyword* ipTextKeywords(int* count);
// Shows a string: one text object made with the current text state and appended to the page
// (handed out through made when given). With letterSpacing (and a render mode other than 3)
// letter-spacing markers are added. 0, or 35 "Tj requires a string", 28 for 256 line breaks
// or more, 4.
int ipTextShowString(struct IPParseContext* ctx, const IPObj* string, int letterSpacing, IPVis** made = nullptr);
// The device-space size of the font under the state's text rendering matrix (for a Trm below
// 1 unit the font box's height through it, when that is below 40).
float ipTextStateEffectiveSize(const struct IPGState* gs, const IPFont* font);
// A text object on the heap (the caller frees it; the code string stays the caller's) of the
// codes at the size, set in the rectangle (from its top, y running down, when flipped); null
// with error 4.
IPVis* ipTextCreateFree(IPFont* font, float size, int flip, const KVORect* rect, const struct CodeString* codes);
// The shows-invisibles bit (0x10) of a text object's render mode; 0 for other objects.
int ipTextShowsInvisibles(const IPVis* text);
// Path paint kind of a text render mode: 1 and 5 stroke (15), 2 and 6 fill and stroke (1), 7
// clip (18), every other mode fill (5).
int ipTextRenderModeToPaintKind(int mode);
// Whether a code-string entry is a letter-spacing marker (no glyph: it is never drawn or
// written).
bool ipCodeIsLetterSpacingMarker(const struct CodeChar& c);
// Places the text object's characters again from the start matrix (its translation the first
// character's origin) with the object's own font, spacing and word spacing: start and end
// points, quad and box; the end point is written into the matrix's translation.
void ipTextPositionChars(IPVis* text, IPMatrix* start);
// Before a char's attribute changes: when the document records text-layout undo, its change
// identifier is saved (entry 0x8021). 0 or the undo stack's error.
int ipTextSaveUndo(IPPage* page, IPVis* text);
