// Free-text annotations: writing a laid-out text group back as the annotation's appearance,
// keeping Contents, the default style (DS) and the default appearance (DA) consistent with
// it, the font, size and colour an editor starts from, and a plain appearance of the
// annotation's Contents (one line of text objects a line, in the DA font, aligned by Q,
// clipped to the box) while no text group exists. One thread per document.
#pragma once
#include "ipd/ipannot.h"

struct IPColour;
struct IPFont;

int ipFreeTextAnnotWrite(IPPage* page, IPVis* textGroup, AnnotItem* item, const char16_t* contents, IPFont* font);
IPVis* ipFreeTextAttachToPage(IPPage* page, AnnotItem* item);
IPFont* ipFreeTextGetFont(IPPage* page, AnnotItem* item);
// DA's font name (new text, caller frees), size (integer part; 8 when 1 or less) and fill
// colour. 15 "No /DA for freetext annot" without DA.
int ipFreeTextGetDA(IPPage* page, AnnotItem* item, char** fontName, int* size, IPColour* colour);
char* ipFreeTextGetFontName(IPPage* page, AnnotItem* item, float* size);
int ipFreeTextSetStrokeColour(IPPage* page, AnnotItem* item, const IPColour* colour);
int ipFreeTextAnnotUpdateStrokeColour(IPPage* page, AnnotItem* item, const IPColour* colour);
int ipFreeTextWriteDS(IPPage* page, AnnotItem* item, const IPColour* colour);
bool ipAnnotFreeTextNeedsOffset(IPPage* page, AnnotItem* item);
// Writes the plain appearance of the record's Contents as its "N" stream (BBox [0 0 w h]) and
// loads it back into the record. 0 or the error.
int ipFreeTextWritePlain(IPPage* page, AnnotItem* item);
