// Display items: creation, output marks, article-thread linking and collection by area.
// Items belong to their page's analysis; these functions only make and link them.
#include "runway2/ditem.h"

#include <cstdlib>

#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "runway2/entity.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "runway2/output.h"
#include "runway2/picLink.h"
#include "runway2/table.h"

// Share of an item's area that must lie in a rectangle for the item to count as inside it.
constexpr float DITEM_INSIDE_SHARE = 0.98f;

namespace {
// Paragraph slots of a new galley.
constexpr int32_t kGalleyFirstParas = 4;
}  // namespace

// Makes room for n paragraph pointers by doubling: from 4 slots, a request for 9 goes through 8 to
// 16. The result is capped at GALLEY_MAX_PARAS, which still holds n because larger requests are
// refused at the start. The galley's fields change only after the memory has been obtained.
bool galleyReserveParas(DItemGalley* galley, int32_t n) {
  if (!galley || n > GALLEY_MAX_PARAS) return false;
  if (n <= galley->paraCapacity) return true;
  int32_t capacity = galley->paraCapacity > 0 ? galley->paraCapacity : kGalleyFirstParas;
  while (capacity < n) capacity *= 2;
  if (capacity > GALLEY_MAX_PARAS) capacity = GALLEY_MAX_PARAS;
  auto* grown = static_cast<PageLine**>(kvoRealloc(galley->paras, sizeof(PageLine*) * static_cast<size_t>(capacity), "Galley"));
  if (!grown) return false;
  // The added slots are cleared because growing the array does not initialise them.
  for (int32_t i = galley->paraCapacity; i < capacity; i++) grown[i] = nullptr;
  galley->paras = grown;
  galley->paraCapacity = capacity;
  return true;
}

// Frees the pointer array and the galley but not the lines the pointers lead to; galleySplit
// shares those between galleys.
void galleyFree(DItemGalley* galley) {
  if (!galley) return;
  free(galley->paras);
  free(galley);
}

// Makes a zeroed item of the size its kind needs and gives it a starting entity: none for
// paragraph info, "Photo" for pictures and "Text" for galleys and tables. A galley also gets its
// first paragraph slots, so it must be released with galleyFree.
DItem* ditemCreate(int32_t kind, KVOPage* page) {
  size_t size = 0;
  const char* tag = nullptr;
  switch (kind) {
    case DITEM_GALLEY: size = sizeof(DItemGalley), tag = "Galley"; break;
    case DITEM_TABLE: size = sizeof(DItemTable), tag = "Table"; break;
    case DITEM_PICTURE: size = sizeof(DItemPicture), tag = "Picture Info"; break;
    case DITEM_PARAINFO: size = sizeof(DItemBlock), tag = "ParaInfo DItem"; break;
    default:
      KVO_SET_ERROR(KVO_ERR_FORMAT, "Unknown display item");
      return nullptr;
  }
  DItem* item = static_cast<DItem*>(kvoCalloc(size, tag));
  if (!item) return nullptr;
  if (kind == DITEM_GALLEY && !galleyReserveParas(reinterpret_cast<DItemGalley*>(item), kGalleyFirstParas)) {
    free(item);
    return nullptr;
  }
  item->kind = kind;
  item->page = page;
  const Runway* runway = page && page->doc ? page->doc->runway : nullptr;
  if (kind == DITEM_PARAINFO) {
    item->entity = ENTITY_NONE;
  } else if (kind == DITEM_PICTURE) {
    item->entity = entityFindId(runway, "Photo");
  } else {
    item->entity = entityFindId(runway, "Text");
  }
  return item;
}

void ditemResetOutput(DItem** items, int32_t count) {
  for (int32_t i = 0; items && i < count; i++) {
    if (!items[i]) continue;
    items[i]->output = 0;
    // A chain can lead to galleys that are not in this array, so their marks are cleared by
    // following it forwards.
    if (items[i]->kind == DITEM_GALLEY)
      for (DItemGalley* g = reinterpret_cast<DItemGalley*>(items[i])->nextInChain; g; g = g->nextInChain) g->head.output = 0;
  }
}

// Builds two links at once: next joins all the items, while the galley chain joins only the
// galleys. For galley A, picture P and galley B, next runs A, P, B and the chain runs A, B. The
// last galley is returned so that a further call can carry the chain on; without a galley in the
// array, the one passed in comes back.
DItemGalley* ditemLinkThread(DItem** items, int32_t count, DItemGalley* last) {
  DItem* previous = nullptr;
  for (int32_t i = 0; items && i < count; i++) {
    DItem* item = items[i];
    if (!item) continue;
    if (previous) previous->next = item;
    previous = item;
    // Marked as written so that ditemCollectInRect passes these items over.
    item->output = 1;
    item->flags |= DITEM_FLAG_THREAD;
    if (item->kind == DITEM_GALLEY) {
      DItemGalley* g = reinterpret_cast<DItemGalley*>(item);
      // Guards against a galley being chained to itself, which would make every walk along the
      // chain endless.
      if (last && last != g) {
        last->nextInChain = g;
        g->prevInChain = last;
      }
      last = g;
    }
  }
  // Ends the list here, whatever the last item pointed to before.
  if (previous) previous->next = nullptr;
  return last;
}

namespace {

// Share of a's area inside r (0 for an empty a).
float shareInside(const KVORect* a, const KVORect* r) {
  float area = (a->right - a->left) * (a->top - a->bottom);
  if (area <= 0.0f) return 0.0f;
  KVORect common;
  if (!kvoRectIntersection(&common, a, r)) return 0.0f;
  return (common.right - common.left) * (common.top - common.bottom) / area;
}

}  // namespace

// Appends the unwritten galleys and pictures lying more than 98% inside the rectangle and returns
// how many were stored. Excluded galleys and captions are left out.
int32_t ditemCollectInRect(KVOBuffer* items, KVOPage* page, const KVORect* rect) {
  if (!items || !page || !rect) return 0;
  int32_t n = 0;
  if (page->galleyInfo) {
    const Runway* runway = page->doc ? page->doc->runway : nullptr;
    DItemGalley* best = nullptr;
    float bestShare = 0.0f;
    for (int32_t i = 0; i < page->galleyInfo->galleyCount; i++) {
      DItemGalley* g = page->galleyInfo->galleys[i];
      if (g->head.output || g->excluded || entityIsCaption(runway, g->head.entity)) continue;
      float share = shareInside(&g->head.rect, rect);
      if (share > DITEM_INSIDE_SHARE) {
        if (!kvoBufferAppendPtr(items, g)) n++;
      } else if (share > bestShare) {
        bestShare = share;
        best = g;
      }
    }
    // If no galley qualified, the one with the largest share is taken: of shares 0.6 and 0.3, only
    // the first. Pictures have no such fallback.
    if (n == 0 && best && !kvoBufferAppendPtr(items, best)) n++;
  }
  for (DItemPicture* p = page->pictures; p; p = p->nextPicture) {
    if (p->head.output) continue;
    // A picture is measured by its clip rectangle rather than by its item rectangle.
    if (shareInside(&p->clip, rect) > DITEM_INSIDE_SHARE && !kvoBufferAppendPtr(items, p)) n++;
  }
  return n;
}

// Makes the item's page and the given style current while it is written, since macros look the
// current style up through the Runway. Both are put back afterwards, on failure too, so calls can
// nest.
int ditemOutput(DItem* item, KVOStyle* style, int insideEntity) {
  if (!item) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "ditemOutput");
    return KVO_ERR_INVALID_ARG;
  }
  KVODoc* doc = item->page ? item->page->doc : nullptr;
  Runway* runway = doc ? doc->runway : nullptr;
  int32_t previousPage = doc ? doc->currentPage : -1;
  KVOStyle* previousStyle = runwayGetCurrentStyle(runway);
  if (doc) doc->currentPage = item->page->index;
  runwaySetCurrentStyle(runway, style);
  int rc = 0;
  switch (item->kind) {
    case DITEM_GALLEY:
      rc = outputGalley(style, reinterpret_cast<DItemGalley*>(item));
      break;
    case DITEM_TABLE:
      rc = tableOutput(reinterpret_cast<DItemTable*>(item), style, 0);
      break;
    case DITEM_PICTURE:
      // picOutput keeps the picture's output flag: one it skips stays unwritten.
      rc = picOutput(reinterpret_cast<DItemPicture*>(item), style, insideEntity);
      break;
    case DITEM_NONE:
      break;
    default:
      KVO_SET_ERROR(KVO_ERR_FORMAT, "Unknown display item");
      rc = KVO_ERR_FORMAT;
      break;
  }
  if (item->kind != DITEM_PICTURE) item->output = 1;
  if (doc) doc->currentPage = previousPage;
  runwaySetCurrentStyle(runway, previousStyle);
  return rc;
}
