// Gridded text: the text lines of a page (or of an area of it) placed on a grid of character
// cells, so that columns and indents survive as spaces and vertical gaps as blank lines. Each
// line's text still goes through the style's character markup and output map. The character
// width of the grid is cached for the process and reused while a document's pages stay within
// 20 % of it. Failures are recorded for the calling thread: 4 with the allocation tag.
#pragma once
#include <cstdint>

#include "global/ichar.h"

struct KVOPage;
struct KVORect;
struct KVOStyle;

// U+EFFA: spaces at the start and end of a line's text; written as nothing.
constexpr ichar GRID_EDGE_SPACE = 0xEFFA;

// New istr (caller frees) of the gridded text of the page, or of the area (page space, either
// corner order; null for the crop box), between the style's PAGE texts; *units its length.
// Null when analysis or output failed.
istr griddedTextPage(KVOPage* page, KVOStyle* style, const KVORect* area, int32_t* units);
// Writes the grid of the area into the Runway's top nozzle; share is the progress to spend.
// 0 or the failure's code.
int griddedTextLayout(KVOPage* page, KVOStyle* style, float share, const KVORect* area);
