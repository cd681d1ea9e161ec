// Line analysis.
#include "runway2/line.h"

#include <cmath>
#include <vector>
#include <cstdlib>
#include <cstring>

#include "global/kvoChainBuff.h"
#include "global/kvoQuad.h"
#include "ipd/ippage.h"
#include "ipd/iptltable.h"
#include "ipd/ippath.h"
#include "ipd/ipvisual.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/wordList.h"
#include "runway2/wordrun.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "global/kvoBuffer.h"
#include "global/ichar.h"
#include "global/icharconv.h"
#include "global/kvoMalloc.h"
#include "ipd/ipfont.h"
#include "ipd/ipglyph.h"
#include "ipd/ipgroup.h"
#include "ipd/ipsettings.h"
#include "ipd/iptext.h"
#include "runway2/runway.h"
#include "runway2/stats.h"
#include "runway2/galley2.h"
#include "runway2/zone.h"
#include <cstdio>

// ---- ruling lines

namespace {

constexpr int32_t RULE_MAX_POINTS = 199;

struct RuleWalk {
  KVOPage* page;
  KVOPoint points[RULE_MAX_POINTS];
  int32_t count;
  KVOPoint current;
};

KVOPoint toPage(const KVOPage* page, KVOPoint p) {
  if (page->space) kvoPointRotate(page->space, &p);
  return p;
}

// Records a rule unless an existing one has both ends within 2 points of its ends.
void ruleAdd(KVOPage* page, float x1, float y1, float x2, float y2, bool vertical) {
  uint8_t option = page->doc ? page->doc->optionByte : 1;
  if (vertical && !(option & 0x2)) return;
  if (!vertical && !(option & 0x4)) return;
  if (vertical && y1 < y2) {
    float t = y1;
    y1 = y2;
    y2 = t;
    t = x1;
    x1 = x2;
    x2 = t;
  }
  if (!vertical && x1 > x2) {
    float t = x1;
    x1 = x2;
    x2 = t;
    t = y1;
    y1 = y2;
    y2 = t;
  }
  for (PageRule* r = page->rules; r; r = r->next) {
    if (fabsf(r->x1 - x1) <= 2 && fabsf(r->y1 - y1) <= 2 && fabsf(r->x2 - x2) <= 2 && fabsf(r->y2 - y2) <= 2) return;
  }
  if (!page->wordArena) page->wordArena = kvoChainCreate(WORD_ARENA_BLOCK);
  if (!page->wordArena) return;
  PageRule* r = static_cast<PageRule*>(kvoChainAlloc(page->wordArena, sizeof(PageRule)));
  if (!r) return;
  r->x1 = x1;
  r->y1 = y1;
  r->x2 = x2;
  r->y2 = y2;
  r->removed = 0;
  r->next = page->rules;
  page->rules = r;
}

// A segment: vertical when dx < 10 and dy > 25, horizontal when dy < 10 and dx > 100.
void segmentRule(KVOPage* page, KVOPoint a, KVOPoint b) {
  a = toPage(page, a);
  b = toPage(page, b);
  float dx = fabsf(a.x - b.x), dy = fabsf(a.y - b.y);
  if (dx < 10 && dy > 25) ruleAdd(page, a.x, a.y, b.x, b.y, true);
  else if (dy < 10 && dx > 100) ruleAdd(page, a.x, a.y, b.x, b.y, false);
}

// Four or five points forming a rectangle: a thin one is a rule.
void rectangleRule(KVOPage* page, const KVOPoint* pts, int32_t n) {
  KVOPoint p[4];
  for (int32_t i = 0; i < 4; i++) p[i] = toPage(page, pts[i]);
  if (n == 5 && (fabsf(pts[4].x - pts[0].x) > 10 || fabsf(pts[4].y - pts[0].y) > 10)) return;
  for (int32_t i = 0; i < 4; i++) {
    const KVOPoint& a = p[i];
    const KVOPoint& b = p[(i + 1) % 4];
    if (fabsf(a.x - b.x) > 10 && fabsf(a.y - b.y) > 10) return;
  }
  float left = p[0].x, right = p[0].x, bottom = p[0].y, top = p[0].y;
  for (int32_t i = 1; i < 4; i++) {
    left = fminf(left, p[i].x);
    right = fmaxf(right, p[i].x);
    bottom = fminf(bottom, p[i].y);
    top = fmaxf(top, p[i].y);
  }
  float e = right - left, f = top - bottom;
  float cx = (left + right) / 2, cy = (top + bottom) / 2;
  if (f > 25 && e < 3.5f) ruleAdd(page, cx, top, cx, bottom, true);
  else if (e > 100 && f < 3.5f) ruleAdd(page, left, cy, right, cy, false);
  // stage: a rectangle over the page box becomes a synthetic zone (flags 0x1) with option 0x1 (zoneCreateSynthetic)
}

void flushSubpath(RuleWalk* w) {
  if (w->count == 2) segmentRule(w->page, w->points[0], w->points[1]);
  else if (w->count == 4 || w->count == 5) rectangleRule(w->page, w->points, w->count);
  w->count = 0;
}

void addPoint(RuleWalk* w, const KVOPoint* p) {
  if (w->count < RULE_MAX_POINTS) w->points[w->count++] = *p;
  w->current = *p;
}

int onMove(const KVOPoint* p, void* user) {
  RuleWalk* w = static_cast<RuleWalk*>(user);
  flushSubpath(w);
  addPoint(w, p);
  return 1;
}

int onLine(const KVOPoint* p, void* user) {
  addPoint(static_cast<RuleWalk*>(user), p);
  return 1;
}

int onCurve(const KVOPoint*, const KVOPoint*, const KVOPoint* p3, void* user) {
  static_cast<RuleWalk*>(user)->current = *p3;
  return 1;
}

int onCurve2(const KVOPoint*, const KVOPoint* p2, void* user) {
  static_cast<RuleWalk*>(user)->current = *p2;
  return 1;
}

int onRect(const KVOPoint* c1, const KVOPoint* c2, void* user) {
  RuleWalk* w = static_cast<RuleWalk*>(user);
  flushSubpath(w);
  KVOPoint a = toPage(w->page, *c1), b = toPage(w->page, *c2);
  float dx = b.x - a.x, dy = b.y - a.y;
  if (fabsf(dx) < 1 && fabsf(dy) > 25) {
    ruleAdd(w->page, a.x, a.y, a.x, b.y, true);
  } else if (fabsf(dy) < 1 && fabsf(dx) > 100) {
    ruleAdd(w->page, a.x, a.y, b.x, a.y, false);
  } else {
    KVOPoint pts[4] = {*c1, {c2->x, c1->y}, *c2, {c1->x, c2->y}};
    rectangleRule(w->page, pts, 4);
  }
  return 1;
}

int onTwo(const KVOPoint* p1, const KVOPoint* p2, void* user) {
  RuleWalk* w = static_cast<RuleWalk*>(user);
  flushSubpath(w);
  segmentRule(w->page, *p1, *p2);
  return 1;
}

int onEnd(void* user) {
  flushSubpath(static_cast<RuleWalk*>(user));
  return 1;
}

}  // namespace

void pageCollectRules(KVOPage* page, IPVis* path) {
  if (!page || !path || path->type != IP_VIS_PATH) return;
  uint8_t option = page->doc ? page->doc->optionByte : 1;
  if (!(option & 0x7)) return;
  // Paths that only clip draw no rule.
  if (ipVisIsPureClipPath(path) || (!ipPathIsStroked(path, 0) && !ipPathIsFilled(path))) return;
  RuleWalk* w = static_cast<RuleWalk*>(calloc(1, sizeof(RuleWalk)));
  if (!w) return;
  w->page = page;
  IPPathEnumHandlers h{};
  h.move = onMove;
  h.line = onLine;
  h.curve = onCurve;
  h.curveY = onCurve2;
  h.curveV = onCurve2;
  h.rect = onRect;
  h.twoPoints = onTwo;
  h.end = onEnd;
  ipPathEnum(path, &h, w);
  flushSubpath(w);
  free(w);
}

void pageRulesDropJoined(KVOPage* page) {
  if (!page) return;
  auto near = [](float ax, float ay, float bx, float by) { return fabsf(ax - bx) <= 2 && fabsf(ay - by) <= 2; };
  for (PageRule* a = page->rules; a; a = a->next) {
    for (PageRule* b = a->next; b; b = b->next) {
      bool joined = near(a->x1, a->y1, b->x1, b->y1) || near(a->x1, a->y1, b->x2, b->y2) ||
                    near(a->x2, a->y2, b->x1, b->y1) || near(a->x2, a->y2, b->x2, b->y2);
      if (!joined) continue;
      bool inLineX = fabsf(a->x2 - a->x1) <= 10 && fabsf(b->x1 - a->x1) <= 10 && fabsf(b->x2 - a->x1) <= 10;
      bool inLineY = fabsf(a->y2 - a->y1) <= 10 && fabsf(b->y1 - a->y1) <= 10 && fabsf(b->y2 - a->y1) <= 10;
      if (inLineX || inLineY) continue;
      a->removed = b->removed = 1;
    }
  }
  PageRule** link = &page->rules;
  while (*link) {
    if ((*link)->removed) *link = (*link)->next;
    else link = &(*link)->next;
  }
}

// ---- rules between boxes

namespace {

// Separator segment k of the page (points 2k and 2k + 1) when it is vertical (its x ends within
// 1 point) and crosses the segment from a to b.
bool separatorCrosses(const float* pts, int32_t k, KVOPoint a, KVOPoint b) {
  float x1 = pts[4 * k], y1 = pts[4 * k + 1], x2 = pts[4 * k + 2], y2 = pts[4 * k + 3];
  if (x1 <= -1000000.0f || x2 <= -1000000.0f || fabsf(x1 - x2) > 1.0f) return false;
  float x = (x1 + x2) / 2;
  if (x < fminf(a.x, b.x) || x > fmaxf(a.x, b.x) || a.x == b.x) return false;
  float y = a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
  return y >= fminf(y1, y2) && y <= fmaxf(y1, y2);
}

}  // namespace

void pageRemoveSeparators(KVOPage* page, KVORect a, KVORect b) {
  if (!page || !page->ippage) return;
  int32_t n = 0;
  const float* pts = ipPageGetTableLines(page->ippage, &n);
  KVOPoint ca{(a.left + a.right) / 2, (a.bottom + a.top) / 2};
  KVOPoint cb{(b.left + b.right) / 2, (b.bottom + b.top) / 2};
  for (int32_t k = 0; pts && 2 * k + 1 < n; k++) {
    if (!separatorCrosses(pts, k, ca, cb)) continue;
    ipPageRemoveTableLine(page->ippage, 2 * k);
    ipPageRemoveTableLine(page->ippage, 2 * k + 1);
  }
}

bool rulesBetween(KVOPage* page, KVOPoint a, KVOPoint b, int* fromPage) {
  if (fromPage) *fromPage = 0;
  if (!page) return false;
  float xl = fminf(a.x, b.x), xr = fmaxf(a.x, b.x);
  float yl = fminf(a.y, b.y), yh = fmaxf(a.y, b.y);
  for (const PageRule* r = page->rules; r; r = r->next) {
    if (r->removed || r->x1 < xl || r->x1 > xr) continue;
    float top = fmaxf(r->y1, r->y2), bottom = fminf(r->y1, r->y2);
    if (bottom <= yl && top >= yh) return true;
  }
  int32_t n = 0;
  const float* pts = page->ippage ? ipPageGetTableLines(page->ippage, &n) : nullptr;
  for (int32_t k = 0; pts && 2 * k + 1 < n; k++) {
    if (!separatorCrosses(pts, k, a, b)) continue;
    if (fromPage) *fromPage = 1;
    return true;
  }
  return false;
}

bool ruleAcross(KVOPage* page, KVOPoint a, KVOPoint b) {
  if (!page) return false;
  float yl = fminf(a.y, b.y), yh = fmaxf(a.y, b.y);
  float xl = fminf(a.x, b.x), xr = fmaxf(a.x, b.x);
  for (const PageRule* r = page->rules; r; r = r->next) {
    if (r->removed || r->y1 < yl || r->y1 > yh) continue;
    float left = fminf(r->x1, r->x2), right = fmaxf(r->x1, r->x2);
    if (left <= xl && right >= xr) return true;
  }
  return false;
}

bool ruleSeparates(KVOPage* page, KVORect a, KVORect b) {
  KVOPoint ca{(a.left + a.right) / 2, (a.bottom + a.top) / 2};
  KVOPoint cb{(b.left + b.right) / 2, (b.bottom + b.top) / 2};
  int fromPage = 0;
  if (!rulesBetween(page, ca, cb, &fromPage)) return false;
  // a rule that also crosses a itself does not part the two
  KVOPoint l{a.left + 1, ca.y}, r{a.right - 1, ca.y};
  if (l.x < r.x && rulesBetween(page, l, r, nullptr)) return false;
  // a page separator that b starts right at is dropped
  if (fromPage && b.left >= a.right - 1 && b.left <= a.right + 0.2f) {
    pageRemoveSeparators(page, a, b);
    return false;
  }
  return true;
}

// ---- words of a line

namespace {

constexpr uint32_t LF_STORIES = 0x20;
constexpr uint32_t LF_FAR_RIGHT = 0x80000;

uint32_t lineFlags1(const KVOPage* page) { return page && page->doc ? page->doc->flags1 : 0x740401u; }
uint32_t lineFlags2(const KVOPage* page) { return page && page->doc ? page->doc->flags2 : 7u; }

KVORect boxOf(const KVOQuad* q) {
  KVORect r;
  kvoQuadBBox(&r, q);
  return r;
}

int32_t textUnits(const ichar* t) { return t ? static_cast<int32_t>(istrlen(t)) : 0; }

bool isSingleSpace(const PageWord* w) { return w->chars && w->chars[0] == u' ' && w->chars[1] == 0; }

// The line text ends in three or more full stops (spaces and separators allowed after them).
bool endsInLeaderDots(const PageLine* line) {
  int32_t i = line->textLength - 1;
  while (i >= 0 && (line->text[i] == u' ' || line->text[i] == WORD_SEPARATOR || line->text[i] == WORD_INSERTED_SPACE)) i--;
  int32_t dots = 0;
  while (i >= 0 && line->text[i] == u'.') {
    dots++;
    i--;
  }
  return dots >= 3;
}

float angleLimit(const KVOPage* page) {
  const Runway* r = page && page->doc ? page->doc->runway : nullptr;
  return (r ? static_cast<float>(runwayGetLimit(r, RUNWAY_LIMIT_ANGLE_DIFF)) : 1.0f) / 10.0f;
}

ichar lastUnit(const ichar* t) {
  int32_t n = textUnits(t);
  for (int32_t i = n - 1; i >= 0; i--)
    if (t[i] != WORD_SEPARATOR) return t[i];
  return 0;
}

bool latin(ichar c) { return (c >= 0x20 && c <= 0x24F) || (c >= 0x1E02 && c <= 0x1EF3); }

// The word's baseline y: its first character's origin in page space.
bool baselineOf(const KVOPage* page, const PageWord* w, float* y, double view = 0) {
  float x;
  if (!w || !w->text || !ipTextGetStartPoint(w->text, &x, y)) return false;
  if (page && page->space && page->space->transform) {
    KVOQuad q;
    for (int i = 0; i < 4; i++) q.p[i] = {x, *y};
    page->space->transform(page->space, &q);
    x = q.p[0].x;
    *y = q.p[0].y;
  }
  // Text at an angle to the view (a turned page) is measured turned level, as its boxes are.
  if (fabs(view) >= KVO_GEOM_EPSILON) {
    double s, c;
    kvoSinCos(kvoDegToRad(-view), &s, &c);
    *y = static_cast<float>(x * s + *y * c);
  }
  return true;
}

// Marks a superscript: its mark, footnote font and footnote-mark index.
void markSuperscript(KVOPage* page, PageWord* w) {
  w->script = WORD_SUPERSCRIPT;
  if (!page || !page->doc) return;
  if (w->fontName) statsMarkFootnoteFont(page->doc, w->fontName, w->fontSize);
  if (w->chars) {
    int32_t index = statsAddFootnote(page->doc, w->chars);
    if (index > 0) w->footnoteIndex = static_cast<uint16_t>(index);
  }
}

}  // namespace

bool wordBaselineBox(const KVOPage* page, const PageWord* word, KVORect* box) {
  if (!word || !word->text || !box) return false;
  float x, y;
  if (!ipTextGetStartPoint(word->text, &x, &y)) return false;
  KVOQuad q;
  for (int i = 0; i < 4; i++) q.p[i] = {x, y};
  if (page && page->space && page->space->transform) page->space->transform(page->space, &q);
  *box = word->box;
  box->bottom = q.p[0].y;
  return true;
}

namespace {

// The baseline of each word of the line measured turned level by view (ok[i] false where a word
// has none), each word read once.
void lineBaselines(const PageLine* line, double view, float* ys, bool* ok) {
  for (int32_t i = 0; i < line->wordCount; i++) ok[i] = baselineOf(line->page, line->words[i], &ys[i], view);
}

// The baseline most words of the line sit on (the first met of equal counts).
bool modalOf(const PageLine* line, const float* baselines, const bool* ok, float* baseline) {
  float ys[LINE_MAX_WORDS];
  int32_t counts[LINE_MAX_WORDS];
  int32_t n = 0;
  for (int32_t i = 0; i < line->wordCount; i++) {
    if (!ok[i]) continue;
    float y = baselines[i];
    int32_t k = 0;
    while (k < n && fabsf(ys[k] - y) > KVO_GEOM_EPSILON) k++;
    if (k == n) {
      ys[n] = y;
      counts[n++] = 0;
    }
    counts[k]++;
  }
  if (n == 0) return false;
  int32_t best = 0;
  for (int32_t k = 1; k < n; k++)
    if (counts[k] > counts[best]) best = k;
  *baseline = ys[best];
  return true;
}

// The angle the line's text is turned level by (0 for text level as shown).
double lineView(const PageLine* line) {
  double view = line->words[0] ? textViewAngle(line->page, line->words[0]->text) : 0;
  return fabs(view) < KVO_GEOM_EPSILON ? 0 : view;
}

}  // namespace

bool lineModalBaseline(const PageLine* line, float* baseline) {
  if (!line || line->wordCount == 0) return false;
  // A line at an angle to the view (on a turned page) is measured turned level.
  double view = line->page ? lineView(line) : 0;
  float ys[LINE_MAX_WORDS];
  bool ok[LINE_MAX_WORDS];
  lineBaselines(line, view, ys, ok);
  return modalOf(line, ys, ok, baseline);
}

namespace {

// The baselines of lineBaselines, read from the page's kept entries where a slot still holds its
// word's text: the search runs once for every word tried against a line, which mostly grew by
// one word since.
void lineBaselinesKept(const PageLine* line, double view, float* ys, bool* ok) {
  KVOPage* page = line->page;
  if (!page) {
    lineBaselines(line, view, ys, ok);
    return;
  }
  auto& kept = page->baselines;
  const void* transform = page->space ? reinterpret_cast<const void*>(page->space->transform) : nullptr;
  if (!kept.valid || kept.view != view || kept.transform != transform) {
    memset(kept.texts, 0, sizeof kept.texts);
    kept.view = view;
    kept.transform = transform;
    kept.valid = 1;
  }
  for (int32_t i = 0; i < line->wordCount; i++) {
    const PageWord* w = line->words[i];
    if (!w || !w->text) {
      ok[i] = false;
      continue;
    }
    if (kept.texts[i] != w->text) {
      float y = 0;
      kept.ok[i] = baselineOf(page, w, &y, view) ? 1 : 0;
      kept.ys[i] = y;
      kept.texts[i] = w->text;
    }
    ok[i] = kept.ok[i] != 0;
    ys[i] = kept.ys[i];
  }
}

// The line's reference word: of the words nearest the line's average character size, the last
// one sitting nearest its modal baseline. Each word's baseline is read once for both.
const PageWord* findReferenceWord(const PageLine* line) {
  double view = lineView(line);
  float ys[LINE_MAX_WORDS];
  bool ok[LINE_MAX_WORDS];
  lineBaselinesKept(line, view, ys, ok);
  float modal;
  if (line->page ? !modalOf(line, ys, ok, &modal) : !lineModalBaseline(line, &modal)) return line->words[0];
  float average = line->textLength > 0 ? line->width / static_cast<float>(line->textLength) : line->firstSize;
  const PageWord* taken = nullptr;
  float bestSize = 1e30f, bestBase = 1e30f;
  for (int32_t i = line->wordCount - 1; i >= 0; i--) {
    const PageWord* w = line->words[i];
    float sizeDist = fabsf(w->fontSize - average);
    if (!ok[i]) continue;
    float baseDist = fabsf(ys[i] - modal);
    if (sizeDist < bestSize && (!taken || baseDist <= bestBase + KVO_GEOM_EPSILON)) {
      taken = w;
      bestSize = sizeDist;
      bestBase = baseDist;
    }
  }
  return taken ? taken : line->words[0];
}

}  // namespace

const PageWord* lineReferenceWord(const PageLine* line) {
  if (!line || line->wordCount == 0) return nullptr;
  // Asked once per word tried against the line: the answer is kept until the line changes.
  auto& cache = const_cast<PageLine*>(line)->reference;
  const void* transform = line->page && line->page->space ? reinterpret_cast<const void*>(line->page->space->transform)
                                                          : nullptr;
  const PageWord* first = line->words[0];
  const PageWord* last = line->words[line->wordCount - 1];
  if (cache.word && cache.first == first && cache.last == last && cache.transform == transform &&
      cache.wordCount == line->wordCount && cache.textLength == line->textLength && cache.width == line->width &&
      cache.firstSize == line->firstSize)
    return cache.word;
  const PageWord* found = findReferenceWord(line);
  cache = {found, first, last, transform, line->wordCount, line->textLength, line->width, line->firstSize};
  return found;
}

namespace {

// Text at an angle to the view (on a turned page) is measured turned level: the angle it is
// turned by (0 for text level as shown), its box and its baseline's slope so measured.
double scriptView(const PageLine* line, const PageWord* word) {
  double view = line->page ? textViewAngle(line->page, word->text) : 0;
  return fabs(view) >= KVO_GEOM_EPSILON ? view : 0;
}

KVORect levelBox(const PageWord* w, double view) { return view != 0 ? quadTurnedBox(&w->quad, -view) : w->box; }

bool levelBaseline(const PageWord* w, double view) {
  KVOQuad q = w->quad;
  if (view != 0) {
    double s, c;
    kvoSinCos(kvoDegToRad(-view), &s, &c);
    for (KVOPoint& p : q.p) {
      float x = static_cast<float>(p.x * c - p.y * s);
      p.y = static_cast<float>(p.x * s + p.y * c);
      p.x = x;
    }
  }
  return fabsf(q.p[0].y - q.p[3].y) < KVO_GEOM_EPSILON;
}

}  // namespace

bool wordIsSuperscript(const PageLine* line, const KVORect* lineBox, const PageWord* word, const KVORect* wordBox) {
  if (!line || !word) return false;
  if (word->script == WORD_SUPERSCRIPT) return true;
  double view = scriptView(line, word);
  if (word->fontSize <= 0 || !levelBaseline(word, view)) return false;
  float wy, ry;
  if (!baselineOf(line->page, word, &wy, view)) return false;
  const PageWord* R = lineReferenceWord(line);
  if (!R || R == word || !baselineOf(line->page, R, &ry, view) || R->fontSize <= 0) return false;
  float r = wy - ry;
  if (r <= 0 || r / R->fontSize <= 0.16f || r / R->fontSize > 0.71f) return false;
  if (wordBox->top <= (levelBox(R, view).top + ry) / 2) return false;
  const Runway* runway = line->page && line->page->doc ? line->page->doc->runway : nullptr;
  float ratio = (runway ? static_cast<float>(runwayGetLimit(runway, RUNWAY_LIMIT_SUPERSCRIPT_RATIO)) : 85.0f) / 100.0f;
  if (word->fontSize >= ratio * R->fontSize) return false;
  if (textUnits(word->chars) >= 20) return false;
  float gap = wordBox->left - lineBox->right;
  if (!(gap < 5 || gap < 0.55f * word->fontSize)) return false;
  return lastUnit(line->text) != 0x2022;
}

bool wordIsSubscript(const PageLine* line, const KVORect* lineBox, const PageWord* word) {
  if (!line || !word) return false;
  if (word->script == WORD_SUBSCRIPT) return true;
  double view = scriptView(line, word);
  if (!levelBaseline(word, view) || line->wordCount == 0) return false;
  float wy, ry;
  if (!baselineOf(line->page, word, &wy, view)) return false;
  const KVORect W = levelBox(word, view);
  if (lineBox->top <= W.top) return false;
  const PageWord* R = lineReferenceWord(line);
  if (!R || R == word || !baselineOf(line->page, R, &ry, view)) return false;
  float height = lineBox->top - lineBox->bottom;
  // A subscript is usually set smaller; one moved down in the line's own size (a half-line drop)
  // counts too once it sits a quarter of its size below and touches the line (closer than a
  // word space: glyphs of a chart on their own baselines stand apart).
  bool smaller = R->fontSize > word->fontSize ||
                 (fabsf(R->fontSize - word->fontSize) < KVO_GEOM_EPSILON && ry - wy >= 0.25f * R->fontSize &&
                  W.left - lineBox->right < 0.2f * word->fontSize);
  return ry - wy > 0.9f && W.top > ry && W.top - ry <= height * 2.2f / 3.0f && smaller &&
         textUnits(word->chars) < 8;
}

void lineMarkScripts(KVOPage* page) {
  PageLine* line = page ? page->lastLine : nullptr;
  if (!line || line->wordCount < 2 || line->textLength == 0) return;
  float average = line->width / static_cast<float>(line->textLength);
  KVORect lb = boxOf(&line->quad);
  double view = scriptView(line, line->words[0]);
  if (view != 0) lb = quadTurnedBox(&line->quad, -view);
  for (int32_t i = 0; i < line->wordCount; i++) {
    PageWord* w = line->words[i];
    if (w->fontSize >= average || w->script == WORD_SUPERSCRIPT) continue;
    KVORect wb = levelBox(w, view);
    if (wordIsSuperscript(line, &lb, w, &wb)) {
      markSuperscript(page, w);
      line->scripts[i] = WORD_SUPERSCRIPT;
    } else if (wordIsSubscript(line, &lb, w)) {
      w->script = WORD_SUBSCRIPT;
      line->scripts[i] = WORD_SUBSCRIPT;
    }
  }
}

namespace {

bool hasRTL(const ichar* s) {
  // every right-to-left block lies at or above U+0590: the call is made for those alone
  for (int32_t i = 0; s && s[i] && i < LINE_TEXT_UNITS; i++)
    if (s[i] >= 0x0590 && iisRTL(s[i])) return true;
  return false;
}

}  // namespace

bool pageWordsHoldRightToLeft(const KVOPage* page) {
  if (!page || !page->words) return false;
  for (int32_t i = 0; i < page->wordCount; i++)
    for (const ichar* c = page->words[i].chars; c && *c; c++)
      if (*c >= 0x0590 && iisRTL(*c)) return true;
  return false;
}

namespace {

bool onlyMarks(const ichar* s) {
  if (!s || !s[0]) return false;
  for (int32_t i = 0; s[i] && i < LINE_TEXT_UNITS; i++)
    if (!iisdiacritic(s[i])) return false;
  return true;
}

// The right end of the run of words that starts with this one in the page's word list: the
// words after it on its baseline, each starting within a size of where the last one ended.
// view is the angle the text is turned level by (0 for text level as shown).
float runRightOf(const KVOPage* page, const PageWord* w, double view) {
  const bool turned = fabs(view) >= KVO_GEOM_EPSILON;
  auto level = [&](const PageWord* p) { return turned ? quadTurnedBox(&p->quad, -view) : p->box; };
  float right = level(w).right;
  if (!page || !page->words || w < page->words || w >= page->words + page->wordCount || w->fontSize <= 0) return right;
  float y;
  if (!baselineOf(page, w, &y, view)) return right;
  for (const PageWord* n = w + 1; n < page->words + page->wordCount; n++) {
    float ny;
    if (!n->text || !n->chars || !n->chars[0] || !baselineOf(page, n, &ny, view)) break;
    KVORect N = level(n);
    if (fabsf(ny - y) > 0.1f * w->fontSize || N.left < right - 1 || N.left > right + w->fontSize) break;
    right = fmaxf(right, N.right);
  }
  return right;
}

// A word left of a right-to-left line, or inside it: on the baseline of the line's reference
// word L, its run ending (right) no farther left than six times the line's size, in the same
// zone, with no rule between. B and right are measured turned level by view; Bp is the line's
// box in page space, where zones and rules are.
bool rtlWordContinues(KVOPage* page, const PageLine* line, const PageWord* L, const KVORect& B, const KVORect& Bp,
                      double view, float right, const PageWord* word) {
  const KVORect& W = word->box;
  float size = line->firstSize > 0 ? line->firstSize : word->fontSize;
  if (size <= 0) return false;
  float wy, ly;
  if (!baselineOf(page, word, &wy, view) || !baselineOf(page, L, &ly, view) || fabsf(wy - ly) > 0.1f * size) return false;
  if ((B.left - right) / size > 6) return false;
  if (zoneFind(page, &Bp) != zoneFind(page, &W)) return false;
  return !ruleSeparates(page, W, Bp);
}

}  // namespace

bool pageLineAcceptsWord(PageLine* line, KVORect* lineBox, PageWord* word, int* reason) {
  if (reason) *reason = 0;
  if (!line || !word) return false;
  if (line->wordCount == 0) return true;
  KVOPage* page = line->page;
  const PageWord* first = line->words[0];
  // 2. optional content; 3. clip text, forms
  if (word->text->layer != first->text->layer) return false;
  if (ipTextHasLayoutMark(word->text)) return false;  // kept apart by a broken-list repair
  bool clipA = ipTextGetRenderMode(word->text) == 7, clipB = ipTextGetRenderMode(first->text) == 7;
  if (clipA != clipB) return false;
  // 4. the reference word L and angles
  const PageWord* L = first;
  for (int32_t i = line->wordCount - 1; i >= 0; i--)
    if (!line->words[i]->script) {
      L = line->words[i];
      break;
    }
  double angleWord = textBaselineAngle(word->text), angleL = textBaselineAngle(L->text);
  if (fabs(angleWord - angleL) > angleLimit(page)) return false;
  if (!(lineFlags2(page) & 0x4) && ipVisDifferentClip(L->text, word->text)) return false;
  KVORect W = word->box, Lb = L->box, B = *lineBox;
  // 5. text at an angle to the view is measured turned level; zones and rules stay in page space
  const KVORect Wp = W, Bp = B;
  double view = textViewAngle(page, word->text);
  bool turned = fabs(view) >= KVO_GEOM_EPSILON;
  if (turned) {
    W = quadTurnedBox(&word->quad, -view);
    Lb = quadTurnedBox(&L->quad, -view);
    B = quadTurnedBox(&line->quad, -view);
  }
  // 6. vertical writing
  if (word->font && ipFontGetWMode(word->font)) {
    if (!L->font || !ipFontGetWMode(L->font)) return false;
    float cx = (B.left + B.right) / 2, wx = (W.left + W.right) / 2;
    return fabsf(cx - wx) <= line->firstSize / 4 && W.top - B.bottom <= line->firstSize;
  }
  // horizontal test
  // 1. table cells of the block
  if (page && page->fillCell != page->wordCell) return false;
  int32_t wordUnits = textUnits(word->chars);
  // 2. overflow
  if (wordUnits + line->textLength >= LINE_TEXT_UNITS) return false;
  // 3a. a line holding right-to-left text goes on leftwards: a word on its baseline that ends
  // at or before its left edge continues it, and so does a word drawn inside it (a bracket or
  // space of another font, drawn after the run around it). Without bidirectional text too: the
  // runs are one line as shown, laid out again in display order.
  if (!(page && page->noRightToLeftText) && (hasRTL(word->chars) || hasRTL(line->text))) {
    // A run drawn left to right starts with its left-most word: the run's right end counts.
    float runRight = runRightOf(page, word, turned ? view : 0);
    if (runRight <= B.left + 1) return rtlWordContinues(page, line, L, B, Bp, turned ? view : 0, runRight, word);
    const bool within = W.left >= B.left - 1 && W.right <= B.right + 1;
    // Marks drawn over a letter of the line stand off its baseline by their own offsets.
    if (within && onlyMarks(word->chars) && W.bottom < B.top && W.top > B.bottom) return true;
    if (W.right <= B.left + 1 || within) return rtlWordContinues(page, line, L, B, Bp, turned ? view : 0, W.right, word);
  }
  // 3. a word left of the line
  if (W.left < B.left && line->textLength > 1) return false;
  // 4. left of L
  if (W.left < Lb.left - 0.1f && (Lb.right - Lb.left) > 1) {
    if (wordAccentJoins(L, word)) return true;
    bool lineEndsSpace = line->textLength >= 2 && line->text[line->textLength - 2] == u' ';
    if (!isSingleSpace(word) && !(line->wordCount > 1 && lineEndsSpace)) return false;
  }
  // 5. overlap into the line
  if (B.right > W.left) {
    float m = fminf(word->fontSize, line->lastSize);
    ichar lc = lastUnit(L->chars);
    float o = iisdiacritic(lc) ? m * 1.2f : latin(lc) ? m / 1.2f : m / 1.15f;
    if (B.right - W.left > o && Lb.right - W.left > o) return false;
  }
  // 6. far to the right
  float gap = W.left - B.right;
  if (lineFlags1(page) & LF_STORIES) {
    if (line->firstSize < 18 && gap > 72) return false;
  } else if (line->firstSize > 0 && gap / line->firstSize > 6) {
    return false;
  }
  // 7. zones
  if (zoneFind(page, &Bp) != zoneFind(page, &Wp)) return false;
  // 8. ruling lines
  if (ruleSeparates(page, Bp, Wp)) {
    // a bullet line going on in its own size, or a dotted leader, runs across separators
    ichar lineFirst = line->textLength > 0 ? line->text[0] : 0;
    ichar wordFirst = word->chars ? word->chars[0] : 0;
    float ratio = word->fontSize > 0 && line->lastSize > 0
                      ? fmaxf(line->lastSize / word->fontSize, word->fontSize / line->lastSize)
                      : 2.0f;
    if ((iisBullet(lineFirst) && !iisBullet(wordFirst) && ratio < 1.2f) || endsInLeaderDots(line)) {
      pageRemoveSeparators(page, Bp, Wp);
    } else {
      if (reason) *reason = 1;
      return false;
    }
  }
  // 9. scripts
  if (line->lastSize >= word->fontSize && line->textLength > 1) {
    if (wordIsSuperscript(line, &B, word, &W)) {
      markSuperscript(page, word);
      if (!turned) *lineBox = B;
      return true;
    }
    if (wordIsSubscript(line, &B, word)) {
      word->script = WORD_SUBSCRIPT;
      return true;
    }
  }
  // 10. not inside the line's height
  float h = B.top - B.bottom;
  bool inside = W.bottom >= B.bottom - KVO_GEOM_EPSILON && W.top <= B.top + KVO_GEOM_EPSILON;
  if (!inside && !isSingleSpace(word)) {
    float u = fabsf(B.bottom - W.bottom);
    if (u > h || B.right > W.right) return wordAccentJoins(line->words[line->wordCount - 1], word);
    float wh = W.top - W.bottom;
    bool footFont = page && page->doc && statsIsNearFootnoteFont(page->doc, line->firstFont, line->firstSize);
    if (u > fmaxf(h, wh) / 2.6f && !word->script && !footFont) {
      double da = fabs(angleWord - angleL);
      if (!(da >= KVO_GEOM_EPSILON && da < angleLimit(page))) {
        ichar c0 = word->chars ? word->chars[0] : 0;
        if (c0 != u' ' && c0 != 0x201D) return false;
      }
    }
  }
  // 11. a vertical rule between, or a word far taller than the line
  if (lineFlags1(page) & LF_STORIES) {
    KVOPoint cb{(Bp.left + Bp.right) / 2, (Bp.bottom + Bp.top) / 2}, cw{(Wp.left + Wp.right) / 2, (Wp.bottom + Wp.top) / 2};
    if (rulesBetween(page, cb, cw, nullptr)) return false;
  } else if (W.top - W.bottom > 2 * h) {
    return false;
  }
  // 12. prefix superscript
  if (iisdigit(line->text[0]) && !isSingleSpace(word) && B.bottom - W.bottom > 2 &&
      B.bottom - W.bottom < 0.6f * word->fontSize && page && page->doc && line->firstSize <= page->doc->stats.baseSize &&
      line->firstSize < 0.81f * word->fontSize && gap < 40 && line->textLength < 4) {
    PageWord* f0 = line->words[0];
    f0->script = WORD_SUPERSCRIPT;
    line->scripts[0] = WORD_SUPERSCRIPT;
    int32_t index = f0->chars ? statsCountFootnote(page->doc, f0->chars) : 0;
    if (index > 0) {
      line->flags |= LINE_FOOTNOTE;
      f0->footnoteIndex = static_cast<uint16_t>(index);
    }
    return true;
  }
  // 13. far right of the line's end
  if ((lineFlags1(page) & LF_FAR_RIGHT) && W.left - B.right > line->lastSize / 1.5f) return false;
  // 14. baselines apart
  if (fabsf(Lb.bottom - W.bottom) > 0.9f * word->fontSize && word->script != WORD_SUPERSCRIPT) return false;
  // 15.
  return line->wordCount + 1 < LINE_MAX_WORDS;
}

float* getWordWidths(const PageLine* line, int32_t* count) {
  if (count) *count = 0;
  if (!line || line->wordCount == 0) return nullptr;
  int32_t cap = 1;
  for (int32_t i = 0; i < line->wordCount; i++) cap += ipTextGetCharCount(line->words[i]->text) + 1;
  float* widths = static_cast<float*>(kvoMalloc(sizeof(float) * static_cast<size_t>(cap), "getWordWidths"));
  if (!widths) return nullptr;
  int32_t n = 0;
  bool open = false;
  float start = 0, end = 0;
  for (int32_t i = 0; i < line->wordCount; i++) {
    const PageWord* w = line->words[i];
    CodeString* codes = ipTextGetCodeString(w->text);
    for (int32_t c = 0; codes && c < codes->count; c++) {
      const CodeChar& ch = codes->chars[c];
      if (ch.unicode <= 32) {
        if (open && n < cap) widths[n++] = end - start;
        open = false;
        continue;
      }
      if (!open) start = ch.startX;
      open = true;
      end = ch.endX;
    }
    free(codes);
    if (w->spaceAfter && open && n < cap) {
      widths[n++] = end - start;
      open = false;
    }
  }
  if (open && n < cap) widths[n++] = end - start;
  if (count) *count = n;
  if (n == 0) {
    free(widths);
    return nullptr;
  }
  return widths;
}

float lineLastWordWidth(const PageLine* line) {
  int32_t n = 0;
  float* w = getWordWidths(line, &n);
  float v = n > 0 ? w[n - 1] : 0;
  free(w);
  return v;
}

float lineFirstWordWidth(const PageLine* line) {
  int32_t n = 0;
  float* w = getWordWidths(line, &n);
  float v = n > 0 ? w[0] : 0;
  free(w);
  return v;
}

void lineInsertWordFirst(PageWord* word, PageLine* line, float spaceGap) {
  if (!word || !line || line->wordCount >= LINE_MAX_WORDS - 1) return;
  int32_t units = textUnits(word->chars);
  if (line->textLength + units + 2 > LINE_TEXT_UNITS - 1) return;
  if (!pageLineReserve(line, line->wordCount + 2, line->textLength + units + 3)) return;
  // 1. leading spaces go when the word stands close to the second word
  if (line->wordCount > 0 && line->words[0]->box.left - word->box.right < 5) {
    int32_t lead = 0;
    while (lead < line->textLength && (line->text[lead] == u' ' || line->text[lead] == WORD_INSERTED_SPACE)) lead++;
    if (lead) {
      memmove(line->text, line->text + lead, sizeof(ichar) * static_cast<size_t>(line->textLength - lead + 1));
      line->textLength -= lead;
    }
  }
  // 2. shift the arrays
  memmove(line->gaps + 1, line->gaps, sizeof(float) * static_cast<size_t>(line->wordCount));
  memmove(line->offsets + 1, line->offsets, sizeof(float) * static_cast<size_t>(line->wordCount));
  memmove(line->words + 1, line->words, sizeof(PageWord*) * static_cast<size_t>(line->wordCount));
  memmove(line->scripts + 1, line->scripts, static_cast<size_t>(line->wordCount));
  KVORect lb = boxOf(&line->quad);
  float gap = lb.left - word->box.right;
  line->gaps[0] = gap;
  line->offsets[0] = 0;
  line->words[0] = word;
  line->scripts[0] = word->script;
  bool space = gap > (spaceGap < 0 ? word->fontSize / 2 : spaceGap - KVO_GEOM_EPSILON);
  if (space) word->spaceAfter = 1;
  // 3. the text: the word, an optional space, U+E000, the old text
  ichar buffer[LINE_TEXT_UNITS];
  int32_t k = 0;
  for (int32_t i = 0; i < units; i++) buffer[k++] = word->chars[i];
  if (space) buffer[k++] = u' ';
  buffer[k++] = WORD_SEPARATOR;
  int32_t old = line->textLength;
  if (k + old > LINE_TEXT_UNITS - 1) old = LINE_TEXT_UNITS - 1 - k;
  memcpy(buffer + k, line->text, sizeof(ichar) * static_cast<size_t>(old));
  k += old;
  buffer[k] = 0;
  memcpy(line->text, buffer, sizeof(ichar) * static_cast<size_t>(k + 1));
  line->textLength = k;
  line->width += static_cast<float>(units) * word->fontSize + 1;
  KVOQuad u;
  kvoQuadUnion(&u, &line->quad, &word->quad);
  line->quad = u;
  line->wordCount++;
  line->flags |= LINE_PARA_START;
}

bool wordIsRaisedPrefix(const KVORect* wordBox, const PageLine* line) {
  if (!wordBox || !line) return false;
  KVORect B = boxOf(&line->quad);
  if (B.top - B.bottom > B.right - B.left) return false;
  if (wordBox->bottom - B.bottom < 1) return false;
  // A glyph set below the baseline (the lowered E of a logo) draws the line's box down: a word
  // level with the line's first word is not raised.
  if (line->wordCount > 0 && line->words[0] && wordBox->bottom - line->words[0]->box.bottom < 1) return false;
  if (!kvoRectsOverlapV(wordBox, &B)) return false;
  if (wordBox->top - wordBox->bottom > B.top - B.bottom) return false;
  float d = B.left - wordBox->right;
  return B.left > wordBox->left && wordBox->right < B.right && d > -5 && d < 18;
}

bool lineAbsorbRaisedPrefix(PageLine* line, PageWord* word) {
  if (!line || !word) return false;
  if (line->wordCount > 0 && ipVisDifferentClip(line->words[0]->text, word->text)) return false;
  if (!(line->firstSize > word->fontSize)) return false;
  if (!wordIsRaisedPrefix(&word->box, line)) return false;
  if (line->wordCount > 0 && fabs(kvoQuadGetAngle(&line->words[0]->quad) - kvoQuadGetAngle(&word->quad)) >= KVO_GEOM_EPSILON)
    return false;
  word->script = WORD_SUPERSCRIPT;
  lineInsertWordFirst(word, line);
  line->scripts[0] = WORD_SUPERSCRIPT;
  return true;
}

// ---- late stages over galleys

namespace {

// The galley and paragraph index whose chain holds the line, or null.
DItemGalley* galleyOfLine(const KVOPage* page, const PageLine* line, int32_t* para) {
  const GalleyInfo* info = page->galleyInfo;
  for (int32_t g = 0; info && g < info->galleyCount; g++) {
    DItemGalley* galley = info->galleys[g];
    for (int32_t p = 0; p < galley->paraCount; p++) {
      const PageLine* stop = p + 1 < galley->paraCount ? galley->paras[p + 1] : nullptr;
      for (const PageLine* l = galley->paras[p]; l && l != stop; l = l->next)
        if (l == line) {
          if (para) *para = p;
          return galley;
        }
    }
  }
  return nullptr;
}

// Makes the line a paragraph of its own (after paragraph p) in its galley.
void splitParagraphAt(DItemGalley* galley, int32_t p, PageLine* line) {
  if (galley->paras[p] == line || galley->paraCount >= GALLEY_MAX_PARAS) return;
  if (!galleyReserveParas(galley, galley->paraCount + 1)) return;
  memmove(galley->paras + p + 2, galley->paras + p + 1, sizeof(PageLine*) * static_cast<size_t>(galley->paraCount - p - 1));
  galley->paras[p + 1] = line;
  galley->paraCount++;
  line->flags |= LINE_PARA_START;
}

// Removes paragraphs whose first line is merged, galleys left empty, and the text blocks whose
// lines are all merged (freed with their lines).
void dropMergedParagraphs(KVOPage* page) {
  GalleyInfo* info = page->galleyInfo;
  if (!info) return;
  int32_t kept = 0;
  for (int32_t g = 0; g < info->galleyCount; g++) {
    DItemGalley* galley = info->galleys[g];
    int32_t out = 0;
    for (int32_t p = 0; p < galley->paraCount; p++)
      if (!(galley->paras[p]->flags & LINE_MERGED)) galley->paras[out++] = galley->paras[p];
    galley->paraCount = out;
    if (out == 0) {
      if (galley->prevInChain) galley->prevInChain->nextInChain = galley->nextInChain;
      if (galley->nextInChain) galley->nextInChain->prevInChain = galley->prevInChain;
      galleyFree(galley);
      continue;
    }
    info->galleys[kept++] = galley;
  }
  if (kept != info->galleyCount) {
    DItemGalley** keep = static_cast<DItemGalley**>(malloc(sizeof(DItemGalley*) * static_cast<size_t>(kept + 1)));
    if (keep) {
      memcpy(keep, info->galleys, sizeof(DItemGalley*) * static_cast<size_t>(kept));
      kvoBufferClear(info->items);
      for (int32_t i = 0; i < kept; i++) kvoBufferAppendPtr(info->items, keep[i]);
      free(keep);
      info->galleys = kept ? reinterpret_cast<DItemGalley**>(kvoBufferGetData(info->items)) : nullptr;
    }
    info->galleyCount = kept;
    free(info->chains);
    info->chains = nullptr;
    info->chainCount = 0;
  }
  DItemBlock** link = &page->blocks;
  while (*link) {
    DItemBlock* b = *link;
    bool allMerged = true;
    for (PageLine* l = b->firstLine; l && allMerged; l = l->next) allMerged = (l->flags & LINE_MERGED) != 0;
    if (allMerged && b->firstLine) {
      *link = b->nextBlock;
      page->blockCount--;
      PageLine* l = b->firstLine;
      while (l) {
        PageLine* n = l->next;
        pageLineFree(l);
        l = n;
      }
      free(b);
    } else {
      link = &b->nextBlock;
    }
  }
}

bool oneWordNumber(const PageLine* line, int32_t maxUnits) {
  if (line->wordCount != 1) return false;
  const ichar* t = line->words[0]->chars;
  int32_t n = textUnits(t);
  if (n == 0 || n > maxUnits || !istrIsNumber(t)) return false;
  for (int32_t i = 0; i < n; i++)
    if (t[i] == u'.' || t[i] == u'%') return false;
  return true;
}

bool isFootnoteFont(const KVOPage* page, const PageWord* w) {
  return page->doc && w->fontName && statsIsNearFootnoteFont(page->doc, w->fontName, w->fontSize);
}

}  // namespace

void pageAttachFootnoteMarks(KVOPage* page) {
  if (!page) return;
  // 1. a number in a footnote font ending a block becomes a paragraph of its own
  for (DItemBlock* b = page->blocks; b; b = b->nextBlock) {
    PageLine* before = nullptr;
    PageLine* last = b->firstLine;
    while (last && last->next) {
      before = last;
      last = last->next;
    }
    if (!before || last->wordCount != 1) continue;
    const PageWord* w = last->words[0];
    if (!isFootnoteFont(page, w) || !istrIsNumber(w->chars) || textUnits(w->chars) >= 5) continue;
    if (before->wordCount && isFootnoteFont(page, before->words[0])) continue;
    int32_t p = 0;
    DItemGalley* galley = galleyOfLine(page, last, &p);
    if (galley) splitParagraphAt(galley, p, last);
  }
  // 2. one-number blocks move into the paragraph line they stand before
  bool merged = false;
  for (DItemBlock* b = page->blocks; b; b = b->nextBlock) {
    PageLine* line = b->firstLine;
    if (!line || line->next || (line->flags & LINE_MERGED) || !oneWordNumber(line, 5)) continue;
    PageWord* number = line->words[0];
    long value = 0;
    for (const ichar* c = number->chars; *c; c++)
      if (iisdigit(*c)) value = value * 10 + (*c - u'0');
    if (value >= 1000) continue;  // "Rejected possible footnote '%s' - value too high [max %d]"
    const GalleyInfo* info = page->galleyInfo;
    for (int32_t g = 0; info && g < info->galleyCount && !(line->flags & LINE_MERGED); g++) {
      DItemGalley* galley = info->galleys[g];
      if (galley->head.zoneId != b->head.zoneId) continue;
      for (int32_t p = 0; p < galley->paraCount; p++) {
        PageLine* target = galley->paras[p];
        if (target == line || (target->flags & LINE_MERGED) || target->owner == b) continue;
        // A mark is set smaller than its note, as a raised prefix taken while words are placed:
        // a number in the line's own size whose box touches it from above (a chart's row label
        // over the column heads a line below) is a line of its own.
        if (!(target->firstSize > number->fontSize)) continue;
        if (!wordIsRaisedPrefix(&number->box, target)) continue;
        number->script = WORD_SUPERSCRIPT;
        lineInsertWordFirst(number, target);
        target->scripts[0] = WORD_SUPERSCRIPT;
        target->flags |= LINE_FOOTNOTE;
        line->flags |= LINE_MERGED;
        merged = true;
        break;
      }
    }
  }
  // 3. paragraphs of merged lines go
  if (merged) dropMergedParagraphs(page);
}

void pageAttachDropCaps(KVOPage* page) {
  if (!page) return;
  pageAttachFootnoteMarks(page);
  bool merged = false;
  std::vector<std::vector<KVORect>> firstBoxes;  // [galley][paragraph], made at the first capital
  // The lowest of those boxes: a capital less than half as tall again passes none of them.
  float lowest = INFINITY;
  bool unordered = false;  // a box without a height: every capital is tried
  auto noteBox = [&](const KVORect& r) {
    float h = r.top - r.bottom;
    if (std::isnan(h)) unordered = true;
    else if (h < lowest) lowest = h;
  };
  for (DItemBlock* b = page->blocks; b; b = b->nextBlock) {
    PageLine* cap = b->firstLine;
    if (!cap || cap->next || (cap->flags & LINE_MERGED) || cap->wordCount != 1) continue;
    const ichar* t = cap->words[0]->chars;
    if (textUnits(t) != 1 || t[0] < 33 || t[0] > 0xFFDF) continue;
    // A capital stands out of the body text as it stands out of its first line: a letter about
    // the body's size beside a small label (a table's figures over a formula's last letter)
    // belongs to the line it is drawn on.
    float body = page->doc ? page->doc->stats.baseSize : 0.0f;
    if (body > 0 && cap->lastSize < 1.5f * body) continue;
    KVORect cb = boxOf(&cap->quad);
    float capHeight = cb.top - cb.bottom;
    const GalleyInfo* info = page->galleyInfo;
    if (info && firstBoxes.empty()) {
      // each paragraph's first-line box, made once for every capital tried against it
      for (int32_t g = 0; g < info->galleyCount; g++) {
        firstBoxes.emplace_back();
        for (int32_t p = 0; p < info->galleys[g]->paraCount; p++) {
          firstBoxes.back().push_back(boxOf(&info->galleys[g]->paras[p]->quad));
          noteBox(firstBoxes.back().back());
        }
      }
    }
    if (!unordered && lowest > capHeight * 2 / 3) continue;
    for (int32_t g = 0; info && g < info->galleyCount && !(cap->flags & LINE_MERGED); g++) {
      DItemGalley* galley = info->galleys[g];
      for (int32_t p = 0; p < galley->paraCount; p++) {
        // the line's own box first (kept apart, read without touching the line): the
        // paragraph's box is the costly test
        const KVORect& tb = firstBoxes[static_cast<size_t>(g)][static_cast<size_t>(p)];
        if (tb.top - tb.bottom > capHeight * 2 / 3) continue;
        if (tb.left < cb.left || cb.right >= tb.right || cb.right <= galley->head.rect.left) continue;
        PageLine* target = galley->paras[p];
        if (target == cap || (target->flags & LINE_MERGED) || target->owner == b) continue;
        KVORect chain = lineChainBox(target);
        float percent = 0;
        if (!kvoRectVerticalOverlap(&chain, &cb, &percent) || percent <= 50) continue;
        ichar t0 = target->words[0]->chars ? target->words[0]->chars[0] : 0;
        ichar t1 = t0 && target->words[0]->chars[1] ? target->words[0]->chars[1] : 0;
        // text that goes on with two letters of different case ("Nation") is a word of its own
        if (iisalpha(t0) && iisalpha(t1) && !iisupper(t0) != !iisupper(t1)) continue;
        if ((target->flags & LINE_DROP_CAP) && itolower(t0) == itolower(t[0])) {
          cap->flags |= LINE_MERGED;
          merged = true;
          break;
        }
        if (target->firstSize <= 0 || cap->lastSize < 1.5f * target->firstSize) continue;
        lineInsertWordFirst(cap->words[0], target, DROP_CAP_SPACE_GAP);
        firstBoxes[static_cast<size_t>(g)][static_cast<size_t>(p)] = boxOf(&target->quad);
        noteBox(firstBoxes[static_cast<size_t>(g)][static_cast<size_t>(p)]);
        target->flags |= LINE_DROP_CAP;
        cap->flags |= LINE_MERGED;
        merged = true;
        break;
      }
    }
  }
  if (merged) dropMergedParagraphs(page);
}

void pageCheckListSpacing(KVOPage* page) {
  if (!page || !page->doc || !page->galleyInfo) return;
  const GalleyInfo* info = page->galleyInfo;
  for (int32_t g = 0; g < info->galleyCount; g++) {
    const DItemGalley* galley = info->galleys[g];
    if (chainLineCount(galley->paras[0]) <= 14) continue;
    int32_t run = 0;
    for (int32_t p = 0; p < galley->paraCount; p++) {
      const PageLine* line = galley->paras[p];
      const PageLine* stop = p + 1 < galley->paraCount ? galley->paras[p + 1] : nullptr;
      bool single = line->next == stop || !line->next;
      bool spaced = (line->flags & LINE_BREAK_SPACING) && !(line->flags & LINE_LIST_ITEM);
      run = single && spaced ? run + 1 : 0;
      if (run <= 6) continue;
      KVODoc* doc = page->doc;
      float size = statsFindSpacing(doc, line->firstSize) >= 0 ? line->firstSize : line->lastSize;
      int32_t at = statsFindSpacing(doc, size);
      if (at < 0) return;
      float spacing = doc->stats.spacings[at].chosen;
      if (spacing > 4 && spacing < 4 * size) {
        doc->stats.spacings[at].chosen = spacing * 2;
        doc->stats.spacingAdapted = 1;
        page->rescan = 1;
      }
      return;  // at most once per pass
    }
  }
}


int32_t pageFixBrokenLists(KVOPage* page) {
  if (!page || !page->galleyInfo || !page->ippage) return 0;
  const GalleyInfo* info = page->galleyInfo;
  int32_t fixed = 0;
  for (int32_t i = 1; i + 1 < info->galleyCount; i++) {
    const DItemGalley* g = info->galleys[i];
    const DItemGalley* prev = info->galleys[i - 1];
    if (g->paraCount == 0 || prev->paraCount == 0 || !g->paras[0]) continue;
    int32_t words = 0;
    for (int32_t p = 0; p < g->paraCount; p++) {
      const PageLine* stop = p + 1 < g->paraCount ? g->paras[p + 1] : nullptr;
      for (const PageLine* l = g->paras[p]; l && l != stop; l = l->next) words += l->wordCount;
    }
    if (words <= 2) continue;
    const PageLine* shortLine = prev->paras[prev->paraCount - 1];
    while (shortLine && shortLine->next) shortLine = shortLine->next;
    if (!shortLine || shortLine->wordCount == 0 || shortLine->wordCount > 2) continue;
    int32_t units = 0;
    for (int32_t k = 0; k < shortLine->textLength; k++)
      if (shortLine->text[k] != WORD_SEPARATOR) units++;
    if (units > 6) continue;
    const PageLine* first = g->paras[0];
    KVORect sb = boxOf(&shortLine->quad), fb = boxOf(&first->quad);
    if (fabsf(sb.top - fb.top) > 2) continue;
    // a separator of the page, not one of its ruling lines, between the two lines
    int32_t n = 0;
    const float* pts = ipPageGetTableLines(page->ippage, &n);
    bool found = false;
    for (int32_t k = 0; pts && 2 * k + 1 < n && !found; k++) {
      if (!separatorCrosses(pts, k, shortLine->quad.p[0], first->quad.p[0])) continue;
      ipPageRemoveTableLine(page->ippage, 2 * k);
      ipPageRemoveTableLine(page->ippage, 2 * k + 1);
      found = true;
    }
    if (!found) continue;
    if (shortLine->words[0] && shortLine->words[0]->text) ipTextSetLayoutMark(shortLine->words[0]->text, 1);
    fixed++;
  }
  if (fixed > 0) page->rescan = 1;
  return fixed;
}

namespace {

int32_t galleyLines(const DItemGalley* g) {
  int32_t n = 0;
  for (int32_t p = 0; p < g->paraCount; p++) {
    const PageLine* stop = p + 1 < g->paraCount ? g->paras[p + 1] : nullptr;
    for (const PageLine* l = g->paras[p]; l && l != stop; l = l->next) n++;
  }
  return n;
}

const PageLine* galleyLastLine(const DItemGalley* g) {
  if (g->paraCount == 0) return nullptr;
  const PageLine* l = g->paras[g->paraCount - 1];
  while (l && l->next) l = l->next;
  return l;
}

}  // namespace

void galleysMergeLoneText(KVOPage* page) {
  if (!page || !page->galleyInfo) return;
  GalleyInfo* info = page->galleyInfo;
  const Runway* runway = page->doc ? page->doc->runway : nullptr;
  int32_t text = runway ? entityFindId(runway, "Text") : 0;
  for (int32_t i = 1; i + 1 < info->galleyCount; i++) {
    DItemGalley* prev = info->galleys[i - 1];
    DItemGalley* g = info->galleys[i];
    DItemGalley* next = info->galleys[i + 1];
    if (g->head.entity != text || g->paraCount == 0 || galleyLines(g) > 1) continue;
    const PageLine* first = g->paras[0];
    if ((first->flags & LINE_HEADING_FONT) || (g->head.itemFlags & DITEM_IN_TABLE_CELL)) continue;
    if (galleyLines(prev) <= 1 || galleyLines(next) <= 1 || next->paraCount == 0) continue;
    float h = g->head.rect.top - g->head.rect.bottom;
    float hp = prev->head.rect.top - prev->head.rect.bottom, hn = next->head.rect.top - next->head.rect.bottom;
    if (fabsf(hp - hn) > 5 || hp < h || hn < h) continue;
    const PageLine* prevLast = galleyLastLine(prev);
    const PageLine* gLast = galleyLastLine(g);
    const PageLine* nextFirst = next->paras[0];
    if (!prevLast || !gLast || strcmp(prevLast->firstFont, first->firstFont) || strcmp(gLast->lastFont, nextFirst->firstFont))
      continue;
    if (fabsf(prevLast->lastSize - first->firstSize) > KVO_GEOM_EPSILON ||
        fabsf(first->firstSize - nextFirst->firstSize) > KVO_GEOM_EPSILON)
      continue;
    if (prev->head.zoneId != g->head.zoneId || next->head.zoneId != g->head.zoneId) continue;
    if (!galleyCanContinue(g, next, 0)) continue;
    if (g->head.rect.bottom - next->head.rect.top > first->firstSize) continue;
    // the lone galley and its successor join the galley before it
    int32_t before = info->galleyCount;
    galleysMerge(page, i - 1);
    if (info->galleyCount < before && i < info->galleyCount) galleysMerge(page, i - 1);
    if (info->galleyCount < before) i--;
  }
}
