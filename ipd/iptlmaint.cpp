/*
 * Keeps text lines, their galleys and the page's object list in step: it marks lines that fall
 * below their galley, detects centred columns, and turns chars held in lines back into loose page
 * objects. A chain linked through next can run over several galleys, so loops meant for one galley
 * stop where gal changes. The release functions, fed by a selection, a rectangle or a whole
 * galley, meet in ipTLReleaseChars, which sorts, records undo, moves the objects and then trims or
 * deletes the galleys it took from. Snapshots of the lines must be recorded before that call.
 * Showing all text and restoring it share a per-thread map.
 */
#include "ipd/iptlmaint.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoQuad.h"
#include "global/utils.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ippage.h"
#include "ipd/ippageops.h"
#include "ipd/ipselect.h"
#include "ipd/iptext.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlautofit.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptline.h"
#include "ipd/iptlreflow.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlspacing.h"
#include "ipd/iptltable.h"
#include "ipd/iptlundo.h"
#include "ipd/ipvisual.h"

namespace {

// Bounds the walks over a chain to about 4.19 million lines, so that a chain linked into a loop
// still ends.
constexpr int32_t kMaxLines = 1 << 22;

// Render mode 3 neither fills nor strokes. A line without chars also gives true, so a caller that
// cares has to skip empty lines itself.
bool allInvisible(const tline* l) {
  for (int32_t i = 0; i < l->count; i++)
    if (ipTextGetRenderMode(l->chars[i]) != 3) return false;
  return true;
}

// The quad's left and right edges after turning it upright by its own angle.
void uprightEdges(const KVOQuad* q, double angle, float* left, float* right, float* width) {
  // Rotating by the negated angle makes the text's baseline horizontal, so the smallest and
  // largest x of the corners are the edges along the text, even for rotated text.
  double a = -angle * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
  const KVOPoint pts[4] = {q->p[1], q->p[2], q->p[0], q->p[3]};
  float lo = 0, hi = 0;
  for (int k = 0; k < 4; k++) {
    float x = static_cast<float>(pts[k].x * c - pts[k].y * s);
    if (k == 0 || x < lo) lo = x;
    if (k == 0 || x > hi) hi = x;
  }
  *left = lo;
  *right = hi;
  *width = hi - lo;
}

double quadAngle(const KVOQuad* q) { return kvoQuadGetAngle(q); }

// Such a line has no text whose edges could be compared, so the column test skips it.
bool loneParaMark(const tline* l) { return l->count == 1 && ipTLIsParaBreakAt(l, 0); }

}  // namespace

// ---- overset ----

bool ipTLLineIsBlank(const tline* line) {
  // A null line counts as blank. Codes up to 32 do not make a line visible, which covers space,
  // tab and line ends.
  if (!line) return true;
  for (int32_t i = 0; i < line->count; i++)
    if (ipTLGetUnicode(line, i) > 32) return false;
  return true;
}

// Works in two passes over the whole chain: the first clears the overset flags, the second hides
// or shows the lines and sets the flag again per galley. It returns 1 even when a call inside
// failed.
int ipTLChainMarkOverset(tline* line) {
  tline* head = ipTLGetFirst(line);
  int32_t steps = 0;
  for (tline* l = head; l && steps++ < kMaxLines; l = l->next)
    if (l->gal && ipTLGalleyGetOverset(l->gal)) (void)ipTLGalleySetOverset(l->gal, 0);
  galley* current = nullptr;
  bool over = false;
  steps = 0;
  for (tline* l = head; l && steps++ < kMaxLines; l = l->next) {
    // The result for a galley is written when the walk reaches a line of another one, so over
    // gathers the findings of a run of lines with the same gal. It starts from the galley's own
    // test and can be raised by a line, not lowered.
    if (l->gal != current) {
      if (current) (void)ipTLGalleySetOverset(current, over ? 1 : 0);
      current = l->gal;
      over = current && ipTLGalleyIsOverset(current);
    }
    // Empty lines keep the hidden state they had.
    if (l->count <= 0) continue;
    bool below = ipTLLineOverset(l, nullptr, nullptr);
    ipTLSetHidden(l, below ? 1 : 0);
    // A blank line below the edge is hidden too, but no text is lost by that, so it does not make
    // the galley overset.
    if (below && !ipTLLineIsBlank(l)) over = true;
  }
  // No further line follows to trigger the write for the last galley.
  if (current) (void)ipTLGalleySetOverset(current, over ? 1 : 0);
  kvoClearError();
  return 1;
}

void ipTLGalleyHideOversetTail(galley* gal) {
  if (!gal || !gal->first) return;
  bool overset = ipTLGalleyGetOverset(gal) != 0;
  // The tail starts at the first invisible line after the last line with visible text. With lines
  // visible, invisible, visible, invisible, invisible, the second line becomes candidate, the
  // third resets it, and the fourth stays as the start.
  tline* candidate = nullptr;
  for (tline* l = gal->first; l && l->gal == gal; l = l->next) {
    // Lines with one char or none say nothing about the text, for example a lone paragraph mark,
    // so they neither start nor end a tail.
    if (l->count == 1 || l->count == 0) continue;
    if (!allInvisible(l))
      candidate = nullptr;
    else if (!candidate && overset)
      candidate = l;
  }
  // A galley that is invisible from its first line on is left alone, since hiding it would leave
  // nothing shown.
  if (!candidate || candidate == gal->first) return;
  // This also hides the short lines that the search passed over.
  for (tline* l = candidate; l && l->gal == gal; l = l->next) ipTLSetHidden(l, 1);
  gal->layoutCount++;
}

// ---- columns and one-line flags ----

int ipTLGalleyColumnAlign(galley* gal) {
  // Returns 'C' when the lines share a middle, 'F' when their edges also agree, else 'L'. Fewer
  // than two lines in the galley give 'L'.
  if (!gal || !gal->first || !gal->first->next || gal->first->next->gal != gal) return 'L';
  // All lines are turned by the first line's angle, so their edges are measured along the same
  // axis.
  double angle = quadAngle(&gal->first->quad);
  float l0, r0, w0;
  uprightEdges(&gal->first->quad, angle, &l0, &r0, &w0);
  double sum = 0;
  int32_t n = 0;
  for (tline* l = gal->first->next; l && l->gal == gal; l = l->next) {
    if (l->count == 0 || loneParaMark(l)) continue;
    float left, right, width;
    uprightEdges(&l->quad, angle, &left, &right, &width);
    float dl = l0 - left, dr = r0 - right;
    float w = width > w0 ? width : w0;
    // dl + dr is twice the distance between the two middles. Against a first line from 100 to 200,
    // a line from 110 to 190 gives -10 + 10 = 0 and passes; one from 100 to 180 gives 0 + 20,
    // which is 20% of the width 100, and ends the test with 'L'.
    if (w > 0 && std::fabs(dr + dl) * 100 / w > 2) return 'L';
    sum += std::fabs(dl);
    n++;
  }
  if (n == 0) return 'L';
  // The middles agree here, so the left edges alone tell whether widths differ: a mean shift below
  // 1 unit means lines of equal width.
  return sum / n < 1 ? 'F' : 'C';
}

void ipTLGalleyMakeCentredColumn(galley* gal) {
  if (!gal || !gal->first) return;
  (void)ipTLGalleySetStamp(gal, "GalleyColumn", 1);
  IPObj centre;
  for (tline* l = gal->first; l && l->gal == gal; l = l->next) {
    // Paragraph values are set once per paragraph, at the line with its mark. The galley's last
    // line is taken even without a mark, as its paragraph may run on elsewhere. The indents are
    // zeroed because they would move the middle.
    if (!ipTLEndsWithParaMark(l) && (l->next && l->next->gal == gal)) continue;
    (void)ipTLSetParaAttr(l, "TextAlign", ipObjSetName("Center", &centre));
    (void)ipTLSetParaReal(l, "TextIndent", 0);
    (void)ipTLSetParaReal(l, "StartIndent", 0);
    (void)ipTLSetParaReal(l, "EndIndent", 0);
  }
  kvoClearError();
}

int ipTLPageDetectColumns(IPPage* page) {
  if (!page) return 0;
  for (galley* g = ipTLPageGetGalleys(page); g; g = g->next) {
    // Restored galleys and those with a single line are skipped.
    if (!g->first || g->restored || !g->first->next || g->first->next->gal != g) continue;
    // The tolerance is measured over the whole chain, whose chars this loop leaves as they
    // are (it sets paragraph values only): measured once for the galley's lines.
    float tol = -1;
    for (tline* l = g->first; l && l->gal == g; l = l->next) {
      int32_t n = ipTLCountParaLines(l);
      // A paragraph of several lines is stepped over here and left to ipTLFixCentredLines; the
      // tests below are for one-line paragraphs.
      if (n >= 2) {
        tline* last = l;
        for (int32_t k = 1; k < n && last->next; k++) last = last->next;
        // The paragraph runs on into another galley, so no further paragraph starts in this one.
        if (last->gal != g) {
          ipTLFixCentredLines(g->first);
          break;
        }
        // The loop's own step then moves to the line after the paragraph.
        l = last;
        continue;
      }
      if (tol < 0) tol = ipTLAlignTolerance(l);
      if (!ipTLParaCentred(l, tol) || ipTLGetParaAttr(l, "TabStops")) continue;
      // A line can look centred by chance. When the next line is not centred and starts at the
      // same x within 0.1, both are taken as left-aligned text and the value is not set.
      tline* next = l->next;
      if (next && next->gal == g && next->count > 0 && l->count > 0 && !ipTLParaCentred(next, tol) &&
          std::fabs(l->chars[0]->quad.p[1].x - next->chars[0]->quad.p[1].x) < 0.1f)
        continue;
      IPObj centre;
      (void)ipTLSetParaAttr(l, "TextAlign", ipObjSetName("Center", &centre));
    }
    ipTLFixCentredLines(g->first);
  }
  // Runs after the line-by-line pass and looks at galleys as a whole; a 'C' result overrides the
  // alignment and indents of all their paragraphs.
  for (galley* g = ipTLPageGetGalleys(page); g; g = g->next)
    if (g->first && !g->restored && ipTLGalleyColumnAlign(g) == 'C') ipTLGalleyMakeCentredColumn(g);
  kvoClearError();
  // With table detection on, stacked one-line galleys of a column take a common width.
  return ipPageAlignGalleyColumns(page);
}

void ipTLGalleySetOneLine(galley* gal, int on) {
  if (!gal) return;
  for (tline* l = gal->first; l && l->gal == gal; l = l->next) l->noWrap = on ? 1 : 0;
}

void ipTLMarkOneLineGalleys(IPVis* list) {
  for (IPVis* v = list; v; v = v->next) {
    if (v->type != IP_VIS_GROUP) continue;
    if (v->groupKind == IP_GROUP_GALLEY) {
      galley* g = ipTLGalleyFromGroup(v);
      tline* first = g ? g->first : nullptr;
      if (!first) continue;
      // Judged by the chain, not the galley: a neighbour on either side means the text already
      // flows over lines, so wrapping stays allowed. A lone line is kept from wrapping unless an
      // auto-fit mode is set.
      if (first->prev || first->next)
        first->noWrap = 0;
      else
        first->noWrap = ipTLAutoFitMode(g) ? 0 : 1;
    } else if (v->groupKind == IP_GROUP_SELECT || v->groupKind == IP_GROUP_CLIP || v->groupKind == IP_GROUP_FORM) {
      // Galleys can sit inside these containers; groups of other kinds are not entered.
      ipTLMarkOneLineGalleys(v->child);
    }
  }
}

void ipTLPageMarkOneLineGalleys(IPPage* page, IPVis* obj) {
  if (!page) return;
  int code = 0;
  // A given object is a starting point: the objects after it in its list are marked too.
  IPVis* first = obj ? obj : ipPageGetFirstVisObject(page, &code);
  ipTLMarkOneLineGalleys(first);
}

// ---- releasing text objects ----

int ipTLCompareReadingOrder(const IPVis* a, const IPVis* b) {
  // Both objects are turned by the angle of a, so rows are compared along the text direction even
  // on rotated text.
  double angle = quadAngle(&a->quad);
  auto upright = [angle](const IPVis* v) {
    double r = -angle * M_PI / 180.0, c = std::cos(r), s = std::sin(r);
    const KVOPoint pts[4] = {v->quad.p[1], v->quad.p[2], v->quad.p[0], v->quad.p[3]};
    KVORect box{};
    for (int k = 0; k < 4; k++) {
      float x = static_cast<float>(pts[k].x * c - pts[k].y * s);
      float y = static_cast<float>(pts[k].x * s + pts[k].y * c);
      // The first corner seeds the box; starting from zero would pull the origin into it.
      if (k == 0) box = KVORect{y, x, y, x};
      if (y > box.top) box.top = y;
      if (y < box.bottom) box.bottom = y;
      if (x < box.left) box.left = x;
      if (x > box.right) box.right = x;
    }
    return box;
  };
  KVORect ra = upright(a), rb = upright(b);
  float percent = 0;
  // More than 50 percent vertical overlap puts both on one row, ordered left to right; otherwise
  // the higher top comes first. Differences up to 0.0005 count as equal, which absorbs rounding
  // from the rotation.
  if (kvoRectVerticalOverlap(&ra, &rb, &percent) && percent > 50) {
    if (std::fabs(ra.left - rb.left) <= 0.0005f) return 0;
    return ra.left < rb.left ? -1 : 1;
  }
  if (std::fabs(ra.top - rb.top) <= 0.0005f) return 0;
  return ra.top > rb.top ? -1 : 1;
}

int32_t ipTLFirstVisibleIndex(const tline* line) {
  // Markers and space marks do not count as visible. A null line gives -1, like a line without
  // visible chars.
  for (int32_t i = 0; line && i < line->count; i++)
    if (!ipTLIsMarkerAt(line, i) && ipTLGetUnicode(line, i) != IP_TL_SPACE_MARK) return i;
  return -1;
}

void ipTLGalleyDropEmptyTop(galley* gal) {
  // Acts only when the first line has nothing visible; a gap further down is left as it is.
  if (!gal || !gal->first || ipTLFirstVisibleIndex(gal->first) >= 0) return;
  for (tline* l = gal->first; l && l->gal == gal; l = l->next) {
    if (ipTLFirstVisibleIndex(l) >= 0) {
      // The box is recorded before its quad is changed, so that undo has the old one.
      IPDoc* doc = gal->page ? gal->page->doc : nullptr;
      (void)ipTLRecordGalleyBBox(doc ? ipDocGetSelect(doc) : nullptr, gal);
      // Just the two upper corners move, to those of the first line with visible text, so the box
      // shrinks from the top and the remaining text stays in place.
      KVOQuad& q = gal->group.quad;
      q.p[1] = l->quad.p[1];
      q.p[2] = l->quad.p[2];
      kvoQuadBBox(&gal->group.bbox, &q);
      break;
    }
    // Leftover marks are removed from the end, so the index stays valid while the line shrinks.
    // The char is fetched before it leaves the line, since it is still needed for unlinking.
    while (l->count > 0) {
      IPVis* c = l->chars[l->count - 1];
      (void)ipTLRemoveCharAt(l, l->count - 1);
      if (gal->page && ipVisIsLinked(gal->page, c)) ipVisUnlink(gal->page, c);
    }
  }
  kvoClearError();
}

int ipTLReleaseChars(KVOBuffer* objects, IPPage* page, IPVis** first, IPVis** last) {
  if (first) *first = nullptr;
  if (last) *last = nullptr;
  if (!objects || !page) return 0;
  auto** data = reinterpret_cast<IPVis**>(kvoBufferGetData(objects));
  size_t n = kvoBufferGetLength(objects) / sizeof(IPVis*);
  std::vector<IPVis*> list;
  // Null entries are dropped first because the comparison reads both objects.
  for (size_t i = 0; i < n; i++)
    if (data[i]) list.push_back(data[i]);
  if (list.empty()) return 0;
  // The objects are appended to the page in this order, so sorting puts the released text into
  // reading order in the page's list.
  if (shell_sort(list.data(), list.size(), sizeof(IPVis*), [](const void* a, const void* b) {
        return ipTLCompareReadingOrder(*static_cast<IPVis* const*>(a), *static_cast<IPVis* const*>(b));
      }) != 0)
    return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  std::vector<galley*> touched;
  IPSelect* select = page->doc ? page->doc->select : nullptr;
  const bool undoOn = select && ipDocTLUndoOn(page->doc);
  // Taken out of their boxes the chars lose their tab marks and spacing (and boxing them again
  // clears the spacing): undo gives them back.
  if (undoOn)
    for (IPVis* o : list) {
      // An object without tab flag and with all spacing at zero has nothing to lose, so it gets no
      // undo entry.
      if (o->type != IP_VIS_TEXT) continue;
      const IPText& t = o->u.text;
      if (!(t.flags & IP_TEXT_TAB) && t.charSpacing == 0 && t.setCharSpacing == 0 && t.wordSpacing == 0 &&
          t.setWordSpacing == 0)
        continue;
      if (int rc = ipTLUndoSaveTextState(select, o, page->index)) return rc;
    }
  for (IPVis* o : list) {
    galley* g = ipTLGalleyFromVis(page, o);
    tline* holder = o->line;
    bool fromLine = false;
    if (g && holder) {
      int32_t at = -1;
      tline* l = ipTLFindChar(holder, o, &at);
      // The position is checked against the object itself before removal, so that no other char is
      // taken out of the line.
      if (l && at >= 0 && at < l->count && l->chars[at] == o) {
        // Only the last entry is compared, so a galley can be listed twice when chars of two
        // galleys alternate in reading order.
        if (touched.empty() || touched.back() != g) touched.push_back(g);
        int32_t code = ipTLCharCode(o);
        // Paragraph and line marks stay in their line, keeping the breaks of the text left behind.
        if (ipTLCharIsMarker(o) && (code == IP_TL_MARK_PARA || code == IP_TL_MARK_LINE)) continue;
        (void)ipTLRemoveCharAt(l, at);
        ipTLRepositionLine(l);
        fromLine = true;
      }
    }
    // A line's char goes back with its galley's snapshot; any other object is put back at its
    // place by its own entry.
    if (undoOn && !fromLine && ipVisIsLinked(page, o))
      if (int rc = ipTLUndoSave(select, o, nullptr, 0, IP_TLUNDO_DELETE_OBJECT, page->index)) return rc;
    // Unlinking and appending moves the object to the end of the page's list, out of its galley's
    // group.
    if (ipVisIsLinked(page, o)) ipVisUnlink(page, o);
    ipPageSetModified(page);
    // Markers other than those kept above leave the page here and are not put back as objects.
    if (ipTLCharIsMarker(o)) continue;
    o->parent = nullptr;
    ipPageAppendVisObject(page, o);
    if (o->type == IP_VIS_TEXT) {
      // Undo gives the char its property dictionary back.
      if (undoOn && o->u.text.properties) {
        // The entry holds a copy of the dictionary, made before the pointer is cleared below.
        IPTLAttrUndo saved{};
        saved.oldValue = ipdm::nullValue();
        saved.properties = 1;
        saved.oldProperties = ipDictDup(o->u.text.properties);
        if (!saved.oldProperties) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
        if (int rc = ipTLUndoSave(select, o, &saved, sizeof saved, IP_TLUNDO_ATTRIBUTE, page->index)) return rc;
      }
      o->u.text.properties = nullptr;
      if (o->u.text.flags & IP_TEXT_TAB) {
        o->u.text.flags &= ~IP_TEXT_TAB;
        // A tab char may carry a space mark as its last code; it is cut off, but a string with one
        // code is left so that it never becomes empty.
        CodeString* cs = o->u.text.codes;
        if (cs && cs->count > 1 && cs->chars[cs->count - 1].code == IP_TL_SPACE_MARK) cs->count--;
      }
    }
    if (first && !*first) *first = o;
  }
  if (last) *last = page->last;
  for (galley* g : touched) {
    // Covers a galley listed twice that an earlier round has deleted.
    if (g->deleted) continue;
    // A galley with visible text left loses its empty lines at the top; one without is deleted as
    // a whole.
    if (ipTLGalleyCountVisibleChars(g) > 0) {
      ipTLGalleyDropEmptyTop(g);
    } else {
      if (int rc = ipPageDeleteObject(page, &g->group)) return rc;
    }
  }
  return 0;
}

int ipTLReleaseSelection(IPTLSelection* sel, IPVis** first, IPVis** last) {
  if (first) *first = nullptr;
  if (last) *last = nullptr;
  if (!sel) return 0;
  // The chars are gathered first, because releasing them changes the lines being enumerated. Line
  // snapshots for undo are left to the caller, as ipTLGalleyDissolve does.
  KVOBuffer* buffer = kvoBufferCreateX();
  if (!buffer) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  int rc = ipTLSelectEnumChars(
      sel, [](IPVis* ch, tline*, int32_t, void* user) { return kvoBufferAppendPtr(static_cast<KVOBuffer*>(user), ch); },
      buffer);
  tline* line = nullptr;
  int32_t at = -1;
  ipTLSelectGetStart(sel, &line, &at);
  // Without a start line there is no page, and nothing is released.
  if (rc == 0) rc = ipTLReleaseChars(buffer, line ? line->page : nullptr, first, last);
  kvoBufferFree(buffer);
  return rc;
}

namespace {

bool insideOrMostly(const KVORect* rect, const IPVis* v) {
  KVORect box = v->bbox;
  kvoRectNormalise(&box);
  // The slack of 0.1 accepts boxes that overshoot the rectangle by rounding.
  if (box.left >= rect->left - 0.1f && box.right <= rect->right + 0.1f && box.bottom >= rect->bottom - 0.1f &&
      box.top <= rect->top + 0.1f)
    return true;
  KVORect in;
  if (!kvoRectsIntersect(&box, rect) || !kvoRectIntersection(&in, &box, rect)) return false;
  float area = kvoRectArea(&box);
  // A 10 by 10 box with 6 of its width inside gives 60 > 50 and is taken; exactly half is not. A
  // box without area can pass only the first test.
  return area > 0 && kvoRectArea(&in) > area / 2;
}

void collectText(IPVis* list, const KVORect* rect, KVOBuffer* out, int* rc) {
  // The shared rc stops the walk at all depths after the first failed append.
  for (IPVis* v = list; v && *rc == 0; v = v->next) {
    if (v->type == IP_VIS_GROUP) {
      collectText(v->child, rect, out, rc);
    } else if (v->type == IP_VIS_TEXT && insideOrMostly(rect, v)) {
      *rc = kvoBufferAppendPtr(out, v);
    }
  }
}

}  // namespace

int ipTLReleaseInRect(IPPage* page, const KVORect* rect, IPVis** first, IPVis** last) {
  if (first) *first = nullptr;
  if (last) *last = nullptr;
  if (!page || !rect) return 0;
  // A copy is normalised, so the caller's rectangle keeps its corners.
  KVORect r = *rect;
  kvoRectNormalise(&r);
  KVOBuffer* buffer = kvoBufferCreateX();
  if (!buffer) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  int rc = 0;
  // The search finishes before anything is released, since releasing relinks the objects it walks
  // over.
  collectText(page->first, &r, buffer, &rc);
  if (rc == 0) rc = ipTLReleaseChars(buffer, page, first, last);
  kvoBufferFree(buffer);
  return rc;
}

galley** ipTLSelectGalleysInRect(IPPage* page, const KVORect* rect, int32_t* count) {
  if (count) *count = 0;
  if (!page || !rect) return nullptr;
  KVORect r = *rect;
  kvoRectNormalise(&r);
  std::vector<galley*> found;
  for (galley* g = ipTLPageGetGalleys(page); g; g = g->next) {
    if (g->deleted || !g->first) continue;
    KVORect box = g->group.bbox;
    kvoRectNormalise(&box);
    // Touching the rectangle is enough here, unlike the more-than-half rule for single objects.
    if (kvoRectsIntersect(&box, &r)) found.push_back(g);
  }
  if (found.empty()) return nullptr;
  // The caller frees the array with free(). Null means either nothing found or no memory, with
  // count 0 in both cases.
  auto** out = static_cast<galley**>(malloc(found.size() * sizeof(galley*)));
  if (!out) return nullptr;
  for (size_t i = 0; i < found.size(); i++) out[i] = found[i];
  if (count) *count = static_cast<int32_t>(found.size());
  return out;
}

int ipTLReleaseGalley(galley* gal, IPVis** first, IPVis** last) {
  if (first) *first = nullptr;
  if (last) *last = nullptr;
  if (!gal || !gal->page) return 0;
  // Copied because the galley may be deleted during the release. Text is taken by this box, so
  // chars of overlapping galleys can go too, which is why the chains of all galleys touching it
  // are recorded.
  KVORect box = gal->group.bbox;
  int32_t n = 0;
  galley** there = ipTLSelectGalleysInRect(gal->page, &box, &n);
  // Each chain once, whatever its layouts so far: undo puts every char back from these.
  std::vector<tline*> chains;
  for (int32_t i = 0; i < n; i++) {
    tline* head = ipTLGetFirst(there[i]->first);
    if (std::find(chains.begin(), chains.end(), head) != chains.end()) continue;
    chains.push_back(head);
    (void)ipTLRecordSnapShotsForced(head);
  }
  free(there);
  return ipTLReleaseInRect(gal->page, &box, first, last);
}

int ipTLGalleyDissolve(galley* gal, IPTLSelection* sel, IPVis** first, IPVis** last) {
  // Without a selection the whole galley is released; with one, gal is not used and only the
  // selected chars go.
  if (!sel) return ipTLReleaseGalley(gal, first, last);
  (void)ipTLRecordSnapShotsForced(sel->tline);
  return ipTLReleaseSelection(sel, first, last);
}

bool ipGalleyCanRebuild(const galley* gal) {
  if (!gal || gal->deleted || !gal->first || !gal->page) return false;
  // The galley must begin its chain, and the whole chain must lie on one page. Lines without a
  // galley are accepted if their page matches.
  if (ipTLGetFirst(gal->first) != gal->first) return false;
  int32_t steps = 0;
  for (const tline* l = gal->first; l && steps < (1 << 22); l = l->next, steps++)
    if (l->page != gal->page || (l->gal && l->gal->page != gal->page)) return false;
  return true;
}

// ---- showing all text ----

namespace {
// Render bytes saved while all text is shown, by object (editing thread only).
thread_local std::unordered_map<const IPVis*, uint8_t> savedRender;
}  // namespace

void ipTLShowAllTextInList(IPVis* list, int restore) {
  for (IPVis* v = list; v; v = v->next) {
    if (v->type == IP_VIS_GROUP) {
      if (v->groupKind != IP_GROUP_SHADE) ipTLShowAllTextInList(v->child, restore);
      continue;
    }
    if (v->type != IP_VIS_TEXT) continue;
    if (!restore) {
      // emplace keeps an existing entry, so showing twice without a restore does not overwrite the
      // saved byte with the changed one.
      savedRender.emplace(v, v->textRender);
      ipTextSetRenderMode(v, 0);
    } else {
      auto it = savedRender.find(v);
      // Objects with no saved byte, such as text added since, are left as they are.
      if (it == savedRender.end()) continue;
      if ((it->second & 0x0F) == 3) ipTextSetRenderMode(v, 3);
      // Entries are keyed by address, so a used one is dropped before another object can come to
      // have the same address.
      savedRender.erase(it);
    }
  }
}

void ipTLShowAllText(IPPage* page, int restore) {
  if (page) ipTLShowAllTextInList(page->first, restore);
}

IPVis* ipTLFindFirstGalley(IPVis* list) {
  // Searches depth first in list order and returns the group object, not its galley; null when the
  // list holds none.
  for (IPVis* v = list; v; v = v->next) {
    if (v->type != IP_VIS_GROUP) continue;
    if (v->groupKind == IP_GROUP_GALLEY) return v;
    if (IPVis* inner = ipTLFindFirstGalley(v->child)) return inner;
  }
  return nullptr;
}
