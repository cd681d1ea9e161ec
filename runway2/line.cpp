// Line analysis.
#include "runway2/line.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/kvoChainBuff.h"
#include "global/kvoQuad.h"
#include "ipd/ippath.h"
#include "ipd/ipvisual.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/wordList.h"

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
  int kind = ipPathGetPaintKind(path);
  if (kind == IP_PATH_CLIP || kind == IP_PATH_EOCLIP) return;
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
