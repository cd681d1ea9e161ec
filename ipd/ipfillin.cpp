// Fill-in field detection. The blank under the pointer is the smallest drawn box (subpath
// boxes of paths, boxes of other objects) around it, cut by vertical comb lines, or a run of
// underscore characters at it, or a check-box text box.
#include "ipd/ipfillin.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoQuad.h"
#include "ipd/ipd.h"
#include "ipd/ippage.h"
#include "ipd/ippath.h"
#include "ipd/iptext.h"
#include "ipd/iptlgalley.h"
#include "ipd/ipvisual.h"

namespace {

constexpr float kDefaultFontSize = 14.0f;
constexpr float kUnderscore = 95;

// Unicode value of each character of a text (the font's mapping), or an empty list.
std::vector<uint32_t> unicodeOf(IPPage* page, const IPVis* text) {
  std::vector<uint32_t> out;
  // Callers may pass a null page; the lookup then runs without a document. The codes are copied
  // out before the string is released, so the returned list owns its values.
  CodeString* u = ipTextGetUnicode(page ? page->doc : nullptr, text, nullptr);
  if (!u) return out;
  for (int32_t i = 0; i < u->count; i++) out.push_back(u->chars[i].code);
  free(u);
  return out;
}

float width(const KVORect& r) { return r.right - r.left; }
float height(const KVORect& r) { return r.top - r.bottom; }

// The walk starts at the parent, so the object itself is not tested. The nearest enclosing galley
// wins.
galley* galleyOf(const IPVis* v) {
  for (const IPVis* p = ipVisGetParent(v); p; p = ipVisGetParent(p))
    if (galley* g = ipTLGalleyFromGroup(p)) return g;
  return nullptr;
}

// Collects the straight segments of a path.
struct Segments {
  // Entries 2k and 2k+1 are the two ends of one segment, so every callback must append points two
  // at a time.
  std::vector<KVOPoint> ends;  // pairs
  // `current` is the pen position from which the next line starts; `start` is where the subpath
  // began, which segClose needs for its closing edge.
  KVOPoint current{}, start{};
};

int segMove(const KVOPoint* p, void* user) {
  auto* s = static_cast<Segments*>(user);
  s->current = s->start = *p;
  return 1;
}
int segLine(const KVOPoint* p, void* user) {
  auto* s = static_cast<Segments*>(user);
  s->ends.push_back(s->current);
  s->ends.push_back(*p);
  s->current = *p;
  return 1;
}
// A curve adds no segment, but the pen must still move to its end point or the following line
// would start in the wrong place.
int segCurve(const KVOPoint*, const KVOPoint*, const KVOPoint* p3, void* user) {
  static_cast<Segments*>(user)->current = *p3;
  return 1;
}
int segCurve2(const KVOPoint*, const KVOPoint* p2, void* user) {
  static_cast<Segments*>(user)->current = *p2;
  return 1;
}
// The two points are opposite corners. With (0,0) and (10,5) the others become (10,0) and (0,5),
// and all four sides are stored, so the upright sides of a box can serve as comb lines too.
int segRect(const KVOPoint* c1, const KVOPoint* c2, void* user) {
  auto* s = static_cast<Segments*>(user);
  KVOPoint a = *c1, b{c2->x, c1->y}, c = *c2, d{c1->x, c2->y};
  for (auto [p, q] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, d}, std::pair{d, a}}) {
    s->ends.push_back(p);
    s->ends.push_back(q);
  }
  s->current = s->start = a;
  return 1;
}
int segTwo(const KVOPoint* p1, const KVOPoint* p2, void* user) {
  auto* s = static_cast<Segments*>(user);
  s->ends.push_back(*p1);
  s->ends.push_back(*p2);
  s->current = *p2;
  return 1;
}
// If the subpath has already returned to its start, this adds a pair of zero length, which the
// length test in splitCombCells drops.
int segClose(void* user) {
  auto* s = static_cast<Segments*>(user);
  s->ends.push_back(s->current);
  s->ends.push_back(s->start);
  s->current = s->start;
  return 1;
}

// Splits the rectangle at the vertical comb lines of the page's top-level paths, keeping the
// part that holds the point, until a pass splits nothing.
void splitCombCells(IPPage* page, KVORect* rect, const KVOPoint* point, float fontSize) {
  IPPathEnumHandlers h{};
  h.move = segMove;
  h.line = segLine;
  h.curve = segCurve;
  h.curveY = segCurve2;
  h.curveV = segCurve2;
  h.rect = segRect;
  h.twoPoints = segTwo;
  h.close = segClose;
  // Each split restarts the scan on the smaller cell. For a cell from 0 to 100, lines drawn at 25,
  // 50 and 75 and a point at x = 60, the passes give 25-100, 50-100 and 50-75, and a fourth finds
  // nothing to cut.
  for (bool split = true; split;) {
    split = false;
    float h3 = height(*rect) / 3;
    for (IPVis* v = page->first; v && !split; v = v->next) {
      if (ipVisGetType(v) != IP_VIS_PATH) continue;
      KVORect box = ipRectNormalised(v->bbox);
      float across = std::fmin(box.top, rect->top) - std::fmax(box.bottom, rect->bottom);
      // Cheap rejection before the path is enumerated: its box must meet the cell sideways and
      // cover at least a third of the cell's height.
      if (std::fmax(box.left, rect->left) > std::fmin(box.right, rect->right) || across < h3) continue;
      Segments segs;
      ipPathEnum(v, &h, &segs);
      for (size_t i = 0; i + 1 < segs.ends.size(); i += 2) {
        const KVOPoint& a = segs.ends[i];
        const KVOPoint& b = segs.ends[i + 1];
        if (std::fabs(a.x - b.x) > 5e-4f) continue;
        float len = std::fabs(a.y - b.y), lo = std::fmin(a.y, b.y), hi = std::fmax(a.y, b.y);
        // A comb line is at least 4 long and at least half as high as the cell; in a cell 12 high
        // that means 6.
        if (len < 4 || len < height(*rect) / 2 || hi <= rect->bottom || lo >= rect->top) continue;
        // Only lines strictly inside cut. The line just used becomes an edge of the new cell and
        // is skipped from then on, so every split narrows the cell and the loop ends.
        if (a.x <= rect->left || a.x >= rect->right) continue;
        // The halves are copies because the hold test may raise a rectangle's top even when it
        // answers no.
        KVORect left = *rect, right = *rect;
        left.right = a.x;
        right.left = a.x;
        if (ipRectHoldsFieldPoint(&left, point, fontSize)) {
          *rect = left;
        } else if (ipRectHoldsFieldPoint(&right, point, fontSize)) {
          *rect = right;
        } else {
          continue;
        }
        split = true;
        break;
      }
    }
  }
}

// The next (or previous) text object in drawing order after v, or null.
IPVis* nextText(IPVis* v, bool forward) {
  for (IPVis* w = forward ? ipVisGetNextDeep(v) : ipVisGetPrevDeep(v); w;
       w = forward ? ipVisGetNextDeep(w) : ipVisGetPrevDeep(w))
    if (ipVisGetType(w) == IP_VIS_TEXT) return w;
  return nullptr;
}

// The underscore line at the point from the text object: the joined run's box turned upright,
// raised by 4 units and turned back.
bool underscoreLine(IPPage* page, IPVis* text, const KVOPoint* point, KVORect* out) {
  KVORect box = ipRectNormalised(text->bbox);
  if (!kvoRectContainsPoint(&box, point)) return false;
  if (ipTextGetCharCount(text) > 1) {
    ipTextSplitUnderscores(page, text);
    IPVis* piece = nullptr;
    IPVis* v = text;
    // Cutting leaves at most three neighbours: "No __ of" becomes "No ", "__" and " of", with
    // `text` as the first. The piece whose box holds the point is the one to judge.
    for (int i = 0; i < 3 && v && ipVisGetType(v) == IP_VIS_TEXT; i++, v = v->next) {
      KVORect b = ipRectNormalised(v->bbox);
      if (kvoRectContainsPoint(&b, point)) {
        piece = v;
        break;
      }
    }
    if (!piece) return false;
    text = piece;
  }
  if (!ipTextIsUnderscores(text)) return false;
  KVOQuad quad = text->quad;
  // The quad keeps growing over both directions: first the pieces after the starting text, then
  // those before it.
  for (bool forward : {true, false}) {
    IPVis* last = text;
    for (IPVis* v = nextText(last, forward); v; v = nextText(last, forward)) {
      if (!ipTextIsUnderscores(v)) {
        // A longer text is cut first; the piece next to the run so far must be underscores.
        if (ipTextGetCharCount(v) <= 1 || !ipTextSplitUnderscores(page, v)) break;
        // The neighbour must be fetched again after the cut. Going forward it is the head of the
        // cut text, going back its tail, so "__ab" extends the run forward but not backward.
        v = nextText(last, forward);
        if (!v || !ipTextIsUnderscores(v)) break;
      }
      float gap = 0;
      // The arguments stay in reading order, so they swap when searching backward.
      bool next = forward ? ipTextIsNextOnLine(last, v, &gap) : ipTextIsNextOnLine(v, last, &gap);
      if (!next || gap > 1) break;
      KVOQuad joined;
      if (!kvoQuadUnion(&joined, &quad, &v->quad)) break;
      quad = joined;
      last = v;
    }
  }
  // Turned upright, raised by 4 and turned back: moved 4 along the run's up direction.
  double angle = kvoQuadGetAngle(&quad);
  // At angle 0 the shift is (0, 4); at 90 degrees it is (-4, 0).
  double sn = std::sin(angle * M_PI / 180.0), cs = std::cos(angle * M_PI / 180.0);
  for (KVOPoint& p : quad.p) {
    p.x += static_cast<float>(-sn * 4);
    p.y += static_cast<float>(cs * 4);
  }
  kvoQuadBBox(out, &quad);
  return true;
}

}  // namespace

int ipRectHoldsFieldPoint(KVORect* rect, const KVOPoint* point, float fontSize) {
  if (!rect || !point) return 0;
  if (kvoRectContainsPoint(rect, point)) return 1;
  if (width(*rect) > 35 && height(*rect) < 2) {
    rect->top = rect->bottom + fontSize;
    return kvoRectContainsPoint(rect, point) ? 1 : 0;
  }
  return 0;
}

int ipTextIsUnderscores(const IPVis* text) {
  if (ipVisGetType(text) != IP_VIS_TEXT) return 0;
  std::vector<uint32_t> u = unicodeOf(nullptr, text);
  // A text without any mapped characters does not count as underscores.
  if (u.empty()) return 0;
  for (uint32_t c : u)
    if (c != kUnderscore) return 0;
  return 1;
}

int ipTextSplitUnderscores(IPPage* page, IPVis* text) {
  if (!page || ipVisGetType(text) != IP_VIS_TEXT) return 0;
  std::vector<uint32_t> u = unicodeOf(page, text);
  // Only the first run is isolated. In "ab__cd" start is 2 and end is 4; a text made up wholly of
  // underscores needs no cut and succeeds.
  size_t n = u.size(), start = 0;
  while (start < n && u[start] != kUnderscore) start++;
  if (start == n) return 0;
  size_t end = start;
  while (end < n && u[end] == kUnderscore) end++;
  IPVis* run = text;
  if (start > 0) {
    run = ipTextSplitAt(page, text, static_cast<int32_t>(start));
    if (!run) return 0;
  }
  // The offset counts from the start of the run, not of the original text: 4 - 2 = 2 in "ab__cd".
  if (end < n && !ipTextSplitAt(page, run, static_cast<int32_t>(end - start))) return 0;
  return 1;
}

int ipPageFindFieldAt(IPFieldRequest* request, IPPage* page, const KVOPoint* point) {
  if (!request || !page || !point) return 0;
  if (request->fontSize <= 0) request->fontSize = kDefaultFontSize;
  float fs = request->fontSize;
  request->textField = request->tickBox = 0;
  request->best = nullptr;
  KVORect crop = ipRectNormalised(page->cropBox);
  if (!kvoRectContainsPoint(&crop, point)) return 0;
  int code = 0;
  IPVis* first = ipPageGetFirstVisObject(page, &code);
  // Boxes of this area or more never win, so a 1000 by 1000 frame is passed over.
  float bestArea = 1000000.0f;
  KVORect rect{};
  bool haveRect = false;
  IPVis* best = nullptr;
  for (IPVis* v = first; v; v = ipVisGetNextDeep(v)) {
    uint8_t type = ipVisGetType(v);
    if (type == IP_VIS_PATH) {
      if (ipPathGetGuides(v)) continue;
      int32_t n = 0;
      // Each subpath competes separately, so one path that draws many boxes can still yield the
      // single box at the point.
      KVORect* boxes = ipPathComputeBBoxes(v, &n);
      for (int32_t i = 0; boxes && i < n; i++) {
        KVORect b = ipRectNormalised(boxes[i]);
        if (!ipRectHoldsFieldPoint(&b, point, fs)) continue;
        float area = kvoRectArea(&b);
        // The strict comparison lets the object drawn first win between equal areas.
        if (area < bestArea) {
          bestArea = area;
          best = v;
          rect = b;
          haveRect = true;
        }
      }
      free(boxes);
      continue;
    }
    KVORect box = ipRectNormalised(v->bbox);
    if (!kvoRectContainsPoint(&box, point)) continue;
    // A check-box text box ends the search at once, whatever its area. The result is the smallest
    // box met before it in drawing order, or the crop box if there was none.
    if (galley* g = ipTLGalleyFromGroup(v); g && ipTLGalleyIsTextPlus(g) && ipTLGalleyIsCheckBox(g)) {
      request->best = v;
      request->tickBox = 1;
      request->result = haveRect ? rect : crop;
      return 1;
    }
    float area = kvoRectArea(&box);
    if (area >= bestArea) continue;
    // An image covering half the crop box or more is not taken as a blank, which keeps a full-page
    // scan from being chosen.
    if ((type == IP_VIS_IMAGE || type == IP_VIS_INLINE_IMAGE) && area >= 0.5f * kvoRectArea(&crop)) continue;
    bestArea = area;
    best = v;
    rect = box;
    haveRect = true;
  }
  if (!best) return 0;
  request->best = best;
  splitCombCells(page, &rect, point, fs);

  // Text at the blank.
  for (IPVis* v = first; v; v = ipVisGetNextDeep(v)) {
    if (ipVisGetType(v) != IP_VIS_TEXT) continue;
    KVORect box = ipRectNormalised(v->bbox), common;
    if (!kvoRectIntersection(&common, &box, &rect)) continue;
    float own = kvoRectArea(&box);
    // Text counts only if at least 40% of its own area lies in the blank: a 50 by 10 text needs an
    // overlap of 200. Text with zero area is not filtered here.
    if (own > 0 && kvoRectArea(&common) < 0.4f * own) continue;
    if (galley* g = galleyOf(v); g && ipTLGalleyIsTextPlus(g)) {
      // The whole text box replaces the cell found so far, and the shape tests below then work on
      // its size.
      rect = ipRectNormalised(g->group.bbox);
      break;
    }
    // A lone space outside any galley does not make the blank occupied.
    if (!galleyOf(v) && ipTextGetCharCount(v) == 1 && ipTextGetFirstChar(v) == 32) continue;
    KVORect line;
    // Any other text decides the outcome: either it belongs to an underscore line at the point, or
    // the place is already filled. Both ways return, so the loop never continues over objects that
    // the call has cut.
    if (!underscoreLine(page, v, point, &line)) return 0;
    request->textField = 1;
    request->result = line;
    return 1;
  }

  if (ipVisGetType(best) == IP_VIS_PATH) {
    float w = width(rect), h = height(rect);
    // At font size 14 a cell under about 8.2 in either direction is rejected.
    if (w < fs / 1.7f || h < fs / 1.7f) return 0;
    // `own` is the box of the whole path, while `rect` may be one subpath or comb cell of it, so
    // the two are tested separately.
    KVORect own = ipRectNormalised(best->bbox);
    if (ipPathIsStraight(best) && width(own) > height(own)) {
      request->textField = 1;
    } else if ((std::fabs(width(own) - height(own)) <= 2 && width(own) < 1.2f * fs) || request->forceTick) {
      request->tickBox = 1;
      request->result = own;
      return 1;
    } else if (std::fabs(w - h) <= 2 && w < 1.2f * fs) {
      // The cell itself is nearly square, sides within 2 of each other, and narrower than 1.2
      // times the font size (16.8 at 14). A path that meets none of these tests is still reported,
      // with both flags 0.
      request->tickBox = 1;
      request->result = rect;
      return 1;
    }
  }
  request->result = rect;
  if (!request->tickBox) {
    // The blank is inset by 1 on each side, so a 100 by 20 cell gives 98 by 18.
    request->result.left += 1;
    request->result.bottom += 1;
    request->result.right -= 1;
    request->result.top -= 1;
  }
  return 1;
}
