// Structure and attribute edits of the selection: grouping (the selection brought to the front
// inside the step, then the moved run wrapped in a select group, which the paste entry's undo
// takes away again with the run), ungrouping (one ungroup entry per dissolved group) and line
// widths (one entry per painted leaf). Groups made here carry an empty private dictionary, so
// the content writer marks them as the program's own groups. One thread per page.
#include "ipd/ipselectedit.h"

#include <cstdlib>

#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipgroup.h"
#include "ipd/ippage.h"
#include "ipd/ippagesvc.h"
#include "ipd/ippath.h"
#include "ipd/ipselect.h"
#include "ipd/ipselecttransform.h"
#include "ipd/ipvisual.h"

IPVis* ipPageGroupRange(IPPage* page, IPVis* first, IPVis* last) {
  if (!page || !first || !last) return nullptr;
  IPVis* v = first;
  while (v && v != last) v = v->next;
  if (!v) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "ipPageGroupRange: the run's end does not follow its start");
    return nullptr;
  }
  IPVis* g = ipGroupCreate(page, IP_GROUP_SELECT);
  IPDict* dict = g ? ipDictCreateInPool(page->doc, page->objectArena) : nullptr;
  if (!dict) return nullptr;
  g->properties = dict;
  ipGroupTakeRun(page, g, first, last);
  return g;
}

int ipSelectGroup(IPSelect* select, int32_t pageIndex, KVORect* out) {
  if (out) *out = KVORect{0, 0, 0, 0};
  if (!select || ipSelectGetCount(select) <= 0 || ipSelectGetPage(select) != pageIndex) return 0;
  IPPage* page = ipDocGetLoadedPage(select->doc, pageIndex);
  if (!page) return ipdm::errOr(KVO_ERR_NO_SUCH_OBJECT);
  if (int rc = ipSelectUndoBegin(select, "group selection")) return rc;
  if (int rc = ipSelectArrange(select, pageIndex, nullptr, 1)) return rc;
  int32_t count = 0;
  IPVis** objects = ipSelectGetVisArray(select, &count);
  if (!objects) return ipdm::errOr(KVO_ERR_MEMORY);
  int rc = ipSelectSortByDrawingOrder(page, objects, count);
  IPVis* start = rc ? nullptr : ipVisGetTopAncestor(objects[0]);
  free(objects);
  if (!start) return rc;
  // The moved run ends the page's top-level list: the group takes it from its first object.
  IPVis* g = ipPageGroupRange(page, start, ipVisListGetLast(start));
  if (!g) return ipdm::errOr(KVO_ERR_MEMORY);
  rc = ipSelectUndoEnd(select);
  if (rc && rc != KVO_ERR_NOT_AVAILABLE) return rc;
  ipSelectClear(select);
  if (int added = ipSelectAdd(select, page, g, 1)) return added;
  if (out) *out = g->bbox;
  return 0;
}

int ipSelectUngroup(IPSelect* select, int32_t pageIndex, KVORect* out) {
  if (out) *out = KVORect{0, 0, 0, 0};
  IPPage* page = nullptr;
  IPVis** objects = nullptr;
  int32_t count = 0;
  if (int rc = ipSelectObjectsOnPage(select, pageIndex, &page, &objects, &count); rc || !objects) return rc;
  bool any = false;
  for (int32_t i = 0; i < count; i++)
    any = any || (objects[i]->type == IP_VIS_GROUP && objects[i]->groupKind == IP_GROUP_SELECT && objects[i]->child);
  free(objects);
  if (!any) {
    IP_ERR(KVO_ERR_NOT_AVAILABLE, "No group selected");
    return KVO_ERR_NOT_AVAILABLE;
  }
  if (int rc = ipSelectUndoBegin(select, "ungroup selection")) return rc;
  if (int rc = ipSelectArrange(select, pageIndex, nullptr, 1)) return rc;
  objects = ipSelectGetVisArray(select, &count);
  if (!objects) return ipdm::errOr(KVO_ERR_MEMORY);
  int rc = ipSelectSortByDrawingOrder(page, objects, count);
  ipSelectClear(select);
  for (int32_t i = 0; i < count && !rc; i++) {
    IPVis* g = objects[i];
    if (g->type != IP_VIS_GROUP || g->groupKind != IP_GROUP_SELECT || !g->child) {
      rc = ipSelectAdd(select, page, g, 1);
      continue;
    }
    rc = ipSelectUndoSaveUngroup(select, pageIndex, g, 0);
    if (rc) break;
    IPVis* first = g->child;
    if (page->first == g) page->first = first;  // a group heading the page's list
    IPVis* stop = ipGroupDissolve(g);
    for (IPVis* c = first; c && c != stop && !rc; c = c->next) {
      if (out) ipRectAddBox(out, &c->bbox);
      rc = ipSelectAdd(select, page, c, 1);
    }
  }
  free(objects);
  if (rc) return rc;
  ipPageRecomputeLast(page);
  ipPageSetModified(page);
  rc = ipSelectUndoEnd(select);
  return rc == KVO_ERR_NOT_AVAILABLE ? 0 : rc;
}

int ipSelectSetLineWidth(IPSelect* select, int32_t pageIndex, float width) {
  IPPage* page = nullptr;
  IPVis** objects = nullptr;
  int32_t count = 0;
  if (int rc = ipSelectObjectsOnPage(select, pageIndex, &page, &objects, &count); rc || !objects) return rc;
  int rc = ipSelectUndoBegin(select, "change line width");
  int changed = 0;
  // Every painted leaf, groups entered.
  auto visit = [&](auto&& self, IPVis* v) -> void {
    if (rc || !v) return;
    if (v->type == IP_VIS_GROUP) {
      for (IPVis* c = v->child; c; c = c->next) self(self, c);
      return;
    }
    if (ipPathGetGuideFlags(v) || v->locked || (!ipVisIsFilled(v) && !ipVisIsStroked(v))) return;
    rc = ipSelectUndoSaveLineWidth(select, v, pageIndex);
    if (rc) return;
    ipVisSetLineWidth(page, v, width, width);
    changed++;
  };
  for (int32_t i = 0; i < count && !rc; i++) visit(visit, objects[i]);
  free(objects);
  if (rc) return rc;
  int end = ipSelectUndoEnd(select);
  if (!changed) {
    IP_ERR(KVO_ERR_NOT_AVAILABLE, "Nothing painted is selected");
    return KVO_ERR_NOT_AVAILABLE;
  }
  return end == KVO_ERR_NOT_AVAILABLE ? 0 : end;
}
