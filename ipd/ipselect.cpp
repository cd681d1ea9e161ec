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
#include "ipd/ipselectpieces.h"
#include "ipd/iptlundo.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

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
#include "ipd/ippattern.h"
#include "ipd/iptlgalley.h"
#include "ipd/ipvisual.h"

namespace {

// ---- selection slots ----

int32_t slotCount(const IPSelect* s) {
  return s->selected ? static_cast<int32_t>(kvoBufferGetLength(s->selected) / sizeof(IPVis*)) : 0;
}

IPVis** slots(const IPSelect* s) { return reinterpret_cast<IPVis**>(kvoBufferGetData(s->selected)); }

// Select, Shade, Form, Text galley, Arrows, Border and Signature groups are selected whole.
bool promotable(const IPVis* v) { return v && v->type == IP_VIS_GROUP && ipGroupIsSelectableKind(v->groupKind); }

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

// An entry that moves, scales, rotates or colours its object (handed on to an object's pieces).
bool changesObject(const IPUndoEntry* e) {
  switch (e->type) {
    case IP_UNDO_MOVE:
    case IP_UNDO_SCALE:
    case IP_UNDO_ROTATE:
    case IP_UNDO_FILL_COLOUR:
    case IP_UNDO_STROKE_COLOUR:
    case IP_UNDO_LINE_WIDTH:
      return true;
    default:
      return false;
  }
}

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

IPUndoColours* ipSelectUndoEntryColours(IPSelect* s, IPUndoEntry* e) {
  if (!s || !e) return nullptr;
  if (e->colours) return e->colours;
  e->colours = static_cast<IPUndoColours*>(kvoChainCalloc(s->arena, sizeof(IPUndoColours)));
  if (!e->colours) IP_ERR(KVO_ERR_MEMORY, "ipSelectUndo entry");
  return e->colours;
}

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
  if (page) page->undoNamed = 1;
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
    case IP_UNDO_RELEASE_CLIP:
      // The group comes back with its clip path, whose paint, stroke and width return.
      regroup(s, e, info);
      if (e->object && e->parent) {
        e->object->paint = static_cast<uint8_t>(e->paint);
        e->object->clip = 1;
        if (e->colours) e->object->stroke = e->colours->stroke;
        e->object->lineWidth = e->value;
        ipGroupUpdateQuad(e->parent);
        addRepaint(info, e->parent);
        ipSelectClear(s);
        ipSelectAdd(s, e->pageRecord, e->object, 1);
      }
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

}  // namespace

// ---- selection ----

namespace {

constexpr uint8_t kGroupArrows = 8;
constexpr uint8_t kGroupBorder = 9;
constexpr uint8_t kGroupSignature = 10;
// Objects in the selection beyond which the common-value queries give up.
constexpr size_t kMaxPaintLeaves = 4000;
constexpr size_t kMaxLeaves = 1000;

bool isGroupOf(const IPVis* v, uint8_t kind) { return v && v->type == IP_VIS_GROUP && v->groupKind == kind; }

// Select, Clip, Form and Arrows groups: the plain containers whose members the queries enter.
bool isContainer(const IPVis* v) {
  return isGroupOf(v, IP_GROUP_SELECT) || isGroupOf(v, IP_GROUP_CLIP) || isGroupOf(v, IP_GROUP_FORM) ||
         isGroupOf(v, kGroupArrows);
}

// An integer of a group's private dictionary; -1 when missing.
int32_t groupInt(const IPVis* g, const char* key) {
  IPDict* d = g && g->type == IP_VIS_GROUP ? g->u.group.dict : nullptr;
  IPObj* v = d ? ipdm::probeQuiet(d, key) : nullptr;
  return v && v->type == IP_INT ? v->u.i : -1;
}

// The border path (the last member of a Border group drawing a border) and the background path
// (the first member of one drawing a background).
bool isBorderPath(const IPVis* v) {
  return v && v->type == IP_VIS_PATH && isGroupOf(v->parent, kGroupBorder) && !v->next &&
         groupInt(v->parent, "Border") == 1;
}
bool isBackgroundPath(const IPVis* v) {
  return v && v->type == IP_VIS_PATH && isGroupOf(v->parent, kGroupBorder) && v->parent->child == v &&
         groupInt(v->parent, "Background") == 2;
}

// A head of an arrows group: any member but its first.
bool isArrowHead(const IPVis* v) {
  return v && v->type == IP_VIS_PATH && isGroupOf(v->parent, kGroupArrows) && v->parent->child != v;
}

// The start and end arrow kinds of the arrows group holding a path ("SA", "EA"; 0 when
// missing); both 0 for a guide or a path outside such a group.
void pathArrows(const IPVis* v, int32_t* start, int32_t* end) {
  *start = *end = 0;
  if (!v || v->type != IP_VIS_PATH || isGuidePath(v) || !isGroupOf(v->parent, kGroupArrows)) return;
  *start = std::max<int32_t>(groupInt(v->parent, "SA"), 0);
  *end = std::max<int32_t>(groupInt(v->parent, "EA"), 0);
}

// Whether an object may be offered to a click: selectable and shown, no image while the
// document's text is hidden, no guide while guides are not shown.
bool clickable(IPSelect* s, IPPage* page, const IPVis* v) {
  if (!ipVisIsSelectable(v) || ipVisIsHidden(page, v)) return false;
  if (ipVisIsImage(v) && ipDocIsTextHidden(s->doc)) return false;
  if (isGuidePath(v) && !ipDocGetShowGuides(s->doc)) return false;
  return true;
}

// Calls fn for every object of the list from first up to (not including) stop, entering clip
// groups; stops at the first failure.
template <typename Fn>
int walkRange(IPVis* first, IPVis* stop, Fn fn) {
  for (IPVis* v = first; v && v != stop; v = v->next) {
    if (v->type == IP_VIS_GROUP && v->groupKind == IP_GROUP_CLIP) {
      if (int rc = walkRange(v->child, stop, fn)) return rc;
      continue;
    }
    if (int rc = fn(v)) return rc;
  }
  return 0;
}

// The selection's leaf array: every selected object, a group replaced by its non-group
// descendants, in order. False with the error when memory runs out.
bool leafArray(const IPSelect* s, std::vector<IPVis*>* out) {
  IPVis** a = slots(s);
  for (int32_t i = 0, n = slotCount(s); i < n; i++) {
    if (!a[i]) continue;
    if (a[i]->type != IP_VIS_GROUP) {
      out->push_back(a[i]);
      continue;
    }
    KVOBuffer* buffer = kvoBufferCreateX();
    if (!buffer) return false;
    int rc = ipGroupCollectLeaves(a[i], buffer);
    auto** leaves = reinterpret_cast<IPVis**>(kvoBufferGetData(buffer));
    size_t count = kvoBufferGetLength(buffer) / sizeof(IPVis*);
    out->insert(out->end(), leaves, leaves + count);
    kvoBufferFree(buffer);
    if (rc) return false;
  }
  return true;
}

// Colours compared as whole records (their bookkeeping in-use word aside).
bool sameColour(const IPColour& a, const IPColour& b) {
  if (a.kind != b.kind || a.count != b.count) return false;
  for (int i = 0; i < a.count && i < IP_COLOUR_MAX_COMPONENTS; i++)
    if (a.c[i] != b.c[i]) return false;
  return a.base == b.base && a.tint == b.tint && a.lookup == b.lookup && a.entryCount == b.entryCount &&
         a.resourceKind == b.resourceKind && a.resources == b.resources && a.spaceName == b.spaceName &&
         a.patternName == b.patternName && a.patternDict == b.patternDict && a.space == b.space &&
         a.colourant == b.colourant && a.patternStream == b.patternStream;
}

bool isPatternPainted(const IPVis* v) { return v->type == IP_VIS_PATH && (v->u.path.patternMark & 0x80); }

// A path that clips and paints, or one painted with a pattern or shading.
bool clipPainter(const IPVis* v) {
  return v->type == IP_VIS_PATH &&
         ((v->paint >= IP_PATH_CLIP_FILL_STROKE && v->paint <= IP_PATH_CLIP_EOFILL) || isPatternPainted(v));
}

// A text whose render mode fills, a path of paint kind 1, 3, 5 or 6, or a text galley.
bool plainlyFilled(const IPVis* v) {
  if (v->type == IP_VIS_TEXT) return ipVisIsFilled(v) != 0;
  if (v->type == IP_VIS_PATH) return ipPathIsPlainFilled(v) != 0;
  return ipVisIsGalley(v) != 0;
}

// Leaves the common-paint queries pass over.
bool paintSkipped(const IPVis* v) {
  return !ipVisIsSelectable(v) || (v->type == IP_VIS_TEXT && v->ownFont) || isBorderPath(v) ||
         isBackgroundPath(v) || isArrowHead(v);
}

// Index past the leaves after leaves[i] that follow it in its own list (with their descendants).
size_t skipRestOfList(const std::vector<IPVis*>& leaves, size_t i) {
  const IPVis* parent = leaves[i]->parent;
  size_t j = i + 1;
  for (; j < leaves.size(); j++) {
    const IPVis* a = leaves[j];
    while (a && a->parent != parent) a = a->parent;
    if (!a) break;
  }
  return j;
}

// The common line width of the leaves: the width of the first selectable, non-border leaf that
// is plainly filled or stroked; -1 once another differs.
float commonLineWidth(const std::vector<IPVis*>& leaves) {
  float width = -1;
  bool have = false;
  for (IPVis* v : leaves) {
    if (!ipVisIsSelectable(v) || isBorderPath(v)) continue;
    if (!plainlyFilled(v) && !ipVisIsStroked(v)) continue;
    if (!have) {
      width = v->lineWidth;
      have = true;
    } else if (v->lineWidth != width) {
      return -1;
    }
  }
  return width;
}

// The non-group descendants of a group (a text galley as one with galleyAsOne).
int32_t countDescendantLeaves(const IPVis* g, int galleyAsOne) {
  int32_t n = 0;
  for (const IPVis* c = g->child; c; c = c->next) {
    if (c->type != IP_VIS_GROUP)
      n++;
    else if (galleyAsOne && ipVisIsGalley(c))
      n++;
    else
      n += countDescendantLeaves(c, galleyAsOne);
  }
  return n;
}

// The objects of a clip group that count for a clipped image: nested groups by their contents,
// no-paint paths left out.
int32_t countClipMembers(const IPVis* g) {
  int32_t n = 0;
  for (const IPVis* c = g->child; c; c = c->next) {
    if (c->type == IP_VIS_GROUP)
      n += countClipMembers(c);
    else if (!ipVisIsNoPaintPath(c))
      n++;
  }
  return n;
}

bool holdsStrokedPath(const IPVis* v) {
  if (v->type == IP_VIS_PATH) return ipVisIsStroked(v) != 0;
  if (!isContainer(v)) return false;
  for (const IPVis* c = v->child; c; c = c->next)
    if (holdsStrokedPath(c)) return true;
  return false;
}

// A text galley with a line of its own that holds characters.
bool galleyHasText(const IPVis* v) {
  const galley* g = ipTLGalleyFromGroup(v);
  for (const tline* l = g ? g->first : nullptr; l && l->gal == g; l = l->next)
    if (l->count > 0) return true;
  return false;
}

// The galleys of the selection in slot order (see ipSelectGetGalleys); textPlusOnly counts a
// directly selected galley only when it is a TextPlus galley.
std::vector<galley*> selectedGalleys(const IPSelect* s, bool textPlusOnly) {
  std::vector<galley*> out;
  IPVis** a = slots(s);
  for (int32_t i = 0, n = slotCount(s); i < n; i++) {
    IPVis* v = a[i];
    if (!v) continue;
    if (isGroupOf(v, IP_GROUP_SELECT) || isGroupOf(v, IP_GROUP_FORM)) {
      int32_t count = ipGroupCountGalleys(v);
      if (count <= 0) continue;
      std::vector<IPVis*> found(static_cast<size_t>(count));
      count = std::min(count, ipGroupCollectGalleys(v, found.data(), count));
      for (int32_t k = 0; k < count; k++)
        if (galley* g = ipTLGalleyFromGroup(found[static_cast<size_t>(k)])) out.push_back(g);
    } else if (ipVisIsGalley(v) && galleyHasText(v)) {
      galley* g = ipTLGalleyFromGroup(v);
      if (g && (!textPlusOnly || ipTLGalleyIsTextPlus(g))) out.push_back(g);
    }
  }
  return out;
}

// A group holding only images and non-painting, clip or border paths (nested groups entered).
bool groupHoldsOnlyImages(IPDoc* doc, const IPVis* g, int* hasImage) {
  for (const IPVis* c = g->child; c; c = c->next) {
    if (ipVisIsImage(c)) {
      *hasImage = 1;
    } else if (c->type == IP_VIS_GROUP) {
      if (!groupHoldsOnlyImages(doc, c, hasImage)) return false;
    } else if (c->type != IP_VIS_PATH || !(ipVisIsNoPaintPath(c) || ipVisIsClipPath(c) || isBorderPath(c))) {
      return false;
    }
  }
  return true;
}

// The refresh rectangle of an object: its box normalised, grown by half its line width.
KVORect refreshRect(const IPVis* v) {
  KVORect r = ipRectNormalised(v->bbox);
  if (v->lineWidth != 0) kvoRectInflate(&r, v->lineWidth / 2, v->lineWidth / 2);
  return r;
}

// The scale factors an object shows (false: it has none).
bool objectScale(IPVis* v, float* sx, float* sy) {
  *sx = *sy = 1;
  if (v->type == IP_VIS_TEXT || v->type == IP_VIS_IMAGE || v->type == IP_VIS_INLINE_IMAGE || ipVisIsGalley(v)) {
    // A text keeps its scale in its font size; an image's only matrix is its placement.
    return true;
  }
  if (isGroupOf(v, IP_GROUP_FORM)) {
    ipMatrixGetScale(&v->u.group.formMatrix, sx, sy);
    return true;
  }
  if (v->type == IP_VIS_GROUP) {
    bool have = false;
    for (IPVis* c = v->child; c; c = c->next) {
      float cx, cy;
      if (!objectScale(c, &cx, &cy)) continue;
      if (!have) {
        *sx = cx;
        *sy = cy;
        have = true;
        continue;
      }
      if (std::fabs(cx - *sx) >= 5e-4f) *sx = 1;
      if (std::fabs(cy - *sy) >= 5e-4f) *sy = 1;
    }
    return have;
  }
  const IPMatrix* m = ipVisGetMatrix(v);
  if (!m) return false;
  ipMatrixGetScale(m, sx, sy);
  return true;
}

// The first point of a path: its first node's, else its first polyline point.
bool firstPoint(const IPVis* v, KVOPoint* out) {
  const IPPathNode* n = ipPathGetNodes(v);
  if (n && ipPathNodeCount(n) >= 2) {
    *out = KVOPoint{n->v[0], n->v[1]};
    return true;
  }
  if (v->points && v->pointCount > 0) {
    *out = v->points[0];
    return true;
  }
  return false;
}

// The two points of a path made of exactly two nodes, the first a move or the second a line
// (paths read from content), or of exactly two polyline points (drawn lines and guides).
bool lineEnds(const IPVis* v, KVOPoint* start, KVOPoint* end) {
  if (!v || v->type != IP_VIS_PATH) return false;
  const IPPathNode* a = ipPathGetNodes(v);
  if (!a) {
    if (v->pointCount != 2 || !v->points) return false;
    *start = v->points[0];
    *end = v->points[1];
    return true;
  }
  const IPPathNode* b = a->next;
  if (!b || b->next || ipPathNodeCount(a) < 2 || ipPathNodeCount(b) < 2) return false;
  if (ipPathNodeKind(a) != IP_PATH_NODE_MOVE && ipPathNodeKind(b) != IP_PATH_NODE_LINE) return false;
  *start = KVOPoint{a->v[0], a->v[1]};
  *end = KVOPoint{b->v[ipPathNodeCount(b) - 2], b->v[ipPathNodeCount(b) - 1]};
  return true;
}

// A straight vertical (horizontal) line: its two ends share x (y) within 5e-4.
bool isAxisLine(const IPVis* v, bool vertical) {
  KVOPoint a, b;
  if (!lineEnds(v, &a, &b)) return false;
  return std::fabs(vertical ? a.x - b.x : a.y - b.y) < 5e-4f;
}

void collectStrokedMembers(const IPVis* g, std::vector<const IPVis*>* out, bool* ok) {
  for (const IPVis* c = g->child; c && *ok; c = c->next) {
    if (c->type == IP_VIS_GROUP)
      collectStrokedMembers(c, out, ok);
    else if (c->type == IP_VIS_PATH && ipVisIsStroked(c))
      out->push_back(c);
    else
      *ok = false;
  }
}

// Straight lines of one orientation sharing an x (vertical) or a y (horizontal) within 1.
int straightLines(const IPSelect* s, bool vertical) {
  if (!s || s->selectedCount <= 0) return 0;
  std::vector<const IPVis*> paths;
  IPVis** a = slots(s);
  for (int32_t i = 0, n = slotCount(s); i < n; i++) {
    const IPVis* v = a[i];
    if (!v) continue;
    if (v->type == IP_VIS_GROUP) {
      bool ok = true;
      collectStrokedMembers(v, &paths, &ok);
      if (!ok) return 0;
    } else if (v->type == IP_VIS_PATH && ipVisIsStroked(v) && isAxisLine(v, vertical)) {
      paths.push_back(v);
    } else {
      return 0;
    }
  }
  KVOPoint prev{};
  for (size_t i = 0; i < paths.size(); i++) {
    KVOPoint p;
    if (!firstPoint(paths[i], &p)) return 0;
    if (i > 0 && std::fabs(vertical ? p.x - prev.x : p.y - prev.y) > 1) return 0;
    prev = p;
  }
  return paths.empty() ? 0 : 1;
}

// Colour replacement over one list (see ipPageReplaceColours).
int replaceInList(IPPage* page, IPSelect* s, IPColourReplace* r, int bounds, int32_t* changed, IPVis* first) {
  for (IPVis* v = first; v; v = v->next) {
    if (v->type == IP_VIS_GROUP) {
      if (isContainer(v) || (ipVisIsGalley(v) && r->text) || isGroupOf(v, kGroupBorder) ||
          isGroupOf(v, kGroupSignature)) {
        // Border and signature groups are entered: their members take the tests themselves.
        if (int rc = replaceInList(page, s, r, bounds, changed, v->child)) return rc;
      }
      continue;
    }
    if (!ipVisIsSelectable(v) || ipVisIsImage(v) || isBorderPath(v) || isBackgroundPath(v)) continue;
    if (v->type == IP_VIS_PATH && (!r->graphics || !ipPathIsPainted(v) || ipVisIsClipPath(v))) continue;
    if (v->type == IP_VIS_TEXT && !r->text) continue;
    if (v->type != IP_VIS_PATH && v->type != IP_VIS_TEXT) continue;
    bool done = false;
    if (r->replaceFill && ipVisIsFilled(v) && ipColourMatchesRGB(page, &v->fill, r->red, r->green, r->blue)) {
      if (int rc = ipSelectUndoSaveColour(s, v, page->index, IP_UNDO_FILL_COLOUR, 0)) return rc;
      ipVisSetFillColour(v, page, r->replacement, 1, r->convert);
      done = true;
    }
    if (r->replaceStroke && ipVisIsStroked(v) && ipColourMatchesRGB(page, &v->stroke, r->red, r->green, r->blue)) {
      if (int rc = ipSelectUndoSaveColour(s, v, page->index, IP_UNDO_STROKE_COLOUR, 0)) return rc;
      ipVisSetStrokeColour(v, page, r->replacement, r->convert);
      done = true;
    }
    if (!done) continue;
    r->changedCount++;
    (*changed)++;
    if (bounds) ipRectAddBox(&r->changedBounds, &v->bbox);
  }
  return 0;
}

}  // namespace

int ipSelectClear(IPSelect* select) {
  if (!select) return 0;
  if (select->selected) kvoBufferClear(select->selected);
  select->selectedCount = 0;
  return 0;
}

int ipSelectAddRaw(IPSelect* select, IPPage* page, IPVis* object) {
  if (!select || !object) return 0;
  if (ipSelectIsSelected(select, object)) return 0;
  // All selected objects lie on one page: a page change starts a new selection.
  if (select->selectedCount > 0 && select->selectPageRecord != page) ipSelectClear(select);
  if (kvoBufferAppendPtr(select->selected, object)) {
    IP_ERR(KVO_ERR_MEMORY, "KVOBuffer expand");
    return KVO_ERR_MEMORY;
  }
  select->selectedCount++;
  select->selectPage = page ? page->index : -1;
  select->selectPageRecord = page;
  return 0;
}

int ipSelectAdd(IPSelect* select, IPPage* page, IPVis* object, int keepAsIs) {
  if (!select || !object) return 0;
  IPVis* target = object;
  if (!keepAsIs)
    for (IPVis* g = object->parent; g; g = g->parent)
      if (promotable(g)) target = g;
  return ipSelectAddRaw(select, page, target);
}

int ipSelectToggleObject(IPSelect* select, IPVis* object, IPPage* page, int* removed) {
  if (removed) *removed = 0;
  if (!select || !object || object->locked || ipVisIsHidden(page, object)) return 0;
  if (ipVisIsImage(object) && ipDocIsTextHidden(select->doc)) return 0;
  if (isGuidePath(object) && !ipDocGetShowGuides(select->doc)) return 0;
  if (removeSlot(select, object)) {
    if (removed) *removed = 1;
    return 0;
  }
  return ipSelectAdd(select, page, object, 0);
}

int ipSelectToggle(IPSelect* select, IPVis* object, IPPage* page) {
  int rc = ipSelectToggleObject(select, object, page, nullptr);
  ipSelectDropMixedGuides(select);
  return rc;
}

void ipSelectDropMixedGuides(IPSelect* select) {
  if (!select) return;
  bool guides = false, others = false;
  IPVis** a = slots(select);
  for (int32_t i = 0, n = slotCount(select); i < n; i++) {
    if (!a[i]) continue;
    (isGuidePath(a[i]) ? guides : others) = true;
  }
  if (!guides || !others) return;
  for (int32_t i = 0, n = slotCount(select); i < n; i++)
    if (a[i] && isGuidePath(a[i])) removeSlot(select, a[i]);
}

void ipSelectReplaceObject(IPDoc* doc, IPVis* oldObject, IPVis* newObject) {
  IPSelect* s = ipDocGetSelect(doc);
  if (!s || !oldObject) return;
  IPVis** a = slots(s);
  for (int32_t i = 0, n = slotCount(s); i < n; i++) {
    if (a[i] != oldObject) continue;
    a[i] = newObject;
    if (!newObject && --s->selectedCount <= 0) {
      s->selectedCount = 0;
      kvoBufferClear(s->selected);
    }
    return;
  }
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

namespace {
thread_local int g_rectSelectEnclose = 0;
}  // namespace

void ipSetRectSelectMode(int enclose) { g_rectSelectEnclose = enclose ? 1 : 0; }

int ipGetRectSelectMode(void) { return g_rectSelectEnclose; }

int ipSelectRect(IPSelect* select, int32_t pageIndex, const KVORect* rect) {
  if (!select || !rect) return 0;
  KVORect r = ipRectNormalised(*rect);
  kvoClearError();
  int code = 0;
  IPPage* page = fetchPage(select, pageIndex, &code);
  if (!page) return code;
  int rc = walkList(page->first, [&](IPVis* v) {
    if (!ipVisIsSelectable(v)) return 0;
    if (g_rectSelectEnclose ? !ipVisClippedInsideRect(v, &r) : !touches(v, r)) return 0;
    return ipSelectToggleObject(select, v, page, nullptr);
  });
  ipSelectDropMixedGuides(select);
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
  // The last object hit in drawing order is the topmost.
  IPVis* top = nullptr;
  walkList(page->first, [&](IPVis* v) {
    if (!clickable(select, page, v)) return 0;
    if (ipVisHitPointTol(v, point, tolerance)) top = v;
    kvoClearError();
    return 0;
  });
  int rc = 0;
  if (top && !top->locked) rc = ipSelectToggleObject(select, top, page, removed);
  ipSelectDropMixedGuides(select);
  ipPageRelease(page);
  return rc;
}

int ipSelectRects(int32_t pageIndex, IPSelect* select, const KVORect* rects, int32_t count) {
  if (!select || !rects || count <= 0) return 0;
  int code = 0;
  IPPage* page = fetchPage(select, pageIndex, &code);
  if (!page) return code;
  int rc = walkList(page->first, [&](IPVis* v) {
    if (!ipVisIsSelectable(v) || ipVisIsHidden(page, v)) return 0;
    for (int32_t i = 0; i < count; i++)
      if (insideTol(v, ipRectNormalised(rects[i]))) return ipSelectAddRaw(select, page, v);
    return 0;
  });
  ipPageRelease(page);
  return rc;
}

int ipSelectAll(IPSelect* select, int32_t pageIndex) {
  if (!select) return 0;
  int code = 0;
  IPPage* page = fetchPage(select, pageIndex, &code);
  if (!page) return code;
  ipSelectClear(select);
  int rc = walkList(page->first, [&](IPVis* v) {
    if (!ipVisIsSelectable(v) || v->locked || v->skipRender || ipVisIsHidden(page, v)) return 0;
    return ipSelectAdd(select, page, v, 0);
  });
  ipSelectDropMixedGuides(select);
  ipPageRelease(page);
  return rc;
}

int ipSelectAddList(IPVis* first, IPPage* page, IPSelect* select) {
  if (!select) return 0;
  return walkList(first, [&](IPVis* v) {
    if (!ipVisIsSelectable(v) || ipVisIsHidden(page, v)) return 0;
    return ipSelectToggleObject(select, v, page, nullptr);
  });
}

int ipSelectAddRange(IPSelect* select, IPPage* page, IPVis* first, IPVis* stop) {
  if (!select) return 0;
  return walkRange(first, stop, [&](IPVis* v) {
    if (!ipVisIsSelectable(v) || v->locked || ipVisIsHidden(page, v)) return 0;
    return ipSelectAdd(select, page, v, 0);
  });
}

IPVis* ipSelectNextUnderPoint(IPPage* page, IPVis* object, const KVOPoint* point) {
  if (!page || !object || !point) return object;
  // The page's objects in click-through order: its lists walked forwards with clip groups
  // entered in place. Walking this order backwards from the object, round from its end to its
  // start, is the walk through previous links described by the clip groups' nesting.
  std::vector<IPVis*> order;
  walkList(page->first, [&](IPVis* v) {
    order.push_back(v);
    return 0;
  });
  IPVis* from = object;
  auto at = std::find(order.begin(), order.end(), from);
  for (IPVis* up = object->parent; at == order.end() && up; up = up->parent) {
    from = up;
    at = std::find(order.begin(), order.end(), from);
  }
  if (at == order.end()) return object;
  IPSelect* s = page->doc ? ipDocGetSelect(page->doc) : nullptr;
  size_t n = order.size(), start = static_cast<size_t>(at - order.begin());
  for (size_t k = 1; k < n; k++) {
    IPVis* v = order[(start + n - k) % n];
    if (!ipVisIsSelectable(v) || ipVisIsNoPaintPath(v) || v->locked || ipVisIsHidden(page, v)) continue;
    if (s && ipVisIsImage(v) && ipDocIsTextHidden(s->doc)) continue;
    if (s && isGuidePath(v) && !ipDocGetShowGuides(s->doc)) continue;
    int hit = ipVisHitPoint(v, point);
    kvoClearError();
    if (hit) return v;
  }
  return object;
}

int ipPageHasTextAtPoint(IPPage* page, const KVOPoint* point) {
  if (!page || !point) return 0;
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) {
    if (v->type != IP_VIS_TEXT || v->locked) continue;
    KVORect box = ipRectNormalised(v->bbox);
    if (point->x >= box.left && point->x <= box.right && point->y >= box.bottom && point->y <= box.top) return 1;
  }
  return 0;
}

IPVis* ipPageGetTopPathOrTextAt(IPPage* page, IPVis* first, const KVOPoint* point, float tolerance) {
  if (!page || !point) return nullptr;
  IPVis* top = nullptr;
  for (IPVis* v = first; v; v = ipVisNextInOrder(v)) {
    if (v->type != IP_VIS_PATH && v->type != IP_VIS_TEXT) continue;
    if (!ipVisIsSelectable(v) || v->locked || ipVisIsHidden(page, v) || ipVisIsClipPath(v)) continue;
    if (ipVisHitPointTol(v, point, tolerance)) top = v;
    kvoClearError();
  }
  return top;
}

int ipSelectHitsSelection(IPSelect* select, int32_t pageIndex, const KVOPoint* point, float tolerance) {
  if (!select || !point) return 0;
  IPPage* page = loadedPage(select, pageIndex);
  if (!page) return 0;
  IPVis* top = nullptr;
  walkList(page->first, [&](IPVis* v) {
    if (!ipVisIsSelectable(v) || v->locked || ipVisIsHidden(page, v)) return 0;
    if ((ipSelectIsSelected(select, v) && ipVisHitPoint(v, point)) || ipVisHitPointTol(v, point, tolerance)) top = v;
    kvoClearError();
    return 0;
  });
  return top && ipSelectIsSelected(select, top) ? 1 : 0;
}

namespace {

bool containsPoint(const IPVis* v, const KVOPoint* point) {
  if (v->type == IP_VIS_GROUP && v->child) {
    for (const IPVis* c = v->child; c; c = c->next)
      if (containsPoint(c, point)) return true;
    return false;
  }
  bool hit = ipVisHitPoint(v, point) != 0;
  kvoClearError();
  return hit;
}

}  // namespace

int ipSelectContainsPoint(const IPSelect* select, const KVOPoint* point) {
  if (!select || !point) return 0;
  IPVis** a = slots(select);
  for (int32_t i = 0, n = slotCount(select); i < n; i++)
    if (a[i] && (promotable(a[i]) ? containsPoint(a[i], point) : ipVisHitPoint(a[i], point))) return 1;
  return 0;
}

// ---- queries ----

int32_t ipSelectGetCount(const IPSelect* select) {
  if (!select) return 0;
  int32_t count = 0;
  IPVis** a = slots(select);
  for (int32_t i = 0, n = slotCount(select); i < n; i++)
    if (a[i]) count++;
  return count;
}

IPVis* ipSelectGetFirst(const IPSelect* select) {
  if (!select) return nullptr;
  IPVis** a = slots(select);
  for (int32_t i = 0, n = slotCount(select); i < n; i++)
    if (a[i]) return a[i];
  return nullptr;
}

int32_t ipSelectCountLeaves(const IPSelect* select, int32_t* groups, int galleysAsOne) {
  if (groups) *groups = 0;
  if (!select) return 0;
  int32_t leaves = 0;
  IPVis** a = slots(select);
  for (int32_t i = 0, n = slotCount(select); i < n; i++) {
    IPVis* v = a[i];
    if (!v) continue;
    if (v->type != IP_VIS_GROUP) {
      leaves++;
      continue;
    }
    if (promotable(v) && groups) (*groups)++;
    leaves += galleysAsOne && ipVisIsGalley(v) ? 1 : countDescendantLeaves(v, galleysAsOne);
  }
  return leaves;
}

int ipSelectIsSingle(const IPSelect* select, int* isGroup) {
  if (isGroup) *isGroup = 0;
  if (!select || ipSelectGetCount(select) > 1) return 0;
  IPVis* v = ipSelectGetFirst(select);
  if (isGroup) *isGroup = v && v->type == IP_VIS_GROUP ? 1 : 0;
  return 1;
}

int ipSelectIsSingleNonClip(const IPSelect* select) {
  if (!select || ipSelectGetCount(select) > 1) return 0;
  return ipVisIsClipPath(ipSelectGetFirst(select)) ? 0 : 1;
}

int ipSelectIsClippedImage(const IPSelect* select) {
  int32_t groups = 0;
  if (ipSelectCountLeaves(select, &groups, 0) != 1 || groups != 0) return 0;
  IPVis* image = nullptr;
  IPVis** a = slots(select);
  for (int32_t i = 0, n = slotCount(select); i < n && !image; i++)
    if (ipVisIsImage(a[i])) image = a[i];
  IPVis* g = image ? image->parent : nullptr;
  if (!isGroupOf(g, IP_GROUP_CLIP) || !ipVisIsClipPath(g->child)) return 0;
  return countClipMembers(g) <= 2 && ipVisListGetLast(g->child) == image ? 1 : 0;
}

int ipSelectIsAtBack(IPSelect* select, int32_t pageIndex) {
  int32_t count = ipSelectGetCount(select);
  if (count == 0) return 1;
  IPPage* page = count == 1 ? loadedPage(select, pageIndex) : nullptr;
  return page ? ipVisIsFirstPainted(page, ipSelectGetFirst(select)) : 0;
}

int ipSelectIsAtFront(IPSelect* select, int32_t pageIndex) {
  int32_t count = ipSelectGetCount(select);
  if (count == 0) return 1;
  IPPage* page = count == 1 ? loadedPage(select, pageIndex) : nullptr;
  return page ? ipVisIsLastPainted(page, ipSelectGetFirst(select)) : 0;
}

int ipSelectCanMakeClip(IPSelect* select, int32_t pageIndex) {
  if (ipSelectGetCount(select) <= 0) return 0;
  IPPage* page = loadedPage(select, pageIndex);
  if (!page) return 0;
  std::unordered_set<const IPVis*> chosen;
  IPVis** a = slots(select);
  for (int32_t i = 0, n = slotCount(select); i < n; i++) {
    if (!a[i]) continue;
    if (isGuidePath(a[i])) return 0;
    chosen.insert(a[i]);
  }
  const IPVis* last = nullptr;
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v))
    if (chosen.count(v)) last = v;
  return last && last->type == IP_VIS_PATH && !ipVisIsClipPath(last) ? 1 : 0;
}

int ipSelectHasStroked(const IPSelect* select) {
  if (!select) return 0;
  IPVis** a = slots(select);
  for (int32_t i = 0, n = slotCount(select); i < n; i++)
    if (a[i] && ipVisIsStroked(a[i])) return 1;
  return 0;
}

int ipSelectHasStrokedPaths(const IPSelect* select) {
  if (!select) return 0;
  IPVis** a = slots(select);
  for (int32_t i = 0, n = slotCount(select); i < n; i++)
    if (a[i] && holdsStrokedPath(a[i])) return 1;
  return 0;
}

galley** ipSelectGetGalleys(const IPSelect* select, int32_t* count) {
  if (count) *count = 0;
  if (!select) return nullptr;
  std::vector<galley*> found = selectedGalleys(select, false);
  if (found.empty()) return nullptr;
  auto** out = static_cast<galley**>(kvoMalloc(sizeof(galley*) * found.size(), "ipSelectGetGalleys"));
  if (!out) return nullptr;
  std::copy(found.begin(), found.end(), out);
  if (count) *count = static_cast<int32_t>(found.size());
  return out;
}

int ipSelectHasGalleys(const IPSelect* select, int all) {
  if (!select) return 0;
  size_t n = selectedGalleys(select, false).size();
  if (!all) return n > 0 ? 1 : 0;
  return selectedGalleys(select, true).size() == n ? 1 : 0;
}

int ipSelectHasImages(const IPSelect* select, int includePatterns) {
  if (!select) return 0;
  IPVis** a = slots(select);
  for (int32_t i = 0, n = slotCount(select); i < n; i++) {
    IPVis* v = a[i];
    if (!v) continue;
    if (ipVisIsImage(v)) return 1;
    if ((isGroupOf(v, IP_GROUP_SELECT) || isGroupOf(v, IP_GROUP_CLIP) || isGroupOf(v, IP_GROUP_FORM)) &&
        ipGroupHasImage(v))
      return 1;
    if (includePatterns && v->type == IP_VIS_PATH && ipPatternHasImage(select->doc, v)) return 1;
  }
  return 0;
}

int ipSelectIsImagesOnly(const IPSelect* select, int* hasImage, int* hasGalley) {
  int image = 0, text = 0;
  int result = select && select->selectedCount > 0 ? 1 : 0;
  IPVis** a = result ? slots(select) : nullptr;
  for (int32_t i = 0, n = result ? slotCount(select) : 0; i < n && result; i++) {
    IPVis* v = a[i];
    if (!v) continue;
    if (ipVisIsImage(v) || (v->type == IP_VIS_PATH && ipPatternHasImage(select->doc, v))) {
      image = 1;
    } else if (ipVisIsGalley(v)) {
      text = 1;
    } else if (v->type != IP_VIS_GROUP || !groupHoldsOnlyImages(select->doc, v, &image)) {
      result = 0;
    }
  }
  if (hasImage) *hasImage = image;
  if (hasGalley) *hasGalley = text;
  return result;
}

int ipSelectGetQuad(IPSelect* select, KVOQuad* out, int32_t* pageNumber) {
  if (!select || ipSelectGetCount(select) <= 0 || !loadedPage(select, select->selectPage)) return 0;
  KVOQuad q{};
  bool any = false;
  IPVis** a = slots(select);
  for (int32_t i = 0, n = slotCount(select); i < n; i++) {
    IPVis* v = a[i];
    if (!v || ipVisIsNoPaintPath(v)) continue;
    if (!any)
      q = v->quad;
    else
      kvoQuadUnion(&q, &q, &v->quad);
    any = true;
  }
  if (out) *out = q;
  if (pageNumber) *pageNumber = select->selectPage;
  return 1;
}

KVORect* ipSelectGetRefreshRectArray(IPSelect* select, int32_t pageIndex, int32_t* count) {
  if (count) *count = 0;
  if (!select || !selectionPage(select, pageIndex)) return nullptr;
  int32_t n = slotCount(select);
  auto* out = static_cast<KVORect*>(kvoMalloc(sizeof(KVORect) * static_cast<size_t>(n), "ipSelectGetRefreshRectArray"));
  if (!out) return nullptr;
  int32_t filled = 0;
  IPVis** a = slots(select);
  for (int32_t i = 0; i < n; i++)
    if (a[i]) out[filled++] = refreshRect(a[i]);
  if (count) *count = filled;
  return out;
}

int ipSelectGetBBox(IPSelect* select, int32_t pageIndex, KVORect* out) {
  if (!out) return 0;
  *out = KVORect{0, 0, 0, 0};
  if (!select || !selectionPage(select, pageIndex)) return 0;
  IPVis** a = slots(select);
  for (int32_t i = 0, n = slotCount(select); i < n; i++) {
    if (!a[i]) continue;
    KVORect r = refreshRect(a[i]);
    ipRectAddBox(out, &r);
  }
  return 1;
}

int ipSelectGetCommonPaint(IPSelect* select, int32_t pageIndex, IPColour* fill, IPColour* stroke,
                           int32_t* fillState, int32_t* strokeState, float* lineWidth, int32_t* strokedState) {
  int32_t fs = -1, ss = -1, st = 0;
  float width = -1;
  std::vector<IPVis*> leaves;
  bool ok = select && select->selectedCount > 0 && selectionPage(select, pageIndex) && leafArray(select, &leaves) &&
            leaves.size() <= kMaxPaintLeaves;
  if (ok) {
    IPColour heldFill{}, heldStroke{};
    bool haveFill = false, haveStroke = false, first = true;
    fs = ss = 0;
    for (size_t i = 0; i < leaves.size(); i++) {
      IPVis* v = leaves[i];
      if (paintSkipped(v)) continue;
      bool plain = plainlyFilled(v), painter = clipPainter(v), stroked = ipVisIsStroked(v) != 0;
      size_t skipTo = i;
      if (first) {
        first = false;
        if (plain) {
          heldFill = v->fill;
          haveFill = true;
        } else if (painter) {
          fs = -2;
          if (!isPatternPainted(v)) skipTo = skipRestOfList(leaves, i) - 1;
        }
        if (stroked) {
          heldStroke = v->stroke;
          haveStroke = true;
          st = 1;
        }
      } else {
        if (st != -2 && (stroked ? 1 : 0) != st) st = -2;
        if (stroked) {
          if (haveStroke && !sameColour(heldStroke, v->stroke)) ss = -2;
          heldStroke = v->stroke;
          haveStroke = true;
        } else if (haveStroke) {
          ss = -2;
        }
        if (plain && !painter) {
          if (haveFill && !sameColour(heldFill, v->fill)) fs = -2;
          heldFill = v->fill;
          haveFill = true;
        } else if (!haveFill) {
        } else if (painter) {
          fs = -2;
          if (!isPatternPainted(v)) skipTo = skipRestOfList(leaves, i) - 1;
        } else if (ipVisIsFilled(v)) {
          if (fs != -2) fs = -1;
        } else {
          fs = -2;
        }
      }
      i = skipTo;
    }
    if (!haveFill && fs != -2) fs = -1;
    if (!haveStroke) ss = -1;
    if (fill) *fill = haveFill ? heldFill : IPColour{};
    if (stroke) *stroke = haveStroke ? heldStroke : IPColour{};
    width = commonLineWidth(leaves);
  }
  if (fillState) *fillState = fs;
  if (strokeState) *strokeState = ss;
  if (lineWidth) *lineWidth = width;
  if (strokedState) *strokedState = st;
  return 0;
}

int ipSelectGetCommonLineWidth(IPSelect* select, int32_t pageIndex, float* width) {
  float w = -1;
  std::vector<IPVis*> leaves;
  if (select && select->selectedCount > 0 && selectionPage(select, pageIndex) && leafArray(select, &leaves) &&
      leaves.size() <= kMaxPaintLeaves)
    w = commonLineWidth(leaves);
  if (width) *width = w;
  return 0;
}

int ipSelectGetColourModel(IPSelect* select, int32_t* components, int32_t pageIndex) {
  int kind = IP_COLOUR_RGB;
  const IPColour* last = nullptr;
  std::vector<IPVis*> leaves;
  IPPage* page = select && select->selectedCount > 0 ? selectionPage(select, pageIndex) : nullptr;
  if (page && leafArray(select, &leaves) && leaves.size() <= kMaxLeaves) {
    bool first = true;
    for (IPVis* v : leaves) {
      if (!ipVisIsSelectable(v) || isBorderPath(v) || isBackgroundPath(v)) continue;
      bool filled = ipVisIsFilled(v), stroked = ipVisIsStroked(v);
      if (first) {
        first = false;
        if (filled) kind = v->fill.kind, last = &v->fill;
        if (stroked) kind = v->stroke.kind, last = &v->stroke;
        continue;
      }
      bool keep = (!filled || v->fill.kind == kind) && (!stroked || v->stroke.kind == kind);
      if (filled) last = &v->fill;
      if (stroked) last = &v->stroke;
      if (!keep) kind = IP_COLOUR_RGB;
    }
  }
  int32_t n;
  switch (kind) {
    case IP_COLOUR_GRAY:
    case IP_COLOUR_CALGRAY:
      n = 1;
      break;
    case IP_COLOUR_RGB:
    case IP_COLOUR_CALRGB:
      n = 3;
      break;
    case IP_COLOUR_CMYK:
    case IP_COLOUR_CALCMYK:
      n = 4;
      break;
    default: {
      IPColour device{};
      if (last && page) {
        ipColourResolve(page, last, &device, nullptr);
        kind = device.kind;
        n = device.count;
      }
      if (!last || !page || kind == IP_COLOUR_BAD || n <= 0) {
        kind = IP_COLOUR_GRAY;
        n = 1;
      }
      break;
    }
  }
  if (components) *components = n;
  return kind;
}

int ipSelectGetCommonScale(IPSelect* select, int32_t pageIndex, float* x, float* y) {
  float sx = 1, sy = 1;
  if (select && selectionPage(select, pageIndex)) {
    bool have = false;
    IPVis** a = slots(select);
    for (int32_t i = 0, n = slotCount(select); i < n; i++) {
      float cx, cy;
      if (!a[i] || !objectScale(a[i], &cx, &cy)) continue;
      if (!have) {
        sx = cx;
        sy = cy;
        have = true;
        continue;
      }
      if (std::fabs(cx - sx) >= 5e-4f) sx = 1;
      if (std::fabs(cy - sy) >= 5e-4f) sy = 1;
    }
  }
  if (x) *x = sx;
  if (y) *y = sy;
  return 0;
}

double ipSelectGetRotation(const IPSelect* select) {
  if (ipSelectGetCount(select) != 1) return 0;
  const IPMatrix* m = ipVisGetMatrix(ipSelectGetFirst(select));
  return m ? ipMatrixGetAngle(m) * 180.0 / M_PI : 0;
}

double ipSelectGetSkew(const IPSelect* select) {
  if (ipSelectGetCount(select) != 1) return 0;
  const IPMatrix* m = ipVisGetMatrix(ipSelectGetFirst(select));
  if (!m) return 0;
  return std::fmod(std::round(ipMatrixGetSkew(m) * 180.0 / M_PI), 180.0);
}

int ipSelectGetCommonArrows(IPSelect* select, int32_t* start, int32_t* end, int32_t pageIndex) {
  int32_t s0 = 0, e0 = 0;
  std::vector<IPVis*> leaves;
  if (select && select->selectedCount > 0 && selectionPage(select, pageIndex) && leafArray(select, &leaves) &&
      leaves.size() <= kMaxLeaves) {
    bool have = false;
    for (IPVis* v : leaves) {
      if (v->type != IP_VIS_PATH || !ipVisIsSelectable(v)) continue;
      int32_t vs, ve;
      pathArrows(v, &vs, &ve);
      if (!have) {
        s0 = vs;
        e0 = ve;
        have = true;
        continue;
      }
      if (isGuidePath(v)) continue;
      if (vs != s0) s0 = -1;
      if (ve != e0) e0 = -1;
    }
  }
  if (start) *start = s0;
  if (end) *end = e0;
  return 0;
}

IPDict* ipSelectGetCommonLayer(IPSelect* select, int32_t pageIndex) {
  std::vector<IPVis*> leaves;
  if (!select || select->selectedCount <= 0 || !selectionPage(select, pageIndex) || !leafArray(select, &leaves) ||
      leaves.empty())
    return nullptr;
  IPDict* layer = ipVisGetOCOwner(leaves[0]);
  for (IPVis* v : leaves)
    if (ipVisGetOCOwner(v) != layer) return nullptr;
  return layer;
}

int ipSelectGetGuideFlags(const IPSelect* select) {
  if (!select) return 0;
  int flags = 0;
  IPVis** a = slots(select);
  for (int32_t i = 0, n = slotCount(select); i < n; i++)
    if (a[i]) flags |= ipPathGetGuideFlags(a[i]);
  return flags;
}

int ipSelectIsLockExempt(const IPSelect* select) {
  if (!select) return 0;
  IPVis** a = slots(select);
  int32_t count = 0;
  for (int32_t i = 0, n = slotCount(select); i < n; i++) {
    if (!a[i]) continue;
    if (!ipPathGetGuideFlags(a[i])) return 0;
    count++;
  }
  return count > 0 ? 1 : 0;
}

int ipSelectIsHorizontalLines(const IPSelect* select) { return straightLines(select, false); }

int ipSelectIsVerticalLines(const IPSelect* select) { return straightLines(select, true); }

int ipSelectGetLineEnds(const IPSelect* select, KVOPoint* start, KVOPoint* end) {
  if (ipSelectGetCount(select) != 1) return 0;
  KVOPoint a, b;
  if (!lineEnds(ipSelectGetFirst(select), &a, &b)) return 0;
  if (start) *start = a;
  if (end) *end = b;
  return 1;
}

// ---- colours ----

int ipColourGetRGBComponents(IPPage* page, const IPColour* colour, int32_t* red, int32_t* green, int32_t* blue) {
  uint32_t rgb = 0;
  int rc = colour ? ipColourGetRGB24(page, colour, &rgb) : KVO_ERR_MISSING_ARGS;
  if (red) *red = static_cast<int32_t>((rgb >> 16) & 0xFF);
  if (green) *green = static_cast<int32_t>((rgb >> 8) & 0xFF);
  if (blue) *blue = static_cast<int32_t>(rgb & 0xFF);
  return rc;
}

int ipColourMatchesRGB(IPPage* page, const IPColour* colour, int32_t red, int32_t green, int32_t blue) {
  if (!colour) return 0;
  int32_t r, g, b;
  if (ipColourGetRGBComponents(page, colour, &r, &g, &b)) return 0;
  return std::abs(r - red) <= 12 && std::abs(g - green) <= 12 && std::abs(b - blue) <= 12 ? 1 : 0;
}

int ipPageReplaceColours(IPPage* page, IPSelect* select, IPColourReplace* request, int bounds, int32_t* changed) {
  if (changed) *changed = 0;
  if (!page || !request) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "missing arguments for ipPageReplaceColours");
    return KVO_ERR_MISSING_ARGS;
  }
  if (!request->find || !request->replacement) return 0;
  int32_t count = 0;
  int rc = replaceInList(page, select, request, bounds, &count, page->first);
  if (count) ipPageSetModified(page);
  if (changed) *changed = count;
  return rc;
}
namespace {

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

// ---- undo stack ----

// Raises a nesting count, or lowers it (never below 0).
static void nest(int32_t* count, int on) {
  if (on)
    ++*count;
  else if (*count > 0)
    --*count;
}

void ipSelectUndoSuspend(IPSelect* select, int suspend) {
  if (select) nest(&select->suspended, suspend);
}

int ipSelectUndoIsSuspended(const IPSelect* select) { return select && select->suspended > 0 ? 1 : 0; }

void ipSelectUndoMarkSaved(IPSelect* select) {
  if (!select) return;
  select->savedTop = select->undoTop;
  select->savedFloor = select->undoTop;
  select->unrecordedChange = 0;
}

int ipSelectUndoIsAtSaved(const IPSelect* select) {
  return select && select->savedTop >= 0 && select->undoTop == select->savedTop && !select->unrecordedChange ? 1 : 0;
}

void ipSelectUndoKeepSaved(IPSelect* select, int32_t height) {
  if (select && select->savedTop == height && select->undoTop > height) select->savedTop = select->undoTop;
}

void ipSelectUndoNoteChange(IPSelect* select) {
  if (select && select->stepLevel <= 0 && select->reversing <= 0) select->unrecordedChange = 1;
}

void ipSelectUndoReversing(IPSelect* select, int on) {
  if (select) nest(&select->reversing, on);
}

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
  if (changesObject(entry)) select->undoObjectChanges = 1;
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
  if (select->undoTop == 0) select->undoObjectChanges = 0;
  if (select->undoTop < select->copiedBelow) select->copiedBelow = 0;
  // No redo: below the saved position that state cannot come back, unless only the editor's
  // own steps lie between (undoing them gives back the document as it was saved or opened).
  if (select->undoTop < select->savedTop)
    select->savedTop = select->undoTop >= select->savedFloor ? select->undoTop : -1;
  return undoSlots(select)[select->undoTop];
}

IPUndoEntry* ipSelectUndoPeek(const IPSelect* select) {
  if (!select || select->undoTop <= 0) return nullptr;
  return undoSlots(select)[select->undoTop - 1];
}

void ipSelectUndoRelease(IPSelect* select, IPUndoEntry* entry) {
  // The arena gives back everything made after the entry: while an entry copied in lower down
  // (made later than the entries above it) is on the stack, the space waits for the stack.
  if (select && entry && !select->copiedBelow) kvoChainRelease(select->arena, entry);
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
  mark->changes = select->changeCount;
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
    // Nothing recorded: a change made meanwhile is one no undo takes back.
    if (markOf(begin)->changes != select->changeCount) select->unrecordedChange = 1;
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
  // The dropped changes stay in the document without an undo, unless the step it drops
  // changed nothing.
  const IPUndoEntry* first = a[bottom];
  if (first->type != IP_UNDO_BEGIN || !markOf(first) || markOf(first)->changes != select->changeCount)
    select->unrecordedChange = 1;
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

int ipSelectUndoSaveUngroup(IPSelect* select, int32_t pageIndex, IPVis* group, int releaseClip) {
  if (!select || !group || select->suspended > 0 || group->type != IP_VIS_GROUP || !group->child) return 0;
  IPPage* page = loadedPage(select, pageIndex);
  if (!page) return 0;
  IPUndoEntry* e = releaseClip ? objectEntry(select, IP_UNDO_RELEASE_CLIP, "convert from clipping mask", group->child,
                                             pageIndex, page)
                              : objectEntry(select, IP_UNDO_UNGROUP, "ungroup selection", group->child, pageIndex, page);
  if (!e) return KVO_ERR_MEMORY;
  e->paint = group->child->paint;
  IPUndoColours* colours = ipSelectUndoEntryColours(select, e);
  if (!colours) return KVO_ERR_MEMORY;
  colours->stroke = group->child->stroke;
  e->value = group->child->lineWidth;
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
  if (!select || ipSelectGetCount(select) <= 0 || ipSelectGetPage(select) != pageIndex) return 0;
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

int ipSelectUndoSaveTransform(IPSelect* select, int32_t pageIndex, IPVis* object, uint16_t type, const char* label,
                              const IPMatrix* matrix, float value) {
  if (!select || !object || !matrix || select->suspended > 0 || select->selectedCount <= 0) return 0;
  if (type != IP_UNDO_MOVE && type != IP_UNDO_SCALE && type != IP_UNDO_ROTATE) return 0;
  IPPage* page = loadedPage(select, pageIndex);
  if (!page) return 0;
  IPUndoEntry* e = objectEntry(select, type, label, object, pageIndex, page);
  if (!e) return KVO_ERR_MEMORY;
  e->matrix = *matrix;
  e->value = value;
  return ipSelectUndoPush(select, e);
}

int ipSelectUndoGetMark(const IPUndoEntry* entry, char* label, int32_t* level) {
  if (label) label[0] = 0;
  if (level) *level = 0;
  if (!entry || !isMark(entry)) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Not a mark");
    return KVO_ERR_TYPE_CHECK;
  }
  if (const IPUndoMark* mark = markOf(entry)) {
    if (label) copyLabel(label, mark->label);
    if (level) *level = mark->level;
  }
  return 0;
}

const char* ipSelectUndoGetTopLabel(const IPSelect* select) {
  const IPUndoEntry* e = ipSelectUndoPeek(select);
  if (!e) return "";
  if (isMark(e)) return markOf(e) ? markOf(e)->label : "";
  return e->label;
}

void ipSelectUndoForgetPage(IPSelect* select, IPPage* page) {
  // A record no entry was ever made on has nothing to forget: the stack is not walked.
  if (!select || !page || !page->undoNamed) return;
  page->undoNamed = 0;
  IPUndoEntry** a = undoSlots(select);
  for (int32_t i = 0; i < select->undoTop; i++) {
    IPUndoEntry* e = a[i];
    if (e->pageRecord != page && e->pageRecord2 != page) continue;
    // An entry above the saved position can no longer take its change back.
    if (select->savedTop >= 0 && i >= select->savedTop && e->type != IP_UNDO_FORGOTTEN) select->unrecordedChange = 1;
    e->type = IP_UNDO_FORGOTTEN;
    e->page = page->index;
    e->pageRecord = e->pageRecord2 = nullptr;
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
  // Nothing the undo does is recorded as a new change.
  ipSelectUndoSuspend(select, 1);
  ipSelectUndoReversing(select, 1);
  if (top->type == IP_UNDO_END || top->type >= IP_UNDO_TEXT_LAYOUT) {
    // Steps and text-layout entries are the text layout's undo step.
    rc = ipTLUndoStepDeferred(select, info);
  } else if (top->type == IP_UNDO_BEGIN) {
    // A step left open with nothing above its begin mark: the mark goes, no page.
    ipSelectUndoPop(select);
    ipSelectUndoRelease(select, top);
  } else {
    rc = reverse(select, top, info);
    if (!rc) {
      if (top->pageRecord) restoreCleanForms(top);
      ipSelectUndoPop(select);
      info->page = top->page;
      ipSelectUndoRelease(select, top);
    }
  }
  ipSelectUndoReversing(select, 0);
  ipSelectUndoSuspend(select, 0);
  if (rc) {
    // Partly reversed: the document is no longer a state of the stack.
    select->unrecordedChange = 1;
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

int ipSelectUndoObjectReplaced(IPSelect* select, const IPVis* old, IPVis* const* pieces, int32_t count) {
  // Without such an entry on the stack (a page opened for editing before any object was
  // changed) there is nothing to hand on: a stack of many pages' steps is not walked per char.
  if (!select || !old || !pieces || count <= 0 || !select->undoObjectChanges) return 0;
  int32_t depth = 0;
  IPUndoEntry** slots = undoSlots(select);
  for (int32_t i = 0; i < select->undoTop; i++) {
    IPUndoEntry* e = slots[i];
    if (e->type == IP_UNDO_BEGIN) depth++;
    if (e->type == IP_UNDO_END && depth > 0) depth--;
    if (e->object != old || !changesObject(e)) continue;
    e->object = pieces[0];
    if (depth == 0) continue;  // copies would be steps of their own
    // Room for the copies right after the entry: the slots above the done steps are free.
    const int32_t extra = count - 1;
    while (select->undoCapacity < select->undoTop + extra) {
      if (kvoBufferAppendPtr(select->undo, nullptr)) {
        IP_ERR(KVO_ERR_MEMORY, "ipSelectUndoObjectReplaced");
        return KVO_ERR_MEMORY;
      }
      select->undoCapacity++;
    }
    IPUndoEntry** a = undoSlots(select);
    std::memmove(&a[i + 1 + extra], &a[i + 1], sizeof(IPUndoEntry*) * static_cast<size_t>(select->undoTop - i - 1));
    for (int32_t k = 1; k < count; k++) {
      auto* copy = static_cast<IPUndoEntry*>(kvoChainMemdup(select->arena, e, sizeof(IPUndoEntry)));
      if (!copy) {
        // The slots not filled are closed up again.
        std::memmove(&a[i + k], &a[i + 1 + extra], sizeof(IPUndoEntry*) * static_cast<size_t>(select->undoTop - i - 1));
        select->undoTop += k - 1;
        IP_ERR(KVO_ERR_MEMORY, "ipSelectUndoObjectReplaced");
        return KVO_ERR_MEMORY;
      }
      copy->object = pieces[k];
      a[i + k] = copy;
    }
    if (!select->copiedBelow || i + 2 < select->copiedBelow) select->copiedBelow = i + 2;
    select->undoTop += extra;
    i += extra;
    slots = a;
  }
  return 0;
}
