// Arrangement of the object selection. The selected objects are sorted into drawing order,
// each is recorded as deleted and taken out of its list, and they are linked again as one run
// at the end (front) or start (back) of the page's top-level list, selected clip paths still
// clipping the selected objects inside their groups (fresh shallow copies of those groups carry
// them). The run's insertion is recorded too, so the undo cuts it out and puts every object
// back between its old neighbours. One thread per page.
#include "ipd/ipselecttransform.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipimage.h"
#include "ipd/iperror.h"
#include "ipd/ippage.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipselect.h"
#include "ipd/ipvisual.h"

int ipSelectSortByDrawingOrder(IPPage* page, IPVis** objects, int32_t count) {
  if (!page || !objects || count <= 1) return 0;
  std::unordered_map<const IPVis*, int64_t> order;
  int64_t n = 0;
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) order[v] = n++;
  auto rank = [&](const IPVis* v) {
    auto it = v ? order.find(v) : order.end();
    return it == order.end() ? INT64_MAX : it->second;
  };
  std::stable_sort(objects, objects + count, [&](IPVis* a, IPVis* b) { return rank(a) < rank(b); });
  return 0;
}

namespace {

struct MoveUser {
  IPSelect* select;
  IPPage* page;
  int32_t pageIndex;
  const char* label;
  int rc;
};

// A moved object stands for itself: its deletion is recorded and it leaves its list.
IPVis* takeOut(void* user, IPVis* v) {
  auto* u = static_cast<MoveUser*>(user);
  u->rc = ipSelectUndoSaveDelete(u->select, v, u->pageIndex, u->label, 1);
  if (u->rc) return nullptr;
  ipVisUnlink(u->page, v);
  return v;
}

}  // namespace

int ipSelectArrange(IPSelect* select, int32_t pageIndex, KVORect* out, int front) {
  if (out) *out = KVORect{0, 0, 0, 0};
  IPPage* page = nullptr;
  IPVis** objects = nullptr;
  int32_t count = 0;
  if (int rc = ipSelectObjectsOnPage(select, pageIndex, &page, &objects, &count); rc || !objects) return rc;
  int rc = ipSelectSortByDrawingOrder(page, objects, count);
  if (out)
    for (int32_t i = 0; i < count && !rc; i++) ipRectAddBox(out, &ipVisGetTopAncestor(objects[i])->bbox);
  MoveUser user{select, page, pageIndex, front ? "bring to front" : "send to back", 0};
  int32_t index = 0;
  IPVis* chain = rc ? nullptr
                    : ipVisChainSelection(page, nullptr, objects, nullptr, &index, count, takeOut, &user);
  free(objects);
  if (!chain) return rc ? rc : user.rc ? user.rc : ipdm::errOr(KVO_ERR_MEMORY);
  IPVis* after = front ? ipVisListGetLast(page->first) : nullptr;
  IPVis* follower = front ? nullptr : page->first;
  ipVisLinkChainAfter(page, after, chain);
  ipPageSetModified(page);
  return ipSelectUndoSavePaste(select, pageIndex, after, follower, nullptr);
}

namespace {

int arrangeAsStep(IPSelect* select, int32_t pageIndex, KVORect* out, int front) {
  if (out) *out = KVORect{0, 0, 0, 0};
  if (!select || ipSelectGetCount(select) <= 0 || ipSelectGetPage(select) != pageIndex) return 0;
  if (int rc = ipSelectUndoBegin(select, front ? "bring to front" : "send to back")) return rc;
  if (int rc = ipSelectArrange(select, pageIndex, out, front)) return rc;
  int rc = ipSelectUndoEnd(select);
  return rc == KVO_ERR_NOT_AVAILABLE ? 0 : rc;
}

}  // namespace

int ipSelectBringToFront(IPSelect* select, int32_t pageIndex, KVORect* out) {
  return arrangeAsStep(select, pageIndex, out, 1);
}

int ipSelectSendToBack(IPSelect* select, int32_t pageIndex, KVORect* out) {
  return arrangeAsStep(select, pageIndex, out, 0);
}
