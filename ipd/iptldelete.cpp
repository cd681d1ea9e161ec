// Character deletion, moves of line contents along a chain, line copies, display-list order of
// chars, spacing changes and the galley adjustment keys.
#include "ipd/iptldelete.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoQuad.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipmatrix.h"
#include "ipd/ipform.h"
#include "ipd/ippage.h"
#include "ipd/ipselect.h"
#include "ipd/iptext.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlgeometry.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptline.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlselset.h"
#include "ipd/iptlundo.h"
#include "ipd/ipvisual.h"

namespace {

// Upper bound for walks along next links, about 4.19 million lines, so that a chain linked into a
// ring still ends the loop.
constexpr int32_t kMaxChainSteps = 1 << 22;
// Undo entry kind of a paragraph style replaced by a merge.
constexpr int32_t kUndoParaStyle = 0x8022;

// Counts a step and tells whether the loop may go on: false for a null line or once the bound is
// reached. A loop starts its own counter at 0; a counter carried over from an earlier walk would
// shorten the next one.
bool walk(const tline* l, int32_t* steps) { return l && ++*steps < kMaxChainSteps; }

// The buffer's length is in bytes while count is in pointers, so three chars give 3 *
// sizeof(IPVis*). chars is an alias into the buffer's data and is null for an empty line; it has
// to be set again through here after an append, which may move the data.
void setBufferCount(tline* l, int32_t n) {
  if (l->charsBuffer) l->charsBuffer->length = static_cast<uint32_t>(n * static_cast<int32_t>(sizeof(IPVis*)));
  l->count = n;
  l->chars = n > 0 && l->charsBuffer ? reinterpret_cast<IPVis**>(l->charsBuffer->data) : nullptr;
}

// Forgets the char pointers without touching the chars: their line fields and their place in the
// page's list stay as they are.
void emptyLine(tline* l) {
  setBufferCount(l, 0);
  l->dirty = l->changed = 1;
  l->justification = nullptr;
}

// The dictionary is that of the galley of the chain's first line, so the adjustment keys give the
// same values whichever line of the chain is passed.
IPDict* chainGalleyDict(const tline* line) {
  const tline* first = ipTLGetFirst(line);
  return first && first->gal ? ipTLGalleyGetDict(first->gal) : nullptr;
}

// A missing galley, a missing key and a value that is not a number all read as 0, so callers
// cannot tell them from a stored 0.
float galleyReal(const tline* line, const char* key) {
  IPDict* d = chainGalleyDict(line);
  float v = 0;
  return d && ipdm::number(ipdm::probeQuiet(d, key), &v) ? v : 0;
}

int putGalleyReal(tline* line, const char* key, float v) {
  IPDict* d = chainGalleyDict(line);
  if (!d) return kvoErrorCode();
  return ipdm::putReal(d, key, v);
}

bool whiteChar(const IPVis* v) {
  uint32_t u = ipTextGetFirstChar(v);
  return u == 32 || u == 0xE001 || u == 9;
}

}  // namespace

// Takes the char out of the line and out of the page's list but does not free it. An index outside
// the line is ignored with result 0.
int ipTLRemoveChar(tline* line, int32_t index) {
  if (!line || index < 0 || index >= line->count) return 0;
  IPVis* c = line->chars[index];
  // Recorded before the array is closed up, while index still names this char.
  if (ipDocTLUndoOn(line->page ? line->page->doc : nullptr)) (void)ipTLRecordCharPos(IP_TLREC_DELETE, line, index, c);
  // With 5 chars and index 1, three pointers move down; for the last char the size is 0 and
  // nothing moves.
  std::memmove(&line->chars[index], &line->chars[index + 1],
               static_cast<size_t>(line->count - index - 1) * sizeof(IPVis*));
  setBufferCount(line, line->count - 1);
  // A char that another line has already taken over keeps its new owner.
  if (c->line == line) c->line = nullptr;
  ipFormMarkModified(c);
  if (ipVisIsLinked(line->page, c)) ipVisUnlink(line->page, c);
  line->dirty = line->changed = 1;
  return 0;
}

// Wraps ipTLRemoveChar with the two things a bare removal would break: the caret's reference to
// the char and the style of a paragraph whose mark disappears. An index equal to count is a quiet
// no-op, one beyond it is a range error.
int ipTLDeleteChar(tline* line, int32_t index) {
  if (!line || index < 0 || index == line->count) return 0;
  if (index > line->count) {
    IP_ERR(KVO_ERR_RANGE, "ipTLDeleteChar");
    return KVO_ERR_RANGE;
  }
  IPDict* keep = nullptr;
  IPVis* nextMark = nullptr;
  if (index == line->count - 1 && ipTLEndsWithStyleMarker(line)) {
    if (!ipTLGetNextNonEmpty(line)) return 0;  // the chain's last paragraph mark stays
    bool paraMark = ipTLEndsWithParaMark(line);
    // Decides whose style survives the merge. Deleting the mark of "ab" before paragraph "cd"
    // gives the joined paragraph the style of "ab". When the line holds just a paragraph mark and
    // does not continue an earlier paragraph, neither test holds and the following paragraph keeps
    // its own style.
    if ((paraMark && line->count > 1) || (line->prev && !ipTLEndsWithParaMark(line->prev))) {
      keep = ipTLGetParaStyle(line, nullptr);
      (void)ipTLGetParaStyle(line->next, &nextMark);
    }
  }
  IPDoc* doc = line->page ? line->page->doc : nullptr;
  IPVis* c = line->chars[index];
  int after = 0;
  // The caret refers to a char, not an index, so it has to move to a neighbour while the line
  // still holds the deleted char.
  if (doc && ipDocGetCaretChar(doc, &after) == c) {
    if (after && line->count > 1) {
      ipDocSetCaretChar(line->chars[line->count - 1 == index ? index - 1 : line->count - 1], doc, 1);
    } else {
      tline* l = line;
      int32_t k = index;
      // The position before is tried first, then the one after. l and k are reset in between
      // because the first attempt works on them in place.
      if (ipTLPrevPos(&l, &k) || (l = line, k = index, ipTLNextPos(&l, &k))) {
        if (k < l->count) ipDocSetCaretChar(l->chars[k], doc, k == l->count - 1 ? 1 : 0);
      } else {
        ipDocSetCaretChar(nullptr, doc, 0);
      }
    }
  }
  (void)ipTLRemoveChar(line, index);
  // Done after the removal: the mark that now ends the joined paragraph takes over the style
  // fetched above.
  if (nextMark && keep) {
    // The undo entry holds the style the mark had, which an undo gives back.
    IPDict* had = nextMark->attributes.type == IP_DICT ? nextMark->attributes.u.dict : nullptr;
    if (doc && doc->select && ipDocTLUndoOn(doc) && line->page)
      (void)ipTLUndoSave(doc->select, nextMark, had, 0, kUndoParaStyle, line->page->index);
    nextMark->attributes.type = IP_DICT;
    // The dictionary is assigned by pointer, not copied, so a later change made in place shows
    // wherever else it is referenced.
    nextMark->attributes.u.dict = keep;
    nextMark->u.text.ownStyle = 1;
  }
  return 0;
}

// Replaces dest's chars with those of source and leaves source empty. The former chars of dest are
// dropped from the line, not moved elsewhere, and an empty source empties dest.
int ipTLMoveContents(tline* dest, tline* source) {
  if (!dest || !source || dest == source) return 0;
  if (dest->page) ipPageSetModified(dest->page);
  if (source->page) ipPageSetModified(source->page);
  if (source->count > 0) {
    if (!dest->charsBuffer) {
      dest->charsBuffer = kvoBufferCreateX();
      if (!dest->charsBuffer) return KVO_ERR_MEMORY;
    }
    // Releases the chars about to be dropped; one that already belongs to another line is left
    // alone.
    for (int32_t k = 0; k < dest->count; k++)
      if (dest->chars[k]->line == dest) dest->chars[k]->line = nullptr;
    // Sets the buffer length back to 0 so that the appends below start at the front instead of
    // following the old chars.
    setBufferCount(dest, 0);
    for (int32_t k = 0; k < source->count; k++)
      if (int rc = kvoBufferAppendPtr(dest->charsBuffer, source->chars[k])) {
        // On a failed append dest ends up empty while source still owns its chars, since their
        // line fields change only after the whole copy has succeeded.
        setBufferCount(dest, 0);
        return rc;
      }
    // chars is taken afresh here because the appends may have moved the buffer's data.
    setBufferCount(dest, source->count);
    for (int32_t k = 0; k < dest->count; k++) dest->chars[k]->line = dest;
    setBufferCount(source, 0);
    source->dirty = source->changed = 1;
    dest->dirty = dest->changed = 1;
    // The first char is put on dest's origin by hand, as it still carries its position from
    // source; the others are then laid out by ipTLRepositionChars.
    IPMatrix& m = dest->chars[0]->u.text.matrix;
    m.e = dest->origin.x;
    m.f = dest->origin.y;
    ipTLRepositionChars(dest, 0);
    ipTLComputeBox(dest);
  } else if (dest->count > 0) {
    emptyLine(dest);
  }
  return 0;
}

// Works from front to back, so source must lie after dest in the chain. For lines A B C D with
// dest A and source C, A gets C and B gets D; C and D end up empty and the walk stops when the
// source side runs out.
int ipTLShiftContents(tline* dest, tline* source) {
  int32_t steps = 0;
  for (tline *d = dest, *s = source; d && walk(s, &steps); d = d->next, s = s->next)
    if (int rc = ipTLMoveContents(d, s)) return rc;
  return 0;
}

int ipTLCloseUpLine(tline* line) {
  if (!line) return 0;
  if (!line->next) {
    emptyLine(line);
    return 0;
  }
  line->justification = nullptr;
  line->changed = 1;
  tline* from = line->next;
  int32_t steps = 0;
  // Empty lines are skipped so that text moves up in one pass: for L, an empty line, X and Y, L
  // receives X and the empty line receives Y.
  while (from && from->count == 0 && walk(from, &steps)) {
    from->justification = nullptr;
    from->changed = 1;
    from = from->next;
  }
  return from ? ipTLShiftContents(line, from) : 0;
}

// Makes n empty lines starting at line by pushing the contents down the chain. Empty lines already
// at the end are used first, and further ones are appended until there are n.
int ipTLOpenLines(tline* line, int32_t n) {
  if (!line || n <= 0) return 0;
  std::vector<tline*> lines;
  int32_t steps = 0;
  for (tline* l = line; walk(l, &steps); l = l->next) lines.push_back(l);
  int32_t empty = 0;
  for (auto it = lines.rbegin(); it != lines.rend() && (*it)->count == 0; ++it) empty++;
  while (empty < n) {
    if (int rc = ipTLAppendLine(lines.back())) return rc;
    lines.push_back(lines.back()->next);
    empty++;
  }
  for (int32_t i = static_cast<int32_t>(lines.size()) - 1 - n; i >= 0; i--)
    if (int rc = ipTLMoveContents(lines[static_cast<size_t>(i + n)], lines[static_cast<size_t>(i)])) return rc;
  return 0;
}

void ipTLMoveBaseline(tline* line, float dx, float dy) {
  if (!line) return;
  const QuadSpace* qs = line->page ? line->page->quadSpace : nullptr;
  for (int32_t k = 0; k < line->count; k++) {
    IPMatrix& m = line->chars[k]->u.text.matrix;
    KVOPoint p{m.e, m.f};
    // The offset applies in the turned space that kvoPointRotate maps into, while the matrix holds
    // unturned coordinates, so the point is mapped there, shifted and mapped back. Without a
    // transform the two spaces coincide.
    if (qs && qs->transform) kvoPointRotate(qs, &p);
    p.x += dx;
    p.y += dy;
    if (qs && qs->transform) kvoPointUnrotate(qs, &p);
    m.e = p.x;
    m.f = p.y;
  }
  ipTLRepositionChars(line, 0);
  line->baseline += dy;
  line->origin.y += dy;
  ipTLComputeBox(line);
}

// Makes a detached line with copies of the chars. The struct is duplicated whole, so fields that
// tie it to the original's chain, galley or buffer have to be reset afterwards.
tline* ipTLCopyLine(IPPage* page, KVOChain* arena, const tline* line) {
  if (!page || !line) return nullptr;
  tline* copy = static_cast<tline*>(kvoChainMemdup(arena ? arena : page->textArena, line, sizeof(tline)));
  if (!copy) {
    IP_ERR(KVO_ERR_MEMORY, "ipTLCopyLine");
    return nullptr;
  }
  copy->page = page;
  copy->prev = copy->next = nullptr;
  copy->gal = nullptr;
  copy->justification = nullptr;
  copy->trailer = nullptr;
  copy->count = 0;
  copy->chars = nullptr;
  // The copy needs its own buffer, because the duplicated pointer still names the original's. It
  // does not come from the arena, so it has to be released separately with kvoBufferFree.
  copy->charsBuffer = kvoBufferCreateX();
  if (!copy->charsBuffer) return nullptr;
  for (int32_t k = 0; k < line->count; k++) {
    IPVis* c = ipVisCopy(page, arena, line->chars[k], 0, 0);
    if (!c || kvoBufferAppendPtr(copy->charsBuffer, c)) {
      copy->charsBuffer = kvoBufferFree(copy->charsBuffer);
      return nullptr;
    }
    c->line = copy;
    copy->count++;
  }
  copy->chars = copy->count > 0 ? reinterpret_cast<IPVis**>(copy->charsBuffer->data) : nullptr;
  return copy;
}

// Makes the display order of the chars follow their order in the text. The first char met of a
// galley is appended to the galley's group, and the following ones are linked directly behind
// their predecessor.
void ipTLRestoreCharOrder(tline* line) {
  if (!line) return;
  tline* first = line->gal && line->gal->first ? line->gal->first : ipTLGetFirst(line);
  int32_t total = 0;
  int32_t steps = 0;
  // Counting stops at two chars, since that is enough to know that there is an order to restore.
  for (tline* l = ipTLGetFirst(line); walk(l, &steps) && total < 2; l = l->next) total += l->count;
  if (total <= 1) return;
  galley* current = nullptr;
  IPVis* pred = nullptr;
  steps = 0;
  for (tline* l = first; walk(l, &steps); l = l->next) {
    if (!l->gal || !l->page) continue;
    for (int32_t k = 0; k < l->count; k++) {
      IPVis* c = l->chars[k];
      if (l->gal != current) {
        current = l->gal;
        if (ipVisIsLinked(l->page, c)) ipVisUnlink(l->page, c);
        IPVis* group = &current->group;
        ipGroupAppendChild(group, c);
        bool lastInGroup = false;
        // Climbs from the page's last object through its parents. If this group is on that path,
        // the char just appended is now the end of the page's list and page->last must say so.
        for (const IPVis* v = l->page->last; v && !lastInGroup; v = v->parent) lastInGroup = v == group;
        if (lastInGroup) l->page->last = c;
      } else if (pred && pred->next != c) {
        if (ipVisIsLinked(l->page, c)) ipVisUnlink(l->page, c);
        ipVisInsertAfter(l->page, pred, c);
      }
      pred = c;
    }
  }
}

// Clears spacing from start up to but not including end; a null end runs to the end of the chain.
void ipTLClearSpacing(int32_t flags, tline* end, tline* start) {
  const bool keepGaps = (flags & IP_TL_CLEAR_KEEP_GAPS) != 0;
  int32_t steps = 0;
  for (tline* l = start; l && l != end && walk(l, &steps); l = l->next) {
    for (int32_t k = 0; k < l->count; k++) {
      IPText& t = l->chars[k]->u.text;
      // With the keep flag a space mark retains its spacing, and the current values are also
      // stored as the set ones.
      if (keepGaps && ipTLCharIsMarker(l->chars[k]) && ipTLCharCode(l->chars[k]) == static_cast<int32_t>(IP_TL_SPACE_MARK)) {
        t.setCharSpacing = t.charSpacing;
        t.setWordSpacing = t.wordSpacing;
        continue;
      }
      t.charSpacing = t.wordSpacing = t.setCharSpacing = t.setWordSpacing = 0;
    }
    l->squeezed = 0;
  }
}

void ipTLAddSpacing(tline* start, float wordDelta, float charDelta) {
  int32_t steps = 0;
  for (tline* l = start; walk(l, &steps); l = l->next)
    for (int32_t k = 0; k < l->count; k++) {
      IPText& t = l->chars[k]->u.text;
      // Deltas are given in thousandths: a charDelta of 50 adds 0.05 to charSpacing. The set
      // values are not changed.
      t.charSpacing += charDelta / 1000.0f;
      t.wordSpacing += wordDelta / 1000.0f;
    }
}

int ipTLSetLeadingAdjust(tline* line, float value) {
  if (int rc = putGalleyReal(line, "LeadingAdjust", value)) return rc;
  ipTLSetChanged(ipTLGetFirst(line));
  return 0;
}
float ipTLGetLeadingAdjust(const tline* line) { return galleyReal(line, "LeadingAdjust"); }
int ipTLSetParaAdjust(tline* line, float value) { return putGalleyReal(line, "ParaAdjust", value); }
float ipTLGetParaAdjust(const tline* line) { return galleyReal(line, "ParaAdjust"); }

int ipTLSetFontAdjust(tline* line, float adjust, float absMin) {
  if (int rc = putGalleyReal(line, "FontAdjust", adjust)) return rc;
  return putGalleyReal(line, "AbsMinFontSize", absMin);
}

// Keys that were never written read as 0, which means no adjustment and no minimum size.
float ipTLGetFontAdjust(const tline* line, float* absMin) {
  if (absMin) *absMin = galleyReal(line, "AbsMinFontSize");
  return galleyReal(line, "FontAdjust");
}

void ipTLGalleyApplyFontAdjust(galley* gal) {
  if (!gal || !gal->first) return;
  float absMin = 0;
  float adjust = ipTLGetFontAdjust(gal->first, &absMin);
  int32_t steps = 0;
  for (tline* l = gal->first; walk(l, &steps); l = l->next) {
    for (int32_t k = 0; k < l->count; k++) {
      IPVis* c = l->chars[k];
      // Starts from the base size where one is stored, so applying the adjustment again does not
      // add to the earlier result.
      float base = c->u.text.baseSize != 0 ? c->u.text.baseSize : c->u.text.fontSize;
      // The result is at least 1 and at least absMin: base 12 with adjust -3 and absMin 10 gives
      // 9, which is raised to 10.
      float size = std::fmax(std::fmax(base + adjust, 1.0f), absMin);
      ipTextSetSize(c, size);
    }
    l->changed = l->dirty = 1;
  }
}

// Puts the chars back to their base sizes but leaves the adjustment keys in the dictionary. The
// walk follows next to the end of the chain, not just to the end of this galley.
void ipTLGalleyRestoreSizes(galley* gal) {
  if (!gal) return;
  int32_t steps = 0;
  for (tline* l = gal->first; walk(l, &steps); l = l->next) {
    bool any = false;
    for (int32_t k = 0; k < l->count; k++) {
      IPVis* c = l->chars[k];
      IPText& t = c->u.text;
      if (t.baseSize != 0) {
        // The tolerance keeps rounding differences from causing a resize and marking the line as
        // changed.
        if (std::fabs(ipTextGetNominalSize(c) - t.baseSize) >= 0.0005f) {
          ipTextSetSize(c, t.baseSize);
          any = true;
        }
      } else {
        // A char without a base size takes its present nominal size as the base, so later
        // adjustments have something to return to.
        t.baseSize = ipTextGetNominalSize(c);
      }
    }
    if (any) l->changed = l->dirty = 1;
  }
}

// Restores the sizes like ipTLGalleyRestoreSizes, but leaves chars without a base size alone, and
// then sets both font adjustment keys to 0.
void ipTLGalleyClearFontAdjust(galley* gal) {
  if (!gal || !gal->first) return;
  int32_t steps = 0;
  for (tline* l = gal->first; walk(l, &steps); l = l->next) {
    bool any = false;
    for (int32_t k = 0; k < l->count; k++) {
      IPVis* c = l->chars[k];
      float base = c->u.text.baseSize;
      if (base != 0 && std::fabs(ipTextGetNominalSize(c) - base) >= 0.0005f) {
        ipTextSetSize(c, base);
        any = true;
      }
    }
    if (any) l->changed = l->dirty = 1;
  }
  (void)ipTLSetFontAdjust(gal->first, 0, 0);
}

// Handles a line in which a short start sits on the baseline and all the rest is raised. The long
// part becomes normal text and the start is lowered instead. Trailing white chars are left out of
// the test but have their rise cleared too.
void ipTLNormaliseBulletSuperscript(tline* line) {
  if (!line || line->count < 3) return;
  int32_t last = line->count - 1;
  while (last > 0 && whiteChar(line->chars[last])) last--;
  int32_t k = 0;
  while (k <= last && line->chars[k]->u.text.rise == 0) k++;
  // k is the length of the unraised start. The line is left alone when it begins raised, or when
  // at most its last visible char is raised.
  if (k == 0 || k >= last) return;
  for (int32_t i = k; i <= last; i++)
    if (!(line->chars[i]->u.text.rise > 0)) return;
  int32_t raised = last - k + 1;
  // The raised part needs at least 8 chars and must be no shorter than the start: one bullet
  // before 10 raised chars qualifies, while 9 plain chars before 8 raised ones do not.
  if (raised < 8 || raised < k) return;
  double angle = kvoQuadGetAngle(&line->chars[0]->quad);
  KVOQuad a = line->chars[0]->quad, b = line->chars[k]->quad;
  double s = 0, co = 1;
  // Turning by the negative angle makes the line horizontal, so topY compares heights across the
  // line even for rotated text.
  kvoSinCos(kvoDegToRad(-angle), &s, &co);
  auto topY = [&](const KVOQuad& q) {
    float best = -1e30f;
    for (const KVOPoint& p : q.p) best = std::fmax(best, static_cast<float>(p.x * s + p.y * co));
    return best;
  };
  // Half the distance between the two tops: tops at 20 and 14 give 3.
  float diff = (topY(b) - topY(a)) / 2;
  IPDoc* doc = line->page ? line->page->doc : nullptr;
  for (int32_t i = k; i < line->count; i++) {
    line->chars[i]->u.text.rise = 0;
    (void)ipTLSetCharStyleSuperScript(line, line->chars[i], 0);
  }
  for (int32_t i = 0; i < k; i++) {
    float size = line->chars[i]->u.text.fontSize;
    // Rise is stored as a fraction of the font size, so a difference of 3 at size 12 becomes
    // -0.25. Size 0 is skipped to avoid the division.
    if (size != 0) line->chars[i]->u.text.rise = -diff / size;
  }
  line->changed = line->dirty = 1;
}

// Looks at the group holding the first char of the chain's first line and at nothing further along
// the chain.
bool ipTLChainInSoftMask(tline* line, bool once) {
  tline* first = ipTLGetFirst(line);
  if (!first || first->count <= 0) return false;
  // With once set, a masked chain is reported a single time and later calls return false. An empty
  // first line returns earlier and does not use up the check.
  if (once && first->softMaskChecked) return false;
  IPVis* group = first->chars[0]->parent;
  bool masked = group && ipVisGetSoftMask(group) != nullptr;
  if (once) first->softMaskChecked = 1;
  return masked;
}

void ipTLChainUpdatePageGalleys(tline* line) {
  // Pages are collected first, so the walk along the chain is over before ipTLGalleyPageTidy runs,
  // and a page shared by several lines is tidied once.
  std::vector<IPPage*> pages;
  int32_t steps = 0;
  for (tline* l = ipTLGetFirst(line); walk(l, &steps); l = l->next) {
    if (!l->page) continue;
    bool seen = false;
    for (IPPage* p : pages) seen = seen || p == l->page;
    if (!seen) pages.push_back(l->page);
  }
  for (IPPage* p : pages) (void)ipTLGalleyPageTidy(p);
}

// ---- edit stamps ----

int ipTLStampWordAt(tline* line, int32_t index) {
  IPTLSelection* word = ipTLSelectWord(line, index);
  if (!word) return 0;
  int rc = ipTLSelectStampEdit(word, 1);
  free(word);
  return rc;
}

// Stamps the words at the two ends of the selection; words lying between them are not visited.
int ipTLStampSelectionWords(IPTLSelection* sel) {
  if (!sel) return 0;
  tline* l = nullptr;
  int32_t i = 0;
  ipTLSelectGetStart(sel, &l, &i);
  if (l)
    if (int rc = ipTLStampWordAt(l, i)) return rc;
  ipTLSelectGetEnd(sel, &l, &i);
  // The end position is the one after the last char: the word is that of the last char.
  if (l && sel->last) {
    int32_t k = 0;
    tline* e = ipTLFindChar(l, sel->last, &k);
    if (e) return ipTLStampWordAt(e, k);
  }
  return 0;
}

// ---- rotated galleys kept upright while edited ----

namespace {

// Turns the galley about the origin; 90 degrees gives the matrix 0, 1, -1, 0. An angle of 0 still
// runs the transform, which the upright code relies on to have lines placed again after the page's
// rotation changed.
void turnGalley(galley* g, double degrees) {
  IPPage* page = g->first ? g->first->page : g->page;
  IPDoc* doc = page ? page->doc : nullptr;
  // Turning for editing is not a change to the document, so modified marking is suspended and then
  // set back to its former state, which may itself have been suspended.
  int was = ipDocSuspendModified(doc, 1);
  double s = 0, c = 1;
  kvoSinCos(kvoDegToRad(degrees), &s, &c);
  IPMatrix m{static_cast<float>(c), static_cast<float>(s), static_cast<float>(-s), static_cast<float>(c), 0, 0};
  (void)ipTLGalleyTransform(page, g, 1.0f, &m);
  (void)ipDocSuspendModified(doc, was);
}

// A page's rotation cleared while galleys on it are edited upright: the page's quad space as it
// was, and the number of open brackets.
struct ParkedRotation {
  QuadSpace space;
  uint8_t rotation;
  // Counts the galleys on the page that are currently held upright, not the nested calls for one
  // galley; those are counted in uprightNesting.
  int32_t brackets;
};

// Kept per thread, so the closing call must come from the thread that made the opening one.
thread_local std::unordered_map<IPPage*, ParkedRotation> parkedRotations;

// The first bracket on a page clears its rotation: its displayed orientation becomes its own.
void parkRotation(IPPage* page) {
  if (!page || !page->quadSpace) return;
  ParkedRotation& p = parkedRotations[page];
  if (p.brackets++ > 0) return;
  // Saved even for an unrotated page, so that the bracket count has an entry; its rotation of 0
  // later tells that there is nothing to put back.
  p.space = *page->quadSpace;
  p.rotation = page->rotation;
  if (page->rotation == 0) return;
  QuadSpace& qs = *page->quadSpace;
  // A quarter turn exchanges the sides: 600 by 800 becomes 800 by 600. A half turn keeps them.
  if (page->rotation == 1 || page->rotation == 3) std::swap(qs.width, qs.height);
  qs.transform = nullptr;
  qs.savedTransform = nullptr;
  qs.rotation = 0;
  page->rotation = 0;
}

// The rotation parked on the page (0 when none).
uint8_t parkedRotation(IPPage* page) {
  // An unrotated page with open brackets also gives 0, so the result tells whether a rotation was
  // cleared, not whether an entry exists.
  auto it = page ? parkedRotations.find(page) : parkedRotations.end();
  return it == parkedRotations.end() ? 0 : it->second.rotation;
}

// The last bracket on a page puts its rotation back.
void restoreRotation(IPPage* page) {
  auto it = page ? parkedRotations.find(page) : parkedRotations.end();
  if (it == parkedRotations.end() || --it->second.brackets > 0) return;
  if (it->second.rotation != 0 && page->quadSpace) {
    *page->quadSpace = it->second.space;
    page->rotation = it->second.rotation;
  }
  // Entries are keyed by page pointer; erasing makes the next first bracket save the page's state
  // afresh.
  parkedRotations.erase(it);
}

// The galleys of the chain, in order, each once.
std::vector<galley*> chainGalleys(tline* line) {
  std::vector<galley*> out;
  int32_t steps = 0;
  // A galley is compared just with the one added before it, so the list is free of repeats as long
  // as a galley's lines are adjacent in the chain.
  for (tline* l = ipTLGetFirst(line); l && ++steps < (1 << 22); l = l->next)
    if (l->gal && (out.empty() || out.back() != l->gal)) out.push_back(l->gal);
  return out;
}

}  // namespace

// Opens one bracket on each galley of the chain, to be matched by ipTLChainUnUpright or
// ipTLGalleyUnUpright. The galley is turned at its outermost bracket; after two nested calls the
// first close merely lowers the count and the second turns it back.
void ipTLChainUpright(tline* line) {
  for (galley* g : chainGalleys(line)) {
    if (g->uprightNesting == 0 && g->uprightAngle == 0) {
      double angle = kvoQuadGetAngle(&g->group.quad);
      // A tilt under one degree counts as upright, which spares nearly level text a turn and a
      // turn back.
      if (std::fabs(angle) < 1.0) angle = 0;
      // The page's rotation is cleared while the galley is edited: the lines are measured and
      // placed in the page's own orientation.
      IPPage* page = g->first ? g->first->page : g->page;
      parkRotation(page);
      // A level galley on a page whose rotation was cleared is turned by 0, so that its lines are
      // placed in the page's new orientation.
      if (angle != 0 || parkedRotation(page) != 0) {
        turnGalley(g, -angle);
        g->uprightAngle = angle;
      }
    }
    g->uprightNesting++;
  }
}

namespace {

// Closes one upright bracket of the galley; at the last one the page's parked rotation is put
// back. True when the galley is to be turned back (by its stored angle, which may be 0: its
// lines are placed again in the page's displayed orientation).
bool releaseUpright(IPPage* page, galley* gal) {
  // A close without a matching open is ignored, and inner closes just lower the count.
  if (!gal || gal->uprightNesting <= 0 || --gal->uprightNesting > 0) return false;
  if (!page) page = gal->first ? gal->first->page : gal->page;
  // Has to be read before restoreRotation, which may erase the entry that holds the answer.
  bool parked = parkedRotation(page) != 0;
  restoreRotation(page);
  return gal->uprightAngle != 0 || parked;
}

void turnBack(galley* gal) {
  turnGalley(gal, gal->uprightAngle);
  gal->uprightAngle = 0;
}

}  // namespace

void ipTLGalleyUnUpright(IPPage* page, galley* gal) {
  if (releaseUpright(page, gal)) turnBack(gal);
}

void ipTLChainUnUpright(tline* line) {
  // Every bracket is closed first, so that each galley is turned back with its page's rotation
  // in place, whichever galley of the page closed last.
  std::vector<galley*> turn;
  for (galley* g : chainGalleys(line))
    if (releaseUpright(g->first ? g->first->page : g->page, g)) turn.push_back(g);
  for (galley* g : turn) turnBack(g);
}
