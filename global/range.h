// Page ranges: a fixed set of (first, last) pairs of 0-based page indexes parsed from and
// written back to the text users type ("1-3,7,10-#": 1-based pages, '#' the last page, "-1"
// the whole document). KVO_RANGE_LAST stands for the last page so a range can be kept before
// the page count is known. Errors: 1 text too complex, 12 a part that is not a page range,
// 28 too many parts added, 24 a null record.
#pragma once
#include <cstdint>

constexpr int KVO_RANGE_MAX_PARTS = 50;          // pairs in the record
constexpr int KVO_RANGE_PARSE_PARTS = 24;        // parts a text may hold
constexpr int KVO_RANGE_ADD_PARTS = 49;          // kvoRangeAdd stops with this many parts
constexpr int32_t KVO_RANGE_LAST = 1000000;      // "the last page" in first or last
constexpr int KVO_RANGE_PART_TEXT_MAX = 98;      // characters of one part of a text
constexpr int KVO_RANGE_TEXT_SIZE = 12;          // bytes kvoRangeToStr may write

struct KVORange {
  int32_t parts[KVO_RANGE_MAX_PARTS][2];  // (first, last)
  int32_t count;    // parts in use
  int32_t lowest;   // smallest first index
  int32_t highest;  // largest last index
  int32_t span;     // sum of (last - first) over the parts added with kvoRangeAdd
};

// Resets the record and parses the text (null reads as empty; empty parts are skipped).
// 0, 1 or 12; on error the record holds the parts read before the failure.
[[nodiscard]] int kvoRangeParse(KVORange* range, const char* text);
// Writes the text form into destination (KVO_RANGE_TEXT_SIZE bytes); 0, or 1 when the next
// part does not fit (the parts written so far stay). A null range writes "".
[[nodiscard]] int kvoRangeToStr(char* destination, const KVORange* range);
// Appends one part and updates count, lowest, highest and span; 28 when 49 parts are in use.
[[nodiscard]] int kvoRangeAdd(KVORange* range, int32_t first, int32_t last);
// 1 when a part holds the page index, KVO_RANGE_LAST read as pageCount - 1; 0 for null or empty.
int kvoRangeContains(int32_t page, int32_t pageCount, const KVORange* range);
// A part's first or last index and its length (last - first + 1): 0 for a null record, -1 for
// a part index outside the parts in use.
int32_t kvoRangePartFirst(const KVORange* range, int part);
int32_t kvoRangePartLast(const KVORange* range, int part);
int32_t kvoRangePartLength(const KVORange* range, int part);
// The sum of the part lengths (saturating); 0 for null.
int32_t kvoRangeCount(const KVORange* range);
