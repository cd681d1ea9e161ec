// Font samples: a page marked up so that a rendering of an area shows where one font is used.
#pragma once
#include <cstddef>

#include "global/kvoGeom.h"

struct IPPage;
struct IPVis;

// Marks up the list from first (groups entered) for a font-sample rendering of the area (page
// space): text meeting the area whose font's display name is fontName gets render mode 0 and a
// black fill, other text meeting the area opacity 0.2; text outside the area and every other
// object but clip paths and groups are hidden. The changes stay on the page.
void ipPageMarkFontSample(IPPage* page, const char* fontName, IPVis* first, const KVORect* area);
// The display name of a text object's font (subset prefix and PostScript endings taken off)
// into out; "" when the text has no named font.
void ipTextGetFontDisplayName(const IPVis* text, char* out, size_t size);
