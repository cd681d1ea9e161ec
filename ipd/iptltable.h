// Table detection on parsed pages: vertical separator segments between table columns, found
// from runs of text objects whose start points line up (ipPageComputeTables) and from vertical
// channels of white space between text (ipPageFindTextGaps), added to the page's table-line
// buffer (the separator buffer of ipd/ippage.h: x, y float pairs, two points per segment).
#pragma once
#include <cstdint>

#include "global/kvoQuad.h"
#include "ipd/ippage.h"

struct KVOBuffer;

// A gap of white space right of a text: its quad, the number of gaps merged into it (0: merged
// away) and the least width that counts (the opening text's average character width).
struct IPTextGap {
  KVOQuad quad;
  int32_t count;
  float minWidth;
};

// The gap finder examines at most this many text objects per page (a budget that bounds its
// quadratic cost the same on every machine).
constexpr int32_t IP_TABLE_GAP_TEXT_BUDGET = 20000;

// 0, or the recorded error.
int ipPageComputeTables(IPPage* page);
int ipPageFindTextGaps(IPPage* page);
// Both detectors after a page parse: the page's table lines are found afresh. A detector that
// fails leaves the segments found before it.
void ipPageDetectTables(IPPage* page);
// Merges stacked gaps of one channel; the number of records left.
int32_t mergeAdjacentGaps(IPPage* page, KVOBuffer* gaps);
// The page's table-line points as float pairs (x, y), two points a segment, and their count;
// null and a count of 0 when there are none. A removed point reads (-1000000, -1000000).
float* ipPageGetTableLines(IPPage* page, int32_t* count);
// Marks the point of the index removed when the index is valid; the point count.
int32_t ipPageRemoveTableLine(IPPage* page, int32_t index);
// Stacked single-line (or centred) galleys of a column, lined up one above the other, widen to
// the column's widest about their centres (table detection on only). 0.
int ipPageAlignGalleyColumns(IPPage* page);
void ipPageAddTableLine(IPPage* page, const KVOPoint* a, const KVOPoint* b);
// Whether text objects cover more than 1 percent of the quad.
bool ipPageTextCoversQuad(IPPage* page, const KVOQuad* quad);
