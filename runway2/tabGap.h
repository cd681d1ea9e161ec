// Column boundaries from the gaps between words: the gap density array counts, per slot of
// a region's width, the rows in which some word covers it; valleys that are empty enough
// become column boundaries (vertical lines of the table record).
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct TableInfo;

// No density array has more slots than this, however small the text.
constexpr uint32_t TAB_MAX_SLOTS = 1u << 20;

// Tag "processTableGaps".
struct GapRecord {
  KVORect region;
  int32_t rowsWithWords;
  float avgCharWidth;
  uint32_t slots;
  uint32_t* density;      // "Gap Density Array for table"
  int32_t boundaryCount;
  uint32_t boundaries[512];
};

// Adds column boundaries (and, with addRowLines, lines between row bands) found in the region
// (null: the words box). True when boundaries were added; *status 0 or the error.
bool processTableGaps(TableInfo* info, const KVORect* region, bool addRowLines, float step, int* status);
// Fills the gap record's density array. 0, 19 "recordGaps" for a zero width, 4.
int recordGaps(TableInfo* info, GapRecord* gaps, float step, float factor);
// True when at least one boundary was found (kept in gaps->boundaries in order).
bool gapColumns(GapRecord* gaps);
