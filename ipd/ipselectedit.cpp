// Structure and attribute edits of the selection: grouping (the selection brought to the front
// inside the step, then the moved run wrapped in a select group, which the paste entry's undo
// takes away again with the run), ungrouping (one ungroup entry per dissolved group) and line
// widths (one entry per painted leaf). Groups made here carry an empty private dictionary, so
// the content writer marks them as the program's own groups. One thread per page.
#include "ipd/ipselectedit.h"

#include "ipd/iparrow.h"

#include <cmath>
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
#include "ipd/ipundo.h"
#include "ipd/ipform.h"
#include "ipd/ippageops.h"
#include "ipd/ipfarray.h"
#include "ipd/ipdoc.h"
#include "ipd/iputils.h"
#include "ipd/ipselectquery.h"
#include "global/kvoMalloc.h"

// Carries out structure and attribute edits on the selected objects of one page and keeps them
// undoable. Most edits fetch the page and a separate array of the selected objects, open a named
// undo step, save an object's old state before changing it, then mark the page modified and close
// the step. The IPSelect carries both the selection and the open step, so edits that replace
// objects also rebuild the selection from that array. Leaf edits share small recursive walkers
// that differ in which groups they enter. KVO_ERR_NOT_AVAILABLE from closing a step is mostly
// turned into success.
IPVis* ipPageGroupRange(IPPage* page, IPVis* first, IPVis* last) {
  if (!page || !first || !last) return nullptr;
  IPVis* v = first;
  while (v && v != last) v = v->next;
  // Running off the end means last comes before first or sits in another list. A run of one
  // object, first == last, passes at once.
  if (!v) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "ipPageGroupRange: the run's end does not follow its start");
    return nullptr;
  }
  IPVis* g = ipGroupCreate(page, IP_GROUP_SELECT);
  // The dictionary is created before ipGroupTakeRun moves anything, so a failure here leaves the
  // run where it was. The one test on dict also covers a group that could not be created.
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
  // The array is read after the arranging and sorted, so objects[0] is the backmost object of the
  // moved run. Its top ancestor is taken because the run is wrapped in the page's top-level list,
  // even when the selected object lies deeper.
  IPVis** objects = ipSelectGetVisArray(select, &count);
  if (!objects) return ipdm::errOr(KVO_ERR_MEMORY);
  int rc = ipSelectSortByDrawingOrder(page, objects, count);
  // A failed sort is carried as a null start, so the array is freed before the error is returned.
  IPVis* start = rc ? nullptr : ipVisGetTopAncestor(objects[0]);
  free(objects);
  if (!start) return rc;
  // The moved run ends the page's top-level list: the group takes it from its first object.
  IPVis* g = ipPageGroupRange(page, start, ipVisListGetLast(start));
  if (!g) return ipdm::errOr(KVO_ERR_MEMORY);
  rc = ipSelectUndoEnd(select);
  if (rc && rc != KVO_ERR_NOT_AVAILABLE) return rc;
  // The grouped objects now live inside g, so the selection is emptied before the group alone is
  // added.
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
  // No error but a null array means that nothing is selected on this page, which returns 0. The
  // same guard opens the other edits that work on an object array.
  if (int rc = ipSelectObjectsOnPage(select, pageIndex, &page, &objects, &count); rc || !objects) return rc;
  bool any = false;
  // This looks for a group to dissolve before a step is opened or ipSelectArrange reorders
  // anything, so a refused call leaves page and undo alone. A select group without children does
  // not count.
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
  // Drawing order here makes the loop below add objects and former members back to the selection
  // from back to front.
  int rc = ipSelectSortByDrawingOrder(page, objects, count);
  // The selection is rebuilt from nothing: objects that are not dissolved go back as they are, and
  // a dissolved group is replaced by its members. The loop can still read objects because the
  // array is separate from the selection.
  ipSelectClear(select);
  for (int32_t i = 0; i < count && !rc; i++) {
    IPVis* g = objects[i];
    if (g->type != IP_VIS_GROUP || g->groupKind != IP_GROUP_SELECT || !g->child) {
      rc = ipSelectAdd(select, page, g, 1);
      continue;
    }
    // The entry is saved while the group still holds its children; after ipGroupDissolve that
    // structure is gone. If saving fails, the group is left whole.
    rc = ipSelectUndoSaveUngroup(select, pageIndex, g, 0);
    if (rc) break;
    IPVis* first = g->child;
    if (page->first == g) page->first = first;  // a group heading the page's list
    // The former members now stand among the group's old siblings, so stop is needed to end the
    // walk. With the list A, G(x, y), B, first is x and stop is B: x and y are selected and B is
    // not.
    IPVis* stop = ipGroupDissolve(g);
    for (IPVis* c = first; c && c != stop && !rc; c = c->next) {
      if (out) ipRectAddBox(out, &c->bbox);
      rc = ipSelectAdd(select, page, c, 1);
    }
  }
  free(objects);
  if (rc) return rc;
  // A dissolved group may have been the last object of the page, so the page's idea of its last
  // object has to be worked out again.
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
    // rc is shared by the whole walk: after the first failure, or when the step could not be
    // opened, each further visit returns at once.
    if (rc || !v) return;
    if (v->type == IP_VIS_GROUP) {
      for (IPVis* c = v->child; c; c = c->next) self(self, c);
      return;
    }
    // Guides, locked objects and leaves that are neither filled nor stroked are passed over. A
    // path that is only filled still gets the new width.
    if (ipPathGetGuideFlags(v) || v->locked || (!ipVisIsFilled(v) && !ipVisIsStroked(v))) return;
    rc = ipSelectUndoSaveLineWidth(select, v, pageIndex);
    if (rc) return;
    ipVisSetLineWidth(page, v, width, width);
    changed++;
  };
  for (int32_t i = 0; i < count && !rc; i++) visit(visit, objects[i]);
  free(objects);
  if (rc) return rc;
  // The step is closed before changed is tested, so it does not stay open when no leaf qualified.
  int end = ipSelectUndoEnd(select);
  if (!changed) {
    IP_ERR(KVO_ERR_NOT_AVAILABLE, "Nothing painted is selected");
    return KVO_ERR_NOT_AVAILABLE;
  }
  return end == KVO_ERR_NOT_AVAILABLE ? 0 : end;
}

// ---- paint removal ----

namespace {

constexpr uint8_t kGroupBorder = 9;

// Only the immediate parent is looked at, so a path in a further group nested inside the border
// group is not a border child.
bool isBorderChild(const IPVis* v) {
  return v && v->parent && v->parent->type == IP_VIS_GROUP && v->parent->groupKind == kGroupBorder &&
         v->type == IP_VIS_PATH;
}
// Border groups hold the background path first and the border path last.
bool isBackgroundPath(const IPVis* v) { return isBorderChild(v) && v->parent->child == v && v->next; }
// The background test needs a next sibling, so a path alone in its group counts as the border.
// With children a, b, c, a is the background while b and c both count as border.
bool isBorderPath(const IPVis* v) { return isBorderChild(v) && !isBackgroundPath(v); }

// The range test relies on the order of the paint constants: a value placed between these two
// would be taken for a clip painter.
bool isClipPainter(const IPVis* v) {
  return v && v->type == IP_VIS_PATH &&
         ((v->paint >= IP_PATH_CLIP_FILL_STROKE && v->paint <= IP_PATH_CLIP_EOFILL) || ipPathIsClipOrPatternPainted(v));
}

// Whether the leaf lies in the path's list after the path (directly or inside a later sibling).
bool followsInList(const IPVis* path, const IPVis* leaf) {
  // Climbs from the leaf to the ancestor that shares the path's parent, then looks for it after
  // the path. With the siblings path, G(x), y, leaf x climbs to G and gives true; a leaf that
  // stands before the path gives false.
  for (const IPVis* a = leaf; a; a = a->parent)
    if (a->parent == path->parent && a != path) {
      for (const IPVis* s = path->next; s; s = s->next)
        if (s == a) return true;
      return false;
    }
  return false;
}

// Owns the array, so the many early returns of ipSelectRemovePaint need no free of their own. Pass
// it by pointer, as leavesOnPage does, because a copy would free the same array twice.
struct Leaves {
  IPVis** items = nullptr;
  int32_t count = 0;
  ~Leaves() { free(items); }
};

// The selection's leaves with the page; 0 with nothing selected (items null).
int leavesOnPage(IPSelect* select, int32_t pageIndex, IPPage** page, Leaves* out) {
  IPVis** objects = nullptr;
  int32_t count = 0;
  if (int rc = ipSelectObjectsOnPage(select, pageIndex, page, &objects, &count); rc || !objects) return rc;
  // This array served only to learn the page and whether anything is selected; the work is done on
  // the leaves, so it is released at once.
  free(objects);
  out->items = ipSelectGetLeafArray(select, &out->count);
  return out->items ? 0 : ipdm::errOr(0);
}

// A clip painter's fill goes with its group's content: the group is dissolved and the objects
// after the path in it deleted. *skip receives the leaves passed over.
int dropPainterContent(IPSelect* select, IPPage* page, int32_t pageIndex, IPVis* path) {
  // The group is used without a null test: the caller must have checked that the path has a
  // parent.
  IPVis* group = path->parent;
  if (!ipSelectIsSelected(select, group)) ipSelectAddRaw(select, page, group);
  if (int rc = ipSelectUndoSaveUngroup(select, pageIndex, group, 0)) return rc;
  // The last child is noted before dissolving, because afterwards the content runs straight on
  // into the group's old siblings. With G(path, a, b) followed by z, last is b, so a and b are
  // deleted and z stays.
  IPVis* last = ipGroupGetLastChild(group);
  if (page->first == group) page->first = group->child;
  ipFormMarkModified(group);
  ipGroupDissolve(group);
  for (IPVis* v = path->next; v;) {
    // The successor is read first, since v is taken out of its list before the loop moves on.
    IPVis* next = v == last ? nullptr : v->next;
    if (int rc = ipSelectUndoSaveDelete(select, v, pageIndex, "", 0)) return rc;
    ipPageRemoveVisObject(page, v);
    v = next;
  }
  return 0;
}

}  // namespace

int ipSelectRemovePaint(IPSelect* select, int32_t pageIndex, int which) {
  IPPage* page = nullptr;
  Leaves leaves;
  if (int rc = leavesOnPage(select, pageIndex, &page, &leaves); rc || !leaves.items) return rc;
  // Only 1 means the fill; every other value of which takes the stroke branch.
  bool fill = which == 1;
  uint16_t type = fill ? IP_UNDO_REMOVE_FILL : IP_UNDO_REMOVE_STROKE;
  if (int rc = ipSelectUndoBegin(select, fill ? "remove fill" : "remove stroke")) return rc;
  for (int32_t i = 0; i < leaves.count; i++) {
    IPVis* v = leaves.items[i];
    if (!ipVisIsSelectable(v)) continue;
    if (fill ? isBackgroundPath(v) : isBorderPath(v)) continue;
    // The content after a clip painter is about to be deleted, so its leaves must be skipped in
    // the array first, while the parent links still show where they belong. With leaves v, a, b, z
    // and a, b after v in its group, i moves to b and the loop goes on with z.
    if (fill && isClipPainter(v)) {
      while (i + 1 < leaves.count && followsInList(v, leaves.items[i + 1])) i++;
      if (!v->parent) continue;
      if (int rc = dropPainterContent(select, page, pageIndex, v)) return rc;
      if (int rc = ipSelectUndoSaveRemoveColour(select, v, pageIndex, type)) return rc;
      ipVisRemoveFill(v);
      // The group that held the path is dissolved, so the path is put into the selection itself.
      ipSelectAdd(select, page, v, 1);
      continue;
    }
    if (int rc = ipSelectUndoSaveRemoveColour(select, v, pageIndex, type)) {
      if (rc != KVO_ERR_NOT_AVAILABLE) return rc;
      kvoClearError();  // neither filled nor stroked: nothing to remove
      continue;
    }
    if (fill)
      ipVisRemoveFill(v);
    else
      ipVisRemoveStroke(v);
    ipFormMarkModified(v);
  }
  // Dropping a clip painter's content can delete the page's last object, so the end of the list is
  // worked out again.
  ipPageRecomputeLast(page);
  ipPageSetModified(page);
  int rc = ipSelectUndoEnd(select);
  return rc == KVO_ERR_NOT_AVAILABLE ? 0 : rc;
}

int ipSelectRemoveFill(IPSelect* select, int32_t pageIndex) {
  int rc = ipSelectHasPaintable(select, pageIndex);
  // Only -1 is a failure, and its code is read from the error state. A result of 0 ends the call
  // with 0 before any undo step is opened.
  if (rc < 0) return kvoErrorCode();
  if (!rc) return 0;
  return ipSelectRemovePaint(select, pageIndex, 1);
}

int ipSelectRemoveStroke(IPSelect* select, int32_t pageIndex) { return ipSelectRemovePaint(select, pageIndex, 2); }

// ---- hiding and locking ----

int ipSelectHide(IPSelect* select, int32_t pageIndex) {
  IPPage* page = nullptr;
  IPVis** objects = nullptr;
  int32_t count = 0;
  if (int rc = ipSelectObjectsOnPage(select, pageIndex, &page, &objects, &count); rc || !objects) return rc;
  int rc = ipSelectUndoBegin(select, "hide selection");
  for (int32_t i = 0; i < count && !rc; i++) {
    // Objects already hidden fail this test, so they get no second undo entry.
    if (!ipVisIsSelectable(objects[i])) continue;
    rc = ipSelectUndoSaveHide(select, objects[i], pageIndex);
    if (!rc) ipVisSetHidden(objects[i], 1);
    ipFormMarkModified(objects[i]);
  }
  free(objects);
  if (rc) return rc;
  ipPageSetModified(page);
  rc = ipSelectUndoEnd(select);
  return rc == KVO_ERR_NOT_AVAILABLE ? 0 : rc;
}

namespace {

// Calls fn for every object of the list, clip groups entered; the first failure ends it.
template <typename Fn>
int walkClipsEntered(IPVis* first, Fn fn) {
  // Clip groups are entered but not handed to fn themselves, while other groups are handed over
  // whole without visiting their children. For the list C(a, G(b)), d with C a clip group, fn gets
  // a, G and d.
  for (IPVis* v = first; v; v = v->next) {
    if (ipVisIsClipGroup(v)) {
      if (int rc = walkClipsEntered(v->child, fn)) return rc;
      continue;
    }
    if (int rc = fn(v)) return rc;
  }
  return 0;
}

}  // namespace

int ipPageShowAll(IPSelect* select, int32_t pageIndex) {
  if (!select) return 0;
  IPPage* page = ipDocGetLoadedPage(select->doc, pageIndex);
  if (!page) return ipdm::errOr(KVO_ERR_NO_SUCH_OBJECT);
  if (int rc = ipSelectUndoBegin(select, "show all")) return rc;
  int shown = 0;
  int rc = walkClipsEntered(page->first, [&](IPVis* v) -> int {
    // ipVisIsSelectable refuses hidden objects: the kind alone decides here.
    if (!v->hidden || (v->type != IP_VIS_TEXT && v->type != IP_VIS_PATH && v->type != IP_VIS_IMAGE &&
                       v->type != IP_VIS_INLINE_IMAGE && v->type != IP_VIS_GROUP))
      return 0;
    if (int saved = ipSelectUndoSaveShow(select, v, pageIndex)) return saved;
    ipVisSetHidden(v, 0);
    ipFormMarkModified(v);
    shown++;
    return 0;
  });
  if (rc) return rc;
  if (shown) ipPageSetModified(page);
  rc = ipSelectUndoEnd(select);
  if (rc == KVO_ERR_NOT_AVAILABLE) kvoClearError();
  // The count decides the result: with nothing shown it is KVO_ERR_NOT_AVAILABLE whatever closing
  // the step returned, and the page is not marked modified.
  return shown ? (rc == KVO_ERR_NOT_AVAILABLE ? 0 : rc) : KVO_ERR_NOT_AVAILABLE;
}

int ipSelectLock(IPSelect* select, int32_t pageIndex) {
  IPPage* page = nullptr;
  IPVis** objects = nullptr;
  int32_t count = 0;
  if (int rc = ipSelectObjectsOnPage(select, pageIndex, &page, &objects, &count); rc || !objects) return rc;
  int rc = ipSelectUndoBegin(select, "lock selection");
  for (int32_t i = 0; i < count && !rc; i++) {
    rc = ipSelectUndoSaveLock(select, objects[i], pageIndex);
    if (!rc) ipVisSetLocked(objects[i], 1);
  }
  free(objects);
  if (rc) return rc;
  rc = ipSelectUndoEnd(select);
  ipSelectClear(select);
  ipPageSetModified(page);
  return rc == KVO_ERR_NOT_AVAILABLE ? 0 : rc;
}

int ipSelectUnlockObject(IPSelect* select, IPPage* page, IPVis* object) {
  if (!select || !page || !object) return 0;
  // A non-zero result is taken as a refusal. It is tested before the selection is cleared, so a
  // refused call leaves the selection alone.
  if (ipVisSetLocked(object, 0)) {
    IP_ERR(KVO_ERR_NOT_AVAILABLE, "Margin lines stay locked");
    return KVO_ERR_NOT_AVAILABLE;
  }
  ipSelectClear(select);
  if (int rc = ipSelectAdd(select, page, object, 0)) return rc;
  int rc = ipSelectUndoSaveUnlock(select, object, page->index);
  if (!rc) ipPageSetModified(page);
  return rc;
}

int ipPageUnlockAll(IPSelect* select, IPPage* page) {
  if (!select || !page) return 0;
  ipSelectClear(select);
  if (int rc = ipSelectUndoBegin(select, "unlock all")) return rc;
  int unlocked = 0;
  // This pass only records and selects the locked objects; the locks are released further down,
  // once every entry is saved. A failure while recording therefore leaves all locks in place.
  int rc = walkClipsEntered(page->first, [&](IPVis* v) -> int {
    if (!v->locked || !ipVisIsSelectable(v) || ipVisIsGuideLine(v)) return 0;
    if (int saved = ipSelectUndoSaveUnlock(select, v, page->index)) return saved;
    unlocked++;
    return ipSelectAddRaw(select, page, v);
  });
  if (rc) return rc;
  // The result is ignored on purpose, since ipVisSetLocked may refuse an object and the rest must
  // still be unlocked.
  for (IPVis* v = page->first; v; v = v->next) ipVisSetLocked(v, 0);
  if (unlocked) ipPageSetModified(page);
  rc = ipSelectUndoEnd(select);
  if (!unlocked) {
    kvoClearError();
    return KVO_ERR_NOT_AVAILABLE;
  }
  return rc == KVO_ERR_NOT_AVAILABLE ? 0 : rc;
}

// ---- dashes ----

namespace {

// Fills without a stroke and clips without a stroke give false, as they have no line that a dash
// or an arrow could apply to.
bool isStrokedPath(const IPVis* v) {
  if (!v || v->type != IP_VIS_PATH) return false;
  int p = v->paint;
  return p == IP_PATH_FILL_STROKE || p == IP_PATH_EOFILL_STROKE || p == IP_PATH_STROKE ||
         p == IP_PATH_CLIP_FILL_STROKE || p == IP_PATH_CLIP_EOFILL_STROKE;
}

bool isDashContainer(const IPVis* v) {
  return v->type == IP_VIS_GROUP && (v->groupKind == IP_GROUP_SELECT || v->groupKind == IP_GROUP_CLIP ||
                                     v->groupKind == IP_GROUP_FORM || v->groupKind == 8 /* arrows */);
}

// fn for the object, or for the members of a container group (nested containers too).
template <typename Fn>
int forDashLeaves(IPVis* v, Fn fn) {
  // A group of a kind not listed in isDashContainer is skipped with everything in it, even a
  // select group nested inside. A non-zero result from fn ends the whole walk and is passed up.
  if (v->type != IP_VIS_GROUP) return fn(v);
  if (!isDashContainer(v)) return 0;
  for (IPVis* c = v->child; c; c = c->next)
    if (int rc = forDashLeaves(c, fn)) return rc;
  return 0;
}

// Row p holds preset p + 1. ipDashPreset and ipSelectGetDashStyle both depend on this order, so
// reordering the rows changes the style numbers.
constexpr int32_t kPresets[2][2] = {{2, 2}, {5, 7}};

}  // namespace

int ipSelectSetDash(IPSelect* select, int32_t pageIndex, const int32_t* values, int32_t count) {
  IPPage* page = nullptr;
  IPVis** objects = nullptr;
  int32_t n = 0;
  if (int rc = ipSelectObjectsOnPage(select, pageIndex, &page, &objects, &n); rc || !objects) return rc;
  // A null values pointer is treated as count 0, so the call removes the dash.
  if (!values) count = 0;
  bool invalid = false;
  int rc = ipSelectUndoBegin(select, "add/remove line dash");
  for (int32_t i = 0; i < n && !rc; i++) {
    rc = forDashLeaves(objects[i], [&](IPVis* v) -> int {
      if (!isStrokedPath(v)) return 0;
      if (int saved = ipSelectUndoSaveDash(select, v, pageIndex)) return saved;
      IPArray* dash = nullptr;
      if (count > 0 && !invalid) {
        // A single value is written twice: values {3} with count 1 gives len 2, and both slots
        // read values[0], so the array is [3 3].
        int32_t len = count == 1 ? 2 : count;
        // Each path gets an array of its own, so no two paths share one dash object.
        dash = ipArrayCreate(page->doc, len);
        if (!dash) return ipdm::errOr(KVO_ERR_MEMORY);
        for (int32_t k = 0; k < len; k++) {
          IPObj o{};
          o.type = IP_INT;
          o.u.i = values[count == 1 ? 0 : k];
          if (int put = ipArrayPut(dash, k, &o)) return put;
        }
        // Validity is judged on the finished array. Once it fails, later paths skip the building
        // and simply lose their dash.
        if (!ipDashArrayIsValid(dash)) {
          invalid = true;
          dash = nullptr;
        }
      }
      v->u.path.dash = dash;
      v->u.path.dashPhase = 0;
      ipFormMarkModified(v);
      return 0;
    });
  }
  // An invalid dash met later removes the dashes set before it in this operation too.
  for (int32_t i = 0; i < n && !rc && invalid; i++)
    rc = forDashLeaves(objects[i], [&](IPVis* v) -> int {
      // No new undo entry is needed: the first loop saved one for each of these paths before it
      // touched the dash.
      if (isStrokedPath(v)) v->u.path.dash = nullptr;
      return 0;
    });
  free(objects);
  if (rc) return rc;
  ipPageSetModified(page);
  rc = ipSelectUndoEnd(select);
  return rc == KVO_ERR_NOT_AVAILABLE ? 0 : rc;
}

int ipSelectSetArrows(IPSelect* select, int32_t pageIndex, int32_t startKind, int32_t endKind) {
  if (startKind < -1 || startKind > 10 || endKind < -1 || endKind > 10) {
    // When both kinds are out of range the message names the start: 11 and 12 report "Start Arrow
    // head".
    IP_ERR(KVO_ERR_RANGE, startKind < -1 || startKind > 10 ? "Start Arrow head" : "End Arrow head");
    return KVO_ERR_RANGE;
  }
  IPPage* page = nullptr;
  IPVis** objects = nullptr;
  int32_t n = 0;
  if (int rc = ipSelectObjectsOnPage(select, pageIndex, &page, &objects, &n); rc || !objects) return rc;
  int rc = ipSelectUndoBegin(select, "change line arrows");
  for (int32_t i = 0; i < n && !rc; i++) {
    rc = forDashLeaves(objects[i], [&](IPVis* v) -> int {
      // Arrows groups are entered by the walk, so existing heads turn up here as well; without the
      // ipArrowIsHead test they could be given arrow heads of their own.
      if (!isStrokedPath(v) || v->clip || ipArrowIsHead(v) || ipVisIsLocked(v)) return 0;
      if (int saved = ipSelectUndoSaveArrows(select, v, pageIndex)) return saved;
      IPVis* before = ipArrowGroupOf(v);
      if (int set = ipArrowSetStyles(page, v, startKind, endKind)) return set;
      IPVis* after = ipArrowGroupOf(v);
      // Applies only when the path itself was selected and has just got its first arrows group:
      // the toggle takes the path out and the group goes in. A path reached through a selected
      // container needs no change, as the container still holds it.
      if (!before && after && v == objects[i]) {
        if (int t = ipSelectToggle(select, v, page)) return t;
        if (int a = ipSelectAdd(select, page, after, 1)) return a;
      }
      ipFormMarkModified(v);
      return 0;
    });
  }
  free(objects);
  if (rc) return rc;
  ipPageSetModified(page);
  rc = ipSelectUndoEnd(select);
  return rc == KVO_ERR_NOT_AVAILABLE ? 0 : rc;
}

void ipVisualCompareDashArray(const IPVis* path, int32_t** array, int32_t* count, int* same) {
  if (!array || !count || !same || !isStrokedPath(path)) return;
  const IPArray* dash = path->u.path.dash;
  int32_t n = dash ? ipArrayGetCount(dash) : 0;
  auto entry = [&](int32_t k) {
    float f = 0;
    // An entry that cannot be read as a number counts as 0, and its error is dropped. Halves round
    // away from zero, so 2.5 becomes 3, while 2.4 and 2 compare as equal.
    if (ipObjToReal(&f, ipArrayGet(dash, k))) kvoClearError();
    return static_cast<int32_t>(std::lround(f));
  };
  // A null array means that no stroked path has been seen yet. An undashed first path must
  // therefore still allocate: it leaves count 0, and a later path with [2 2] then differs by 2
  // against 0.
  if (!*array) {
    *array = static_cast<int32_t*>(kvoMalloc(sizeof(int32_t) * static_cast<size_t>(n > 0 ? n : 1),
                                              "ipVisualCompareDashArray"));
    if (!*array) {
      *same = 0;
      return;
    }
    for (int32_t k = 0; k < n; k++) (*array)[k] = entry(k);
    *count = n;
    return;
  }
  if (n != *count) {
    *same = 0;
    return;
  }
  for (int32_t k = 0; k < n; k++)
    if ((*array)[k] != entry(k)) {
      *same = 0;
      return;
    }
}

int32_t* ipSelectGetCommonDash(IPSelect* select, int32_t pageIndex, int32_t* count, int* same) {
  // The loop reads both outputs back, so a caller's null pointers are replaced by locals.
  int32_t dummyCount;
  int dummySame;
  if (!count) count = &dummyCount;
  if (!same) same = &dummySame;
  *count = 0;
  *same = 1;
  IPPage* page = nullptr;
  IPVis** objects = nullptr;
  int32_t n = 0;
  if (ipSelectObjectsOnPage(select, pageIndex, &page, &objects, &n) || !objects) return nullptr;
  int32_t* array = nullptr;
  for (int32_t i = 0; i < n && *same; i++)
    (void)forDashLeaves(objects[i], [&](IPVis* v) -> int {
      ipVisualCompareDashArray(v, &array, count, same);
      // The 1 is no error code; it only stops the walk after the first difference, which is why
      // the result is discarded.
      return *same ? 0 : 1;
    });
  free(objects);
  // Undashed paths that agree leave a one-slot array with count 0. It is freed, and null is
  // returned with *same still 1.
  if (!*same || !array || *count == 0) {
    free(array);
    *count = 0;
    return nullptr;
  }
  return array;
}

int ipSelectGetDashStyle(IPSelect* select, int32_t pageIndex) {
  int32_t count = 0;
  int same = 1;
  int32_t* dash = ipSelectGetCommonDash(select, pageIndex, &count, &same);
  // The null array alone cannot tell differing dashes from no dash, so same has to be tested
  // first.
  if (!same) return -1;
  if (!dash) return 0;
  int style = 3;
  // [5 7] matches row 1 and gives 2. [2 2 2 2] draws like preset 1 but has count 4, so it stays 3.
  for (int p = 0; p < 2; p++)
    if (count == 2 && dash[0] == kPresets[p][0] && dash[1] == kPresets[p][1]) style = p + 1;
  free(dash);
  return style;
}

const int32_t* ipDashPreset(int32_t preset, int32_t* count) {
  if (preset == 1 || preset == 2) {
    if (count) *count = 2;
    // The pointer leads into the static table and must not be freed, unlike the array from
    // ipSelectGetCommonDash.
    return kPresets[preset - 1];
  }
  if (count) *count = 0;
  return nullptr;
}

// ---- structure ----

void ipDocSelectReplaceByGrandparent(IPDoc* doc, IPVis* object) {
  if (!doc || !object || !object->parent || !object->parent->parent) return;
  ipSelectReplaceObject(doc, object, object->parent->parent);
}

int ipPathConcatPatternMatrix(IPVis* path, const IPMatrix* matrix, int record) {
  if (!path || !matrix || path->type != IP_VIS_PATH) return 0;
  bool filled = path->paint == IP_PATH_FILL || path->paint == IP_PATH_EOFILL || path->paint == IP_PATH_FILL_STROKE ||
                path->paint == IP_PATH_EOFILL_STROKE || (path->paint >= IP_PATH_CLIP_FILL_STROKE && path->paint <= IP_PATH_CLIP_EOFILL);
  // The matrix is changed in the pattern dictionary itself, so any other path whose fill points to
  // the same dictionary is affected too.
  IPDict* pattern = path->fill.patternDict;
  if (!filled || (path->fill.kind != IP_COLOUR_PATTERN && path->fill.kind != IP_COLOUR_SHADE) || !pattern) return 0;
  IPMatrix old;
  ipMatrixSetIdentity(&old);
  IPArray* array = ipdm::probeQuietArray(pattern, "Matrix");
  // A matrix that cannot be read is treated like a missing one: the identity is set again in case
  // old was partly written.
  if (array && ipArrayGetMatrix(&old, array)) {
    kvoClearError();
    ipMatrixSetIdentity(&old);
  }
  if (record) {
    IPDoc* doc = ipDictGetDoc(pattern);
    IPSelect* select = doc ? ipDocGetSelect(doc) : nullptr;
    if (select)
      if (int rc = ipSelectUndoSavePatternMatrix(select, path, ipSelectGetPage(select), &old)) return rc;
  }
  IPMatrix m;
  // The old matrix acts first and the new one after it: a pattern shifted by 10 in x and then
  // scaled by 2 ends up shifted by 20.
  ipMatrixConcat(&m, &old, matrix);
  // A new array is filled and put into the dictionary only at the end, so a failure on the way
  // leaves the old matrix in force.
  IPArray* out = ipArrayCreate(ipDictGetDoc(pattern), 6);
  if (!out) return ipdm::errOr(KVO_ERR_MEMORY);
  const float values[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
  for (int k = 0; k < 6; k++) {
    IPObj o{};
    o.type = IP_REAL;
    o.u.r = values[k];
    if (int rc = ipArrayPut(out, k, &o)) return rc;
  }
  return ipdm::putArray(pattern, "Matrix", out);
}
