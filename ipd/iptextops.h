// Text operators of the page parse (BT ET Tc Tw Tz TL Tf Tr Ts Td TD Tm T* Tj TJ ' " d0 d1)
// and character widths.
#pragma once
#include <cstdint>

#include "ipd/ipfobject.h"

struct IPFont;

struct IPContentKeyword {
  const char* text;
  IPOperator handler;
};

// Width of the code in glyph units: CID widths, the Widths entry, else the missing width;
// 0 for code -1. *fromProgram (may be null) is cleared.
float ipFontGetCharWidth(const IPFont* font, int32_t code, int* fromProgram);
const IPContentKeyword* ipTextKeywords(int* count);
