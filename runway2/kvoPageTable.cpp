// Page tables. Overlapping cells are pulled apart before the grid is built, so every item gets
// a cell of its own whose edges are grid lines.
#include "runway2/kvoPageTable.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "global/kvoError.h"
#include "global/kvoGeom.h"
#include "global/kvoMalloc.h"
#include "global/kvoMemNozzle.h"
#include "global/nozzle.h"
#include "runway2/analyse.h"
#include "runway2/ditem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "runway2/table.h"
#include "runway2/tabanalyse.h"

namespace {

// A grid cell in units from the crop box's top-left corner, y growing downwards.
struct GridCell {
  // The item stays owned by the page. The cell carries only the pointer, for cellAddItem once the
  // grid is built.
  DItem* item;
  float y0, y1, x0, x1;
};

// Edges count as inside, so cells that merely touch still raise flags in pullApart. Their overlap
// is then zero and the move changes nothing.
bool inside(const GridCell& c, float x, float y) { return x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1; }

// Both edges land on their midpoint: e1 = 60 and e2 = 40 give d = -10, so both become 50. Sharing
// one value lets the two edges become a single grid line.
void meet(float& e1, float& e2) {
  float d = (e2 - e1) * 0.5f;
  e2 -= d;
  e1 += d;
}

// Puts Q above P. With P at 40..60 and Q at 0..100, w is 20, Q ends at 50 and P starts at 50, so
// each gives way to the middle of P.
void ruleD(GridCell& P, GridCell& Q) {
  float v = P.y0, w = P.y1 - v;
  if (Q.y0 - v > w) {
    Q.y1 = v;
  } else {
    Q.y1 = v + w / 2;
    P.y0 += w / 2;
  }
}
// Puts Q below P. With P at 40..60 and Q at 0..100, the 40 units left under P exceed P's height of
// 20, so Q becomes 60..100 and P is untouched. With Q at 0..70 only 10 are left, so the two share
// P: Q becomes 50..70 and P 40..50.
void ruleE(GridCell& P, GridCell& Q) {
  float v = P.y1, w = v - P.y0;
  if (Q.y1 - v > w) {
    Q.y0 = v;
  } else {
    Q.y0 = v - w / 2;
    P.y1 -= w / 2;
  }
}
// The counterpart of ruleD along x: Q ends up to the left of P.
void ruleF(GridCell& P, GridCell& Q) {
  float v = P.x0, w = P.x1 - v;
  if (Q.x0 - v > w) {
    Q.x1 = v;
  } else {
    Q.x1 = v + w / 2;
    P.x0 += w / 2;
  }
}
// The counterpart of ruleE along x: Q ends up to the right of P, taking half of P only when what
// remains of Q there is no wider than P.
void ruleG(GridCell& P, GridCell& Q) {
  float v = P.x1, w = v - P.x0;
  if (Q.x1 - v > w) {
    Q.x0 = v;
  } else {
    Q.x0 = v - w / 2;
    P.x1 -= w / 2;
  }
}

// One cell lies in the other, so the outer one has to give up a side.
void containment(GridCell& p, GridCell& q) {
  bool pInner = inside(q, p.x0, p.y0);
  GridCell& I = pInner ? p : q;
  GridCell& O = pInner ? q : p;
  // Each distance is how far the inner cell reaches from one side of the outer; the smallest marks
  // the side it lies closest to, and the outer cell keeps the opposite part. For an outer 0..100
  // square and an inner at x 40..60, y 10..20 they are dR 60, dB 20, dT 90 and dL 60, so ruleE
  // leaves the outer y 20..100.
  float dR = I.x1 - O.x0, dB = I.y1 - O.y0, dT = O.y1 - I.y0, dL = O.x1 - I.x0;
  if (dR >= dB && dB <= dL && dB <= dT)
    ruleE(I, O);
  else if (dR >= dT && dT <= dL && dB >= dT)
    ruleD(I, O);
  else if (dR <= dL && dR <= dB && dR <= dT)
    ruleG(I, O);
  else
    ruleF(I, O);
}

// T, B, L and R tell which edges of p reach into q. They choose the rule, and cells that do not
// meet raise none and stay as they are.
void pullApart(GridCell& p, GridCell& q) {
  bool T = inside(q, p.x0, p.y0) || inside(q, p.x1, p.y0);
  bool B = inside(q, p.x0, p.y1) || inside(q, p.x1, p.y1);
  bool L = inside(q, p.x0, p.y0) || inside(q, p.x0, p.y1);
  bool R = inside(q, p.x1, p.y0) || inside(q, p.x1, p.y1);
  bool spansH = p.x0 <= q.x0 && p.x1 >= q.x1;
  bool spansV = p.y0 <= q.y0 && p.y1 >= q.y1;
  // When p is as wide as q or wider, its corners can lie outside q while its top or bottom edge
  // still crosses it. The corner tests miss that, so the edge is compared on its own; spansV does
  // the same for the sides.
  if (spansH) {
    T = T || (q.y0 <= p.y0 && p.y0 <= q.y1);
    B = B || (q.y0 <= p.y1 && p.y1 <= q.y1);
  }
  if (spansV) {
    L = L || (q.x0 <= p.x0 && p.x0 <= q.x1);
    R = R || (q.x0 <= p.x1 && p.x1 <= q.x1);
  }
  if ((spansH && spansV) || (T && B && L && R)) {
    containment(p, q);
    return;
  }
  // The height of p lies within q. If one side also does, p sticks out on the other and the
  // overlap is split in x.
  if (T && B) {
    if (L && !R) meet(q.x1, p.x0);
    else if (R && !L) meet(p.x1, q.x0);
    else if (!L && !R) {
      // Here p is a band across q, and q keeps the larger remainder. With q at 0..100 and p at
      // 70..80, 70 units above beat 20 below, so ruleD gives q 0..75 and p 75..80.
      if (p.y0 - q.y0 > q.y1 - p.y1) ruleD(p, q);
      else ruleE(p, q);
    }
    return;
  }
  if (!T && !B) {
    if (L && R) {
      if (p.x0 - q.x0 > q.x1 - p.x1) ruleF(p, q);
      else ruleG(p, q);
    } else if (L) {
      meet(q.x1, p.x0);
    } else if (R) {
      meet(p.x1, q.x0);
    }
    return;
  }
  // Exactly one of T and B.
  if (L == R) {
    if (T) meet(q.y1, p.y0);
    else meet(p.y1, q.y0);
  } else if (L) {
    // At an overlapping corner the edges move along the axis with the smaller overlap, which takes
    // the least from both cells. An overlap of 5 in y and 30 in x is split in y.
    if (T) {
      if (q.y1 - p.y0 < q.x1 - p.x0) meet(q.y1, p.y0);
      else meet(q.x1, p.x0);
    } else {
      if (p.y1 - q.y0 < q.x1 - p.x0) meet(p.y1, q.y0);
      else meet(q.x1, p.x0);
    }
  } else {
    if (T) {
      if (p.x1 - q.x0 > q.y1 - p.y0) meet(q.y1, p.y0);
      else meet(p.x1, q.x0);
    } else {
      if (p.x1 - q.x0 > p.y1 - q.y0) meet(p.y1, q.y0);
      else meet(p.x1, q.x0);
    }
  }
}

// Subtracting from crop.top turns the upward page y into a downward one: with a crop top of 842,
// an item top of 800.5 becomes 41. Dropping fractions lets nearly aligned items share a grid line.
GridCell toGrid(DItem* item, const KVORect& crop) {
  GridCell c{item, std::trunc(crop.top - item->rect.top), std::trunc(crop.top - item->rect.bottom),
             std::trunc(item->rect.left - crop.left), std::trunc(item->rect.right - crop.left)};
  // A cell without extent would have both edges on one grid line and span no row or column, so it
  // gets one unit.
  if (c.y1 - c.y0 == 0) c.y1 = c.y0 + 1;
  if (c.x1 - c.x0 == 0) c.x1 = c.x0 + 1;
  return c;
}

// Index of the line equal to v (the nearest one for a value pulled to a half).
int32_t lineIndex(const std::vector<float>& lines, float v) {
  int32_t best = 0;
  for (int32_t i = 0; i < static_cast<int32_t>(lines.size()); i++)
    if (std::fabs(lines[i] - v) < std::fabs(lines[best] - v)) best = i;
  return best;
}

}  // namespace

int pageTableAnalyse(KVOPage* page) {
  // Any non-zero result ends here, before tables are made from an incomplete analysis.
  if (int rc = kvoPageAnalyse(page)) return rc;
  // The grids the table analysis recorded become Runway tables (those not built yet).
  return tablesFromRecorded(page);
}

int pageTable(KVOPage* page, int withPictures) {
  if (!page) return KVO_ERR_INVALID_ARG;
  if (page->doc && (page->doc->flags1 & PAGE_TABLE_FLAG_GRID)) return pageGridTable(page, withPictures);
  const KVORect& crop = page->crop;
  std::vector<GridCell> cells;
  int32_t count = 0;
  DItemGalley** galleys = kvoPageGetGalleys(page, 0, &count);
  for (int32_t i = 0; i < count; i++) cells.push_back(toGrid(&galleys[i]->head, crop));
  // The array is released before the failure check, so both outcomes free it. The galleys
  // themselves must stay, as the cells point to them.
  free(galleys);
  if (count < 0) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  if (withPictures) {
    DItemPicture** pictures = kvoPageGetImages(page, 0, &count, nullptr);
    for (int32_t i = 0; i < count; i++) {
      const KVORect& r = pictures[i]->head.rect;
      // Pictures without area are left out, whereas a galley without extent is widened by toGrid.
      if (r.right - r.left == 0 || r.top - r.bottom == 0) continue;
      cells.push_back(toGrid(&pictures[i]->head, crop));
    }
    free(pictures);
    if (count < 0) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  }
  if (cells.empty()) return 0;
  // Each pair is handled once, on the edges earlier pairs left behind, so the order of the cells
  // influences the result.
  for (size_t a = 0; a < cells.size(); a++)
    for (size_t b = a + 1; b < cells.size(); b++) pullApart(cells[a], cells[b]);

  std::vector<float> xs{0}, ys{0};
  for (const GridCell& c : cells) {
    xs.push_back(c.x0);
    xs.push_back(c.x1);
    ys.push_back(c.y0);
    ys.push_back(c.y1);
  }
  std::sort(xs.begin(), xs.end());
  // unique drops only neighbouring duplicates, which is why the lines are sorted first.
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  // The row loop below looks at just one candidate, cells[next], so the cells must come in the
  // order it meets them: top to bottom, then left to right.
  std::stable_sort(cells.begin(), cells.end(),
                   [](const GridCell& a, const GridCell& b) { return a.y0 < b.y0 || (a.y0 == b.y0 && a.x0 < b.x0); });

  DItemTable* table = tableCreate(page, nullptr);
  if (!table) return kvoErrorCode();
  int32_t columns = static_cast<int32_t>(xs.size()) - 1;
  // The first row fixes the column widths: one empty cell per column interval.
  TableRow* first = tableAddRow(table);
  if (!first) return kvoErrorCode();
  for (int32_t c = 0; c < columns; c++) {
    KVORect r{};
    r.left = crop.left + xs[c];
    r.right = crop.left + xs[c + 1];
    r.top = r.bottom = crop.top;
    if (!tableAddCell(first, 1, 1, &r, 0, 0)) return kvoErrorCode();
  }
  // For each column, how many of the coming rows are still covered by a cell that started higher
  // up.
  std::vector<int32_t> spans(static_cast<size_t>(columns), 0);
  size_t next = 0;
  for (int32_t n = 0; n + 1 < static_cast<int32_t>(ys.size()); n++) {
    TableRow* row = tableAddRow(table);
    if (!row) return kvoErrorCode();
    int32_t col = 0;
    while (col < columns) {
      bool starts = next < cells.size() && lineIndex(ys, cells[next].y0) == n && lineIndex(xs, cells[next].x0) == col;
      if (starts) {
        const GridCell& c = cells[next++];
        // At least one column and one row are taken, even when both edges resolve to the same
        // line.
        int32_t colEnd = std::max(col + 1, lineIndex(xs, c.x1));
        int32_t rowEnd = std::max(n + 1, lineIndex(ys, c.y1));
        colEnd = std::min(colEnd, columns);
        KVORect r{};
        r.left = crop.left + xs[col];
        r.right = crop.left + xs[colEnd];
        r.top = crop.top - ys[n];
        r.bottom = crop.top - ys[rowEnd];
        TableCell* cell = tableAddCell(row, colEnd - col, rowEnd - n, &r, 0, 0);
        if (!cell) return kvoErrorCode();
        cellAddItem(cell, c.item);
        for (int32_t k = col; k < colEnd; k++) spans[k] = rowEnd - n - 1;
        col = colEnd;
        continue;
      }
      // A covered column gets no cell of its own; its count drops by one in each row passed.
      if (spans[col] > 0) {
        spans[col]--;
        col++;
        continue;
      }
      // A run of free columns up to the next covered column or the next cell's start.
      int32_t runEnd = col + 1;
      while (runEnd < columns && spans[runEnd] == 0 &&
             !(next < cells.size() && lineIndex(ys, cells[next].y0) == n && lineIndex(xs, cells[next].x0) == runEnd))
        runEnd++;
      KVORect r{};
      r.left = crop.left + xs[col];
      r.right = crop.left + xs[runEnd];
      r.top = crop.top - ys[n];
      r.bottom = crop.top - ys[n + 1];
      if (!tableAddCell(row, runEnd - col, 1, &r, 0, 0)) return kvoErrorCode();
      col = runEnd;
    }
  }
  return 0;
}

DItemTable* largestTableIn(KVOPage* page, const KVORect* rect) {
  DItemTable* best = nullptr;
  // Starting below zero lets a table that only touches the area, with a product of 0, still be
  // chosen.
  double bestArea = -1;
  KVORect area = *rect;
  kvoRectNormalise(&area);
  for (DItemTable* t = page ? page->tables : nullptr; t; t = t->nextTable) {
    KVORect r = t->head.rect;
    kvoRectNormalise(&r);
    float left = std::max(r.left, area.left), right = std::min(r.right, area.right);
    float bottom = std::max(r.bottom, area.bottom), top = std::min(r.top, area.top);
    if (left > right || bottom > top) continue;
    double product = std::fabs(std::trunc(top - bottom)) * std::fabs(std::trunc(right - left));
    if (product > bestArea) {
      best = t;
      bestArea = product;
    }
  }
  return best;
}

istr tableTextIn(KVOPage* page, const KVORect* rect, KVOStyle* style, int32_t* units) {
  // Clearing first lets a caller tell the two null results apart: no table leaves no error behind
  // from earlier work.
  kvoClearError();
  if (units) *units = 0;
  if (!page || !rect) return nullptr;
  if (pageTableAnalyse(page)) return nullptr;
  DItemTable* table = largestTableIn(page, rect);
  if (!table) return nullptr;
  Runway* runway = page->doc ? page->doc->runway : nullptr;
  nozzle* memory = kvoMemNozzleCreate();
  if (!memory || !runway || runwayPushNozzle(runway, memory)) {
    if (memory) kvoNozzleClose(memory);
    return nullptr;
  }
  // The table is written with its own page current, and the previous page is put back whether or
  // not the output succeeds.
  int32_t saved = kvoDocGetCurrentPage(page->doc);
  kvoDocSetCurrentPage(page->doc, page->index);
  int rc = ditemOutput(&table->head, style, 0);
  kvoDocSetCurrentPage(page->doc, saved);
  // The text is taken while the memory nozzle is still on the Runway, before the pop.
  istr text = rc ? nullptr : kvoMemNozzleGetText(memory, units);
  runwayPopNozzle(runway);
  return text;
}

DItemPicture** tableImagesIn(KVOPage* page, const KVORect* rect, int32_t* count) {
  *count = 0;
  if (pageTableAnalyse(page)) {
    *count = -1;
    return nullptr;
  }
  int32_t all = 0;
  // Only the count matters here: a page without pictures ends early, before any table is searched.
  DItemPicture** pictures = kvoPageGetImages(page, 0, &all, nullptr);
  free(pictures);
  if (all < 0) {
    *count = -1;
    return nullptr;
  }
  if (all == 0) return nullptr;
  KVORect area = *rect;
  kvoRectNormalise(&area);
  DItemTable* table = largestTableIn(page, &area);
  if (!table) return nullptr;
  std::vector<DItemPicture*> found;
  for (TableRow* row = table->firstRow; row; row = row->next)
    for (TableCell* cell = row->firstCell; cell; cell = cell->next)
      for (DItem* item = cell->content; item; item = item->nextInCell)
        if (item->kind == DITEM_PICTURE) found.push_back(reinterpret_cast<DItemPicture*>(item));
  if (found.empty()) return nullptr;
  // Allocated apart from the vector, since the caller keeps the array and frees it.
  auto* list = static_cast<DItemPicture**>(kvoMalloc(sizeof(DItemPicture*) * found.size(), "kvoPageGetImages"));
  if (!list) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Not enough memory for image array");
    *count = -1;
    return nullptr;
  }
  for (size_t i = 0; i < found.size(); i++) list[i] = found[i];
  *count = static_cast<int32_t>(found.size());
  return list;
}
