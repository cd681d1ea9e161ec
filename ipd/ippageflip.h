// Page flip: the page's arrangement mirrored horizontally about the middle of its media box,
// for a translation into a language written in the other direction. Text boxes and drawn paths
// keep their own reading direction: they move to their mirrored place (a box at the left margin
// ends at the right margin, one turned by an angle ends turned by minus that angle). Images,
// forms, shadings and loose text are mirrored by the matrix. Editing thread only.
#pragma once

struct IPPage;
struct IPVis;

// Mirrors the page: the crop box is mapped by x' = width - x, every top-level object is
// transformed (galleys and paths moved to their mirrored place, with their runaround profiles
// mirrored), then every galley is laid out again. 0, or the error of reading the content.
int ipPageFlipHorizontal(IPPage* page);
// Moves the object to its mirrored place on the page (turned objects end at minus their angle).
// A text galley moves with its lines. 0 or the transform's error.
int ipVisFlipPlace(IPPage* page, IPVis* object);
