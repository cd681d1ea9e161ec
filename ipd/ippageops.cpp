// Page operations over the display list. Walks follow drawing order (a group, then its
// children, then its next object). The page's `last` is the last object in drawing order that
// was appended or survives a removal; removals that take it (or the group holding it) move it
// to the object drawn before. Clean-up passes unlink records without marking the page changed
// (they run as part of loading); the user-level removal marks it changed. Records stay in their
// arena after unlinking. Result arrays are kvoMalloc'd; allocation failure gives null and error
// 4. Boxes start as the zero rectangle and grow with kvoRectUnion, so single-point boxes take
// no part. The galley block works over the page's galley list (text boxes whose lines hold
// char objects of the list): which galleys are on the page, freeing them with write-back and
// compaction of text runs, links to other pages, re-tidying, clipped text, galley hit tests,
// redaction of whole text lines and splitting text into words; undo records go through the
// document's selection. Nothing here keeps state between calls; one thread per page.
#include "ipd/ippageops.h"

#include <cstdlib>
#include <cstring>

#include "global/gstr.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocextract.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipform.h"
#include "ipd/iptline.h"
#include "ipd/ipnametree.h"
#include "ipd/ippage.h"
#include "ipd/ipselect.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlundo.h"
#include "ipd/ipsettings.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlinsert.h"
#include "ipd/ipvisual.h"

namespace {

// Size of the counter array in ipPageDominantColourIndex; kinds from 1 to 13 are counted, and
// anything outside that range is ignored there.
constexpr int kColourKinds = 14;

bool isMarked(const IPVis* v) { return (v->flags & IP_VIS_MARK) != 0; }

bool isClipPath(const IPVis* v) { return v->type == IP_VIS_PATH && v->clip; }

// A path that clips is not a no-paint path here even when its paint is none, so the clean-up
// passes can drop the one kind without losing a clip.
bool isNoPaintPath(const IPVis* v) { return v->type == IP_VIS_PATH && !v->clip && v->paint == IP_PAINT_NONE; }

bool pathStroked(const IPVis* v) { return v->paint == IP_PAINT_STROKE || v->paint == IP_PAINT_FILL_STROKE; }

bool pathFilled(const IPVis* v) { return v->paint == IP_PAINT_FILL || v->paint == IP_PAINT_FILL_STROKE; }

// Text render modes 1, 2, 5 and 6 stroke the glyphs; 0, 2, 4 and 6 fill them.
bool textStroked(const IPVis* v) {
  uint8_t m = v->textRender;
  return m == 1 || m == 2 || m == 5 || m == 6;
}

bool textFilled(const IPVis* v) {
  uint8_t m = v->textRender;
  return m == 0 || m == 2 || m == 4 || m == 6;
}

bool isGuide(const IPVis* v) { return ipPathGetGuideFlags(v) != 0; }

// Climbs from v through its parents, so an object also contains itself; a null v is contained in
// nothing. Callers use it to learn whether page->last goes away with a group.
bool contains(const IPVis* outer, const IPVis* v) {
  for (; v; v = v->parent)
    if (v == outer) return true;
  return false;
}

// The box of a path's points (its geometry without the line width), else the record's box.
KVORect geometryBox(const IPVis* v) {
  if (v->type != IP_VIS_PATH || v->pointCount <= 0 || !v->points) return v->bbox;
  // The box starts at the first point and not at the zero rectangle, which would pull the page
  // origin into it.
  KVORect box{v->points[0].y, v->points[0].x, v->points[0].y, v->points[0].x};
  for (int32_t i = 1; i < v->pointCount; i++) kvoRectIncludePoint(&v->points[i], &box);
  return box;
}

// Whether a path's points make one axis-aligned rectangle (a closing point may repeat the first).
bool pathIsRectangle(const IPVis* v, KVORect* out) {
  if (v->type != IP_VIS_PATH || !v->points) return false;
  int32_t n = v->pointCount;
  // Five points with the last equal to the first are a closed rectangle and count as four; any
  // other number of points is refused.
  if (n == 5 && v->points[4].x == v->points[0].x && v->points[4].y == v->points[0].y) n = 4;
  if (n != 4) return false;
  KVORect box = geometryBox(v);
  // A flat box is refused before the corner test, where a point would otherwise be at the left and
  // the right edge at once.
  if (box.left == box.right || box.top == box.bottom) return false;
  int seen = 0;
  for (int32_t i = 0; i < 4; i++) {
    const KVOPoint& p = v->points[i];
    bool atLeft = p.x == box.left, atRight = p.x == box.right;
    bool atBottom = p.y == box.bottom, atTop = p.y == box.top;
    if (!(atLeft || atRight) || !(atBottom || atTop)) return false;
    // Each corner sets its own bit: bottom left 1, bottom right 2, top left 4, top right 8. The
    // points (0,0), (10,0), (10,5), (0,5) add up to 15; a corner that occurs twice leaves another
    // bit unset, and the path is refused. The coordinates are compared exactly, so a slightly
    // turned rectangle fails too.
    seen |= 1 << ((atRight ? 1 : 0) + (atTop ? 2 : 0));
  }
  if (seen != 0xF) return false;
  if (out) *out = box;
  return true;
}

// Intersection, or the zero rectangle when the two do not meet.
KVORect intersect(const KVORect* a, const KVORect* b) {
  KVORect r{0, 0, 0, 0};
  if (!kvoRectIntersection(&r, a, b)) r = KVORect{0, 0, 0, 0};
  return r;
}

// Links a chain (already linked through next/prev) where an object stood: after `pred`, else
// first at the level of `parent` (the page's top level when null).
void linkChainAt(IPPage* page, IPVis* parent, IPVis* pred, IPVis* head, IPVis* tail) {
  // The loop stops at tail by comparing pointers, since tail->next may still lead to objects
  // outside the chain. Head and tail must not be null, and pred must be a child of parent.
  // page->last is not touched here, so each caller sets it.
  for (IPVis* c = head; c; c = c == tail ? nullptr : c->next) c->parent = parent;
  IPVis* after;
  if (pred) {
    after = pred->next;
    pred->next = head;
  } else if (parent) {
    after = parent->child;
    parent->child = head;
  } else {
    after = page->first;
    page->first = head;
  }
  head->prev = pred;
  tail->next = after;
  if (after) after->prev = tail;
}

// Hands a group's children to the group's place and takes the group out.
void dissolveGroup(IPPage* page, IPVis* group) {
  // Turns A, G(B, C), D into A, B, C, D. An empty group has nothing to hand over and is just
  // unlinked.
  IPVis* head = group->child;
  if (!head) {
    ipVisUnlink(page, group);
    return;
  }
  IPVis* tail = head;
  while (tail->next) tail = tail->next;
  IPVis* parent = group->parent;
  IPVis* pred = group->prev;
  bool wasLast = page->last == group;
  // Parent and predecessor were read while the group was still in the list. The child pointer is
  // cleared before unlinking so that the removed record no longer holds the children that are
  // about to be linked elsewhere.
  group->child = nullptr;
  ipVisUnlink(page, group);
  linkChainAt(page, parent, pred, head, tail);
  if (wasLast) page->last = tail;
}

}  // namespace

// ---- list editing ----

void ipPageRemoveVisObject(IPPage* page, IPVis* vis) {
  if (!page || !vis) return;
  // A form losing one of its objects is written again.
  ipFormMarkModified(vis);
  // The form was marked first, while the object still hung in its place in the list.
  ipVisUnlink(page, vis);
  ipPageSetModified(page);
}

void ipPageAppendVisObject(IPPage* page, IPVis* vis) {
  if (!page || !vis) return;
  // While the page is being read, an object goes in right after page->last, which may be inside a
  // group. Once the page is parsed, last is raised to its top-level ancestor, so that a new object
  // lands at the top level and not inside an old group.
  if (page->parsed && page->last) page->last = ipVisGetTopAncestor(page->last);
  vis->next = nullptr;
  if (page->last) {
    ipVisInsertAfter(page, page->last, vis);
  } else {
    vis->prev = nullptr;
    vis->parent = nullptr;
    // Without a last object the end of the top level is searched for; only a page with no objects
    // at all gets vis as its first.
    IPVis* tail = page->first;
    while (tail && tail->next) tail = tail->next;
    if (tail)
      ipVisInsertAfter(page, tail, vis);
    else
      page->first = vis;
  }
  page->last = vis;
}

// Only the head's own links are reset; the rest of the chain must already be linked. A null last
// leaves page->last as it is.
void ipPageSetListHead(IPPage* page, IPVis* first, IPVis* last) {
  if (!page) return;
  page->first = first;
  if (first) {
    first->prev = nullptr;
    first->parent = nullptr;
  }
  if (last) page->last = last;
}

IPVis* ipPageGetLastAncestor(const IPPage* page) { return page ? ipVisGetTopAncestor(page->last) : nullptr; }

void ipPageReplaceObject(IPPage* page, IPVis* vis, IPVis** objects, int32_t count) {
  if (!page || !vis || !objects || count <= 0) return;
  if (count == 1 && objects[0] == vis) return;
  for (int32_t i = 0; i < count; i++)
    if (!objects[i] || objects[i] == vis) return;  // a chain cannot hold the object it replaces
  IPVis* parent = vis->parent;
  IPVis* pred = vis->prev;
  // Asked before unlinking, because ipVisUnlink may move page->last and the answer would be lost.
  // Position and parent are read early for the same reason.
  bool lastInside = contains(vis, page->last);
  ipVisUnlink(page, vis);
  // The objects' old prev and next links are overwritten, so they must not be in a list any more.
  // Replacing V in A, V, D by X and Y gives A, X, Y, D.
  for (int32_t i = 0; i < count; i++) {
    objects[i]->prev = i > 0 ? objects[i - 1] : nullptr;
    objects[i]->next = i + 1 < count ? objects[i + 1] : nullptr;
  }
  linkChainAt(page, parent, pred, objects[0], objects[count - 1]);
  if (lastInside) page->last = objects[count - 1];
}

// A null replacement makes ipPageReplaceObject return without a change, so this cannot be used to
// remove an object.
void ipPageReplaceObjectByOne(IPVis* vis, IPPage* page, IPVis* replacement) {
  IPVis* one[1] = {replacement};
  ipPageReplaceObject(page, vis, one, 1);
}

void ipPageReplaceTail(IPVis* first, IPVis* cut, IPPage* page, IPVis* chain) {
  (void)first;  // image data of the objects is held by the records' arena here
  if (!cut) return;
  // Everything after cut at its level is dropped in one step, without unlinking the single
  // records. The new chain takes over the parent of cut, and page->last is worked out again only
  // when the chain is empty.
  cut->next = chain;
  for (IPVis* c = chain; c; c = c->next) c->parent = cut->parent;
  if (chain) {
    chain->prev = cut;
  } else if (page) {
    IPVis* tail = page->first;
    while (tail && tail->next) tail = tail->next;
    page->last = tail;
  }
}

// Tells whether the record's memory lies in the page's object arena, not whether the object is in
// the list: an unlinked record stays in its arena and still gives 1.
int ipPageOwnsObject(const IPPage* page, const IPVis* vis) {
  if (!page || !vis || !page->objectArena) return 0;
  return kvoChainContains(page->objectArena, vis) ? 1 : 0;
}

int32_t ipPageCountVisObjects(const IPVis* vis) {
  int32_t n = 0;
  for (; vis; vis = ipVisNextInOrder(vis))
    if (!isMarked(vis)) n++;
  return n;
}

namespace {

// Counts first and fills in a second walk with the same test. The count stays 0 until the array is
// filled, so null with a clear error means there was nothing to collect, while a failed allocation
// leaves its error set.
IPVis** collect(IPVis* first, int32_t* count, bool textOnly, const char* tag) {
  int32_t n = 0;
  for (IPVis* v = first; v; v = ipVisNextInOrder(v))
    if (!isMarked(v) && (!textOnly || v->type == IP_VIS_TEXT)) n++;
  if (count) *count = 0;
  if (n == 0) {
    kvoClearError();
    return nullptr;
  }
  size_t bytes;
  if (!kvoSizeMul(static_cast<size_t>(n), sizeof(IPVis*), &bytes)) return nullptr;
  IPVis** out = static_cast<IPVis**>(kvoMalloc(bytes, tag));
  if (!out) return nullptr;
  int32_t i = 0;
  for (IPVis* v = first; v && i < n; v = ipVisNextInOrder(v))
    if (!isMarked(v) && (!textOnly || v->type == IP_VIS_TEXT)) out[i++] = v;
  if (count) *count = i;
  return out;
}

}  // namespace

IPVis** ipPageGetVisObjects(IPVis* first, int32_t* count) { return collect(first, count, false, "ipPageGetVisObjects"); }

IPVis** ipPageGetVisObjectArray(IPPage* page, int32_t* count) {
  if (count) *count = 0;
  if (!page) return nullptr;
  // Asking for the first object can load the content, which may fail; null with count 0 then comes
  // back with no array made.
  int code = 0;
  IPVis* first = ipPageGetFirstVisObject(page, &code);
  if (code) return nullptr;
  return ipPageGetVisObjects(first, count);
}

IPVis** ipPageCollectTextObjects(IPVis* first, int32_t* count) {
  return collect(first, count, true, "ipPageCollectTextObjects");
}

// Returns -1 when the content cannot be read, which is different from 0 for a page without text.
// The visible count is already 0 by then.
int ipPageCountTextObjects(IPPage* page, int32_t* visible) {
  if (visible) *visible = 0;
  if (!page) return 0;
  int code = 0;
  IPVis* v = ipPageGetFirstVisObject(page, &code);
  if (code) return -1;
  int n = 0, shown = 0;
  for (; v; v = ipVisNextInOrder(v)) {
    // Text in the program's own fonts (the editor's paragraph and line marks) is left out.
    if (v->type != IP_VIS_TEXT || ipTLCharIsMarker(v)) continue;
    n++;
    if (v->textRender != IP_TEXT_RENDER_INVISIBLE || (v->textFlags & 1)) shown++;
  }
  if (visible) *visible = shown;
  return n;
}

// ---- deletion, redaction of objects and extraction ----

int ipPageDeleteObject(IPPage* page, IPVis* vis) {
  if (!page || !vis) return 0;
  IPSelect* select = ipDocGetSelect(page->doc);
  // The undo record is saved before anything changes, so a failure here leaves the object on the
  // page.
  if (int rc = ipSelectUndoSaveDelete(select, vis, page->index, ipGStrTranslate("Delete"), 0)) return rc;
  ipPageRemoveVisObject(page, vis);
  return 0;
}

// Unlike ipPageDeleteObject this only unlinks after saving the undo record: it marks neither the
// page nor a form as modified.
int ipPageDeleteObjectUndoable(IPPage* page, IPVis* vis) {
  if (!page || !vis) return 0;
  IPSelect* select = ipDocGetSelect(page->doc);
  if (int rc = ipTLUndoSave(select, vis, nullptr, 0, IP_TLUNDO_DELETE_OBJECT, page->index)) return rc;
  ipVisUnlink(page, vis);
  return 0;
}

int ipPageExtractMatching(IPPage* page, IPVis* const* set, int32_t count, const char* path) {
  if (!page) return 0;
  int code = 0;
  ipPageGetFirstVisObject(page, &code);
  if (code) return code;
  // The page counts as modified only for the length of the extraction. The old edit count and the
  // skip flags are put back whether or not ipDocExtractPages succeeds, which is why rc is held
  // until the end.
  int32_t edits = page->editCount;
  ipPageSetModified(page);
  ipPageSaveSkipRender(page);
  ipPageSetSkipRenderMatching(page, set, count);
  int rc = ipDocExtractPages(page->doc, path, page->index, 1, 0, 0, 0, nullptr);
  ipPageRestoreSkipRender(page);
  ipPageSetModCount(page, edits);
  return rc;
}

// ---- bounding boxes ----

int ipPageIsBBoxObject(const IPVis* vis) {
  if (!vis || !ipVisIsSelectable(vis)) return 0;
  if (isClipPath(vis) || isNoPaintPath(vis) || isGuide(vis)) return 0;
  return 1;
}

namespace {

bool isWhite(const IPColour& c) {
  // The tolerance absorbs rounding, so a grey of 0.9996 is white. CMYK works the other way round:
  // all four inks must be near 0. Other colour kinds are not judged and count as not white.
  const float e = 0.0005f;
  switch (c.kind) {
    case IP_COLOUR_GRAY:
      return c.count >= 1 && c.c[0] >= 1 - e;
    case IP_COLOUR_RGB:
      return c.count >= 3 && c.c[0] >= 1 - e && c.c[1] >= 1 - e && c.c[2] >= 1 - e;
    case IP_COLOUR_CMYK:
      return c.count >= 4 && c.c[0] <= e && c.c[1] <= e && c.c[2] <= e && c.c[3] <= e;
    default:
      return false;
  }
}

}  // namespace

// A path that is both stroked and filled needs both colours white. One that paints nothing gives
// 0, since there is no white paint to leave out.
int ipPathIsWhiteOnly(const IPVis* vis) {
  if (!vis || vis->type != IP_VIS_PATH || vis->clip) return 0;
  bool stroked = pathStroked(vis), filled = pathFilled(vis);
  if (!stroked && !filled) return 0;
  if (stroked && !isWhite(vis->stroke)) return 0;
  if (filled && !isWhite(vis->fill)) return 0;
  return 1;
}

namespace {

// Content box: Select, Clip and Form groups are entered (Clip only when clipOnly); a clip path
// narrows the clip for the objects after it at its level.
void contentWalk(IPVis* v, KVORect clip, bool useClip, bool clipOnly, KVORect* out) {
  // The clip is passed by value: a clip path narrows it for the later objects of its level and the
  // groups entered from there, and the caller's clip is unchanged once the walk returns. With a
  // clip from 100 to 300, an object from 50 to 400 adds only 100 to 300.
  for (; v; v = v->next) {
    if (v->type == IP_VIS_GROUP) {
      uint8_t k = v->groupKind;
      bool enter = clipOnly ? k == IP_GROUP_CLIP : (k == IP_GROUP_SELECT || k == IP_GROUP_CLIP || k == IP_GROUP_FORM);
      if (enter) {
        contentWalk(v->child, clip, useClip, clipOnly, out);
        continue;
      }
    }
    if (useClip && isClipPath(v)) {
      clip = intersect(&clip, &v->bbox);
      continue;
    }
    // A group that was not entered above comes here and takes part with its own box, like a single
    // object.
    if (!ipPageIsBBoxObject(v) || ipPathIsWhiteOnly(v)) continue;
    if (!useClip) {
      ipRectAddBox(out, &v->bbox);
    } else if (kvoRectsIntersect(&v->bbox, &clip)) {
      KVORect r = intersect(&v->bbox, &clip);
      ipRectAddBox(out, &r);
    }
  }
}

void finishInCrop(IPPage* page, KVORect* out) {
  KVORect crop;
  ipPageGetCropBox(page, &crop);
  kvoRectNormalise(&crop);
  // An empty box is left alone, so a page without content reports the zero rectangle.
  if (kvoRectIsEmpty(out)) return;
  *out = intersect(out, &crop);
}

}  // namespace

void ipPageGetContentBBox(IPPage* page, KVORect* out) {
  if (!out) return;
  *out = KVORect{0, 0, 0, 0};
  if (!page) return;
  KVORect media;
  ipPageGetMediaBox(page, &media);
  kvoRectNormalise(&media);
  // Starts from page->first as it stands and does not load the content, so the display list must
  // have been read before.
  contentWalk(page->first, media, true, false, out);
  finishInCrop(page, out);
}

void ipPageGetClipBBox(IPPage* page, KVORect* out) {
  if (!out) return;
  *out = KVORect{0, 0, 0, 0};
  if (!page) return;
  // The clip argument is only a placeholder, since useClip is false: clip paths narrow nothing
  // here, and only Clip groups are entered.
  contentWalk(page->first, KVORect{0, 0, 0, 0}, false, true, out);
  finishInCrop(page, out);
}

namespace {

// Returns true when `last` was reached (the walk ends there).
bool objectsWalk(IPVis* v, const IPVis* last, KVORect* out, const KVORect* clip, int halfWidth) {
  for (; v; v = v->next) {
    // Galley and shade groups are measured as one object; other groups are entered. When `last` is
    // itself an entered kind of group, the walk ends before its children are looked at.
    if (v->type == IP_VIS_GROUP && v->groupKind != IP_GROUP_GALLEY && v->groupKind != IP_GROUP_SHADE) {
      if (v == last) return true;
      if (objectsWalk(v->child, last, out, clip, halfWidth)) return true;
      continue;
    }
    if (isClipPath(v)) {
      // What follows at this level is seen through the clip path.
      KVORect sub{0, 0, 0, 0};
      // The rest of the level is measured into a box of its own and then cut to the clip path.
      // With two clip paths in a row the inner call cuts by the second and this one by the first.
      // The recursion has dealt with all that follows, so the loop does not go on.
      bool reached = v != last && objectsWalk(v->next, last, &sub, clip, halfWidth);
      if (!kvoRectIsEmpty(&sub)) {
        KVORect r = intersect(&sub, &v->bbox);
        ipRectAddBox(out, &r);
      }
      return reached || v == last;
    }
    if (ipPageIsBBoxObject(v) && !ipPathIsWhiteOnly(v) && (!clip || kvoRectsIntersect(&v->bbox, clip))) {
      // Whether a path takes part is tested with its record box, but its points are what is added.
      // With halfWidth a stroked path of line width 4 grows by 2 on each side.
      KVORect box = geometryBox(v);
      if (v->type == IP_VIS_PATH && halfWidth && pathStroked(v))
        kvoRectInflate(&box, v->lineWidth / 2, v->lineWidth / 2);
      ipRectAddBox(out, &box);
    }
    if (v == last) return true;
  }
  return false;
}

}  // namespace

void ipPageGetObjectsBBox(IPPage* page, IPVis* first, IPVis* last, KVORect* out, const KVORect* clip,
                          int halfWidth, int reset) {
  (void)page;
  if (!out) return;
  // Without reset the boxes are added to what out already holds, so several ranges can be joined
  // into one box.
  if (reset) *out = KVORect{0, 0, 0, 0};
  objectsWalk(first, last, out, clip, halfWidth);
}

void ipPageGetContentBBoxInCrop(IPPage* page, KVORect* out) {
  if (!out) return;
  *out = KVORect{0, 0, 0, 0};
  if (!page) return;
  KVORect crop;
  ipPageGetCropBox(page, &crop);
  kvoRectNormalise(&crop);
  // The crop box only chooses which objects take part: one that crosses its edge is added whole,
  // where ipPageGetContentBBox would cut it. A null last lets the walk run to the end of the list.
  ipPageGetObjectsBBox(page, page->first, nullptr, out, &crop, 0, 1);
}

int ipPageObjectMeetsRect(const IPVis* vis, const KVORect* rect) { return ipVisHitRect(vis, rect); }

// ---- hit tests ----

namespace {

IPVis* smallestAt(IPPage* page, float x, float y, uint8_t type) {
  if (!page) return nullptr;
  KVOPoint p{x, y};
  IPVis* best = nullptr;
  float bestArea = 0;
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) {
    if (v->type != type || !kvoRectContainsPoint(&v->bbox, &p)) continue;
    float a = kvoRectArea(&v->bbox);
    // The comparison is strict, so of two equal boxes the one drawn first is kept. Taking the
    // smallest lets a small picture be found even when a larger one is drawn over it.
    if (!best || a < bestArea) {
      best = v;
      bestArea = a;
    }
  }
  return best;
}

void lockedWalk(IPVis* v, const KVOPoint* p, IPVis** found) {
  // Later hits replace earlier ones, so the result is the object drawn on top. Only Clip and
  // Interactive groups are entered; other groups are tested as a whole.
  for (; v; v = v->next) {
    if (isGuide(v)) continue;
    if (v->type == IP_VIS_GROUP && (v->groupKind == IP_GROUP_CLIP || v->groupKind == IP_GROUP_INTERACTIVE)) {
      lockedWalk(v->child, p, found);
      continue;
    }
    if (ipVisIsSelectable(v) && ipVisHitPointTol(v, p, 1.0f)) *found = v;
  }
}

}  // namespace

IPVis* ipPageFindImageAt(IPPage* page, float x, float y) { return smallestAt(page, x, y, IP_VIS_IMAGE); }

IPVis* ipPageFindTextAt(IPPage* page, float x, float y) { return smallestAt(page, x, y, IP_VIS_TEXT); }

IPVis* ipPageHitTest(IPPage* page, float x, float y, float tolerance) {
  if (!page) return nullptr;
  KVOPoint p{x, y};
  IPVis* found = nullptr;
  // Walks in drawing order and keeps the last hit, which is the topmost. Only paths and text take
  // part, so images and groups do not cover what lies below them.
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) {
    if (v->type != IP_VIS_PATH && v->type != IP_VIS_TEXT) continue;
    if (isClipPath(v) || v->locked || !ipVisIsSelectable(v) || ipVisIsHidden(page, v)) continue;
    if (ipVisHitPointTol(v, &p, tolerance)) found = v;
  }
  return found;
}

IPVis* ipPageFindLockedObjectAt(IPPage* page, float x, float y) {
  if (!page) return nullptr;
  KVOPoint p{x, y};
  IPVis* found = nullptr;
  lockedWalk(page->first, &p, &found);
  // Lockedness is asked only of the topmost hit: an unlocked object lying over a locked one gives
  // null.
  return found && found->locked ? found : nullptr;
}

int ipPageHasLockedObjects(IPPage* page) {
  if (!page) return 0;
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v))
    if (v->locked && !ipVisIsGuideLine(v)) return 1;
  return 0;
}

// ---- marks and rendering state ----

void ipPageClearMarks(IPPage* page) {
  if (!page) return;
  // Masking with 1 keeps the lowest flag bit and clears all the others, not just the mark.
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) v->flags &= 1;
}

void ipPageSetMarks(IPPage* page) {
  if (!page) return;
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) v->flags |= IP_VIS_MARK;
}

namespace {

// Every char object of every text line of the page's galleys (also those out of the list).
template <typename Fn>
void forEachGalleyChar(IPPage* page, Fn fn) {
  // A chain of lines can run on into another galley, so the walk stops at the first line whose gal
  // differs; without that test those characters would be visited again with their own galley.
  for (galley* gal = ipTLPageGetGalleys(page); gal; gal = gal->next)
    for (tline* line = gal->first; line && line->gal == gal; line = line->next)
      for (int32_t i = 0; i < line->count; i++) fn(line->chars[i]);
}

}  // namespace

void ipPageClearAllMarks(IPPage* page) {
  if (!page) return;
  ipPageClearMarks(page);
  // A second walk is needed because text lines can hold characters that are not in the display
  // list, which ipPageClearMarks does not reach.
  forEachGalleyChar(page, [](IPVis* c) { c->flags &= 1; });
}

void ipPageSetAllMarks(IPPage* page) {
  if (!page) return;
  ipPageSetMarks(page);
  forEachGalleyChar(page, [](IPVis* c) { c->flags |= IP_VIS_MARK; });
}

void ipPageSetSkipRenderAll(IPPage* page, int value) {
  if (!page) return;
  int code = 0;
  for (IPVis* v = ipPageGetFirstVisObject(page, &code); v; v = ipVisNextInOrder(v)) v->skipRender = value ? 1 : 0;
}

void ipPageSaveSkipRender(IPPage* page) {
  if (!page) return;
  // There is one saved value per object, so a second save before the restore overwrites the first:
  // the pair cannot be nested.
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) v->savedSkip = v->skipRender;
}

void ipPageRestoreSkipRender(IPPage* page) {
  if (!page) return;
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) v->skipRender = v->savedSkip;
}

void ipPageSetSkipRenderMatching(IPPage* page, IPVis* const* set, int32_t count) {
  if (!page) return;
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) {
    bool rendered = false;
    // An object is rendered when it or one of its ancestors is in the set. With set {G} and a page
    // G(B, C), D, the objects G, B and C are rendered and D is skipped. A null set or a count of 0
    // skips everything in this pass.
    for (const IPVis* a = v; a && !rendered; a = a->parent)
      for (int32_t i = 0; i < count && set; i++)
        if (set[i] == a) {
          rendered = true;
          break;
        }
    v->skipRender = rendered ? 0 : 1;
  }
  // A clip path that is rendered switches its parent group back on, even when the group itself was
  // not in the set.
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v))
    if (isClipPath(v) && !v->skipRender && v->parent) v->parent->skipRender = 0;
}

// ---- other ----

int ipPageDominantColourIndex(IPPage* page) {
  if (!page) return -1;
  int32_t counts[kColourKinds] = {};
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) {
    if (v->type != IP_VIS_TEXT && v->type != IP_VIS_PATH) continue;
    bool stroked = v->type == IP_VIS_PATH ? pathStroked(v) : textStroked(v);
    const IPColour& c = stroked ? v->stroke : v->fill;
    // Text that is only filled weighs 2; paths and stroked text weigh 1. Three filled texts of
    // kind 1 count 6 and beat five paths of kind 2 with 5.
    int weight = !stroked && v->type == IP_VIS_TEXT && textFilled(v) ? 2 : 1;
    if (c.kind > 0 && c.kind < kColourKinds) counts[c.kind] += weight;
  }
  int best = -1;
  // Kinds are compared in rising order with a strict test, so a tie goes to the lower kind; -1
  // remains when nothing was counted.
  for (int k = 0; k < kColourKinds; k++)
    if (counts[k] > 0 && (best < 0 || counts[k] > counts[best])) best = k;
  return best;
}

int ipPageRecopyObjects(IPPage* page) {
  // Only an edited page can need this, and objects already in the page's arena are left as they
  // are.
  if (!page || !page->parsed || !page->editCount || !page->objectArena) return 0;
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) {
    if (kvoChainContains(page->objectArena, v)) continue;
    // A galley's header is one part of its larger record, which lives in the page arena from
    // its making; a record found elsewhere cannot be copied as a plain object.
    if (v->type == IP_VIS_GROUP && v->groupKind == IP_GROUP_GALLEY) continue;
    // This copies the record alone: image data, points and glyphs still belong to the old one and
    // get their own copies below. The list is switched over only after that, so when memory runs
    // out it still leads to the intact old object.
    IPVis* copy = static_cast<IPVis*>(kvoChainMemdup(page->objectArena, v, sizeof(IPVis)));
    if (!copy) {
      IP_ERR(KVO_ERR_MEMORY, "ipPageRecopyObjects");
      return KVO_ERR_MEMORY;
    }
    if (ipVisOwnImagePayload(page->objectArena, copy)) return KVO_ERR_MEMORY;
    if (v->points && v->pointCount > 0) {
      copy->points = static_cast<KVOPoint*>(ipVisCopyRun(page->objectArena, v->points, v->pointCount,
                                                         sizeof(KVOPoint), "Path too large", "ipPageRecopyObjects"));
      if (!copy->points) return ipdm::errOr(KVO_ERR_MEMORY);
    }
    if (v->glyphs && v->glyphCount > 0) {
      copy->glyphs = static_cast<IPGlyph*>(ipVisCopyRun(page->objectArena, v->glyphs, v->glyphCount, sizeof(IPGlyph),
                                                        "Text run too long", "ipPageRecopyObjects"));
      if (!copy->glyphs) return ipdm::errOr(KVO_ERR_MEMORY);
    }
    // The text line's entry follows the copy.
    if (v->type == IP_VIS_TEXT && v->line)
      for (int32_t i = 0; i < v->line->count; i++)
        if (v->line->chars[i] == v) v->line->chars[i] = copy;
    // Exactly one link leads to the record from before it: its predecessor, its parent's child
    // pointer or the page's first. The later pointers to it, from the next object, the children,
    // last and pending, are moved after that.
    if (v->prev)
      v->prev->next = copy;
    else if (v->parent)
      v->parent->child = copy;
    else if (page->first == v)
      page->first = copy;
    if (v->next) v->next->prev = copy;
    for (IPVis* c = copy->type == IP_VIS_GROUP ? copy->child : nullptr; c; c = c->next) c->parent = copy;
    if (page->last == v) page->last = copy;
    if (page->pending == v) page->pending = copy;
    // The walk goes on from the copy, because the list now runs through it and no longer through
    // v.
    v = copy;
  }
  return 0;
}

// ---- clean-up after interpretation ----


void ipPageRemoveMarkedPair(IPPage* page, IPVis* bdc) {
  if (!page || !bdc) return;
  // Depth counts marks opened inside the pair. In BDC, BMC, EMC, EMC the first end closes the
  // inner mark and the second, met at depth 0, is the match. The content between stays in place,
  // and without a matching end nothing is removed.
  int depth = 0;
  for (IPVis* v = ipVisNextInOrder(bdc); v; v = ipVisNextInOrder(v)) {
    if (v->type == IP_VIS_BDC || v->type == IP_VIS_BMC) {
      depth++;
    } else if (v->type == IP_VIS_EMC) {
      if (depth == 0) {
        ipVisUnlink(page, v);
        ipVisUnlink(page, bdc);
        return;
      }
      depth--;
    }
  }
}

void ipPageRemoveEmptyMarkedContent(IPPage* page) {
  if (!page) return;
  IPVis* v = page->first;
  while (v) {
    IPVis* after = ipVisNextInOrder(v);
    if (v->type == IP_VIS_BDC && after && after->type == IP_VIS_EMC) {
      // Resume before the pair so that a pair around it, now empty, goes too.
      IPVis* before = ipVisPrevInOrder(v);
      ipVisUnlink(page, after);
      ipVisUnlink(page, v);
      v = before ? before : page->first;
      continue;
    }
    // Of two content id spans directly after each other the first is taken off with its end mark,
    // leaving the second. The walk then steps back one object, since the neighbours have changed.
    if (ipVisIsContentIdSpan(v) && ipVisIsContentIdSpan(after)) {
      IPVis* before = ipVisPrevInOrder(v);
      ipPageRemoveMarkedPair(page, v);
      v = before ? before : page->first;
      continue;
    }
    if (isNoPaintPath(v)) {
      // A run of no-paint paths at one level is reduced to its first. `after` is moved on before
      // each path is unlinked, so it remains a valid place to continue.
      while (after && isNoPaintPath(after) && after->parent == v->parent) {
        IPVis* gone = after;
        after = ipVisNextInOrder(after);
        ipVisUnlink(page, gone);
      }
    }
    v = after;
  }
}

void ipPageUnwrapClip(IPPage* page, IPVis* group) {
  if (!page || !group || group->type != IP_VIS_GROUP || group->groupKind != IP_GROUP_CLIP) return;
  // Inner clip groups are unwrapped first, so that their content is lifted into this group and
  // checked against its rectangle too. The next pointer is read early because unwrapping takes c
  // out of the list.
  for (IPVis* c = group->child; c;) {
    IPVis* next = c->next;
    if (c->type == IP_VIS_GROUP && c->groupKind == IP_GROUP_CLIP) ipPageUnwrapClip(page, c);
    c = next;
  }
  IPVis* clipPath = group->child;
  KVORect rect;
  // The clip can go only when it hides nothing: it must be a plain rectangle, and every selectable
  // object after it must lie inside within 0.1. Otherwise the group stays as it is.
  if (!clipPath || !isClipPath(clipPath) || !pathIsRectangle(clipPath, &rect)) return;
  for (IPVis* c = clipPath->next; c; c = c->next)
    if (ipVisIsSelectable(c) && !kvoRectInsideTol(&c->bbox, &rect, 0.1f)) return;
  // The clip path goes first; otherwise dissolving the group would hand it to the outer level,
  // where it would clip the objects that follow.
  ipVisUnlink(page, clipPath);
  dissolveGroup(page, group);
}

void ipPageRemoveEmptyClips(IPPage* page) {
  if (!page) return;
  for (IPVis* v = page->first; v;) {
    // Read before the group is touched, since unwrapping removes v. The children lifted out are
    // not visited here; ipPageUnwrapClip has already dealt with their nested clip groups.
    IPVis* next = v->next;
    if (v->type == IP_VIS_GROUP && v->groupKind == IP_GROUP_CLIP) {
      if (!v->child)
        ipVisUnlink(page, v);
      else
        ipPageUnwrapClip(page, v);
    }
    v = next;
  }
}

// Each glyph entry carries the box of its outline (the zero rectangle when the glyph draws
// nothing); deleted entries take no part. A text object without glyph entries stands for its
// glyphs with its own box, and an empty box has no outline.
int ipPageGlyphsBBox(IPPage* page, IPVis* first, KVORect* out) {
  (void)page;
  // The result answers "is there no outline": 1 when nothing is drawn, 0 when at least one box was
  // found. out may be null when only that answer is wanted.
  bool none = true;
  if (out) *out = KVORect{0, 0, 0, 0};
  for (IPVis* v = first; v; v = v->next) {
    if (v->type != IP_VIS_TEXT) continue;
    if (!v->glyphs || v->glyphCount <= 0) {
      if (kvoRectIsEmpty(&v->bbox)) continue;
      none = false;
      if (out) ipRectAddBox(out, &v->bbox);
      continue;
    }
    for (int32_t i = 0; i < v->glyphCount; i++) {
      const IPGlyph& g = v->glyphs[i];
      if (g.code == IP_GLYPH_DELETED || kvoRectIsEmpty(&g.box)) continue;
      none = false;
      if (out) ipRectAddBox(out, &g.box);
    }
  }
  return none ? 1 : 0;
}

int ipPageUnwrapTextClip(IPPage* page, IPVis* group) {
  if (!page || !group || group->type != IP_VIS_GROUP) return 0;
  IPVis* clipPath = group->child;
  IPVis* noPaint = clipPath ? clipPath->next : nullptr;
  // The group looked for starts with a clip path that paints nothing, followed by a no-paint path.
  // Any other group is searched for such a group among its children, and the call returns after
  // the first change because the lists are no longer as they were.
  bool shape = group->groupKind == IP_GROUP_CLIP && clipPath && isClipPath(clipPath) &&
               clipPath->paint == IP_PAINT_NONE && noPaint && isNoPaintPath(noPaint);
  if (!shape) {
    for (IPVis* c = group->child; c; c = c->next)
      if (c->type == IP_VIS_GROUP && ipPageUnwrapTextClip(page, c)) return 1;
    return 0;
  }
  IPVis* head = noPaint->next;
  // With nothing behind the two paths the group draws nothing, so it is removed whole.
  if (!head) {
    ipVisUnlink(page, group);
    return 1;
  }
  KVORect rect;
  if (!pathIsRectangle(clipPath, &rect)) return 0;
  // Besides text only marked-content records may follow; a picture or path could rely on the clip,
  // so the group is kept.
  for (IPVis* c = head; c; c = c->next) {
    uint8_t t = c->type;
    if (t != IP_VIS_TEXT && t != IP_VIS_BDC && t != IP_VIS_BMC && t != IP_VIS_MP && t != IP_VIS_EMC) return 0;
  }
  KVORect glyphs;
  bool noOutline = ipPageGlyphsBBox(page, head, &glyphs) != 0;
  if (!noOutline) {
    double unionArea = kvoRectArea(&glyphs);
    KVORect inside = intersect(&glyphs, &rect);
    double insideArea = kvoRectsIntersect(&glyphs, &rect) ? kvoRectArea(&inside) : 0;
    // More than 95 percent of the glyph area must lie inside the clip. A glyph box of 100 by 10
    // with 96 by 10 inside gives 96 and passes, while exactly 95 does not. Text without an outline
    // skips the test, as there is nothing to clip.
    if (unionArea <= 0 || insideArea * 100 / unionArea <= 95) return 0;
  }
  IPVis* tail = head;
  while (tail->next) tail = tail->next;
  // The text is cut loose behind the no-paint path before it is linked in after the group, so the
  // group is left with only its two paths when it is unlinked.
  noPaint->next = nullptr;
  head->prev = nullptr;
  linkChainAt(page, group->parent, group, head, tail);
  // Asked after the text has moved out: a `last` among the moved objects is still on the page and
  // is kept, while the group or one of its two paths gives way to the tail.
  bool wasLast = page->last == group || contains(group, page->last);
  ipVisUnlink(page, group);
  if (wasLast) page->last = tail;
  return 1;
}

void ipPageUnwrapTextClips(IPPage* page) {
  if (!page) return;
  bool changed = true;
  // Each change may remove v itself, so the pass starts again from the top. Every change takes a
  // group away, so the loop comes to an end.
  while (changed) {
    changed = false;
    for (IPVis* v = page->first; v; v = v->next) {
      if (v->type == IP_VIS_GROUP && ipPageUnwrapTextClip(page, v)) {
        changed = true;
        break;
      }
    }
  }
}

// ---- the pending placed object ----

int ipPageHasPending(const IPPage* page) { return page && page->pending ? 1 : 0; }

int ipPageIsUnderPending(const IPPage* page, const IPVis* vis) {
  if (!page || !page->pending || !vis) return 0;
  return kvoRectsIntersect(&page->pending->bbox, &vis->bbox) ? 1 : 0;
}

void ipPageTakePending(IPPage* page, KVORect* box) {
  if (!page || !page->pending) return;
  IPVis* p = page->pending;
  if (box) *box = p->bbox;
  // The pending object need not be in the display list, so it is searched for and unlinked only
  // when found. The page is marked modified in both cases, and box receives the bounds before the
  // pointer is cleared.
  bool linked = false;
  for (IPVis* v = page->first; v && !linked; v = ipVisNextInOrder(v)) linked = v == p;
  if (linked) ipVisUnlink(page, p);
  page->pending = nullptr;
  ipPageSetModified(page);
}

// ---- galleys and text ----

namespace {

// Whether a line of the chain belongs to the galley.
bool chainHasGalley(const tline* chain, const galley* gal) {
  // Any line of the chain may be passed, as the search goes back to the first one.
  for (const tline* l = ipTLGetFirst(chain); l; l = l->next)
    if (l->gal == gal) return true;
  return false;
}

// Runs the tidy steps over one chain.
void retidyChain(tline* chain) {
  (void)ipTLTidyBegin(chain);
  (void)ipTLTabsTidy(chain);
  // Lists are tidied too: the engine settings have no switch that skips galley tidying.
  (void)ipTLListsTidy(chain);
  (void)ipTLTidyEnd(chain);
}

// Calls fn for each distinct chain among the page's galleys, with the document's
// modification marks and undo recording suspended.
template <typename Fn>
void withTidySuspended(IPDoc* doc, Fn fn) {
  // The former state of the modified marks is kept and put back, so a caller that had already
  // suspended them stays suspended. fn must return normally, because the restoring calls come
  // after it.
  int wasSuspended = ipDocSuspendModified(doc, 1);
  IPSelect* select = ipDocGetSelect(doc);
  ipSelectUndoSuspend(select, 1);
  fn();
  ipSelectUndoSuspend(select, 0);
  ipDocSuspendModified(doc, wasSuspended);
}

// Does not check for room: the caller must supply a list large enough for all distinct indexes.
bool addIndex(int32_t* list, int32_t* n, int32_t index) {
  for (int32_t i = 0; i < *n; i++)
    if (list[i] == index) return false;
  list[(*n)++] = index;
  return true;
}

// The page index a NextPg/PrevPg entry refers to, -1 for none; the key is probed silently.
int32_t linkedPageIndex(const IPDoc* doc, const IPDict* dict, const char* key) {
  if (!dict) return -1;
  const IPObj* v = ipdm::probeRaw(dict, key);
  // Only an indirect reference can name a page; a direct object or a missing key counts as no
  // link.
  if (!v || v->type != IP_REF) return -1;
  return ipDocGetPageIndexOfRef(doc, v->u.ref);
}

}  // namespace

// Uses the index of every object on the page as scratch space, so indexes set earlier are lost.
// The caller frees the array but not the galleys in it.
galley** ipPageGetGalleys(IPPage* page, int32_t* count) {
  if (count) *count = 0;
  if (!page || !page->galleys) return nullptr;
  // Each galley's first glyph reads 99, then every object of the list -1: the glyphs that read
  // -1 afterwards are in the list.
  for (galley* gal = ipTLPageGetGalleys(page); gal; gal = gal->next) ipVisSetIndex(ipTLGalleyGetFirstChar(gal), 99);
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) ipVisSetIndex(v, -1);
  int32_t taken = 0;
  for (galley* gal = ipTLPageGetGalleys(page); gal; gal = gal->next) {
    IPVis* g = ipTLGalleyGetFirstChar(gal);
    if (g && ipVisGetIndex(g) == -1) taken++;
  }
  if (taken == 0) return nullptr;
  size_t bytes;
  if (!kvoSizeMul(static_cast<size_t>(taken), sizeof(galley*), &bytes)) return nullptr;
  galley** out = static_cast<galley**>(kvoMalloc(bytes, "ipPageGetGalleys"));
  if (!out) return nullptr;
  int32_t i = 0;
  for (galley* gal = ipTLPageGetGalleys(page); gal && i < taken; gal = gal->next) {
    IPVis* g = ipTLGalleyGetFirstChar(gal);
    if (g && ipVisGetIndex(g) == -1) out[i++] = gal;
  }
  if (count) *count = i;
  return out;
}

galley** ipPageGetVisibleGalleys(IPPage* page, tline* chain, int32_t* count) {
  galley** list = ipPageGetGalleys(page, count);
  // count must be given: the filter takes its length from there. Hidden galleys and those of the
  // chain become null entries and the length stays the same, so callers have to skip nulls.
  int32_t n = count ? *count : 0;
  for (int32_t i = 0; list && i < n; i++)
    if (ipVisIsHidden(page, &list[i]->group) || (chain && chainHasGalley(chain, list[i]))) list[i] = nullptr;
  return list;
}

int ipPageFreeGalleys(IPPage* page) {
  if (!page) return 0;
  for (galley* gal = ipTLPageGetGalleys(page); gal; gal = gal->next) {
    // The runaround profile is the galley's only heap block outside the page's arenas.
    free(gal->runaround);
    gal->runaround = nullptr;
    gal->runaroundCount = 0;
    if (gal->first) {
      // The order matters: the lines are detached, then the text is written back while the
      // characters still exist, and only then are the character buffers freed. A failed save
      // returns at once, with this galley's lines and the page's list still set.
      ipTLDetachGalleyLines(gal->first);
      if (int rc = ipTLGalleySave(gal->first)) return rc;
      ipTLChainFreeChars(gal->first);
    }
    // Spare lines hold char buffers too, whether or not the galley still has lines.
    ipTLChainFreeChars(gal->spare);
    gal->first = gal->spare = nullptr;
  }
  // Only an edited page can hold deleted glyphs worth squeezing out. The arena is reset last, once
  // the write-back is done and page->galleys no longer points to the records.
  if (page->editCount) ipPageCompactTextRuns(page);
  page->galleys = nullptr;
  page->galleysBuilt = 0;
  kvoChainReset(page->textArena);
  return 0;
}

void ipPageCompactTextRuns(IPPage* page) {
  if (!page) return;
  for (IPVis* v = page->first; v;) {
    IPVis* next = ipVisNextInOrder(v);
    if (v->type == IP_VIS_TEXT && v->glyphs && v->glyphCount > 0) {
      int32_t kept = 0;
      // Kept glyphs slide forward in the same array in their old order, so nothing is allocated:
      // of five glyphs with two deleted, the first three places are used.
      for (int32_t i = 0; i < v->glyphCount; i++)
        if (v->glyphs[i].code != IP_GLYPH_DELETED) v->glyphs[kept++] = v->glyphs[i];
      if (kept != v->glyphCount) {
        v->glyphCount = kept;
        if (kept == 0) {
          // A run with no glyphs left is also taken out of its text line, which would otherwise
          // still hold an object that is no longer on the page.
          int32_t at;
          tline* line = ipTLFindCharOnPage(page, v, &at);
          if (line) (void)ipTLRemoveCharAt(line, at);
          v->glyphs = nullptr;
          // A group holding it is behind us in drawing order; what follows it stays valid.
          ipVisUnlink(page, v);
        } else {
          ipTextUpdateBounds(v);
        }
      }
    }
    v = next;
  }
}

int32_t* ipPageGetLinkedPages(IPPage* page, int32_t* count) {
  if (count) *count = 0;
  if (!page) return nullptr;
  int32_t galleys = 0;
  for (galley* gal = ipTLPageGetGalleys(page); gal; gal = gal->next) galleys++;
  if (galleys == 0) return nullptr;
  size_t bytes;
  // Each galley can add up to three indexes, from NextPg, PrevPg and its line chain, so two
  // galleys get room for six. That bound is what lets addIndex work without a check; repeats and
  // the page's own index are left out.
  if (!kvoSizeMul(static_cast<size_t>(galleys), 3 * sizeof(int32_t), &bytes)) return nullptr;
  int32_t* out = static_cast<int32_t*>(kvoMalloc(bytes, "ipPageGetLinkedPages"));
  if (!out) return nullptr;
  int32_t n = 0;
  for (galley* gal = ipTLPageGetGalleys(page); gal; gal = gal->next) {
    int32_t found[3] = {linkedPageIndex(page->doc, gal->dict, "NextPg"), linkedPageIndex(page->doc, gal->dict, "PrevPg"),
                        ipTLGalleyChainPage(gal->first)};
    for (int32_t index : found)
      if (index >= 0 && index != page->index) addIndex(out, &n, index);
  }
  if (n == 0) {
    free(out);
    return nullptr;
  }
  if (count) *count = n;
  return out;
}

void ipPageClearGalleyLinks(IPPage* page, IPPage* other) {
  if (!page || !other || page == other) return;
  for (galley* gal = ipTLPageGetGalleys(page); gal; gal = gal->next) {
    for (tline* line = gal->first; line && line->gal == gal; line = line->next) {
      // The link is cleared on both sides, so a walk from either page ends at its own lines. Links
      // to pages other than `other` are kept.
      if (line->prev && line->prev->page == other) {
        line->prev->next = nullptr;
        line->prev = nullptr;
      }
      tline* after = line->next;
      if (after && after->page == other) {
        // The paragraph went on over there: the line's part of it keeps that style (its own
        // chain now ends with a paragraph mark carrying it).
        IPDict* style = ipTLEndsWithParaMark(line) ? nullptr : ipTLGetParaStyle(after, nullptr);
        // The paragraph style was fetched above, before this cut, while the line after it was
        // still joined to the chain.
        line->next = nullptr;
        after->prev = nullptr;
        if (style && ipTLSetParaStyle(line, style) != 0) kvoClearError();
        ipPageSetModified(page);
        break;
      }
    }
  }
}

void ipPageRetidyGalleys(IPPage* page) {
  if (!page) return;
  withTidySuspended(page->doc, [page]() {
    for (galley* gal = ipTLPageGetGalleys(page); gal; gal = gal->next) {
      tline* head = ipTLGetFirst(gal->first);
      if (!head) continue;
      bool seen = false;
      // Galleys in one chain share the same first line, so comparing it with those of the earlier
      // galleys makes sure each chain is tidied once: A and B linked plus C alone give two runs.
      for (galley* g = ipTLPageGetGalleys(page); g != gal && !seen; g = g->next) seen = ipTLGetFirst(g->first) == head;
      if (!seen) retidyChain(head);
    }
  });
}

void ipPageRetidyGalley(tline* chain) {
  if (!chain || !chain->page) return;
  // The overset remedy is a setting outside this page, so it is set to 0 only around the tidying
  // and then put back.
  int32_t remedy = ipGetOversetRemedy();
  ipSetOversetRemedy(0);
  withTidySuspended(chain->page->doc, [chain]() { retidyChain(ipTLGetFirst(chain)); });
  ipSetOversetRemedy(remedy);
}

int ipPageHasClippedText(IPPage* page) {
  if (!page) return 0;
  for (galley* gal = ipTLPageGetGalleys(page); gal; gal = gal->next) {
    kvoProgressMessage(ipGetProgress(), 0, "%hs", ipGStrTranslate("Checking text..."));
    if (!gal->deleted && ipTLHasClippedText(gal->first)) return 1;
  }
  return 0;
}

int ipPageAllowGalleyClips(IPPage* page) {
  if (!page) return 0;
  for (galley* gal = ipTLPageGetGalleys(page); gal; gal = gal->next)
    if (!gal->deleted && gal->first && ipTLHasClippedText(gal->first))
      if (int rc = ipTLGalleySetAllowClipped(gal->first)) return rc;
  return 0;
}

int ipPageDeleteGalleyClips(IPPage* page) {
  // Does nothing unless the clip deletion setting is on, and then no undo step is opened either.
  if (!page || !ipGetClipDeletion()) return 0;
  IPSelect* select = ipDocGetSelect(page->doc);
  if (int rc = ipSelectUndoBegin(select, ipGStrTranslate("Delete clips"))) return rc;
  int rc = 0;
  // The first failure ends the loop but not the function: the undo step opened above must still be
  // closed. That first error is the one returned.
  for (galley* gal = ipTLPageGetGalleys(page); gal && !rc; gal = gal->next)
    if (!gal->deleted && gal->first) rc = ipTLRemoveClipUndoable(gal->first);
  // A step that recorded nothing (no galley had a clip) ends with 26: nothing failed.
  int end = ipSelectUndoEnd(select);
  return rc ? rc : (end == KVO_ERR_NOT_AVAILABLE ? 0 : end);
}

int ipPageRemoveTextClips(IPPage* page) {
  if (!page) return 0;
  for (galley* gal = ipTLPageGetGalleys(page); gal; gal = gal->next)
    if (!gal->deleted && ipTLHasClippedText(gal->first))
      if (int rc = ipTLRemoveTextClips(gal->first)) return rc;
  return 0;
}

galley* ipPageFindGalleyAt(IPPage* page, float x, float y) {
  if (!page) return nullptr;
  KVOPoint p{x, y};
  // Returns the first match in the galley list, which is not a topmost test. The quad is used and
  // not the box, so the empty corners around a turned galley do not count as hits.
  for (galley* gal = ipTLPageGetGalleys(page); gal; gal = gal->next) {
    if (!gal->first || gal->exclusion || ipTLGalleyIsLocked(gal)) continue;
    if (kvoQuadContainsPoint(&gal->group.quad, &p)) return gal;
  }
  return nullptr;
}

galley* ipPageFindFieldGalleyAt(IPPage* page, int textPlusOnly, float x, float y, float tolerance) {
  if (!page) return nullptr;
  KVOPoint p{x, y};
  IPTLHitCollector collector{nullptr, 0, textPlusOnly};
  // Cheap tests sort out galleys first, then each remaining one offers its candidates to the
  // collector, which holds the best so far across all galleys.
  for (galley* gal = ipTLPageGetGalleys(page); gal; gal = gal->next) {
    if (!gal->first || gal->deleted || ipVisIsHidden(page, &gal->group)) continue;
    if (textPlusOnly && !ipTLGalleyIsTextPlus(gal)) continue;
    if (!kvoQuadContainsPointTol(&gal->group.quad, &p, tolerance)) continue;
    ipTLGalleyHitCandidates(&collector, page, gal->first, &p, tolerance);
  }
  galley* best = collector.best;
  // Only the best candidate is confirmed; if it fails, the result is null and no second choice is
  // tried.
  if (best && ipTLGalleyHasTextOnPage(best) && ipTLGalleyConfirmHit(best, page, x, y, tolerance)) return best;
  return nullptr;
}

int ipPageRedactTextInRect(IPPage* page, const KVORect* rect) {
  if (!page || !rect) return 0;
  KVORect area = *rect;
  kvoRectNormalise(&area);
  IPSelect* select = ipDocGetSelect(page->doc);
  for (galley* gal = ipTLPageGetGalleys(page); gal; gal = gal->next) {
    if (gal->deleted) continue;
    for (tline* line = gal->first; line && line->gal == gal; line = line->next) {
      if (line->count <= 0) continue;
      KVORect box = line->box;
      kvoRectNormalise(&box);
      // A line takes part only when its whole box lies in the area, with no tolerance: for an area
      // from 100 to 300, a line starting at 99 is left alone.
      if (!kvoRectInsideTol(&box, &area, 0)) continue;
      // Runs from the last character to the first, because removing one moves the later ones down
      // and a forward loop would skip every second character.
      for (int32_t i = line->count - 1; i >= 0; i--) {
        IPVis* c = line->chars[i];
        // The character is saved for undo before it leaves the page and the line; a failure stops
        // here, with the characters already handled still removed.
        if (int rc = ipSelectUndoSaveChar(select, c, page->index, nullptr, 1, line)) return rc;
        ipPageRemoveVisObject(page, c);
        (void)ipTLRemoveCharAt(line, i);
      }
      line->dirty = line->changed = 1;
    }
  }
  return 0;
}

int ipPageRedactRects(IPPage* page, const KVORect* rects, int32_t count, const char* label) {
  if (!page || !rects || count <= 0) return 0;
  IPSelect* select = ipDocGetSelect(page->doc);
  // An earlier selection is cleared first, or the delete below would take its objects as well. The
  // selection is cleared again before the text lines are handled, since its objects are gone by
  // then.
  if (int rc = ipSelectClear(select)) return rc;
  if (int rc = ipSelectRects(page->index, select, rects, count)) return rc;
  if (int rc = ipSelectDelete(select, page->index, label, nullptr)) return rc;
  if (int rc = ipSelectClear(select)) return rc;
  for (int32_t i = 0; i < count; i++)
    if (int rc = ipPageRedactTextInRect(page, &rects[i])) return rc;
  return 0;
}

int ipPageSplitTextAtSpaces(IPPage* page) {
  if (!page) return 0;
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) {
    if (v->type != IP_VIS_TEXT || !v->glyphs) continue;
    // The walk goes on with the second part, whose first glyph is never a split point.
    for (int32_t i = 1; i < v->glyphCount - 1; i++) {
      if (v->glyphs[i].unicode > 32) continue;
      IPVis* second = ipTextSplitAt(page, v, i);
      if (!second) return ipdm::errOr(KVO_ERR_MEMORY);
      // "ab cd ef" is split at index 2 into "ab" and " cd ef", then the second part into " cd" and
      // " ef": a space starts the new part. Setting i to 0 makes the loop go on at glyph 1, and a
      // space that is the last glyph is not a split point.
      v = second;
      i = 0;
    }
  }
  return 0;
}
