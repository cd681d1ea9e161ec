// What lies under the mouse in the page view: the export box (a Runway annotation item of a
// box kind or a link) at a point, the crop box of a page, and the article bead at a point.
#pragma once
#include <cstdint>

struct IPDict;
struct IPDoc;
struct KVOAnnotItem;
struct KVORect;

// The smallest item starting on page whose range holds the page, whose kind is subtype (any
// for null) and whose rectangle holds (x, y), edges included; the first of equal areas wins and
// an area of 100,000,000 or more never does. Its rectangle and flags are handed out (either
// out may be null). Null when none.
KVOAnnotItem* corvanFindBoxAt(KVOAnnotItem* items, int32_t page, float x, float y, const char* subtype, KVORect* rect,
                              int32_t* flags);
// The first "Kestu Crop Box" item whose range holds the page and starts at it, or null.
KVOAnnotItem* corvanFindCropBox(KVOAnnotItem* items, int32_t page);
// The first bead (threads and beads in order) on the page whose rectangle holds (x, y); its
// rectangle is handed out. Null when none.
IPDict* corvanFindBeadAt(IPDoc* doc, int32_t page, float x, float y, KVORect* rect);
