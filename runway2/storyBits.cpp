// Story bits: what besides its chain a story holds, and how much of the page stories explain.
#include "runway2/storyBits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/gstr.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "runway2/galley.h"
#include "runway2/galley2.h"
#include "runway2/wordrun.h"
#include "runway2/line.h"
#include "runway2/zone.h"
#include "runway2/kvoAnnotItem.h"
#include "runway2/proForma.h"
#include "runway2/classify.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "runway2/stats.h"
#include "runway2/story.h"

namespace {

// Completes a page's stories with bylines, break-outs, pro-forma galleys and pictures, then
// measures how much of the page those stories explain. The passes share the records in
// page->stories and lean on each story's box, so a pass that widens a box changes what later tests
// find inside or overlapping it. The picture passes do widen it, and the stray pass leaves out
// pictures that a story already holds. Byline splitting skips stories that have a byline, so it
// acts as a fallback once the box search has run. The confidence functions count what the stories
// hold at the moment of the call.
constexpr float kFar = 1000000.0f;
// The test is strict: a galley of area 1000 needs an overlap above 950.
constexpr float kInsideShare = 0.95f;
constexpr int32_t kChainedFewWords = 10;
constexpr int32_t kBreakOutsFilled = 9;
constexpr int32_t kBylineParaLines = 4;
constexpr float kStrayDistance = 108.0f;
constexpr int32_t kStrayWords = 10;
constexpr float kStrayWidth = 200.0f;

Runway* runwayOf(const KVOPage* page) { return page && page->doc ? page->doc->runway : nullptr; }

float modalSize(const PageLine* line) {
  if (!line) return 0;
  return lineModalFontSize(line);
}

// Lines of paragraph p of the galley (paragraphs may run on in one line chain).
template <typename F>
void eachLineOfPara(const DItemGalley* g, int32_t p, F f) {
  // Lines of different paragraphs can be linked together, so the walk must stop at the next
  // paragraph's first line. With paragraphs starting at A and D in A B C D E, paragraph 0 yields
  // A, B and C.
  const PageLine* stop = p + 1 < g->paraCount ? g->paras[p + 1] : nullptr;
  for (const PageLine* l = g->paras[p]; l && l != stop; l = l->next) f(l);
}

template <typename F>
void eachLine(const DItemGalley* g, F f) {
  for (int32_t p = 0; p < g->paraCount; p++) eachLineOfPara(g, p, f);
}

template <typename F>
void eachInChain(DItemGalley* g, F f) {
  // A ring that leads back to g ends after one round. The counter cuts off a ring that never
  // returns to g, which would otherwise loop forever.
  int32_t guard = 0;
  for (DItemGalley* c = g; c && guard++ < 100000; c = c->nextInChain) {
    f(c);
    if (c->nextInChain == g) break;
  }
}

// The word must be given in lower case, since only the line's text is folded. The character after
// a match decides: "by:" and a final "by" count, "byte" does not.
bool lineHasWord(const PageLine* line, const char* word) {
  size_t wn = strlen(word);
  ichar text[LINE_TEXT_UNITS];
  size_t n = 0;
  for (int32_t i = 0; i < line->textLength && n < LINE_TEXT_UNITS - 1; i++)
    if (line->text[i] != WORD_SEPARATOR) text[n++] = itolower(line->text[i]);
  for (size_t at = 0; at + wn <= n; at++) {
    size_t k = 0;
    while (k < wn && text[at + k] == static_cast<ichar>(word[k])) k++;
    if (k == wn && (at + wn == n || !iisalpha(text[at + wn]))) return true;
  }
  return false;
}

bool paraHasByWord(const DItemGalley* g, int32_t p) {
  bool found = false;
  eachLineOfPara(g, p, [&](const PageLine* l) { found = found || lineHasWord(l, "by") || lineHasWord(l, "from"); });
  return found;
}

void paraCounts(const DItemGalley* g, int32_t p, int32_t* lines, int32_t* words) {
  *lines = *words = 0;
  eachLineOfPara(g, p, [&](const PageLine* l) {
    (*lines)++;
    *words += l->wordCount;
  });
}

// Compares pointers with the listed galleys themselves and does not follow their chains. Callers
// use it to keep a galley from being entered twice in one story.
bool storyLists(const Story* s, const DItemGalley* g) {
  for (int32_t i = 0; i < s->headlineCount; i++)
    if (s->headlines[i] == g) return true;
  for (int32_t i = 0; i < s->breakOutCount; i++)
    if (s->breakOuts[i] == g) return true;
  for (int32_t i = 0; i < s->galleyCount; i++)
    if (s->galleys[i] == g) return true;
  for (int32_t i = 0; i < s->proFormaCount; i++)
    if (s->proForma[i] == g) return true;
  return s->byline == g;
}

// Looks forward from start only, so a galley that precedes start in the chain is not found.
bool inChainFrom(DItemGalley* start, const DItemGalley* g) {
  bool found = false;
  if (start) eachInChain(start, [&](DItemGalley* c) { found = found || c == g; });
  return found;
}

float area(const KVORect& r) { return (r.right - r.left) * (r.top - r.bottom); }

float overlapArea(const KVORect& a, const KVORect& b) {
  KVORect common;
  if (!kvoRectIntersection(&common, &a, &b)) return 0;
  return area(common);
}

// The caption galley of a picture: the assigned one, else the first candidate.
DItemGalley* captionOf(const DItemPicture* pic) {
  // A count of zero rules out a caption before the candidate list is looked at.
  if (pic->captionCount <= 0) return nullptr;
  for (const CaptionLink* n = pic->captions; n; n = n->next)
    if (n->galley && n->galley->picture == pic) return n->galley;
  return pic->captions ? pic->captions->galley : nullptr;
}

// Finds ".eps" in lower case within a single line; a name broken over two lines does not match.
// Pictures with such a caption are neither housed as strays nor counted in the confidence.
bool captionNamesEps(const DItemGalley* caption) {
  bool eps = false;
  eachLine(caption, [&](const PageLine* l) {
    for (int32_t i = 0; i + 3 < l->textLength; i++)
      if (l->text[i] == u'.' && l->text[i + 1] == u'e' && l->text[i + 2] == u'p' && l->text[i + 3] == u's') eps = true;
  });
  return eps;
}

KVOPoint centreOf(const KVORect& r) { return KVOPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// Either test is enough to separate the two boxes. The fromPage result is required by the call but
// not used here.
bool ruleBetweenCentres(KVOPage* page, const KVORect& a, const KVORect& b) {
  KVOPoint pa = centreOf(a), pb = centreOf(b);
  int fromPage = 0;
  if (rulesBetween(page, pa, pb, &fromPage)) return true;
  return ruleAcross(page, pa, pb);
}

}  // namespace

bool lineChainHasWord(const PageLine* line, const char* word) {
  for (const PageLine* l = line; l; l = l->next)
    if (lineHasWord(l, word)) return true;
  return false;
}

bool galleyHasByWord(DItemGalley* g) {
  if (!g) return false;
  bool found = false;
  eachInChain(g, [&](DItemGalley* c) {
    eachLine(c, [&](const PageLine* l) { found = found || lineHasWord(l, "by") || lineHasWord(l, "from"); });
  });
  return found;
}

// Coordinates grow upwards, so the gap is positive only for chain members whose top lies below g's
// bottom. With g's bottom at 500, a top at 480 gives 20, while a top at 510 gives -10 and is
// ignored. Every member of each story chain is tried, not just its head.
float storyVerticalGap(Story* s, DItemGalley* g) {
  float best = kFar;
  for (int32_t i = 0; i < s->galleyCount; i++)
    eachInChain(s->galleys[i], [&](DItemGalley* p) {
      if (p == g || !galleysSameColumn(p, g)) return;
      float gap = g->head.rect.bottom - p->head.rect.top;
      if (gap > 0 && gap < best) best = gap;
    });
  return best;
}

DItemGalley** findGalleysByBBox(KVOPage* page, const KVORect* box, int32_t* count) {
  *count = 0;
  if (!page || !page->galleyInfo || page->galleyInfo->galleyCount == 0) return nullptr;
  GalleyInfo* info = page->galleyInfo;
  // Room for every galley of the page, so the filling loop needs no bounds check.
  DItemGalley** out = static_cast<DItemGalley**>(
      kvoMalloc(sizeof(DItemGalley*) * static_cast<size_t>(info->galleyCount), "findGalleysByBBox"));
  if (!out) {
    // A count of -1 tells this failure from an empty result, which also returns null but with
    // count 0.
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Find galleys by bbox");
    *count = -1;
    return nullptr;
  }
  for (int32_t i = 0; i < info->galleyCount; i++) {
    DItemGalley* g = info->galleys[i];
    // Only chain heads are offered; a continuation is represented by its head.
    if (g->prevInChain) continue;
    float a = area(g->head.rect);
    if (a <= 0 || overlapArea(g->head.rect, *box) <= kInsideShare * a) continue;
    // A chained head with ten words or more is taken as running text, not as a byline or
    // break-out.
    if (g->nextInChain && (galleyWords(g)) >= kChainedFewWords) continue;
    out[(*count)++] = g;
  }
  if (*count == 0) {
    free(out);
    return nullptr;
  }
  return out;
}

int storyBylinesAndBreakOuts(KVOPage* page) {
  if (!page || !page->galleyInfo) return 0;
  Runway* runway = runwayOf(page);
  int32_t breakOut = entityFindId(runway, "BreakOut");
  int32_t byline = entityFindId(runway, "Byline");
  for (int32_t si = 0; si < page->storyCount; si++) {
    Story* s = &page->stories[si];
    if (s->galleyCount == 0) continue;
    int32_t n = 0;
    DItemGalley** inside = findGalleysByBBox(page, &s->box, &n);
    if (n < 0) return KVO_ERR_MEMORY;
    for (int32_t k = 0; k < n; k++) {
      DItemGalley* c = inside[k];
      // Lying inside the box is not enough: the galley must share the zone of the story's first
      // galley.
      if (c->head.zoneId != s->galleys[0]->head.zoneId) continue;
      if (entityIsByline(runway, c->head.entity)) {
        DItemGalley* cur = s->byline;
        if (!cur) {
          s->byline = c;
          continue;
        }
        if (cur == c) continue;
        bool curBy = galleyHasByWord(cur), cBy = galleyHasByWord(c);
        // The "by"/"from" wording outranks distance. A candidate with it replaces a current byline
        // without it even at gap 40 against 10, and one without it never replaces one that has it.
        // When both are alike the smaller gap wins, and a tie goes to the later candidate.
        if ((!curBy || cBy) && (storyVerticalGap(s, c) <= storyVerticalGap(s, cur) || (cBy && !curBy))) s->byline = c;
      } else if (c->head.entity == breakOut && s->breakOutCount < kBreakOutsFilled && !storyLists(s, c)) {
        s->breakOuts[s->breakOutCount++] = c;
      }
    }
    free(inside);
  }
  // Second pass: the first one treats each story alone, so overlapping boxes may have given one
  // byline to several stories. Each byline chain is now left to the story with the smallest gap,
  // the earlier story on a tie.
  GalleyInfo* info = page->galleyInfo;
  for (int32_t i = 0; i < info->chainCount; i++) {
    DItemGalley* h = info->chains[i];
    if (h->head.entity != byline) continue;
    Story* keep = nullptr;
    float keepGap = 0;
    bool any = false;
    for (int32_t si = 0; si < page->storyCount; si++) {
      Story* s = &page->stories[si];
      if (!s->byline || !inChainFrom(s->byline, h)) continue;
      any = true;
      float gap = storyVerticalGap(s, h);
      if (!keep || gap < keepGap) {
        keep = s;
        keepGap = gap;
      }
    }
    for (int32_t si = 0; si < page->storyCount; si++) {
      Story* s = &page->stories[si];
      if (s != keep && s->byline && inChainFrom(s->byline, h)) s->byline = nullptr;
    }
    // No story took this chain, so it loses its byline entity.
    if (!any) h->head.entity = ENTITY_NONE;
  }
  return 0;
}

// Judges the opening by font: the first paragraph must differ from the galley's dominant font, be
// of body size, have at most four lines, not consist of one word, and contain "by" or "from".
int bylineSplitIndex(DItemGalley* g) {
  if (!g || g->paraCount == 0 || !g->head.page) return -1;
  KVODoc* doc = g->head.page->doc;
  float size = 0;
  const char* dominant = galleyFont(g, &size);
  const PageLine* first = g->paras[0];
  const char* firstFont = lineModalFontName(first);
  if (!dominant || !firstFont || strcmp(firstFont, dominant) == 0) return -1;
  if (!statsIsBodySize(doc, modalSize(first))) return -1;
  int32_t lines = 0, words = 0;
  paraCounts(g, 0, &lines, &words);
  if (lines > kBylineParaLines || words == 1 || !paraHasByWord(g, 0)) return -1;
  // The whole galley is the byline. The result 1 equals the paragraph count, so
  // storiesSplitBylines leaves such a galley unsplit.
  if (g->paraCount == 1) return 1;
  const PageLine* second = g->paras[1];
  if (!statsIsBodySize(doc, modalSize(second))) return 1;
  paraCounts(g, 1, &lines, &words);
  if (lines > kBylineParaLines && words == 0) return 1;
  const char* secondFont = lineModalFontName(second);
  // A second paragraph that also departs from the dominant font is split off together with the
  // first.
  return secondFont && strcmp(secondFont, dominant) != 0 ? 2 : 1;
}

int storiesSplitBylines(KVOPage* page) {
  if (!page) return 0;
  int32_t byline = entityFindId(runwayOf(page), "Byline");
  for (int32_t si = 0; si < page->storyCount; si++) {
    Story* s = &page->stories[si];
    if (s->byline) continue;
    // Stops at the first galley that yields a byline, as a story holds only one.
    for (int32_t i = 0; i < s->galleyCount && !s->byline; i++) {
      DItemGalley* g = s->galleys[i];
      int k = bylineSplitIndex(g);
      // Something must remain below the cut: with two paragraphs, k = 1 splits and k = 2 does not.
      if (k < 0 || g->paraCount <= 1 || k >= g->paraCount) continue;
      DItemGalley* upper = nullptr;
      DItemGalley* lower = nullptr;
      // An error ends the pass at once; bylines already set on earlier stories stay.
      if (int rc = galleySplit(g, k, &upper, &lower)) return rc;
      upper->head.entity = byline;
      s->byline = upper;
    }
  }
  return 0;
}

Story* smallestStoryContaining(DItemGalley* g) {
  KVOPage* page = g ? g->head.page : nullptr;
  if (!page) return nullptr;
  Story* best = nullptr;
  for (int32_t i = 0; i < page->storyCount; i++) {
    Story* s = &page->stories[i];
    if (s->galleyCount == 0 || !kvoRectInside(&g->head.rect, &s->box)) continue;
    // Strictly smaller, so of two boxes with equal area the earlier story is kept.
    if (!best || area(s->box) < area(best->box)) best = s;
  }
  return best;
}

int storyProForma(KVOPage* page) {
  Runway* runway = runwayOf(page);
  if (!runway || !page->galleyInfo) return 0;
  int32_t current = runway->currentProForma;
  // Without a valid current pro forma there is nothing to match, which is not an error.
  if (current < 0 || current >= runway->proFormaCount || !runway->proFormas[current]) return 0;
  const ProForma* pf = runway->proFormas[current];
  GalleyInfo* info = page->galleyInfo;
  for (int32_t si = 0; si < page->storyCount; si++) {
    Story* s = &page->stories[si];
    if (s->galleyCount == 0) continue;
    for (int32_t i = 0; i < info->galleyCount && s->proFormaCount < STORY_MAX_PROFORMA; i++) {
      DItemGalley* g = info->galleys[i];
      if (!kvoRectInside(&g->head.rect, &s->box) || !proFormaHasEntity(pf, g->head.entity)) continue;
      if (entityIsCaption(runway, g->head.entity) || storyLists(s, g)) continue;
      // Boxes can nest. A galley inside boxes of 240,000 and 20,000 is entered only when the loop
      // reaches the story with the smaller one.
      if (smallestStoryContaining(g) == s) s->proForma[s->proFormaCount++] = g;
    }
  }
  return 0;
}

void picturesToStories(KVOPage* page) {
  if (!page) return;
  for (DItemPicture* pic = page->pictures; pic; pic = pic->nextPicture) {
    float a = area(pic->head.rect);
    if (a <= 0) continue;
    Story* best = nullptr;
    float bestShare = 0;
    for (int32_t i = 0; i < page->storyCount; i++) {
      Story* s = &page->stories[i];
      if (s->galleyCount == 0 && s->headlineCount == 0) continue;
      float o = overlapArea(pic->head.rect, s->box);
      // Despite its name bestShare holds an area, not a fraction. It is set against half the
      // picture's area below: a 100 by 80 picture needs more than 4,000.
      if (o > bestShare) {
        best = s;
        bestShare = o;
      }
    }
    // A full best story means the picture is left out here; the second best is not tried.
    if (!best || bestShare <= 0.5f * a || best->pictureCount >= STORY_MAX_PICTURES) continue;
    best->pictures[best->pictureCount++] = pic;
    // The widened box is what the following pictures are measured against, so the order of the
    // picture list can affect the result.
    kvoRectUnionRaw(&best->box, &best->box, &pic->head.rect);
  }
}

void strayPicturesToStories(KVOPage* page) {
  if (!page) return;
  for (DItemPicture* pic = page->pictures; pic; pic = pic->nextPicture) {
    DItemGalley* caption = captionOf(pic);
    // pictureInStory also accepts a mere overlap with a story box. A box widened for one stray can
    // therefore take later pictures out of this search.
    if (!caption || captionNamesEps(caption) || pictureInStory(pic)) continue;
    Story* best = nullptr;
    float bestDistance = 0;
    for (int32_t i = 0; i < page->storyCount; i++) {
      Story* s = &page->stories[i];
      if (s->galleyCount == 0 || s->pictureCount >= STORY_MAX_PICTURES) continue;
      DItemGalley* nearest = nullptr;
      float d = storyDistance(&pic->head.rect, s, &nearest);
      if (d > kStrayDistance || !nearest) continue;
      if (ruleBetweenCentres(page, pic->head.rect, nearest->head.rect)) continue;
      // The story needs a headline, and the caption must lie in the zone of the first one.
      if (s->headlineCount == 0 || caption->head.zoneId != s->headlines[0]->head.zoneId) continue;
      if (!best || d < bestDistance) {
        best = s;
        bestDistance = d;
      }
    }
    if (!best) continue;
    best->pictures[best->pictureCount++] = pic;
    kvoRectUnionRaw(&best->box, &best->box, &pic->head.rect);
  }
}

float analysisConfidenceValue(KVOPage* page) {
  if (!page) return 100.0f;
  // S sums the words of chains that stories hold, X those of chains that look like story text but
  // belong to none.
  double S = 0, X = 0;
  GalleyInfo* info = page->galleyInfo;
  for (int32_t i = 0; info && i < info->chainCount; i++) {
    DItemGalley* h = info->chains[i];
    int32_t words = galleyWords(h);
    if (storyOfGalley(h)) {
      S += words;
      continue;
    }
    if (!galleyChainable || !galleyChainable(h) || words <= kStrayWords) continue;
    // Chains whose head is wider than this are not held against the stories.
    if (h->head.rect.right - h->head.rect.left > kStrayWidth) continue;
    bool bodyLike = true;
    eachInChain(h, [&](DItemGalley* c) {
      eachLine(c, [&](const PageLine* l) { bodyLike = bodyLike && statsIsBodySize(page->doc, modalSize(l)); });
    });
    // Text touching a story's box is not counted as unexplained, even though no story lists it.
    bool overlaps = false;
    for (int32_t k = 0; k < page->storyCount; k++) {
      const Story* s = &page->stories[k];
      if ((s->galleyCount || s->headlineCount) && kvoRectsIntersect(&s->box, &h->head.rect)) overlaps = true;
    }
    if (bodyLike && !overlaps) X += words;
  }
  // P counts captioned pictures, Q those of them outside all stories.
  double P = 0, Q = 0;
  for (DItemPicture* pic = page->pictures; pic; pic = pic->nextPicture) {
    DItemGalley* caption = captionOf(pic);
    if (!caption || captionNamesEps(caption)) continue;
    P++;
    if (!pictureInStory(pic)) Q++;
  }
  // With 4 captioned pictures and 1 outside, p is 75. With S = 800 and X = 200, t is 75 too; S =
  // 100 and X = 150 would give -50, which is clamped to 0. An empty P or S gives 100, and the
  // lower of the two values is returned.
  double p = P > 0 ? 100.0 - 100.0 / P * Q : 100.0;
  double t = S > 0 ? std::clamp(100.0 - 100.0 / S * X, 0.0, 100.0) : 100.0;
  return static_cast<float>(std::min(p, t));
}

int analysisConfidence(KVOPage* page) {
  if (!page || !page->doc) return 0;
  float confidence = analysisConfidenceValue(page);
  int32_t least = runwayGetLimit(runwayOf(page), RUNWAY_LIMIT_MIN_ANAL_ACCURACY);
  // Equality passes. The document's field is written only on failure and loses its fraction: 79.6
  // against a limit of 80 is stored as 79, while the message shows 79.60.
  if (static_cast<float>(least) > confidence) {
    page->doc->confidence = static_cast<int32_t>(confidence);
    KVO_SET_ERROR(KVO_ERR_STORY_ACCURACY, ipGStrTranslate("Low analysis confidence: %.2f"), static_cast<double>(confidence));
    return KVO_ERR_STORY_ACCURACY;
  }
  return 0;
}
