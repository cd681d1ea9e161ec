// Table detection (see iptltable.h).
#include "ipd/iptltable.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoGeom.h"
#include "global/kvoProgress.h"
#include "ipd/ipd.h"
#include "ipd/ipmatrix.h"
#include "ipd/ipsettings.h"
#include "ipd/iptext.h"
#include "ipd/iptldelete.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlgeometry.h"
#include "ipd/iptlmaint.h"
#include "ipd/iptlrunaround.h"
#include "ipd/ipvisual.h"

namespace {

// Texts with no characters are excluded, which lets later code read chars[0] and divide by the
// character count without testing again.
bool isText(const IPVis* v) { return v && v->type == IP_VIS_TEXT && v->u.text.codes && v->u.text.codes->count > 0; }

// Shared guard: a page with the program's own trusted structure, or one too complex.
bool skipPage(IPPage* page) {
  if (!page || !page->first) return true;
  if (ipPageHasValidStructure(page) && page->ownStructure) return true;
  // A limit of zero or less switches the check off. Otherwise a page of exactly limit objects
  // still passes, and the walk stops at the first one beyond it.
  int32_t limit = ipGetPageComplexityLimit();
  int32_t n = 0;
  for (IPVis* v = page->first; v; v = ipVisGetNextDeep(v))
    if (++n > limit && limit > 0) return true;  // "Aborting due to page complexity"
  return false;
}

std::vector<IPVis*> pageTexts(IPPage* page) {
  std::vector<IPVis*> out;
  for (IPVis* v = page->first; v; v = ipVisGetNextDeep(v))
    if (isText(v)) out.push_back(v);
  return out;
}

// A character without a Unicode value is judged by its raw code.
bool allSpace(const IPVis* t) {
  const CodeString* cs = t->u.text.codes;
  for (int32_t i = 0; i < cs->count; i++) {
    uint16_t c = cs->chars[i].unicode ? cs->chars[i].unicode : cs->chars[i].code;
    if (!iisspace(c)) return false;
  }
  return true;
}

struct Entry {
  KVOPoint start;
  IPVis* text;
};

// ref and angle come from the first text of the column and are never updated, so later texts are
// compared with that one and small offsets cannot add up to a drift.
struct Column {
  KVOPoint ref;
  double angle;
  std::vector<Entry> entries;
};

KVOPoint rotated(KVOPoint p, const KVOPoint& about, double deg) {
  ipPointRotateAboutPoint(&p, about.x, about.y, deg);
  return p;
}

// Text objects other than the two crossing the segment from a to b (upright by the angle).
int crossingTexts(const std::vector<IPVis*>& texts, const Entry& a, const Entry& b, double angle) {
  // Undoing the angle about a's start makes the column line vertical, so a.start.x alone stands
  // for its position and only the y range of b matters.
  KVOPoint pb = rotated(b.start, a.start, -angle);
  float y0 = std::min(a.start.y, pb.y), y1 = std::max(a.start.y, pb.y);
  int n = 0;
  for (IPVis* t : texts) {
    if (t == a.text || t == b.text) continue;
    KVOQuad q = t->quad;
    ipQuadRotateAboutPoint(&q, -angle, a.start.x, a.start.y);
    KVORect r;
    ipQuadGetBBox(&r, &q);
    // The comparisons are strict: a text that merely starts or ends on the line does not cross it,
    // so other texts aligned to the same edge do not break the column.
    if (r.left < a.start.x && r.right > a.start.x && r.bottom < y1 && r.top > y0)
      if (++n >= 2) return n;
  }
  return n;
}

double textAngle(const IPVis* t) { return ipTextGetAngle(t); }

// The quad in the orientation of the angle, as a rectangle.
KVORect uprightRect(const KVOQuad& q, double angle) {
  KVOQuad u = q;
  ipQuadRotateAboutPoint(&u, -angle, 0, 0);
  KVORect r;
  ipQuadGetBBox(&r, &u);
  return r;
}

KVOQuad quadOfRect(const KVORect& r, double angle) {
  KVOQuad q;
  kvoQuadFromRect(&q, &r);
  ipQuadRotateAboutPoint(&q, angle, 0, 0);
  return q;
}

// Cuts the gap quad g right of text t to the nearest neighbour; false when the gap is dropped.
bool findGapRight(const std::vector<IPVis*>& texts, const IPVis* t, float minWidth, KVOQuad* g) {
  double a = kvoQuadAngle(g);
  KVORect gr = uprightRect(*g, a);
  float d = gr.right - gr.left;
  // The probes are the two ends and the middle of the gap's left edge, so a neighbour that covers
  // only part of the text's height can still be met.
  KVOPoint probes[3] = {g->p[1], g->p[0], KVOPoint{(g->p[0].x + g->p[1].x) / 2, (g->p[0].y + g->p[1].y) / 2}};
  KVORect gbox;
  ipQuadGetBBox(&gbox, g);
  bool found = false;
  double ta = textAngle(t);
  for (IPVis* o : texts) {
    if (o == t || !kvoRectsIntersect(&o->bbox, &gbox)) continue;
    double oa = textAngle(o);
    if (std::fabs(oa - ta) < 0.0005) {
      KVORect orr = uprightRect(o->quad, a);
      float p = 0;
      // Texts of the same angle bound the gap only with a vertical overlap value of at least 30,
      // which leaves out lines that barely touch this one. Texts at other angles skip this test.
      if (!kvoRectVerticalOverlap(&orr, &gr, &p) || p < 30) continue;
    }
    if (o->u.text.codes->count == 1 && allSpace(o)) continue;
    for (const KVOPoint& p : probes) {
      KVOPoint span[2];
      if (!ipRunaroundObstacleSpan(&o->quad, &p, 0, a, span, nullptr)) continue;
      for (const KVOPoint& s : span) {
        KVOPoint r = rotated(s, p, -a);
        float dist = r.x - p.x;
        // Distances are measured along the text direction from the gap's left edge. Points behind
        // the edge are ignored, and the nearest one ahead becomes the width.
        if (dist >= 0 && dist < d) d = dist;
      }
      found = true;
    }
  }
  // Without a neighbour the gap has no right side and is dropped, as is one no wider than
  // minWidth.
  if (!found || d <= minWidth) return false;
  gr.right = gr.left + d;
  *g = quadOfRect(gr, a);
  return true;
}

}  // namespace

float* ipPageGetTableLines(IPPage* page, int32_t* count) {
  if (count) *count = 0;
  KVOBuffer* b = page ? page->buffers[IP_PAGE_SEPARATOR_BUFFER] : nullptr;
  // The count is of points, not separators: each separator is appended as four floats, so one of
  // them gives 16 / 8 = 2. The returned pointer refers to the page's own buffer.
  uint32_t n = b ? kvoBufferGetLength(b) / (2 * sizeof(float)) : 0;
  if (n == 0) return nullptr;
  if (count) *count = static_cast<int32_t>(n);
  return reinterpret_cast<float*>(kvoBufferGetData(b));
}

int32_t ipPageRemoveTableLine(IPPage* page, int32_t index) {
  int32_t n = 0;
  float* points = ipPageGetTableLines(page, &n);
  // The point is overwritten instead of cut out, so the other indexes and the returned count stay
  // as they were.
  if (points && index >= 0 && index < n) points[2 * index] = points[2 * index + 1] = -1000000.0f;
  return n;
}

void ipPageAddTableLine(IPPage* page, const KVOPoint* a, const KVOPoint* b) {
  if (!page || !a || !b) return;
  // The reference is to the page's own slot, so a buffer created on first use stays with the page.
  KVOBuffer*& buf = page->buffers[IP_PAGE_SEPARATOR_BUFFER];
  if (!buf) buf = kvoBufferCreateX();
  if (!buf) return;
  float v[4] = {a->x, a->y, b->x, b->y};
  (void)kvoBufferAppend(buf, v, sizeof v);
}

bool ipPageTextCoversQuad(IPPage* page, const KVOQuad* quad) {
  if (!page || !quad) return false;
  double a = kvoQuadAngle(quad);
  KVORect q = uprightRect(*quad, a);
  float area = (q.right - q.left) * (q.top - q.bottom);
  if (area <= 0) return false;
  for (IPVis* v = page->first; v; v = ipVisGetNextDeep(v)) {
    if (!isText(v)) continue;
    KVORect r = uprightRect(v->quad, a);
    float w = std::min(r.right, q.right) - std::max(r.left, q.left);
    float h = std::min(r.top, q.top) - std::max(r.bottom, q.bottom);
    // Each text is tested alone against 1% of the quad's area: for a quad of 10 by 100, an overlap
    // above 10 square units counts as covered, while a slight touch does not.
    if (w > 0 && h > 0 && w * h > area * 0.01f) return true;
  }
  return false;
}

// Finds left-aligned columns: texts are grouped by angle and by the x of their first character,
// each group is sorted downwards, and unbroken runs become separators.
int ipPageComputeTables(IPPage* page) {
  if (skipPage(page)) return 0;
  std::vector<IPVis*> texts = pageTexts(page);
  std::vector<Column> cols;
  for (IPVis* t : texts) {
    if (allSpace(t)) continue;
    const CodeChar& c = t->u.text.codes->chars[0];
    KVOPoint p{c.startX, c.startY};
    double a = textAngle(t);
    Column* match = nullptr;
    for (Column& col : cols) {
      if (std::fabs(col.angle - a) >= 0.25) continue;
      // The column's reference point is turned into this text's orientation, so the x difference
      // is the sideways offset even for rotated text.
      KVOPoint r = rotated(col.ref, p, -a);
      if (std::fabs(r.x - p.x) < 0.125f) {
        match = &col;
        break;
      }
    }
    if (!match) {
      cols.push_back(Column{p, a, {}});
      // The pointer is used before the next push_back, which could move the columns.
      match = &cols.back();
    }
    match->entries.push_back(Entry{p, t});
  }
  for (Column& col : cols) {
    if (col.entries.size() <= 2) continue;
    std::vector<Entry> e = col.entries;
    double a = col.angle;
    // y is rotated about x's start before comparing, so "down" follows the column's angle and not
    // the page's.
    std::stable_sort(e.begin(), e.end(), [a](const Entry& x, const Entry& y) {
      KVOPoint ry = rotated(y.start, x.start, -a);
      return x.start.y > ry.y;  // from the top down
    });
    size_t first = 0;
    for (size_t i = 1; i <= e.size(); i++) {
      // The end of the list closes the last run. Its test comes first so that e[i] is not read
      // past the end.
      bool broken = i == e.size() || crossingTexts(texts, e[i - 1], e[i], a) > 0;
      if (!broken) continue;
      // A run needs at least five texts: with first 0, a break at i = 5 gives 4 > 3 and a line,
      // while a break at i = 4 gives 3 and none.
      if (i - 1 - first > 3) {
        KVOPoint top = e[first].text->quad.p[1];
        ipPageAddTableLine(page, &top, &e[i - 1].start);
      }
      first = i;
    }
  }
  return 0;
}

void ipPageDetectTables(IPPage* page) {
  if (!page) return;
  // Both searches append to this buffer, so it is emptied first; otherwise a second detection
  // would double the separators.
  if (KVOBuffer* b = page->buffers[IP_PAGE_SEPARATOR_BUFFER]) kvoBufferClear(b);
  // An error from the searches is cleared here, and the caller is not told of it.
  if (ipPageComputeTables(page) || ipPageFindTextGaps(page)) kvoClearError();
}

// Joins gaps that lie above one another into taller ones. count is the number of texts whose gaps
// were joined, and 0 marks a record absorbed by another; those are dropped at the end and the
// number left is returned.
int32_t mergeAdjacentGaps(IPPage* page, KVOBuffer* gaps) {
  uint32_t n = kvoBufferGetLength(gaps) / sizeof(IPTextGap);
  auto* g = reinterpret_cast<IPTextGap*>(kvoBufferGetData(gaps));
  for (uint32_t i = 0; i < n; i++) {
    if (g[i].count <= 0) continue;
    double a = kvoQuadAngle(&g[i].quad);
    KVORect ri = uprightRect(g[i].quad, a);
    std::vector<uint32_t> list;
    for (uint32_t j = 0; j < n; j++) {
      if (g[j].count <= 0 || std::fabs(kvoQuadAngle(&g[j].quad) - a) > 0.0005) continue;
      KVORect rj = uprightRect(g[j].quad, a);
      // Candidates, including gap i itself, share some horizontal range with it. Sorting them from
      // the top down lets the next loop compare neighbours only.
      if (rj.left <= ri.right && ri.left <= rj.right) list.push_back(j);
    }
    std::sort(list.begin(), list.end(),
              [&](uint32_t x, uint32_t y) { return uprightRect(g[x].quad, a).top > uprightRect(g[y].quad, a).top; });
    for (size_t k = 0; k + 1 < list.size(); k++) {
      IPTextGap& A = g[list[k]];
      IPTextGap& B = g[list[k + 1]];
      if (A.count <= 0 || B.count <= 0) continue;
      double aa = kvoQuadAngle(&A.quad);
      KVORect ra = uprightRect(A.quad, aa), rb = uprightRect(B.quad, aa);
      // Gaps more than 72 units apart vertically stay separate.
      if (ra.bottom - rb.top > 72) continue;
      // B starts and ends above A's bottom, so joining down to B's bottom would shorten A.
      if (rb.top > ra.bottom && rb.bottom > ra.bottom) continue;
      float l = std::max(ra.left, rb.left), r = std::min(ra.right, rb.right);
      // The joined gap is only as wide as the part both share, and that must still satisfy the
      // minimum width of each.
      if (r - l <= 0 || r - l < A.minWidth || r - l < B.minWidth) continue;
      KVORect m{ra.top, l, rb.bottom, r};
      KVOQuad mq = quadOfRect(m, aa);
      if (ipPageTextCoversQuad(page, &mq)) continue;
      // The result goes into the lower gap so that the next step can extend it: counts 1, 1, 1
      // become 0, 2, 1 and then 0, 0, 3.
      B.quad = mq;
      B.count += A.count;
      A.count = 0;
    }
  }
  std::vector<IPTextGap> kept;
  for (uint32_t i = 0; i < n; i++)
    if (g[i].count > 0) kept.push_back(g[i]);
  kvoBufferClear(gaps);
  if (!kept.empty()) (void)kvoBufferAppend(gaps, kept.data(), kept.size() * sizeof(IPTextGap));
  return static_cast<int32_t>(kept.size());
}

// Finds separators from the white space to the right of texts: each text yields at most one gap,
// stacked gaps are merged, and the tall ones get a line down their middle.
int ipPageFindTextGaps(IPPage* page) {
  if (skipPage(page)) return 0;
  std::vector<IPVis*> texts = pageTexts(page);
  KVOBuffer* gaps = kvoBufferCreateX();
  if (!gaps) return KVO_ERR_MEMORY;
  ProgBar* bar = ipGetProgress();
  int32_t examined = 0;
  for (IPVis* t : texts) {
    if (t->u.text.fontSize <= 1.0f) continue;
    if (++examined > IP_TABLE_GAP_TEXT_BUDGET) {
      // Over budget: nothing is added, as the detection would take too long.
      kvoBufferFree(gaps);
      return 0;
    }
    if (examined % 251 == 0 && bar) (void)kvoProgressMessage(bar, 0, "Analysing text layout");
    double a = kvoQuadAngle(&t->quad);
    KVORect r = uprightRect(t->quad, a);
    // The gap starts at the text's right edge, has its height, and is practically endless until
    // findGapRight cuts it.
    KVORect gr{r.top, r.right, r.bottom, 1000000.0f};
    KVOQuad g = quadOfRect(gr, a);
    // The average character width is the least gap width: a text 60 wide with 12 characters needs
    // more than 5.
    float minWidth = (r.right - r.left) / static_cast<float>(t->u.text.codes->count);
    if (!findGapRight(texts, t, minWidth, &g)) continue;
    IPTextGap rec{g, 1, minWidth};
    if (kvoBufferAppend(gaps, &rec, sizeof rec)) {
      kvoBufferFree(gaps);
      return KVO_ERR_MEMORY;
    }
  }
  int32_t n = mergeAdjacentGaps(page, gaps);
  // The data pointer is fetched only now because the merge empties and refills the buffer.
  auto* g = reinterpret_cast<IPTextGap*>(kvoBufferGetData(gaps));
  for (int32_t i = 0; i < n; i++) {
    // Only a gap joined from at least four texts makes a separator.
    if (g[i].count <= 3) continue;
    const KVOQuad& q = g[i].quad;
    KVOPoint top{(q.p[1].x + q.p[2].x) / 2, (q.p[1].y + q.p[2].y) / 2};
    KVOPoint bottom{(q.p[0].x + q.p[3].x) / 2, (q.p[0].y + q.p[3].y) / 2};
    ipPageAddTableLine(page, &top, &bottom);
  }
  kvoBufferFree(gaps);
  return 0;
}

namespace {

// A galley of the page and its place in a column of stacked galleys.
struct GalleyRecord {
  galley* gal;
  GalleyRecord* next;
  GalleyRecord* prev;
  KVOQuad quad;
  bool open;
};

// The column that ends at r falls apart: walking back through the previous links, each link
// and its partner's are cleared.
void ipGalleyColumnUnchain(GalleyRecord* r) {
  for (int32_t guard = 0; r && r->prev && guard < 1000000; guard++) {
    GalleyRecord* p = r->prev;
    r->prev = nullptr;
    p->next = nullptr;
    r = p;
  }
}

// Only centred or single-line galleys qualify, and none with tab lines.
bool joinsColumn(galley* g) {
  return (ipTLGalleyColumnAlign(g) == 'C' || ipTLGalleyCountLines(g) == 1) && !ipTLGalleyHasTabLines(g);
}

// Each column's single-line galleys widen, about their centres, to the widest of the column.
void ipGalleyColumnsEqualiseWidth(std::vector<GalleyRecord>& recs) {
  std::vector<GalleyRecord*> heads;
  for (GalleyRecord& r : recs) {
    if (!r.next && !r.prev) continue;
    GalleyRecord* h = &r;
    // Climbing to the top record gives every member the same head, so each column is handled once.
    for (int32_t guard = 0; h->prev && guard < 1000000; guard++) h = h->prev;
    if (std::find(heads.begin(), heads.end(), h) == heads.end()) heads.push_back(h);
  }
  for (GalleyRecord* head : heads) {
    float widest = 0;
    for (GalleyRecord* r = head; r; r = r->next) {
      float w = 0, h = 0;
      kvoQuadGetSize(&r->quad, &w, &h);
      widest = std::max(widest, w);
    }
    for (GalleyRecord* r = head; r;) {
      // The next record is read first because widening clears this record's links.
      GalleyRecord* next = r->next;
      galley* g = r->gal;
      tline* first = g->first;
      // The lines are turned upright before measuring, so the box can grow along x; the call after
      // the resize turns them back.
      if (first) ipTLChainUpright(first);
      float w = 0, h = 0;
      const KVOQuad* q = ipTLGalleyGetQuad(g);
      if (q) kvoQuadGetSize(q, &w, &h);
      // Galleys with several lines count towards the widest width but are not resized themselves.
      if (ipTLGalleyCountLines(g) == 1 && w < widest) {
        KVORect box;
        ipTLGalleyGetBBox(g, &box);
        // Half the difference goes to each side, which keeps the centre: a width of 120 in a
        // column of 200 grows by 40 left and right.
        float grow = (widest - w) / 2;
        box.left -= grow;
        box.right += grow;
        (void)ipTLGalleyResize(g, &box);
        kvoClearError();
        r->next = nullptr;
        r->prev = nullptr;
      }
      if (first) ipTLChainUnUpright(first);
      r = next;
    }
  }
}

}  // namespace

int ipPageAlignGalleyColumns(IPPage* page) {
  if (!page || !ipGetDetectTables()) return 0;
  std::vector<GalleyRecord> recs;
  for (galley* g = ipTLPageGetGalleys(page); g; g = g->next) {
    const KVOQuad* q = ipTLGalleyGetQuad(g);
    if (g->deleted || !g->first || !q) continue;
    recs.push_back(GalleyRecord{g, nullptr, nullptr, *q, true});
  }
  auto top = [](const GalleyRecord& r) {
    KVORect b;
    ipQuadGetBBox(&b, &r.quad);
    return b.top;
  };
  // Sorting comes before linking, both because links are pointers into the vector and because the
  // search below only looks at later, lower records.
  std::stable_sort(recs.begin(), recs.end(), [&](const GalleyRecord& x, const GalleyRecord& y) { return top(x) > top(y); });
  for (size_t i = 0; i < recs.size(); i++) {
    GalleyRecord& R = recs[i];
    if (!R.open || R.next) continue;
    double a = kvoQuadAngle(&R.quad);
    KVORect rr = uprightRect(R.quad, a);
    for (size_t j = i + 1; j < recs.size(); j++) {
      GalleyRecord& J = recs[j];
      if (std::fabs(kvoQuadAngle(&J.quad) - a) > 0.0005) continue;
      KVORect jr = uprightRect(J.quad, a);
      bool overlaps = jr.left < rr.right && rr.left < jr.right && jr.bottom < rr.top && rr.bottom < jr.top;
      bool lower = jr.top < rr.top && jr.bottom < rr.bottom;
      bool across = jr.left <= rr.right && rr.left <= jr.right;
      if (overlaps || !lower || !across) continue;
      // This is twice the distance between the centres: 100 to 200 against 120 to 180 gives |-20 +
      // 20| = 0, against 100 to 160 it gives |0 + 40| = 40.
      float u = std::fabs((rr.left - jr.left) + (rr.right - jr.right));
      float wider = std::max(rr.right - rr.left, jr.right - jr.left);
      // Centres count as different only when u exceeds both 1 and 1% of the wider galley.
      if (u > 1 && u > 0.01f * wider) {
        // Equal left edges with different centres mean left-aligned text, so the column built down
        // to R is undone and R's search ends. With other edges the search goes on to lower
        // galleys.
        if (std::fabs(rr.left - jr.left) <= 0.1f) {
          ipGalleyColumnUnchain(&R);
          break;
        }
        continue;
      }
      if (!joinsColumn(R.gal) || !joinsColumn(J.gal)) continue;
      R.next = &J;
      J.prev = &R;
      R.open = false;
      break;
    }
  }
  // Widths are changed only after all links are set, so the comparisons above work on the original
  // quads.
  ipGalleyColumnsEqualiseWidth(recs);
  kvoClearError();
  return 0;
}
