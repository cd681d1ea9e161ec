/*
 * Edits the doubly linked chain of text lines that runs through one or more galleys: cuts a
 * galley's run out, hangs a galley's lines on the end of a chain, parks unneeded lines as spares
 * and pushes hidden text on into the next galley. A galley's run goes from its first line to its
 * last, so an edit changes only the links at the two ends of a run. The old links go to the undo
 * record before next and prev are overwritten, because the record needs them as they were.
 * Appending ends with every line marked changed and a reflow from the chain's head, which moves
 * the text into the joined galleys.
 */
#include "ipd/iptllink.h"

#include <cstdlib>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipform.h"
#include "ipd/ippage.h"
#include "ipd/ippageops.h"
#include "ipd/ipsettings.h"
#include "ipd/iptlautofit.h"
#include "ipd/iptlcopy.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptline.h"
#include "ipd/iptlreflow.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlselpara.h"
#include "ipd/iptlundo.h"

namespace {

// A chain longer than this is damaged; walks stop there.
constexpr int32_t kMaxLines = 1 << 22;

// Null gives null. When the step limit stops the walk, the result is the line reached, which still
// has a next.
tline* chainEnd(tline* line) {
  int32_t steps = 0;
  while (line && line->next && steps++ < kMaxLines) line = line->next;
  return line;
}

// Gives callers a non-zero code even when the failing call recorded none.
int currentError() { return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY; }

// Fits both chains with the overset remedy off and the text-layout undo suspended.
void fitBoth(tline* a, tline* b) {
  IPDoc* doc = ipTLGetDoc(a);
  // The remedy and the undo switch reach beyond these two chains, so their old values are kept and
  // put back after both fits, whatever the fits return.
  int32_t remedy = ipGetOversetRemedy();
  ipSetOversetRemedy(0);
  int was = doc ? ipDocSetTLUndoOff(doc, 1) : 0;
  (void)ipTLAutoFit(a, 0, nullptr);
  (void)ipTLAutoFit(b, 0, nullptr);
  if (doc) ipDocSetTLUndoOff(doc, was);
  ipSetOversetRemedy(remedy);
  // The results of both fits are ignored, so an error they recorded must not show up later as the
  // caller's.
  kvoClearError();
}

}  // namespace

// The search starts at the chain's head, so line may be any line of the chain. Lines are compared
// by address.
bool ipTLChainHasLine(const tline* line, const tline* other) {
  int32_t steps = 0;
  for (const tline* l = ipTLGetFirst(line); l && steps++ < kMaxLines; l = l->next)
    if (l == other) return true;
  return false;
}

bool ipTLChainHasGalley(const tline* line, const galley* gal) {
  int32_t steps = 0;
  for (const tline* l = ipTLGetFirst(line); gal && l && steps++ < kMaxLines; l = l->next)
    if (l->gal == gal) return true;
  return false;
}

// A galley without a last line gives false, not true.
bool ipTLGalleyEndsChain(const galley* gal) {
  tline* last = ipTLGalleyGetLastTLine(gal);
  return last && !last->next;
}

// Lines in galleys A A B B C give 2. As the lines of one galley stay together, this is the number
// of linked galleys less one.
int32_t ipTLCountGalleyChanges(const tline* line) {
  int32_t n = 0, steps = 0;
  for (const tline* l = ipTLGetFirst(line); l && l->next && steps++ < kMaxLines; l = l->next)
    if (l->next->gal != l->gal) n++;
  return n;
}

tline* ipTLGalleyUnlink(galley* gal) {
  if (!gal || gal->deleted || !gal->first) return nullptr;
  tline* first = gal->first;
  tline* last = ipTLGalleyGetLastTLine(gal);
  if (!last) last = first;
  tline* before = first->prev;
  tline* after = last->next;
  // With a galley before it, the neighbours are joined to each other (or the chain now ends at
  // before). A galley at the head only loses its link to after, which becomes the head of its own
  // chain.
  if (before) {
    (void)ipTLRecordGalleyLink(before, first);
    (void)ipTLRecordGalleyLink(last, after);
    // A paragraph that ran on into this galley is closed here, otherwise it would continue into
    // the text of after, which now follows directly.
    if (before->count > 0 && !ipTLEndsWithParaMark(before)) (void)ipTLEndWithMarker(before, IP_TL_MARK_PARA);
    before->next = after;
    if (after) after->prev = before;
    first->prev = nullptr;
    last->next = nullptr;
  } else if (after) {
    (void)ipTLRecordGalleyLink(last, after);
    last->next = nullptr;
    after->prev = nullptr;
  }
  ipTLHideInvisibles(first);
  if (gal->page) ipPageSetModified(gal->page);
  kvoClearError();
  return after;
}

void ipTLUnlinkGalleys(tline* line) {
  tline* l = ipTLGetFirst(line);
  // Each cut returns the first line of the rest. Working from the head, the galley being cut has
  // nothing before it, so no paragraph marks are added: A B C loses A, then B, and C returns null.
  for (int32_t steps = 0; l && l->gal && steps++ < kMaxLines;) l = ipTLGalleyUnlink(l->gal);
}

int ipTLMakeSpares(tline* first, tline* last) {
  galley* gal = first ? first->gal : nullptr;
  if (!gal || !last) return 0;
  // The galley must keep its first line, so a run starting there is shortened: L1 to L3 moves only
  // L2 and L3, and L1 alone moves nothing.
  if (first == gal->first) {
    if (first == last) return 0;
    first = first->next;
    if (!first || first->gal != gal) return 0;
  }
  int rc = ipTLRecordMakeSpares(first, last);
  tline* before = first->prev;
  tline* after = last->next;
  if (before) before->next = after;
  if (after) after->prev = before;
  first->prev = nullptr;
  // The run keeps its inner links. Only its last line is pointed at the old spares, so the run
  // stands before them in its own order.
  last->next = gal->spare;
  gal->spare = first;
  return rc;
}

void ipTLChainAppendGalley(tline* line, galley* gal) {
  if (!line || !gal || !gal->first) return;
  tline* head = ipTLGetFirst(line);
  tline* end = chainEnd(head);
  galley* lastGal = end ? end->gal : nullptr;
  if (!lastGal) return;
  bool fits = ipTLAutoFitMode(lastGal) != 0 || ipTLAutoFitMode(gal) != 0;
  // Each chain is fitted alone while they are still apart. The galleys' own settings are applied
  // again further down, once the lines are joined.
  if (fits) fitBoth(head, gal->first);
  // Undo takes the new link off again: the chain ended at end before.
  (void)ipTLRecordGalleyLink(end, nullptr);
  // Empty lines at the end of the chain's last galley are not needed once text can flow on:
  // they become spares (lines holding text stay, the layout moves their text on).
  tline* keep = end;
  while (keep != lastGal->first && keep->count == 0 && keep->prev && keep->prev->gal == lastGal) keep = keep->prev;
  // The run starts after keep, and the walk back stops at the galley's first line at the latest,
  // so that line stays in the chain.
  if (keep != end) (void)ipTLMakeSpares(keep->next, end);
  keep->next = gal->first;
  gal->first->prev = keep;
  if (fits) {
    IPAutoFit settings;
    ipTLGalleyGetAutoFit(&settings, lastGal);
    (void)ipTLGalleyAutoFit(&settings, lastGal);
    ipTLGalleyGetAutoFit(&settings, gal);
    (void)ipTLGalleyAutoFit(&settings, gal);
  }
  int32_t steps = 0;
  // Marking all lines makes the reflow lay out the old galleys too, not just the added one.
  for (tline* l = head; l && steps++ < kMaxLines; l = l->next) l->changed = 1;
  (void)ipTLReflow(head, nullptr);
  if (gal->first && gal->first->count > 0) ipFormMarkModified(gal->first->chars[0]);
  if (gal->page) ipPageSetModified(gal->page);
}

tline* ipTLGalleyLinkAfter(galley* gal, galley* other) {
  if (!gal || !gal->first) return nullptr;
  // Being in the chain already counts as success, with nothing changed. This must come before the
  // unlink, which would take the galley out of that very chain.
  if (ipTLChainHasGalley(gal->first, other)) return gal->first;
  // A galley cannot follow itself, and a deleted or empty one holds no flow.
  if (!other || other == gal || other->deleted || !other->first) return nullptr;
  (void)ipTLGalleyUnlink(other);
  // The unlink has cut other off on both sides, so it is appended alone. Galleys that followed it
  // stay behind in the old chain.
  ipTLChainAppendGalley(gal->first, other);
  return gal->first;
}

tline* ipTLLinkGalleyAtPoint(tline* line, IPPage* page, float x, float y) {
  galley* found = page ? ipPageFindGalleyAt(page, x, y) : nullptr;
  if (!found) return nullptr;
  ipPageSetModified(page);
  if (!line) return found->first;
  // A second call on the same galley undoes the first: it is cut out. The head is looked up again
  // afterwards, since the cut may have removed the old one.
  if (ipTLChainHasGalley(line, found)) {
    tline* rest = ipTLGalleyUnlink(found);
    tline* head = ipTLGetFirst(line);
    return head ? head : rest;
  }
  tline* head = ipTLGetFirst(line);
  ipTLChainAppendGalley(head, found);
  return ipTLGetFirst(line);
}

int ipTLGalleyMoveHiddenText(galley* gal) {
  if (!gal || !gal->first) return 0;
  tline* last = ipTLGalleyGetLastTLine(gal);
  // Text can only move on when the next line belongs to a different galley.
  if (!last || !last->next || !last->next->gal || last->next->gal == gal) return 0;
  tline* hidden = nullptr;
  int32_t steps = 0;
  for (tline* l = gal->first; l && l->gal == gal && steps++ < kMaxLines; l = l->next)
    if (l->count > 0 && ipTLIsAllHidden(l)) {
      hidden = l;
      break;
    }
  if (!hidden) return 0;
  tline* nextFirst = last->next;
  if (int rc = ipTLRecordGalleyLink(last, nextFirst)) return rc;
  tline* lastText = ipTLGalleyGetLastTextLine(gal);
  if (!lastText || lastText->count == 0) return 0;
  // The range is given from its end: the last char of the galley's last text line, then the first
  // char of the first hidden line.
  IPTLSelection* sel = ipTLSelectRange(lastText, lastText->count - 1, hidden, 0);
  if (!sel) return currentError();
  IPDoc* doc = ipTLGetDoc(gal->first);
  // The undo switch is off through both the cut and the insert, and is put back before an error
  // can return.
  int was = doc ? ipDocSetTLUndoOff(doc, 1) : 0;
  IPTLClip* clip = ipTLCut(sel);
  free(sel);
  int rc = 0;
  if (!clip) {
    rc = currentError();
  } else {
    ipTLClipSetMoved(clip);
    // Position 0 puts the moved text before the text already in the next galley, which keeps the
    // reading order.
    rc = ipTLInsertClip(nextFirst, 0, clip);
    free(clip);
  }
  if (doc) ipDocSetTLUndoOff(doc, was);
  if (rc) return rc;
  // The emptied lines after the galley's first become spares.
  tline* from = hidden;
  while (from && from->gal == gal && from->count > 0) from = from->next;
  // The last line is looked up again, as the cut may have changed the galley's lines.
  tline* to = ipTLGalleyGetLastTLine(gal);
  if (from && from->gal == gal && to && to->gal == gal) {
    bool allEmpty = true;
    // The loop stops after to. One line still holding text keeps the whole run in the galley.
    for (tline* l = from; l && allEmpty; l = l == to ? nullptr : l->next) allEmpty = l->count == 0;
    if (allEmpty) (void)ipTLMakeSpares(from, to);
  }
  ipTLShowInvisibles(gal->first);
  return 0;
}

int ipTLChainMoveHiddenText(tline* line, int32_t* count) {
  if (count) *count = 0;
  tline* head = ipTLGetFirst(line);
  galley* start = nullptr;
  int32_t steps = 0;
  // The first pass only looks: when no overset galley has another after it, no snapshot is taken
  // and nothing changes.
  for (tline* l = head; l && steps++ < kMaxLines; l = l->next)
    if (l->gal && (!l->prev || l->prev->gal != l->gal) && ipTLGalleyIsOverset(l->gal) && !ipTLGalleyEndsChain(l->gal)) {
      start = l->gal;
      break;
    }
  if (!start) return 0;
  (void)ipTLRecordSnapShotsForced(head);
  int32_t moved = 0;
  steps = 0;
  bool from = false;
  // Galleys are visited in chain order, so one that becomes overset through the text it just
  // received passes its own overflow on when its turn comes.
  for (tline* l = head; l && steps++ < kMaxLines; l = l->next) {
    if (!l->gal || (l->prev && l->prev->gal == l->gal)) continue;
    if (l->gal == start) from = true;
    if (!from || !ipTLGalleyIsOverset(l->gal) || ipTLGalleyEndsChain(l->gal)) continue;
    // A failure returns with count still 0, though galleys visited before it may have given their
    // text.
    if (int rc = ipTLGalleyMoveHiddenText(l->gal)) return rc;
    moved++;
  }
  if (count) *count = moved;
  return 0;
}
