// Runway annotation items: heap records in singly linked lists, each owning its target text;
// a join item ends a document's list and points into the instance's list, which only the
// instance frees.
#include "runway2/kvoAnnotItem.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "ipd/ipannot.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipnametree.h"
#include "ipd/ippage.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoLinks.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "runway2/tree.h"

namespace {

// These names become an item's action, with KVO_ANNOT_LINK as its kind, while a name from
// kBoxKinds becomes the kind itself.
const char* const kLinkActions[] = {"GoTo", "GoToR", "URI", "Launch"};
const char* const kBoxKinds[] = {KVO_ANNOT_IMAGE_BOX, KVO_ANNOT_TABLE_BOX, KVO_ANNOT_CROP_BOX, KVO_ANNOT_ZONE_BOX,
                                 KVO_ANNOT_ORDER_BOX, KVO_ANNOT_AREA_BOX,  KVO_ANNOT_SNAPSHOT};

bool isLinkAction(const char* name) {
  for (const char* a : kLinkActions)
    if (strcmp(name, a) == 0) return true;
  return false;
}

bool isBoxKind(const char* name) {
  for (const char* k : kBoxKinds)
    if (strcmp(name, k) == 0) return true;
  return false;
}

const char* nameText(const IPName* name) { return name ? ipNameGetStr(name) : nullptr; }

bool kindIs(const KVOAnnotItem* item, const char* kind) {
  // A join item has no kind, so it matches nothing here.
  const char* k = nameText(item->kind);
  return k && strcmp(k, kind) == 0;
}

// Leaves left <= right and bottom <= top, with y growing upwards. Stored item rectangles go
// through this.
KVORect ordered(const KVORect& r) {
  KVORect out = r;
  if (out.left > out.right) std::swap(out.left, out.right);
  if (out.bottom > out.top) std::swap(out.bottom, out.top);
  return out;
}

void setSingleRange(KVORange* range, int32_t first, int32_t last) {
  // The range is zeroed first, so parts from an earlier range do not survive beside the new one.
  memset(range, 0, sizeof *range);
  (void)kvoRangeAdd(range, first, last);
}

bool inList(const KVOAnnotItem* list, const KVOAnnotItem* item) {
  // Follows next through a join item as well, so a joined list is searched together with the
  // instance's.
  for (const KVOAnnotItem* i = list; i; i = i->next)
    if (i == item) return true;
  return false;
}

// Whether a part of the range holds first..last (the last-page mark counts as unbounded).
bool covers(const KVORange& range, int32_t first, int32_t last) {
  for (int32_t i = 0; i < range.count; i++) {
    int32_t a = range.parts[i][0];
    int32_t b = range.parts[i][1];
    if (a == KVO_RANGE_LAST) a = INT32_MAX;
    // One part must hold the whole span: parts 1-3 and 4-6 do not cover 3..4. A part that starts
    // at the last-page mark was raised to INT32_MAX, so it matches no ordinary page number.
    if (a <= first && b >= last) return true;
  }
  return false;
}

// One annotation of a page as an item, or null when it is not a visible known link.
KVOAnnotItem* itemFromAnnot(IPDict* annot, int32_t page, int32_t pageCount) {
  const char* subtype = ipAnnotGetSubtype(annot);
  if (!subtype || strcmp(subtype, "Link") != 0) return nullptr;
  const char* type = ipAnnotGetActionType(annot);
  // An annotation without an action type is ordinary here, so an error left by the lookup is
  // dropped.
  kvoClearError();
  if (!type || !(isLinkAction(type) || isBoxKind(type))) return nullptr;
  float f = 0;
  if (ipAnnotGetFlags(annot, &f) && (static_cast<int32_t>(f) & 2)) return nullptr;  // hidden
  KVOAnnotItem* item = kvoAnnotItemNew();
  if (!item) return nullptr;
  KVORect r = {0, 0, 0, 0};
  ipAnnotGetRect(annot, &r);
  item->rect = ordered(r);
  // The action's "End" entry is a count of pages, starting with this one; when it is missing or
  // not positive the item covers a single page.
  int32_t span = 1;
  if (IPDict* action = ipdm::probeQuietDict(annot, "A")) {
    IPObj* end = ipdm::probeQuiet(action, "End");
    if (end && end->type == IP_INT && end->u.i > 0) span = end->u.i;
  }
  // INT32_MAX means up to the last page and is tested before the addition. Otherwise page 4 with a
  // count of 3 ends at 4 + 3 - 1 = 6.
  int32_t last = span == INT32_MAX ? pageCount - 1 : page + span - 1;
  // Cuts a span at the document's end: in 10 pages, page 8 with a count of 5 would end at 12 and
  // becomes 9.
  if (last >= pageCount || last < page) last = pageCount - 1;
  setSingleRange(&item->pages, page, last);
  ipLinkGetActionFlags(annot, &item->flags);
  // Borrowed: freeing an item leaves its annotation alone.
  item->annot = annot;
  item->sourcePage = page;
  if (char* title = ipAnnotGetTitle(annot)) {
    // The label is copied into the item's own array, so the title can be freed straight after.
    kvoAnnotItemSetLabel(item, title);
    free(title);
  }
  if (isLinkAction(type)) {
    item->action = ipNameFromStr(type);
    item->kind = ipNameFromStr(KVO_ANNOT_LINK);
    if (strcmp(type, "URI") == 0) {
      // The item owns this string from here on, and kvoAnnotItemFreeOne frees it.
      item->target = ipAnnotGetURL(annot);
    } else if (strcmp(type, "Launch") == 0 || strcmp(type, "GoToR") == 0) {
      item->target = ipAnnotGetLaunchFile(annot);
    }
  } else {
    item->kind = ipNameFromStr(type);
  }
  kvoClearError();
  return item;
}

// Fills a new link annotation's action from the item.
int fillAction(KVODoc* doc, KVOAnnotItem* item, IPDict* annot, const char* name) {
  IPDoc* ipdoc = doc->ipdoc;
  // Boxes have no destination to fill in, so they succeed at once.
  if (!kindIs(item, KVO_ANNOT_LINK)) return 0;
  if (strcmp(name, "GoTo") == 0) {
    // dest holds top, left, bottom, right in that order, so the points are built as (left, top)
    // and (right, bottom).
    if (item->destKind == 3) {
      KVOPoint a = {item->dest[1], item->dest[0]};
      KVOPoint b = {item->dest[3], item->dest[2]};
      return ipAnnotSetGoToFitR(ipdoc, annot, item->destPage, &a, &b);
    }
    if (item->destKind == 2) {
      KVOPoint p = {item->dest[1], item->dest[0]};
      return ipAnnotSetGoToXYZ(ipdoc, annot, item->destPage, &p, item->zoom);
    }
    // Every destination kind other than 2 and 3 goes to the whole page.
    return ipAnnotSetGoToFit(ipdoc, annot, item->destPage);
  }
  if (strcmp(name, "URI") == 0) return ipAnnotSetURL(annot, item->target ? item->target : "");
  if (strcmp(name, "Launch") == 0) return ipAnnotSetLaunchFile(annot, item->target ? item->target : "");
  return 0;
}

}  // namespace

KVOAnnotItem* kvoAnnotItemNew(void) {
  // The record comes zeroed, and a null kind is what marks a join item. Give an item its kind
  // before putting it in a list, or the walks will take it for the join.
  auto* item = static_cast<KVOAnnotItem*>(kvoCalloc(sizeof(KVOAnnotItem), "Annot Item"));
  if (!item) KVO_SET_ERROR(KVO_ERR_MEMORY, "No room for annots");
  return item;
}

KVOAnnotItem* kvoAnnotItemCreate(const char* kind, const KVORect* rect, int32_t first, int32_t last) {
  KVOAnnotItem* item = kvoAnnotItemNew();
  if (!item) return nullptr;
  if (kind) item->kind = ipNameFromStr(kind);
  if (rect) item->rect = ordered(*rect);
  setSingleRange(&item->pages, first, last);
  // Kept beside the range as the page to fall back on if the range is empty.
  item->sourcePage = first;
  return item;
}

void kvoAnnotItemSet(KVOAnnotItem* item, const char* kind, const KVORange* range, const KVORect* rect) {
  if (!item) return;
  // Each null argument leaves its part of the item unchanged, which lets kvoAnnotItemAlter change
  // only the range or only the rectangle.
  if (rect) {
    KVORect r;
    kvoRectSwapCopy(&r, rect);
    item->rect = ordered(r);
  }
  if (range) item->pages = *range;
  if (!kind) return;
  // "URI", for example, sets the action to URI and the kind to KVO_ANNOT_LINK, while a box name
  // sets only the kind.
  if (isLinkAction(kind)) {
    item->action = ipNameFromStr(kind);
    item->kind = ipNameFromStr(KVO_ANNOT_LINK);
  } else {
    item->kind = ipNameFromStr(kind);
  }
}

KVOAnnotItem* kvoAnnotItemFromText(const char* kind, const char* range, const KVORect* rect) {
  if (!kind || !(isLinkAction(kind) || isBoxKind(kind))) {
    KVO_SET_ERROR(KVO_ERR_FORMAT, "Unknown annotation type '%s'", kind ? kind : "");
    return nullptr;
  }
  KVORange pages;
  if (int rc = kvoRangeParse(&pages, range); rc) return nullptr;
  KVOAnnotItem* item = kvoAnnotItemNew();
  if (!item) return nullptr;
  kvoAnnotItemSet(item, kind, &pages, rect);
  // First page of the first part; an empty range gives page 0.
  item->sourcePage = pages.count ? pages.parts[0][0] : 0;
  return item;
}

int kvoAnnotItemAlter(KVOAnnotItem* item, const char* range, const KVORect* rect) {
  if (!item) {
    KVO_SET_ERROR(KVO_ERR_NOT_EXIST, "not a valid annot fit for alteration.");
    return KVO_ERR_NOT_EXIST;
  }
  KVORange pages;
  if (range) {
    // Parsed into a local before the item is touched, so a bad range leaves both pages and
    // rectangle as they were.
    if (int rc = kvoRangeParse(&pages, range)) return rc;
  }
  kvoAnnotItemSet(item, nullptr, range ? &pages : nullptr, rect);
  return 0;
}

KVOAnnotItem* kvoAnnotItemFreeOne(KVOAnnotItem* item) {
  if (!item) return nullptr;
  // Read before the record goes, and returned so that a caller can carry on along the list. Other
  // items still pointing at this one are not updated, so unlink it first.
  KVOAnnotItem* next = item->next;
  free(item->target);
  free(item);
  return next;
}

void kvoAnnotItemsFree(KVOAnnotItem* list) {
  while (list) {
    // Must be read before the item is freed. The join itself belongs to this list and is freed,
    // but what follows it is the instance's and must survive.
    bool join = list->kind == nullptr;
    KVOAnnotItem* next = kvoAnnotItemFreeOne(list);
    if (join) break;
    list = next;
  }
}

KVOAnnotItem* kvoAnnotItemsRemove(KVOAnnotItem* list, KVOAnnotItem* item) {
  // Walking the links rather than the items lets the head be removed like any other, so the caller
  // must store the returned head. The item is detached but not freed; one that is not found
  // changes nothing.
  for (KVOAnnotItem** p = &list; *p; p = &(*p)->next) {
    if (*p != item) continue;
    *p = item->next;
    item->next = nullptr;
    break;
  }
  return list;
}

KVOAnnotItem* kvoAnnotItemsPush(KVOAnnotItem* list, KVOAnnotItem* item) {
  if (!item) return list;
  // Overwrites the item's own link, so it must not be in another list at this point.
  item->next = list;
  return item;
}

KVOAnnotItem* kvoAnnotItemsJoin(KVOAnnotItem* list, KVOAnnotItem* other) {
  // For an empty list the tail is the head itself, and the join item becomes the whole list.
  KVOAnnotItem** tail = &list;
  while (*tail) {
    if (!(*tail)->kind) {  // already joined: point it at the other list
      (*tail)->next = other;
      return list;
    }
    tail = &(*tail)->next;
  }
  auto* join = static_cast<KVOAnnotItem*>(kvoCalloc(sizeof(KVOAnnotItem), "Link annot"));
  if (!join) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "kvoAnnotJoinLists");
    // Without memory the list comes back unjoined, with the error recorded.
    return list;
  }
  join->next = other;
  *tail = join;
  return list;
}

KVOAnnotItem* kvoAnnotItemsFind(KVOAnnotItem* list, const char* kind, int32_t first, int32_t last, KVORect* rect,
                                int32_t* flags) {
  // Kinds are interned names, compared by identity: a kind never named on this thread is on
  // no item, and the walk (every page's links, for each page analysed) is not needed.
  const IPName* wanted = kind ? ipNameFind(kind) : nullptr;
  if (kind && !wanted) return nullptr;
  for (KVOAnnotItem* i = list; i; i = i->next) {
    // Skips the join item but carries on into the instance's list, so a document's own items are
    // found first.
    if (!i->kind) continue;
    if (wanted && i->kind != wanted) continue;
    if (!covers(i->pages, first, last)) continue;
    // The outputs are written only on a match. The rectangle is given as stored, unlike in
    // kvoAnnotGetInfo, which swaps it.
    if (rect) *rect = i->rect;
    if (flags) *flags = i->flags;
    return i;
  }
  return nullptr;
}

KVOAnnotItem* kvoAnnotItemNext(const KVOAnnotItem* item) {
  if (!item) return nullptr;
  KVOAnnotItem* next = item->next;
  // Steps over the join item, so callers go from the document's last item to the instance's first,
  // or to null when that list is empty.
  if (next && !next->kind) next = next->next;
  return next;
}

void kvoAnnotGetInfo(const KVOAnnotItem* item, const char** kind, KVORect* rect, KVORange* range, int32_t* flags) {
  if (!item) return;
  if (kind) *kind = nameText(item->kind);
  if (rect) kvoRectCopySwapped(rect, &item->rect);
  if (range) *range = item->pages;
  // The flags read as 0 until the item has an annotation, even when the item holds some.
  if (flags) *flags = item->annot ? item->flags : 0;
}

IPDict* kvoAnnotGetIPAnnot(const KVOAnnotItem* item) { return item ? item->annot : nullptr; }

int32_t kvoAnnotItemGetPage(const KVOAnnotItem* item) {
  if (!item) return -1;
  // The range decides when it has a part, so a later change of range moves the page without
  // touching sourcePage.
  return item->pages.count ? item->pages.parts[0][0] : item->sourcePage;
}

void kvoAnnotItemSetPage(KVOAnnotItem* item, int32_t page) {
  if (!item) return;
  setSingleRange(&item->pages, page, page);
  item->sourcePage = page;
}

// Points into the item, so edits through it change the item directly, and it must not be kept
// after the item is freed.
KVORange* kvoAnnotItemGetRange(KVOAnnotItem* item) { return item ? &item->pages : nullptr; }

const char* kvoAnnotItemGetAction(const KVOAnnotItem* item) { return item ? nameText(item->action) : nullptr; }

void kvoAnnotItemSetLabel(KVOAnnotItem* item, const char* text) {
  if (!item) return;
  // Longer text is cut to fit the array with its terminator; null empties the label.
  snprintf(item->label, sizeof item->label, "%s", text ? text : "");
}

int kvoAnnotItemIsKnown(const KVOAnnotItem* item) {
  // The type is read from the annotation rather than from the item's kind, so an item not yet
  // written counts as unknown.
  if (!item || !item->annot) return 0;
  const char* type = ipAnnotGetActionType(item->annot);
  kvoClearError();
  if (!type) return 0;
  static const char* const kKnown[] = {"GoTo", "URI", "Launch", KVO_ANNOT_IMAGE_BOX, KVO_ANNOT_TABLE_BOX,
                                       KVO_ANNOT_ZONE_BOX, KVO_ANNOT_CROP_BOX};
  for (const char* k : kKnown)
    if (strcmp(type, k) == 0) return 1;
  return 0;
}

bool ipAnnotIsEditableLink(const KVOAnnotItem* item) {
  if (!item || !item->annot) return false;
  const char* type = ipAnnotGetActionType(item->annot);
  kvoClearError();
  if (!type) return false;
  // A narrower list than in kvoAnnotItemIsKnown: zone and crop boxes are known but not editable.
  static const char* const kEditable[] = {"GoTo", "URI", "Launch", KVO_ANNOT_IMAGE_BOX, KVO_ANNOT_TABLE_BOX};
  for (const char* k : kEditable)
    if (strcmp(type, k) == 0) return true;
  return false;
}

void kvoAnnotItemSetGoTo(KVOAnnotItem* item, int32_t destPage, int32_t sourcePage, int32_t kind) {
  if (!item) return;
  item->action = ipNameFromStr("GoTo");
  item->kind = ipNameFromStr(KVO_ANNOT_LINK);
  item->destPage = destPage;
  item->sourcePage = sourcePage;
  // fillAction reads this: 3 uses the rectangle in dest, 2 the point and zoom, and other values
  // the whole page. The pages range is not set here.
  item->destKind = kind;
}

void kvoAnnotItemSetGoToRect(KVOAnnotItem* item, int32_t destPage, int32_t sourcePage, const KVORect* rect) {
  if (!item) return;
  kvoAnnotItemSetGoTo(item, destPage, sourcePage, 3);
  if (rect) {
    KVORect r;
    kvoRectSwapCopy(&r, rect);
    r = ordered(r);
    // Order matters: fillAction reads dest back as top, left, bottom, right. With a null rectangle
    // the earlier values stay.
    item->dest[0] = r.top;
    item->dest[1] = r.left;
    item->dest[2] = r.bottom;
    item->dest[3] = r.right;
  }
}

// The source page comes before the destination here, the reverse of kvoAnnotItemSetGoTo, and both
// are plain integers, so the compiler will not catch a swap.
void kvoAnnotItemSetDest(int32_t sourcePage, int32_t destPage, KVOAnnotItem* item, const KVOPoint* point, float zoom,
                         int32_t kind) {
  if (!item) return;
  kvoAnnotItemSetGoTo(item, destPage, sourcePage, kind);
  if (point) {
    item->dest[0] = point->y;
    item->dest[1] = point->x;
  }
  item->zoom = zoom;
}

KVOAnnotItem* kvoDocBuildAnnotItems(KVODoc* doc) {
  if (!doc) return nullptr;
  // Any non-null list counts as already built, so build before adding the first item, or the
  // annotations in the pages are not read.
  if (doc->annotItems) return doc->annotItems;
  IPDoc* ipdoc = doc->ipdoc;
  int32_t count = ipDocGetPageCount(ipdoc);
  ProgBar* progress = doc->runway ? runwayGetProgress(doc->runway) : nullptr;
  KVOAnnotItem* list = nullptr;
  for (int32_t i = 0; i < count; i++) {
    kvoProgressMessage(progress, 0, "Reading page %d / %d...", i + 1, count);
    kvoProgressSetPercent(progress, static_cast<float>(i), static_cast<float>(count));
    IPPage* page = ipDocGetPage(ipdoc, i);
    if (!page) {
      // An unreadable page is skipped, and its error must not outlive the call.
      kvoClearError();
      continue;
    }
    int32_t n = ipPageGetNumAnnots(page);
    for (int32_t a = 0; a < n; a++) {
      IPDict* annot = ipPageGetAnnot(page, a);
      // Pushing at the head leaves the list in reverse order: later pages come first, and so do
      // later annotations within a page.
      if (KVOAnnotItem* item = annot ? itemFromAnnot(annot, i, count) : nullptr) list = kvoAnnotItemsPush(list, item);
    }
    if ((doc->flags1 & KVO_FEATURE_FULL_PAGE_ZONE) != 0) {
      KVORect crop;
      ipPageGetCropBox(page, &crop);
      // With this feature each page also gets an image box the size of its crop box. It has no
      // annotation behind it and is pushed after the page's own, so a search meets it before them.
      if (KVOAnnotItem* item = kvoAnnotItemCreate(KVO_ANNOT_IMAGE_BOX, &crop, i, i))
        list = kvoAnnotItemsPush(list, item);
    }
    ipPageRelease(page);
  }
  doc->annotItems = list;
  kvoClearError();
  return list;
}

void kvoDocAddAnnotItem(KVODoc* doc, KVOAnnotItem* item) {
  if (!doc || !item) return;
  if (inList(doc->annotItems, item)) return;  // the walk passes through the instance's list too
  // The document's list may not be joined to the instance's yet, so that one is searched
  // separately. Pushing an item already in a list would overwrite its link and could close the
  // list into a loop.
  if (doc->runway && inList(doc->runway->annotItems, item)) return;
  doc->annotItems = kvoAnnotItemsPush(doc->annotItems, item);
}

int kvoDocUnlinkAnnotItem(KVODoc* doc, KVOAnnotItem* item) {
  if (!doc || !item) return 0;
  // Only the document's own part of the list, never past the join item.
  for (KVOAnnotItem** p = &doc->annotItems; *p && (*p)->kind; p = &(*p)->next) {
    if (*p != item) continue;
    *p = item->next;
    // The caller now owns the item; its next still points into the list.
    return 1;
  }
  return 0;
}

void kvoDocDeleteAnnotItem(KVODoc* doc, KVOAnnotItem* item) {
  // Frees only what was unlinked from the document's own part, so an item of the instance's list
  // is left alone.
  if (kvoDocUnlinkAnnotItem(doc, item)) kvoAnnotItemFreeOne(item);
}

KVOAnnotItem* kvoDocFindAnnotItem(KVODoc* doc, IPDict* annot) {
  if (!annot) return nullptr;
  // Builds the list on first use, so this call may read the whole document.
  for (KVOAnnotItem* i = kvoDocBuildAnnotItems(doc); i; i = i->next)
    if (i->kind && i->annot == annot) return i;
  return nullptr;
}

int kvoDocWriteAnnotItem(KVODoc* doc, KVOAnnotItem* item) {
  if (!doc || !item || !item->kind) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoDocWriteAnnotItem");
    return KVO_ERR_INVALID_ARG;
  }
  IPDoc* ipdoc = doc->ipdoc;
  int32_t pageIndex = kvoAnnotItemGetPage(item);
  IPPage* page = ipDocGetPage(ipdoc, pageIndex);
  if (!page) return kvoErrorCode();
  int rc = 0;
  IPDict* annot = item->annot;
  if (annot) {
    // The width is read before the rectangle is replaced and put back afterwards.
    int width = 0;
    int dashed = 0;
    ipAnnotGetBorderWidth(annot, &width, &dashed);
    rc = ipAnnotPutRect(ipdoc, annot, &item->rect);
    if (!rc) ipAnnotSetBorderWidth(annot, width);
  } else {
    // A link is named by its action, such as URI; a box has no action and uses its kind.
    const char* name = nameText(item->action) ? nameText(item->action) : nameText(item->kind);
    annot = ipNewLinkAnnot(ipdoc, &item->rect);
    if (!annot || !ipAnnotAddAction(annot, name)) {
      // Falls back on the memory code so that a failure without a recorded error does not pass as
      // success.
      rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    } else {
      rc = fillAction(doc, item, annot, name);
      // The annotation joins the page only once its action is complete, and the item takes it only
      // after that succeeds, so after a failure the item still counts as unwritten.
      if (!rc) rc = ipPageAddAnnot(page, annot);
      if (!rc) {
        item->annot = annot;
        kvoDocAddAnnotItem(doc, item);
      }
    }
  }
  if (!rc) {
    const char* type = ipAnnotGetActionType(annot);
    kvoClearError();
    if (type && (isLinkAction(type) || isBoxKind(type))) {
      // Only the first part of the range is written. In a document of 12 pages an end at the
      // last-page mark becomes index 11.
      int32_t span[2] = {kvoRangePartFirst(&item->pages, 0), kvoRangePartLast(&item->pages, 0)};
      if (span[1] == KVO_RANGE_LAST) span[1] = ipDocGetPageCount(ipdoc) - 1;
      ipLinkSetActionEnd(annot, span);
      if (!kindIs(item, KVO_ANNOT_LINK)) ipLinkSetActionFlags(annot, item->flags);
    }
    // An empty label writes nothing, so a title already in the annotation stays.
    if (item->label[0]) rc = ipAnnotSetString(ipdoc, annot, item->label, nullptr, "T");
  }
  if (!rc) rc = kvoDocAddLink(doc, pageIndex, annot);
  // Reached on success and failure alike once the page was obtained; an early return added above
  // must release it too.
  ipPageRelease(page);
  return rc;
}

HyperSrc* kvoAnnotItemLinkSource(KVODoc* doc, const KVOAnnotItem* item) {
  if (!doc || !item) return nullptr;
  // The links must be loaded before hyperSrc is read.
  kvoDocLoadLinks(doc);
  int32_t page = kvoAnnotItemGetPage(item);
  if (!doc->hyperSrc || page < 0 || page >= doc->pageCount) return nullptr;
  for (HyperSrc* s = doc->hyperSrc[page]; s; s = s->next) {
    // An item with an annotation matches by identity. One without needs all four edges exactly
    // equal, so a rectangle changed since the link was made finds nothing.
    if (item->annot ? s->annot == item->annot
                    : (s->rect.left == item->rect.left && s->rect.right == item->rect.right &&
                       s->rect.top == item->rect.top && s->rect.bottom == item->rect.bottom))
      return s;
  }
  return nullptr;
}

int32_t kvoAnnotItemDestKind(KVODoc* doc, const KVOAnnotItem* item) {
  const char* action = kvoAnnotItemGetAction(item);
  if (!action || strcmp(action, "GoTo") != 0) return 0;
  HyperSrc* s = kvoAnnotItemLinkSource(doc, item);
  // The kind comes from the document's link, not from the item's destKind. 0 also covers an item
  // that is not a GoTo, one with no link, and a link without a destination.
  return s && s->dest ? s->dest->kind : 0;
}
