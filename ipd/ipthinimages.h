// Display-list clean-ups: thin image strips that one picture was cut into are chained onto the
// first strip so that they draw as one image; and objects crossing a horizontal band of the
// page are shifted down by an amount growing across the band (content below a growing text
// box making room).
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct IPColour;
struct IPPage;
struct IPVis;
struct QuadSpace;

// Chains the strips of every picture of the page (nothing on a page of more objects than the
// page-complexity limit). 0 or the error of a failing step.
int CombineThinImages(IPPage* page);
// Strips at least 2 high: following images of the same stated width whose boxes touch
// vertically. Thin strips: images of the same stated height within 72 points, then any image
// under 5 pixels either way within 72 points. Both need compatible colour spaces and the same
// clip. 0.
int ipImageCombineStrips(IPPage* page, IPVis* head);
int ipImageCombineThinStrips(IPPage* page, IPVis* head);
// Whether the top of one meets the bottom of the other (rounded half away from zero).
int ipRectsTouchVertically(const KVORect* a, const KVORect* b);
// Whether the rectangles intersect or lie at most d apart.
int ipRectsWithinDistance(const KVORect* a, const KVORect* b, float d);
// Equal kinds, or an Indexed space whose base kind is the other's.
int ipColourSpacesCompatible(IPPage* page, const IPColour* a, const IPColour* b);

// Band shift: a y below the band's bottom moves down by amount, one inside the band by a
// share growing from 0 at its top to amount at its bottom, one above stays; y is taken in the
// page's unrotated space. Text is not moved. 0 or an error.
int ipVisShiftInBand(IPPage* page, IPVis* vis, float amount, const KVORect* band, const QuadSpace* qs);
int ipPathShiftInBand(IPPage* page, IPVis* path, float amount, const KVORect* band, const QuadSpace* qs);
int ipImageShiftInBand(IPPage* page, IPVis* image, float amount, const KVORect* band, const QuadSpace* qs);
int ipGroupShiftInBand(IPPage* page, IPVis* group, float amount, const KVORect* band, const QuadSpace* qs);
// The object's box: its top moves when it lies below the band's top, its bottom moves; the
// object is mapped from its old box onto the new one (images by their matrix).
int ipVisShiftBoxInBand(IPPage* page, IPVis* vis, float amount, const KVORect* band, const QuadSpace* qs);
