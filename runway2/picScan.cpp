// Illustration analysis (box items from painted paths) and the clean-up of a page's pictures.
#include "runway2/picScan.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "global/utils.h"
#include "ipd/ipannot.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ippage.h"
#include "ipd/ippath.h"
#include "ipd/ipvisual.h"
#include "runway2/ditem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/line.h"
#include "runway2/runway.h"
#include "runway2/table.h"

namespace {

// Finds the areas of a page that hold curved or slanted drawing, then thins out and orders its
// pictures. illustrationScan starts illustrationWalk, which keeps a stack of clip rectangles while
// it descends into groups and hands paths to pathBoxItem; pathStatistics measures them through
// callbacks sharing one PathStats. Box items and pictures are singly linked lists that hang from
// the page, and these functions free their nodes. picturesHideCovered marks a picture by setting
// its pixelWidth to 0, so it must run before picturesDropHidden, which frees marked pictures.
// picturesSort then relinks and numbers the rest.
constexpr int32_t DEFAULT_PAGE_COMPLEXITY = 10000;

// The comparisons are strict, so rectangles that merely share an edge do not overlap. Top must be
// the larger y value.
bool rectsOverlap(const KVORect* a, const KVORect* b) {
  return a->left < b->right && b->left < a->right && a->bottom < b->top && b->bottom < a->top;
}

float rectArea(const KVORect* r) { return (r->right - r->left) * (r->top - r->bottom); }

// All four corners go through the transform, because a rotation can swap or tilt the edges; the
// result is the upright box around them. Without a transform the corners are used as they are.
KVORect spaceRect(const KVOPage* page, const KVORect* r) {
  KVOQuad q;
  q.p[0] = {r->left, r->bottom};
  q.p[1] = {r->left, r->top};
  q.p[2] = {r->right, r->top};
  q.p[3] = {r->right, r->bottom};
  if (page->space && page->space->transform) page->space->transform(page->space, &q);
  KVORect out;
  kvoQuadBBox(&out, &q);
  return out;
}

// Running totals of one enumeration. The box means nothing until started is set, and current is
// the pen position from which the next segment begins.
struct PathStats {
  int32_t segments, rects, curves, lines;
  bool slanted;
  bool started;
  KVOPoint current;
  KVORect box;
};

void take(PathStats* s, const KVOPoint* p) {
  if (!s->started) {
    s->box = {p->y, p->x, p->y, p->x};
    s->started = true;
  } else {
    kvoRectIncludePoint(p, &s->box);
  }
}

// Only the first move enters the box at once. A later one just shifts the pen, so a move with
// nothing drawn after it cannot stretch the box; the segment callbacks take current when they draw
// from it.
int statMove(const KVOPoint* p, void* user) {
  PathStats* s = static_cast<PathStats*>(user);
  s->current = *p;
  if (!s->started) take(s, p);
  return 1;
}

int statLine(const KVOPoint* p, void* user) {
  PathStats* s = static_cast<PathStats*>(user);
  take(s, &s->current);
  take(s, p);
  float dx = fabsf(p->x - s->current.x), dy = fabsf(p->y - s->current.y);
  float lo = fminf(dx, dy), hi = fmaxf(dx, dy);
  // Slanted means visibly off both axes and at least 10 units long in one direction. A line of 100
  // by 20 has the ratio 0.2 and counts; one of 100 by 5 has 0.05 and passes for a nearly straight
  // rule.
  if ((dx >= 10 || dy >= 10) && dx * dy >= 0.1f && hi > 0 && lo / hi > 0.1f) s->slanted = true;
  s->current = *p;
  s->segments++;
  s->lines++;
  return 1;
}

int statCurve(const KVOPoint* p1, const KVOPoint* p2, const KVOPoint* p3, void* user) {
  PathStats* s = static_cast<PathStats*>(user);
  take(s, &s->current);
  take(s, p1);
  take(s, p2);
  take(s, p3);
  s->current = *p3;
  s->segments++;
  s->curves++;
  return 1;
}

// Serves both short curve forms, in which one control point coincides with an end point. The box
// needs just the set of points, so it does not matter which end that is.
int statCurve2(const KVOPoint* p1, const KVOPoint* p2, void* user) {
  PathStats* s = static_cast<PathStats*>(user);
  take(s, &s->current);
  take(s, p1);
  take(s, p2);
  s->current = *p2;
  s->segments++;
  s->curves++;
  return 1;
}

int statRect(const KVOPoint* c1, const KVOPoint* c2, void* user) {
  PathStats* s = static_cast<PathStats*>(user);
  KVORect r{fmaxf(c1->y, c2->y), fminf(c1->x, c2->x), fminf(c1->y, c2->y), fmaxf(c1->x, c2->x)};
  if (s->rects == 0 && !s->started) {
    s->box = r;
    s->started = true;
  } else {
    take(s, c1);
    take(s, c2);
  }
  s->segments++;
  s->rects++;
  return 1;
}

// Walks by the address of the link, so removing the first item needs no special case. After a
// removal the walk stays on the same link, which already points to the following item.
void unlinkFree(KVOPage* page, bool (*drop)(const BoxItem*, const void*), const void* user) {
  for (BoxItem** at = &page->boxItems; *at;) {
    BoxItem* b = *at;
    if (drop(b, user)) {
      *at = b->next;
      free(b);
      page->boxItemCount--;
    } else {
      at = &b->next;
    }
  }
}

bool isMerged(const BoxItem* b, const void*) { return b->merged != 0; }
bool overlapsRect(const BoxItem* b, const void* r) { return rectsOverlap(&b->rect, static_cast<const KVORect*>(r)); }

// Pictures side by side go left to right whatever their height: spans 0 to 100 and 120 to 200 are
// apart. Spans 0 to 100 and 50 to 150 share a column, so the higher top decides.
int pictureOrder(const void* a, const void* b) {
  const DItemPicture* x = *static_cast<DItemPicture* const*>(a);
  const DItemPicture* y = *static_cast<DItemPicture* const*>(b);
  bool apart = x->head.rect.right <= y->head.rect.left || y->head.rect.right <= x->head.rect.left;
  if (apart) return x->head.rect.left < y->head.rect.left ? -1 : 1;
  return x->head.rect.top > y->head.rect.top ? -1 : x->head.rect.top < y->head.rect.top ? 1 : 0;
}

}  // namespace

void pathStatistics(const IPVis* path, KVORect* box, int32_t* rects, int32_t* curves, int32_t* lines, int* complex,
                    int32_t* segments) {
  PathStats s{};
  IPPathEnumHandlers h{};
  h.move = statMove;
  h.line = statLine;
  h.curve = statCurve;
  h.curveV = statCurve2;
  h.curveY = statCurve2;
  h.rect = statRect;
  // For a null path the zeroed totals are reported: an empty box at the origin, no segments and
  // not complex.
  if (path) ipPathEnum(path, &h, &s);
  if (box) *box = s.box;
  if (rects) *rects = s.rects;
  if (curves) *curves = s.curves;
  if (lines) *lines = s.lines;
  if (segments) *segments = s.segments;
  if (complex) *complex = s.curves > 0 || (s.slanted && s.segments > 1);
}

// The list holds a copy of the rectangle. If memory runs out the box is silently left out and the
// count stays right.
void boxItemAdd(const KVORect* box, KVOPage* page) {
  if (!box || !page || !rectsOverlap(box, &page->crop)) return;
  BoxItem* b = static_cast<BoxItem*>(calloc(1, sizeof(BoxItem)));
  if (!b) return;
  b->rect = *box;
  b->next = page->boxItems;
  page->boxItems = b;
  page->boxItemCount++;
}

// The box is measured in path space, so it must pass through the path's matrix and then the page's
// space before it can be compared with the clip stack and the crop box.
void pathBoxItem(IPVis* path, KVOPage* page) {
  int kind = ipPathGetPaintKind(path);
  if (kind != 1 && kind != 3 && kind != 5 && kind != 6 && kind != 15) return;
  KVORect box;
  int complex = 0;
  int32_t segments = 0;
  pathStatistics(path, &box, nullptr, nullptr, nullptr, &complex, &segments);
  if (!complex) return;
  if (!ipMatrixIsIdentity(&path->u.path.matrix)) {
    KVORect m;
    ipMatrixTransformRect(&m, &path->u.path.matrix, &box);
    box = m;
  }
  box = spaceRect(page, &box);
  // Groups may nest deeper than the stack has slots. Paths down there use the last slot, which
  // holds the clip of their deepest recorded ancestor.
  int32_t depth = page->clipDepth < KVO_PAGE_CLIP_DEPTH ? page->clipDepth : KVO_PAGE_CLIP_DEPTH - 1;
  KVORect clipped;
  if (!kvoRectIntersection(&clipped, &box, &page->clipStack[depth])) return;
  if (!kvoRectsIntersect(&clipped, &page->crop) || kvoRectInsideTol(&clipped, &page->crop, 0.1f))
    boxItemAdd(&clipped, page);
}

int illustrationWalk(KVOPage* page, IPVis* first, int32_t* counter, int32_t limit) {
  uint32_t flags = page->doc ? page->doc->flags1 : 0;
  // Ruling lines are collected when the analysis options ask for them.
  bool rules = !page->doc || (page->doc->optionByte & 0x7);
  for (IPVis* v = first; v; v = v->next) {
    if (v->type == IP_VIS_GROUP) {
      if (*counter > limit) return KVO_ERR_RANGE;
      int32_t depth = page->clipDepth + 1;
      if (depth < KVO_PAGE_CLIP_DEPTH) {
        // The slot may still hold the clip of an earlier sibling group, so it is first reset to
        // the parent's clip.
        page->clipStack[depth] = page->clipStack[depth - 1];
        // A clip group's first child is its clip path: what the group holds lies within it.
        if (v->groupKind == IP_GROUP_CLIP && v->child && v->child->type == IP_VIS_PATH) {
          KVORect cb;
          ipVisGetBBox(v->child, &cb);
          KVORect clip = spaceRect(page, &cb), within;
          page->clipStack[depth] = kvoRectIntersection(&within, &clip, &page->clipStack[depth - 1]) ? within : clip;
        }
      }
      // The depth is counted even when no slot was written, so that the decrement after the
      // recursion always matches and pathBoxItem can tell that it must clamp.
      page->clipDepth++;
      int rc = illustrationWalk(page, v->child, counter, limit);
      page->clipDepth--;
      if (rc) return rc;
      continue;
    }
    if (v->type != IP_VIS_PATH || ipPathGetGuideFlags(v)) continue;
    if (flags & ILLUSTRATION_FLAG_BOXES) pathBoxItem(v, page);
    // stage: objects inside the page's edit-layer group are left to it
    if (rules) pageCollectRules(page, v);
    // Groups and guide paths are not counted. With a limit of 10000, path 10001 is still measured,
    // and then the walk ends; the error passes up through the enclosing groups, and the box items
    // collected so far stay on the page.
    if (++*counter > limit) {
      if (page->doc && page->doc->runway)
        if (ProgBar* bar = runwayGetProgress(page->doc->runway))
          kvoProgressMessage(bar, 0, "Aborting illustration analysis due to page complexity");
      return KVO_ERR_RANGE;
    }
  }
  return 0;
}

int illustrationScan(KVOPage* page) {
  if (!page || !page->ippage) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "illustrationScan");
    return KVO_ERR_INVALID_ARG;
  }
  int rc = ipPageParse(page->ippage);
  // A parse error is fatal only when it left no objects at all; otherwise the part that was read
  // is analysed.
  if (rc && !page->ippage->first) return rc;
  int32_t limit = page->doc && page->doc->runway ? runwayGetLimit(page->doc->runway, RUNWAY_LIMIT_PAGE_COMPLEXITY) : 0;
  if (limit <= 0) limit = DEFAULT_PAGE_COMPLEXITY;
  int32_t counter = 0;
  page->clipDepth = 0;
  page->clipStack[0] = page->crop;
  return illustrationWalk(page, page->ippage->first, &counter, limit);
}

void boxItemsMerge(KVOPage* page) {
  if (!page) return;
  bool changed = true;
  // A union can reach items that were too far away before, including ones already passed, so the
  // passes repeat. The loop ends because a pass that changes something marks at least one more
  // item as merged.
  while (changed) {
    changed = false;
    for (BoxItem* a = page->boxItems; a; a = a->next) {
      if (a->merged) continue;
      for (BoxItem* b = a->next; b; b = b->next) {
        if (b->merged) continue;
        // The distance is in points: a gap of 14 gives 0.194 inch and merges, a gap of 15 gives
        // 0.208 and does not.
        if (rectsOverlap(&a->rect, &b->rect) || kvoRectDistance(&a->rect, &b->rect) / 72.0f <= 0.2f) {
          kvoRectUnionRaw(&a->rect, &a->rect, &b->rect);
          b->merged = 1;
          page->boxItemCount--;
          changed = true;
        }
      }
    }
  }
  // Merged items were already subtracted above, and unlinkFree subtracts them again, so the right
  // count is put back afterwards.
  int32_t keep = page->boxItemCount;
  unlinkFree(page, isMerged, nullptr);
  page->boxItemCount = keep;
}

void boxItemsDropUnder(KVOPage* page, const KVORect* rect) {
  // Any overlap is enough to drop an item; it need not lie wholly under the rectangle.
  if (page && rect) unlinkFree(page, overlapsRect, rect);
}

void boxItemsDropImageBoxes(KVOPage* page) {
  if (!page || !page->ippage || !page->ippage->doc) return;
  IPDict* dict = ipDocGetPageDict(page->ippage->doc, page->index);
  IPArray* annots = dict ? ipdm::probeQuietArray(dict, "Annots") : nullptr;
  for (int32_t k = 0; annots && k < ipArrayGetCount(annots); k++) {
    IPObj* a = ipArrayGet(annots, k);
    if (!a || a->type != IP_DICT) continue;
    const char* type = ipAnnotGetActionType(a->u.dict);
    IPArray* r = type && strcmp(type, "Kestu Image Box") == 0 ? ipdm::probeQuietArray(a->u.dict, "Rect") : nullptr;
    if (!r || ipArrayGetCount(r) != 4) continue;
    float v[4];
    bool ok = true;
    for (int32_t i = 0; i < 4 && ok; i++) {
      IPObj* x = ipArrayGet(r, i);
      ok = x && (x->type == IP_INT || x->type == IP_REAL);
      if (ok) v[i] = x->type == IP_INT ? static_cast<float>(x->u.i) : x->u.r;
    }
    if (!ok) continue;
    // The array gives two opposite corners in either order: 300 500 100 200 becomes left 100,
    // right 300, bottom 200, top 500.
    KVORect box{fmaxf(v[1], v[3]), fminf(v[0], v[2]), fminf(v[1], v[3]), fmaxf(v[0], v[2])};
    box = spaceRect(page, &box);
    boxItemsDropUnder(page, &box);
  }
  // Annotations are optional here, so an error left by the lookups must not reach the caller.
  kvoClearError();
}

void boxItemsFree(KVOPage* page) {
  if (!page) return;
  for (BoxItem* b = page->boxItems; b;) {
    BoxItem* n = b->next;
    free(b);
    b = n;
  }
  page->boxItems = nullptr;
  page->boxItemCount = 0;
}

void pictureFree(DItemPicture* picture) {
  if (!picture) return;
  for (CaptionLink* c = picture->captions; c;) {
    CaptionLink* n = c->next;
    free(c);
    c = n;
  }
  // The cell refers to the picture by its head, so it has to let go before the record is freed.
  if (picture->cell) cellRemoveItem(picture->cell, &picture->head);
  free(picture);
}

void picturesFreeAll(KVOPage* page) {
  if (!page) return;
  for (DItemPicture* p = page->pictures; p;) {
    DItemPicture* next = p->nextPicture;
    pictureFree(p);
    p = next;
  }
  page->pictures = nullptr;
  page->pictureCount = 0;
}

int32_t pictureCount(const KVOPage* page) {
  int32_t n = 0;
  for (const DItemPicture* p = page ? page->pictures : nullptr; p; p = p->nextPicture) n++;
  return n;
}

void picturesHideCovered(KVOPage* page) {
  if (!page) return;
  for (DItemPicture* a = page->pictures; a; a = a->nextPicture) {
    if (!(a->picFlags & PICTURE_AREA)) continue;
    // An area picture exactly as large as the crop box hides all ordinary pictures, even those it
    // does not touch.
    bool whole = kvoRectEqual(&a->head.rect, &page->crop);
    for (DItemPicture* p = page->pictures; p; p = p->nextPicture) {
      if (p->picFlags & PICTURE_AREA) continue;
      KVORect common;
      float area = rectArea(&p->head.rect);
      // For a picture of 100 by 100, a shared part of 95 by 100 hides it and one of 80 by 100 does
      // not. A picture without area is never hidden by this test.
      bool under = kvoRectIntersection(&common, &p->head.rect, &a->head.rect) && area > 0 &&
                   rectArea(&common) > 0.9f * area;
      if (whole || under) p->pixelWidth = 0;
    }
  }
}

void picturesDropHidden(KVOPage* page) {
  if (!page) return;
  for (DItemPicture** at = &page->pictures; *at;) {
    DItemPicture* p = *at;
    // This applies to area pictures too, so they need a nonzero pixelWidth to survive.
    if (p->pixelWidth == 0 || !rectsOverlap(&p->head.rect, &page->crop)) {
      *at = p->nextPicture;
      pictureFree(p);
      page->pictureCount--;
    } else {
      at = &p->nextPicture;
    }
  }
}

int picturesSort(KVOPage* page) {
  int32_t n = pictureCount(page);
  if (n == 0) return 0;
  // The list is changed only after this allocation succeeds, so on failure the old order and
  // numbers stand.
  DItemPicture** list = static_cast<DItemPicture**>(kvoMalloc(sizeof(DItemPicture*) * static_cast<size_t>(n), "Picture array"));
  if (!list) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "No memory for sorting images");
    return KVO_ERR_MEMORY;
  }
  n = 0;
  for (DItemPicture* p = page->pictures; p; p = p->nextPicture) list[n++] = p;
  shell_sort(list, static_cast<size_t>(n), sizeof(DItemPicture*), pictureOrder);
  for (int32_t i = 0; i < n; i++) {
    // Display numbers start at 0 and follow the new links, so they hold only until the list
    // changes again.
    list[i]->displayNumber = i;
    list[i]->nextPicture = i + 1 < n ? list[i + 1] : nullptr;
  }
  page->pictures = list[0];
  free(list);
  return 0;
}
