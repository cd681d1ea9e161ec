// Overprinted bold text: many documents fake bold by drawing a glyph again at almost the same
// place. Detection merges such copies (same font, size, colours and render mode) into one glyph
// marked bold; emboldening draws each bold-marked text twice more, shifted by a fiftieth of its
// size either way, so that it looks bold again.
#pragma once
#include <cstdint>

#include "global/kvoQuad.h"

struct IPMatrix;
struct IPPage;
struct IPVis;

// One drawn glyph: a text object and the index of the glyph in it.
struct IPDupGlyph {
  IPVis* text;
  int32_t index;
  KVOQuad quad;
  int32_t quadKnown;
};

// At most this many records (the looked-at glyph and its copies).
constexpr int32_t IP_DUP_GLYPH_MAX = 100;

// With the thread's bold detection on: merges the page's overprinted glyphs. True when one was.
bool ipPageDetectBoldText(IPPage* page);
// Another of the texts covers more than 90 percent of the text's box.
bool ipTextOverlapsAnother(IPVis** texts, int32_t count, const IPVis* text);
// Fills records 1.. with the copies of the glyph in record 0; the number of records filled.
int32_t ipTextFindDuplicateGlyphs(IPPage* page, IPDupGlyph* records);
// Removes the copies and leaves record 0's glyph as a one-glyph text marked bold (returned).
IPVis* ipTextMergeDuplicates(IPPage* page, IPDupGlyph* records, int32_t count);
// Unlinks every text object without a glyph.
void ipPageRemoveEmptyTexts(IPPage* page);
// Draws every bold-marked text twice more, shifted by plus and minus a fiftieth of its size
// (linked after it), and every text noting a copy struck aside over it once more where the
// copy stood, linked after the text's outermost group (so that the copy is written after the
// box's text, and read back as a copy of its word). made, when given, is called with each
// copy of the second kind.
void ipPageEmboldenTexts(IPPage* page, void (*made)(IPPage* page, IPVis* copy) = nullptr);
// The text draws copies of itself in the decoration pass (marked bold, or noting a copy).
bool ipTextDrawsCopies(const IPVis* text);
// A copy of the text moved by (dx, dy) along its own axes, linked after it; null on failure.
IPVis* ipTextMakeOffsetCopy(IPPage* page, IPVis* text, float dx, const IPMatrix* inverse, float dy);
// The text's bold mark.
void ipTextSetBold(IPVis* text, int on);
int ipTextGetBold(const IPVis* text);
