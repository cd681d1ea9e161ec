// Text operators of the page parse (BT ET Tc Tw Tz TL Tf Tr Ts Td TD Tm T* Tj TJ ' " d0 d1)
// and character widths.
#pragma once
#include <cstdint>

#include "ipd/ipfobject.h"

struct IPFont;
struct IPVis;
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
const IPContentKeyword* ipTextKeywords(int* count);
// Whether a code-string entry is a letter-spacing marker (no glyph: it is never drawn or
// written).
bool ipCodeIsLetterSpacingMarker(const struct CodeChar& c);
// Places the text object's characters again from the start matrix (its translation the first
// character's origin) with the object's own font, spacing and word spacing: start and end
// points, quad and box; the end point is written into the matrix's translation.
void ipTextPositionChars(IPVis* text, IPMatrix* start);
