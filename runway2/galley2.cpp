// Galley chains: linking passes, chain heads, the one-column test, merging, and paragraph
// continuation across chain boundaries.
#include "runway2/galley2.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "global/ichar.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoQuad.h"
#include "global/utils.h"
#include "ipd/ipvisual.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/galley.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "runway2/zone.h"

namespace {

// These bits are tested against the document's flags1. In galleyCanContinue this one demands a
// chainable lower galley and limits the gap between the two; in galleysLinkGalleys it turns off
// the first pass over neighbouring pairs.
constexpr uint32_t FLAG_STORIES = 0x20;
constexpr uint32_t FLAG_CONTINUE_PARAS = 0x800;
constexpr uint32_t FLAG_STRICT = 0x2000;
constexpr uint32_t FLAG_COLUMN_NUMBERS = 0x10000000;
constexpr uint32_t FLAG_NO_CHAINING = 0x20000000;
// Sizes the fixed arrays of pageSingleColumn. A page that would need a hundredth group is given up
// as not one-column, so the arrays are never overrun.
constexpr int32_t MAX_COLUMN_GROUPS = 99;
// Steps a chain walk takes at most (chains are short; this only guards a broken one).
constexpr int32_t CHAIN_GUARD = 100000;

KVOPage* pageOf(const DItemGalley* g) { return g ? g->head.page : nullptr; }
// Gives 0 without a page or document, so a galley standing alone is handled as if no flag were
// set.
uint32_t flagsOf(const DItemGalley* g) {
  KVOPage* p = pageOf(g);
  return p && p->doc ? p->doc->flags1 : 0;
}
Runway* runwayOf(const DItemGalley* g) {
  KVOPage* p = pageOf(g);
  return p && p->doc ? p->doc->runway : nullptr;
}
int32_t maxHeadingWords(const DItemGalley* g) {
  Runway* r = runwayOf(g);
  return r ? runwayGetLimit(r, RUNWAY_LIMIT_MAX_WORDS_IN_HEADING) : 30;
}

float width(const KVORect& r) { return r.right - r.left; }

const PageLine* firstLine(const DItemGalley* g) { return g && g->paraCount > 0 ? g->paras[0] : nullptr; }
// paras holds only the first line of each paragraph, so the last line is reached by following next
// from the head of the last paragraph. Null for a null galley or one without paragraphs.
const PageLine* lastLine(const DItemGalley* g) {
  if (!g || g->paraCount <= 0) return nullptr;
  const PageLine* l = g->paras[g->paraCount - 1];
  while (l && l->next) l = l->next;
  return l;
}
// b opens with a footnote definition while a is body text: the note is read after the text
// around it, never as the text's continuation (a column running on past its foot). A note is a
// line led by a footnote number, its text set smaller than a's, at the foot of its column (no
// galley lower down across its width; numbered lines of code in a smaller face go on below).
bool footnoteAfterText(const DItemGalley* a, const DItemGalley* b) {
  const PageLine* af = firstLine(a);
  const PageLine* bf = firstLine(b);
  if (!af || !bf || !(bf->flags & LINE_FOOTNOTE) || (af->flags & LINE_FOOTNOTE)) return false;
  const PageLine* al = lastLine(a);
  // An unset size never makes a note, and the note must be below 95 percent of a's last size:
  // after text of 10 points a line of 9.4 passes and one of 9.5 does not.
  if (!al || bf->lastSize <= 0 || bf->lastSize >= 0.95f * al->lastSize) return false;
  const GalleyInfo* info = pageOf(b) ? pageOf(b)->galleyInfo : nullptr;
  const KVORect& B = b->head.rect;
  // Page coordinates grow upwards, so a smaller top and bottom means lower on the page. One such
  // galley sharing some of b's width is enough to show that b does not stand at the foot.
  for (int32_t i = 0; info && i < info->galleyCount; i++) {
    const KVORect& G = info->galleys[i]->head.rect;
    if (info->galleys[i] != b && G.top < B.top && G.bottom < B.bottom && G.left < B.right && G.right > B.left)
      return false;
  }
  return true;
}

// Judged by the first line of the first paragraph alone; later paragraphs may hold merged lines
// without the galley counting as merged.
bool merged(const DItemGalley* g) {
  const PageLine* f = firstLine(g);
  return f && (f->flags & LINE_MERGED);
}
KVORect lineBox(const PageLine* l) {
  KVORect b;
  kvoQuadBBox(&b, &l->quad);
  return b;
}
float centreX(const KVORect& r) { return (r.left + r.right) / 2; }
// Whether b starts below a's end: b's top lies under a's bottom, give or take a quarter of a's
// last line (a label set beside the first line of its text is not above that text).
bool readsBelow(const DItemGalley* a, const DItemGalley* b) {
  const PageLine* l = lastLine(a);
  float slack = 0;
  if (l) {
    KVORect lb = lineBox(l);
    slack = (lb.top - lb.bottom) / 4;
  }
  return b->head.rect.top <= a->head.rect.bottom + slack;
}

// The entity of the galley lets its text chain into another (any entity without a Runway).
bool galleyEntityChains(const DItemGalley* g) {
  Runway* r = runwayOf(g);
  return !r || entityChains(r, g->head.entity);
}

bool lineBlank(const PageLine* l) {
  // The text ends at textLength or at the first zero character, whichever comes first; an empty
  // line is therefore blank.
  for (int32_t i = 0; i < l->textLength && l->text[i]; i++)
    if (l->text[i] != u' ' && l->text[i] != WORD_SEPARATOR && l->text[i] != WORD_INSERTED_SPACE) return false;
  return true;
}
bool paraBlank(const PageLine* first) {
  for (const PageLine* l = first; l; l = l->next)
    if (!lineBlank(l)) return false;
  return true;
}

// Links a -> b; the galley that was a's next loses its back link and b's previous its forward
// link. Undone (false) when a loop results.
bool link(DItemGalley* a, DItemGalley* b) {
  // Both former neighbours are kept because the links must be in place before chainIsCircular can
  // test them, and a refused link has to be taken back.
  DItemGalley* oldNext = a->nextInChain;
  DItemGalley* oldPrev = b->prevInChain;
  // The neighbour's link is cleared only while it still points here, so a link it has since been
  // given to another galley survives.
  if (oldNext && oldNext->prevInChain == a) oldNext->prevInChain = nullptr;
  if (oldPrev && oldPrev->nextInChain == b) oldPrev->nextInChain = nullptr;
  a->nextInChain = b;
  b->prevInChain = a;
  if (chainIsCircular(a)) {
    a->nextInChain = oldNext;
    b->prevInChain = oldPrev;
    if (oldNext) oldNext->prevInChain = a;
    if (oldPrev) oldPrev->nextInChain = b;
    return false;
  }
  return true;
}

DItemGalley* chainHead(DItemGalley* g) {
  // In a ring there is no head; the step limit then ends the walk at some member of the ring
  // instead of running forever.
  int32_t guard = 0;
  while (g && g->prevInChain && guard++ < CHAIN_GUARD) g = g->prevInChain;
  return g;
}
DItemGalley* chainLast(DItemGalley* g) {
  int32_t guard = 0;
  while (g && g->nextInChain && guard++ < CHAIN_GUARD) g = g->nextInChain;
  return g;
}

// Puts the higher galley first, since y grows upwards. The height is taken from the first corner
// of the first line's quad, and from the box only for a galley without paragraphs.
int byTop(const void* a, const void* b) {
  const DItemGalley* x = *static_cast<DItemGalley* const*>(a);
  const DItemGalley* y = *static_cast<DItemGalley* const*>(b);
  float ya = x->paraCount ? x->paras[0]->quad.p[0].y : x->head.rect.top;
  float yb = y->paraCount ? y->paras[0]->quad.p[0].y : y->head.rect.top;
  return ya > yb ? -1 : ya < yb ? 1 : 0;
}
int byRectTop(const void* a, const void* b) {
  const DItemGalley* x = *static_cast<DItemGalley* const*>(a);
  const DItemGalley* y = *static_cast<DItemGalley* const*>(b);
  return x->head.rect.top > y->head.rect.top ? -1 : x->head.rect.top < y->head.rect.top ? 1 : 0;
}

// Removes the words "regular", "italic" and "roman" (not at the start), and with bold also
// "bold", each with a hyphen right before it; lower case.
void fontCore(const char* in, char* out, size_t n, bool bold) {
  // Copies at most n - 1 characters, so longer names are cut. Each word is then removed once, at
  // its first match: "Times-BoldItalic" becomes "times-bold", and with bold set "times".
  size_t k = 0;
  for (size_t i = 0; in[i] && k + 1 < n; i++) out[k++] = static_cast<char>(std::tolower(static_cast<unsigned char>(in[i])));
  out[k] = 0;
  const char* words[] = {"regular", "italic", "roman", "bold"};
  for (int w = 0; w < (bold ? 4 : 3); w++) {
    char* p = std::strstr(w == 2 ? out + 1 : out, words[w]);
    if (!p || (w == 2 && p == out)) continue;
    size_t len = std::strlen(words[w]);
    // The hyphen goes with the word so that "arial-italic" and plain "arial" compare equal; the
    // terminator is moved along with the rest of the name.
    char* start = (p > out && p[-1] == '-') ? p - 1 : p;
    std::memmove(start, p + len, std::strlen(p + len) + 1);
  }
}

}  // namespace

// ---- chain heads

void galleysClearVisited(KVOPage* page) {
  if (!page || !page->galleyInfo) return;
  for (int32_t i = 0; i < page->galleyInfo->galleyCount; i++) page->galleyInfo->galleys[i]->visited = 0;
}

// Rebuilds info->chains from the present links, so it has to run again after links change and
// before the heads are used. A galley with a previous one is no head, and a chain that begins with
// a merged galley is left out altogether.
int identifyGalleyChains(KVOPage* page) {
  if (!page || !page->galleyInfo) return 0;
  GalleyInfo* info = page->galleyInfo;
  if (info->galleyCount == 0) return 0;
  galleysClearVisited(page);
  // Sized for the case in which every galley is a chain of its own.
  DItemGalley** heads =
      static_cast<DItemGalley**>(kvoCalloc(sizeof(DItemGalley*) * info->galleyCount, "Sorted Galleys"));
  if (!heads) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "identifyGalleyChains");
    return KVO_ERR_MEMORY;
  }
  int32_t n = 0;
  for (int32_t i = 0; i < info->galleyCount; i++) {
    DItemGalley* g = info->galleys[i];
    if (g->prevInChain || g->visited || merged(g)) continue;
    heads[n++] = g;
    int32_t guard = 0;
    for (DItemGalley* c = g; c && !c->visited && guard++ < CHAIN_GUARD; c = c->nextInChain) c->visited = 1;
  }
  // The former array is released only once the new one is filled, so when memory runs out the
  // earlier chains stay as they were.
  free(info->chains);
  info->chains = heads;
  info->chainCount = n;
  return 0;
}

// Finds only a ring that passes through g itself. A walk that gets caught in a ring further along
// ends at the step limit and reports false.
bool chainIsCircular(const DItemGalley* g) {
  if (!g) return false;
  int32_t guard = 0;
  for (const DItemGalley* c = g->nextInChain; c && guard++ < CHAIN_GUARD; c = c->nextInChain)
    if (c == g) return true;
  guard = 0;
  for (const DItemGalley* c = g->prevInChain; c && guard++ < CHAIN_GUARD; c = c->prevInChain)
    if (c == g) return true;
  return false;
}

// The union begins at g and goes forward only; pass the chain's head to get the box of the whole
// chain. Null gives an empty box at zero.
KVORect chainBox(const DItemGalley* g) {
  KVORect r{};
  if (!g) return r;
  r = g->head.rect;
  int32_t guard = 0;
  for (const DItemGalley* c = g->nextInChain; c && c != g && guard++ < CHAIN_GUARD; c = c->nextInChain)
    kvoRectUnionRaw(&r, &r, &c->head.rect);
  return r;
}

// ---- tests

bool galleyBlank(const DItemGalley* g) {
  if (!g) return true;
  for (int32_t p = 0; p < g->paraCount; p++)
    if (!paraBlank(g->paras[p])) return false;
  return true;
}

// A classified galley is settled by its entity when that is a head or body one. Otherwise one line
// outside the heading fonts, in g or after it in the chain, is enough. Text set wholly in heading
// fonts must be longer than a heading may be: with the fallback limit of 30, g needs 31 words.
bool galleyChainable(DItemGalley* g) {
  if (!g || merged(g)) return false;
  Runway* r = runwayOf(g);
  if (g->head.classified && r) {
    if (entityIsHead(r, g->head.entity)) return false;
    if (entityIsBody(r, g->head.entity)) return true;
  }
  int32_t nonBlank = 0;
  int32_t guard = 0;
  for (DItemGalley* c = g; c && guard++ < CHAIN_GUARD; c = c->nextInChain) {
    for (int32_t p = 0; p < c->paraCount; p++) {
      for (const PageLine* l = c->paras[p]; l; l = l->next)
        if (!(l->flags & LINE_HEADING_FONT)) return true;
      if (!paraBlank(c->paras[p])) nonBlank++;
    }
    // Ends the walk after one lap when the chain runs back to g.
    if (c->nextInChain == g) break;
  }
  if (nonBlank == 0 || galleyWords(g) <= maxHeadingWords(g)) return false;
  // Every line of these galleys is set in a heading font: the statistics keep their heading
  // levels as they are.
  return true;
}

// Tests whether b carries on a downwards, from cheap refusals to costly ones. A nonzero check adds
// the demands that one of the two be chainable and that they not be far apart; galleyCanChain
// always asks for these, galleysLinkGalleys only in its strip walk on pages of several columns.
bool galleyCanContinue(DItemGalley* a, DItemGalley* b, int check) {
  if (!a || !b) return false;
  const PageLine* bf = firstLine(b);
  if (!bf || bf->wordCount <= 0) return false;
  if (a->head.zoneId != b->head.zoneId || a->cell != b->cell) return false;
  if ((a->head.itemFlags | b->head.itemFlags) & DITEM_THREAD_CHAINED) return false;
  if (merged(a) || merged(b) || footnoteAfterText(a, b)) return false;
  const KVORect& A = a->head.rect;
  const KVORect& B = b->head.rect;
  if (B.top > A.top) return false;
  // Column numbers exist only after pageSingleColumn has given them out. Equal ones settle the
  // matter here, so none of the tests below, including those asked for by check, is applied.
  if (a->columnNumber > 0 && a->columnNumber == b->columnNumber) return true;
  if (galleyBlank(a)) return false;
  uint32_t flags = flagsOf(a);
  if ((flags & FLAG_STORIES) && !galleyChainable(b)) return false;
  if (!galleyEntityChains(a) || !galleyEntityChains(b)) return false;
  // Only boxes that are apart (1) or that touch at a's last and b's first line (3) can follow each
  // other downwards; shared lines or overlapping boxes mean the two stand beside or inside each
  // other.
  int32_t r = galleyLineRelation(a, b);
  if (r == 2 || r == 4) return false;
  float ca = centreX(A), cb = centreX(B);
  // One centre within the other's width is enough, so a narrow last piece still follows a wide
  // one: with a from 0 to 400 and b from 0 to 100, a's centre 200 misses b but b's centre 50 lies
  // in a.
  if (!(ca > B.left && ca < B.right) && !(cb > A.left && cb < A.right)) return false;
  const PageLine* al = lastLine(a);
  if ((flags & FLAG_STRICT) && al && al->wordCount > 0 && bf->words[0]) {
    const PageWord* lw = al->words[al->wordCount - 1];
    const char* x = lw && lw->fontName ? lw->fontName : "";
    const char* y = bf->words[0]->fontName ? bf->words[0]->fontName : "";
    if (std::strcmp(x, y) != 0) return false;
  }
  if ((flags & (FLAG_STORIES | FLAG_STRICT)) && al) {
    KVORect lb = lineBox(al);
    float h = lb.top - lb.bottom;
    if (bf->flags & LINE_DROP_CAP) h *= 2.7f;
    if (A.bottom - B.top > h) {
      int32_t n = 0;
      DItemGalley** strip = galleysInStrip(pageOf(a), a->head.zoneId, ca, &n);
      int32_t ia = -1, ib = -1;
      for (int32_t i = 0; i < n; i++) {
        if (strip[i] == a) ia = i;
        if (strip[i] == b) ib = i;
      }
      // A wider gap is accepted only when exactly one galley stands between a and b in the strip,
      // that is, when b's index is a's plus two. Its kind is tested next, and the strip can be
      // freed because only the galley pointer is kept.
      DItemGalley* q = (ia >= 0 && ib == ia + 2) ? strip[ia + 1] : nullptr;
      free(strip);
      if (!q) return false;
      Runway* rw = runwayOf(a);
      if (!(rw && q->head.entity == entityFindId(rw, "BreakOut"))) {
        // The interrupting galley is also excused when it is the caption of a picture reaching
        // into the gap. The gap box is enlarged by a tenth first, so a picture ending just short
        // of it still counts.
        KVORect gap = A;
        gap.top = A.bottom;
        gap.bottom = B.top;
        kvoRectScale(&gap, 1.1f);
        bool captioned = false;
        for (DItemPicture* p = pageOf(a)->pictures; p && !captioned; p = p->nextPicture) {
          if (!kvoRectsIntersect(&p->head.rect, &gap)) continue;
          for (CaptionLink* c = p->captions; c; c = c->next)
            if (c->galley == q) captioned = true;
        }
        if (!captioned) return false;
      }
    }
  }
  if (check) {
    if (!galleyChainable(a) && !galleyChainable(b)) return false;
    if (galleysFar(a, b)) return false;
  }
  bool apart = !(A.left >= B.left && A.left <= B.right) && !(B.left >= A.left && B.left <= A.right);
  if (apart) return true;
  KVORect u;
  kvoRectUnionRaw(&u, &A, &B);
  float x = centreX(u);
  // A protected zone stops the link only if it shares some of the joint height of a and b and
  // covers their common centre line. With a joint box from 0 to 400 a zone from 150 to 300 blocks
  // it, one from 250 to 400 does not.
  for (PageZone* z = static_cast<PageZone*>(pageOf(a)->zones); z; z = z->next) {
    if (!(z->flags & ZONE_PROTECTED)) continue;
    if (z->rect.bottom >= u.top || z->rect.top <= u.bottom) continue;
    if (x > z->rect.left && x < z->rect.right) return false;
  }
  return true;
}

// Besides galleys one under the other, this also admits a step to the next column. kind receives
// the line relation only when b follows a in creation order and is near; on every other way to
// true it stays 0.
bool galleyCanChain(DItemGalley* a, DItemGalley* b, int32_t* kind) {
  if (kind) *kind = 0;
  if (!a || !b || a == b || a->cell != b->cell || a->head.zoneId != b->head.zoneId) return false;
  if (merged(a) || merged(b) || !galleyEntityChains(a) || !galleyEntityChains(b)) return false;
  if (footnoteAfterText(a, b)) return false;
  const KVORect& A = a->head.rect;
  const KVORect& B = b->head.rect;
  float ca = centreX(A), cb = centreX(B);
  bool centres = ca > B.left && ca < B.right && cb > A.left && cb < A.right;
  // A link belonging to a thread is kept: such a galley may not be given a new previous one here,
  // nor, on the next line, a new next one.
  if (b->prevInChain && (b->head.itemFlags & DITEM_THREAD_CHAINED)) return false;
  if (a->nextInChain && (a->head.itemFlags & DITEM_THREAD_CHAINED)) return false;
  // Must come before the geometry below, which takes the box of a's last line without testing for
  // null.
  if (a->paraCount <= 0 || b->paraCount <= 0) return false;
  int32_t r = galleyLineRelation(a, b);
  if (r == 2) return false;
  if (r == 3 && centres) return galleyCanContinue(a, b, 1);
  if (r == 4 && (B.top > A.top || B.left < A.left)) return false;
  if (r == 1) {
    if (centres) return galleyCanContinue(a, b, 1);
    int32_t p = galleyRelPos(a, b);
    const PageLine* al = lastLine(a);
    KVORect lb = lineBox(al);
    float h = lb.top - lb.bottom;
    if ((p & 2) && h > A.bottom - B.top) {
      if (A.top < B.top) return false;
    } else {
      // A ruling line between the two centres also refuses the link once ruling lines are kept.
      if (A.left > B.left || p == 6) return false;
    }
  }
  // A galley that starts higher than a can only be the top of a later column, so it must lie
  // wholly to the right of a.
  if (B.top > A.top && A.right > B.left) return false;
  if (!galleyChainable(a) || !galleyChainable(b)) return false;
  // The left edges may be at most two widths of a apart: for a column 200 wide, 400. Overlapping
  // boxes (4) are exempt.
  if (r != 4 && std::fabs(B.left - A.left) > 2 * width(A)) return false;
  // A single line far from a longer text, more than 30 of that text's font sizes away, is taken as
  // standing alone.
  if (galleyLines(a) == 1 && galleyLines(b) > 1 && galleyDistance(a, b) > 30) return false;
  // The next galley in creation order, if near, needs no likeness of style; any other pair must
  // pass galleysSameStyle.
  if (b->orderIndex == a->orderIndex + 1 && !galleysFar(a, b)) {
    if (kind) *kind = r;
    return true;
  }
  return galleysSameStyle(a, b);
}

// A second opinion on a pair galleyCanChain accepted. It refuses only when both galleys have at
// least as many words as the heading limit, because the measures of shorter text say little.
bool galleyMayNotChain(DItemGalley* a, DItemGalley* b, int32_t kind) {
  if (!a || !b) return false;
  int32_t limit = maxHeadingWords(a);
  if (galleyWords(a) < limit || galleyWords(b) < limit) return false;
  const PageLine* al = lastLine(a);
  const PageLine* bf = firstLine(b);
  int fontDiffer = (al && bf && std::strcmp(al->lastFont, bf->firstFont) != 0) ? 1 : 0;
  int widthDiffer = 0;
  if (kind != 4) {
    // The mask drops the above and below bits, so a place below and to the right (6) counts as
    // right (4), while any overlap keeps the 16 and does not.
    int32_t masked = galleyRelPos(a, b) & 0x14;
    if (kvoRectsIntersect(&a->head.rect, &b->head.rect)) {
      widthDiffer = 1;
      if (masked == 4) return true;
    } else {
      float wa = width(a->head.rect), wb = width(b->head.rect);
      // The widths differ when they are more than a fifth of a's width apart: 200 against 250
      // does, 200 against 240 does not. For a b to the right this alone refuses the pair.
      widthDiffer = std::fabs(wa - wb) > wa / 5 ? 1 : 0;
      if (widthDiffer && masked == 4) return true;
    }
  }
  int alignDiffer = galleyAlignClass(a) != galleyAlignClass(b) ? 1 : 0;
  // Font, width and alignment each count one, and a single difference is tolerated; two of the
  // three refuse the chain.
  return alignDiffer + widthDiffer + fontDiffer > 1;
}

bool galleysMayChain(DItemGalley* a, DItemGalley* b) {
  int32_t kind = 0;
  return galleyCanChain(a, b, &kind) && !galleyMayNotChain(a, b, kind);
}

// Scores how well b fits a chain that already has at least two galleys and would go on to the
// right. In any other position, or when a has no previous galley, the answer is true without a
// score.
bool galleyChainLikely(DItemGalley* a, DItemGalley* b) {
  if (!a || !b) return false;
  if (!a->prevInChain || galleyRelPos(a, b) != 4) return true;
  DItemGalley* h = chainHead(a);
  float hs = 0, bs = 0;
  const char* hf = galleyChainFont(h, &hs);
  const char* bfnt = galleyFont(b, &bs);
  // The font share of the score: 1 for the same name, 0.5 when the names agree without regular,
  // italic and roman, 0 when they differ only by bold as well, and 0.1 for unrelated names. While
  // both sizes are known, only 1 can reach the final limit.
  float f = 0.1f;
  if (std::strcmp(hf, bfnt) == 0) {
    f = 1;
  } else {
    char x[128], y[128];
    fontCore(hf, x, sizeof x, false);
    fontCore(bfnt, y, sizeof y, false);
    if (std::strcmp(x, y) == 0) {
      f = 0.5f;
    } else {
      fontCore(hf, x, sizeof x, true);
      fontCore(bfnt, y, sizeof y, true);
      if (std::strcmp(x, y) == 0) f = 0;
    }
  }
  float s = 1;
  if (hs != bs) {
    float lo = std::fmin(hs, bs), hi = std::fmax(hs, bs);
    s = lo == 0 ? hi : lo / hi;
  }
  // A head that its successor overlaps is left out of the mean width, since it does not show how
  // wide the column is.
  DItemGalley* start = h;
  if (h->nextInChain && galleyRelPos(h, h->nextInChain) == 16 && galleyLineRelation(h, h->nextInChain) == 4)
    start = h->nextInChain;
  double sum = 0;
  int32_t n = 0;
  int32_t guard = 0;
  for (DItemGalley* c = start; c && guard++ < CHAIN_GUARD; c = c->nextInChain) {
    sum += width(c->head.rect);
    n++;
    if (c->nextInChain == start) break;
  }
  float avg = n ? static_cast<float>(sum / n) : 0;
  float w = width(b->head.rect);
  // The width difference is taken as a percentage of the narrower one: 200 against 220 is 10
  // percent and gives 0.9. That passes in equal sizes, but with sizes 11 and 12 the product is
  // about 0.83 and fails. A zero width leaves the share at 0.
  float m = std::fmin(w, avg);
  float c = 0;
  if (m != 0) {
    float d = std::fabs(w - avg) * 100 / m;
    c = 1 - std::fmin(100.0f, d) / 100;
  }
  const PageLine* bfl = firstLine(b);
  const PageLine* hfl = firstLine(h);
  // A drop capital marks the start of a text, so b is not joined to a chain that does not itself
  // begin with one, whatever the score.
  if (bfl && (bfl->flags & LINE_DROP_CAP) && !(hfl && (hfl->flags & LINE_DROP_CAP))) return false;
  return c * f * s >= 0.85f;
}

// ---- linking passes

void galleysLinkNeighbours(GalleyInfo* info) {
  if (!info || info->galleyCount < 2) return;
  if (flagsOf(info->galleys[0]) & FLAG_NO_CHAINING) return;
  for (int32_t i = 0; i + 1 < info->galleyCount; i++) {
    DItemGalley* a = info->galleys[i];
    DItemGalley* b = info->galleys[i + 1];
    if ((a->head.itemFlags | b->head.itemFlags) & DITEM_THREAD_CHAINED) continue;
    // This pass only adds links between free ends and never replaces one, unlike a bare call of
    // link.
    if (a->nextInChain || b->prevInChain) continue;
    // A ruling line between the two boxes' centres also refuses the link once ruling lines are kept.
    if (galleysMayChain(a, b) && galleyChainLikely(a, b)) link(a, b);
  }
}

// Links downwards in up to two passes: first neighbours in creation order, on pages of several
// columns without the stories flag, then every galley still without a next along the vertical
// strip through its centre. Returns 0 or the error code of a failed strip.
int galleysLinkGalleys(GalleyInfo* info) {
  if (!info || info->galleyCount == 0) return 0;
  DItemGalley* first = info->galleys[0];
  KVOPage* page = pageOf(first);
  uint32_t flags = flagsOf(first);
  if (!page || (flags & FLAG_NO_CHAINING)) return 0;
  int s = pageSingleColumn(page);
  if (s == 0 && !(flags & FLAG_STORIES)) {
    for (int32_t i = 0; i + 1 < info->galleyCount; i++) {
      DItemGalley* a = info->galleys[i];
      if (!a->nextInChain && galleyCanContinue(a, info->galleys[i + 1], 0)) link(a, info->galleys[i + 1]);
    }
  }
  for (int32_t i = 0; i < info->galleyCount; i++) {
    DItemGalley* r = info->galleys[i];
    if (r->nextInChain) continue;
    int32_t n = 0;
    // A null strip means either that nothing was found or that memory ran out. Only the error code
    // tells them apart, so an older error has to be cleared first.
    kvoClearError();
    DItemGalley** strip = galleysInStrip(page, r->head.zoneId, centreX(r->head.rect), &n);
    if (!strip) {
      if (kvoErrorCode()) return kvoErrorCode();
      continue;
    }
    // When r is not in its own strip, k ends at n and the walk below does not run.
    int32_t k = 0;
    while (k < n && strip[k] != r) k++;
    DItemGalley* from = r;
    // On a one-column page the strip is the whole page and is read downwards: a galley passed
    // over below the current one is read before any galley wholly below it, so the walk stops
    // there (a running head must not chain to a margin label past the indented text between).
    DItemGalley* passed = nullptr;
    for (int32_t j = k + 1; j < n; j++) {
      DItemGalley* p = strip[j];
      // A galley that already has a previous one belongs to another chain; the walk ends there
      // rather than taking it over or stepping past it.
      if (p->prevInChain) break;
      if (passed && readsBelow(passed, p)) break;
      if (p->head.rect.top > from->head.rect.top || !galleyCanContinue(from, p, !s)) {
        // Of several galleys passed over, the one that ends highest is kept, because it is the
        // first that a later galley can lie wholly below.
        if (s == 1 && readsBelow(from, p) && (!passed || p->head.rect.bottom > passed->head.rect.bottom)) passed = p;
        continue;
      }
      if (!link(from, p)) break;
      // The walk goes on from the galley just linked, so one strip can build a chain of many
      // members.
      from = p;
      passed = nullptr;
    }
    free(strip);
  }
  return 0;
}

// On a page judged to be one column, joins whole chains that stand side by side and look alike.
// The downward links have to be made first, since alignment and font are compared for entire
// chains. Returns 0 or the first error met.
int galleysLinkColumns(KVOPage* page) {
  if (!page || !page->galleyInfo || pageSingleColumn(page) != 1) return 0;
  if (int rc = galleysLinkGalleys(page->galleyInfo)) return rc;
  if (int rc = identifyGalleyChains(page)) return rc;
  GalleyInfo* info = page->galleyInfo;
  // Each chain's font, found once between links (a link changes the chain it extends): every
  // chain is compared with every other.
  std::unordered_map<const DItemGalley*, std::pair<const char*, float>> fonts;
  auto chainFont = [&](const DItemGalley* g, float* size) {
    auto at = fonts.find(g);
    if (at == fonts.end()) {
      float found = 0;
      const char* name = galleyChainFont(g, &found);
      at = fonts.emplace(g, std::make_pair(name, found)).first;
    }
    *size = at->second.second;
    return at->second.first;
  };
  for (int32_t i = 0; i < info->chainCount; i++) {
    DItemGalley* r = info->chains[i];
    if (!r) continue;
    float best = page->crop.right;
    KVORect R = chainBox(r);
    float rs = 0;
    const char* rf = chainFont(r, &rs);
    DItemGalley* win = nullptr;
    for (int32_t j = 0; j < info->chainCount; j++) {
      DItemGalley* s = info->chains[j];
      // A chain appended earlier in this loop now has a previous galley and is no longer a
      // candidate, so no chain is claimed twice.
      if (!s || s == r || (s->head.itemFlags & DITEM_THREAD_CHAINED) || s->head.zoneId != r->head.zoneId || s->prevInChain)
        continue;
      float ss = 0;
      const char* sf = chainFont(s, &ss);
      if (std::strcmp(sf, rf) != 0 || ss != rs) continue;
      // Only the heads' widths are compared, and they must differ by less than a tenth: for a head
      // 200 wide, by less than 20.
      if (!(std::fabs(width(s->head.rect) - width(r->head.rect)) < width(r->head.rect) / 10)) continue;
      // Either the tops of the heads or the bottoms of the last galleys must agree to within 5
      // units, so columns of unequal length still match at one end.
      bool aligned = std::fabs(s->head.rect.top - r->head.rect.top) < 5 ||
                     std::fabs(chainLast(s)->head.rect.bottom - chainLast(r)->head.rect.bottom) < 5;
      if (!aligned) continue;
      KVORect S = chainBox(s);
      float gap = S.left - R.right;
      // Of the matching chains wholly to the right, the nearest wins.
      if (gap > 0 && gap < best) {
        best = gap;
        win = s;
      }
    }
    if (win) {
      DItemGalley* last = chainLast(r);
      if (last != win) link(last, win);
      fonts.clear();
      // The extended chain may not be appended to another afterwards, so its entry is emptied. The
      // array then has null entries until identifyGalleyChains runs again, and its readers must
      // expect them. The winner keeps its entry and can be extended in its own turn, which is how
      // a third column is reached.
      info->chains[i] = nullptr;
    }
  }
  return 0;
}

// The answer is worked out once and kept in columnState: 0 is undecided, 1 is one column, anything
// higher is not. Galleys created or changed after the first call do not alter it.
int pageSingleColumn(KVOPage* page) {
  if (!page || !page->galleyInfo) return 0;
  if (page->columnState) return page->columnState == 1 ? 1 : 0;
  if (page->tables) {
    page->columnState = 2;
    return 0;
  }
  GalleyInfo* info = page->galleyInfo;
  DItemGalley* groupFirst[MAX_COLUMN_GROUPS];
  int64_t groupWords[MAX_COLUMN_GROUPS];
  int32_t groups = 0;
  int64_t total = 0;
  for (int32_t i = 0; i < info->galleyCount; i++) {
    DItemGalley* g = info->galleys[i];
    const PageLine* f = firstLine(g);
    if (f && (f->flags & LINE_SPLIT)) continue;
    // Each galley joins the first group whose founding galley shares its column, so the grouping
    // depends on creation order.
    int32_t k = 0;
    while (k < groups && !galleysSameColumn(groupFirst[k], g)) k++;
    if (k == groups) {
      if (groups == MAX_COLUMN_GROUPS) {
        page->columnState = 2;
        return 0;
      }
      groupFirst[groups] = g;
      groupWords[groups] = 0;
      groups++;
    }
    int32_t w = galleyWords(g);
    groupWords[k] += w;
    total += w;
  }
  // One group must hold more than nine tenths of the words: of 1000, at least 901. A page without
  // words has the limit 0, which no group exceeds, and so is not one-column.
  int64_t limit = total * 9 / 10;
  for (int32_t k = 0; k < groups; k++)
    if (groupWords[k] > limit) {
      page->columnState = 1;
      return 1;
    }
  // Raised to at least 2, because 0 and 1 already mean undecided and one column.
  page->columnState = static_cast<uint8_t>(groups < 2 ? 2 : groups);
  if (page->doc && (page->doc->flags1 & FLAG_COLUMN_NUMBERS)) {
    // The groups are ordered by the left edge of their first galley, and numbers start at 1 from
    // the left. 0 must stay free for galleys without a number, as galleyCanContinue trusts only
    // positive ones.
    int32_t order[MAX_COLUMN_GROUPS];
    for (int32_t k = 0; k < groups; k++) order[k] = k;
    for (int32_t a = 1; a < groups; a++)
      for (int32_t b = a; b > 0 && groupFirst[order[b]]->head.rect.left < groupFirst[order[b - 1]]->head.rect.left; b--)
        std::swap(order[b], order[b - 1]);
    for (int32_t i = 0; i < info->galleyCount; i++) {
      DItemGalley* g = info->galleys[i];
      const PageLine* f = firstLine(g);
      if (f && (f->flags & LINE_SPLIT)) continue;
      for (int32_t pos = 0; pos < groups; pos++)
        if (galleysSameColumn(groupFirst[order[pos]], g)) {
          g->columnNumber = pos + 1;
          break;
        }
    }
  }
  return 0;
}

// The caller frees the array, which runs from the top of the page down. Null with count 0 means
// that nothing was found or, with an error recorded, that memory ran out.
DItemGalley** galleysInStrip(KVOPage* page, int32_t zone, float x, int32_t* count) {
  if (count) *count = 0;
  if (!page || !page->galleyInfo || page->galleyInfo->galleyCount == 0) return nullptr;
  GalleyInfo* info = page->galleyInfo;
  DItemGalley** out = static_cast<DItemGalley**>(kvoMalloc(sizeof(DItemGalley*) * info->galleyCount, "ThruVLine"));
  if (!out) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "No memory for VLine");
    return nullptr;
  }
  // On a one-column page the zone and x are ignored and every galley is returned.
  bool all = pageSingleColumn(page) == 1;
  int32_t n = 0;
  for (int32_t i = 0; i < info->galleyCount; i++) {
    DItemGalley* g = info->galleys[i];
    if (all || (g->head.zoneId == zone && x > g->head.rect.left && x < g->head.rect.right)) out[n++] = g;
  }
  if (n == 0) {
    free(out);
    return nullptr;
  }
  shell_sort(out, static_cast<size_t>(n), sizeof(DItemGalley*), byTop);
  if (count) *count = n;
  return out;
}

// Returns the galleys that lie practically inside the rectangle, highest first, in an array the
// caller frees. If there are none, the single galley with the largest share inside is returned
// instead.
DItemGalley** galleysInRect(KVOPage* page, const KVORect* rect, int32_t* count) {
  if (count) *count = 0;
  if (!page || !rect || !page->galleyInfo || page->galleyInfo->galleyCount == 0) return nullptr;
  GalleyInfo* info = page->galleyInfo;
  DItemGalley** out = static_cast<DItemGalley**>(kvoMalloc(sizeof(DItemGalley*) * info->galleyCount, "GalleysInRect"));
  if (!out) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "GalleysInRect");
    return nullptr;
  }
  int32_t n = 0;
  DItemGalley* bestG = nullptr;
  float bestShare = 0;
  for (int32_t i = 0; i < info->galleyCount; i++) {
    DItemGalley* g = info->galleys[i];
    if (g->paraCount == 1 && merged(g)) continue;
    PageZone* z = zoneFindById(page, g->head.zoneId);
    if (z && (z->flags & ZONE_TABLE_CELL)) continue;
    KVORect in;
    if (!kvoRectIntersection(&in, &g->head.rect, rect)) continue;
    float area = kvoRectArea(&g->head.rect);
    float inArea = kvoRectArea(&in);
    if (inArea <= 0 || area <= 0) continue;
    float share = inArea / area;
    // The share is measured against the galley's own area: of 5000 units, 4950 inside give 0.99
    // and are taken. With only shares of 0.6 and 0.4, the first alone is returned.
    if (share > 0.98f) {
      out[n++] = g;
    } else if (share > bestShare) {
      bestShare = share;
      bestG = g;
    }
  }
  if (n == 0 && bestG) out[n++] = bestG;
  if (n == 0) {
    free(out);
    return nullptr;
  }
  shell_sort(out, static_cast<size_t>(n), sizeof(DItemGalley*), byRectTop);
  if (count) *count = n;
  return out;
}

// Moves the paragraphs of the galley after index into the one at index and frees the emptied
// record. Pointers to that record are invalid afterwards, and later galleys move down one place.
void galleysMerge(KVOPage* page, int32_t index) {
  if (!page || !page->galleyInfo) return;
  GalleyInfo* info = page->galleyInfo;
  if (index < 0 || index + 1 >= info->galleyCount) return;
  DItemGalley* into = info->galleys[index];
  DItemGalley* gone = info->galleys[index + 1];
  if (into->paraCount + gone->paraCount >= GALLEY_MAX_PARAS + 1) return;
  // Room is made before anything is changed, so a failure leaves both galleys as they were.
  if (!galleyReserveParas(into, into->paraCount + gone->paraCount)) return;
  for (int32_t p = 0; p < gone->paraCount; p++) into->paras[into->paraCount++] = gone->paras[p];
  for (int32_t i = index + 1; i + 1 < info->galleyCount; i++) {
    info->galleys[i] = info->galleys[i + 1];
    // orderIndex has to keep step with the position, because galleyCanChain recognises neighbours
    // by consecutive values.
    info->galleys[i]->orderIndex--;
  }
  info->galleyCount--;
  // The length of the item buffer is in bytes and must follow the count, or the next galley added
  // would land behind a stale entry.
  info->items->length = static_cast<uint32_t>(sizeof(DItemGalley*) * info->galleyCount);
  for (int32_t i = 0; i < info->galleyCount; i++)
    if (info->galleys[i]->nextInChain == gone) info->galleys[i]->nextInChain = nullptr;
  // The merged galley's successor must not keep naming the freed record: the receiving galley
  // takes the link over (unless that would close a loop or it already has a next).
  if (DItemGalley* succ = gone->nextInChain) {
    succ->prevInChain = nullptr;
    if (succ != into && !into->nextInChain) {
      into->nextInChain = succ;
      succ->prevInChain = into;
      if (chainIsCircular(into)) {
        into->nextInChain = nullptr;
        succ->prevInChain = nullptr;
      }
    }
  }
  if (into->prevInChain == gone) into->prevInChain = nullptr;
  kvoRectUnionRaw(&into->head.rect, &into->head.rect, &gone->head.rect);
  into->structId = 0;
  galleyFree(gone);
  // The list of heads may still name the freed galley, so it is built anew.
  identifyGalleyChains(page);
}

// ---- paragraph continuation

void chainContinueParagraph(DItemGalley* a, DItemGalley* b) {
  // Decides whether b opens in the middle of a's last paragraph. The result is left in the line
  // flags: b's first line loses LINE_PARA_START when it continues, and otherwise keeps it. A list
  // item always starts its own paragraph.
  if (!a || !b || a->paraCount <= 0 || b->paraCount <= 0) return;
  PageLine* bf = b->paras[0];
  if (bf->flags & LINE_LIST_ITEM) return;
  PageLine* al = const_cast<PageLine*>(lastLine(a));
  if (!al) return;
  KVOPage* page = pageOf(a);
  bool samePage = page && page == pageOf(b);
  if (samePage) {
    page->firstLine = a->paras[a->paraCount - 1];
    page->lastLine = al;
    int32_t pos = galleyRelPos(a, b);
    bool below = (pos & 2) || (pos == 16 && galleyLineRelation(a, b) == 3);
    KVORect lb = lineBox(al);
    // With clear space between the two and nothing lying in it, the gap is a real paragraph break:
    // a is marked for it and b's flag is left alone.
    if (below && lb.bottom > b->head.rect.top && galleyObstacleBetween(page, a, b) == 0) {
      a->paras[0]->flags |= LINE_BREAK_SPACING;
      return;
    }
  }
  // Word placement decides here whether b's first word would open a new paragraph under a's last
  // line once the line builder's placement test is on this branch.
  ichar last = 0;
  for (int32_t i = 0; i < al->textLength && al->text[i]; i++)
    if (al->text[i] != WORD_SEPARATOR && al->text[i] != u' ') last = al->text[i];
  // Letters, digits, hyphens and opening brackets leave the sentence open, a full stop does not.
  // The '.' stands in for a line without text, because strchr would find the terminator for a zero
  // character and count it as open.
  bool runsOn = (last >= u'0' && last <= u'9') || (last >= u'a' && last <= u'z') || (last >= u'A' && last <= u'Z') ||
                (last > 0x7F && last != 0x2026 && last != 0x201D && last != 0x2019) ||
                std::strchr("#$&(*+,-<[{~@", static_cast<char>(last ? last : '.')) != nullptr || last == 0xAD;
  ichar firstCh = bf->text[0];
  bool lower = firstCh >= u'a' && firstCh <= u'z';
  // Either sign is enough: after "end." a line beginning "next" continues, one beginning "Next"
  // does not; after "the" both do.
  if (!(runsOn || lower)) return;
  if (samePage) {
    const PageWord* lw = al->wordCount > 0 ? al->words[al->wordCount - 1] : nullptr;
    const PageWord* fw = bf->wordCount > 0 ? bf->words[0] : nullptr;
    // Within a page the words on both sides of the break must share a font. Across pages this is
    // not compared.
    if (!lw || !fw || lw->font != fw->font) return;
  }
  bf->flags &= ~LINE_PARA_START;
}

void chainsContinueParagraphs(KVOPage* page) {
  if (!page || !page->galleyInfo || !page->doc || !(page->doc->flags1 & FLAG_CONTINUE_PARAS)) return;
  GalleyInfo* info = page->galleyInfo;
  // chainContinueParagraph points the page's line cursor into the galleys' lines, which the
  // text blocks own: the cursor is put back afterwards, or freeing the analysis would free
  // those lines twice.
  PageLine* firstLine = page->firstLine;
  PageLine* lastLine = page->lastLine;
  for (int32_t i = 0; i < info->chainCount; i++) {
    int32_t guard = 0;
    for (DItemGalley* a = info->chains[i]; a && a->nextInChain && guard++ < CHAIN_GUARD; a = a->nextInChain) {
      chainContinueParagraph(a, a->nextInChain);
      // In a ring the pair leading back to the head has just been handled, so the walk stops
      // before a second lap.
      if (a->nextInChain == info->chains[i]) break;
    }
  }
  page->firstLine = firstLine;
  page->lastLine = lastLine;
}
