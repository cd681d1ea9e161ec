// Arrangement of the object selection: sorting selected objects into drawing order and
// moving them to the front or the back of their page as one undo step (ipd/ipselect.h).
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct IPSelect;
struct IPPage;
struct IPVis;

// Sorts the array into the page's drawing order; objects not on the page (and nulls) go last.
// 0, or 4 when the order cannot be built.
int ipSelectSortByDrawingOrder(IPPage* page, IPVis** objects, int32_t count);
// Moves the selected objects of the page, in drawing order and keeping the clip groups of
// selected clip paths, to the end (front) or the start (back) of the page's list as the undo
// step "bring to front" or "send to back": a deletion entry per object, a paste entry for the
// moved run. out (when given) receives the union of the boxes of the outermost groups holding
// the objects. Nothing happens (0) without a selection on that page. 0 or the error (the step
// stays open).
int ipSelectBringToFront(IPSelect* select, int32_t pageIndex, KVORect* out);
int ipSelectSendToBack(IPSelect* select, int32_t pageIndex, KVORect* out);
// The arrangement inside a step the caller has opened (grouping brings the selection to the
// front first): front 1 or 0 for the back.
int ipSelectArrange(IPSelect* select, int32_t pageIndex, KVORect* out, int front);
