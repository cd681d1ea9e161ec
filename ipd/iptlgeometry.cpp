// Text-box geometry (see ipd/iptlgeometry.h). Every walk along a chain is bounded so that a
// damaged chain cannot hang an edit.
#include "ipd/iptlgeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipborder.h"
#include "ipd/ipmatrix.h"
#include "ipd/ippage.h"
#include "ipd/ipselect.h"
#include "ipd/ipselecttransform.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstyle.h"
#include "ipd/iptext.h"
#include "ipd/ipthinimages.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlautofit.h"
#include "ipd/iptlchain.h"
#include "ipd/iptldelete.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptline.h"
#include "ipd/iptllink.h"
#include "ipd/iptlreflow.h"
#include "ipd/iptlrunaround.h"
#include "ipd/iptlselect.h"
#include "ipd/iptltab.h"
#include "ipd/iptlundo.h"
#include "ipd/ipvisual.h"
#include "ipd/ipvisualtransform.h"

namespace {

// Keeps a text box and the lines laid out in it in step while the box is aligned, grown, resized,
// transformed or clipped to the page. A galley's bbox and quad describe the same box, so code that
// sets one derives the other, then moves or marks the lines and hands over to settling or reflow.
// Growth runs from the last text line outward: new bottom, rounding, objects below, then page
// height. Lines of linked galleys form one list, so a loop meant for one box also tests that the
// line still belongs to it.
constexpr int32_t kMaxSteps = 1 << 22;

// The counter must start at 0 and be shared by the whole loop. The walk ends at a null line or
// once the count reaches the limit, so a circular list ends like a long one, without an error.
bool walk(const tline* l, int32_t* steps) { return l && ++*steps < kMaxSteps; }

float height(const KVORect& r) { return r.top - r.bottom; }

// The galley of the chain's first line.
galley* headOf(const galley* gal) {
  // Falls back to the galley itself when it has no lines or the first line has no galley, so the
  // result is null only for a null argument.
  tline* first = gal ? ipTLGetFirst(gal->first) : nullptr;
  return first && first->gal ? first->gal : const_cast<galley*>(gal);
}

// The last galley of the chain holding the line.
galley* lastGalleyOf(tline* line) {
  galley* g = line ? line->gal : nullptr;
  // Hops from box to box through the line after each box's last line, rather than visiting every
  // line. It stops when that line is missing, has no galley, or still belongs to the same box.
  for (int32_t k = 0; g && k < kMaxSteps; k++) {
    tline* last = ipTLGalleyGetLastTLine(g);
    if (!last || !last->next || !last->next->gal || last->next->gal == g) break;
    g = last->next->gal;
  }
  return g;
}

IPObj* entry(galley* gal, const char* key) {
  return gal && gal->dict ? ipStyleGet(gal->dict, key) : nullptr;
}

// Both flags are set together here; ipTLGalleyTransformBox sets only changed before it reflows the
// chain.
void markLine(tline* l) { l->changed = l->dirty = 1; }

// A runaround profile is measured for one box: after the box changes, it is measured again
// (offsets as they stand) and the lines are marked for layout.
void refreshProfile(galley* gal) {
  // A galley without a profile must not gain one here, hence the early return. The outcome of
  // measuring again is ignored and any error it recorded is cleared, so callers carry on either
  // way.
  if (!ipTLGalleyHasProfile(gal)) return;
  ipTLGalleyFreeProfile(gal);
  (void)ipTLGalleyComputeRunaround(gal, 0.0f);
  kvoClearError();
}

// A rotation by the angle (degrees) about the origin.
IPMatrix rotation(double degrees) {
  double s = 0, c = 1;
  kvoSinCos(kvoDegToRad(degrees), &s, &c);
  // The four terms are cos, sin, -sin, cos with no translation: 90 degrees gives 0, 1, -1, 0.
  // Turning by -angle and later by angle therefore brings a shape back, up to float rounding.
  return IPMatrix{static_cast<float>(c), static_cast<float>(s), static_cast<float>(-s), static_cast<float>(c), 0, 0};
}

// The quad is rebuilt as an upright rectangle, so any rotation it held is lost; turned boxes go
// through ipTLGalleyResizeTurned. baseQuad is left for the caller to update.
void setBox(galley* gal, const KVORect& r) {
  gal->group.bbox = r;
  kvoQuadFromRect(&gal->group.quad, &r);
}

}  // namespace

// ---- vertical alignment ----

bool ipTLAlignIsJustified(int letter) { return letter == 'F' || letter == 'A' || letter == 'f'; }

// Unites the line boxes from the first line through the last text line, so empty lines after the
// text do not count. A galley without lines gives an all-zero rectangle.
void ipTLGalleyTextBox(KVORect* out, const galley* gal) {
  if (!out) return;
  *out = KVORect{};
  if (!gal || !gal->first) return;
  tline* last = ipTLGalleyGetLastTextLine(gal);
  bool any = false;
  int32_t steps = 0;
  for (tline* l = gal->first; walk(l, &steps) && l->gal == gal; l = l->next) {
    // The first box is copied instead of united, since a union with the zeroed rectangle would
    // stretch the result to the origin.
    if (any) {
      kvoRectUnionRaw(out, out, &l->box);
    } else {
      *out = l->box;
      any = true;
    }
    if (l == last) break;
  }
}

// Moves the given line and those after it in the same galley, not the whole chain. A positive dy
// moves up, because tops are greater than bottoms here.
void ipTLMoveLines(tline* line, float dy) {
  if (!line) return;
  galley* g = line->gal;
  int32_t steps = 0;
  for (tline* l = line; walk(l, &steps) && l->gal == g; l = l->next) {
    ipTLMoveBaseline(l, 0, dy);
    markLine(l);
  }
}

// Works in two moves: text to the top of the box, then down by the spare height. With a box 100
// high and text 40 high the slack is 60, so 'M' moves the lines by -30 and 'B' by -60. Other
// letters that pass the first test get only the move to the top.
void ipTLGalleyVAlignLines(galley* gal, int letter) {
  if (!gal || !gal->first || letter == 'T' || letter == 'F' || letter == 0) return;
  KVORect b, t;
  ipTLGalleyGetPageBBox(gal, &b);
  ipTLGalleyTextBox(&t, gal);
  float textHeight = height(t), boxHeight = height(b);
  // The text top meets the box top first.
  if (std::fabs(b.top - t.top) > 1.0f) ipTLMoveLines(gal->first, b.top - t.top);
  // Text taller than the box stays at the top; a negative slack would push it up out of the box.
  if (textHeight > boxHeight) return;
  float slack = boxHeight - textHeight;
  if (letter == 'M')
    ipTLMoveLines(gal->first, -slack * 0.5f);
  else if (letter == 'B')
    ipTLMoveLines(gal->first, -slack);
}

void ipTLGalleyApplyVAlign(galley* gal) {
  // Only a galley that stands alone is aligned: a line before its first or after its last means
  // the text is linked to another box.
  if (!gal || !gal->first || gal->first->prev) return;
  tline* last = ipTLGalleyGetLastTLine(gal);
  if (last && last->next) return;
  ipTLGalleyVAlignLines(gal, ipTLGalleyGetVAlign(gal));
}

bool ipTLGalleyIsTallEnough(galley* gal) {
  if (!gal || !gal->first || ipGetLayoutInProgress()) return false;
  tline* first = gal->first;
  // The line is repositioned before its box and baseline are read, as the ascent is the distance
  // between them. An ascent of 9 needs a box at least 18 high.
  ipTLRepositionLine(first);
  KVORect b;
  ipTLGalleyGetPageBBox(gal, &b);
  float ascent = first->box.top - first->baseline;
  return height(b) >= 2 * ascent;
}

// ---- growth ----

int ipTLGalleyGetCanGrow(galley* gal, int32_t* minHeight) {
  // The minimum is filled in before any refusal, so a caller gets 4 even when the answer is 0.
  if (minHeight) *minHeight = 4;
  if (!gal || !gal->first) return 0;
  if (ipTLAutoFitMode(headOf(gal)) != 0 || gal->first->noWrap) return 0;
  if (ipTLCountGalleyChanges(ipTLGetFirst(gal->first)) > 1) return 0;
  IPObj* can = entry(gal, "CanGrow");
  // Without a boolean CanGrow entry the galley has no choice of its own, and the overset setting
  // decides.
  if (!can || can->type != IP_BOOL) {
    if (minHeight) *minHeight = 4;
    return ipGetOversetRemedy() ? 1 : 0;
  }
  IPObj* least = entry(gal, "MinHeight");
  // CanGrow without an integer MinHeight yields the largest integer. ipTLGalleyGrow then cuts that
  // to the present height in whole points and stores it, which keeps the box from shrinking
  // noticeably.
  if (minHeight) *minHeight = least && least->type == IP_INT ? least->u.i : INT32_MAX;
  return can->u.i ? 1 : 0;
}

int ipTLGalleySetCanGrow(galley* gal, int on) {
  IPDict* d = ipTLGalleyGetDict(gal);
  // A missing dictionary is an error only for a galley that has lines; a null or empty one is
  // quietly skipped.
  if (!d) return gal && gal->first ? ipdm::errOr(KVO_ERR_MEMORY) : 0;
  if (int rc = ipdm::putBool(d, "CanGrow", on ? 1 : 0)) return rc;
  return ipdm::putInt(d, "MinHeight", 4);
}

float ipTLGalleyGetGrowthStep(galley* gal) {
  // The two defaults differ: no dictionary at all means a step of 1, while a dictionary without a
  // numeric GrowthStep means 0, which turns rounding off in ipTLGalleyRoundGrowth.
  if (!gal || !gal->dict) return 1.0f;
  IPObj* v = entry(gal, "GrowthStep");
  if (v && v->type == IP_REAL) return v->u.r;
  if (v && v->type == IP_INT) return static_cast<float>(v->u.i);
  return 0;
}

bool ipTLGalleyGetMoveObjects(galley* gal) {
  // Here too the missing dictionary and the missing entry differ: the first allows objects to be
  // moved, the second does not.
  if (!gal || !gal->dict) return true;
  IPObj* v = entry(gal, "MoveObjects");
  return v && v->type == IP_BOOL && v->u.i;
}

// Lowers the new bottom so that the page height plus the growth is a whole number of steps. With a
// page 792 high, a step of 36 and a growth of 10, d is 802 and n is 22; the next multiple is 828,
// so the bottom drops another 26 and the total growth is 36.
void ipTLGalleyRoundGrowth(IPPage* page, galley* gal, const KVORect* old) {
  if (!page || !gal || !old) return;
  float step = ipTLGalleyGetGrowthStep(gal);
  if (step == 0) return;
  KVORect p;
  ipPageGetCropBox(page, &p);
  if (page->quadSpace && page->quadSpace->transform) kvoRectRotate(page->quadSpace, &p);
  float bottom = gal->group.bbox.bottom;
  float d = p.top - (bottom - old->bottom + p.bottom);
  float e = d / step;
  float n = std::floor(e);
  // A remainder below 0.005 of a step counts as already whole, so float noise does not add an
  // entire extra step.
  if (e - n >= 0.005f) {
    float growth = (n + 1) * step;
    gal->group.bbox.bottom = d - growth + bottom;
  }
}

// Sorts objects by their place against the band, in view coordinates: those wholly below it move
// by dy, those overlapping its height go to ipVisShiftInBand, and those at or above its top stay.
// The first failure ends the run, and objects moved before it stay moved.
int ipTLPushObjectsBelow(IPPage* page, galley* gal, IPVis* first, const KVORect* band, float dy,
                         const QuadSpace* qs) {
  if (!page || !band) return 0;
  IPSelect* select = page->doc ? page->doc->select : nullptr;
  // The document's selection serves as the tool for moving objects one at a time, so whatever the
  // user had selected is cleared.
  if (select) (void)ipSelectClear(select);
  for (IPVis* v = first; v; v = v->next) {
    if (gal && v == &gal->group) continue;
    // A clip group is entered rather than moved as a whole, so each object inside is judged by its
    // own box.
    if (v->type == IP_VIS_GROUP && v->groupKind == IP_GROUP_CLIP) {
      if (int rc = ipTLPushObjectsBelow(page, gal, v->child, band, dy, qs)) return rc;
      continue;
    }
    if (!ipVisIsSelectable(v) || v->hidden || ipVisIsLocked(v)) continue;
    KVORect r = v->bbox;
    if (qs && qs->transform) kvoRectRotate(qs, &r);
    if (r.top < band->bottom) {
      if (!select) continue;
      if (int rc = ipSelectAdd(select, page, v, 1)) return rc;
      KVORect moved = r;
      moved.bottom += dy;
      moved.top += dy;
      int rc = ipSelectMoveByRects(&r, select, &moved, page->index);
      (void)ipSelectClear(select);
      if (rc) return rc;
    } else if (r.bottom < band->top) {
      if (int rc = ipVisShiftInBand(page, v, dy, band, qs)) return rc;
    }
  }
  return 0;
}

int ipTLGalleyPushObjectsDown(IPPage* page, galley* gal, float dy) {
  if (!page || !gal || !ipTLGalleyGetMoveObjects(gal)) return 0;
  tline* first = ipTLGetFirst(gal->first);
  // The chain is taken out of its upright state while page objects are compared with the box. The
  // call after the push restores it, and rc is held until then so that a failure restores it too.
  ipTLChainUnUpright(first);
  QuadSpace qs{};
  ipPageGetQuadSpace(page, &qs);
  KVORect band;
  ipTLGalleyGetPageBBox(gal, &band);
  // The box has already grown, so taking dy off gives back the old bottom edge: a bottom moved
  // from 500 to 480 has dy -20, and the band ends at 500 again. Objects that were below the old
  // box are then found.
  band.bottom -= dy;
  int rc = ipTLPushObjectsBelow(page, gal, page->first, &band, dy, &qs);
  ipTLChainUpright(first);
  return rc;
}

int ipTLGalleyGrowPage(IPPage* page, galley* gal, float dy) {
  if (!page || !gal || !ipTLGalleyGetMoveObjects(gal)) return 0;
  KVORect crop;
  ipPageGetCropBox(page, &crop);
  // For rotation 1 or 3 the crop box's width is the height as seen. The page is scaled by (h - dy)
  // / h, so 792 with dy -36 becomes 828.
  float h = page->rotation == 1 || page->rotation == 3 ? crop.right - crop.left : crop.top - crop.bottom;
  if (h <= 0) return 0;
  QuadSpace qs{};
  ipPageGetQuadSpace(page, &qs);
  return ipPageResize(page, nullptr, (h - dy) / h, 1.0, 2, &qs, 0);
}

int ipTLGalleyGrow(tline* line) {
  if (!line || !line->gal) return 0;
  int32_t minHeight = 0;
  if (!ipTLGalleyGetCanGrow(line->gal, &minHeight)) return 0;
  // A copy, because box below is a reference into the galley and changes as the new bottom is
  // worked out; rounding and dy both need the old value.
  KVORect old = line->gal->group.bbox;
  IPPage* page = line->gal->first ? line->gal->first->page : line->page;
  galley* g = lastGalleyOf(line);
  if (!g || !g->first) return 0;
  tline* l = g->first;
  int32_t steps = 0;
  while (walk(l, &steps) && l->next && l->next->count > 0) l = l->next;
  KVORect& box = g->group.bbox;
  float h = height(box);
  // A minimum above the present height is cut to that height and stored, so asking for the minimum
  // cannot by itself enlarge the box.
  if (static_cast<float>(minHeight) > h) {
    minHeight = static_cast<int32_t>(h);
    if (IPDict* d = ipTLGalleyGetDict(g)) (void)ipdm::putInt(d, "MinHeight", minHeight);
  }
  // Differences of up to one point between text and box are ignored, which avoids moving objects
  // and the page for tiny changes. The minimum height is applied afterwards and can undo part of a
  // shrink.
  if (std::fabs(l->box.bottom - box.bottom) > 1.0f) box.bottom = l->box.bottom;
  if (static_cast<float>(minHeight) > height(box)) box.bottom = box.top - static_cast<float>(minHeight);
  ipTLGalleyRoundGrowth(page, g, &old);
  float dy = box.bottom - old.bottom;
  kvoQuadFromRect(&g->group.quad, &box);
  if (std::fabs(dy) < 0.0005f) return 0;
  if (int rc = ipTLGalleyPushObjectsDown(page, g, dy)) return rc;
  return ipTLGalleyGrowPage(page, g, dy);
}

// Takes a rectangle as seen on a possibly rotated page. The quad is turned back to page
// coordinates first and the bbox taken from it, so the order matters.
void ipTLGalleySetShownRect(galley* gal, IPPage* page, const KVORect* shown) {
  if (!gal || !shown) return;
  KVORect r = *shown;
  kvoRectNormalise(&r);
  kvoQuadFromRect(&gal->group.quad, &r);
  if (page && page->quadSpace && page->quadSpace->transform) kvoQuadUnrotate(page->quadSpace, &gal->group.quad);
  kvoQuadBBox(&gal->group.bbox, &gal->group.quad);
  gal->baseQuad = gal->group.quad;
}

// ---- resizing ----

int ipTLGalleyResize(galley* gal, const KVORect* rect) {
  if (!gal || !rect || !gal->first) return 0;
  IPDoc* doc = gal->first->page ? gal->first->page->doc : nullptr;
  // The text and the box are recorded for undo before anything moves; recorded later, they would
  // hold the new positions. The selection returned here is owned by this function and freed at
  // once.
  if (IPTLSelection* all = ipTLSelectAll(gal->first)) {
    (void)ipTLRecordSelection(all);
    free(all);
  }
  (void)ipTLRecordGalleyBBox(doc ? doc->select : nullptr, gal);
  KVORect b = gal->group.bbox;
  KVORect r = *rect;
  kvoRectNormalise(&r);
  // The lines follow the top edge if it moved, and follow the bottom edge only when the top stayed
  // put.
  if (std::fabs(b.top - r.top) >= 0.0005f)
    ipTLMoveLines(gal->first, r.top - b.top);
  else if (std::fabs(b.bottom - r.bottom) >= 0.0005f)
    ipTLMoveLines(gal->first, r.bottom - b.bottom);
  if (std::fabs(r.left - b.left) >= 0.0005f || std::fabs(r.right - b.right) >= 0.0005f) {
    // Each side shifts by its own amount, so lines keep their distance from the box edges. A box
    // going from 100..300 to 120..280 has dl 20 and dr -20, and a left extent of 130 becomes 150.
    float dl = r.left - b.left, dr = r.right - b.right;
    int32_t steps = 0;
    for (tline* l = gal->first; walk(l, &steps) && l->gal == gal; l = l->next) {
      l->box.left += dl;
      l->leftExtent += dl;
      l->box.right += dr;
      l->rightExtent += dr;
      markLine(l);
    }
  }
  setBox(gal, r);
  refreshProfile(gal);
  gal->baseQuad = gal->group.quad;
  if (IPPage* page = gal->first->page) (void)ipVisRebuildBorderBackground(page, &gal->group);
  int rc = ipTLGalleySettle(gal);
  if (doc) ipDocSetModified(doc);
  return rc;
}

int ipTLGalleyResizeTurned(galley* gal, const KVORect* rect) {
  if (!gal || !rect || !gal->first) return 0;
  tline* first = ipTLGetFirst(gal->first);
  // The angle must be read before the chain is made upright. The wanted rectangle is then turned
  // by the opposite angle, so ipTLGalleyResize can work with an upright box.
  double angle = kvoQuadGetAngle(&gal->group.quad);
  ipTLChainUpright(first);
  IPMatrix turn = rotation(-angle);
  KVORect r;
  ipMatrixTransformRect(&r, &turn, rect);
  kvoRectNormalise(&r);
  int32_t steps = 0;
  // Clearing noWrap lets the lines wrap to the new width.
  for (tline* l = gal->first; walk(l, &steps) && l->gal == gal; l = l->next) l->noWrap = 0;
  (void)ipTLGalleySetStamp(gal, "GalleyColumn", 0);
  int rc = ipTLGalleyResize(gal, &r);
  ipTLChainUnUpright(first);
  return rc;
}

// ---- transforming ----

bool ipTLIsRunaround(const tline* line) { return line && line->runaround; }

void ipTLSetRunaround(tline* line, int on) {
  // Setting the state a line already has does nothing, so the line is not marked for layout
  // needlessly.
  if (!line || (line->runaround != 0) == (on != 0)) return;
  line->runaround = on ? 1 : 0;
  markLine(line);
}

// Any line of the galley will do as argument, since the walk restarts at the first line. Runaround
// lines keep their own extents, which the plain box edges would overwrite.
void ipTLGalleySetLineExtents(tline* line) {
  galley* g = line ? line->gal : nullptr;
  if (!g) return;
  KVORect b = g->group.bbox;
  int32_t steps = 0;
  for (tline* l = g->first; walk(l, &steps) && l->gal == g; l = l->next)
    if (!l->runaround) {
      l->leftExtent = b.left;
      l->rightExtent = b.right;
    }
}

void ipTLGalleyReplaceLines(galley* gal, const IPMatrix* matrix) {
  if (!gal || !gal->first) return;
  ipTLGalleySetLineExtents(gal->first);
  const QuadSpace* qs = gal->first->page ? gal->first->page->quadSpace : nullptr;
  int32_t steps = 0;
  for (tline* l = gal->first; walk(l, &steps) && l->gal == gal; l = l->next) {
    KVOPoint start = l->origin;
    if (l->count > 0) {
      // A line with chars takes its start from the first char's matrix, so in ipTLGalleyTransform
      // the chars must be transformed before this runs. An empty line has no char to read, so its
      // origin and quad go through the matrix instead; with a null matrix they stay.
      const IPMatrix& m = l->chars[0]->u.text.matrix;
      start = KVOPoint{m.e, m.f};
    } else if (matrix) {
      ipMatrixTransformKVOPoint(&start, matrix, &l->origin);
      KVOQuad q = l->quad;
      ipMatrixTransformQuad(&l->quad, matrix, &q);
    }
    l->origin = start;
    // The origin stays in page coordinates while the baseline is the height as seen, hence the
    // separate rotated copy.
    KVOPoint view = start;
    if (qs && qs->transform) kvoPointRotate(qs, &view);
    l->baseline = view.y;
    if (matrix) {
      KVORect full = l->fullBox;
      ipMatrixTransformRect(&l->fullBox, matrix, &full);
      kvoRectNormalise(&l->fullBox);
    }
    ipTLComputeBox(l);
  }
}

void ipTLGalleyScaleParaMetrics(IPPage* page, galley* gal, float factor) {
  (void)page;
  if (!gal || !gal->first || std::fabs(factor - 1) < 0.0005f) return;
  int32_t steps = 0;
  for (tline* p = gal->first; walk(p, &steps) && p->gal == gal;) {
    for (const char* key : {"EndIndent", "StartIndent", "TextIndent", "SpaceAfter"}) {
      IPObj* v = ipTLGetParaAttr(p, key);
      // Only attributes that are present as numbers are scaled; writing the others would turn a
      // default into a fixed value.
      if (v && (v->type == IP_REAL || v->type == IP_INT)) (void)ipTLSetParaReal(p, key, ipTLGetParaReal(p, key) * factor);
    }
    const char* mode = ipTLGetLeadingMode(p);
    if (mode && (!strcmp(mode, "AtLeast") || !strcmp(mode, "Exactly")))
      (void)ipTLSetParaReal(p, "Leading", ipTLGetParaReal(p, "Leading") * factor);
    // The returned line is the one before the next paragraph, so the walk goes on from its
    // successor. Here steps counts paragraphs, not lines.
    tline* end = ipTLGetNextPara(p);
    if (!end) break;
    p = end->next;
  }
}

void ipTLGalleyScaleTabs(IPPage* page, galley* gal, float factor) {
  (void)page;
  if (!gal || !gal->first || std::fabs(factor - 1) < 0.0005f) return;
  // Paragraphs can share one style dictionary, so styles already handled are remembered. Otherwise
  // a factor of 2 would take a tab at 72 to 144 and, at the next paragraph with that style, to
  // 288.
  std::vector<IPDict*> done;
  int32_t steps = 0;
  for (tline* p = gal->first; walk(p, &steps) && p->gal == gal;) {
    IPDict* style = ipTLGetParaStyle(p, nullptr);
    bool seen = false;
    for (IPDict* d : done) seen = seen || d == style;
    IPObj* tabs = style && !seen ? ipStyleGet(style, "Tabs") : nullptr;
    if (style) done.push_back(style);
    if (tabs && tabs->type == IP_ARRAY)
      for (int32_t k = 0; k < ipArrayGetCount(tabs->u.array); k++) {
        IPObj* stop = ipArrayGet(tabs->u.array, k);
        if (!stop || stop->type != IP_DICT) continue;
        int type = ipTLTabGetType(stop->u.dict);
        if (type == 'L' || type == 'R' || type == 'C' || type == 'D')
          (void)ipTLTabSetPos(stop->u.dict, ipTLTabGetPos(stop->u.dict) * factor);
      }
    tline* end = ipTLGetNextPara(p);
    if (!end) break;
    p = end->next;
  }
}

// The chars are transformed first, then the box, then tabs and paragraph measures, and the lines
// are rebuilt last because they read both chars and box. If a char fails, the function returns
// with the box unchanged and earlier chars already transformed.
int ipTLGalleyTransform(IPPage* page, galley* gal, float factor, const IPMatrix* matrix) {
  if (!gal || !matrix) return 0;
  float lineScale = ipGetScaleLineWidth() ? factor : 1.0f;
  if (!gal->first) {
    for (IPVis* c = gal->group.child; c; c = c->next)
      if (int rc = ipVisTransform(page, c, lineScale, matrix)) return rc;
  } else {
    int32_t steps = 0;
    for (tline* l = gal->first; walk(l, &steps) && l->gal == gal; l = l->next)
      for (int32_t i = 0; i < l->count; i++)
        if (int rc = ipVisTransform(page, l->chars[i], lineScale, matrix)) return rc;
  }
  KVOQuad q = gal->group.quad;
  ipMatrixTransformQuad(&gal->group.quad, matrix, &q);
  kvoQuadBBox(&gal->group.bbox, &gal->group.quad);
  ipTLGalleyScaleTabs(page, gal, factor);
  ipTLGalleyScaleParaMetrics(page, gal, factor);
  ipTLGalleyReplaceLines(gal, matrix);
  refreshProfile(gal);
  return 0;
}

// Changes only the box and leaves the chars to be laid out again by the reflow. Growth is switched
// off first, so the reflow does not resize the box just set. Every line of the chain is marked,
// not just this galley's.
int ipTLGalleyTransformBox(galley* gal, const IPMatrix* matrix) {
  if (!gal || !matrix) return 0;
  KVOQuad q = gal->group.quad;
  ipMatrixTransformQuad(&gal->group.quad, matrix, &q);
  kvoQuadBBox(&gal->group.bbox, &gal->group.quad);
  ipTLGalleyReplaceLines(gal, matrix);
  refreshProfile(gal);
  if (gal->first) {
    if (IPDict* d = ipTLGalleyGetDict(gal)) {
      (void)ipdm::putBool(d, "CanGrow", 0);
      (void)ipdm::putInt(d, "MinHeight", 4);
    }
    int32_t steps = 0;
    for (tline* l = ipTLGetFirst(gal->first); walk(l, &steps); l = l->next) l->changed = 1;
    return ipTLReflow(gal->first, nullptr);
  }
  return 0;
}

// ---- clipping to the page ----

bool ipTLGalleyMostlyOnPage(galley* gal) {
  IPPage* page = ipTLGalleyGetPage(gal);
  if (!gal || !page) return false;
  KVORect box = gal->group.bbox;
  // While the galley is held upright, its quad is not where it appears on the page, so it is
  // turned back by the stored angle before the comparison.
  if (gal->uprightAngle != 0) {
    KVOQuad q = gal->group.quad;
    IPMatrix turn = rotation(gal->uprightAngle);
    KVOQuad t;
    ipMatrixTransformQuad(&t, &turn, &q);
    kvoQuadBBox(&box, &t);
  }
  KVORect crop, inside;
  ipPageGetCropBox(page, &crop);
  float area = (box.right - box.left) * (box.top - box.bottom);
  if (!(area > 0) || !kvoRectIntersection(&inside, &box, &crop)) return false;
  // The threshold is more than a tenth of the box's area: a box of 200 by 50 needs over 1000
  // square points inside the crop box.
  return (inside.right - inside.left) * (inside.top - inside.bottom) > 0.1f * area;
}

bool ipTLEdgeCrossesRect(const KVOPoint* p0, const KVOPoint* p1, const KVORect* r, KVOPoint* at) {
  if (!p0 || !p1 || !r) return false;
  KVOPoint c[4] = {{r->left, r->bottom}, {r->left, r->top}, {r->right, r->top}, {r->right, r->bottom}};
  // Sides are tried in the order left, top, right, bottom, and the first crossing is reported, not
  // the one nearest to p0. Without a crossing, at is left untouched.
  for (int k = 0; k < 4; k++) {
    KVOPoint x;
    if (kvoSegmentIntersection(p0, p1, &c[k], &c[(k + 1) % 4], &x)) {
      if (at) *at = x;
      return true;
    }
  }
  return false;
}

// An edge that crosses the rectangle has one outside end moved to the crossing, p0 before p1. For
// a rectangle 0..100 each way, the edge (-20,50) to (50,50) becomes (0,50) to (50,50). An edge
// that only touches, with both ends inside, is unchanged.
bool ipTLClipEdgeToRect(KVOPoint* p0, KVOPoint* p1, const KVORect* r) {
  if (!p0 || !p1 || !r) return false;
  auto inside = [r](const KVOPoint* p) {
    return p->x >= r->left && p->x <= r->right && p->y >= r->bottom && p->y <= r->top;
  };
  KVOPoint at;
  if (ipTLEdgeCrossesRect(p0, p1, r, &at)) {
    if (!inside(p0)) {
      *p0 = at;
      return true;
    }
    if (!inside(p1)) {
      *p1 = at;
      return true;
    }
    return false;
  }
  // Without a crossing the edge is wholly inside or wholly outside, so each end is clamped on its
  // own; ends inside stay as they are.
  bool changed = false;
  for (KVOPoint* p : {p0, p1}) {
    KVOPoint was = *p;
    if (p->x < r->left) p->x = r->left;
    if (p->x > r->right) p->x = r->right;
    if (p->y < r->bottom) p->y = r->bottom;
    if (p->y > r->top) p->y = r->top;
    changed = changed || was.x != p->x || was.y != p->y;
  }
  return changed;
}

bool ipTLClipQuadToRect(KVOQuad* quad, const KVORect* rect) {
  if (!quad || !rect) return false;
  bool changed = false;
  // Neighbouring edges share a corner, so each edge is clipped with the corners as the previous
  // one left them.
  for (int k = 0; k < 4; k++)
    if (ipTLClipEdgeToRect(&quad->p[k], &quad->p[(k + 1) % 4], rect)) changed = true;
  return changed;
}

bool ipTLGalleyClipToPage(galley* gal, IPPage* page) {
  if (!gal || !page || !ipTLGalleyMostlyOnPage(gal)) return false;
  KVORect crop;
  ipPageGetCropBox(page, &crop);
  if (gal->uprightAngle != 0) {
    // The galley is upright at this point, so the crop box is turned into the galley's frame, the
    // opposite way to ipTLGalleyMostlyOnPage.
    IPMatrix turn = rotation(-gal->uprightAngle);
    KVORect t;
    ipMatrixTransformRect(&t, &turn, &crop);
    crop = t;
  }
  kvoRectNormalise(&crop);
  kvoRectInflate(&crop, -5, 0);
  KVOQuad q = gal->group.quad;
  if (!ipTLClipQuadToRect(&q, &crop)) return false;
  KVORect box;
  kvoQuadBBox(&box, &q);
  // A result of 5 points or less in either direction is not applied, so true means that clipping
  // altered the quad, not that the box was resized.
  if (box.right - box.left > 5 && box.top - box.bottom > 5) (void)ipTLGalleyResize(gal, &box);
  return true;
}

// ---- boxes from lines ----

bool ipTLLineHasNoText(const tline* line) {
  if (!line) return true;
  for (int32_t i = 0; i < line->count; i++) {
    IPVis* c = line->chars[i];
    // Besides markers, chars with a negative rise do not count as text. A null or empty line has
    // none.
    if (!ipTLCharIsMarker(c) && !(ipTextGetRise(c) < 0)) return false;
  }
  return true;
}

void ipTLGalleySetQuad(galley* gal, const KVOQuad* quad) {
  if (!gal || !quad) return;
  gal->group.quad = *quad;
  kvoQuadBBox(&gal->group.bbox, quad);
}

void ipTLGalleyQuadFromLines(galley* gal) {
  if (!gal || !gal->first) return;
  tline* first = gal->first;
  KVOQuad q = first->quad;
  // A first line without text gets its top from its font size: baseline 700 and size 10 give 712.
  if (ipTLLineHasNoText(first)) {
    float top = first->baseline + 1.2f * first->size;
    q.p[1].y = q.p[2].y = top;
  }
  int32_t steps = 0;
  for (tline* l = first->next; walk(l, &steps) && l->gal == gal; l = l->next) {
    // Lines from the first hidden one on are left out of the union, and the galley is flagged as
    // overset instead.
    if (l->count > 0 && ipTLIsAllHidden(l)) {
      (void)ipTLGalleySetOverset(gal, 1);
      break;
    }
    KVOQuad u;
    kvoQuadUnion(&u, &q, &l->quad);
    q = u;
  }
  // For a line that does not wrap, only the horizontal extent follows the text; the corners keep
  // their present heights unless strict fit is on.
  if (first->noWrap && !ipGetStrictFit()) {
    const KVOQuad& cur = gal->group.quad;
    for (int k = 0; k < 4; k++) q.p[k].y = cur.p[k].y;
  }
  ipTLGalleySetQuad(gal, &q);
}

void ipTLGalleyQuadTrimmed(const galley* gal, KVOQuad* out) {
  if (!out) return;
  *out = KVOQuad{};
  if (!gal) return;
  double angle = kvoQuadGetAngle(&gal->group.quad);
  IPMatrix down = rotation(-angle), back = rotation(angle);
  KVOQuad q;
  ipMatrixTransformQuad(&q, &down, &gal->group.quad);
  tline* last = ipTLGalleyGetLastTLine(gal);
  float lineHeight = 0;
  if (last) {
    KVOQuad lq;
    ipMatrixTransformQuad(&lq, &down, &last->quad);
    lineHeight = std::fabs(lq.p[1].y - lq.p[0].y);
  }
  q.p[0].y += 0.2f * lineHeight;
  q.p[3].y += 0.2f * lineHeight;
  ipMatrixTransformQuad(out, &back, &q);
}

float ipTLLineAdvance(const tline* line) {
  if (!line) return 0;
  float leading = ipTLGetLeadingPoints(line, nullptr);
  const char* mode = ipTLGetLeadingMode(line);
  bool exactly = mode && !strcmp(mode, "Exactly");
  // The advance is at least the font size unless the mode is Exactly: size 12 with leading 10
  // gives 12, or 10 with Exactly.
  if (line->size > leading && !exactly) leading = line->size;
  return leading;
}

int ipTLGalleySetNoGrow(galley* gal, int on) { return ipTLGalleySetCanGrow(gal, on ? 0 : 1); }

int ipTLFindWritingArea(KVORect* area, int* second, int* tickBox, float size, int force, galley** found, IPPage* page,
                        const KVOPoint* point) {
  (void)size, (void)force;
  if (second) *second = 0;
  if (tickBox) *tickBox = 0;
  if (found) *found = nullptr;
  if (!area || !page || !point) return 0;
  // Sorting the edges with min and max lets the test work on rectangles whose sides are swapped.
  auto holds = [](const KVORect& r, const KVOPoint& p, float tolerance) {
    return p.x >= std::min(r.left, r.right) - tolerance && p.x <= std::max(r.left, r.right) + tolerance &&
           p.y >= std::min(r.bottom, r.top) - tolerance && p.y <= std::max(r.bottom, r.top) + tolerance;
  };
  // A tick box: the smallest painted square path of 6 to 20 points under the point.
  int code = 0;
  bool tick = false;
  KVORect best{};
  for (IPVis* v = ipPageGetFirstVisObject(page, &code); v; v = ipVisNextInOrder(v)) {
    if (v->type != IP_VIS_PATH || v->clip || v->paint == IP_PAINT_NONE) continue;
    KVORect r{};
    ipVisGetBBox(v, &r);
    const float w = std::fabs(r.right - r.left), h = std::fabs(r.top - r.bottom);
    if (w < 6 || w > 20 || std::fabs(w - h) > 1 || !holds(r, *point, 0)) continue;
    // With nested squares the narrowest wins; on equal widths the first one met is kept.
    if (!tick || w < std::fabs(best.right - best.left)) best = r;
    tick = true;
  }
  kvoClearError();
  galley* hit = nullptr;
  // The first galley in list order that fits is taken. Without a tick box, a point up to 2 points
  // outside a galley still hits it, and the area becomes that galley's box.
  for (galley* g = ipTLPageGetGalleys(page); g; g = g->next) {
    if (!g->first || ipTLGalleyIsDeleted(g) || ipTLGalleyIsLocked(g)) continue;
    KVORect box{};
    ipTLGalleyGetBBox(g, &box);
    if (tick) {
      // The galley typed into the tick box: its centre lies in the box.
      const KVOPoint centre{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
      if (holds(best, centre, 0)) {
        hit = g;
        break;
      }
    } else if (holds(box, *point, 2.0f)) {
      hit = g;
      best = box;
      break;
    }
  }
  // A tick box alone is enough for success, in which case found stays null because nothing has
  // been typed into it yet.
  if (!tick && !hit) return 0;
  *area = best;
  if (tickBox) *tickBox = tick ? 1 : 0;
  if (found) *found = hit;
  return 1;
}
