// Reflow of text-line chains (see ipd/iptlreflow.h). Only paragraphs with a changed line are
// laid out; a laid-out paragraph marks the line after it changed only when the gap after it
// moved. Every chain walk is bounded so that a damaged chain cannot hang a reflow.
#include "ipd/iptlreflow.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinfo.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfont.h"
#include "ipd/ippage.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipselect.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstyle.h"
#include "ipd/iptext.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlautofit.h"
#include "ipd/iptlbidi.h"
#include "ipd/iptldelete.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlgeometry.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptlshape.h"
#include "ipd/iptline.h"
#include "ipd/iptljustify.h"
#include "ipd/iptlspacing.h"
#include "ipd/iptlundo.h"
#include "ipd/ipvisual.h"

namespace {

constexpr int32_t kMaxChainSteps = 1 << 22;

bool walk(const tline* l, int32_t* steps) { return l && ++*steps < kMaxChainSteps; }



int32_t markerAt(const tline* l, int32_t i) {
  if (!l || i < 0 || i >= l->count) return -1;
  return ipTLCharIsMarker(l->chars[i]) ? ipTLCharCode(l->chars[i]) : -1;
}

bool verticalChar(const IPVis* c) { return c && c->type == IP_VIS_TEXT && c->u.text.font && c->u.text.font->vertical; }

// Hides the chain's lines below their galley (the chain's last galley keeps the overflow) and
// sets each galley's Overset flag; lines that fit again are shown.
void hideOverset(tline* first) {
  int32_t steps = 0;
  std::vector<galley*> seen;
  for (tline* l = first; walk(l, &steps); l = l->next) {
    galley* g = l->gal;
    if (!g) continue;
    if (seen.empty() || seen.back() != g) seen.push_back(g);
    KVORect r;
    ipTLGalleyGetBBox(g, &r);
    bool below = l->count > 0 && l->baseline < r.bottom - 0.2f * (l->size > 0 ? l->size : 10);
    for (int32_t i = 0; i < l->count; i++) {
      IPVis* c = l->chars[i];
      if (ipTLCharIsMarker(c)) continue;
      (void)ipTextSetInvisible(nullptr, c, below ? 1 : 0);
    }
  }
  for (galley* g : seen) {
    bool over = false;
    KVORect r;
    ipTLGalleyGetBBox(g, &r);
    steps = 0;
    for (tline* l = g->first; walk(l, &steps) && l->gal == g; l = l->next)
      if (l->count > 0 && l->baseline < r.bottom - 0.2f * (l->size > 0 ? l->size : 10)) over = true;
    if (over || ipTLGalleyGetOverset(g)) (void)ipTLGalleySetOverset(g, over ? 1 : 0);
  }
}

}  // namespace

// ---- geometry of the chain ----

void ipTLChainSaveBaseQuads(tline* line) {
  int32_t steps = 0;
  galley* last = nullptr;
  for (tline* l = ipTLGetFirst(line); walk(l, &steps); l = l->next)
    if (l->gal && l->gal != last) {
      last = l->gal;
      last->baseQuad = last->group.quad;
    }
}

int ipTLChainIsVertical(const galley* gal) {
  if (!gal) return 0;
  int32_t steps = 0;
  for (const tline* l = gal->first; walk(l, &steps) && l->gal == gal; l = l->next)
    if (l->count > 0) return verticalChar(l->chars[0]) ? 1 : 0;
  return 0;
}

void ipTLChainMoveCharsToPages(tline* line) {
  tline* first = ipTLGetFirst(line);
  if (!first) return;
  std::vector<IPPage*> pages;
  int32_t steps = 0;
  bool mixed = false;
  for (tline* l = first; walk(l, &steps); l = l->next) {
    if (l->page != first->page) mixed = true;
    bool known = false;
    for (IPPage* p : pages) known = known || p == l->page;
    if (!known && l->page) pages.push_back(l->page);
  }
  if (!mixed) return;
  IPDoc* doc = first->page ? first->page->doc : nullptr;
  steps = 0;
  for (tline* l = first; walk(l, &steps); l = l->next) {
    if (!l->page) continue;
    for (int32_t i = 0; i < l->count; i++) {
      IPVis* c = l->chars[i];
      // The page whose list holds the char: its text box's, else any that links it.
      IPPage* from = nullptr;
      for (IPVis* up = c->parent; up && !from; up = up->parent)
        if (galley* g = ipTLGalleyFromGroup(up)) from = g->page;
      if (from == l->page || (!from && ipVisIsLinked(l->page, c))) continue;
      for (IPPage* p : pages)
        if (!from && p != l->page && ipVisIsLinked(p, c)) from = p;
      IPVis* copy = ipTextDup(c, l->page);
      if (!copy || copy == c) continue;
      copy->u.text.continuation = nullptr;
      copy->next = copy->prev = copy->parent = nullptr;
      if (from) ipVisUnlink(from, c);
      c->line = nullptr;
      copy->line = l;
      l->chars[i] = copy;
      if (l->gal) ipGroupAppendChild(&l->gal->group, copy);
      if (doc && doc->caretChar == c) doc->caretChar = copy;
    }
  }
}

// ---- splitting at inner breaks ----

int ipTLSplitAtBreaks(tline* line) {
  if (!line || line->count < 2) return 0;
  int32_t at = -1;
  for (int32_t i = 0; i + 1 < line->count && at < 0; i++) {
    int32_t m = markerAt(line, i);
    if (m == IP_TL_MARK_PARA || m == IP_TL_MARK_LINE) at = i;
  }
  if (at < 0) return 0;
  IPDoc* doc = ipTLGetDoc(line);
  IPVis* caret = doc ? doc->caretChar : nullptr;
  if (!line->next) {
    if (int rc = ipTLAppendLine(line)) return rc;
  }
  tline* next = line->next;
  int32_t n = line->count - at - 1;
  std::vector<IPVis*> moved(line->chars + at + 1, line->chars + line->count);
  if (next->count > 0) {
    // The rest goes to the start of the next line as a move: the char objects are reused.
    line->count = at + 1;
    if (line->charsBuffer) line->charsBuffer->length = static_cast<uint32_t>(line->count) * sizeof(IPVis*);
    moved.push_back(nullptr);
    IPTLClip clip{moved.data(), n, 0};
    if (int rc = ipTLInsertClip(next, 0, &clip)) return rc;
  } else {
    line->count = at + 1;
    if (line->charsBuffer) line->charsBuffer->length = static_cast<uint32_t>(line->count) * sizeof(IPVis*);
    for (IPVis* c : moved)
      if (int rc = ipTLAppendChar(next, c)) return rc;
    next->changed = next->dirty = 1;
  }
  ipTLComputeBox(line);
  line->changed = line->dirty = 1;
  if (doc && caret) doc->caretChar = caret;
  return 0;
}

int ipTLChainSplitStyles(tline* line) {
  int32_t steps = 0;
  for (tline* l = ipTLGetFirst(line); walk(l, &steps); l = l->next)
    if (int rc = ipTLSplitAtBreaks(l)) return rc;
  IPDict* prev = nullptr;
  steps = 0;
  for (tline* l = ipTLGetFirst(line); walk(l, &steps); l = l->next) {
    if (!ipTLEndsWithParaMark(l)) continue;
    IPVis* marker = nullptr;
    IPDict* style = ipTLGetParaStyle(l, &marker);
    if (style && style == prev && marker) {
      IPDict* copy = ipDictDup(style);
      if (!copy) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
      marker->attributes.u.dict = copy;
      style = copy;
    }
    prev = style;
  }
  return 0;
}

// ---- after layout ----

void ipTLAfterLayout(tline* s, const tline* next, float gapBefore) {
  if (!s) return;
  int32_t steps = 0;
  for (tline* l = s; walk(l, &steps); l = l->next) l->size = ipTLGetFontSize(l);
  tline* a = s->prev ? s->prev : s;
  steps = 0;
  for (; walk(a, &steps) && a->next; a = a->next) {
    tline* b = a->next;
    if (b->gal != a->gal) break;
    if (b->count == 0) continue;
    if (b->changed) break;
    float gap = ipTLGetLineGap(a, b, nullptr);
    // The line that followed the laid-out text keeps the gap it had: nothing after it moved
    // (a gap that was never the leading, such as a footnote's below the text, is no move).
    if (b == next && !std::isnan(gapBefore) && std::fabs(gap - gapBefore) < 0.1f) break;
    if (std::fabs(gap) >= 0.1f) {
      b->changed = 1;
      break;
    }
  }
}

// ---- layout ----

tline* ipTLLayoutPara(tline* line, int mode, tline* stop) {
  (void)mode;
  (void)stop;
  if (!line) return nullptr;
  if (line->gal) line->gal->layoutCount++;
  if (line->count > 0 && verticalChar(line->chars[0])) {
    ipTLRepositionLine(line);
    return line;
  }
  tline* pos = line;
  int rc = 0;
  switch (ipTLGetParaAlign(line)) {
    case 'A':
    case 'F':
    case 'f':
      rc = ipTLJustifyPara(&pos, 0, nullptr, ipTLGetParaAlign(line));
      break;
    case 'C':
      rc = ipTLJustifyCentre(&pos, 0, nullptr);
      break;
    case 'R':
      rc = ipTLJustifyEnd(&pos, 0, nullptr);
      break;
    default:
      rc = ipTLJustifyStart(&pos, 0, nullptr);
      break;
  }
  if (rc) return nullptr;
  kvoClearError();
  return pos;
}

namespace {
int reflowUpright(tline* first, int mode, tline* stop);
}  // namespace

int ipTLReflowLines(tline* line, int mode, tline* stop) {
  tline* first = ipTLGetFirst(line);
  if (!first) return 0;
  // Rotated boxes are laid out upright and turned back afterwards.
  ipTLChainUpright(first);
  int rc = reflowUpright(first, mode, stop);
  ipTLChainUnUpright(first);
  ipTLChainMoveCharsToPages(first);
  return rc;
}

namespace {

int reflowUpright(tline* first, int mode, tline* stop) {
  int32_t steps = 0;
  for (tline* p = first; walk(p, &steps);) {
    if (stop && p == stop) break;
    if (!p->changed || p->count == 0) {
      p = p->next;
      continue;
    }
    if (p->page) ipPageSetModified(p->page);
    tline* start = ipTLGetParaStart(p);
    if (!start) start = p;
    // Free lines at the foot of an earlier linked box (no chars, another galley than p's): a
    // layout begun on one returns at once and p would stay changed for ever. (Within p's own
    // galley the layout draws the following text up into them.)
    while (start != p && start->count == 0 && start->gal != p->gal) start = start->next;
    tline* q = start->prev;
    if (ipGetBidi()) {
      // Levels and shaping before the paragraph is broken into lines.
      ipTLParaSetLevels(start);
      ipTLFreeClusters(start);
      ipTLShapePara(start);
    }
    // The first line after the paragraph and its gap before the layout.
    tline* end = start;
    for (int32_t inner = 0; walk(end, &inner) && end->next && end->next->gal == start->gal && !ipTLEndsWithParaMark(end);)
      end = end->next;
    tline* next = end->next && end->next->gal == end->gal && end->next->count > 0 && !end->next->changed ? end->next : nullptr;
    const float gapBefore = next ? ipTLGetLineGap(end, next, nullptr) : NAN;
    tline* s = ipTLLayoutPara(start, mode, stop);
    if (!s && kvoErrorCode()) return kvoErrorCode();
    if (s && q && q->gal == start->gal && ipTLGetSpaceAfter(q) < 0) {
      tline* again = ipTLGetParaStart(s);
      s = ipTLLayoutPara(again ? again : start, mode, stop);
      if (!s && kvoErrorCode()) return kvoErrorCode();
    }
    if (!s) break;
    int32_t inner = 0;
    for (tline* l = s; walk(l, &inner); l = l->next)
      if (int rc = ipTLSplitAtBreaks(l)) return rc;
    ipTLAfterLayout(s, next, gapBefore);
    if (ipGetBidi()) ipTLParaPlaceRuns(ipTLGetParaStart(s) ? ipTLGetParaStart(s) : s);
    p = s->next;
  }
  IPDoc* doc = ipTLGetDoc(first);
  bool hide = !doc || !ipGetFormEditFlag();
  if (hide) hideOverset(first);
  // The box holding the chain's last text may grow to it.
  tline* lastText = nullptr;
  steps = 0;
  for (tline* l = first; walk(l, &steps); l = l->next)
    if (l->count > 0) lastText = l;
  if (lastText && lastText->gal && ipTLGalleyGetCanGrow(lastText->gal, nullptr)) {
    if (int rc = ipTLGalleyGrow(lastText)) return rc;
    if (hide) hideOverset(first);
  }
  // Vertical alignment of a box alone in its chain.
  ipTLGalleyApplyVAlign(first->gal);
  return 0;
}

}  // namespace

namespace {

// Empty lines with text after them in their box (left by a deletion) take the text of the
// lines after them: it moves up. Spare lines at a box's foot, before the next box of the chain,
// stay for the text that flows on.
void closeUpEmptyLines(tline* first) {
  int32_t steps = 0;
  for (tline* l = first; walk(l, &steps); l = l->next) {
    if (l->count != 0 || !l->next) continue;
    tline* n = l->next;
    int32_t guard = 0;
    while (n && n->count == 0 && n->gal == l->gal && guard++ < kMaxChainSteps) n = n->next;
    if (!n || n->gal != l->gal) continue;
    if (ipTLCloseUpLine(l) != 0) {
      kvoClearError();
      return;
    }
  }
}

// Whether the reflow belongs to an edit being recorded: a step is open, or the entry on top
// of the undo stack is a text-layout entry of a run of edits without marks. A reflow of its
// own (before any edit, or after an undo) is no step to undo.
bool editRecorded(IPDoc* doc) {
  IPSelect* select = ipDocGetSelect(doc);
  if (!select || select->suspended > 0) return false;
  if (select->stepLevel > 0) return true;
  const IPUndoEntry* top = ipSelectUndoPeek(select);
  return top && top->type >= IP_UNDO_TEXT_LAYOUT;
}

}  // namespace

int ipTLReflow(tline* line, tline* stop) {
  if (!line) return 0;
  tline* first = ipTLGetFirst(line);
  if (!first || !first->gal) return 0;
  IPDoc* doc = ipTLGetDoc(first);
  // While an undo step runs, reflows are queued (each galley once) and done when it ends.
  if (doc && ipDocGetDeferReflow(doc) && ipDocDeferGalleyReflow(doc, first->gal)) return 0;
  if (editRecorded(doc)) {
    // Each galley of the chain still as it was read (or as its last snapshot left it) is
    // recorded whole before a layout that has lines to set: undo brings its lines back exactly
    // as drawn. A reflow with nothing to set records nothing.
    int32_t steps = 0;
    bool any = false;
    for (tline* l = first; !any && walk(l, &steps); l = l->next) any = l->changed != 0;
    if (any) (void)ipTLRecordSnapShots(first);
  }
  int undoWas = ipDocSetTLUndoOff(doc, 1);
  ipTLChainSaveBaseQuads(first);
  if (ipTLChainIsVertical(first->gal)) {
    (void)ipDocSetTLUndoOff(doc, undoWas);
    return 0;
  }
  if (ipGetBidi()) ipTLChainBidiPrepare(first);
  int rc = 0;
  if (doc && doc->textHidden) {
    int32_t n = ipTLRealignPara(line, line, ipTLGetParaAlign(line));
    (void)n;
  } else {
    closeUpEmptyLines(first);
    int32_t steps = 0;
    for (tline* l = first; walk(l, &steps); l = l->next) {
      if (int e = ipTLSplitAtBreaks(l)) {
        rc = e;
        break;
      }
    }
    if (!rc) {
      int remedy = ipGetOversetRemedy();
      galley* head = first->gal;
      int fit = ipTLAutoFitMode(head);
      if (fit == 0) {
        ipTLGalleyClearFontAdjust(head);
        rc = ipTLReflowLines(first, 0, stop);
      } else {
        char v = head->valign;
        bool grow = ipTLGalleyGetInt(head, "CanGrow") != 0 || remedy != 0;
        if (grow) head->valign = 'T';
        rc = ipTLReflowLines(first, 0, stop);
        head->valign = v;
        ipSetOversetRemedy(0);
        if (!rc) rc = ipTLAutoFit(first, 0, stop);
        ipSetOversetRemedy(remedy);
      }
    }
  }
  (void)ipDocSetTLUndoOff(doc, undoWas);
  return rc;
}

// ---- realigning a range ----

int32_t ipTLLayoutRange(tline* first, tline* last, int a, int startsPara) {
  if (!first || !last || last->count == 0) return 0;
  (void)startsPara;
  int ch = ipTLGetParaAlign(first);
  bool soft = last->count > 0 && ipTextIsSoftHyphen(last->chars[last->count - 1]);
  if (soft) (void)ipVisSetAttrInt(ipTLGetDoc(last), last->chars[last->count - 1], "SoftHyphen", 0);
  int c = a ? a : ch;
  bool tempMark = false, hadLineBreak = false;
  if (ipTLEndsWithParaMark(last)) {
    if (c == 'F') c = 'L';
  } else {
    if (ipTLEndsWithLineBreak(last)) {
      hadLineBreak = true;
      (void)ipTLRemoveChar(last, last->count - 1);
    }
    if (int rc = ipTLEndWithMarker(last, IP_TL_MARK_PARA)) return -rc;
    tempMark = true;
    last->size = ipTLGetFontSize(last);
  }
  tline* prev = first->prev;
  bool prevTemp = false, prevHadBreak = false;
  if (prev && !ipTLEndsWithParaMark(prev)) {
    prevHadBreak = ipTLEndsWithLineBreak(prev);
    if (prevHadBreak) (void)ipTLRemoveChar(prev, prev->count - 1);
    (void)ipTLEndWithMarker(prev, IP_TL_MARK_LINE);
    prevTemp = true;
    ipTLDetectSpaceAfter(first);
  }
  float indent = 0;
  bool indentSaved = false;
  if (prev && !ipTLEndsWithParaMark(prev) && !prevTemp) {
    indent = ipTLGetParaReal(first, "TextIndent");
    indentSaved = true;
    (void)ipTLSetParaReal(first, "TextIndent", 0);
  }
  if (c) (void)ipTLSetAlign(first, c);
  tline* after = last->next;
  last->next = nullptr;
  int wrap = ipGetWrapSingleLineParas();
  ipSetWrapSingleLineParas(0);
  int progress = ipGetLayoutInProgress();
  ipSetLayoutInProgress(1);
  int32_t firstNoWrap = first->noWrap, lastNoWrap = last->noWrap;
  if (first == last) {
    first->noWrap = 1;
  } else {
    first->noWrap = 0;
    last->noWrap = tempMark && !hadLineBreak ? 1 : 0;
  }
  galley* g = first->gal;
  KVORect box{};
  KVOQuad quad{}, base{};
  if (g) {
    box = g->group.bbox;
    quad = g->group.quad;
    base = g->baseQuad;
    g->group.bbox.bottom = last->box.bottom;
    kvoQuadFromRect(&g->group.quad, &g->group.bbox);
  }
  first->changed = 1;
  tline* end = ipTLLayoutPara(first, 0, nullptr);
  bool justified = a == 'F' || (a == 0 && ch == 'F');
  if (end && justified && c != a && first->box.right - first->box.left > first->rightExtent - first->leftExtent &&
      first->rightExtent > first->leftExtent) {
    (void)ipTLSetAlign(first, c);
    first->changed = 1;
    end = ipTLLayoutPara(first, 0, nullptr);
  }
  if (g) {
    g->group.bbox = box;
    g->group.quad = quad;
    g->baseQuad = base;
  }
  first->noWrap = firstNoWrap;
  if (first != last) last->noWrap = lastNoWrap;
  ipSetWrapSingleLineParas(wrap);
  ipSetLayoutInProgress(progress);
  // The lines from last onward that took chars; empty ones after them go.
  int32_t produced = 0;
  tline* tail = last;
  int32_t steps = 0;
  for (tline* l = last->next; walk(l, &steps); l = l->next)
    if (l->count > 0) produced++, tail = l;
  if (end && end != tail) tail = end;
  tline* rest = tail->next;
  if (rest) {
    rest->prev = nullptr;
    ipTLChainFreeChars(rest);
  }
  tail->next = after;
  if (after) after->prev = tail;
  if (indentSaved) (void)ipTLSetParaReal(first, "TextIndent", indent);
  if (c) (void)ipTLSetAlign(first, c);
  if (tempMark && tail->count > 0 && ipTLEndsWithParaMark(tail)) {
    (void)ipTLRemoveChar(tail, tail->count - 1);
    if (hadLineBreak)
      (void)ipTLEndWithMarker(tail, IP_TL_MARK_LINE);
    else if (!soft)
      (void)ipTLEndWithSpace(tail, nullptr);
  }
  if (prevTemp && prev && ipTLEndsWithLineBreak(prev)) {
    (void)ipTLRemoveChar(prev, prev->count - 1);
    if (prevHadBreak) (void)ipTLEndWithMarker(prev, IP_TL_MARK_LINE);
  }
  if (soft) ipTLMarkSoftHyphen(tail);
  kvoClearError();
  return produced;
}

int32_t ipTLRealignPara(tline* first, tline* last, int align) {
  if (!first || !last) return 0;
  bool starts = !first->prev || ipTLEndsWithParaMark(first->prev);
  int b = align;
  if (ipTLEndsWithParaMark(last)) {
    if (b == 'F') b = 'L';
    if (b == 'f') b = 'R';
  }
  int own = ipTLGetParaAlign(first);
  galley* g = first->gal;
  KVORect box{};
  KVOQuad quad{};
  if (g) box = g->group.bbox, quad = g->group.quad;
  int32_t n = ipTLLayoutRange(first, last, b, starts ? 1 : 0);
  if (align && b != align) (void)ipTLSetAlign(first, align);
  if (!align && own) (void)ipTLSetAlign(first, own);
  if (g) g->group.bbox = box, g->group.quad = quad;
  return n;
}

// ---- tabs ----

int32_t ipTLExpandTabs(tline* line, int* onPrevious) {
  if (onPrevious) *onPrevious = 0;
  if (!line) return 0;
  int32_t inserted = 0;
  for (int32_t i = 0; i < line->count; i++) {
    IPVis* c = line->chars[i];
    if (!c || c->type != IP_VIS_TEXT || !(c->flags & IP_TL_CHAR_PENDING_TAB)) continue;
    c->flags = static_cast<uint16_t>(c->flags & ~IP_TL_CHAR_PENDING_TAB);
    tline* target = line;
    int32_t at = i;
    if (i == 0 && line->prev && line->prev->count > 0 && !ipTLEndsWithBreak(line->prev)) {
      target = line->prev;
      at = target->count;
      if (onPrevious) *onPrevious = 1;
    }
    int32_t n = c->u.text.tabAdvance > 0 ? 1 : 1;
    for (int32_t k = 0; k < n; k++) {
      if (ipTLInsertCharInFont(target, at, IP_TL_MARK_TAB, nullptr, 0) != 0) return 0;
      IPVis* tab = target->chars[at];
      for (IPVis* v : {tab, at > 0 ? target->chars[at - 1] : nullptr, at + 1 < target->count ? target->chars[at + 1] : nullptr})
        if (v) v->u.text.charSpacing = v->u.text.wordSpacing = v->u.text.setCharSpacing = v->u.text.setWordSpacing = 0;
      inserted++;
      if (target == line) i++;
    }
  }
  return inserted;
}

void ipTLChainExpandTabs(IPPage* page, tline* line) {
  (void)page;
  bool full = false;
  int32_t steps = 0;
  for (tline* l = ipTLGetFirst(line); walk(l, &steps); l = l->next) {
    if (l->count == 0) continue;
    int onPrev = 0;
    int32_t n = ipTLExpandTabs(l, &onPrev);
    if (onPrev) full = true;
    else if (n > 0 && !full) (void)ipTLRealignPara(ipTLGetParaStart(l), l, 0);
  }
  if (full) (void)ipTLReflowLines(ipTLGetFirst(line), 0, nullptr);
}

// ---- fit state ----

bool ipTLLineOverset(tline* line, int* state, float* amount) {
  if (!line || !line->gal) return false;
  galley* g = line->gal;
  // Lines not laid out here stand as drawn, where the fit is not judged. A box read back from
  // its stored attributes was laid out before it was saved: it keeps the overset that layout
  // gave it, and room left is measured (drawn glyphs may reach past a box that holds them).
  const bool asSaved = g->layoutCount == 0;
  if (asSaved && !g->restored) return false;
  int32_t steps = 0;
  for (tline* l = line->next; walk(l, &steps); l = l->next)
    if (l->gal && l->gal != g) return false;  // the galley does not end the chain
  KVORect r;
  ipTLGalleyGetBBox(g, &r);
  float d = r.bottom - line->box.bottom;
  float tol = 0.2f * (line->box.top - line->origin.y);
  if (tol < 0) tol = -tol;
  if (amount) *amount = d;
  bool over = asSaved ? ipTLGalleyGetOverset(g) != 0 : d > tol;
  if (state) *state = over ? IP_TL_FIT_OVERSET : (d < -tol ? IP_TL_FIT_ROOM : IP_TL_FIT_FITS);
  return over;
}

int ipTLGetFitState(tline* line, float* amount) {
  tline* first = ipTLGetFirst(line);
  int32_t steps = 0;
  for (tline* l = first; walk(l, &steps); l = l->next)
    if (l->squeezed) {
      if (amount) *amount = 1000000.0f;
      return IP_TL_FIT_OVERSET;
    }
  if (ipGetStrictFit()) {
    steps = 0;
    for (tline* l = first; walk(l, &steps); l = l->next)
      if (l->noWrap && l->count > 0 && !ipTLEndsWithParaMark(l)) return IP_TL_FIT_OVERSET;
  }
  tline* last = nullptr;
  steps = 0;
  for (tline* l = first; walk(l, &steps); l = l->next)
    if (l->count > 0) last = l;
  while (last && last->prev && last->count == 1 && ipTLEndsWithParaMark(last)) last = last->prev;
  int state = IP_TL_FIT_FITS;
  if (last) (void)ipTLLineOverset(last, &state, amount);
  return state;
}
