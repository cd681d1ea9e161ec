// Object clipboard. The copies live in an arena of the selection (clipArena), built by the
// selection copier that keeps clip groups; pasting copies them again into the page's arena,
// so the clipboard can be pasted any number of times. The clipboard file is placed through
// the page placement of a one-page PDF. A paste is one undo step: a paste entry for the run
// linked after the page's former last object, inside the move the placement makes.
#include "ipd/ipclipboard.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/file.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinsert.h"
#include "ipd/iperror.h"
#include "ipd/ipimage.h"
#include "ipd/ippage.h"
#include "ipd/ippageops.h"
#include "ipd/ipgroup.h"
#include "ipd/ipwidgetform.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipplacepage.h"
#include "ipd/ipselect.h"
#include "ipd/ipselecttransform.h"
#include "ipd/iptlgalley.h"
#include "ipd/ipvisual.h"
#include "platform/clipfolder.h"

namespace {

// Arena block size of the clipboard's copies.
constexpr size_t kClipArenaBlock = 64 * 1024;

// Fills, releases and pastes the selection's clipboard, and writes a selection to a file. A copy
// replaces three fields of the selection together: the list of copies, the arena that holds them
// and the index of their page. A paste finds its own objects by position: it notes the last
// top-level object, puts the new run behind it, then selects and records what follows that object.
// Selecting has to come before moving, because the move acts on the selection. The result 70
// reports a finished paste that lies off the crop box, not a failed one.
KVORect norm(const KVORect& r) { return ipRectNormalised(r); }

}  // namespace

// The errno-style result of the folder call becomes one of three codes: too long, not private, or
// a creation error for anything else. On these failures out is left untouched.
int ipClipboardFileName(char* out, size_t size) {
  if (!out || size == 0) return KVO_ERR_BUFFER_TOO_SMALL;
  char folder[KVO_PATH_SIZE];
  int e = platformClipboardFolder(folder, sizeof folder);
  if (e == ENAMETOOLONG) {
    IP_ERR(KVO_ERR_BUFFER_TOO_SMALL, "ipClipboardFileName");
    return KVO_ERR_BUFFER_TOO_SMALL;
  }
  if (e == EPERM) {
    KVO_SET_ERROR(KVO_ERR_PERMISSION, "The clipboard folder '%s' is not private", folder);
    return KVO_ERR_PERMISSION;
  }
  if (e) {
    KVO_SET_ERROR(KVO_ERR_CREATE, "Cannot make the folder '%s': %s", folder, strerror(e));
    return KVO_ERR_CREATE;
  }
  // snprintf returns the length it needed, so n equal to size already means that the last
  // character was lost. A cut path would name a different file, so out is emptied.
  int n = snprintf(out, size, "%s%ctarvoClipboard", folder, '/');
  if (n < 0 || static_cast<size_t>(n) >= size) {
    out[0] = 0;
    IP_ERR(KVO_ERR_BUFFER_TOO_SMALL, "ipClipboardFileName");
    return KVO_ERR_BUFFER_TOO_SMALL;
  }
  return 0;
}

int ipSelectHasClipboard(const IPSelect* select) { return select && select->clipboard ? 1 : 0; }

namespace {

// Releases an object's own holdings outside the arena, children first.
void releaseHoldings(IPVis* object, int force) {
  // Copies hold no decoded samples (ipVisCopy leaves them to the page that pastes), and their
  // text, paths and groups live in the arena: what remains are the text boxes' lines.
  if (!object || object->type != IP_VIS_GROUP) return;
  if (galley* gal = ipTLGalleyFromGroup(object)) {
    // A detached copy (ID 0, the clipboard's) owns its lines' char buffers; its source page
    // may be gone by now. A page's galley leaves its lines to the text layout and only lets
    // go of them.
    if (gal->id == 0) ipTLGalleyFreeDetached(gal);
    else ipVisListFreeGalleys(object);
    return;
  }
  // Without force, a group of a kind that cannot be selected ends the descent, and nothing beneath
  // it is released. With force the walk enters groups of every kind.
  if (!force && !ipGroupIsSelectableKind(object->groupKind)) return;
  for (IPVis* c = object->child; c; c = c->next) releaseHoldings(c, force);
}

}  // namespace

// Joins the neighbours to each other but changes neither a parent's child pointer nor a list head,
// so a caller that frees the first object must move its own pointer. The object's memory stays in
// its arena.
void ipVisFree(IPVis* object, int force) {
  if (!object) return;
  releaseHoldings(object, force);
  if (object->prev) object->prev->next = object->next;
  if (object->next) object->next->prev = object->prev;
  object->next = object->prev = nullptr;
}

void ipVisListFree(IPVis* first) {
  for (IPVis* v = first; v;) {
    // Read before the free, which clears the object's links.
    IPVis* next = v->next;
    ipVisFree(v, 0);
    v = next;
  }
}

void ipSelectFreeClipboard(IPSelect* select) {
  if (!select) return;
  // The holdings go first: the objects that lead to them lie in clipArena and are gone once it is
  // freed.
  ipVisListFree(select->clipboard);
  select->clipboard = nullptr;
  kvoChainFree(select->clipArena);
  select->clipArena = nullptr;
  select->clipPage = -1;
}

int ipSelectCopy(IPSelect* select, int32_t pageIndex, char* fileName, int flag) {
  (void)flag;
  if (!select || select->selectedCount <= 0) {
    IP_ERR(KVO_ERR_NOT_AVAILABLE, "Nothing selected");
    return KVO_ERR_NOT_AVAILABLE;
  }
  IPPage* page = nullptr;
  IPVis** objects = nullptr;
  int32_t n = 0;
  if (int rc = ipSelectObjectsOnPage(select, pageIndex, &page, &objects, &n)) return rc;
  if (!objects) {
    IP_ERR(KVO_ERR_NOT_AVAILABLE, "Nothing selected");
    return KVO_ERR_NOT_AVAILABLE;
  }
  // Failures above leave the former copies in place. From here on a failure leaves the clipboard
  // empty, since the new list is stored only once it is complete.
  ipSelectFreeClipboard(select);
  int rc = ipSelectSortByDrawingOrder(page, objects, n);
  KVOChain* arena = rc ? nullptr : kvoChainCreate(kClipArenaBlock);
  if (!rc && !arena) rc = ipdm::errOr(KVO_ERR_MEMORY);
  IPVis *head = nullptr, *tail = nullptr;
  for (int32_t index = 0; !rc && index < n;) {
    int32_t before = index;
    // The copier moves index past the objects it has taken, which is why the loop has no step of
    // its own.
    IPVis* chain = ipVisCopySelection(page, arena, objects, nullptr, &index, n);
    if (!chain) {
      // A null chain with an error pending ends the loop through rc. Without an error the object
      // is skipped, and if the copier did not move index it is moved here, or the loop would never
      // end.
      if (kvoErrorCode()) rc = kvoErrorCode();
      if (index == before) index++;
      continue;
    }
    if (tail) {
      tail->next = chain;
      chain->prev = tail;
    } else {
      head = chain;
    }
    // The copier may return several linked objects, so the tail has to run to the end of what was
    // just added before the next chain is joined.
    for (tail = chain; tail->next;) tail = tail->next;
  }
  free(objects);
  if (rc || !head) {
    kvoChainFree(arena);
    if (!rc) {
      IP_ERR(KVO_ERR_NOT_AVAILABLE, "Nothing selected");
      rc = KVO_ERR_NOT_AVAILABLE;
    }
    return rc;
  }
  // The selection owns the arena from here until ipSelectFreeClipboard. The source page is kept as
  // an index and looked up again when pasting, so it may be unloaded in between.
  select->clipboard = head;
  select->clipArena = arena;
  select->clipPage = pageIndex;
  if (fileName) {
    if (int named = ipClipboardFileName(fileName, KVO_PATH_SIZE)) return named;
    return ipSelectWriteClipboardFile(select, pageIndex, fileName, flag);
  }
  return 0;
}

namespace {

// The clipboard file is written and read only when it is a regular file of the user (a link
// planted under its name is refused, and what it points at left alone). 0 or 40.
int checkClipboardFile(const char* fileName) {
  int e = platformPrivateFileCheck(fileName);
  if (!e) return 0;
  KVO_SET_ERROR(KVO_ERR_PERMISSION, "The clipboard file '%s' %s", fileName,
                e == ELOOP ? "is a link" : e == EPERM ? "is not a file of the user" : strerror(e));
  return KVO_ERR_PERMISSION;
}

// Common to the clipboard file and to saving a selection. The check for links and ownership is
// made by ipSelectWriteClipboardFile alone; a name given for saving goes straight to the
// extraction.
int writeSelection(IPSelect* select, int32_t pageIndex, const char* fileName) {
  if (!select || !fileName || !*fileName) {
    IP_ERR(KVO_ERR_INVALID_ARG, "Selection file name");
    return KVO_ERR_INVALID_ARG;
  }
  IPPage* page = nullptr;
  IPVis** objects = nullptr;
  int32_t n = 0;
  if (select->selectedCount <= 0) {
    IP_ERR(KVO_ERR_NOT_AVAILABLE, "Nothing selected");
    return KVO_ERR_NOT_AVAILABLE;
  }
  if (int rc = ipSelectObjectsOnPage(select, pageIndex, &page, &objects, &n)) return rc;
  if (!objects || n <= 0) {
    free(objects);
    IP_ERR(KVO_ERR_NOT_AVAILABLE, "Nothing selected");
    return KVO_ERR_NOT_AVAILABLE;
  }
  int rc = ipPageExtractMatching(page, objects, n, fileName);
  free(objects);
  return rc;
}

}  // namespace

int ipSelectWriteClipboardFile(IPSelect* select, int32_t pageIndex, const char* fileName, int flag) {
  (void)flag;
  // A null or empty name skips the check, so that writeSelection reports it as an invalid
  // argument.
  if (fileName && *fileName)
    if (int rc = checkClipboardFile(fileName)) return rc;
  return writeSelection(select, pageIndex, fileName);
}

int ipSelectSaveAsFile(IPSelect* select, int32_t pageIndex, const char* fileName, int flag) {
  (void)flag;
  return writeSelection(select, pageIndex, fileName);
}

IPVis* ipVisListCopyToPage(IPPage* page, const IPVis* first) {
  if (!page) return nullptr;
  IPVis *head = nullptr, *tail = nullptr;
  for (const IPVis* v = first; v; v = v->next) {
    if (ipVisIsGuideLine(v)) continue;
    IPVis* copy = ipVisCopy(page, nullptr, v, 1, 0);
    // Copies made before the failure remain in the page's arena, but nothing has been linked to
    // the page yet, so its content is unchanged.
    if (!copy) return nullptr;
    // The chain is going to the top level of the page, where objects have no parent.
    copy->parent = nullptr;
    if (tail)
      ipVisLink(tail, copy);
    else
      head = copy;
    tail = copy;
  }
  return head;
}

namespace {

int addPasted(IPVis* first, IPPage* page, IPSelect* select) {
  for (IPVis* v = first; v; v = v->next) {
    if (v->type == IP_VIS_GROUP && v->groupKind == IP_GROUP_CLIP) {
      // A clip group is never selected itself; its children are, at any depth of nested clip
      // groups.
      if (int rc = addPasted(v->child, page, select)) return rc;
      continue;
    }
    // The test for already selected objects is needed because the call below toggles: a second
    // toggle would take the object out of the selection again.
    if (!ipVisIsSelectable(v) || ipVisIsLocked(v) || ipSelectIsSelected(select, v)) continue;
    if (int rc = ipSelectToggle(select, v, page)) return rc;
  }
  return 0;
}

}  // namespace

int ipSelectAddPasted(IPVis* first, IPPage* page, IPSelect* select, int flag) {
  (void)flag;
  if (!page || !select) return 0;
  return addPasted(first, page, select);
}

int ipSelectCentrePasted(IPSelect* select, IPPage* page, const KVORect* box, const KVORect* target, KVORect* out) {
  if (!select || !page || !box) return 0;
  KVORect crop;
  ipPageGetCropBox(page, &crop);
  crop = norm(crop);
  KVORect room = crop;
  if (target) {
    KVORect t = norm(*target);
    // A target that misses the crop box leaves no room to centre in, so the whole crop box is
    // used.
    if (!kvoRectIntersection(&room, &t, &crop)) room = crop;
  }
  KVORect from = norm(*box);
  float w = from.right - from.left, h = from.top - from.bottom;
  float cx = (room.left + room.right) / 2, cy = (room.bottom + room.top) / 2;
  // KVORect lists top, left, bottom, right. A box 100 wide and 50 high on a crop box of 0..600 by
  // 0..800 has its centre put at 300, 400, which gives left 250, right 350, bottom 375, top 425.
  KVORect to{cy + h / 2, cx - w / 2, cy - h / 2, cx + w / 2};
  if (int rc = ipSelectMoveByRects(&from, select, &to, page->index)) return rc;
  if (out) *out = to;
  return 0;
}

int ipSelectPlacePastedLikeSource(IPSelect* select, IPPage* page, const KVORect* box, const KVORect* sourceCrop,
                                  KVORect* out) {
  if (!select || !page || !box) return 0;
  KVORect crop;
  ipPageGetCropBox(page, &crop);
  crop = norm(crop);
  KVORect src = sourceCrop ? norm(*sourceCrop) : crop;
  KVORect from = norm(*box);
  // Only the lower-left corners count, not the page sizes. With a source corner at 10, 20 and this
  // page's at 0, 0, a box at 110, 220 goes to 100, 200. Without a source crop box both offsets are
  // 0.
  float dx = crop.left - src.left, dy = crop.bottom - src.bottom;
  KVORect to{from.top + dy, from.left + dx, from.bottom + dy, from.right + dx};
  if (int rc = ipSelectMoveByRects(&from, select, &to, page->index)) return rc;
  if (out) *out = to;
  return 0;
}

namespace {

bool outsideCrop(IPPage* page, const KVORect& box) {
  KVORect crop;
  ipPageGetCropBox(page, &crop);
  crop = norm(crop);
  KVORect b = norm(box), meet;
  // Tested apart from the intersection so that a box within the crop box never counts as outside,
  // even a flat one such as that of a horizontal line.
  bool inside = b.left >= crop.left && b.right <= crop.right && b.bottom >= crop.bottom && b.top <= crop.top;
  return !inside && !kvoRectIntersection(&meet, &b, &crop);
}

}  // namespace

// The caller must take `after` from the top level before it places anything; taken later, it would
// hide part or all of the new run.
int ipSelectPastedObjects(IPSelect* select, IPPage* page, IPVis* after, int flag) {
  (void)flag;
  if (!select || !page) return KVO_ERR_MISSING_ARGS;
  IPVis* first = after ? after->next : page->first;
  if (!first) {
    IP_ERR(KVO_ERR_NOT_AVAILABLE, "Nothing was placed");
    return KVO_ERR_NOT_AVAILABLE;
  }
  ipSelectClear(select);
  if (int rc = addPasted(first, page, select)) return rc;
  KVORect box;
  ipPageGetVisibleBBox(page, first, nullptr, &box, nullptr, 0, 1);
  return outsideCrop(page, box) ? 70 : 0;
}

int ipSelectRecordPaste(IPSelect* select, IPPage* page, IPVis* after, int flag) {
  (void)flag;
  if (!select || !page) return KVO_ERR_MISSING_ARGS;
  int rc = ipSelectUndoBegin(select, "paste");
  if (!rc) rc = ipSelectUndoSavePaste(select, page->index, after, nullptr, nullptr);
  // This result is not treated as a failure, here or from the end call, because the objects are on
  // the page either way.
  if (rc == KVO_ERR_NOT_AVAILABLE) rc = 0;
  // Called even when the begin or the save failed; the earlier error is the one returned.
  int end = ipSelectUndoEnd(select);
  if (!rc && end && end != KVO_ERR_NOT_AVAILABLE) rc = end;
  return rc;
}

int ipSelectPaste(IPSelect* select, int32_t pageIndex, const char* file, const KVORect* target, KVORect* resultBox,
                  IPGState* gstate, int* mode, KVORect* placed) {
  (void)gstate;
  if (!select || !select->doc) return KVO_ERR_MISSING_ARGS;
  IPDoc* doc = select->doc;
  IPPage* page = ipDocGetLoadedPage(doc, pageIndex);
  if (!page) return ipdm::errOr(KVO_ERR_NO_SUCH_OBJECT);
  if (!page->parsed) {
    IP_ERRF(KVO_ERR_NO_SUCH_OBJECT, "Page %d is not alive", pageIndex + 1);
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  // The last object of the top level (the page's own last object is the deepest one drawn).
  IPVis* formerLast = ipVisListGetLast(page->first);
  if (file) {
    char used[KVO_PATH_SIZE];
    // A file already on the document's list of temporary files is used in place. Any other is
    // copied first, so the placement reads the copy and not the shared clipboard file.
    if (ipDocIsTempFile(doc, file)) {
      snprintf(used, sizeof used, "%s", file);
    } else {
      if (int rc = checkClipboardFile(file)) return rc;
      if (int rc = kvoTmpNameExt(used, sizeof used, ".pdf")) return rc;
      if (int rc = kvoCopyFile(file, used, nullptr)) {
        kvoUnlink(used);
        return rc;
      }
      // Until the document has accepted the copy, each failure has to delete it here; afterwards
      // it is on the document's list and must stay.
      if (int rc = ipDocAddTempFile(doc, used)) {
        kvoUnlink(used);
        return rc;
      }
    }
    PlacePageInfo info{};
    KVORect area;
    if (target) area = *target;
    else ipPageGetCropBox(page, &area);
    info.targetDoc = doc;
    info.targetIndex = pageIndex;
    info.sourcePath = used;
    info.targetRect = &area;
    if (int rc = ipDocPlacePageFromFile(&info, 0)) return rc;
    // A placed box without width means that the placement reported none, so the requested area is
    // returned instead.
    if (placed) *placed = info.placedRect.right != info.placedRect.left ? info.placedRect : area;
    IPVis* first = formerLast ? formerLast->next : page->first;
    // Nothing was added: the call succeeds with the old selection kept and resultBox unwritten.
    if (!first) return 0;
    ipSelectClear(select);
    if (int rc = ipSelectAddPasted(first, page, select, 0)) return rc;
    int rc = ipSelectUndoSavePaste(select, pageIndex, formerLast, nullptr, nullptr);
    if (rc == KVO_ERR_NOT_AVAILABLE) rc = 0;
    KVORect box{};
    ipPageGetVisibleBBox(page, first, nullptr, &box, nullptr, 0, 1);
    if (resultBox) *resultBox = box;
    if (!rc && outsideCrop(page, box)) return 70;
    return rc;
  }
  if (!select->clipboard) {
    IP_ERR(KVO_ERR_NOT_AVAILABLE, "Nothing to paste");
    return KVO_ERR_NOT_AVAILABLE;
  }
  KVORect box;
  // Measured on the clipboard's copies, so the box is in the source page's coordinates. It is also
  // the result when no move follows.
  ipVisListGetVisibleBBox(&box, select->clipboard);
  IPVis* chain = ipVisListCopyToPage(page, select->clipboard);
  if (!chain) return ipdm::errOr(KVO_ERR_NOT_AVAILABLE);
  // Linking has to precede the undo record and the selection, since the record describes the run
  // by the object in front of it.
  ipVisLinkChainAfter(page, formerLast, chain);
  ipPageRecomputeLast(page);
  ipSelectClear(select);
  int rc = ipSelectUndoBegin(select, "paste");
  if (!rc) rc = ipSelectUndoSavePaste(select, pageIndex, formerLast, nullptr, nullptr);
  if (rc == KVO_ERR_NOT_AVAILABLE) rc = 0;
  if (!rc) rc = ipSelectAddPasted(chain, page, select, 0);
  KVORect moved = box;
  if (!rc && mode) {
    // If the other page is no longer loaded, its error is dropped and this page's crop box stands
    // in for the source's. Placing like the source then moves by 0, 0.
    IPPage* source = select->clipPage != pageIndex ? ipDocGetLoadedPage(doc, select->clipPage) : nullptr;
    if (!source) kvoClearError();
    KVORect srcCrop, crop, srcMedia = {}, media = {};
    ipPageGetCropBox(page, &crop);
    srcCrop = crop;
    if (source) {
      ipPageGetCropBox(source, &srcCrop);
      srcMedia = source->mediaBox;
      media = page->mediaBox;
      // Centring was asked for in so many words; placing like the source is a no-op here.
      if (*mode != 1 && memcmp(&srcCrop, &crop, sizeof crop) == 0 && memcmp(&srcMedia, &media, sizeof media) == 0)
        *mode = 0;
    } else if (select->clipPage == pageIndex && *mode != 1) {
      *mode = 0;
    }
    // Mode 1 centres, 0 leaves the objects at their copied coordinates, and any other value keeps
    // the offset from the crop box corner.
    if (*mode == 1)
      rc = ipSelectCentrePasted(select, page, &box, target, &moved);
    else if (*mode != 0)
      rc = ipSelectPlacePastedLikeSource(select, page, &box, &srcCrop, &moved);
  }
  // Done whatever rc says, because the copies are already linked into the page; the undo step is
  // closed on the same path for the same reason.
  ipPageSetModified(page);
  int end = ipSelectUndoEnd(select);
  if (!rc && end && end != KVO_ERR_NOT_AVAILABLE) rc = end;
  if (resultBox) *resultBox = moved;
  if (!rc && outsideCrop(page, moved)) return 70;
  return rc;
}
