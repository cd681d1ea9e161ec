// Overprinted bold text (see iptlbold.h).
#include "ipd/iptlbold.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoGeom.h"
#include "global/kvoProgress.h"
#include "ipd/ipcolor.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipmatrix.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/iptext.h"
#include "ipd/iptline.h"
#include "ipd/ipvisual.h"

namespace {

bool isText(const IPVis* v) { return v && v->type == IP_VIS_TEXT; }

// An inverted rectangle counts as zero, so the result of intersection() for two disjoint boxes can
// be passed here without a separate test.
float area(const KVORect& r) { return std::max(0.0f, r.right - r.left) * std::max(0.0f, r.top - r.bottom); }

// For disjoint boxes the result is inverted (left beyond right or bottom above top); area() turns
// that into 0.
KVORect intersection(const KVORect& a, const KVORect& b) {
  return KVORect{std::min(a.top, b.top), std::max(a.left, b.left), std::max(a.bottom, b.bottom),
                 std::min(a.right, b.right)};
}

// Shared edges count as touching, so boxes that merely abut pass this first test and are left to
// the overlap measure.
bool touching(const KVORect& a, const KVORect& b) {
  return a.left <= b.right && b.left <= a.right && a.bottom <= b.top && b.bottom <= a.top;
}

// The Unicode value of the text's glyph k (its first record through the font).
uint32_t unicodeAt(IPDoc* doc, const IPVis* t, int32_t k) {
  // Gives 0 for an index out of range. Without a font, or when the converted string has a
  // different count so that glyph k can't be matched to its record, the raw code stands in for the
  // Unicode value.
  const CodeString* codes = t->u.text.codes;
  if (!codes || k < 0 || k >= codes->count) return 0;
  if (!t->u.text.font) return codes->chars[k].code;
  CodeString* u = ipTextGetUnicode(doc, t, nullptr);
  uint32_t v = 0;
  if (u && u->count == codes->count) v = u->chars[k].unicode;
  else v = codes->chars[k].code;
  free(u);
  return v;
}

// Fonts are compared by pointer, sizes with a small tolerance, and of the render mode the low four
// bits alone.
bool sameLook(const IPVis* a, const IPVis* b) {
  const IPText& x = a->u.text;
  const IPText& y = b->u.text;
  return x.font == y.font && std::fabs(x.fontSize - y.fontSize) < 0.0005f &&
         ipColourCompare(&a->fill, &b->fill) == 0 && ipColourCompare(&a->stroke, &b->stroke) == 0 &&
         (ipTextGetRenderMode(a) & 15) == (ipTextGetRenderMode(b) & 15);
}

// No selectable object other than text is drawn between the two.
bool nothingBetween(const IPPage* page, const IPVis* a, const IPVis* b) {
  // The caller doesn't know which text is drawn first, so the walk finds the earlier one and scans
  // from there to the other. Groups don't count as obstacles themselves; the deep walk reaches
  // their members. If neither text is on the page the answer is false.
  const IPVis* first = nullptr;
  for (const IPVis* v = page->first; v; v = ipVisGetNextDeep(v))
    if (v == a || v == b) {
      first = v;
      break;
    }
  if (!first) return false;
  const IPVis* other = first == a ? b : a;
  for (const IPVis* v = ipVisGetNextDeep(first); v && v != other; v = ipVisGetNextDeep(v))
    if (v->type != IP_VIS_TEXT && v->type != IP_VIS_GROUP && ipVisIsSelectable(v)) return false;
  return true;
}

// The glyph's quad; a glyph whose outline has no area (no font metrics) takes its advance
// over the text's height.
bool glyphQuad(KVOQuad* out, IPVis* t, int32_t k) {
  if (!ipTextGetGlyphQuad(out, t, k)) return false;
  KVORect r;
  ipQuadGetBBox(&r, out);
  if (area(r) > 0) return true;
  const CodeChar& c = t->u.text.codes->chars[k];
  // The fallback box is upright and spans the glyph's advance, with min and max because a glyph
  // may advance leftwards. An advance with no horizontal extent still has no area and fails.
  KVORect b{t->bbox.top, std::min(c.startX, c.endX), t->bbox.bottom, std::max(c.startX, c.endX)};
  if (area(b) <= 0) return false;
  kvoQuadFromRect(out, &b);
  return true;
}

}  // namespace

void ipTextSetBold(IPVis* text, int on) {
  if (isText(text)) text->u.text.bold = on ? 1 : 0;
}

int ipTextGetBold(const IPVis* text) { return isText(text) ? text->u.text.bold : 0; }

// The measure is one-sided: the overlap is held against the area of `text`, not of the other box.
// A 100 by 10 text needs more than 900 covered, so a short text inside a long one passes while the
// long one doesn't. Entries of `texts` must not be null.
bool ipTextOverlapsAnother(IPVis** texts, int32_t count, const IPVis* text) {
  if (!texts || !isText(text)) return false;
  float a = area(text->bbox);
  if (a <= 0) return false;
  for (int32_t i = 0; i < count; i++) {
    const IPVis* o = texts[i];
    if (o == text || !kvoRectsIntersect(&o->bbox, &text->bbox)) continue;
    if (area(intersection(o->bbox, text->bbox)) > 0.9f * a) return true;
  }
  return false;
}

// The caller fills in text and index of records[0] and provides room for IP_DUP_GLYPH_MAX records.
// The count returned includes records[0], so 1 means that no copy was found and 0 means unusable
// input. Glyphs of the same text are not considered.
int32_t ipTextFindDuplicateGlyphs(IPPage* page, IPDupGlyph* records) {
  if (!page || !records || !isText(records[0].text)) return 0;
  IPVis* t0 = records[0].text;
  int32_t k = records[0].index;
  uint32_t g = unicodeAt(page->doc, t0, k);
  int32_t n = 1;
  records[0].quadKnown = 0;
  for (IPVis* c = page->first; c && n < IP_DUP_GLYPH_MAX; c = ipVisGetNextDeep(c)) {
    if (!isText(c) || c == t0 || !c->u.text.codes || c->u.text.codes->count == 0) continue;
    if (!touching(c->bbox, t0->bbox) || !sameLook(c, t0)) continue;
    std::vector<int32_t> hits;
    for (int32_t i = 0; i < c->u.text.codes->count; i++)
      if (unicodeAt(page->doc, c, i) == g) hits.push_back(i);
    if (hits.empty()) continue;
    // The quad of the first glyph is worked out once, when a candidate holding the same character
    // turns up. If it can't be had nothing can be compared, and the search ends with a count of 1.
    if (!records[0].quadKnown) {
      if (!glyphQuad(&records[0].quad, t0, k)) break;
      records[0].quadKnown = 1;
    }
    if (!nothingBetween(page, t0, c)) continue;
    double a0 = kvoQuadGetAngle(&records[0].quad);
    for (int32_t i : hits) {
      KVOQuad q;
      if (!glyphQuad(&q, c, i)) continue;
      double a = kvoQuadGetAngle(&q);
      if (std::fabs(a - a0) > 0.1) continue;
      // Both quads are turned back by the same angle so that their bounding boxes fit the glyphs
      // closely; the boxes of slanted glyphs would overlap too readily.
      KVOQuad u0 = records[0].quad, u1 = q;
      ipQuadRotateAboutPoint(&u0, -a, 0, 0);
      ipQuadRotateAboutPoint(&u1, -a, 0, 0);
      KVORect r0, r1;
      ipQuadGetBBox(&r0, &u0);
      ipQuadGetBBox(&r1, &u1);
      // More than three quarters of the first glyph must be covered. For a 10 by 10 glyph, a copy
      // shifted by 2 covers 80 and counts; one shifted by 3 covers 70 and doesn't.
      if (area(r0) <= 0 || area(intersection(r0, r1)) <= 0.75f * area(r0)) continue;
      records[n++] = IPDupGlyph{c, i, q, 1};
      if (n >= IP_DUP_GLYPH_MAX) break;
    }
  }
  return n;
}

// Keeps the glyph of records[0], removes the others and returns the kept glyph's text, cut down to
// that glyph and flagged bold. The index k stays valid through the deletions because the finder
// records no other glyph of the same text.
IPVis* ipTextMergeDuplicates(IPPage* page, IPDupGlyph* records, int32_t count) {
  if (!page || !records || count < 1) return nullptr;
  IPVis* kept = records[0].text;
  int32_t k = records[0].index;
  CodeString* cs = kept->u.text.codes;
  for (int32_t i = 0; cs && i < cs->count; i++) cs->chars[i].mark = 0;
  if (cs && k < cs->count) cs->chars[k].mark = 1;
  // The copies, highest index first within each text so that earlier indexes stay valid.
  std::vector<IPDupGlyph> rest(records + 1, records + count);
  // Ordering by address serves just to bring the records of one text together.
  std::sort(rest.begin(), rest.end(), [](const IPDupGlyph& a, const IPDupGlyph& b) {
    return a.text != b.text ? a.text < b.text : a.index > b.index;
  });
  for (const IPDupGlyph& r : rest) {
    CodeString* c = r.text->u.text.codes;
    if (!c) continue;
    // An emptied text stays in the page's chain, so the caller's walk isn't disturbed; the finder
    // skips texts without glyphs.
    if (c->count == 1) c->count = 0;  // removed at the end of the detection
    else (void)ipTextDeleteGlyph(page, r.text, r.index, nullptr, nullptr);
  }
  cs = kept->u.text.codes;
  if (cs && cs->count > 1) {
    // Two cuts isolate the glyph: "abc" with k = 1 becomes "a" and "bc", then "bc" becomes "b" and
    // "c". The bold flag is set after the cuts, on "b".
    if (k > 0) {
      IPVis* second = ipTextSplitAt(page, kept, k);
      if (!second) return kept;
      kept = second;
    }
    if (kept->u.text.codes->count > 1) (void)ipTextSplitAt(page, kept, 1);
  }
  ipTextSetBold(kept, 1);
  return kept;
}

void ipPageRemoveEmptyTexts(IPPage* page) {
  if (!page) return;
  // Collected first and unlinked afterwards, because unlinking an object during the walk would cut
  // the walk's own path.
  std::vector<IPVis*> empty;
  for (IPVis* v = page->first; v; v = ipVisGetNextDeep(v))
    if (isText(v) && v->u.text.codes && v->u.text.codes->count == 0) empty.push_back(v);
  for (IPVis* v : empty) (void)ipVisUnlink(page, v);
}

bool ipPageDetectBoldText(IPPage* page) {
  if (!ipGetBoldDetection() || !page || !page->first) return false;
  std::vector<IPVis*> texts;
  // The cast tests the top bit of the low byte of `locked`; texts with it set are neither compared
  // against here nor examined in the walk below.
  for (IPVis* v = page->first; v; v = ipVisGetNextDeep(v))
    if (isText(v) && static_cast<int8_t>(v->locked) >= 0) texts.push_back(v);
  ProgBar* bar = ipGetProgress();
  int32_t looked = 0, merged = 0;
  std::vector<IPDupGlyph> records(IP_DUP_GLYPH_MAX);
  // The walk is live: pieces split off a merged text follow it and are looked at in turn.
  for (IPVis* t = page->first; t; t = ipVisGetNextDeep(t)) {
    if (!isText(t) || static_cast<int8_t>(t->locked) < 0 || ipVisIsHidden(page, t)) continue;
    if (++looked > 1000 && looked % 10 == 0 && bar) {
      (void)kvoProgressMessage(bar, 0, "Detecting bold text...%d", looked);
      if (kvoProgressCheckCancel(bar)) break;
    }
    // A cheap box test that spares most texts the glyph-by-glyph search.
    if (!ipTextOverlapsAnother(texts.data(), static_cast<int32_t>(texts.size()), t)) continue;
    if (!kvoRectInside(&t->bbox, &page->mediaBox)) continue;
    for (int32_t k = 0; t->u.text.codes && k < t->u.text.codes->count;) {
      records[0] = IPDupGlyph{t, k, KVOQuad{}, 0};
      int32_t n = ipTextFindDuplicateGlyphs(page, records.data());
      if (n > 1) {
        (void)ipTextMergeDuplicates(page, records.data(), n);
        merged++;
        // After a merge at k = 1 in "abc", t holds just "a"; the walk meets "b" and "c" later.
        k = 0;  // the text's glyphs have changed: look at it again
        if (t->u.text.bold && t->u.text.codes->count == 1) break;
        continue;
      }
      k++;
    }
  }
  // Runs after a cancel too, since merges already made may have left emptied texts behind.
  ipPageRemoveEmptyTexts(page);
  kvoClearError();
  return merged > 0;
}

// Inserts a shifted duplicate right after the text. dx runs along the text's baseline direction
// and dy along its upward axis, whatever the rotation.
IPVis* ipTextMakeOffsetCopy(IPPage* page, IPVis* text, float dx, const IPMatrix* inverse, float dy) {
  (void)inverse;
  if (!page || !isText(text) || !text->u.text.codes || text->u.text.codes->count == 0) return nullptr;
  const IPMatrix& m = text->u.text.matrix;
  float sx = 0, sy = 0;
  ipMatrixGetScale(&m, &sx, &sy);
  if (sx <= 0 || sy <= 0) return nullptr;
  // The offsets as lengths along the text's own axes.
  float lx = dx / sx, ly = dy / sy;
  // Dividing by the scale first keeps the matrix from enlarging the offset. With a = 0, b = 2, c =
  // -2, d = 0, scales of 2 and dx = 1, lx is 0.5 and the shift is (0, 1): one unit along the
  // rotated baseline.
  float mx = lx * m.a + ly * m.c, my = lx * m.b + ly * m.d;
  auto* copy = static_cast<IPVis*>(kvoChainMemdup(page->objectArena, text, sizeof(IPVis)));
  if (!copy) return nullptr;
  // The flat duplicate still carries the original's links and pointers; these are cleared, and the
  // codes are duplicated because their positions are about to change.
  copy->next = copy->prev = copy->parent = nullptr;
  copy->line = nullptr;
  copy->u.text.cluster = nullptr;
  copy->u.text.continuation = nullptr;
  copy->u.text.actualText = nullptr;
  copy->u.text.codes = codeStringDup(text->u.text.codes, page->objectArena);
  if (!copy->u.text.codes) return nullptr;
  for (int32_t i = 0; i < copy->u.text.codes->count; i++) {
    CodeChar& c = copy->u.text.codes->chars[i];
    c.startX += mx;
    c.endX += mx;
    c.startY += my;
    c.endY += my;
  }
  copy->u.text.matrix.e = copy->u.text.codes->chars[0].startX;
  copy->u.text.matrix.f = copy->u.text.codes->chars[0].startY;
  // Glyph positions include the rise while the matrix origin does not, so it is taken off again.
  if (std::fabs(copy->u.text.rise) >= 0.0005f) copy->u.text.matrix.f -= copy->u.text.rise * m.d;
  kvoQuadOffset(&copy->quad, mx, my);
  kvoQuadBBox(&copy->bbox, &copy->quad);
  ipVisInsertAfter(page, text, copy);
  return copy;
}

bool ipTextDrawsCopies(const IPVis* text) {
  return isText(text) && !ipTLCharIsMarker(text) &&
         (text->u.text.bold || text->u.text.overprintX != 0 || text->u.text.overprintY != 0);
}

void ipPageEmboldenTexts(IPPage* page, void (*made)(IPPage* page, IPVis* copy)) {
  if (!page) return;
  // Gathered before anything is inserted, so that the new copies, which start with the original's
  // flags, are not emboldened in turn.
  std::vector<IPVis*> bold;
  for (IPVis* v = page->first; v; v = ipVisGetNextDeep(v))
    if (ipTextDrawsCopies(v)) bold.push_back(v);
  IPVis* lastTop = nullptr;   // the outermost group the last copy struck aside follows
  IPVis* lastCopy = nullptr;
  for (IPVis* v : bold) {
    IPMatrix inv;
    // A non-zero result means the matrix has no inverse; such a text gets no copies.
    if (calcInverseMatrix(&inv, &v->u.text.matrix)) {
      kvoClearError();
      continue;
    }
    const IPText& t = v->u.text;
    if (t.overprintX != 0 || t.overprintY != 0) {
      // The copy struck aside where it was drawn.
      IPVis* copy = ipTextMakeOffsetCopy(page, v, t.overprintX * t.fontSize / 1000, &inv, t.overprintY * t.fontSize / 1000);
      if (copy) {
        copy->u.text.bold = 0;
        copy->u.text.overprintX = copy->u.text.overprintY = 0;
        // In the order of their texts: a word's copies are written as one run again.
        IPVis* top = ipVisGetTopAncestor(v);
        // For a text inside a group the copy moves out behind the outermost group. Further copies
        // from that group go behind the previous one; placing each directly after the group would
        // reverse their order.
        if (top && top != v) {
          ipVisUnlink(page, copy);
          ipVisInsertAfter(page, top == lastTop && lastCopy ? lastCopy : top, copy);
          lastTop = top;
          lastCopy = copy;
        }
        if (made) made(page, copy);
      }
      continue;
    }
    // At size 10 the copies stand 0.2 to either side of the text.
    float d = t.fontSize / 50;
    (void)ipTextMakeOffsetCopy(page, v, d, &inv, 0);
    (void)ipTextMakeOffsetCopy(page, v, -d, &inv, 0);
  }
}
