// Table analysis of table boxes: words, row bands, ruling lines and the cell grid.
#include "runway2/tabanalyse.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "global/utils.h"
#include "ipd/ipannot.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipmatrix.h"
#include "ipd/ippage.h"
#include "ipd/ippath.h"
#include "ipd/ipvisual.h"
#include "runway2/wordList.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "runway2/ditem.h"
#include "runway2/table.h"
#include "runway2/tabGap.h"
#include "runway2/zone.h"

namespace {

// Turns a box on a page into a grid of cells, and such grids into table items. tableAnalyse
// gathers the words in the box, groups them into row bands, takes column and row lines from drawn
// paths, from gaps between words or from both, and then builds the cells, with one TableInfo
// carrying the state between these steps. Where vertical rules exist the cells are built twice: a
// trial pass records regions to search for more boundaries, and the final pass links a grid to the
// page. tablesFromRecorded then makes rows and cells of the grids and attaches galleys and
// pictures.
ProgBar* progressOf(const KVOPage* page) {
  return page && page->doc && page->doc->runway ? runwayGetProgress(page->doc->runway) : nullptr;
}

void report(const KVOPage* page, float amount) {
  if (ProgBar* bar = progressOf(page)) kvoProgressStep(bar, amount);
}

// A rectangle of unrotated page space into the page's space.
KVORect toSpace(const KVOPage* page, const KVORect* r) {
  // All four corners are transformed and boxed again, because a rotation can change which corner
  // is the top left one. Without a transform the rectangle keeps its place.
  KVOQuad q;
  q.p[0] = {r->left, r->bottom};
  q.p[1] = {r->left, r->top};
  q.p[2] = {r->right, r->top};
  q.p[3] = {r->right, r->bottom};
  if (page->space && page->space->transform) page->space->transform(page->space, &q);
  KVORect out;
  kvoQuadBBox(&out, &q);
  return out;
}

KVOPoint pointToSpace(const KVOPage* page, KVOPoint p) {
  KVOQuad q;
  // The transform works on a quad, so the point is put in all four corners and one of them is read
  // back.
  for (auto& c : q.p) c = p;
  if (page->space && page->space->transform) page->space->transform(page->space, &q);
  return q.p[0];
}

// The y axis points up, so top is the larger value.
float area(const KVORect* r) { return (r->right - r->left) * (r->top - r->bottom); }

int32_t wordLength(const PageWord* w) {
  int32_t n = 0;
  while (w->chars && w->chars[n]) n++;
  return n;
}

// Codes up to 32 count as blank. A word with no characters is blank too, so tableWords leaves it
// out.
bool allSpaces(const PageWord* w) {
  for (int32_t i = 0; w->chars && w->chars[i]; i++)
    if (w->chars[i] > 32) return false;
  return true;
}

// Highest band first, so band 0 is the top row of the table.
int bandOrder(const void* a, const void* b) {
  const TabBand* x = static_cast<const TabBand*>(a);
  const TabBand* y = static_cast<const TabBand*>(b);
  return x->high > y->high ? -1 : x->high < y->high ? 1 : 0;
}

// Reads the band numbers, so they must be assigned before the words are sorted with this.
int wordOrder(const void* a, const void* b) {
  const TabWord* x = static_cast<const TabWord*>(a);
  const TabWord* y = static_cast<const TabWord*>(b);
  if (x->band != y->band) return x->band < y->band ? -1 : 1;
  return x->box.left < y->box.left ? -1 : x->box.left > y->box.left ? 1 : 0;
}

int lineAscending(const void* a, const void* b) {
  float x = static_cast<const TabLine*>(a)->position, y = static_cast<const TabLine*>(b)->position;
  return x < y ? -1 : x > y ? 1 : 0;
}

// Horizontal lines run from top to bottom, in the same direction as the bands.
int lineDescending(const void* a, const void* b) { return -lineAscending(a, b); }

// The extents belong to their line, so the lists go before the array. A null array is accepted.
void freeLines(TabLine* lines, int32_t count) {
  for (int32_t i = 0; lines && i < count; i++) {
    for (TabExtent* e = lines[i].extents; e;) {
      TabExtent* n = e->next;
      free(e);
      e = n;
    }
  }
  free(lines);
}

// Expects sorted lines, since only the last kept line is compared. It keeps its own position while
// others join it: of 100, 104 and 108, the second joins the first, but 108 is 8 away from 100 and
// stays separate.
void mergeLines(TabLine* lines, int32_t* count) {
  int32_t kept = 0;
  for (int32_t i = 0; i < *count; i++) {
    if (kept > 0 && static_cast<int32_t>(fabsf(lines[i].position - lines[kept - 1].position)) < 5) {
      // The merged line keeps the extents of both, so a rule drawn in pieces still covers each
      // piece and its breaks stay visible to extentsContain.
      TabExtent** at = &lines[kept - 1].extents;
      while (*at) at = &(*at)->next;
      *at = lines[i].extents;
      // The extents now hang on the kept line; clearing this pointer leaves them with one owner.
      lines[i].extents = nullptr;
      continue;
    }
    lines[kept++] = lines[i];
  }
  *count = kept;
}

// Both ends count as inside. Lines are not taken as running through the whole table: a break in
// the extents is what lets cells span columns or rows.
bool extentsContain(const TabLine* line, float v) {
  for (const TabExtent* e = line->extents; e; e = e->next)
    if (e->from <= v && v <= e->to) return true;
  return false;
}

// Whether the range [a, b] meets [lo, hi]: it covers the whole range or an end lies inside.
bool rangeMeets(float a, float b, float lo, float hi) {
  if (a > b) std::swap(a, b);
  return (a <= lo && b >= hi) || (a >= lo && a <= hi) || (b >= lo && b <= hi);
}

// State for walking one path: matrix takes its points to page coordinates, and current is the last
// point, already in the page's space.
struct RuleWalk {
  TableInfo* info;
  KVOPage* page;
  const IPMatrix* matrix;
  KVOPoint current;
};

KVOPoint walkPoint(RuleWalk* w, const KVOPoint* p) {
  KVOPoint q = *p;
  // The path's own matrix is applied before the page's transform; the words box that the points
  // are compared with is in the space reached after both.
  if (w->matrix && !ipMatrixIsIdentity(w->matrix)) ipMatrixTransformKVOPoint(&q, w->matrix, p);
  return pointToSpace(w->page, q);
}

int ruleMove(const KVOPoint* p, void* user) {
  RuleWalk* w = static_cast<RuleWalk*>(user);
  w->current = walkPoint(w, p);
  return 1;
}

// Curves give no rule, but their end point must be kept, because the next straight segment starts
// there.
int ruleCurve(const KVOPoint*, const KVOPoint*, const KVOPoint* p3, void* user) { return ruleMove(p3, user); }
int ruleCurve2(const KVOPoint*, const KVOPoint* p2, void* user) { return ruleMove(p2, user); }

int ruleLine(const KVOPoint* p, void* user) {
  RuleWalk* w = static_cast<RuleWalk*>(user);
  TableInfo* info = w->info;
  const KVORect& wb = info->wordsBox;
  KVOPoint a = w->current, b = walkPoint(w, p);
  w->current = b;
  // The casts cut the fraction, so an x difference of 5 or more counts as horizontal. From (100,
  // 200) to (300, 203) gives a line at y 200 from 100 to 300. A slanted segment that is also 5 or
  // more high fails the next test and is dropped.
  if (static_cast<int32_t>(fabsf(a.x - b.x)) > 4 || a.y == b.y) {
    if (static_cast<int32_t>(fabsf(a.y - b.y)) < 5 && a.y >= wb.bottom && a.y <= wb.top &&
        rangeMeets(a.x, b.x, wb.left, wb.right))
      addLineToTabInfo(&info->hLines, &info->hLineCount, a.y, fminf(a.x, b.x), fmaxf(a.x, b.x));
  } else if (a.x >= wb.left && a.x <= wb.right && rangeMeets(a.y, b.y, wb.bottom, wb.top)) {
    addLineToTabInfo(&info->vLines, &info->vLineCount, a.x, fminf(a.y, b.y), fmaxf(a.y, b.y));
  }
  return 1;
}

// Rules are often painted as thin filled rectangles. One that is 200 wide and 2 high with its
// bottom at 300 becomes a horizontal line at 301; one less than 5 wide becomes a vertical line at
// its left edge; one that is 5 or more both ways gives no line.
int ruleRect(const KVOPoint* c1, const KVOPoint* c2, void* user) {
  RuleWalk* w = static_cast<RuleWalk*>(user);
  TableInfo* info = w->info;
  const KVORect& wb = info->wordsBox;
  KVOPoint a = walkPoint(w, c1), b = walkPoint(w, c2);
  KVORect r{fmaxf(a.y, b.y), fminf(a.x, b.x), fminf(a.y, b.y), fmaxf(a.x, b.x)};
  if (static_cast<int32_t>(r.right - r.left) > 4) {
    if (static_cast<int32_t>(r.top - r.bottom) < 5 && r.top >= wb.bottom && r.top <= wb.top &&
        rangeMeets(r.left, r.right, wb.left, wb.right))
      addLineToTabInfo(&info->hLines, &info->hLineCount, (r.top + r.bottom) / 2, r.left, r.right);
  } else if (r.left >= wb.left && r.left <= wb.right && rangeMeets(r.bottom, r.top, wb.bottom, wb.top)) {
    addLineToTabInfo(&info->vLines, &info->vLineCount, r.left, r.bottom, r.top);
  }
  return 1;
}

void freeInfo(TableInfo* info) {
  if (!info) return;
  // Frees only the array; the page words its entries were made from belong to their page.
  free(info->words);
  freeLines(info->vLines, info->vLineCount);
  freeLines(info->hLines, info->hLineCount);
  for (TabRecordedCell* c = info->recorded; c;) {
    TabRecordedCell* n = c->next;
    free(c);
    c = n;
  }
  free(info);
}

float bandCentre(const TabBand* b) { return (b->high + b->low) / 2; }

}  // namespace

// Appends without sorting, so tabLinesSortMerge has to run before code that needs order. At the
// limit, or when memory runs out, the line is dropped silently and the list stays usable.
void addLineToTabInfo(TabLine** list, int32_t* count, float position, float from, float to) {
  if (*count >= TAB_MAX_LINES) return;
  TabExtent* e = static_cast<TabExtent*>(calloc(1, sizeof(TabExtent)));
  if (!e) return;
  e->from = from;
  e->to = to;
  // Capacity is not stored: the array grows by 64 whenever the count is a multiple of 64. Merging
  // only lowers the count, so the room assumed here is still there afterwards.
  if (*count % 64 == 0) {
    void* grown = realloc(*list, sizeof(TabLine) * static_cast<size_t>(*count + 64));
    if (!grown) {
      free(e);
      return;
    }
    *list = static_cast<TabLine*>(grown);
  }
  (*list)[*count] = {position, e};
  (*count)++;
}

int addRecordedCell(TableInfo* info, const KVORect* rect) {
  TabRecordedCell* c = static_cast<TabRecordedCell*>(calloc(1, sizeof(TabRecordedCell)));
  if (!c) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Could not allocate memory for recorded table cell");
    return KVO_ERR_MEMORY;
  }
  c->rect = *rect;
  // Put in front, so the regions are later visited in the reverse of the order they were found.
  c->next = info->recorded;
  info->recorded = c;
  info->recordedCount++;
  return 0;
}

int tableWords(TableInfo* info, const TabPageRange* range) {
  // Without a range only the table's own page is read.
  int32_t first = range ? range->first : info->page->index;
  int32_t last = range ? range->last : info->page->index;
  double widths = 0;
  int64_t chars = 0;
  bool have = false;
  int32_t capacity = 0;
  for (int32_t p = first; p <= last; p++) {
    KVOPage* page = p == info->page->index ? info->page : kvoDocGetPage(info->page->doc, p);
    if (!page) continue;
    // Pages fetched here are given back on every way out of the loop; the table's own page belongs
    // to the caller.
    bool borrowed = page != info->page;
    if (int rc = pageWordsBuild(page, 0)) {
      if (borrowed) kvoPageFree(page);
      return rc;
    }
    for (int32_t i = 0; i < page->wordCount; i++) {
      PageWord* w = &page->words[i];
      if (!w->chars || allSpaces(w)) continue;
      KVORect common;
      float a = area(&w->box);
      // A word belongs to the box when more than 0.6 of its area lies inside: of an area of 100, a
      // shared 60 is left out and 61 is taken. A word with no area is left out as well.
      if (!kvoRectIntersection(&common, &w->box, &info->box) || area(&common) <= 0.6f * a) continue;
      if (info->wordCount == capacity) {
        int32_t cap = capacity ? capacity * 2 : 64;
        void* grown = realloc(info->words, sizeof(TabWord) * static_cast<size_t>(cap));
        if (!grown) {
          if (borrowed) kvoPageFree(page);
          KVO_SET_ERROR(KVO_ERR_MEMORY, "table link zone words");
          return KVO_ERR_MEMORY;
        }
        info->words = static_cast<TabWord*>(grown);
        capacity = cap;
      }
      // The band and the end-of-row flag stay 0 until tableRows fills them in.
      info->words[info->wordCount++] = {w, w->box, 0, 0};
      float h = w->box.top - w->box.bottom;
      if (!have || h < info->minWordHeight) info->minWordHeight = h;
      if (have) {
        kvoRectUnionRaw(&info->wordsBox, &info->wordsBox, &w->box);
      } else {
        // The first word sets the box; a union with the zeroed one would stretch it to the origin.
        info->wordsBox = w->box;
      }
      have = true;
      widths += w->box.right - w->box.left;
      chars += wordLength(w);
    }
    if (borrowed) kvoPageFree(page);
  }
  // A float: small text has an average width below one unit, which still makes columns.
  info->avgCharWidth = chars ? static_cast<float>(widths / static_cast<double>(chars)) : 0.0f;
  return 0;
}

// Bands grow from word centres by half the smallest word height. With a smallest height of 10, a
// centre at 100 opens the band 95 to 105; a centre at 104 joins it and stretches it to 109.
void tableRows(TableInfo* info, float step) {
  float h = info->minWordHeight / 2;
  info->bandCount = 0;
  for (int32_t i = 0; i < info->wordCount; i++) {
    float y = (info->words[i].box.top + info->words[i].box.bottom) / 2;
    bool joined = false;
    for (int32_t b = 0; b < info->bandCount && !joined; b++) {
      TabBand& band = info->bands[b];
      if (band.low <= y && y <= band.high) {
        band.low = fminf(band.low, y - h);
        band.high = fmaxf(band.high, y + h);
        joined = true;
      }
    }
    if (!joined && info->bandCount < TAB_MAX_BANDS) info->bands[info->bandCount++] = {y + h, y - h};
  }
  shell_sort(info->bands, static_cast<size_t>(info->bandCount), sizeof(TabBand), bandOrder);
  report(info->page, step / 4);
  // A second pass is needed because bands grew while words were being added and sorting has
  // renumbered them. Where bands overlap, the higher one wins.
  for (int32_t i = 0; i < info->wordCount; i++) {
    float y = (info->words[i].box.top + info->words[i].box.bottom) / 2;
    // A word that fits no band, possible once the band limit is reached, counts as part of the top
    // row.
    info->words[i].band = 0;
    for (int32_t b = 0; b < info->bandCount; b++)
      if (info->bands[b].low <= y && y <= info->bands[b].high) {
        info->words[i].band = b;
        break;
      }
  }
  report(info->page, step / 4);
  shell_sort(info->words, static_cast<size_t>(info->wordCount), sizeof(TabWord), wordOrder);
  // Valid only after the sort, when the words of a band stand next to each other.
  for (int32_t i = 0; i < info->wordCount; i++)
    info->words[i].lastInRow = i + 1 == info->wordCount || info->words[i + 1].band != info->words[i].band;
  report(info->page, step / 4);
}

// Must run again after lines have been added: merging compares neighbours only, and the cell code
// walks columns from left to right and row lines from top to bottom.
void tabLinesSortMerge(TableInfo* info) {
  shell_sort(info->vLines, static_cast<size_t>(info->vLineCount), sizeof(TabLine), lineAscending);
  shell_sort(info->hLines, static_cast<size_t>(info->hLineCount), sizeof(TabLine), lineDescending);
  mergeLines(info->vLines, &info->vLineCount);
  mergeLines(info->hLines, &info->hLineCount);
}

bool tableRuleLines(TableInfo* info, float step) {
  KVOPage* page = info->page;
  IPPathEnumHandlers h{};
  h.move = ruleMove;
  h.line = ruleLine;
  h.curve = ruleCurve;
  h.curveV = ruleCurve2;
  h.curveY = ruleCurve2;
  h.rect = ruleRect;
  for (IPVis* v = page->ippage ? page->ippage->first : nullptr; v; v = ipVisNextInOrder(v)) {
    if (v->type != IP_VIS_PATH) continue;
    int kind = ipPathGetPaintKind(v);
    if (kind != 1 && kind != 3 && kind != 5 && kind != 6 && kind != 15) continue;
    // Each path gets a fresh walk, so no current point carries over from the path before.
    RuleWalk walk{info, page, &v->u.path.matrix, {0, 0}};
    ipPathEnum(v, &h, &walk);
  }
  report(page, step);
  tabLinesSortMerge(info);
  return info->vLineCount > 0 || info->hLineCount > 0;
}

// Counts the bands down to the first line below the row's centre, or to the bottom of the words
// box when none applies. With centres at 700, 680 and 660 and a line at 670 over x, row 0 spans 2:
// 680 is not below 670, but 660 is.
int32_t tableRowSpan(const TableInfo* info, int32_t row, float x) {
  float centre = bandCentre(&info->bands[row]);
  float y = info->wordsBox.bottom;
  for (int32_t i = 0; i < info->hLineCount; i++) {
    const TabLine& l = info->hLines[i];
    if (l.position < centre && (centre == 0.0f || extentsContain(&l, x))) {
      y = l.position;
      break;
    }
  }
  int32_t span = 1;
  for (int32_t b = row + 1; b < info->bandCount && !(bandCentre(&info->bands[b]) < y); b++) span++;
  return span;
}

// With final false the cells are only measured: their regions go to the recorded list and the grid
// is thrown away. With final true the cells get zones and the grid is handed to the page. Lines
// must be sorted and merged before either call.
int tableBuildCells(TableInfo* info, bool final, float step) {
  KVOPage* page = info->page;
  PageTableGrid* grid = static_cast<PageTableGrid*>(kvoCalloc(sizeof(PageTableGrid), "Page Table Structure"));
  if (!grid) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "No memory for the Page table structure");
    return KVO_ERR_MEMORY;
  }
  // The vertical lines are inner boundaries: two of them make three columns, the last ending at
  // the right edge of the words box.
  int32_t rows = info->bandCount, cols = info->vLineCount + 1;
  grid->rows = rows;
  grid->columns = cols;
  grid->cells = static_cast<TabGridCell*>(calloc(static_cast<size_t>(rows) * static_cast<size_t>(cols), sizeof(TabGridCell)));
  // With no rows the allocation may return null, which is no error.
  if (!grid->cells && rows > 0) {
    free(grid);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "No memory for the Page table cells");
    return KVO_ERR_MEMORY;
  }
  grid->ruled = info->ruled;
  grid->origin = info->origin;
  grid->box = info->box;
  bool haveBox = false;
  int rc = 0;
  auto at = [&](int32_t r, int32_t c) -> TabGridCell& { return grid->cells[r * cols + c]; };
  auto edgeOf = [&](int32_t c) { return c < info->vLineCount ? info->vLines[c].position : info->wordsBox.right; };
  for (int32_t i = 0; i < rows && !rc; i++) {
    float x = info->wordsBox.left;
    float centre = bandCentre(&info->bands[i]);
    for (int32_t c = 0; c < cols && !rc;) {
      TabGridCell& cell = at(i, c);
      if (cell.covered) {
        // The first covered column of a lower row carries the full span, so the walk jumps over
        // the whole block at once. The columns passed over first get rectangles between their own
        // edges.
        int32_t span = cell.colSpan > 0 ? cell.colSpan : 1;
        for (int32_t s = 1; s < span && c + s < cols; s++) {
          at(i, c + s).rect.left = edgeOf(c + s - 1);
          at(i, c + s).rect.right = edgeOf(c + s);
        }
        x = cell.extRight;
        c += span;
        continue;
      }
      int32_t end = c;
      while (end < info->vLineCount && !extentsContain(&info->vLines[end], centre)) end++;
      // A vertical line that does not reach this row's centre is passed over, which merges
      // columns. With lines at 100 and 200, if only the second covers the centre, the cell at
      // column 0 ends at 200 and spans 2.
      int32_t colSpan = end - c + 1;
      float r = edgeOf(end);
      // Without horizontal lines the trial pass lets a cell run down to the last row, so the gap
      // search sees a whole column at once; the final pass makes each band a row of its own.
      int32_t rowSpan = info->hLineCount ? tableRowSpan(info, i, (x + r) / 2) : final ? 1 : rows - i;
      if (i + rowSpan > rows) rowSpan = rows - i;
      if (rowSpan < 1) rowSpan = 1;
      KVORect rect{};
      bool found = false;
      float furthest = r;
      for (int32_t w = 0; w < info->wordCount; w++) {
        const TabWord& tw = info->words[w];
        // A word goes by its left edge, in a half-open range, so a word starting exactly on a
        // boundary belongs to the column on its right and to no other.
        if (tw.band < i || tw.band >= i + rowSpan || tw.box.left < x || tw.box.left >= r) continue;
        if (!found) {
          rect = tw.box;
          found = true;
        } else {
          rect.top = fmaxf(rect.top, tw.box.top);
          rect.bottom = fminf(rect.bottom, tw.box.bottom);
          rect.right = fmaxf(rect.right, tw.box.right);
        }
      }
      // A cell without words takes the height of all the bands, since it has no text to measure.
      if (!found) {
        rect.top = info->bands[0].high;
        rect.bottom = info->bands[rows - 1].low;
        rect.right = r;
      }
      rect.left = x;
      // Words may reach past the column edge. Rows covered by this cell continue from the furthest
      // point, while the present row continues from the edge itself.
      if (found) furthest = fmaxf(rect.right, r);
      for (int32_t rr = i; rr < i + rowSpan; rr++)
        for (int32_t cc = c; cc < c + colSpan; cc++) {
          if (rr == i && cc == c) continue;
          TabGridCell& cov = at(rr, cc);
          cov.covered = 1;
          cov.colSpan = cc == c ? colSpan : 1;
          cov.rowSpan = 1;
          cov.extRight = furthest;
          cov.rect.left = x;
          cov.rect.right = r;
        }
      // Recorded before the right side is set to the column edge, so the gap search gets the
      // extent of the words and not that of the column.
      if (!final && (rc = addRecordedCell(info, &rect)) != 0) break;
      cell.colSpan = colSpan;
      cell.rowSpan = rowSpan;
      cell.extRight = furthest;
      rect.right = r;
      cell.rect = rect;
      // The cell's zone keeps its words in galleys of their own.
      if (final) cell.zoneId = zoneCreateSynthetic(page, &rect, ZONE_TABLE_CELL);
      if (haveBox) {
        kvoRectUnionRaw(&grid->bbox, &grid->bbox, &rect);
      } else {
        grid->bbox = rect;
        haveBox = true;
      }
      x = r;
      c += colSpan;
    }
    report(page, rows ? step / static_cast<float>(rows) : step);
  }
  // The trial pass ends here even when it succeeds, as its results are in the recorded list; a
  // failed final pass leaves no grid on the page.
  if (rc || !final) {
    free(grid->cells);
    free(grid);
    return rc;
  }
  // The page now owns the grid, until tableGridsFree. Newer grids come first in the list.
  grid->next = static_cast<PageTableGrid*>(page->tableGrids);
  page->tableGrids = grid;
  return 0;
}

int tableAnalyse(KVOPage* page, const KVORect* box, float step, uint32_t options, const TabPageRange* range,
                 void* annotation) {
  if (!page || !box) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "tableAnalyse");
    return KVO_ERR_INVALID_ARG;
  }
  TableInfo* info = static_cast<TableInfo*>(calloc(1, sizeof(TableInfo)));
  if (!info) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Could not allocate memory for Table structure");
    return KVO_ERR_MEMORY;
  }
  info->page = page;
  info->origin = annotation;
  info->box = toSpace(page, box);
  float s = step * 0.25f;
  int rc = tableWords(info, range);
  // A box without words is no error: it returns 0 and adds no grid.
  if (rc || info->wordCount == 0) {
    freeInfo(info);
    return rc;
  }
  tableRows(info, s);
  int status = 0;
  // The option is tested first, so with it drawn rules are not even collected and the columns come
  // from gaps alone.
  if ((options & TAB_OPTION_TEXT_GAPS) || !tableRuleLines(info, s)) {
    info->ruled = 0;
    processTableGaps(info, nullptr, false, s, &status);
  } else {
    info->ruled = 1;
    if (info->vLineCount == 0) {
      // Row lines are also taken from the text when there are few rules for the number of bands: 3
      // rules for 12 bands (9 < 12) ask for them, 4 rules (12 < 12) do not.
      if (3 * info->hLineCount < info->bandCount) {
        processTableGaps(info, nullptr, true, s, &status);
        tabLinesSortMerge(info);
      } else {
        processTableGaps(info, nullptr, false, s, &status);
      }
    } else {
      // The ruled columns may still hold several columns of text, so each region of the trial pass
      // is searched for gaps of its own.
      status = tableBuildCells(info, false, s * 0.125f);
      if (!status) {
        int32_t n = info->recordedCount;
        for (TabRecordedCell* c = info->recorded; c && !status; c = c->next) {
          KVORect region = c->rect;
          processTableGaps(info, &region, info->hLineCount > 0, n ? s / static_cast<float>(n) : s, &status);
        }
        // The boundaries found were added behind the ruled lines, so the lists are sorted and
        // merged again before the final pass.
        tabLinesSortMerge(info);
      }
    }
  }
  if (!status) status = tableBuildCells(info, true, s);
  freeInfo(info);
  return status;
}

void tableGridsFree(KVOPage* page) {
  if (!page) return;
  for (PageTableGrid* g = static_cast<PageTableGrid*>(page->tableGrids); g;) {
    PageTableGrid* n = g->next;
    free(g->cells);
    free(g);
    g = n;
  }
  // Cleared so that a second call, or a later analysis, starts from an empty list.
  page->tableGrids = nullptr;
}

namespace {

// The rectangle of an annotation's Rect array, or false.
bool annotRect(IPDict* annot, KVORect* out) {
  IPArray* r = ipdm::probeQuietArray(annot, "Rect");
  // Exactly four numbers are accepted, integer or real. The corners may come in either order, so
  // the smaller and larger values are sorted out below.
  if (!r || ipArrayGetCount(r) != 4) return false;
  float v[4];
  for (int32_t i = 0; i < 4; i++) {
    IPObj* x = ipArrayGet(r, i);
    if (!x || (x->type != IP_INT && x->type != IP_REAL)) return false;
    v[i] = x->type == IP_INT ? static_cast<float>(x->u.i) : x->u.r;
  }
  *out = {fmaxf(v[1], v[3]), fminf(v[0], v[2]), fminf(v[1], v[3]), fmaxf(v[0], v[2])};
  return true;
}

// The page's private table-box annotations, in annotation order.
int32_t tableBoxes(KVOPage* page, IPDict** boxes, int32_t most) {
  IPDict* dict = page->ippage && page->ippage->doc ? ipDocGetPageDict(page->ippage->doc, page->index) : nullptr;
  IPArray* annots = dict ? ipdm::probeQuietArray(dict, "Annots") : nullptr;
  int32_t n = 0;
  for (int32_t k = 0; annots && k < ipArrayGetCount(annots) && n < most; k++) {
    IPObj* a = ipArrayGet(annots, k);
    if (!a || a->type != IP_DICT) continue;
    const char* type = ipAnnotGetActionType(a->u.dict);
    if (type && strcmp(type, "Kestu Table Box") == 0) boxes[n++] = a->u.dict;
  }
  // Looking up optional entries may leave an error behind, which must not pass for a failure of
  // the caller's work.
  kvoClearError();
  return n;
}

// Sizes an array on the stack; table boxes beyond this number are ignored.
constexpr int32_t MAX_TABLE_BOXES = 256;

}  // namespace

int tablesFromTableBoxes(KVOPage* page, float step) {
  if (!page) return KVO_ERR_INVALID_ARG;
  IPDict* boxes[MAX_TABLE_BOXES];
  int32_t n = tableBoxes(page, boxes, MAX_TABLE_BOXES);
  if (n == 0) {
    // The full step is reported even with nothing to do, so the progress total still adds up.
    report(page, step);
    return 0;
  }
  TabPageRange range{page->index, page->index};
  for (int32_t i = 0; i < n; i++) {
    KVORect box;
    if (!annotRect(boxes[i], &box)) continue;
    // The first failure stops the loop; grids from earlier boxes stay on the page.
    if (int rc = tableAnalyse(page, &box, step / static_cast<float>(n), 0, &range, boxes[i])) return rc;
  }
  return 0;
}

int tablesFromRecorded(KVOPage* page) {
  if (!page) return KVO_ERR_INVALID_ARG;
  for (PageTableGrid* grid = static_cast<PageTableGrid*>(page->tableGrids); grid; grid = grid->next) {
    // The built flag makes a repeated call skip grids that already have their table.
    if (grid->built || grid->rows <= 0) continue;
    int32_t rows = grid->rows, cols = grid->columns;
    // 0: a cell of its own, 1: spanned by a cell to its left, 2: under a cell spanning rows.
    uint8_t* kind = static_cast<uint8_t*>(calloc(static_cast<size_t>(rows) * static_cast<size_t>(cols), 1));
    // Creation is tried only when the kind array exists, so one test covers both failures.
    DItemTable* table = kind ? tableCreate(page, grid->origin) : nullptr;
    if (!table) {
      free(kind);
      return KVO_ERR_MEMORY;
    }
    for (int32_t r = 0; r < rows; r++)
      for (int32_t c = 0; c < cols; c++) {
        const TabGridCell& g = grid->cells[r * cols + c];
        if (g.covered) continue;
        // Marks what each owning cell covers: a cell of 2 rows and 2 columns marks its right
        // neighbour 1 and both cells below 2.
        for (int32_t rr = r; rr < r + g.rowSpan && rr < rows; rr++)
          for (int32_t cc = c; cc < c + g.colSpan && cc < cols; cc++)
            if (rr != r || cc != c) kind[rr * cols + cc] = rr == r ? 1 : 2;
      }
    table->ruled = grid->ruled;
    // The box that was analysed, not the smaller one around the cells; COLRIGHT measures from a
    // table's left edge here.
    table->head.rect = grid->box;
    int rc = 0;
    for (int32_t r = 0; r < rows && !rc; r++) {
      TableRow* row = tableAddRow(table);
      if (!row) {
        rc = KVO_ERR_MEMORY;
        break;
      }
      for (int32_t c = 0; c < cols; c++) {
        const TabGridCell& g = grid->cells[r * cols + c];
        uint8_t k = kind[r * cols + c];
        if (g.covered && k == 1) continue;  // the spanning cell stands for its columns
        // A place under a row span still gets a cell, of span 1 by 1, so that lower rows keep
        // their columns; it receives no content.
        TableCell* cell = k == 2 ? tableAddCell(row, 1, 1, &g.rect, 0, 1)
                                 : tableAddCell(row, g.colSpan, g.rowSpan, &g.rect, 0, 0);
        if (!cell) {
          rc = KVO_ERR_MEMORY;
          break;
        }
        if (k == 2) continue;
        // The galleys of the cell's zone; without a zone, those whose centre lies in the cell.
        GalleyInfo* info = page->galleyInfo;
        for (int32_t i = 0; info && i < info->galleyCount; i++) {
          DItemGalley* gal = info->galleys[i];
          // A galley goes to the first cell that claims it, so it never appears in two.
          if (gal->cell) continue;
          bool in;
          if (g.zoneId && zoneFindById(page, g.zoneId)) {
            in = gal->head.zoneId == g.zoneId;
          } else {
            KVOPoint centre{(gal->head.rect.left + gal->head.rect.right) / 2, (gal->head.rect.top + gal->head.rect.bottom) / 2};
            in = centre.x >= g.rect.left && centre.x < g.rect.right && centre.y <= g.rect.top && centre.y >= g.rect.bottom;
          }
          if (!in) continue;
          cellAddItem(cell, &gal->head);
          gal->cell = cell;
        }
        for (DItemPicture* p = page->pictures; p; p = p->nextPicture) {
          if (p->cell) continue;
          // Without a zone a picture must lie inside the cell, give or take 0.1, where a galley
          // needs only its centre there.
          bool in = g.zoneId && zoneFindById(page, g.zoneId) ? p->head.zoneId == g.zoneId
                             : kvoRectInsideTol(&p->head.rect, &g.rect, 0.1f);
          if (!in) continue;
          cellAddItem(cell, &p->head);
          p->cell = cell;
        }
      }
    }
    free(kind);
    if (rc) return rc;
    tableFinish(table);
    // Set only once the table is finished, so a grid that failed halfway is not taken as done.
    grid->built = 1;
  }
  return 0;
}
