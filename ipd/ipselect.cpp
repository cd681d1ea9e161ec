// Object selection of a document and its undo stack. The selection is a buffer of object
// pointers on one page (slots given up hold null and are skipped; the buffer is emptied when
// the count returns to 0). Rectangle selection walks the page's top-level list, entering clip
// groups and judging other groups whole; paths are judged by their geometry (ipd/ipvisual.h).
// Undo entries and the side records of marks are bump-allocated from the selection's arena,
// entry first, so releasing a popped entry rewinds the arena over its side record too; the
// stack keeps pointers in push order and reuses slots above its top. Steps are a begin mark
// and an end mark carrying the same level. Undo reverses deletions (the object linked back
// between its saved neighbours, the page's last object following) and transforms (the inverse
// matrix applied); forgotten entries and text-layout kinds whose reversal belongs to the text
// layout are dropped unreversed. Failures: 4 when memory runs out (the step being built stays
// on the stack), 21 "No undos left", 19 "non-invertible matrix". The selection and its stack
// are used by the thread working on the document; nothing is locked.
#include "ipd/ipselect.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoQuad.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipform.h"
#include "ipd/iperror.h"
#include "ipd/ipguides.h"
#include "ipd/ipgroup.h"
#include "ipd/ippage.h"
#include "ipd/ippageops.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipsettings.h"
#include "ipd/ipundo.h"
#include "ipd/ipvisual.h"

namespace {

// ---- selection slots ----

int32_t slotCount(const IPSelect* s) {
  return s->selected ? static_cast<int32_t>(kvoBufferGetLength(s->selected) / sizeof(IPVis*)) : 0;
}

IPVis** slots(const IPSelect* s) { return reinterpret_cast<IPVis**>(kvoBufferGetData(s->selected)); }

bool promotable(const IPVis* v) {
  if (v->type != IP_VIS_GROUP) return false;
  switch (v->groupKind) {
    case IP_GROUP_SELECT:
    case IP_GROUP_SHADE:
    case IP_GROUP_FORM:
    case IP_GROUP_GALLEY:
      return true;
    default:
      return false;
  }
}

bool isGuidePath(const IPVis* v) { return ipPathGetGuideFlags(v) != 0; }

// Removes the object from its slot; whether it sat in one.
bool removeSlot(IPSelect* s, const IPVis* v) {
  IPVis** a = slots(s);
  for (int32_t i = 0, n = slotCount(s); i < n; i++) {
    if (a[i] != v) continue;
    a[i] = nullptr;
    if (--s->selectedCount <= 0) {
      s->selectedCount = 0;
      kvoBufferClear(s->selected);
    }
    return true;
  }
  return false;
}

int addRaw(IPSelect* s, IPPage* page, IPVis* v) {
  if (ipSelectIsSelected(s, v)) return 0;
  // All selected objects lie on one page: a page change starts a new selection.
  if (s->selectedCount > 0 && s->selectPageRecord != page) ipSelectClear(s);
  if (kvoBufferAppendPtr(s->selected, v)) {
    IP_ERR(KVO_ERR_MEMORY, "ipSelectAdd");
    return KVO_ERR_MEMORY;
  }
  s->selectedCount++;
  s->selectPage = page ? page->index : -1;
  s->selectPageRecord = page;
  return 0;
}

// Adds or removes one object; locked objects, guides while guides are hidden and objects of
// switched-off optional content are refused.
int toggle(IPSelect* s, IPPage* page, IPVis* v) {
  if (!v || v->locked || ipVisIsHidden(page, v)) return 0;
  if (isGuidePath(v) && !ipDocGetShowGuides(s->doc)) return 0;
  if (removeSlot(s, v)) return 0;
  return ipSelectAdd(s, page, v, 0);
}

// With guide paths and other objects selected together, the guide paths are given up.
void dropMixedGuides(IPSelect* s) {
  bool guides = false, others = false;
  IPVis** a = slots(s);
  for (int32_t i = 0, n = slotCount(s); i < n; i++) {
    if (!a[i]) continue;
    (isGuidePath(a[i]) ? guides : others) = true;
  }
  if (!guides || !others) return;
  for (int32_t i = 0, n = slotCount(s); i < n; i++)
    if (a[i] && isGuidePath(a[i])) removeSlot(s, a[i]);
}

// The clip paths that apply to an object: a text object's own clip path and the first child
// of each enclosing clip group.
bool clipsMeet(const IPVis* v, const KVORect& r) {
  if (v->type == IP_VIS_TEXT && v->clipPath) {
    KVORect box = ipRectNormalised(v->clipPath->bbox);
    if (!kvoRectsIntersect(&box, &r)) return false;
  }
  for (const IPVis* g = v->parent; g; g = g->parent) {
    if (g->type != IP_VIS_GROUP || g->groupKind != IP_GROUP_CLIP || !g->child || !g->child->clip) continue;
    KVORect box = ipRectNormalised(g->child->bbox);
    if (!kvoRectsIntersect(&box, &r)) return false;
  }
  return true;
}

bool touches(IPVis* v, const KVORect& r);

// The shape test of rectangle selection by the kind of object.
bool shapeMeets(IPVis* v, const KVORect& r) {
  switch (v->type) {
    case IP_VIS_TEXT:
    case IP_VIS_IMAGE:
    case IP_VIS_INLINE_IMAGE:
      return clipsMeet(v, r);
    case IP_VIS_PATH:
      return ipVisHitRect(v, &r) != 0;
    case IP_VIS_GROUP:
      if (v->groupKind == IP_GROUP_SHADE) return v->child && touches(v->child, r);
      for (IPVis* c = v->child; c; c = c->next)
        if (touches(c, r)) return true;
      return false;
    default:
      return false;
  }
}

// Touch mode: the box overlaps the rectangle (touching edges do not count) and lies inside it
// or the shape meets it. The stored box is normalised in place.
bool touches(IPVis* v, const KVORect& r) {
  kvoRectNormalise(&v->bbox);
  if (!kvoRectsIntersect(&v->bbox, &r)) return false;
  if (kvoRectInsideTol(&v->bbox, &r, 0.1f)) return true;
  return shapeMeets(v, r);
}

// The line-overlap test of ipSelectObjectsInRects. A group passes when it has members and
// every one of them passes: judged by its first member alone, a group reaching far beyond the
// rectangle would be taken whole (and a redaction would delete what lies outside its area).
bool insideTol(IPVis* v, const KVORect& r) {
  if (!v) return false;
  if (v->type == IP_VIS_GROUP) {
    if (!v->child) return false;
    for (IPVis* c = v->child; c; c = c->next)
      if (!insideTol(c, r)) return false;
    return true;
  }
  KVORect box = ipRectNormalised(v->bbox);
  if (!kvoRectsIntersect(&box, &r)) return false;
  if (kvoRectInsideTol(&box, &r, 1.0f)) return true;
  if (v->type != IP_VIS_TEXT) return false;
  double above = box.top - r.top, below = r.bottom - box.bottom;
  if (above <= 0 && below <= 0) return true;
  if (above > 0 && below > 0) return false;
  return (above > 0 ? above : below) < 1.0;
}

// Side record of a colour or line-width entry: how the object was painted.
struct PaintSide {
  IPColour fill;
  IPColour stroke;
  uint8_t paint;
  uint8_t textRender;
  float lineWidth;
  float drawnWidth;
};

// Calls fn for every object of the list, entering clip groups; stops at the first failure.
template <typename Fn>
int walkList(IPVis* first, Fn fn) {
  for (IPVis* v = first; v; v = v->next) {
    if (v->type == IP_VIS_GROUP && v->groupKind == IP_GROUP_CLIP) {
      if (int rc = walkList(v->child, fn)) return rc;
      continue;
    }
    if (int rc = fn(v)) return rc;
  }
  return 0;
}

// The page of the selection with one use added and its display list made; null with the error.
IPPage* fetchPage(IPSelect* s, int32_t pageIndex, int* code) {
  IPPage* page = ipDocGetPage(s->doc, pageIndex);
  if (!page) {
    *code = ipdm::errOr(KVO_ERR_NO_SUCH_OBJECT);
    return nullptr;
  }
  *code = 0;
  ipPageGetFirstVisObject(page, code);
  if (*code) {
    ipPageRelease(page);
    return nullptr;
  }
  return page;
}

// The loaded page record that holds the selection's objects of the page, or null.
IPPage* selectionPage(IPSelect* s, int32_t pageIndex) {
  if (s->selectedCount <= 0 || s->selectPage != pageIndex) return nullptr;
  return s->selectPageRecord;
}

// ---- undo entries ----

// Copies at most 39 bytes of the label, not cutting a UTF-8 sequence in two.
void copyLabel(char* out, const char* label) {
  out[0] = 0;
  if (!label) return;
  size_t n = strnlen(label, IP_UNDO_LABEL);
  if (n > IP_UNDO_LABEL - 1) {
    n = IP_UNDO_LABEL - 1;
    while (n > 0 && (static_cast<unsigned char>(label[n]) & 0xC0) == 0x80) n--;
  }
  memcpy(out, label, n);
  out[n] = 0;
}

IPUndoEntry* newEntry(IPSelect* s, uint16_t type, const char* label) { return ipSelectUndoNewEntry(s, type, label); }

IPUndoEntry** undoSlots(const IPSelect* s) { return reinterpret_cast<IPUndoEntry**>(kvoBufferGetData(s->undo)); }

bool isMark(const IPUndoEntry* e) { return e->type == IP_UNDO_BEGIN || e->type == IP_UNDO_END; }

const IPUndoMark* markOf(const IPUndoEntry* e) { return static_cast<const IPUndoMark*>(e->side); }

// The page record holding the page's objects now: the loaded record, else none (error cleared).
IPPage* loadedPage(IPSelect* s, int32_t pageIndex) {
  int32_t saved = kvoErrorCode();
  IPPage* page = ipDocGetLoadedPage(s->doc, pageIndex);
  if (!page && !saved) kvoClearError();
  return page;
}

// An entry about the object with its place in its list.
IPUndoEntry* objectEntry(IPSelect* s, uint16_t type, const char* label, IPVis* object, int32_t pageIndex,
                         IPPage* page) {
  return ipSelectUndoNewObjectEntry(s, type, label, object, pageIndex, page);
}

void addRepaint(IPUndoInfo* info, const IPVis* v) {
  if (!v) return;
  ipRectAddBox(&info->repaint, &v->bbox);
}

}  // namespace

IPUndoEntry* ipSelectUndoNewEntry(IPSelect* s, uint16_t type, const char* label) {
  IPUndoEntry* e = static_cast<IPUndoEntry*>(kvoChainCalloc(s->arena, sizeof(IPUndoEntry)));
  if (!e) {
    IP_ERR(KVO_ERR_MEMORY, "ipSelectUndo entry");
    return nullptr;
  }
  e->type = type;
  copyLabel(e->label, label);
  return e;
}

namespace {

// The nearest form group holding the entry's object (or, without one, the list it names).
IPVis* entryForm(const IPUndoEntry* e) {
  if (e->object) return ipVisGetEnclosingForm(e->object);
  if (ipFormGetRecord(e->parent)) return e->parent;
  return ipVisGetEnclosingForm(e->parent);
}

// Notes the streams of the enclosing forms not changed yet. 0 or the memory error.
int saveCleanForms(IPSelect* s, IPUndoEntry* e) {
  int32_t n = 0;
  bool clean = false;
  for (IPVis* g = entryForm(e); g; g = ipVisGetEnclosingForm(g), n++) {
    IPFormRecord* rec = ipFormGetRecord(g);
    clean = clean || (rec && !rec->modified);
  }
  if (!clean) return 0;
  e->cleanForms = static_cast<IPStream**>(kvoChainCalloc(s->arena, sizeof(IPStream*) * static_cast<size_t>(n)));
  if (!e->cleanForms) {
    IP_ERR(KVO_ERR_MEMORY, "ipSelectUndo entry");
    return KVO_ERR_MEMORY;
  }
  e->formCount = n;
  int32_t i = 0;
  for (IPVis* g = entryForm(e); g && i < n; g = ipVisGetEnclosingForm(g), i++) {
    IPFormRecord* rec = ipFormGetRecord(g);
    if (rec && !rec->modified) e->cleanForms[i] = rec->stream;
  }
  return 0;
}

// After the entry was reversed: every enclosing form counts as changed, except one that was
// unchanged when the entry was made and still draws the same stream (the reversal brought its
// objects back to what that stream holds, so it is drawn by reference again).
void restoreCleanForms(const IPUndoEntry* e) {
  if (ipGetFormEditFlag()) return;
  int32_t i = 0;
  for (IPVis* g = entryForm(e); g; g = ipVisGetEnclosingForm(g), i++) {
    IPFormRecord* rec = ipFormGetRecord(g);
    if (!rec) continue;
    bool clean = e->cleanForms && i < e->formCount && e->cleanForms[i] && e->cleanForms[i] == rec->stream;
    rec->modified = clean ? 0 : 1;
  }
}

}  // namespace

IPUndoEntry* ipSelectUndoNewObjectEntry(IPSelect* s, uint16_t type, const char* label, IPVis* object,
                                        int32_t pageIndex, IPPage* page) {
  IPUndoEntry* e = ipSelectUndoNewEntry(s, type, label);
  if (!e) return nullptr;
  e->object = object;
  if (object) {
    e->previous = object->prev;
    e->next = object->next;
    e->parent = object->parent;
  }
  e->page = pageIndex;
  e->pageRecord = page;
  if (saveCleanForms(s, e)) return nullptr;
  return e;
}

void ipSelectUndoRelink(IPSelect* s, IPUndoEntry* e, IPUndoInfo* info) {
  IPVis* v = e->object;
  IPPage* page = e->pageRecord;
  if (!v || !page) return;
  // An entry saved for an object that stayed in its list (a character whose clip was taken
  // off) must not link it a second time.
  if (ipVisIsLinked(page, v)) {
    addRepaint(info, v);
    return;
  }
  IPVis* prev = e->previous;
  v->parent = prev ? prev->parent : e->parent;
  v->prev = prev;
  if (prev) {
    v->next = prev->next;
    prev->next = v;
  } else if (e->parent) {
    v->next = e->parent->child;
    e->parent->child = v;
  } else {
    v->next = page->first;
    page->first = v;
  }
  if (v->next) v->next->prev = v;
  IPVis* before = ipVisPrevInOrder(v);
  if (!page->last || page->last == before) {
    IPVis* deepest = v;
    while (deepest->type == IP_VIS_GROUP && deepest->child) {
      deepest = deepest->child;
      while (deepest->next) deepest = deepest->next;
    }
    page->last = deepest;
  }
  ipPageSetModified(page);
  addRepaint(info, v);
  if (e->reselect) {
    ipSelectAdd(s, page, v, 1);
    info->object = v;
  }
}

namespace {

void relink(IPSelect* s, IPUndoEntry* e, IPUndoInfo* info) { ipSelectUndoRelink(s, e, info); }


// Takes an object of a cut run out of the page: objects that entries below put back (moved
// objects) are unlinked on their own; groups made to carry them give them up first.
void detachRun(IPPage* page, IPVis* v, const std::unordered_set<const IPVis*>& kept) {
  if (!kept.count(v) && v->type == IP_VIS_GROUP) {
    IPVis* c = v->child;
    while (c) {
      IPVis* next = c->next;
      detachRun(page, c, kept);
      c = next;
    }
  }
  ipVisUnlink(page, v);
}

// Undoes an inserted run: the run from the saved anchor's next (or the head of its list) up
// to the saved follower is cut out. The objects of the deletion entries of the same step
// (below this entry, down to its begin mark) are kept whole for their entries to relink.
void cutPastedRun(IPSelect* s, IPUndoEntry* e, IPUndoInfo* info) {
  IPPage* page = e->pageRecord;
  if (!page) return;
  std::unordered_set<const IPVis*> kept;
  IPUndoEntry** a = undoSlots(s);
  for (int32_t i = s->undoTop - 1; i >= 0; i--) {
    if (a[i] == e) continue;
    if (a[i]->type == IP_UNDO_BEGIN) break;
    if (a[i]->type == IP_UNDO_DELETE && a[i]->object) kept.insert(a[i]->object);
  }
  IPVis* v = e->previous ? e->previous->next : e->parent ? e->parent->child : page->first;
  while (v && v != e->next) {
    IPVis* next = v->next;
    addRepaint(info, v);
    detachRun(page, v, kept);
    v = next;
  }
  ipPageRecomputeLast(page);
  ipPageSetModified(page);
  ipSelectClear(s);
}

// Undoes a dissolved group: it takes its children back and returns to its place.
void regroup(IPSelect* s, IPUndoEntry* e, IPUndoInfo* info) {
  IPVis* g = e->parent;
  IPPage* page = e->pageRecord;
  if (!g || !page || !e->object || !e->last) return;
  ipGroupTakeRun(page, g, e->object, e->last);
  ipSelectAdd(s, page, g, 1);
  addRepaint(info, g);
}

// Reverses one entry that is not a mark. 0 or the error.
int reverse(IPSelect* s, IPUndoEntry* e, IPUndoInfo* info) {
  switch (e->type) {
    case IP_UNDO_MOVE:
    case IP_UNDO_SCALE:
    case IP_UNDO_ROTATE: {
      if (!e->object || !e->pageRecord) return 0;
      addRepaint(info, e->object);
      if (int rc = ipSelectUndoTransform(e->pageRecord, e->object, e->type, &e->matrix, e->value)) return rc;
      addRepaint(info, e->object);
      ipPageSetModified(e->pageRecord);
      return 0;
    }
    case IP_UNDO_DELETE:
    case IP_TLUNDO_DELETE_OBJECT:
      relink(s, e, info);
      return 0;
    case IP_UNDO_FILL_COLOUR:
    case IP_UNDO_STROKE_COLOUR:
    case IP_UNDO_LINE_WIDTH: {
      const PaintSide* side = static_cast<const PaintSide*>(e->side);
      if (!e->object || !e->pageRecord || !side) return 0;
      IPVis* v = e->object;
      if (e->type == IP_UNDO_LINE_WIDTH) {
        ipVisSetLineWidth(e->pageRecord, v, side->drawnWidth, side->lineWidth);
      } else {
        (e->type == IP_UNDO_FILL_COLOUR ? v->fill : v->stroke) =
            e->type == IP_UNDO_FILL_COLOUR ? side->fill : side->stroke;
        v->paint = side->paint;
        v->textRender = side->textRender;
        if (v->type == IP_VIS_TEXT) v->lineWidth = side->lineWidth;
      }
      if (e->reselect) ipSelectAdd(s, e->pageRecord, v, 1);
      addRepaint(info, v);
      ipPageSetModified(e->pageRecord);
      return 0;
    }
    case IP_UNDO_PASTE:
      cutPastedRun(s, e, info);
      return 0;
    case IP_UNDO_UNGROUP:
      regroup(s, e, info);
      return 0;
    case IP_UNDO_TEXT_CLIP:
      if (!e->object || !e->pageRecord) return 0;
      for (IPVis* c = e->object->child; c; c = c->next)
        if (c->type == IP_VIS_TEXT) ipTextSetRenderMode(c, 7);
      ipGroupUpdateQuad(e->object);
      addRepaint(info, e->object);
      ipPageSetModified(e->pageRecord);
      return 0;
    default:
      // The attribute, page, annotation and redaction kinds (ipd/ipundo); forgotten entries and
      // text-layout kinds whose reversal is the text layout's do nothing there.
      return ipUndoReverseEntry(s, e, info);
  }
}

// Unwinds the step on top: from its end mark down to the begin mark of its level; without an
// end mark, the text-layout entries on top down to a begin mark or another kind of entry.
int undoStep(IPSelect* s, IPUndoInfo* info) {
  int32_t level = -1;
  IPUndoEntry* top = ipSelectUndoPeek(s);
  if (top->type == IP_UNDO_END) {
    level = markOf(top) ? markOf(top)->level : 0;
    ipSelectUndoPop(s);
    ipSelectUndoRelease(s, top);
  }
  bool pageSet = false;
  while (IPUndoEntry* e = ipSelectUndoPeek(s)) {
    if (e->type == IP_UNDO_BEGIN && (level < 0 || !markOf(e) || markOf(e)->level == level)) {
      ipSelectUndoPop(s);
      info->tool = e->page;
      ipSelectUndoRelease(s, e);
      break;
    }
    // Without an end mark the step is the run of text-layout entries on top.
    if (level < 0 && e->type < IP_UNDO_TEXT_LAYOUT && e->type != IP_UNDO_BEGIN) break;
    if (!isMark(e)) {
      // A failed reversal leaves the entry on the stack; those reversed stay reversed.
      if (int rc = reverse(s, e, info)) return rc;
      if (e->pageRecord) restoreCleanForms(e);
      if (!pageSet) {
        info->page = e->page;
        pageSet = true;
      }
    }
    ipSelectUndoPop(s);
    ipSelectUndoRelease(s, e);
  }
  return 0;
}

}  // namespace

// ---- selection ----

int ipSelectClear(IPSelect* select) {
  if (!select) return 0;
  if (select->selected) kvoBufferClear(select->selected);
  select->selectedCount = 0;
  return 0;
}

int ipSelectAdd(IPSelect* select, IPPage* page, IPVis* object, int keepAsIs) {
  if (!select || !object) return 0;
  IPVis* target = object;
  if (!keepAsIs)
    for (IPVis* g = object->parent; g; g = g->parent)
      if (promotable(g)) target = g;
  return addRaw(select, page, target);
}

int ipSelectIsSelected(const IPSelect* select, const IPVis* object) {
  if (!select || !object || select->selectedCount <= 0) return 0;
  IPVis** a = slots(select);
  for (int32_t i = 0, n = slotCount(select); i < n; i++) {
    if (!a[i]) continue;
    for (const IPVis* v = object; v; v = v->parent)
      if (v == a[i]) return 1;
  }
  return 0;
}

int32_t ipSelectGetPage(const IPSelect* select) { return select ? select->selectPage : -1; }

int32_t ipSelectCount(const IPSelect* select) { return select ? select->selectedCount : 0; }

int ipSelectRect(IPSelect* select, int32_t pageIndex, const KVORect* rect) {
  if (!select || !rect) return 0;
  KVORect r = ipRectNormalised(*rect);
  kvoClearError();
  int code = 0;
  IPPage* page = fetchPage(select, pageIndex, &code);
  if (!page) return code;
  int rc = walkList(page->first, [&](IPVis* v) {
    if (!ipVisIsSelectable(v) || !touches(v, r)) return 0;
    return toggle(select, page, v);
  });
  dropMixedGuides(select);
  ipPageRelease(page);
  return rc;
}

int ipSelectAtPoint(IPSelect* select, int32_t pageIndex, const KVOPoint* point, int* removed, float tolerance) {
  if (removed) *removed = 0;
  if (!select || !point) return 0;
  kvoClearError();
  int code = 0;
  IPPage* page = fetchPage(select, pageIndex, &code);
  if (!page) return code;
  // The last object hit in drawing order is the topmost; guides only while they are shown.
  IPVis* top = nullptr;
  walkList(page->first, [&](IPVis* v) {
    if (!ipVisIsSelectable(v) || ipVisIsHidden(page, v)) return 0;
    if (isGuidePath(v) && !ipDocGetShowGuides(select->doc)) return 0;
    if (ipVisHitPointTol(v, point, tolerance)) top = v;
    kvoClearError();
    return 0;
  });
  int rc = 0;
  if (top && !top->locked) {
    bool was = ipSelectIsSelected(select, top) != 0;
    rc = toggle(select, page, top);
    if (removed) *removed = was && !ipSelectIsSelected(select, top);
  }
  dropMixedGuides(select);
  ipPageRelease(page);
  return rc;
}

int ipSelectObjectsInRects(void* unused, int32_t pageIndex, IPSelect* select, const KVORect* rects,
                           int32_t count) {
  (void)unused;
  if (!select || !rects || count <= 0) return 0;
  int code = 0;
  IPPage* page = fetchPage(select, pageIndex, &code);
  if (!page) return code;
  int rc = walkList(page->first, [&](IPVis* v) {
    if (!ipVisIsSelectable(v) || ipVisIsHidden(page, v)) return 0;
    for (int32_t i = 0; i < count; i++)
      if (insideTol(v, ipRectNormalised(rects[i]))) return addRaw(select, page, v);
    return 0;
  });
  ipPageRelease(page);
  return rc;
}

namespace {

// Applies the matrix to every selected object of the page; with undo, as one step of the
// label with an entry of the type per object. The union of the new boxes goes to out.
int transformSelection(IPSelect* select, int32_t pageIndex, const IPMatrix& m, uint16_t type, const char* label,
                       float value, KVORect* out, int undo) {
  if (out) *out = KVORect{0, 0, 0, 0};
  if (!select) return 0;
  IPPage* page = selectionPage(select, pageIndex);
  if (!page) return 0;
  if (undo) {
    if (int rc = ipSelectUndoBegin(select, label)) return rc;
  }
  IPVis** a = slots(select);
  for (int32_t i = 0, n = slotCount(select); i < n; i++) {
    IPVis* v = a[i];
    if (!v) continue;
    if (undo && !select->suspended) {
      IPUndoEntry* e = objectEntry(select, type, label, v, pageIndex, page);
      if (!e) return KVO_ERR_MEMORY;
      e->matrix = m;
      e->value = value;
      if (int rc = ipSelectUndoPush(select, e)) return rc;
    }
    if (int rc = ipVisTransform(page, v, 1.0f, &m)) return rc;
    if (out) ipRectAddBox(out, &v->bbox);
  }
  ipPageSetModified(page);
  if (undo) {
    int rc = ipSelectUndoEnd(select);
    if (rc && rc != KVO_ERR_NOT_AVAILABLE) return rc;
  }
  return 0;
}

// Calls fn for the object, or for every object inside a group; stops at the first failure.
template <typename Fn>
int forLeaves(IPVis* v, Fn fn) {
  if (!v) return 0;
  if (v->type != IP_VIS_GROUP) return fn(v);
  for (IPVis* c = v->child; c; c = c->next)
    if (int rc = forLeaves(c, fn)) return rc;
  return 0;
}

}  // namespace

int ipSelectScale(IPSelect* select, const KVOPoint* anchor, double sx, double sy, KVORect* out, int32_t pageIndex,
                  int undo) {
  if (out) *out = KVORect{0, 0, 0, 0};
  if (!select || !anchor) return 0;
  IPMatrix m{static_cast<float>(sx), 0, 0, static_cast<float>(sy), static_cast<float>(anchor->x - sx * anchor->x),
             static_cast<float>(anchor->y - sy * anchor->y)};
  return transformSelection(select, pageIndex, m, IP_UNDO_SCALE, "scale", static_cast<float>(sx), out, undo);
}

int ipSelectMove(IPSelect* select, float dx, float dy, int32_t pageIndex) {
  IPMatrix m{1, 0, 0, 1, dx, dy};
  return transformSelection(select, pageIndex, m, IP_UNDO_MOVE, "move", 1.0f, nullptr, 1);
}

int ipSelectRotate(IPSelect* select, const KVOPoint* centre, double radians, int32_t pageIndex) {
  if (!centre) return 0;
  IPMatrix m;
  ipMatrixMakeRotationAboutPoint(&m, centre, radians);
  return transformSelection(select, pageIndex, m, IP_UNDO_SCALE, "rotate", 1.0f, nullptr, 1);
}

int ipSelectUndoTransform(IPPage* page, IPVis* object, int type, const IPMatrix* matrix, float value) {
  (void)type;
  if (!object || !matrix) return 0;
  IPMatrix inverse;
  if (calcInverseMatrix(&inverse, matrix)) {
    kvoClearError();
    ipMatrixSetIdentity(&inverse);
  }
  float scale = std::fabs(value) < 5e-4f ? 1.0f : 1.0f / value;
  return ipVisTransform(page, object, scale, &inverse);
}

int ipSelectSetPaintColour(IPSelect* select, const IPColour* colour, int32_t pageIndex, int which, int convert) {
  if (!select || !colour || (which != 1 && which != 2)) return 0;
  IPPage* page = selectionPage(select, pageIndex);
  if (!page) return 0;
  uint16_t type = which == 1 ? IP_UNDO_FILL_COLOUR : IP_UNDO_STROKE_COLOUR;
  int changed = 0;
  IPVis** a = slots(select);
  for (int32_t i = 0, n = slotCount(select); i < n; i++) {
    int rc = forLeaves(a[i], [&](IPVis* v) -> int {
      if (v->type != IP_VIS_PATH && v->type != IP_VIS_TEXT) return 0;
      if (!ipVisIsSelectable(v) || v->locked || ipPathGetGuideFlags(v)) return 0;
      if (v->type == IP_VIS_PATH && (v->paint == IP_PATH_CLIP || v->paint == IP_PATH_EOCLIP)) return 0;
      if (v->type == IP_VIS_TEXT && v->ownFont) return 0;
      if (int saved = ipSelectUndoSaveColour(select, v, pageIndex, type, 1)) return saved;
      if (which == 1)
        ipVisSetFillColour(v, page, colour, 1, convert);
      else
        ipVisSetStrokeColour(v, page, colour, convert);
      changed++;
      return 0;
    });
    if (rc) return rc;
  }
  if (changed) ipPageSetModified(page);
  return changed ? 0 : KVO_ERR_NOT_AVAILABLE;
}

int ipSelectDeleteAsStep(IPSelect* select, int32_t pageIndex, const char* label, KVORect* out) {
  if (out) *out = KVORect{0, 0, 0, 0};
  if (!select) return 0;
  IPPage* page = selectionPage(select, pageIndex);
  if (!page) return 0;
  if (int rc = ipSelectUndoBegin(select, label)) return rc;
  IPVis** a = slots(select);
  for (int32_t i = 0, n = slotCount(select); i < n; i++) {
    IPVis* v = a[i];
    if (!v) continue;
    if (out) ipRectAddBox(out, &v->bbox);
    if (int rc = ipSelectUndoSaveDelete(select, v, pageIndex, label, 0)) return rc;
    ipPageRemoveVisObject(page, v);
  }
  ipSelectClear(select);
  int rc = ipSelectUndoEnd(select);
  return rc == KVO_ERR_NOT_AVAILABLE ? 0 : rc;
}

// ---- undo stack ----

void ipSelectUndoSuspend(IPSelect* select, int suspend) {
  if (!select) return;
  if (suspend)
    select->suspended++;
  else if (select->suspended > 0)
    select->suspended--;
}

int ipSelectUndoIsSuspended(const IPSelect* select) { return select && select->suspended > 0 ? 1 : 0; }

int ipSelectUndoPush(IPSelect* select, IPUndoEntry* entry) {
  if (!select || !entry) return 0;
  if (select->undoTop < select->undoCapacity) {
    undoSlots(select)[select->undoTop] = entry;
  } else {
    if (kvoBufferAppendPtr(select->undo, entry)) {
      IP_ERR(KVO_ERR_MEMORY, "ipSelectUndoPush");
      return KVO_ERR_MEMORY;
    }
    select->undoCapacity++;
  }
  select->undoTop++;
  select->undoChangeCount++;
  return 0;
}

IPUndoEntry* ipSelectUndoPop(IPSelect* select) {
  if (!select) return nullptr;
  if (select->undoTop <= 0) {
    IP_ERR(KVO_ERR_STACK_UNDERFLOW, "No undos left");
    return nullptr;
  }
  select->undoTop--;
  select->undoChangeCount++;
  return undoSlots(select)[select->undoTop];
}

IPUndoEntry* ipSelectUndoPeek(const IPSelect* select) {
  if (!select || select->undoTop <= 0) return nullptr;
  return undoSlots(select)[select->undoTop - 1];
}

void ipSelectUndoRelease(IPSelect* select, IPUndoEntry* entry) {
  if (select && entry) kvoChainRelease(select->arena, entry);
}

// Pushes a begin mark with the current step level, the label and the caller's tool code.
static int beginStep(IPSelect* select, const char* label, int32_t tool) {
  if (!select || select->suspended > 0) return 0;
  IPUndoEntry* e = newEntry(select, IP_UNDO_BEGIN, "");
  IPUndoMark* mark = e ? static_cast<IPUndoMark*>(kvoChainCalloc(select->arena, sizeof(IPUndoMark))) : nullptr;
  if (!mark) {
    IP_ERR(KVO_ERR_MEMORY, "ipSelectUndoBegin");
    return KVO_ERR_MEMORY;
  }
  mark->level = select->stepLevel;
  copyLabel(mark->label, label);
  e->side = mark;
  e->page = tool;
  select->stepLevel++;
  return ipSelectUndoPush(select, e);
}

int ipSelectUndoBegin(IPSelect* select, const char* label) { return beginStep(select, label, 0); }

int ipSelectUndoBeginIChar(IPSelect* select, const ichar* label) {
  return ipSelectUndoBeginICharPage(select, label, 0);
}

int ipSelectUndoBeginICharPage(IPSelect* select, const ichar* label, int32_t tool) {
  if (!select || select->suspended > 0) return 0;
  char* text = label ? istrtoUTF8Alloc(label) : nullptr;
  if (label && !text) return KVO_ERR_MEMORY;
  int rc = beginStep(select, text, tool);
  free(text);
  return rc;
}

int ipSelectUndoEnd(IPSelect* select) {
  if (!select || select->suspended > 0) return 0;
  if (select->stepLevel > 0) select->stepLevel--;
  if (select->undoTop <= 0) {
    IP_ERR(KVO_ERR_STACK_UNDERFLOW, "No undos left");
    return KVO_ERR_NOT_AVAILABLE;
  }
  IPUndoEntry** a = undoSlots(select);
  IPUndoEntry* begin = nullptr;
  for (int32_t i = select->undoTop - 1; i >= 0 && !begin; i--)
    if (a[i]->type == IP_UNDO_BEGIN && markOf(a[i]) && markOf(a[i])->level == select->stepLevel) begin = a[i];
  if (begin && begin == a[select->undoTop - 1]) {
    ipSelectUndoPop(select);
    ipSelectUndoRelease(select, begin);
    return KVO_ERR_NOT_AVAILABLE;
  }
  IPUndoEntry* e = newEntry(select, IP_UNDO_END, "");
  IPUndoMark* mark = e ? static_cast<IPUndoMark*>(kvoChainCalloc(select->arena, sizeof(IPUndoMark))) : nullptr;
  if (!mark) {
    IP_ERR(KVO_ERR_MEMORY, "ipSelectUndoEnd");
    return KVO_ERR_MEMORY;
  }
  mark->level = select->stepLevel;
  copyLabel(mark->label, begin ? markOf(begin)->label : "");
  e->side = mark;
  return ipSelectUndoPush(select, e);
}

void ipSelectUndoRollback(IPSelect* select) {
  if (!select || select->suspended > 0 || select->undoTop <= 0) return;
  IPUndoEntry** a = undoSlots(select);
  int32_t bottom = select->undoTop - 1;  // only the top entry when no begin mark ends the walk
  for (int32_t i = select->undoTop - 1, depth = 0; i >= 0; i--) {
    if (a[i]->type == IP_UNDO_END) depth++;
    if (a[i]->type != IP_UNDO_BEGIN) continue;
    if (--depth <= 0) {
      bottom = i;
      break;
    }
  }
  while (select->undoTop > bottom) {
    IPUndoEntry* e = ipSelectUndoPop(select);
    if (e->type == IP_UNDO_BEGIN && markOf(e)) select->stepLevel = markOf(e)->level;
    ipUndoFreeEntryHeapParts(e);
    ipSelectUndoRelease(select, e);
  }
}

IPUndoInfo* ipSelectUndoForDisplay(IPSelect* select) {
  if (!select) return nullptr;
  ipSelectUndoSuspend(select, 1);
  IPUndoInfo* info = ipSelectUndo(select);
  ipSelectUndoSuspend(select, 0);
  if (!info) return nullptr;
  int32_t saved = kvoErrorCode();
  QuadSpace qs;
  if (IPPage* page = loadedPage(select, info->page); page && page->quadSpace) {
    qs = *page->quadSpace;
    kvoRectRotate(&qs, &info->repaint);
    if (!kvoRectIsEmpty(&info->second)) kvoRectRotate(&qs, &info->second);
  } else if (!saved) {
    kvoClearError();
  }
  return info;
}

int ipSelectUndoSaveDelete(IPSelect* select, IPVis* object, int32_t pageIndex, const char* label, int flag) {
  if (!select || !object || select->suspended > 0) return 0;
  IPPage* page = loadedPage(select, pageIndex);
  if (!page) return 0;
  IPUndoEntry* e = objectEntry(select, IP_UNDO_DELETE, label, object, pageIndex, page);
  if (!e) return KVO_ERR_MEMORY;
  e->reselect = flag ? 1 : 0;
  return ipSelectUndoPush(select, e);
}

int ipSelectUndoSaveChar(IPSelect* select, IPVis* glyph, int32_t pageIndex, const char* label, int flag,
                         tline* line) {
  if (!select || !glyph || select->suspended > 0) return 0;
  IPPage* page = loadedPage(select, pageIndex);
  if (!page) return 0;
  IPUndoEntry* e = objectEntry(select, IP_UNDO_DELETE, label, glyph, pageIndex, page);
  if (!e) return KVO_ERR_MEMORY;
  e->reselect = flag ? 1 : 0;
  e->line = line;
  e->lineCount = -1;  // the text layout keeps the line's count of characters
  return ipSelectUndoPush(select, e);
}

int ipTLUndoSave(IPSelect* select, IPVis* object, int32_t a, int32_t b, int32_t kind, int32_t pageIndex) {
  if (!select || select->suspended > 0) return 0;
  IPPage* page = loadedPage(select, pageIndex);
  if (!page) return 0;
  IPUndoEntry* e = objectEntry(select, static_cast<uint16_t>(kind), "", object, pageIndex, page);
  if (!e) return KVO_ERR_MEMORY;
  e->count = a;
  e->value2 = b;
  return ipSelectUndoPush(select, e);
}

namespace {

// Pushes a paint entry of the type with a side record of the object's paint. 0 or the error.
int savePaint(IPSelect* s, IPVis* v, int32_t pageIndex, uint16_t type, const char* label, int reselect) {
  IPPage* page = loadedPage(s, pageIndex);
  if (!page) return 0;
  IPUndoEntry* e = objectEntry(s, type, label, v, pageIndex, page);
  auto* side = e ? static_cast<PaintSide*>(kvoChainCalloc(s->arena, sizeof(PaintSide))) : nullptr;
  if (!side) {
    IP_ERR(KVO_ERR_MEMORY, "ipSelectUndoSaveColour");
    return KVO_ERR_MEMORY;
  }
  side->fill = v->fill;
  side->stroke = v->stroke;
  side->paint = v->paint;
  side->textRender = v->textRender;
  side->lineWidth = v->lineWidth;
  side->drawnWidth = v->type == IP_VIS_PATH ? v->u.path.drawnLineWidth : v->lineWidth;
  e->side = side;
  e->paint = v->type == IP_VIS_TEXT ? v->textRender : v->paint;
  e->reselect = reselect ? 1 : 0;
  return ipSelectUndoPush(s, e);
}

}  // namespace

int ipSelectUndoSaveColour(IPSelect* select, IPVis* object, int32_t pageIndex, uint16_t type, int reselect) {
  if (!select || !object || select->suspended > 0 || !ipVisIsSelectable(object)) return 0;
  if (type != IP_UNDO_FILL_COLOUR && type != IP_UNDO_STROKE_COLOUR) return 0;
  return savePaint(select, object, pageIndex, type, type == IP_UNDO_FILL_COLOUR ? "fill colour" : "stroke colour",
                   reselect);
}

int ipSelectUndoSaveLineWidth(IPSelect* select, IPVis* object, int32_t pageIndex) {
  if (!select || !object || select->suspended > 0) return 0;
  if (!ipVisIsFilled(object) && !ipVisIsStroked(object)) return 0;
  return savePaint(select, object, pageIndex, IP_UNDO_LINE_WIDTH, "", 1);
}

int ipSelectUndoSavePaste(IPSelect* select, int32_t pageIndex, IPVis* after, IPVis* follower, IPVis* parent) {
  if (!select || select->suspended > 0) return 0;
  IPPage* page = loadedPage(select, pageIndex);
  if (!page) return 0;
  IPUndoEntry* e = objectEntry(select, IP_UNDO_PASTE, "paste", nullptr, pageIndex, page);
  if (!e) return KVO_ERR_MEMORY;
  e->previous = after;
  e->next = follower;
  e->parent = after ? after->parent : parent;
  return ipSelectUndoPush(select, e);
}

int ipSelectUndoSaveUngroup(IPSelect* select, int32_t pageIndex, IPVis* group) {
  if (!select || !group || select->suspended > 0 || group->type != IP_VIS_GROUP || !group->child) return 0;
  IPPage* page = loadedPage(select, pageIndex);
  if (!page) return 0;
  IPUndoEntry* e = objectEntry(select, IP_UNDO_UNGROUP, "ungroup selection", group->child, pageIndex, page);
  if (!e) return KVO_ERR_MEMORY;
  e->parent = group;
  e->previous = group->prev;
  e->next = group->next;
  e->last = ipGroupGetLastChild(group);
  return ipSelectUndoPush(select, e);
}

int ipSelectUndoSaveTextClip(IPSelect* select, int32_t pageIndex, IPVis* group) {
  if (!select || !group || select->suspended > 0) return 0;
  IPPage* page = loadedPage(select, pageIndex);
  if (!page) return 0;
  IPUndoEntry* e = objectEntry(select, IP_UNDO_TEXT_CLIP, "remove text clip", group, pageIndex, page);
  if (!e) return KVO_ERR_MEMORY;
  return ipSelectUndoPush(select, e);
}

IPVis** ipSelectGetVisArray(const IPSelect* select, int32_t* count) {
  if (count) *count = 0;
  if (!select || select->selectedCount <= 0) return nullptr;
  auto* out = static_cast<IPVis**>(kvoMalloc(sizeof(IPVis*) * static_cast<size_t>(select->selectedCount),
                                             "ipSelectGetVisArray"));
  if (!out) return nullptr;
  int32_t n = 0;
  IPVis** a = slots(select);
  for (int32_t i = 0, m = slotCount(select); i < m && n < select->selectedCount; i++)
    if (a[i]) out[n++] = a[i];
  if (count) *count = n;
  return out;
}

int ipSelectObjectsOnPage(const IPSelect* select, int32_t pageIndex, IPPage** page, IPVis*** objects, int32_t* count) {
  *page = nullptr;
  *objects = nullptr;
  *count = 0;
  if (!select || ipSelectCount(select) <= 0 || ipSelectGetPage(select) != pageIndex) return 0;
  *page = ipDocGetLoadedPage(select->doc, pageIndex);
  if (!*page) return ipdm::errOr(KVO_ERR_NO_SUCH_OBJECT);
  *objects = ipSelectGetVisArray(select, count);
  if (!*objects) return ipdm::errOr(KVO_ERR_MEMORY);
  return 0;
}

int32_t ipSelectUndoCount(const IPSelect* select) {
  if (!select) return 0;
  IPUndoEntry** a = undoSlots(select);
  int32_t steps = 0, depth = 0;
  for (int32_t i = 0; i < select->undoTop; i++) {
    if (a[i]->type == IP_UNDO_BEGIN) {
      if (depth++ == 0) steps++;
    } else if (a[i]->type == IP_UNDO_END) {
      if (depth > 0) depth--;
    } else if (depth == 0) {
      steps++;
    }
  }
  return steps;
}

const char* ipSelectUndoGetTopLabel(const IPSelect* select) {
  const IPUndoEntry* e = ipSelectUndoPeek(select);
  if (!e) return "";
  if (isMark(e)) return markOf(e) ? markOf(e)->label : "";
  return e->label;
}

void ipSelectUndoForgetPage(IPSelect* select, IPPage* page) {
  if (!select || !page) return;
  IPUndoEntry** a = undoSlots(select);
  for (int32_t i = 0; i < select->undoTop; i++) {
    IPUndoEntry* e = a[i];
    if (e->pageRecord != page) continue;
    e->type = IP_UNDO_FORGOTTEN;
    e->page = page->index;
    e->pageRecord = nullptr;
    e->object = e->previous = e->next = e->parent = nullptr;
    e->line = nullptr;
  }
}

IPUndoInfo* ipSelectUndo(IPSelect* select) {
  IPUndoEntry* top = ipSelectUndoPeek(select);
  if (!top) {
    kvoClearError();
    return nullptr;
  }
  IPUndoInfo* info = static_cast<IPUndoInfo*>(kvoCalloc(sizeof(IPUndoInfo), "ipSelectUndo:IPUndoInfo"));
  if (!info) return nullptr;
  int rc = 0;
  if (top->type == IP_UNDO_END || top->type >= IP_UNDO_TEXT_LAYOUT) {
    rc = undoStep(select, info);
  } else if (top->type == IP_UNDO_BEGIN) {
    // A step left open with nothing above its begin mark: the mark goes, no page.
    ipSelectUndoPop(select);
    ipSelectUndoRelease(select, top);
  } else {
    rc = reverse(select, top, info);
    if (!rc) {
      ipSelectUndoPop(select);
      info->page = top->page;
      ipSelectUndoRelease(select, top);
    }
  }
  if (rc) {
    free(info);
    return nullptr;
  }
  return info;
}

void ipUndoInfoFree(IPUndoInfo* info) {
  if (!info) return;
  free(info->pages);
  free(info);
}
