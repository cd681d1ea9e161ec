// Stories of a page: headline candidates above galleys, chains joined through shared
// headlines, the story records, and the lookups classification and output use.
#include "runway2/story.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
#include "runway2/storyBits.h"

namespace {

// Sizes the working arrays of storyHeadlineCandidates and is also the count at which
// storyCollectHeadlines stops adding, so one galley ends with at most this many headlines from
// either.
constexpr int32_t kCandidatesKept = 9;
constexpr float kCaptionScoreMax = 5.0f;
constexpr int32_t kFewChainWords = 25;
// A headline must be at least 5 percent larger than the text below it: for a chain of size 10 the
// threshold is 10.5.
constexpr float kHeadlineSizeFactor = 1.05f;
constexpr float kSameLeft = 0.0005f;
constexpr int32_t kAbsorbRounds = 5;
constexpr int32_t kHeadsSharing = 50;
constexpr float kOrphanSizeDiff = 3.0f;
// Stands for "no usable distance". storyDistance starts from it and accepts only smaller values,
// so a box at this distance never becomes the nearest.
constexpr float kFar = 1000000.0f;

Runway* runwayOf(const KVOPage* page) { return page && page->doc ? page->doc->runway : nullptr; }

GalleyInfo* infoOf(const DItemGalley* g) { return g && g->head.page ? g->head.page->galleyInfo : nullptr; }

bool mayChain(DItemGalley* a, DItemGalley* b) { return galleysMayChain(a, b); }

float chainSize(const DItemGalley* g) {
  float size = 0;
  galleyChainFont(g, &size);
  return size;
}

float ownSize(const DItemGalley* g, const char** name) {
  float size = 0;
  const char* font = galleyFont(g, &size);
  if (name) *name = font;
  return size;
}

int32_t linesOf(const DItemGalley* g) { return galleyLines(g); }
int32_t wordsOf(const DItemGalley* g) { return galleyWords(g); }

const PageLine* firstLine(const DItemGalley* g) { return g->paraCount > 0 ? g->paras[0] : nullptr; }
uint32_t firstFlags(const DItemGalley* g) {
  const PageLine* l = firstLine(g);
  return l ? l->flags : 0;
}

// The guard ends the walk if the chain is circular; the result is then just some member of the
// circle, not a real end.
DItemGalley* chainLast(DItemGalley* g) {
  int32_t guard = 0;
  while (g->nextInChain && guard++ < 100000) g = g->nextInChain;
  return g;
}

// The index carries meaning for a list made by storyHeadlineCandidates: 0 is the headline furthest
// above the galley, the highest index the nearest. -1 means x is not listed.
int32_t candidateIndex(const DItemGalley* g, const DItemGalley* x) {
  for (int32_t i = 0; i < g->headlineCount; i++)
    if (g->headlines[i] == x) return i;
  return -1;
}

// The caption link score when the galley is a picture's caption.
bool captionScore(const DItemGalley* g, float* score) {
  // The score is written only when true is returned; otherwise the caller's variable keeps its
  // earlier value.
  const DItemPicture* pic = static_cast<const DItemPicture*>(g->picture);
  if (!pic) return false;
  for (const CaptionLink* n = pic->captions; n; n = n->next)
    if (n->galley == g) {
      *score = n->score;
      return true;
    }
  return false;
}

// The heading level of the galley's dominant font (the statistics' rank).
int32_t headingLevel(const DItemGalley* g) {
  const char* name = nullptr;
  float size = ownSize(g, &name);
  if (!name || !g->head.page || !g->head.page->doc) return 0;
  int32_t rank = statsGetFontRank(g->head.page->doc, name, size);
  return rank > 0 ? rank : 0;
}

KVOPoint centreOf(const KVORect& r) { return KVOPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// Only the line joining the two centres is tested, so a rule beside that line does not separate
// the boxes.
bool ruleBetweenBoxes(KVOPage* page, const KVORect& a, const KVORect& b) {
  return ruleAcross(page, centreOf(a), centreOf(b));
}

// Old neighbours are not unhooked. The callers therefore pass an a without a successor and a b
// without a predecessor; otherwise a third galley would keep a one-sided link.
void linkChain(DItemGalley* a, DItemGalley* b) {
  a->nextInChain = b;
  b->prevInChain = a;
}

// The first box is copied rather than united, because a union with the zeroed start box would
// stretch the result to the origin.
void unionInto(KVORect* box, bool* have, const KVORect& r) {
  if (*have) {
    kvoRectUnionRaw(box, box, &r);
  } else {
    *box = r;
    *have = true;
  }
}

// The index stays in page->storyFound after the lookup. A lookup that fails does not touch it, so
// it always describes the last success.
Story* noteFound(KVOPage* page, int32_t i) {
  page->storyFound = i;
  return &page->stories[i];
}

// Reading order of two stories by their first galleys: in one column the higher first, else
// the left first.
bool readsBefore(const Story* a, const Story* b) {
  // A story without galleys sorts after those that have some. Tops are compared with "greater"
  // because y grows upwards on the page.
  DItemGalley* ga = a->galleyCount ? a->galleys[0] : nullptr;
  DItemGalley* gb = b->galleyCount ? b->galleys[0] : nullptr;
  if (!ga || !gb) return ga != nullptr;
  if (galleysSameColumn(ga, gb)) return ga->head.rect.top > gb->head.rect.top;
  return ga->head.rect.left < gb->head.rect.left;
}

float averageCharWidth(const DItemGalley* g) {
  const PageLine* l = firstLine(g);
  if (!l || l->textLength <= 0) return 0;
  KVORect b;
  kvoQuadBBox(&b, &l->quad);
  return (b.right - b.left) / static_cast<float>(l->textLength);
}

// Distance of two boxes: the gap across when they overlap vertically, the gap up or down
// when they overlap horizontally, else (or touching) far.
float boxDistance(const KVORect& a, const KVORect& b) {
  // Boxes that overlap both ways fall through to kFar, so a galley lying on the box is not counted
  // as near. With a above b, a bottom of 700 and a top of 680 give 20.
  if (kvoRectsOverlapV(&a, &b)) {
    if (a.right < b.left) return b.left - a.right;
    if (b.right < a.left) return a.left - b.right;
    return kFar;
  }
  if (kvoRectsOverlapH(&a, &b)) {
    if (a.bottom > b.top) return a.bottom - b.top;
    if (b.bottom > a.top) return b.bottom - a.top;
  }
  return kFar;
}

}  // namespace

void storiesClear(KVOPage* page) {
  if (!page) return;
  // Stories are made one at a time from the front (storyAdd clears each) and read below
  // storyCount only: the ones made are cleared, not the whole array.
  int32_t made = page->storyCount < 0 ? 0 : page->storyCount;
  if (made > KVO_PAGE_MAX_STORIES) made = KVO_PAGE_MAX_STORIES;
  if (page->stories) memset(page->stories, 0, sizeof(page->stories[0]) * static_cast<size_t>(made));
  page->storyCount = 0;
  page->storyFound = -1;
}

// Gathers up to nine galleys above g, sorts them nearest first, accepts them upwards until one
// fails, and stores the accepted ones in reverse. The early returns leave g's headline fields as
// they were.
void storyHeadlineCandidates(DItemGalley* g) {
  if (!g || !g->head.page) return;
  KVOPage* page = g->head.page;
  Runway* runway = runwayOf(page);
  GalleyInfo* info = page->galleyInfo;
  if (!info || !galleyChainable(g)) return;
  float score = 0;
  if (captionScore(g, &score) && (entityIsCaption(runway, g->head.entity) || score > kCaptionScoreMax)) return;
  int32_t at = -1;
  for (int32_t i = 0; i < info->galleyCount; i++)
    if (info->galleys[i] == g) at = i;
  int32_t chainWords = galleyChainWords(g);
  // A short text, say 12 words, gets headlines only if it is already classified as body or can
  // chain with the next galley in the list. Without this, stray short pieces would claim the
  // headings above them.
  if (chainWords < kFewChainWords && (!entityIsBody(runway, g->head.entity) || !g->head.classified)) {
    DItemGalley* after = at >= 0 && at + 1 < info->galleyCount ? info->galleys[at + 1] : nullptr;
    if (!after || !mayChain(g, after)) return;
  }
  if (firstFlags(g) & LINE_CAPTION) return;

  DItemGalley* held[kCandidatesKept];
  int32_t n = 0;
  const KVORect& gr = g->head.rect;
  for (int32_t i = 0; i < info->galleyCount; i++) {
    DItemGalley* p = info->galleys[i];
    if (p == g || p->head.zoneId != g->head.zoneId || p->paraCount == 0) continue;
    const KVORect& pr = p->head.rect;
    // A galley that could chain into g is running text that continues in it, not a headline over
    // it.
    if (mayChain(p, g)) continue;
    if (entityIsCaption(runway, p->head.entity) || entityIsByline(runway, p->head.entity)) continue;
    if (firstFlags(p) & (LINE_CAPTION | LINE_MERGED)) continue;
    // A candidate must start higher than g and share some horizontal extent with it; merely
    // touching edges are enough.
    if (pr.top <= gr.top || pr.right < gr.left || pr.left > gr.right) continue;
    if (ruleBetweenBoxes(page, pr, gr)) continue;
    if (captionScore(p, &score)) {
      int32_t level = headingLevel(p);
      // The higher the level number, the lower the caption score allowed: level 4 accepts scores
      // below 2.5. For levels 1 and 2 the general limit of 5 already decides.
      if (level <= 0 || score > kCaptionScoreMax || score >= 10.0f / static_cast<float>(level)) continue;
    }
    if (n < kCandidatesKept) {
      held[n++] = p;
      continue;
    }
    // Full: the new one replaces the held one whose bottom lies furthest above g's top.
    int32_t worst = -1;
    // Example: with the largest held rise at 90, a newcomer with a rise of 60 takes that place,
    // and one with 95 is dropped. If no held galley has its bottom above g's top, the newcomer is
    // dropped too.
    float worstRise = 0;
    for (int32_t k = 0; k < n; k++) {
      float rise = held[k]->head.rect.bottom - gr.top;
      if (rise > 0 && (worst < 0 || rise > worstRise)) {
        worst = k;
        worstRise = rise;
      }
    }
    if (worst >= 0 && pr.bottom - gr.top < worstRise) held[worst] = p;
  }
  // Nearest (lowest) first.
  std::stable_sort(held, held + n, [](const DItemGalley* a, const DItemGalley* b) {
    return firstLine(a)->quad.p[0].y < firstLine(b)->quad.p[0].y;
  });
  // Sizes may not fall on the way up. For text of size 10 and candidates of 12, 18 and 14 from the
  // nearest, 12 and 18 are accepted and 14 ends the search.
  float s0 = chainSize(g) * kHeadlineSizeFactor;
  float s = 0;
  int32_t maxWords = runwayGetLimit(runway, RUNWAY_LIMIT_MAX_WORDS_IN_HEADING);
  DItemGalley* accepted[kCandidatesKept];
  int32_t count = 0;
  for (int32_t k = 0; k < n; k++) {
    DItemGalley* c = held[k];
    bool sameLeft = std::fabs(c->head.rect.left - gr.left) < kSameLeft;
    // Each refusal breaks instead of continuing: once something that is no headline lies between,
    // whatever is above it does not belong to g.
    if (headingLevel(c) == 0 && !galleyLooksLikeHeading(c) && !sameLeft) break;
    float size = chainSize(c);
    // A candidate with g's left edge and at most two lines may be smaller than the threshold,
    // which lets in run-on headings set in the text size. Its size then becomes the new minimum
    // for the next one up.
    if ((size < s || size < s0) && (!sameLeft || linesOf(c) > 2)) break;
    // A long text in a heading font is refused unless classification has already made it a head.
    if ((firstFlags(c) & LINE_HEADING_FONT) && wordsOf(c) > maxWords &&
        !(c->head.classified && entityIsHead(runway, c->head.entity)))
      break;
    accepted[count++] = c;
    s = size;
  }
  // Stored from the furthest to the nearest.
  for (int32_t k = 0; k < count; k++) {
    DItemGalley* c = accepted[count - 1 - k];
    g->headlines[k] = c;
    if (c->paraCount > 0) c->paras[0]->flags |= LINE_HEADLINE_CANDIDATE;
  }
  g->headlineCount = count;
  // headlineLast is the index of the nearest headline not yet used for joining chains; -1 when
  // there is none. storyAbsorbViaHeadline counts it down.
  g->headlineLast = count - 1;
}

void storiesHeadlineCandidatesAll(KVOPage* page) {
  if (!page || !page->galleyInfo) return;
  for (int32_t i = 0; i < page->galleyInfo->galleyCount; i++) storyHeadlineCandidates(page->galleyInfo->galleys[i]);
}

// Joins chains that stand side by side under one headline, working from h's nearest headline
// outwards. Returns 1 when another chain must first use up a nearer headline of its own, so that
// storiesBuild tries again in a later round; 0 when h is done.
int storyAbsorbViaHeadline(DItemGalley* h) {
  GalleyInfo* info = infoOf(h);
  if (!info) return 0;
  KVOPage* page = h->head.page;
  for (int32_t i = h->headlineCount - 1; i >= 0; i--) {
    DItemGalley* x = h->headlines[i];
    if (!x || x->visited) continue;
    DItemGalley* heads[kHeadsSharing];
    int32_t n = 0;
    // Only chain heads are searched, so a galley further down a chain does not count as sharing x.
    for (int32_t k = 0; k < info->chainCount && n < kHeadsSharing; k++)
      if (candidateIndex(info->chains[k], x) >= 0) heads[n++] = info->chains[k];
    bool passOver = false;
    for (int32_t k = 0; k < n; k++) {
      // Example: a chain with headlineLast 2 that lists x at index 1 still has a nearer headline
      // pending. If that chain is another one, h waits; if it is h itself, x is passed over and
      // storyBuilding is cleared, which switches this order test off until storiesBuild sets it
      // again.
      if (page->storyBuilding && candidateIndex(heads[k], x) < heads[k]->headlineLast) {
        if (heads[k] != h) return 1;
        page->storyBuilding = 0;
        passOver = true;
        break;
      }
    }
    if (passOver || n == 0) continue;
    std::stable_sort(heads, heads + n,
                     [](const DItemGalley* a, const DItemGalley* b) { return a->head.rect.left < b->head.rect.left; });
    // Joining runs from left to right and begins at the first head with a drop cap, taken as the
    // start of the text; heads to its left stay separate.
    int32_t start = 0;
    for (int32_t k = 0; k < n; k++)
      if (firstFlags(heads[k]) & LINE_DROP_CAP) {
        start = k;
        break;
      }
    for (int32_t k = start; k + 1 < n; k++) {
      DItemGalley* last = chainLast(heads[start]);
      DItemGalley* next = heads[k + 1];
      // The first head that cannot follow ends the joining, so no column is skipped.
      if (next == heads[start] || !mayChain(last, next)) break;
      linkChain(last, next);
      // The joined galley is no longer a chain head and must leave the list. This shortens
      // info->chains while storiesBuild is looping over it, so loops over it have to reread
      // chainCount.
      for (int32_t c = 0; c < info->chainCount; c++)
        if (info->chains[c] == next) {
          memmove(&info->chains[c], &info->chains[c + 1], sizeof(info->chains[0]) * static_cast<size_t>(info->chainCount - c - 1));
          info->chainCount--;
          break;
        }
    }
    int32_t guard = 0;
    // Marks x as used for every galley of the joined chain: with x at index 2 and headlineLast 2,
    // headlineLast becomes 1 and the next headline out is due.
    for (DItemGalley* gg = heads[start]; gg && guard++ < 100000; gg = gg->nextInChain) {
      int32_t at = candidateIndex(gg, x);
      if (gg->headlineLast >= 0 && at >= gg->headlineLast) gg->headlineLast = at - 1;
    }
    // Keeps the other chains sharing x from joining through it again. The marks are valid only
    // because storiesBuild clears them before the first round.
    x->visited = 1;
  }
  return 0;
}

// Appends to h the headlines of later galleys in its chain, without duplicates. A galley in the
// same column as its predecessor is skipped, so only those that begin another column contribute.
void storyCollectHeadlines(DItemGalley* h) {
  int32_t guard = 0;
  for (DItemGalley* g = h->nextInChain; g && g != h && guard++ < 100000; g = g->nextInChain) {
    if (g->prevInChain && galleysSameColumn(g->prevInChain, g)) continue;
    for (int32_t i = 0; i < g->headlineCount && h->headlineCount < kCandidatesKept; i++)
      if (candidateIndex(h, g->headlines[i]) < 0) h->headlines[h->headlineCount++] = g->headlines[i];
  }
}

void storyAdd(DItemGalley* h) {
  KVOPage* page = h ? h->head.page : nullptr;
  // The limit is tested against one less than the array, so the last slot is never filled. A page
  // that is full, or whose slots cannot be allocated, silently gets no further story.
  if (!page || page->storyCount >= KVO_PAGE_MAX_STORIES - 1) return;
  // Most pages make no story: the slots (a hundred KiB) are made with the first.
  if (!page->stories) {
    page->stories = static_cast<Story*>(kvoCalloc(sizeof(Story) * KVO_PAGE_MAX_STORIES, "Stories"));
    if (!page->stories) return;
  }
  Story* s = &page->stories[page->storyCount++];
  memset(s, 0, sizeof(*s));
  for (int32_t i = 0; i < h->headlineCount && i < STORY_MAX_HEADLINES; i++) s->headlines[s->headlineCount++] = h->headlines[i];
  // The galleys are copied from the chain as it is now. Galleys linked on later are not in this
  // list and are reached only by following nextInChain.
  for (DItemGalley* g = h; g && s->galleyCount < STORY_MAX_GALLEYS; g = g->nextInChain) {
    if (s->galleyCount && g == h) break;  // a circular chain
    s->galleys[s->galleyCount++] = g;
  }
  storyComputeBox(s);
}

void storiesMake(KVOPage* page) {
  if (!page || !page->galleyInfo) return;
  GalleyInfo* info = page->galleyInfo;
  for (int32_t i = 0; i < info->chainCount; i++) {
    DItemGalley* h = info->chains[i];
    storyCollectHeadlines(h);
    // A chain without a headline makes no story, even after collecting from its later columns.
    if (h->headlineCount > 0) storyAdd(h);
  }
}

// The box is a stored copy, not kept up to date by itself: it has to be computed again after a
// part is added or removed. A story without parts gets an all-zero box.
void storyComputeBox(Story* s) {
  KVORect box{};
  bool have = false;
  for (int32_t i = 0; i < s->headlineCount; i++) unionInto(&box, &have, s->headlines[i]->head.rect);
  if (s->byline) unionInto(&box, &have, s->byline->head.rect);
  for (int32_t i = 0; i < s->breakOutCount; i++) unionInto(&box, &have, s->breakOuts[i]->head.rect);
  for (int32_t i = 0; i < s->galleyCount; i++) unionInto(&box, &have, s->galleys[i]->head.rect);
  for (int32_t i = 0; i < s->pictureCount; i++) unionInto(&box, &have, s->pictures[i]->head.rect);
  s->box = box;
}

// Dissolves the story: its galleys lose their headlines and their links to predecessors, so the
// chain falls apart. The emptied record keeps its slot, marked written, so the indexes of the
// other stories stay valid.
void storyReset(Story* s) {
  if (!s) return;
  for (int32_t i = 0; i < s->galleyCount; i++) {
    DItemGalley* g = s->galleys[i];
    g->headlineCount = 0;
    g->headlineLast = -1;
    // The predecessor's link is cut only if it really points to this galley; otherwise another
    // galley's chain would be broken.
    if (g->prevInChain && g->prevInChain->nextInChain == g) g->prevInChain->nextInChain = nullptr;
    g->prevInChain = nullptr;
  }
  memset(s, 0, sizeof(*s));
  s->written = 1;
}

// Leaves each shared headline to the story that reads first. Each round settles one headline and
// then starts over, since removing it changes the lists being walked and may dissolve stories; the
// round limit is only a stop.
void storiesResolveHeadlines(KVOPage* page) {
  if (!page) return;
  bool changed = true;
  int32_t rounds = 0;
  while (changed && rounds++ < 1000) {
    changed = false;
    for (int32_t si = 0; si < page->storyCount && !changed; si++) {
      Story* story = &page->stories[si];
      for (int32_t hi = 0; hi < story->headlineCount && !changed; hi++) {
        DItemGalley* hl = story->headlines[hi];
        Story* holders[KVO_PAGE_MAX_STORIES];
        int32_t n = 0;
        for (int32_t k = 0; k < page->storyCount; k++) {
          Story* t = &page->stories[k];
          for (int32_t j = 0; j < t->headlineCount; j++)
            if (t->headlines[j] == hl) {
              holders[n++] = t;
              break;
            }
        }
        if (n < 2) continue;
        std::stable_sort(holders, holders + n, readsBefore);
        // The first holder, at index 0, keeps the headline. Of three columns under one heading,
        // the leftmost keeps it and the other two lose it.
        for (int32_t k = 1; k < n; k++) {
          Story* t = holders[k];
          int32_t w = 0;
          for (int32_t j = 0; j < t->headlineCount; j++)
            if (t->headlines[j] != hl) t->headlines[w++] = t->headlines[j];
          t->headlineCount = w;
          // The remaining headlines are ordered by character width, widest first, so the largest
          // type leads.
          std::stable_sort(t->headlines, t->headlines + w, [](const DItemGalley* a, const DItemGalley* b) {
            return averageCharWidth(a) > averageCharWidth(b);
          });
          if (w > 0) {
            storyComputeBox(t);
          } else {
            storyReset(t);
          }
        }
        changed = true;
      }
    }
  }
}

// Appends galleys with neither headline nor predecessor to the first galley that can take them.
// With a base size of 10, only chain sizes above 7 and below 13 qualify. Just the links change:
// the galley lists of the stories stay as they are.
void storiesAttachOrphans(KVOPage* page) {
  if (!page || !page->galleyInfo || !page->doc) return;
  GalleyInfo* info = page->galleyInfo;
  float body = page->doc->stats.baseSize;
  for (int32_t i = 0; i < info->galleyCount; i++) {
    DItemGalley* g = info->galleys[i];
    if (g->headlineCount > 0 || g->prevInChain) continue;
    if (std::fabs(chainSize(g) - body) >= kOrphanSizeDiff) continue;
    for (int32_t k = 0; k < info->galleyCount; k++) {
      DItemGalley* p = info->galleys[k];
      int32_t kind = 0;
      // A galley that already has a successor is not considered, since linking would cut off the
      // rest of its chain.
      if (p == g || p->nextInChain || !galleyCanChain(p, g, &kind)) continue;
      linkChain(p, g);
      // The link is made first and undone if it closes a circle. The search then ends as well, so
      // g stays alone rather than trying another predecessor.
      if (chainIsCircular(g)) {
        p->nextInChain = nullptr;
        g->prevInChain = nullptr;
      }
      break;
    }
  }
}

// Needs the headline candidates and the chain list in place, since joining reads both. Returns 0
// or the error of the chain or byline step; after an error in the chain step no stories are made.
int storiesBuild(KVOPage* page) {
  if (!page || !page->galleyInfo) return 0;
  GalleyInfo* info = page->galleyInfo;
  page->storyBuilding = 1;
  {
    galleysClearVisited(page);
  }
  // Repeats because a chain may have to wait for another to use up its nearer headline. It stops
  // when no chain waits, or after five rounds.
  for (int32_t round = 0; round < kAbsorbRounds; round++) {
    bool any = false;
    for (int32_t i = 0; i < info->chainCount; i++)
      if (info->chains[i]->headlineCount > 0 && storyAbsorbViaHeadline(info->chains[i])) any = true;
    if (!any) break;
  }
  {
    if (int rc = identifyGalleyChains(page)) return rc;
  }
  storiesMake(page);
  // Resolving needs all stories present. Orphans come after it because a dissolved story leaves
  // galleys without headline or predecessor, which can then be attached elsewhere.
  storiesResolveHeadlines(page);
  storiesAttachOrphans(page);
  return storyBylinesAndBreakOuts(page);
}

Story* storyOfFirstGalley(DItemGalley* g) {
  KVOPage* page = g ? g->head.page : nullptr;
  if (!page) return nullptr;
  for (int32_t i = 0; i < page->storyCount; i++)
    if (page->stories[i].galleyCount && page->stories[i].galleys[0] == g) return noteFound(page, i);
  return nullptr;
}

Story* storyOfHeadline(DItemGalley* g) {
  KVOPage* page = g ? g->head.page : nullptr;
  if (!page) return nullptr;
  for (int32_t i = 0; i < page->storyCount; i++)
    for (int32_t j = 0; j < page->stories[i].headlineCount; j++)
      if (page->stories[i].headlines[j] == g) return noteFound(page, i);
  return nullptr;
}

// Looks only at the recorded lists, unlike storyOfGalley, which also follows the chains, and
// leaves storyFound alone. A galley attached as an orphan is therefore not found here.
bool galleyInStoryGalleys(DItemGalley* g) {
  KVOPage* page = g ? g->head.page : nullptr;
  if (!page) return false;
  for (int32_t i = 0; i < page->storyCount; i++)
    for (int32_t j = 0; j < page->stories[i].galleyCount; j++)
      if (page->stories[i].galleys[j] == g) return true;
  return false;
}

Story* storyOfGalley(DItemGalley* g) {
  KVOPage* page = g ? g->head.page : nullptr;
  if (!page) return nullptr;
  for (int32_t i = 0; i < page->storyCount; i++) {
    Story* s = &page->stories[i];
    for (int32_t j = 0; j < s->headlineCount; j++)
      if (s->headlines[j] == g) return noteFound(page, i);
    for (int32_t j = 0; j < s->breakOutCount; j++)
      if (s->breakOuts[j] == g) return noteFound(page, i);
    for (int32_t j = 0; j < s->galleyCount; j++) {
      int32_t guard = 0;
      // Following the chain from each listed galley also finds those linked on after the story was
      // recorded. The walk stops when it comes back to its start or at the guard.
      for (DItemGalley* c = s->galleys[j]; c && guard++ < 100000; c = c->nextInChain) {
        if (c == g) return noteFound(page, i);
        if (c->nextInChain == s->galleys[j]) break;
      }
    }
    if (s->byline == g) return noteFound(page, i);
  }
  return nullptr;
}

bool pictureInStory(DItemPicture* pic) {
  KVOPage* page = pic ? pic->head.page : nullptr;
  if (!page) return false;
  for (int32_t i = 0; i < page->storyCount; i++) {
    const Story* s = &page->stories[i];
    for (int32_t j = 0; j < s->pictureCount; j++)
      if (s->pictures[j] == pic) return true;
    // A picture that is not listed still counts when it meets the story's box. The counts are
    // tested first because a dissolved story has a zeroed box that means nothing.
    if ((s->galleyCount || s->headlineCount) && kvoRectsIntersect(&s->box, &pic->head.rect)) return true;
  }
  return false;
}

// Returns the smallest distance and its galley, or kFar and null if nothing lies beside, above or
// below the box. On a tie the first one considered wins: headlines, then break-outs, galleys with
// their chains, and the byline.
float storyDistance(const KVORect* box, Story* s, DItemGalley** nearest) {
  float best = kFar;
  DItemGalley* at = nullptr;
  auto consider = [&](DItemGalley* g) {
    float d = boxDistance(*box, g->head.rect);
    if (d < best) {
      best = d;
      at = g;
    }
  };
  for (int32_t i = 0; i < s->headlineCount; i++) consider(s->headlines[i]);
  for (int32_t i = 0; i < s->breakOutCount; i++) consider(s->breakOuts[i]);
  for (int32_t i = 0; i < s->galleyCount; i++) {
    int32_t guard = 0;
    for (DItemGalley* g = s->galleys[i]; g && guard++ < 100000; g = g->nextInChain) {
      consider(g);
      if (g->nextInChain == s->galleys[i]) break;
    }
  }
  if (s->byline) consider(s->byline);
  if (nearest) *nearest = at;
  return best;
}
