// Gridded text (see griddedText.h).
#include "runway2/griddedText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "global/kvoError.h"
#include "global/kvoGeom.h"
#include "global/kvoMemNozzle.h"
#include "global/kvoOutputMap.h"
#include "global/kvoProgress.h"
#include "global/nozzle.h"
#include "runway2/analyse.h"
#include "runway2/ditem.h"
#include "runway2/galley.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoStyle.h"
#include "runway2/output.h"
#include "runway2/runway.h"

namespace {

// Once this many bands exist, a line whose centre lies in none of them gets no band, and
// griddedAssignCells then leaves it out of the grid.
constexpr int32_t GRID_MAX_BANDS = 1024;

// One text line's place in the grid. The bands' cells point at these elements inside their vector,
// so the vector must not grow or move once cells are assigned.
struct GridElement {
  float top, left, bottom, right;
  PageLine* line;
  int32_t count;  // characters other than word separators and edge spaces
};

// One output row. It holds a cell per column, null where no line starts; the cells do not own
// their elements.
struct GridBand {
  float top, bottom;
  std::vector<GridElement*> cells;
};

// Zero means not measured yet. The height sets how far a band reaches, the width sets the number
// of columns, and the pitch turns vertical gaps into line feeds.
struct GridMeasures {
  float minHeight = 0;  // m
  float width = 0;      // w
  float pitch = 0;      // h
};

// The width cache: the last character width and the document it came from.
float cachedWidth = 0;
// Compared by griddedTextPage, which forgets the width when the document changes, so a width
// carries over only between pages of one document.
const KVODoc* cachedDoc = nullptr;

// The overlap test and the column arithmetic need left <= right and bottom <= top, so swapped
// sides are put in order first.
KVORect normalised(const KVORect& r) {
  KVORect n;
  n.left = std::min(r.left, r.right);
  n.right = std::max(r.left, r.right);
  n.bottom = std::min(r.bottom, r.top);
  n.top = std::max(r.bottom, r.top);
  return n;
}

float quadTop(const KVOQuad& q) {
  return std::max(std::max(q.p[0].y, q.p[1].y), std::max(q.p[2].y, q.p[3].y));
}
float quadBottom(const KVOQuad& q) {
  return std::min(std::min(q.p[0].y, q.p[1].y), std::min(q.p[2].y, q.p[3].y));
}

float wordLeft(const PageWord* w) { return w->box.left; }
float wordRight(const PageWord* w) { return w->box.right; }

void stepProgress(KVOPage* page, float share) {
  if (page->doc && share > 0) kvoProgressStep(runwayGetProgress(page->doc->runway), share);
}

// Elements of the lines overlapping the area by more than 65 % of their own area.
void griddedGetElements(KVOPage* page, const KVORect& area, std::vector<GridElement>* out, GridMeasures* g) {
  float size = 0;
  const char* font = fontInRect(page, &area, &size);
  std::vector<DItemBlock*> blocks;
  for (DItemBlock* b = page->blocks; b; b = b->nextBlock) blocks.push_back(b);
  std::reverse(blocks.begin(), blocks.end());  // the list holds the newest first
  for (DItemBlock* b : blocks) {
    for (PageLine* line = b->firstLine; line; line = line->next) {
      // The chain can run on into lines owned by another block; stopping there keeps a line from
      // being collected twice.
      if (line->owner != b) break;
      if (line->wordCount <= 0 || (line->flags & LINE_MERGED)) continue;
      KVORect box;
      box.top = quadTop(line->quad);
      box.bottom = quadBottom(line->quad);
      box.left = wordLeft(line->words[0]);
      box.right = wordRight(line->words[line->wordCount - 1]);
      float own = (box.right - box.left) * (box.top - box.bottom);
      KVORect common;
      if (own <= 0 || !kvoRectIntersection(&common, &box, &area)) continue;
      float overlap = (common.right - common.left) * (common.top - common.bottom);
      // With an own area of 200, a common area of 140 gives 70 and the line is kept; 130 gives
      // exactly 65 and it is skipped.
      if (100.0f / own * overlap <= 65.0f) continue;
      out->push_back({box.top, box.left, box.bottom, box.right, line, 0});
    }
  }
  for (GridElement& e : *out) {
    PageLine* line = e.line;
    // spaces at either end of the text become edge spaces
    int32_t n = line->textLength;
    // This changes the page's own line text, and the change outlasts the call. Inner spaces stay
    // as they are and are counted.
    for (int32_t i = 0; i < n && line->text[i] == u' '; i++) line->text[i] = GRID_EDGE_SPACE;
    // Characters already marked are passed over too, so a line made only of spaces, or one marked
    // by an earlier run, is handled correctly.
    for (int32_t i = n - 1; i >= 0 && (line->text[i] == u' ' || line->text[i] == GRID_EDGE_SPACE); i--)
      if (line->text[i] == u' ') line->text[i] = GRID_EDGE_SPACE;
    for (int32_t i = 0; i < n; i++)
      if (line->text[i] != WORD_SEPARATOR && line->text[i] != GRID_EDGE_SPACE) e.count++;
    float height = e.top - e.bottom;
    if (g->minHeight == 0 || height < g->minHeight) g->minHeight = height;
    bool dominant = font && kvoFontNameEqual(line->firstFont, font) && std::fabs(line->firstSize - size) < 0.01f;
    bool level = std::fabs(line->quad.p[0].y - line->quad.p[3].y) <= 0.0005f;
    if (dominant && level && e.count > 1) {
      float average = (e.right - e.left) / static_cast<float>(e.count);
      if (g->width == 0 || g->width > average) g->width = average;
      g->pitch = height;
    }
  }
  // A cached width within 20 % of the new one is kept, so that columns stay alike from page to
  // page. Cached 5 against a new 6 differs by 16.7 and stays; 5 against 7 differs by 28.6 and is
  // replaced.
  if (cachedWidth != 0 && g->width != 0 && std::fabs(100.0f - 100.0f / g->width * cachedWidth) < 20.0f) {
    g->width = cachedWidth;
  } else {
    cachedWidth = g->width;
    cachedDoc = page->doc;
  }
  // No level line in the dominant font was found. The defaults keep the later divisions by width
  // and pitch away from zero.
  if (g->width == 0) {
    g->width = 6;
    g->pitch = 12;
  }
  if (g->pitch <= 0) g->pitch = 12;
}

// Each band reaches a third of the smallest line height either side of the centre that opened it.
// With m = 12, a centre at 700 opens 704 to 696; a centre at 697 joins it, while 695 opens
// another.
std::vector<GridBand> griddedLineBands(std::vector<GridElement>& elements, float m) {
  std::vector<GridBand> bands;
  for (const GridElement& e : elements) {
    float y = (e.top + e.bottom) / 2;
    bool inside = false;
    for (const GridBand& b : bands)
      if (b.top >= y && y >= b.bottom) inside = true;
    if (!inside && static_cast<int32_t>(bands.size()) < GRID_MAX_BANDS) bands.push_back({y + m / 3, y - m / 3, {}});
  }
  std::stable_sort(bands.begin(), bands.end(), [](const GridBand& a, const GridBand& b) { return a.top > b.top; });
  return bands;
}

// The first element with a given edge sets it for the later ones. With w = 6, lefts 72, 74 and 75
// become 72, 72 and 75, because a distance of exactly w / 2 does not snap.
void griddedSetLeftEdges(std::vector<GridElement>& elements, float w) {
  std::vector<float> edges;
  for (GridElement& e : elements) {
    bool snapped = false;
    for (float edge : edges)
      if (std::fabs(e.left - edge) < w / 2) {
        e.left = edge;
        snapped = true;
        break;
      }
    if (!snapped) edges.push_back(e.left);
  }
}

// Needs w > 0 and bands sorted from the top, since the first band holding the centre takes the
// element. An area 600 wide with w = 6 has 101 columns, and a line starting 300 in lands in column
// 50.
int32_t griddedAssignCells(std::vector<GridBand>& bands, std::vector<GridElement>& elements, const KVORect& area, float w) {
  float areaWidth = area.right - area.left;
  int32_t columns = static_cast<int32_t>((areaWidth) / w) + 1;
  for (GridBand& b : bands) b.cells.assign(static_cast<size_t>(columns), nullptr);
  for (GridElement& e : elements) {
    float y = (e.top + e.bottom) / 2;
    GridBand* band = nullptr;
    for (GridBand& b : bands)
      if (b.top >= y && y >= b.bottom) {
        band = &b;
        break;
      }
    if (!band) continue;  // beyond the band limit
    int32_t column = areaWidth > 0 ? static_cast<int32_t>(static_cast<float>(columns) / areaWidth * (e.left - area.left)) : 0;
    // A line needs only 65 % of its area inside, so it may start left of the area and give a
    // negative column.
    column = std::clamp(column, 0, columns - 1);
    // the next free cell to the right; failing that, the nearest free one to the left
    int32_t c = column;
    while (c < columns && band->cells[static_cast<size_t>(c)]) c++;
    if (c == columns)
      for (c = column - 1; c >= 0 && band->cells[static_cast<size_t>(c)]; c--) {
      }
    // When every cell of the band is taken, c ends at -1 and the element is not placed.
    if (c >= 0 && c < columns) band->cells[static_cast<size_t>(c)] = &e;
  }
  return columns;
}

int writeTimes(KVODoc* doc, OutputMap* map, const ichar* text, int mapped, int32_t times) {
  for (int32_t i = 0; i < times; i++)
    if (int rc = outputWrite(doc, map, text, mapped)) return rc;
  return 0;
}

// Needs at least one band and h > 0. The first error stops the writing and is returned.
int griddedWrite(KVOPage* page, KVOStyle* style, const KVORect& area, std::vector<GridBand>& bands, float h,
              float share) {
  KVODoc* doc = page->doc;
  OutputMap* map = kvoStyleGetOutputMap(style);
  // Must come before any line text is written, because the collected lines now hold this character
  // at their ends.
  if (map && kvoOutputMapSetCharC(map, GRID_EDGE_SPACE, "")) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  // Bands were narrow for matching centres; here they take the full pitch, so the distance between
  // two of them measures empty lines.
  for (GridBand& b : bands) {
    float y = (b.top + b.bottom) / 2;
    b.top = y + h / 2;
    b.bottom = y - h / 2;
  }
  // Only whole lines count: a gap of 30 with h = 12 gives 2, and overlapping bands give none.
  auto lines = [h](float gap) { return gap > 0 ? static_cast<int32_t>(gap / h) : 0; };
  int rc = writeTimes(doc, map, u"\n", 0, lines(area.top - bands.front().top));
  float step = share / static_cast<float>(bands.size());
  for (size_t i = 0; !rc && i < bands.size(); i++) {
    GridBand& band = bands[i];
    int32_t columns = static_cast<int32_t>(band.cells.size());
    int32_t c = 0;
    while (c < columns && !band.cells[static_cast<size_t>(c)]) c++;
    if (c < columns) rc = writeTimes(doc, map, u" ", 0, c);
    while (!rc && c < columns) {
      GridElement* e = band.cells[static_cast<size_t>(c)];
      rc = outputLineText(page, style, e->line);
      if (!rc) rc = styleCloseRuns(doc, style, 0, -1, 0, 0, style->runs.link, 255, 0);
      int32_t next = c + 1;
      while (next < columns && !band.cells[static_cast<size_t>(next)]) next++;
      // An element at column 10 with 5 characters and the next at column 20 get 5 spaces between
      // them. If the text already reaches the next column, none are written.
      if (!rc && next < columns && next > c + e->count) rc = writeTimes(doc, map, u" ", 0, next - (c + e->count));
      c = next;
    }
    if (!rc) rc = outputWrite(doc, map, u"\n", 0);
    // The row's own line feed is already out, so this adds only empty lines: centres 36 apart with
    // h = 12 leave a gap of 24, hence 2.
    if (!rc && i + 1 < bands.size()) rc = writeTimes(doc, map, u"\n", 0, lines(band.bottom - bands[i + 1].top));
    stepProgress(page, step);
  }
  if (!rc) rc = writeTimes(doc, map, u"\n", 0, lines(bands.back().bottom - area.bottom));
  return rc;
}

}  // namespace

// Runs collecting, banding, edge snapping, cell assignment and writing in that order, each taking
// a fifth of the progress share. An area without lines returns 0 and writes nothing.
int griddedTextLayout(KVOPage* page, KVOStyle* style, float share, const KVORect* area) {
  if (!page || !style || !area) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "griddedTextLayout");
    return KVO_ERR_INVALID_ARG;
  }
  KVORect a = normalised(*area);
  float part = share / 5;
  std::vector<GridElement> elements;
  GridMeasures g;
  griddedGetElements(page, a, &elements, &g);
  stepProgress(page, part);
  if (elements.empty()) return 0;
  std::vector<GridBand> bands = griddedLineBands(elements, g.minHeight);
  stepProgress(page, part);
  griddedSetLeftEdges(elements, g.width);
  stepProgress(page, part);
  griddedAssignCells(bands, elements, a, g.width);
  stepProgress(page, part);
  if (bands.empty()) return 0;
  return griddedWrite(page, style, a, bands, g.pitch, part);
}

// Collects the output in a memory nozzle pushed on the runway for the duration of the call. Any
// failure gives null and 0 units, even if part of the page was already written.
istr griddedTextPage(KVOPage* page, KVOStyle* style, const KVORect* area, int32_t* units) {
  if (units) *units = 0;
  if (!page || !page->doc || !style) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "griddedTextPage");
    return nullptr;
  }
  KVODoc* doc = page->doc;
  if (cachedDoc != doc) {
    cachedWidth = 0;
    cachedDoc = nullptr;
  }
  KVORect region;
  if (area) {
    region = *area;
  } else {
    KVORect media;
    kvoPageGetRects(page, &region, &media);
  }
  if (!kvoPageIsAnalysed(page) && kvoPageAnalyse(page)) return nullptr;
  Runway* runway = doc->runway;
  nozzle* n = kvoMemNozzleCreate();
  if (!n) return nullptr;
  // A nozzle that could not be pushed is closed here, as no pop will follow.
  if (runwayPushNozzle(runway, n)) {
    kvoNozzleClose(n);
    return nullptr;
  }
  runwaySetCurrentDoc(runway, doc);
  runwaySetCurrentStyle(runway, style);
  kvoDocSetCurrentPage(doc, page->index);
  int rc = outputSectionMarkup(doc, style, KVO_SECTION_PAGE, 1);
  if (!rc) rc = griddedTextLayout(page, style, page->progressWeight, &region);
  if (!rc) rc = outputSectionMarkup(doc, style, KVO_SECTION_PAGE, 0);
  // The text is taken before the pop; the nozzle is not touched afterwards.
  istr text = rc ? nullptr : kvoMemNozzleGetText(n, units);
  runwayPopNozzle(runway);
  if (!text && units) *units = 0;
  return text;
}
