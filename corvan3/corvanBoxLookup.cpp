// Export box, crop box and bead lookup for the page view.
#include "corvan3/corvanBoxLookup.h"

#include <cstring>

#include "global/kvoError.h"
#include "global/kvoGeom.h"
#include "global/range.h"
#include "ipd/ipannot.h"
#include "ipd/ipthread.h"
#include "runway2/kvoAnnotItem.h"

namespace {

// Answers hit tests by plain linear walks, with no index or cache: over a linked list of
// annotation items for boxes and crop boxes, and over threads and their beads for articles. Both
// item searches filter through onPage, which reads an item's data and tests its page range. The
// box search must see the whole list to find the smallest hit, while the other two stop at their
// first.
constexpr int32_t kPageCount = 10000;
constexpr float kAreaLimit = 100000000.0f;

// The item's kind, rectangle, range and flags when its range holds the page and starts at it.
bool onPage(const KVOAnnotItem* item, int32_t page, const char** kind, KVORect* rect, int32_t* flags) {
  KVORange range{};
  kvoAnnotGetInfo(item, kind, rect, &range, flags);
  // Both tests are needed: an item for pages 2 to 4 contains page 3, but its first part starts at
  // 2, so it is found on page 2 only.
  return kvoRangeContains(page, kPageCount, &range) && kvoRangePartFirst(&range, 0) == page;
}

}  // namespace

KVOAnnotItem* corvanFindBoxAt(KVOAnnotItem* items, int32_t page, float x, float y, const char* subtype, KVORect* rect,
                              int32_t* flags) {
  KVOAnnotItem* best = nullptr;
  float bestArea = kAreaLimit;
  KVORect bestRect{};
  int32_t bestFlags = 0;
  KVOPoint point{x, y};
  for (KVOAnnotItem* item = items; item; item = kvoAnnotItemNext(item)) {
    const char* kind = nullptr;
    KVORect box{};
    int32_t itemFlags = 0;
    if (!onPage(item, page, &kind, &box, &itemFlags)) continue;
    if (subtype && (!kind || strcmp(subtype, kind) != 0)) continue;
    if (!kvoPointInRect(&box, &point)) continue;
    float area = kvoRectArea(&box);
    if (area < bestArea) {
      best = item;
      bestArea = area;
      bestRect = box;
      bestFlags = itemFlags;
    }
  }
  // The outputs are written only on a hit; otherwise the caller's values stay as they were.
  if (best) {
    if (rect) *rect = bestRect;
    if (flags) *flags = bestFlags;
  }
  return best;
}

KVOAnnotItem* corvanFindCropBox(KVOAnnotItem* items, int32_t page) {
  for (KVOAnnotItem* item = items; item; item = kvoAnnotItemNext(item)) {
    const char* kind = nullptr;
    if (onPage(item, page, &kind, nullptr, nullptr) && kind && strcmp(kind, "Kestu Crop Box") == 0) return item;
  }
  return nullptr;
}

IPDict* corvanFindBeadAt(IPDoc* doc, int32_t page, float x, float y, KVORect* rect) {
  if (kvoErrorCode() == KVO_ERR_MISSING_KEY) kvoClearError();
  KVOPoint point{x, y};
  int32_t threads = ipDocGetThreadCount(doc);
  for (int32_t t = 0; t < threads; t++) {
    IPDict* thread = ipDocGetThread(doc, t);
    int32_t beads = thread ? ipThreadGetBeadCount(thread) : 0;
    for (int32_t b = 0; b < beads; b++) {
      IPDict* bead = ipThreadGetBead(thread, b);
      if (!bead || ipBeadGetPageIndex(doc, bead) != page) continue;
      KVORect box{};
      // A bead without a readable rectangle is passed over, and the search goes on.
      if (ipAnnotGetRect(bead, &box) != 0) continue;
      if (kvoPointInRect(&box, &point)) {
        if (rect) *rect = box;
        return bead;
      }
    }
  }
  // Finding nothing is a normal answer, so errors recorded while probing are dropped.
  kvoClearError();
  return nullptr;
}
