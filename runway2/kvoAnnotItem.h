// Runway annotation items: every link annotation of a document and the engine's own boxes that
// steer analysis and export (image, table, crop, zone, order and area boxes, snapshots). Boxes
// come from the PDF (link annotations whose action type names a box kind), from the Runway
// instance (crop boxes given to every document it opens) or from the application, and can be
// written back into the PDF. Lists are singly linked; a document's list may end in a join item
// (no kind) whose next is the head of the instance's list, so a walk of the document's list
// also sees the instance's items, and freeing the document's list never frees those.
// Rectangles are kept in PDF space; the functions that say so take or give Runway order.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"
#include "global/range.h"

struct IPDict;
struct IPName;
struct KVODoc;
struct HyperSrc;

// Kind names.
constexpr const char KVO_ANNOT_LINK[] = "Link";
constexpr const char KVO_ANNOT_IMAGE_BOX[] = "Kestu Image Box";
constexpr const char KVO_ANNOT_TABLE_BOX[] = "Kestu Table Box";
constexpr const char KVO_ANNOT_CROP_BOX[] = "Kestu Crop Box";
constexpr const char KVO_ANNOT_ZONE_BOX[] = "Kestu Zone Box";
constexpr const char KVO_ANNOT_ORDER_BOX[] = "Kestu Order Box";
constexpr const char KVO_ANNOT_AREA_BOX[] = "Kestu Area Box";
constexpr const char KVO_ANNOT_SNAPSHOT[] = "Snapshot";
// The feature bit of a document that gives every page an image box of its crop rectangle.
constexpr uint32_t KVO_FEATURE_FULL_PAGE_ZONE = 0x4000000;
constexpr int32_t KVO_ANNOT_LABEL_SIZE = 100;

struct KVOAnnotItem {
  IPName* kind;        // "Link" or a box kind; null marks a join item
  IPName* action;      // link items: "GoTo", "GoToR", "URI" or "Launch"
  KVORect rect;        // PDF space of its page, edges in order
  KVORange pages;      // 0-based pages the item applies to
  char label[KVO_ANNOT_LABEL_SIZE];
  char* target;        // owned: the URI or launched file of a link item
  IPDict* annot;       // the engine annotation; null until written
  int32_t flags;       // the action's "Flags"
  float dest[4];       // GoTo destination: rectangle (top, left, bottom, right) or point (top, left)
  float zoom;
  int32_t sourcePage;
  int32_t destPage;
  int32_t destKind;    // 2 point and zoom, 3 rectangle, otherwise the whole page
  KVOAnnotItem* next;
};

// The document's list, built once: every visible link annotation whose action type is a box
// kind or a link action, pages from its page for "End" pages, its action's flags and label;
// with the full-page-zone feature an image box of each page's crop rectangle. Errors cleared.
KVOAnnotItem* kvoDocBuildAnnotItems(KVODoc* doc);

// Cleared item (tag "Annot Item"), or null with error 4 "No room for annots".
KVOAnnotItem* kvoAnnotItemNew(void);
// Item of the kind for the pages first..last with the rectangle (PDF space). Null with 4.
KVOAnnotItem* kvoAnnotItemCreate(const char* kind, const KVORect* rect, int32_t first, int32_t last);
// Item of a box kind or link action for the range text ("1-3,#") and the rectangle in Runway
// order. Null with 14 "Unknown annotation type '%s'", the range parser's error, or 4.
KVOAnnotItem* kvoAnnotItemFromText(const char* kind, const char* range, const KVORect* rect);
// Stores the range and the rectangle (Runway order); a link action name becomes the action
// with kind "Link", any other name the kind.
void kvoAnnotItemSet(KVOAnnotItem* item, const char* kind, const KVORange* range, const KVORect* rect);
// Changes the range (text) and/or rectangle (Runway order); null keeps a part. 0, 15 "not a
// valid annot fit for alteration." for a null item, or the range parser's error (unchanged).
int kvoAnnotItemAlter(KVOAnnotItem* item, const char* range, const KVORect* rect);

// Frees the list up to and with a join item (never the items after it).
void kvoAnnotItemsFree(KVOAnnotItem* list);
// Frees one item; its next.
KVOAnnotItem* kvoAnnotItemFreeOne(KVOAnnotItem* item);
// The list without the item (not freed).
KVOAnnotItem* kvoAnnotItemsRemove(KVOAnnotItem* list, KVOAnnotItem* item);
// The item, now head of the list.
KVOAnnotItem* kvoAnnotItemsPush(KVOAnnotItem* list, KVOAnnotItem* item);
// The list with a join item to other at its end (an existing join item is pointed at other).
// On failure 4 "kvoAnnotJoinLists" and the list unchanged.
KVOAnnotItem* kvoAnnotItemsJoin(KVOAnnotItem* list, KVOAnnotItem* other);
// From list on, the first item whose range covers first..last and whose kind is the name (any
// kind for null); its rectangle (PDF space) and flags are copied out. Null when none.
KVOAnnotItem* kvoAnnotItemsFind(KVOAnnotItem* list, const char* kind, int32_t first, int32_t last, KVORect* rect,
                                int32_t* flags);
// The next item, passing over a join item.
KVOAnnotItem* kvoAnnotItemNext(const KVOAnnotItem* item);

// Kind name, rectangle (Runway order), range and flags (0 without an engine annotation); each
// out may be null.
void kvoAnnotGetInfo(const KVOAnnotItem* item, const char** kind, KVORect* rect, KVORange* range, int32_t* flags);
IPDict* kvoAnnotGetIPAnnot(const KVOAnnotItem* item);
// First page of the range (-1 for null); setting makes the range that single page.
int32_t kvoAnnotItemGetPage(const KVOAnnotItem* item);
void kvoAnnotItemSetPage(KVOAnnotItem* item, int32_t page);
KVORange* kvoAnnotItemGetRange(KVOAnnotItem* item);
const char* kvoAnnotItemGetAction(const KVOAnnotItem* item);
// Keeps at most 99 characters, always terminated; null empties it.
void kvoAnnotItemSetLabel(KVOAnnotItem* item, const char* text);
// 1 when the engine annotation's action type is GoTo, URI, Launch or an image, table, zone or
// crop box; else 0.
int kvoAnnotItemIsKnown(const KVOAnnotItem* item);
// True when the item's action is one the link editor edits: GoTo, URI, Launch, or an image or
// table box (false for null, other actions, and other boxes).
bool ipAnnotIsEditableLink(const KVOAnnotItem* item);

// GoTo destinations: the item becomes a "GoTo" link for the destination page.
void kvoAnnotItemSetGoTo(KVOAnnotItem* item, int32_t destPage, int32_t sourcePage, int32_t kind);
// Rectangle destination (Runway order), kind 3.
void kvoAnnotItemSetGoToRect(KVOAnnotItem* item, int32_t destPage, int32_t sourcePage, const KVORect* rect);
// Point (x, y) and zoom destination of the kind.
void kvoAnnotItemSetDest(int32_t sourcePage, int32_t destPage, KVOAnnotItem* item, const KVOPoint* point, float zoom,
                         int32_t kind);

// Puts the item at the head of the document's list unless the document's or the instance's
// list holds it already.
void kvoDocAddAnnotItem(KVODoc* doc, KVOAnnotItem* item);
// Unlinks the item from the document's list and frees it.
void kvoDocDeleteAnnotItem(KVODoc* doc, KVOAnnotItem* item);
// Unlinks the item from the document's own list (not past the join with the instance's list);
// the item is not freed. 1 when it was there.
int kvoDocUnlinkAnnotItem(KVODoc* doc, KVOAnnotItem* item);
// The item that wraps the engine annotation (the list built first), or null.
KVOAnnotItem* kvoDocFindAnnotItem(KVODoc* doc, IPDict* annot);
// Writes the item into the PDF as a link annotation (a new one on its page when it has none),
// with its page span, flags and label, and files it as a link source. 0 or the error code.
int kvoDocWriteAnnotItem(KVODoc* doc, KVOAnnotItem* item);
// The link source of the item's annotation on its page (the document's links loaded first).
HyperSrc* kvoAnnotItemLinkSource(KVODoc* doc, const KVOAnnotItem* item);
// The destination kind of a GoTo item's link source; 0 otherwise.
int32_t kvoAnnotItemDestKind(KVODoc* doc, const KVOAnnotItem* item);
