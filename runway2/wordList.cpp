// Word list of a page: one word per visible text object, its text in the page's word-text
// arena, filtered and optionally sorted.
#include "runway2/wordList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfont.h"
#include "ipd/ipfreetypeoutline.h"
#include "ipd/ippage.h"
#include "ipd/ippageops.h"
#include "ipd/iptag.h"
#include "ipd/iptext.h"
#include "ipd/ipvisual.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "runway2/stats.h"

namespace {

// Share of a word's box that must lie inside the page box for the word to stay.
constexpr float WORD_INSIDE_SHARE = 0.35f;
// Character runs of one text object counted at most.
constexpr int32_t WORD_MAX_RUNS = 300;
// Analysis flags read here (first word).
constexpr uint32_t WF_XY_SORT = 0x40;
constexpr uint32_t WF_KEEP_SLOPED = 0x100;
constexpr uint32_t WF_DUPLICATES = 0x400;
constexpr uint32_t WF_LEADING_SPACES = 0x2000;
constexpr uint32_t WF_DARKEN = 0x200000;
constexpr uint32_t WF_SHORT_SPACES = 0x400000;
constexpr uint32_t WF_TAG_ENTITIES = 0x800000;
constexpr uint32_t WF_SPLIT_SPACES = 0x1000000;
constexpr uint32_t WF_DROP_SLOPED = 0x4000000;

uint32_t flagsOf(const KVOPage* page) { return page->doc ? page->doc->flags1 : 0x740401u; }

Runway* runwayOf(const KVOPage* page) { return page->doc ? page->doc->runway : nullptr; }

float limitOf(const KVOPage* page, int32_t index, int32_t fallback) {
  Runway* r = runwayOf(page);
  int32_t v = r ? runwayGetLimit(r, index) : fallback;
  return static_cast<float>(v);
}

// Compacts the list keeping the words for which keep() holds.
template <typename Keep>
void wordsKeep(KVOPage* page, Keep keep) {
  int32_t out = 0;
  for (int32_t i = 0; i < page->wordCount; i++) {
    if (!keep(&page->words[i], i)) continue;
    if (out != i) page->words[out] = page->words[i];
    out++;
  }
  page->wordCount = out;
}

// A word stays when its box has no area, when every word is kept, or when more than 35 % of
// its box lies inside the page box.
bool wordOnPage(const KVOPage* page, const KVORect* box, bool keepAll) {
  float area = (box->right - box->left) * (box->top - box->bottom);
  if (keepAll || fabsf(area) < KVO_GEOM_EPSILON) return true;
  KVORect common;
  if (!kvoRectIntersection(&common, box, &page->pageBox)) return false;
  return (common.right - common.left) * (common.top - common.bottom) > WORD_INSIDE_SHARE * area;
}

namespace {
// A mirrored text (negative horizontal scaling: glyphs advancing leftwards) has a quad whose
// corners run the other way round; its ends are swapped so that the baseline runs from p[0] to
// p[3] with the glyphs' tops above it, as for upright text on the same line.
void levelMirroredQuad(KVOQuad* q) {
  double ax = q->p[3].x - q->p[0].x, ay = q->p[3].y - q->p[0].y;
  double ux = q->p[1].x - q->p[0].x, uy = q->p[1].y - q->p[0].y;
  if (ax * uy - ay * ux >= 0) return;
  std::swap(q->p[0], q->p[3]);
  std::swap(q->p[1], q->p[2]);
}


// Some fonts (the mathematical ones above all) give a bounding box several ems high, so that
// a digit set in one stands from well below the line to well above it and no longer fits the
// line it is part of. A quad more than WORD_TALL_RATIO sizes high is cut to the usual extent of
// a glyph about its baseline: WORD_TALL_BELOW of the size below it, WORD_TALL_ABOVE above.
constexpr float WORD_TALL_RATIO = 2.2f, WORD_TALL_BELOW = 0.3f, WORD_TALL_ABOVE = 1.0f;
void levelTallQuad(const IPVis* text, KVOQuad* q) {
  float size = ipTextGetFontSize(text), sx, sy;
  if (size <= 0 || !ipTextGetStartPoint(text, &sx, &sy)) return;
  double ux = q->p[1].x - q->p[0].x, uy = q->p[1].y - q->p[0].y;
  double h = sqrt(ux * ux + uy * uy);
  if (h <= WORD_TALL_RATIO * size) return;
  // the baseline's place along the quad's height, as a share of it
  double base = ((sx - q->p[0].x) * ux + (sy - q->p[0].y) * uy) / (h * h);
  double lo = std::max(0.0, base - WORD_TALL_BELOW * size / h);
  double hi = std::min(1.0, base + WORD_TALL_ABOVE * size / h);
  if (hi <= lo) return;
  KVOPoint p0 = q->p[0], p3 = q->p[3];
  q->p[0] = {static_cast<float>(p0.x + lo * ux), static_cast<float>(p0.y + lo * uy)};
  q->p[3] = {static_cast<float>(p3.x + lo * ux), static_cast<float>(p3.y + lo * uy)};
  q->p[1] = {static_cast<float>(p0.x + hi * ux), static_cast<float>(p0.y + hi * uy)};
  q->p[2] = {static_cast<float>(p3.x + hi * ux), static_cast<float>(p3.y + hi * uy)};
}
}  // namespace

void pageWordsClipToPage(KVOPage* page) {
  Runway* runway = runwayOf(page);
  bool keepAll = runway && runway->croppedText;
  wordsKeep(page, [&](PageWord* w, int32_t) {
    w->quad = w->text->quad;
    levelTallQuad(w->text, &w->quad);
    if (page->space && page->space->transform) page->space->transform(page->space, &w->quad);
    levelMirroredQuad(&w->quad);
    kvoQuadBBox(&w->box, &w->quad);
    return wordOnPage(page, &w->box, keepAll);
  });
}

// A near-white colour darkened so that it stays visible: RGB components all above 0.75
// become 0.75.
uint32_t darken(uint32_t rgb) {
  uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  const uint32_t limit = 191;  // 0.75 of 255
  if (r > limit && g > limit && b > limit) return (limit << 16) | (limit << 8) | limit;
  return rgb;
}

// The word's text: the object's Unicode with U+E001 at glyph gaps wider than size / ratio,
// in the word-text arena. 0 or 4.
int pageWordSetText(KVOPage* page, PageWord* w) {
  CodeString* codes = ipTextGetUnicode(page->ippage->doc, w->text, nullptr);
  if (!codes) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Word list");
    return KVO_ERR_MEMORY;
  }
  float ratio = limitOf(page, RUNWAY_LIMIT_FONT_SIZE_GAP_RATIO, 75) / 10.0f;
  if (ratio <= 0) ratio = 7.5f;
  float gapLimit = w->fontSize > 0 ? w->fontSize / ratio : 0;
  // direction of the baseline, to measure gaps along it
  const KVOQuad& q = w->text->quad;
  float dx = q.p[3].x - q.p[0].x, dy = q.p[3].y - q.p[0].y;
  float len = sqrtf(dx * dx + dy * dy);
  if (len > 0) {
    dx /= len;
    dy /= len;
  } else {
    dx = 1;
    dy = 0;
  }
  int32_t n = codes->count;
  ichar* text = static_cast<ichar*>(kvoChainAlloc(page->wordArena, sizeof(ichar) * static_cast<size_t>(2 * n + 1)));
  if (!text) {
    free(codes);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Word list");
    return KVO_ERR_MEMORY;
  }
  int32_t k = 0;
  for (int32_t i = 0; i < n; i++) {
    const CodeChar& c = codes->chars[i];
    if (i > 0 && gapLimit > 0 && c.unicode > 32 && codes->chars[i - 1].unicode > 32) {
      const CodeChar& p = codes->chars[i - 1];
      float gap = (c.startX - p.endX) * dx + (c.startY - p.endY) * dy;
      if (gap > gapLimit) text[k++] = WORD_INSERTED_SPACE;
    }
    text[k++] = c.unicode ? c.unicode : u' ';
  }
  text[k] = 0;
  free(codes);
  bool longRun = false;
  for (int32_t i = 2; i < k && !longRun; i++) longRun = text[i] == u' ' && text[i - 1] == u' ' && text[i - 2] == u' ';
  if (longRun && (flagsOf(page) & WF_SHORT_SPACES) && wordIsFontSpace(runwayOf(page), w)) {
    // runs of three or more spaces become two
    int32_t out = 0, run = 0;
    for (int32_t i = 0; text[i]; i++) {
      run = text[i] == u' ' ? run + 1 : 0;
      if (run <= 2) text[out++] = text[i];
    }
    text[out] = 0;
  }
  w->chars = text;
  return 0;
}

// Colour, last run, font and size of each word; the statistics name and text unless
// statistics-only. 0 or 4.
int pageWordFill(KVOPage* page, bool statisticsOnly) {
  bool darkenLight = flagsOf(page) & WF_DARKEN;
  for (int32_t i = 0; i < page->wordCount; i++) {
    PageWord* w = &page->words[i];
    uint32_t colour = 0;
    const IPColour* shown = ipTextGetShownColour(w->text);
    if (shown) ipColourGetRGB24(page->ippage, shown, &colour);
    w->colour = darkenLight ? darken(colour) : colour;
    int32_t runs = ipTextGetPieceCount(w->text);
    if (runs > WORD_MAX_RUNS) runs = WORD_MAX_RUNS;
    w->lastRun = static_cast<uint16_t>(runs > 0 ? runs - 1 : 0);
    w->font = ipTextGetFont(w->text);
    w->fontSize = ipTextGetFontSize(w->text);
    if (!statisticsOnly) w->fontName = page->doc ? statsNameOfFont(page->doc, w->font) : nullptr;
    // The text is set in both modes: the page-text functions read it after a statistics build.
    if (!w->chars)
      if (int rc = pageWordSetText(page, w)) return rc;
  }
  return 0;
}

// Words below MinFontSize / 10 points go when they are one character drawing nothing or set
// in a Type 3 font.
void pageWordsDropTiny(KVOPage* page) {
  float minimum = limitOf(page, RUNWAY_LIMIT_MIN_FONT_SIZE, 40) / 10.0f;
  wordsKeep(page, [&](PageWord* w, int32_t) {
    if (w->fontSize >= minimum) return true;
    if (w->font && (ipFontGetKind(w->font) & 0x7F) == IP_FONT_TYPE3) return false;
    return !(ipTextGetCharCount(w->text) == 1 && ipTextIsBlank(w->text));
  });
}

void pageWordsDropEmpty(KVOPage* page) {
  wordsKeep(page, [](PageWord* w, int32_t) { return w->fontName && w->chars && w->chars[0]; });
}

void pageWordsDropSloped(KVOPage* page) {
  wordsKeep(page, [](PageWord* w, int32_t) { return fabsf(w->quad.p[0].y - w->quad.p[3].y) < KVO_GEOM_EPSILON; });
}

bool sameText(const ichar* a, const ichar* b) {
  if (!a || !b) return a == b;
  return istrcmp(a, b) == 0;
}

// b repeats a: same size, font and text, each edge within a tenth of the size, boxes meeting.
bool wordRepeats(const PageWord* a, const PageWord* b) {
  if (fabsf(a->fontSize - b->fontSize) > KVO_GEOM_EPSILON) return false;
  float tenth = a->fontSize / 10;
  if (fabsf(a->box.left - b->box.left) > tenth || fabsf(a->box.right - b->box.right) > tenth ||
      fabsf(a->box.top - b->box.top) > tenth || fabsf(a->box.bottom - b->box.bottom) > tenth)
    return false;
  KVORect common;
  if (!kvoRectIntersection(&common, &a->box, &b->box)) return false;
  if ((a->fontName == nullptr) != (b->fontName == nullptr)) return false;
  if (a->fontName && strcmp(a->fontName, b->fontName) != 0) return false;
  return sameText(a->chars, b->chars);
}

// For every pair in list order the later word of two overprinted copies goes; the page keeps
// which text object each copy drawn exactly over a kept word repeats (a box that takes the word
// takes those copies too).
void pageWordsDropDuplicates(KVOPage* page) {
  int32_t n = page->wordCount;
  if (n < 2) return;
  // drop[j]: 1 + the index of the kept word that word j repeats; 0 when j stays.
  std::vector<int32_t> drop(static_cast<size_t>(n), 0);
  // A repeat's left edge lies within a tenth of the size of the first word's: with finite
  // sizes and edges only the words of that window (by left edge) are compared. Each later
  // word is tested against the earlier kept one as in a full comparison of all pairs.
  bool finite = true;
  for (int32_t i = 0; i < n && finite; i++) {
    const PageWord& w = page->words[i];
    finite = std::isfinite(w.fontSize) && std::isfinite(w.box.left) && std::isfinite(w.box.right) &&
             std::isfinite(w.box.top) && std::isfinite(w.box.bottom);
  }
  if (finite) {
    // left edge and list index side by side: the window is walked without reading the words
    struct Edge {
      float left;
      int32_t index;
    };
    std::vector<Edge> byLeft(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; i++) byLeft[static_cast<size_t>(i)] = {page->words[i].box.left, i};
    std::sort(byLeft.begin(), byLeft.end(), [](const Edge& x, const Edge& y) {
      return x.left < y.left || (x.left == y.left && x.index < y.index);
    });
    // where each word stands in that order: its window starts a few places before it
    std::vector<int32_t> place(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; k++) place[static_cast<size_t>(byLeft[static_cast<size_t>(k)].index)] = k;
    for (int32_t i = 0; i < n; i++) {
      if (drop[i]) continue;
      const PageWord* a = &page->words[i];
      float tenth = fabsf(a->fontSize) / 10;
      float slack = tenth + 1e-3f + fabsf(a->box.left) * 1e-5f;  // wider than the test: rounding
      float low = a->box.left - slack, high = a->box.left + slack;
      // the first edge at or right of low (the word's own edge is)
      auto from = byLeft.begin() + place[static_cast<size_t>(i)];
      while (from != byLeft.begin() && (from - 1)->left >= low) --from;
      for (auto it = from; it != byLeft.end() && it->left <= high; ++it) {
        int32_t j = it->index;
        if (j <= i || drop[j]) continue;
        if (wordRepeats(a, &page->words[j])) drop[j] = i + 1;
      }
    }
  } else {
    for (int32_t i = 0; i < n; i++) {
      if (drop[i]) continue;
      for (int32_t j = i + 1; j < n; j++)
        if (!drop[j] && wordRepeats(&page->words[i], &page->words[j])) drop[j] = i + 1;
    }
  }
  // A copy drawn exactly over its word adds nothing to the page; one struck again a little
  // aside in the same look (bold made by striking twice) is noted as such: a box taking the
  // word draws it with the word. A copy in another colour or render mode (a shadow, an
  // outline) is more than the word again, and is not noted.
  for (int32_t j = 0; j < n; j++) {
    if (!drop[j]) continue;
    const PageWord* c = &page->words[j];
    const PageWord* w = &page->words[drop[j] - 1];
    const float exact = w->fontSize / 100;
    const bool aside = fabsf(c->box.left - w->box.left) > exact || fabsf(c->box.right - w->box.right) > exact ||
                       fabsf(c->box.top - w->box.top) > exact || fabsf(c->box.bottom - w->box.bottom) > exact;
    const IPVis* copy = c->text;
    const IPVis* of = w->text;
    if (!copy || !of || ipColourCompare(&copy->fill, &of->fill) != 0 ||
        ipColourCompare(&copy->stroke, &of->stroke) != 0 || ipTextGetRenderMode(copy) != ipTextGetRenderMode(of))
      continue;
    auto* r = static_cast<PageRepeat*>(kvoChainAlloc(page->wordArena, sizeof(PageRepeat)));
    if (!r) {
      kvoClearError();  // unnoted copies stay as drawn
      break;
    }
    *r = PageRepeat{page->words[j].text, page->words[drop[j] - 1].text, page->repeats, aside ? uint8_t{1} : uint8_t{0}};
    page->repeats = r;
  }
  wordsKeep(page, [&](PageWord*, int32_t i) { return !drop[i]; });
}

// Shell sort of the whole list by wordCompareXY.
void pageWordsSortXY(KVOPage* page) {
  int32_t n = page->wordCount;
  for (int32_t gap = n / 2; gap > 0; gap /= 2)
    for (int32_t i = gap; i < n; i++) {
      PageWord w = page->words[i];
      int32_t j = i;
      while (j >= gap && wordCompareXY(&w, &page->words[j - gap]) < 0) {
        page->words[j] = page->words[j - gap];
        j -= gap;
      }
      page->words[j] = w;
    }
}

// A word whose text object has a structure element takes the entity named like its tag (0
// when no entity has that name).
void pageWordsTagEntities(KVOPage* page) {
  Runway* runway = runwayOf(page);
  for (int32_t i = 0; i < page->wordCount; i++) {
    PageWord* w = &page->words[i];
    IPDict* element = wordMarkedContent(w);
    if (!element) continue;
    const char* tag = ipTagGetName(reinterpret_cast<const IPObj*>(element));
    int32_t id = tag ? entityFindId(runway, tag) : -1;
    w->entity = static_cast<uint8_t>(id > 0 && id < ENTITY_NONE ? id : 0);
  }
  kvoClearError();
}

}  // namespace

namespace {

// The structure element of the marked content around each text object, in one walk of the
// list (asking each object on its own walks back over the page for every word). The openers
// still open are kept on a stack; an end closes the latest, and what a group opens or closes
// stays inside it. A text object takes the element of the nearest open BDC with properties.
// The walk meets the objects in the order the word list was made in (ipVisNextInOrder), so the
// words are filled as their objects come: *next is the first word not met yet.
void markedContentWalk(IPVis* first, std::vector<const IPVis*>& open, PageWord** next, PageWord* end) {
  for (IPVis* v = first; v && *next < end; v = v->next) {
    if (v->type == IP_VIS_BDC || v->type == IP_VIS_BMC) {
      open.push_back(v);
    } else if (v->type == IP_VIS_EMC) {
      if (!open.empty()) open.pop_back();
    } else if (v->type == IP_VIS_TEXT) {
      if ((*next)->text != v) continue;
      IPDict* element = nullptr;
      for (size_t i = open.size(); i-- > 0;) {
        const IPVis* o = open[i];
        IPDict* props = o->type == IP_VIS_BDC ? (o->properties ? o->properties : o->markedDict) : nullptr;
        if (props) {
          element = ipTagGetStructDef(props);
          break;
        }
      }
      (*next)->structElement = element;
      (*next)->structKnown = 1;
      ++*next;
    } else if (v->type == IP_VIS_GROUP && v->child) {
      std::vector<const IPVis*> inside = open;
      markedContentWalk(v->child, inside, next, end);
    }
  }
}

}  // namespace

int pageWordsCollect(KVOPage* page) {
  page->wordsFilled.words = nullptr;  // a new list is clipped and filled again
  IPPage* ip = page->ippage;
  int rc = ipPageParse(ip);
  // Content read past an error still gives the objects before it.
  if (rc && !ip->first) return rc;
  uint32_t flags = flagsOf(page);
  // fake-bold detection and the bidirectional preparation are not part of this engine
  if (flags & WF_SPLIT_SPACES) ipPageSplitTextAtSpaces(ip);
  if (flags & WF_LEADING_SPACES) ipPageSplitTextsAtLeadingSpaces(ip);
  // a word per text object at most: room for those alone (paths and images take none)
  int32_t objects = 0;
  for (IPVis* v = ip->first; v; v = ipVisNextInOrder(v))
    if (v->type == IP_VIS_TEXT) objects++;
  free(page->words);
  page->repeats = nullptr;
  page->words = static_cast<PageWord*>(kvoCalloc(sizeof(PageWord) * (static_cast<size_t>(objects) + 1), "Word list"));
  if (!page->words) {
    page->wordCount = -1;
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Word list");
    return KVO_ERR_MEMORY;
  }
  int32_t n = 0;
  for (IPVis* v = ip->first; v && n < objects; v = ipVisNextInOrder(v)) {
    if (v->type != IP_VIS_TEXT || ipVisIsHidden(ip, v) || ipTextGetCharCount(v) <= 0) continue;
    // shown while no font was set: draws nothing
    if (!ipTextGetFont(v)) continue;
    PageWord* w = &page->words[n++];
    w->text = v;
    w->entity = ENTITY_NONE;
  }
  page->wordCount = n;
  {
    std::vector<const IPVis*> open;
    PageWord* next = page->words;
    markedContentWalk(ip->first, open, &next, page->words + n);
    kvoClearError();
  }
  return 0;
}

int pageWordsBuild(KVOPage* page, int statisticsOnly) {
  if (!page || !page->ippage) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "pageWordsBuild");
    return KVO_ERR_INVALID_ARG;
  }
  if (!page->wordArena) page->wordArena = kvoChainCreate(WORD_ARENA_BLOCK);
  if (!page->wordArena) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Word list");
    return KVO_ERR_MEMORY;
  }
  if (!page->words) {
    if (int rc = pageWordsCollect(page)) {
      free(page->words);
      page->words = nullptr;
      page->wordCount = 0;
      return rc;
    }
  }
  uint32_t flags = flagsOf(page);
  Runway* runway = runwayOf(page);
  // The clip, the fill and the tiny-word test give the same words again while their inputs
  // stay: an analysis build straight after the statistics build of the page names the fonts.
  auto& filled = page->wordsFilled;
  const void* transform = page->space ? reinterpret_cast<const void*>(page->space->transform) : nullptr;
  int32_t cropped = runway ? runway->croppedText : 0;
  float minimum = limitOf(page, RUNWAY_LIMIT_MIN_FONT_SIZE, 40);
  bool same = filled.words && filled.words == page->words && filled.wordCount == page->wordCount &&
              filled.transform == transform && memcmp(&filled.pageBox, &page->pageBox, sizeof(KVORect)) == 0 &&
              filled.flags == flags && filled.croppedText == cropped && filled.minimumSize == minimum;
  filled.words = nullptr;
  if (same && !statisticsOnly) {
    for (int32_t i = 0; i < page->wordCount; i++) {
      PageWord* w = &page->words[i];
      w->fontName = page->doc ? statsNameOfFont(page->doc, w->font) : nullptr;
    }
  } else {
    pageWordsClipToPage(page);
    if (int rc = pageWordFill(page, statisticsOnly)) return rc;
    pageWordsDropTiny(page);
  }
  if (statisticsOnly) {
    filled = {page->words, page->wordCount, transform, page->pageBox, flags, cropped, minimum};
    return 0;
  }
  if (!(runway && runway->croppedText)) pageWordsDropEmpty(page);
  if ((flags & WF_DROP_SLOPED) && !(flags & WF_KEEP_SLOPED)) pageWordsDropSloped(page);
  if (flags & WF_DUPLICATES) pageWordsDropDuplicates(page);
  // link areas of the page (splitting words at them) belong to the link output, not built here
  if (flags & WF_XY_SORT) pageWordsSortXY(page);
  if (flags & WF_TAG_ENTITIES) pageWordsTagEntities(page);
  return 0;
}

int wordCompareXY(const PageWord* a, const PageWord* b) {
  float percent = 0.0f;
  if (kvoRectVerticalOverlap(&a->box, &b->box, &percent) && percent > 50.0f) {
    if (fabsf(a->box.left - b->box.left) <= KVO_GEOM_EPSILON) return 0;
    return a->box.left < b->box.left ? -1 : 1;
  }
  if (fabsf(a->box.top - b->box.top) <= KVO_GEOM_EPSILON) return 0;
  return a->box.top > b->box.top ? -1 : 1;
}

namespace {

// Stable insertion of the words in order (the comparison is not a strict weak order, so a
// library sort may misbehave).
void sortWords(PageWord* words, int32_t n) {
  for (int32_t i = 1; i < n; i++) {
    PageWord w = words[i];
    int32_t j = i;
    while (j > 0 && wordCompareXY(&w, &words[j - 1]) < 0) {
      words[j] = words[j - 1];
      j--;
    }
    words[j] = w;
  }
}

}  // namespace

int pageWordsSortInBox(KVOPage* page, KVORect box, int inPlace) {
  if (!page || page->wordCount < 2) return 0;
  int32_t n = 0;
  for (int32_t i = 0; i < page->wordCount; i++) {
    page->words[i].visited = kvoRectInside(&page->words[i].box, &box) ? 1 : 0;
    n += page->words[i].visited;
  }
  if (n < 2) return 0;
  int32_t* places = static_cast<int32_t*>(kvoMalloc(sizeof(int32_t) * static_cast<size_t>(n), "Orig word places"));
  PageWord* sorted =
      places ? static_cast<PageWord*>(kvoMalloc(sizeof(PageWord) * static_cast<size_t>(page->wordCount), "Sorted box words"))
             : nullptr;
  if (!sorted) {
    free(places);
    return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  }
  int32_t k = 0;
  for (int32_t i = 0; i < page->wordCount; i++)
    if (page->words[i].visited) {
      places[k] = i;
      sorted[k++] = page->words[i];
    }
  sortWords(sorted, n);
  if (inPlace) {
    for (int32_t i = 0; i < n; i++) page->words[places[i]] = sorted[i];
  } else {
    // the sorted run stands where the first box word stood; the other words keep their order
    int32_t first = places[0];
    int32_t t = n;
    for (int32_t src = first; src < page->wordCount; src++)
      if (!page->words[src].visited) sorted[t++] = page->words[src];
    memcpy(&page->words[first], sorted, sizeof(PageWord) * static_cast<size_t>(t));
  }
  for (int32_t i = 0; i < page->wordCount; i++) page->words[i].visited = 0;
  free(places);
  free(sorted);
  return 0;
}

int32_t istrLastNonSpace(const ichar* text) {
  if (!text) return 0;
  int32_t last = 0;
  for (int32_t i = 0; text[i]; i++)
    if (text[i] != u' ' && text[i] != WORD_SEPARATOR) last = i;
  return last;
}

namespace {

bool sizesEqual(float a, float b) { return fabsf(a - b) <= KVO_GEOM_EPSILON; }

bool overlapHalf(const KVORect* a, const KVORect* b) {
  float percent = 0.0f;
  return kvoRectVerticalOverlap(a, b, &percent) && percent >= 50.0f;
}

}  // namespace

bool wordAccentJoins(const PageWord* left, const PageWord* right) {
  if (!left || !right || !left->chars || !right->chars || !left->chars[0] || !right->chars[0]) return false;
  float g = right->box.left - left->box.right;
  bool rtlAccent = iisdiacritic(left->chars[0]) && iisRTL(left->chars[0]);
  bool testGap = !(rtlAccent && iisRTL(right->chars[0]));
  if (testGap && (g < -left->fontSize || g > 0)) return false;
  if (!overlapHalf(&left->box, &right->box) || !sizesEqual(left->fontSize, right->fontSize)) return false;
  ichar last = left->chars[istrLastNonSpace(left->chars)];
  ichar first = right->chars[0];
  if (iisalpha(last) && iisdiacritic(first)) return true;
  if (iisdiacritic(last) && iisalpha(first)) return true;
  return rtlAccent && iisdiacritic(first) && iisRTL(first);
}

bool wordSpaceAfterLigature(const PageWord* left, const PageWord* right) {
  if (!left || !right || !left->chars || !right->chars || !left->chars[0]) return false;
  float edge = left->box.right;
  if (right->box.left < edge - left->fontSize || right->box.left > edge) return false;
  if (!overlapHalf(&left->box, &right->box) || !sizesEqual(left->fontSize, right->fontSize)) return false;
  ichar last = left->chars[istrLastNonSpace(left->chars)];
  if (last < 0xFB00 || last > 0xFB04) return false;
  return right->chars[0] == u' ' || right->chars[0] == WORD_INSERTED_SPACE;
}

bool wordIsFontSpace(const Runway* runway, const PageWord* word) {
  (void)runway;
  if (!word || !word->text || ipTextIsTab(word->text) || wordMarkedContent(word)) return false;
  if (ipTextGetFirstCode(word->text) != 32) return false;
  IPFont* font = ipTextGetFont(word->text);
  if (!font) return false;
  int rc = ipFontGlyphHasOutline(font, 32, 0);
  kvoClearError();
  return rc == IP_GLYPH_BLANK;
}

IPDict* wordMarkedContent(const PageWord* word) {
  if (word && word->structKnown) return word->structElement;
  return word && word->text ? ipVisGetMarkedContent(word->text) : nullptr;
}
