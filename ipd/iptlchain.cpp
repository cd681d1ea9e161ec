// Galley chains (see ipd/iptlchain.h). Chain walks are bounded; stored links are outside
// input, so a link is made only when it joins the end of one chain to the start of another.
#include "ipd/iptlchain.h"
#include "ipd/iptlundo.h"

#include <unicode/ubrk.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipcatalog.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfont.h"
#include "ipd/ippage.h"
#include "ipd/ipstyle.h"
#include "ipd/iptext.h"
#include "ipd/iptlattr.h"
#include "ipd/iptldelete.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptline.h"
#include "ipd/iptlreflow.h"
#include "ipd/iptlspacing.h"
#include "ipd/ipvisual.h"

namespace {

// Bound on one chain walk: the count is raised before it is tested, so a walk visits at most
// 4194303 lines and a looping chain cannot hang it.
constexpr int32_t kMaxChainSteps = 1 << 22;
constexpr int32_t kMaxPasses = 1 << 16;

// Loop condition shared by the chain walks. A null line ends the walk without using a step; the
// counter belongs to the caller and has to be 0 at the start of each separate walk.
bool walk(const tline* l, int32_t* steps) { return l && ++*steps < kMaxChainSteps; }

tline* lastLineOf(const galley* g) { return ipTLGalleyGetLastTLine(g); }

// Stops at the first line of another galley, which is enough because a galley owns one contiguous
// run of the chain. Null when the galley is null or none of its lines holds a char.
tline* lastTextLineOf(const galley* g) {
  tline* last = nullptr;
  int32_t steps = 0;
  for (tline* l = g ? g->first : nullptr; walk(l, &steps) && l->gal == g; l = l->next)
    if (l->count > 0) last = l;
  return last;
}

// Rewinds to the chain's first line before searching, so the answer does not depend on where in
// the chain the given line stands.
bool chainHasGalley(tline* from, const galley* g) {
  int32_t steps = 0;
  for (tline* l = ipTLGetFirst(from); walk(l, &steps); l = l->next)
    if (l->gal == g) return true;
  return false;
}

// Overwrites code and unicode together so that the two stay in step. A code string takes
// precedence over the glyph run, and its entries keep just the low 16 bits.
void setCode(IPVis* c, int32_t code) {
  if (c->u.text.codes && c->u.text.codes->count > 0)
    c->u.text.codes->chars[0].code = c->u.text.codes->chars[0].unicode = static_cast<uint16_t>(code);
  else if (c->glyphs && c->glyphCount > 0)
    c->glyphs[0].code = code, c->glyphs[0].unicode = static_cast<uint32_t>(code);
}

void unionRect(KVORect* a, const KVORect* b) {
  a->left = std::fmin(a->left, b->left);
  a->right = std::fmax(a->right, b->right);
  a->bottom = std::fmin(a->bottom, b->bottom);
  a->top = std::fmax(a->top, b->top);
}

}  // namespace

// ---- linking ----

void ipTLGalleyApplyLastLine(galley* gal, tline* line) {
  if (!gal || !line || line->count == 0 || !gal->dict) return;
  const char* how = ipdm::nameOf(gal->dict, "LastLine");
  if (!how) return;
  // Fetched before the removal below, since the line no longer leads to the char afterwards and
  // the page still has to unlink it.
  IPVis* last = line->chars[line->count - 1];
  if (!strcmp(how, "LineWrap")) {
    (void)ipTLRemoveCharAt(line, line->count - 1);
    if (line->page) ipVisUnlink(line->page, last);
    ipTLComputeBox(line);
  } else if (!strcmp(how, "LineBreak")) {
    // The char object stays in the line and only its code changes, so the line's count is the same
    // as before.
    setCode(last, IP_TL_MARK_LINE);
  }
}

// Collects the galleys of all parsed pages, then makes passes over them until one links nothing.
// Errors raised on the way are cleared at the end, and the result is 0 in all cases.
int ipTLLinkDocGalleys(IPDoc* doc) {
  if (!doc) return 0;
  std::vector<galley*> all;
  for (int32_t p = 0; p < doc->pageCount; p++) {
    IPPage* page = doc->pages ? doc->pages[p] : nullptr;
    if (!page || !page->parsed) continue;
    for (galley* g = ipTLPageGetGalleys(page); g; g = g->next) all.push_back(g);
  }
  for (int pass = 0; pass < kMaxPasses; pass++) {
    bool linked = false;
    for (galley* g : all) {
      if (g->pendingNextId == 0 || !g->first) continue;
      // Signs are ignored on both sides: a pending id of -7 finds a galley whose id is 7 or -7.
      int32_t want = std::abs(g->pendingNextId);
      galley* h = nullptr;
      for (galley* c : all)
        if (c != g && std::abs(c->id) == want && c->first) {
          h = c;
          break;
        }
      // The pending id is kept when no target is found, so a later call can still make the link
      // once the target's page has been parsed.
      if (!h) continue;
      tline* last = lastLineOf(g);
      // A stored link may only join the end of one chain to the start of another: anything
      // else (h already follows a line, or h's chain leads back to g) would loop or fork.
      if (!last || last->next || h->first->prev || chainHasGalley(h->first, g)) {
        // Zeroing the id drops a refused link, so neither the next pass nor a later call tries it
        // again.
        g->pendingNextId = 0;
        continue;
      }
      (void)ipTLGalleySettle(g);
      ipTLLink(last, h->first);
      // Needs the last line with chars, not the last line: trailing empty lines have no final char
      // to drop or change.
      ipTLGalleyApplyLastLine(g, lastTextLineOf(g));
      g->pendingNextId = 0;
      linked = true;
    }
    if (!linked) break;
  }
  kvoClearError();
  return 0;
}

// ---- moving text between galleys ----

int32_t ipTLGalleyCutLines(tline* line) {
  if (!line || !line->gal) return 0;
  galley* g = line->gal;
  // The galley's first line is kept so that the galley still has a place in the chain. With lines
  // A, B, C, a call on A or on B cuts B and C.
  if (g->first == line) line = line->next;
  if (!line || line->gal != g) return 0;
  tline* before = line->prev;
  tline* last = line;
  int32_t steps = 0;
  while (last->next && last->next->gal == g && walk(last, &steps)) last = last->next;
  tline* after = last->next;
  int32_t withChars = 0, n = 0;
  std::vector<tline*> run;
  for (tline* l = line;; l = l->next) {
    l->justification = nullptr;
    if (l->count > 0) withChars++;
    run.push_back(l);
    n++;
    if (l == last) break;
  }
  // The neighbours are joined across the gap first, so the chain stays whole while the cut lines
  // lose their own links.
  if (before) before->next = after;
  if (after) after->prev = before;
  // Pushing from the back leaves the spares in reading order: cutting B and C pushes C, then B,
  // and the list reads B, C, older spares.
  for (auto it = run.rbegin(); it != run.rend(); ++it) {
    tline* l = *it;
    l->prev = nullptr;
    l->next = g->spare;
    g->spare = l;
  }
  // Counts all cut lines, whereas the return value counts just those that held chars.
  g->removedLines += n;
  return withChars;
}

// Gathers the chars from the first non-empty line at or after the given one, empties those lines
// and inserts the chars at the start of the next galley's first line. Does nothing when no line
// follows the galley's last one. The emptied lines stay in the galley; ipTLGalleySettle cuts them
// afterwards.
int ipTLGalleyPushOverflow(tline* line) {
  if (!line || !line->gal) return 0;
  galley* g = line->gal;
  tline* r = lastLineOf(g);
  if (!g->first || !g->first->next || !r || !r->next) return 0;
  tline* from = nullptr;
  int32_t steps = 0;
  for (tline* l = line; walk(l, &steps); l = l->next) {
    if (l->count > 0) {
      from = l;
      break;
    }
    if (l == r) break;
  }
  if (!from) return 0;
  tline* target = r->next;
  std::vector<IPVis*> moved;
  steps = 0;
  for (tline* l = from; walk(l, &steps); l = l->next) {
    for (int32_t i = 0; i < l->count; i++) moved.push_back(l->chars[i]);
    // A line that wrapped (no break, no space at its end) joins the next with a space.
    if (l->count > 0 && l != r && !ipTLEndsWithBreak(l)) {
      uint32_t u = ipTLGetUnicode(l, l->count - 1);
      if (u != 32 && u != IP_TL_SPACE_MARK && !ipTLEndsWithHyphen(l)) moved.push_back(nullptr);
    }
    // The line is emptied without touching the chars, which now live on in the moved list; they
    // must leave this line before the insertion puts them into another.
    l->count = 0;
    if (l->charsBuffer) l->charsBuffer->length = 0;
    l->changed = l->dirty = 1;
    if (l == r) break;
  }
  if (target->count > 0 && !moved.empty() && moved.back() && !ipTLEndsWithBreak(r)) moved.push_back(nullptr);
  // One more entry closes the array, and the count passed below leaves it out.
  moved.push_back(nullptr);
  IPTLClip clip{moved.data(), static_cast<int32_t>(moved.size()) - 1, 0};
  int rc = ipTLInsertClip(target, 0, &clip);
  target->changed = 1;
  return rc;
}

// Lines are added 1.2 times the size apart while the next baseline would stay above the box's
// bottom. With size 10, baseline 100 and bottom 70, lines come at 88 and 76; 64 would be too low.
// The size is taken once, from the starting last line, or is 10 if that has none.
int ipTLGalleyFill(galley* gal) {
  if (!gal || !gal->first) return 0;
  KVORect r;
  ipTLGalleyGetBBox(gal, &r);
  tline* last = lastLineOf(gal);
  float s = last && last->size > 0 ? last->size : 10;
  for (int32_t k = 0; k < kMaxChainSteps && last && last->baseline - 1.2f * s > r.bottom; k++) {
    tline* n = nullptr;
    // Lines cut earlier are reused before new ones are made.
    if (gal->spare) {
      n = gal->spare;
      gal->spare = n->next;
      // Saved before the link below replaces it; it is the next galley's first line, or null at
      // the chain's end.
      tline* after = last->next;
      n->count = 0;
      if (n->charsBuffer) n->charsBuffer->length = 0;
      n->gal = gal;
      n->leftExtent = last->leftExtent, n->rightExtent = last->rightExtent;
      ipTLLink(last, n);
      // Still points into the spare list here, so it is cleared before the line is joined to what
      // follows.
      n->next = nullptr;
      ipTLLink(n, after);
      if (gal->removedLines > 0) gal->removedLines--;
    } else {
      if (int rc = ipTLInsertLineAfter(last)) return rc;
      n = last->next;
    }
    n->baseline = last->baseline - 1.2f * s;
    n->origin = KVOPoint{last->origin.x, n->baseline};
    n->changed = 1;
    last = n;
  }
  return 0;
}

// Looks for the first line with chars whose baseline lies under the box. If there is one, its text
// and all that follows in the galley go to the next galley and the emptied lines are cut;
// otherwise the galley is filled up. A galley that ends its chain is left as it is.
int ipTLGalleySettle(galley* gal) {
  tline* last = lastLineOf(gal);
  if (!last || !last->next) return 0;
  KVORect r;
  ipTLGalleyGetBBox(gal, &r);
  int32_t steps = 0;
  for (tline* l = gal->first; walk(l, &steps) && l->gal == gal; l = l->next)
    if (l->count > 0 && l->baseline < r.bottom) {
      if (int rc = ipTLGalleyPushOverflow(l)) return rc;
      (void)ipTLGalleyCutLines(l);
      return 0;
    }
  if (int rc = ipTLGalleyFill(gal)) return rc;
  // Read again because filling may have added lines after the earlier last one.
  tline* end = lastLineOf(gal);
  if (end && end->next) end->next->changed = 1;
  return 0;
}

// ---- split and join ----

int ipTLGalleySplitAfter(tline* line) {
  if (!line || !line->gal || !line->next || line->next->gal != line->gal) return 0;
  galley* g = line->gal;
  tline* n = line->next;
  IPPage* page = g->page;
  KVORect gb;
  ipTLGalleyGetBBox(g, &gb);
  KVORect hb = gb;
  // A next line lying wholly under the box gives no usable top, so the new galley then takes the
  // full height.
  hb.top = n->box.top > hb.bottom ? std::fmin(n->box.top, gb.top) : gb.top;
  galley* h = ipTLGalleyNew(page, &hb);
  if (!h) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  h->uprightNesting = g->uprightNesting;
  h->uprightAngle = g->uprightAngle;
  h->first = n;
  gb.bottom = line->box.bottom < gb.top ? std::fmax(line->box.bottom, gb.bottom) : gb.bottom;
  g->group.bbox = gb;
  kvoQuadFromRect(&g->group.quad, &gb);
  h->baseQuad = h->group.quad;
  g->baseQuad = g->group.quad;
  int32_t steps = 0;
  for (tline* l = n; walk(l, &steps) && l->gal == g; l = l->next) {
    l->gal = h;
    for (int32_t i = 0; i < l->count; i++) {
      IPVis* c = l->chars[i];
      // Chars sitting in a group nested deeper are left where they are; just the direct children
      // change galley.
      if (c->parent == &g->group) {
        ipVisUnlink(page, c);
        ipGroupAppendChild(&h->group, c);
      }
    }
  }
  if (page) ipPageSetModified(page);
  // Inside an undo step the split is recorded: undo joins the lines' galleys again.
  return ipTLRecordSplitGalleys(line, n);
}

int ipTLGalleySplitParagraphs(galley* gal) {
  if (!gal) return 0;
  tline* p = gal->first;
  // Lines walked since the current galley began; 0 means that p is its first line.
  int32_t passed = 0;
  int32_t steps = 0;
  while (walk(p, &steps) && p->gal) {
    // Read anew in each round, because after a split p stands in the galley just made.
    galley* g = p->gal;
    tline* end = lastLineOf(g);
    if (!ipTLEndsWithParaMark(p) && p != end) {
      p = p->next;
      passed++;
      continue;
    }
    tline* n = p->next;
    if (!n || n->gal != g || n->count == 0 || p->count == 0) break;
    // Two leading lines that hold nothing but a paragraph mark stay together. The count is then 1,
    // so a third such line is not taken in and the split falls after the second.
    if (passed == 0 && p->count == 1 && n->count == 1 && ipTLEndsWithParaMark(n)) {
      p = n;
      passed++;
      continue;
    }
    if (int rc = ipTLGalleySplitAfter(p)) return rc;
    p = p->next;
    passed = 0;
  }
  return 0;
}

int ipTLChainSplitParagraphs(tline* line) {
  // The galleys are listed before any split, since splitting adds galleys to the chain being
  // walked. Comparing with the last entry is enough to avoid duplicates, as a galley's lines are
  // contiguous.
  std::vector<galley*> gals;
  int32_t steps = 0;
  for (tline* l = ipTLGetFirst(line); walk(l, &steps); l = l->next)
    if (l->gal && (gals.empty() || gals.back() != l->gal)) gals.push_back(l->gal);
  for (galley* g : gals)
    if (int rc = ipTLGalleySplitParagraphs(g)) return rc;
  return 0;
}

int ipTLGalleyCanJoin(galley* g, galley* h) {
  if (!g || !h || !g->first || !h->first || h->first->page != g->first->page) return 0;
  tline* prev = lastTextLineOf(g);
  if (!prev) return 0;
  int32_t steps = 0;
  // The comparison ends at the first line of h without chars. Equal bottoms count as not lower, so
  // two lines side by side at the same height prevent the join.
  for (tline* l = h->first; walk(l, &steps) && l->gal == h && l->count > 0; l = l->next) {
    if (!(l->box.bottom < prev->box.bottom)) return 0;
    prev = l;
  }
  return 1;
}

// Widens the galley's box to cover both, hands over the lines and their chars, then leaves the
// next galley without lines, marked deleted and unlinked from its page. Its object is not freed
// here.
int ipTLGalleyJoinNext(tline* line) {
  if (!line || !line->gal || !line->next || !line->next->gal || line->next->gal == line->gal) return 0;
  galley* g = line->gal;
  galley* h = line->next->gal;
  // Inside an undo step the join is recorded first: undo gives h its lines and chars back.
  (void)ipTLRecordJoinGalleys(line);
  KVORect u, hb;
  ipTLGalleyGetBBox(g, &u);
  ipTLGalleyGetBBox(h, &hb);
  unionRect(&u, &hb);
  g->group.bbox = u;
  kvoQuadFromRect(&g->group.quad, &u);
  g->baseQuad = g->group.quad;
  IPPage* page = g->page;
  int32_t steps = 0;
  for (tline* l = h->first; walk(l, &steps) && l->gal == h; l = l->next) {
    l->gal = g;
    l->changed = 1;
    for (int32_t i = 0; i < l->count; i++) {
      IPVis* c = l->chars[i];
      if (c->parent == &h->group && page == l->page) {
        ipVisUnlink(page, c);
        ipGroupAppendChild(&g->group, c);
      }
    }
  }
  h->first = nullptr;
  h->deleted = 1;
  if (h->page) ipVisUnlink(h->page, &h->group);
  ipTLRestoreCharOrder(g->first);
  if (page) ipPageSetModified(page);
  return 0;
}

// After a successful join the same galley is tried against its new neighbour; after a refusal the
// walk goes on from the neighbour. With A, B, C where B does not fit A but C fits B, B and C are
// still joined and the result is 75 for one failure.
int ipTLChainJoin(tline* line) {
  int32_t failures = 0;
  tline* first = ipTLGetFirst(line);
  galley* g = first ? first->gal : nullptr;
  for (int32_t k = 0; g && k < kMaxChainSteps; k++) {
    tline* last = lastLineOf(g);
    if (!last || !last->next || !last->next->gal) break;
    galley* h = last->next->gal;
    if (ipTLGalleyCanJoin(g, h)) {
      if (int rc = ipTLGalleyJoinNext(last)) return rc;
      continue;  // g now ends where h ended
    }
    failures++;
    g = h;
  }
  if (failures > 0) {
    IP_ERRF(75, "Failed to join %d Galley/s", static_cast<int>(failures));
    return 75;
  }
  kvoClearError();
  return 0;
}

int ipTLPageReflowBrokenLines(IPPage* page) {
  for (galley* g = ipTLPageGetGalleys(page); g; g = g->next) {
    int32_t steps = 0;
    for (tline* l = g->first; walk(l, &steps) && l->gal == g; l = l->next) {
      bool inner = false;
      // The last char is left out of the test, since a break at a line's end is where it belongs.
      for (int32_t i = 0; i + 1 < l->count && !inner; i++) inner = ipTLIsBreakAt(l, i) && ipTLIsMarkerAt(l, i);
      if (inner) {
        l->changed = 1;
        if (int rc = ipTLReflow(l, nullptr)) return rc;
        // One reflow per galley: it can rearrange the lines being walked, so the walk is given up
        // rather than continued from l.
        break;
      }
    }
  }
  return 0;
}

// Tries the stored PrevID of the chain's first galley, then the NextID of its last. Without a
// current layout the stored links are not consulted and the result is -1.
int32_t ipTLChainGetLinkedPage(tline* line) {
  tline* first = ipTLGetFirst(line);
  IPDoc* doc = ipTLGetDoc(first);
  if (!first || !doc || !ipDocLayoutIsCurrent(doc)) return -1;
  int32_t own = first->page ? first->page->index : -1;
  auto pageOf = [&](galley* g, const char* key) -> int32_t {
    if (!g) return -1;
    IPDict* stored = ipDocFindGalleyDict(doc, g->id);
    IPObj* v = stored ? ipdm::probeQuiet(stored, key) : nullptr;
    if (!v || v->type != IP_INT || v->u.i == 0) return -1;
    int32_t p = ipDocFindPageOfGalleyId(doc, v->u.i);
    // A link back to the page of the chain's first line does not count as another page.
    return p != own ? p : -1;
  };
  int32_t p = pageOf(first->gal, "PrevID");
  if (p >= 0) return p;
  tline* last = ipTLGetLast(first);
  return pageOf(last ? last->gal : nullptr, "NextID");
}

bool ipTLCouldBeSentenceBreak(const char16_t* text, int32_t position) {
  if (!text) return true;
  int32_t n = 0;
  while (text[n]) n++;
  UErrorCode err = U_ZERO_ERROR;
  UBreakIterator* bi = ubrk_open(UBRK_SENTENCE, "zh_CN", reinterpret_cast<const UChar*>(text), n, &err);
  // Answering true on failure makes ipTLGalleyTidyParaBreaks keep the paragraph mark.
  if (U_FAILURE(err) || !bi) return true;
  bool b = position >= 0 && position <= n && ubrk_isBoundary(bi, position);
  ubrk_close(bi);
  return b;
}

// Works on the whole chain from its first galley, whichever galley is given. That first galley's
// layoutCount guards against a second run: once it is above 0 the call returns 0.
int32_t ipTLGalleyTidyParaBreaks(galley* gal) {
  tline* first = ipTLGetFirst(gal ? gal->first : nullptr);
  galley* g = first ? first->gal : nullptr;
  tline* r = lastTextLineOf(g);
  if (!r || !r->next || g->layoutCount > 0) return 0;
  g->layoutCount++;
  int32_t removed = 0;
  for (int32_t k = 0; g && k < kMaxChainSteps; k++) {
    r = lastTextLineOf(g);
    if (!r) break;
    // Since r is the galley's last line with chars, a following line that has chars belongs to the
    // next galley.
    tline* n = r->next;
    if (ipTLEndsWithParaMark(r) && n && n->count > 0) {
      // Starts before the paragraph mark and steps back over spaces. For the chars "ab, " and a
      // mark the count is 5, so it goes from 3 to 2, the comma.
      int32_t last = r->count - 2;
      while (last >= 0 && (ipTLGetUnicode(r, last) == 32 || ipTLGetUnicode(r, last) == IP_TL_SPACE_MARK)) last--;
      uint32_t a = last >= 0 ? ipTLGetUnicode(r, last) : 0, b = ipTLGetUnicode(n, 0);
      // A letter on both sides of the break leaves the mark alone without asking for sentence
      // boundaries.
      if (last >= 0 && !(iisalpha(static_cast<ichar>(a)) && iisalpha(static_cast<ichar>(b)))) {
        std::vector<char16_t> text;
        for (int32_t i = 0; i <= last; i++) text.push_back(static_cast<char16_t>(ipTLGetUnicode(r, i)));
        for (int32_t i = 0; i < n->count; i++) text.push_back(static_cast<char16_t>(ipTLGetUnicode(n, i)));
        text.push_back(0);
        // One unit is stored per char, so last + 1 is the index of the next line's first char. In
        // the example above the text is "ab," and the next line, and the position asked about is
        // 3.
        if (!ipTLCouldBeSentenceBreak(text.data(), last + 1)) {
          (void)ipTLDeleteChar(r, r->count - 1);
          removed++;
        }
      }
    }
    if (!r->next || !r->next->gal || r->next->gal == g) break;
    g = r->next->gal;
  }
  return removed;
}
