// Text classes of analysis galleys and the galley passes that go with them.
#include "runway2/classify.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "runway2/galley.h"
#include "runway2/galley2.h"
#include "runway2/wordrun.h"
#include "runway2/line.h"
#include "runway2/zone.h"
#include "runway2/kvoAnnotItem.h"
#include "runway2/proForma.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "runway2/stats.h"
#include "runway2/story.h"
#include "runway2/storyBits.h"

namespace {

// Sorts a page's galleys into text classes by writing entity ids into them, and splits, numbers or
// marks galleys and lines where the layout calls for it. The passes weigh a galley's font sizes,
// line flags and line or word counts against the document's statistics, or against its neighbours
// above and below in the same vertical strip. An entity is overwritten only once the tests pass.
// The heading test reads the entity too, so an earlier pass can change what a later one sees.
// Splitting changes the page's galley list, so a loop over that list has to start again
// afterwards.
constexpr float kHeadingSizeFactor = 1.05f;
constexpr float kOrderBoxTolerance = 0.1f;
// How far a byline may stick out past the left or right edge of the text below it; 5 or more rules
// it out.
constexpr float kByLineEdge = 5.0f;
// Both uses are one-sided: they limit how much larger one text may be than another, not how much
// smaller.
constexpr float kSizeStep = 5.0f;
constexpr int32_t kBylineMaxLines = 4;
constexpr size_t kFootnoteMarkMax = 199;

Runway* runwayOf(const KVOPage* page) { return page && page->doc ? page->doc->runway : nullptr; }

// Follows the chain from the last paragraph's first line to its end. Null for a galley without
// paragraphs, so callers test the result.
PageLine* lastLineOf(const DItemGalley* g) {
  if (g->paraCount <= 0) return nullptr;
  PageLine* l = g->paras[g->paraCount - 1];
  while (l && l->next) l = l->next;
  return l;
}

// The line after l inside its paragraph (paragraphs may run on in one line chain).
PageLine* nextInPara(const DItemGalley* g, int32_t p, const PageLine* l) {
  PageLine* n = l->next;
  // A next pointer equal to the first line of paragraph p + 1 ends paragraph p. Without this test
  // a walk over each paragraph in turn would visit the lines of run-on paragraphs again.
  return p + 1 < g->paraCount && n == g->paras[p + 1] ? nullptr : n;
}

// An empty galley gives 0, so it fails every test for a set flag.
uint32_t firstFlags(const DItemGalley* g) { return g->paraCount > 0 && g->paras[0] ? g->paras[0]->flags : 0; }

float modalSize(const PageLine* line) {
  if (!line) return 0;
  return lineModalFontSize(line);
}

// First and last characters of a line's text, word separators and inserted spaces left out.
ichar firstChar(const PageLine* l) {
  for (int32_t i = 0; i < l->textLength; i++)
    if (l->text[i] != WORD_SEPARATOR && l->text[i] != WORD_INSERTED_SPACE && l->text[i] != u' ') return l->text[i];
  return 0;
}
ichar lastChar(const PageLine* l) {
  for (int32_t i = l->textLength - 1; i >= 0; i--)
    if (l->text[i] != WORD_SEPARATOR && l->text[i] != WORD_INSERTED_SPACE && l->text[i] != u' ') return l->text[i];
  return 0;
}

// The galleys of the vertical strip through x, top first; caller frees. Null when none.
DItemGalley** stripOf(KVOPage* page, const DItemGalley* g, int32_t* count) {
  *count = 0;
  // The strip runs through the middle of the galley's width, within its own zone, so a neighbour
  // counts only if it crosses that centre line.
  float x = (g->head.rect.left + g->head.rect.right) / 2;
  DItemGalley** strip = galleysInStrip(page, g->head.zoneId, x, count);
  if (!strip) {
    *count = 0;
    return nullptr;
  }
  // Tops grow upwards, so the descending order puts the galley above at index - 1 and the one
  // below at index + 1. The sort is stable: galleys with equal tops keep the order they were
  // collected in.
  std::stable_sort(strip, strip + *count,
                   [](const DItemGalley* a, const DItemGalley* b) { return a->head.rect.top > b->head.rect.top; });
  return strip;
}

// A null list with count 0 gives -1 as well, so callers need no separate test for a missing strip.
int32_t indexIn(DItemGalley** list, int32_t n, const DItemGalley* g) {
  for (int32_t i = 0; i < n; i++)
    if (list[i] == g) return i;
  return -1;
}

bool isCaption(const DItemGalley* g) { return g->picture != nullptr || (firstFlags(g) & LINE_CAPTION); }

// True only for a single line holding a single word of exactly one character. A paragraph whose
// line chain runs on into the next one does not count, because its next pointer is set.
bool paragraphIsOneLetter(const PageLine* para) {
  if (!para || para->next || para->wordCount != 1 || !para->words[0] || !para->words[0]->chars) return false;
  return para->words[0]->chars[0] && !para->words[0]->chars[1];
}

KVORect paraBox(const PageLine* para) {
  if (para->owner) return para->owner->head.rect;
  KVORect b;
  kvoQuadBBox(&b, &para->quad);
  return b;
}

}  // namespace

// For each word, adds up the characters of all words in the same font and keeps the highest sum.
// With "The" and "of" in font A and "annual" in font B, A has 5 characters and B has 6, so B wins.
// The line's first font is the answer only when no word names a font.
const char* lineModalFontName(const PageLine* line) {
  if (!line) return nullptr;
  const char* best = line->wordCount ? nullptr : line->firstFont;
  // Starts below zero so that a named font whose words hold no characters still beats having no
  // font at all.
  int32_t bestCount = -1;
  for (int32_t i = 0; i < line->wordCount; i++) {
    const PageWord* w = line->words[i];
    if (!w || !w->fontName) continue;
    int32_t count = 0;
    for (int32_t j = 0; j < line->wordCount; j++) {
      const PageWord* v = line->words[j];
      if (v && v->fontName && strcmp(v->fontName, w->fontName) == 0 && v->chars) count += static_cast<int32_t>(istrlen(v->chars));
    }
    if (count > bestCount) {
      bestCount = count;
      best = w->fontName;
    }
  }
  return best ? best : line->firstFont;
}

bool galleyLooksLikeHeading(DItemGalley* g) {
  if (!g || !g->head.page) return false;
  KVOPage* page = g->head.page;
  if (g->head.classified && entityIsHead(runwayOf(page), g->head.entity)) return true;
  // Chainable body text is never a heading, however large it is set. For the rest size decides:
  // with a base size of 10, the dominant size must exceed 10.5.
  bool chainableText = galleyChainable(g) && entityIsBody(runwayOf(page), g->head.entity);
  if (chainableText || !page->doc) return false;
  float size = 0;
  galleyFont(g, &size);
  return size > page->doc->stats.baseSize * kHeadingSizeFactor;
}

void galleysNumberByOrderBoxes(KVOPage* page) {
  if (!page || !page->doc || !page->galleyInfo) return;
  GalleyInfo* info = page->galleyInfo;
  if (info->galleyCount <= 0) return;
  // The page's order boxes, in list order, found once for all its galleys.
  struct OrderBox {
    KVORect rect;
    int32_t number;
  };
  std::vector<OrderBox> boxes;
  KVOAnnotItem* item = page->doc->annotItems;
  int32_t guard = 0;
  // The search resumes after each box found, and the guard ends the loop should the item list ever
  // turn out circular.
  while (item && guard++ < 100000) {
    KVORect box{};
    int32_t number = 0;
    item = kvoAnnotItemsFind(item, "Kestu Order Box", page->index, page->index, &box, &number);
    if (!item) break;
    KVORect r;
    // Box corners may come in any order, so they are normalised before the inside test relies on
    // them.
    kvoRectCopySwapped(&r, &box);
    kvoRectNormalise(&r);
    boxes.push_back({r, number});
    item = kvoAnnotItemNext(item);
  }
  for (int32_t i = 0; i < info->galleyCount; i++) {
    DItemGalley* g = info->galleys[i];
    for (const OrderBox& b : boxes)
      if (kvoRectInsideTol(&g->head.rect, &b.rect, kOrderBoxTolerance)) {
        g->columnNumber = b.number + 1;
        // Stopping here lets the earliest box in list order win where boxes overlap.
        break;
      }
  }
}

// Moves paragraphs 0 to n - 1 into a new galley and closes the gap in the old one: with 5
// paragraphs and n = 2, upper gets 2 and lower keeps 3. The galley passed in stays the lower part,
// so pointers to it remain usable. With n outside 1 to paraCount - 1 nothing is split and the
// result is 0.
int galleySplit(DItemGalley* g, int32_t n, DItemGalley** upper, DItemGalley** lower) {
  if (upper) *upper = g;
  if (lower) *lower = nullptr;
  if (!g || g->paraCount <= 1 || n <= 0 || n >= g->paraCount) return 0;
  KVOPage* page = g->head.page;
  GalleyInfo* info = page ? page->galleyInfo : nullptr;
  if (!info) return 0;
  DItemGalley* top = reinterpret_cast<DItemGalley*>(ditemCreate(DITEM_GALLEY, page));
  if (!top) return KVO_ERR_MEMORY;
  // Room for all n pointers is reserved before any is moved, so the copy loop below needs no
  // checks and a failure here leaves g as it was.
  if (!galleyReserveParas(top, n)) {
    galleyFree(top);
    return KVO_ERR_MEMORY;
  }
  top->head.entity = g->head.entity;
  top->head.classified = 0;
  top->head.itemFlags = g->head.itemFlags;
  // The first box is copied rather than united, since the new galley's zeroed rectangle would
  // otherwise pull the union towards the origin.
  bool have = false;
  for (int32_t i = 0; i < n; i++) {
    top->paras[top->paraCount++] = g->paras[i];
    KVORect b = paraBox(g->paras[i]);
    if (have) {
      kvoRectUnionRaw(&top->head.rect, &top->head.rect, &b);
    } else {
      top->head.rect = b;
      have = true;
    }
  }
  memmove(g->paras, g->paras + n, sizeof(g->paras[0]) * static_cast<size_t>(g->paraCount - n));
  g->paraCount -= n;
  KVORect first;
  kvoQuadBBox(&first, &g->paras[0]->quad);
  // Only the top edge moves down to the first paragraph kept; the left, right and bottom edges
  // stay as they were.
  g->head.rect.top = first.top;
  PageZone zone{};
  zoneOf(page, &top->head.rect, &zone);
  top->head.zoneId = zone.id;
  // The new galley takes the place before g in page order.
  if (kvoBufferAppendPtr(info->items, top)) {
    galleyFree(top);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Galley");
    return KVO_ERR_MEMORY;
  }
  // Appending may have moved the buffer's storage, so the array pointer is fetched again before it
  // is used.
  info->galleys = reinterpret_cast<DItemGalley**>(kvoBufferGetData(info->items));
  info->galleyCount++;
  // The search leaves out the last slot, which holds the new galley. Shifting the entries from g
  // onwards by one then overwrites that slot, and the new galley goes in at g's old place.
  int32_t at = indexIn(info->galleys, info->galleyCount - 1, g);
  if (at >= 0) {
    memmove(&info->galleys[at + 1], &info->galleys[at], sizeof(info->galleys[0]) * static_cast<size_t>(info->galleyCount - 1 - at));
    info->galleys[at] = top;
    // Entries before this position did not move, so renumbering starts here to keep orderIndex
    // equal to the array index.
    for (int32_t i = at; i < info->galleyCount; i++) info->galleys[i]->orderIndex = i;
  }
  if (upper) *upper = top;
  if (lower) *lower = g;
  return 0;
}

void galleysSplitAtObstacles(KVOPage* page) {
  if (!page || !page->galleyInfo) return;
  GalleyInfo* info = page->galleyInfo;
  int32_t guard = 0;
  bool restart = true;
  // Each split changes the galley list and g's paragraphs, so the scan starts over. It comes to an
  // end because the one-letter paragraph is then the first of its galley, and the inner loop
  // starts at 1.
  while (restart && guard++ < 10000) {
    restart = false;
    for (int32_t i = 0; i < info->galleyCount && !restart; i++) {
      DItemGalley* g = info->galleys[i];
      if (g->head.kind != DITEM_GALLEY || g->paraCount < 2) continue;
      for (int32_t p = 1; p < g->paraCount && !restart; p++) {
        if (!paragraphIsOneLetter(g->paras[p])) continue;
        KVORect up = paraBox(g->paras[p - 1]), low = paraBox(g->paras[p]);
        // The gap lies between the bottom of the paragraph above and the top of the letter, across
        // the width of the paragraph above. Normalising puts the edges in order when the two boxes
        // overlap.
        KVORect gap{up.bottom, up.left, low.top, up.right};
        kvoRectNormalise(&gap);
        int32_t n = 0;
        DItemGalley** inside = galleysInRect(page, &gap, &n);
        bool other = false;
        for (int32_t k = 0; k < n; k++)
          if (inside[k] != g) other = true;
        free(inside);
        if (!other) continue;
        if (galleySplit(g, p, nullptr, nullptr)) return;
        restart = true;
      }
    }
  }
}

// Gives the entity to a heading-like galley that interrupts running text: more than one line,
// within the Runway's line and word limits, and with a non-heading galley directly above and below
// it. The galley must neither begin nor end with a letter or digit, as a quotation in quotation
// marks does not.
int classifyBreakOut(int32_t entity, KVOPage* page) {
  if (!page || !page->galleyInfo) return 0;
  Runway* runway = runwayOf(page);
  int32_t maxLines = runwayGetLimit(runway, RUNWAY_LIMIT_BREAK_OUT_LINES);
  int32_t maxWords = runwayGetLimit(runway, RUNWAY_LIMIT_BREAK_OUT_LEN);
  GalleyInfo* info = page->galleyInfo;
  for (int32_t i = 0; i < info->galleyCount; i++) {
    DItemGalley* p = info->galleys[i];
    if (!galleyLooksLikeHeading(p)) continue;
    int32_t lines = galleyLines(p);
    if (lines == 1 || lines > maxLines) continue;
    if ((galleyChainWords(p)) > maxWords) continue;
    PageLine* first = p->paraCount ? p->paras[0] : nullptr;
    PageLine* last = lastLineOf(p);
    if (!first || !last || iisalnum(firstChar(first)) || iisalnum(lastChar(last))) continue;
    int32_t n = 0;
    DItemGalley** strip = stripOf(page, p, &n);
    int32_t at = indexIn(strip, n, p);
    DItemGalley* a = at > 0 ? strip[at - 1] : nullptr;
    DItemGalley* b = at >= 0 && at + 1 < n ? strip[at + 1] : nullptr;
    free(strip);
    if (!a || !b || galleyLooksLikeHeading(a) || galleyLooksLikeHeading(b)) continue;
    PageLine* aLast = lastLineOf(a);
    PageLine* bFirst = b->paraCount ? b->paras[0] : nullptr;
    if (!aLast || !bFirst || aLast->wordCount == 0) continue;
    const PageWord* lastWord = aLast->words[aLast->wordCount - 1];
    const char* bFont = lineModalFontName(bFirst);
    // The text is taken to continue across the galley when the last word above has the font that
    // dominates the first line below.
    if (!lastWord || !lastWord->fontName || !bFont || strcmp(lastWord->fontName, bFont) != 0) continue;
    if (modalSize(aLast) > modalSize(bFirst) + kSizeStep) continue;
    if (p->head.rect.left < a->head.rect.left || p->head.rect.right > a->head.rect.right) continue;
    p->head.entity = entity;
  }
  return 0;
}

// Looks for a short body-size galley outside any chain, with a heading or caption above and
// ordinary text below. Galleys already classified by a rule or labelled as captions keep their
// entity. The size and edge tests then compare it with both neighbours.
int classifyBylines(int32_t entity, KVOPage* page) {
  if (!page || !page->galleyInfo || !page->doc) return 0;
  Runway* runway = runwayOf(page);
  GalleyInfo* info = page->galleyInfo;
  for (int32_t i = 0; i < info->galleyCount; i++) {
    DItemGalley* r = info->galleys[i];
    if (r->prevInChain || r->nextInChain || r->paraCount == 0) continue;
    if (entityIsCaption(runway, r->head.entity) || r->head.classified) continue;
    if (!statsIsBodySize(page->doc, r->paras[0]->lastSize)) continue;
    if ((galleyLines(r)) > kBylineMaxLines || (galleyWords(r)) <= 1) continue;
    int32_t n = 0;
    DItemGalley** strip = stripOf(page, r, &n);
    int32_t at = indexIn(strip, n, r);
    DItemGalley* u = at > 0 ? strip[at - 1] : nullptr;
    int32_t below = at + 1;
    DItemGalley* d = at >= 0 && below < n ? strip[below] : nullptr;
    // A single line directly below is passed over when the galley after it is no heading, so that
    // the comparison is made with the text that follows.
    if (d && (galleyLines(d)) == 1 && below + 1 < n && !galleyLooksLikeHeading(strip[below + 1]))
      d = strip[below + 1];
    DItemGalley* u2 = at > 1 ? strip[at - 2] : nullptr;
    free(strip);
    if (!u || !d) continue;
    bool ok = (galleyLooksLikeHeading(u) || isCaption(u)) && !galleyLooksLikeHeading(d);
    // Second chance: when the galley above is no heading but stands in relation 4 to the text
    // below, the one above it may serve as the heading instead.
    if (!ok && galleyLineRelation(u, d) == 4 && u2 && galleyLooksLikeHeading(u2) &&
        !galleyLooksLikeHeading(d)) {
      u = u2;
      ok = true;
    }
    if (!ok) continue;
    if (d->head.rect.left - r->head.rect.left >= kByLineEdge || r->head.rect.right - d->head.rect.right >= kByLineEdge) continue;
    float t = modalSize(r->paras[0]);
    float us = u->paraCount ? modalSize(u->paras[0]) : 0;
    float ds = d->paraCount ? modalSize(d->paras[0]) : 0;
    // A heading must be more than twice the byline's size: for a byline of 10, a heading of 20
    // fails and 21 passes. A caption is accepted at any size.
    if (!(us > 2 * t || isCaption(u))) continue;
    // With text of 10 below, a byline of 14 passes on size alone, while one of 15 or more needs a
    // by-word.
    if (t - ds < kSizeStep || galleyHasByWord(r)) r->head.entity = entity;
  }
  return 0;
}

void classifyHeadlinesSimple(int32_t entity, KVOPage* page) {
  if (!page || !page->galleyInfo) return;
  GalleyInfo* info = page->galleyInfo;
  for (int32_t i = 0; i < info->galleyCount; i++) {
    DItemGalley* g = info->galleys[i];
    uint32_t f = firstFlags(g);
    if (!(f & LINE_HEADING_FONT) || (f & LINE_CAPTION)) continue;
    bool all = true;
    // One paragraph whose first line lacks the heading font keeps the whole galley out of the
    // class.
    for (int32_t k = 0; k < g->paraCount; k++)
      if (!(g->paras[k]->flags & LINE_HEADING_FONT)) all = false;
    if (all) g->head.entity = entity;
  }
}

void storyHeadlinesRelabel(int32_t entity, KVOPage* page) {
  if (!page) return;
  int32_t text = entityFindId(runwayOf(page), "Text");
  // Only headlines still labelled "Text" change, so a class given earlier survives.
  for (int32_t i = 0; i < page->storyCount; i++)
    for (int32_t j = 0; j < page->stories[i].headlineCount; j++)
      if (page->stories[i].headlines[j]->head.entity == text) page->stories[i].headlines[j]->head.entity = entity;
}

void classifyCaptions(KVOPage* page) {
  if (!page || !page->galleyInfo) return;
  Runway* runway = runwayOf(page);
  int32_t caption = entityFindId(runway, "Caption");
  GalleyInfo* info = page->galleyInfo;
  for (int32_t i = 0; i < info->galleyCount; i++) {
    DItemGalley* g = info->galleys[i];
    if (g->head.kind == DITEM_GALLEY && (firstFlags(g) & LINE_CAPTION) && !entityIsCaption(runway, g->head.entity))
      g->head.entity = caption;
  }
}

// Tests each line's first word as a footnote mark, then skips to the next paragraph start, so the
// continuation lines of a footnote are not tested themselves. The word must have fewer than 5
// characters and the line must start near the footnote font.
void markFootnoteLines(KVOPage* page) {
  if (!page || !page->galleyInfo || !page->doc) return;
  KVODoc* doc = page->doc;
  GalleyInfo* info = page->galleyInfo;
  for (int32_t i = 0; i < info->galleyCount; i++) {
    DItemGalley* g = info->galleys[i];
    for (int32_t p = 0; p < g->paraCount; p++) {
      for (PageLine* line = g->paras[p]; line;) {
        PageWord* first = line->wordCount ? line->words[0] : nullptr;
        if (!first || !first->chars || !statsIsNearFootnoteFont(doc, line->firstFont, line->firstSize) ||
            istrlen(first->chars) >= 5) {
          line = nextInPara(g, p, line);
          continue;
        }
        float size = modalSize(line);
        // A later word set smaller than the line's dominant size rules the line out, and its mark
        // is then not looked up at all. Words that are a single space are ignored.
        bool smaller = false;
        for (int32_t w = 1; w < line->wordCount; w++) {
          const PageWord* word = line->words[w];
          bool space = word->chars && word->chars[0] == u' ' && !word->chars[1];
          if (!space && word->fontSize < size) smaller = true;
        }
        ichar mark[kFootnoteMarkMax + 1];
        size_t n = 0;
        while (n < kFootnoteMarkMax && first->chars[n]) {
          mark[n] = first->chars[n];
          n++;
        }
        // Trailing white space is cut so that the mark compares equal to the one the statistics
        // hold.
        mark[n] = 0;
        while (n > 0 && iisspace(mark[n - 1])) mark[--n] = 0;
        int32_t index = smaller ? 0 : statsCountFootnote(doc, mark);
        if (index <= 0) {
          line = nextInPara(g, p, line);
          continue;
        }
        line->flags |= LINE_FOOTNOTE | LINE_PARA_START;
        first->footnoteIndex = static_cast<uint16_t>(index);
        line = nextInPara(g, p, line);
        while (line && !(line->flags & LINE_PARA_START)) line = nextInPara(g, p, line);
      }
    }
  }
}
