// Runway text output: what the macro modules need of it so far. outputExpandText expands a
// text through the Runway's macro engine with a document current, doubling the buffer while
// the engine reports that it is too small; styleCloseRuns closes the character markup runs
// that are open on a style (no markup runs are kept yet, so there is nothing to close).
#pragma once
#include <cstdint>

#include "global/ichar.h"

struct KVODoc;
struct KVOStyle;
struct OutputMap;

// Largest expansion buffer tried, in units.
constexpr int32_t OUTPUT_EXPAND_BOUND = 0x800000;

// New istr with the macros of text expanded (its length in *units), with doc as the Runway's
// current document and map as doc's current output map. Null for a null text (error
// cleared); otherwise null with the engine's code (message "Macro %s in %s"), or 1 "%d bytes
// required" when even the largest buffer is too small.
istr outputExpandText(KVODoc* doc, OutputMap* map, const ichar* text, int32_t* units);

// Closes the open character runs down to the given run description (all of them with
// bits 0, font -1, entity 255). 0 or an error code.
int styleCloseRuns(KVODoc* doc, KVOStyle* style, uint32_t bits, int32_t font, uint32_t colour, float size,
                   void* link, int32_t entity, int32_t footnote);
