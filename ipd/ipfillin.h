// Fill-in field detection on a flat form: where a click with the text tool falls into a blank
// drawn as a box, comb cells, a line of underscores or a check-box text box, the blank's
// rectangle and whether it takes text or a tick.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct IPPage;
struct IPVis;

struct IPFieldRequest {
  KVORect result;     // out: the blank
  int32_t textField;  // out: a text line (underscores) or a wide rectangle
  int32_t tickBox;    // out: a square tick box or a check-box text box
  float fontSize;     // in: size of the text to type; 0 is taken as 14 and written back
  int32_t forceTick;  // in: treat a found box as a tick box
  IPVis* best;        // out: the object that gave the blank
};

// Whether a blank lies at the point (page space); the request's result and flags are set.
int ipPageFindFieldAt(IPFieldRequest* request, IPPage* page, const KVOPoint* point);
// The rectangle holds the point; or, for an underline (wider than 35, lower than 2), the
// rectangle raised to the font size above its bottom (changed in place) holds it.
int ipRectHoldsFieldPoint(KVORect* rect, const KVOPoint* point, float fontSize);
// Every character of the text is "_".
int ipTextIsUnderscores(const IPVis* text);
// Cuts the text so that its run of underscore glyphs stands as an object of its own; false
// when the text holds none.
int ipTextSplitUnderscores(IPPage* page, IPVis* text);
