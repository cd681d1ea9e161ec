// Spacing, leading, indents and alignment inferred from the positions of the chars of text
// lines, written to the paragraph styles and the chars' spacing fields.
#include "ipd/iptlspacing.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoQuad.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfont.h"
#include "ipd/iptextops.h"
#include "ipd/iptlbidi.h"
#include "ipd/ipmatrix.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstyle.h"
#include "ipd/iptext.h"
#include "ipd/iptextops.h"
#include "ipd/iptlattr.h"
#include "ipd/iptldelete.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptline.h"
#include "ipd/ipvisual.h"

namespace {

constexpr int32_t kMaxChainSteps = 1 << 22;
constexpr int kMaxCountEntries = 500;

bool ownFont(const IPVis* v) { return v->ownFont || (v->u.text.font && (v->u.text.font->kind & IP_FONT_UNICODE)); }

int32_t firstCode(const IPVis* v) {
  if (v->u.text.codes && v->u.text.codes->count > 0) return v->u.text.codes->chars[0].code;
  return v->glyphs && v->glyphCount > 0 ? v->glyphs[0].code : -1;
}

uint32_t unicodeOf(const IPVis* v) {
  if (v->u.text.codes && v->u.text.codes->count > 0) return ipTextGetFirstChar(v);
  return v->glyphs && v->glyphCount > 0 ? v->glyphs[0].unicode : 0;
}

bool spaceChar(const IPVis* v) {
  uint32_t u = unicodeOf(v);
  return u == 32 || u == IP_TL_SPACE_MARK;
}

// Punctuation that ends a sentence or clause: the gap after it is set wider than the others.
bool sentenceEnd(uint32_t u) { return u == '.' || u == '!' || u == '?' || u == ':' || u == ';'; }

bool tabMarker(const IPVis* v) { return ownFont(v) && firstCode(v) == IP_TL_MARK_TAB; }

int32_t markerCode(const IPVis* v) { return ownFont(v) ? firstCode(v) : -1; }

// A word gap made by the line builder: a space of the engine's own font whose glyph runs from
// the previous word's end to the next word's start, whatever the font's advance.
bool wordGapSpace(const IPVis* v) { return ownFont(v) && firstCode(v) == static_cast<int32_t>(IP_TL_SPACE_MARK); }

// The char's first glyph takes word spacing when drawn (its code, not its text, decides).
bool takesWordSpacing(const IPVis* v) {
  int32_t code = firstCode(v);
  return code == 32 || code == static_cast<int32_t>(IP_CODE_BLANK_GLYPH);
}

// The char's first glyph's advance in unit text space (the font's width, no spacing).
float glyphAdvance(const IPVis* v) {
  const IPFont* font = v->u.text.font;
  float a = font && font->fontMatrix.a != 0 ? font->fontMatrix.a : 0.001f;
  return a * ipFontGetCharWidth(font, firstCode(v), nullptr);
}

float sizeOf(const IPVis* v) { return v->u.text.fontSize != 0 ? v->u.text.fontSize : v->fontSize; }

float textStateSize(const IPVis* v) { return v->u.text.setSize != 0 ? v->u.text.setSize : sizeOf(v); }

bool endsPara(const tline* l) { return ipTLEndsWithParaMark(l); }

bool walk(const tline* l, int32_t* steps) { return l && ++*steps < kMaxChainSteps; }

void glyphStart(const IPVis* v, KVOPoint* p) {
  const CodeString* cs = v->u.text.codes;
  *p = cs && cs->count > 0 ? KVOPoint{cs->chars[0].startX, cs->chars[0].startY} : v->quad.p[0];
}

void glyphEnd(const IPVis* v, KVOPoint* p) {
  const CodeString* cs = v->u.text.codes;
  *p = cs && cs->count > 0 ? KVOPoint{cs->chars[0].endX, cs->chars[0].endY} : v->quad.p[3];
}

// Turns p about the centre c by the angle in degrees.
void turnAbout(KVOPoint* p, const KVOPoint& c, double degrees) {
  double s = 0, co = 1;
  kvoSinCos(kvoDegToRad(degrees), &s, &co);
  double x = p->x - c.x, y = p->y - c.y;
  p->x = static_cast<float>(c.x + x * co - y * s);
  p->y = static_cast<float>(c.y + x * s + y * co);
}

void turnQuad(KVOQuad* q, double degrees) {
  for (KVOPoint& p : q->p) turnAbout(&p, KVOPoint{0, 0}, degrees);
}

// The counting table of the most common font and baseline.
struct Counter {
  struct Entry {
    IPFont* font;
    float value;
    int32_t count;
  };
  std::vector<Entry> entries;
  // n equal values at once count as n single ones would: the first finds or makes the entry,
  // the others find the same one.
  void add(IPFont* font, float value, int32_t n = 1) {
    for (Entry& e : entries)
      if (e.font == font && std::fabs(e.value - value) < 0.0005f) {
        e.count += n;
        return;
      }
    if (static_cast<int>(entries.size()) < kMaxCountEntries - 1) entries.push_back(Entry{font, value, n});
  }
  const Entry* best() const {
    const Entry* b = nullptr;
    for (const Entry& e : entries)
      if (!b || e.count > b->count) b = &e;
    return b;
  }
};

void countLine(Counter* c, const tline* l) {
  // A run of chars of one font and size is counted at once.
  IPFont* font = nullptr;
  float size = 0;
  int32_t run = 0;
  for (int32_t k = 0; k < l->count; k++) {
    const IPVis* v = l->chars[k];
    if (ownFont(v)) continue;
    float s = sizeOf(v);
    if (run > 0 && v->u.text.font == font && s == size) {
      run++;
      continue;
    }
    if (run > 0) c->add(font, size, run);
    font = v->u.text.font;
    size = s;
    run = 1;
  }
  if (run > 0) c->add(font, size, run);
}

IPFont* answer(const Counter& c, float* size) {
  const Counter::Entry* b = c.best();
  if (size) *size = b ? b->value : 1.0f;
  return b ? b->font : nullptr;
}

// Histogram mode over bins of the width: the first value of the fullest bin; 0 when no bin
// holds more than one value.
float histogramMode(const std::vector<float>& values, float width) {
  std::vector<std::pair<long, std::pair<int, float>>> bins;
  for (float v : values) {
    long b = std::lround(std::floor(v / width));
    bool found = false;
    for (auto& e : bins)
      if (e.first == b) {
        e.second.first++;
        found = true;
        break;
      }
    if (!found) bins.push_back({b, {1, v}});
  }
  int count = 1;
  float mode = 0;
  for (const auto& e : bins)
    if (e.second.first > count) {
      count = e.second.first;
      mode = e.second.second;
    }
  return mode;
}

// Lines after p up to and including the one that ends the paragraph.
int32_t linesAfter(const tline* p) {
  if (!p || endsPara(p)) return 0;
  int32_t k = 0;
  int32_t steps = 0;
  for (const tline* l = p->next; walk(l, &steps); l = l->next) {
    k++;
    if (endsPara(l)) break;
  }
  return k;
}

// The line that ends p's paragraph (the chain's last line when none does).
const tline* paraEnd(const tline* p) {
  int32_t steps = 0;
  const tline* l = p;
  while (l && !endsPara(l) && l->next && walk(l, &steps)) l = l->next;
  return l;
}

float quadWidth(const KVOQuad& q) {
  float w = 0;
  kvoQuadGetSize(&q, &w, nullptr);
  return w;
}

bool rectEmpty(const KVORect& r) { return r.left == 0 && r.right == 0 && r.top == 0 && r.bottom == 0; }

void unite(KVORect* acc, const KVORect& r) {
  if (rectEmpty(*acc)) {
    *acc = r;
    return;
  }
  KVORect u{};
  kvoRectUnionRaw(&u, acc, &r);
  *acc = u;
}

float galleyLeft(const tline* l) {
  KVORect g{};
  return l && ipTLGalleyGetPageBBox(l->gal, &g) ? g.left : 0;
}

// A justified paragraph whose full lines all stop short of its galley's right side keeps that
// distance as its end indent.
void storeJustifiedEndIndent(tline* first) {
  KVORect g{};
  if (!first->gal || !ipTLGalleyGetPageBBox(first->gal, &g)) return;
  float right = -1e30f;
  int32_t steps = 0;
  for (const tline* l = first; walk(l, &steps) && !endsPara(l) && l->next; l = l->next)
    if (l->gal == first->gal && l->count > 0) right = std::max(right, l->box.right);
  float indent = g.right - right;
  // Any margin the full lines keep is the paragraph's: laid out to the box's side they would
  // spread wider than the page set them.
  if (right > g.left && indent > 0.05f) (void)ipTLSetParaReal(first, "EndIndent", indent);
}

// A centred paragraph stays centred on the axis its lines were centred on: the start or the end
// indent takes the difference of its widest extent's margins in the galley (the other is 0), so
// the width its lines may take shrinks by no more than the axis moved.
void keepCentreAxis(tline* first) {
  KVORect g{};
  if (!first || !first->gal || !ipTLGalleyGetPageBBox(first->gal, &g)) return;
  float left = 1e30f, right = -1e30f;
  int32_t steps = 0;
  for (const tline* l = first; walk(l, &steps); l = l->next) {
    if (l->gal == first->gal && l->count > 0) {
      left = std::min(left, l->box.left);
      right = std::max(right, l->box.right);
    }
    if (endsPara(l)) break;
  }
  float start = 0, end = 0;
  if (right > left) {
    float d = (left - g.left) - (g.right - right);
    if (d > 0.05f) start = d;
    if (d < -0.05f) end = -d;
  }
  (void)ipTLSetParaReal(first, "StartIndent", start);
  (void)ipTLSetParaReal(first, "EndIndent", end);
}

}  // namespace

// ---- measurement ----

// The last chain counted inside an IPTLCommonFontScope, and its answer.
struct IPTLCommonFontMemo {
  const tline* first = nullptr;
  IPFont* font = nullptr;
  float size = 1.0f;
};

namespace {

thread_local IPTLCommonFontMemo* tCommonFont = nullptr;

}  // namespace

IPTLCommonFontScope::IPTLCommonFontScope() : outer_(tCommonFont) { tCommonFont = new IPTLCommonFontMemo(); }

IPTLCommonFontScope::~IPTLCommonFontScope() {
  delete tCommonFont;
  tCommonFont = outer_;
}

IPFont* ipTLGetMostCommonFont(const tline* line, float* size) {
  if (size) *size = 1.0f;
  if (!line) return nullptr;
  const tline* first = ipTLGetFirst(line);
  IPTLCommonFontMemo* memo = tCommonFont;
  if (memo && first && memo->first == first) {
    if (size) *size = memo->size;
    return memo->font;
  }
  Counter c;
  int32_t steps = 0;
  for (const tline* l = first; walk(l, &steps); l = l->next) countLine(&c, l);
  float found = 1.0f;
  IPFont* font = answer(c, &found);
  if (memo && first) *memo = IPTLCommonFontMemo{first, font, found};
  if (size) *size = found;
  return font;
}

IPFont* ipTLGetLineCommonFont(const tline* line, float* size) {
  if (size) *size = 1.0f;
  if (!line) return nullptr;
  Counter c;
  countLine(&c, line);
  return answer(c, size);
}

IPFont* ipTLGalleyGetCommonFont(const galley* gal, float* size) {
  if (size) *size = 1.0f;
  if (!gal) return nullptr;
  Counter c;
  int32_t steps = 0;
  for (const tline* l = gal->first; l && l->gal == gal && walk(l, &steps); l = l->next) countLine(&c, l);
  return answer(c, size);
}

float ipTLAlignTolerance(const tline* line) {
  float size = 1.0f;
  (void)ipTLGetMostCommonFont(line, &size);
  return 0.25f * size;
}

float mostCommonBaseline(const tline* line, int32_t* index) {
  if (index) *index = 0;
  if (!line || line->count <= 2) return 0;
  IPMatrix inv{};
  if (calcInverseMatrix(&inv, &line->chars[0]->u.text.matrix) != 0) return 0;
  std::vector<float> ys(static_cast<size_t>(line->count));
  Counter c;
  for (int32_t k = 0; k < line->count; k++) {
    KVOPoint e{};
    glyphEnd(line->chars[k], &e);
    float x = 0, y = 0;
    ipMatrixTransformPoint(&x, &y, e.x, &inv, e.y);
    ys[static_cast<size_t>(k)] = y;
    c.add(nullptr, y);
  }
  const Counter::Entry* b = c.best();
  float y = b ? b->value : 0;
  for (int32_t k = 0; k < line->count; k++)
    if (std::fabs(ys[static_cast<size_t>(k)] - y) < 0.0005f) {
      if (index) *index = k;
      break;
    }
  return y;
}

int32_t ipTLMainBaselineChar(IPVis* const* chars, int32_t n, double angle) {
  struct Group {
    int32_t rep;
    int32_t count;
  };
  std::vector<Group> groups;
  for (int32_t k = 0; chars && k < n; k++) {
    KVOPoint p{};
    glyphStart(chars[k], &p);
    bool placed = false;
    for (Group& g : groups) {
      KVOPoint r{};
      glyphStart(chars[g.rep], &r);
      KVOPoint q = p;
      turnAbout(&q, r, -angle);
      if (std::fabs(q.y - r.y) <= 1.0f) {
        g.count++;
        placed = true;
        break;
      }
    }
    if (!placed) groups.push_back(Group{k, 1});
  }
  if (groups.size() <= 1) return 0;
  const Group* best = &groups[0];
  for (const Group& g : groups)
    if (g.count > best->count) best = &g;
  return best->rep;
}

float ipTLGalleyOffset(const tline* a, const tline* b) {
  if (!a || !b) return 0;
  return galleyLeft(b) - galleyLeft(a);
}

float ipTLLeftEdgeDiff(const tline* a) {
  const tline* b = a ? a->next : nullptr;
  if (!b || b->count <= 0) return 0;
  if (a->count <= 0) return 1.0f;
  double angle = kvoQuadGetAngle(&a->quad);
  KVOQuad qa = a->chars[0]->quad, qb = b->chars[0]->quad;
  turnQuad(&qa, -angle);
  turnQuad(&qb, -angle);
  float offset = a->gal == b->gal ? 0 : ipTLGalleyOffset(a, b);
  return qa.p[1].x + offset - qb.p[1].x;
}

// The index of the line's last visible char; -1 when it has none (a line of one letter has
// its last visible char at 0).
namespace {
int32_t lastVisibleOrNone(const tline* line) {
  int32_t k = ipTLLastVisibleIndex(line);
  if (k > 0) return k;
  const IPVis* v = line && line->count > 0 ? line->chars[0] : nullptr;
  return v && !ownFont(v) && !spaceChar(v) ? 0 : -1;
}
}  // namespace

float ipTLRightEdgeDiff(const tline* a) {
  const tline* b = a ? a->next : nullptr;
  if (!b || b->count <= 0) return 0;
  int32_t ia = lastVisibleOrNone(a), ib = lastVisibleOrNone(b);
  if (ia < 0 || ib < 0) return 0;
  double angle = kvoQuadGetAngle(&a->quad);
  KVOQuad qa = a->chars[ia]->quad, qb = b->chars[ib]->quad;
  turnQuad(&qa, -angle);
  turnQuad(&qb, -angle);
  float offset = a->gal == b->gal ? 0 : ipTLGalleyOffset(a, b);
  return qa.p[2].x + offset - qb.p[2].x;
}

int32_t ipTLLastVisibleIndex(const tline* line) {
  for (int32_t k = line ? line->count - 1 : 0; k > 0; k--) {
    const IPVis* v = line->chars[k];
    if (!ownFont(v) && !spaceChar(v)) return k;
  }
  return 0;
}

float ipTLGetLineGap(const tline* a, const tline* b, float* leading) {
  if (leading) *leading = 0;
  if (!a || !b) return 0;
  if ((a->count > 1 && ipTLIsBreakAt(a, 0)) || (b->count > 1 && ipTLIsBreakAt(b, 0))) return 0;
  double angle = kvoQuadGetAngle(&a->quad);
  KVOPoint bo = b->origin;
  turnAbout(&bo, a->origin, -angle);
  int fixed = 0;
  float d = ipTLGetLeadingPoints(b, &fixed);
  if (fixed != 1 && b->size > d) d = b->size;
  if (endsPara(a)) d += ipTLGetSpaceAfter(a);
  if (leading) *leading = d;
  return a->origin.y - bo.y - d;
}

float ipTLMeasureLeading(const tline* a, const tline* b, const char** mode) {
  if (!a || !b || a->count <= 0 || b->count <= 0) return 0;
  double angle = kvoQuadGetAngle(&a->quad);
  KVOPoint pa{}, pb{};
  glyphStart(a->chars[ipTLMainBaselineChar(a->chars, a->count, angle)], &pa);
  glyphStart(b->chars[ipTLMainBaselineChar(b->chars, b->count, angle)], &pb);
  turnAbout(&pb, pa, -angle);
  tline* ma = const_cast<tline*>(a);
  tline* mb = const_cast<tline*>(b);
  ma->size = ipTLGetFontSize(a);
  mb->size = ipTLGetFontSize(b);
  float p = pa.y - pb.y;
  float f = p < 2 || mb->size <= 0 ? 1.0f : p / mb->size / 1.2f;
  for (float step : {1.0f, 1.5f, 2.0f})
    if (std::fabs(f - step) <= 0.0005f) {
      if (mode) *mode = "Auto";
      return f * 1.2f;
    }
  if (mode) *mode = "Exactly";
  return p;
}

float ipTLLineLeading(const tline* a, const tline* b, const char** mode) {
  if (!a || endsPara(a)) return 0;
  return ipTLMeasureLeading(a, b, mode);
}

float ipTLParaLeadingMode(const tline* line) {
  if (!line || endsPara(line)) return 0;
  std::vector<float> values;
  int32_t steps = 0;
  for (const tline* l = line; walk(l, &steps) && l->next && !endsPara(l); l = l->next)
    values.push_back(ipTLLineLeading(l, l->next, nullptr));
  return histogramMode(values, 0.1f);
}

bool ipTLGetParaBox(const tline* line, KVORect* rect) {
  if (!line || !rect) return false;
  *rect = KVORect{};
  const tline* first = ipTLGetParaStart(line);
  int32_t steps = 0;
  for (const tline* l = first; walk(l, &steps) && l->count > 0 && l->gal == first->gal; l = l->next) {
    ipTLComputeBox(const_cast<tline*>(l));
    unite(rect, l->box);
    if (endsPara(l)) break;
  }
  return !rectEmpty(*rect);
}

bool ipTLGetParaPageBox(const tline* line, KVORect* rect) {
  // Line boxes are kept in display orientation already.
  return ipTLGetParaBox(line, rect);
}

bool ipTLGetParaExtent(const tline* line, KVORect* rect, char align) {
  if (!line || !rect) return false;
  *rect = line->box;
  bool leftOrJustified = align == 'L' || align == 'F' || align == 'A' || align == 'f';
  if (leftOrJustified && line->next && line->next->gal == line->gal && !endsPara(line)) rect->left = rect->right;
  int32_t steps = 0;
  for (const tline* l = line; !endsPara(l) && l->next && walk(l, &steps);) {
    l = l->next;
    float shift = l->gal == line->gal ? 0 : -ipTLGalleyOffset(line, l);
    if (l->box.left + shift < rect->left) rect->left = l->box.left + shift;
    if (l->box.right + shift > rect->right) rect->right = l->box.right + shift;
  }
  return true;
}

tline* ipTLGetParaMainRun(KVORect* rect, const tline* line) {
  if (!line) return nullptr;
  const tline* best = nullptr;
  int32_t bestCount = 0;
  KVORect bestBox{};
  const tline* runStart = nullptr;
  int32_t runCount = 0;
  KVORect runBox{};
  int32_t steps = 0;
  for (const tline* l = ipTLGetParaStart(line); walk(l, &steps); l = l->next) {
    if (!runStart || l->gal != runStart->gal) {
      runStart = l;
      runCount = 0;
      runBox = KVORect{};
    }
    runCount++;
    unite(&runBox, l->box);
    if (runCount > bestCount) {
      best = runStart;
      bestCount = runCount;
      bestBox = runBox;
    }
    if (endsPara(l)) break;
  }
  if (rect) *rect = bestBox;
  return const_cast<tline*>(best);
}

int32_t ipTLCommonSpaceWidth(const tline* line) {
  if (!line) return 0;
  std::vector<std::pair<int32_t, int32_t>> counts;
  int32_t last = ipTLLastVisibleIndex(line);
  for (int32_t k = 0; k <= last && k < line->count; k++) {
    const IPVis* v = line->chars[k];
    int32_t code = firstCode(v);
    bool wordSpace = code == 32 || code == static_cast<int32_t>(IP_TL_SPACE_MARK);
    bool mapsToSpace = !wordSpace && unicodeOf(v) == 32;
    if (!wordSpace && !mapsToSpace) continue;
    float tfs = textStateSize(v);
    if (tfs == 0) continue;
    float spacing = wordSpace ? v->u.text.wordSpacing : v->u.text.charSpacing;
    int32_t value = static_cast<int32_t>(std::lround(spacing * 1000.0f / tfs));
    bool found = false;
    for (auto& e : counts)
      if (e.first == value) {
        e.second++;
        found = true;
      }
    if (!found && counts.size() < 100) counts.emplace_back(value, 1);
  }
  int32_t best = 0, bestCount = 0;
  for (const auto& e : counts)
    if (e.second > bestCount) {
      best = e.first;
      bestCount = e.second;
    }
  return best;
}

// ---- inference ----

namespace {
float spacingScale(const IPVis* v);
}  // namespace

int32_t ipTLComputeSpacing(tline* line) {
  if (!line) return 0;
  int32_t n = line->count;
  float c = 0, w = 0, sumC = 0, sumW = 0, glyphs = 0, spaces = 0;
  for (int32_t k = 0; k + 1 < n; k++) {
    IPVis* a = line->chars[k];
    IPVis* b = line->chars[k + 1];
    IPMatrix inv{};
    if (calcInverseMatrix(&inv, &a->u.text.matrix) != 0) continue;
    KVOPoint as{}, ae{}, bs{}, be{};
    glyphStart(a, &as);
    glyphEnd(a, &ae);
    glyphStart(b, &bs);
    float ax = 0, ay = 0, bx = 0, by = 0, sx = 0, sy = 0;
    ipMatrixTransformPoint(&ax, &ay, ae.x, &inv, ae.y);
    ipMatrixTransformPoint(&bx, &by, bs.x, &inv, bs.y);
    ipMatrixTransformPoint(&sx, &sy, as.x, &inv, as.y);
    (void)be;
    // A word gap's glyph ends where the next word starts: its gap is measured from where its
    // advance ends, so the gap is kept as its spacing.
    if (wordGapSpace(a)) ax = sx + glyphAdvance(a);
    float tfs = textStateSize(a);
    float d = (bx - ax) * tfs;
    bool space = spaceChar(a);
    IPText& t = a->u.text;
    if (std::fabs(d) > 0) {
      if (space) {
        float h = k == 0 ? d : c;
        // A gap wider than a point on the page (the spacing is in text space, which the text
        // matrix may scale: a 12-point font set as 1 Tf in a 12-times matrix) is the gap's own.
        float scale = spacingScale(a);
        if (std::fabs(d) * (scale > 0 ? scale : 1.0f) > 1.0f) h = c = d;
        // A space drawn without word spacing (a code other than 32) keeps its gap as char
        // spacing, so its measure places the next char where it was.
        if (!takesWordSpacing(a)) h = d;
        t.charSpacing = h;
        w = d - h;
        sumW += w;
        sumC += h;
        t.wordSpacing = w;
      } else if (tabMarker(a)) {
        t.tabAdvance = d;
        t.wordSpacing = w;
      } else if (tabMarker(b)) {
        t.charSpacing = 0;
        t.wordSpacing = w;
      } else {
        t.charSpacing = d;
        c = d;
        sumC += d;
        t.wordSpacing = w;
      }
    } else {
      c = w = 0;
      t.wordSpacing = 0;
    }
    float len = (ax - sx) * tfs;
    if (space)
      spaces += len;
    else
      glyphs += len;
  }
  if (n > 0) {
    IPText& t = line->chars[n - 1]->u.text;
    t.wordSpacing = w;
    t.charSpacing = c;
  }
  if (std::fabs(glyphs) >= 0.0005f) {
    line->charSqueeze = (glyphs + sumC) / glyphs;
    line->wordSqueeze = spaces > 0 ? (spaces + sumW) / spaces : 1.0f;
  }
  return n;
}

namespace {

// A char drawn raised (or lowered) off its line without a text rise: its origin moves onto the
// line and the rise (in its own size) lifts its glyphs back where they were, so that a layout,
// which sets each char's origin on the line, keeps the raise, and the content writer writes it.
void keepRaised(IPVis* v, float rise) {
  IPText& t = v->u.text;
  if (t.rise != 0 || t.fontSize <= 0) return;
  IPMatrix m = t.matrix;
  float len = std::sqrt(m.c * m.c + m.d * m.d);
  if (!(len > 0)) return;
  m.e -= m.c / len * rise * t.fontSize;
  m.f -= m.d / len * rise * t.fontSize;
  t.matrix = m;
  t.rise = rise;
  IPMatrix placed = m;
  ipTextPositionChars(v, &placed);
}

// A line whose chars are mostly raised or lowered (a formula's stacked scripts after its
// letter, in a table cell of its own) is measured from the baseline of its text of full size:
// the most common baseline among the chars within 1.0 of the line's largest size, when the
// char of the line's most common baseline is smaller than that.
int32_t fullSizeBaselineChar(const tline* line, int32_t base) {
  float largest = 0;
  for (int32_t k = 0; k < line->count; k++)
    if (!ipTLIsMarkerAt(line, k) && !spaceChar(line->chars[k])) largest = std::max(largest, sizeOf(line->chars[k]));
  if (!(sizeOf(line->chars[base]) < largest - 1.0f)) return base;
  IPMatrix inv{};
  if (calcInverseMatrix(&inv, &line->chars[0]->u.text.matrix) != 0) return base;
  Counter c;
  std::vector<std::pair<float, int32_t>> at;
  for (int32_t k = 0; k < line->count; k++) {
    if (ipTLIsMarkerAt(line, k) || spaceChar(line->chars[k]) || sizeOf(line->chars[k]) < largest - 1.0f) continue;
    KVOPoint e{};
    glyphEnd(line->chars[k], &e);
    float x = 0, y = 0;
    ipMatrixTransformPoint(&x, &y, e.x, &inv, e.y);
    c.add(nullptr, y);
    at.emplace_back(y, k);
  }
  const Counter::Entry* best = c.best();
  if (!best) return base;
  for (const auto& [y, k] : at)
    if (std::fabs(y - best->value) < 0.0005f) return k;
  return base;
}

}  // namespace

void ipTLDetectSuperScript(tline* line) {
  if (!line || line->count <= 0) return;
  int32_t base = 0;
  (void)mostCommonBaseline(line, &base);
  base = fullSizeBaselineChar(line, base);
  const IPVis* b = line->chars[base];
  IPMatrix inv{};
  if (calcInverseMatrix(&inv, &b->u.text.matrix) != 0) return;
  float prev = 1.0f;
  IPFont* common = ipTLGetLineCommonFont(line, &prev);
  if (common && common->vertical) return;
  float rise = 0;
  // The raised run the char before belongs to: its size (0 when it was not raised) and height.
  float runSize = 0, runY = 0;
  bool runIsScript = false;  // the run is set smaller (a script), not in the line's size
  IPDoc* doc = line->page ? line->page->doc : nullptr;
  // Char i is a letter of about the size on the line's baseline.
  auto letterOnLine = [&](int32_t i, float size) {
    if (i < 0 || i >= line->count || std::fabs(sizeOf(line->chars[i]) - size) > 1.0f) return false;
    if (!iisalpha(static_cast<ichar>(ipTLGetUnicode(line, i)))) return false;
    KVOPoint end{};
    glyphEnd(line->chars[i], &end);
    float x = 0, y = 0;
    ipMatrixTransformPoint(&x, &y, end.x, &inv, end.y);
    return std::fabs(y) < 0.05f;
  };
  for (int32_t k = 0; k < line->count; k++) {
    IPVis* v = line->chars[k];
    KVOPoint e{};
    glyphEnd(v, &e);
    float x = 0, y = 0;
    ipMatrixTransformPoint(&x, &y, e.x, &inv, e.y);
    float size = sizeOf(v);
    bool raised = false, continued = false;
    if (runSize > 0 && std::fabs(size - runSize) < 0.01f && std::fabs(y - runY) < 0.01f) {
      // The rest of a raised run ("63" of 2^63, drawn at one height in one size) is raised as
      // its first char, whether or not the analysis marked it already.
      rise = sizeOf(b) / size * y;
      raised = continued = true;
    } else if (std::fabs(y - rise) > 0.1f && size > 0) {
      rise = sizeOf(b) / size * y;
      raised = prev - size > 1.0f && std::fabs(rise) > 0.15f;
    }
    runSize = 0;
    // A letter raised or lowered in the line's own size between letters of that size on the
    // line (the E of the TeX logo) is no script, but keeps its place off the line through a
    // layout. (Other glyphs off the line, such as a formula's letters and delimiters, stay as
    // the line reads them.)
    bool ownSize = continued ? !runIsScript
                             : !raised && size > 0 && std::fabs(size - prev) <= 1.0f && std::fabs(rise) > 0.15f &&
                                   std::fabs(rise) < 0.5f && iisalpha(static_cast<ichar>(ipTLGetUnicode(line, k))) &&
                                   letterOnLine(k - 1, size) && letterOnLine(k + 1, size);
    if (ownSize || raised) {
      keepRaised(v, rise);
      runIsScript = !ownSize;
      if (runIsScript && !ipTLCharSuperScript(v)) (void)ipTextSetProp(doc, v, "SuperScript", rise >= 0 ? 1 : -1);
      // prev stays the size of the line's text before the run.
      runSize = size;
      runY = y;
      continue;
    }
    prev = size;
  }
}

namespace {

// Page units per unit of the char's spacing.
float spacingScale(const IPVis* v) {
  const IPMatrix& m = v->u.text.matrix;
  float size = textStateSize(v);
  return size != 0 ? std::sqrt(m.a * m.a + m.b * m.b) / size : 0;
}

// The measured spacing of a line becomes the spacing its layout starts from. In a justified
// paragraph the spacing a letter has before a word gap is the gap's (a page may put part of a
// justified gap before the space glyph): it moves onto the gap, no glyph moves, and
// justification then spreads the line by its gaps as the page did.
void keepLineSpacing(tline* l, bool justified) {
  for (int32_t k = 0; k < l->count; k++) {
    IPVis* c = l->chars[k];
    IPText& t = c->u.text;
    IPVis* next = k + 1 < l->count ? l->chars[k + 1] : nullptr;
    if (justified && next && !spaceChar(c) && markerCode(c) < 0 && spaceChar(next) && t.charSpacing != 0) {
      float from = spacingScale(c), to = spacingScale(next);
      if (from > 0 && to > 0) {
        next->u.text.charSpacing += t.charSpacing * from / to;
        t.charSpacing = 0;
      }
    }
    t.setCharSpacing = t.charSpacing;
    t.setWordSpacing = t.wordSpacing;
  }
}

}  // namespace

void ipTLKeepSpacing(tline* line) {
  int32_t steps = 0;
  for (tline* l = line; walk(l, &steps); l = l->next) {
    char align = ipTLGetParaAlign(l);
    keepLineSpacing(l, align == 'A' || align == 'F' || align == 'f');
  }
}

void ipTLClearWordSpacing(tline* line) {
  int32_t steps = 0;
  for (tline* l = ipTLGetFirst(line); walk(l, &steps); l = l->next)
    for (int32_t k = 0; k < l->count; k++)
      if (!spaceChar(l->chars[k])) l->chars[k]->u.text.wordSpacing = 0;
}

void ipTLSpreadWordSpacing(tline* line) {
  tline* first = ipTLGetFirst(line);
  float r = 0;
  int32_t steps = 0;
  bool found = false;
  for (tline* l = first; walk(l, &steps) && !found; l = l->next)
    for (int32_t k = 0; k < l->count && !found; k++)
      if (std::fabs(l->chars[k]->u.text.wordSpacing) >= 0.0005f) {
        r = l->chars[k]->u.text.wordSpacing;
        found = true;
      }
  steps = 0;
  for (tline* l = first; walk(l, &steps); l = l->next)
    for (int32_t k = 0; k < l->count; k++) {
      IPText& t = l->chars[k]->u.text;
      bool space = spaceChar(l->chars[k]);
      bool last = k == l->count - 1;
      if (last && space) {
        if (t.wordSpacing != 0)
          r = t.wordSpacing;
        else
          t.wordSpacing = r;
      } else if (space) {
        r = t.wordSpacing;
      } else if (std::fabs(t.wordSpacing) < 0.0005f) {
        t.wordSpacing = r;
      }
    }
}

void ipTLMarkSoftHyphen(tline* line) {
  if (!line) return;
  for (int32_t k = line->count - 1; k >= 0; k--) {
    istr s = ipTLGetUnicharStr(line, k);
    bool hyphen = false;
    for (size_t i = s ? istrlen(s) : 0; i > 0 && !hyphen; i--) hyphen = s[i - 1] == u'-' || s[i - 1] == 0xAD;
    free(s);
    if (hyphen) {
      (void)ipVisSetAttrInt(line->page ? line->page->doc : nullptr, line->chars[k], "SoftHyphen", 1);
      return;
    }
  }
}

namespace {

// A measured leading is a mode and a value: both go on the paragraph's own style, so that the
// value never lands on a derived copy while its mode stays behind on the shared parent.
void storeLeading(tline* line, const char* mode, float value) {
  (void)ipTLSetParaReal(line, "Leading", value);
  (void)ipTLSetLeadingMode(line, mode);
  IPDict* style = ipTLGetParaStyle(line, nullptr);
  if (style && ipStyleHasParent(style)) {
    const char* own = ipdm::nameOf(style, "LeadingMode");
    if (!own || strcmp(own, mode) != 0) (void)ipStyleSetNameValue(style, "LeadingMode", mode);
  }
}

}  // namespace

int ipTLDetectLeading(tline* line) {
  if (!line || ipGetNoParaInference()) return 0;
  float l0 = 0;
  const char* prevMode = nullptr;
  // An exact leading is the mean of the paragraph's line pitches so far: positions rounded
  // in the source alternate around it.
  float sum = 0;
  int32_t pitches = 0;
  int32_t steps = 0;
  for (tline* a = line; walk(a, &steps); a = a->next) {
    tline* b = a->next;
    if (endsPara(a)) {
      // A paragraph's leading is compared within it, not with the paragraph before.
      l0 = 0;
      prevMode = nullptr;
      sum = 0;
      pitches = 0;
      continue;
    }
    if (!b || b->gal != a->gal) continue;
    const char* mode = nullptr;
    float f = ipTLLineLeading(a, b, &mode);
    if (!mode) continue;
    float ha = a->box.top - a->box.bottom, hb = b->box.top - b->box.bottom;
    bool jump = std::fabs(ha - hb) < 0.6f && prevMode && (f + l0) != 0 &&
                std::fabs(l0 - f) * 100.0f / ((f + l0) * 0.5f) > 6.0f && std::fabs(a->size - b->size) < 0.16f;
    if (jump) {
      tline* target = a;
      tline* p = a->prev;
      if (p && ipTLGetParaStart(a) == p) {
        if (std::fabs(ipTLParaLeadingMode(a) - f) <= 0.001f) {
          target = p;
        } else {
          float sp = 0, sa = 0, sb = 0;
          IPFont* fp = ipTLGetLineCommonFont(p, &sp);
          IPFont* fa = ipTLGetLineCommonFont(a, &sa);
          IPFont* fb = ipTLGetLineCommonFont(b, &sb);
          bool undecided = (fa == fb && fa == fp) || (fa != fb && fa != fp);
          if ((fa == fb && fa != fp) || (undecided && std::fabs(sa - sp) >= 0.0005f && std::fabs(sa - sb) < 0.0005f))
            target = p;
        }
      }
      if (int rc = ipTLEndWithMarker(target, IP_TL_MARK_PARA)) return rc;
      prevMode = nullptr;
      sum = 0;
      pitches = 0;
      if (target->next) storeLeading(target->next, "Auto", 1.2f);
      continue;
    }
    bool exact = strcmp(mode, "Exactly") == 0;
    if (!exact || (prevMode && strcmp(prevMode, "Exactly") != 0)) {
      sum = 0;
      pitches = 0;
    }
    if (exact) {
      sum += f;
      pitches++;
    }
    storeLeading(a, mode, exact ? sum / static_cast<float>(pitches) : f);
    l0 = f;
    prevMode = mode;
  }
  return 0;
}

float ipTLMeasureSpaceAfter(tline* line) {
  if (!line) return 0;
  float g = ipTLGetLineGap(line, line->next, nullptr);
  float cur = ipTLGetSpaceAfter(line);
  float g100 = std::trunc(g * 100.0f);
  if (std::fabs(g100) < 10) return cur;
  float v = g100 / 100.0f + cur;
  if (v < 0) v = ipTLFixNegativeSpaceAfter(line, v);
  (void)ipTLSetParaReal(line, "SpaceAfter", v);
  return g100 / 100.0f + cur;
}

float ipTLFixNegativeSpaceAfter(tline* line, float value) {
  tline* b = line ? line->next : nullptr;
  if (!b) return value;
  float common = 0;
  (void)ipTLGetLineCommonFont(b, &common);
  if (std::fabs(common - b->size) <= 0.5f) return value;
  (void)ipTLSetLeadingMode(b, "Exactly");
  (void)ipTLSetParaReal(b, "Leading", common * 1.2f);
  float g = ipTLGetLineGap(line, b, nullptr);
  if (value < g && g < 0) {
    (void)ipTLSetParaReal(b, "Leading", line->baseline - b->baseline);
    g = ipTLGetLineGap(line, b, nullptr);
  }
  return g;
}

void ipTLDetectSpaceAfter(tline* line) {
  float last = 0;
  int32_t steps = 0;
  for (tline* a = line; walk(a, &steps); a = a->next) {
    if (!endsPara(a)) continue;
    if (!a->next || a->next->count <= 0) break;
    if (a->next->gal == a->gal)
      last = ipTLMeasureSpaceAfter(a);
    else
      (void)ipTLSetParaReal(a, "SpaceAfter", last);
  }
}

bool ipTLHasDropCap(const tline* line) { return ipTLGetParaReal(line, "DropCapRatio") > 1.0f; }

bool ipTLParaLeftAligned(const tline* p, float tol) {
  if (!p) return false;
  if (ipTLHasDropCap(p)) return true;
  int32_t k = linesAfter(p);
  if (k == 0) return false;
  int32_t matches = 0;
  int32_t steps = 0;
  for (const tline* l = p; l->next && walk(l, &steps);) {
    float d = ipTLLeftEdgeDiff(l);
    l = l->next;
    if (std::fabs(d) < tol) matches++;
    if (endsPara(l)) break;
  }
  return 100.0f / static_cast<float>(k) * static_cast<float>(matches) > 60.0f;
}

bool ipTLParaRightAligned(const tline* p, int32_t* misses, float tol) {
  if (misses) *misses = 0;
  if (!p || p->count <= 0) return false;
  int32_t k = linesAfter(p);
  if (k < 1) return false;
  uint32_t first = ipTLGetUnicode(p, 0);
  if (first < 0x10000 && iisbullet(static_cast<ichar>(first))) return false;
  const tline* start = ipTLHasDropCap(p) && p->next ? p->next : p;
  int32_t matches = 0;
  int32_t steps = 0;
  for (const tline* l = start; l->next && !endsPara(l) && walk(l, &steps); l = l->next) {
    float r = ipTLRightEdgeDiff(l);
    if (std::fabs(r) < tol || (r != 0 && std::fabs(ipTLLeftEdgeDiff(l) / r) > 10.0f)) {
      matches++;
      continue;
    }
    if (misses) (*misses)++;
    if (std::fabs(r) > 4 * tol) return false;
  }
  return 100.0f / static_cast<float>(k) * static_cast<float>(matches) > 60.0f;
}

bool ipTLParaJustified(const tline* p, float tol) {
  if (!p) return false;
  int32_t lines = linesAfter(p) + 1;
  if (lines == 2) {
    const tline* second = p->next;
    if (!second || second->gal != p->gal || second->next || !ipTLParaRightAligned(p, nullptr, tol)) return false;
    if (!p->prev || p->prev->gal != p->gal) return false;
    p = p->prev;
    lines = 3;
  }
  if (lines < 3) return false;
  const tline* first = ipTLHasDropCap(p) && p->next ? p->next : p;
  if (std::fabs(ipTLRightEdgeDiff(first)) > tol) return false;
  const tline* last = paraEnd(p);
  const tline* beforeLast = last ? last->prev : nullptr;
  if (!beforeLast || beforeLast == p->prev) return false;
  if (std::fabs(ipTLLeftEdgeDiff(beforeLast)) > tol) return false;
  if (quadWidth(last->quad) > quadWidth(beforeLast->quad) + tol) return false;
  int32_t steps = 0;
  for (const tline* l = p->next; l && l != beforeLast && walk(l, &steps); l = l->next)
    if (std::fabs(ipTLLeftEdgeDiff(l)) > tol || std::fabs(ipTLRightEdgeDiff(l)) > tol) return false;
  return true;
}

bool ipTLParaCentred(const tline* p, float tol) {
  if (!p || p->count <= 0) return false;
  if (ipTLGetParaReal(p, "ListLevel") >= 1) return false;
  if (linesAfter(p) == 0) {
    if (!p->gal) return false;
    KVOQuad g = p->gal->group.quad;
    double angle = kvoQuadGetAngle(&g);
    KVOQuad first = p->chars[0]->quad, last = p->chars[ipTLLastVisibleIndex(p)]->quad;
    turnQuad(&g, -angle);
    turnQuad(&first, -angle);
    turnQuad(&last, -angle);
    KVORect gb{};
    kvoQuadBBox(&gb, &g);
    // A line of a right-to-left paragraph (digits or Latin words inside it included) that
    // fills its box says nothing of its alignment: its start (the right) is taken, not the
    // centre.
    if (ipTLParaIsRightToLeft(p)) {
      float left = std::fmin(std::fmin(first.p[0].x, first.p[1].x), std::fmin(last.p[0].x, last.p[1].x));
      float right = std::fmax(std::fmax(first.p[2].x, first.p[3].x), std::fmax(last.p[2].x, last.p[3].x));
      if (std::fabs(left - gb.left) < tol && std::fabs(right - gb.right) < tol) return false;
    }
    return std::fabs((last.p[2].x - gb.right) + (first.p[1].x - gb.left)) < tol;
  }
  float sum = 0, widths = 0;
  int32_t lines = 1;
  int32_t steps = 0;
  for (const tline* l = p; l->next && !endsPara(l) && walk(l, &steps); l = l->next) {
    float e = ipTLLeftEdgeDiff(l), f = ipTLRightEdgeDiff(l);
    if ((std::fabs(e) > 0.6f || std::fabs(f) > 0.6f) &&
        ((e < 0 && f < 0) || (e > 0 && f > 0) || std::fabs(std::fabs(e) - std::fabs(f)) > tol))
      return false;
    sum += std::fabs(e) + std::fabs(f);
    widths += quadWidth(l->quad);
    lines++;
  }
  if (widths <= 0) return false;
  return 100.0f * sum / widths > (lines == 2 ? 0.5f : 1.0f);
}

bool ipTLHasLineBreakInPara(const tline* p) {
  int32_t steps = 0;
  for (const tline* l = p ? p->next : nullptr; walk(l, &steps); l = l->next) {
    if (endsPara(l)) return false;
    if (ipTLEndsWithLineBreak(l)) return true;
  }
  return false;
}

bool ipTLParaEvenWordGaps(const tline* p) {
  float reference = 0;
  bool have = false;
  int32_t steps = 0;
  for (const tline* l = p; walk(l, &steps) && l->count > 0; l = l->next) {
    int32_t last = ipTLLastVisibleIndex(l);
    for (int32_t k = 1; k < last - 1; k++) {
      const IPVis* v = l->chars[k];
      auto isSpace = [](const IPVis* c) { return spaceChar(c) || unicodeOf(c) == 32; };
      if (!isSpace(v) || isSpace(l->chars[k - 1]) || isSpace(l->chars[k + 1])) continue;
      // A typesetter widens the gap after a sentence's end more than the others of its line
      // (three times as much on a loose line): it says nothing of how even the gaps are.
      if (sentenceEnd(unicodeOf(l->chars[k - 1]))) continue;
      KVOPoint end{}, start{};
      glyphEnd(l->chars[k - 1], &end);
      glyphStart(l->chars[k + 1], &start);
      float gap = start.x - end.x;
      if (!have) {
        if (gap != 0) {
          reference = gap;
          have = true;
        }
      } else if (std::fabs(gap - reference) > 5.0f) {
        return false;
      }
    }
    // The paragraph's own lines: a heading or a table row after it says nothing of its gaps.
    if (endsPara(l)) break;
  }
  return true;
}

bool ipTLParaEvenSpaceWidths(const tline* p) {
  bool have = false;
  int32_t prev = 0;
  int32_t steps = 0;
  for (const tline* l = p; walk(l, &steps); l = l->next) {
    if (l->count <= 0) continue;
    int32_t w = ipTLCommonSpaceWidth(l);
    if (have && std::abs(w - prev) > 5) return false;
    prev = w;
    have = true;
  }
  return true;
}

bool ipTLLinesLeftAlike(const tline* a, const tline* b) {
  if (!a || !b || a->count <= 0 || b->count <= 0) return true;
  if (std::fabs(a->chars[0]->quad.p[1].x - b->chars[0]->quad.p[1].x) >= 0.1f) return true;
  double angle = kvoQuadGetAngle(&a->quad);
  KVOQuad qa = a->chars[a->count - 1]->quad, qb = b->chars[b->count - 1]->quad;
  turnQuad(&qa, -angle);
  turnQuad(&qb, -angle);
  if (std::fabs(qa.p[2].x - qb.p[2].x) <= ipTLAlignTolerance(a)) return true;
  float sa = 0, sb = 0;
  (void)ipTLGetLineCommonFont(a, &sa);
  (void)ipTLGetLineCommonFont(b, &sb);
  return std::fabs(sa - sb) >= 0.1f;
}

bool ipTLDiffersFromNeighbours(const tline* line) {
  if (!line) return true;
  const tline* prev = line->prev;
  const tline* next = ipTLGetNextPara(line);
  if (!prev || !next || prev->gal != line->gal || next->gal != line->gal) return true;
  return ipTLLinesLeftAlike(prev, line) || ipTLLinesLeftAlike(line, next);
}

void ipTLStoreSqueezeLimits(tline* line) {
  float minC = 1.0f, maxC = 1.0f, minW = 1.0f, maxW = 1.0f;
  int32_t steps = 0;
  for (tline* l = line; walk(l, &steps); l = l->next) {
    if (ipTLEndsWithBreak(l)) {
      ipTLSetSqueezeLimits(l, minC, maxC, minW, maxW);
      return;
    }
    minC = std::fmin(minC, l->charSqueeze);
    maxC = std::fmax(maxC, l->charSqueeze);
    minW = std::fmin(minW, l->wordSqueeze);
    maxW = std::fmax(maxW, l->wordSqueeze);
  }
}

int ipTLDetectAlign(tline* line) {
  if (!line) return 0;
  const char* name = "Start";
  if (line->next) {
    float tol = ipTLAlignTolerance(line);
    bool left = ipTLParaLeftAligned(line, tol);
    int32_t misses = 0;
    bool right = ipTLParaRightAligned(line, &misses, tol);
    bool justified = ipTLParaJustified(line, tol);
    bool centred = ipTLParaCentred(line, tol);
    IPDoc* doc = line->page ? line->page->doc : nullptr;
    bool decided = false;
    if (justified) {
      name = !ipDocIsTextHidden(doc) && ipTLParaEvenWordGaps(line) ? "Justify" : "Start";
      decided = true;
    } else if (left) {
      if (right && !centred) {
        name = "Justify";
        decided = true;
      } else if (right || misses > 0) {
        name = "Start";
        const tline* second = line->next;
        if (!ipTLHasLineBreakInPara(line) && linesAfter(line) == 1 && second && !second->next)
          name = ipTLIsBlank(second) ? "Start" : (centred ? "Center" : "Start");
        decided = true;
      } else if (centred && line->next && endsPara(line->next)) {
        name = "Center";
        decided = true;
      }
    }
    if (!decided) {
      int held = (left ? 1 : 0) + (right ? 1 : 0) + (centred ? 1 : 0);
      if (held == 1 && right) name = "End";
      if (held == 1 && centred) name = "Center";
    }
  }
  if (std::strcmp(name, "Justify") == 0) {
    // The paragraph's lines start from their measured spacing, gaps holding what justified
    // them (only this paragraph's: the paragraphs after it are measured on their own).
    int32_t steps = 0;
    for (tline* l = line, *end = ipTLGetNextPara(line); l != end && walk(l, &steps); l = l->next) keepLineSpacing(l, true);
    ipTLStoreSqueezeLimits(line);
  } else {
    ipTLKeepSpacing(line);
  }
  const char letter = std::strcmp(name, "Justify") == 0  ? 'F'
                      : std::strcmp(name, "Center") == 0 ? 'C'
                      : std::strcmp(name, "End") == 0    ? 'R'
                                                         : 'L';
  return ipTLSetAlign(line, letter);
}

int ipTLComputeIndents(tline* line) {
  int32_t steps = 0;
  for (tline* first = line; walk(first, &steps); first = ipTLGetNextPara(first)) {
    ipTLComputeBox(first);
    const IPObj* alignObj = ipTLGetParaAttr(first, "TextAlign");
    char align = alignObj && alignObj->type == IP_NAME ? ipTLGetParaAlign(first)
                 : ipTLParaLeftAligned(first, ipTLAlignTolerance(first)) ? 'L'
                                                                         : 0;
    bool multi = linesAfter(first) > 0;
    KVORect run = first->box;
    tline* runFirst = first;
    if (multi) runFirst = ipTLGetParaMainRun(&run, first);
    float gl = runFirst && runFirst->gal ? galleyLeft(runFirst) : run.left;
    float s = ipTLHasDropCap(first) ? 0 : run.left - (runFirst && runFirst->gal ? gl : 0);
    if (!multi) {
      (void)ipTLSetParaReal(first, "StartIndent", s);
      continue;
    }
    if (align == 'F' || align == 'A' || align == 'f') storeJustifiedEndIndent(first);
    if (align == 'L' || align == 'C' || align == 'F' || align == 'A' || align == 'f') {
      tline* next = first->next;
      if (next && next->gal == first->gal && next->box.left > first->box.left) {
        (void)ipTLSetParaReal(first, "TextIndent", first->box.left - next->box.left);
        tline* second = runFirst && runFirst->next ? runFirst->next : next;
        (void)ipTLSetParaReal(first, "StartIndent", second->box.left - galleyLeft(second));
        continue;
      }
      KVORect extent{};
      (void)ipTLGetParaExtent(first, &extent, align == 'C' ? 'C' : 'L');
      float diff = first->box.left - extent.left;
      bool secondAlso = diff != 0 && next && std::fabs(next->box.left - extent.left - diff) <= 0.0005f;
      if (!secondAlso) (void)ipTLSetParaReal(first, "TextIndent", diff);
    }
    if (align == 'C')
      keepCentreAxis(first);
    else
      (void)ipTLSetParaReal(first, "StartIndent", s);
  }
  return 0;
}

int ipTLComputeIndentParaBreaks(tline* line) {
  if (!line || ipGetNoParaInference()) return 0;
  int32_t steps = 0;
  for (tline* first = ipTLGetParaStart(line); walk(first, &steps); first = ipTLGetNextPara(first)) {
    const IPObj* alignObj = ipTLGetParaAttr(first, "TextAlign");
    if (linesAfter(first) == 0 || !alignObj || alignObj->type != IP_NAME || ipTLGetParaAlign(first) != 'L') continue;
    for (tline* t = first; t && walk(t, &steps);) {
      tline* n = t->next;
      tline* u = n ? n->next : nullptr;
      if (!n || endsPara(t) || endsPara(n) || !u) break;
      bool vertical = n->count > 0 && n->chars[0]->u.text.font && n->chars[0]->u.text.font->vertical;
      float b = vertical ? std::fabs(n->box.top - u->box.top) : std::fabs(n->box.left - u->box.left);
      float c = vertical ? std::fmin(n->size, u->size) : 1.0f;
      if (b > c && !ipTLHasDropCap(first)) {
        IPDict* style = ipTLGetParaStyle(first, nullptr);
        IPDict* copy = style ? ipDictDup(style) : nullptr;
        if (int rc = ipTLEndWithMarker(n, IP_TL_MARK_PARA)) return rc;
        if (copy) {
          if (int rc = ipTLSetParaStyle(u, copy)) return rc;
        }
        (void)ipTLComputeIndents(u);
        break;  // the paragraph from u is met by the outer walk
      }
      t = n;
    }
  }
  return 0;
}

bool ipTLIsBlank(const tline* line) {
  for (int32_t k = 0; line && k < line->count; k++) {
    uint32_t u = ipTLGetUnicode(line, k);
    if (u > 32 && u != IP_TL_SPACE_MARK && markerCode(line->chars[k]) < 0) return false;
  }
  return true;
}

int ipTLBreakBeforeBlankLines(tline* line) {
  int32_t steps = 0;
  for (tline* l = line; walk(l, &steps); l = l->next) {
    if (l->count <= 0 || ipTLEndsWithBreak(l) || !l->next || !ipTLIsBlank(l->next)) continue;
    if (int rc = ipTLEndWithMarker(l, IP_TL_MARK_LINE)) return rc;
  }
  return 0;
}

void ipTLFixCentredLines(tline* line) {
  galley* gal = line ? line->gal : nullptr;
  if (!gal) return;
  KVORect gb{};
  if (!ipTLGalleyGetPageBBox(gal, &gb)) return;
  int32_t steps = 0;
  for (tline* first = gal->first; first && first->gal == gal && walk(first, &steps); first = ipTLGetNextPara(first)) {
    if (ipTLGetParaAlign(first) != 'C' || first->count <= 0) continue;
    float tol = ipTLAlignTolerance(first);
    if ((gb.right - gb.left) - (first->box.right - first->box.left) < tol) {
      tline* from = first->prev && first->prev->gal == gal ? first->prev : paraEnd(first)->next;
      if (from && from->gal == gal) (void)ipTLSetAlign(first, ipTLGetParaAlign(from));
      continue;
    }
    uint32_t u = ipTLGetUnicode(first, 0);
    if (u < 0x10000 && iisbullet(static_cast<ichar>(u))) {
      (void)ipTLSetAlign(first, 'L');
    } else if (ipTLDiffersFromNeighbours(first)) {
      (void)ipTLSetParaReal(first, "TextIndent", 0);
      keepCentreAxis(first);
    } else {
      (void)ipTLSetAlign(first, 'L');
    }
  }
}

void ipTLFixTwoLineJustified(IPPage* page) {
  for (galley* gal = page ? ipTLPageGetGalleys(page) : nullptr; gal; gal = gal->next) {
    // A box restored from its stored attributes keeps its paragraphs' alignment.
    if (gal->restored) continue;
    tline* last = ipTLGalleyGetLine(gal, -1);
    if (!last || last->next) continue;
    tline* q = ipTLGetParaStart(last);
    if (!q || q->gal != gal || ipTLCountParaLines(q) != 2) continue;
    tline* second = q->next;
    float tol = ipTLAlignTolerance(q);
    if (!second || second->gal != gal || !ipTLParaRightAligned(q, nullptr, tol)) continue;
    tline* before = q->prev && q->prev->gal == gal ? ipTLGetParaStart(q->prev) : nullptr;
    if (!before || !ipTLParaJustified(before, tol)) continue;
    (void)ipTLSetAlign(q, 'F');
    double angle = kvoQuadGetAngle(&q->quad);
    KVOPoint top = q->quad.p[1];
    KVOPoint other = second->quad.p[1];
    turnAbout(&other, top, -angle);
    (void)ipTLSetParaReal(q, "TextIndent", top.x - other.x);
  }
}

void ipTLNormalisePara(tline* line) {
  tline* first = ipTLGetFirst(line);
  if (!first) return;
  double angle = kvoQuadGetAngle(&first->quad);
  std::vector<tline*> lines;
  int32_t steps = 0;
  for (tline* l = first; walk(l, &steps); l = l->next) {
    if (!lines.empty()) {
      KVOQuad a = lines.back()->quad, b = l->quad;
      turnQuad(&a, -angle);
      turnQuad(&b, -angle);
      // A line stands above the one before when both its foot and its head are higher: a
      // glyph reaching far down (a symbol font's tall box) makes a line reach below the next
      // one without being drawn under it.
      if (b.p[0].y < a.p[0].y + 2 || b.p[1].y < a.p[1].y + 2) return;  // not stored bottom-up
    }
    lines.push_back(l);
  }
  if (lines.size() < 2) return;
  IPVis* marker = nullptr;
  IPDict* style = ipTLGetParaStyle(first, &marker);
  // Turn the chain round.
  for (size_t i = 0; i < lines.size(); i++) {
    tline* l = lines[i];
    l->prev = i + 1 < lines.size() ? lines[i + 1] : nullptr;
    l->next = i > 0 ? lines[i - 1] : nullptr;
  }
  auto toSpace = [](IPVis* m) {
    CodeString* cs = m->u.text.codes;
    if (cs && cs->count > 0) cs->chars[0].code = cs->chars[0].unicode = static_cast<uint16_t>(IP_TL_SPACE_MARK);
    if (m->glyphs && m->glyphCount > 0) m->glyphs[0].code = m->glyphs[0].unicode = IP_TL_SPACE_MARK;
  };
  for (tline* l : lines)
    if (ipTLEndsWithLineBreak(l)) {
      toSpace(l->chars[l->count - 1]);
      (void)ipTLComputeSpacing(l);
    }
  if (marker) {
    toSpace(marker);
    marker->u.text.ownStyle = 0;
    (void)ipTLSetParaStyle(lines.front(), style);
  }
  galley* gal = lines.back()->gal;
  if (gal && gal->first == lines.front()) gal->first = lines.back();
}
