// Reading lines of loose text: a run of display-list objects turned into its text objects in
// line order, consecutive texts grouped into lines by the vertical overlap of their upright
// boxes and each line sorted from left to right.
#pragma once
#include <cstdint>

struct IPVis;
struct KVOBuffer;

// A new heap array (caller frees) of the text objects of objects[0..*count) in line order;
// *count becomes their number. Null with *count 0 when there is no text object or memory runs
// out (the input stays the caller's).
IPVis** ipOrderTextByLines(IPVis** objects, int32_t* count);
// Sorts the line's objects from left to right, appends them to the result and clears the line
// (nothing for an empty line). 0, or 4 when the result cannot grow.
int ipLineFlush(KVOBuffer* line, KVOBuffer* result);
// 1 when a's upright quad starts right of b's (both turned by minus a's text angle), else 0.
int ipLineCompareX(const void* a, const void* b);
