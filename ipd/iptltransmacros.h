// The bracketed macros of translation templates ([FID], [FONTNAME], [SEGMENTS], ...): targets
// of the context's macro engine that read the context's current page, line, paragraph, galley,
// character, style or sentence, and the expansion of template texts through them.
#pragma once
#include <cstdint>

#include "global/ichar.h"

struct IPTranslate;
struct TransSegment;

// Registers every translation macro on the context's engine (a target that cannot be made is
// skipped). 0.
int ipTranslateRegisterMacros(IPTranslate* t);
// New 16-bit text of the template text with its macros expanded (the buffer grows as the
// engine asks); null with the error set.
ichar* parseMacros2UTF8(IPTranslate* t, const ichar* text);
// The same as a new UTF-8 text.
char* ipTranslateExpandUTF8(IPTranslate* t, const ichar* text);
// The sentences of a paragraph text; count receives their number. Free with
// ipTranslateFreeSegments.
TransSegment* createSegmentArray(const ichar* text, int32_t* count);
void ipTranslateFreeSegments(TransSegment* segments, int32_t count);
