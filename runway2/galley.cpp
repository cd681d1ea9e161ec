// Analysis galleys: the GalleyInfo list, the decision whether a text block continues the last
// galley, and the measures other analysis stages apply to galleys.
#include "runway2/galley.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/ichar.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoQuad.h"
#include "global/utils.h"
#include "runway2/wordrun.h"
#include "ipd/iparrow.h"
#include "ipd/iptext.h"
#include "ipd/ipvisual.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "runway2/stats.h"

namespace {

// Analysis flags of word 1 read here.
constexpr uint32_t FLAG_STORIES = 0x20;
constexpr uint32_t FLAG_CAPTIONS = 0x10;
// Refuses joins by position and score. Clipping text and blocks with the last structure id are
// decided earlier and can still join.
constexpr uint32_t FLAG_STRICT = 0x2000;
// Makes galleyAverageSize leave out the first word of a drop cap line.
constexpr uint32_t FLAG_DROP_CAPS = 0x40000;
// Refuses every join, so each block starts a galley of its own.
constexpr uint32_t FLAG_BLOCK_GALLEYS = 0x80000;
// Text render mode of clipping text.
constexpr int RENDER_CLIP = 7;
// Entries of the dominant-font tally.
constexpr int32_t FONT_TALLY = 49;

uint32_t docFlags(const KVOPage* page) { return page && page->doc ? page->doc->flags1 : 0; }

float width(const KVORect& r) { return r.right - r.left; }
// Page coordinates grow upwards, so top is the larger value. The comparisons of rectangles below
// rely on this.
float height(const KVORect& r) { return r.top - r.bottom; }

KVORect lineBox(const PageLine* line) {
  KVORect b;
  kvoQuadBBox(&b, &line->quad);
  return b;
}

const PageLine* lastLineOf(const PageLine* first) {
  const PageLine* l = first;
  while (l && l->next) l = l->next;
  return l;
}

IPVis* firstText(const PageLine* line) {
  return line && line->wordCount > 0 && line->words[0] ? line->words[0]->text : nullptr;
}

IPVis* lastText(const PageLine* line) {
  return line && line->wordCount > 0 && line->words[line->wordCount - 1] ? line->words[line->wordCount - 1]->text
                                                                         : nullptr;
}

// The innermost form group holding the object, or null.
IPVis* formOf(IPVis* v) {
  // The walk starts at the parent, so a form group passed in is not reported as its own container.
  for (IPVis* p = v ? ipVisGetParent(v) : nullptr; p; p = ipVisGetParent(p))
    if (ipGroupGetKind(p) == IP_GROUP_FORM) return p;
  return nullptr;
}

// Marked-content id of the innermost marked sequence open at the text object, 0 when none.
int32_t textStructId(IPVis* text) {
  // Going backwards, an EMC closes a sequence that began even earlier, so its opener must be
  // skipped. For BDC 5, BDC 6, EMC, text, the EMC raises depth to 1, BDC 6 lowers it to 0, and BDC
  // 5 is the open one. The walk gives up after 4096 steps with 0.
  int32_t depth = 0;
  int32_t steps = 0;
  for (IPVis* v = ipVisPrevInOrder(text); v && steps < 4096; v = ipVisPrevInOrder(v), steps++) {
    if (v->type == IP_VIS_EMC) {
      depth++;
    } else if (v->type == IP_VIS_BDC || v->type == IP_VIS_BMC) {
      if (depth > 0) {
        depth--;
        continue;
      }
      // A BMC carries no property list, so there is no id to read. Sequences further out are not
      // searched.
      if (v->type == IP_VIS_BMC) return 0;
      IPDict* props = v->properties ? v->properties : v->markedDict;
      int32_t id = props ? ipDictGetIntKey(props, "MCID") : -1;
      return id > 0 ? id : 0;
    }
  }
  return 0;
}

size_t wordLength(const PageWord* w) { return w && w->chars ? istrlen(w->chars) : 0; }

// A selectable painting path or image (not text, group or clip path) overlapping box met walking
// the display list backwards from `from` to `to` (exclusive).
bool paintBetween(IPVis* from, IPVis* to, const KVORect* box) {
  // from must be the later object in display order. With either end missing nothing counts as
  // painted between.
  if (!from || !to) return false;
  for (IPVis* v = ipVisPrevInOrder(from); v && v != to; v = ipVisPrevInOrder(v)) {
    uint8_t t = v->type;
    if (t != IP_VIS_PATH && t != IP_VIS_IMAGE && t != IP_VIS_INLINE_IMAGE) continue;
    // A path with paint 0 neither fills nor strokes, so it cannot separate two texts visibly.
    if (v->clip || !ipVisIsSelectable(v) || (t == IP_VIS_PATH && v->paint == 0)) continue;
    KVORect b = ipRectNormalised(v->bbox);
    if (kvoRectsIntersect(&b, box)) return true;
  }
  return false;
}

// Same clip sequence: nothing painting over the page between the two clipping texts.
bool sameClipRun(KVOPage* page, IPVis* a, IPVis* b) {
  KVORect media = page->media;
  return !paintBetween(b, a, &media);
}

// Counts characters for each pair of font name and size. The names are borrowed pointers, so a
// tally must not outlive the words it was filled from.
struct FontTally {
  const char* name[FONT_TALLY];
  float size[FONT_TALLY];
  int32_t count[FONT_TALLY];
  int32_t n = 0;
};

void tallyLine(FontTally* t, const PageLine* line) {
  for (int32_t i = 0; i < line->wordCount; i++) {
    const PageWord* w = line->words[i];
    if (!w) continue;
    const char* name = w->fontName ? w->fontName : "";
    int32_t k = 0;
    // the words' names point into the statistics: one name is mostly one pointer
    while (k < t->n && !(t->size[k] == w->fontSize && (t->name[k] == name || std::strcmp(t->name[k], name) == 0))) k++;
    if (k == t->n) {
      // When the table is full, further fonts are ignored, but words in fonts already listed still
      // count.
      if (t->n == FONT_TALLY) continue;
      t->name[k] = name;
      t->size[k] = w->fontSize;
      t->count[k] = 0;
      t->n++;
    }
    // Fonts are weighed by characters, not words, so one word of ten letters outweighs four words
    // of two.
    t->count[k] += static_cast<int32_t>(wordLength(w));
  }
}

void tallyGalley(FontTally* t, const DItemGalley* g) {
  for (int32_t p = 0; p < g->paraCount; p++)
    for (const PageLine* l = g->paras[p]; l; l = l->next) tallyLine(t, l);
}

// The highest entry known to the statistics (name and size within 0.2).
const char* tallyBest(FontTally* t, const KVODoc* doc, float* size) {
  if (size) *size = 0;
  // Each pass takes the largest count, the earlier entry on a tie. An entry the statistics do not
  // know is marked -1 and the next best is tried, so the loop ends with "" at the latest when none
  // is left, as it does without a document. The tally is used up by this.
  for (;;) {
    int32_t best = -1;
    for (int32_t k = 0; k < t->n; k++)
      if (t->count[k] >= 0 && (best < 0 || t->count[k] > t->count[best])) best = k;
    if (best < 0) return "";
    if (doc) {
      int32_t idx = statsFindFont(doc, t->name[best], t->size[best]);
      if (idx >= 0) {
        // The size comes from the statistics and not from the words, so texts matched to the same
        // entry get identical sizes. This is why callers can compare the sizes with ==.
        if (size) *size = doc->stats.fonts[idx]->size;
        return doc->stats.fonts[idx]->name;
      }
    }
    t->count[best] = -1;
  }
}

const KVODoc* docOf(const DItemGalley* g) { return g && g->head.page ? g->head.page->doc : nullptr; }

bool linesOverlap(const KVORect& a, const KVORect& b) { return kvoRectsIntersect(&a, &b); }

}  // namespace

// ---- the list

int ginfoCreate(KVOPage* page) {
  if (!page) return KVO_ERR_INVALID_ARG;
  GalleyInfo* info = static_cast<GalleyInfo*>(kvoCalloc(sizeof(GalleyInfo), "GalleyInfo"));
  if (info) info->items = kvoBufferCreateX();
  if (!info || !info->items) {
    free(info);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "ginfoCreate");
    return KVO_ERR_MEMORY;
  }
  page->galleyInfo = info;
  return 0;
}

void ginfoClear(GalleyInfo* info) {
  if (!info) return;
  // The galleys are freed before the buffer is cleared, because info->galleys points into the
  // buffer's data. That pointer is then reset, and the list can be filled again.
  for (int32_t i = 0; i < info->galleyCount; i++) galleyFree(info->galleys[i]);
  free(info->chains);
  info->chains = nullptr;
  info->chainCount = 0;
  info->galleyCount = 0;
  info->galleys = nullptr;
  kvoBufferClear(info->items);
}

void ginfoFree(GalleyInfo* info) {
  if (!info) return;
  ginfoClear(info);
  kvoBufferFree(info->items);
  free(info);
}

// ---- building

int galleyStart(KVOPage* page, GalleyInfo* info, DItemBlock* block) {
  // A block without lines is not an error: the result is 0 and no galley is added.
  if (!page || !info || !block || !block->firstLine) return 0;
  DItemGalley* g = reinterpret_cast<DItemGalley*>(ditemCreate(DITEM_GALLEY, page));
  if (!g) return KVO_ERR_MEMORY;
  g->paraCount = 1;
  g->paras[0] = block->firstLine;
  g->head.rect = block->head.rect;
  g->head.zoneId = block->head.zoneId;
  g->orderIndex = info->galleyCount;
  if (TableCell* cell = page->fillCell) {
    // Inside a table cell the galley is also linked at the end of the cell's content, which keeps
    // the order in which the blocks arrived. The flag lets displayItemsInRect leave it out.
    g->head.itemFlags |= DITEM_IN_TABLE_CELL;
    g->cell = cell;
    DItem** tail = &cell->content;
    while (*tail) tail = &(*tail)->nextInCell;
    *tail = &g->head;
  }
  if (kvoBufferAppendPtr(info->items, g)) {
    // The galley is already linked into its cell, so it must be taken out before it is freed or
    // the cell would point at freed memory. It was added last, so ending the list there is enough.
    if (g->cell) {
      DItem** p = &g->cell->content;
      while (*p && *p != &g->head) p = &(*p)->nextInCell;
      if (*p) *p = nullptr;
    }
    galleyFree(g);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Failed to add to GalleyInfo");
    return KVO_ERR_MEMORY;
  }
  // Appending may move the buffer's data, so the array pointer is fetched again after each append.
  info->galleys = reinterpret_cast<DItemGalley**>(kvoBufferGetData(info->items));
  const PageLine* first = block->firstLine;
  if (first->wordCount > 0 && page->doc) {
    IPVis* t = firstText(first);
    // The id is also kept on the document, where isPartOfGalley compares the next block with it.
    page->doc->lastStructId = page->doc->tagged && t ? textStructId(t) : 0;
    g->structId = page->doc->lastStructId;
  }
  info->galleyCount++;
  return 0;
}

void galleyAddBlock(GalleyInfo* info, DItemBlock* block) {
  if (!info || !block || !block->firstLine || info->galleyCount == 0) return;
  DItemGalley* g = info->galleys[info->galleyCount - 1];
  // A full galley, or one that cannot grow, is left as it is and the caller is not told.
  // isPartOfGalley refuses a full galley beforehand.
  if (g->paraCount >= GALLEY_MAX_PARAS || !galleyReserveParas(g, g->paraCount + 1)) return;
  // The galley stores the block's first line, not a copy. The lines remain with the block, and
  // blockRemove frees them.
  g->paras[g->paraCount++] = block->firstLine;
  kvoRectUnionRaw(&g->head.rect, &g->head.rect, &block->head.rect);
}

// Tests the block against the last galley in the list only. Firm exclusions come first, then a
// score from size, gap and width is held against the tolerance. The call is not free of side
// effects: in a tagged document it may change lastStructId.
int isPartOfGalley(GalleyInfo* info, DItemBlock* block) {
  if (!info || !block || !block->firstLine || info->galleyCount == 0) return 0;
  PageLine* L = block->firstLine;
  if (L->wordCount <= 0) return 0;
  KVOPage* page = block->head.page ? block->head.page : L->page;
  if (!page) return 0;
  uint32_t flags = docFlags(page);
  if (flags & FLAG_BLOCK_GALLEYS) return 0;
  Runway* runway = page->doc ? page->doc->runway : nullptr;
  // The limit is a percentage; without a runway 50 is used, so a score must exceed 0.5.
  float tolerance = (runway ? runwayGetLimit(runway, RUNWAY_LIMIT_GALLEY_TOLERANCE) : 50) / 100.0f;
  DItemGalley* G = info->galleys[info->galleyCount - 1];
  if (G->paraCount >= GALLEY_MAX_PARAS || G->paraCount <= 0) return 0;
  const PageLine* gFirst = G->paras[0];
  const PageLine* gLastPara = G->paras[G->paraCount - 1];
  const PageLine* gLast = lastLineOf(gLastPara);
  IPVis* gT = firstText(gFirst);
  IPVis* bT = firstText(L);
  if (!gT || !bT) return 0;
  bool gClip = ipTextGetRenderMode(gT) == RENDER_CLIP;
  bool bClip = ipTextGetRenderMode(bT) == RENDER_CLIP;
  // Clipping text joins only clipping text, and only while nothing painted lies between. Position,
  // size and structure are not looked at for it.
  if (gClip) return bClip && sameClipRun(page, gT, bT) ? 1 : 0;
  if (bClip) return 0;
  if (formOf(gT) != formOf(bT)) return 0;
  if (G->cell != page->fillCell) return 0;
  if (page->doc && page->doc->tagged) {
    int32_t id = textStructId(bT);
    if (id > 0) {
      // In a tagged document a positive id settles the matter without geometry: the same id joins,
      // another one is remembered and starts a new galley. Without a positive id the tests below
      // decide.
      if (id == page->doc->lastStructId) return 1;
      page->doc->lastStructId = id;
      return 0;
    }
  }
  if (gT->layer != bT->layer || (flags & FLAG_STRICT)) return 0;
  if ((L->flags & LINE_SPLIT) || (gFirst->flags & LINE_SPLIT) || G->head.zoneId != block->head.zoneId) return 0;
  double angleG = textBaselineAngle(gT);
  double angleB = textBaselineAngle(bT);
  if (std::fabs(angleG - angleB) > 0.1) return 0;
  if (textIsMirrored(gT) != textIsMirrored(bT)) return 0;
  IPVis* pg = ipVisGetParent(gT);
  IPVis* pb = ipVisGetParent(bT);
  // Two different parent groups are accepted only when both are clip groups; otherwise the texts
  // must share the same parent.
  if (pg != pb && !(pg && pb && ipGroupGetKind(pg) == IP_GROUP_CLIP && ipGroupGetKind(pb) == IP_GROUP_CLIP)) return 0;
  KVORect B = block->head.rect;
  KVORect Gb = G->head.rect;
  KVORect lastBox = lineBox(gLast);
  KVORect firstBox = lineBox(L);
  int rotation = kvoPageGetRotationCode(page) * 90;
  // The page's rotation is in degrees, and so is the turn that remains after it. Turning the four
  // boxes by it lets the tests below compare plain left, right, top and bottom for slanted text
  // too.
  double turn = angleG - rotation;
  if (std::fabs(turn) >= 0.0005) {
    // Both boxes turned level by the text's own angle.
    rectTurn(&B, -turn);
    rectTurn(&Gb, -turn);
    rectTurn(&lastBox, -turn);
    rectTurn(&firstBox, -turn);
  }
  // The block must reach below the galley, so text beside or above its lower edge does not join.
  if (!(B.bottom < Gb.bottom)) return 0;
  float D = 1;
  if (!(B.top >= Gb.bottom)) {
    float gap = Gb.bottom - B.top;
    float h = height(lastBox);
    // The allowed gap follows the height of the last line. At a height of 12 it is 84, or 36 with
    // FLAG_STORIES. A gap of 21 then gives D = 1 - 21/84 = 0.75, or about 0.42 with the flag.
    // Boxes that touch or overlap keep D at 1.
    float F = (flags & FLAG_STORIES) ? h * 3 : h * 7;
    if (gap > F) return 0;
    D = F == 0 ? 0 : std::fmax(0.0f, 1 - gap / F);
  }
  if (!(firstBox.bottom < lastBox.bottom)) return 0;
  if (B.left > Gb.right || Gb.left > B.right) return 0;
  float lSize = L->firstSize > 0 ? L->firstSize : (L->words[0] ? L->words[0]->fontSize : 0);
  // A block may start at most 15 font sizes left of the galley: 150 units at size 10.
  if (lSize > 0 && (Gb.left - B.left) / lSize > 15) return 0;
  if (paintBetween(bT, lastText(gLast), &lastBox)) return 0;
  float M = galleyAverageSize(L);
  float N = galleyAverageSize(gLastPara);
  float R = (flags & FLAG_STORIES) ? 1.9f : 3.5f;
  // Sizes may differ by the factor R at most. Without FLAG_STORIES 10 against 36 is refused, since
  // 36 is more than 35.
  if (N > M * R || M > N * R) return 0;
  // Equal sizes give 1, and the value falls with the difference: 10 against 12 gives 1 / (2/3.5 +
  // 1), about 0.64.
  float S = 1 / (std::fabs(N - M) / R + 1);
  float P = 1;
  // The caption-link score of the galley (picture captions) joins this test once captions land.
  if (flags & FLAG_STORIES) {
    if (D < 1 && !(std::fabs(Gb.left - B.left) < 1 && Gb.right > B.right)) {
      float wa = width(B), wb = width(Gb);
      float big = std::fmax(wa, wb), small = std::fmin(wa, wb);
      // Across a gap, differing widths lower the score: 100 against 200 gives 0.5. A block that
      // starts at the galley's left edge and ends short of its right edge is spared, as a short
      // last line would otherwise count against it.
      P = big == 0 ? small : small / big;
    }
  }
  if (L->flags & LINE_DROP_CAP) return 0;
  // The factors multiply, so one weak measure can stop the join. With D 0.75, equal sizes give
  // 0.75 and pass a tolerance of 0.5, while sizes 10 and 12 give about 0.48 and fail.
  float score = S * D * P;
  // A ruling line between the two boxes' centres stops the join once ruling lines are collected.
  float cB = (B.left + B.right) / 2, cG = (Gb.left + Gb.right) / 2;
  // Boxes with centres less than 8 units apart count as centred on each other, so the left edges
  // do not matter. This holds when the block's text is at least as large as the galley's.
  if (M >= N && std::fabs(cB - cG) < 8) return score > tolerance;
  const KVODoc* doc = page->doc;
  // A wider block with the same left edge joins here whatever its score, provided the galley's
  // font has a positive rank in the statistics.
  if (!(flags & FLAG_STORIES) && std::fabs(Gb.left - B.left) < 3 && B.right > Gb.right && doc &&
      statsGetFontRank(doc, gLastPara->firstFont, N) > 0)
    return 1;
  // The block sticks out to the left but hardly to the right, as after an indented start. If both
  // have the same dominant font and size, the score decides without the deduction for the left
  // offset made below.
  if (Gb.left > B.left && B.right < Gb.right + width(Gb) / 10) {
    float gs = 0, bs = 0;
    const char* gf = galleyFont(G, &gs);
    FontTally t;
    for (const PageLine* l = block->firstLine; l; l = l->next) tallyLine(&t, l);
    const char* bf = tallyBest(&t, doc, &bs);
    if (std::strcmp(gf, bf) == 0 && gs == bs) return score > tolerance;
  }
  // When both edges are off by more than 72 units the block is taken to be in another column.
  if (std::fabs(B.left - Gb.left) > 72 && std::fabs(B.right - Gb.right) > 72) return 0;
  float Y = std::fabs(B.left - Gb.left);
  float gw = width(Gb);
  if (gw <= 0) return 0;
  // The left offset lowers the score in proportion to the galley's width: 20 units on 200 leave
  // 0.9 of it, so 0.75 becomes 0.675. The check above keeps a zero width out of the division.
  return (1 - Y / gw) * score > tolerance;
}

// ---- measures

float galleyAverageSize(const PageLine* line) {
  if (!line) return 0;
  uint32_t flags = docFlags(line->page);
  // The large initial is left out so that it does not raise the average of the text around it.
  int32_t start = ((flags & FLAG_DROP_CAPS) && (line->flags & LINE_DROP_CAP)) ? 1 : 0;
  double sum = 0, len = 0;
  for (int32_t i = start; i < line->wordCount; i++) {
    const PageWord* w = line->words[i];
    if (!w) continue;
    double n = static_cast<double>(wordLength(w));
    // Sizes are weighted by characters: two at size 10 and six at 14 give (20 + 84) / 8 = 13. A
    // line without characters gives 0.
    sum += n * w->fontSize;
    len += n;
  }
  return len > 0 ? static_cast<float>(sum / len) : 0;
}

int32_t galleyWords(const DItemGalley* galley) {
  if (!galley) return 0;
  int32_t n = 0;
  for (int32_t p = 0; p < galley->paraCount; p++)
    for (const PageLine* l = galley->paras[p]; l; l = l->next) n += l->wordCount;
  return n;
}

int32_t galleyChainWords(const DItemGalley* galley) {
  int32_t n = 0;
  int32_t guard = 0;
  for (const DItemGalley* g = galley; g && guard < 100000; g = g->nextInChain, guard++) {
    n += galleyWords(g);
    // A chain may be a ring that leads back to its start, and this stops after one round. The
    // guard ends a ring that does not pass through the start.
    if (g->nextInChain == galley) break;
  }
  return n;
}

int32_t galleyLines(const DItemGalley* galley) {
  if (!galley) return 0;
  int32_t n = 0;
  for (int32_t p = 0; p < galley->paraCount; p++)
    for (const PageLine* l = galley->paras[p]; l; l = l->next) n++;
  return n;
}

int32_t galleyAlignClass(const DItemGalley* galley) {
  if (!galley) return 2;
  // Each line is compared with the one before it, the first with the galley's box. An edge counts
  // as moved when it shifts by more than a tenth of the previous width; a counts left edges and b
  // right edges.
  float prevL = galley->head.rect.left, prevR = galley->head.rect.right;
  int32_t n = 0, a = 0, b = 0;
  for (int32_t p = 0; p < galley->paraCount; p++) {
    for (const PageLine* l = galley->paras[p]; l; l = l->next) {
      float left = l->quad.p[1].x, right = l->quad.p[2].x;
      float w = (prevR - prevL) / 10;
      if (std::fabs(prevL - left) > w) a++;
      if (std::fabs(prevR - right) > w) b++;
      prevL = left;
      prevR = right;
      n++;
    }
  }
  // With ten lines n / 4 is 2. One left shift and seven right shifts differ by 6, so the result is
  // 1024, a steady left edge with a ragged right one; the reverse gives 4. When the counts are
  // close, two lines or many left shifts give 1, else 2.
  if (std::abs(a - b) > n / 4) return a < b ? 1024 : 4;
  return (n == 2 || a > 2 * galley->paraCount) ? 1 : 2;
}

// Tells where b lies seen from a: 1 above, 2 below, 4 right, 8 left. Diagonal positions are sums,
// such as 5 for above and right. 16 means the boxes intersect.
int32_t galleyRelPos(const DItemGalley* a, const DItemGalley* b) {
  const KVORect& A = a->head.rect;
  const KVORect& B = b->head.rect;
  bool shareV = A.bottom < B.top && B.bottom < A.top;
  bool shareH = A.left < B.right && B.left < A.right;
  if (!shareV && !shareH) {
    int32_t v = B.bottom > A.top ? 1 : A.bottom > B.top ? 2 : 0;
    if (A.left >= B.right) return v + 8;
    if (B.left >= A.right) return v + 4;
    return v;
  }
  if (kvoRectsIntersect(&A, &B)) return 16;
  float overlap = std::fmin(A.top, B.top) - std::fmax(A.bottom, B.bottom);
  float smaller = std::fmin(height(A), height(B));
  // Boxes side by side count as level when they share over 60 percent of the smaller height. With
  // a from 100 to 200 and b from 160 to 210 the shared 40 exceeds 30, so b is simply right (4)
  // although its top is higher.
  bool mostly = overlap > 0.6f * smaller;
  if (B.left - A.right > 0.5f) {
    if (mostly) return 4;
    if (B.top > A.top) return 5;
    if (A.bottom > B.bottom) return 6;
    return 4;
  }
  if (!(A.left > B.right)) {
    if (B.bottom > A.top) return 1;
    if (A.bottom >= B.top) return 2;
    return 8;
  }
  if (mostly) return 8;
  if (B.top > A.top) return 9;
  if (A.bottom > B.bottom) return 10;
  return 0;
}

// Disjoint boxes give 1 without looking at lines. Otherwise the first pair of overlapping lines
// decides, and 4 means that the boxes overlap while no lines do, as with text set into a notch of
// other text.
int32_t galleyLineRelation(const DItemGalley* a, const DItemGalley* b) {
  if (!kvoRectsIntersect(&a->head.rect, &b->head.rect)) return 1;
  const PageLine* aLast = a->paraCount ? lastLineOf(a->paras[a->paraCount - 1]) : nullptr;
  const PageLine* bFirst = b->paraCount ? b->paras[0] : nullptr;
  for (int32_t pa = 0; pa < a->paraCount; pa++) {
    for (const PageLine* la = a->paras[pa]; la; la = la->next) {
      KVORect ba = lineBox(la);
      for (int32_t pb = 0; pb < b->paraCount; pb++) {
        for (const PageLine* lb = b->paras[pb]; lb; lb = lb->next) {
          KVORect bb = lineBox(lb);
          if (!linesOverlap(ba, bb)) continue;
          if ((la == aLast && lb == bFirst) || ba.bottom - bb.top < 1) return 3;
          return 2;
        }
      }
    }
  }
  return 4;
}

bool galleysSameColumn(const DItemGalley* a, const DItemGalley* b) {
  int32_t r = galleyLineRelation(a, b);
  if (r == 3) return true;
  if (r == 4) return false;
  const KVORect& A = a->head.rect;
  const KVORect& B = b->head.rect;
  // For the remaining relations the centre of each galley must lie within the width of the other.
  // With a from 0 to 100 and b from 60 to 300, a's centre 50 is left of b, so the columns differ.
  float c = (A.left + A.right) / 2;
  float bc = (B.left + B.right) / 2;
  return B.left < c && B.right > c && bc > A.left && bc < A.right;
}

// The name belongs to the document's statistics, or is a constant "", so the caller must not free
// it. A null galley gives "" and size 0.
const char* galleyFont(const DItemGalley* galley, float* size) {
  FontTally t;
  if (galley) tallyGalley(&t, galley);
  return tallyBest(&t, docOf(galley), size);
}

const char* galleyChainFont(const DItemGalley* galley, float* size) {
  FontTally t;
  int32_t guard = 0;
  for (const DItemGalley* g = galley; g && guard < 100000; g = g->nextInChain, guard++) {
    tallyGalley(&t, g);
    if (g->nextInChain == galley) break;
  }
  return tallyBest(&t, docOf(galley), size);
}

const char* fontInRect(KVOPage* page, const KVORect* rect, float* size) {
  FontTally t;
  if (page && rect)
    for (DItemBlock* b = page->blocks; b; b = b->nextBlock)
      for (const PageLine* l = b->firstLine; l; l = l->next) {
        KVORect lb = lineBox(l);
        // A line counts only when its whole box is inside the rectangle, give or take 0.1; lines
        // cut by its edge are left out.
        if (kvoRectInsideTol(&lb, rect, 0.1f)) tallyLine(&t, l);
      }
  return tallyBest(&t, page ? page->doc : nullptr, size);
}

bool galleysSameStyle(const DItemGalley* a, const DItemGalley* b) {
  float sa = 0, sb = 0;
  const char* fa = galleyFont(a, &sa);
  const char* fb = galleyFont(b, &sb);
  float wa = width(a->head.rect), wb = width(b->head.rect);
  // The sizes can be compared exactly because both come from the statistics. The widths may differ
  // by less than a tenth of a's width: 109 passes against 100.
  return std::strcmp(fa, fb) == 0 && sa == sb && std::fabs(wa - wb) < wa / 10;
}

int32_t galleyDistance(const DItemGalley* a, const DItemGalley* b) {
  float d = kvoRectDistance(&a->head.rect, &b->head.rect);
  float size = b->paraCount ? b->paras[0]->firstSize : 0;
  // The distance is measured in font sizes of b's first line and rounded: 100 units at size 12
  // give 8. Without a size it stays in page units.
  if (size != 0) d /= size;
  return static_cast<int32_t>(d + 0.5f);
}

bool galleysFar(const DItemGalley* a, const DItemGalley* b) { return galleyDistance(a, b) > 30; }

DItem** displayItemsInRect(KVOPage* page, const KVORect* rect, int32_t* count) {
  if (count) *count = 0;
  if (!page || !rect) return nullptr;
  // The capacity is the count of all candidates, so the loops below can add items without a bounds
  // check.
  int32_t cap = 0;
  GalleyInfo* info = page->galleyInfo;
  if (info) cap += info->galleyCount;
  for (DItemPicture* p = page->pictures; p; p = p->nextPicture) cap++;
  for (DItemTable* t = page->tables; t; t = t->nextTable) cap++;
  if (cap == 0) return nullptr;
  DItem** out = static_cast<DItem**>(kvoMalloc(sizeof(DItem*) * cap, "Display List"));
  if (!out) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Failed to allocate obstacle list");
    return nullptr;
  }
  int32_t n = 0;
  if (info)
    for (int32_t i = 0; i < info->galleyCount; i++) {
      DItemGalley* g = info->galleys[i];
      // Items inside table cells are left out, since the table itself is listed for them.
      if (!(g->head.itemFlags & DITEM_IN_TABLE_CELL) && kvoRectsIntersect(&g->head.rect, rect)) out[n++] = &g->head;
    }
  for (DItemPicture* p = page->pictures; p; p = p->nextPicture)
    if (!(p->head.itemFlags & DITEM_IN_TABLE_CELL) && kvoRectsIntersect(&p->head.rect, rect)) out[n++] = &p->head;
  for (DItemTable* t = page->tables; t; t = t->nextTable)
    if (kvoRectsIntersect(&t->head.rect, rect)) out[n++] = &t->head;
  if (n == 0) {
    // Null stands for an empty result as well as for failed memory. A caller that must tell them
    // apart clears the error first and reads it afterwards, as galleyObstacleBetween does. A
    // returned array is the caller's to free, the items in it are not.
    free(out);
    return nullptr;
  }
  if (count) *count = n;
  return out;
}

int galleyObstacleBetween(KVOPage* page, const DItemGalley* upper, const DItemGalley* lower) {
  if (!page || !upper || !lower || upper->head.page != lower->head.page) return 0;
  if (!upper->paraCount || !lower->paraCount) return 0;
  // The union starts from a real line box, because starting from a zero rectangle would stretch it
  // to the page's origin.
  KVORect U = lineBox(upper->paras[upper->paraCount - 1]);
  for (const PageLine* l = upper->paras[upper->paraCount - 1]; l; l = l->next) {
    KVORect b = lineBox(l);
    kvoRectUnionRaw(&U, &U, &b);
  }
  KVORect V = lineBox(lower->paras[0]);
  for (const PageLine* l = lower->paras[0]; l; l = l->next) {
    KVORect b = lineBox(l);
    kvoRectUnionRaw(&V, &V, &b);
  }
  KVORect probe;
  // The probe is the gap between the upper galley's last paragraph and the lower one's first. If
  // they overlap vertically the top falls below the bottom, and the check further down returns 0.
  probe.top = U.bottom;
  probe.bottom = V.top;
  float lo = std::fmin(U.left, V.left);
  float hi = std::fmax(U.right, V.right);
  probe.left = lo - lo / 20;
  probe.right = hi + hi / 20;
  if (probe.top < probe.bottom) return 0;
  int32_t n = 0;
  kvoClearError();
  DItem** items = displayItemsInRect(page, &probe, &n);
  // Besides 0 and 1 the result can be KVO_ERR_MEMORY, so a caller must not take every nonzero
  // value for an obstacle.
  if (!items) return kvoErrorCode() == KVO_ERR_MEMORY ? KVO_ERR_MEMORY : 0;
  int found = 0;
  for (int32_t i = 0; i < n && !found; i++) {
    DItem* it = items[i];
    if (it == &upper->head || it == &lower->head) continue;
    // An item is an obstacle only if it lies within the height of the gap, with under 1 unit of
    // slack at either end. A tall picture running past the gap beside the text does not count.
    bool topIn = it->rect.top <= probe.top || std::fabs(it->rect.top - probe.top) < 1;
    bool bottomIn = it->rect.bottom >= probe.bottom || std::fabs(it->rect.bottom - probe.bottom) < 1;
    if (topIn && bottomIn && kvoRectsIntersect(&it->rect, &probe)) found = 1;
  }
  free(items);
  return found;
}

// A qsort comparison on an array of galley pointers, hence the double indirection. In one column
// the higher galley comes first; otherwise the one further left does.
int galleyReadingOrder(const void* a, const void* b) {
  const DItemGalley* x = *static_cast<DItemGalley* const*>(a);
  const DItemGalley* y = *static_cast<DItemGalley* const*>(b);
  if (galleysSameColumn(x, y)) {
    if (x->head.rect.top > y->head.rect.top) return -1;
    if (x->head.rect.top < y->head.rect.top) return 1;
    return 0;
  }
  if (x->head.rect.left < y->head.rect.left) return -1;
  if (x->head.rect.left > y->head.rect.left) return 1;
  return 0;
}

void blockRemove(KVOPage* page, PageLine* line) {
  if (!page || !line) return;
  for (DItemBlock** p = &page->blocks; *p; p = &(*p)->nextBlock) {
    DItemBlock* b = *p;
    // The block is found by its first line, which identifies it. If no block starts with this
    // line, nothing is freed.
    if (b->firstLine != line) continue;
    *p = b->nextBlock;
    for (PageLine* l = b->firstLine; l;) {
      // The next line is read before the current one is freed. Afterwards any pointer to these
      // lines is invalid, so a galley must drop its entry before calling this.
      PageLine* n = l->next;
      pageLineFree(l);
      l = n;
    }
    free(b);
    page->blockCount--;
    return;
  }
}

void galleysDropMergedLines(KVOPage* page) {
  if (!page || !page->galleyInfo) return;
  GalleyInfo* info = page->galleyInfo;
  for (int32_t i = 0; i < info->galleyCount; i++) {
    DItemGalley* g = info->galleys[i];
    if (g->paraCount <= 1) continue;
    for (int32_t p = 0; p < g->paraCount;) {
      PageLine* first = g->paras[p];
      // The last remaining paragraph is kept even when it is marked as merged, so a galley does
      // not become empty here.
      if (!(first->flags & LINE_MERGED) || g->paraCount <= 1) {
        p++;
        continue;
      }
      // The entry leaves the galley before blockRemove frees its lines. p stays put because the
      // next paragraph moves into its place: from a, m, c with m removed at 1, c is examined at 1
      // next.
      std::memmove(&g->paras[p], &g->paras[p + 1], sizeof(PageLine*) * (g->paraCount - p - 1));
      g->paraCount--;
      blockRemove(page, first);
    }
  }
}
