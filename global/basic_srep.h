// The named-value macro NESTING: a macro target over a 32-bit integer owned by the caller
// (the bookmark export's nesting level). Without arguments it writes the value as two-digit
// decimal; with one, the argument read as a decimal integer plus the value. A text value,
// when set, is written instead of the number.
#pragma once
#include <cstdint>

#include "global/ichar.h"

struct SrepTarget;

struct BasicSrep {
  char name[16];  // "NESTING"
  istr text;      // written in place of the number when set (owned)
  int32_t* value; // owned by the caller
};

// New NESTING target over *value (tag "Basic Srep"); both target flags 1. Null with error 4.
SrepTarget* basicSrepCreateTarget(int32_t* value);
