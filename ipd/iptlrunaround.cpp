// Runaround profiles and line extents (see iptlrunaround.h).
#include "ipd/iptlrunaround.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "global/ichar.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipfont.h"
#include "ipd/ipmatrix.h"
#include "ipd/ippage.h"
#include "ipd/ippath.h"
#include "ipd/iptext.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlbidi.h"
#include "ipd/iptldelete.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlgeometry.h"
#include "ipd/iptline.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptlspacing.h"
#include "ipd/ipvisual.h"

namespace {

// Upper bound on steps in walks along a line list, so a list that loops back on itself still ends.
constexpr int32_t kMaxLines = 1000000;

// The galley holds its profile as an untyped pointer to runaroundCount entries. They come from
// calloc in ipPageComputeGalleyRunaround and must be released with free.
IPRunaroundEntry* profileOf(const galley* g) { return static_cast<IPRunaroundEntry*>(g->runaround); }

// Falls back on the group's quad when the galley has none of its own. The code here relies on the
// corner order p[0] bottom left, p[1] top left, p[2] top right, p[3] bottom right.
KVOQuad galleyQuad(const galley* g) {
  const KVOQuad* q = ipTLGalleyGetQuad(g);
  return q ? *q : g->group.quad;
}

float len(const KVOPoint& a, const KVOPoint& b) { return static_cast<float>(std::hypot(b.x - a.x, b.y - a.y)); }

// t is not clamped: 0 gives a, 1 gives b, and values outside that range extend the line.
KVOPoint lerp(const KVOPoint& a, const KVOPoint& b, double t) {
  return KVOPoint{static_cast<float>(a.x + t * (b.x - a.x)), static_cast<float>(a.y + t * (b.y - a.y))};
}

// The galley's most common font size, 0 without lines.
float commonSize(galley* g) {
  float size = 0;
  IPFont* f = ipTLGalleyGetCommonFont(g, &size);
  (void)f;
  // Without a usable common size, the first line's font size stands in.
  if (size <= 0 && g->first) size = ipTLGetFontSize(g->first);
  return size > 0 ? size : 0;
}

// The number of samples for a new profile: two per common font size of galley height, so a height
// of 240 with size 12 gives 40. It is 0 without a size or height, or when the height is under half
// the size, and callers then build no profile.
int32_t entriesFor(galley* g) {
  KVOQuad q = galleyQuad(g);
  float h = len(q.p[0], q.p[1]);
  float s = commonSize(g);
  if (s <= 0 || h <= 0) return 0;
  double n = std::floor(h / s * 2);
  return n > IP_RUNAROUND_MAX_ENTRIES ? IP_RUNAROUND_MAX_ENTRIES : static_cast<int32_t>(n);
}

bool boxesMeet(const KVORect& a, const KVORect& b) { return kvoRectsIntersect(&a, &b); }

// Ends a walk where the list runs out or passes into a line belonging to another galley.
bool lineOfGalley(const tline* l, const galley* g) { return l && l->gal == g; }

// Whether a line of the obstacle galley overlaps g vertically by more than 20 percent.
bool overlapsVertically(const KVOQuad& a, const KVOQuad& b) {
  KVORect ra, rb;
  ipQuadGetBBox(&ra, &a);
  ipQuadGetBBox(&rb, &b);
  float p = 0;
  return kvoRectVerticalOverlap(&ra, &rb, &p) && p > 20.0f;
}

// Adds another galley's text to g's profile. If the first non-empty line that meets g also
// overlaps it vertically by enough, the whole galley counts as one block; otherwise each line is
// added on its own, so short lines push the text aside less. The first error stops the work.
int addGalleyText(galley* g, galley* o, float margin) {
  KVOQuad gq = galleyQuad(g);
  const tline* overlapping = nullptr;
  int32_t steps = 0;
  for (const tline* l = o->first; l && ++steps < kMaxLines; l = l->next)
    if (l->count > 0 && kvoQuadsIntersect(&l->quad, &gq)) {
      overlapping = l;
      break;
    }
  if (overlapping && overlapsVertically(overlapping->quad, gq)) {
    KVOQuad q = galleyQuad(o);
    const tline* last = o->first;
    steps = 0;
    for (const tline* l = o->first; lineOfGalley(l, o) && ++steps < kMaxLines; l = l->next) last = l;
    float h = last ? len(last->quad.p[0], last->quad.p[1]) / 5 : 0;
    double a = kvoQuadAngle(&q) * M_PI / 180.0;
    // (-sin a, cos a) is the upward direction of a galley turned by a, so the cut follows the
    // galley's own sides.
    q.p[0].x -= static_cast<float>(h * std::sin(a));
    q.p[0].y += static_cast<float>(h * std::cos(a));
    q.p[3].x -= static_cast<float>(h * std::sin(a));
    q.p[3].y += static_cast<float>(h * std::cos(a));
    return ipPageComputeGalleyRunaround(g, &o->group, margin, &q);
  }
  steps = 0;
  for (const tline* l = o->first; lineOfGalley(l, o) && ++steps < kMaxLines; l = l->next) {
    if (l->count == 0) continue;
    // A line holding nothing but its break has no visible text to run around.
    if (l->count <= 1 && ipTLEndsWithBreak(l)) continue;
    if (!overlapsVertically(l->quad, gq)) continue;
    if (int rc = ipPageComputeGalleyRunaround(g, &o->group, margin, &l->quad)) return rc;
  }
  return 0;
}

bool isObstacleImage(const IPVis* v) { return v && v->type == IP_VIS_IMAGE; }

// Gathers images first, then galleys from oldest to newest, keeping those whose box meets the area
// and whose "Runaround" attribute is not 0; an unset attribute counts as 1. The order matters for
// the containment filter at the end.
std::vector<IPVis*> collectObstacles(galley* g, const KVORect& area) {
  std::vector<IPVis*> out;
  IPPage* page = g->page;
  for (IPVis* v = page->first; v; v = ipVisGetNextDeep(v))
    if (isObstacleImage(v) && boxesMeet(v->bbox, area) && ipVisGetAttrInt(v, "Runaround", 1) != 0) out.push_back(v);
  std::vector<galley*> gals;
  for (galley* o = ipTLPageGetGalleys(page); o; o = o->next) gals.push_back(o);
  std::reverse(gals.begin(), gals.end());  // the list is newest first
  for (galley* o : gals) {
    if (o == g || o->deleted) continue;
    KVORect b;
    ipTLGalleyGetBBox(o, &b);
    if (!boxesMeet(b, area)) continue;
    if (ipVisGetAttrInt(&o->group, "Runaround", 1) == 0) continue;  // galley excluded from runaround
    out.push_back(&o->group);
  }
  std::vector<IPVis*> kept;
  for (size_t i = 0; i < out.size(); i++) {
    bool inside = false;
    // Only earlier candidates are compared, so of two equal boxes the first stays and an image is
    // preferred to a galley lying inside it.
    for (size_t j = 0; j < i && !inside; j++) inside = kvoRectInside(&out[i]->bbox, &out[j]->bbox);
    if (!inside) kept.push_back(out[i]);
  }
  return kept;
}

// The group is embedded in the galley, so comparing addresses identifies it. Null means the object
// is not a text galley of this page.
galley* galleyOf(IPPage* page, const IPVis* v) {
  for (galley* o = ipTLPageGetGalleys(page); o; o = o->next)
    if (&o->group == v) return o;
  return nullptr;
}

// The offset between the existing text and an obstacle, measured from the layout as read.
void measureOffset(galley* g, IPVis* x, float cap) {
  // The real profile is set aside so that the calls below allocate a new one holding just this
  // obstacle at margin 0. ipTLGetRunaroundInsets reads through g->runaround, so the temporary
  // profile has to sit there while measuring.
  void* saved = g->runaround;
  int32_t savedCount = g->runaroundCount;
  g->runaround = nullptr;
  g->runaroundCount = 0;
  galley* xo = galleyOf(g->page, x);
  if (xo) (void)addGalleyText(g, xo, 0);
  else (void)ipPageComputeGalleyRunaround(g, x, 0, &x->quad);
  // Measuring is optional: after a failure the lines simply report fewer insets or none, and the
  // error must not reach the caller.
  kvoClearError();
  KVORect xb;
  ipQuadGetBBox(&xb, &x->quad);
  float offset = cap;
  int32_t steps = 0;
  for (tline* l = g->first; lineOfGalley(l, g) && ++steps < kMaxLines; l = l->next) {
    float lx = 0, rx = 0, li = 0, ri = 0;
    if (!ipTLGetRunaroundInsets(l, &lx, &rx, &li, &ri)) continue;
    // A left inset means the obstacle lies to the left, so the gap runs from its right edge to the
    // line's start. With the edge at 100 and lines starting at 112 and 109, the offset becomes 9
    // if the cap is larger. An overlap of less than 1 is still accepted here.
    if (li > 0 && l->origin.x - xb.right > -1) offset = std::min(offset, l->origin.x - xb.right);
    if (ri > 0 && xb.left - l->quad.p[2].x >= 0) offset = std::min(offset, xb.left - l->quad.p[2].x);
  }
  // Nothing is stored unless some line came closer than the cap; a slight overlap is stored as 0.
  if (offset != cap) (void)ipVisSetOffset(g->page->doc, x, std::max(offset, 0.0f));
  // Every path must reach this point, or the galley would lose its real profile and keep the
  // temporary one.
  free(g->runaround);
  g->runaround = saved;
  g->runaroundCount = savedCount;
}

// Whether the text ends in a mark that closes a sentence or clause, after trailing spaces, 0xE000
// and 0xE001 are skipped. "end." and "end:" answer true; "end", "end...", "end-", a trailing soft
// hyphen and empty text answer false.
bool endsSentence(const char16_t* s) {
  size_t n = istrlen(s);
  while (n > 0 && (s[n - 1] == u' ' || s[n - 1] == 0xE000 || s[n - 1] == 0xE001)) n--;
  if (n == 0) return false;
  char16_t c = s[n - 1];
  if (iisalnum(c)) return false;
  static const char16_t kOpen[] = u"#$&(*+,-<[{~@\u00AD";
  for (const char16_t* k = kOpen; *k; k++)
    if (c == *k) return false;
  if (c == u'.' && n >= 3 && s[n - 2] == u'.' && s[n - 3] == u'.') return false;
  return true;
}

}  // namespace

bool ipPageRunaroundOn(const IPPage* page) { return page && !page->tooComplex && page->layoutFlag != 0; }

// ---- profiles ----

bool ipTLGalleyHasProfile(const galley* gal) { return gal && gal->runaroundCount > 0; }

// Pointer and count are reset together, because ipTLGalleyHasProfile looks at the count alone.
void ipTLGalleyFreeProfile(galley* gal) {
  if (!gal) return;
  free(gal->runaround);
  gal->runaround = nullptr;
  gal->runaroundCount = 0;
  ipTLGalleyMarkLines(gal);
}

// Only the distances change sides; each entry keeps its height and obstacle.
void ipTLGalleyMirrorProfile(galley* gal) {
  if (!ipTLGalleyHasProfile(gal)) return;
  IPRunaroundEntry* e = profileOf(gal);
  for (int32_t i = 0; i < gal->runaroundCount; i++) std::swap(e[i].left, e[i].right);
  ipTLGalleyMarkLines(gal);
}

// Finds the part of a line left free beside an obstacle's span. Everything is turned about line[0]
// so the line lies level, compared by x, then turned back. Returns false, leaving out untouched,
// when the two do not meet.
bool ipRunaroundSplitLine(KVOPoint* out, const KVOPoint* line, float gap, const KVOPoint* span, double angle) {
  KVOPoint a = line[0], b = line[1], s0 = span[0], s1 = span[1];
  ipPointRotateAboutPoint(&b, a.x, a.y, -angle);
  ipPointRotateAboutPoint(&s0, a.x, a.y, -angle);
  ipPointRotateAboutPoint(&s1, a.x, a.y, -angle);
  float L0 = std::min(a.x, b.x), L1 = std::max(a.x, b.x);
  float O0 = std::min(s0.x, s1.x), O1 = std::max(s0.x, s1.x);
  if (L1 < O0 || O1 < L0) return false;
  float S, E;
  // An obstacle reaching past both ends leaves no side to use, so the whole line is returned and
  // the insets computed from it are 0.
  if (O0 < L0 && L1 < O1) {
    S = L0;
    E = L1;
  } else if (O0 <= L0 || O1 >= L1) {
    if (L1 < O1) {
      S = std::min(L0, O0);
      E = std::min(L1, O0) - gap;
    } else {
      S = std::max(L0, O1) + gap;
      E = L1;
    }
  } else if (O0 - L0 <= L1 - O1) {
    S = O1 + gap;
    E = L1;
  } else {
    S = L0;
    E = O0 - gap;
  }
  out[0] = KVOPoint{S, a.y};
  out[1] = KVOPoint{E, a.y};
  ipPointRotateAboutPoint(&out[0], a.x, a.y, angle);
  ipPointRotateAboutPoint(&out[1], a.x, a.y, angle);
  return true;
}

// The stretch an obstacle covers on the line through point at the given angle, after growing its
// quad by margin. An object's clip paths are followed outwards and each one narrows the stretch.
// The contents of out count only when the result is true.
bool ipRunaroundObstacleSpan(const KVOQuad* quad, const KVOPoint* point, float margin, double angle, KVOPoint* out,
                             const IPVis* object) {
  KVOQuad q = *quad;
  kvoQuadGrow(&q, margin, margin);
  if (!ipQuadCrossLine(&out[0], &out[1], &q, point, angle)) return false;
  for (const IPVis* clip = object ? ipVisGetClipPath(object) : nullptr; clip; clip = ipVisGetClipPath(clip)) {
    KVOPoint c0, c1;
    if (!ipPathCrossLine(clip, point, margin, angle, &c0, &c1)) return false;
    KVOPoint p[4] = {out[0], out[1], c0, c1};
    for (KVOPoint& x : p) ipPointRotateAboutPoint(&x, point->x, point->y, -angle);
    float a0 = std::min(p[0].x, p[1].x), a1 = std::max(p[0].x, p[1].x);
    float b0 = std::min(p[2].x, p[3].x), b1 = std::max(p[2].x, p[3].x);
    // The clip hides the object at this height, so nothing is in the way.
    if (a1 < b0 || b1 < a0) return false;
    // Keeps what both stretches share: 10 to 60 and 30 to 90 give 30 to 60.
    out[0] = KVOPoint{std::max(a0, b0), point->y};
    out[1] = KVOPoint{std::min(a1, b1), point->y};
    ipPointRotateAboutPoint(&out[0], point->x, point->y, angle);
    ipPointRotateAboutPoint(&out[1], point->x, point->y, angle);
    // A path that names itself as its clip would otherwise keep the loop running forever.
    if (clip == ipVisGetClipPath(clip)) break;
  }
  return true;
}

// Tests the line at half its height, between the midpoints of its left and right edges, so an
// object touching just the top or bottom of the line does not count.
bool ipTLLineCrossesObject(const tline* line, const IPVis* object, float margin) {
  if (!line || !object) return false;
  KVOPoint l = lerp(line->quad.p[0], line->quad.p[1], 0.5), r = lerp(line->quad.p[3], line->quad.p[2], 0.5);
  double a = kvoPointAngleDeg(&l, &r);
  KVOPoint span[2], cl[2] = {l, r}, part[2];
  if (!ipRunaroundObstacleSpan(&object->quad, &l, margin, a, span, object)) return false;
  return ipRunaroundSplitLine(part, cl, 0, span, a);
}

// Merges one obstacle into the galley's profile, creating the profile if there is none. The galley
// is sampled at n heights from bottom to top, and each entry keeps the largest inset seen on each
// side, so calls for several obstacles add up in any order. The quad may differ from the
// obstacle's own, as with single text lines.
int ipPageComputeGalleyRunaround(galley* gal, IPVis* obstacle, float margin, const KVOQuad* quad) {
  if (!gal || !quad) return 0;
  int32_t n = entriesFor(gal);
  if (n == 0) {
    free(gal->runaround);
    gal->runaround = nullptr;
    gal->runaroundCount = 0;
    return 0;
  }
  if (gal->runaround) {
    // An existing profile keeps its own count, even if larger than needed now; one with too few
    // entries is refused rather than resized.
    if (gal->runaroundCount < n) {
      KVO_SET_ERROR(1, "Profile too small for galley");
      return 1;
    }
    n = gal->runaroundCount;
  } else {
    // The zeroed memory matters: insets start at 0 and are only ever raised below.
    auto* e = static_cast<IPRunaroundEntry*>(calloc(static_cast<size_t>(n), sizeof(IPRunaroundEntry)));
    if (!e) {
      KVO_SET_ERROR(KVO_ERR_MEMORY, "ipPageComputeGalleyRunaround");
      return KVO_ERR_MEMORY;
    }
    gal->runaround = e;
    gal->runaroundCount = n;
  }
  IPRunaroundEntry* e = profileOf(gal);
  KVOQuad gq = galleyQuad(gal);
  double a = kvoQuadAngle(&gq);
  for (int32_t i = 0; i < n; i++) {
    // t is the share of the height from the bottom edge, running from 0 to (n - 1) / n, so the top
    // edge itself is not sampled.
    double t = static_cast<double>(i) / n;
    e[i].t = t;
    KVOPoint p = lerp(gq.p[0], gq.p[1], t);
    KVOPoint span[2], line[2], part[2];
    if (!ipRunaroundObstacleSpan(quad, &p, margin, a, span, obstacle)) continue;
    if (!ipQuadCrossLine(&line[0], &line[1], &gq, &p, a)) continue;
    KVOPoint pa = line[0], pb = line[1];
    KVOPoint ra = pa, rb = pb;
    ipPointRotateAboutPoint(&ra, p.x, p.y, -a);
    ipPointRotateAboutPoint(&rb, p.x, p.y, -a);
    // Puts the crossing points in left to right order as seen along the galley, since the insets
    // are measured from pa and pb.
    if (ra.x > rb.x) std::swap(pa, pb);
    line[0] = pa;
    line[1] = pb;
    if (!ipRunaroundSplitLine(part, line, 0, span, a)) continue;
    // The distance from each end of the line to the free part. If 30 to 100 is free on a line from
    // 0 to 100, left is 30 and right is 0.
    double left = len(part[0], pa), right = len(pb, part[1]);
    if (left > e[i].left) {
      e[i].left = left;
      e[i].obstacle = obstacle;
    }
    if (right > e[i].right) {
      e[i].right = right;
      e[i].obstacle = obstacle;
    }
  }
  return 0;
}

// Finds the filled, unlocked path drawn behind a text block, which then stands as the obstacle in
// place of the text.
IPVis* ipTLGalleyFindFrame(galley* gal) {
  if (!gal || !gal->page) return nullptr;
  KVOQuad gq = galleyQuad(gal);
  for (IPVis* v = gal->page->first; v; v = ipVisGetNextDeep(v)) {
    if (v->type != IP_VIS_PATH || v->locked || !ipVisIsFilled(v)) continue;
    if (!kvoQuadInsideQuad(&gq, &v->quad)) continue;
    int inside = 0;
    for (galley* o = ipTLPageGetGalleys(gal->page); o; o = o->next) {
      KVOQuad oq = galleyQuad(o);
      if (!o->deleted && kvoQuadInsideQuad(&oq, &v->quad)) inside++;
    }
    // Exactly one live galley may lie inside, so a background shared by several columns is not
    // taken for a frame.
    if (inside == 1) return v;
  }
  return nullptr;
}

// Builds the galley's profile from all its obstacles, then fits it to the existing lines. New
// insets are merged into a profile already present, so ipTLGalleyFreeProfile must come first when
// old obstacles should no longer count. An error returns at once and leaves what was merged so
// far.
int ipTLGalleyComputeRunaround(galley* gal, float offsetCap) {
  if (!gal || !ipPageRunaroundOn(gal->page)) return 0;
  // Kept so that ipTLGalleyColumnUpdate can put this shape back later.
  gal->baseQuad = galleyQuad(gal);
  KVORect area;
  ipTLGalleyGetBBox(gal, &area);
  float s = commonSize(gal);
  for (IPVis* x : collectObstacles(gal, area)) {
    float m = ipVisGetOffset(x, s);
    galley* o = galleyOf(gal->page, x);
    IPVis* frame = o ? ipTLGalleyFindFrame(o) : nullptr;
    // Unframed text is followed by its lines; framed text and images use the quad of the frame or
    // image.
    if (o && !frame) {
      if (int rc = addGalleyText(gal, o, m)) return rc;
    } else {
      IPVis* ob = frame ? frame : x;
      if (int rc = ipPageComputeGalleyRunaround(gal, ob, m, &ob->quad)) return rc;
    }
    // Gaps can be measured only while the page still has its layout as read; once modified, they
    // would reflect our own layout.
    if (offsetCap > 0 && !ipPageIsModified(gal->page)) measureOffset(gal, x, offsetCap);
  }
  if (ipTLGalleyHasProfile(gal)) ipTLGalleyFitProfile(gal);
  return 0;
}

// Decides which images text should avoid, storing it in the "Runaround" attribute that
// collectObstacles reads. An image meeting a galley's box starts at 1 and drops to 0 once a
// non-empty line of that galley already runs across it, as with a background picture.
void ipPageMarkRunaroundObjects(IPPage* page) {
  if (!ipPageRunaroundOn(page)) return;
  for (galley* g = ipTLPageGetGalleys(page); g; g = g->next) {
    if (g->deleted || !ipTLGalleyMostlyOnPage(g)) continue;
    (void)ipVisSetAttrInt(page->doc, &g->group, "Runaround", 1);
    KVORect gb;
    ipTLGalleyGetBBox(g, &gb);
    for (IPVis* v = page->first; v; v = ipVisGetNextDeep(v)) {
      if (!isObstacleImage(v) || !boxesMeet(v->bbox, gb)) continue;
      (void)ipVisSetAttrInt(page->doc, v, "Runaround", 1);
      int32_t steps = 0;
      for (tline* l = g->first; l && ++steps < kMaxLines; l = l->next)
        if (l->count > 0 && ipTLLineCrossesObject(l, v, 0)) {
          (void)ipVisSetAttrInt(page->doc, v, "Runaround", 0);
          break;
        }
    }
  }
}

// One failing galley does not stop the rest; the first error is returned at the end, and start
// indents are fixed either way.
int ipPageComputeRunaround(IPPage* page, float offsetCap) {
  if (!ipPageRunaroundOn(page)) return 0;
  int first = 0;
  for (galley* g = ipTLPageGetGalleys(page); g; g = g->next) {
    if (g->deleted || !ipTLGalleyMostlyOnPage(g)) continue;
    int rc = ipTLGalleyComputeRunaround(g, offsetCap);
    if (rc && !first) first = rc;
    ipTLGalleyFixStartIndents(g);
  }
  return first;
}

int ipPageComputeIndentBreaks(IPPage* page) {
  if (!ipPageRunaroundOn(page)) return 0;
  int first = 0;
  for (galley* g = ipTLPageGetGalleys(page); g; g = g->next) {
    if (g->deleted || !g->first || !ipTLGalleyMostlyOnPage(g)) continue;
    int rc = ipTLComputeIndentParaBreaks(g->first);
    if (rc && !first) first = rc;
  }
  return first;
}

// Clears a paragraph's start indent when the shift really comes from an obstacle, which would
// otherwise push the text in twice. The sign is more than one line with an inset on the left only;
// a single such line may be a true indent. The alignment is detected again because it was judged
// with the indent.
void ipTLGalleyFixStartIndents(galley* g) {
  if (!g) return;
  int32_t steps = 0;
  for (tline* p = g->first; lineOfGalley(p, g) && ++steps < kMaxLines;) {
    tline* next = ipTLGetNextPara(p);
    if (ipTLGetParaReal(p, "StartIndent") > 0) {
      int32_t n = 0, inner = 0;
      for (tline* l = p; l && l != next && ++inner < kMaxLines; l = l->next) {
        float lx, rx, li, ri;
        if (ipTLGetRunaroundInsets(l, &lx, &rx, &li, &ri) && li > 0 && ri == 0) n++;
      }
      if (n > 1) {
        (void)ipTLSetParaReal(p, "StartIndent", 0);
        (void)ipTLDetectAlign(p);
      }
    }
    // Also stops if the next paragraph is the same line, which would make no progress.
    if (!next || next == p) break;
    p = next;
  }
}

// ---- line extents ----

bool ipTLRunaroundInsets(KVOPoint* extents, float* left, float* right, const KVOQuad* lineQuad, const galley* gal) {
  if (!gal || !lineQuad || !ipTLGalleyHasProfile(gal)) return false;
  KVOQuad gq = galleyQuad(gal);
  KVOPoint bl = gq.p[0], tl = gq.p[1], br = gq.p[3], tr = gq.p[2];
  float h = len(bl, tl);
  if (h <= 0) return false;
  double a = kvoPointAngleDeg(&bl, &br);
  KVOPoint lt = lineQuad->p[1], lb = lineQuad->p[0];
  // Turned about the bottom left corner, the galley stands upright and plain y differences give
  // heights.
  ipPointRotateAboutPoint(&lt, bl.x, bl.y, -a);
  ipPointRotateAboutPoint(&lb, bl.x, bl.y, -a);
  float top = lt.y - bl.y, bottom = lb.y - bl.y;
  if (top < 0) return false;
  // The line's top and bottom as shares of the galley's height, limited to the galley.
  double u = std::min(1.0, static_cast<double>(top) / h), v = std::max(0.0, static_cast<double>(bottom) / h);
  if (u < v) v = 0;
  const IPRunaroundEntry* e = profileOf(gal);
  int32_t n = gal->runaroundCount;
  double li = 0, ri = 0;
  // The start index is rounded down, so t is tested again. In a galley 240 high with 40 entries, a
  // line from 60 to 72 gives v 0.25 and u 0.3, which covers entries 10 to 12.
  for (int32_t i = static_cast<int32_t>(n * v); i >= 0 && i < n && e[i].t <= u; i++)
    if (e[i].t >= v) {
      li = std::max(li, e[i].left);
      ri = std::max(ri, e[i].right);
    }
  if (li == 0 && ri == 0) return false;
  // The extents lie on the galley's sides at the line's bottom edge, moved inwards along the
  // galley's direction.
  KVOPoint pl = lerp(bl, tl, v), pr = lerp(br, tr, v);
  double rad = a * M_PI / 180.0;
  float cx = static_cast<float>(std::cos(rad)), cy = static_cast<float>(std::sin(rad));
  if (extents) {
    extents[0] = KVOPoint{pl.x + cx * static_cast<float>(li), pl.y + cy * static_cast<float>(li)};
    extents[1] = KVOPoint{pr.x - cx * static_cast<float>(ri), pr.y - cy * static_cast<float>(ri)};
  }
  if (left) *left = static_cast<float>(li);
  if (right) *right = static_cast<float>(ri);
  return true;
}

// leftX and rightX receive page x coordinates, left and right distances from the galley's edges.
// Any of them may be null, and they are zeroed first, so they hold 0 when the result is false.
bool ipTLGetRunaroundInsets(const tline* line, float* leftX, float* rightX, float* left, float* right) {
  float* outs[4] = {leftX, rightX, left, right};
  for (float* o : outs)
    if (o) *o = 0;
  if (!line || !line->gal || !ipPageRunaroundOn(line->page) || !ipTLGalleyHasProfile(line->gal)) return false;
  KVOPoint ext[2];
  float li = 0, ri = 0;
  if (!ipTLRunaroundInsets(ext, &li, &ri, &line->quad, line->gal)) return false;
  if (leftX) *leftX = ext[0].x;
  if (rightX) *rightX = ext[1].x;
  if (left) *left = li;
  if (right) *right = ri;
  return true;
}

// Stores the free extents in the line and returns 1 if it is to be set between them, 0 if it is
// not.
int ipTLApplyRunaround(tline* line, int rotate, float baseline) {
  (void)rotate;
  if (!line || !ipPageRunaroundOn(line->page)) return 0;
  KVOQuad q = line->quad;
  // The line is about to move to this baseline, so the insets must be taken at its new height.
  if (std::fabs(baseline - line->baseline) > 1) kvoQuadOffset(&q, 0, baseline - line->baseline);
  KVOPoint ext[2];
  float li = 0, ri = 0;
  if (!line->gal || !ipTLGalleyHasProfile(line->gal) || !ipTLRunaroundInsets(ext, &li, &ri, &q, line->gal)) {
    // changed is set only when the runaround state really flips, so an unaffected line is not
    // marked again.
    if (line->runaround) {
      line->runaround = 0;
      line->changed = 1;
    }
    return 0;
  }
  if (ext[0].x >= ext[1].x) return 0;
  line->leftExtent = ext[0].x;
  line->rightExtent = ext[1].x;
  // Less than 5 of width is too little to set text in, so the line is not switched to runaround.
  if (ext[1].x - ext[0].x < 5) return 0;
  if (!line->runaround) {
    line->runaround = 1;
    line->changed = 1;
  }
  return 1;
}

// Reduces the profile's insets so the lines as read still fit where they stand. This holds only
// for an unmodified page, as later line positions are no evidence of the original layout. Insets
// are only lowered here, never raised.
void ipTLGalleyFitProfile(galley* gal) {
  if (!gal || !gal->page || ipPageIsModified(gal->page) || !ipTLGalleyHasProfile(gal)) return;
  KVOQuad gq0 = galleyQuad(gal);
  float width = 0, height = 0;
  kvoQuadGetSize(&gq0, &width, &height);
  if (height <= 0) return;
  double a = kvoQuadAngle(&gq0);
  IPRunaroundEntry* e = profileOf(gal);
  int32_t n = gal->runaroundCount;
  int32_t steps = 0;
  for (tline* l = gal->first; lineOfGalley(l, gal) && ++steps < kMaxLines;) {
    tline* next = l->next;
    KVOQuad gq = gq0, lq = l->quad;
    // Galley and line are turned about the same origin, so their differences stay comparable.
    ipQuadRotateAboutPoint(&gq, -a, 0, 0);
    ipQuadRotateAboutPoint(&lq, -a, 0, 0);
    float d = gq.p[0].y;
    if (lq.p[1].y >= d) {
      // The line's band is widened by one entry above and below, so entries just outside its edges
      // are fitted too.
      double u = std::min(1.0, (lq.p[1].y - d) / height + 1.0 / n);
      double v = (lq.p[0].y - d) / height - 1.0 / n;
      if (v < 0 || u < v) v = 0;
      // The line's actual distance from each galley edge, cut to whole units. A line starting 37.8
      // in gives 37: an entry of 45 comes down to 37, while one of 30 stays.
      double li = static_cast<int>(lq.p[1].x - gq.p[1].x), ri = static_cast<int>(gq.p[2].x - lq.p[2].x);
      for (int32_t i = static_cast<int32_t>(n * v); i >= 0 && i < n && e[i].t <= u; i++)
        if (e[i].t >= v) {
          if (li < e[i].left) e[i].left = std::max(0.0, li);
          if (ri < e[i].right) e[i].right = std::max(0.0, ri);
        }
      // Runs after the fit, since it asks for the insets just lowered. next was read beforehand
      // because this can delete the break at the end of l.
      ipTLRunaroundRemoveBreak(l);
    }
    l = next;
  }
}

// Removes a break that seems to be there only because the line was cut short by an obstacle, so
// the text can flow again. Lines without an inset are left alone, as are those whose text ends a
// sentence: "the quick" loses its break, "The end." keeps it.
void ipTLRunaroundRemoveBreak(tline* line) {
  if (!line || !ipTLEndsWithBreak(line)) return;
  float lx, rx, li, ri;
  if (!ipTLGetRunaroundInsets(line, &lx, &rx, &li, &ri)) return;
  char16_t* text = ipTLGetText(line);
  if (!text) return;
  // The break char itself stands last in the text: judge what comes before it.
  size_t n = istrlen(text);
  if (n > 0) text[n - 1] = 0;
  bool sentence = endsSentence(text);
  free(text);
  if (sentence) return;
  // The following paragraph's style is fetched before the deletion, which joins its text to this
  // line, and is then applied to the result.
  IPDict* style = line->next ? ipTLGetParaStyle(line->next, nullptr) : nullptr;
  if (ipTLDeleteChar(line, line->count - 1)) return;
  if (style) (void)ipTLSetParaStyle(line, style);
}

// Puts a column galley back to the quad it had when its runaround was computed. Returns 1 for a
// column galley with lines on a runaround page, and 0 otherwise; a galley mostly off the page is
// skipped unless its chain has right to left text.
int ipTLGalleyColumnUpdate(galley* gal, float margin) {
  (void)margin;
  if (!gal || !gal->first || !ipPageRunaroundOn(gal->page)) return 0;
  if (!ipTLChainHasRTL(gal->first) && !ipTLGalleyMostlyOnPage(gal)) return 0;
  if (!ipTLGalleyGetInt(gal, "GalleyColumn")) return 0;
  KVOQuad base = gal->baseQuad;
  // An all-zero quad means no shape was stored, so the group keeps its present one.
  bool zero = true;
  for (const KVOPoint& p : base.p) zero = zero && p.x == 0 && p.y == 0;
  if (!zero) {
    // The stored quad includes the galley's rotation, which is taken out before it becomes the
    // group's quad; the box is then rebuilt to match.
    if (gal->uprightAngle != 0) ipQuadRotateAboutPoint(&base, -gal->uprightAngle, 0, 0);
    gal->group.quad = base;
    ipQuadGetBBox(&gal->group.bbox, &base);
  }
  return 1;
}
