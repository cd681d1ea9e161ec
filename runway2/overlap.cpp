// Picture captions: candidate search around each picture, the sharing out of candidates among
// the pictures, and the reclassification of unclaimed caption galleys.
#include "runway2/overlap.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/utils.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/stats.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"

namespace {

// keepBest stops appending at this size and from then on replaces the weakest entry, so a crowded
// page can't overrun the buffer.
constexpr int32_t DIRECTION_BUFFER = 100;   // scored galleys per direction while searching
// Five searches that add at most two candidates each make ten, so this limit fits the full yield
// of one picture.
constexpr int32_t MAX_CANDIDATES = 10;      // candidates per picture in all
constexpr int32_t MAX_CHAIN_WORDS = 50;
// Up to this many pictures the captions are shared out by trying all combinations. A picture with
// two links has four choices, so the work can multiply by four with each picture added.
constexpr int32_t EXHAUSTIVE_PICTURES = 14;
// With this many pictures or more, a picture without a caption no longer borrows one from an
// overlapping picture.
constexpr int32_t TAKE_OVER_PICTURES = 100;
constexpr uint32_t LINE_NOT_CAPTION = 0x10008;  // drop capital or not editable

// One galley as scored by one search direction. The galley is only referenced, and kind records
// the direction so that it can be copied into the CaptionLink.
struct Candidate {
  DItemGalley* galley;
  float score;
  uint8_t kind;
};

// The helpers rely on y growing upwards, so top is the larger value. Brace initialisers of KVORect
// in this code run top, left, bottom, right.
float width(const KVORect* r) { return r->right - r->left; }
float height(const KVORect* r) { return r->top - r->bottom; }
float area(const KVORect* r) { return width(r) * height(r); }
float centreX(const KVORect* r) { return (r->left + r->right) / 2; }
float centreY(const KVORect* r) { return (r->top + r->bottom) / 2; }

// Share (percent) of the galley's area inside the region.
float overlapPercent(const KVORect* galley, const KVORect* region) {
  KVORect common;
  float a = area(galley);
  // Leaving early on an empty galley also keeps the division below from dividing by zero.
  if (a <= 0 || !kvoRectIntersection(&common, galley, region)) return 0;
  return 100.0f * area(&common) / a;
}

// The comparisons are strict, so rectangles that merely share an edge don't overlap.
bool rectsOverlap(const KVORect* a, const KVORect* b) {
  return a->left < b->right && b->left < a->right && a->bottom < b->top && b->bottom < a->top;
}

PageLine* firstLine(const DItemGalley* g) { return g->paraCount > 0 ? g->paras[0] : nullptr; }

// Lines of the galley's paragraphs (each paragraph's chain up to the next paragraph's start).
int32_t lineCount(const DItemGalley* g) {
  int32_t n = 0;
  for (int32_t p = 0; p < g->paraCount; p++) {
    // The line chain runs on across paragraphs, so the next paragraph's first line ends this one.
    // The last paragraph has no stop and runs to the end of the chain.
    PageLine* stop = p + 1 < g->paraCount ? g->paras[p + 1] : nullptr;
    for (PageLine* l = g->paras[p]; l && l != stop; l = l->next) n++;
  }
  return n;
}

int32_t wordCount(const DItemGalley* g) {
  int32_t n = 0;
  for (int32_t p = 0; p < g->paraCount; p++) {
    PageLine* stop = p + 1 < g->paraCount ? g->paras[p + 1] : nullptr;
    for (PageLine* l = g->paras[p]; l && l != stop; l = l->next) n += l->wordCount;
  }
  return n;
}

// Rewinds to the head of the chain first, so the total is the same whichever galley of the chain
// is passed.
int32_t chainWords(const DItemGalley* g) {
  while (g->prevInChain) g = g->prevInChain;
  int32_t n = 0;
  for (const DItemGalley* c = g; c; c = c->nextInChain) n += wordCount(c);
  return n;
}

bool isCaptionEntity(const KVOPage* page, const DItemGalley* g) {
  const Runway* runway = page->doc ? page->doc->runway : nullptr;
  return runway && entityIsCaption(runway, g->head.entity);
}

// The line is set in a heading font: its font has a heading level (rank) in the statistics.
bool headingFont(const KVOPage* page, const PageLine* line) {
  return page && page->doc && line && statsGetFontRank(page->doc, line->firstFont, line->firstSize) > 0;
}

float bodySize(const KVOPage* page) { return page->doc ? page->doc->stats.baseSize : 0.0f; }

// Rates the first line's size against the body size. With a body of 10, a size of 10 or less gives
// 1 / 0.2 = 5, size 12 gives 0.5, and anything above 20 gives 0. The floor of 0.2 keeps the
// divisor positive for text no larger than the body.
float sizeFactor(const KVOPage* page, const DItemGalley* g) {
  const PageLine* l = firstLine(g);
  float F = l ? l->firstSize : 0, B = bodySize(page);
  if (F > 2 * B) return 0;
  return 1.0f / fmaxf(0.2f, F - B);
}

int32_t alignClass(const DItemGalley* g) {
  (void)g;
  // stage: galleyAlignClass (g) from the galley module
  return 4;
}

// Leaves out pictures that act as page background: those covering more than 65 percent of the page
// and those reaching both side edges. The crop box stands in when the page box has no width.
bool pictureTakesPart(const KVOPage* page, const DItemPicture* pic) {
  if (!pic->vis) return false;
  const KVORect& box = page->pageBox.right > page->pageBox.left ? page->pageBox : page->crop;
  if (area(&pic->head.rect) > 0.65f * area(&box)) return false;
  return !(pic->head.rect.left <= box.left && pic->head.rect.right >= box.right);
}

// The common entry test of the searches. A galley must stand alone in its chain, hold at most 50
// words, and share the picture's zone or overlap the picture. A galley without lines passes the
// flag test.
bool eligible(const DItemGalley* g, const DItemPicture* pic) {
  const PageLine* l = firstLine(g);
  if (l && (l->flags & LINE_NOT_CAPTION)) return false;
  if (g->prevInChain || g->nextInChain) return false;
  if (chainWords(g) > MAX_CHAIN_WORDS) return false;
  return g->head.zoneId == pic->head.zoneId || rectsOverlap(&g->head.rect, &pic->head.rect);
}

GalleyInfo* galleysOf(const KVOPage* page) { return page->galleyInfo; }

// Keeps the best entries seen so far, in no order. Once the buffer is full, a newcomer must beat
// the weakest entry strictly, so on a tie the older one stays.
void keepBest(Candidate* buf, int32_t* n, Candidate c) {
  if (*n < DIRECTION_BUFFER) {
    buf[(*n)++] = c;
    return;
  }
  int32_t worst = 0;
  for (int32_t i = 1; i < *n; i++)
    if (buf[i].score < buf[worst].score) worst = i;
  if (buf[worst].score < c.score) buf[worst] = c;
}

int scoreDescending(const void* a, const void* b) {
  float x = static_cast<const Candidate*>(a)->score, y = static_cast<const Candidate*>(b)->score;
  return x > y ? -1 : x < y ? 1 : 0;
}

int topDescending(const void* a, const void* b) {
  float x = static_cast<const Candidate*>(a)->galley->head.rect.top;
  float y = static_cast<const Candidate*>(b)->galley->head.rect.top;
  return x > y ? -1 : x < y ? 1 : 0;
}

// Appends the best two candidates above 0.75 (or the best two at all for the top edge).
void takeTwo(Candidate* buf, int32_t n, Candidate* out, int32_t* count, bool threshold) {
  // The sort reorders the caller's buffer, which is why each direction starts again with n = 0
  // afterwards. The count runs on across directions.
  shell_sort(buf, static_cast<size_t>(n), sizeof(Candidate), scoreDescending);
  int32_t taken = 0;
  for (int32_t i = 0; i < n && taken < 2 && *count < MAX_CANDIDATES; i++) {
    // Scores descend from here, so the first one at or below the limit ends the search for this
    // direction.
    if (threshold && !(buf[i].score > 0.75f)) break;
    out[(*count)++] = buf[i];
    taken++;
  }
}

// True for exactly one word of exactly one unit; an empty word text fails because its first unit
// is already the terminator.
bool oneCharacterGalley(const DItemGalley* g) {
  if (wordCount(g) != 1) return false;
  const PageLine* l = firstLine(g);
  if (!l || l->wordCount != 1 || !l->words[0] || !l->words[0]->chars) return false;
  const ichar* c = l->words[0]->chars;
  return c[0] && !c[1];
}

// Frees the links but not the galleys they refer to; a galley's own picture pointer keeps its
// value.
void freeLinks(DItemPicture* pic) {
  for (CaptionLink* c = pic->captions; c;) {
    CaptionLink* n = c->next;
    free(c);
    c = n;
  }
  pic->captions = nullptr;
  pic->captionCount = 0;
}

// Appends at the tail, so links stay in the order they were added. linkAt and the search's bit
// masks depend on that order. Returns null and leaves the list as it was when memory runs out.
CaptionLink* addLink(DItemPicture* pic, DItemGalley* g, float score, uint8_t kind) {
  CaptionLink* link = static_cast<CaptionLink*>(calloc(1, sizeof(CaptionLink)));
  if (!link) return nullptr;
  link->galley = g;
  link->score = score;
  link->kind = kind;
  CaptionLink** at = &pic->captions;
  while (*at) at = &(*at)->next;
  *at = link;
  return link;
}

// Flags the first line of each paragraph, not the lines that follow it.
void markCaptionLines(DItemGalley* g) {
  for (int32_t p = 0; p < g->paraCount; p++)
    if (g->paras[p]) g->paras[p]->flags |= LINE_CAPTION;
}

// The below-picture candidates, top down: text between the picture (or the previous
// candidate) and a candidate that is not a better candidate zeroes it and all lower ones.
void filterBelow(KVOPage* page, const DItemPicture* pic, Candidate* buf, int32_t n) {
  shell_sort(buf, static_cast<size_t>(n), sizeof(Candidate), topDescending);
  // Lower edge of what has been accepted so far: the picture at first, then the last candidate
  // that passed. Each strip to check starts here.
  float above = pic->head.rect.bottom;
  bool zero = false;
  for (int32_t i = 0; i < n; i++) {
    const KVORect& g = buf[i].galley->head.rect;
    if (zero) {
      buf[i].score = 0;
      continue;
    }
    // A candidate that reaches up to or past the picture's bottom edge has no strip to check; it
    // keeps its score and doesn't move the edge.
    if (!(g.top < pic->head.rect.bottom)) continue;
    // The strip from the accepted edge down to the candidate's top, cut to the width the candidate
    // shares with the picture. With the edge at 100 and a candidate top at 70, it covers 100 down
    // to 70.
    KVORect between{above, fmaxf(g.left, pic->head.rect.left), g.top, fminf(g.right, pic->head.rect.right)};
    if (between.top > between.bottom && between.right > between.left) {
      DItemGalley* found = nullptr;
      // textBetween returns false when text is in the way. The candidate's own lines don't count
      // as an obstacle.
      if (!textBetween(page, &between, &found) && found && found != buf[i].galley) {
        bool better = false;
        for (int32_t j = 0; j < n; j++)
          if (buf[j].galley == found && buf[j].score > buf[i].score) better = true;
        // An obstacle that is itself a higher scoring candidate is tolerated, since it may be the
        // upper part of the caption. Otherwise this score and those further down become 0, which
        // fails the 0.75 limit in takeTwo.
        if (!better) {
          buf[i].score = 0;
          zero = true;
          continue;
        }
      }
    }
    above = g.bottom;
  }
}

}  // namespace

// Returns true when the box is clear. On false, found receives the first galley met with a line in
// the box, not necessarily the nearest. A page without galley information counts as clear.
bool textBetween(KVOPage* page, const KVORect* box, DItemGalley** found) {
  if (found) *found = nullptr;
  GalleyInfo* info = page ? galleysOf(page) : nullptr;
  for (int32_t i = 0; info && i < info->galleyCount; i++) {
    DItemGalley* g = info->galleys[i];
    if (!rectsOverlap(&g->head.rect, box)) continue;
    for (int32_t p = 0; p < g->paraCount; p++) {
      PageLine* stop = p + 1 < g->paraCount ? g->paras[p + 1] : nullptr;
      for (PageLine* l = g->paras[p]; l && l != stop; l = l->next) {
        KVORect lb;
        kvoQuadBBox(&lb, &l->quad);
        // A heading line more than three times as high as the box and rising above it is ignored:
        // for a box 10 high, that means a line box higher than 30.
        if (headingFont(page, l) && height(&lb) > 3 * height(box) && lb.top > box->top) continue;
        // A line blocks only if it shares at least 10 units of height with the box. A box 8 units
        // high therefore counts as clear whatever crosses it.
        float shared = fminf(lb.top, box->top) - fmaxf(lb.bottom, box->bottom);
        bool across = lb.left < box->right && box->left < lb.right;
        if (across && shared >= 10.0f) {
          if (found) *found = g;
          return false;
        }
      }
    }
  }
  return true;
}

// Multiplies independent factors, so a single zero rules the galley out. One body-size line that
// is aligned, half as wide as a picture 200 high and centred 20 below it scores 0.64 * 0.5 * 1 * 5
// * 1 * 10 = 16.
float captionCandidateScore(DItemGalley* galley, DItemPicture* picture) {
  const KVOPage* page = picture->head.page;
  if (!page) return 0;
  const KVORect& g = galley->head.rect;
  const KVORect& p = picture->head.rect;
  float pw = width(&p), ph = height(&p), gw = width(&g);
  // These three are divisors below, directly or through b, so empty rectangles have to leave here.
  if (pw <= 0 || ph <= 0 || gw <= 0) return 0;
  bool caption = isCaptionEntity(page, galley);
  // Distance from the picture's bottom edge down to the galley's centre. It is halved for a galley
  // already classed as a caption, which may thus lie twice as far away.
  float u = p.bottom - centreY(&g);
  if (caption) u /= 2;
  float b = ph / 2;
  // Falls with the square of the distance and reaches 0 at half the picture's height. For a height
  // of 200, a distance of 20 gives 0.8 squared = 0.64. A centre above the bottom edge gets a flat
  // 2.
  float w = u < 0 ? 2.0f : powf(fmaxf(0.0f, 1 - u / b), 2.0f);
  float m;
  if (gw > pw) {
    // Being wider than the picture costs by the cube of the ratio: twice the width leaves 1/8.
    m = 1.0f / powf(gw / pw, 3.0f);
  } else {
    m = fmaxf(0.0f, fminf(g.right, p.right) - fmaxf(g.left, p.left)) / pw;
  }
  int32_t lines = lineCount(galley);
  // Long text is marked down, four lines giving 0.25, unless the galley is already classed as a
  // caption.
  float n = caption ? 1.0f : lines > 0 ? 1.0f / static_cast<float>(lines) : 1.0f;
  float s = sizeFactor(page, galley);
  float leftOut = p.left - g.left, rightOut = g.right - p.right;
  float leftMargin = g.left - p.left, rightMargin = p.right - g.right;
  // The galley may stick out on either side by at most 5 percent of the picture's width.
  bool within = leftOut <= 0.05f * pw && rightOut <= 0.05f * pw;
  // Aligned means left edges or right edges within 9 percent of the picture's width, or a centred
  // galley: margins of 20 and 20.5 differ by less than 5 percent of 20.
  bool aligned = fabsf(g.left - p.left) <= 0.09f * pw || fabsf(g.right - p.right) <= 0.09f * pw ||
                 fabsf(leftMargin - rightMargin) < 0.05f * fabsf(leftMargin);
  float k = within && aligned ? 1.0f : 0.0f;
  return w * m * n * s * k * 10.0f;
}

// Runs five searches around each picture, takes up to two candidates from each, and links the best
// two of the merged list. Links are appended to the picture's existing list, and a galley may be
// linked to several pictures; picturesAssignCaptions settles that afterwards.
void picturesFindCaptionCandidates(KVOPage* page) {
  if (!page || !page->galleyInfo) return;
  GalleyInfo* info = page->galleyInfo;
  const Runway* runway = page->doc ? page->doc->runway : nullptr;
  const KVORect& pageBox = page->pageBox.right > page->pageBox.left ? page->pageBox : page->crop;
  Candidate* buf = static_cast<Candidate*>(malloc(sizeof(Candidate) * DIRECTION_BUFFER));
  if (!buf) return;
  for (DItemPicture* pic = page->pictures; pic; pic = pic->nextPicture) {
    if (!pictureTakesPart(page, pic)) continue;
    const KVORect& p = pic->head.rect;
    float pw = width(&p), ph = height(&p);
    if (pw <= 0 || ph <= 0) continue;
    Candidate chosen[MAX_CANDIDATES * 2];
    int32_t count = 0;
    int32_t n = 0;
    // Inside.
    for (int32_t i = 0; i < info->galleyCount; i++) {
      DItemGalley* g = info->galleys[i];
      if (!eligible(g, pic) || overlapPercent(&g->head.rect, &p) <= 95.0f || headingFont(page, firstLine(g))) continue;
      // The base of 50 puts any galley inside the picture above the 0.75 limit; among them, more
      // words win.
      keepBest(buf, &n, {g, 50.0f + static_cast<float>(wordCount(g)), CAPTION_INSIDE});
    }
    takeTwo(buf, n, chosen, &count, true);
    // Left.
    n = 0;
    // Reaches from half a picture width outside the left edge to the picture's centre. A picture
    // from 300 to 500 gives 200 to 400, cut at the page edge.
    KVORect left{p.top, fmaxf(pageBox.left, p.left - pw / 2), p.bottom, centreX(&p)};
    for (int32_t i = 0; i < info->galleyCount; i++) {
      DItemGalley* g = info->galleys[i];
      const KVORect& r = g->head.rect;
      // A galley already classed as a caption skips the eligibility test, including its word and
      // chain limits.
      if (!(eligible(g, pic) || isCaptionEntity(page, g))) continue;
      if (overlapPercent(&r, &left) <= 67.0f) continue;
      int32_t lines = lineCount(g);
      if (lines == 1 && height(&r) > width(&r)) continue;
      if (width(&r) <= 0) continue;
      float o = p.left - centreX(&r);
      // Closeness falls evenly to 0 at one picture width: 50 away from a picture 200 wide gives
      // 0.75. A centre to the right of the picture's left edge gets 2.
      float v = o < 0 ? 2.0f : fmaxf(0.0f, 1 - o / pw);
      float a = lines > 1 && alignClass(g) != 4 ? 0.0f : 1.0f;
      float score = v * a * (height(&r) / width(&r)) * sizeFactor(page, g);
      // The space between galley and picture at the galley's height. It has no width when the two
      // touch or overlap, and then there is nothing to check.
      KVORect gap{r.top, r.right, r.bottom, p.left};
      if (gap.right > gap.left && !textBetween(page, &gap, nullptr)) continue;
      keepBest(buf, &n, {g, score, CAPTION_LEFT});
    }
    takeTwo(buf, n, chosen, &count, true);
    // Right.
    n = 0;
    KVORect right{p.top, centreX(&p), p.bottom, fminf(pageBox.right, p.right + pw / 2)};
    for (int32_t i = 0; i < info->galleyCount; i++) {
      DItemGalley* g = info->galleys[i];
      const KVORect& r = g->head.rect;
      if (!(eligible(g, pic) || isCaptionEntity(page, g))) continue;
      float vertical = 0;
      // Stricter than on the left: more than 82 percent of the galley must lie in the region, and
      // the vertical overlap must exceed 97 as well.
      if (overlapPercent(&r, &right) <= 82.0f || !kvoRectVerticalOverlap(&r, &right, &vertical) || vertical <= 97.0f) continue;
      if (width(&r) <= 0) continue;
      int32_t lines = lineCount(g);
      float f = centreX(&r) - p.right;
      float v = f < 0 ? 2.0f : fmaxf(0.0f, 1 - f / pw);
      float a = lines > 1 && alignClass(g) != 1024 ? 0.0f : 1.0f;
      float score = v * a * (height(&r) / width(&r)) * sizeFactor(page, g);
      KVORect gap{r.top, p.right, r.bottom, r.left};
      if (gap.right > gap.left && !textBetween(page, &gap, nullptr)) continue;
      keepBest(buf, &n, {g, score, CAPTION_RIGHT});
    }
    takeTwo(buf, n, chosen, &count, true);
    // Below.
    n = 0;
    // Starts at the picture's centre, so a galley overlapping its lower part still counts, and
    // ends half a picture height below it. A picture from 300 down to 100 gives 200 down to 0.
    KVORect below{centreY(&p), p.left, fmaxf(pageBox.bottom, p.bottom - ph / 2), p.right};
    for (int32_t i = 0; i < info->galleyCount; i++) {
      DItemGalley* g = info->galleys[i];
      const PageLine* l = firstLine(g);
      bool caption = isCaptionEntity(page, g);
      // Being classed as a caption excuses the line flags here, but not the chain, word and
      // paragraph limits that follow.
      if (!caption && l && (l->flags & LINE_NOT_CAPTION)) continue;
      if (chainWords(g) > MAX_CHAIN_WORDS || g->nextInChain) continue;
      // stage: a previous galley of another style (galley style likeness) also qualifies
      if (g->prevInChain) continue;
      if (g->paraCount > 2) continue;
      if (g->head.zoneId != pic->head.zoneId && !rectsOverlap(&g->head.rect, &p)) continue;
      if (overlapPercent(&g->head.rect, &below) <= 50.0f) continue;
      keepBest(buf, &n, {g, captionCandidateScore(g, pic), CAPTION_BELOW});
    }
    // Has to run before takeTwo, which drops the candidates zeroed here and sorts the buffer by
    // score again.
    filterBelow(page, pic, buf, n);
    takeTwo(buf, n, chosen, &count, true);
    // Top edge.
    n = 0;
    float tw = ph / 20;
    KVORect top{fminf(pageBox.top, p.top + tw), p.left - 5, p.bottom + tw, p.right + 5};
    for (int32_t i = 0; i < info->galleyCount; i++) {
      DItemGalley* g = info->galleys[i];
      bool caption = isCaptionEntity(page, g);
      if (!caption && !(eligible(g, pic) && g->paraCount == 1 && lineCount(g) == 1)) continue;
      if (overlapPercent(&g->head.rect, &top) <= 50.0f || chainWords(g) > MAX_CHAIN_WORDS) continue;
      float gy = p.top - centreY(&g->head.rect);
      // Full weight for a centre above the picture's top edge, then down to 0 at a tenth of the
      // picture's height below it.
      float v = centreY(&g->head.rect) > p.top ? 2.0f : fmaxf(0.0f, 1 - gy / (2 * tw));
      const PageLine* l = firstLine(g);
      // Only text smaller than the body scores: with a body of 10, an 8 point line above the edge
      // gets 2 * 2 = 4. Larger text gets 0.
      float score = v * fmaxf(0.0f, bodySize(page) - (l ? l->firstSize : 0));
      keepBest(buf, &n, {g, score, CAPTION_TOP_EDGE});
    }
    // Taken without the limit, so even a score of 0 enters the merged list and has to win its
    // place in the final sort.
    takeTwo(buf, n, chosen, &count, false);
    // Each galley once; one-character galleys and bylines never; the best two become links.
    for (int32_t i = 0; i < count; i++)
      if (!(chosen[i].galley->head.itemFlags & DITEM_THREAD_CHAINED)) chosen[i].galley->visited = 0;
    int32_t kept = 0;
    for (int32_t i = 0; i < count; i++) {
      DItemGalley* g = chosen[i].galley;
      bool seen = false;
      for (int32_t j = 0; j < kept; j++) seen = seen || chosen[j].galley == g;
      // The first entry of a galley stays, even if a later direction scored it higher. The
      // directions were added in the order inside, left, right, below, top edge.
      if (seen || oneCharacterGalley(g) || (runway && entityIsByline(runway, g->head.entity))) continue;
      // Compacts the array in place; kept never passes i, so no unread entry is overwritten.
      chosen[kept++] = chosen[i];
    }
    shell_sort(chosen, static_cast<size_t>(kept), sizeof(Candidate), scoreDescending);
    // Adding in score order puts the best link at the head of the list.
    for (int32_t i = 0; i < kept && i < 2; i++) addLink(pic, chosen[i].galley, chosen[i].score, chosen[i].kind);
  }
  free(buf);
}

namespace {

// State of the search, shared by all levels of the recursion. The arrays belong to
// picturesAssignCaptions and live on its stack.
struct Search {
  DItemPicture** pictures;
  int32_t count;
  uint8_t* choice;      // per picture: bit i takes its link i
  uint8_t* best;
  float bestScore;
  DItemGalley** taken;  // galleys taken along the current path
  int32_t takenCount;
};

CaptionLink* linkAt(DItemPicture* pic, int32_t i) {
  CaptionLink* c = pic->captions;
  while (c && i-- > 0) c = c->next;
  return c;
}

int32_t linkCount(const DItemPicture* pic) {
  int32_t n = 0;
  for (const CaptionLink* c = pic->captions; c; c = c->next) n++;
  return n;
}

// Settles one picture per level and tries every subset of its links, including none. A galley can
// be taken once along a path, so if one picture scores it 5 and another 4, the best total gives it
// to the first.
void search(Search* s, int32_t at, float score) {
  if (at == s->count) {
    // The first of equal totals wins. Smaller masks come first, so a link that adds nothing to the
    // total is never chosen.
    if (score > s->bestScore) {
      s->bestScore = score;
      memcpy(s->best, s->choice, static_cast<size_t>(s->count));
    }
    return;
  }
  DItemPicture* pic = s->pictures[at];
  int32_t n = linkCount(pic);
  // A choice is stored in one byte, so at most eight links per picture can take part.
  if (n > 8) n = 8;
  // For two links the masks 0 to 3 mean none, the first, the second and both.
  for (uint32_t mask = 0; mask < (1u << n); mask++) {
    float add = 0;
    bool ok = true;
    int32_t before = s->takenCount;
    for (int32_t i = 0; i < n && ok; i++) {
      if (!(mask & (1u << i))) continue;
      CaptionLink* link = linkAt(pic, i);
      if (link->galley->picture) ok = false;  // assigned before the search
      for (int32_t j = 0; j < s->takenCount && ok; j++) ok = s->taken[j] != link->galley;
      if (!ok) break;
      s->taken[s->takenCount++] = link->galley;
      if (link->score > 0) add += link->score;
    }
    if (ok) {
      s->choice[at] = static_cast<uint8_t>(mask);
      search(s, at + 1, score + add);
    }
    // Gives back the galleys of this mask, also after a conflict halfway through, so the next mask
    // starts from the same state.
    s->takenCount = before;
  }
}

// Records the result on both sides. captionCount counts assigned galleys, not links, and
// findOverlappingImage uses it to tell which pictures have a caption.
void assign(DItemPicture* pic, DItemGalley* g) {
  g->picture = pic;
  markCaptionLines(g);
  pic->captionCount++;
}

}  // namespace

// Gives each linked galley to at most one picture, then lets pictures left without a caption share
// one from an overlapping picture, and finally frees the links that lost. The steps depend on this
// order. Run it after picturesFindCaptionCandidates, which supplies the links.
void picturesAssignCaptions(KVOPage* page) {
  if (!page) return;
  const Runway* runway = page->doc ? page->doc->runway : nullptr;
  int32_t byline = runway ? entityFindId(runway, "Byline") : -1;
  int32_t pictures = 0;
  for (DItemPicture* pic = page->pictures; pic; pic = pic->nextPicture) {
    pictures++;
    pic->captionCount = 0;
    // Walks the address of each next pointer, so a link can be taken out at the head or in the
    // middle in the same way.
    for (CaptionLink** at = &pic->captions; *at;) {
      CaptionLink* link = *at;
      // stage: links to galleys that belong to a story (storyOfGalley) are freed too
      if (byline > 0 && link->galley->head.entity == byline) {
        *at = link->next;
        free(link);
      } else {
        // Drops an earlier assignment; otherwise the search would treat the galley as already
        // given away.
        link->galley->picture = nullptr;
        at = &link->next;
      }
    }
  }
  if (pictures > EXHAUSTIVE_PICTURES) {
    GalleyInfo* info = page->galleyInfo;
    // Too many pictures to try combinations, so each galley goes straight to the picture whose
    // link scores highest. On a tie the earlier picture keeps it.
    for (int32_t i = 0; info && i < info->galleyCount; i++) {
      DItemGalley* g = info->galleys[i];
      DItemPicture* bestPic = nullptr;
      float best = 0;
      for (DItemPicture* pic = page->pictures; pic; pic = pic->nextPicture)
        for (CaptionLink* c = pic->captions; c; c = c->next)
          if (c->galley == g && (!bestPic || c->score > best)) {
            bestPic = pic;
            best = c->score;
          }
      if (bestPic) assign(bestPic, g);
    }
  } else if (pictures > 0) {
    DItemPicture* list[EXHAUSTIVE_PICTURES];
    uint8_t choice[EXHAUSTIVE_PICTURES] = {0}, best[EXHAUSTIVE_PICTURES] = {0};
    // Large enough for a full path: eight links for each of the 14 pictures.
    DItemGalley* taken[EXHAUSTIVE_PICTURES * 8];
    int32_t n = 0;
    for (DItemPicture* pic = page->pictures; pic; pic = pic->nextPicture) list[n++] = pic;
    // Starting below 0 makes sure the first complete path is recorded, even when nothing is taken
    // and its total is 0.
    Search s{list, n, choice, best, -1.0f, taken, 0};
    search(&s, 0, 0);
    // Bit k of a picture's choice stands for its link k, so the lists must not change between the
    // search and this loop.
    for (int32_t i = 0; i < n; i++)
      for (int32_t k = 0; k < 8; k++)
        if (best[i] & (1u << k))
          if (CaptionLink* link = linkAt(list[i], k)) assign(list[i], link->galley);
  }
  if (pictures < TAKE_OVER_PICTURES) {
    for (DItemPicture* pic = page->pictures; pic; pic = pic->nextPicture) {
      if (pic->captionCount || !pictureTakesPart(page, pic)) continue;
      // Relies on the captionCount values set above, since it looks for a picture that already has
      // a caption.
      DItemPicture* other = findOverlappingImage(page, pic, &pic->head.rect);
      if (!other || other == pic) continue;
      // Prefers the picture's own link to the other picture's galley, with the score and direction
      // found for this picture; the other picture's link serves when there is none.
      CaptionLink* bestLink = nullptr;
      for (CaptionLink* c = pic->captions; c; c = c->next)
        if (c->galley->picture == other && (!bestLink || c->score > bestLink->score)) bestLink = c;
      if (!bestLink)
        for (CaptionLink* c = other->captions; c; c = c->next)
          if (c->galley->picture == other && (!bestLink || c->score > bestLink->score)) bestLink = c;
      if (!bestLink) continue;
      // The galley still points to the other picture. The flag marks the link as shared, which is
      // what lets it survive the cleanup below.
      if (addLink(pic, bestLink->galley, bestLink->score, static_cast<uint8_t>(bestLink->kind | CAPTION_TAKEN_OVER)))
        pic->captionCount++;
    }
  }
  // Must come last, because the sharing step above still reads the links that lost. Afterwards a
  // picture holds only links to galleys assigned to it or taken over.
  for (DItemPicture* pic = page->pictures; pic; pic = pic->nextPicture) {
    for (CaptionLink** at = &pic->captions; *at;) {
      CaptionLink* link = *at;
      bool mine = link->galley->picture == pic || (link->kind & CAPTION_TAKEN_OVER);
      if (!mine) {
        *at = link->next;
        free(link);
      } else {
        at = &link->next;
      }
    }
  }
}

// Follows overlaps from picture to picture: if A overlaps B and B overlaps C, C can be found from
// A. Returns the first one with a caption, or null when none is reached or the search array is
// full. The array belongs to the page, so each call overwrites the previous search.
DItemPicture* findOverlappingImage(KVOPage* page, DItemPicture* picture, const KVORect* box) {
  if (!page || !box) return nullptr;
  page->captionDepth = 0;
  // Entering the starting picture as already seen keeps it from being returned as its own
  // neighbour.
  if (picture) page->captionSearch[page->captionDepth++] = picture;
  // Breadth-first over the pictures overlapping those found so far.
  KVORect current = *box;
  for (int32_t at = 0;; at++) {
    for (DItemPicture* p = page->pictures; p; p = p->nextPicture) {
      bool seen = false;
      for (int32_t i = 0; i < page->captionDepth && !seen; i++) seen = page->captionSearch[i] == p;
      if (seen || !rectsOverlap(&p->head.rect, &current)) continue;
      if (p->captionCount > 0) return p;
      if (page->captionDepth >= KVO_PAGE_CAPTION_DEPTH) return nullptr;
      page->captionSearch[page->captionDepth++] = p;
    }
    if (at + 1 >= page->captionDepth) return nullptr;
    // Entry 0 is the starting picture, whose surroundings were covered by the box, so the next
    // rectangle comes from entry at + 1.
    current = page->captionSearch[at + 1]->head.rect;
  }
}

// Classifies again the galleys that have a caption entity but are linked to no picture. It depends
// on picturesAssignCaptions having removed the losing links, as a leftover link would make a
// galley look claimed.
void captionsReclassify(KVOPage* page) {
  if (!page || !page->galleyInfo || !page->doc || !page->doc->runway) return;
  const Runway* runway = page->doc->runway;
  if (runway->entityCount < 2) return;
  GalleyInfo* info = page->galleyInfo;
  // The extra byte keeps the request above zero for a page without galleys, where calloc might
  // return null.
  uint8_t* done = static_cast<uint8_t*>(calloc(static_cast<size_t>(info->galleyCount) + 1, 1));
  if (!done) return;
  for (int32_t rule = 1; rule < runway->entityCount; rule++) {
    bool changed = false;
    for (int32_t i = 0; i < info->galleyCount; i++) {
      DItemGalley* g = info->galleys[i];
      if (g->prevInChain || done[i] || !entityIsCaption(runway, g->head.entity)) continue;
      bool candidate = false;
      for (DItemPicture* pic = page->pictures; pic && !candidate; pic = pic->nextPicture)
        for (CaptionLink* c = pic->captions; c && !candidate; c = c->next) candidate = c->galley == g;
      if (candidate) continue;
      int32_t before = g->head.entity;
      galleyClassify(runway, g, rule);
      // Set even when the entity stayed the same, so a galley is classified at most once per call.
      done[i] = 1;
      if (g->head.entity != before) changed = true;
    }
    // A pass that changes no entity ends the loop before the remaining rules are tried.
    if (!changed) break;
  }
  free(done);
}

// Accepts a null page. It empties the link lists and caption counts, while the galleys keep their
// picture pointers and line flags.
void picturesFreeCaptionLinks(KVOPage* page) {
  for (DItemPicture* pic = page ? page->pictures : nullptr; pic; pic = pic->nextPicture) freeLinks(pic);
}
