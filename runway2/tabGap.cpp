// Column boundaries of table boxes from the gap density of the words across the rows.
#include "runway2/tabGap.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "runway2/tabanalyse.h"

namespace {

// Finds table columns by counting, for each narrow vertical slot of a region, how many text rows
// cover it. processTableGaps settles the region and the average character width, recordGaps turns
// the words into the density array, and gapColumns looks for valleys in it; each boundary it
// accepts becomes a vertical line. The steps share one GapRecord and must run in this order.
// processTableGaps frees the record together with the density array that recordGaps allocates.
int32_t wordLength(const PageWord* w) {
  int32_t n = 0;
  while (w->chars && w->chars[n]) n++;
  return n;
}

bool insideTol(const KVORect* inner, const KVORect* outer) { return kvoRectInsideTol(inner, outer, 0.1f); }

enum GapState { GAP_START, GAP_PLATEAU, GAP_VALLEY, GAP_CLIMB };

}  // namespace

int recordGaps(TableInfo* info, GapRecord* gaps, float step, float factor) {
  const KVORect& region = gaps->region;
  float width = region.right - region.left;
  uint32_t w = width > 0.0f ? static_cast<uint32_t>(width) : 0;
  float a = gaps->avgCharWidth;
  if (a <= 0.0f || w == 0) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "recordGaps");
    return KVO_ERR_RANGE;
  }
  // Slots are counted in character widths: 300 units at 5 per character make 60, and factor 0.5
  // turns them into 30 slots.
  double n = w > 42949671u ? static_cast<double>(w) / a : floor(static_cast<double>(w) / a + 0.5);
  double slots = floor(n * factor);
  if (slots < 1) slots = 1;
  if (slots > TAB_MAX_SLOTS) slots = TAB_MAX_SLOTS;
  gaps->slots = static_cast<uint32_t>(slots);
  gaps->density = static_cast<uint32_t*>(kvoCalloc(sizeof(uint32_t) * gaps->slots, "Gap Density array in table analyse"));
  if (!gaps->density) return KVO_ERR_MEMORY;
  int64_t previous = -1;
  int32_t band = -1;
  gaps->rowsWithWords = 0;
  for (int32_t i = 0; i < info->wordCount; i++) {
    const TabWord& tw = info->words[i];
    if (!insideTol(&tw.box, &region)) continue;
    if (tw.band != band) {
      // A row is counted whenever the band number changes, so the words must arrive band by band.
      gaps->rowsWithWords++;
      band = tw.band;
    }
    // With 30 slots on 300 units, a word from 52 to 98 fills slots 5 to 10. A next word starting
    // at 101 would also begin in slot 10, so it is moved to 11 and the row counts only once there.
    int64_t first = static_cast<int64_t>((tw.box.left - region.left) * static_cast<double>(gaps->slots) / w + 0.5);
    int64_t last = static_cast<int64_t>((tw.box.right - region.left) * static_cast<double>(gaps->slots) / w + 0.5);
    if (last > static_cast<int64_t>(gaps->slots) - 1) last = gaps->slots - 1;
    if (first < 0) first = 0;
    if (first <= previous) first = previous + 1;
    for (int64_t k = first; k <= last; k++) gaps->density[k]++;
    if (first <= last) previous = last;
    if (tw.lastInRow) previous = -1;
  }
  if (info->page && info->page->doc && info->page->doc->runway)
    if (ProgBar* bar = runwayGetProgress(info->page->doc->runway)) kvoProgressStep(bar, step);
  return 0;
}

bool gapColumns(GapRecord* gaps) {
  uint32_t r = static_cast<uint32_t>(gaps->rowsWithWords);
  uint32_t T = gaps->slots * r;
  uint32_t m = 0, k = 0, top = 0, topSlot = 0, E = 0, peak = 0;
  GapState state = GAP_START;
  gaps->boundaryCount = 0;
  auto closeValley = [&](uint32_t upTo, uint32_t value) {
    for (uint32_t j = k + 1; j < upTo; j++) E += r - gaps->density[j];
    // At most a third of the rows may cover the lowest slot, and the gathered emptiness E must
    // reach about a third of the row count. With 6 rows and 30 slots T is 180: E = 2 passes with
    // 111 against 111, E = 1 fails with 55.
    bool boundary = T > 0 && m <= r / 3 && E * 10000u / T >= r * 10000u / (3u * T);
    if (boundary && gaps->boundaryCount < static_cast<int32_t>(sizeof(gaps->boundaries) / sizeof(gaps->boundaries[0])))
      gaps->boundaries[gaps->boundaryCount++] = k;
    // After a rejected valley E is kept and counts towards the next one.
    if (boundary) E = r - value;
  };
  // With 6 rows, densities 6 6 1 0 0 5 6 6 4 drop at slot 2, have their last lowest slot at 4 and
  // climb back to 6; the final 4 closes the valley and records boundary 4.
  for (uint32_t s = 0; s < gaps->slots; s++) {
    uint32_t v = gaps->density[s];
    switch (state) {
      case GAP_START:
        peak = v;
        state = GAP_PLATEAU;
        break;
      case GAP_PLATEAU:
        if (v < peak) {
          m = v;
          k = s;
          E += r - v;
          state = GAP_VALLEY;
        } else {
          peak = v;
        }
        break;
      case GAP_VALLEY:
        if (v > m) {
          top = v;
          topSlot = s;
          state = GAP_CLIMB;
        } else {
          m = v;
          k = s;
          E += r - v;
        }
        break;
      case GAP_CLIMB:
        if (v > top) {
          top = v;
          topSlot = s;
        } else if (v < top) {
          closeValley(topSlot, v);
          m = v;
          k = s;
          state = GAP_VALLEY;
        }
        break;
    }
  }
  // A climb cut off by the right edge still ends its valley. A valley open at that point is
  // dropped, so an empty right margin makes no column.
  if (state == GAP_CLIMB) closeValley(gaps->slots, 0);
  return gaps->boundaryCount > 0;
}

bool processTableGaps(TableInfo* info, const KVORect* region, bool addRowLines, float step, int* status) {
  if (status) *status = 0;
  GapRecord* gaps = static_cast<GapRecord*>(calloc(1, sizeof(GapRecord)));
  if (!gaps) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Failed to allocate memory for Table Gaps");
    if (status) *status = KVO_ERR_MEMORY;
    return false;
  }
  if (region) {
    gaps->region = *region;
    double widths = 0;
    int64_t chars = 0;
    for (int32_t i = 0; i < info->wordCount; i++) {
      const TabWord& tw = info->words[i];
      if (!insideTol(&tw.box, region)) continue;
      widths += tw.box.right - tw.box.left;
      chars += wordLength(tw.word);
    }
    gaps->avgCharWidth = chars ? static_cast<float>(widths / static_cast<double>(chars)) : 0.0f;
  } else {
    gaps->region = info->wordsBox;
    gaps->avgCharWidth = info->avgCharWidth;
  }
  // No width, no columns: a region without measurable text is left as it is.
  if (gaps->avgCharWidth <= 0.0f) {
    free(gaps);
    return false;
  }
  Runway* runway = info->page && info->page->doc ? info->page->doc->runway : nullptr;
  float f = runway ? static_cast<float>(runwayGetLimit(runway, RUNWAY_LIMIT_TABLE_SPACING)) : 1.0f;
  if (f <= 0.0f) f = 1.0f;
  // Half as many slots are each twice as wide, so narrow gaps show up less where vertical lines
  // exist already.
  if (info->vLineCount > 0) f /= 2;
  bool added = false;
  int rc = recordGaps(info, gaps, step, f);
  if (rc) {
    if (status) *status = rc;
  } else if (gaps->rowsWithWords > 4 || info->vLineCount == 0) {
    // Existing vertical lines are supplemented only when more than four rows have words.
    const KVORect& g = gaps->region;
    if (gapColumns(gaps)) {
      float unit = (g.right - g.left) / static_cast<float>(gaps->slots);
      for (int32_t i = 0; i < gaps->boundaryCount; i++)
        addLineToTabInfo(&info->vLines, &info->vLineCount, static_cast<float>(gaps->boundaries[i]) * unit + g.left,
                         g.bottom, g.top);
      // Only column lines count for the result; row lines alone leave it false.
      added = true;
    }
    if (addRowLines) {
      for (int32_t b = 0; b + 1 < info->bandCount; b++) {
        const TabBand& upper = info->bands[b];
        const TabBand& lower = info->bands[b + 1];
        float cu = (upper.high + upper.low) / 2, cl = (lower.high + lower.low) / 2;
        if (cu < g.bottom || cu > g.top || cl < g.bottom || cl > g.top) continue;
        // The line lies halfway between the bands: an upper band ending at 700 and a lower one
        // starting at 690 give 695.
        addLineToTabInfo(&info->hLines, &info->hLineCount, (lower.high + upper.low) / 2, g.left, g.right);
      }
    }
  }
  free(gaps->density);
  free(gaps);
  return added;
}
