// Least display-list path objects for guides, margins and the grid: records allocated from
// the page's object arena (whatever arena the page has installed at the time), linked through
// next/prev into the page's top-level list between page->first and page->last. Unlinking
// keeps first and last right; the record's memory stays in the arena until the page resets it.
// Bounds are the points' box grown by half the line width. Null-safe; one thread per page.
#include "ipd/ipvis.h"

#include <cstring>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/iperror.h"
#include "ipd/ippage.h"

IPVis* ipPathCreate(IPPage* page, int detached, const KVOPoint* points, int32_t count, uint8_t paint) {
  if (!page || !page->objectArena || !points || count <= 0) return nullptr;
  size_t bytes;
  if (!kvoSizeMul(static_cast<size_t>(count), sizeof(KVOPoint), &bytes)) {
    IP_ERR(KVO_ERR_LIMIT, "Path too large");
    return nullptr;
  }
  IPVis* vis = static_cast<IPVis*>(kvoChainCalloc(page->objectArena, sizeof(IPVis)));
  KVOPoint* copy = static_cast<KVOPoint*>(kvoChainMemdup(page->objectArena, points, bytes));
  if (!vis || !copy) {
    IP_ERR(KVO_ERR_MEMORY, "ipPathCreate");
    return nullptr;
  }
  vis->type = IP_VIS_PATH;
  vis->paint = paint;
  vis->points = copy;
  vis->pointCount = count;
  vis->lineWidth = 1;
  vis->stroke.kind = IP_COLOUR_GRAY;
  vis->stroke.count = 1;
  vis->fill = vis->stroke;
  ipVisUpdateBounds(nullptr, vis);
  if (!detached) {
    vis->prev = page->last;
    if (page->last)
      page->last->next = vis;
    else
      page->first = vis;
    page->last = vis;
  }
  return vis;
}

IPVis* ipVisGetNext(const IPVis* vis) { return vis ? vis->next : nullptr; }

IPVis* ipVisGetPrev(const IPVis* vis) { return vis ? vis->prev : nullptr; }

IPVis* ipVisUnlink(IPPage* page, IPVis* vis) {
  if (!page || !vis) return nullptr;
  IPVis* before = vis->prev;
  if (before)
    before->next = vis->next;
  else if (page->first == vis)
    page->first = vis->next;
  if (vis->next)
    vis->next->prev = before;
  else if (page->last == vis)
    page->last = before;
  vis->next = vis->prev = nullptr;
  return before;
}

void ipVisUpdateBounds(KVOQuad* out, IPVis* vis) {
  if (!vis) return;
  KVORect box{0, 0, 0, 0};
  for (int32_t i = 0; i < vis->pointCount; i++) {
    const KVOPoint& p = vis->points[i];
    if (i == 0) {
      box = KVORect{p.y, p.x, p.y, p.x};
    } else {
      if (p.y > box.top) box.top = p.y;
      if (p.y < box.bottom) box.bottom = p.y;
      if (p.x < box.left) box.left = p.x;
      if (p.x > box.right) box.right = p.x;
    }
  }
  float half = vis->lineWidth / 2;
  box.top += half;
  box.bottom -= half;
  box.left -= half;
  box.right += half;
  vis->bbox = box;
  kvoQuadFromRect(&vis->quad, &box);
  if (out) *out = vis->quad;
}

void ipVisGetBBox(const IPVis* vis, KVORect* out) {
  if (!out) return;
  *out = vis ? vis->bbox : KVORect{0, 0, 0, 0};
}

uint8_t ipVisGetType(const IPVis* vis) { return vis ? vis->type : 0; }

int ipVisIsLocked(const IPVis* vis) { return vis && vis->locked ? 1 : 0; }

uint8_t ipPathGetGuideFlags(const IPVis* vis) { return vis && vis->type == IP_VIS_PATH ? vis->guideFlags : 0; }

int ipVisIsGuideLine(const IPVis* vis) { return (ipPathGetGuideFlags(vis) & 0x38) == 0x38 ? 1 : 0; }

int32_t ipVisCountList(const IPVis* first) {
  int32_t n = 0;
  for (; first; first = first->next) n++;
  return n;
}
