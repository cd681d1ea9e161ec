// Character deletion, line moves and edit adjustments of text lines. One thread per page.
#pragma once
#include <cstdint>

struct tline;

// Every char of the lines from start up to (not including) end gets all four spacing values
// 0, and each line's squeezed byte is cleared. flags: reserved, pass 0.
void ipTLClearSpacing(int32_t flags, tline* end, tline* start);
// Every char of start and the lines after it: char spacing += charDelta / 1000, word spacing
// += wordDelta / 1000.
void ipTLAddSpacing(tline* start, float wordDelta, float charDelta);
